#!/usr/bin/env bash
# overview suite: the whole-recording overview (toolbox/recordingOverview.m)
# in GNU Octave with its parallel package.
#  1. every plug-in built for Octave in $BUILD/octave, the build the octave
#     and scope suites use (rebuilt with tools/build-octave.sh unless every
#     .mex is newer than its sources; the toolbox's tests call all of them:
#     none may be missing);
#  2. the %!test blocks of every toolbox/ function (Octave's test());
#  3. tests/octave/overviewTest.m: the envelope against plain loops; the
#     compiled pass on 1, 2 and 3 threads, the script stages, serial,
#     parcellfun and a real octave-pserver on localhost (run as a user the
#     test creates, stopped by process id) bit for bit alike; two servers
#     and the client in network namespaces the test makes and removes
#     (tests/octave/overviewNamespaces.sh), one server killed mid-run; a
#     killed worker and a killed localhost server; a file cut short; a 2 GB
#     recording through a process capped at 1 GB of address space; the
#     progress line, its off switch and Ctrl-C leaving no picture.
# Octave runs with a temporary HOME and TMPDIR, removed at the end with the
# recordings the tests write there; a toolbox test that leaves a file
# behind fails the suite. Exit 0 passed, 77 tools missing (skipSuite;
# tools/test-all.sh fails the suite for it under CI), 1 failed.
set -u
source "$(dirname "$0")/../lib.sh"
repo=$ROOT

requireSuiteTools overview
plugins=$BUILD_ABS/octave

work=$(mktemp -d "${TMPDIR:-/tmp}/overview-suite.XXXXXX")
cleanup() {
  rm -rf "$work"
}
trap cleanup EXIT
# The server's user reads the recordings the tests write under TMPDIR.
chmod 755 "$work"
mkdir -p "$work/home/.local/share" "$work/tmp"
chmod 755 "$work/tmp"
export HOME=$work/home TMPDIR=$work/tmp
octave=(octave-cli --no-gui --norc --quiet)
failed=()

if octavePluginsCurrent "$plugins"; then
  echo "-- plug-ins up to date in $plugins"
else
  echo "-- build ($plugins: every plug-in)"
  if ! env -u PLUGINS bash tools/build-octave.sh "$plugins" >"$work/build.log" 2>&1; then
    cat "$work/build.log"
    echo "overview suite: FAILED: build"
    exit 1
  fi
fi
chmod 755 "$plugins"

echo "-- toolbox tests (%!test blocks)"
# In a temporary folder of their own, which they must leave empty: their
# temporary files go with onCleanup, also when a test fails.
mkdir -p "$work/toolbox-tmp"
TMPDIR=$work/toolbox-tmp "${octave[@]}" --eval "
  addpath('$repo/toolbox'); addpath('$plugins');
  bad = 0;
  for f = dir('$repo/toolbox/*.m')'
    [~, name] = fileparts(f.name);
    [n, total] = test(name, 'quiet', stdout);
    printf('  %-20s %d of %d passed\n', name, n, total);
    bad += n < total;
  end
  exit(bad > 0);" || failed+=(toolbox)
if [ -n "$(ls -A "$work/toolbox-tmp")" ]; then
  echo "overview suite: the toolbox tests left temporary files: $(ls -A "$work/toolbox-tmp")"
  failed+=(leftovers)
fi

echo "-- overview tests (tests/octave/overviewTest.m)"
"${octave[@]}" --eval "addpath('$repo/tests/octave'); runTests('$plugins', 'overviewTest.m')" 2>&1 |
  grep -v "^error: ignoring const execution_exception" | tee "$work/tests.log"
[ "${PIPESTATUS[0]}" -eq 0 ] || failed+=(tests)
if grep -q "^  skip" "$work/tests.log" && [ -n "${CI:-}" ]; then
  echo "overview suite: tests were skipped, and the suite is required under CI"
  failed+=(skipped)
fi

# Nothing of the server may outlive the tests.
if ps -o pid=,args= -u overview-pserver 2>/dev/null | grep -q .; then
  echo "overview suite: processes of the server's user are still running:"
  ps -o pid=,args= -u overview-pserver
  failed+=(leftovers)
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "overview suite: FAILED: ${failed[*]}"
  exit 1
fi
echo "overview suite: passed"
