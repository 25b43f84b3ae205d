#!/usr/bin/env bash
# The README's demo: builds the embedded host, the six plug-ins and the scope
# demo in $BUILD/host, then runs the demo, which writes $BUILD/demo/scope.svg
# (and scope.png beside it when an SVG converter is on the machine) and prints
# a summary. Extra arguments go to the demo, e.g.
#   bash tools/run-demo.sh --blocks 64 --frames 2048 --width 1400
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

mkdir -p "$BUILD/demo"
log="$BUILD/demo/build.log"
if ! { cmake -S . -B "$BUILD/host" -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$BUILD/host" -j "$JOBS" --target scopeDemo; } >"$log" 2>&1; then
  tail -40 "$log" >&2
  echo "run-demo: the build failed (whole log: $log)" >&2
  exit 1
fi
exec "$BUILD/host/demo/scopeDemo" --out "$BUILD/demo/scope.svg" "$@"
