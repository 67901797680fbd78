// Stand-ins for the particle renderer's pass switches that the cut-scene
// engine sets, until the particle module exists. Each keeps its production
// name and holds the value it was given, so the engine's saving and restoring
// can be watched.
#pragma once

#include <cstdint>

void RMPARTICLES_enablePass1Layers(std::int32_t on);
void RMPARTICLES_enablePass2(std::int32_t on);
std::int32_t RMPARTICLES_pass1Layers();
std::int32_t RMPARTICLES_pass2();

// Back to the start-up values (tests).
void STANDIN_SCENE_reset();
