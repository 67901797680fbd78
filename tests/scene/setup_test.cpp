// The match scene set-up: the stadium model and weather rules, the figure
// scale, the listeners with their checked payloads and the saved block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "match/link_tactics.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/stats.h"
#include "scene/core/scene_services.h"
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
  MATCHROSTER_getTable()->sides[0].wetKit = MATCHROSTER_getTable()->sides[1].wetKit = 1;
  WV_onFlowEvent(162, flow);
  EXPECT_EQ(WV_wetKitState(), 2);
  EXPECT_EQ(g_sceneVars.kit[WV_KIT_REF].nDryWet, 1);
  g_sceneVars.kit[WV_KIT_REF].nDryWet = 0;
  WV_onFlowEvent(162, flow);
  EXPECT_EQ(g_sceneVars.kit[WV_KIT_REF].nDryWet, 0);
  MATCHROSTER_getTable()->sides[0].wetKit = MATCHROSTER_getTable()->sides[1].wetKit = 0;
}

// What drawing writes (addresses, shadows, the flags' placing) is saved as
// zeros, so a drawn and a headless run save the same block, and a loaded
// block leaves this process's values there.
TEST_F(SceneSetup, TheSavedBlockComesBackWithTheTeamsButKeepsThisProcessesDrawnFields) {
  CONFIG_setInt("HOME_TEAM", 4);
  CONFIG_setInt("AWAY_TEAM", 17);
  g_sceneVars.player[5].nPlayerId = 1234;
  g_sceneVars.stadium.nWhichStadium = 60;
  g_sceneVars.net[1].bEnable = 0;
  g_sceneVars.player[5].pose = 0x1000;
  g_sceneVars.general.nShadowLights = 3;
  g_sceneVars.player[5].bDrawShadow[2] = 1;
  g_sceneVars.cornerFlags[2].transform.m[12] = 1700.0f;
  g_sceneVars.rmadUVOffset[1] = 0x3000;
  std::vector<std::uint8_t> saved(kSceneVarsBytes);
  WV_saveSnapshot(saved.data());
  SceneVars copy;
  std::memcpy(static_cast<void*>(&copy), saved.data(), kSceneVarsBytes);
  EXPECT_EQ(copy.player[5].pose, 0u);
  EXPECT_EQ(copy.general.nShadowLights, 0);
  EXPECT_EQ(copy.player[5].bDrawShadow[2], 0);
  EXPECT_EQ(copy.cornerFlags[2].transform.m[12], 0.0f);
  EXPECT_EQ(copy.rmadUVOffset[1], 0u);

  std::memset(static_cast<void*>(&g_sceneVars), 0, sizeof g_sceneVars);
  g_sceneVars.net[1].bEnable = 1;
  g_sceneVars.player[5].pose = 0x2000;  // this process's pose buffer
  g_sceneVars.general.nShadowLights = 2;
  g_sceneVars.cornerFlags[2].transform.m[12] = 1500.0f;
  CONFIG_setInt("HOME_TEAM", 1);
  CONFIG_setInt("AWAY_TEAM", 2);
  SCENE_loadReplayState(saved.data());
  EXPECT_EQ(g_sceneVars.player[5].nPlayerId, 1234);
  EXPECT_EQ(g_sceneVars.stadium.nWhichStadium, 60);
  EXPECT_EQ(g_sceneVars.net[1].bEnable, 0);
  EXPECT_EQ(g_sceneVars.player[5].pose, 0x2000u);
  EXPECT_EQ(g_sceneVars.general.nShadowLights, 2);
  EXPECT_EQ(g_sceneVars.cornerFlags[2].transform.m[12], 1500.0f);
  EXPECT_EQ(CONFIG_getInt("HOME_TEAM"), 4);
  EXPECT_EQ(CONFIG_getInt("AWAY_TEAM"), 17);
}

std::int32_t id4(const char* id) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(id[0]) << 24 | static_cast<std::uint32_t>(id[1]) << 16 |
                                   static_cast<std::uint32_t>(id[2]) << 8 | static_cast<std::uint32_t>(id[3]));
}

// The match set-up through the keys that choose who is drawn and how the
// crowd fills the stands, and what it takes from the roster.
TEST_F(SceneSetup, TheMatchSetUpFollowsItsKeysAndTheRoster) {
  const struct {
    int practice, refDisabled, linesmenEnabled, partial;
    int referee, linesmen, emptyColour, emptyAttendance, partialAttendance;
  } kCases[] = {
      {0, 0, 1, 0, 1, 1, 9, 2, 2},  // everybody, a full stadium
      {1, 0, 1, 0, 0, 0, 9, 2, 2},  // practice: no officials
      {0, 1, 1, 0, 0, 1, 9, 2, 2},  // the referee switched off
      {0, 0, 0, 0, 1, 0, 9, 2, 2},  // linesmen not enabled
      {0, 0, 1, 1, 1, 1, 0, 0, 1},  // a partial stadium leaves the empty seats bare
  };
  MatchRoster* roster = MATCHROSTER_getTable();
  MatchRoster::Slot& slot = *MATCHROSTER_getSlot(1, 0);
  const MatchRoster::Slot before = slot;
  const std::int32_t look[16] = {23, 4, 1, 14, 99, 0, 0, 0, 6, 3, 150, 240, 12, 7, 2, 5};
  std::memcpy(slot.values, look, sizeof look);
  slot.matchPosition = 0;  // the away keeper
  roster->ballType = 3;
  roster->adBoardId = 8;
  CONFIG_setInt("CROWDMAPPING/5", 9);
  CONFIG_setInt("OPTIONS/CROWDFLARES", 40);
  for (const auto& c : kCases) {
    std::memset(static_cast<void*>(&g_sceneVars), 0, sizeof g_sceneVars);
    g_sceneVars.kit[WV_KIT_HOME].jerseycolor1 = 5;
    CONFIG_setInt("PRACTICE_MODE", c.practice);
    CONFIG_setInt("RMCONFIG_DATA/GAMEPLAY_REF_DISABLED", c.refDisabled);
    CONFIG_setInt("RMCONFIG_DATA/LINESMEN_ENABLED", c.linesmenEnabled);
    CONFIG_setInt("PARTIAL_STADIUM", c.partial);
    WV_setupMatchScene();
    const SceneVars& v = g_sceneVars;
    EXPECT_EQ(v.allplayers.bRefereeVisible, c.referee) << c.practice << c.refDisabled << c.linesmenEnabled;
    EXPECT_EQ(v.allplayers.bLinesmenVisible, c.linesmen) << c.practice << c.refDisabled << c.linesmenEnabled;
    EXPECT_EQ(v.crowdGroup[WV_CROWD_FULL].nColour, 9);
    EXPECT_EQ(v.crowdGroup[WV_CROWD_EMPTY].nColour, c.emptyColour) << c.partial;
    EXPECT_EQ(v.crowdGroup[WV_CROWD_EMPTY].nAttendance, c.emptyAttendance) << c.partial;
    EXPECT_EQ(v.crowdGroup[WV_CROWD_PARTIAL].nAttendance, c.partialAttendance) << c.partial;
    EXPECT_EQ(v.crowdGroup[WV_CROWD_FULL].nAttendance, 2);
    EXPECT_EQ(v.crowdGroup[WV_CROWD_PARTIAL].nAnimationFrame[3], id4("lo03"));
    EXPECT_EQ(WV_crowdSet(WV_CROWD_EMPTY), c.partial ? WV_CROWD_SET_STILL : WV_CROWD_SET_CHEERING);
  }
  const SceneVars& v = g_sceneVars;
  // The level-of-detail bands and the ball's.
  EXPECT_EQ(v.allplayers.medium.fNear, 1.2f);
  EXPECT_EQ(v.allplayers.headMedium.fFar, 0.25f);
  EXPECT_EQ(v.allplayers.shadowLow.fNear, -0.8f);
  EXPECT_EQ(v.ball.low.fNear, 4.7f);
  EXPECT_EQ(v.ball.nWhichBall, 3);
  EXPECT_EQ(v.adboardTextures, 8);
  float flares = 0;
  std::memcpy(&flares, &v.overlay[WV_OVERLAY_CROWD_EFFECTS + 1], sizeof flares);
  EXPECT_FLOAT_EQ(flares, 0.4f);
  // The away keeper (figure 11) as his slot describes him.
  const WvFigure& keeper = v.player[11];
  EXPECT_EQ(keeper.nJerseyNumber, 23);
  EXPECT_EQ(keeper.numberText[0], u'2');
  EXPECT_EQ(keeper.numberText[1], u'3');
  EXPECT_EQ(keeper.nKitIndex, WV_KIT_AWAYGOALIE);
  EXPECT_EQ(keeper.bGlovesEnabled, 1);
  EXPECT_EQ(keeper.nAccsColour, 4);
  EXPECT_EQ(keeper.bAccsHeadband + keeper.bAccsBraceletR + keeper.bAccsNecklace, 2);  // 99 is no accessory
  EXPECT_EQ(keeper.nSockType, 6);
  EXPECT_EQ(keeper.bHiSocks, 1);
  EXPECT_EQ(keeper.iCleatID, 3);
  EXPECT_EQ(keeper.nHeightCm, 240);
  EXPECT_NEAR(keeper.fScaleHorizontal, 1.153f, 1e-5f);
  EXPECT_EQ(keeper.nHeadTypeID, 12);
  EXPECT_EQ(keeper.nHairTypeID, 7);
  EXPECT_EQ(keeper.nHairColourID, 2);
  EXPECT_EQ(keeper.nFacialHairStyleID, 5);
  // His own face replaces the head and keeps the hair type.
  slot.values[7] = 321;
  WvFigure& f = g_sceneVars.player[11];
  WV_setupFigure(&f);
  EXPECT_EQ(f.nHeadTypeID, 321);
  EXPECT_EQ(f.nHairTextureID, 321);
  EXPECT_EQ(f.nHairTypeID, 7);
  EXPECT_EQ(f.nHairColourID + f.nFacialHairStyleID + f.nHairTypeHiDetID, 0);
  slot.assign(before);
  roster->ballType = roster->adBoardId = 0;
}

TEST_F(SceneSetup, BannerColoursComeFromTheShirtsAllowedPairs) {
  const struct {
    int colour1, colour2, first, second;
  } kCases[] = {
      {11, 2, 14, 2},  // colours mapping to 14 and 2: an allowed pair
      {2, 11, 14, 2},  // the other way round: the pair turned
      {23, 3, 0, 23},  // 23 and none: white with 23
      {3, 23, 0, 23},  // none and 23: white with the second
      {3, 4, 0, 0},    // neither maps
      {42, 44, 0, 0},  // 42 pairs with nothing
  };
  for (const auto& c : kCases) {
    g_sceneVars.kit[WV_KIT_AWAY].jerseycolor1 = c.colour1;
    g_sceneVars.kit[WV_KIT_AWAY].jerseycolor2 = c.colour2;
    g_sceneVars.stadium.nBanner[1] = 77;
    WV_setupBannerColours(1);
    EXPECT_EQ(g_sceneVars.stadium.nBannerColour[1][0], c.first) << c.colour1 << " " << c.colour2;
    EXPECT_EQ(g_sceneVars.stadium.nBannerColour[1][1], c.second) << c.colour1 << " " << c.colour2;
    EXPECT_EQ(g_sceneVars.stadium.nBanner[1], 0);
  }
  EXPECT_EQ(WV_bannerColour(64), 64);
  EXPECT_EQ(WV_bannerColour(65), -1);
  EXPECT_EQ(WV_bannerColour(-1), -1);
}

// The crowd's tracks step by the frame time while the animation is on; the
// cheering tracks hold at their third frame unless a cheer was cued.
TEST_F(SceneSetup, TheCrowdAnimatesByTheFrameTimeAndCheersOnItsCue) {
  WV_setupCrowd(false);
  const auto frame = [](int group, int track) { return g_sceneVars.crowdGroup[group].nAnimationFrame[track]; };
  WV_updateCrowdAnimation(52 << 16);  // the animation is off: nothing moves
  EXPECT_EQ(frame(WV_CROWD_FULL, 0), id4("lo00"));
  g_sceneVars.stadium.nCrowdAnimation = 1;
  WV_updateCrowdAnimation(52 << 16);  // calm track 0: 13 frames in
  EXPECT_EQ(frame(WV_CROWD_FULL, 0), id4("lo01"));
  EXPECT_EQ(frame(WV_CROWD_PARTIAL, 0), id4("lo01"));
  EXPECT_EQ(frame(WV_CROWD_EMPTY, 0), id4("hi07"));  // cheering track 0: 7.54 frames in
  EXPECT_EQ(frame(WV_CROWD_EMPTY, 1), id4("lo01"));  // the empty seats play one track only
  WV_updateCrowdAnimation(32 << 16);                 // 21 frames on: wrapped to the start
  EXPECT_EQ(frame(WV_CROWD_FULL, 0), id4("lo00"));

  const std::int32_t cheer = 0;
  WV_onCrowdCue(130, &cheer);
  WV_setupCrowd(false);
  WV_onCrowdCue(130, &cheer);
  g_sceneVars.stadium.nCrowdAnimation = 1;
  WV_updateCrowdAnimation(1 << 16);  // cued this frame: the cheer starts from its first frame
  EXPECT_EQ(frame(WV_CROWD_FULL, 0), id4("hi00"));
  EXPECT_EQ(frame(WV_CROWD_EMPTY, 0), id4("lo00"));  // the empty seats keep still
  WV_updateCrowdAnimation(1 << 16);                  // no cue: held at the third frame
  EXPECT_EQ(frame(WV_CROWD_FULL, 0), id4("hi02"));
}

// Frame by frame the figures follow the team records' slots: a substitute who
// came on is dressed as himself (and a linked match's instructions learn
// him), players who changed slots keep their figures and are drawn at their
// new slots' places, a keeper's shirt passed on dresses both again, and a
// player sent off (moved behind the players in play) leaves the field while
// the others close up without being dressed again.
TEST_F(SceneSetup, TheFiguresFollowTheTeamRecordsSlotsFrameByFrame) {
  static SceneObjects placed{};
  for (int side = 0; side < 2; ++side)
    for (int slot = 0; slot < 11; ++slot) {
      placed.side[side][slot][0] = static_cast<float>(100 * side + slot);
      placed.side[side][slot][2] = 10.0f;
    }
  SceneServices services = SCENE_services();
  services.objects = [](SceneObjects* out) {
    *out = placed;
    for (int side = 0; side < 2; ++side) out->count[side] = g_teams[side].playerCount;
    return true;
  };
  SCENE_setServices(&services);
  const PitchDimensions pitch = g_pitch;
  FIELD_setDimensions(3456.0f, 5040.0f);
  const TeamRecord teams[2] = {g_teams[0], g_teams[1]};
  std::vector<MatchRoster::Slot> slots(2 * ROSTER_SLOTS);
  std::vector<std::int32_t> ids(2 * TEAM_PLAYERS);
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < ROSTER_SLOTS; ++i) slots[side * ROSTER_SLOTS + i].assign(*MATCHROSTER_getSlot(side, i));
  for (int i = 0; i < 2 * TEAM_PLAYERS; ++i) ids[i] = g_players[i].playerId;
  const auto start = [] {
    for (int side = 0; side < 2; ++side) {
      g_teams[side].playerCount = TEAM_PLAYERS;
      for (int i = 0; i < ROSTER_SLOTS; ++i) {
        MatchRoster::Slot& s = *MATCHROSTER_getSlot(side, i);
        s.playerId = 1000 + 100 * side + i;
        s.values[0] = i + 1;  // the shirt number
        s.names[0].assign(("Player " + std::to_string(s.playerId)).c_str());
        s.matchPosition = i == 0 ? 0 : i < TEAM_PLAYERS ? 5 : ROSTER_NOT_ON_PITCH;
      }
      for (int i = 0; i < TEAM_PLAYERS; ++i) {
        g_players[side * TEAM_PLAYERS + i].playerId = 1000 + 100 * side + i;
        g_teams[side].players[i] = &g_players[side * TEAM_PLAYERS + i];
      }
    }
    std::memset(static_cast<void*>(&g_sceneVars), 0, sizeof g_sceneVars);
    WV_setupMatchScene();
    WV_updateFrame();
  };
  struct Figure {
    int figure, slot;
    std::int32_t playerId, lastPlayerId, shirt, onField, keeper;
  };
  const struct {
    const char* change;
    void (*apply)();
    std::vector<Figure> figures;
  } kCases[] = {
      {"nothing", [] {}, {{0, 0, 1000, 1000, 1, 1, 1}, {4, 4, 1004, 1004, 5, 1, 0}, {16, 5, 1105, 1105, 6, 1, 0}}},
      {"a substitute in home slot 4",
       [] {
         g_players[4].playerId = 1012;
         MATCHROSTER_getSlot(0, 12)->matchPosition = 5;
       },
       {{4, 4, 1012, 1012, 13, 1, 0}, {3, 3, 1003, 1003, 4, 1, 0}}},
      {"home slots 2 and 3 exchanged",
       [] { std::swap(g_teams[0].players[2], g_teams[0].players[3]); },
       {{2, 3, 1002, 1002, 3, 1, 0}, {3, 2, 1003, 1003, 4, 1, 0}}},
      {"the home keeper's shirt to slot 1",
       [] {
         MATCHROSTER_getSlot(0, 0)->matchPosition = 5;
         MATCHROSTER_getSlot(0, 1)->matchPosition = 0;
       },
       {{0, 0, 1000, 1000, 1, 1, 0}, {1, 1, 1001, 1001, 2, 1, 1}}},
      {"the team records filled after the set-up, during the walk-out",
       [] {
         // The scene is set up before the match puts its players into the
         // records, and the walk-out keeps every figure off the field.
         for (int side = 0; side < 2; ++side) {
           g_teams[side].playerCount = 0;
           for (int i = 0; i < TEAM_PLAYERS; ++i) g_players[side * TEAM_PLAYERS + i].playerId = 0;
         }
         std::memset(static_cast<void*>(&g_sceneVars), 0, sizeof g_sceneVars);
         WV_setupMatchScene();
         for (int side = 0; side < 2; ++side)
           for (int i = 0; i < TEAM_PLAYERS; ++i) g_players[side * TEAM_PLAYERS + i].playerId = 1000 + 100 * side + i;
         WV_updateFrame();
         for (int side = 0; side < 2; ++side) g_teams[side].playerCount = TEAM_PLAYERS;
       },
       {{0, 0, 1000, -1, 1, 1, 1}, {4, 4, 1004, -1, 5, 1, 0}, {16, 5, 1105, -1, 6, 1, 0}}},
      {"away slot 5 sent off",
       [] {
         TeamRecord& t = g_teams[1];
         PlayerRecord* gone = t.players[5];
         for (int i = 5; i < 10; ++i) t.players[i] = t.players[i + 1];
         t.players[10] = gone;
         t.playerCount = 10;
       },
       {{16, 10, 1105, -1, 6, 0, 0}, {17, 5, 1106, 1106, 7, 1, 0}, {21, 9, 1110, 1110, 11, 1, 0}}},
  };
  CONFIG_setInt("QEL_TACTICS_ENABLED", 1);
  for (const auto& c : kCases) {
    start();
    c.apply();
    WV_updateFrame();
    WV_updateFrame();  // a second frame changes nothing more
    for (const Figure& e : c.figures) {
      const WvFigure& f = g_sceneVars.player[e.figure];
      SCOPED_TRACE(std::string(c.change) + ", figure " + std::to_string(e.figure));
      EXPECT_EQ(f.nSlot, e.slot);
      EXPECT_EQ(f.nPlayerId, e.playerId);
      EXPECT_EQ(f.nLastPlayerId, e.lastPlayerId);
      EXPECT_EQ(f.nJerseyNumber, e.shirt);
      EXPECT_EQ(f.bOnField, e.onField);
      EXPECT_EQ(f.bGoalkeeper, e.keeper);
      EXPECT_EQ(f.nKitIndex, e.keeper ? WV_KIT_HOMEGOALIE : e.figure < 11 ? WV_KIT_HOME : WV_KIT_AWAY);
      if (e.onField) {
        EXPECT_EQ(f.position[0], placed.side[e.figure / 11][e.slot][0]);
        // Dressed for the player shown: his shirt name.
        EXPECT_EQ(std::string(f.name1), "Player " + std::to_string(e.playerId));
      }
    }
  }
  EXPECT_TRUE(TRELIS_TacticsTable::select(1012));  // the substitute, set up during the match

  SCENE_setServices(nullptr);
  g_pitch = pitch;
  g_teams[0] = teams[0];
  g_teams[1] = teams[1];
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < ROSTER_SLOTS; ++i) MATCHROSTER_getSlot(side, i)->assign(slots[side * ROSTER_SLOTS + i]);
  for (int i = 0; i < 2 * TEAM_PLAYERS; ++i) g_players[i].playerId = ids[i];
}

// The radar's switch: on with its option and the indicators in running live
// play; off at throw-ins, penalties and the seventh restart kind, while the
// game is halted or a replay or cut-scene plays, and outside live phases.
TEST_F(SceneSetup, TheRadarShowsInRunningLivePlayWithItsOption) {
  static std::int32_t state = 0;
  static bool replay = false, cutScene = false;
  SceneServices services = SCENE_services();
  services.gameState = [] { return state; };
  services.replayPlaying = [] { return replay; };
  services.cutSceneRunning = [] { return cutScene; };
  SCENE_setServices(&services);
  const std::int32_t phase = g_matchState.phase;
  const struct {
    const char* what;
    int option, indicators, phase, state;
    bool replay, cutScene;
    int radar;
  } kCases[] = {
      {"open play", 1, 1, 9, 0, false, false, 1},
      {"a corner", 1, 1, 2, 0, false, false, 1},
      {"the option off", 0, 1, 9, 0, false, false, 0},
      {"the indicators off", 1, 0, 9, 0, false, false, 0},
      {"a throw-in", 1, 1, 1, 0, false, false, 0},
      {"a penalty", 1, 1, 4, 0, false, false, 0},
      {"the seventh restart kind", 1, 1, 6, 0, false, false, 0},
      {"a stoppage", 1, 1, 8, 0, false, false, 0},
      {"paused", 1, 1, 9, 1, false, false, 0},
      {"a replay", 1, 1, 9, 3, true, false, 0},
      {"a cut-scene", 1, 1, 9, 0, false, true, 0},
  };
  for (const auto& c : kCases) {
    std::memset(static_cast<void*>(&g_sceneVars), 0, sizeof g_sceneVars);
    g_sceneVars.allplayers.bFiguresVisible = 1;
    CONFIG_setInt("OPTIONS/RADAR", c.option);
    CONFIG_setInt("OPTIONS/VISUALINDICATORS", c.indicators);
    g_matchState.phase = c.phase;
    state = c.state;
    replay = c.replay;
    cutScene = c.cutScene;
    WV_updateFrame();
    EXPECT_EQ(g_sceneVars.overlay[WV_OVERLAY_RADAR_ON], c.radar) << c.what;
  }
  g_matchState.phase = phase;
  SCENE_setServices(nullptr);
}

// The score bar shows in live play (the restarts and open play, no replay)
// with the visual indicators on, outside the practice mode; the clock on it
// follows the time display option as well. A pause or a cut-scene keeps them.
TEST_F(SceneSetup, TheScoreBarAndClockShowInLivePlayWithTheIndicators) {
  static bool replay = false, cutScene = false;
  SceneServices services = SCENE_services();
  services.gameState = [] { return replay ? 3 : 0; };
  services.replayPlaying = [] { return replay; };
  services.cutSceneRunning = [] { return cutScene; };
  SCENE_setServices(&services);
  const std::int32_t phase = g_matchState.phase;
  const struct {
    const char* what;
    int indicators, timeDisplay, gameMode, figuresVisible, phase;
    bool replay, cutScene;
    int indicatorsOn, bar, clock;
  } kCases[] = {
      {"open play", 1, 1, 0, 1, 9, false, false, 1, 1, 1},
      {"a throw-in", 1, 1, 0, 1, 1, false, false, 1, 1, 1},
      {"the seventh restart kind", 1, 1, 0, 1, 6, false, false, 1, 1, 1},
      {"a cut-scene", 1, 1, 0, 1, 9, false, true, 1, 1, 1},
      {"the time display off", 1, 0, 0, 1, 9, false, false, 1, 1, 0},
      {"the indicators off", 0, 1, 0, 1, 9, false, false, 0, 0, 0},
      {"the figures hidden", 1, 1, 0, 0, 9, false, false, 0, 0, 0},
      {"the practice mode", 1, 1, 1, 1, 9, false, false, 1, 0, 0},
      {"a stoppage", 1, 1, 0, 1, 8, false, false, 1, 0, 0},
      {"before the kick-off", 1, 1, 0, 1, 0, false, false, 1, 0, 0},
      {"a replay", 1, 1, 0, 1, 9, true, false, 1, 0, 0},
  };
  for (const auto& c : kCases) {
    std::memset(static_cast<void*>(&g_sceneVars), 0, sizeof g_sceneVars);
    g_sceneVars.allplayers.bFiguresVisible = static_cast<std::uint8_t>(c.figuresVisible);
    CONFIG_setInt("OPTIONS/VISUALINDICATORS", c.indicators);
    CONFIG_setInt("OPTIONS/TIMEDISPLAY", c.timeDisplay);
    CONFIG_setInt("OPTIONS/GAMEMODE", c.gameMode);
    g_matchState.phase = c.phase;
    replay = c.replay;
    cutScene = c.cutScene;
    WV_updateFrame();
    EXPECT_EQ(g_sceneVars.overlay[WV_OVERLAY_INDICATORS_ON], c.indicatorsOn) << c.what;
    EXPECT_EQ(g_sceneVars.overlay[WV_OVERLAY_SCORE_BAR_ON], c.bar) << c.what;
    EXPECT_EQ(g_sceneVars.overlay[WV_OVERLAY_CLOCK_ON], c.clock) << c.what;
  }
  g_matchState.phase = phase;
  SCENE_setServices(nullptr);
}

// In a shoot-out the board's ten words hold the kicks taken (1 scored, 2
// missed, 0 not yet); outside one they are all 0 whatever the record says.
TEST_F(SceneSetup, TheShootOutBoardShowsTheKicksOnlyInAShootOut) {
  const std::int32_t period = g_clock.periodKind;
  const ShootOutRecord record = g_statistics.shootOut;
  const std::int32_t kicks[2][SHOOT_OUT_ROUNDS] = {
      {SHOOTOUT_SCORED, SHOOTOUT_MISSED, SHOOTOUT_SCORED, SHOOTOUT_NEXT, SHOOTOUT_NONE},
      {SHOOTOUT_MISSED, SHOOTOUT_SCORED, SHOOTOUT_NONE, SHOOTOUT_NONE, SHOOTOUT_NONE}};
  std::memcpy(g_statistics.shootOut.results, kicks, sizeof kicks);
  const struct {
    std::int32_t period;
    std::int32_t board[10];
  } kCases[] = {
      {PERIOD_SHOOT_OUT, {1, 2, 1, 0, 0, 2, 1, 0, 0, 0}},
      {PERIOD_HALF_TIME, {}},
  };
  for (const auto& c : kCases) {
    g_clock.periodKind = c.period;
    WV_updateFrame();
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(g_sceneVars.overlay[WV_OVERLAY_PENALTIES + i], c.board[i]) << c.period << " " << i;
  }
  g_clock.periodKind = period;
  g_statistics.shootOut = record;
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
