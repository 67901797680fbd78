// The in-match pages' data: the title of the pause page (teams, score, camera
// and the practice settings).
#include <cstdint>

#include "audio/audio_system.h"
#include "frontend/fe_tables.h"
#include "match/roster.h"
#include "match/rules.h"
#include "platform/config.h"
#include "present/camera_core.h"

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

}  // namespace
