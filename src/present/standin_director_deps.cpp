// Stand-in bodies for the director's neighbours (see the header). No replay is recorded or
// played, no transition or popup is shown; the in-game menus answer at once.
#include "present/standin_director_deps.h"

#include "match/matchevent.h"
#include "match/records.h"
#include "platform/calllog.h"
#include "present/director_state.h"

namespace {

void answerMenu(int, const void* payload) {
  std::int32_t words[5] = {};
  if (payload) words[0] = *static_cast<const std::int32_t*>(payload);
  calllog::recordf("INGAMEMENU continue %d", words[0]);
  MATCHEVENT_broadcast(163, words, static_cast<int>(sizeof words));
}
}  // namespace




void TRANSITION_play(std::int32_t, std::int32_t, float) {}
void TRANSITION_playDefault(std::int32_t, float) {}
std::int32_t TRANSITION_getFrameCount() { return -1; }

void GUI::PopupManager::show(std::int32_t, const void*) {}
void GUI::PopupManager::clearAll() {}
void GUI::PopupManager::reset() {}
void game_popup() {}

void RMPARTICLES_setRestartFlag(std::int32_t) {}
void FEREPLAY_enterReplayScreen() {}
void ZYMINTEGRATION_SetActive(std::int32_t) {}


std::int32_t SETPLAY_getManagerState() { return 0; }
bool SETPLAY_isSetPlayChosen() { return false; }
std::int32_t SETPLAY_zoneForSpot(const float*) { return 0; }
bool SETPLAY_acceptsSpot(const float*) { return false; }
std::int32_t SETPLAY_profileOption(const void*, std::int32_t, std::int32_t) { return -1; }

// No star table in the database yet: nobody is a star.
const std::int32_t* CHOREO_starPlayers() {
  static const std::int32_t kNone[CHOREO_STAR_PLAYERS] = {};
  return kNone;
}

void INGAMEMENU_registerListeners() { MATCHEVENT_register(162, 20, answerMenu); }
