#!/usr/bin/env bash
# Puts the Debian packages that builds and test suites need on the machine,
# with apt-get, when run as root:
#
#   tools/install.sh              every list in tools/packages.d/
#   tools/install.sh host octave  only tools/packages.d/host.list, octave.list
#
# Each list is installed on its own, so a package that cannot be installed
# blocks only the suite that needs it. A list's lines read
#   <package> <proof> [<proof>...]
# (read as tools/lib.sh describes, with the same readers the suites' own
# requireSuiteTools uses); a line is read again after the lines before it
# were installed, so the clang runtime named after the clang version is
# chosen once clang is there.
#
# Outside CI, a package that cannot be installed (or no root) is reported and
# the suites that need it skip. Under CI (CI set) it is an error, with apt's
# message.
set -u
source "$(dirname "$0")/lib.sh"

lists=("$@")
if [ ${#lists[@]} -eq 0 ]; then
  for file in tools/packages.d/*.list; do lists+=("$(basename "$file" .list)"); done
fi

updated=0
failed=()
aptLog=$(mktemp "${TMPDIR:-/tmp}/install-apt.XXXXXX")
trap 'rm -f "$aptLog"' EXIT

for list in "${lists[@]}"; do
  file=tools/packages.d/$list.list
  [ -f "$file" ] || continue   # a suite that needs nothing beyond the host build
  for pass in 1 2; do
    probeVersions
    missing=() unresolved=()
    while read -r line; do
      case $line in ''|'#'*) continue ;; esac
      if ! expanded=$(expandLine "$line"); then unresolved+=("${line%% *}"); continue; fi
      read -r -a fields <<<"$expanded"
      present "${fields[@]:1}" || missing+=("${fields[0]}")
    done <"$file"
    [ ${#missing[@]} -eq 0 ] && break
    if [ "$(id -u)" != 0 ]; then
      echo "install: $list: not root, not installing: ${missing[*]}" >&2
      failed+=("$list")
      break
    fi
    export DEBIAN_FRONTEND=noninteractive
    if [ $updated = 0 ] && [ -z "${INSTALL_SKIP_UPDATE:-}" ]; then
      apt-get update -qq >"$aptLog" 2>&1 || { echo "install: apt-get update failed:" >&2; tail -5 "$aptLog" >&2; }
      updated=1
    fi
    echo "install: $list: apt-get install ${missing[*]}"
    if ! apt-get install -y -qq --no-install-recommends "${missing[@]}" >"$aptLog" 2>&1; then
      echo "install: $list: apt-get install ${missing[*]} failed:" >&2
      grep -E '^(E|W):' "$aptLog" >&2 || tail -5 "$aptLog" >&2
      failed+=("$list")
      break
    fi
    [ ${#unresolved[@]} -eq 0 ] && break
  done
  if [ ${#unresolved[@]} -gt 0 ] && ! printf "%s\n" "${failed[@]}" | grep -qx "$list"; then
    echo "install: $list: cannot tell which package to install for: ${unresolved[*]}" >&2
    failed+=("$list")
  fi
done

[ ${#failed[@]} -eq 0 ] && exit 0
if [ -n "${CI:-}" ]; then
  echo "install: FAILED for ${failed[*]} (required under CI)" >&2
  exit 1
fi
echo "install: not installed for ${failed[*]}; the suites that need them will be skipped" >&2
exit 0
