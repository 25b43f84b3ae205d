#!/usr/bin/env bash
# Throughput of recordingOverview (64 channels x 10 minutes at 30 kHz, int16):
# serial, parcellfun with 1 and 2 workers, and an octave-pserver on localhost
# (started as a user it creates when run as root, stopped by process id).
# Prints a Markdown section on stdout (progress goes to stderr); make bench
# puts it into bench/RESULTS.md.
#   bash bench/overviewBench.sh [minutes]
set -u
cd "$(dirname "$0")/.."
repo=$PWD
minutes=${1:-10}
for tool in octave-cli mkoctfile; do
  command -v "$tool" >/dev/null 2>&1 || { echo "overviewBench: $tool not found (Debian packages octave, liboctave-dev)" >&2; exit 77; }
done
[ -e /usr/libexec/octave-pserver ] || { echo "overviewBench: octave-pserver not found (Debian package octave-parallel)" >&2; exit 77; }
build=${BUILD:-build}
case $build in /*) ;; *) build=$repo/$build ;; esac
plugins=$build/overview-octave
work=$(mktemp -d "${TMPDIR:-/tmp}/overview-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"      # the server's user reads the recording
mkdir -p "$work/home"
export HOME=$work/home

PLUGINS="recurStream traceEnvelope" bash tools/build-octave.sh "$plugins" >&2 || exit 1
echo "## Recording overview"
echo
echo "Command: \`bash bench/overviewBench.sh\` (run by \`make bench\`)."
echo
octave-cli --no-gui --norc --quiet --eval "addpath('$repo/bench'); overviewBench('$plugins', '$work', $minutes)" 2> >(grep -v "ignoring const execution_exception" >&2)
