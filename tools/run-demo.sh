#!/usr/bin/env bash
# The README's demo: builds the embedded host, the six plug-ins the scope demo
# runs and the demo, and nothing else, in $BUILD/demo ($JOBS jobs at once),
# then runs the demo, which writes
# $BUILD/demo/scope.svg (and scope.png beside it when an SVG converter is on
# the machine) and prints a summary. Extra arguments go to the demo, e.g.
#   bash tools/run-demo.sh --blocks 64 --frames 2048 --width 1400
# With --build-only as the only argument it builds and prints the demo
# program's path (the octave suite compares that program with the Octave demo).
set -eu
source "$(dirname "$0")/lib.sh"

dir=$BUILD/demo
mkdir -p "$dir"
log="$dir/build.log"
# Ninja, when it is there, compiles the demo's own sources and every plug-in
# at once (make would hold each target back until the host library links),
# so the long recurStream compile is the only thing left at the end. A build
# folder keeps the generator it was made with.
generator=()
if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi
# -O2, the optimisation of the Octave and package builds (the standalone line
# of cmake/compileFlags.txt): the same bits as -O3 (both round every
# operation as written), and recurStream's many kernel variants compile in
# three quarters of the time.
if ! { cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
         -DPLUGINS_BUILD_TESTS=OFF -DPLUGINS_BUILD_BENCH=OFF -DPLUGINS_BUILD_DEMO=ON &&
       cmake --build "$dir" -j "$JOBS" --target scopeDemo; } >"$log" 2>&1; then
  tail -40 "$log" >&2
  echo "run-demo: the build failed (whole log: $log)" >&2
  exit 1
fi
if [ "$*" = --build-only ]; then
  echo "$BUILD_ABS/demo/demo/scopeDemo"
  exit 0
fi
exec "$dir/demo/scopeDemo" --out "$dir/scope.svg" "$@"
