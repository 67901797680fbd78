#!/usr/bin/env bash
# Plays seeded computer-vs-computer matches headless, in parallel on every
# core, and prints one table: per figure the mean, the spread (standard
# deviation) and the range a real match falls in, then every seed that failed
# or stalled.
#
#   tools/soak.sh [-n MATCHES] [-s FIRST_SEED] [-j JOBS] [-g GAME_DIR] [-t SECONDS] [-a "ARGS"]
#
# MATCHES matches (default 200) are drawn between two teams of the default
# world of equal strength (ratings within 1.0, from "kova-data db ratings");
# MATCHES / 2 more pair a side with one stronger by 9.5 to 12, for the share of
# decided matches the stronger side wins. Match k plays seed FIRST_SEED + k
# (default 1); the teams are drawn from the seed, so a row of the table can be
# replayed alone with the flags printed for a failed seed (a stalled one with
# the watchdog's first line). GAME_DIR holds kova,
# kova-data and data/ (default build/game, which `make` builds). A match that
# runs longer than SECONDS (default 600) counts as stalled. ARGS are further
# switches for every match (e.g. "-HALF_SECONDS=20" for a short check).
#
# Every match played to the end is also checked: for each side the goals
# (less those the other side put into its own net) must not exceed the shots
# on target, nor the shots on target the shots, and no side may switch
# formation more than 4 times plus once for each goal of the match (a side
# changes its mentality, and so maybe its formation, as the score changes and
# at four points of the clock; more switches mean it flips back and forth); a
# match that breaks a check is listed under "flagged" with its replay flags
# and the run fails. The formation switches
# per side (mean, spread, most in one match) are a row of the table. Below it
# the action census: the mean of every kind of the "ACTIONS" lines per equal
# match, both sides together, with the kinds that never happened marked. The
# keepers' stops are the census's saves of shots over those saves and the goals.
set -euo pipefail

matches=200
first=1
jobs=$(nproc)
game=build/game
limit=600
extra=""
while getopts "n:s:j:g:t:a:h" opt; do
  case $opt in
    n) matches=$OPTARG ;;
    s) first=$OPTARG ;;
    j) jobs=$OPTARG ;;
    g) game=$OPTARG ;;
    t) limit=$OPTARG ;;
    a) extra=$OPTARG ;;
    *) sed -n '2,31p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
for n in "$matches" "$first" "$jobs" "$limit"; do
  [[ $n =~ ^[0-9]+$ ]] || { echo "soak: not a number: $n" >&2; exit 2; }
done
game=$(cd "$game" 2>/dev/null && pwd) || { echo "soak: no game folder $game (run make first)" >&2; exit 2; }
[[ -x $game/kova && -x $game/kova-data && -f $game/data/cmn/kova.db ]] ||
  { echo "soak: $game lacks kova, kova-data or data/cmn/kova.db (run make first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[[ -n ${SOAK_KEEP:-} ]] && trap - EXIT && echo "soak: outputs in $work" >&2
"$game/kova-data" db ratings "$game/data/cmn/kova.db" | tail -n +2 >"$work/ratings"

# One line per match: seed, kind (equal or uneven), home id, away id. The draw
# is a function of the seed alone.
awk -v n="$matches" -v first="$first" '
  { id[NR] = $1; r[NR] = $2; count = NR }
  function pick(seed, lo, hi,   a, b, tries, d) {
    srand(seed)
    for (tries = 0; tries < 10000; ++tries) {
      a = 1 + int(rand() * count); b = 1 + int(rand() * count)
      if (a == b) continue
      d = r[b] - r[a]; if (d < 0) d = -d
      if (d >= lo && d <= hi) return id[a] " " id[b]
    }
    return ""
  }
  END {
    for (k = 0; k < n; ++k) { p = pick(first + k, 0, 1.0); if (p != "") print first + k, "equal", p }
    for (k = n; k < n + int(n / 2); ++k) { p = pick(first + k, 9.5, 12); if (p != "") print first + k, "uneven", p }
  }' "$work/ratings" >"$work/plan"

play() {
  local seed=$1 kind=$2 home=$3 away=$4 rc=0
  local out="$work/$seed.out" root="$work/root$seed"
  # Each match keeps its settings, saves and instance lock apart: a second copy
  # sharing the lock would take itself for a duplicate and leave at once. The
  # matches play silent (-AUDIO=0): what is heard never changes play, and the
  # sound's mixing and commentary were a tenth of a match's time.
  mkdir -p "$root/config" "$root/documents" "$root/run"
  (cd "$game" && XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/documents" XDG_RUNTIME_DIR="$root/run" \
     SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout "$limit" ./kova -NO_RENDER=1 -AUDIO=0 -SKIP_FE=1 \
     -HOME_TEAM="$home" -AWAY_TEAM="$away" -SIMRAND_SEED="$seed" -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=1 $extra) \
     >"$out" 2>&1 || rc=$?
  echo "RESULT $seed $kind $home $away $rc" >>"$out"
  [[ -n ${SOAK_KEEP:-} ]] || rm -rf "$root"
}
export -f play
export work game limit extra
echo "soak: $(wc -l <"$work/plan") matches on $jobs cores from seed $first" >&2
xargs -P "$jobs" -L 1 bash -c 'play "$@"' _ <"$work/plan"

ratingsFile="$work/ratings"
cat "$work"/*.out | awk -v ratingsFile="$ratingsFile" -v extra="$extra" '
  BEGIN {
    while ((getline line < ratingsFile) > 0) { split(line, f, "\t"); rating[f[1]] = f[2] }
    more = extra == "" ? "" : " " extra  # the extra switches, for the printed command lines
  }
  function add(name, v) { sum[name] += v; sq[name] += v * v; cnt[name]++ }
  # The checks of one finished match: its goals against its shots, its formation switches.
  function check(seed, kind, home, away,   s, why, g, name) {
    why = ""
    for (s = 0; s < 2; ++s) {
      name = s ? "away" : "home"
      g = v[s, "goals"] - v[s, "own_goals_for"]
      if (g > v[s, "on_target"]) why = why sprintf(" %s goals %d > on target %d;", name, g, v[s, "on_target"])
      if (v[s, "on_target"] > v[s, "shots"])
        why = why sprintf(" %s on target %d > shots %d;", name, v[s, "on_target"], v[s, "shots"])
      if (!haveSwitches) continue
      add("formation switches", switches[s])
      if (switches[s] > mostSwitches) mostSwitches = switches[s]
      if (switches[s] > 4 + hg + ag)
        why = why sprintf(" %s switched formation %d times with %d goals;", name, switches[s], hg + ag)
    }
    if (!haveSwitches) why = why " no FORMATIONS line;"
    if (why != "")
      flagged = flagged sprintf("  seed %d (%s):%s kova -SKIP_FE=1 -HOME_TEAM=%d -AWAY_TEAM=%d -SIMRAND_SEED=%d%s\n",
                                seed, kind, why, home, away, seed, more)
  }
  /^FINAL / { final = $0; split($4, g, "-"); hg = g[1]; ag = g[2]; ticks = $8 }
  /^STATS / {
    s = ($2 == "home") ? 0 : 1
    for (i = 3; i < NF; i += 2) v[s, $i] = $(i + 1)
  }
  /^ACTIONS / {
    for (i = 3; i < NF; i += 2) {
      if (!($i in actionSeen)) { actionSeen[$i] = 1; actionOrder[++actionKinds] = $i }
      act[$i] += $(i + 1)
    }
  }
  /^INPLAY / { inplay = $3; periods = $5 }
  /^FORMATIONS / { switches[0] = $3; switches[1] = $5; haveSwitches = 1 }
  /^STALL no live/ { stall = $0 }
  /^RESULT / {
    seed = $2; kind = $3; home = $4; away = $5; rc = $6
    if (rc != 0 || final == "") {
      bad = bad sprintf("  seed %d (%s) %s: kova -SKIP_FE=1 -HOME_TEAM=%d -AWAY_TEAM=%d -SIMRAND_SEED=%d%s\n", seed, kind,
                        rc == 124 ? "ran too long" : (rc == 3 ? "stalled" : (rc != 0 ? "exit " rc : "no FINAL line")),
                        home, away, seed, more)
      if (stall != "") bad = bad "    " stall "\n"
    } else {
      check(seed, kind, home, away)
    }
    if (rc == 0 && final != "" && kind == "equal") {
      ++played
      shots = v[0, "shots"] + v[1, "shots"]
      add("goals", hg + ag)
      add("shots", shots)
      if (shots > 0) add("on target %", 100 * (v[0, "on_target"] + v[1, "on_target"]) / shots)
      add("fouls", v[0, "fouls"] + v[1, "fouls"])
      add("yellow cards", v[0, "yellow"] + v[1, "yellow"])
      add("corners", v[0, "corners"] + v[1, "corners"])
      add("offsides", v[0, "offsides"] + v[1, "offsides"])
      add("home possession %", v[0, "possession"])
      if (periods > 0) add("ball in play %", 100 * inplay / periods)
      stops = act["saves_catch"] + act["saves_parry"] + act["saves_smother"] + act["saves_body"]
      if (stops + hg + ag > 0) add("keeper stops %", 100 * stops / (stops + hg + ag))
      add("ticks", ticks)
      for (i = 1; i <= actionKinds; ++i) add("action " actionOrder[i], act[actionOrder[i]])
    } else if (hg != ag) {
      ++decided
      stronger = (rating[home] > rating[away]) ? 0 : 1
      if ((hg > ag) == (stronger == 0)) ++strongWins
    }
    final = ""; stall = ""; delete v; delete act; inplay = 0; periods = 0; haveSwitches = 0; delete switches
  }
  END {
    n = split("goals|shots|on target %|keeper stops %|fouls|yellow cards|corners|offsides|home possession %|ball in play %|ticks|formation switches", names, "|")
    split("2-3.5|15-30|30-45|60-80|15-30|2-5|6-12|2-6|45-55|55-65|-|per side, at most 4 + goals", refs, "|")
    printf "%-20s %9s %9s   %s\n", "figure", "mean", "spread", "real football"
    for (i = 1; i <= n; ++i) {
      k = names[i]
      if (cnt[k] == 0) { printf "%-20s %9s %9s   %s\n", k, "-", "-", refs[i]; continue }
      m = sum[k] / cnt[k]; var = sq[k] / cnt[k] - m * m; if (var < 0) var = 0
      printf "%-20s %9.2f %9.2f   %s\n", k, m, sqrt(var), refs[i]
    }
    printf "%-20s %9s %9s   %s\n", "stronger side wins %", decided ? sprintf("%.1f", 100 * strongWins / decided) : "-",
           "", ">= 60 (" decided + 0 " decided matches)"
    printf "%-20s %9d %9s   %s\n", "most switches", mostSwitches, "", "one side in one match"
    if (actionKinds > 0) {
      printf "\naction census, per equal match (both sides)\n"
      for (i = 1; i <= actionKinds; ++i) {
        k = "action " actionOrder[i]
        if (cnt[k] == 0) continue
        m = sum[k] / cnt[k]; var = sq[k] / cnt[k] - m * m; if (var < 0) var = 0
        printf "%-20s %9.2f %9.2f   %s\n", actionOrder[i], m, sqrt(var), (m == 0 ? "never" : "")
      }
    }
    printf "\n%d equal matches played to the end\n", played
    if (flagged != "") printf "flagged (goals > shots on target > shots, or more formation switches than 4 + goals):\n%s", flagged
    if (bad != "") printf "failed or stalled:\n%s", bad
    if (bad != "" || flagged != "") exit 1
  }'
