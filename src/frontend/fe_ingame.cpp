// The hand-over between the menus and the match and the commands of the
// in-match pages (see fe_ingame.h).
#include "frontend/fe_ingame.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "db/profiles.h"
#include "frontend/fe_online.h"
#include "frontend/fe_popups.h"
#include "frontend/fe_shell.h"
#include "frontend/fe_tables.h"
#include "match/match.h"
#include "match/matchevent.h"
#include "online/gamelink/gamelink.h"
#include "platform/config.h"
#include "platform/inputcmd.h"
#include "platform/print.h"
#include "present/cutscene_engine.h"
#include "present/director.h"
#include "present/replay_recorder.h"
#include "scene/core/sgr.h"
#include "uihost/integration.h"
#include "zym/player.h"

System::KovaString FE_nextPage;

namespace {

InGameScreenState g_state{};
bool g_firstEntry = true;
// A menu page is over the match (opened and not yet closed).
bool g_menuShown = false;
std::int32_t g_quitMarks[2] = {0, 0};
// The page the menus open after the match (a competition's central menu),
// kept while an in-match page uses FE_nextPage.
System::KovaString g_afterMatchPage;

// Input-system commands: the input mode (0 menus, 2 match) and the machine
// whose input drives the menus.
constexpr std::int32_t kInputMode = 8;
constexpr std::int32_t kSetMenuMachine = 11;
constexpr std::int32_t kMenuMachine = 12;
// Game-link commands: disconnect, the local machine, the checkpoint.
constexpr std::int32_t kLinkDisconnect = 9;
constexpr std::int32_t kLinkLocalMachine = 11;
constexpr std::int32_t kLinkCheckpoint = 24;

constexpr std::int32_t kExitContinue = 2;
constexpr std::int32_t kExitAbandon = 3;
constexpr std::int32_t kExitRestart = 6;

bool configSet(const char* key) { return CONFIG_getInt(key) != 0; }
bool networked() { return configSet("IS_ONLINE_FLOW") || configSet("FORCE_ONLINE_BE_MODE"); }
bool headless() { return CONFIG_getInt("SKIP_FE") == 1; }

void setExitCode(std::int32_t code) {
  if (FE_shell().setExitCode) FE_shell().setExitCode(code);
}

void raiseClose(std::int32_t controller = 0) {
  PauseEventPayload words{g_state.last.kind, 0, 0, 0, controller};
  MATCHEVENT_broadcast(FE_EVENT_MENU_CLOSE, &words, static_cast<int>(sizeof words));
}

std::int32_t localMachine() { return static_cast<std::int32_t>(COMM_control(kLinkLocalMachine, 0, 0)); }
std::int32_t menuMachine() { return static_cast<std::int32_t>(INPUTSYS_control(kMenuMachine, nullptr, 0)); }

void menusToLocalMachine() { INPUTSYS_control(kSetMenuMachine, nullptr, localMachine()); }

void markQuit(std::int32_t machine) {
  if (machine >= 0 && machine < 2) g_quitMarks[machine] = 1;
}

// The common end of every way out of a networked match.
void leaveNetworkedMatch() {
  setExitCode(kExitAbandon);
  COMM_control(kLinkDisconnect, 0, 0);
  menusToLocalMachine();
  raiseClose();
}

const char* pageForKind(std::int32_t kind) {
  switch (kind) {
    case 0:
    case 7:
      return configSet("PRACTICE_MODE") ? "pause/B3a_pse" : "pause/B1_pause";
    case 1:
      return "pause/B1_pause";
    case 2:
      return "pause/B14a_drw";
    case 3:
      return networked() ? "pause/B14de_ol" : "pause/B14b_fnl";
    case 4:
      return nullptr;
    case 5:
      return "online/70_ps2";
    case 6:
      return configSet("ONLINE_NOTIFY_ON_OOS") ? "online/71_ps2" : "online/70_ps2";
    default:
      return "pause/B1_pause";
  }
}

// Without a front end no page runs: each menu is answered as its default
// button would answer it.
void answerAtOnce(std::int32_t kind) {
  if (kind == FE_MENU_FULL_TIME)
    GUI::gameCommand("game_final", "continue");
  else if (kind == 2)
    GUI::gameCommand("game_draw", "golden");
  else
    GUI::gameCommand("game_resume", "");
}

// Whether the page's movie is in the data set (a person can only answer a
// page that is there).
bool pageAvailable(const char* page) {
  if (!page || !*page || !FE_shell().fileExists) return false;
  const char* folder = CONFIG_getString("FE_DIR");
  char path[512];
  std::snprintf(path, sizeof path, "%s%s.big", folder ? folder : "", page);
  return FE_shell().fileExists(path);
}

void openMenu() {
  const std::int32_t kind = g_state.last.kind;
  if (kind == FE_MENU_FULL_TIME && networked()) {
    COMM_control(kLinkDisconnect, 0, 0);
    menusToLocalMachine();
    FEONLINE_matchEnded();
  }
  if (kind == 6 && configSet("IS_ONLINE_FLOW")) COMM_control(kLinkDisconnect, 0, 0);
  const char* page = pageForKind(kind);
  if (page && !g_menuShown) g_afterMatchPage = FE_nextPage;
  if (page) FE_nextPage.assign(page);
  // A page that cannot be shown (no front end, or its movie is not in the
  // data set) is answered at once, before anything opens: the match is not
  // held, its input not taken and its replay not paused, and nothing is left
  // for the menus to open.
  if (headless() || !pageAvailable(FE_nextPage.c_str())) {
    if (page) FE_nextPage = g_afterMatchPage;
    answerAtOnce(kind);
    return;
  }
  g_menuShown = true;
  const FeShellServices& shell = FE_shell();
  if (shell.markReplayEntered) shell.markReplayEntered();
  if (REP_isRecording()) {
    REP_setRecordingPaused(1);
    g_state.recordingPaused = true;
  }
  SGR_flushTextureCache();
  INPUTSYS_control(kInputMode, nullptr, 0);
  GUI::PopupManager::reset();
  ZYMINTEGRATION_SetActive(1);
  ZYM_loadMovie("global", "_level0");
}

// Closing a menu that was shown gives the match back its input and stepping.
void closeMenu() {
  if (!g_menuShown) return;
  g_menuShown = false;
  if (FE_textEquals(FE_nextPage, "")) FE_nextPage = g_afterMatchPage;
  g_afterMatchPage.assign("");
  INPUTSYS_control(kInputMode, nullptr, 2);
  // The root's page goes with it: a page left in its level would go on taking
  // the match's keys (a pass press would answer the pause page's Resume).
  ZYM_loadMovie("", "_level0");
  ZYM_loadMovie("", "_level1");
  ZYM_loadMovie("", "_level8");
  ZYMINTEGRATION_SetActive(0);
  if (!configSet("PRACTICE_MODE")) {
    INPUTSEL_updateFromInput();
    INPUTSEL_assignControlSlots(true);
    INPUTSEL_handleButtons();
  }
  if (FE_shell().clearReplayEntered) FE_shell().clearReplayEntered();
  if (g_state.recordingPaused) {
    REP_setRecordingPaused(0);
    g_state.recordingPaused = false;
  }
  COMM_control(kLinkCheckpoint, 0, 0);
}

// --- Commands ---------------------------------------------------------------------

void gameStart(const GUI::UrlParams&) {
  if (FE_shell().setFrontEndActive) FE_shell().setFrontEndActive(false);
}
FE_COMMAND("game_start", gameStart);

void gameRestart(const GUI::UrlParams&) {
  raiseClose(g_state.last.controller);
  setExitCode(kExitRestart);
}
FE_COMMAND("game_restart", gameRestart);

void gameQuit(const GUI::UrlParams&) {
  markQuit(menuMachine());
  CHOREO_cancelExitCountdown();
  leaveNetworkedMatch();
}
FE_COMMAND("game_quit", gameQuit);

void gameOtherQuit(const GUI::UrlParams&) {
  g_state.savedMenuMachine = menuMachine();
  COMM_control(kLinkDisconnect, 0, 0);
  menusToLocalMachine();
  CHOREO_cancelExitCountdown();
}
FE_COMMAND("game_other_quit", gameOtherQuit);

void gameForfeitYes(const GUI::UrlParams&) {
  markQuit(g_state.savedMenuMachine);
  leaveNetworkedMatch();
}
FE_COMMAND("game_forfeit_yes", gameForfeitYes);

void gameForfeitNo(const GUI::UrlParams&) { leaveNetworkedMatch(); }
FE_COMMAND("game_forfeit_no", gameForfeitNo);

void gameDisconnect(const GUI::UrlParams&) {
  if (CONFIG_getInt("ZEPH_MODE") == 1) markQuit(g_state.savedMenuMachine);
  PRINT_debugOutput("exiting on disconnect\n");
  leaveNetworkedMatch();
}
FE_COMMAND("game_disconnect", gameDisconnect);

void gameOos(const GUI::UrlParams&) {
  PRINT_debugOutput("exiting on oos\n");
  leaveNetworkedMatch();
}
FE_COMMAND("game_oos", gameOos);

bool valueIs(const GUI::UrlParams& params, const char* key, const char* text) {
  const char* value = params.getString(key);
  return value && strcasecmp(value, text) == 0;
}

void gameDraw(const GUI::UrlParams& params) {
  if (valueIs(params, "game_draw", "golden")) {
    MATCH_applySettings(5);
  } else if (valueIs(params, "game_draw", "shootout")) {
    MATCH_setNextPeriod(4);
    MATCH_applySettings(2);
  }
  raiseClose();
}
FE_COMMAND("game_draw", gameDraw);

void gameFinal(const GUI::UrlParams& params) {
  if (valueIs(params, "game_final", "continue")) {
    setExitCode(kExitContinue);
    raiseClose();
  } else if (valueIs(params, "game_final", "replaymatch")) {
    raiseClose();
    setExitCode(kExitRestart);
  }
}
FE_COMMAND("game_final", gameFinal);

// v + d kept within 32 bits (the page's numbers are data).
std::int32_t offset(std::int32_t v, std::int32_t d) {
  const std::int64_t sum = static_cast<std::int64_t>(v) + d;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
}

// The practice settings the pause page of a practice sends back.
void applyPracticeSettings(const GUI::UrlParams& params) {
  if (configSet("PRACTICEMODEFIRSTTIME")) {
    NIS_abort();
    NIS_standActors();
  }
  const std::int32_t users = offset(params.getInt("user_count"), -1);
  const std::int32_t cpus = offset(params.getInt("cpu_count"), -1);
  const char* mode = params.getString("mode");
  const char* location = params.getString("location");
  const bool onLocation = location && *location && params.getIntAfterFirst("location") == 2157;
  const std::int32_t location2 = offset(params.getInt("location2"), -1);
  if (params.getInt("has_changed") == 0) return;
  CONFIG_setInt("PRACTICE_PLAYERS", users);
  CONFIG_setInt("PRACTICE_PLAYERS_CPU", cpus);
  if (mode && std::strcmp(mode, "$9831") == 0)
    CONFIG_setInt("PRACTICE_MODE", 1);
  else if (mode && std::strcmp(mode, "$10738") == 0)
    CONFIG_setInt("PRACTICE_MODE", onLocation ? 4 : 3);
  else if (mode && std::strcmp(mode, "$10739") == 0)
    CONFIG_setInt("PRACTICE_MODE", offset(location2, 5));
  else if (mode && std::strcmp(mode, "$10740") == 0)
    CONFIG_setInt("PRACTICE_MODE", offset(location2, 11));
  CONFIG_setInt("PRACTICEMODEFIRSTTIME", 0);
  setExitCode(kExitRestart);
}

void gameResume(const GUI::UrlParams& params) {
  if (configSet("PRACTICE_MODE")) applyPracticeSettings(params);
  if (g_state.last.controller != 0) MATCHEVENT_broadcast(FE_EVENT_CONTROLLERS_CHANGED);
  raiseClose();
}
FE_COMMAND("game_resume", gameResume);

void gameMainMenuWhichSub(const GUI::UrlParams& params) { g_state.lastSubMenu = params.getInt("submenu"); }
FE_COMMAND("game_main_menu_which_sub", gameMainMenuWhichSub);

// --- 3D controls -------------------------------------------------------------------

// The picture-in-picture control: the renderer's second viewport takes the
// control's rectangle (screen pixels, as every 3D control receives it). The
// renderer keeps a viewport at least 32 pixels each way; a rectangle whose
// corner or size is not a finite number is left alone.
constexpr std::int32_t kPictureViewport = 1;

void pictureInPicture(float left, float top, float right, float bottom) {
  const float width = right - left, height = bottom - top;
  if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(left) || !std::isfinite(top)) return;
  SGR_setViewportRect(kPictureViewport, width, height, left, top);
}
GUI_REGISTER_THREED("3d_picinpic", pictureInPicture);

// --- Data ----------------------------------------------------------------------------

void dataMainMenuWhichSub(System::KovaString& reply, const GUI::UrlParams&) {
  GUI_replyAddNamedInt(reply, "previousSubMenu", g_state.lastSubMenu);
}
FE_DATA("data_main_menu_which_sub", dataMainMenuWhichSub);

void getUnpluggedController(System::KovaString& reply, const GUI::UrlParams&) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(g_state.last.controller));
  reply.assign(text);
}
FE_DATA("get_unplugged_controller", getUnpluggedController);

void gameState(System::KovaString& reply, const GUI::UrlParams&) {
  if (g_firstEntry && CONFIG_getInt("SKIP_TITLE") == 1) {
    if (GUI::Profile* profile = GUI::ProfileManager::instance()->current()) {
      profile->setOptionB(13);
      profile->setOptionA(1);
    }
    g_firstEntry = false;
  }
  reply.assign("");
  if (!g_firstEntry || CONFIG_getInt("SKIP_FE") == 1) {
    if (FE_shell().isFrontEndActive && FE_shell().isFrontEndActive() && configSet("ZEPH_MODE"))
      FE_nextPage.assign("friendly/08_ss");
    if (FE_textEquals(FE_nextPage, "")) {
      CONFIG_setInt("PRACTICE_MODE", 0);
      reply.assign("main/01_main");
    } else {
      reply = FE_nextPage;
      FE_nextPage.assign("");
    }
  }
  if (g_firstEntry && CONFIG_getInt("SKIP_FE") != 1 && CONFIG_getInt("QUICK_ONLINE") == 1)
    reply.assign("online/01_login");
  g_firstEntry = false;
}
FE_DATA("game_state", gameState);

}  // namespace

const InGameScreenState& FE_inGameState() { return g_state; }

void FE_registerPauseListener() {
  MATCHEVENT_register(FE_EVENT_MENU_OPEN, static_cast<int>(sizeof(PauseEventPayload)), FE_onPauseEvent);
  MATCHEVENT_register(FE_EVENT_MENU_CLOSE, static_cast<int>(sizeof(PauseEventPayload)), FE_onPauseEvent);
  g_state.recordingPaused = false;
  GUI::PopupManager::beginMatch();
}

void FE_onPauseEvent(int id, const void* payload) {
  g_state.last.kind = MATCHEVENT_payloadWord(payload, 0);
  g_state.last.pausesUsed = MATCHEVENT_payloadWord(payload, 1);
  g_state.last.pausesTotal = MATCHEVENT_payloadWord(payload, 2);
  g_state.last.pausingSide = MATCHEVENT_payloadWord(payload, 3);
  g_state.last.controller = MATCHEVENT_payloadWord(payload, 4);
  if (id == FE_EVENT_MENU_OPEN)
    openMenu();
  else if (id == FE_EVENT_MENU_CLOSE)
    closeMenu();
}

const char* FE_lastMenuPage() {
  const char* page = pageForKind(g_state.last.kind);
  return page ? page : "pause/B1_pause";
}

bool FE_textEquals(const System::KovaString& string, const char* text) {
  const std::size_t length = text ? std::strlen(text) : 0;
  return static_cast<std::size_t>(string.length()) == length &&
         (length == 0 || std::memcmp(string.c_str(), text, length) == 0);
}

std::int32_t FE_matchQuitMark(std::int32_t machine) {
  return machine >= 0 && machine < 2 ? g_quitMarks[machine] : 0;
}
void FE_setMatchQuitMark(std::int32_t machine, std::int32_t mark) {
  if (machine >= 0 && machine < 2) g_quitMarks[machine] = mark;
}

void FE_resetInGameScreens() {
  g_state = InGameScreenState{};
  g_firstEntry = true;
  g_menuShown = false;
  g_quitMarks[0] = g_quitMarks[1] = 0;
  FE_nextPage.assign("");
  g_afterMatchPage.assign("");
}
