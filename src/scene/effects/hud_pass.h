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

// The glow behind the streaking player: `above` is the screen point 90 units
// over his feet, `feet` that of his position. The square reaches from the
// higher point down to the feet, centred on the higher point's x, its sides
// truncated to whole pixels: {left, top, size}. False (nothing drawn) when it
// would be less than a pixel tall or a point is not finite.
bool HUD_glowRect(const float above[2], const float feet[2], float out[3]);

// The glow picture in use after a draw of the C library generator: the next
// of the three on an even number, the same on an odd one.
int HUD_nextGlow(int index, std::uint32_t random);

// The blinking message's countdown (sixtieths of a second), stepped by the
// whole sixtieths a frame took: true while the message shows this frame. It
// shows while above 0 and starts again at 60 once below -30, so from a
// countdown of 0 the text first shows after half a second, then for a second
// in every second and a half.
bool HUD_messageStep(std::int32_t* countdown, std::int32_t sixtieths);

// A marker the match posts flat on the pitch, in pitch x and z: a throw-in
// spot (the first or the second "thrw" cell) or one tenth of the defensive
// wall's band (untextured).
struct HudFieldQuad {
  int cell;  // 0 or 1: the "thrw" cells; -1: untextured
  float x, z, width, depth;
  std::uint32_t colour;  // 0xAARRGGBB
};

// The markers of the queue's entries: kinds 9 and 39 a 64-unit square around
// (a, b), kind 23 a band 16 units deep from z = a - 8 across the pitch's
// width in ten quads. While a replay plays only the wall's band is drawn.
void HUD_pitchMarkers(const PitchIndicator* entries, int count, bool replay, float pitchWidth,
                      std::vector<HudFieldQuad>* out);
