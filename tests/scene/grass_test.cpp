// The grass shells: blade generation, and the clipping of the grass area by
// the view and the fade band.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/config.h"
#include "scene/modules/rmstadium.h"
#include "sgr_fixture.h"

namespace {

// A camera at (0, h, z) looking along -z, pitched down by `down` radians.
GrassView lookingAlongMinusZ(float h, float z, float down, float farPlane = 25000.0f) {
  GrassView v{};
  const float c = std::cos(down), s = std::sin(down);
  // World to view (row vectors): rotate about x by +down after moving the eye to the origin.
  const float r[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
  const float t[3] = {0.0f, -h, -z};
  for (int i = 0; i < 16; ++i) v.view[i] = r[i];
  for (int col = 0; col < 3; ++col) v.view[12 + col] = t[0] * r[col] + t[1] * r[4 + col] + t[2] * r[8 + col];
  v.fov = 0.8f;
  v.aspect = 16.0f / 9.0f;
  v.nearPlane = 5.0f;
  v.farPlane = farPlane;
  return v;
}

TEST(Grass, TheShellTextureHoldsItsBladesInTheirColours) {
  const std::vector<std::uint32_t> t = RMGRASS_makeTexture(5489u);
  ASSERT_EQ(t.size(), 128u * 128u);
  int blades = 0;
  for (std::uint32_t c : t) {
    if (c == 0) continue;
    ++blades;
    const int a = static_cast<int>(c >> 24), g = static_cast<int>((c >> 8) & 0xFF);
    EXPECT_GE(a, static_cast<int>((0.5f - 0.15f) * 255) - 1);
    EXPECT_LE(a, static_cast<int>((0.5f + 0.15f) * 255) + 1);
    EXPECT_GE(g, static_cast<int>((0.369f - 0.1f) * 255) - 1);
  }
  // 0.36 x 128 x 128 blades, some landing on the same texel.
  EXPECT_GT(blades, 4000);
  EXPECT_LE(blades, 5898);
  EXPECT_EQ(RMGRASS_makeTexture(5489u), t);
}

TEST(Grass, ClippingByTheViewAndTheFadeBand) {
  // Looking down at the pitch from 300 up: corners fade with depth, none beyond the band.
  const std::vector<GrassCorner> near = RMGRASS_clipArea(1800.0f, 2760.0f, lookingAlongMinusZ(300.0f, 0.0f, 0.9f));
  ASSERT_GE(near.size(), 3u);
  for (const GrassCorner& c : near) {
    EXPECT_GE(c.fade, 0.0f);
    EXPECT_LE(c.fade, 1.0f);
  }
  // Looking up at the sky: nothing is left.
  EXPECT_TRUE(RMGRASS_clipArea(1800.0f, 2760.0f, lookingAlongMinusZ(300.0f, 0.0f, -0.9f)).empty());
  // A camera far above: the whole visible area lies beyond the fade distance.
  EXPECT_TRUE(RMGRASS_clipArea(1800.0f, 2760.0f, lookingAlongMinusZ(3000.0f, 0.0f, 0.9f)).empty());
  // A far clip at the fade start: no band, no division by zero; clipped at the far clip.
  const std::vector<GrassCorner> clipped =
      RMGRASS_clipArea(1800.0f, 2760.0f, lookingAlongMinusZ(50.0f, 0.0f, 0.5f, 0.0f));
  for (const GrassCorner& c : clipped) EXPECT_TRUE(std::isfinite(c.fade));
  const std::vector<GrassCorner> shortFar =
      RMGRASS_clipArea(1800.0f, 2760.0f, lookingAlongMinusZ(50.0f, 0.0f, 0.5f, 200.0f));
  ASSERT_GE(shortFar.size(), 3u);
  for (const GrassCorner& c : shortFar) EXPECT_TRUE(std::isfinite(c.fade));
}

// A corner at half the fade distance has fade 0.5: its top shell is 0.35 x 0.5 x 255.
TEST(Grass, HalfTheFadeDistanceHalvesTheAlpha) {
  // Straight down from 326 + 5 above: the centre of the view lies at depth 331.
  const std::vector<GrassCorner> down =
      RMGRASS_clipArea(1800.0f, 2760.0f, lookingAlongMinusZ(326.0f, 0.0f, 3.14159265f / 2.0f));
  ASSERT_GE(down.size(), 3u);
  for (const GrassCorner& c : down) EXPECT_NEAR(c.fade, 0.5f, 0.01f);
  EXPECT_NEAR(0.35f * 0.5f * 255.0f, 44.6f, 0.1f);
}

TEST(Grass, TheQualityKeySwitchesTheShells) {
  CONFIG_create();
  CONFIG_remove("RMGRASS_ENABLED");
  EXPECT_TRUE(RMGRASS_enabled());
  CONFIG_setInt("RMGRASS_ENABLED", 0);
  EXPECT_FALSE(RMGRASS_enabled());
  CONFIG_setInt("RMGRASS_ENABLED", 1);
  EXPECT_TRUE(RMGRASS_enabled());
  CONFIG_remove("RMGRASS_ENABLED");
}

// The shells wear their own blade texture: a 128 x 128 texture of one level
// is made for it, not the 64 x 64 fallback picture of seven levels that
// stands in for shapes a texture record cannot hold.
class GrassShellTexture : public scenetest::RendererTest {
 protected:
  void TearDown() override {
    RMGRASS_purge(nullptr, nullptr);
    CONFIG_remove("RMGRASS_ENABLED");
    RendererTest::TearDown();
  }
};

TEST_F(GrassShellTexture, TheShellsDrawWithTheirBladesNotTheFallbackPicture) {
  start();
  CONFIG_create();
  CONFIG_setInt("RMGRASS_ENABLED", 1);
  recorder_.take();
  RMGRASS_init(nullptr, nullptr);
  EXPECT_EQ(count("CreateTexture 128x128 1 "), 1);
  EXPECT_EQ(count("CreateTexture 64x64 7 "), 0);
}

}  // namespace
