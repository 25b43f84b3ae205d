#!/usr/bin/env bash
# 32-bit suite: builds the embedded host, the plug-ins and the test programs
# for i386 Linux (g++ -m32, GoogleTest from source) and runs them under
# qemu-i386, which needs no 32-bit support from the kernel.
# Exit 0 passed, 77 tools missing, else failed.
set -u
source "$(dirname "$0")/../lib.sh"
[ "$JOBS" -gt 2 ] 2>/dev/null && JOBS=2

requireSuiteTools i386

dir=$BUILD/i386
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/linux-i386.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DPLUGINS_BUILD_BENCH=OFF -DPLUGINS_BUILD_DEMO=OFF >/dev/null || { echo "i386: configure failed"; exit 1; }
cmake --build "$dir" -j "$JOBS" || { echo "i386: build failed"; exit 1; }
echo "-- test programs under qemu-i386"
(cd "$dir" && ctest --output-on-failure -j "$JOBS") || { echo "i386: tests failed"; exit 1; }
echo "i386: passed"
