// The player helpers on a started match: attribute levels, the sprint speed,
// the stick run's stop, the hand-over of a controller, the offside margin and
// the support point, the team-mate along a heading, the motion estimates and
// the default task of a player the team AI drives.
#include <cmath>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/indicators.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/controller.h"
#include "match/stats.h"
#include "match_fixture.h"

namespace matchtest {
namespace {

class PlayerHelpersTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    startMatch();
  }
  static void placeAt(PlayerRecord* p, float x, float z) {
    const float at[3] = {x, 0.0f, z};
    p->actor->SetPosition(at);
    p->actor->SetMoveTarget(at, true);
  }
  // Attribute n of the player's roster slot.
  static void setAttribute(PlayerRecord* p, int n, std::uint8_t value) {
    const_cast<std::uint8_t*>(p->attributes)[n] = value;
  }
};

// Levels against the shipped thresholds (85, 70, 50), which stay bound.
TEST_F(PlayerHelpersTest, AttributeLevelsFollowTheThresholds) {
  PlayerRecord* p = g_teams[0].players[4];
  const struct {
    std::uint8_t value;
    std::int32_t level;
    float factor;
  } cases[] = {{100, 3, 1.0f}, {85, 3, 1.0f}, {84, 2, 0.6667f}, {70, 2, 0.6667f},
               {69, 1, 0.3333f}, {50, 1, 0.3333f}, {49, 0, 0.0f}, {0, 0, 0.0f}};
  for (const auto& c : cases) {
    setAttribute(p, 9, c.value);
    EXPECT_EQ(PLAYER_getAttributeLevel(p, 9), c.level) << int(c.value);
    EXPECT_EQ(PLAYER_getAttributeFactor(p, 9), c.factor) << int(c.value);
  }
  setAttribute(p, 9, 65);
  CONFIG_setInt("ATTRIBUTE_GOOD", 60);
  EXPECT_EQ(PLAYER_getAttributeLevel(p, 9), 2);
}

// Top speed by the pace level; 4.0 while injured whatever his pace; less
// (0.5 - energy) while tired.
TEST_F(PlayerHelpersTest, SprintSpeedByPaceInjuryAndEnergy) {
  PlayerRecord* p = g_teams[0].players[4];
  const struct {
    std::uint8_t pace;
    float energy;
    bool injured;
    float speed;
  } cases[] = {{90, 1.0f, false, 8.6f}, {75, 1.0f, false, 8.0f}, {60, 1.0f, false, 7.4f}, {10, 1.0f, false, 6.8f},
               {90, 0.5f, false, 8.6f}, {90, 0.3f, false, 8.4f}, {10, 0.0f, false, 6.3f}, {90, 1.0f, true, 4.0f},
               {90, 0.1f, true, 4.0f}};
  for (const auto& c : cases) {
    setAttribute(p, 9, c.pace);
    p->energy = c.energy;
    p->flags = c.injured ? (p->flags | PLAYER_INJURED) : (p->flags & ~PLAYER_INJURED);
    EXPECT_NEAR(PLAYER_getSprintSpeed(p), c.speed, 1e-5f) << int(c.pace) << " " << c.energy << " " << c.injured;
    PLAYER_applySpeeds(p);
    EXPECT_NEAR(p->actor->GetMaxSpeed(), c.speed, 1e-5f);
  }
}

// A released stick runs on for PAD_STOP_THRESHOLD - 1 ticks and stops him on
// the next.
TEST_F(PlayerHelpersTest, AReleasedStickStopsThePlayerAfterThePadStopThreshold) {
  ASSERT_EQ(CONFIG_getInt("PAD_STOP_THRESHOLD"), 5);
  PlayerRecord* p = g_teams[0].players[4];
  placeAt(p, 0.0f, -500.0f);
  p->stickRunVelocity[0] = 30.0f;
  p->stickRunVelocity[2] = 40.0f;
  p->stickIdleTicks = 0;
  p->actor->SetDesiredSpeed(6.0f);
  float target[3];
  for (int tick = 1; tick <= 4; ++tick) {
    PLAYER_runWithStick(p, target);
    EXPECT_EQ(target[0], 60.0f) << tick;
    EXPECT_EQ(target[2], -420.0f) << tick;
    EXPECT_EQ(p->actor->GetDesiredSpeed(), 6.0f);
  }
  PLAYER_runWithStick(p, target);
  EXPECT_EQ(p->stickIdleTicks, 5);
  EXPECT_EQ(target[0], 0.0f);
  EXPECT_EQ(target[2], -500.0f);
  EXPECT_EQ(p->actor->GetDesiredSpeed(), 0.0f);
  // The stick target stays on the pitch.
  placeAt(p, g_pitch.halfWidth - 10.0f, 0.0f);
  p->stickIdleTicks = 0;
  p->stickRunVelocity[0] = 400.0f;
  PLAYER_runWithStick(p, target);
  EXPECT_EQ(target[0], g_pitch.halfWidth - 16.0f);
}

TEST_F(PlayerHelpersTest, ControlIsHandedOnlyToAFreeTeamMate) {
  PlayerRecord* from = g_teams[0].players[3];
  PlayerRecord* to = g_teams[0].players[8];
  PlayerRecord* other = g_teams[1].players[8];
  ControllerRecord* c = CONTROLLER_get(2);
  from->controller = c;
  c->player = from;
  from->stickRunVelocity[0] = 12.0f;
  from->stickRunVelocity[2] = -7.0f;
  to->controller = CONTROLLER_get(3);
  PLAYER_handOverControl(from, to, true, 4);  // he has one already
  EXPECT_EQ(from->controller, c);
  PLAYER_handOverControl(from, other, true, 4);  // the other side
  EXPECT_EQ(from->controller, c);
  PLAYER_handOverControl(from, from, true, 4);
  EXPECT_EQ(from->controller, c);
  to->controller = nullptr;
  g_clock.frameCounter = 321;
  PLAYER_handOverControl(from, to, false, 4);
  EXPECT_EQ(from->controller, nullptr);
  EXPECT_EQ(to->controller, c);
  EXPECT_EQ(c->player, to);
  EXPECT_EQ(to->stickRunVelocity[0], 12.0f);
  EXPECT_EQ(to->stickRunVelocity[2], -7.0f);
  EXPECT_EQ(to->handOverFrame, 321);
  EXPECT_EQ(to->handOverByte, 4);
  PLAYER_handOverControl(from, to, false, 5);  // from has none now
  EXPECT_EQ(to->handOverByte, 4);
  to->controller = nullptr;
  c->player = nullptr;
}

// Home attacks positive z. The margin is measured against the opponents'
// second-nearest player to their goal line, or the ball's owner when it is
// nearer; -1600 in his own half or without a last defender. A support point
// beyond the line is pulled back onside, behind a defender in the player's
// own half to 16 inside it.
TEST_F(PlayerHelpersTest, OffsideMarginAndTheSupportPoint) {
  g_teams[0].direction = 0;
  g_teams[1].direction = 1;
  TeamRecord& away = g_teams[1];
  for (int i = 0; i < away.playerCount; ++i) placeAt(away.players[i], 0.0f, 500.0f);
  placeAt(away.players[0], 0.0f, 2700.0f);
  placeAt(away.players[3], 200.0f, 1500.0f);
  PlayerRecord* p = g_teams[0].players[9];
  placeAt(p, 100.0f, 1700.0f);
  EXPECT_EQ(PLAYER_getOffsideMargin(p), -1600.0f);  // no last defender
  away.lastDefender = away.players[3];
  EXPECT_FLOAT_EQ(PLAYER_getOffsideMargin(p), 200.0f);
  g_ball.owner = g_teams[0].players[10];
  g_ball.position[2] = 1800.0f;
  EXPECT_FLOAT_EQ(PLAYER_getOffsideMargin(p), -100.0f);
  g_ball.owner = nullptr;
  g_ball.position[2] = 0.0f;
  placeAt(p, 100.0f, -300.0f);
  EXPECT_EQ(PLAYER_getOffsideMargin(p), -1600.0f);

  g_matchState.phase = 9;
  float q[3];
  const float beyond[3] = {300.0f, 0.0f, 1900.0f};
  placeAt(p, 300.0f, 1000.0f);
  PLAYER_adjustSupportPoint(p, beyond, q);
  EXPECT_FLOAT_EQ(q[2], 1500.0f - 16.0f);  // just onside of the last defender
  const float onside[3] = {300.0f, 0.0f, 900.0f};
  PLAYER_adjustSupportPoint(p, onside, q);
  EXPECT_EQ(q[2], 900.0f);
  placeAt(away.players[3], 200.0f, -300.0f);  // the last defender is in the player's half
  PLAYER_adjustSupportPoint(p, beyond, q);
  EXPECT_EQ(q[0], 300.0f);
  EXPECT_EQ(q[2], -16.0f);
  const float ownHalf[3] = {300.0f, 0.0f, -900.0f};
  PLAYER_adjustSupportPoint(p, ownHalf, q);
  EXPECT_EQ(q[2], -900.0f);
}

// The stick target's pick: the team-mate nearest the heading and the ideal
// distance; a keeper only in mode 0, never one left out of the choices.
TEST_F(PlayerHelpersTest, TheTeamMateAlongAHeading) {
  TeamRecord& t = g_teams[0];
  t.direction = 0;
  // Everybody a quarter turn aside of the headings asked, out of every pick's angle.
  for (int i = 0; i < t.playerCount; ++i) placeAt(t.players[i], -1700.0f + 30.0f * i, 0.0f);
  PlayerRecord* asker = t.players[2];
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  placeAt(t.players[6], 0.0f, 520.0f);    // straight ahead, near the ideal 512
  placeAt(t.players[7], 327.0f, 349.0f);  // 0.12 turn off, at the ideal distance
  EXPECT_EQ(PLAYER_pickTeammateByHeading(origin, asker, 0.0f, &t, 0, 0.0f), t.players[6]);
  EXPECT_EQ(PLAYER_pickTeammateByHeading(origin, asker, 0.12f, &t, 0, 0.0f), t.players[7]);
  t.players[6]->flags |= PLAYER_NOT_A_TEAMMATE_CHOICE;
  EXPECT_EQ(PLAYER_pickTeammateByHeading(origin, asker, 0.0f, &t, 0, 0.0f), t.players[7]);
  t.players[6]->flags &= ~PLAYER_NOT_A_TEAMMATE_CHOICE;
  EXPECT_EQ(PLAYER_pickTeammateByHeading(origin, asker, 0.5f, &t, 0, 0.0f), nullptr);
  placeAt(t.players[0], 0.0f, -450.0f);  // the keeper, behind
  EXPECT_EQ(PLAYER_pickTeammateByHeading(origin, asker, 0.5f, &t, 0, 0.0f), t.players[0]);
  EXPECT_EQ(PLAYER_pickTeammateByHeading(origin, asker, 0.5f, &t, 5, 0.0f), nullptr);
}

// The run-speed share by how near his target lies to the ball: 1 outside the
// phases it applies to, down to 0.1 far from play.
TEST_F(PlayerHelpersTest, ValuesScaleByTheBallsProximity) {
  g_teams[0].direction = 0;  // the own half is the negative one
  PlayerRecord* p = g_teams[0].players[4];
  const float ball[3] = {0.0f, 0.0f, -1000.0f};
  BALL_place(ball, false);  // a loose ball at rest lands where it lies
  const struct {
    std::int32_t phase;
    float x, z, share;
  } cases[] = {
      {12, -2000.0f, -2000.0f, 1.0f},  // not a phase it applies to
      {9, 0.0f, -1000.0f, 1.0f},       // on the ball
      {9, 175.0f, -1000.0f, 0.5f},     // 175 away in his own half: 1 - 175 / 350
      {9, 0.0f, -2000.0f, 0.1f},       // far behind the ball: at least 0.1
      {9, 0.0f, 300.0f, 0.1f},         // up in the other half while the ball is deep in his own
      {1, 0.0f, -825.0f, 0.5f},        // a restart: his |z| 175 short of the ball's
      {1, 0.0f, -1105.0f, 1.0f},       // beyond the ball
  };
  for (const auto& c : cases) {
    g_matchState.phase = c.phase;
    placeAt(p, c.x, c.z);
    EXPECT_NEAR(PLAYER_scaleByBallProximity(p, 10.0f), 10.0f * c.share, 1e-4f) << c.phase << " " << c.x << " " << c.z;
  }
}

TEST_F(PlayerHelpersTest, MotionEstimates) {
  PlayerRecord* p = g_teams[0].players[4];
  p->actor->speed = 0.0f;
  float d = 0.0f, s = 0.0f;
  EXPECT_TRUE(PLAYER_predictRun(p, 5.0f, 6.0f, &d, &s));
  EXPECT_FLOAT_EQ(d, 5.0f);
  EXPECT_FLOAT_EQ(s, 2.0f);
  EXPECT_FALSE(PLAYER_predictRun(p, 20.0f, 6.0f, &d, &s));
  EXPECT_FLOAT_EQ(d, 75.0f);
  EXPECT_FLOAT_EQ(s, 6.0f);
  EXPECT_FLOAT_EQ(PLAYER_timeToCover(0.0f, 45.0f, 6.0f), 15.0f);
  EXPECT_FLOAT_EQ(PLAYER_timeToCover(0.0f, 105.0f, 6.0f), 25.0f);
  EXPECT_NEAR(PLAYER_timeToCover(6.0f, 10.0f, 0.0f), (std::sqrt(28.0f) - 6.0f) / -0.4f, 1e-4f);
  // A half turn at speed 2 takes 0.5 / 0.06 ticks, gaining 0.4 a tick up to the target speed.
  EXPECT_NEAR(PLAYER_estimateTurnRunTime(0.0f, 0.25f, -0.25f, 2.0f, 6.0f), 0.5f / 0.06f, 1e-3f);
}

// The task a player driven by the team AI should run.
TEST_F(PlayerHelpersTest, TheDefaultTaskOfAPlayerTheTeamAIDrives) {
  g_matchState.phase = 9;
  PlayerRecord* p = g_teams[0].players[6];
  p->flags &= ~PLAYER_WALKING_TO_RESTART;
  MATCH_tasks().setTask(p, 1, false, false, 0, 0);
  g_ball.owner = g_teams[0].players[9];  // a team-mate has the ball
  PLAYER_updateDefaultTask(p);
  EXPECT_EQ(p->taskId, 4);
  g_ball.owner = g_teams[1].players[9];  // an opponent: he keeps his task
  MATCH_tasks().setTask(p, 1, false, false, 0, 0);
  PLAYER_updateDefaultTask(p);
  EXPECT_EQ(p->taskId, 1);
  g_ball.owner = p;  // his own ball: he keeps his task and becomes the key player
  PLAYER_updateDefaultTask(p);
  EXPECT_EQ(p->taskId, 1);
  EXPECT_EQ(g_teams[0].keyPlayer, p);
  MATCH_tasks().setTask(p, 35, false, false, 0, 0);  // receiving is left alone
  g_ball.owner = nullptr;
  PLAYER_updateDefaultTask(p);
  EXPECT_EQ(p->taskId, 35);
  CONFIG_setInt("STUPID_TEAM", 1);  // unless the side is switched off
  PLAYER_updateDefaultTask(p);
  EXPECT_EQ(p->taskId, 0);
  PlayerRecord* away = g_teams[1].players[6];
  MATCH_tasks().setTask(away, 1, false, false, 0, 0);
  PLAYER_updateDefaultTask(away);
  EXPECT_EQ(away->taskId, 4);
}

// A human's player shows his marker with his energy, his card and his injury.
TEST_F(PlayerHelpersTest, AControlledPlayerGetsHisMarkers) {
  PlayerRecord* p = g_teams[1].players[5];
  p->controller = CONTROLLER_get(4);
  g_teams[1].humanCount = 1;
  p->energy = 0.75f;
  p->flags |= PLAYER_INJURED;
  p->statistics->flags = STATS_BOOKED;
  INDICATOR_reset();
  PLAYER_updateMarkers(p);
  int found = 0;
  for (int i = 0; i < INDICATOR_COUNT; ++i) {
    const PitchIndicator& e = INDICATOR_entries()[i];
    if (e.remaining <= 0) continue;
    if (e.kind == 2) {
      EXPECT_EQ(e.values[0].i, 4);
      EXPECT_FLOAT_EQ(e.values[1].f, 75.0f);
      found |= 1;
    } else if (e.kind == 0) {
      EXPECT_FLOAT_EQ(e.values[0].f, 0.75f);
      EXPECT_FLOAT_EQ(e.values[1].f, 1.0f);
      EXPECT_FLOAT_EQ(e.values[2].f, 1.0f);
      found |= 2;
    }
  }
  EXPECT_EQ(found, 3);
  p->controller = nullptr;
  g_teams[1].humanCount = 0;
}

}  // namespace
}  // namespace matchtest
