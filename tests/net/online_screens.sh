#!/bin/sh
# The online lobby screens through a real kova-lobby, run inside
# tests/net/netns.sh -m 2 (machine 1 runs the server at 127.77.0.1):
#
#   online_screens.sh GAME OUT
#
# GAME is the install folder (kova, kova-lobby, data, lobby/), OUT a scratch
# folder. Input scripts walk the shipped pages as a person would: the main
# menu's Online row, the log-in page (name and password typed), the lobby's
# first room, a line said in its chat, a picture of the room; machine 1 asks
# for the other user as a buddy from his row (the keyboard's B), leaves, and
# sends him a line from the Contacts page while he is still in the room; then
# the News, Stats and Rosters pages (machine 1), machine 2's Contacts, Log off
# and Quit. Machine 2 first tries a wrong password, started straight into the
# online menus. Then both log in again and ask for a quick match from the
# lobby page: the lobby pairs them, both connect and start the match, which
# this run skips (-SKIP_BE=1): the menus come back at the log-in page at
# once. Last both log in again: machine 2 challenges machine 1 from the
# room's user list, machine 1 accepts on the challenge page, and the two
# connect and play the match through half time to full time; from the
# full-time page both come back at the log-in, log in and enter a room.
#
# Checked: the wrong password is answered Error_IncorrectPassword on the
# log-in page; both log in; each room lists both users and shows the other's
# chat line; the buddy is added and listed on the contacts page, and his
# contacts page shows the line sent to him; the news page gets the shipped
# news text from the lobby's file service; the stats page shows both ranked
# users; the roster the lobby serves downloads to 100 % and is taken; no
# request log holds a password. The quick match answers 1 on both, both
# connect and start, and the menus then open at the log-in page. The
# challenge is accepted on both sides, both connect (data_93_58_status
# answers 1), start the match between two teams of the database, kick off,
# reach half time and play the same whistles and goals to the same final
# score with equal state hashes step for step; after full time both are back
# at the log-in page, log in again and enter a room, where ben adds amy as
# his buddy (she added him earlier).
set -eu
game=$1
out=$2
rm -rf "$out"
mkdir -p "$out/srv"
status=0
fail() { echo "FAIL: $*"; status=1; }

ini="$out/srv/kova-lobby.ini"
printf 'LISTEN=127.77.0.1\nPORT=10400\nBUDDY_PORT=10401\nHTTP_PORT=10480\nDATA=%s\n' "$out/srv" > "$ini"
lobby() { "$game/kova-lobby" -c "$ini" "$@"; }
lobby cert > "$out/cert.txt"
cp "$game/lobby/rooms.txt" "$out/srv/rooms.txt"
# The shipped news text, which the lobby's news points to on its file service.
mkdir -p "$out/srv/http" "$out/srv/news"
cp -r "$game/lobby/http/." "$out/srv/http/"
printf 'URL=http://127.77.0.1:10480/news/eng1.txt' > "$out/srv/news/new1"
# Letters and digits: the game's typed keys here come from the keyboard's scan codes.
password='Kick0ffNow7'
for name in amy ben; do printf '%s\n' "$password" | lobby user add $name; done
# Standings for the Stats page: a score, then the first statistics numbers.
lobby user rank amy amy 1500 12 8 3 1
lobby user rank ben ben 1200 10 5 4 1
"$game/kova-lobby" -c "$ini" serve > "$out/server.log" 2>&1 &
server=$!
n=0
until grep -q listening "$out/server.log" 2>/dev/null || [ $n -ge 300 ]; do sleep 0.1; n=$((n + 1)); done
grep -q listening "$out/server.log" || { cat "$out/server.log"; kill $server; exit 1; }

. "$(dirname "$0")/install_root.sh"

# play K NAME args...: the game as machine K, output in m$K/NAME.txt.
play() {
  k=$1
  name=$2
  shift 2
  r="$out/m$k"
  run=""
  [ "$k" = 1 ] || run="$NETNS_RUN $k"
  $run env HOME="$r/home" XDG_CONFIG_HOME="$r/config" XDG_DATA_HOME="$r/documents" XDG_RUNTIME_DIR="$r/run" \
    XDG_CACHE_HOME="$r/cache" XDG_STATE_HOME="$r/state" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
    LP_NUM_THREADS=0 PRINT_CHANNEL=connection,alert PRINT_DEVICE= LANG=C \
    "$game/kova" -VIRTUAL_TIME=0 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_FE_PASSES=1 -AUTO_EXIT_TIMEOUT_IN_FRAMES=9000 \
    -COMM_LOBBY_SERVER=127.77.0.1 -COMM_LOBBY_CERT="$out/srv/lobby-cert.pem" \
    -FE_REQUEST_LOG="$r/$name.requests" -STATE_HASH_FILE="$r/$name.hash" "$@" > "$r/$name.txt" 2>&1
}

# The main menu's Online row (the eighth, the network row showing), then
# typeLogIn.
logIn() {
  printf '+0 wait page main/01_main\n+200 key down\n'
  i=0
  while [ $i -lt 6 ]; do printf '+12 key down\n'; i=$((i + 1)); done
  printf '+12 key select\n'
  typeLogIn "$1" "$2"
}
# The log-in page's name and password typed, then Log in.
typeLogIn() {
  printf '+0 wait page online/01_login\n+20 type %s\n+40 key down\n+10 type %s\n' "$1" "$2"
  printf '+60 key down\n+12 key select\n'
}
# Quit from the main menu (its last row).
quit() {
  printf '+0 wait page main/01_main\n+200\n'
  i=0
  while [ $i -lt 10 ]; do printf '+12 key down\n'; i=$((i + 1)); done
  printf '+12 key select\n'
}
# In the lobby: the first room; a line said ($2) after $1 frames (the keys
# are typed one a frame); a picture ($3) $4 frames later.
inRoom() {
  printf '+0 wait page online/58_lobby\n+90 key select\n+0 wait page online/05_room\n'
  printf '+%s type %s\n+40 key select\n+%s shot %s\n' "$1" "$2" "$4" "$3"
}
# From the room: Leave (the row below the line said) and back in the lobby.
leaveRoom() {
  printf '+20 key down\n+12 key select\n+0 wait page online/58_lobby\n+60\n'
}
# N ($1) presses of the down key, $2 frames apart.
downs() {
  i=0
  while [ $i -lt "$1" ]; do printf '+%s key down\n' "$2"; i=$((i + 1)); done
}
# In the room: the other user's row (the third: the line, Leave, then the
# users but this player's own) and the keyboard's B, which asks for him as a
# buddy; a picture ($1) of the room once the answer is in; then Leave.
askBuddy() {
  printf '+20 key down\n+12 key down\n+12 type b\n+300 shot %s\n+12 key up\n+12 key select\n' "$1"
  printf '+0 wait page online/58_lobby\n+60\n'
}
# The lobby's Contacts (after the three rooms and Quick match), then, when
# a line ($2) is given, it goes to the first contact (up takes him, down the
# line, typed, X sends it); a picture ($1); the back key to the lobby.
contacts() {
  downs 4 20
  printf '+20 key select\n+0 wait page online/06_contacts\n+120\n'
  if [ -n "$2" ]; then
    printf '+12 key up\n+12 key down\n+12 type %s\n+40 key select\n+12 key up\n' "$2"
  fi
  printf '+90 shot %s\n+12 key back\n+0 wait page online/58_lobby\n+60\n' "$1"
}
# The News page and its picture ($1), back; the Stats page (one row below
# News) and its picture ($2), back; the Rosters page (two below Stats), the
# first roster downloaded, its picture ($3), back.
content() {
  downs 5 20
  printf '+20 key select\n+0 wait page online/08_news\n+300 shot %s\n+12 key select\n' "$1"
  printf '+0 wait page online/58_lobby\n+60\n'
  downs 6 20
  printf '+20 key select\n+0 wait page online/11_stats\n+300 shot %s\n+12 key select\n' "$2"
  printf '+0 wait page online/58_lobby\n+60\n'
  downs 8 20
  printf '+20 key select\n+0 wait page online/10_rosters\n+200 key select\n+600 shot %s\n' "$3"
  printf '+12 key back\n+0 wait page online/58_lobby\n+60\n'
}
# The lobby's Log off (its last row), then Quit.
logOff() {
  downs 12 12
  printf '+12 key select\n'
  quit
}
# pair NAME: both machines at once with the scripts m1.NAME and m2.NAME. A
# pair of which one's connection to the lobby timed out (a loaded machine can
# take longer for the handshakes) is run again, up to three times.
pair() {
  run=$1
  shift
  tries=0
  while :; do
    play 1 "$run" -INPUT_SCRIPT="$out/m1.$run" "$@" &
    p1=$!
    play 2 "$run" -INPUT_SCRIPT="$out/m2.$run" "$@" &
    p2=$!
    wait $p1 $p2 || true
    tries=$((tries + 1))
    grep -q "data_ol_login => errorCode=Error_\(ErrorConnectingToServer\|RequestTimeoutP146\)" \
      "$out/m1/$run.requests" "$out/m2/$run.requests" && [ $tries -lt 3 ] || break
  done
}

root 1
root 2
# The wrong password's run starts in the online menus at once (QUICK_ONLINE):
# the first page is the log-in, which enters the online flow itself.
{
  printf '+0 wait page online/01_login\n+60 type ben\n+40 key down\n+10 type nothispassword\n'
  printf '+60 key down\n+12 key select\n'
  printf '+300 shot %s\n+30 key down\n+30 key select\n' "$out/wrong.png"
  quit
} > "$out/wrong.script"
# (QUICK_ONLINE is a gui.ini key: that file is read after the command line.)
rm "$out/m2/install/gui.ini"
sed 's/^QUICK_ONLINE=.*/QUICK_ONLINE=1/' "$game/gui.ini" > "$out/m2/install/gui.ini"
# Run again (up to three times) when the log-in got no answer at all before
# the script moved on: a loaded machine can take longer for the handshakes.
tries=0
while :; do
  play 2 wrong -INPUT_SCRIPT="$out/wrong.script" || true
  tries=$((tries + 1))
  grep -q "data data_ol_login => ." "$out/m2/wrong.requests" || [ $tries -ge 3 ] && break
done
ln -sf "$game/gui.ini" "$out/m2/install/gui.ini"
grep -q "data data_ol_login => errorCode=Error_IncorrectPassword" "$out/m2/wrong.requests" ||
  fail "a wrong password was not answered Error_IncorrectPassword"
grep -q "^command Enter_58_online" "$out/m2/wrong.requests" && grep -q "^command OnlineMode?mode=lobby" "$out/m2/wrong.requests" ||
  fail "the log-in page opened at start-up did not enter the online flow"

# Machine 1 (amy) asks for ben as a buddy from the room and sends him a line
# from the contacts page while he is still in the room; machine 2 (ben)
# stays in the room until then and opens its contacts afterwards.
{
  logIn amy "$password"
  inRoom 900 "hello from amy" "$out/room1.png" 600
  askBuddy "$out/buddy1.png"
  contacts "$out/contacts1.png" "hi ben"
  content "$out/news1.png" "$out/stats1.png" "$out/rosters1.png"
  logOff
} > "$out/m1.lobby"
{
  logIn ben "$password"
  inRoom 300 "hello from ben" "$out/room2.png" 3000
  leaveRoom
  contacts "$out/contacts2.png" ""
  logOff
} > "$out/m2.lobby"
pair lobby
for k in 1 2; do
  grep -q "data data_ol_login => success=1" "$out/m$k/lobby.requests" || fail "machine $k did not log in"
  grep -q "command game_ol_login?name=[a-z]*&password=\*$" "$out/m$k/lobby.requests" ||
    fail "machine $k's log-in request is not in the log with its password masked"
  grep "data data_ol_lobby_user_list" "$out/m$k/lobby.requests" | grep -q "amy.*ben\|ben.*amy" ||
    fail "machine $k's room never listed both users"
done
grep -q "message1=hello from ben" "$out/m1/lobby.requests" || fail "amy never saw ben's line"
first=$(head -n 1 "$game/lobby/http/news/eng1.txt")
grep -q "data data_ol_server_news => theServerNews=$first" "$out/m1/lobby.requests" ||
  fail "the news page never got the shipped news text"
grep -q "message1=hello from amy" "$out/m2/lobby.requests" || fail "ben never saw amy's line"
# The buddy asked for from the room's row is added and listed on the contacts
# page; the line sent from there reaches him.
grep -q "^command game_ol_add_buddy?user_name=ben$" "$out/m1/lobby.requests" ||
  fail "the room page's B did not ask for ben as a buddy"
grep -q "data data_ol_add_buddy => status_add_buddy=1&done=1" "$out/m1/lobby.requests" ||
  fail "ben was not added as amy's buddy"
grep "data data_ol_halvomessenger =>" "$out/m1/lobby.requests" | grep -q "buddy_name1=ben&" ||
  fail "amy's contacts never listed ben"
grep -q "^command game_ol_send_message?user_name=ben&message_text=hi ben$" "$out/m1/lobby.requests" ||
  fail "amy's contacts page sent ben no line"
grep -q "data data_ol_messages?user_name=amy => message_text1=hi ben&" "$out/m2/lobby.requests" ||
  fail "ben's contacts page never showed amy's line"
if grep -rq -- "$password\|nothispassword" "$out/m1" "$out/m2" 2>/dev/null; then
  fail "a password reached a log"
fi
# The first user's picture of the room: white text in the users' second row
# (the other user) and in the chat's first row, none in the users' fifth row.
here=$(dirname "$(readlink -f "$0")")
room=$out/room1.png
[ -f "$room" ] || fail "no picture of the room"
python3 "$here/pngshare.py" "$room" 0.0 0.37 0.15 0.40 FFFFFF 0.005 || fail "the room picture shows no second user"
python3 "$here/pngshare.py" "$room" 0.51 0.32 0.75 0.35 FFFFFF 0.005 || fail "the room picture shows no chat line"
python3 "$here/pngshare.py" "$room" 0.0 0.52 0.15 0.55 FFFFFF 0.005 && fail "the room picture shows a fifth user"
python3 "$here/pngshare.py" "$out/wrong.png" 0.3 0.74 0.7 0.77 FFE0A0 0.01 || fail "the log-in page shows no error"
# The Stats page: this player's own row and the table's first two rows, no
# ninth row; the Rosters page: the roster listed and the download at 100 %.
grep "data data_ol_stats" "$out/m1/lobby.requests" | grep "data_ol_stats=1" | grep "name1=amy" | grep -q "name2=ben" ||
  fail "the stats page never got both ranked users"
grep "data data_81_60_status?index=0 =>" "$out/m1/lobby.requests" | grep "rosterPercent=100" | grep -q "status_81_60=1" ||
  fail "the roster download did not reach 100 and load"
stats=$out/stats1.png
[ -f "$stats" ] || fail "no picture of the stats page"
python3 "$here/pngshare.py" "$stats" 0.0 0.29 0.4 0.33 FFE0A0 0.005 || fail "the stats picture shows no own row"
python3 "$here/pngshare.py" "$stats" 0.0 0.34 0.4 0.39 FFFFFF 0.005 || fail "the stats picture shows no first row"
python3 "$here/pngshare.py" "$stats" 0.0 0.39 0.4 0.44 FFFFFF 0.005 || fail "the stats picture shows no second row"
python3 "$here/pngshare.py" "$stats" 0.0 0.69 1.0 0.74 FFFFFF 0.001 && fail "the stats picture shows a ninth row"
rosters=$out/rosters1.png
[ -f "$rosters" ] || fail "no picture of the rosters page"
python3 "$here/pngshare.py" "$rosters" 0.19 0.29 0.81 0.34 FFFFFF 0.005 || fail "the rosters picture lists no roster"
python3 "$here/pngshare.py" "$rosters" 0.19 0.67 0.81 0.73 FFFFFF 0.005 || fail "the rosters picture shows no progress"

# Quick match: both log in and pick the lobby's Quick match (below the three
# rooms); the lobby pairs them, the connection page connects them and starts
# the match. The run skips the match (-SKIP_BE=1), so the menus come back at
# once, at the log-in page a lobby match returns to; its Back (the last row)
# and Quit.
quick() {
  logIn "$1" "$password"
  printf '+0 wait page online/58_lobby\n+90\n'
  downs 3 20
  printf '+20 key select\n+0 wait page online/93_connect\n+0 wait page online/01_login\n+60\n'
  downs 3 12
  printf '+12 key select\n'
  quit
}
quick amy > "$out/m1.quick"
quick ben > "$out/m2.quick"
pair quick -SKIP_BE=1
for k in 1 2; do
  grep -q "data data_90_58_status => status_90_58=1" "$out/m$k/quick.requests" ||
    fail "machine $k's quick match was never made"
  grep -q "data data_93_58_status => status_93_58=1" "$out/m$k/quick.requests" ||
    fail "machine $k did not connect to its quick match opponent"
  sed -n '/^command game_start/,$p' "$out/m$k/quick.requests" | grep -q "data game_state => online/01_login" ||
    fail "machine $k's menus did not come back at the log-in after the quick match"
done
grep -q "amy hosts ben\|ben hosts amy" "$out/server.log" || fail "the lobby paired no quick match"

# The challenge: machine 2 (ben) picks amy's row in the room and challenges
# her; machine 1 (amy) sees the challenge page open and accepts; both pages
# connect the two machines and start the match, which ben hosts. At half time
# the host's menu comes first (ben picks Resume) and then amy's (she picks
# Resume once ben's has closed). A match that ends level opens the draw page
# (pause/B14a_drw) before the full-time page: down and select settle it by
# the shoot-out (its second row) and take the full-time page's Continue (its
# one button); a select given to the next page too does no harm there (the
# log-in's name row). Back at the log-in page both log in again and enter
# the first room; ben, in his turn, asks for amy as a buddy from her row once
# she is in (the two are then each other's buddies) and leaves; amy stays
# until then and leaves. Both log off and quit.
halfTime() {
  printf '+0 wait page pause/B1_pause\n'
  if [ "$1" = host ]; then
    printf '+20 key select\n'
  else
    printf '+120 wait page pause/B1_pause\n+0 key select\n'
  fi
  printf '+0 wait page pause/B14a_drw|pause/B14de_ol\n+30 key down\n+10 key down\n+10 key select\n'
  printf '+60 wait page pause/B14de_ol|online/01_login\n+30 key select\n'
  printf '+60 wait page pause/B14de_ol|online/01_login\n+0 key select\n'
  typeLogIn "$2" "$password"
  printf '+0 wait page online/58_lobby\n+90 key select\n+0 wait page online/05_room\n'
  if [ "$1" = host ]; then
    printf '+300\n'
    askBuddy "$out/buddy2.png"
  else
    printf '+900\n'
    leaveRoom
  fi
  logOff
}
{
  logIn amy "$password"
  printf '+0 wait page online/58_lobby\n+90 key select\n+0 wait page online/05_room\n'
  printf '+0 wait page online/07_challenge\n+60 shot %s\n+12 key select\n+0 wait page online/93_connect\n' \
    "$out/challenged.png"
  halfTime joiner amy
} > "$out/m1.match"
{
  logIn ben "$password"
  printf '+0 wait page online/58_lobby\n+90 key select\n+0 wait page online/05_room\n'
  printf '+600 key down\n+12 key down\n+12 key select\n+0 wait page online/07_challenge\n'
  printf '+0 wait page online/93_connect\n'
  halfTime host ben
} > "$out/m2.match"
# The match is drawn at the front end's 640 x 480 and the lowest detail (the
# player's own options; play is the same): only menu pages are looked at.
pair match -AUTO_EXIT_BE_PASSES=1 -HALF_SECONDS=15 -AUTO_EXIT_TIMEOUT_IN_FRAMES=40000 -STATE_HASH_TICKS=1 \
  -RESOLUTION=640x480x32 -RENDER_QUALITY=0
grep -q "^command game_ol_challenge_user?challengedUser=amy$" "$out/m2/match.requests" ||
  fail "ben's room page did not challenge amy"
grep -q "data data_ol_challenge_accepted => hasAccepted=1&done=1" "$out/m2/match.requests" ||
  fail "ben's challenge page never saw the challenge accepted"
grep -q "data data_ol_challenge_game_settings?challengingUser=1 => ranked=" "$out/m1/match.requests" ||
  fail "amy's challenge page showed no options"
grep -q "^command game_ol_challenge_accept" "$out/m1/match.requests" || fail "amy did not accept the challenge"
grep -q "data game_ol_challenge_acceptcomplete => done=1" "$out/m1/match.requests" ||
  fail "amy's accepted challenge never completed"
for k in 1 2; do
  grep -q "data data_93_58_status => status_93_58=1" "$out/m$k/match.requests" ||
    fail "machine $k did not connect to its opponent"
  # The supported teams the exchange agreed play (a profile without one plays
  # the database's first team), never a side of nobody.
  grep -aq "^FINAL [1-9][0-9]* [1-9][0-9]* " "$out/m$k/match.txt" ||
    fail "machine $k's lobby match was not played by two teams of the database"
  grep -q "data_93_58_status: Connection sucess" "$out/m$k/match.txt" || fail "machine $k printed no connection"
  grep -q "^command game_start" "$out/m$k/match.requests" || fail "machine $k did not start the match"
  grep -aq "^WHISTLE event 97" "$out/m$k/match.txt" || fail "machine $k's match never kicked off"
  grep -aq "data game_state => pause/B1_pause" "$out/m$k/match.requests" || fail "machine $k saw no half time"
  # Full time, then back at the log-in, logged in again and in a room.
  grep -q "command game_final?game_final=continue" "$out/m$k/match.requests" ||
    fail "machine $k never continued from full time"
  after=$(sed -n '/^data game_state => pause\/B14de_ol/,$p' "$out/m$k/match.requests")
  echo "$after" | grep -q "data game_state => online/01_login" ||
    fail "machine $k's menus did not come back at the log-in after the match"
  echo "$after" | grep -q "data data_ol_login => success=1" || fail "machine $k did not log in again after the match"
  echo "$after" | grep -q "data data_ol_lobby_enter_room => status_lobby_enter_room=1" ||
    fail "machine $k did not enter a room after the match"
done
# ben adds amy back: each is the other's buddy.
after=$(sed -n '/^data game_state => pause\/B14de_ol/,$p' "$out/m2/match.requests")
echo "$after" | grep -q "^command game_ol_add_buddy?user_name=amy$" || fail "ben's room page did not ask for amy as a buddy"
echo "$after" | grep -q "data data_ol_add_buddy => status_add_buddy=1&done=1" || fail "amy was not added as ben's buddy"
# Both machines play one match: their whistles and goals agree, tick for tick
# (one may have stopped a step before the other).
events() { grep -a "^WHISTLE\|^SCORED" "$out/m$1/match.txt" | sed 's/ sound .*//'; }
n1=$(events 1 | wc -l)
n2=$(events 2 | wc -l)
n=$n1
[ "$n2" -lt "$n" ] && n=$n2
[ "$n" -ge 4 ] || fail "the linked match had $n1 and $n2 whistles and goals"
[ "$(events 1 | head -n "$n")" = "$(events 2 | head -n "$n")" ] || fail "the two machines played different matches"
# Their state hashes agree step for step: every step both ran but the last
# (the line written as a machine leaves the match may differ, and one may
# step once more before its full-time page takes over).
l1=$(wc -l < "$out/m1/match.hash" 2>/dev/null || echo 0)
l2=$(wc -l < "$out/m2/match.hash" 2>/dev/null || echo 0)
lines=$l1
[ "$l2" -lt "$lines" ] && lines=$l2
lines=$((lines - 1))
[ "$lines" -gt 1000 ] || fail "the linked match's hash files hold $l1 and $l2 steps"
for k in 1 2; do head -n "$lines" "$out/m$k/match.hash" > "$out/m$k/match.common" 2>/dev/null || true; done
if ! cmp -s "$out/m1/match.common" "$out/m2/match.common"; then
  fail "the machines' state hashes differ"
  diff "$out/m1/match.common" "$out/m2/match.common" | head -3
fi
final() { grep -a "^FINAL" "$out/m$1/match.txt" | sed 's/ clock .* seed / seed /'; }
[ -n "$(final 1)" ] && [ "$(final 1)" = "$(final 2)" ] || fail "the machines' final scores or seeds differ"

kill $server 2>/dev/null || true
wait $server 2>/dev/null || true
if [ $status -ne 0 ]; then
  for f in m1/lobby m2/lobby m2/wrong m1/quick m2/quick m1/match m2/match; do echo "--- $f"; grep -i "ol_\|lobby\|login" "$out/$f.requests" | uniq | head -30; done
  echo "--- server"; tail -30 "$out/server.log"
  for k in 1 2; do
    echo "--- m$k/match pages"; grep "game_state\|game_final" "$out/m$k/match.requests" | uniq | tail -12
    echo "--- m$k/match output"; grep -av "COMMNETW_closeService" "$out/m$k/match.txt" | tail -25
  done
fi
exit $status
