#!/usr/bin/env bash
# Host suite: builds the embedded host, the plug-ins and the GoogleTest
# programs in $BUILD/host (tools/build-host.sh) and runs them with CTest.
# Exit 0 passed, 77 tools missing, else failed.
set -u
source "$(dirname "$0")/../lib.sh"
requireSuiteTools host
bash tools/build-host.sh || { echo "host: build failed"; exit 1; }
(cd "$BUILD/host" && ctest --output-on-failure -j "$JOBS") || { echo "host: tests failed"; exit 1; }
echo "host: passed"
