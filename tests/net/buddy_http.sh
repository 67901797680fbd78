#!/bin/sh
# The buddy and file services of a real kova-lobby, run inside
# tests/net/netns.sh (its own network, so the ports 10400, 10401 and 10480
# are free):
#
#   buddy_http.sh GAME TESTS OUT
#
# GAME is the install folder (kova-lobby, lobby/), TESTS the online test
# program, OUT a scratch folder. The test program's BuddyLobbyProcess test
# logs two personas in through the lobby, makes them buddies, passes
# presence and messages, blocks, and downloads from the file service. Checked
# here too: the rosters are kept in DATA/buddies, the log-in ticket never
# appears in the server's log, and a raw request for a file outside
# DATA/http is refused.
set -eu
game=$1
tests=$2
out=$3
rm -rf "$out"
mkdir -p "$out/srv/http/news" "$out/srv/http/rosters" "$out/srv/news"
status=0
fail() { echo "FAIL: $*"; status=1; }

ini="$out/srv/kova-lobby.ini"
printf 'LISTEN=127.0.0.1\nPORT=10400\nBUDDY_PORT=10401\nHTTP_PORT=10480\nDATA=%s\n' "$out/srv" > "$ini"
lobby() { "$game/kova-lobby" -c "$ini" "$@"; }
lobby cert > "$out/cert.txt"
password='Kick0ff!now'
printf '%s\n' "$password" | lobby user add tester
printf '%s\n' "$password" | lobby user add other
# The shipped news texts and roster update when the data set has them.
if [ -d "$game/lobby/http" ]; then cp -r "$game/lobby/http/." "$out/srv/http/"; fi
[ -f "$out/srv/http/news/eng1.txt" ] || printf 'Welcome to the test lobby\n' > "$out/srv/http/news/eng1.txt"
[ -f "$out/srv/http/rosters/roster1.dat" ] || head -c 200000 /dev/urandom > "$out/srv/http/rosters/roster1.dat"
head -c 300000 /dev/urandom > "$out/srv/http/big.bin"

"$game/kova-lobby" -c "$ini" serve > "$out/server.log" 2>&1 &
server=$!
n=0
until grep -q listening "$out/server.log" 2>/dev/null || [ $n -ge 100 ]; do sleep 0.1; n=$((n + 1)); done
grep -q listening "$out/server.log" || { cat "$out/server.log"; kill $server; exit 1; }

BUDDY_TEST_CERT="$out/srv/lobby-cert.pem" BUDDY_TEST_PASSWORD="$password" BUDDY_TEST_FILES="$out/srv/http" \
  PRINT_CHANNEL=connection "$tests" --gtest_filter="BuddyLobbyProcess.*" > "$out/test.txt" 2>&1 ||
  fail "the buddy test failed: $(grep -A3 Failure "$out/test.txt" | head -20)"
grep -q "PASSED.*1 test" "$out/test.txt" || fail "the buddy test did not run"

# What the server kept and logged.
grep -q "^B	other	" "$out/srv/buddies/tester.txt" || fail "tester's roster does not hold other"
grep -q "^P	tester	" "$out/srv/buddies/other.txt" || fail "other's roster does not hold the block"
grep -q "buddy log-in of tester" "$out/server.log" || fail "no buddy log-in in the server's log"
grep -q "TICKET" "$out/server.log" && fail "the server's log shows a ticket"

# A raw request out of the folder, with the path as a client could write it.
if command -v python3 >/dev/null 2>&1; then
  answer=$(python3 -c '
import socket
s = socket.create_connection(("127.0.0.1", 10480), 10)
s.sendall(b"GET /../accounts.txt HTTP/1.0\r\n\r\n")
print(s.recv(100).split(b"\r\n")[0].decode())')
  [ "$answer" = "HTTP/1.0 403 Forbidden" ] || fail "a request out of DATA/http got '$answer'"
fi

kill $server 2>/dev/null || true
wait $server 2>/dev/null || true
if [ $status -ne 0 ]; then
  echo "--- test"; tail -40 "$out/test.txt"
  echo "--- server"; tail -30 "$out/server.log"
fi
exit $status
