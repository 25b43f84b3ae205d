#!/usr/bin/env bash
# Builds the host suite's build folder, $BUILD/host: the embedded host, the
# plug-ins and the GoogleTest programs (no benchmarks, no demo). Each purpose
# has a build folder of its own with its own options: $BUILD/host (tests),
# $BUILD/demo (tools/run-demo.sh), $BUILD/bench (tools/run-bench.sh),
# $BUILD/asan, $BUILD/tsan, $BUILD/fuzz, $BUILD/i386, $BUILD/windows-* (suites).
set -u
source "$(dirname "$0")/lib.sh"
cmake -S . -B "$BUILD/host" -DCMAKE_BUILD_TYPE=Release -DPLUGINS_BUILD_TESTS=ON \
  -DPLUGINS_BUILD_BENCH=OFF -DPLUGINS_BUILD_DEMO=OFF >/dev/null &&
  cmake --build "$BUILD/host" -j "$JOBS"
