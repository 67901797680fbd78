#!/bin/sh
# Linked matches of real game processes, run inside tests/net/netns.sh:
#
#   linked_match.sh direct GAME OUT   two processes on 127.0.0.1 (direct IP)
#   linked_match.sh version GAME OUT  the same, the joiner with another System/version.txt
#   linked_match.sh lan GAME OUT      four machines on the LAN path (netns.sh -m 4),
#                                     with a fifth process sending random datagrams
#                                     to ports 3658 and 9999 of every machine
#   linked_match.sh modem GAME OUT    two processes calling each other through the
#                                     fake modem pair ($FAKEMODEM), which drops the
#                                     call once 12 seconds into it
#
# Every machine plays a match of 15-second halves with its own pad script;
# their state-hash files (one line per match step) and FINAL lines must be
# equal, and a run of the host's seed and script alone must differ.
set -eu
here=$(dirname "$(readlink -f "$0")")
if [ "$1" = __play ]; then
  # A machine of the LAN run, started inside its own namespace: __play k game out args...
  mode=__play
  k=$2
  game=$3
  out=$4
  shift 4
else
  mode=$1
  game=$2
  out=$3
  mkdir -p "$out"
fi

# An install root of its own for machine $1 (the shipped data linked in) and
# its user folders; $2 the version text.
root() {
  r="$out/m$1"
  rm -rf "$r"
  mkdir -p "$r/install/System" "$r/config/Kova 2004" "$r/run" "$r/documents" "$r/home" "$r/cache" "$r/state"
  chmod 700 "$r/run"
  printf 'INSTALL DIR=%s\nCD DRIVE=%s\n' "$r/install" "$r/install" > "$r/config/Kova 2004/registry.ini"
  for f in data ai.ini user.ini; do ln -s "$game/$f" "$r/install/$f"; done
  printf '%s\n' "$2" > "$r/install/System/version.txt"
}

# Runs the game as machine $1 with the rest of the arguments; output in m$1/out.txt.
play() {
  k=$1
  shift
  r="$out/m$k"
  env HOME="$r/home" XDG_CONFIG_HOME="$r/config" XDG_DATA_HOME="$r/documents" XDG_RUNTIME_DIR="$r/run" \
    XDG_CACHE_HOME="$r/cache" XDG_STATE_HOME="$r/state" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
    PRINT_CHANNEL=connection,alert PRINT_DEVICE= LANG=C \
    "$game/kova" -NO_RENDER=1 -SKIP_FE=1 -HOME_TEAM=1 -AWAY_TEAM=11 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=1 \
    -HALF_SECONDS=15 -STATE_HASH_TICKS=1 -STATE_HASH_FILE="$r/hash.txt" -PAD_SCRIPT=$((k * 7919)) "$@" \
    > "$r/out.txt" 2>&1
}

final() { grep '^FINAL' "$out/m$1/out.txt" || echo "no FINAL line on machine $1"; }

machines=2
case "$mode" in
  direct|version)
    root 1 "kova 1.0"
    if [ "$mode" = version ]; then root 2 "kova 1.1"; else root 2 "kova 1.0"; fi
    play 1 -COMM_DIRECT_CONNECT=1 -COMM_IP_CONNECT=1 -SIMRAND_SEED=7 -SIDE_SELECT=h &
    p1=$!
    # The joiner starts once the host listens (on one address the first to
    # bind the game port is the one that listens).
    waited=0
    until grep -q "connecting" "$out/m1/out.txt" 2>/dev/null || [ $waited -ge 600 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    play 2 -COMM_DIRECT_CONNECT=1 -COMM_IP_CONNECT=1 -COMM_REMOTEIP=127.0.0.1 -SIMRAND_SEED=99 -SIDE_SELECT=a &
    p2=$!
    wait $p1 $p2 || true
    ;;
  lan)
    machines=4
    for k in 1 2 3 4; do root $k "kova 1.0"; done
    lan="-COMM_DIRECT_CONNECT=1 -COMM_LAN_TEST=1 -COMM_LAN_MACHINES=4"
    # The fifth process: random datagrams at the game and discovery ports of every machine.
    python3 "$here/noise.py" 127.77.0.1 127.77.0.2 127.77.0.3 127.77.0.4 &
    noise=$!
    play 1 $lan -COMM_IS_HOST=1 -SIMRAND_SEED=7 -SIDE_SELECT=h &
    p1=$!
    pids=""
    for k in 2 3 4; do
      $NETNS_RUN $k sh -c "$(readlink -f "$0") __play $k $game $out $lan -SIMRAND_SEED=$((k * 11)) -SIDE_SELECT=a" &
      pids="$pids $!"
    done
    wait $p1 $pids || true
    kill $noise 2>/dev/null || true
    ;;
  modem)
    root 1 "kova 1.0"
    root 2 "kova 1.0"
    lines="$out/lines"
    rm -rf "$lines"
    mkdir -p "$lines"
    "$FAKEMODEM" "$lines" 555 556 12 > "$out/fakemodem.txt" 2>&1 &
    fake=$!
    waited=0
    until [ -f "$lines/ready" ] || [ $waited -ge 100 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    modem="-COMM_DIRECT_CONNECT=1 -COMM_MODEM_CONNECT=1"
    # The dialling machine is the one that creates the game (the host).
    play 1 $modem "-COMM_MODEM_LINES=A=$lines/modem0" -COMM_MODEM_NUMBER=556 -SIMRAND_SEED=7 -SIDE_SELECT=h &
    p1=$!
    play 2 $modem "-COMM_MODEM_LINES=B=$lines/modem1" -SIMRAND_SEED=99 -SIDE_SELECT=a &
    p2=$!
    wait $p1 $p2 || true
    kill $fake 2>/dev/null || true
    wait $fake 2>/dev/null || true
    ;;
  __play)
    play $k "$@"
    exit 0
    ;;
esac

status=0
for k in $(seq 2 $machines); do
  if ! cmp -s "$out/m1/hash.txt" "$out/m$k/hash.txt"; then
    echo "machine $k's state hashes differ from the host's:"
    diff "$out/m1/hash.txt" "$out/m$k/hash.txt" | head -3
    status=1
  fi
  if [ "$(final 1)" != "$(final $k)" ]; then
    echo "FINAL lines differ: $(final 1) / $(final $k)"
    status=1
  fi
done
lines=$(wc -l < "$out/m1/hash.txt")
echo "$machines machines, $lines equal steps, $(final 1)"
[ "$lines" -gt 1000 ] || { echo "too few steps"; status=1; }
if [ "$mode" = version ]; then
  for k in 1 2; do
    grep -q "run different versions" "$out/m$k/out.txt" || { echo "machine $k did not report the versions"; status=1; }
  done
fi
if [ "$mode" = modem ]; then
  grep -q "dropping the call" "$out/fakemodem.txt" || { echo "the call was never dropped"; status=1; }
  grep -q "call dropped, redialling" "$out/m1/out.txt" || { echo "the dialling machine did not redial"; status=1; }
  grep -q "call dropped, waiting again" "$out/m2/out.txt" || { echo "the answering machine did not wait again"; status=1; }
fi
# The host's seed and script alone: the other machines' input mattered.
root 9 "kova 1.0"
play 9 -SIMRAND_SEED=7 -SIDE_SELECT=h -PAD_SCRIPT=7919
if cmp -s "$out/m1/hash.txt" "$out/m9/hash.txt"; then
  echo "a single machine of the host's seed and script plays the same match"
  status=1
fi
exit $status
