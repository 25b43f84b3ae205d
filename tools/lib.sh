# Shared preamble of the scripts in tools/ and tools/suites/ (sourced, not run):
#   ROOT           the repository root; the sourcing script runs from there
#   BUILD          the build root (default build, relative to ROOT or absolute)
#   BUILD_ABS      the same as an absolute path
#   JOBS           parallel build jobs (default: the number of processors)
#   PLUGIN_NAMES   the plug-ins, from cmake/plugins.txt
#   WINDOWS_NAMES  those built for 64-bit Windows (.mexw64): all of them
#   WIN32_NAMES    those built for 32-bit Windows (.mexw32): all but WIN32_SKIP
#   COMPILE_FLAGS  the flags of every build, cmake/compileFlags.txt's all line
#   STANDALONE_CXXFLAGS  what a build outside CMake adds (its standalone line)
#   MKOCTFILE_CXXFLAGS  the plug-ins' flags for mkoctfile (which takes them
#                  from CXXFLAGS): all, standalone, exports and plugins (and
#                  x86-32 on 32-bit x86)
#   CALLER_DIR     where the script was started (for relative arguments)
# and helpers: hostExportNames, fromCaller, skipSuite, requireSuiteTools (and the package-list
# readers probeVersions, expandLine, present), findWine, clangMajor,
# requireClangRuntime.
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
# compileFlags BUILDS: the flags of the line "BUILDS: ..." of cmake/compileFlags.txt.
compileFlags() { sed -n "s/^$1:[[:space:]]*//p" "$ROOT/cmake/compileFlags.txt"; }
COMPILE_FLAGS=$(compileFlags all)
STANDALONE_CXXFLAGS=$(compileFlags standalone)
MKOCTFILE_CXXFLAGS="$STANDALONE_CXXFLAGS $COMPILE_FLAGS $(compileFlags exports) $(compileFlags plugins)"
case $(uname -m) in i?86) MKOCTFILE_CXXFLAGS="$MKOCTFILE_CXXFLAGS $(compileFlags x86-32)" ;; esac

# hostExportNames PLATFORM LIBRARY: the names cmake/hostExports.txt lists
# for LIBRARY (libmx or libmex) on PLATFORM (glnxa64, win64, win32), one a
# line: what MATLAB's library exports for the plug-ins' API, and so the only
# names a plug-in may import from it and the embedded host provides.
hostExportNames() {
  sed 's/#.*//' "$ROOT/cmake/hostExports.txt" |
    awk -v lib="$2" -v platform="$1" '$1 == lib { for (i = 3; i <= NF; ++i) if ($i == platform) print $2 }'
}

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

# Package lists, tools/packages.d/<list>.list: lines "<package> <proof>...",
# where a proof is a path (wildcards allowed) or a command, and any one
# present shows the package is installed. Lines may use ${CLANG_MAJOR} (the
# installed clang's major version) and ${GCC_M32_LIBSTDCXX} (the 32-bit
# libstdc++ that g++ -m32 finds), which probeVersions sets.
CLANG_MAJOR= GCC_M32_LIBSTDCXX=
probeVersions() {
  CLANG_MAJOR=$(clangMajor)
  GCC_M32_LIBSTDCXX=$(g++ -m32 -print-file-name=libstdc++.so 2>/dev/null || true)
}

# expandLine TEXT: prints TEXT with the variables above filled in; fails when
# one it uses is not known (yet).
expandLine() {
  local text=$1 name value
  for name in CLANG_MAJOR GCC_M32_LIBSTDCXX; do
    case $text in *"\${$name}"*) ;; *) continue ;; esac
    value=${!name}
    [ -n "$value" ] || return 1
    text=${text//"\${$name}"/$value}
  done
  printf '%s' "$text"
}

# present PROOF...: one of them exists or is a command.
present() {
  local proof
  for proof in "$@"; do
    case $proof in
      /*) compgen -G "$proof" >/dev/null && return 0 ;;
      *) command -v "$proof" >/dev/null 2>&1 && return 0 ;;
    esac
  done
  return 1
}

# requireSuiteTools SUITE [LIST...] [--except PACKAGE...]: skips SUITE
# (skipSuite) unless every package of its package lists (default: the list
# named after the suite), but those after --except, is installed, as the
# list's proofs show; the reason names each missing package. The lists are
# what tools/install.sh installs, so a suite checks exactly what its list
# promises.
requireSuiteTools() {
  local suite=$1 list line expanded fields missing=() lists=() except=()
  shift
  while [ $# -gt 0 ] && [ "$1" != --except ]; do lists+=("$1"); shift; done
  [ $# -gt 0 ] && shift && except=("$@")
  [ ${#lists[@]} -gt 0 ] || lists=("$suite")
  probeVersions
  for list in "${lists[@]}"; do
    while read -r line; do
      case $line in ''|'#'*) continue ;; esac
      printf '%s\n' "${except[@]}" | grep -qx -- "${line%% *}" && continue
      if ! expanded=$(expandLine "$line"); then missing+=("${line%% *}"); continue; fi
      read -r -a fields <<<"$expanded"
      present "${fields[@]:1}" || missing+=("${fields[0]} (${fields[1]})")
    done <"$ROOT/tools/packages.d/$list.list"
  done
  [ ${#missing[@]} -eq 0 ] ||
    skipSuite "$suite" "missing Debian packages: ${missing[*]} (bash tools/install.sh ${lists[*]})"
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

# octavePluginsCurrent DIR: every plug-in of cmake/plugins.txt is built in DIR
# (tools/build-octave.sh: <name>.mex with its help text) and newer than its
# sources, common/ and the compiler flags. The suites that run the plug-ins
# in Octave share one such build ($BUILD/octave, which the octave suite
# makes) and rebuild it only when this fails.
octavePluginsCurrent() {
  local name mex
  for name in "${PLUGIN_NAMES[@]}"; do
    mex=$1/$name.mex
    [ -f "$mex" ] && [ -f "$1/$name.m" ] || return 1
    [ -z "$(find "$ROOT/$name" "$ROOT/common" "$ROOT/cmake/compileFlags.txt" -newer "$mex" -type f 2>/dev/null | head -1)" ] ||
      return 1
  done
}
