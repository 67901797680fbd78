// Stand-in bodies for the director's unbuilt neighbours (see the header). No
// transition or popup is shown; the in-game menus answer at once.
#include "present/standin_director_deps.h"

#include "match/matchevent.h"
#include "platform/calllog.h"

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

void INGAMEMENU_registerListeners() { MATCHEVENT_register(162, 20, answerMenu); }
