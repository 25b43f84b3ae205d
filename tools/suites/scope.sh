#!/usr/bin/env bash
# Scope suite: streamScope (toolbox/) in a real Octave window.
#  1. the plug-ins for Octave ($BUILD/octave; rebuilt with
#     tools/build-octave.sh unless every .mex is newer than its sources);
#  2. the %!test blocks of every toolbox/*.m (argument checks, sources,
#     text) in octave-cli;
#  3. tests/octave/scopeWindowCheck.m under xvfb-run in `octave --no-gui`
#     with the Qt toolkit (FLTK when Qt is missing): 16 simulated channels,
#     the window saved as $BUILD/scope/scope.png and checked pixel by pixel
#     against the segment buffers, then the stop conditions.
# Octave needs fonts-freefont-otf to create axes on a bare X server.
# Octave runs with a temporary HOME. Exit 0 passed, 77 tools missing,
# 1 failed.
set -u
source "$(dirname "$0")/../lib.sh"
repo=$ROOT
requireSuiteTools scope

build=$BUILD_ABS
work=$(mktemp -d "${TMPDIR:-/tmp}/scope-suite.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"
failed=()

if octavePluginsCurrent "$build/octave"; then
  echo "-- plug-ins up to date in $build/octave"
else
  echo "-- build ($build/octave)"
  bash tools/build-octave.sh "$build/octave" >"$work/build.log" 2>&1 || { cat "$work/build.log"; failed+=(build); }
fi

echo "-- toolbox tests (%!test blocks of toolbox/*.m)"
octave-cli --no-gui --norc --quiet --eval "
  addpath('$repo/toolbox'); addpath('$build/octave');
  files = dir('$repo/toolbox/*.m'); bad = 0;
  for k = 1:numel(files)
    [~, name] = fileparts(files(k).name);
    [n, m] = test(name, 'quiet', stdout);
    fprintf('  %-18s %d of %d passed\n', name, n, m);
    bad = bad + (n < m);
  end
  exit(double(bad > 0));" || failed+=(toolbox)

echo "-- window (xvfb-run, octave --no-gui)"
mkdir -p "$build/scope"
xvfb-run -a -s "-screen 0 1600x1200x24" \
  octave --no-gui --norc --quiet --eval "addpath('$repo/tests/octave'); scopeWindowCheck('$build/octave', '$build/scope/scope.png')" \
  >"$work/window.log" 2>&1
rc=$?
grep -v "^QStandardPaths\|ignoring const execution_exception" "$work/window.log"
grep -q "scope window: [0-9]* passed, 0 failed" "$work/window.log" || rc=1
[ $rc -eq 0 ] || failed+=(window)

if [ ${#failed[@]} -gt 0 ]; then
  echo "scope suite: FAILED: ${failed[*]}"
  exit 1
fi
echo "scope suite: passed (picture: $build/scope/scope.png)"
