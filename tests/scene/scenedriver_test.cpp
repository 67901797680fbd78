// The frame driver's frame without a scene: the cleared frame with "scene not
// loaded" in the log (the developer camera reset all the same), the statistics
// line and its switch, and the camera type listener reading the camera through
// the scene's services.
#include <gtest/gtest.h>

#include <string>

#include "platform/config.h"
#include "scene/core/scene_services.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgsm_driver.h"
#include "scene/core/sgsm_frame.h"
#include "sgr_fixture.h"

namespace scenetest {
namespace {

std::int32_t g_cameraType = 1;

SceneServices services() {
  SceneServices s = SCENE_services();
  s.gameCounter = [] { return std::int32_t{3}; };
  s.cameraType = [] { return g_cameraType; };
  return s;
}

class SceneDriver : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
    services_ = services();
    SCENE_setServices(&services_);
  }
  void TearDown() override {
    SCENE_setServices(nullptr);
    CONFIG_destroy();
    RendererTest::TearDown();
  }
  static bool gameLineQueued() {
    float x = 0, y = 0;
    for (std::int32_t i = 0; i < SGR_positionedTextCount(); ++i)
      if (std::string(SGR_positionedText(i, &x, &y)) == "Game: 3") return x == 1280 - 255 && y == 30;
    return false;
  }
  static bool logged(const std::string& text) {
    for (int i = 0; i < SGR_logLineCount(); ++i)
      if (std::string(SGR_logLine(i)).find(text) != std::string::npos) return true;
    return false;
  }
  SceneServices services_{};
};

TEST_F(SceneDriver, WithoutASceneTheFrameIsClearedAndTheStatisticsFollowTheirSwitch) {
  static int resets = 0;
  resets = 0;
  services_.resetDebugCamera = [] { ++resets; };
  start(1280, 720);
  SGSM_finishSceneLoad();  // no scene was loaded
  EXPECT_EQ(SGSM_scene(), nullptr);
  EXPECT_EQ(resets, 1);  // the developer camera reads its keys at every scene load
  EXPECT_TRUE(logged("scene not loaded"));
  SGSM_renderFrame();
  EXPECT_TRUE(SGR_isFrameOpen());  // left open for the shell's overlays
  EXPECT_TRUE(gameLineQueued());
  EXPECT_FALSE(SGSM_statisticsDisabled());
  CONFIG_setInt("SGR_DISABLE_PERFORMANCE_STATS", 1);
  SGSM_renderFrame();
  EXPECT_FALSE(gameLineQueued());
  EXPECT_TRUE(SGSM_statisticsDisabled());
  CONFIG_setInt("SGR_DISABLE_PERFORMANCE_STATS", 0);
  SGSM_renderFrame();
  EXPECT_TRUE(gameLineQueued());
  SGR_endFrame();
}

TEST_F(SceneDriver, TheCameraTypeListenerAsksTheCamera) {
  g_sceneVars.stadium.nCrowdNetsEnable = 1;
  g_cameraType = 2;
  SGSM_takeFullUpdate();
  SGSM_onCameraTypeChanged(157, nullptr);
  EXPECT_EQ(g_sceneVars.stadium.nCrowdNetsEnable, 0);
  EXPECT_TRUE(SGSM_takeFullUpdate());
  g_cameraType = 0;
  SGSM_onCameraTypeChanged(157, nullptr);
  EXPECT_EQ(g_sceneVars.stadium.nCrowdNetsEnable, 1);
}

}  // namespace
}  // namespace scenetest
