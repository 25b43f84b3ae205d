#!/usr/bin/env bash
# Sanitizer suite: every GoogleTest program built with clang's AddressSanitizer
# and UndefinedBehaviorSanitizer in $BUILD/asan (any report fails the test).
# ThreadSanitizer is the separate tsan suite. Exits 77 when clang or its
# ASan/UBSan runtime is missing.
set -u
source "$(dirname "$0")/../lib.sh"
requireClangRuntime sanitizers -fsanitize=address,undefined

start=$SECONDS
echo "-- ASan + UBSan: whole GoogleTest suite in $BUILD/asan"
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if cmake -S . -B "$BUILD/asan" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g" \
     -DPLUGINS_SANITIZE=ON -DPLUGINS_BUILD_TESTS=ON -DPLUGINS_BUILD_BENCH=OFF -DPLUGINS_BUILD_DEMO=OFF \
     "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer" \
     >/dev/null &&
   cmake --build "$BUILD/asan" -j "$JOBS" &&
   (cd "$BUILD/asan" && "${NORANDOM[@]}" ctest --output-on-failure -j "$JOBS"); then
  echo "sanitizers: passed ($((SECONDS - start)) s)"
  exit 0
fi
echo "sanitizers: FAILED ($((SECONDS - start)) s)"
exit 1
