#!/usr/bin/env bash
# Windows suite: cross-builds the plug-ins (.mexw64, .mexw32), the Windows
# embedded host and the x86-64 test programs with MinGW-w64, checks the
# plug-ins' export and import tables, then runs every test program under Wine
# against the .mexw64 files. Exit 0 passed, 77 tools missing, else failed.
set -u
source "$(dirname "$0")/../lib.sh"
[ "$JOBS" -gt 2 ] 2>/dev/null && JOBS=2

missing=()
for tool in x86_64-w64-mingw32-g++ i686-w64-mingw32-g++ x86_64-w64-mingw32-dlltool i686-w64-mingw32-dlltool \
            x86_64-w64-mingw32-objdump i686-w64-mingw32-objdump cmake; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=("/usr/src/googletest (package googletest)")
if [ ${#missing[@]} -ne 0 ]; then
  skipSuite windows "missing: ${missing[*]} (see tools/packages.d/windows.list)"
fi
WINE=$(findWine)
noWine="Wine not found: no wine64 or wine command, no /usr/lib/wine/wine64 (Debian package wine64)"
# Under CI the suite is required whole: no point building what cannot run.
[ -n "$WINE" ] || [ -z "${CI:-}" ] || skipSuite windows "$noWine"

BUILD="$BUILD" JOBS="$JOBS" bash tools/build-windows.sh --tests || { echo "windows: build failed"; exit 1; }

echo "-- export and import tables"
bash tools/check-windows-exports.sh "$BUILD/windows" "$BUILD/windows-x86_64/bin" "$BUILD/windows-i686/bin" ||
  { echo "windows: export/import table check failed"; exit 1; }

[ -n "$WINE" ] || skipSuite windows "built and checked the tables, but the tests need Wine. $noWine"
echo "-- Wine: $WINE"

# The test programs load the collected .mexw64 files, the deliverables
# themselves, through the Windows build of the embedded host.
export WINEPREFIX=$BUILD_ABS/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono/Gecko installers on first start
export PLUGIN_DIR="Z:$BUILD_ABS/windows"
export PLUGIN_SUFFIX=.mexw64
echo "-- starting Wine in $WINEPREFIX"
"$WINE" cmd /c exit >/dev/null 2>&1 || true
echo "-- test programs under Wine against $PLUGIN_DIR/*$PLUGIN_SUFFIX"
(cd "$BUILD/windows-x86_64" && ctest --output-on-failure -j "$JOBS")
rc=$?
[ $rc -eq 0 ] || { echo "windows: tests under Wine failed"; exit 1; }
echo "windows: passed"
