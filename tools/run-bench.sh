#!/usr/bin/env bash
# Builds the host build and runs every benchmark program; each prints its
# ratios (time / time, measured in one run) at the end.
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
cmake -S . -B "$BUILD/host" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD/host" -j "$(nproc 2>/dev/null || echo 2)"
for b in "$BUILD"/host/bench/*Bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2
done
