#!/usr/bin/env bash
# 64-bit ARM suite: builds the embedded host, the plug-ins and the test
# programs for aarch64 Linux (cmake/linux-aarch64.cmake: clang, or Debian's
# cross g++ with AARCH64_COMPILER=gcc; GoogleTest from source) and runs them
# under qemu-aarch64. Fused multiply-add is part of the base instruction set
# there and both compilers fuse a*b+c unless told not to, so the suite also
# checks what keeps every product rounded on its own:
# - the dispatch runs the NEON row (recurStream's test prints the set);
# - no plug-in file holds a fused multiply-add instruction;
# - plug-ins built with contraction on (cmake/contractionCheck.cmake: GCC
#   -ffp-contract=fast, clang -ffp-contract=on, each compiler's own default)
#   pass every test while the kernels' exact-arithmetic regions are in place;
# - built with the regions left out as well, they fail each test that
#   products are rounded, and the instruction check finds fused instructions
#   in them: both checks catch the fault they are there for.
# Exit 0 passed, 77 tools missing, else failed.
set -u
source "$(dirname "$0")/../lib.sh"
[ "$JOBS" -gt 2 ] 2>/dev/null && JOBS=2

compiler=${AARCH64_COMPILER:-clang}
case $compiler in
  clang) requireSuiteTools aarch64 ;;
  gcc)
    # Debian's cross g++ in place of clang; it is not on the package list,
    # as Debian will not install it beside g++-multilib.
    command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 ||
      skipSuite aarch64 "aarch64-linux-gnu-g++ not found (package g++-aarch64-linux-gnu, which Debian does not install beside g++-multilib)"
    requireSuiteTools aarch64 --except clang ;;
  *) echo "aarch64: AARCH64_COMPILER must be clang or gcc, not '$compiler'"; exit 1 ;;
esac

fail() { echo "aarch64: $*"; exit 1; }

dir=$BUILD/aarch64-$compiler
echo "-- compiler: $compiler"
configure=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/linux-aarch64.cmake" -DPLUGINS_AARCH64_COMPILER="$compiler"
           -DCMAKE_BUILD_TYPE=Release -DPLUGINS_BUILD_BENCH=OFF -DPLUGINS_BUILD_DEMO=OFF)
emulate=(qemu-aarch64 -L /usr/aarch64-linux-gnu)

# The plug-in files of build folder $1, one per plug-in, or a failure.
pluginFiles() {
  local name found
  for name in "${PLUGIN_NAMES[@]}"; do
    found=("$1/plugins/$name".mex*)
    [ -f "${found[0]}" ] || { echo "no $name plug-in in $1/plugins" >&2; return 1; }
    echo "${found[0]}"
  done
}

# The fused multiply-add instructions in the files' disassembly, one line
# each: file, function, instruction.
fusedInstructions() {
  local file
  for file in "$@"; do
    aarch64-linux-gnu-objdump -d -C --no-show-raw-insn "$file" |
      awk -v file="$(basename "$file")" '
        /^[0-9a-f]+ <.*>:$/ { fn = $0; sub(/^[0-9a-f]+ /, "", fn) }
        $2 ~ /^(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)$/ { print file ": " fn " " $2 " " $3 " " $4 " " $5 " " $6 }'
  done
}

# The plug-ins alone, with contraction forced on (PLUGINS_CONTRACT=$1), in
# build folder $2; the test programs of the main build load them.
contractedPlugins() {
  local log=$2.log
  { cmake -S . -B "$2" "${configure[@]}" -DPLUGINS_BUILD_TESTS=OFF \
      -DCMAKE_PROJECT_INCLUDE="$ROOT/cmake/contractionCheck.cmake" -DPLUGINS_CONTRACT="$1" &&
    cmake --build "$2" -j "$JOBS" --target "${PLUGIN_NAMES[@]}"; } >"$log" 2>&1 ||
    { tail -30 "$log"; return 1; }
}

cmake -S . -B "$dir" "${configure[@]}" >/dev/null || fail "configure failed"
cmake --build "$dir" -j "$JOBS" || fail "build failed"
echo "-- test programs under qemu-aarch64"
(cd "$dir" && ctest --output-on-failure -j "$JOBS") || fail "tests failed"

dispatch=$("${emulate[@]}" "$dir/tests/recurStreamTest" --gtest_filter='*DispatchNamesTheWidestSet*' |
  grep 'dispatch on this processor')
echo "$dispatch"
[ "${dispatch##*: }" = neon ] || fail "recurStream's dispatch should run the neon row"

echo "-- no fused multiply-add instruction in the plug-ins"
files=$(pluginFiles "$dir") || fail "plug-ins missing"
mapfile -t plugins <<<"$files"
fused=$(fusedInstructions "${plugins[@]}")
[ -z "$fused" ] || { printf '%s\n' "$fused" | head -20; fail "fused multiply-add in the plug-ins"; }
echo "none in ${#plugins[@]} plug-ins"

echo "-- plug-ins built with contraction on, exact-arithmetic regions in place: every test"
contracted=$BUILD_ABS/aarch64-$compiler-contract
contractedPlugins REGIONS "$contracted" || fail "contracted build failed"
# The per-set tests call the kernels compiled into the test programs, not the
# plug-ins: they ran above.
(cd "$dir" && PLUGIN_DIR=$contracted/plugins GTEST_FILTER='-*InstructionSet*' ctest --output-on-failure -j "$JOBS") ||
  fail "tests failed against the plug-ins built with contraction on"
files=$(pluginFiles "$contracted") || fail "contracted plug-ins missing"
mapfile -t plugins <<<"$files"
fused=$(fusedInstructions "${plugins[@]}")
[ -z "$fused" ] || { printf '%s\n' "$fused" | head -20; fail "fused multiply-add in the contracted plug-ins"; }
echo "no fused multiply-add in them"

echo "-- -ffp-contract=fast and the regions left out: each products-are-rounded test must fail"
bare=$BUILD_ABS/aarch64-$compiler-contract-noregions
contractedPlugins NO_REGIONS "$bare" || fail "build without regions failed"
for check in recurStreamTest:RecurStream.ProductsAreRoundedBeforeTheyAreSummed \
  traceEnvelopeTest:TraceEnvelope.ProductsAreRoundedBeforeTheyAreAdded \
  strokeGlyphsTest:StrokeGlyphs.ProductsAreRoundedBeforeTheOffsetIsAdded; do
  program=${check%%:*} test=${check#*:}
  output=$(PLUGIN_DIR=$bare/plugins "${emulate[@]}" "$dir/tests/$program" --gtest_filter="$test" 2>&1)
  if ! grep -q "^\[  FAILED  \] $test " <<<"$output"; then
    printf '%s\n' "$output" | tail -20
    fail "$test passed against plug-ins whose products are fused"
  fi
  echo "$test: failed, as it must"
done
files=$(pluginFiles "$bare") || fail "plug-ins without regions missing"
mapfile -t plugins <<<"$files"
fused=$(fusedInstructions "${plugins[@]}")
[ -n "$fused" ] || fail "the instruction check finds no fused multiply-add even without the regions"
echo "the instruction check finds $(wc -l <<<"$fused") fused instructions in them"
echo "aarch64: passed"
