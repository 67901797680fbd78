// The kick services the computer and the keeper use, in a match set up on
// the shipped data set: flight ticks, aim error, lane openness, the assisted
// shot heading, the lob target and the crossing zones.
#include <cmath>
#include <cstring>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/controller.h"
#include "match/kicks.h"
#include "match/match_fixture.h"
#include "match/pad_script.h"
#include "match/pitch.h"
#include "match/useraction_kicks.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "teamai/cpuai_shot.h"

namespace matchtest {
namespace {

float wrapTurn(float h) {
  h -= std::floor(h + 0.5f);
  return h >= 0.5f ? h - 1.0f : h;
}

class UserKicksTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    startMatch();
    g_matchState.phase = 9;
    shooter_ = g_teams[0].players[9];
    // The goal the home side attacks.
    goal_ = g_teams[0].direction == 1 ? -g_pitch.halfLength : g_pitch.halfLength;
    up_ = goal_ > 0.0f ? 1.0f : -1.0f;
    for (int s = 0; s < 2; ++s)
      for (int i = 0; i < g_teams[s].playerCount; ++i)
        place(g_teams[s].players[i], -2400.0f + 200.0f * i, -goal_ * 0.5f + 40.0f * s);
  }

  static void place(PlayerRecord* p, float x, float z) {
    const float at[3] = {x, 0.0f, z};
    p->actor->SetPosition(at);
    std::memcpy(p->actor->previousPosition, at, sizeof at);
    p->actor->SetMoveTarget(at, true);
  }

  // The shooter `out` in front of the attacked goal line, `across` to the side.
  void shooterAt(float across, float out) { place(shooter_, across, goal_ - up_ * out); }
  float bearingTo(float x, float z) const {
    const float* p = PLAYER_getPosition(shooter_);
    return MATH_atan2Rev(x - p[0], z - p[2]);
  }

  PlayerRecord* shooter_ = nullptr;
  float goal_ = 0.0f, up_ = 1.0f;
};

TEST_F(UserKicksTest, FramesForAKickClampTheSpeedByDistance) {
  struct Case {
    float distance, asked, used;
  };
  const Case cases[] = {{600.0f, 5.0f, 15.0f},   {600.0f, 50.0f, 25.0f},  {1400.0f, 10.0f, 20.0f},
                        {1400.0f, 45.0f, 30.0f}, {2200.0f, 20.0f, 25.0f}, {2200.0f, 60.0f, 40.0f},
                        {2200.0f, 33.0f, 33.0f}};
  shooterAt(0.0f, 3000.0f);
  const float* p = PLAYER_getPosition(shooter_);
  for (const Case& c : cases) {
    const float to[3] = {p[0], 0.0f, p[2] + up_ * c.distance};
    EXPECT_EQ(USERACTION_framesForKick(shooter_, to, c.asked), BALL_framesToCover(p, to, c.used))
        << c.distance << " at " << c.asked;
  }
  const float to[3] = {p[0], 0.0f, p[2] + up_ * 2200.0f};
  EXPECT_LT(USERACTION_framesForKick(shooter_, to, 60.0f), USERACTION_framesForKick(shooter_, to, 20.0f));
}

// A human's shot (no shot-pressure roll); forced while the computer's
// forced-action flag is set.
TEST_F(UserKicksTest, ShotErrorByPowerDistanceAndHalf) {
  struct Case {
    const char* what;
    bool forced;
    float out;  // from the attacked goal line
    float power, distance;
    float expected;
  };
  const Case cases[] = {
      {"full power close", false, 800.0f, 1.0f, 500.0f, 0.0347f},
      {"full power far", false, 800.0f, 1.0f, 2000.0f, 0.0347f + 2000.0f * 4.1667e-6f},
      {"full power beyond 4000", false, 800.0f, 1.0f, 5000.0f, 0.0347f + 4000.0f * 4.1667e-6f},
      {"own half", false, g_pitch.halfLength + 400.0f, 0.5f, 500.0f, 1.0f / 18.0f},
      {"half power close", false, 800.0f, 0.5f, 500.0f, 1.0f / 72.0f + 0.4f / 60.0f},
      {"half power far", false, 800.0f, 0.5f, 2000.0f, 0.0194444f * 1.4f},
      {"no power", false, 800.0f, 0.05f, 500.0f, 1.0f / 72.0f},
      {"forced close", true, 800.0f, 0.5f, 500.0f, 0.4f / 360.0f + 1.0f / 180.0f},
      {"forced far, full power", true, 800.0f, 1.0f, 3000.0f, 2000.0f * 5.5556e-6f + 0.9f / 360.0f},
  };
  shooter_->controller = CONTROLLER_get(0);
  for (const Case& c : cases) {
    shooterAt(0.0f, c.out);
    CPUAI_setForcedFlag(c.forced);
    EXPECT_NEAR(USERACTION_getShotError(shooter_, c.power, c.distance), c.expected, 1e-5f) << c.what;
  }
  CPUAI_setForcedFlag(false);
  shooter_->controller = nullptr;
}

TEST_F(UserKicksTest, LaneOpennessByOpponentsBearing) {
  struct Case {
    const char* what;
    float across, ahead;  // the opponent from the shooter
    float expected;
  };
  const Case cases[] = {
      {"nobody within 400", 0.0f, 500.0f, 1.0f},
      {"straight in the lane", 0.0f, 200.0f, 0.0f},
      {"square to it", 200.0f, 0.0f, 1.0f},
      {"at sixty degrees", 200.0f * 0.8660254f, 200.0f * 0.5f, 0.5f},
      {"behind counts nothing below zero", 0.0f, -200.0f, 1.0f},
  };
  for (const Case& c : cases) {
    shooterAt(0.0f, 1500.0f);
    const float* p = PLAYER_getPosition(shooter_);
    place(g_teams[1].players[5], p[0] + c.across, p[2] + up_ * c.ahead);
    const float heading = up_ > 0.0f ? 0.0f : -0.5f;
    EXPECT_NEAR(USERACTION_laneOpenness(shooter_, heading), c.expected, 1e-3f) << c.what;
  }
}

TEST_F(UserKicksTest, TheAssistedShotHeadingByZone) {
  shooterAt(0.0f, 1000.0f);
  const float post = g_pitch.halfGoalWidth - 24.0f;
  const float c = bearingTo(0.0f, goal_);
  const float S = std::fabs(wrapTurn(bearingTo(post, goal_) - bearingTo(-post, goal_))) / 2.0f;
  bool keep = false;
  // Straight at the centre: the centre.
  EXPECT_NEAR(wrapTurn(USERACTION_aimShot(shooter_, c, 0.5f, &keep) - c), 0.0f, 1e-4f);
  EXPECT_TRUE(keep);
  // Just outside the assisted angle, inside the near miss: always wide.
  for (float deg : {33.0f, 40.0f, -35.0f}) {
    const float h = USERACTION_aimShot(shooter_, c + deg / 360.0f, 0.5f, &keep);
    EXPECT_GT(std::fabs(wrapTurn(h - c)), S) << deg;
    EXPECT_TRUE(keep);
  }
  // Far wide while facing that way: no shot.
  const float wide = c + 0.2f;
  shooter_->actor->SetHeading(wrapTurn(wide));
  EXPECT_EQ(USERACTION_aimShot(shooter_, wide, 0.5f, &keep), USERACTION_NO_SHOT);
  EXPECT_FALSE(keep);
  // Facing the goal instead: a zone result (far outside the posts).
  shooter_->actor->SetHeading(c);
  EXPECT_NE(USERACTION_aimShot(shooter_, wide, 0.5f, &keep), USERACTION_NO_SHOT);
  EXPECT_TRUE(keep);
  // A non-positive assisted angle keeps the stick heading.
  CONFIG_setInt("SHOT_ASSISTED_ANGLE", 0);
  EXPECT_NEAR(USERACTION_aimShot(shooter_, c + 0.01f, 0.5f, &keep), wrapTurn(c + 0.01f), 1e-6f);
}

TEST_F(UserKicksTest, AFullPowerShotIsPushedOffTheCentreWhenTheTurnIsSmall) {
  struct Case {
    float out;
    float power;
    bool pushed;
  };
  // From 1000 the push (1.5 half spans) turns the shot by less than 22
  // degrees; from 400 it would turn it more and the aim stands.
  const Case cases[] = {{1000.0f, 1.0f, true}, {1000.0f, 0.9f, false}, {400.0f, 1.0f, false}, {300.0f, 1.0f, false}};
  for (const Case& cs : cases) {
    shooterAt(0.0f, cs.out);
    const float post = g_pitch.halfGoalWidth - 24.0f;
    const float c = bearingTo(0.0f, goal_);
    const float S = std::fabs(wrapTurn(bearingTo(post, goal_) - bearingTo(-post, goal_))) / 2.0f;
    const float h = USERACTION_aimShot(shooter_, c, cs.power, nullptr);
    if (cs.pushed) {
      ASSERT_LT(1.5f * S, 0.0611f);
      EXPECT_NEAR(std::fabs(wrapTurn(h - c)), 1.5f * S, 1e-4f) << cs.out;
    } else {
      EXPECT_NEAR(wrapTurn(h - c), 0.0f, 1e-4f) << cs.out << " " << cs.power;
    }
  }
}

TEST_F(UserKicksTest, AWeakLobStillRisesTo240) {
  shooterAt(0.0f, 2000.0f);
  const float* p = PLAYER_getPosition(shooter_);
  float target[3];
  std::int32_t done = 0;
  const float heading = up_ > 0.0f ? 0.0f : -0.5f;
  for (float power : {0.0f, 0.1f, 0.3f}) {
    const std::int32_t ticks = USERACTION_computeLobTarget(shooter_, heading, power, target, &done);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(ticks, BALL_computeLobFlightTicks(g_ball.position[1], 0.0f, 240.0f)) << power;
    const float dMin = static_cast<float>(CONFIG_getInt("MIN_USER_LOB_DIST")) * 16.0f;
    const float dMax = static_cast<float>(CONFIG_getInt("MAX_USER_LOB_DIST")) * 16.0f;
    EXPECT_NEAR(std::fabs(target[2] - p[2]), (dMax - dMin) * power + dMin, 0.5f);
  }
  // A strong lob flies higher than the floor.
  const std::int32_t strong = USERACTION_computeLobTarget(shooter_, heading, 1.0f, target, nullptr);
  EXPECT_GT(strong, BALL_computeLobFlightTicks(g_ball.position[1], 0.0f, 240.0f));
  // Its heights are halved while the computer's forced action holds, and while
  // the side's human holds slot 13.
  const float hMax = static_cast<float>(CONFIG_getInt("MAX_USER_LOB_HEIGHT")) * 16.0f;
  const std::int32_t halved = BALL_computeLobFlightTicks(g_ball.position[1], 0.0f, hMax / 2.0f);
  ASSERT_NE(halved, strong);
  CPUAI_setForcedFlag(true);
  EXPECT_EQ(USERACTION_computeLobTarget(shooter_, heading, 1.0f, target, nullptr), halved);
  CPUAI_setForcedFlag(false);
  ControllerRecord* c = CONTROLLER_get(0);
  shooter_->controller = c;
  const std::int32_t humans = g_teams[0].humanCount;
  g_teams[0].humanCount = 1;
  feed(c, Pad(4).set(13, 1));
  EXPECT_EQ(USERACTION_computeLobTarget(shooter_, heading, 1.0f, target, nullptr), halved);
  feed(c, Pad(4));
  EXPECT_EQ(USERACTION_computeLobTarget(shooter_, heading, 1.0f, target, nullptr), strong);
  g_teams[0].humanCount = humans;
  shooter_->controller = nullptr;
}

TEST_F(UserKicksTest, CrossingZonesAndTheHeaderChanceGates) {
  struct Case {
    const char* what;
    float across, out;
    bool zone, deep;
  };
  const float wing = g_pitch.halfPenaltyAreaWidth;
  const Case cases[] = {
      {"deep on the wing", wing, 400.0f, true, true},
      {"wing short of the penalty line", wing, 1200.0f, true, false},
      {"wing far out", wing, 2000.0f, false, false},
      {"central", 0.0f, 400.0f, false, false},
      {"own end", wing, 2.0f * g_pitch.halfLength - 400.0f, false, false},
  };
  for (const Case& c : cases) {
    shooterAt(c.across, c.out);
    const float* p = PLAYER_getPosition(shooter_);
    EXPECT_EQ(USERACTION_isInCrossingZone(shooter_->team, p), c.zone) << c.what;
    EXPECT_EQ(USERACTION_isInDeepCrossingZone(shooter_->team, p), c.deep) << c.what;
    const float box[3] = {0.0f, 0.0f, goal_ - up_ * 400.0f};
    EXPECT_EQ(USERACTION_isCrossIntoBox(shooter_, box), c.zone) << c.what;
  }
  // Outside the zone, or without a mate, there is no header chance and no draw.
  shooterAt(0.0f, 400.0f);
  const float target[3] = {0.0f, 0.0f, goal_ - up_ * 300.0f};
  MATH_seedSimRandom(3);
  const SimRandomState before = MATH_getSimRandomState();
  EXPECT_FALSE(USERACTION_isHeaderChance(shooter_, g_teams[0].players[8], target, 40));
  shooterAt(wing, 400.0f);
  EXPECT_FALSE(USERACTION_isHeaderChance(shooter_, nullptr, target, 40));
  const SimRandomState after = MATH_getSimRandomState();
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  // Out of play there is no crossing zone.
  g_matchState.phase = 7;
  EXPECT_FALSE(USERACTION_isInCrossingZone(shooter_->team, PLAYER_getPosition(shooter_)));
}

TEST_F(UserKicksTest, TheStickAimOnlyServesAControlledPlayer) {
  shooterAt(0.0f, 1000.0f);
  ASSERT_EQ(shooter_->controller, nullptr);
  EXPECT_FLOAT_EQ(USERACTION_aimShotFromStick(shooter_, 0.1f, 0.2f, 0.5f), 0.2f);
  // A header keeps its heading and power while the assist is off.
  float h = 0.3f, power = 0.7f;
  USERACTION_applyHeadingAssist(shooter_, &h, &power);
  EXPECT_FLOAT_EQ(h, 0.3f);
  EXPECT_FLOAT_EQ(power, 0.7f);
  // A placed shot leaves lower than a driven one.
  EXPECT_LT(USERACTION_getShotElevation(shooter_, 0.5f, 1500.0f, true),
            USERACTION_getShotElevation(shooter_, 0.5f, 1500.0f, false));
}

// The elevation is solved for the speed the ball leaves at: the power's plain
// kick is that of 16 power + 22, and a faster long shot (the computer's leave
// at up to 52) needs a flatter one to pass under the bar.
TEST_F(UserKicksTest, AFasterShotLeavesFlatter) {
  shooterAt(0.0f, 1000.0f);
  EXPECT_FLOAT_EQ(USERACTION_getShotElevation(shooter_, 0.5f, 1500.0f, false),
                  USERACTION_getShotElevationAtSpeed(shooter_, 30.0f, 1500.0f, false));
  float last = 1.0f;
  for (const float speed : {30.0f, 38.0f, 45.0f, 52.0f}) {
    SCOPED_TRACE(speed);
    const float v = USERACTION_getShotElevationAtSpeed(shooter_, speed, 1500.0f, false);
    EXPECT_GT(v, 0.0f);
    EXPECT_LT(v, last);
    last = v;
  }
}

}  // namespace
}  // namespace matchtest
