#!/bin/sh
# Runs a command in a fresh user and network namespace, so network tests
# reach nothing outside and may bind fixed ports while other tests do too.
#
#   tests/net/netns.sh [-m N] [-n "netem settings"] [--] command [args...]
#
# Without -m the command runs in the fresh namespace with only loopback
# (127.0.0.1) up. With -m N (1 to 4) the script builds N machines, one
# namespace each, joined by veth pairs to a bridge: machine k has the address
# 127.77.0.k/16 (route_localnet on, so 127.x travels over the link) and its
# own HOME, XDG_* folders and XDG_RUNTIME_DIR. The command runs on machine 1;
# it starts commands on other machines with "$NETNS_RUN k command...". Set in
# the command's environment: NETNS_MACHINES, NETNS_MACHINE (its own number),
# NETNS_RUN, NETNS_DIR.
#
# -n applies "tc qdisc ... netem <settings>" to every machine's link where the
# kernel offers netem; where it does not, the script says so and only the
# program's own fault layer (NET_FAULTS) disturbs the traffic.
#
# Where namespaces cannot be made (no unprivileged user namespaces, no ip),
# the script says why and exits 77, which the test runner counts as skipped.
set -eu

SKIP=77
self=$(readlink -f "$0")

# "--enter k command...": run a command on machine k (inside the namespace).
if [ "${1:-}" = "--enter" ]; then
  k=$2
  shift 2
  pid=$(cat "$NETNS_DIR/m$k.pid")
  home="$NETNS_DIR/m$k"
  exec nsenter -t "$pid" -n -- env NETNS_MACHINE="$k" HOME="$home/home" \
    XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/run" "$@"
fi

machines=0
netem=""
while [ $# -gt 0 ]; do
  case "$1" in
    -m) machines=$2; shift 2 ;;
    -n) netem=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: netns.sh [-m N] [-n netem] [--] command [args...]" >&2
  exit 2
fi
case "$machines" in
  0|1|2|3|4) ;;
  *) echo "netns: -m takes 1 to 4 machines" >&2; exit 2 ;;
esac

if [ -z "${NETNS_INSIDE:-}" ]; then
  for tool in unshare nsenter ip; do
    if ! command -v $tool >/dev/null 2>&1; then
      echo "netns: skipped: $tool is not installed"
      exit $SKIP
    fi
  done
  if ! why=$(unshare -rn true 2>&1); then
    echo "netns: skipped: no user and network namespace can be made here ($why)"
    exit $SKIP
  fi
  export NETNS_INSIDE=1
  # A process namespace of its own too: when the script ends, every machine
  # it started ends with it.
  exec unshare -rn --pid --fork --mount-proc --kill-child "$self" -m "$machines" -n "$netem" -- "$@"
fi

# Inside the fresh namespace.
ip link set lo up
if [ "$machines" -eq 0 ]; then
  export NETNS_MACHINES=0
  exec "$@"
fi

NETNS_DIR=$(mktemp -d "${TMPDIR:-/tmp}/netns.XXXXXX")
export NETNS_DIR NETNS_MACHINES="$machines" NETNS_RUN="$self --enter"
holders=""
cleanup() {
  for p in $holders; do kill "$p" 2>/dev/null || true; done
  rm -rf "$NETNS_DIR"
}
trap cleanup EXIT INT TERM

ip link add br0 type bridge
ip link set br0 up
netem_ok=1
k=1
while [ "$k" -le "$machines" ]; do
  unshare -n sleep 100000 &
  pid=$!
  holders="$holders $pid"
  # Wait until the holder stands in its own namespace.
  tries=0
  while [ "$(readlink /proc/$pid/ns/net 2>/dev/null)" = "$(readlink /proc/self/ns/net)" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 500 ]; then echo "netns: machine $k did not start" >&2; exit 1; fi
    sleep 0.01
  done
  echo "$pid" > "$NETNS_DIR/m$k.pid"
  for d in home config data cache state run; do mkdir -p "$NETNS_DIR/m$k/$d"; done
  chmod 700 "$NETNS_DIR/m$k/run"
  ip link add "m$k" type veth peer name "m${k}p"
  ip link set "m$k" master br0
  ip link set "m$k" up
  ip link set "m${k}p" netns "$pid"
  nsenter -t "$pid" -n sh -e -c "
    ip link set lo up
    # 127.0.0.1 alone stays on loopback; the rest of 127/8 goes over the link.
    ip addr del 127.0.0.1/8 dev lo 2>/dev/null || true
    ip addr add 127.0.0.1/32 dev lo
    ip link set m${k}p name eth0
    for c in all default lo eth0; do
      echo 1 > /proc/sys/net/ipv4/conf/\$c/route_localnet
      echo 0 > /proc/sys/net/ipv4/conf/\$c/rp_filter
    done
    ip addr add 127.77.0.$k/16 dev eth0
    ip link set eth0 up
    ip route add default dev eth0
  "
  if [ -n "$netem" ] && ! tc qdisc add dev "m$k" root netem $netem 2>/dev/null; then netem_ok=0; fi
  k=$((k + 1))
done
if [ -n "$netem" ] && [ $netem_ok -eq 0 ]; then
  echo "netns: this kernel offers no netem queue discipline; only the fault layer (NET_FAULTS=${NET_FAULTS:-}) applies"
fi

# The command runs on machine 1; its exit status is the script's.
set +e
"$self" --enter 1 "$@"
status=$?
exit $status
