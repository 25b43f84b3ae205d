#!/usr/bin/env bash
# Octave suite: the plug-ins in the real host, GNU Octave (octave-cli).
#  1. tools/build-octave.sh builds $BUILD/octave/<name>.mex with help text
#     (a compiler warning fails the suite);
#  2. tests/octave/runTests.m runs every tests/octave/test*.m against them;
#  3. tools/build-octave-pkg.sh writes the Octave package, which is installed
#     into a temporary prefix, loaded, and every plug-in in it called
#     (tests/octave/packageCheck.m);
#  4. the C++ demo (built in $BUILD/demo by tools/run-demo.sh --build-only)
#     and the Octave demo (demo/scopeDemo.m) run at one small size, and
#     tests/octave/demoCompare.m compares their buffers bit for bit.
# Octave runs with a temporary HOME, so no user startup file, package list
# or history is read or written. Exit 0 passed, 77 tools missing, 1 failed.
set -u
source "$(dirname "$0")/../lib.sh"
repo=$ROOT
requireSuiteTools octave
build=$BUILD_ABS

work=$(mktemp -d "${TMPDIR:-/tmp}/octave-suite.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME/.local/share"
octave=(octave-cli --no-gui --norc --quiet)
failed=()

echo "-- build ($build/octave)"
bash tools/build-octave.sh "$build/octave" >"$work/build.log" 2>&1
rc=$?
cat "$work/build.log"
if [ $rc -ne 0 ]; then
  failed+=(build)
elif grep -q "warning:" "$work/build.log"; then
  echo "octave suite: the build printed compiler warnings"
  failed+=(warnings)
fi

echo "-- tests (tests/octave/runTests.m)"
if ls "$build/octave"/*.mex >/dev/null 2>&1; then
  "${octave[@]}" --eval "addpath('$repo/tests/octave'); runTests('$build/octave')" || failed+=(tests)
else
  echo "octave suite: no plug-in was built"
  failed+=(tests)
fi

echo "-- package (pkg install into a temporary prefix)"
if bash tools/build-octave-pkg.sh "$work/pkg-out"; then
  tarball=$(ls "$work"/pkg-out/*.tar.gz)
  "${octave[@]}" --eval "addpath('$repo/tests/octave'); packageCheck('$tarball', '$work/pkg')" \
    >"$work/pkg.log" 2>&1 || failed+=(package)
  grep -v "^pkg:\|^For information about changes\|^ *\(news\|doc\)" "$work/pkg.log"
else
  failed+=(package)
fi

echo "-- demos compared (C++ on the embedded host against demo/scopeDemo.m)"
if demo=$(bash tools/run-demo.sh --build-only 2>"$work/demo-build.log"); then
  "${octave[@]}" --eval "addpath('$repo/tests/octave'); demoCompare('$demo', '$build/octave')" || failed+=(demos)
else
  cat "$work/demo-build.log"
  failed+=(demos)
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "octave suite: FAILED: ${failed[*]}"
  exit 1
fi
echo "octave suite: passed"
