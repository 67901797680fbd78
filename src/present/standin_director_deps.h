// Stand-ins for what the director calls of subsystems not built yet: screen
// transitions and popups (the scene and the menu player), the effects'
// restart flag (the particle renderer) and the front end's replay screen. Each is named as its own module will
// name it; the bodies keep just enough state for the director to run a whole
// match headless.
#pragma once

#include <cstdint>

// --- Transitions, popups, effects, front end -----------------------------------------
void TRANSITION_play(std::int32_t type, std::int32_t side, float speed);
void TRANSITION_playDefault(std::int32_t type, float speed);
// Frames of the running transition, -1 none.
std::int32_t TRANSITION_getFrameCount();

namespace GUI {
struct PopupManager {
  static void show(std::int32_t kind, const void* data);
  static void clearAll();
  static void reset();
};
}  // namespace GUI
void game_popup();

void RMPARTICLES_setRestartFlag(std::int32_t flag);
void FEREPLAY_enterReplayScreen();
