#!/usr/bin/env bash
# make bench: builds the benchmark programs in $BUILD/bench (no tests, no
# demo), runs each (each prints its ratios, measured in one run of the
# program: medians over repetitions shuffled together), runs the
# Octave comparison when octave-cli is present, the live scope's benchmark
# under Xvfb, then every bench/*Bench.sh script (each prints a Markdown
# section), and rewrites bench/RESULTS.md from this run.
# The Octave comparison also builds the do-nothing floor plug-ins from
# bench/floorPlugin.cpp into $BUILD/bench-octave (never shipped).
set -u
source "$(dirname "$0")/lib.sh"
cmake -S . -B "$BUILD/bench" -DCMAKE_BUILD_TYPE=Release -DPLUGINS_BUILD_TESTS=OFF \
  -DPLUGINS_BUILD_BENCH=ON -DPLUGINS_BUILD_DEMO=OFF >/dev/null || exit 1
cmake --build "$BUILD/bench" -j "$JOBS" >/dev/null || exit 1

# Repetitions of each benchmark; every ratio compares medians.
REPETITIONS=${BENCH_REPETITIONS:-9}
out=$(mktemp)
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
{
  echo "# Benchmark results"
  echo
  echo "Made by \`make bench\` on $(date -u '+%Y-%m-%d %H:%M UTC'), processor: ${cpu:-unknown}."
  echo "Ratios are measured in one run of each program (processor time): each is the ratio of two medians over $REPETITIONS repetitions,"
  echo "the repetitions of all the program's benchmarks run in a shuffled order so that a slow spell of this shared machine"
  echo "falls on numerator and denominator alike; the ratio of the two fastest repetitions is in brackets. Absolute times vary."
  echo "Each ratio with a goal from the speed issue prints the goal and whether this run met it."
  echo
  echo "## C++ kernels (Google Benchmark)"
} >"$out"

for b in "$BUILD"/bench/bench/*Bench; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "== $name"
  log=$(mktemp)
  "$b" --benchmark_min_time=0.05 --benchmark_repetitions="$REPETITIONS" --benchmark_enable_random_interleaving=true \
    --benchmark_color=false 2>&1 | tee "$log"
  {
    echo
    echo "### $name"
    echo
    echo '```'
    grep -E '^[a-z]+ dispatch:|^processor:|^instruction sets:' "$log"
    echo
    sed -n '/^Ratios/,$p' "$log"
    echo '```'
  } >>"$out"
  rm -f "$log"
done

if command -v octave-cli >/dev/null 2>&1 && [ -f tools/build-octave.sh ]; then
  echo "== Octave comparison"
  if bash tools/build-octave.sh "$BUILD_ABS/octave" >/dev/null; then
    floorDir=$BUILD_ABS/bench-octave
    mkdir -p "$floorDir"
    for floor in RecurStream TraceEnvelope Unweave; do
      define=FLOOR_$(printf '%s' "$floor" | tr '[:lower:]' '[:upper:]')
      CXXFLAGS="$STANDALONE_CXXFLAGS $COMPILE_FLAGS" \
        mkoctfile --mex "-D$define" bench/floorPlugin.cpp -o "$floorDir/floor$floor.mex" >/dev/null ||
        echo "floor plug-in floor$floor did not build" >&2
    done
    rm -f "$floorDir"/*.o
    log=$(mktemp)
    octave-cli --no-gui --norc --eval "pluginDir='$BUILD_ABS/octave'; floorDir='$floorDir'; run('bench/compareOctave.m')" 2>&1 | grep -v 'ignoring const execution_exception' | tee "$log"
    {
      echo
      echo "## Octave: each plug-in against what a script would use instead"
      echo
      echo "Command: \`octave-cli --eval \"pluginDir='build/octave'; floorDir='build/bench-octave'; run('bench/compareOctave.m')\"\` (median of several runs)."
      echo "The floor plug-in takes the same inputs and creates the same output (or reads both inputs) and does nothing else; goal: plug-in / floor <= 1.3x."
      echo
      cat "$log"
    } >>"$out"
    rm -f "$log"
  fi
else
  echo "Octave comparison skipped: octave-cli or tools/build-octave.sh missing"
fi
if command -v xvfb-run >/dev/null 2>&1 && command -v octave >/dev/null 2>&1 && [ -f bench/scopeBench.m ]; then
  echo "== Live scope (streamScope under Xvfb)"
  if [ -f "$BUILD_ABS/octave/traceEnvelope.mex" ] || bash tools/build-octave.sh "$BUILD_ABS/octave" >/dev/null; then
    log=$(mktemp)
    scopeHome=$(mktemp -d)
    HOME=$scopeHome xvfb-run -a -s "-screen 0 1600x1200x24" octave --no-gui --norc --quiet \
      --eval "addpath('bench'); scopeBench('$BUILD_ABS/octave')" 2>&1 \
      | grep -v "^QStandardPaths\|ignoring const execution_exception" | tee "$log"
    {
      echo
      echo "## Live scope"
      echo
      echo "Command: \`xvfb-run -a -s \"-screen 0 1600x1200x24\" octave --no-gui --eval \"addpath('bench'); scopeBench('build/octave')\"\`"
      echo "(streamScope on simulatedBoards, 30 kHz, 1000-frame blocks = 30 blocks per second, 640 columns, default high-pass;"
      echo "shares are of the scope's own time per frame)."
      echo
      cat "$log"
    } >>"$out"
    rm -rf "$log" "$scopeHome"
  fi
else
  echo "Live scope skipped: xvfb-run, octave or bench/scopeBench.m missing"
fi
# Bench scripts (bench/<name>Bench.sh) print a Markdown section of their own.
for script in bench/*Bench.sh; do
  [ -f "$script" ] || continue
  echo "== $script"
  section=$(mktemp)
  if BUILD="$BUILD" bash "$script" >"$section"; then
    { echo; cat "$section"; } >>"$out"
  else
    echo "$script failed or was skipped; its section is left out"
  fi
  rm -f "$section"
done
mv "$out" bench/RESULTS.md
echo "wrote bench/RESULTS.md"
bash tools/readme-tables.sh && echo "copied its tables into README.md"
