#!/bin/sh
# Lobby matches through a real kova-lobby, run inside tests/net/netns.sh -m 2
# (machine 1 runs the server at 127.77.0.1):
#
#   lobby_match.sh GAME TESTS OUT
#
# GAME is the install folder (kova, kova-lobby, data, lobby/), TESTS the
# online test program, OUT a scratch folder. Checked: two game processes,
# one on each machine, run the lobby walk-through into one room; the
# client's challenge is accepted (the challenger hosts the game) and both
# print the same seed and each other's address. Then the test program's three clients (LobbyMatchProcess)
# meet in a room, ping and hear each other, are paired by a quick match and
# answer challenges.
set -eu
game=$1
tests=$2
out=$3
rm -rf "$out"
mkdir -p "$out/srv" "$out/sync"
status=0
fail() { echo "FAIL: $*"; status=1; }

ini="$out/srv/kova-lobby.ini"
printf 'LISTEN=127.77.0.1\nPORT=10400\nBUDDY_PORT=0\nHTTP_PORT=0\nDATA=%s\n' "$out/srv" > "$ini"
lobby() { "$game/kova-lobby" -c "$ini" "$@"; }
lobby cert > "$out/cert.txt"
cp "$game/lobby/rooms.txt" "$out/srv/rooms.txt" || fail "the game's lobby/rooms.txt is missing"
password='Kick0ff!now'
for name in tester other amy ben cat; do printf '%s\n' "$password" | lobby user add $name; done
# amy's standing, which the lobby reports as it is kept (the clients see her ranked first).
lobby user rank amy amy 120 0 0 5 2 1
lobby user rank amy ben 1 2>/dev/null && fail "a persona of another account was ranked"
grep -q "amy=120,0,0,5,2,1,0" "$out/srv/accounts.txt" || fail "the accounts file lacks amy's standing"

"$game/kova-lobby" -c "$ini" serve > "$out/server.log" 2>&1 &
server=$!
n=0
until grep -q listening "$out/server.log" 2>/dev/null || [ $n -ge 300 ]; do sleep 0.1; n=$((n + 1)); done
grep -q listening "$out/server.log" || { cat "$out/server.log"; kill $server; exit 1; }

# An install root of its own for a game process.
root() {
  r="$out/$1"
  mkdir -p "$r/install/System" "$r/config/Kova 2004" "$r/run" "$r/home"
  chmod 700 "$r/run"
  printf 'INSTALL DIR=%s\nCD DRIVE=%s\n' "$r/install" "$r/install" > "$r/config/Kova 2004/registry.ini"
  for f in data ai.ini user.ini product.ini sku.ini; do ln -sf "$game/$f" "$r/install/$f"; done
  printf 'kova 1.0\n' > "$r/install/System/version.txt"
}
# walk NAME MACHINE args...: the walk-through on a machine, output in $out/NAME.txt.
walk() {
  name=$1
  machine=$2
  shift 2
  root "$name"
  r="$out/$name"
  run=""
  [ "$machine" = 1 ] || run="$NETNS_RUN $machine"
  $run env HOME="$r/home" XDG_CONFIG_HOME="$r/config" XDG_DATA_HOME="$r/home" XDG_RUNTIME_DIR="$r/run" \
    XDG_CACHE_HOME="$r/home" XDG_STATE_HOME="$r/home" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
    PRINT_CHANNEL=connection,alert PRINT_DEVICE= LANG=C \
    "$game/kova" -NO_RENDER=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=1 -HALF_SECONDS=1 \
    -COMM_DIRECT_CONNECT=1 -COMM_LOBBY_CONNECT=1 -COMM_LOBBY_SERVER=127.77.0.1 \
    -COMM_LOBBY_CERT="$out/srv/lobby-cert.pem" -COMM_TEST_PASSWORD="$password" -COMM_LOBBY_ROOM=10_North_1 \
    -COMM_HOST_ACCOUNT=tester -COMM_CLIENT_ACCOUNT=other "$@" > "$out/$name.txt" 2>&1 &
}
# Both walk-throughs until both end (each waits at most a minute for the
# other); a pair of which one's connect timed out (a loaded machine can take
# longer than the walk-through's three seconds for the handshakes) is run
# again, up to three times.
tries=0
while :; do
  walk host 1 -COMM_IS_HOST=1
  host=$!
  walk client 2 -COMM_IS_HOST=0
  client=$!
  n=0
  until { grep -q "COMM_lobbyTest: done" "$out/host.txt" && grep -q "COMM_lobbyTest: done" "$out/client.txt"; } 2>/dev/null ||
    [ $n -ge 1800 ]; do
    sleep 0.1
    n=$((n + 1))
  done
  sleep 0.5
  kill $host $client 2>/dev/null || true
  wait $host $client 2>/dev/null || true
  tries=$((tries + 1))
  grep -q "did not answer in time" "$out/host.txt" "$out/client.txt" && [ $tries -lt 3 ] || break
done

expect() {  # file, text
  grep -q -- "$2" "$out/$1.txt" || fail "$1: no line '$2'"
}
for side in host client; do
  expect $side "MoveRoomState 2, room '10_North_1'"
  expect $side "COMM_lobbyTest: done, connected 1"
done
expect host "Challenge from other"
expect host "AcceptState 5"
expect client "ChallengeState 5"
hostLine=$(grep "^Match SEED" "$out/host.txt" || true)
clientLine=$(grep "^Match SEED" "$out/client.txt" || true)
hostSeed=$(echo "$hostLine" | awk '{ print $3 }')
clientSeed=$(echo "$clientLine" | awk '{ print $3 }')
[ -n "$hostSeed" ] && [ "$hostSeed" = "$clientSeed" ] || fail "the seeds differ: '$hostLine' / '$clientLine'"
# The challenger hosts the game; each sees the other's address as the lobby saw it.
echo "$hostLine" | grep -q "hosting 0 opponent other ADDR 127.77.0.2 FROM 127.77.0.1" || fail "host: $hostLine"
echo "$clientLine" | grep -q "hosting 1 opponent tester ADDR 127.77.0.1 FROM 127.77.0.2" || fail "client: $clientLine"

# Three clients of the test program, each its own process.
LOBBY_MATCH_CERT="$out/srv/lobby-cert.pem" LOBBY_MATCH_PASSWORD="$password" LOBBY_MATCH_SERVER=127.77.0.1 \
  LOBBY_MATCH_DIR="$out/sync" PRINT_CHANNEL=connection "$tests" --gtest_filter="LobbyMatchProcess.*" \
  > "$out/test.txt" 2>&1 || fail "the three clients failed: $(grep -A3 Failure "$out/test.txt" | head -20)"
grep -q "PASSED.*1 test" "$out/test.txt" || fail "the three-client test did not run"
grep -q "match .*: amy hosts ben\|match .*: ben hosts amy" "$out/server.log" || fail "the server arranged no quick match"

kill $server 2>/dev/null || true
wait $server 2>/dev/null || true
if [ $status -ne 0 ]; then
  for f in host client; do echo "--- $f"; grep -i "lobby\|challenge\|match\|room\|state" "$out/$f.txt" | head -40; done
  echo "--- server"; tail -30 "$out/server.log"
fi
exit $status
