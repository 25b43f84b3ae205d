#!/usr/bin/env bash
# Sanitizer builds with clang:
#   $BUILD/asan: every GoogleTest suite with AddressSanitizer and
#                UndefinedBehaviorSanitizer (any report fails the test);
#   $BUILD/tsan: the concurrency test with ThreadSanitizer (any report fails).
# Exits 77 when clang or its sanitizer runtimes are missing.
set -u
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
CXX=${SANITIZER_CXX:-clang++}

if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "sanitizers: skipped: $CXX not found (Debian package clang)"
  exit 77
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'int main() { return 0; }' >"$probe/p.cpp"
for san in address,undefined thread; do
  if ! "$CXX" -fsanitize=$san "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
    echo "sanitizers: skipped: $CXX cannot link -fsanitize=$san (runtime missing; Debian package libclang-rt-14-dev)"
    exit 77
  fi
done

# Sanitizer runtimes of this clang need the usual address-space layout; some
# kernels randomise mmap more than ThreadSanitizer accepts, so run without
# address randomisation where setarch can turn it off.
norandom=()
if setarch "$(uname -m)" -R true >/dev/null 2>&1; then norandom=(setarch "$(uname -m)" -R); fi

common=(-DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g"
        -DPLUGINS_SANITIZE=ON -DPLUGINS_BUILD_BENCH=OFF -DPLUGINS_BUILD_DEMO=OFF)
status=0
start=$SECONDS

echo "-- ASan + UBSan: whole GoogleTest suite in $BUILD/asan"
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if cmake -S . -B "$BUILD/asan" "${common[@]}" \
     "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer" \
     >/dev/null &&
   cmake --build "$BUILD/asan" -j "$JOBS" &&
   (cd "$BUILD/asan" && "${norandom[@]}" ctest --output-on-failure -j "$JOBS"); then
  echo "-- ASan + UBSan: passed"
else
  echo "-- ASan + UBSan: FAILED"
  status=1
fi

echo "-- TSan: concurrency test in $BUILD/tsan"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
if cmake -S . -B "$BUILD/tsan" "${common[@]}" \
     "-DCMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer" >/dev/null &&
   cmake --build "$BUILD/tsan" -j "$JOBS" --target concurrencyTest &&
   "${norandom[@]}" "$BUILD/tsan/tests/concurrencyTest"; then
  echo "-- TSan: passed"
else
  echo "-- TSan: FAILED"
  status=1
fi
echo "sanitizers: $((SECONDS - start)) s"
exit $status
