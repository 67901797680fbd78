// Stand-in bodies for the director's unbuilt neighbours (see the header). No
// popup is shown.
#include "present/standin_director_deps.h"

void GUI::PopupManager::show(std::int32_t, const void*) {}
void GUI::PopupManager::clearAll() {}
void GUI::PopupManager::reset() {}
void game_popup() {}

void RMPARTICLES_setRestartFlag(std::int32_t) {}
void FEREPLAY_enterReplayScreen() {}
