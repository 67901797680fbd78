// The frame driver's rules: clip planes, the render switches bound to their
// keys with the camera-type rule for the crowd nets, the safe frame and the
// adboard scroller.
#include <gtest/gtest.h>

#include "platform/config.h"
#include "platform/memory.h"
#include "port/addr32.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgsm_frame.h"

namespace {

TEST(FrameDriver, ClipPlanesKeepTheNearPlaneOutAndTheFarPlaneIn) {
  const struct {
    float camNear, camFar, stadiumFar;
    int depthBits;
    float nearPlane, farPlane;
  } kCases[] = {
      {2, 20000, 25000, 24, 5, 20000},      // near at least 5
      {2, 200000, 250000, 16, 40, 150000},  // a 16-bit depth buffer: near 40, far at most 150000
      {60, 30000, 25000, 24, 60, 25000},    // the stadium's far clip wins
      {60, 30000, 25000, 16, 60, 25000},
  };
  for (const auto& c : kCases) {
    float n, f;
    SGSM_clipPlanes(c.camNear, c.camFar, c.stadiumFar, c.depthBits, &n, &f);
    EXPECT_EQ(n, c.nearPlane) << c.camNear << " " << c.depthBits;
    EXPECT_EQ(f, c.farPlane) << c.camFar << " " << c.stadiumFar;
  }
}

TEST(FrameDriver, RenderSwitchesFollowTheirKeysAndCameraTwoTurnsTheCrowdNetsOff) {
  const bool ownHeap = MEM_initDefault() != 0;
  CONFIG_destroy();
  ASSERT_TRUE(CONFIG_create());
  CONFIG_setInt("RMCONFIG_DATA/CROWD_NETS_RENDER", 1);
  CONFIG_setInt("RMCONFIG_DATA/SKY_RENDER", 1);
  SGSM_bindRenderConfig();
  WvStadium& s = g_sceneVars.stadium;
  EXPECT_EQ(s.nSkyEnable, 1);
  EXPECT_EQ(s.nCrowdNetsEnable, 1);
  EXPECT_EQ(s.nTrackEnable, 0);  // a key no file sets is created with 0
  EXPECT_TRUE(CONFIG_exists("RMCONFIG_DATA/TRACK_RENDER"));
  CONFIG_setInt("RMCONFIG_DATA/TRACK_RENDER", 1);
  CONFIG_setInt("RMPARTICLES_DISABLED", 1);
  EXPECT_EQ(s.nTrackEnable, 1);
  EXPECT_EQ(*SGSM_particlesDisabledSwitch(), 1);

  SGSM_takeFullUpdate();
  SGSM_applyCameraType(2);
  EXPECT_EQ(s.nCrowdNetsEnable, 0);
  EXPECT_TRUE(SGSM_takeFullUpdate());
  EXPECT_FALSE(SGSM_takeFullUpdate());
  CONFIG_setInt("RMCONFIG_DATA/CROWD_NETS_RENDER", 1);  // set again: on
  EXPECT_EQ(s.nCrowdNetsEnable, 1);
  SGSM_applyCameraType(2);
  SGSM_applyCameraType(1);
  EXPECT_EQ(s.nCrowdNetsEnable, 1);
  CONFIG_destroy();
  if (ownHeap) MEM_teardown();
}

TEST(FrameDriver, TheSafeFrameInsetsTwentyPixels) {
  SGSM_setSafeFrame(1280, 720);
  const SafeFrame* f = SGSM_getSafeFrame();
  EXPECT_EQ(f->left, 20);
  EXPECT_EQ(f->top, 20);
  EXPECT_EQ(f->width, 1240);
  EXPECT_EQ(f->height, 680);
}

class Adboards : public testing::Test {
 protected:
  void SetUp() override {
    g_sceneVars.rmadUVOffset[0] = port::toAddr32(uvA_);
    g_sceneVars.rmadUVOffset[1] = port::toAddr32(uvB_);
    RMADBOARDS_init();
  }
  void TearDown() override {
    RMADBOARDS_purge();
    g_sceneVars.rmadUVOffset[0] = g_sceneVars.rmadUVOffset[1] = 0;
  }
  static float uvA_[2], uvB_[2];
};
float Adboards::uvA_[2];
float Adboards::uvB_[2];

TEST_F(Adboards, ScrollToTheNextPageThenHoldUntilTheNextScroll) {
  RMADBOARDS_update(1000);  // the scroll from page 0 begins
  RMADBOARDS_update(1060);
  EXPECT_FLOAT_EQ(uvA_[1], 0.5f / 3.0f);
  EXPECT_FLOAT_EQ(uvB_[1], uvA_[1]);
  RMADBOARDS_update(1121);
  EXPECT_FLOAT_EQ(uvA_[1], 1.0f / 3.0f);
  EXPECT_EQ(RMADBOARDS_get()->page, 1);
  EXPECT_EQ(RMADBOARDS_get()->state, 2);
  RMADBOARDS_update(1900);  // held: not more than 900 ticks yet
  EXPECT_EQ(RMADBOARDS_get()->state, 2);
  EXPECT_FLOAT_EQ(uvA_[1], 1.0f / 3.0f);
  RMADBOARDS_update(1901);
  EXPECT_EQ(RMADBOARDS_get()->state, 0);
  RMADBOARDS_update(1902);  // the next scroll, from page 1
  EXPECT_EQ(RMADBOARDS_get()->startTick, 1902);
  RMADBOARDS_update(1962);
  EXPECT_FLOAT_EQ(uvA_[1], 1.5f / 3.0f);
}

TEST_F(Adboards, NoPagesOrNoScrollTimeScrollNothing) {
  for (int which = 0; which < 2; ++which) {
    RMADBOARDS_init();
    uvA_[1] = uvB_[1] = 0.25f;
    RMADBOARDS_update(0);
    if (which == 0) RMADBOARDS_get()->pages = 0;
    else RMADBOARDS_get()->scrollTicks = 0;
    RMADBOARDS_update(60);
    EXPECT_EQ(RMADBOARDS_get()->state, 2) << which;
    EXPECT_FLOAT_EQ(uvA_[1], 0.0f) << which;  // where the first step left it
  }
  // Without the model's offsets the scroller does nothing.
  g_sceneVars.rmadUVOffset[0] = 0;
  RMADBOARDS_init();
  RMADBOARDS_update(0);
  EXPECT_EQ(RMADBOARDS_get()->state, 0);
}

}  // namespace
