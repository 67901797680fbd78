// The match scene set-up: the stadium model and weather rules, the figure
// scale, the listeners with their checked payloads and the saved block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/config.h"
#include "platform/crtrand.h"
#include "platform/memory.h"
#include "scene/setup/wv_setup.h"

namespace {

class SceneSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    ownHeap_ = MEM_initDefault() != 0;
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
  }
  void TearDown() override {
    CONFIG_destroy();
    std::memset(static_cast<void*>(&g_sceneVars), 0, sizeof g_sceneVars);
    (void)ownHeap_;
  }
  bool ownHeap_ = false;
};

TEST_F(SceneSetup, StadiumModelAndWeatherFollowTheTable) {
  const struct {
    int stadiumModel, stadium, lighting, weather;
    int model, lightingAfter, raining, skyKind, weatherAfter;
  } kCases[] = {
      {60, 0, 0, 0, 60, 1, 0, 0, 0},   // a model found in the table names its lighting (stadium 28)
      {0, 7, 0, 0, 13, 1, 0, 0, 0},    // no model at lighting 0: the stadium's first lighting that has one
      {0, 1, 1, 1, 1, 1, 1, 2, 1},     // rain on an open sky: raining, sky kind 2
      {0, 1, 2, 1, 2, 2, 0, 3, 0},     // rain asked on sky kind 3 is turned off
      {0, 9, 1, 1, 17, 1, 1, 2, 1},    // model 17 has an open sky
      {0, 19, 2, 0, 2, 2, 0, 3, 0},    // a stadium without models falls back to stadium 1
      {0, 99, 1, 0, 1, 1, 0, 0, 0},    // so does one beyond the table
  };
  for (const auto& c : kCases) {
    CONFIG_setInt("STADIUM_MODEL", c.stadiumModel);
    CONFIG_setInt("STADIUM", c.stadium);
    CONFIG_setInt("LIGHTING", c.lighting);
    CONFIG_setInt("OPTIONS/WEATHER", c.weather);
    std::int32_t model = -1, raining = -1, sky = -1;
    EXPECT_EQ(WV_resolveWeather(&model, &raining, &sky), c.raining == 1) << c.stadium << "/" << c.stadiumModel;
    EXPECT_EQ(model, c.model) << c.stadium << "/" << c.stadiumModel;
    EXPECT_EQ(CONFIG_getInt("LIGHTING"), c.lightingAfter) << c.stadium;
    EXPECT_EQ(raining, c.raining) << c.stadium;
    EXPECT_EQ(sky, c.skyKind) << c.stadium;
    EXPECT_EQ(CONFIG_getInt("OPTIONS/WEATHER"), c.weatherAfter) << c.stadium;
  }
  // "WV_WEATHER" decides over the option.
  CONFIG_setInt("STADIUM_MODEL", 1);
  CONFIG_setInt("OPTIONS/WEATHER", 0);
  CONFIG_setInt("WV_WEATHER", 1);
  EXPECT_TRUE(WV_resolveWeather(nullptr, nullptr, nullptr));
  EXPECT_EQ(CONFIG_getInt("OPTIONS/WEATHER"), 1);
}

TEST_F(SceneSetup, FigureScaleFollowsHeightAndWeight) {
  const struct {
    int height, weight;
    float vertical, horizontal;
  } kCases[] = {
      {240, 150, 1.1f, 1.153f},  // capped height; expected weight 97
      {178, 150, 1.0f, 1.06f},   // capped weight
      {140, 72, 0.98f, 0.996f},  // the floor of -0.02; expected weight 56
  };
  for (const auto& c : kCases) {
    WvFigure f{};
    f.nHeightCm = c.height;
    f.nWeightKg = c.weight;
    WV_computeFigureScale(&f);
    EXPECT_NEAR(f.fScaleVertical, c.vertical, 1e-5f) << c.height << " " << c.weight;
    EXPECT_NEAR(f.fScaleHorizontal, c.horizontal, 1e-5f) << c.height << " " << c.weight;
    EXPECT_EQ(f.fScaleDepth, 1.0f);
  }
  WvFigure f{};
  f.nHeightCm = 240;
  f.nWeightKg = 150;
  CONFIG_setFloat("PLAYER_VERTICAL_SCALE_OVERRIDE", 1.5f);
  WV_computeFigureScale(&f);
  EXPECT_EQ(f.fScaleVertical, 1.5f);
  EXPECT_NEAR(f.fScaleHorizontal, 1.153f, 1e-5f);  // computed before the override
}

TEST_F(SceneSetup, AppearanceSwitchesClearBeforeTheyAreSet) {
  WvFigure f{};
  WV_setSocks(&f, 6);
  WV_setSocks(&f, 2);
  EXPECT_EQ(f.bHiSocks, 0);
  EXPECT_EQ(f.bSSocks_Slim, 1);
  WV_setCollar(&f, 4);
  EXPECT_EQ(f.bSRCollar + f.bSRCollar2, 2);
  WV_setCollar(&f, 0);
  EXPECT_EQ(f.bSRCollar + f.bSRCollar2 + f.bRCollar + f.nCollarType, 0);
  WV_addAccessory(&f, 14);
  WV_addAccessory(&f, 15);  // no such accessory
  WV_addAccessory(&f, 0);
  EXPECT_EQ(f.bAccsBraceletR, 1);
  WV_setSleeves(&f, 3);
  EXPECT_EQ(f.bSleeveLongCaptain + f.bSleeveLongRight + f.bSleeveShortLeft, 2);
}

struct DepthPayload {
  char name[16];
  std::int32_t target;
  std::int32_t value;  // 16.16
};

TEST_F(SceneSetup, ListenersTakeOnlyTheIndexesTheBlockHas) {
  DepthPayload p{};
  std::memcpy(p.name, "depthoffield", 13);
  p.value = 3 << 15;  // 1.5
  for (std::int32_t target : {-3, 7, 24, 25, -1, -4, 1 << 30}) {
    p.target = target;
    WV_onDepthOfField(135, &p);
  }
  EXPECT_EQ(g_sceneVars.stadium.fDepthOfField, 1.5f);
  EXPECT_EQ(g_sceneVars.player[7].fDepthOfField, 1.5f);
  EXPECT_EQ(g_sceneVars.player[24].fDepthOfField, 1.5f);
  int set = 0;
  for (const WvFigure& f : g_sceneVars.player) set += f.fDepthOfField != 0.0f;
  EXPECT_EQ(set, 2);
  std::memcpy(p.name, "depthoffielx", 13);
  p.target = 3;
  WV_onDepthOfField(135, &p);
  EXPECT_EQ(g_sceneVars.player[3].fDepthOfField, 0.0f);

  // A crowd cue: 0 cheers, anything else calms; the empty seats keep still.
  const std::int32_t cheer = 0, calm = 2;
  WV_onCrowdCue(130, &cheer);
  EXPECT_EQ(WV_crowdSet(WV_CROWD_FULL), WV_CROWD_SET_CHEERING);
  EXPECT_EQ(WV_crowdSet(WV_CROWD_EMPTY), WV_CROWD_SET_STILL);
  EXPECT_TRUE(WV_cheerCued());
  WV_onCrowdCue(130, &calm);
  EXPECT_EQ(WV_crowdSet(WV_CROWD_PARTIAL), WV_CROWD_SET_CALM);
  EXPECT_EQ(WV_crowdSet(WV_CROWD_GROUPS), -1);

  // The flow's first kind-1 event turns the kits wet in the rain, once.
  const std::int32_t flow[5] = {1, 0, 0, 0, 0};
  g_sceneVars.general.bRaining = 1;
  WV_onFlowEvent(162, flow);
  EXPECT_EQ(WV_wetKitState(), 2);
  EXPECT_EQ(g_sceneVars.kit[WV_KIT_REF].nDryWet, 1);
  g_sceneVars.kit[WV_KIT_REF].nDryWet = 0;
  WV_onFlowEvent(162, flow);
  EXPECT_EQ(g_sceneVars.kit[WV_KIT_REF].nDryWet, 0);
}

TEST_F(SceneSetup, TheSavedBlockComesBackWithTheTeamsButKeepsThisProcessesAddresses) {
  CONFIG_setInt("HOME_TEAM", 4);
  CONFIG_setInt("AWAY_TEAM", 17);
  g_sceneVars.player[5].nPlayerId = 1234;
  g_sceneVars.stadium.nWhichStadium = 60;
  g_sceneVars.player[5].pose = 0x1000;
  std::vector<std::uint8_t> saved(kSceneVarsBytes);
  WV_saveSnapshot(saved.data());

  std::memset(static_cast<void*>(&g_sceneVars), 0, sizeof g_sceneVars);
  g_sceneVars.player[5].pose = 0x2000;  // this process's pose buffer
  CONFIG_setInt("HOME_TEAM", 1);
  CONFIG_setInt("AWAY_TEAM", 2);
  SCENE_loadReplayState(saved.data());
  EXPECT_EQ(g_sceneVars.player[5].nPlayerId, 1234);
  EXPECT_EQ(g_sceneVars.stadium.nWhichStadium, 60);
  EXPECT_EQ(g_sceneVars.player[5].pose, 0x2000u);
  EXPECT_EQ(CONFIG_getInt("HOME_TEAM"), 4);
  EXPECT_EQ(CONFIG_getInt("AWAY_TEAM"), 17);
}

TEST(CrtRand, StepsAsTheRunTimeLibraryDoes) {
  CrtRand r(1);
  EXPECT_EQ(r.next(), 41);
  EXPECT_EQ(r.next(), 18467);
  EXPECT_EQ(r.next(), 6334);
  CrtRand a(7), b(7);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a.next(), b.next());
}

}  // namespace
