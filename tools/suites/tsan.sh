#!/usr/bin/env bash
# ThreadSanitizer suite: the concurrency test (all six plug-ins called from
# several threads at once) built with clang's ThreadSanitizer in $BUILD/tsan;
# any report fails. Exits 77 when clang or its TSan runtime is missing.
set -u
source "$(dirname "$0")/../lib.sh"
CXX=${SANITIZER_CXX:-clang++}

command -v "$CXX" >/dev/null 2>&1 || skipSuite tsan "$CXX not found (Debian package clang)"
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'int main() { return 0; }' >"$probe/p.cpp"
"$CXX" -fsanitize=thread "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1 ||
  skipSuite tsan "$CXX cannot link -fsanitize=thread (runtime missing; Debian package libclang-rt-$(clangMajor)-dev)"

# Some kernels randomise mmap more than ThreadSanitizer accepts: run without
# address randomisation where setarch can turn it off.
norandom=()
if setarch "$(uname -m)" -R true >/dev/null 2>&1; then norandom=(setarch "$(uname -m)" -R); fi

start=$SECONDS
echo "-- TSan: concurrency test in $BUILD/tsan"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
if cmake -S . -B "$BUILD/tsan" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g" \
     -DPLUGINS_SANITIZE=ON -DPLUGINS_BUILD_TESTS=ON -DPLUGINS_BUILD_BENCH=OFF -DPLUGINS_BUILD_DEMO=OFF \
     "-DCMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer" >/dev/null &&
   cmake --build "$BUILD/tsan" -j "$JOBS" --target concurrencyTest &&
   "${norandom[@]}" "$BUILD/tsan/tests/concurrencyTest"; then
  echo "tsan: passed ($((SECONDS - start)) s)"
  exit 0
fi
echo "tsan: FAILED ($((SECONDS - start)) s)"
exit 1
