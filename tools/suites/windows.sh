#!/usr/bin/env bash
# Windows suite: cross-builds the plug-ins (.mexw64, .mexw32), the Windows
# embedded host and the x86-64 test programs with MinGW-w64, checks the
# plug-ins' export and import tables, then runs every test program under Wine
# against the .mexw64 files. Exit 0 passed, 77 tools missing, else failed.
set -u
source "$(dirname "$0")/../lib.sh"
[ "$JOBS" -gt 2 ] 2>/dev/null && JOBS=2

# Outside CI the suite builds and checks the tables without Wine, so Wine is
# looked for on its own below.
requireSuiteTools windows --except wine64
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
