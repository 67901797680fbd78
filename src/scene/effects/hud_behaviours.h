// The behaviours of the 32 HUD elements: for every primitive of an element,
// each time the element is drawn, its behaviour reads the match state (handed
// over as HudInputs, so the table of cases in the tests can set it) and
// changes the primitive's copy: hides it, recolours or fades it, fills it
// partly, moves or turns it, or sets its text. The primitive's kind tells the
// behaviour what the primitive is. A behaviour that would divide by a gauge's
// range, an icon's recorded width or the radar's pitch size hides the
// primitive when that is 0. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "match/indicators.h"
#include "scene/effects/hud_primitive.h"

constexpr int HUD_ELEMENTS = 32;
constexpr int HUD_RADAR_FIGURES = 22;

// The free-kick state the panels read.
struct HudFreeKick {
  std::int32_t phase = 0;
  std::int32_t aimingSide = 0;
  float target[3] = {};
  float curve = 0, power = 0, zoneStart = 0, zoneWidth = 0, powerLimit = 0;
  float fade = 1;
  float aimX = 0, aimY = 0;
};

struct HudInputs {
  const std::int32_t* overlay = nullptr;  // the scene block's overlay words (WV_OVERLAY_*)
  bool replayPlaying = false, highlightReel = false, online = false;
  bool iso = false;  // the shoot-out marks "0" and "X" swap
  std::int32_t playerStatus = 0;  // OPTIONS/PLAYERSTATUS
  std::uint32_t ticks = 0;        // timer ticks
  std::int32_t tickFrequency = 0;  // ticks a second
  SideGauge gauges[2] = {};
  std::int32_t matchPhase = 0;
  float aimValue[3] = {};  // the aiming gauge's value words of elements 21 to 23
  HudFreeKick freeKick;
  struct Figure {
    float position[3];
    bool onField;
    std::int32_t side;
  } figures[HUD_RADAR_FIGURES] = {};
  float ball[3] = {};
  float pitchWidth = 0, pitchLength = 0;
  const char16_t* sideName[2] = {};
  const char16_t* barPlayer[2] = {};  // the players of the left and right name bars
  const char* clockText = "";
  const char* scoreText = "";
  bool scoreChanged = false;
  const char16_t* messageText = nullptr;
  std::int32_t setPlayText[4] = {};  // the text ids of the four set plays offered
  // The colour of controller n, 0xAARRGGBB.
  std::uint32_t (*controllerColour)(std::int32_t n) = nullptr;
  // The screen point of a world point; false when it cannot be projected.
  bool (*project)(const float world[3], float screen[2]) = nullptr;
  // Where the edge arrow of a world point sits and its angle (turns).
  void (*edgeArrow)(const float world[3], float screen[2], float* angle) = nullptr;
};

// A dot the radar adds to the HUD batch.
struct HudDot {
  float x, y;
  std::int32_t cell;
  float width, height;
  std::uint32_t colour;  // 0xAARRGGBB
};

// What the behaviours record from frame to frame.
struct HudState {
  std::int32_t iconWidth = 0, iconHeight = 0;
  float iconX = 0;
  std::int32_t controllerWidth = 0, controllerHeight = 0;
  float controllerX = 0;
  float curveX = 0, curveY = 0, curveWidth = 0, curveHeight = 0;
  float curveMarkWidth = 0, curveMarkHeight = 0;
  float zoneX = 0, zoneWidthBefore = 0, zoneWidthAfter = 0, zoneRight = 0;
  float powerWidth = 0, powerX = 0;
  float aimCircleWidth = 0, aimCircleHeight = 0;
  float aimDotWidth = 0, aimDotHeight = 0;
  float ballMarker[4] = {0, 0, 0, 1};
  float radarWidth = 0, radarHeight = 0;
  float watermarkCountdown = 30;
  std::vector<HudDot> dots;  // this frame's radar dots
};

// Runs element `element`'s behaviour on the primitive copy with the four
// arguments. Elements outside 0..31 leave the primitive as it is.
void HUD_runBehaviour(int element, HudPrimitive* p, const float args[4], const HudInputs& in, HudState* state);

// The blink factor: (ticks mod P) / P with P = trunc(frequency / 2); 1 when P
// is 0 (no timer).
float HUD_blink(std::uint32_t ticks, std::int32_t frequency);
// Scales the alpha byte of the four corner colours.
void HUD_fade(HudPrimitive* p, float f);
// 0xAARRGGBB to 0xRRGGBBAA and back.
std::uint32_t HUD_toRgba(std::uint32_t argb);
std::uint32_t HUD_toArgb(std::uint32_t rgba);
// The palette colour of controller n (slot n without a controller record):
// indices 0-7 give palette 6, 3, 2, 4, 0, 8, 9, 7, any other 1.
std::uint32_t HUD_controllerColour(std::int32_t n);
