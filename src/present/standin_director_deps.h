// Stand-ins for what the director calls of subsystems not built yet: screen
// transitions (the scene), the effects'
// restart flag (the particle renderer) and the front end's replay screen. Each is named as its own module will
// name it; the bodies keep just enough state for the director to run a whole
// match headless.
#pragma once

#include <cstdint>

// --- Transitions, effects, front end -----------------------------------------
void TRANSITION_play(std::int32_t type, std::int32_t side, float speed);
void TRANSITION_playDefault(std::int32_t type, float speed);
// Frames of the running transition, -1 none.
std::int32_t TRANSITION_getFrameCount();

void RMPARTICLES_setRestartFlag(std::int32_t flag);
void FEREPLAY_enterReplayScreen();
