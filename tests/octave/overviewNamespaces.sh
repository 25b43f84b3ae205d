#!/usr/bin/env bash
# recordingOverview across machines, made of network namespaces: two
# octave-pservers, each in a network and UTS namespace of its own (hostname
# srv1-ID, srv2-ID), and the client in a third (hostname client-ID), joined
# by a bridge in the client's namespace on addresses of this test's own
# (10.231.0.0/24). /etc/netns/NS/hosts of every namespace names the client
# and both servers (the parallel package resolves the names at the servers
# too); the machine's own /etc/hosts is not touched. The servers run as the
# ordinary user USER (they refuse root) with their fixed ports 12501/12502,
# in namespaces made fresh for this run, so no port of an earlier run is
# still in TIME-WAIT. The client (tests/octave/overviewNamespaceClient.m):
# the cluster gives the serial run's bits; then the second server is killed
# (every process of its namespace) while its groups run, which must give
# recordingOverview:server naming its groups and write no picture; and a
# run on the remaining server completes with the same bits.
#
#   bash tests/octave/overviewNamespaces.sh PLUGINDIR USER
#
# Needs root (namespaces, the server's user). Everything it makes (the
# namespaces and their processes, /etc/netns/<ns>, its work folder, the
# servers' pid files) is removed on exit, also when a step fails or the run
# is interrupted. Bounded in time: every wait has a limit, the client runs
# under timeout. Exit 0 passed, 1 failed.
set -u
plugins=$1
user=$2
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
id=$$
nsc=ovc-$id ns1=ovs1-$id ns2=ovs2-$id
client=client-$id srv1=srv1-$id srv2=srv2-$id
work=$(mktemp -d "${TMPDIR:-/tmp}/overview-netns.XXXXXX")
chmod 755 "$work"
made=()
watcher=

say() { echo "        netns: $*"; }
fail() { echo "overviewNamespaces: $*" >&2; exit 1; }

clientPid=
teardown() {
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
  [ -n "$clientPid" ] && kill "$clientPid" 2>/dev/null
  local ns pids
  for ns in "${made[@]}"; do
    # Every process of the namespace (a server and its per-client
    # processes, the client), each by its process id.
    for _ in 1 2 3; do
      pids=$(ip netns pids "$ns" 2>/dev/null)
      [ -z "$pids" ] && break
      for p in $pids; do kill -9 "$p" 2>/dev/null; done
      sleep 0.2
    done
    ip netns del "$ns" 2>/dev/null
    rm -rf "/etc/netns/$ns"
  done
  rmdir /etc/netns 2>/dev/null
  rm -f "/tmp/.octave-$srv1.pid" "/tmp/.octave-$srv2.pid"
  find /tmp -maxdepth 1 -user "$user" -name 'octave_error-*' -delete 2>/dev/null
  rm -rf "$work"
}
trap teardown EXIT
trap 'exit 130' INT TERM

for tool in ip unshare runuser timeout; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool not found"
done

# The namespaces, the bridge in the client's, one veth pair per server.
hosts="10.231.0.1 $client
10.231.0.11 $srv1
10.231.0.12 $srv2
127.0.0.1 localhost"
mkdir -p /etc/netns
for ns in $nsc $ns1 $ns2; do
  ip netns add "$ns" || fail "ip netns add $ns failed"
  made+=("$ns")
  mkdir -p "/etc/netns/$ns"
  printf '%s\n' "$hosts" >"/etc/netns/$ns/hosts"
  ip -n "$ns" link set lo up || fail "lo in $ns"
done
ip -n "$nsc" link add br0 type bridge || fail "bridge in $nsc"
ip -n "$nsc" addr add 10.231.0.1/24 dev br0
ip -n "$nsc" link set br0 up
for k in 1 2; do
  ns=ovs$k-$id
  ip link add "ov${id}s$k" type veth peer name "ov${id}c$k" || fail "veth pair $k"
  ip link set "ov${id}s$k" netns "$ns"
  ip link set "ov${id}c$k" netns "$nsc"
  ip -n "$ns" link set "ov${id}s$k" name eth0
  ip -n "$ns" addr add "10.231.0.1$k/24" dev eth0
  ip -n "$ns" link set eth0 up
  ip -n "$nsc" link set "ov${id}c$k" master br0
  ip -n "$nsc" link set "ov${id}c$k" up
done

# The servers: each in its namespace with a hostname of its own, as the
# ordinary user; each puts itself in the background.
octave=$(command -v octave-cli)
for k in 1 2; do
  ns=ovs$k-$id name=srv$k-$id
  ip netns exec "$ns" unshare --uts sh -c "hostname $name && cd /tmp && exec runuser -u $user -- \
    /usr/libexec/octave-pserver --octave-binary $octave --no-auth" >"$work/server$k.log" 2>&1 ||
    fail "server $k did not start: $(cat "$work/server$k.log")"
done
for k in 1 2; do
  ns=ovs$k-$id
  for _ in $(seq 100); do
    [ "$(ip netns exec "$ns" ss -ltnH '( sport = :12501 or sport = :12502 )' | wc -l)" -ge 2 ] && break
    sleep 0.1
  done
  [ "$(ip netns exec "$ns" ss -ltnH '( sport = :12501 or sport = :12502 )' | wc -l)" -ge 2 ] ||
    fail "server $k is not listening on 12501 and 12502"
done
say "servers $srv1 and $srv2 listening in $ns1 and $ns2; client $client in $nsc"

# The fault: once a channel group has started on the second server (its
# status file names the host), every process of that server's namespace
# is killed.
status=$work/status
mkdir -m 1777 "$status"
(
  for _ in $(seq 1200); do
    grep -qs "^$srv2 " "$status"/*/group*.started && break
    sleep 0.05
  done
  grep -qs "^$srv2 " "$status"/*/group*.started || exit 1
  sleep 0.3
  for p in $(ip netns pids "$ns2"); do kill -9 "$p"; done
  echo killed >"$work/killed"
) &
watcher=$!

# In the background, waited for: a signal to this script then runs the
# teardown at once (bash runs traps only between foreground commands).
timeout -k 5 240 ip netns exec "$nsc" unshare --uts sh -c "hostname $client && exec $octave --no-gui --norc --quiet \
  --eval \"addpath('$here'); addpath('$repo/toolbox'); addpath('$plugins'); \
           overviewNamespaceClient('$work', '$status', {'$srv1', '$srv2'})\"" >"$work/client.log" 2>&1 &
clientPid=$!
wait "$clientPid"
rc=$?
grep -v "ignoring const execution_exception" "$work/client.log"
[ -f "$work/killed" ] || fail "the second server was never killed (no group of it started)"
[ "$rc" -eq 0 ] || fail "the client failed (exit $rc)"
exit 0
