// The player-indicator pass: what the queue's kinds draw and where, the menus
// and the free kick holding back the name and fatigue bars, slots outside the
// figures skipped, and the edge arrow's clipping and angle.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scene/effects/hud_pass.h"

namespace {

PitchIndicator entry(std::int32_t kind, std::int8_t slot, float a = 0, float b = 0, float c = 0) {
  PitchIndicator e{};
  e.ownerSlot = slot;
  e.remaining = 1;
  e.kind = kind;
  if (kind == 2 || kind == 3) {
    e.values[0].i = static_cast<std::int32_t>(a);
    e.values[1].i = static_cast<std::int32_t>(b);
  } else {
    e.values[0].f = a;
    e.values[1].f = b;
    e.values[2].f = c;
  }
  return e;
}

// Figures project to (x, z) of their position: on screen when inside 0..640 x 0..480.
bool flatProjection(const float world[3], float out[2]) {
  out[0] = world[0];
  out[1] = world[2];
  return true;
}

std::vector<int> elements(const HudPassResult& r) {
  std::vector<int> out;
  for (const HudDrawCall& c : r.calls) out.push_back(c.element);
  return out;
}

HudPassInputs inputs(const std::vector<PitchIndicator>& queue) {
  HudPassInputs in;
  in.entries = queue.data();
  in.count = static_cast<int>(queue.size());
  in.live = true;
  in.matchPhase = 9;
  in.toScreen = flatProjection;
  for (int i = 0; i < 22; ++i) {
    in.figures[i].present = in.figures[i].visible = true;
    in.figures[i].world[0] = 100;
    in.figures[i].world[2] = 100;
    in.figures[i].teamSide = i / 11;
    in.figures[i].attackDirection = i < 11 ? 1 : 0;
  }
  return in;
}

TEST(HudPassTest, KindsDrawTheirElements) {
  const struct {
    std::vector<PitchIndicator> queue;
    std::vector<int> drawn;
  } cases[] = {
      // A home player's bars go left (his side attacks in direction 1), an away player's right.
      {{entry(0, 2, 0.7f, 1, 0)}, {3, 9, 7, 8}},
      {{entry(0, 13, 0.7f, 1, 0)}, {4, 10, 7, 8}},
      // A left menu holds back the left name bar but not its fatigue bar, nor the right power bar.
      {{entry(0, 2, 0.7f), entry(32, -1, 1, 2)}, {9, 5, 8}},
      // A free kick holds back both bars.
      {{entry(0, 2, 0.7f), entry(38, 2, 1)}, {7, 8}},
      // Markers on screen, and the edge arrow for a player off it.
      {{entry(2, 4, 1), entry(3, 5, 2)}, {0, 1, 7, 8}},
      // An owner slot outside the figures draws nothing.
      {{entry(2, 40, 1), entry(0, -1, 0.5f)}, {7, 8}},
  };
  for (const auto& c : cases) {
    HudPassResult r;
    HUD_indicatorPass(inputs(c.queue), &r);
    EXPECT_EQ(elements(r), c.drawn) << c.queue.size() << " entries, first kind " << c.queue[0].kind;
  }
  // Placement and arguments of a marker: at the projection, with the controller number.
  std::vector<PitchIndicator> queue = {entry(2, 4, 3)};
  HudPassInputs in = inputs(queue);
  in.figures[4].world[0] = 250;
  HudPassResult r;
  HUD_indicatorPass(in, &r);
  ASSERT_FALSE(r.calls.empty());
  EXPECT_TRUE(r.calls[0].placed);
  EXPECT_FLOAT_EQ(r.calls[0].at[0], 250.0f);
  EXPECT_FLOAT_EQ(r.calls[0].args[0], 3.0f);
  // Off the safe frame, or not visible: the edge arrow with the raised world point.
  in.figures[4].visible = false;
  HUD_indicatorPass(in, &r);
  ASSERT_FALSE(r.calls.empty());
  EXPECT_EQ(r.calls[0].element, 24);
  EXPECT_FLOAT_EQ(r.calls[0].args[2], 140.0f);
  // In the penalty phase the bars follow the team's side, not its direction.
  queue = {entry(0, 2, 0.5f)};
  in = inputs(queue);
  in.figures[2].attackDirection = 0;  // would be the right bar in play
  in.matchPhase = 6;
  HUD_indicatorPass(in, &r);
  EXPECT_EQ(elements(r), (std::vector<int>{3, 9, 7, 8}));
  EXPECT_EQ(r.barPlayer[0], 2);
}

TEST(HudPassTest, EdgeArrowClipsToTheSafeFrameAndPointsAway) {
  float view[16] = {}, projection[16] = {};
  for (int i = 0; i < 4; ++i) view[5 * i] = projection[5 * i] = 1.0f;
  projection[11] = -1.0f;  // w = -z: the eye looks down negative z
  projection[15] = 0.0f;
  const HudSafeFrame safe{20, 20, 600, 440};
  float at[2], angle;
  // Far to the right in front: clipped to the right edge at the centre's height.
  const float right[3] = {100, 0, -1};
  HUD_edgeArrow(view, projection, right, 640, 480, safe, at, &angle);
  EXPECT_FLOAT_EQ(at[0], 640 - 32 - 20);
  EXPECT_FLOAT_EQ(at[1], 240);
  EXPECT_NEAR(angle, 0.0f, 1e-6f);
  // A point behind the eye to the right would project to the left; mirrored,
  // the arrow still points right, the way to turn to see him.
  const float behind[3] = {100, 0, 1};
  HUD_edgeArrow(view, projection, behind, 640, 480, safe, at, &angle);
  EXPECT_FLOAT_EQ(at[0], 640 - 32 - 20);
  EXPECT_NEAR(angle, 0.0f, 1e-6f);
  // Up and to the right: the segment meets the top edge first.
  const float up[3] = {1, 10, -1};
  HUD_edgeArrow(view, projection, up, 640, 480, safe, at, &angle);
  EXPECT_FLOAT_EQ(at[1], 20 + 32);
  EXPECT_GT(at[0], 320);
}

}  // namespace
