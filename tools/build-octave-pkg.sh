#!/usr/bin/env bash
# Writes the Octave package $BUILD/octave-pkg/streamplugins-<version>.tar.gz,
# which `pkg install` builds from source with mkoctfile:
#
#   streamplugins/DESCRIPTION, INDEX, COPYING
#   streamplugins/src/Makefile          builds the six <name>.mex
#   streamplugins/src/common/, src/<name>/   copies of the sources
#   streamplugins/src/help/<name>.m     help text; the Makefile puts it into
#                                       inst/<arch>/ beside the .mex files
#   streamplugins/inst/*.m              the script functions of toolbox/
#                                       (with toolbox/private/ as inst/private/)
#                                       and their data files toolbox/*.txt (the
#                                       stroke font, the trace colours)
#
# The help files must sit in the same folder as the .mex files: a help-only
# <name>.m in the package's m-file folder would come first on the path and
# shadow the plug-in. Only plug-ins whose gateway exists are packed.
#
#   tools/build-octave-pkg.sh [outdir]   default: $BUILD/octave-pkg
set -eu
source "$(dirname "$0")/lib.sh"
repo=$ROOT
out=$(fromCaller "${1:-$BUILD_ABS/octave-pkg}")
name=streamplugins
version=0.1.0
names=("${PLUGIN_NAMES[@]}")

mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d "${TMPDIR:-/tmp}/octave-pkg.XXXXXX")
trap 'rm -rf "$stage"' EXIT
pkg=$stage/$name
mkdir -p "$pkg/src/help" "$pkg/src/common"

cp "$repo"/common/*.h "$pkg/src/common/"
packed=()
for plugin in "${names[@]}"; do
  [ -f "$repo/$plugin/$plugin.cpp" ] || continue
  mkdir -p "$pkg/src/$plugin"
  find "$repo/$plugin" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.inc' \) \
    -exec cp {} "$pkg/src/$plugin/" \;
  [ -f "$repo/$plugin/$plugin.m" ] && cp "$repo/$plugin/$plugin.m" "$pkg/src/help/"
  packed+=("$plugin")
done
# Headers that a gateway includes from another plug-in's folder (unweaveMapped
# uses unweave's) travel with it even when that plug-in's gateway is missing.
for plugin in "${names[@]}"; do
  if [ -d "$repo/$plugin" ] && [ ! -d "$pkg/src/$plugin" ] && ls "$repo/$plugin"/*.h >/dev/null 2>&1; then
    mkdir -p "$pkg/src/$plugin"
    cp "$repo/$plugin"/*.h "$pkg/src/$plugin/"
  fi
done
# Script functions built on the plug-ins go to inst/, the package's m-file folder.
toolbox=()
if [ -d "$repo/toolbox" ]; then
  mkdir -p "$pkg/inst"
  for file in "$repo"/toolbox/*.m; do
    [ -f "$file" ] || continue
    cp "$file" "$pkg/inst/"
    toolbox+=("$(basename "$file" .m)")
  done
  if [ -d "$repo/toolbox/private" ]; then
    mkdir -p "$pkg/inst/private"
    cp "$repo"/toolbox/private/*.m "$pkg/inst/private/" 2>/dev/null || true
  fi
  # Data files the functions read from their own folder (strokeFont.txt,
  # scopeColours.txt).
  for file in "$repo"/toolbox/*.txt; do
    [ -f "$file" ] && cp "$file" "$pkg/inst/"
  done
fi
if [ ${#packed[@]} -eq 0 ]; then
  echo "build-octave-pkg: no plug-in sources found" >&2
  exit 1
fi

cat > "$pkg/DESCRIPTION" <<EOF
Name: $name
Version: $version
Date: $(date -u +%Y-%m-%d)
Author: the streamPlugins developers
Maintainer: the streamPlugins developers
Title: Stream plug-ins
Description: Compute plug-ins (MEX files) over arrays of doubles that write
 into the caller's buffers in place: a column envelope writer
 (traceEnvelope), marker-aligned demultiplexers (unweave, unweaveMapped), a
 recursive filter carrying its histories between calls (recurStream), a
 stroke glyph writer (strokeGlyphs) and a data location probe
 (bufferLocation). Results are rounded exactly as stated: no fused
 multiply-add, no reordering.
Categories: Signal processing
License: MIT
Depends: octave (>= 7.0.0)
EOF

{
  echo "$name >> Stream plug-ins"
  echo "Plug-ins"
  for plugin in "${packed[@]}"; do echo " $plugin"; done
  if [ ${#toolbox[@]} -gt 0 ]; then
    echo "Script functions"
    for fn in "${toolbox[@]}"; do echo " $fn"; done
  fi
} > "$pkg/INDEX"

if [ -f "$repo/COPYING" ]; then
  cp "$repo/COPYING" "$pkg/COPYING"
elif [ -f "$repo/LICENSE" ]; then
  cp "$repo/LICENSE" "$pkg/COPYING"
else
  cat > "$pkg/COPYING" <<EOF
Copyright (C) the streamPlugins developers.
The terms for using and redistributing this package are those of the
streamPlugins source repository it was built from.
EOF
fi

# src/Makefile: run by pkg install with MKOCTFILE set. The flags of
# cmake/compileFlags.txt, as tools/build-octave.sh; objects stay in src/,
# results are src/<name>.mex.
{
  echo "# Builds the plug-ins with mkoctfile; run by pkg install."
  echo "MKOCTFILE ?= mkoctfile"
  echo "export CXXFLAGS := $MKOCTFILE_CXXFLAGS"
  echo "PLUGINS := ${packed[*]}"
  echo
  echo "# The folder pkg moves architecture-dependent files from."
  echo 'ARCH = $(shell $(MKOCTFILE) -p CANONICAL_HOST_TYPE)-$(shell $(MKOCTFILE) -p API_VERSION)'
  echo
  echo 'all: $(PLUGINS:%=%.mex) help'
  echo
  for plugin in "${packed[@]}"; do
    objects=()
    for source in "$pkg/src/$plugin"/*.cpp; do
      base=$(basename "$source" .cpp)
      objects+=("$plugin/$base.o")
    done
    echo "$plugin.mex: ${objects[*]}"
    echo "	\$(MKOCTFILE) --mex ${objects[*]} -o \$@"
    echo
  done
  echo '%.o: %.cpp $(wildcard common/*.h */*.h)'
  echo '	$(MKOCTFILE) --mex -c -DPLUGIN_HOST_OCTAVE -I. $< -o $@'
  echo
  echo "# Help text beside the .mex files, so help works and nothing shadows them."
  echo 'help: $(PLUGINS:%=%.mex)'
  echo '	mkdir -p ../inst/$(ARCH)'
  echo '	cp help/*.m ../inst/$(ARCH)/'
  echo
  echo 'clean:'
  echo '	rm -f *.mex */*.o'
  echo
  echo '.PHONY: all help clean'
} > "$pkg/src/Makefile"

tarball=$out/$name-$version.tar.gz
rm -f "$tarball"
tar -C "$stage" -czf "$tarball" "$name"
echo "build-octave-pkg: wrote $tarball (${packed[*]})"
echo "build-octave-pkg: install in Octave with: pkg install $tarball; pkg load $name"
