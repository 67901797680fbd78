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
  if (kind == 2 || kind == 3 || kind == 36 || kind == 37) {  // the kinds whose values are integers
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

// The icons (kinds 27 and 40) pick their element by the first value and sit
// on the figure or, for a figure not drawn, at its edge arrow with the arrow's
// angle; kind 41 draws one of the clear icons; the right menu (33) holds back
// the right name bar and power bar; the set-play lists (36, 37) take the
// first value; a value or kind the pass does not know draws nothing.
void edgeAtCorner(const float[3], float out[2], float* angle) {
  out[0] = 630;
  out[1] = 10;
  *angle = 0.125f;
}

TEST(HudPassTest, IconsMenusAndListsDrawTheirElementsWithTheirArguments) {
  const struct {
    PitchIndicator entry;
    bool visible;
    std::vector<int> drawn;  // the calls before the power bars 7 and 8
    float at0, args[4];      // of the first call
  } cases[] = {
      {entry(27, 4, 0, 3, 2), true, {13}, 100, {0, 0, 2, 3}},
      {entry(27, 4, 2, 3, 2), true, {15}, 100, {0, 0, 2, 3}},
      {entry(40, 4, 1, 0, 1), true, {26}, 100, {0, 0, 1, 0}},
      {entry(27, 4, 1, 1, 0), false, {14}, 630, {0.125f, 1, 0, 1}},
      {entry(40, 4, 2, 1, 0), false, {27}, 630, {0.125f, 1, 0, 1}},
      {entry(27, 4, 3, 1, 0), true, {}, 0, {}},
      {entry(41, 4, 0), true, {28}, 100, {0, 0, 0, 0}},
      {entry(41, 4, 3), true, {31}, 100, {0, 0, 0, 0}},
      {entry(41, 4, 4), true, {}, 0, {}},
      {entry(36, -1, 2), true, {16}, 0, {2, 0, 0, 0}},
      {entry(37, -1, 1), true, {17}, 0, {1, 0, 0, 0}},
      {entry(1, 4, 1), true, {}, 0, {}},
  };
  for (const auto& c : cases) {
    const std::vector<PitchIndicator> queue = {c.entry};
    HudPassInputs in = inputs(queue);
    in.edge = edgeAtCorner;
    in.figures[4].visible = c.visible;
    HudPassResult r;
    HUD_indicatorPass(in, &r);
    std::vector<int> drawn = c.drawn;
    drawn.insert(drawn.end(), {7, 8});
    EXPECT_EQ(elements(r), drawn) << "kind " << c.entry.kind;
    if (c.drawn.empty() || r.calls.empty()) continue;
    if (c.entry.kind != 36 && c.entry.kind != 37) {
      EXPECT_FLOAT_EQ(r.calls[0].at[0], c.at0) << c.entry.kind;
    }
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(r.calls[0].args[k], c.args[k]) << c.entry.kind << " argument " << k;
  }
  // The right menu holds back the right name bar and power bar but not the
  // right fatigue bar; its selections are the values less one, clamped.
  const std::vector<PitchIndicator> queue = {entry(0, 13, 0.7f), entry(33, -1, 3, 9)};
  HudPassResult r;
  HUD_indicatorPass(inputs(queue), &r);
  EXPECT_EQ(elements(r), (std::vector<int>{10, 6, 7}));
  EXPECT_EQ(r.menuSelection[0], 2);
  EXPECT_EQ(r.menuSelection[1], 2);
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

// The glow reaches from 90 units above the streaker down to his feet, as wide
// as it is tall, centred on him; a figure shorter than a pixel on screen (or
// a point that did not project) draws none.
TEST(HudPassTest, GlowCoversTheStreakerFromAboveHisHeadToHisFeet) {
  const struct {
    float above[2], feet[2];
    bool drawn;
    float left, top, size;
  } cases[] = {
      {{300.0f, 100.0f}, {300.0f, 160.0f}, true, 270.0f, 100.0f, 60.0f},
      {{300.7f, 100.5f}, {300.7f, 141.4f}, true, 280.0f, 100.0f, 40.0f},  // truncated to whole pixels
      {{300.0f, 100.0f}, {300.0f, 100.5f}, false, 0, 0, 0},
      {{300.0f, 160.0f}, {300.0f, 100.0f}, false, 0, 0, 0},  // upside down (behind the eye)
      {{NAN, 100.0f}, {300.0f, 160.0f}, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    float rect[3] = {-1, -1, -1};
    ASSERT_EQ(HUD_glowRect(c.above, c.feet, rect), c.drawn) << c.above[1] << " " << c.feet[1];
    if (!c.drawn) continue;
    EXPECT_EQ(rect[0], c.left);
    EXPECT_EQ(rect[1], c.top);
    EXPECT_EQ(rect[2], c.size);
  }
  // The flicker moves on to the next picture on even numbers only, 2 back to 0.
  int index = 0;
  std::vector<int> seen;
  for (std::uint32_t r : {7u, 4u, 9u, 2u, 0u, 1u}) seen.push_back(index = HUD_nextGlow(index, r));
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 1, 2, 0, 0}));
}

// From the countdown's start at 0 the message first shows after half a
// second, then for a second in every second and a half, whether the frames
// take one sixtieth or several.
TEST(HudPassTest, TheMessageBlinksASecondOnAndHalfASecondOff) {
  for (const std::int32_t step : {1, 2, 3}) {
    std::int32_t countdown = 0;
    std::vector<std::pair<int, bool>> changes;  // (sixtieths elapsed, shown from then)
    bool last = false;
    for (int t = step; t <= 240; t += step) {
      const bool shown = HUD_messageStep(&countdown, step);
      if (shown != last) changes.emplace_back(t, shown);
      last = shown;
    }
    ASSERT_GE(changes.size(), 4u) << step;
    EXPECT_NEAR(changes[0].first, 31, 2 * step) << step;  // first shown after half a second
    EXPECT_TRUE(changes[0].second);
    EXPECT_NEAR(changes[1].first - changes[0].first, 60, step) << step;  // a second on
    EXPECT_NEAR(changes[2].first - changes[1].first, 30, 2 * step) << step;  // half a second off
    EXPECT_NEAR(changes[3].first - changes[2].first, 60, step) << step;
  }
  std::int32_t countdown = 10;
  EXPECT_TRUE(HUD_messageStep(&countdown, -5));  // time never runs backwards
  EXPECT_EQ(countdown, 10);
}

// Throw-in spots are 64-unit squares of the "thrw" cells around the posted
// point; the defensive wall's line is a band across the whole pitch in ten
// quads; during a replay only the wall's band is drawn.
TEST(HudPassTest, PitchMarkersLieOnThePitchWhereTheQueuePostsThem) {
  const std::vector<PitchIndicator> queue = {entry(9, -1, 100, -2000), entry(39, -1, -50, 300), entry(23, -1, 1200),
                                             entry(2, 3, 1)};
  std::vector<HudFieldQuad> quads;
  HUD_pitchMarkers(queue.data(), static_cast<int>(queue.size()), false, 3200.0f, &quads);
  ASSERT_EQ(quads.size(), 12u);
  EXPECT_EQ(quads[0].cell, 0);
  EXPECT_FLOAT_EQ(quads[0].x, 68);
  EXPECT_FLOAT_EQ(quads[0].z, -2032);
  EXPECT_FLOAT_EQ(quads[0].width, 64);
  EXPECT_FLOAT_EQ(quads[0].depth, 64);
  EXPECT_EQ(quads[0].colour, 0xE5FFFFFFu);
  EXPECT_EQ(quads[1].cell, 1);
  EXPECT_FLOAT_EQ(quads[1].x, -82);
  EXPECT_FLOAT_EQ(quads[1].z, 268);
  float covered = 0;
  for (std::size_t i = 2; i < quads.size(); ++i) {
    EXPECT_EQ(quads[i].cell, -1);
    EXPECT_FLOAT_EQ(quads[i].z, 1192);
    EXPECT_FLOAT_EQ(quads[i].depth, 16);
    EXPECT_EQ(quads[i].colour >> 24, 102u);  // 40% alpha
    EXPECT_FLOAT_EQ(quads[i].x, -1600 + covered);
    covered += quads[i].width;
  }
  EXPECT_FLOAT_EQ(covered, 3200);
  HUD_pitchMarkers(queue.data(), static_cast<int>(queue.size()), true, 3200.0f, &quads);
  ASSERT_EQ(quads.size(), 10u);
  EXPECT_EQ(quads[0].cell, -1);
}

}  // namespace
