// Stand-ins for what the director calls of subsystems not built yet: popups
// (the menu player), the effects' restart flag (the particle renderer) and the front end's replay screen. Each is named as its own module will
// name it; the bodies keep just enough state for the director to run a whole
// match headless.
#pragma once

#include <cstdint>

// --- Popups, effects, front end -----------------------------------------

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
