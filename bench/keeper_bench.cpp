// Shot readings per second: KEEPER_readShot on the shipped tables (the full
// measured save-move table) against a shot struck from 1200 units at the
// home keeper, in a headless match on the data set the build writes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "actions/keeper_read.h"
#include "actions/keeper_state.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "match/aicmd.h"
#include "match/ball.h"
#include "match/kicks.h"
#include "match/match.h"
#include "match/matchevent.h"
#include "match/records.h"
#include "match/restartservices.h"
#include "match/roster.h"
#include "match/services.h"
#include "platform/big.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "port/fileio.h"
#include "present/director.h"
#include "present/matchpresent.h"
#include "scene/sceneplayers.h"
#include "teamai/formation.h"
#include "teamai/team.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool setUpMatch() {
  const fs::path game = KOVA_GAME_DIR;
  const std::vector<std::uint8_t> moai = readBytes(game / "data/cmn/be/moai.viv");
  const std::vector<std::uint8_t> tuning = readBytes(game / "data/cmn/ini.big");
  const std::vector<std::uint8_t> ai = readBytes(game / "ai.ini");
  const std::vector<std::uint8_t> user = readBytes(game / "user.ini");
  const std::vector<std::uint8_t> aiBig = readBytes(game / "data/cmn/be/ai.big");
  if (moai.empty() || tuning.empty() || ai.empty() || user.empty() || aiBig.empty()) return false;
  if (MEM_initDefault() <= 0) return false;
  FILESYS_init(0, 0);
  if (!port::setCurrentDirectory(game.c_str()) || !CONFIG_create()) return false;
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
  std::uint32_t offset = 0, size = 0;
  if (!BIG_findEntry(aiBig.data(), aiBig.size(), FORMATION_ARCHIVE_NAME, 0, &offset, &size)) return false;
  if (!FORMATION_loadIndex(aiBig.data() + offset, size)) return false;
  const std::uint8_t* formation = FORMATION_findByName("4_4_2N");
  if (!formation) return false;
  for (int side = 0; side < 2; ++side)
    MATCHROSTER_getSide(side)->current.formationId = FORMATION_RECORD_ID + formation[FORMATION_REC_LIST_POSITION];
  SGSM_initMatchSetup();
  void* archive = MEM_alloc("bench moai.viv", static_cast<std::int32_t>(moai.size()), 0);
  if (!archive) return false;
  std::memcpy(archive, moai.data(), moai.size());
  AICMD_alloc();
  AICMD_open();
  MATCHEVENT_registerCoreListeners();
  MATCH_init(archive, 0);
  MATH_seedSimRandom(7);
  CHOREO_init();
  MATCH_start();
  MATCH_startPeriod();
  return KEEPER_tables() != nullptr;
}

void BM_readShot(benchmark::State& state) {
  static const bool ok = setUpMatch();
  if (!ok) {
    state.SkipWithError("no data set in the game folder");
    return;
  }
  g_matchState.phase = 9;
  PlayerRecord* keeper = g_teams[0].goalkeeper;
  const float own = KEEPER_ownGoalZ(keeper);
  const float out = own > 0.0f ? -1.0f : 1.0f;
  const float at[3] = {0.0f, 0.0f, own + out * 20.0f};
  keeper->actor->SetPosition(at);
  const float from[3] = {80.0f, 0.0f, own + out * 1200.0f};
  BALL_place(from, false);
  const float to[3] = {-40.0f, 60.0f, own - out * 40.0f};
  BALL_passToPoint(g_teams[1].players[9], to, 45, 0.0f, KICK_SHOT, false, true);
  std::int64_t readings = 0;
  for (auto _ : state) {
    KEEPER_resetState();
    KEEPER_setFacing(keeper, out > 0.0f ? 0.0f : 0.5f);
    float point[3];
    int ticks = 0;
    benchmark::DoNotOptimize(KEEPER_readShot(keeper, point, &ticks, 0, 2, false));
    ++readings;
  }
  state.SetItemsProcessed(readings);
}
BENCHMARK(BM_readShot);

}  // namespace

BENCHMARK_MAIN();
