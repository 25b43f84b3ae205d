#!/usr/bin/env bash
# Builds the plug-ins for GNU Octave with mkoctfile: <outdir>/<name>.mex for
# every plug-in whose gateway <name>/<name>.cpp exists, with the help text
# <name>/<name>.m copied beside it so that `help <name>` works there.
#
#   tools/build-octave.sh [outdir]      default: $BUILD/octave (BUILD=build)
#   PLUGINS="recurStream traceEnvelope" tools/build-octave.sh [outdir]
#                                       builds only the plug-ins named
#
# Every .cpp file in a plug-in's folder is compiled into that plug-in, with
# the compiler flags of cmake/compileFlags.txt (exact arithmetic), as the
# CMake build; $JOBS compiles run at once. Exit status: 0 when every plug-in of cmake/plugins.txt built
# and exports mexFunction, 1 when one failed or its gateway is missing, 77
# when mkoctfile is missing.
set -u
source "$(dirname "$0")/lib.sh"
repo=$ROOT
out=$(fromCaller "${1:-$BUILD_ABS/octave}")
# PLUGINS="a b" builds only those.
read -r -a names <<<"${PLUGINS:-${PLUGIN_NAMES[*]}}"

if ! command -v mkoctfile >/dev/null 2>&1; then
  echo "build-octave: mkoctfile not found (Debian package liboctave-dev); nothing built" >&2
  exit 77
fi

# mkoctfile takes the compiler flags from CXXFLAGS and adds -fPIC itself.
export CXXFLAGS=$MKOCTFILE_CXXFLAGS
defines=(-DPLUGIN_HOST_OCTAVE "-I$repo")

mkdir -p "$out"
out=$(cd "$out" && pwd)
objects=$(mktemp -d "${TMPDIR:-/tmp}/build-octave.XXXXXX")
trap 'rm -rf "$objects"' EXIT

# Every source of every plug-in compiled at once, $JOBS at a time (the long
# ones, recurStream's and recordingPass's kernels, beside the others); each
# compile's output is printed with its plug-in below, in order.
compile() {  # SOURCE OBJECT: OBJECT, OBJECT.log (the compiler's output), OBJECT.rc
  mkoctfile --mex -c "${defines[@]}" "$1" -o "$2" >"$2.log" 2>&1
  echo $? >"$2.rc"
}
running=0
for name in "${names[@]}"; do
  rm -f "$out/$name.mex" "$out/$name.m"
  [ -f "$repo/$name/$name.cpp" ] || continue
  mkdir -p "$objects/$name"
  for source in "$repo/$name"/*.cpp; do
    compile "$source" "$objects/$name/$(basename "$source" .cpp).o" &
    running=$((running + 1))
    if [ "$running" -ge "$JOBS" ]; then
      wait -n
      running=$((running - 1))
    fi
  done
done
wait

built=()
failed=()
for name in "${names[@]}"; do
  if [ ! -f "$repo/$name/$name.cpp" ]; then
    echo "build-octave: $name/$name.cpp (the gateway) is missing" >&2
    failed+=("$name")
    continue
  fi
  ok=1
  for source in "$repo/$name"/*.cpp; do
    object="$objects/$name/$(basename "$source" .cpp).o"
    cat "$object.log"
    [ "$(cat "$object.rc" 2>/dev/null)" = 0 ] || ok=0
  done
  if [ $ok = 1 ]; then
    mkoctfile --mex "$objects/$name"/*.o -o "$out/$name.mex" || ok=0
  fi
  if [ $ok = 1 ] && ! nm -D --defined-only "$out/$name.mex" | grep -qw mexFunction; then
    echo "build-octave: $name.mex does not export mexFunction" >&2
    ok=0
  fi
  if [ $ok = 1 ]; then
    if [ -f "$repo/$name/$name.m" ]; then
      cp "$repo/$name/$name.m" "$out/"
    else
      echo "build-octave: $name/$name.m (help text) is missing" >&2
    fi
    built+=("$name")
  else
    rm -f "$out/$name.mex"
    failed+=("$name")
  fi
done

echo "build-octave: built in $out: ${built[*]:-none}"
[ ${#failed[@]} -eq 0 ] || { echo "build-octave: FAILED: ${failed[*]}" >&2; exit 1; }
exit 0
