// Sprite batches: where a sprite's corners and texture corners land (plain,
// centred, rotated, mirrored, v-scaled) and what a full array refuses.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "scene/core/sgr_object.h"
#include "scene/modules/rmda.h"
#include "sgr_fixture.h"

namespace scenetest {
namespace {

class SpriteTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    start();
    ASSERT_TRUE(RMDA_create(&rmda_, nullptr, 4, 0, nullptr));
    // A texture list as a textured array reads it from its page: one texture
    // of 33 x 17 pixels at (0.25, 0.5) of the page.
    texture_ = {33, 17, 0.25f, 0.5f, 0.125f, 0.0625f};
    rmda_.uvs = uvs_;
    rmda_.textures = &texture_;
    rmda_.textureCount = 1;
    rmda_.page = reinterpret_cast<SgrPage*>(&texture_);  // only its presence is read
    RMDA_begin(&rmda_);
  }
  void TearDown() override {
    rmda_.uvs = nullptr;
    rmda_.textures = nullptr;
    RMDA_free(&rmda_);
    SGR_deleteObjects();
    RendererTest::TearDown();
  }
  // Vertex k of the batch: x, y, u, v.
  std::array<float, 4> vertex(int k) const {
    return {rmda_.coordinates[k * 4], rmda_.coordinates[k * 4 + 1], uvs_[k * 4], uvs_[k * 4 + 1]};
  }

  RMDA rmda_{};
  RmdaTexture texture_{};
  float uvs_[4 * 3 * 4] = {};
  const std::uint32_t colours_[4] = {1, 2, 3, 4};
};

TEST_F(SpriteTest, CornersAndTextureCornersFollowTheSpritesForm) {
  struct Case {
    const char* what;
    float angle;
    bool centred, mirror;
    float width, height, vScale;
    float corners[4][4];  // x, y, u, v of the corners in the order top-left, top-right, bottom-left, bottom-right
  } kCases[] = {
      {"plain, the texture's own size", 0, false, false, 0, 0, 1,
       {{10, 20, 0.25f, 0.5f}, {43, 20, 0.375f, 0.5f}, {10, 37, 0.25f, 0.5625f}, {43, 37, 0.375f, 0.5625f}}},
      {"centred", 0, true, false, 4, 2, 1,
       {{8, 19, 0.25f, 0.5f}, {12, 19, 0.375f, 0.5f}, {8, 21, 0.25f, 0.5625f}, {12, 21, 0.375f, 0.5625f}}},
      {"rotated a quarter about its centre", 1.5707963f, false, false, 4, 2, 1,
       {{11, 18, 0.25f, 0.5f}, {11, 22, 0.375f, 0.5f}, {9, 18, 0.25f, 0.5625f}, {9, 22, 0.375f, 0.5625f}}},
      {"mirrored: u right to left, no scale", 0, false, true, 4, 2, 0.5f,
       {{10, 20, 0.375f, 0.5f}, {14, 20, 0.25f, 0.5f}, {10, 22, 0.375f, 0.5625f}, {14, 22, 0.25f, 0.5625f}}},
      {"v scale 0.5: the second half of v", 0, false, false, 4, 2, 0.5f,
       {{10, 20, 0.25f, 0.53125f}, {14, 20, 0.375f, 0.53125f}, {10, 22, 0.25f, 0.5625f}, {14, 22, 0.375f, 0.5625f}}},
  };
  for (const Case& c : kCases) {
    RMDA_begin(&rmda_);
    RMDA_addSprite(&rmda_, 10, 20, 0, colours_, c.angle, c.centred, c.width, c.height, c.mirror, 1.0f, c.vScale);
    ASSERT_EQ(rmda_.count, 2) << c.what;
    // Two triangles: corners 0, 1, 2, then 1, 2, 3, each with its colour.
    const int order[6] = {0, 1, 2, 1, 2, 3};
    for (int k = 0; k < 6; ++k) {
      const std::array<float, 4> v = vertex(k);
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(v[i], c.corners[order[k]][i], 1e-4f) << c.what << " vertex " << k;
      EXPECT_EQ(rmda_.colours[k], colours_[order[k]]) << c.what;
      EXPECT_EQ(rmda_.coordinates[k * 4 + 2], 1.0f);
    }
  }
}

TEST_F(SpriteTest, AFullArrayOrAnUnknownTextureAddsNothing) {
  RMDA_addSpriteColour(&rmda_, 0, 0, 0, 0xFFFFFFFFu, false, 4, 4);
  RMDA_addSpriteColour(&rmda_, 0, 0, 0, 0xFFFFFFFFu, false, 4, 4);
  EXPECT_EQ(rmda_.count, 4);
  RMDA_addSpriteColour(&rmda_, 0, 0, 0, 0xFFFFFFFFu, false, 4, 4);  // capacity 4 triangles
  EXPECT_EQ(rmda_.count, 4);
  RMDA_begin(&rmda_);
  RMDA_addSpriteColour(&rmda_, 0, 0, 1, 0xFFFFFFFFu, false, 4, 4);
  RMDA_addSpriteColour(&rmda_, 0, 0, -1, 0xFFFFFFFFu, false, 4, 4);
  EXPECT_EQ(rmda_.count, 0);
  EXPECT_EQ(rmda_.highWater, 4);
}

}  // namespace
}  // namespace scenetest
