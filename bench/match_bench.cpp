// Match ticks per second: MATCH_step in a headless match on the data set the
// build writes, with both teams of eleven, the officials and the director, as
// the game flow steps it (the director, then one tick); the goal with thinking
// players is 50,000 ticks a second. And the players' share of a tick: the
// update of all 22 players in play (the actor clocks with the level of detail,
// the key players and default tasks, the animation housekeeping, and each
// player's task and stamina) while the team AI's stand-ins hold a 4-4-2.
// Beside them, the ball's full prediction of a kick and its tick.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "actions/tasks.h"
#include "match/aicmd.h"
#include "match/ball.h"
#include "match/match.h"
#include "match/matchevent.h"
#include "match/officials.h"
#include "match/records.h"
#include "match/restartservices.h"
#include "match/rules.h"
#include "match/roster.h"
#include "match/services.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "port/fileio.h"
#include "present/director.h"
#include "present/matchpresent.h"
#include "scene/sceneplayers.h"
#include "teamai/standin_restarttaker.h"
#include "teamai/team.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One match set up once for all runs.
struct Match {
  bool ok = false;
  Match() {
    const fs::path game = KOVA_GAME_DIR;
    const std::vector<std::uint8_t> moai = readBytes(game / "data/cmn/be/moai.viv");
    const std::vector<std::uint8_t> tuning = readBytes(game / "data/cmn/ini.big");
    const std::vector<std::uint8_t> ai = readBytes(game / "ai.ini");
    const std::vector<std::uint8_t> user = readBytes(game / "user.ini");
    if (moai.empty() || tuning.empty() || ai.empty() || user.empty()) return;
    if (MEM_initDefault() <= 0) return;
    FILESYS_init(0, 0);
    if (!port::setCurrentDirectory(game.c_str()) || !CONFIG_create()) return;
    CONFIG_forEachBigMember(
        tuning.data(), static_cast<std::uint32_t>(tuning.size()),
        [](const char*, const void* data, std::uint32_t size, void*) {
          CONFIG_parseIni(static_cast<const char*>(data), size, nullptr);
        },
        nullptr);
    CONFIG_parseIni(reinterpret_cast<const char*>(ai.data()), ai.size(), nullptr);
    CONFIG_parseIni(reinterpret_cast<const char*>(user.data()), user.size(), nullptr);
    MATCH_setTeamServices(TEAM_matchServices());
    MATCH_setPlayerServices(PLAYER_matchServices());
    MATCH_setTaskServices(PLAYER_taskServices());
    MATCH_setTeamQueries(TEAM_matchQueries());
    MATCH_setPresentationServices(PRES_matchServices());
    MATCH_setSceneServices(SCENE_matchServices());
    MATCH_setRestartServices(TEAM_restartServices());
    MATCHROSTER_setTeamIds(1, 11);
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < ROSTER_SLOTS; ++i) {
        MatchRoster::Slot* s = MATCHROSTER_getSlot(side, i);
        s->playerId = side * 100 + i + 1;
        s->squadRole = i <= 10 ? i : ROSTER_SQUAD_SUBSTITUTE;
        std::memset(s->attributes, 60, sizeof s->attributes);
      }
    SGSM_initMatchSetup();
    void* archive = MEM_alloc("bench moai.viv", static_cast<std::int32_t>(moai.size()), 0);
    if (!archive) return;
    std::memcpy(archive, moai.data(), moai.size());
    AICMD_alloc();
    AICMD_open();
    MATCHEVENT_registerCoreListeners();
    MATCH_init(archive, 0);
    MATH_seedSimRandom(7);
    MATH_seedRandom(7);
    CHOREO_init();
    MATCH_start();
    MATCH_startPeriod();
    ok = true;
  }
};

// The match set up once for every benchmark of the process.
Match& theMatch() {
  static Match match;
  return match;
}

// One step as the game flow makes it; a period that has ended makes way for
// the next.
void stepMatch() {
  CHOREO_update(1);
  MATCH_step(1 << 16);
  if ((g_clock.flags & CLOCK_MATCH_STOPPED) != 0) {
    g_matchState.flags &= ~MATCH_PRESENTATION_HOLD;
    if ((g_clock.flags & CLOCK_PERIOD_END) != 0) MATCH_setNextPeriod(0);
    MATCH_startPeriod();
  }
}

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
  for (int i = 0; i < 600 || g_matchState.phase != 9; ++i) stepMatch();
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

}  // namespace

BENCHMARK_MAIN();
