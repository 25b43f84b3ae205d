#!/usr/bin/env bash
# Fuzzes every plug-in's gateway through the embedded host: builds the
# libFuzzer targets tests/fuzz/<name>Fuzz.cpp in $BUILD/fuzz (clang, with
# ASan and UBSan) and runs each for FUZZ_SECONDS (default 10: `make test`
# replays the committed seeds in tests/fuzz/corpus/<name>/ and fuzzes a
# little further; `make fuzz` runs the long campaigns, 600 s a target). A crash or a broken
# property leaves its input in $BUILD/fuzz/artifacts/<name>/ and fails the
# suite, and so does a plug-in of cmake/plugins.txt whose target was not
# built or did not run. Exits 77 when clang or libFuzzer is missing.
set -u
source "$(dirname "$0")/../lib.sh"
FUZZ_SECONDS=${FUZZ_SECONDS:-10}
# A fixed seed makes a CI run repeatable; set FUZZ_SEED=0 for a fresh one.

requireClangRuntime fuzz -fsanitize=fuzzer,address,undefined \
  $'#include <cstddef>\n#include <cstdint>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }'

start=$SECONDS
out="$BUILD/fuzz"
if ! cmake -S . -B "$out" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g" \
       -DPLUGINS_BUILD_FUZZ=ON -DPLUGINS_BUILD_TESTS=OFF -DPLUGINS_BUILD_BENCH=OFF -DPLUGINS_BUILD_DEMO=OFF \
       "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer -fsanitize=fuzzer-no-link" \
       >/dev/null || ! cmake --build "$out" -j "$JOBS"; then
  echo "fuzz: build failed"
  exit 1
fi
echo "fuzz: build $((SECONDS - start)) s"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
ran=0
# Every plug-in has a fuzz target (tests/fuzz/<name>Fuzz.cpp, or a target
# naming it on a line "// fuzz plugins: <name>..."), and every target must be
# built and run.
for name in "${PLUGIN_NAMES[@]}"; do
  [ -f "tests/fuzz/${name}Fuzz.cpp" ] || grep -qE "^// fuzz plugins:.* ${name}( |\$)" tests/fuzz/*Fuzz.cpp ||
    { echo "-- ${name}: no fuzz target tests/fuzz/${name}Fuzz.cpp"; failed+=("$name"); }
done
for source in tests/fuzz/*Fuzz.cpp; do
  target=$(basename "$source" .cpp)
  name=${target%Fuzz}
  binary="$out/tests/fuzz/$target"
  if [ ! -x "$binary" ]; then
    echo "-- $target: not built ($binary missing)"
    failed+=("$name")
    continue
  fi
  seeds="tests/fuzz/corpus/$name"
  work="$out/corpus/$name"
  artifacts="$out/artifacts/$name/"
  mkdir -p "$work" "$artifacts" "$seeds"
  # A target may take longer inputs: a line "// fuzz max_len: N" in its source.
  maxLen=$(sed -n 's|^// fuzz max_len: \([0-9][0-9]*\)$|\1|p' "$source" | head -1)
  echo "-- $target: ${FUZZ_SECONDS} s"
  t0=$SECONDS
  if "${NORANDOM[@]}" "$binary" -seed="${FUZZ_SEED:-1}" -max_total_time="$FUZZ_SECONDS" -max_len="${maxLen:-4096}" -len_control=0 -timeout=20 -rss_limit_mb=2560 \
       -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "$seeds" >"$out/$target.log" 2>&1; then
    grep -E "^Done|stat::number_of_executed_units|stat::new_units_added" "$out/$target.log" | sed 's/^/   /'
    # Passing means inputs were run: a target that exits at once is a failure.
    units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$target.log" | tail -1)
    if [ "${units:-0}" -eq 0 ] 2>/dev/null || [ -z "$units" ]; then
      echo "   FAILED: ran no inputs; log $out/$target.log"
      failed+=("$name")
    fi
  else
    echo "   FAILED after $((SECONDS - t0)) s; log $out/$target.log; inputs in $artifacts"
    grep -E -A12 "fuzz property failed|ERROR: AddressSanitizer|runtime error|ERROR: libFuzzer" "$out/$target.log" | head -40
    failed+=("$name")
  fi
  ran=$((ran + 1))
done
echo "fuzz: $ran targets, $((SECONDS - start)) s"
[ $ran -gt 0 ] || failed+=("(no target ran)")
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
exit 0
