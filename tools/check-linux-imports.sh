#!/usr/bin/env bash
# Reads the dynamic sections and symbol tables of the Linux x86-64 plug-ins
# (.mexa64) in a folder and checks that every plug-in, as MATLAB loads it,
#   - needs only the host's libmx.so and libmex.so and the C library (libc,
#     libm, libpthread): no libstdc++, libgcc_s or other library, since MATLAB
#     puts its own, older C++ runtime first;
#   - takes from the host only names that cmake/hostExports.txt lists for
#     glnxa64 (what MATLAB's libmx and libmex export for the plug-ins' API);
#   - needs no symbol version newer than GLIBC_BOUND (below), and none but the
#     C library's (no GLIBCXX_, CXXABI_ or GCC_ versions).
# With the embedded host's folder given too, checks that its libmx.so and
# libmex.so export exactly the listed mx*/mex* names (mexhost* is its own
# loader interface), so a plug-in importing anything else does not link or
# load in our own tests either.
#
#   tools/check-linux-imports.sh <plug-in folder> [host library folder]
set -u
source "$(dirname "$0")/lib.sh"
dir=$(fromCaller "$1")
hostDir=${2:+$(fromCaller "$2")}

# The newest C library version a plug-in may need: glibc 2.17, that of Red
# Hat Enterprise Linux 7, the oldest Linux docs/matlab.md aims at.
GLIBC_BOUND=2.17

failures=0
checked=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }
mapfile -t listed < <(hostExportNames glnxa64 libmx; hostExportNames glnxa64 libmex)
inList() { local x=$1; shift; local y; for y in "$@"; do [ "$x" = "$y" ] && return 0; done; return 1; }
# versionAbove A B: version A (dotted numbers) is newer than B.
versionAbove() { [ "$1" != "$2" ] && [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -1)" = "$1" ]; }

for file in "$dir"/*.mexa64; do
  [ -f "$file" ] || continue
  checked=$((checked + 1))
  base=$(basename "$file")
  needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
  for lib in $needed; do
    case $lib in
      libmx.so | libmex.so | libc.so.6 | libm.so.6 | libpthread.so.0) ;;
      *) fail "$base needs $lib (only libmx.so, libmex.so and the C library allowed)" ;;
    esac
  done
  case " $needed" in *" libmx.so "*) ;; *) fail "$base does not need libmx.so" ;; esac

  hostCalls=() newest=2.2.5
  # Undefined dynamic symbols: "U name[@version]" or "w name[@version]".
  while read -r kind symbol; do
    name=${symbol%%@*}
    version=
    [ "$name" != "$symbol" ] && version=${symbol##*@}
    case $version in
      '')
        [ "$kind" = w ] && continue  # weak and unversioned: the toolchain's optional hooks
        if inList "$name" "${listed[@]}"; then
          hostCalls+=("$name")
        else
          fail "$base imports $name, not listed for glnxa64 in cmake/hostExports.txt"
        fi
        ;;
      GLIBC_[0-9]*)
        v=${version#GLIBC_}
        versionAbove "$v" "$newest" && newest=$v
        versionAbove "$v" "$GLIBC_BOUND" && fail "$base needs $name@$version, newer than glibc $GLIBC_BOUND"
        ;;
      *) fail "$base needs $name@$version (only C library versions allowed)" ;;
    esac
  done < <(nm -D --undefined-only "$file" | awk '{ print $(NF - 1), $NF }')
  printf '%-22s needs: %-45s newest glibc: %-6s host calls: %s\n' "$base" "$needed" "$newest" "${hostCalls[*]}"
done
[ "$checked" -gt 0 ] || fail "no .mexa64 files in $dir"

# The embedded host provides exactly the listed names.
if [ -n "$hostDir" ]; then
  for lib in libmx libmex; do
    so=$hostDir/$lib.so
    [ -f "$so" ] || { fail "$so missing"; continue; }
    have=$(nm -D --defined-only "$so" | awk '{ print $NF }' | grep -E '^(mx|mex)[A-Z]' | sort | tr '\n' ' ')
    want=$(hostExportNames glnxa64 $lib | sort | tr '\n' ' ')
    if [ "$have" = "$want" ]; then
      echo "$lib.so exports exactly the glnxa64 $lib names of cmake/hostExports.txt"
    else
      fail "$so exports '$have', cmake/hostExports.txt lists '$want' for glnxa64 $lib"
    fi
  done
fi

if [ $failures -ne 0 ]; then
  echo "check-linux-imports: $failures problem(s)"
  exit 1
fi
echo "check-linux-imports: $checked plug-in files OK (glibc $GLIBC_BOUND or older)"
