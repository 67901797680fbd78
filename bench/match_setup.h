// A headless match on the data set the build writes, set up once per
// benchmark process the way the game flow sets it up (both teams of eleven in
// the shipped 4_4_2N, the officials, the director, the set plays and the
// cut-scene scripts with their shots), and one game-flow step.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "actions/tasks.h"
#include "frontend/fe_ingame.h"
#include "match/aicmd.h"
#include "match/matchevent.h"
#include "match/match.h"
#include "match/restartservices.h"
#include "match/roster.h"
#include "match/services.h"
#include "platform/big.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "port/fileio.h"
#include "present/cutscene_engine.h"
#include "present/cutscene_library.h"
#include "present/director.h"
#include "present/matchpresent.h"
#include "scene/setup/wv_setup.h"
#include "teamai/cpuai_attitude.h"
#include "teamai/formation.h"
#include "teamai/setplay_manager.h"
#include "teamai/team.h"

namespace benchmatch {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> readBytes(const fs::path& path) {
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
    const std::vector<std::uint8_t> tuningPc = readBytes(game / "data/cmn/ini_pc.big");
    const std::vector<std::uint8_t> ai = readBytes(game / "ai.ini");
    const std::vector<std::uint8_t> user = readBytes(game / "user.ini");
    if (moai.empty() || tuning.empty() || ai.empty() || user.empty()) return;
    if (MEM_initDefault() <= 0) return;
    FILESYS_init(0, 0);
    if (!port::setCurrentDirectory(game.c_str()) || !CONFIG_create()) return;
    for (const std::vector<std::uint8_t>* archive : {&tuning, &tuningPc})
      CONFIG_forEachBigMember(
          archive->data(), static_cast<std::uint32_t>(archive->size()),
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
    // The shipped formations (a member of data/cmn/be/ai.big); both sides in
    // 4_4_2N. The computer carrier's tuning is another member; its bytes stay
    // for the process (the tuning keeps a pointer into them).
    static const std::vector<std::uint8_t> ai_big = readBytes(game / "data/cmn/be/ai.big");
    std::uint32_t offset = 0, size = 0;
    if (!BIG_findEntry(ai_big.data(), ai_big.size(), "aicpu.big", 0, &offset, &size)) return;
    CPUAI_setArchive(ai_big.data() + offset, size);
    if (!BIG_findEntry(ai_big.data(), ai_big.size(), FORMATION_ARCHIVE_NAME, 0, &offset, &size)) return;
    if (!FORMATION_loadIndex(ai_big.data() + offset, size)) return;
    const std::uint8_t* formation = FORMATION_findByName("4_4_2N");
    if (!formation) return;
    for (int side = 0; side < 2; ++side)
      MATCHROSTER_getSide(side)->current.formationId = FORMATION_RECORD_ID + formation[FORMATION_REC_LIST_POSITION];
    // The set plays (two more members) and the cut-scene scripts with their
    // shot archive, as the game flow hands its loaded match archives over.
    std::uint32_t setPlayOffset[2] = {}, setPlaySize[2] = {};
    if (!BIG_findEntry(ai_big.data(), ai_big.size(), "setplays.bin", 0, &setPlayOffset[0], &setPlaySize[0]) ||
        !BIG_findEntry(ai_big.data(), ai_big.size(), "setplays.big", 0, &setPlayOffset[1], &setPlaySize[1]))
      return;
    SETPLAY_setLibraryFiles(ai_big.data() + setPlayOffset[0], setPlaySize[0], ai_big.data() + setPlayOffset[1],
                            setPlaySize[1]);
    static const std::vector<std::uint8_t> scripts = readBytes(game / "data/cmn/be/script.bin");
    static const std::vector<std::uint8_t> shots = readBytes(game / "data/cmn/be/script.big");
    if (scripts.empty() || shots.empty()) return;
    NIS_setLibraryFile(scripts.data(), scripts.size());
    NIS_setShotArchive(shots.data(), shots.size());
    WV_setupMatchScene();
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
    // The in-match menus answer at once, as the game flow's do without a front
    // end: the director halts the match for them and waits for the answer.
    FE_registerPauseListener();
    MATCH_start();
    MATCH_startPeriod();
    ok = true;
  }
};

// The match set up once for every benchmark of the process.
inline Match& theMatch() {
  static Match match;
  return match;
}

// One step as the game flow makes it; a period that has ended makes way for
// the next.
inline void stepMatch() {
  CHOREO_update(1);
  MATCH_step(1 << 16);
  if ((g_clock.flags & CLOCK_MATCH_STOPPED) != 0) {
    g_matchState.flags &= ~MATCH_PRESENTATION_HOLD;
    if ((g_clock.flags & CLOCK_PERIOD_END) != 0) MATCH_setNextPeriod(0);
    MATCH_startPeriod();
  }
}

}  // namespace benchmatch
