// Player shadows: the tuning file, the choice of hard and soft shadows, the
// hard shadow's flattening matrix and the soft-shadow array of quads and blobs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/config.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "capture_fixture.h"
#include "scene/core/scenevars.h"
#include "scene/modules/shadow.h"

namespace {

// A whole tuning file with the given counts; every float is its line number.
std::string tuningText(int hard, int soft, int foot) {
  std::string t = "Num_Hard_Shadows " + std::to_string(hard) + "\nNum_Soft_Shadows " + std::to_string(soft) +
                  "\nDraw_Soft_Foot_Shadow " + std::to_string(foot) + "\n";
  int line = 4;
  const auto add = [&](const std::string& name) { t += name + " " + std::to_string(line++) + ".5\n"; };
  for (const char* n : {"Soft_Shadow_Min_Dist_Alpha", "Soft_Shadow_Max_Dist_Alpha", "Foot_Shadow_Min_Distance",
                        "Foot_Shadow_Max_Distance", "Foot_Shadow_Min_Distance_Alpha", "Foot_Shadow_Max_Distance_Alpha",
                        "Foot_Shadow_Min_Distance_Size", "Foot_Shadow_Max_Distance_Size"})
    add(n);
  for (int i = 0; i < 4; ++i)
    for (const char* k : {"Col_r", "Col_g", "Col_b", "Col_a", "Pos_x", "Pos_y", "Pos_z"})
      add("Hard_Shadow_" + std::to_string(i) + "_" + k);
  for (int i = 0; i < 4; ++i)
    for (const char* k : {"h_mult", "v_mult", "adj", "Pos_x", "Pos_y", "Pos_z"})
      add("Soft_Shadow_" + std::to_string(i) + "_" + k);
  return t;
}

class Shadows : public SceneCaptureTest {
 protected:
  void SetUp() override {
    SceneCaptureTest::SetUp();
    SHADOW_tuning() = ShadowTuning{};
  }
  void TearDown() override {
    SceneCaptureTest::TearDown();
    SHADOW_tuning() = ShadowTuning{};
  }
};

TEST_F(Shadows, TheTuningFileIsReadInItsOrderAndStopsAtABadLine) {
  ShadowTuning t;
  const std::string whole = tuningText(2, 3, 1);
  ASSERT_TRUE(SHADOW_parseTuning(whole.data(), whole.size(), &t));
  EXPECT_EQ(t.hardCount, 2);
  EXPECT_EQ(t.softCount, 3);
  EXPECT_FLOAT_EQ(t.softAlphaMin, 4.5f);
  EXPECT_FLOAT_EQ(t.footSizeMax, 11.5f);
  EXPECT_FLOAT_EQ(t.hard[0].colour[0], 12.5f);
  EXPECT_FLOAT_EQ(t.hard[3].position[2], 39.5f);
  EXPECT_FLOAT_EQ(t.soft[0].hMult, 40.5f);
  EXPECT_FLOAT_EQ(t.soft[3].position[2], 63.5f);

  // Counts past the four lights keep four, with a message.
  const std::string many = tuningText(9, 6, 1);
  ASSERT_TRUE(SHADOW_parseTuning(many.data(), many.size(), &t));
  EXPECT_EQ(t.hardCount, 4);
  EXPECT_EQ(t.softCount, 4);
  EXPECT_NE(printed().find("kept at 4"), std::string::npos);

  // A file cut after the foot size keeps what was read and the defaults after it.
  const struct {
    std::string text;
    const char* message;
  } kBad[] = {
      {whole.substr(0, whole.find("Hard_Shadow_0_Col_r")), "ends before \"Hard_Shadow_0_Col_r\""},
      {whole.substr(0, whole.find("Hard_Shadow_0_Col_r")) + "Hard_Shadow_0_Col_r one\n", "no readable value"},
      {whole.substr(0, whole.find("Hard_Shadow_0_Col_r")) + "Hard_Shadow_0_Col_g 1.0\n", "expected"},
      {whole.substr(0, whole.find("Hard_Shadow_0_Col_r")) + "Hard_Shadow_0_Col_r 1.0 2.0\n", "no readable value"},
  };
  for (const auto& b : kBad) {
    printed().clear();
    ShadowTuning s;
    EXPECT_FALSE(SHADOW_parseTuning(b.text.data(), b.text.size(), &s));
    EXPECT_FLOAT_EQ(s.footSizeMax, 11.5f);
    EXPECT_FLOAT_EQ(s.hard[0].colour[0], 0.0f);
    EXPECT_NE(printed().find(b.message), std::string::npos) << printed();
  }
  ShadowTuning empty;
  EXPECT_FALSE(SHADOW_parseTuning("", 0, &empty));
  EXPECT_EQ(empty.hardCount, 1);
  EXPECT_FLOAT_EQ(empty.footMaxHeight, 56.5f);
}

TEST_F(Shadows, ApplyChoosesHardAndSoftFromTheRenderSwitches) {
  const struct {
    int enabled, lowEnd, replace;
    int hard, soft, foot;  // tuning
    int outHard, outSoft, outFoot;
  } kCases[] = {
      {0, 1, 1, 2, 1, 1, 0, 0, 0},  // shadows off
      {1, 1, 1, 2, 3, 0, 0, 1, 1},  // low-end: one soft, feet on
      {1, 0, 1, 2, 1, 1, 0, 2, 1},  // soft instead of hard: the larger count
      {1, 0, 1, 0, 0, 1, 0, 0, 0},  // ... none at all: feet off too
      {1, 0, 0, 2, 3, 0, 2, 3, 0},  // as the file says
  };
  for (const auto& c : kCases) {
    CONFIG_setInt("RMCONFIG_DATA/PLAYERSHADOW_ENABLED", c.enabled);
    CONFIG_setInt("RMCONFIG_DATA/PLAYERSHADOW_USELOWENDSOFTSHADOWS", c.lowEnd);
    CONFIG_setInt("RMCONFIG_DATA/PLAYERSHADOW_REPLACEHARDWITHSOFT", c.replace);
    SHADOW_tuning().hardCount = c.hard;
    SHADOW_tuning().softCount = c.soft;
    SHADOW_tuning().footShadows = c.foot;
    SHADOW_apply();
    EXPECT_EQ(g_sceneVars.general.nShadowLights, c.outHard);
    EXPECT_EQ(g_sceneVars.general.shadowWords[0], c.outSoft);
    EXPECT_EQ(g_sceneVars.general.shadowWords[1], c.outFoot);
  }
}

TEST_F(Shadows, HardShadowsFlattenAlongTheLight) {
  SHADOW_tuning().hard[1].position[0] = 300.0f;
  SHADOW_tuning().hard[1].position[1] = 600.0f;
  SHADOW_tuning().hard[1].position[2] = -150.0f;
  const float at[3] = {100.0f, 20.0f, 50.0f};
  for (int floodlit = 0; floodlit < 2; ++floodlit) {
    g_sceneVars.general.bFloodlit = floodlit;
    float m[16];
    SHADOW_buildMatrix(1, at, m);
    float l[3] = {300.0f, 600.0f, -150.0f};
    if (floodlit)
      for (int i = 0; i < 3; ++i) l[i] -= at[i];
    // A point of the model (row vector) lands where the light's ray through its world point meets the ground.
    const float local[3] = {5.0f, 80.0f, -7.0f};
    const float world[3] = {local[0] + at[0], local[1] + at[1], local[2] + at[2]};
    float out[4];
    for (int c = 0; c < 4; ++c) out[c] = local[0] * m[c] + local[1] * m[4 + c] + local[2] * m[8 + c] + m[12 + c];
    EXPECT_NEAR(out[0], world[0] - world[1] * l[0] / l[1], 1e-3) << floodlit;
    EXPECT_FLOAT_EQ(out[1], 0.0f);
    EXPECT_NEAR(out[2], world[2] - world[1] * l[2] / l[1], 1e-3) << floodlit;
    EXPECT_FLOAT_EQ(out[3], 1.0f);
  }
  // A light level with the object flattens straight down instead of dividing by zero.
  g_sceneVars.general.bFloodlit = 1;
  SHADOW_tuning().hard[1].position[1] = at[1];
  float m[16];
  SHADOW_buildMatrix(1, at, m);
  for (float v : m) EXPECT_TRUE(std::isfinite(v));
  EXPECT_FLOAT_EQ(m[12], at[0]);
}

TEST_F(Shadows, SoftQuadsStretchAwayFromTheirLight) {
  ShadowTuning t;
  t.softAlphaMin = 120.0f;
  t.softAlphaMax = 30.0f;
  t.soft[0] = {1.0f, 1.0f, 1.0f, {-100.0f, 200.0f, 0.0f}};
  const float base[3] = {0.0f, 0.0f, 0.0f};
  const float head[3] = {0.0f, 50.0f, 0.0f};
  ShadowVertex v[6];
  ASSERT_EQ(SHADOW_softQuad(t, 0, head, base, 0.0f, v), 6);
  // The head lands at x 33.3; the quad runs from the feet past it by a tenth each way.
  const float a = 100.0f / 3.0f, e = 0.1f * a, w = (a + 2 * e) * 0.33802816f;
  const float corners[4][2] = {{-e, w}, {-e, -w}, {a + e, w}, {a + e, -w}};
  const int order[6] = {0, 1, 2, 1, 2, 3};
  const float uv[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}};
  const float k = a / 100.0f;
  const float alpha = ((1 - k) * 120.0f + k * 30.0f) - 0.3f * (100.0f / 60000.0f);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(v[i].x, corners[order[i]][0], 1e-3) << i;
    EXPECT_NEAR(v[i].z, corners[order[i]][1], 1e-3) << i;
    EXPECT_FLOAT_EQ(v[i].y, 0.0f);
    EXPECT_EQ(v[i].u, uv[i][0]);
    EXPECT_EQ(v[i].v, uv[i][1]);
    EXPECT_EQ(v[i].colour, static_cast<std::uint32_t>(alpha) << 24 | 0xFFFFFFu) << i;
  }
  // Variation fades it by a quarter at most.
  ASSERT_EQ(SHADOW_softQuad(t, 0, head, base, 1.0f, v), 6);
  EXPECT_EQ(v[0].colour >> 24, static_cast<std::uint32_t>(alpha * 0.75f));

  // A light straight above gives the round blob; a light below the head casts nothing.
  t.soft[1] = {1.0f, 1.0f, 1.0f, {0.0f, 900.0f, 0.0f}};
  ShadowVertex blob[6];
  ASSERT_EQ(SHADOW_softQuad(t, 1, head, base, 0.0f, v), 6);
  SHADOW_footBlob(t, base, blob);
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(v[i].x, blob[i].x);
    EXPECT_FLOAT_EQ(v[i].z, blob[i].z);
    EXPECT_TRUE(std::isfinite(v[i].x));
  }
  t.soft[2] = {1.0f, 1.0f, 1.0f, {-100.0f, 40.0f, 0.0f}};
  EXPECT_EQ(SHADOW_softQuad(t, 2, head, base, 0.0f, v), 0);
  EXPECT_EQ(SHADOW_softQuad(t, 4, head, base, 0.0f, v), 0);
}

TEST_F(Shadows, FootBlobsGrowAndFadeWithHeight) {
  const ShadowTuning t;  // defaults: heights 7.4..56.5, alpha 42..0, size 6.4..48
  const struct {
    float height;
    float half;
    std::uint32_t alpha;
  } kCases[] = {{0.0f, 3.2f, 42}, {60.0f, 24.0f, 0}, {7.4f + 49.1f / 2, (6.4f + 48.0f) / 4, 21}};
  for (const auto& c : kCases) {
    const float p[3] = {10.0f, c.height, -20.0f};
    ShadowVertex v[6];
    ASSERT_EQ(SHADOW_footBlob(t, p, v), 6);
    EXPECT_NEAR(v[0].x, 10.0f - c.half, 1e-4) << c.height;
    EXPECT_NEAR(v[5].z, -20.0f + c.half, 1e-4) << c.height;
    EXPECT_NEAR(static_cast<double>(v[0].colour >> 24), c.alpha, 1.0) << c.height;
    EXPECT_FLOAT_EQ(v[3].x, 10.0f + c.half);
    EXPECT_FLOAT_EQ(v[3].z, -20.0f - c.half);
  }
}

TEST_F(Shadows, TheSoftArrayHoldsEveryFigureAndTheBall) {
  ShadowTuning t;
  for (int i = 0; i < 4; ++i) t.soft[i] = {1.0f, 1.0f, 1.0f, {1000.0f * (i + 1), 5000.0f, -800.0f * i}};
  std::vector<ShadowFigure> figures(25);
  for (int f = 0; f < 25; ++f) {
    figures[f] = ShadowFigure{{f * 100.0f, 0.0f, 50.0f}, 180.0f, 0.5f, true, true, f % 2, {{0, 2, 0}, {10, 2, 0}}};
  }
  const float ball[3] = {0.0f, 60.0f, 0.0f};
  std::vector<ShadowVertex> out;
  SHADOW_buildSoftArray(t, 4, true, figures.data(), 25, ball, &out);
  EXPECT_EQ(out.size(), (25u * (4 + 2) + 4 + 1) * 6);  // 155 quads: 310 of the 312 triangles
  EXPECT_LE(out.size(), static_cast<std::size_t>(SHADOW_TRIANGLES) * 3);

  // Low levels get no foot blobs; hidden or off-field figures nothing; feet off: nothing at all.
  figures[0].lodBand = 2;
  figures[1].lodBand = 3;
  figures[2].visible = false;
  figures[3].onField = false;
  SHADOW_buildSoftArray(t, 2, true, figures.data(), 25, ball, &out);
  EXPECT_EQ(out.size(), (2u * 2 + 21u * (2 + 2) + 2 + 1) * 6);
  SHADOW_buildSoftArray(t, 4, false, figures.data(), 25, ball, &out);
  EXPECT_TRUE(out.empty());
  SHADOW_buildSoftArray(t, 0, true, figures.data(), 25, ball, &out);
  EXPECT_TRUE(out.empty());
  // More than the array holds is cut at its 312 triangles.
  std::vector<ShadowFigure> crowd(60, figures[4]);
  SHADOW_buildSoftArray(t, 4, true, crowd.data(), 60, ball, &out);
  EXPECT_EQ(out.size(), static_cast<std::size_t>(SHADOW_TRIANGLES) * 3);
}

}  // namespace
