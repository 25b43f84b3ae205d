#!/usr/bin/env bash
# Runs the test suites, tools/suites/<name>.sh: host (the GoogleTest
# programs through the embedded host, in $BUILD/host) first, then the others
# in name order.
#
#   SUITES="octave windows" tools/test-all.sh   only the named suites
#
# A suite script exits 0 when it passed, 77 when a tool it needs is missing
# (it prints which, and the Debian package), anything else when it failed.
# Outside CI a missing tool skips the suite; under CI (CI set) every suite is
# required and a skip is a failure naming the suite and the tool. The
# summary gives each suite's wall-clock time; its last line is
# "N passed, N failed" (", N skipped" after it), counting suites.
set -u
source "$(dirname "$0")/lib.sh"

available=(host)
for script in tools/suites/*.sh; do
  name=$(basename "$script" .sh)
  [ "$name" = host ] || available+=("$name")
done
if [ -n "${SUITES:-}" ]; then
  read -r -a selected <<<"$SUITES"
  for name in "${selected[@]}"; do
    if ! printf '%s\n' "${available[@]}" | grep -qx -- "$name"; then
      echo "test-all: no suite named '$name' (suites: ${available[*]})" >&2
      exit 2
    fi
  done
else
  selected=("${available[@]}")
fi

passed=() failed=() skipped=() reasons=() times=()
reasonFile=$(mktemp "${TMPDIR:-/tmp}/suite-skip.XXXXXX")
logFile=$(mktemp "${TMPDIR:-/tmp}/suite-log.XXXXXX")
trap 'rm -f "$reasonFile" "$logFile"' EXIT

for name in "${selected[@]}"; do
  echo "== $name suite"
  : >"$reasonFile"
  start=$SECONDS
  SUITE_SKIP_REASON_FILE=$reasonFile bash "tools/suites/$name.sh" 2>&1 | tee "$logFile"
  rc=${PIPESTATUS[0]}
  times+=("$name $((SECONDS - start)) s")
  case $rc in
    0) passed+=("$name") ;;
    77)
      # The reason: what the suite handed over, else its last line.
      reason=$(cat "$reasonFile")
      [ -n "$reason" ] || reason=$(grep -v '^[[:space:]]*$' "$logFile" | tail -1)
      if [ -n "${CI:-}" ]; then
        echo "test-all: FAIL $name: required under CI, but a tool is missing: $reason"
        failed+=("$name")
        reasons+=("$name: missing tool: $reason")
      else
        skipped+=("$name")
        reasons+=("$name skipped: $reason")
      fi
      ;;
    *) failed+=("$name") ;;
  esac
done

echo
echo "times:   $(IFS=,; echo "${times[*]}" | sed 's/,/, /g')"
echo "passed:  ${passed[*]:-none}"
echo "failed:  ${failed[*]:-none}"
echo "skipped: ${skipped[*]:-none}"
for reason in "${reasons[@]}"; do echo "  $reason"; done
line="${#passed[@]} passed, ${#failed[@]} failed"
[ ${#skipped[@]} -eq 0 ] || line="$line, ${#skipped[@]} skipped (${skipped[*]})"
echo "$line"
[ ${#failed[@]} -eq 0 ]
