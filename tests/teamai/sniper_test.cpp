// Sniper mode on the shipped data and the real match set-up: the runner
// choice by line and lane, the button's start, cycle and end with the camera,
// the second stick's run orders, the pass to a standing and to a running
// runner, the power window and the fallback to the ordinary pass.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "actions/receive.h"
#include "anim/actor.h"
#include "match/aicmd.h"
#include "match/ball.h"
#include "match/controller.h"
#include "match/pad_script.h"
#include "match/pitch.h"
#include "match/spacegrid.h"
#include "match/useraction.h"
#include "platform/config.h"
#include "teamai/home_side_fixture.h"
#include "teamai/passassist.h"
#include "teamai/sniper.h"
#include "teamai/voronoi.h"

namespace matchtest {
namespace {

std::vector<std::pair<int, int>> g_situations;
std::vector<std::pair<int, int>> g_params;

class SniperTest : public HomeSideTest {
 protected:
  void SetUp() override {
    HomeSideTest::SetUp();
    g_situations.clear();
    g_params.clear();
    SNIPER_setCameraHooks([](std::int32_t s, std::int32_t t) { g_situations.emplace_back(s, t); },
                          [](std::int32_t i, std::int32_t v) { g_params.emplace_back(i, v); });
    startInPlay();
  }
  void TearDown() override {
    SNIPER_end();
    SNIPER_setCameraHooks(nullptr, nullptr);
    HomeSideTest::TearDown();
  }
  // Controller 0 on the home side, on the given player.
  ControllerRecord* control(PlayerRecord* p) {
    std::uint8_t bytes[16] = {};
    EXPECT_TRUE(AICMD_push(AICMD_CONTROL_SLOT, bytes, 16));
    play(1);
    ControllerRecord* c = CONTROLLER_get(0);
    CONTROLLER_switchToPlayer(0, p);
    return c;
  }
  // The second stick of an analogue pad at (across, along), straight into the current half.
  static void rightStick(ControllerRecord* c, std::int16_t across, std::int16_t along) {
    feed(c, Pad(4).set(PAD_RIGHT_X, across).set(PAD_RIGHT_Y, along));
  }
};

TEST_F(SniperTest, RunnersAreForwardsThenCentralMidfieldersThenDefenders) {
  struct Case {
    const char* name;
    std::int32_t roles[11];
    int expected[3];  // roster indices, -1 empty
  };
  const Case cases[] = {
      {"three forwards", {0, 2, 5, 6, 8, 14, 11, 17, 26, 27, 28}, {8, 9, 10}},
      // One forward, a wide midfielder on each wing and three central ones.
      {"one forward", {0, 2, 5, 6, 8, 14, 10, 11, 12, 20, 27}, {10, 6, 7}},
      // Wide midfielders (lanes 0 and 4) are never offered; defenders fill in.
      {"wide only", {0, 2, 3, 4, 5, 9, 13, 14, 20, 21, 19}, {1, 2, 3}},
      {"keeper alone", {0, 9, 13, 14, 20, 21, 19, 15, 9, 13, 14}, {-1, -1, -1}},
  };
  for (const Case& k : cases) {
    for (int i = 0; i < 11; ++i) home(i)->role = k.roles[i];
    PlayerRecord* out[3];
    const int n = SNIPER_chooseRunners(0, out);
    int expectedCount = 0;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(out[i], k.expected[i] < 0 ? nullptr : home(k.expected[i])) << k.name << " slot " << i;
      if (k.expected[i] >= 0) ++expectedCount;
    }
    EXPECT_EQ(n, expectedCount) << k.name;
  }
}

TEST_F(SniperTest, TheButtonStartsCyclesAndAfterARunEndsTheModeWithTheCamera) {
  SNIPER_begin(nullptr);
  EXPECT_FALSE(SNIPER_isActive());
  PlayerRecord* carrier = home(6);
  SNIPER_begin(carrier);
  ASSERT_TRUE(SNIPER_isActive());
  EXPECT_EQ(SNIPER_getPasser(), carrier);
  EXPECT_EQ(SNIPER_state().startTick, g_clock.frameCounter);
  ASSERT_FALSE(g_situations.empty());
  EXPECT_EQ(g_situations.back(), std::make_pair(34, 2));
  ASSERT_GE(g_params.size(), 2u);
  EXPECT_EQ(g_params[g_params.size() - 2], std::make_pair(1, 6));
  EXPECT_EQ(g_params.back(), std::make_pair(2, 0));

  // Before any run the button cycles through the filled slots and wraps.
  PlayerRecord* first = SNIPER_getSelectedRunner();
  ASSERT_NE(first, nullptr);
  std::vector<PlayerRecord*> seen = {first};
  for (int i = 0; i < 3; ++i) {
    SNIPER_cycle();
    seen.push_back(SNIPER_getSelectedRunner());
  }
  EXPECT_EQ(seen[3], first);
  EXPECT_NE(seen[1], first);
  EXPECT_TRUE(SNIPER_isCandidate(seen[1]));
  EXPECT_FALSE(SNIPER_isCandidate(carrier->team->goalkeeper));

  // The carrier loses control: the match tick ends the mode.
  g_ball.controllingPlayer = carrier;
  SNIPER_checkPasser();
  EXPECT_TRUE(SNIPER_isActive());
  g_ball.controllingPlayer = home(2);
  SNIPER_checkPasser();
  EXPECT_FALSE(SNIPER_isActive());
  EXPECT_EQ(g_situations.back(), std::make_pair(0, 2));
  EXPECT_EQ(g_params[g_params.size() - 2], std::make_pair(1, 5));
}

TEST_F(SniperTest, TheSecondStickOrdersRunsAtLeastEightTicksApartAndTheModeEndsAfter300) {
  PlayerRecord* carrier = home(6);
  ControllerRecord* c = control(carrier);
  ASSERT_EQ(carrier->controller, c);
  SNIPER_begin(carrier);
  PlayerRecord* runner = SNIPER_getSelectedRunner();
  ASSERT_NE(runner, nullptr);
  ASSERT_NE(runner, carrier);
  place(runner, 200.0f, 0.0f);
  float target[3], speed = 0.0f;
  EXPECT_FALSE(SNIPER_getRunTarget(runner, target, &speed));  // no run yet

  rightStick(c, 0, 127);
  float h = 0.0f;
  ASSERT_TRUE(CONTROLLER_readRightStick(c, &h));
  SNIPER_update(carrier);
  const std::int32_t ordered = g_clock.frameCounter;
  EXPECT_EQ(SNIPER_state().runStartTick, ordered);
  EXPECT_EQ(runner->taskId, 4);
  ASSERT_TRUE(SNIPER_getRunTarget(runner, target, &speed));
  EXPECT_FALSE(SNIPER_getRunTarget(carrier, target, &speed));
  // 2700 along the stick, kept 48 inside the lines; full stick runs at his top speed.
  float x = 200.0f + 2700.0f * std::sin(6.2831853f * h), z = 2700.0f * std::cos(6.2831853f * h);
  x = std::fmax(48.0f - g_pitch.halfWidth, std::fmin(g_pitch.halfWidth - 48.0f, x));
  z = std::fmax(48.0f - g_pitch.halfLength, std::fmin(g_pitch.halfLength - 48.0f, z));
  EXPECT_NEAR(target[0], x, 2.0f);
  EXPECT_NEAR(target[2], z, 2.0f);
  EXPECT_FLOAT_EQ(speed, runner->actor->GetMaxSpeed());

  // A push 7 ticks later is ignored; at 8 it re-aims the run, at half stick slower.
  rightStick(c, 64, 0);
  g_clock.frameCounter = ordered + 7;
  SNIPER_update(carrier);
  EXPECT_EQ(SNIPER_state().runStartTick, ordered);
  g_clock.frameCounter = ordered + 8;
  SNIPER_update(carrier);
  EXPECT_EQ(SNIPER_state().runStartTick, ordered + 8);
  ASSERT_TRUE(SNIPER_getRunTarget(runner, target, &speed));
  EXPECT_GT(speed, 3.0f);
  EXPECT_LT(speed, runner->actor->GetMaxSpeed());

  // Once a run is sent the button ends the mode; a fresh mode ends 300 ticks
  // after its last run order by itself.
  SNIPER_cycle();
  EXPECT_FALSE(SNIPER_isActive());
  SNIPER_begin(carrier);
  rightStick(c, 0, 127);
  SNIPER_update(carrier);
  const std::int32_t last = g_clock.frameCounter;
  rightStick(c, 0, 0);
  g_clock.frameCounter = last + 299;
  SNIPER_update(carrier);
  EXPECT_TRUE(SNIPER_isActive());
  g_clock.frameCounter = last + 300;
  SNIPER_update(carrier);
  EXPECT_FALSE(SNIPER_isActive());
}

TEST_F(SniperTest, TheFlightTimeChangesOnlyOutsideThePassersPowerWindow) {
  PlayerRecord* passer = home(6);
  const std::uint8_t* kept = passer->attributes;
  std::uint8_t attributes[PLAYER_ATTRIBUTE_BYTES] = {};
  attributes[10] = 50;  // passing: a window of 0.05 either side of 0.75
  passer->attributes = attributes;
  struct Case {
    float power, expected;
  };
  const Case cases[] = {{0.75f, 60.0f}, {0.70f, 60.0f}, {0.80f, 60.0f}, {0.69f, 60.0f * (0.69f / 3.0f + 0.75f)},
                        {0.81f, 60.0f * (0.81f / 3.0f + 0.75f)}, {0.0f, 45.0f}, {1.0f, 60.0f * (1.0f / 3.0f + 0.75f)}};
  for (const Case& k : cases) EXPECT_NEAR(SNIPER_adjustPassTime(passer, 60.0f, k.power), k.expected, 1e-4f) << k.power;
  passer->attributes = kept;
}

class SniperPassTest : public SniperTest {
 protected:
  void SetUp() override {
    SniperTest::SetUp();
    passer = home(6);
    for (int s = 0; s < 2; ++s)
      for (int i = 0; i < g_teams[s].playerCount; ++i)
        place(g_teams[s].players[i], -1700.0f + 300.0f * static_cast<float>(i), (s == 0 ? -1.0f : 1.0f) * ahead() * 2600.0f);
    place(passer, 0.0f, -400.0f * ahead());
    SNIPER_begin(passer);
    runner = SNIPER_getSelectedRunner();
    ASSERT_NE(runner, nullptr);
    ASSERT_NE(runner, passer);
    RECEIVE_start(passer, 0);
    ASSERT_EQ(passer->taskId, 35);
    USERACTION_setPowerLevel(0, 0.75f);
  }
  // The flight time the pass is played with for a runner D away (octagonally).
  static float expectedTicks(float D) {
    const float minD = CONFIG_getFloat("MIN_USER_PASS_DIST") * 16.0f, spanD = CONFIG_getFloat("MAX_USER_PASS_DIST") * 16.0f;
    const float d = std::fmax(minD, std::fmin(minD + spanD, D));
    return (d - minD) / spanD * CONFIG_getFloat("MAX_USER_PASS_TIME") + CONFIG_getFloat("MIN_USER_PASS_TIME");
  }
  // The runner at a point, sprinting for the goal he attacks, his back to the ball.
  void sprintAway(const float at[3]) {
    place(runner, at[0], at[2]);
    const float goal[3] = {at[0], 0.0f, 2400.0f * ahead()};
    runner->actor->SetHeading(ahead() > 0.0f ? 0.0f : 0.5f);
    runner->actor->SetMoveTarget(goal, false);
    runner->actor->SetDesiredSpeed(9.0f);
  }
  void rebuildSpace() {
    SPACEGRID_forceFullRebuild();
    SPACEGRID_tick();
  }
  PlayerRecord* passer = nullptr;
  PlayerRecord* runner = nullptr;
};

TEST_F(SniperPassTest, AStandingRunnerGetsTheBallAtHisFeet) {
  place(runner, 600.0f, 600.0f * ahead());
  rebuildSpace();
  ASSERT_TRUE(SNIPER_passToRunner(passer));
  const ReceiveState& s = *RECEIVE_state(passer);
  ASSERT_EQ(s.planSet, 1);
  EXPECT_EQ(s.nextReceiverKind, 3);
  EXPECT_EQ(RECEIVE_player(s.nextReceiver), runner);
  EXPECT_NEAR(s.target[0], 600.0f, 0.5f);
  EXPECT_NEAR(s.target[2], 600.0f * ahead(), 0.5f);
  // Octagonal distance 600 + 1000 - 300 = 1300.
  EXPECT_EQ(s.frames, static_cast<std::int32_t>(expectedTicks(1300.0f)));
  EXPECT_EQ(SNIPER_state().lastPassLed, 0);
  EXPECT_EQ(PASSASSIST_getAddressedReceiver(), nullptr);
}

TEST_F(SniperPassTest, ARunnerSprintingAwayFromTheBallIsLedIntoHisCell) {
  const float at[3] = {400.0f, 0.0f, 400.0f * ahead()};
  sprintAway(at);
  ASSERT_TRUE(SNIPER_canLeadRunner(runner));
  rebuildSpace();
  ASSERT_TRUE(SNIPER_passToRunner(passer));
  const ReceiveState& s = *RECEIVE_state(passer);
  ASSERT_EQ(s.planSet, 1);
  EXPECT_EQ(s.nextReceiverKind, 0);
  EXPECT_EQ(RECEIVE_player(s.nextReceiver), runner);
  EXPECT_EQ(SNIPER_state().lastPassLed, 1);
  EXPECT_EQ(PASSASSIST_getAddressedReceiver(), runner);
  const float d = std::hypot(s.target[0] - at[0], s.target[2] - at[2]);
  EXPECT_GE(d, 239.5f);
  // Either inside his cell or pushed out to the minimum lead.
  const std::int32_t cell = runner->cellIndex[DIAGRAM_BOTH_KEEPERS];
  ASSERT_NE(cell, SPACE_CELL_NONE);
  if (d > 240.5f) {
    EXPECT_TRUE(VORONOI_isInCell(s.target[0], s.target[2], VORONOI_get(DIAGRAM_BOTH_KEEPERS),
                                 static_cast<std::uint8_t>(cell)));
  }
  // Facing the ball, or walking, he is not led.
  runner->actor->SetDesiredSpeed(4.0f);
  EXPECT_FALSE(SNIPER_canLeadRunner(runner));
}

TEST_F(SniperPassTest, WithoutAPassSpanTheOrdinaryPassIsPlayed) {
  place(runner, 600.0f, 600.0f * ahead());
  const float span = CONFIG_getFloat("MAX_USER_PASS_DIST");
  const std::int32_t lob = CONFIG_getInt("MAX_USER_LOB_DIST");
  CONFIG_setFloat("MAX_USER_PASS_DIST", 0.0f);
  CONFIG_setInt("MAX_USER_LOB_DIST", 0);
  EXPECT_FALSE(SNIPER_passToRunner(passer));
  EXPECT_FALSE(SNIPER_lobToRunner(passer));
  EXPECT_EQ(RECEIVE_state(passer)->planSet, 0);
  CONFIG_setFloat("MAX_USER_PASS_DIST", span);
  CONFIG_setInt("MAX_USER_LOB_DIST", lob);
}

TEST_F(SniperPassTest, ALobToAStandingRunnerIsAddressedToHim) {
  place(runner, 300.0f, 900.0f * ahead());
  rebuildSpace();
  ASSERT_TRUE(SNIPER_lobToRunner(passer));
  const ReceiveState& s = *RECEIVE_state(passer);
  ASSERT_EQ(s.planSet, 1);
  EXPECT_EQ(RECEIVE_player(s.nextReceiver), runner);
  EXPECT_FLOAT_EQ(s.target[1], 96.0f);
  const float minL = 16.0f * static_cast<float>(CONFIG_getInt("MIN_USER_LOB_DIST"));
  const float maxL = 16.0f * static_cast<float>(CONFIG_getInt("MAX_USER_LOB_DIST"));
  const float d = std::hypot(s.target[0] - PLAYER_getPosition(passer)[0], s.target[2] - PLAYER_getPosition(passer)[2]);
  EXPECT_GE(d, minL - 0.5f);
  EXPECT_LE(d, maxL + 0.5f);
  EXPECT_GT(s.frames, 0);
}

TEST_F(SniperPassTest, ALobToARunnerSprintingAwayLeadsHimAtLeast480) {
  const float at[3] = {400.0f, 0.0f, 400.0f * ahead()};
  sprintAway(at);
  ASSERT_TRUE(SNIPER_canLeadRunner(runner));
  rebuildSpace();
  ASSERT_TRUE(SNIPER_lobToRunner(passer));
  const ReceiveState& s = *RECEIVE_state(passer);
  ASSERT_EQ(s.planSet, 1);
  EXPECT_EQ(SNIPER_state().lastPassLed, 1);
  EXPECT_EQ(PASSASSIST_getAddressedReceiver(), runner);
  EXPECT_FLOAT_EQ(s.target[1], 96.0f);
  // Ahead of him toward the goal he runs for, twice the ground pass's least lead.
  EXPECT_GE(std::hypot(s.target[0] - at[0], s.target[2] - at[2]), 479.5f);
  EXPECT_GT((s.target[2] - at[2]) * ahead(), 0.0f);
}

}  // namespace
}  // namespace matchtest
