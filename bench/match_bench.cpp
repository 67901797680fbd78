// A whole match: the set-up's match played from the first kick-off to the
// final whistle (half-time as the game flow takes it) once, on one core; the
// goal is 50,000 ticks a second. Its label gives the ticks and the state hash
// at the final whistle, so an optimisation that must not change play shows the
// same label before and after (the game's per-tick hash file checks each
// tick: -STATE_HASH_FILE=); its counters give the process's resident memory and
// the game heap's growth since the kick-off at game minute 1 and at the final whistle (they stay
// flat). It runs first, while the set-up's match is fresh.
// Match ticks per second: MATCH_step in a headless match on the data set the
// build writes, with both teams of eleven, the officials and the director, as
// the game flow steps it (the director, then one tick); the goal with thinking
// players is 50,000 ticks a second. And the players' share of a tick: the
// update of all 22 players in play (the actor clocks with the level of detail,
// the key players and default tasks, the animation housekeeping, and each
// player's task and stamina) in the shipped 4_4_2N. And the team AI's own
// share: the formation shape update (recomputed every tick) and the team
// drivers of both sides (key players, attacking flag, CPU management).
// Beside them, the ball's full prediction of a kick and its tick, solved
// passes (with the correction), the body test of all 22 players and one
// loose-ball evaluation, and the defence decision with the sweep reach of an
// engaged defender.
#include <benchmark/benchmark.h>

#include "match_setup.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "actions/defence.h"
#include "actions/tackle.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "match/aicmd.h"
#include "match/ball.h"
#include "match/body.h"
#include "match/evalball.h"
#include "match/kicks.h"
#include "match/match.h"
#include "match/matchevent.h"
#include "match/officials.h"
#include "match/records.h"
#include "match/restartservices.h"
#include "match/rules.h"
#include "match/roster.h"
#include "match/statehash.h"
#include "match/services.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "port/fileio.h"
#include "present/director.h"
#include "present/matchpresent.h"
#include "scene/setup/wv_setup.h"
#include "platform/big.h"
#include "teamai/formation.h"
#include "teamai/team.h"
#include "teamai/teammanager.h"

namespace {

using benchmatch::Match;
using benchmatch::stepMatch;
using benchmatch::theMatch;

// Resident bytes of the process (the second field of /proc/self/statm, in pages).
double residentBytes() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return static_cast<double>(resident) * 4096.0;
}

void BM_wholeMatch(benchmark::State& state) {
  if (!theMatch().ok) {
    state.SkipWithError("no data set in the game folder");
    return;
  }
  std::int64_t ticks = 0;
  double residentMinute1 = 0.0, heapMinute1 = 0.0;
  const double heapSize = static_cast<double>(MEM_totalFree(0));  // free at the kick-off
  for (auto _ : state) {
    for (;;) {
      const std::int32_t before = g_clock.frameCounter;
      CHOREO_update(1);
      MATCH_step(1 << 16);
      ticks += g_clock.frameCounter - before;
      std::int32_t seconds = 0;
      MATCH_getClock(&seconds, nullptr);
      if (residentMinute1 == 0.0 && seconds >= 60) {
        residentMinute1 = residentBytes();
        heapMinute1 = heapSize - MEM_totalFree(0);
      }
      // The match is decided at the last period's whistle; a period that ends
      // before it makes way for the next.
      if ((g_clock.flags & CLOCK_PERIOD_END) != 0) break;
      if ((g_clock.flags & CLOCK_MATCH_STOPPED) != 0 && (g_matchState.flags & MATCH_PRESENTATION_HOLD) == 0)
        MATCH_startPeriod();
    }
  }
  char label[64];
  std::snprintf(label, sizeof label, "ticks %lld hash %016llx", static_cast<long long>(ticks),
                static_cast<unsigned long long>(MATCH_stateHash()));
  state.SetLabel(label);
  state.SetItemsProcessed(ticks);
  state.counters["ticks_per_second"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
  state.counters["rss_minute1_MB"] = residentMinute1 / 1048576.0;
  state.counters["rss_end_MB"] = residentBytes() / 1048576.0;
  state.counters["heap_growth_minute1_MB"] = heapMinute1 / 1048576.0;
  state.counters["heap_growth_end_MB"] = (heapSize - MEM_totalFree(0)) / 1048576.0;
}
BENCHMARK(BM_wholeMatch)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_matchTicks(benchmark::State& state) {
  if (!theMatch().ok) {
    state.SkipWithError("no data set in the game folder");
    return;
  }
  std::int64_t ticks = 0;
  for (auto _ : state) {
    const std::int32_t before = g_clock.frameCounter;
    stepMatch();
    ticks += g_clock.frameCounter - before;
  }
  state.SetItemsProcessed(ticks);
  state.counters["ticks_per_second"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_matchTicks);

void BM_playerUpdates(benchmark::State& state) {
  if (!theMatch().ok) {
    state.SkipWithError("no data set in the game folder");
    return;
  }
  // Into play, the players some way into the walk to their places.
  for (int i = 0; i < 20000 && (i < 600 || g_matchState.phase != 9); ++i) stepMatch();
  const MatchTeamServices& team = MATCH_team();
  g_clock.ticksThisStep = 1;
  std::int64_t players = 0;
  for (auto _ : state) {
    MATCH_stepActorClocks();
    g_clock.frameCounter += 1;
    for (int side = 0; side < MATCH_SIDES; ++side) team.updateKeyPlayers(side);
    for (int side = 0; side < MATCH_SIDES; ++side) team.updatePlayerAnimations(side);
    for (int side = 0; side < MATCH_SIDES; ++side) team.updatePositioning(side);
    for (int side = 0; side < MATCH_SIDES; ++side) team.updatePlayers(side);
    players += g_teams[0].playerCount + g_teams[1].playerCount;
  }
  state.SetItemsProcessed(players);
  state.counters["ticks_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_playerUpdates);

// The rules, the referee and the linesmen of one tick in play, with the ball
// rolling across the pitch (the clock never ends the period here).
void BM_rulesAndOfficials(benchmark::State& state) {
  if (!theMatch().ok) {
    state.SkipWithError("no data set in the game folder");
    return;
  }
  for (int i = 0; i < 2000 && g_matchState.phase != 9; ++i) stepMatch();
  CONFIG_setInt("NEVERENDING_GAME", 1);
  g_clock.ticksThisStep = 1;
  const float from[3] = {-400.0f, 0.0f, -1200.0f};
  int sinceLaunch = 0;
  for (auto _ : state) {
    if (sinceLaunch++ % 200 == 0) {
      state.PauseTiming();
      BALL_place(from, false);
      BALL_launch(2.0f, 0.0f, 9.0f, 0.0f, 0.0f, -1, BALL_NO_HEADING);
      state.ResumeTiming();
    }
    BALL_tick();
    RULES_update();
    LINESMAN_update();
    g_clock.frameCounter += 1;
  }
  CONFIG_remove("NEVERENDING_GAME");
  state.counters["ticks_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_rulesAndOfficials);

void BM_teamShapeAndDrivers(benchmark::State& state) {
  if (!theMatch().ok) {
    state.SkipWithError("no data set in the game folder");
    return;
  }
  for (int i = 0; i < 20000 && (i < 600 || g_matchState.phase != 9); ++i) stepMatch();
  g_clock.ticksThisStep = 1;
  for (auto _ : state) {
    g_clock.frameCounter += 1;
    g_matchState.tickParity ^= 1;
    FORMATION_updateTeamShape(g_matchState.phase, true);
    for (int side = 0; side < MATCH_SIDES; ++side) TEAM_updateKeyPlayers(side);
    TEAM_updateCpuManager();
  }
  state.counters["ticks_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_teamShapeAndDrivers);

// The ball: a launch that predicts the whole ring (480 samples of a lofted,
// curling kick that lands and rolls on), and the per-tick step along it.
void BM_ballFullPrediction(benchmark::State& state) {
  if (!theMatch().ok) {
    state.SkipWithError("no data set in the game folder");
    return;
  }
  const float from[3] = {-600.0f, 0.0f, -1500.0f};
  for (auto _ : state) {
    BALL_place(from, false);
    BALL_launch(6.0f, 7.0f, 16.0f, 0.03f, 0.5f, BALL_RING_SIZE, BALL_NO_HEADING);
    benchmark::DoNotOptimize(g_ball.ring[BALL_RING_SIZE - 1].flags);
  }
  state.SetItemsProcessed(state.iterations() * BALL_RING_SIZE);
}
BENCHMARK(BM_ballFullPrediction)->Unit(benchmark::kMicrosecond);

void BM_ballTick(benchmark::State& state) {
  if (!theMatch().ok) {
    state.SkipWithError("no data set in the game folder");
    return;
  }
  const float from[3] = {-600.0f, 0.0f, -1500.0f};
  int sinceLaunch = 0;
  g_clock.ticksThisStep = 1;
  for (auto _ : state) {
    if (sinceLaunch++ % 400 == 0) {
      state.PauseTiming();
      BALL_place(from, false);
      BALL_launch(6.0f, 7.0f, 16.0f, 0.03f, 0.5f, -1, BALL_NO_HEADING);
      state.ResumeTiming();
    }
    BALL_tick();
  }
}
BENCHMARK(BM_ballTick)->Unit(benchmark::kMicrosecond);

// Solved passes: the direct solver, the launch of its frames, the prediction
// to the arrival and (for the long one) the correction's second launch.
void BM_solvedPasses(benchmark::State& state) {
  if (!theMatch().ok) {
    state.SkipWithError("no data set in the game folder");
    return;
  }
  const float from[3] = {-600.0f, 0.0f, -1500.0f};
  const float targets[2][3] = {{200.0f, 0.0f, -300.0f}, {1500.0f, 0.0f, 2400.0f}};
  const int ticks[2] = {45, 400};
  int i = 0;
  for (auto _ : state) {
    BALL_place(from, false);
    BALL_passToPoint(nullptr, targets[i & 1], ticks[i & 1], 0.01f, KICK_PASS, false, true);
    ++i;
    benchmark::DoNotOptimize(g_ball.launchCount);
  }
  state.counters["passes_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_solvedPasses)->Unit(benchmark::kMicrosecond);

// The capsules of all 22 players against a ball path of one tick through
// each of them in turn (the worst case: every body near the ball).
void BM_bodyTest22(benchmark::State& state) {
  if (!theMatch().ok) {
    state.SkipWithError("no data set in the game folder");
    return;
  }
  std::int64_t bodies = 0;
  for (auto _ : state) {
    for (PlayerRecord& p : g_players) {
      if (!p.actor) continue;
      const float* at = p.actor->BodyPosition();
      g_ball.previousPosition[0] = at[0] - 20.0f;
      g_ball.previousPosition[1] = 40.0f;
      g_ball.previousPosition[2] = at[2];
      g_ball.position[0] = at[0] + 20.0f;
      g_ball.position[1] = 40.0f;
      g_ball.position[2] = at[2];
      p.lastTouchedBodyPart = -1;
      float point[3], normal[3];
      int part = 0;
      benchmark::DoNotOptimize(BODY_findTouchedPart(&p, point, normal, &part));
      p.lastTouchedBodyPart = -1;
      ++bodies;
    }
  }
  state.SetItemsProcessed(bodies);
  state.counters["ticks_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_bodyTest22)->Unit(benchmark::kMicrosecond);

// One loose-ball evaluation of a ball rolling through the middle of the pitch.
void BM_looseBallEvaluation(benchmark::State& state) {
  if (!theMatch().ok) {
    state.SkipWithError("no data set in the game folder");
    return;
  }
  const float from[3] = {-200.0f, 0.0f, -300.0f};
  BALL_place(from, false);
  BALL_launch(3.0f, 0.0f, 8.0f, 0.0f, 0.0f, BALL_RING_SIZE, BALL_NO_HEADING);
  for (auto _ : state) {
    EVALBALL_evaluate();
    benchmark::DoNotOptimize(EVALBALL_getCount());
  }
}
BENCHMARK(BM_looseBallEvaluation)->Unit(benchmark::kMicrosecond);

// The defence decision and the sweep reach of an engaged defender: a CPU
// defender 30 units goal-side of a carrier who runs with the ball while a
// pass is pending (so that the sweep search runs whole), once each tick.
void BM_defenceDecision(benchmark::State& state) {
  if (!theMatch().ok) {
    state.SkipWithError("no data set in the game folder");
    return;
  }
  for (int i = 0; i < 2000 && g_matchState.phase != 9; ++i) stepMatch();
  PlayerRecord* carrier = g_teams[1].players[6];
  PlayerRecord* defender = g_teams[0].players[6];
  const float at[3] = {0.0f, 0.0f, 0.0f}, goalSide[3] = {0.0f, 0.0f, -30.0f}, ball[3] = {0.0f, 0.0f, 20.0f};
  carrier->actor->SetPosition(at);
  defender->actor->SetPosition(goalSide);
  BALL_place(ball, false);
  BALL_launch(0.0f, 0.0f, 3.0f, 0.0f, 0.0f, -1, BALL_NO_HEADING);
  BALL_setControllingPlayer(carrier);
  g_matchState.pendingReceiver = {1, g_clock.frameCounter + 40, {0.0f, 0.0f, 120.0f}, carrier, 0};
  std::int64_t calls = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DEFENCE_chooseAction(defender, carrier));
    benchmark::DoNotOptimize(TACKLE_canReachWithSweep(defender));
    calls += 2;
  }
  g_matchState.pendingReceiver = {};
  state.SetItemsProcessed(calls);
  state.counters["calls_per_second"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_defenceDecision)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
