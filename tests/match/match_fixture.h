// Shared by the match tests: a process set up the way the game sets up a
// match, on the data set the build writes. The heap and the file system, the
// tuning keys read from the shipped tuning archives and option defaults, the
// services of the subsystems above the match, a small roster, and MATCH_init
// on the shipped animation archive. Everything is taken down again, so every
// test starts from the same process.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/seq_setup.h"
#include "anim/vexlanim.h"
#include "frontend/fe_ingame.h"
#include "match/aicmd.h"
#include "match/match.h"
#include "match/matchevent.h"
#include "match/records.h"
#include "match/restartservices.h"
#include "match/roster.h"
#include "match/services.h"
#include "platform/big.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/exit.h"
#include "platform/filesys.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "platform/objload.h"
#include "port/fileio.h"
#include "present/commentary.h"
#include "present/director.h"
#include "present/matchpresent.h"
#include "scene/setup/wv_setup.h"
#include "teamai/cpuai_attitude.h"
#include "teamai/formation.h"
#include "teamai/team.h"
#include "teamai/useraction_actions.h"
#include "match/useraction.h"
#include "tools/fileutil.h"
#include "tools/formation_writer.h"

namespace matchtest {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The shipped tuning: every .ini member of the tuning archives, then the
// difficulty table and the option defaults beside the executable, through the
// store's own parser, in the order start-up reads them.
inline void loadShippedTuning() {
  for (const char* archive : {"data/cmn/ini.big", "data/cmn/ini_pc.big"}) {
    const std::vector<std::uint8_t> big = readBytes(fs::path(KOVA_GAME_DIR) / archive);
    ASSERT_FALSE(big.empty()) << archive;
    CONFIG_forEachBigMember(
        big.data(), static_cast<std::uint32_t>(big.size()),
        [](const char*, const void* data, std::uint32_t size, void*) {
          CONFIG_parseIni(static_cast<const char*>(data), size, nullptr);
        },
        nullptr);
  }
  for (const char* loose : {"ai.ini", "user.ini"}) {
    const std::vector<std::uint8_t> text = readBytes(fs::path(KOVA_GAME_DIR) / loose);
    ASSERT_FALSE(text.empty()) << loose;
    CONFIG_parseIni(reinterpret_cast<const char*>(text.data()), text.size(), nullptr);
  }
}

// The shipped formations, as the game flow loads them from the match
// archives: "formdata.big" is a member of data/cmn/be/ai.big.
inline void loadShippedFormations() {
  const std::vector<std::uint8_t> big = readBytes(fs::path(KOVA_GAME_DIR) / "data/cmn/be/ai.big");
  ASSERT_FALSE(big.empty());
  std::uint32_t offset = 0, size = 0;
  ASSERT_NE(BIG_findEntry(big.data(), big.size(), FORMATION_ARCHIVE_NAME, 0, &offset, &size), nullptr);
  ASSERT_TRUE(FORMATION_loadIndex(big.data() + offset, size));
}

// The computer carrier's tuning, as the game flow hands it over from the
// match archives: "aicpu.big" is a member of data/cmn/be/ai.big. The bytes
// stay for the process (the tuning keeps a pointer into them).
inline void loadShippedAiTuning() {
  static const std::vector<std::uint8_t> big = readBytes(fs::path(KOVA_GAME_DIR) / "data/cmn/be/ai.big");
  ASSERT_FALSE(big.empty());
  std::uint32_t offset = 0, size = 0;
  ASSERT_NE(BIG_findEntry(big.data(), big.size(), "aicpu.big", 0, &offset, &size), nullptr);
  CPUAI_setArchive(big.data() + offset, size);
}

// The formation names of the database, from the source the build writes the
// shipped database from (the database itself is read through the file
// system's device thread, which the death tests' fork would not survive).
inline void loadFormationNames() {
  std::vector<std::uint8_t> text;
  std::string error;
  std::vector<std::string> names;
  ASSERT_TRUE(tools::readFile(std::string(KOVA_SOURCE_DIR) + "/data-src/db/formations.txt", &text, &error)) << error;
  ASSERT_TRUE(tools::parseFormationNames(std::string(text.begin(), text.end()), "formations.txt", &names, &error));
  std::vector<const char*> pointers;
  for (const std::string& n : names) pointers.push_back(n.c_str());
  FORMATION_setNameList(pointers.data(), static_cast<int>(pointers.size()));
}

// The formation every side of the fixture starts with (4_4_2N of the names).
constexpr std::int32_t kFixtureFormation = 1;

// Squads of 16 with ids side x 100 + slot + 1: slot 0 the keeper, 1-10
// outfield starters, the rest substitutes.
inline void fillRoster() {
  MATCHROSTER_setTeamIds(1, 11);
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < ROSTER_SLOTS; ++i) {
      MatchRoster::Slot* s = MATCHROSTER_getSlot(side, i);
      s->playerId = side * 100 + i + 1;
      s->squadRole = i == 0 ? 0 : (i <= 10 ? i : ROSTER_SQUAD_SUBSTITUTE);
      s->positionIndex = i <= 10 ? i : 0;
      s->matchPosition = ROSTER_NOT_ON_PITCH;
      std::memset(s->bytes, 0, sizeof s->bytes);
      std::memset(s->attributes, 50, sizeof s->attributes);
    }
  for (int side = 0; side < 2; ++side) MATCHROSTER_getSide(side)->current.formationId = kFixtureFormation;
  WV_setupMatchScene();
}

inline void clearRoster() {
  for (int side = 0; side < 2; ++side) {
    for (int i = 0; i < ROSTER_SLOTS; ++i) MATCHROSTER_getSlot(side, i)->assign(MatchRoster::Slot{});
    *MATCHROSTER_getSide(side) = MatchRoster::Side{};
  }
  MATCHROSTER_setTeamIds(0, 0);
  WV_setupMatchScene();
}

inline void resetRecords() {
  for (PlayerRecord& p : g_players) p = PlayerRecord{};
  for (TeamRecord& t : g_teams) t = TeamRecord{};
  g_matchState = MatchState{};
  g_clock = ClockBlock{};
  for (PeriodEntry& e : g_periods) e = PeriodEntry{};
  g_nextPeriod = 0;
}

// A process with the heap, the file system and the configuration store, the
// shipped tuning and the services of the subsystems above the match.
class MatchEnvironment : public ::testing::Test {
 protected:
  // Stands a player at (x, z), his move target there too.
  static void place(PlayerRecord* p, float x, float z) {
    const float at[3] = {x, 0.0f, z};
    p->actor->SetPosition(at);
    p->actor->SetMoveTarget(at, true);
  }

  void SetUp() override {
    ownHeap_ = MEM_initDefault() > 0;
    ownFiles_ = !FILESYS_initialised();
    if (ownFiles_) FILESYS_init(0, 0);
    char cwd[4096];
    std::size_t length = 0;
    ASSERT_TRUE(port::getCurrentDirectory(cwd, sizeof cwd, &length));
    cwd_.assign(cwd, length);
    // The animation list is found from the install root, as the game finds it.
    ASSERT_TRUE(port::setCurrentDirectory(KOVA_GAME_DIR));
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
    loadShippedTuning();
    loadFormationNames();
    FORMATION_createIndex();
    loadShippedFormations();
    loadShippedAiTuning();
    MATCH_setTeamServices(TEAM_matchServices());
    MATCH_setPlayerServices(PLAYER_matchServices());
    MATCH_setTaskServices(PLAYER_taskServices());
    MATCH_setTeamQueries(TEAM_matchQueries());
    USERACTION_install();
    MATCH_setPresentationServices(PRES_matchServices());
    MATCH_setSceneServices(SCENE_matchServices());
    MATCH_setRestartServices(TEAM_restartServices());
    MATCHEVENT_clearAll();
    resetRecords();
    fillRoster();
    AICMD_alloc();
    AICMD_open();
    MATH_seedSimRandom(7);
    MATH_seedRandom(7);
  }

  void TearDown() override {
    if (matchUp_) MATCH_shutdown();
    matchUp_ = false;
    if (archive_) MEM_free(archive_);
    archive_ = nullptr;
    AICMD_free();
    MATCHEVENT_clearAll();
    CHOREO_shutdown();
    clearRoster();
    resetRecords();
    FORMATION_releaseIndex();
    FORMATION_forgetNameList();
    MATCH_setTeamServices(nullptr);
    MATCH_setPlayerServices(nullptr);
    MATCH_setTaskServices(nullptr);
    MATCH_setTeamQueries(nullptr);
    USERACTION_setServices(nullptr);
    MATCH_setPresentationServices(nullptr);
    MATCH_setSceneServices(nullptr);
    MATCH_setRestartServices(nullptr);
    calllog::enable(false);
    calllog::clear();
    CONFIG_destroy();
    Animation::DestroyAnimationSet();
    if (VexlAnim::System* s = VexlAnim::System::Get()) {
      s->Shutdown();
      s->Destroy(1);
    }
    VEXL::ConstructorPair().Destroy();  // the loader's tables live in this test's heap
    port::setCurrentDirectory(cwd_.c_str());
    if (ownFiles_) {
      FILESYS_shutdown();
      EXIT_removeHandler(FILESYS_shutdown);
    }
    if (ownHeap_) {
      EXPECT_TRUE(MEM_checkHeap(0));
      MEM_teardown();
      EXIT_removeHandler(MEM_teardown);
    }
  }

  // MATCH_init on the shipped animation archive.
  void initMatch() {
    const std::vector<std::uint8_t> moai = readBytes(fs::path(KOVA_GAME_DIR) / "data/cmn/be/moai.viv");
    ASSERT_FALSE(moai.empty());
    archive_ = MEM_alloc("test moai.viv", static_cast<std::int32_t>(moai.size()), 0);
    ASSERT_NE(archive_, nullptr);
    std::memcpy(archive_, moai.data(), moai.size());
    MATCH_init(archive_, 0);
    matchUp_ = true;
  }

  // MATCH_init, the seed as the game flow pushes it, MATCH_start and the first period.
  void startMatch(std::uint32_t seed = 7) {
    initMatch();
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(seed), static_cast<std::uint8_t>(seed >> 8),
                             static_cast<std::uint8_t>(seed >> 16), static_cast<std::uint8_t>(seed >> 24)};
    AICMD_push(AICMD_SEED, bytes, 4);
    AICMD_push(AICMD_TICK, nullptr, 0);
    CHOREO_init();
    FE_registerPauseListener();  // the in-match menus answer as the game flow's do
    MATCHEVENT_registerCoreListeners();
    MATCH_start();
    AiAUDIO_init();  // the commentary's match start, as the game flow makes it
    MATCH_startPeriod();
  }

  // Steps as the game flow steps: the director, then one tick.
  void play(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      CHOREO_update(1);
      MATCH_step(1 << 16);
    }
  }

  // Until the restart under way is set up and taken (phase 9), at most 1000 ticks.
  void playUntilInPlay() {
    for (int i = 0; i < 1000 && g_matchState.phase != 9; ++i) play(1);
    ASSERT_EQ(g_matchState.phase, 9);
  }

  void* archive_ = nullptr;
  bool matchUp_ = false;
  bool ownHeap_ = false;
  bool ownFiles_ = false;
  std::string cwd_;
};

}  // namespace matchtest
