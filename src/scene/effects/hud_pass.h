// The player-indicator pass: what the match's indicator queue asks the HUD to
// draw this frame, as a list of element draws (the element, where it is placed
// and its four arguments), and the edge arrow's place for a point off screen.
// Pure functions of their inputs, so that the cases can be tested without a
// renderer; RMINDICATOR_render draws the list.
#pragma once

#include <cstdint>
#include <vector>

#include "match/indicators.h"
#include "scene/effects/hud_layout.h"

constexpr int HUD_PASS_FIGURES = 25;

struct HudPassFigure {
  bool present = false;  // a figure shows this player
  bool visible = false;  // drawn this frame
  float world[3] = {};   // his position
  std::int32_t teamSide = 0;         // 0 home, 1 away
  std::int32_t attackDirection = 0;  // his team's attacking direction
};

struct HudPassInputs {
  const PitchIndicator* entries = nullptr;
  int count = 0;
  HudPassFigure figures[HUD_PASS_FIGURES];
  bool live = false;  // play is live (the indicators-allowed switch)
  std::int32_t matchPhase = 0;
  std::int32_t freeKickPhase = 0;
  bool paused = false;
  std::int32_t freeKickTakingSide = 0;
  std::int32_t aimMode = 0;  // the aiming gauge's mode, 1 to 3 draw elements 21 to 23
  float screenWidth = 640, screenHeight = 480;
  HudSafeFrame safe{20, 20, 600, 440};
  // The screen point of a world point; false when it cannot be projected.
  bool (*toScreen)(const float world[3], float out[2]) = nullptr;
  // The edge arrow's point and angle (turns) of a world point.
  void (*edge)(const float world[3], float out[2], float* angle) = nullptr;
};

struct HudDrawCall {
  int element;
  bool placed;   // at `at` rather than at the element's anchor
  float at[2];
  float args[4];
};

struct HudPassResult {
  std::vector<HudDrawCall> calls;
  std::int32_t barPlayer[2] = {-1, -1};  // the owner slots of the left and right name bars
  std::int32_t menuSelection[2] = {0, 0};
};

// Walks the queue's entries twice (the first notes the menus and the free
// kick). An owner slot outside the figures, or one no figure shows, draws
// nothing for the kinds that need a player.
void HUD_indicatorPass(const HudPassInputs& in, HudPassResult* out);

// The edge arrow: the world point through the view matrix (mirrored when it
// lies behind the eye) and the projection, its offset from the screen centre
// clipped to the safe frame less 32 pixels, and the arrow's angle in turns.
void HUD_edgeArrow(const float view[16], const float projection[16], const float world[3], float width, float height,
                   const HudSafeFrame& safe, float out[2], float* angle);
