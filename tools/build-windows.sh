#!/usr/bin/env bash
# Cross-builds the Windows plug-ins with MinGW-w64 and collects them in
# $BUILD/windows: <name>.mexw64 (x86-64) and <name>.mexw32 (x86) for every
# plug-in folder that exists.
#
#   tools/build-windows.sh            the plug-ins only
#   tools/build-windows.sh --tests    also the Windows embedded host (libmx.dll,
#                                     libmex.dll) and the x86-64 test programs
set -eu
source "$(dirname "$0")/lib.sh"
withTests=OFF
[ "${1:-}" = "--tests" ] && withTests=ON
names=("${WINDOWS_NAMES[@]}")
wine=$(findWine || true)

out=$BUILD/windows
mkdir -p "$out"
rm -f "$out"/*.mexw64 "$out"/*.mexw32

for arch in x86_64 i686; do
  dir=$BUILD/windows-$arch
  tests=OFF
  [ "$arch" = x86_64 ] && tests=$withTests
  echo "build-windows: $arch in $dir (tests $tests)"
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DPLUGINS_BUILD_TESTS=$tests \
    -DPLUGINS_BUILD_BENCH=OFF -DPLUGINS_BUILD_DEMO=OFF ${wine:+"-DPLUGINS_WINE=$wine"} >/dev/null
  if [ "$tests" = ON ]; then
    cmake --build "$dir" -j "$JOBS"
  else
    cmake --build "$dir" -j "$JOBS" --target "${names[@]}" mx mex
  fi
  suffix=.mexw64
  [ "$arch" = i686 ] && suffix=.mexw32
  for name in "${names[@]}"; do
    cp "$dir/plugins/$name$suffix" "$out/"
  done
done
echo "build-windows: $(ls "$out" | wc -l) files in $out:"
ls "$out"
