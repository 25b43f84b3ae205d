#!/usr/bin/env bash
# make bench: builds the host build, runs every Google Benchmark program (each
# prints its ratios, measured in one run), runs the Octave comparison when
# octave-cli is present (with the do-nothing floor plug-ins built from
# bench/floorPlugin.cpp into $BUILD/bench-octave), and rewrites
# bench/RESULTS.md from this run.
#
# Sections written by hand (e.g. "## Live scope", "## Recording overview")
# go below the marker line in bench/RESULTS.md; everything from the marker on
# is kept as it stands when the file is rewritten.
set -u
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B "$BUILD/host" -DCMAKE_BUILD_TYPE=Release -DPLUGINS_BUILD_BENCH=ON >/dev/null || exit 1
cmake --build "$BUILD/host" -j "$JOBS" >/dev/null || exit 1

marker='<!-- Sections below this line are written by hand; make bench keeps them. -->'
kept=$(mktemp)
if [ -f bench/RESULTS.md ] && grep -qxF "$marker" bench/RESULTS.md; then
  awk -v m="$marker" 'found || $0 == m { found = 1; print }' bench/RESULTS.md >"$kept"
else
  printf '%s\n' "$marker" >"$kept"
fi

out=$(mktemp)
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
{
  echo "# Benchmark results"
  echo
  echo "Made by \`make bench\` on $(date -u '+%Y-%m-%d %H:%M UTC'), processor: ${cpu:-unknown}."
  echo "Ratios are measured in one run of each program (processor time); absolute times vary on this shared machine."
  echo "Each ratio with a goal from the speed issue prints the goal and whether this run met it."
  echo
  echo "## C++ kernels (Google Benchmark)"
} >"$out"

for b in "$BUILD"/host/bench/*Bench; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "== $name"
  log=$(mktemp)
  "$b" --benchmark_min_time=0.2 --benchmark_color=false 2>&1 | tee "$log"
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
  if bash tools/build-octave.sh >/dev/null; then
    floorDir=$PWD/$BUILD/bench-octave
    mkdir -p "$floorDir"
    for floor in RecurStream TraceEnvelope Unweave; do
      define=FLOOR_$(printf '%s' "$floor" | tr '[:lower:]' '[:upper:]')
      CXXFLAGS="-std=c++17 -O2 -ffp-contract=off -fno-fast-math" \
        mkoctfile --mex "-D$define" bench/floorPlugin.cpp -o "$floorDir/floor$floor.mex" >/dev/null ||
        echo "floor plug-in floor$floor did not build" >&2
    done
    rm -f "$floorDir"/*.o
    log=$(mktemp)
    octave-cli --no-gui --norc --eval "pluginDir='$PWD/$BUILD/octave'; floorDir='$floorDir'; run('bench/compareOctave.m')" 2>&1 | tee "$log"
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
{
  echo
  cat "$kept"
} >>"$out"
rm -f "$kept"
mv "$out" bench/RESULTS.md
echo "wrote bench/RESULTS.md"
