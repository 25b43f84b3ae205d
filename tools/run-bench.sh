#!/usr/bin/env bash
# make bench: builds the host build, runs every Google Benchmark program (each
# prints its ratios, measured in one run), runs the Octave comparison when
# octave-cli is present, then every bench/*Bench.sh script (each prints a
# Markdown section), and rewrites bench/RESULTS.md from this run.
set -u
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B "$BUILD/host" -DCMAKE_BUILD_TYPE=Release -DPLUGINS_BUILD_BENCH=ON >/dev/null || exit 1
cmake --build "$BUILD/host" -j "$JOBS" >/dev/null || exit 1

out=$(mktemp)
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
{
  echo "# Benchmark results"
  echo
  echo "Made by \`make bench\` on $(date -u '+%Y-%m-%d %H:%M UTC'), processor: ${cpu:-unknown}."
  echo "Ratios are measured in one run of each program; absolute times vary on this shared machine."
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
    sed -n '/^Ratios/,$p' "$log"
    echo '```'
  } >>"$out"
  rm -f "$log"
done

if command -v octave-cli >/dev/null 2>&1 && [ -f tools/build-octave.sh ]; then
  echo "== Octave comparison"
  if bash tools/build-octave.sh >/dev/null; then
    log=$(mktemp)
    octave-cli --no-gui --norc --eval "pluginDir='$PWD/$BUILD/octave'; run('bench/compareOctave.m')" 2>&1 | tee "$log"
    {
      echo
      echo "## Octave: each plug-in against what a script would use instead"
      echo
      echo "Command: \`octave-cli --eval \"pluginDir='build/octave'; run('bench/compareOctave.m')\"\` (median of several runs)."
      echo
      cat "$log"
    } >>"$out"
    rm -f "$log"
  fi
else
  echo "Octave comparison skipped: octave-cli or tools/build-octave.sh missing"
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
