// The front-end player viewer's dressing and idle state: the menus' figure 0
// dressed from a request's parameters in the home kit record, the figure
// shown among several, and the idle look-around that picks where the figures
// look. Its random choices draw from a generator of its own. Main thread only.
#pragma once

#include <cstdint>

#include "scene/core/scenevars.h"

constexpr int FEPLAYER_MAX_FIGURES = 5;
constexpr int FEPLAYER_LOOK_TARGETS = 5;

// The dressing request's parameters (absent ones 0).
struct FeDressRequest {
  std::int32_t headTypeId, hairId, hairColourId, facialHairStyle, height;
  std::int32_t sockType, bootType;
  bool longSleeve, isGoalie;
  std::int32_t team;
};

struct FeIdleState {
  std::int32_t countdown;  // frames until the next look-around
  std::int32_t target;     // 0..4
  float speed;
  std::uint32_t lastTicks;
  bool firstFrame;
};

// Where the figures look, by target index (x, y, z).
const float* FEPLAYER_lookTarget(int index);
// A fresh idle state: countdown 60 + (random % 60), target 0.
void FEPLAYER_initIdle(FeIdleState* state);
// One rendered frame: the countdown falls; at 0 or below it restarts at
// 120 + 60 x (random % 6) with a new target (random % 5) and speed
// (3 + random % 3). Returns the frame's time step: 0.01 on the first frame,
// then ticks since the last frame / ticks per second x 50.
float FEPLAYER_idleStep(FeIdleState* state, std::uint32_t ticks, std::uint32_t ticksPerSecond);
void FEPLAYER_seedIdle(std::uint32_t seed);

// Dresses figure 0 and fills the home kit record for the request's team.
void FEPLAYER_dress(const FeDressRequest& request);
// Shows one figure of `count`: every other one leaves the field.
void FEPLAYER_show(int figure, int count);
