#!/bin/sh
# A match set up by the online service's pages, run inside tests/net/netns.sh -m 2:
#
#   zeph_match.sh GAME OUT
#
# Two game processes, machine 1 (127.77.0.1) and machine 2 (127.77.0.2),
# each start with LAUNCH_ZEPH=1 and the scripted test engine: the host's
# page and the joiner's page give ids, names, addresses, teams and settings
# and ask to play. Each page names an unreachable local address for the
# other side, so both connect on the public one at the second attempt (both
# started together, their second attempts meet). Both play
# 15-second halves; their state hashes must be equal and both result files
# must hold one status 0 report with the same scores and the digest of the
# settings.
set -eu
game=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
status=0
fail() { echo "FAIL: $*"; status=1; }

# page FILE host-flag own-id other-id peer-local peer-public
page() {
  cat > "$1" <<PAGE
# The service's page of one side.
SetIsGameHost $2
SetMyPlayerId $3
SetOpponentPlayerId $4
SetUserName $3
SetOpponentUserName $4
GetPlayerIP
GetInstallLanguageAsString
SetPeerLocalIP $5
SetPeerIP $6
SetLeagueId 1
SetOpponentLeagueId 1
SetTeamId $7
SetOpponentTeamId $8
SetZEPHGameType 1
SetIsProPlay 0
SetHalfLength 4
SetSkill 2
SetSpeed 3
SetInjuries 1
SetBookings 0
Play
PAGE
}
page "$out/host.txt" -1 kova_host kova_guest 127.77.0.9 127.77.0.2 1 11
page "$out/guest.txt" 0 kova_guest kova_host 127.77.0.9 127.77.0.1 11 1

# play k page-file seed side: machine k's game, output in $out/m$k/.
play() {
  k=$1
  r="$out/m$k"
  mkdir -p "$r/install/System" "$r/config/Kova 2004" "$r/run" "$r/home"
  chmod 700 "$r/run"
  printf 'INSTALL DIR=%s\nCD DRIVE=%s\n' "$r/install" "$r/install" > "$r/config/Kova 2004/registry.ini"
  for f in data ai.ini user.ini product.ini sku.ini; do ln -sf "$game/$f" "$r/install/$f"; done
  printf 'kova 1.0\n' > "$r/install/System/version.txt"
  run=""
  [ "$k" = 1 ] || run="$NETNS_RUN $k"
  $run env HOME="$r/home" XDG_CONFIG_HOME="$r/config" XDG_DATA_HOME="$r/home" XDG_RUNTIME_DIR="$r/run" \
    XDG_CACHE_HOME="$r/home" XDG_STATE_HOME="$r/home" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
    PRINT_CHANNEL=connection,alert PRINT_DEVICE= LANG=C ZEPH_SCRIPT="$2" ZEPH_RESULT_FILE="$r/result.txt" \
    "$game/kova" -NO_RENDER=1 -SKIP_FE=1 -HOME_TEAM=1 -AWAY_TEAM=11 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=1 \
    -HALF_SECONDS=15 -STATE_HASH_TICKS=1 -STATE_HASH_FILE="$r/hash.txt" -PAD_SCRIPT=$((k * 7919)) \
    -LAUNCH_ZEPH=1 -SIMRAND_SEED="$3" -SIDE_SELECT="$4" > "$r/out.txt" 2>&1
}
play 1 "$out/host.txt" 7 h &
p1=$!
play 2 "$out/guest.txt" 99 a &
p2=$!
wait $p1 $p2 || true

for k in 1 2; do
  grep -q "MM_connect: status 1" "$out/m$k/out.txt" || fail "machine $k's pages did not ask to play"
  [ -f "$out/m$k/result.txt" ] || fail "machine $k wrote no result file"
done
for k in 1 2; do
  grep -q "trying its public one" "$out/m$k/out.txt" || fail "machine $k did not fall back on the public address"
done
if ! cmp -s "$out/m1/hash.txt" "$out/m2/hash.txt"; then
  fail "the state hashes differ"
  diff "$out/m1/hash.txt" "$out/m2/hash.txt" | head -3
fi
steps=$(wc -l < "$out/m1/hash.txt" 2>/dev/null || echo 0)
[ "$steps" -gt 1000 ] || fail "too few steps ($steps)"
# The same report on both machines: status 0, the host's side first, the
# scores and the settings digest of host team 1, joiner team 11, half length
# 4, skill 2, injuries 1, bookings 0, speed 3.
digest=$(printf '1-11-4-2-1-0-3-' | md5sum | cut -d' ' -f1)
r1=$(grep '^RESULT' "$out/m1/result.txt" 2>/dev/null || true)
r2=$(grep '^RESULT' "$out/m2/result.txt" 2>/dev/null || true)
[ "$(printf '%s\n' "$r1" | grep -c .)" = 1 ] || fail "machine 1 holds $(printf '%s\n' "$r1" | grep -c .) reports"
for r in "$r1" "$r2"; do
  case "$r" in
    "RESULT status '0' playerId1 'kova_host' score1 '"*"playerId2 'kova_guest' score2 '"*"atime '$digest' ") ;;
    *) fail "an unexpected report: $r" ;;
  esac
done
scores() { printf '%s\n' "$1" | sed -n "s/.* score1 '\([0-9]*\)'.* score2 '\([0-9]*\)'.*/\1-\2/p"; }
[ -n "$(scores "$r1")" ] && [ "$(scores "$r1")" = "$(scores "$r2")" ] || fail "the scores differ: $(scores "$r1") / $(scores "$r2")"
final=$(grep '^FINAL' "$out/m1/out.txt" || true)
echo "$steps equal steps, scores $(scores "$r1"), $final"
if [ $status -ne 0 ]; then
  for k in 1 2; do echo "--- machine $k"; grep -i "MM_\|ZEPH\|connect\|FECOMM" "$out/m$k/out.txt" | head -30; done
fi
exit $status
