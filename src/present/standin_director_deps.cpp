// Stand-in bodies for the director's unbuilt neighbours (see the header). No
// transition is shown.
#include "present/standin_director_deps.h"

void TRANSITION_play(std::int32_t, std::int32_t, float) {}
void TRANSITION_playDefault(std::int32_t, float) {}
std::int32_t TRANSITION_getFrameCount() { return -1; }


void RMPARTICLES_setRestartFlag(std::int32_t) {}
void FEREPLAY_enterReplayScreen() {}
