// Stand-ins for the scene services the cut-scene engine sets, until the
// scene's own modules exist: the card and flag switches of the 25 figure records, the screen-effect parameter slots and the particle pass
// switches. Each keeps its production name and holds the value it was given,
// so the engine's saving and restoring can be watched.
#pragma once

#include <cstdint>

constexpr int SCENE_FIGURES = 25;

// The card and flag switches of one figure record of the scene variables.
struct SceneFigureFlags {
  std::int32_t bRedCardLeft;
  std::int32_t bRedCardRight;
  std::int32_t bYellowCardLeft;
  std::int32_t bYellowCardRight;
  std::int32_t bFlagLeft;
  std::int32_t bFlagRight;
};
// player[0] .. player[24] of the scene variables (the switches the engine uses).
SceneFigureFlags* WV_figureFlags(int figure);

// The kit swaps and the height-scaling switch are the figure module's.
#include "scene/modules/rmplayer.h"

// The fixed light block is the lighting module's.
#include "scene/modules/lighting.h"

// The screen-effect parameters are the renderer's (SGR_setScreenEffectParam).
#include "scene/core/sgr.h"

void RMPARTICLES_enablePass1Layers(std::int32_t on);
void RMPARTICLES_enablePass2(std::int32_t on);
std::int32_t RMPARTICLES_pass1Layers();
std::int32_t RMPARTICLES_pass2();

// Back to the start-up values (tests).
void STANDIN_SCENE_reset();
