// The stadium and pitch render methods' own figures: the clear colour of a
// scene without a sky by sky kind, and the pitch's per-frame K value and
// detail transform.
#include <gtest/gtest.h>

#include "scene/core/scene_services.h"
#include "scene/core/scenevars.h"
#include "scene/modules/rmstadium.h"

namespace {

TEST(StadiumModule, TheClearColourFollowsTheSkyKind) {
  const struct {
    int sky;
    float r, g, b;
  } cases[] = {{0, 0.6f, 0.6f, 0.62f}, {2, 0.6f, 0.6f, 0.62f}, {1, 0.6f, 0.6f, 1.0f}, {3, 0.1f, 0.1f, 0.15f},
               {5, 0.1f, 0.1f, 0.15f}, {4, 0.3f, 0.3f, 0.5f},  {-1, 0.3f, 0.3f, 0.5f}};
  for (const auto& c : cases) {
    float out[3] = {};
    RMSTADIUM_clearColourForSky(c.sky, out);
    EXPECT_FLOAT_EQ(out[0], c.r) << c.sky;
    EXPECT_FLOAT_EQ(out[1], c.g) << c.sky;
    EXPECT_FLOAT_EQ(out[2], c.b) << c.sky;
  }
}

std::int32_t g_k = 0;
std::int32_t kValue() { return g_k; }

// The director's K value reaches the pitch; 0 (no shot's value) gives -130.
TEST(StadiumModule, ThePitchTakesTheDirectorsKValue) {
  SceneServices services = SCENE_services();
  services.kValue = kValue;
  SCENE_setServices(&services);
  for (const auto& [k, want] : {std::pair{0, -130}, std::pair{57, 57}, std::pair{-200, -200}}) {
    g_k = k;
    g_sceneVars.pitch.detailtransform = WvMatrix{};
    PITCH_updateFrame();
    EXPECT_EQ(g_sceneVars.pitch.nPS2KValue, want) << k;
    for (int i : {0, 5, 10}) EXPECT_EQ(g_sceneVars.pitch.detailtransform.m[i], 1.0f);
  }
  SCENE_setServices(nullptr);
}

}  // namespace
