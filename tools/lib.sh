# Shared preamble of the scripts in tools/ and tools/suites/ (sourced, not run):
#   ROOT           the repository root; the sourcing script runs from there
#   BUILD          the build root (default build, relative to ROOT or absolute)
#   BUILD_ABS      the same as an absolute path
#   JOBS           parallel build jobs (default: the number of processors)
#   PLUGIN_NAMES   the plug-ins, from cmake/plugins.txt
#   WINDOWS_NAMES  those built for 64-bit Windows (.mexw64): all of them
#   WIN32_NAMES    those built for 32-bit Windows (.mexw32): all but WIN32_SKIP
#   COMPILE_FLAGS  the plug-ins' compiler flags, from cmake/compileFlags.txt
#   MKOCTFILE_CXXFLAGS  the same for mkoctfile (which takes them from CXXFLAGS)
#   CALLER_DIR     where the script was started (for relative arguments)
# and helpers: fromCaller, skipSuite, findWine, clangMajor, requireClangRuntime,
# noteMissingGccM32.
CALLER_DIR=$PWD
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT" || exit 1
BUILD=${BUILD:-build}
case $BUILD in /*) BUILD_ABS=$BUILD ;; *) BUILD_ABS=$ROOT/$BUILD ;; esac
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
export BUILD JOBS

# Non-comment lines of a file, joined by spaces.
readConfig() { grep -v '^[[:space:]]*\(#\|$\)' "$ROOT/$1" | tr '\n' ' ' | sed 's/ *$//'; }
read -r -a PLUGIN_NAMES <<<"$(readConfig cmake/plugins.txt)"
# Not built as .mexw32: recordingPass opens files and starts threads, which
# the win32 suite's PE loader (host/pe/peShims.cpp) cannot give a 32-bit
# plug-in (recordingPass/CMakeLists.txt).
WIN32_SKIP=(recordingPass)
WINDOWS_NAMES=("${PLUGIN_NAMES[@]}")
WIN32_NAMES=()
for _name in "${PLUGIN_NAMES[@]}"; do
  [[ " ${WIN32_SKIP[*]} " == *" $_name "* ]] || WIN32_NAMES+=("$_name")
done
unset _name
COMPILE_FLAGS=$(readConfig cmake/compileFlags.txt)
MKOCTFILE_CXXFLAGS="-std=c++17 -O2 $COMPILE_FLAGS -fvisibility=hidden"

# fromCaller PATH: PATH as given on the command line, made absolute.
fromCaller() { case $1 in /*) echo "$1" ;; *) echo "$CALLER_DIR/$1" ;; esac; }

# skipSuite SUITE REASON: a tool the suite needs is missing. Prints the reason
# (which tool, which Debian package) and exits 77; tools/test-all.sh reads
# the reason from $SUITE_SKIP_REASON_FILE and, under CI, fails the suite.
skipSuite() {
  echo "$1: skipped: $2"
  [ -n "${SUITE_SKIP_REASON_FILE:-}" ] && echo "$2" >"$SUITE_SKIP_REASON_FILE"
  exit 77
}

# noteMissingGccM32 ARRAY: appends "g++ -m32 (package g++-multilib)" to the
# array named ARRAY (a suite's list of missing tools) unless g++ -m32 can
# build a program.
noteMissingGccM32() {
  local -n missingList=$1
  local probe
  probe=$(mktemp -d)
  printf 'int main() { return sizeof(void*) == 4 ? 0 : 1; }\n' >"$probe/probe.cpp"
  g++ -m32 "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1 || missingList+=("g++ -m32 (package g++-multilib)")
  rm -rf "$probe"
}

# The Wine program: $WINE when set, else wine64 or wine on the PATH, else
# Debian's wine64 outside the PATH. Prints nothing and fails when none is found.
findWine() {
  local candidate
  if [ -n "${WINE:-}" ]; then
    command -v "$WINE" 2>/dev/null
    return
  fi
  for candidate in wine64 wine; do
    command -v "$candidate" 2>/dev/null && return 0
  done
  [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64
}

# The major version of the clang++ that builds the sanitizer suites (empty
# when there is none); its runtimes come in libclang-rt-<major>-dev.
clangMajor() {
  "${SANITIZER_CXX:-clang++}" -dumpversion 2>/dev/null | cut -d. -f1
}

# requireClangRuntime SUITE FLAGS [SOURCE]: skips SUITE unless clang++ (or
# $SANITIZER_CXX) can link SOURCE (default: an empty main) with FLAGS. Sets
# CXX to that compiler, and NORANDOM to the command prefix that turns address
# randomisation off where setarch can (sanitizer runtimes of this clang want
# the usual address-space layout).
requireClangRuntime() {
  local suite=$1 flags=$2 source=${3:-'int main() { return 0; }'} probe
  CXX=${SANITIZER_CXX:-clang++}
  command -v "$CXX" >/dev/null 2>&1 || skipSuite "$suite" "$CXX not found (Debian package clang)"
  probe=$(mktemp -d)
  printf '%s\n' "$source" >"$probe/p.cpp"
  if ! "$CXX" $flags "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
    rm -rf "$probe"
    skipSuite "$suite" "$CXX cannot link $flags (runtime missing; Debian package libclang-rt-$(clangMajor)-dev)"
  fi
  rm -rf "$probe"
  NORANDOM=()
  if setarch "$(uname -m)" -R true >/dev/null 2>&1; then NORANDOM=(setarch "$(uname -m)" -R); fi
}
