#!/usr/bin/env bash
# Runs every test suite: the GoogleTest suites through the embedded host
# (always), then each suite in tools/suites/ whose tools are present. A suite
# script exits 0 when it passed, 77 when its tools are missing (it prints
# why), anything else when it failed.
set -u
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
failed=()
skipped=()
passed=()

echo "== embedded host suite"
if cmake -S . -B "$BUILD/host" -DCMAKE_BUILD_TYPE=Release -DPLUGINS_BUILD_BENCH=OFF >/dev/null &&
   cmake --build "$BUILD/host" -j "$JOBS" &&
   (cd "$BUILD/host" && ctest --output-on-failure -j "$JOBS"); then
  passed+=(host)
else
  failed+=(host)
fi

for suite in tools/suites/*.sh; do
  [ -f "$suite" ] || continue
  name=$(basename "$suite" .sh)
  echo "== $name suite"
  BUILD="$BUILD" JOBS="$JOBS" bash "$suite"
  rc=$?
  case $rc in
    0) passed+=("$name") ;;
    77) skipped+=("$name") ;;
    *) failed+=("$name") ;;
  esac
done

echo
echo "passed:  ${passed[*]:-none}"
echo "skipped: ${skipped[*]:-none}"
echo "failed:  ${failed[*]:-none}"
[ ${#failed[@]} -eq 0 ]
