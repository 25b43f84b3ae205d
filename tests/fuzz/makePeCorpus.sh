#!/usr/bin/env bash
# Writes the seeds of peImageFuzz (tests/fuzz/corpus/peImage/): our own
# 32-bit Windows files, stripped of symbols to fit the target's input size.
#   tests/fuzz/makePeCorpus.sh <folder with the .mexw32 files>...
# (tools/suites/win32.sh builds the plug-ins in $BUILD/windows-i686/plugins
# and the loader's probes in $BUILD/win32-probes.)
set -eu
cd "$(dirname "$0")/../.."
out=tests/fuzz/corpus/peImage
mkdir -p "$out"
for dir in "$@"; do
  for file in "$dir"/*.mexw32; do
    i686-w64-mingw32-strip -o "$out/$(basename "$file")" "$file"
    size=$(stat -c %s "$out/$(basename "$file")")
    if [ "$size" -gt 65536 ]; then rm "$out/$(basename "$file")"; fi   # above the target's max_len
  done
done
ls -l "$out"
