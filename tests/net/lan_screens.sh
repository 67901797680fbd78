#!/bin/sh
# Two game processes, one on each machine of tests/net/netns.sh -m 2, play a
# linked match after walking through the shipped network pages with input
# scripts (keys and typed text as a person would give them):
#
#   lan_screens.sh lan GAME OUT     machine 1 ("Alpha") hosts the LAN game
#                                   "CupNight", machine 2 ("Bravo") lists and
#                                   joins it; each says a line in the room's
#                                   chat; the creator starts
#   lan_screens.sh direct GAME OUT  machine 1 hosts a direct game, machine 2
#                                   types machine 1's address and connects;
#                                   machine 2 starts once more and finds the
#                                   address field filled from its saved text
#
# After the start both scripts press keys only on menu pages: they answer the
# linked match's half-time menus (Resume, on each side's machine in turn),
# settle a level match's draw page by the shoot-out, continue from the
# full-time page of a linked match (pause/B14de_ol), come back at the network
# page and quit from the main menu.
#
# Checked: both play a match of 15-second halves with equal state hashes; the
# request logs hold the start answered 1 on both; both reach the full-time
# page, whose picture shows the score, and the network page after it; in the
# LAN run both chat lines reach both machines and a picture of the creator's
# room (lan/05_room) shows both machine names.
set -eu
here=$(dirname "$(readlink -f "$0")")
mode=$1
game=$2
out=$3
rm -rf "$out"
mkdir -p "$out"
status=0
fail() { echo "FAIL: $*"; status=1; }

. "$(dirname "$0")/install_root.sh"

# play K NAME args...: the game as machine K (on its own namespace), output in m$K/NAME.txt.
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
    "$game/kova" -VIRTUAL_TIME=0 -HOME_TEAM=1 -AWAY_TEAM=11 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_FE_PASSES=3 -AUTO_EXIT_BE_PASSES=1 \
    -AUTO_EXIT_TIMEOUT_IN_FRAMES=1000000 -HALF_SECONDS=15 \
    -STATE_HASH_TICKS=1 -STATE_HASH_FILE="$r/hash.txt" -FE_REQUEST_LOG="$r/$name.requests" "$@" \
    > "$r/$name.txt" 2>&1
}

# A linked game runs on real time: the machines' clocks must move together
# (on virtual time a machine still loading the match sends nothing while its
# peer's waits run through the link's silence limit at once). Each script ends
# the program itself (the front end never runs out of passes; the time-out of
# a million frames only keeps auto-exit from ending the match early).
#
# The main menu's Network row (the seventh), then the machine's name typed on
# the network page.
toNetwork() {
  printf '+0 wait page main/01_main\n+60 key down\n+6 key down\n+6 key down\n+6 key down\n+6 key down\n+6 key down\n'
  printf '+6 key select\n+0 wait page lan/01_mode\n+20 type %s\n' "$1"
}

# After the start the scripts press keys only while a menu page is up, so
# play is never steered by a key and the two machines give only what a
# person would. At half time the linked match opens its menu twice, first
# for the host's machine and then for the joiner's (the machine holding a
# menu drives it on both; the other's keys go nowhere): the host ($1 = host)
# picks Resume on the first; the joiner waits until the host's pick has
# closed the first (the first opens on both at once) and picks Resume on the
# second, which only it can close. A match that ends level opens the draw
# page (pause/B14a_drw) before the full-time page, so the next page is either
# of the two: its picture ($2), then down and select, which settle a draw by
# the penalty shoot-out (its second row) and on the full-time page take
# Continue (its one button; the down moves nothing). After a draw the
# full-time page comes next and its picture is $3; without one the network
# page is already up, and its first row (the machine's name) takes the
# select as nothing. A key is given twice where a second press on the same
# page does no harm (rows stop at the last): on a loaded machine the menus
# sometimes miss a scripted press. Then toQuit.
afterStart() {
  printf '+0 wait page pause/B1_pause\n'
  if [ "$1" = host ]; then
    printf '+20 key select\n'
  else
    printf '+120 wait page pause/B1_pause\n+0 key select\n'
  fi
  printf '+0 wait page pause/B14a_drw|pause/B14de_ol\n+30 shot %s\n+10 key down\n+10 key down\n+10 key select\n' "$2"
  printf '+60 wait page pause/B14de_ol|lan/01_mode\n+30 shot %s\n+10 key select\n' "$3"
  printf '+60 wait page pause/B14de_ol|lan/01_mode\n+0 key select\n'
  toQuit
}

# From the network page: its Back (the last row) and Quit on the main menu
# (its last row, once the page has settled; the rows stop at the last).
toQuit() {
  printf '+0 wait page lan/01_mode\n+60\n'
  i=0
  while [ $i -lt 7 ]; do printf '+6 key down\n'; i=$((i + 1)); done
  printf '+6 key select\n+0 wait page main/01_main\n+200\n'
  i=0
  while [ $i -lt 12 ]; do printf '+6 key down\n'; i=$((i + 1)); done
  printf '+6 key select\n'
}

# Both machines start at once, so that neither waits through the other's
# loading: the joiner's script gives the creator time to host.
startBoth() {
  play 1 play -SIMRAND_SEED=7 -INPUT_SCRIPT="$out/m1.script" &
  p1=$!
  play 2 play -SIMRAND_SEED=99 -INPUT_SCRIPT="$out/m2.script" &
  p2=$!
  wait $p1 $p2 || true
  note "both machines ended"
}

began=$(date +%s)
note() { echo "$(($(date +%s) - began)) s: $*"; }

root 1
root 2
case "$mode" in
  lan)
    {
      toNetwork Alpha
      printf '# the LAN lobby: the game name and Host\n+20 key down\n+6 key down\n+6 key down\n+6 key select\n'
      printf '+0 wait page lan/04_lobby\n+20 type CupNight\n+20 key down\n+6 key select\n+0 wait page lan/05_room\n'
      printf '# a line in the chat once the joiner is in, a picture of the room, then Start\n'
      printf '+600 type hello from alpha\n+30 key select\n+300 shot %s\n+10 key down\n+6 key select\n' "$out/room.png"
      afterStart host "$out/end1a.png" "$out/end1b.png"
    } > "$out/m1.script"
    {
      toNetwork Bravo
      printf '+20 key down\n+6 key down\n+6 key down\n+6 key select\n+0 wait page lan/04_lobby\n'
      printf '# the listed game (the fifth row) once the creator advertises it and the list has come round\n'
      printf '+300 key down\n+6 key down\n+6 key down\n+6 key down\n+6 key select\n+0 wait page lan/05_room\n'
      printf '+120 type hello from bravo\n+30 key select\n'
      afterStart joiner "$out/end2a.png" "$out/end2b.png"
    } > "$out/m2.script"
    startBoth
    grep -q "command pc_game_network_initiate" "$out/m1/play.requests" || fail "machine 1 did not host"
    for k in 1 2; do
      for line in "hello from alpha" "hello from bravo"; do
        grep "data pc_data_network_chat =>" "$out/m$k/play.requests" | grep -q "$(echo "$line" | sed 's/ /.*/g')" ||
          fail "machine $k never showed the chat line '$line'"
      done
    done
    grep "data pc_data_network_machines =>" "$out/m1/play.requests" | grep -q "Alpha.*Bravo" ||
      fail "the creator's room never listed both machines"
    # The room's picture: the machine list (rows 24 high from 150, the names
    # across 117..417) shows text in its first two rows, the two machines,
    # and none in the six below.
    python3 "$here/pngrows.py" "$out/room.png" 117 417 150 24 'xx......' ||
      fail "the creator's room picture does not show the two machines' rows"
    ;;
  direct)
    {
      toNetwork Alpha
      printf '# Host a direct game (the second row)\n+20 key down\n+6 key select\n+0 wait page lan/02_host\n'
      afterStart host "$out/end1a.png" "$out/end1b.png"
    } > "$out/m1.script"
    {
      toNetwork Bravo
      printf '# Join by address (the third row): the address typed, then Connect\n'
      printf '+20 key down\n+6 key down\n+6 key select\n+0 wait page lan/03_join\n+20 type 127.77.0.1\n'
      printf '+20 key down\n+6 key select\n'
      afterStart joiner "$out/end2a.png" "$out/end2b.png"
    } > "$out/m2.script"
    startBoth
    grep -q "command pc_game_host" "$out/m1/play.requests" || fail "machine 1 did not host"
    # The next start: the join page shows the address typed last time; its
    # Cancel (the last row) and Quit.
    {
      toNetwork Bravo
      printf '+20 key down\n+6 key down\n+6 key select\n+0 wait page lan/03_join\n+30 shot %s\n' "$out/join.png"
      printf '+10 key down\n+10 key down\n+10 key down\n+10 key select\n'
      toQuit
    } > "$out/again.script"
    play 2 again -SIMRAND_SEED=99 -INPUT_SCRIPT="$out/again.script" || true
    note "the second start ended"
    grep -q "data pc_data_file_load => pc_ip_address=127.77.0.1&pc_load_status=1" "$out/m2/again.requests" ||
      fail "the join page was not filled from the saved address"
    [ -f "$out/join.png" ] || fail "no picture of the join page"
    ;;
  *)
    echo "usage: lan_screens.sh lan|direct GAME OUT" >&2
    exit 2
    ;;
esac

for k in 1 2; do
  grep -q "status_pc_.*=1" "$out/m$k/play.requests" 2>/dev/null || fail "machine $k's start was never answered 1"
  # The full-time page of the linked match opened, its Continue was taken and
  # the menus came back at the network page.
  grep -q "data game_state => pause/B14de_ol" "$out/m$k/play.requests" 2>/dev/null ||
    fail "machine $k never opened the linked match's full-time page"
  grep -q "command game_final?game_final=continue" "$out/m$k/play.requests" 2>/dev/null ||
    fail "machine $k never continued from full time"
  grep -q "data game_state => lan/01_mode" "$out/m$k/play.requests" 2>/dev/null ||
    fail "machine $k did not come back at the network page"
  # A level match: the draw page was settled by the shoot-out, and the
  # full-time page's picture is the second one taken.
  shot="$out/end${k}a.png"
  if grep -q "data game_state => pause/B14a_drw" "$out/m$k/play.requests" 2>/dev/null; then
    echo "machine $k: the match ended level and went to the draw page"
    grep -q "command game_draw?game_draw=shootout" "$out/m$k/play.requests" ||
      fail "machine $k's draw page was not settled by the shoot-out"
    shot="$out/end${k}b.png"
  fi
  cp "$shot" "$out/fulltime$k.png" 2>/dev/null || fail "machine $k: no picture of the full-time page"
  # Its picture: the focused Continue plate (lit colour) and the score line (gold).
  python3 "$here/pngshare.py" "$out/fulltime$k.png" 0.30 0.60 0.70 0.66 E0A020 0.5 ||
    fail "machine $k's full-time picture shows no lit Continue"
  python3 "$here/pngshare.py" "$out/fulltime$k.png" 0.35 0.14 0.65 0.19 FFE080 0.02 ||
    fail "machine $k's full-time picture shows no score line"
  grep -q '^FINAL' "$out/m$k/play.txt" 2>/dev/null || fail "machine $k printed no FINAL line"
done
if [ "$(grep '^FINAL' "$out/m1/play.txt" 2>/dev/null)" != "$(grep '^FINAL' "$out/m2/play.txt" 2>/dev/null)" ]; then
  fail "the machines' FINAL lines differ"
fi
if [ "$mode" = lan ]; then
  for k in 1 2; do
    grep -q "data pc_data_network_game_started => status_pc_network_game_started=1" "$out/m$k/play.requests" ||
      fail "machine $k: pc_data_network_game_started never answered 1"
  done
fi
# Every step both machines ran is the same but the last: the line written as
# a machine leaves the match may differ, and one machine may step once more
# than the other before its full-time page takes over.
l1=$(wc -l < "$out/m1/hash.txt" 2>/dev/null || echo 0)
l2=$(wc -l < "$out/m2/hash.txt" 2>/dev/null || echo 0)
lines=$l1
[ "$l2" -lt "$lines" ] && lines=$l2
lines=$((lines - 1))
d=$((l1 - l2))
[ $d -lt 0 ] && d=$((-d))
[ $d -le 2 ] || fail "the machines ran $l1 and $l2 steps"
head -n "$lines" "$out/m1/hash.txt" > "$out/m1/hash.common" 2>/dev/null
head -n "$lines" "$out/m2/hash.txt" > "$out/m2/hash.common" 2>/dev/null
if ! cmp -s "$out/m1/hash.common" "$out/m2/hash.common"; then
  fail "the machines' state hashes differ"
  diff "$out/m1/hash.common" "$out/m2/hash.common" | head -3
fi
echo "$mode: $lines equal steps"
[ "$lines" -gt 1000 ] || fail "too few steps"
if [ $status -ne 0 ]; then
  for k in 1 2; do echo "--- machine $k"; tail -25 "$out/m$k/play.txt"; done
fi
exit $status
