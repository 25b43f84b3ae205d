#!/usr/bin/env bash
# Puts what the build and the test suites need on the machine: Debian
# packages through apt-get when run as root. Without root it installs
# nothing, and the test command reports which suites it had to skip.
# Shared by `make test`, `make demo` and .ci/run.
set -u

# Package -> a file or command that shows it is present.
declare -A NEED=(
  [cmake]=/usr/bin/cmake
  [g++]=/usr/bin/g++
  [make]=/usr/bin/make
  [libgtest-dev]=/usr/include/gtest/gtest.h
  [libgmock-dev]=/usr/include/gmock/gmock.h
  [libbenchmark-dev]=/usr/include/benchmark/benchmark.h
)
# Suites add what they need in tools/packages.d/*.list: lines "package path".
for list in "$(dirname "$0")"/packages.d/*.list; do
  [ -f "$list" ] || continue
  while read -r pkg path; do
    [ -n "${pkg:-}" ] && [ "${pkg:0:1}" != "#" ] && NEED[$pkg]=$path
  done < "$list"
done

missing=()
for pkg in "${!NEED[@]}"; do
  path=${NEED[$pkg]}
  if [ ! -e "$path" ] && ! command -v "$path" >/dev/null 2>&1; then missing+=("$pkg"); fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != 0 ]; then
  echo "install: not root, not installing: ${missing[*]}" >&2
  exit 0
fi
echo "install: apt-get install ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if [ -z "${INSTALL_SKIP_UPDATE:-}" ]; then apt-get update -qq || true; fi
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/tmp/install-apt.log 2>&1 || {
  echo "install: apt-get failed (see /tmp/install-apt.log); suites that need these will be skipped" >&2
  tail -5 /tmp/install-apt.log >&2
}
exit 0
