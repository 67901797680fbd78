// The lighting set-up of models by kind and the level-of-detail rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "scene/core/sgr.h"
#include "scene/core/sgr_object.h"

namespace {

TEST(LevelOfDetail, TheRangeRuleAndTheChoice) {
  const float ranges[2][2] = {{-1.0f, 2.0f}, {2.0f, 0.5f}};
  EXPECT_EQ(SGR_chooseLod(ranges, 2, -1, 3.0f), 0);
  EXPECT_EQ(SGR_chooseLod(ranges, 2, 0, 1.0f), 1);
  EXPECT_EQ(SGR_chooseLod(ranges, 2, 1, 0.2f), -1);
  EXPECT_EQ(SGR_chooseLod(ranges, 2, 1, -1.0f), 0);  // never culled: a negative near limit
  const float overlap[2][2] = {{-1.0f, 0.0f}, {-1.0f, 1.0f}};
  EXPECT_EQ(SGR_chooseLod(overlap, 2, 1, 5.0f), 1);  // the current member is kept while it fits
  EXPECT_FALSE(SGR_lodAccepts(2.0f, 0.5f, 2.0f));    // the near limit is exclusive
  EXPECT_TRUE(SGR_lodAccepts(2.0f, 0.5f, 0.5f));     // the far limit inclusive
}

// The metric grows as an object comes nearer and is -1 at or behind the eye.
TEST(LevelOfDetail, TheMetricOfAPointInViewSpace) {
  const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -100, 1};  // the eye 100 units back
  SGR_setViewMatrix(view);
  const float focal = SGR_getFocalScale();
  const float origin[3] = {0, 0, 0};
  EXPECT_FLOAT_EQ(SGR_lodMetric(origin, nullptr), focal / 100.0f);
  const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 50, 1};  // moved 50 nearer
  EXPECT_FLOAT_EQ(SGR_lodMetric(origin, world), focal / 50.0f);
  const float behind[3] = {0, 0, 100};
  EXPECT_FLOAT_EQ(SGR_lodMetric(behind, nullptr), -1.0f);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  SGR_setViewMatrix(identity);
}

TEST(NameKind, FromTheModelsName) {
  struct Case {
    const char* name;
    int kind;
  } cases[] = {{"HUD_Ball", 1}, {"Ball_01", 3}, {"football", 3}, {"HUDball", 3},
               {"player_head", 2}, {"model60_a", 2}, {"pitch", 0}, {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(SGR_nameKind(c.name), c.kind) << (c.name ? c.name : "null");
}

SgrIrradianceBlock ramp() {
  SgrIrradianceBlock b{};
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 4; ++c) b.rows[r][c] = 0.1f * static_cast<float>(r + 1) + 0.01f * static_cast<float>(c);
  return b;
}

// Kind 2 scales a copy: drawing the same object frame after frame without a
// refill gives the same block every time.
TEST(Irradiance, ScalingByNameKindLeavesTheObjectsBlockAlone) {
  const SgrIrradianceBlock block = ramp();
  SgrIrradianceBlock out{};
  SGR_scaleIrradiance(block, 2, 0.5f, &out);
  EXPECT_FLOAT_EQ(out.rows[0][0], 0.5f * 0.1f + 0.5f);
  EXPECT_FLOAT_EQ(out.rows[0][3], block.rows[0][3]);
  EXPECT_FLOAT_EQ(out.rows[4][2], 0.5f * block.rows[4][2]);
  SgrIrradianceBlock again{};
  SGR_scaleIrradiance(block, 2, 0.5f, &again);
  EXPECT_EQ(std::memcmp(&out, &again, sizeof out), 0);
  EXPECT_FLOAT_EQ(block.rows[4][2], ramp().rows[4][2]);

  SGR_scaleIrradiance(block, 3, 0.25f, &out);
  EXPECT_FLOAT_EQ(out.rows[0][0], 0.25f * block.rows[0][0]);
  EXPECT_FLOAT_EQ(out.rows[9][3], 0.25f * block.rows[9][3]);
  SGR_scaleIrradiance(block, 1, 0.25f, &out);
  EXPECT_FLOAT_EQ(out.rows[0][1], 0.75f);
  EXPECT_FLOAT_EQ(out.rows[0][3], 0.0f);
  EXPECT_FLOAT_EQ(out.rows[5][0], 0.0f);
  SGR_scaleIrradiance(block, 0, 0.25f, &out);
  EXPECT_EQ(std::memcmp(&out, &block, sizeof out), 0);
}

// Kind 1 blends the two light sets into the record's colours; the directions
// and the ambient stay.
TEST(LightBlock, TheCoverageBlendsTheTwoSets) {
  SGR_initLights();
  const float dark[4] = {0.0f, 0.0f, 0.0f, 0.5f};
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  SGR_setLightColour(0, 0, 0, red);
  SGR_setLightColour(1, 0, 0, dark);
  SGR_setLightColour(1, 7, 0, red);  // any higher light is the set's ambient
  EXPECT_FLOAT_EQ(SGR_lightSetColour(1, 3)[1], 1.0f);
  EXPECT_FLOAT_EQ(SGR_lightSetColour(1, 0)[0], 0.5f);  // stored a, r, g, b
  SgrLightRecord r{};
  SGR_blendLightSets(0.25f, &r);
  EXPECT_FLOAT_EQ(r.colours[0][0], 0.25f);
  EXPECT_FLOAT_EQ(r.colours[0][1], 0.0f);
  EXPECT_FLOAT_EQ(r.colours[0][3], 1.0f);
  EXPECT_FLOAT_EQ(r.colours[1][0], 0.36f);  // light 1 is the same in both sets
  EXPECT_FLOAT_EQ(r.ambient[0], 0.2f);
  const float length = std::sqrt(r.directions[0][0] * r.directions[0][0] + r.directions[1][0] * r.directions[1][0] +
                                 r.directions[2][0] * r.directions[2][0]);
  EXPECT_NEAR(length, 1.0f, 1e-6f);
  SGR_initLights();
}

// Kind 4: the ambient takes 0.16 of each light colour, clamped after each addition.
TEST(LightBlock, TheBallsRecordBrightensTheAmbient) {
  SGR_initLights();
  SgrLightRecord r{};
  SGR_ballLightRecord(&r);
  EXPECT_NEAR(r.ambient[0], 0.2f + 0.16f * (1.0f + 0.36f + 0.5f), 1e-6f);
  EXPECT_FLOAT_EQ(r.ambient[3], 1.0f);  // 1 + 0.16 x 3, clamped
  EXPECT_FLOAT_EQ(r.directions[0][0], 1.0f);
  EXPECT_FLOAT_EQ(r.directions[1][1], 1.0f);
  EXPECT_FLOAT_EQ(r.colours[2][2], 0.0f);
}

}  // namespace
