#!/usr/bin/env bash
# ThreadSanitizer suite: the concurrency test (all six plug-ins called from
# several threads at once) and recordingPass's own threads (its tests that
# split a group over 2 and 3 threads) built with clang's ThreadSanitizer in
# $BUILD/tsan; any report fails. Exits 77 when clang or its TSan runtime is missing.
set -u
source "$(dirname "$0")/../lib.sh"
# Some kernels randomise mmap more than ThreadSanitizer accepts: requireClangRuntime
# sets NORANDOM to run without address randomisation.
requireClangRuntime tsan -fsanitize=thread

start=$SECONDS
echo "-- TSan: concurrency test and recordingPass's threads in $BUILD/tsan"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
if cmake -S . -B "$BUILD/tsan" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g" \
     -DPLUGINS_SANITIZE=ON -DPLUGINS_BUILD_TESTS=ON -DPLUGINS_BUILD_BENCH=OFF -DPLUGINS_BUILD_DEMO=OFF \
     "-DCMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer" >/dev/null &&
   cmake --build "$BUILD/tsan" -j "$JOBS" --target concurrencyTest recordingPassTest &&
   "${NORANDOM[@]}" "$BUILD/tsan/tests/concurrencyTest" &&
   "${NORANDOM[@]}" "$BUILD/tsan/tests/recordingPassTest" \
     --gtest_filter='RecordingPass.BlocksInSteps*:RecordingPass.GroupSplits*:RecordingPass.EveryWayOfSharing*:RecordingPass.ReadFailingInside*'; then
  echo "tsan: passed ($((SECONDS - start)) s)"
  exit 0
fi
echo "tsan: FAILED ($((SECONDS - start)) s)"
exit 1
