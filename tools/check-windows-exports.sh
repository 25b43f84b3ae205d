#!/usr/bin/env bash
# Reads the export and import tables of the Windows plug-ins in a folder
# (default $BUILD/windows) and checks that every plug-in
#   - exports exactly mexFunction (the 32-bit recurStream also _mexFunction,
#     at the same address),
#   - imports only from libmx.dll, libmex.dll and system DLLs, never from a
#     MinGW runtime DLL (libstdc++, libgcc, winpthread),
#   - imports from libmx.dll / libmex.dll only names that cmake/hostExports.txt
#     lists for its platform (win64 for .mexw64, win32 for .mexw32): what
#     MATLAB's libraries export for the plug-ins' API.
# With the host build folders given too, checks that the Windows embedded
# host's libmx.dll and libmex.dll export exactly the listed mx*/mex* names
# (its own loader interface aside), so a plug-in importing anything else
# cannot load under Wine either.
#
#   tools/check-windows-exports.sh [plug-in folder] [host bin folder...]
set -u
source "$(dirname "$0")/lib.sh"
dir=${1:-$BUILD/windows}
shift || true
failures=0
checked=0

fail() { echo "FAIL $1"; failures=$((failures + 1)); }

exportsOf() {  # exported names with their addresses: "name rva"
  "$1" -p "$2" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
    /Export Address Table/ { rvas = 1; next }
    rvas && /Export RVA/ { match($0, /\[ *[0-9]+\]/); i = substr($0, RSTART + 1, RLENGTH - 2) + 1; rva[i] = $(NF - 2) }
    rvas && !/Export RVA/ && NF == 0 { rvas = 0 }
    names && NF == 0 { names = 0 }
    names { match($0, /\[ *[0-9]+\]/); n[++k] = $NF }
    END { for (j = 1; j <= k; ++j) print n[j] }'
}

importsOf() {  # "dll function" pairs
  "$1" -p "$2" | awk '
    /DLL Name:/ { dll = $3; next }
    /vma: +Hint\/Ord +Member-Name/ { inTable = 1; next }
    inTable && NF == 0 { inTable = 0; next }
    inTable && NF >= 3 { print dll, $3 }
    inTable && NF == 2 { print dll, "ordinal:" $2 }'
}

inList() { local x=$1; shift; local y; for y in "$@"; do [ "$x" = "$y" ] && return 0; done; return 1; }

for file in "$dir"/*.mexw64 "$dir"/*.mexw32; do
  [ -f "$file" ] || continue
  checked=$((checked + 1))
  base=$(basename "$file")
  name=${base%.*}
  case $base in
    *.mexw64) objdump=x86_64-w64-mingw32-objdump; arch=x86_64; platform=win64 ;;
    *.mexw32) objdump=i686-w64-mingw32-objdump; arch=i686; platform=win32 ;;
  esac
  mapfile -t mxNames < <(hostExportNames $platform libmx)
  mapfile -t mexNames < <(hostExportNames $platform libmex)
  expected="mexFunction"
  [ "$arch" = i686 ] && [ "$name" = recurStream ] && expected="_mexFunction mexFunction"
  exports=$(exportsOf $objdump "$file" | sort | tr '\n' ' ' | sed 's/ $//')
  [ "$exports" = "$expected" ] || fail "$base exports '$exports', expected '$expected'"
  # Every export name of a plug-in reaches one function (one address).
  addresses=$($objdump -p "$file" | awk '/Export RVA/ { print $(NF - 2) }' | sort -u | wc -l)
  [ "$addresses" = 1 ] || fail "$base exports $addresses different addresses"

  dlls=()
  while read -r dll fn; do
    [ -n "$dll" ] || continue
    inList "$dll" "${dlls[@]}" || dlls+=("$dll")
    case ${dll,,} in
      libmx.dll) inList "$fn" "${mxNames[@]}" || fail "$base imports $fn from libmx.dll, not listed for $platform in cmake/hostExports.txt" ;;
      libmex.dll) inList "$fn" "${mexNames[@]}" || fail "$base imports $fn from libmex.dll, not listed for $platform in cmake/hostExports.txt" ;;
      kernel32.dll | msvcrt.dll | ucrtbase.dll | ntdll.dll | api-ms-win-*.dll) ;;
      *) fail "$base imports $fn from $dll (only libmx.dll, libmex.dll and system DLLs allowed)" ;;
    esac
  done < <(importsOf $objdump "$file")
  inList libmx.dll "${dlls[@]}" || fail "$base does not import libmx.dll"
  printf '%-22s exports: %-26s imports: %s\n' "$base" "$exports" "${dlls[*]}"
  printf '%-22s host calls: %s\n' "" "$(importsOf $objdump "$file" | awk 'tolower($1) ~ /^lib(mx|mex)\.dll$/ { print $2 }' | sort | tr '\n' ' ')"
done
[ "$checked" -gt 0 ] || fail "no .mexw64 or .mexw32 files in $dir"

# The Windows embedded host provides exactly the listed names: every one, and
# no other mx*/mex* name (mexhost* is its loader's own interface).
for bin in "$@"; do
  for lib in mx mex; do
    dll=$bin/lib$lib.dll
    [ -f "$dll" ] || { fail "$dll missing"; continue; }
    objdump=x86_64-w64-mingw32-objdump platform=win64
    x86_64-w64-mingw32-objdump -f "$dll" | grep -q 'pei-i386' && objdump=i686-w64-mingw32-objdump platform=win32
    have=$(exportsOf $objdump "$dll" | grep -E '^(mx|mex)[A-Z]' | sort | tr '\n' ' ')
    want=$(hostExportNames $platform lib$lib | sort | tr '\n' ' ')
    if [ "$have" = "$want" ]; then
      echo "$dll exports exactly the $platform lib$lib names of cmake/hostExports.txt"
    else
      fail "$dll exports '$have', cmake/hostExports.txt lists '$want' for $platform lib$lib"
    fi
  done
done

if [ $failures -ne 0 ]; then
  echo "check-windows-exports: $failures problem(s)"
  exit 1
fi
echo "check-windows-exports: $checked plug-in files OK"
