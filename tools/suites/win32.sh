#!/usr/bin/env bash
# 32-bit Windows suite: runs the .mexw32 files themselves. Cross-builds them
# with MinGW-w64 (i686), builds the embedded host and the test programs for
# i386 Linux (as the i386 suite does; the host there has a PE loader) and runs
# every test program under qemu-i386 against the .mexw32 files, each call into
# a plug-in made with the stack off 16-byte alignment as a 32-bit Windows host
# may make it. Then shows that this check has teeth: a plug-in built to
# assume a 16-byte-aligned incoming stack (-mincoming-stack-boundary=4 instead
# of -mstackrealign) must fail its tests there and pass them when the loader
# aligns the stack. Exit 0 passed, 77 tools missing, else failed.
set -u
source "$(dirname "$0")/../lib.sh"
[ "$JOBS" -gt 2 ] 2>/dev/null && JOBS=2

requireSuiteTools win32

# The .mexw32 files, configured as tools/build-windows.sh does.
names=()
for name in "${WIN32_NAMES[@]}"; do
  [ -f "$name/CMakeLists.txt" ] && names+=("$name")
done
win=$BUILD/windows-i686
cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-i686.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DPLUGINS_BUILD_TESTS=OFF -DPLUGINS_BUILD_BENCH=OFF -DPLUGINS_BUILD_DEMO=OFF >/dev/null &&
  cmake --build "$win" -j "$JOBS" --target "${names[@]}" >/dev/null || { echo "win32: MinGW build failed"; exit 1; }
plugins=$(cd "$win/plugins" && pwd)

# The i386 Linux host and test programs (the i386 suite's build folder).
dir=$BUILD/i386
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/linux-i386.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DPLUGINS_BUILD_BENCH=OFF -DPLUGINS_BUILD_DEMO=OFF >/dev/null || { echo "win32: configure failed"; exit 1; }
cmake --build "$dir" -j "$JOBS" >/dev/null || { echo "win32: i386 build failed"; exit 1; }

# The MinGW compiler and the host import libraries of that build.
cxx=$(sed -n 's/^PLUGINS_MINGW_CXX:[A-Z]*=//p' "$win/CMakeCache.txt")
hostImports=("$win/hostImports/libmx-import.a" "$win/hostImports/libmex-import.a")

# Plug-ins made only for the loader's own tests (tests/win32/probes/).
mkdir -p "$BUILD/win32-probes"
probes=$(cd "$BUILD/win32-probes" && pwd)
for source in tests/win32/probes/*.cpp; do
  name=$(basename "$source" .cpp)
  def=()
  [ -f "tests/win32/probes/$name.def" ] && def=("tests/win32/probes/$name.def")
  "$cxx" -O2 -std=c++17 -Wall -Wextra -msse2 -mstackrealign -I. -shared -static -o "$probes/$name.mexw32" "$source" "${def[@]}" \
    "${hostImports[@]}" || { echo "win32: building $source failed"; exit 1; }
done

echo "-- test programs under qemu-i386 against $plugins/*.mexw32"
# The plug-ins not built for 32-bit Windows have no .mexw32 to test.
skipTests=$(printf '^%sTest$|' "${WIN32_SKIP[@]}")
(cd "$dir" && PLUGIN_DIR=$plugins PLUGIN_SUFFIX=.mexw32 ctest --output-on-failure -j "$JOBS" -E "${skipTests%|}") ||
  { echo "win32: tests failed"; exit 1; }
echo "-- the loader's own tests"
(cd "$dir" && PLUGIN_DIR=$plugins PLUGIN_SUFFIX=.mexw32 PE_PROBE_DIR=$probes qemu-i386 -L / tests/win32/peLoaderTest) ||
  { echo "win32: loader tests failed"; exit 1; }

# The teeth: tests/win32/probes/alignedLocals.cpp keeps aligned vectors in
# its frame. Built with the plug-ins' flags it runs at every offset (the
# loader test above); built to assume a 16-byte-aligned incoming stack
# (-mincoming-stack-boundary=4 in place of -mstackrealign) it must fault on
# the loader's misaligned calls and pass when the loader aligns the stack.
echo "-- alignedLocals built with -mincoming-stack-boundary=4 (no -mstackrealign) must fail"
mkdir -p "$BUILD/win32-teeth"
teeth=$(cd "$BUILD/win32-teeth" && pwd)
flags=$(sed -n 's/^CXX_FLAGS = //p' "$win/traceEnvelope/CMakeFiles/traceEnvelope.dir/flags.make" | sed 's/-mstackrealign/-mincoming-stack-boundary=4/')
case "$flags" in *-mincoming-stack-boundary=4*) ;; *) echo "win32: no -mstackrealign in the plug-ins' flags"; exit 1 ;; esac
# shellcheck disable=SC2086
"$cxx" $flags -I. -shared -static -Wl,--exclude-libs,ALL -o "$teeth/alignedLocals.mexw32" \
  tests/win32/probes/alignedLocals.cpp "${hostImports[@]}" ||
  { echo "win32: building the unaligned probe failed"; exit 1; }
teethRun() {  # $1: MEXHOST_PE_ALIGNED_STACK; output in $teeth/aligned$1.log
  (cd "$dir" && PE_PROBE_DIR=$teeth MEXHOST_PE_ALIGNED_STACK=$1 \
     qemu-i386 -L / tests/win32/peLoaderTest --gtest_filter='PeLoader.AlignedLocals*') >"$teeth/aligned$1.log" 2>&1
}
if teethRun 0; then
  echo "win32: the unaligned probe passed with misaligned calls: the stack check has no teeth"; exit 1
fi
echo "   misaligned calls: failed as it must (then: $(tail -1 "$teeth/aligned0.log"))"
teethRun 1 || { echo "win32: the unaligned probe failed even with aligned calls ($teeth/aligned1.log)"; exit 1; }
echo "   16-byte-aligned calls: passed"
echo "win32: passed"
