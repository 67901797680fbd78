#include "shell/flow.h"
#include "shell/headless_comp.h"
#include "shell/headless_link.h"

#include "scene/core/sgr.h"

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <climits>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "anim/seq_setup.h"
#include "audio/audio_system.h"
#include "audio/music.h"
#include "competitions/link_state.h"
#include "competitions/tmdb_bridge.h"
#include "competitions/tm_control_facade.h"
#include "competitions/tm_event.h"
#include "competitions/tm_random.h"
#include "competitions/tmdb_setup.h"
#include "db/loaders.h"
#include "db/profiles.h"
#include "db/savesys.h"
#include "frontend/fe_ingame.h"
#include "frontend/fe_online.h"
#include "match/aicmd.h"
#include "match/match.h"
#include "match/matchevent.h"
#include "match/roster.h"
#include "match/services.h"
#include "match/controller.h"
#include "match/restartservices.h"
#include "match/rules.h"
#include "match/standin_rules.h"
#include "match/stats.h"
#include "match/records.h"
#include "online/lobby/commlobby.h"
#include "online/lobby/buddylist.h"
#include "online/browser/febrowser.h"
#include "online/browser/mmglue.h"
#include "online/gamelink/fecomm.h"
#include "online/gamelink/gamelink.h"
#include "platform/asynchloader.h"
#include "platform/config.h"
#include "platform/containers.h"
#include "platform/cpu.h"
#include "platform/file.h"
#include "platform/input.h"
#include "platform/inputcmd.h"
#include "platform/language.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "platform/timer.h"
#include "platform/wstr.h"
#include "port/clock.h"
#include "present/commentary.h"
#include "present/matchpresent.h"
#include "present/camera_core.h"
#include "present/camera_presets.h"
#include "present/crowd_excite.h"
#include "present/cutscene_engine.h"
#include "present/director.h"
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
#include "scene/modules/rmconfig.h"
#include "scene/placeholder.h"
#include "scene/modules/rmplayer.h"
#include "scene/setup/wv_kits.h"
#include "scene/modules/rmnet.h"
#include "shell/dataroots.h"
#include "shell/devtools.h"
#include "shell/loops.h"
#include "shell/matchinput.h"
#include "shell/locale.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "shell/video.h"
#include "shell/window.h"
#include "teamai/cpuai_attitude.h"
#include "teamai/formation.h"
#include "teamai/setplay_manager.h"
#include "teamai/tacicon_data.h"
#include "teamai/team.h"
#include "teamai/useraction_actions.h"
#include "teamai/teammanager.h"
#include "actions/tasks.h"
#include "ZymAuxVEXLKORV/fonts.h"
#include "ZymAuxVEXLKORV/zymaux.h"
#include "uihost/integration.h"
#include "zym/player.h"

namespace {

// The game link's focus listener: the other machines learn that this one lost
// (1) or regained (0) the focus.
void linkFocusListener(std::int32_t lost, std::int32_t) { COMM_control(21, lost ? 1 : 0, 0); }

// --- The asynchronous loader's state ---------------------------------------------------

// --- Front-end state ---------------------------------------------------------------------
std::atomic<bool> g_feRunning{false};
std::atomic<bool> g_quit{false};
std::atomic<bool> g_startOnlineFlow{false};
std::atomic<bool> g_onlineFlowFinished{false};

constexpr int kFontSlots = 2;
std::int32_t g_fontSlot[kFontSlots] = {-1, -1};
void* g_fontImage[kFontSlots] = {nullptr, nullptr};

constexpr std::size_t kChangeListBuffer = 256;

// --- Match state ---------------------------------------------------------------------------
std::uint32_t g_loadingProgressTime = 0;
std::int32_t g_gameCounter = 0;
// The seed of the current match and whether its FINAL line is out.
std::uint32_t g_matchSeed = 0;
bool g_finalPrinted = false;

// The match support files.
struct SupportFile {
  const char* name;
  const char* nameSpace;
  bool onlyWithTacticsIcon;
  void* data;
};
SupportFile g_supportFiles[MATCH_SUPPORT_FILES] = {
    {"aicpu.big", "AI", false, nullptr},
    {"camkick.dat", "Pres", false, nullptr},
    {"partcls.big", "Effects", false, nullptr},
    {"formdata.big", "AI", false, nullptr},
    {"data/cmn/be/script.bin", "Animation", false, nullptr},
    {"c_excite.bin", "Audio", false, nullptr},
    {"tacicon.big", "AI", true, nullptr},
    {"setplays.bin", "AI", false, nullptr},
    {"setplays.big", "AI", false, nullptr},
    {"data/cmn/be/script.big", "Animation", false, nullptr},
};
bool g_archivesRequested = false;
void* g_animationArchive = nullptr;
System::HASHTABLE* g_sketchTable = nullptr;
std::int32_t g_sketchCounters[2] = {0, 0};

bool configNonZero(const char* key) { return CONFIG_getInt(key) != 0; }

// Loads a front-end font and registers it; -1 when the file is missing.
std::int32_t loadFont(int which, const char* fileName) {
  const char* folder = CONFIG_getString("FE_DIR");
  char path[System::RESOLVED_CAPACITY];
  std::snprintf(path, sizeof path, "%s%s", folder ? folder : "", fileName ? fileName : "");
  if (!fileName || !*fileName) return -1;
  void* image = System::loadFile("GUI", path, 0, true);
  if (!image) return -1;
  std::int32_t slot = GUI_registerFontFile(image, static_cast<std::uint32_t>(MEM_blockSize(image)));
  if (slot < 0) {
    MEM_free(image);
    return -1;
  }
  g_fontImage[which] = image;
  return slot;
}

void loadFonts() {
  g_fontSlot[0] = loadFont(0, CONFIG_getString("FONTNAME"));
  g_fontSlot[1] = configNonZero("FE_TYPE") ? loadFont(1, "NA_ALP.ttf") : -1;
}

void freeFonts() {
  for (int i = 0; i < kFontSlots; ++i) {
    if (g_fontSlot[i] >= 0) GUI_unregisterFontFile(g_fontSlot[i]);
    if (g_fontImage[i]) MEM_free(g_fontImage[i]);
    g_fontSlot[i] = -1;
    g_fontImage[i] = nullptr;
  }
}

// "data/cl.bin": a change-list number as decimal text, at most 255 bytes so
// that it ends with a NUL inside the buffer.
void readChangeList() {
  char text[kChangeListBuffer] = {};
  std::int32_t size = System::loadFileInto("data/cl.bin", text, static_cast<std::int32_t>(kChangeListBuffer - 1));
  if (size <= 0) return;
  text[size] = '\0';
  errno = 0;
  long value = std::strtol(text, nullptr, 10);
  if (errno == ERANGE || value > INT_MAX || value < INT_MIN) value = 0;
  CONFIG_setInt("CHANGELIST_NUMBER", static_cast<std::int32_t>(value));
}

void importTrelisTestFile() {
  if (!CONFIG_exists("TRELIS_TEST_SAVE_FILE")) return;
  QelTrelis::getInstance()->registerDiskFile(CONFIG_getString("TRELIS_TEST_SAVE_FILE"),
                                             CONFIG_getString("TRELIS_TEST_SAVE_NAME"),
                                             configNonZero("TRELIS_TEST_IS_MATCH"));
}

void initMatchCore() {
  MATCH_init(g_animationArchive, 0);
  BE_clearReplayEntered();
  // The controllers' force feedback reaches the local pad of the control
  // slot; another machine's slot feels nothing here.
  CONTROLLER_setVibrateHook(PAD_vibrate);
  // The input command system writes the controlled players' pads into the
  // match core's records and feeds them to the command stream every tick.
  INPUTSYS_setMatch(MATCH_inputOps());
}

// The test aid "DUMP_ROSTER": each side's club, formation and the match
// positions of its squad as the set-up left them, one console line a side,
// and the ground the scene was set up in (stadium, lighting, weather).
void dumpRoster() {
  for (int side = 0; side < 2; ++side) {
    const MatchRoster::Side* s = MATCHROSTER_getSide(side);
    std::string line = "ROSTER " + std::to_string(side) + " team " + std::to_string(s->teamId) + " formation " +
                       std::to_string(s->current.formationId);
    for (int k = 0; k < ROSTER_SLOTS; ++k) {
      const MatchRoster::Slot* slot = MATCHROSTER_getSlot(side, k);
      line += " " + std::to_string(slot->playerId) + "@" + std::to_string(slot->matchPosition);
    }
    PRINT_alert("%s\n", line.c_str());
  }
  PRINT_alert("GROUND stadium %d lighting %d weather %d\n", static_cast<int>(CONFIG_getInt("STADIUM")),
              static_cast<int>(CONFIG_getInt("LIGHTING")), static_cast<int>(CONFIG_getInt("OPTIONS/WEATHER")));
}

}  // namespace

// The services the match core drives in the libraries above it.
void BE_installMatchServices() {
  MATCH_setTeamServices(TEAM_matchServices());
  MATCH_setPlayerServices(PLAYER_matchServices());
  MATCH_setTaskServices(PLAYER_taskServices());
  MATCH_setTeamQueries(TEAM_matchQueries());
  USERACTION_install();
  MATCH_setPresentationServices(PRES_matchServices());
  MATCH_setSceneServices(SCENE_matchServices());
  MATCH_setRestartServices(TEAM_restartServices());
  TEAM_setCompetitionIdSource([] {
    return TM::CompetitionControl::exists() ? TM::CompetitionControl::instance()->competitionId()
                                            : TM::COMPETITION_SINGLE_MATCH;
  });
  // A competition match starts its players with the fatigue of their earlier matches.
  STATS_setStaminaFigureSource([](int side, int slot) {
    const std::int32_t id = TM::CompetitionControl::exists() ? TM::CompetitionControl::instance()->competitionId() : 0;
    const bool competition = id != 0 && id != TM::COMPETITION_SINGLE_MATCH;
    return competition ? TM::DbHelper::GetStaminaFigure(side, slot) : -1;
  });
  static const CommentaryCompetitionSource kCompetition{
      [] { return TM::CompetitionControl::exists() ? TM::CompetitionControl::instance()->mode() : 0; },
      [](std::int32_t teamId) {
        return TM::CompetitionControl::exists() && TM::CompetitionControl::instance()->isUserTeam(teamId);
      },
      [] {
        TM::Event* e = TM::Event::instance();
        return e ? static_cast<std::int32_t>(e->matchContext()[TM::Event::CONTEXT_FIXTURE_KIND]) : 0;
      },
      // The home side's news bytes lie at the start of the match context.
      [](int side, int index) {
        TM::Event* e = TM::Event::instance();
        return e && side == 0 && index >= 0 && index < TM::Event::CONTEXT_BYTES
                   ? static_cast<std::int32_t>(e->matchContext()[index])
                   : 0;
      },
      nullptr};
  COMMENTARY_setCompetitionSource(&kCompetition);
  // The competitions' scripts and tables, found over the data roots.
  TM::setFileLoader([](const char* path, std::int32_t* size) {
    return System::loadFileWithSize("TM", path, 0, size, false);
  });
  // The loose team and player tuning files, searched like any file.
  CPUAI_setFileLoader([](const char* name, std::int32_t* size) {
    return System::loadFileWithSize("AI", name, 0, size, false);
  });
}

namespace {

void leaveMatchCore() {
  REP_clearHighlights();
  MATCH_shutdown();
  MATCHEVENT_clearAll();
}

}  // namespace

// --- Front end ---------------------------------------------------------------------------

void FE_init() {
  QelTrelis::getInstance();
  GUI_loadPreloadedComponents();
  loadFonts();
  if (configNonZero("SUPER_SOAK")) {
    CONFIG_setInt("SKIP_FE", 0);
    CONFIG_setInt("ATTRACT_DELAY_SEC", 10);
    if (!CONFIG_exists("ATTRACT_USE_RANDOM_TEAMS")) CONFIG_setInt("ATTRACT_USE_RANDOM_TEAMS", 1);
    if (!CONFIG_exists("ATTRACT_USE_RANDOM_STADIUM")) CONFIG_setInt("ATTRACT_USE_RANDOM_STADIUM", 1);
  }
  COMM_control(0, 0, 0);
  System::CommBuddyList::Create();
  System::addFocusListener(linkFocusListener);
  GUI::Language* language = GUI::Language::instance();
  language->init();
  System::chooseTextLanguage();
  language->select(CONFIG_getString("OPTIONS/TEXT_LANGUAGE"));
  SCENEFONT_clearInUse();
  for (int slot = 0; slot < 4; ++slot) SCENEFONT_load(nullptr, slot);
  SCENEFONT_freeUnused();
  INPUTSYS_control(0, nullptr, 0);
  GUI::GUIO::instance();
  GUI::GuioStatus::instance();
  GUI::ProfileManager::instance();
  CONFIG_loadIniFile("gui.ini", nullptr);
  TM::CompetitionControl::instance()->markStarted();
  if (configNonZero("VIDEO")) {
    // The movie player fits its pictures to the screen.
    SGR_setVideoEnabled(1);
    FEVIDEO_enableIfSet();
  }
  readChangeList();
}

void FE_shutdown() {
  QelTrelis::destroy();
  INPUTSYS_control(1, nullptr, 0);
  // The online screens' holdings and a lobby connection still up go before
  // the buddy client and the network they use.
  FEONLINE_reset();
  if (CommLobby_get()->Api()) CommLobby_get()->Disconnect(0);
  BUDDY_destroy();
  COMM_control(1, 0, 0);
  System::removeFocusListener(linkFocusListener);
  SCENEFONT_freeAll();
  TM::CompetitionControl::instance()->shutdown();
  GUI_shutdownFonts();
  freeFonts();
}

void FE_enter() {
  GUI::GUIO::instance()->setUp();
  System::applyFrontEndVideo();
  if (configNonZero("SKIP_FE") || configNonZero("SKIP_TITLE")) BE_loadMatchArchives();
  DB::PELUX::loadFrontEndDatabase();
  if (configNonZero("SKIP_FE")) {
    // The menus would write the kits asked for; without them the home side
    // wears its home kit and the away side its away kit, or its home kit
    // when the away shirt clashes with the home side's.
    WV_loadColourTable();
    if (!CONFIG_exists("HOME_KIT")) CONFIG_setInt("HOME_KIT", 0);
    if (!CONFIG_exists("AWAY_KIT"))
      CONFIG_setInt("AWAY_KIT", WV_defaultAwayKit(CONFIG_getInt("HOME_TEAM"), CONFIG_getInt("AWAY_TEAM")));
    g_feRunning = false;
    return;
  }
  g_feRunning = true;
  GUI_setFrontEndRunning(true);
  CONFIG_setInt("STADIUM", -1);
  ZYMINTEGRATION_Init(0);
  GUI_rebuildFonts();
  INPUTSEL_removeAllPad();
  INPUTSYS_control(8, nullptr, 0);
  BE_installTimerHook();
  System::applyVideoOptions();
  ZYM_loadMovie("global", "_level0");
  // The menus' music: the shuffle starts (or goes on) whenever the front end opens.
  MUSIC_isActive();
  TM::CompetitionControl::instance()->afterMatch(BE_exitCode());
  if (CONFIG_getInt("OPTIONS/GAMEMODE") == 4)
    CONFIG_pop("OPTIONS/GAMEMODE");
  else
    TM::DebugDB::instance()->refreshTeams();
  WV_loadColourTable();
  importTrelisTestFile();
  System::countAutoExitFrontEndPass();
}

void FE_leave() {
  const bool skipFrontEnd = configNonZero("SKIP_FE");
  if (skipFrontEnd) {
    FE_applySideSelect();
    System::showCursor(false);
  } else {
    GUI::GUIO::instance()->destroy();
  }
  if (skipFrontEnd && BE_headlessCompetition()) {
    BE_prepareHeadlessCompetitionMatch();
    return;
  }
  if (skipFrontEnd && BE_headlessLink()) {
    BE_prepareHeadlessLinkMatch();
    return;
  }
  TM::CompetitionControl* competition = TM::CompetitionControl::instance();
  const std::int32_t teams[2] = {CONFIG_getInt("HOME_TEAM"), CONFIG_getInt("AWAY_TEAM")};
  competition->start(TM::COMPETITION_SINGLE_MATCH, teams, 2);
  if (CONFIG_getInt("OPTIONS/GAMEMODE") != 4) TM::resetSingleMatchOptions();
  competition->prepareMatch();
  if (skipFrontEnd) {
    // A headless match names its teams on the command line: a team the
    // database does not hold would leave a side of nobody, with no keeper to
    // take a goal kick, so the run stops here rather than play it.
    static const char* const kFlags[2] = {"HOME_TEAM", "AWAY_TEAM"};
    for (int s = 0; s < 2; ++s) {
      const MatchRoster::Side* side = MATCHROSTER_getSide(s);
      if (side && side->slots[0].playerId != 0) continue;
      if (!CONFIG_exists(kFlags[s]))
        PRINT_fatal("%s is not set: a match without the menus needs -%s=<team id>\n", kFlags[s], kFlags[s]);
      PRINT_fatal("%s=%d: the database holds no team of that id with players\n", kFlags[s], teams[s]);
    }
    return;
  }
  BE_removeTimerHook();
  System::showCursor(false);
  SGR_flushTextureCache();
  SCENEFONT_freeAll();
  MUSIC_stop();
  ZYM_loadMovie("", "_level0");
  g_feRunning = false;
  GUI_setFrontEndRunning(false);
  GUI_releaseFontTextures();
  ZYMINTEGRATION_Shutdown();
}

void FE_setRunning(bool running) {
  g_feRunning = running;
  WV_loadColourTable();
  importTrelisTestFile();
  System::countAutoExitFrontEndPass();
}

void FE_requestQuit() {
  g_quit = true;
  g_feRunning = false;
  BE_setExitCode(4);
}

bool FE_quitRequested() { return g_quit; }

bool FE_armOnlineFlow() {
  if (FEBROWSER_createEngine()) {
    g_startOnlineFlow = true;
    return true;
  }
  FEBROWSER_releaseEngine();
  g_startOnlineFlow = false;
  return false;
}

bool FE_onlineFlowPending() { return g_startOnlineFlow; }

void FE_runOnlineFlow() {
  ZYM_loadMovie("", "_level0");
  SYNCTASK_run(0);
  if (FEBROWSER_createEngine()) MM_connect();
  if (MM_getState() == 2) {
    CONFIG_setInt("IS_ONLINE_FLOW", 2);
    CONFIG_setInt("ZEPH_MODE", 1);
    System::startOnlineLobbyFlow();
  } else {
    CONFIG_setInt("IS_ONLINE_FLOW", 0);
    CONFIG_setInt("ZEPH_MODE", 0);
  }
  ZYM_loadMovie("global", "_level0");
  SYNCTASK_run(0);
  g_startOnlineFlow = false;
}

void FE_onLobbyFlowDone() { g_onlineFlowFinished = true; }
bool FE_onlineFlowFinished() { return g_onlineFlowFinished; }
void FE_clearOnlineFlowFinished() { g_onlineFlowFinished = false; }

void FE_applySideSelect(const char* text) {
  if (!text) return;
  // On a linked game each machine's text places its own pads, and the other
  // machines' first pads join it: the host plays home, the others away.
  Comm::GameLink& link = Comm::GameLink::defaultLink();
  const bool linked = link.control(14, 0, 0) != 0;
  const std::int32_t local = linked ? static_cast<std::int32_t>(link.control(11, 0, 0)) : 0;
  const std::int32_t host = static_cast<std::int32_t>(link.control(10, 0, 0));
  if (linked) {
    for (std::int32_t m = 0; m < INPUT_MACHINES; ++m)
      if (m != local && link.control(15, 0, m) != 0) INPUTSEL_addPad(m, m == host ? 0 : 1, 0);
  }
  const auto ownSide = [&](std::int32_t side) { return linked ? (local == host ? 0 : 1) : side; };
  int position = 1;
  for (const char* p = text; *p && position <= 7; ++p) {
    switch (*p) {
      case 'h':
        INPUTSEL_addPad(local, ownSide(0), position - 1);
        ++position;
        break;
      case 'a':
        INPUTSEL_addPad(local, ownSide(1), position - 1);
        ++position;
        break;
      case '-':
        ++position;
        break;
      default:
        break;
    }
  }
}

void FE_applySideSelect() { FE_applySideSelect(CONFIG_getString("SIDE_SELECT")); }

std::int32_t FE_fontSlot(int which) { return which >= 0 && which < kFontSlots ? g_fontSlot[which] : -1; }

// --- Match ------------------------------------------------------------------------------

void BE_enter() {
  g_finalPrinted = false;
  std::uint32_t stamp = TIMER_ticks();
  System::timingMark(&stamp, "BE Enter");
  AUDIO_beginBackEnd();
  // The match's support files (formations, the computer's tables, set plays,
  // cut-scenes) asked for at start-up are in before the first line-up is
  // fitted; later entries find them loaded already.
  BE_loadMatchArchives();
  const bool replayTheatre = CONFIG_getInt("OPTIONS/GAMEMODE") == 4;
  if (!replayTheatre) MATCH_prepareFormations();
  DB::PELUX::loadBackEndDatabase();
  BE_showLoadingScreen();
  System::AsynchLoader::open(1000);
  System::timingMark(&stamp, "Asynchloader init");
  if (configNonZero("CHEAT_RANDOM_TEAMS")) CONFIG_setInt("SKIP_FE", 1);
  BE_initCursor();
  System::timingMark(&stamp, "SKUBE enter");
  System::applyVideoOptions();
  MATCHEVENT_registerCoreListeners();
  System::timingMark(&stamp, "BECOMM init");
  initMatchCore();
  System::timingMark(&stamp, "BESIM init");
  std::feclearexcept(FE_ALL_EXCEPT);
  Animation::ScriptEngine::Instance();
  System::timingMark(&stamp, "Script init");
  CAM_init();
  CHOREO_init();
  // The in-match menus hear the director's menu events after the director
  // has halted the match: a menu answered at once (no front end) resumes it.
  FE_registerPauseListener();
  System::watchFullTimeForReplayFile();
  System::timingMark(&stamp, "Choreo init");
  if (!replayTheatre) WV_setupKits();
  WV_setupMatchScene();
  if (!replayTheatre) {
    BE_startMatch(false);
    System::timingMark(&stamp, "BE START GAME");
    if (CONFIG_getInt("DUMP_ROSTER") != 0) dumpRoster();
  }
  BE_initInput();
  AUDIO_preInit(BE_loadingProgress);
  System::timingMark(&stamp, "Audio Pre-init");
  SGSM_applyMatchOptions();
  System::timingMark(&stamp, "WV init");
  System::timingMark(&stamp, "DB purge for BE");
  System::initDevice(1);
  SGSM_initScene();
  // The goal net runs with the match whether or not anything is drawn.
  RMNET_matchStart();
  System::timingMark(&stamp, "RM init");
  System::AsynchLoader::loadAll(BE_loadingProgress);
  System::timingMark(&stamp, "ASYNCH LOAD FILES");
  System::AsynchLoader::close();
  SGSM_finishSceneLoad();
  System::timingMark(&stamp, "RM all loaded");
  AUDIO_registerMatchListeners();
  COMMENTARY_registerListeners();
  COMMENTARY_registerCueListeners();
  System::timingMark(&stamp, "AUDIO init");
  SKETCHPAD_create();
  System::timingMark(&stamp, "SYS device init");
  System::timingMark(&stamp, "BEREP init");
  BE_installTimerHook();
  GUI::ProfileManager::instance()->startPlayTime();
  COMM_control(24, 0, 0);
  CommLobby_setMatchPlayed(1);
  AUDIO_releaseModule16();
  FUME_initMatch();
  BE_initReplay(0x5F000);
  ZYMINTEGRATION_Frame(15);
  ZYM_loadMovie("", "_level0");
  g_loadingProgressTime = 0;
  System::timingMark(&stamp, "BE ENTER FINISHED");
  if (CONFIG_exists("PRACTICE_MODE") && configNonZero("PRACTICE_MODE")) CONFIG_setInt("PRACTICEMODEFIRSTTIME", 1);
  System::countAutoExitMatchPass();
}

void BE_leave() {
  AUDIO_endBackEnd();
  // A blocking request at the lowest priority returns once every queued file
  // operation before it has run.
  FILE_exists("bwahahahaha", 255);
  BE_removeTimerHook();
  NIS_shutdown();
  leaveMatchCore();
  BE_shutdownReplay();
  GUI::ProfileManager::instance()->accumulatePlayTime();
  SKETCHPAD_destroy();
  CHOREO_shutdown();
  SGSM_shutdownScene();
  RMNET_matchEnd();
  BE_endOnlineMode();
  GUI_releaseFontTextures();
  ZYMINTEGRATION_Shutdown();
}

void BE_prepareMatch(bool restart) {
  BE_clearMatchTickAccumulator();
  if (restart) {
    MATCHROSTER_reset();
    AUDIO_matchStart();
    CHOREO_setCrowdAttendance();
    REP_clearHighlights();
    BE_clearReplayEntered();
    BE_setRateWord(MATCH_getTicksPerSecond() << 16);
  } else {
    SGSM_registerMatchListeners();
  }
  std::uint32_t seed = CONFIG_exists("SIMRAND_SEED") ? static_cast<std::uint32_t>(CONFIG_getInt("SIMRAND_SEED"))
                                                     : static_cast<std::uint32_t>(CPU_cycles());
  std::uint8_t seedBytes[4] = {static_cast<std::uint8_t>(seed), static_cast<std::uint8_t>(seed >> 8),
                               static_cast<std::uint8_t>(seed >> 16), static_cast<std::uint8_t>(seed >> 24)};
  if (COMM_control(14, 0, 0)) FECOMM_control(21, seedBytes, 4);
  AICMD_push(AICMD_OPTIONS, Options::instance().snapshot(), 4096);
  AICMD_push(AICMD_SEED, seedBytes, 4);
  AICMD_push(AICMD_TICK, nullptr, 0);
  g_matchSeed = static_cast<std::uint32_t>(BYTES_readLE(seedBytes, 4));
  // The kits' mud belongs to the match: registered in every run, headless
  // too, and drawn from a stream of the match seed, before the first tick.
  RMPLAYER_registerMudListeners();
  RMPLAYER_seedMud(g_matchSeed);
  RMPLAYER_resetAllMud();
  MATCH_start();
  if (!restart) {
    SGSM_chooseWeather();
    System::timingPrint("Audio - Starting");
  }
  System::timingPrint("Should be 0");
  // Commentary awards rating points and sets the play situation whether or
  // not anything is heard, so it starts in every match.
  System::timingPrint("Should be 0 - load bar");
  AiAUDIO_init();
  System::timingPrint("Audio - AiAUDIO_init (done Audio)");
  System::timingPrint("Should be 0 - load bar2");
}

void BE_startMatch(bool restart) {
  BE_prepareMatch(restart);
  BE_clearEndOfMatchWords();
}

// How long the loading screen waits for its movie before the match loads without it.
constexpr std::uint32_t kLoadingMovieWaitMs = 10000;

void BE_showLoadingScreen() {
  ZYMINTEGRATION_Init(1);
  GUI_rebuildFonts();
  const std::int32_t word1 = ZYMHOST_getAllocWord1();
  const std::int32_t word2 = ZYMHOST_getAllocWord2();
  ZYMHOST_setAllocWord1(1280);
  ZYMHOST_setAllocWord2(1280);
  char movie[16];
  // Drawn or not, the choice takes its number from the match's generator, so
  // a headless run draws the same numbers as a drawn one.
  std::snprintf(movie, sizeof movie, "loading/hyt%u", (MATH_simRandom() & 3u) + 1u);
  // The movie's shapes need the graphics library: without a display there is
  // nothing to show. Without a running player nothing is registered.
  if (SGR_isInitialised()) {
    ZymMovie* registered = nullptr;
    ZYM_registerMovie(&registered, movie);
    // A refused movie never becomes ready, and a load that never completes
    // (a file that stops answering) must not hold the match: wait at most
    // a few seconds of real time.
    const std::uint32_t start = port::tickCount();
    while (registered && !ZYM_isLoaded(registered) && !ZYM_loadRefused(registered)) {
      if (port::tickCount() - start > kLoadingMovieWaitMs) {
        std::fprintf(stderr, "Loading screen: \"%s\" did not load in time; the match loads without it\n", movie);
        break;
      }
      ZYM_update(1000);
      ZYMHOST_runPendingLoads();
      SYNCTASK_run(0);
    }
    if (registered && ZYM_isLoaded(registered)) ZYM_loadMovie(movie, "_level0");
    ZYM_releaseMovie(registered);
  }
  ZYMINTEGRATION_Frame(100);
  g_loadingProgressTime = TIMER_ticks();
  ZYMHOST_setAllocWord1(word1);
  ZYMHOST_setAllocWord2(word2);
}

void BE_loadingProgress() {
  const std::uint32_t now = TIMER_ticks();
  if (now - g_loadingProgressTime >= 15) {
    ZYMINTEGRATION_Frame(15);
    g_loadingProgressTime = now;
  }
}

void BE_endOnlineMode() {
  if (configNonZero("ZEPH_MODE") && !FE_armOnlineFlow()) {
    CONFIG_setInt("IS_ONLINE_FLOW", 0);
    CONFIG_setInt("ZEPH_MODE", 0);
  }
}

// --- Match support files -----------------------------------------------------------------

void BE_requestMatchArchives() {
  // The animation data comes up from this archive at every match entry (MATCH_init).
  g_animationArchive = System::loadFile("Animation", "data/cmn/be/moai.viv", 0, true);
  const bool tacticsIcon = configNonZero("RIRIZOVIV/TACTICS_ICON");
  for (SupportFile& file : g_supportFiles) {
    file.data = nullptr;
    if (file.onlyWithTacticsIcon && !tacticsIcon) continue;
    const std::int32_t size = System::AsynchLoader::fileSize(file.name);
    if (size <= 0) continue;
    void* block = System::allocTagged(file.nameSpace, file.name, size, 0, 16, 0);
    if (!block) continue;
    // A refused request would leave the block unfilled: keep the file null.
    if (System::AsynchLoader::requestInto(file.name, block, size, 10, nullptr, nullptr) == 0) {
      MEM_free(block);
      continue;
    }
    file.data = block;
  }
  CAM_loadPresets();
  g_archivesRequested = true;
}

void BE_loadMatchArchives() {
  if (!g_archivesRequested) return;
  System::AsynchLoader::loadAll(nullptr);
  System::AsynchLoader::close();
  const void* setPlays[2] = {nullptr, nullptr};
  std::size_t setPlaySizes[2] = {0, 0};
  for (const SupportFile& file : g_supportFiles) {
    const std::size_t size = file.data ? static_cast<std::size_t>(MEM_blockSize(file.data)) : 0;
    if (std::strcmp(file.name, FORMATION_ARCHIVE_NAME) == 0) FORMATION_loadIndex(file.data, size);
    if (std::strcmp(file.name, "aicpu.big") == 0) CPUAI_setArchive(file.data, size);
    if (std::strcmp(file.name, TACICON_ARCHIVE_NAME) == 0) TACTICSICON_setArchive(file.data, size);
    for (int k = 0; k < 2; ++k)
      if (std::strcmp(file.name, k == 0 ? "setplays.bin" : "setplays.big") == 0) {
        setPlays[k] = file.data;
        setPlaySizes[k] = size;
      }
  }
  SETPLAY_setLibraryFiles(setPlays[0], setPlaySizes[0], setPlays[1], setPlaySizes[1]);
  // The cut-scene scripts and their shot archives.
  for (const SupportFile& file : g_supportFiles) {
    const std::size_t size = file.data ? static_cast<std::size_t>(MEM_blockSize(file.data)) : 0;
    if (std::strcmp(file.name, "data/cmn/be/script.bin") == 0) NIS_setLibraryFile(file.data, size);
    if (std::strcmp(file.name, "data/cmn/be/script.big") == 0) NIS_setShotArchive(file.data, size);
  }
  g_archivesRequested = false;
}

void BE_initSupport() {
  RMCONFIG_setLevel(6);
  FORMATION_createIndex();
  if (g_sketchTable) g_sketchTable->destroy();
  g_sketchTable = System::HASHTABLE::create(200, 0);
  g_sketchCounters[0] = 0;
  g_sketchCounters[1] = 0;
}

void BE_freeMatchArchives() {
  CPUAI_setArchive(nullptr, 0);
  TACTICSICON_setArchive(nullptr, 0);
  NIS_setLibraryFile(nullptr, 0);
  NIS_setShotArchive(nullptr, 0);
  for (SupportFile& file : g_supportFiles) {
    if (file.data) MEM_free(file.data);
    file.data = nullptr;
  }
  if (g_animationArchive) MEM_free(g_animationArchive);
  g_animationArchive = nullptr;
  DB::PELUX::shutdown();
}

void BE_shutdownSupport() {
  SCENEFONT_shutdown();
  SGSM_shutdown();
  AUDIO_releaseModule16();
  CAM_shutdown();
}

void* BE_matchSupportFile(int i) { return i >= 0 && i < MATCH_SUPPORT_FILES ? g_supportFiles[i].data : nullptr; }
const char* BE_matchSupportFileName(int i) {
  return i >= 0 && i < MATCH_SUPPORT_FILES ? g_supportFiles[i].name : nullptr;
}
bool BE_matchArchivesRequested() { return g_archivesRequested; }

void BE_printFinalLine() {
  if (!System::isAutoExitOn() || g_finalPrinted) return;
  g_finalPrinted = true;
  std::int32_t home = 0, away = 0, seconds = 0, stoppage = 0;
  RULES_getScores(&home, &away);
  MATCH_getClock(&seconds, &stoppage);
  PRINT_alert("FINAL %d %d %d-%d clock %d+%d ticks %d seed %u%s\n", MATCHROSTER_getSide(0)->teamId,
              MATCHROSTER_getSide(1)->teamId, home, away, seconds, stoppage, g_clock.frameCounter, g_matchSeed,
              BE_headlessLinkNames().c_str());
  PRINT_alert("%s", STATS_summaryText().c_str());
  PRINT_alert("FORMATIONS home %d away %d\n", TEAM_formationSwitches(0), TEAM_formationSwitches(1));
}

// --- Main flow ---------------------------------------------------------------------------

namespace System {

bool isFrontEndActive() { return g_feRunning; }
void setFrontEndActive(bool running) { g_feRunning = running; }

void startOnlineLobbyFlow() {
  g_onlineFlowFinished = false;
  const auto callback = reinterpret_cast<std::intptr_t>(&FE_onLobbyFlowDone);
  COMM_control(46, callback, 2);
  COMM_control(46, callback, 3);
}

std::int32_t getPatchVersion() { return CONFIG_getInt("PATCH_VERSION"); }

std::int32_t gameCounter() { return g_gameCounter; }

void runGame(int argc, const char* const* argv) {
  DB::PELUX::setAllocationFlags(0);
  init(argc, argv);
  BE_installMatchServices();
  System::applyStartupOptions();
  BE_requestMatchArchives();
  FE_init();
  AICMD_alloc();
  AICMD_open();
  BE_initSupport();
  DB::PELUX::setAllocationFlags(MEM_FROM_TOP);
  AUDIO_init();
  COMMENTARY_createTimers();
  if (CONFIG_getInt("COMM_DIRECT_CONNECT") == 1) COMM_control(50, 0, 0);
  if (CONFIG_getInt("LAUNCH_ZEPH") == 1) MM_connect();
  for (;;) {
    ++g_gameCounter;
    PRINT_alert("\n*****\n* Entering Game: %i\n*****\n", g_gameCounter);
    memoryLogLabel("FE_ENTER");
    FE_enter();
    const bool quit = FE_loop();
    FE_leave();
    if (quit) break;
    if (configNonZero("SKIP_BE")) continue;
    memoryLogLabel("BE_ENTER");
    BE_enter();
    if (CONFIG_getInt("OPTIONS/GAMEMODE") == 1) BE_beginAttract();
    const bool quitFromMatch = BE_matchLoop();
    PRINT_alert("* Match loop ends: exit code %i, game mode %i\n", static_cast<int>(BE_exitCode()),
                static_cast<int>(CONFIG_getInt("OPTIONS/GAMEMODE")));
    BE_printFinalLine();
    if (BE_headlessCompetition()) BE_headlessCompetitionMatchEnded();
    if (BE_headlessLink()) BE_headlessLinkMatchEnded();
    if (System::autoExitDueAtMatchEnd()) {
      System::endMemoryLog();
      System::autoExitNow();
    }
    memoryLogLabel("BE_LEAVE");
    BE_leave();
    if (quitFromMatch) break;
  }
  FE_shutdown();
  BE_shutdownSupport();
  COMMENTARY_destroyTimers();
  AUDIO_shutdown();
  AICMD_free();
  BE_freeMatchArchives();
  exit();
}

}  // namespace System
