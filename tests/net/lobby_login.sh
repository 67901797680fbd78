#!/bin/sh
# A real game process logs in to a real kova-lobby, run inside
# tests/net/netns.sh (its own network, so the lobby's port 10400 is free):
#
#   lobby_login.sh GAME TESTS OUT
#
# GAME is the install folder (kova, kova-lobby, data), TESTS the online test
# program (for the ten failed log-ins), OUT a scratch folder. Checked: the
# walk-through connects, logs in, lists and selects personas, logs in to the
# buddy service with the lobby's ticket and prints the news; a wrong password
# gives 2; ten give lock; a recording proxy between
# them sees a TLS handshake first and never the password or the session
# key's field; the accounts file holds no password and one password gives
# two hashes; a changed certificate is refused.
set -eu
here=$(dirname "$(readlink -f "$0")")
game=$1
tests=$2
out=$3
rm -rf "$out"
mkdir -p "$out/srv/news" "$out/root/install/System" "$out/root/config/Kova 2004" "$out/root/run" "$out/root/home"
chmod 700 "$out/root/run"
status=0
fail() { echo "FAIL: $*"; status=1; }

ini="$out/srv/kova-lobby.ini"
printf 'LISTEN=127.0.0.1\nPORT=10400\nDATA=%s\n' "$out/srv" > "$ini"
lobby() { "$game/kova-lobby" -c "$ini" "$@"; }
lobby cert > "$out/cert.txt"
cp "$game/lobby/rooms.txt" "$out/srv/rooms.txt" || fail "the game's lobby/rooms.txt is missing"
password='Kick0ff!now'
printf '%s\n' "$password" | lobby user add tester Second
printf '%s\n' "$password" | lobby user add other
printf '%s\n' "$password" | lobby user add locked
printf 'Welcome to the test lobby\n' > "$out/srv/news/new1"
printf '%s\n' 'this password is far too long for the scrambled form' | lobby user add longpw 2>/dev/null &&
  fail "user add took a password longer than 30 characters"

serve() {
  "$game/kova-lobby" -c "$ini" serve >> "$out/server.log" 2>&1 &
  server=$!
  n=0
  until [ "$(grep -c listening "$out/server.log" 2>/dev/null)" -ge "$1" ] || [ $n -ge 100 ]; do
    sleep 0.1
    n=$((n + 1))
  done
}
serve 1
python3 "$here/record_proxy.py" 10411 10400 "$out/proxy" > "$out/proxy.log" 2>&1 &
proxy=$!
n=0
until grep -q ready "$out/proxy.log" 2>/dev/null || [ $n -ge 100 ]; do sleep 0.1; n=$((n + 1)); done

r="$out/root"
printf 'INSTALL DIR=%s\nCD DRIVE=%s\n' "$r/install" "$r/install" > "$r/config/Kova 2004/registry.ini"
for f in data ai.ini user.ini product.ini sku.ini; do ln -sf "$game/$f" "$r/install/$f"; done
printf 'kova 1.0\n' > "$r/install/System/version.txt"

# Runs the game's walk-through with the rest of the arguments until it ends;
# its output in $out/$1.txt. A connect or a log-in that timed out (a loaded
# machine can take longer than the walk-through's three seconds for the two
# handshakes, or for the server's password hash under the sanitizers) is
# tried again, up to three times.
walk() {
  tries=0
  while :; do
    walk_once "$@"
    tries=$((tries + 1))
    grep -E -q "did not answer in time|LoginState 8$" "$out/$1.txt" && [ $tries -lt 3 ] || break
    cp "$out/$1.txt" "$out/$1.timeout$tries.txt"
  done
}
walk_once() {
  name=$1
  shift
  env HOME="$r/home" XDG_CONFIG_HOME="$r/config" XDG_DATA_HOME="$r/home" XDG_RUNTIME_DIR="$r/run" \
    XDG_CACHE_HOME="$r/home" XDG_STATE_HOME="$r/home" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
    PRINT_CHANNEL=connection,alert PRINT_DEVICE= LANG=C \
    "$game/kova" -NO_RENDER=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=1 -HALF_SECONDS=1 \
    -COMM_DIRECT_CONNECT=1 -COMM_LOBBY_CONNECT=1 -COMM_HOST_ACCOUNT=tester -COMM_IS_HOST=1 "$@" \
    > "$out/$name.txt" 2>&1 &
  pid=$!
  n=0
  until grep -E -q "COMM_lobbyTest: done|Connect failed|Connect status [0-35-9]|LoginState [0-9]$|stopping before" \
    "$out/$name.txt" 2>/dev/null ||
    [ $n -ge 600 ]; do
    sleep 0.1
    n=$((n + 1))
  done
  sleep 0.5
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
}
expect() {  # file, text
  grep -q -- "$2" "$out/$1.txt" || fail "$1: no line '$2'"
}

walk good -COMM_LOBBY_PORT=10411 -COMM_LOBBY_CERT="$out/srv/lobby-cert.pem" -COMM_TEST_PASSWORD="$password" \
  -COMM_LOBBY_ROOM=10_North_1
for line in "Connect status 4" "LoginState 10" "Persona 0: tester" "Persona 1: Second" "SelectPersonaState 2" \
  "Buddy connection state 2" \
  "Welcome to the test lobby" "MoveRoomState 2, room '10_North_1'" "user tester ping 0 (me)" \
  "COMM_lobbyTest: done, connected 1"; do
  expect good "$line"
done
walk wrong -COMM_LOBBY_CERT="$out/srv/lobby-cert.pem" -COMM_TEST_PASSWORD=wrong
expect wrong "LoginState 2"
walk nopassword -COMM_LOBBY_CERT="$out/srv/lobby-cert.pem"
expect nopassword "set COMM_TEST_PASSWORD"

# What the proxy saw: a TLS handshake record first, never a secret in clear.
first=$(od -An -tx1 -N1 "$out/proxy.first1" | tr -d ' ')
[ "$first" = 16 ] || fail "the first byte toward the lobby is $first, not a TLS handshake record (16)"
for secret in "$password" PASS= SKEY= PERSONAS tester; do
  if grep -a -q -- "$secret" "$out/proxy.up" "$out/proxy.down"; then fail "the proxy saw '$secret' in clear"; fi
done

# The accounts file: no password, two hashes for one password, private.
grep -q -- "$password" "$out/srv/accounts.txt" && fail "the accounts file holds the password"
hashes=$(awk -F '\t' '$1 == "tester" || $1 == "other" { print $7 }' "$out/srv/accounts.txt" | sort -u | wc -l)
[ "$hashes" -eq 2 ] || fail "one password did not give two hashes ($hashes)"
[ "$(stat -c %a "$out/srv/accounts.txt")" = 600 ] || fail "the accounts file is not mode 600"
[ "$(stat -c %a "$out/srv/lobby-key.pem")" = 600 ] || fail "the key file is not mode 600"

# Ten failed log-ins of a name lock it, even for the right password.
LOBBY_TEST_CERT="$out/srv/lobby-cert.pem" LOBBY_TEST_PASSWORD="$password" LOBBY_TEST_ACCOUNT=locked \
  PRINT_CHANNEL=connection "$tests" --gtest_filter="LobbyServerProcess.*" > "$out/lock.txt" 2>&1 || fail "the lock test failed: $(grep -v '^\[' "$out/lock.txt" | tail -40)"
grep -q "PASSED.*1 test" "$out/lock.txt" || fail "the lock test did not run"

# First use keeps the certificate; a changed one is refused.
walk first -COMM_TEST_PASSWORD="$password" -COMM_HOST_ACCOUNT=other
expect first "LoginState 10"
kill $server
wait $server 2>/dev/null || true
lobby cert > "$out/cert2.txt"
serve 2
walk changed -COMM_TEST_PASSWORD="$password" -COMM_HOST_ACCOUNT=other
expect changed "is not trusted"
expect changed "Connect status 3"

kill $server $proxy 2>/dev/null || true
if [ $status -ne 0 ]; then
  for f in good wrong first changed; do echo "--- $f"; grep -i "lobby\|login\|persona\|connect" "$out/$f.txt" | head -30; done
  echo "--- server"; tail -20 "$out/server.log"
fi
exit $status
