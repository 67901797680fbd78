// The in-match pages' data: the title of the pause page (teams, score, camera
// and the practice settings), the match facts (both sides' statistics, the
// bookings and the goals by minute), the pause of a networked match (who
// paused, the pauses left, the quit page, the time left) and the camera
// choice. Only the camera command changes anything.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "audio/audio_system.h"
#include "frontend/fe_ingame.h"
#include "frontend/fe_tables.h"
#include "frontend/fe_text.h"
#include "match/roster.h"
#include "match/rules.h"
#include "match/stats.h"
#include "online/gamelink/gamelink.h"
#include "platform/config.h"
#include "platform/inputcmd.h"
#include "platform/print.h"
#include "present/camera_core.h"
#include "present/director.h"

namespace {

// The practice settings the title shows, decoded from the practice mode that
// the practice pause page wrote.
struct PracticeTitle {
  std::int32_t mode, location, location2;
};
PracticeTitle practiceTitle(std::int32_t p) {
  if (p == 3) return {1, 0, 1};
  if (p == 4) return {1, 1, 1};
  if (p >= 5 && p <= 10) return {2, 0, p - 4};
  if (p >= 11 && p <= 16) return {3, 0, p - 10};
  return {0, 0, 1};
}

// The counts are shown from 1; the largest stays as it is.
std::int32_t plusOne(std::int32_t v) { return v == INT32_MAX ? v : v + 1; }

void dataPauseTitle(System::KovaString& reply, const GUI::UrlParams&) {
  const MatchRoster::Side* home = MATCHROSTER_getSide(0);
  const MatchRoster::Side* away = MATCHROSTER_getSide(1);
  GUI_replyAddNamedStr(reply, "home_name", home->teamTextB);
  GUI_replyAddNamedStr(reply, "away_name", away->teamTextB);
  GUI_replyAddNamedStr(reply, "home_full_name", home->teamTextA);
  GUI_replyAddNamedStr(reply, "away_full_name", away->teamTextA);
  std::int32_t homeGoals = 0, awayGoals = 0;
  RULES_getScores(&homeGoals, &awayGoals);
  GUI_replyAddNamedInt(reply, "home_score", homeGoals);
  GUI_replyAddNamedInt(reply, "away_score", awayGoals);
  const std::int32_t camera = CAM_getType();
  GUI_replyAddNamedInt(reply, "game_camera", camera);
  GUI_replyAddNamedInt(reply, "camera_height", CAM_getHeightLevel(camera));
  GUI_replyAddNamedInt(reply, "camera_zoom", CAM_getZoomLevel(camera));
  const PracticeTitle practice = practiceTitle(CONFIG_getInt("PRACTICE_MODE"));
  GUI_replyAddNamedInt(reply, "practice_mode", practice.mode);
  GUI_replyAddNamedInt(reply, "practice_user_count", plusOne(CONFIG_getInt("PRACTICE_PLAYERS")));
  GUI_replyAddNamedInt(reply, "practice_cpu_count", plusOne(CONFIG_getInt("PRACTICE_PLAYERS_CPU")));
  GUI_replyAddNamedInt(reply, "practice_location", practice.location);
  GUI_replyAddNamedInt(reply, "practice_location2", practice.location2);
  AUDIO_pauseMatch();
}
FE_DATA("data_pause_title", dataPauseTitle);

// --- Match facts ------------------------------------------------------------------------

void addSideFacts(System::KovaString& reply, int side) {
  const char* const column = side == 0 ? "home" : "away";
  const SideStatistics& s = g_statistics.sides[side];
  auto add = [&](const char* row, std::int32_t value) {
    char key[48];
    std::snprintf(key, sizeof key, "pm_stats_%s_%s", column, row);
    GUI_replyAddNamedInt(reply, key, value);
  };
  add("goals", static_cast<std::int32_t>(g_statistics.scores[side]));
  add("totalshots", s.shots);
  add("shotsontarget", s.shotsOnTarget);
  char tackles[32];
  std::snprintf(tackles, sizeof tackles, "pm_stats_%s_tackles", column);
  GUI_replyAddUShort(reply, System::KovaString(tackles), s.tacklesMade);
  add("fouls", s.fouls);
  add("bookings", s.bookings);
  add("corners", s.corners);
  add("offsides", s.offsides);
  add("passing", STATS_getPassPercent(side));
  add("possesion", STATS_getPossessionPercent(side));
}

// One numbered entry of the booking or goal list: shirt number, surname and
// team of the player's roster slot (an id not in the side's roster reads its
// first slot), and the minute.
void addListEntry(System::KovaString& reply, const char* prefix, std::int32_t index, std::uint8_t flags,
                  std::int32_t playerId, std::uint16_t seconds) {
  const int side = flags & 1;
  const MatchRoster::Slot* slot = MATCHROSTER_findSlot(side, playerId);
  char key[32];
  auto keyOf = [&](const char* field) {
    std::snprintf(key, sizeof key, "%s%s", prefix, field);
    return key;
  };
  GUI_replyAddIndexedInt(reply, index, keyOf("Num"), slot->values[0]);
  GUI_replyAddIndexedStr(reply, index, keyOf("Name"), slot->names[2]);
  GUI_replyAddIndexedStr(reply, index, keyOf("Team"), MATCHROSTER_getSide(side)->teamTextB);
  GUI_replyAddIndexedStr(reply, index, keyOf("Time"), GUI_minuteString(seconds));
}

void dataMatchFacts(System::KovaString& reply, const GUI::UrlParams&) {
  addSideFacts(reply, 0);
  addSideFacts(reply, 1);
  GUI_replyAddNamedStr(reply, "pm_stats_home_name", MATCHROSTER_getSide(0)->teamTextB);
  GUI_replyAddNamedStr(reply, "pm_stats_away_name", MATCHROSTER_getSide(1)->teamTextB);
  const std::int32_t bookings = std::clamp(g_statistics.cardCount, 0, STATS_CARD_LOG);
  GUI_replyAddNamedInt(reply, "bookTotal", bookings);
  for (std::int32_t i = 0; i < bookings; ++i) {
    const CardEntry& card = g_statistics.cardLog[i];
    GUI_replyAddIndexedInt(reply, i + 1, "bookCard", ((card.flags >> 1) & 1) + 1);
    addListEntry(reply, "book", i + 1, card.flags, card.playerId, card.seconds);
  }
  const std::int32_t goals = std::clamp(g_statistics.goalCount, 0, STATS_GOAL_LOG);
  GUI_replyAddNamedInt(reply, "goalTotal", goals);
  for (std::int32_t i = 0; i < goals; ++i) {
    const GoalEntry& goal = g_statistics.goalLog[i];
    addListEntry(reply, "goal", i + 1, goal.flags, goal.playerId, goal.seconds);
  }
}
FE_DATA("data_matchfacts", dataMatchFacts);

// --- Networked pause --------------------------------------------------------------------

// Game-link command: this machine's number; input command: the machine that
// drives the menus.
constexpr std::int32_t kLinkLocalMachine = 11;
constexpr std::int32_t kMenuMachine = 12;

bool configSet(const char* key) { return CONFIG_getInt(key) != 0; }
bool networked() { return configSet("IS_ONLINE_FLOW") || configSet("FORCE_ONLINE_BE_MODE"); }
std::int32_t localMachine() { return static_cast<std::int32_t>(COMM_control(kLinkLocalMachine, 0, 0)); }
bool holdsMenus() { return INPUTSYS_control(kMenuMachine, nullptr, 0) == localMachine(); }

void dataPauseOnline(System::KovaString& reply, const GUI::UrlParams&) {
  const std::int32_t localSide = INPUTSEL_sideOfMachine(localMachine());
  const PauseEventPayload& pause = FE_inGameState().last;
  const std::int32_t online = networked() ? 1 : 0;
  // The pauses left of the side that paused (the event carries used and total).
  const std::int32_t remain = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(static_cast<std::int64_t>(pause.pausesTotal) - pause.pausesUsed, INT32_MIN, INT32_MAX));
  const std::int32_t ownPause = pause.pausingSide == (localSide == 1 ? 1 : 0) ? 1 : 0;
  const std::int32_t visible = configSet("ONLINE_ALWAYS_SHOW_PAUSE") || localSide == 2 ? 1 : ownPause;
  GUI_replyAddNamedInt(reply, "Onlineplay", online);
  GUI_replyAddNamedInt(reply, "Pause_remain", remain);
  GUI_replyAddNamedInt(reply, "Pause_total", pause.pausesTotal);
  GUI_replyAddNamedInt(reply, "Pause_visible", visible);
  static const char* const kControl[3] = {"LEFT", "RIGHT", "MIDDLE"};
  char text[320];
  std::snprintf(text, sizeof text,
                "ONLINE PAUSE DATA:\nOnlineplay     %i\nPause_remain   %i\nPause_total    %i\nPause_visible  %i\n"
                "localSide      %i\nlocal control  %s\n",
                online, remain, pause.pausesTotal, ownPause, localSide,
                kControl[localSide >= 0 && localSide <= 2 ? localSide : 2]);
  PRINT_debugOutput(text);
}
FE_DATA("data_pause_online", dataPauseOnline);

void dataQuitOnline(System::KovaString& reply, const GUI::UrlParams&) {
  GUI_replyAddNamedInt(reply, "online_mode", CONFIG_getInt("IS_ONLINE_FLOW"));
  GUI_replyAddNamedInt(reply, "online_quit_local", holdsMenus() ? 1 : 0);
}
FE_DATA("data_quit_online", dataQuitOnline);

void dataTimerOnline(System::KovaString& reply, const GUI::UrlParams&) {
  GUI_replyAddNamedInt(reply, "timer_value", CHOREO_getExitCountdownSeconds());
}
FE_DATA("data_timer_online", dataTimerOnline);

// --- Camera -------------------------------------------------------------------------------

// The camera keeps its settings within its range; the options keep what was
// chosen.
void gameCamera(const GUI::UrlParams& params) {
  if (networked() && !holdsMenus()) return;
  const std::int32_t type = params.getInt("game_camera");
  CAM_setType(type);
  CONFIG_setInt("OPTIONS/CAMERA", type);
  const std::int32_t height = params.getInt("height");
  CAM_setHeightLevel(type, height);
  CONFIG_setInt("OPTIONS/CAMERA_HEIGHT", height);
  const std::int32_t zoom = params.getInt("zoom");
  CAM_setZoomLevel(type, zoom);
  CONFIG_setInt("OPTIONS/CAMERA_ZOOM", zoom);
}
FE_COMMAND("game_camera", gameCamera);

}  // namespace
