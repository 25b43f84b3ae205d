#!/usr/bin/env bash
# Throughput of recordingOverview (64 channels x 10 minutes at 30 kHz, int16)
# through the compiled pass: serial on the processor count, 1 and 2 threads,
# no filter, the same samples stored as EDF, parcellfun with 2 workers and an
# octave-pserver on localhost (started as a user it creates when run as
# root, stopped by process id), beside the read floor (bench/readFloor.cpp)
# and each stage's time, and what a second thread adds to pure arithmetic
# here (bench/coreScaling.cpp); each the median of 5 runs, with the load
# average beside it. Prints a Markdown section on stdout (progress goes to
# stderr); make bench puts it into bench/RESULTS.md. The recordings (raw
# and EDF, 2.3 GB each at 10 minutes) are written under TMPDIR.
#   bash bench/overviewBench.sh [minutes]
#   OVERVIEW_LARGE=1 bash bench/overviewBench.sh [minutes]   also one run over
#       384 channels x 10 min (13.8 GB, written and removed here) in a process
#       of its own, with its peak resident memory
set -u
cd "$(dirname "$0")/.."
repo=$PWD
minutes=${1:-10}
for tool in octave-cli mkoctfile g++; do
  command -v "$tool" >/dev/null 2>&1 || { echo "overviewBench: $tool not found (Debian packages octave, liboctave-dev, g++)" >&2; exit 77; }
done
[ -e /usr/libexec/octave-pserver ] || { echo "overviewBench: octave-pserver not found (Debian package octave-parallel)" >&2; exit 77; }
source tools/lib.sh
plugins=$BUILD_ABS/overview-octave
work=$(mktemp -d "${TMPDIR:-/tmp}/overview-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"      # the server's user reads the recording
mkdir -p "$work/home"
export HOME=$work/home

PLUGINS="recordingPass recurStream traceEnvelope" bash tools/build-octave.sh "$plugins" >&2 || exit 1
chmod 755 "$plugins"
# shellcheck disable=SC2086
g++ -std=c++17 -O2 $COMPILE_FLAGS -I. bench/readFloor.cpp -o "$work/readFloor" || exit 1
# shellcheck disable=SC2086
g++ -std=c++17 -O2 $COMPILE_FLAGS -I. -pthread bench/coreScaling.cpp -o "$work/coreScaling" || exit 1
echo "## Recording overview"
echo
echo "Command: \`bash bench/overviewBench.sh\` (run by \`make bench\`)."
echo
octave-cli --no-gui --norc --quiet --eval "addpath('$repo/bench'); overviewBench('$plugins', '$work', $minutes, '$work/readFloor', '$work/coreScaling')" \
  2> >(grep -v "ignoring const execution_exception" >&2) || exit 1

[ -n "${OVERVIEW_LARGE:-}" ] || exit 0
# 384 channels x 10 min at 30 kHz, int16: 13.8 GB, when the disk holds it
# with 5 GB to spare.
need=$((384 * 600 * 30000 * 2))
free=$(df -B1 --output=avail "$work" | tail -1)
if [ "$free" -lt $((need + 5000000000)) ]; then
  echo
  echo "Large run left out: $((free / 1000000000)) GB free under $work, it needs $((need / 1000000000)) GB and 5 GB to spare."
  exit 0
fi
# Written by one process, read by another: the peak resident memory is
# the overview's alone.
cat >"$work/write.m" <<OCTAVE
C = 384; fs = 30000; file = '$work/large.raw';
rand('seed', 2); second = int16(round(800 * sin(2 * pi * (1:C)' * (0:fs-1) / fs) + 300 * (rand(C, fs) - 0.5)));
fid = fopen(file, 'w'); for k = 1:600, fwrite(fid, second, 'int16'); end; fclose(fid);
OCTAVE
cat >"$work/large.m" <<OCTAVE
addpath('$repo/toolbox'); addpath('$plugins');
C = 384; fs = 30000; file = '$work/large.raw';
info = recordingInfo(file, 'ChannelCount', C, 'SampleRate', fs);
[env, r] = recordingOverview(info, 'Filter', {[0.2 0 -0.2], [1 -1.5 0.6]}, 'Columns', 1000, 'Progress', false);
hwm = regexp(fileread('/proc/self/status'), 'VmHWM:\s*(\d+)', 'tokens'){1}{1};
printf('LARGE %.3f %.1f %.1f %s %s\n', info.bytes / 1e9, r.seconds, r.samplesPerSecond / 1e6, hwm, mat2str(1e9 * sum(r.stages, 1) / (C * info.frames), 3));
OCTAVE
octave-cli --no-gui --norc --quiet "$work/write.m" 2> >(grep -v "ignoring const execution_exception" >&2) || exit 1
load=$(cut -d' ' -f1-3 /proc/loadavg)
line=$(octave-cli --no-gui --norc --quiet "$work/large.m" 2> >(grep -v "ignoring const execution_exception" >&2) | grep '^LARGE')
rm -f "$work/large.raw"
read -r _ gb seconds rate hwm stages <<<"$line"
echo
echo "Large recording: 384 channels x 10 min at 30 kHz, int16 ($gb GB; written just before, so partly in the page cache),"
echo "the biquad, serial on the processor count, in an octave-cli of its own (another one wrote the file): $seconds s, $rate M samples x channels / s,"
echo "peak resident memory (VmHWM) $((hwm / 1024)) MB; read, convert, filter, reduce ns per sample x channel: $stages; load before: $load."
