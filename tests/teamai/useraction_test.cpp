// The user actions on the shipped data and the real match set-up: the
// context masks, the power-ups (a held shot, a pre-press, a receiver holding
// pass), the penalty aim of digital and analogue pads, and a human who
// dribbles and shoots by scripted pad-state commands through the command
// stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "actions/keeper_state.h"
#include "actions/receive.h"
#include "anim/actor.h"
#include "match/aicmd.h"
#include "match/ball.h"
#include "match/controller.h"
#include "match/match_fixture.h"
#include "match/pad_script.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/useraction.h"
#include "platform/config.h"
#include "teamai/useraction_actions.h"

namespace matchtest {
namespace {

int g_kicks = 0;
std::int32_t g_kickFrame = -1;
void countKick(PlayerRecord*, std::int32_t) {
  ++g_kicks;
  g_kickFrame = g_clock.frameCounter;
}

class UserActionTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    startMatch();
    g_kicks = 0;
    g_kickFrame = -1;
  }

  // Controller 0 joins the side through the command stream.
  ControllerRecord* join(int side) {
    std::uint8_t bytes[16] = {};
    bytes[4] = static_cast<std::uint8_t>(side);
    EXPECT_TRUE(AICMD_push(AICMD_CONTROL_SLOT, bytes, 16));
    play(1);
    return CONTROLLER_get(0);
  }

  // Runs the handler for a held value each tick, then released, on a tracker
  // entry of the button code; the ticks until the action ran (-1 never).
  int runHandler(ButtonTickHandler handler, std::int32_t code, PlayerRecord* p, int heldTicks) {
    ButtonTrackerEntry e{};
    e.code = code;
    e.tracker = p->controller ? p->controller->index : 0;
    BUTTONTRACKER_arm(&e, p, handler, countKick, 0, 0, 0);
    g_clock.ticksThisStep = 1;
    for (int t = 0; t < 1000; ++t) {
      const bool done = handler(&e, t < heldTicks ? 1 : 0);
      if (g_kicks) return t;
      if (done) return -1;
      e.holdTicks += 1;
      g_clock.frameCounter += 1;
    }
    return -1;
  }
};

TEST_F(UserActionTest, ContextMasksKeepTheRightButtons) {
  struct Case {
    std::int32_t from, to;
    std::uint8_t mask;
  };
  const Case cases[] = {
      {0, 1, 0x10}, {0, 2, 0x10}, {0, 4, 0x00}, {0, 8, 0xFF}, {1, 0, 0x17}, {1, 3, 0xFF}, {2, 3, 0x12},
      {3, 0, 0x17}, {3, 1, 0xFF}, {3, 2, 0x1F}, {4, 5, 0x00}, {5, 2, 0x10}, {6, 0, 0x10}, {7, 0, 0x00},
      {7, 8, 0xFF}, {9, 8, 0x00}, {10, 0, 0x00}, {2, 11, 0x00},
  };
  for (const Case& k : cases) EXPECT_EQ(USERACTION_contextMask(k.from, k.to), k.mask) << k.from << "->" << k.to;
}

TEST_F(UserActionTest, TheContextFollowsTheSituationByTheTable) {
  ControllerRecord* c = join(0);
  PlayerRecord* p = c->player;
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->role, 0);
  PlayerRecord* keeper = g_teams[0].goalkeeper;
  PlayerRecord* opponent = g_teams[1].players[5];
  PlayerRecord* mate = g_teams[0].players[p == g_teams[0].players[6] ? 7 : 6];
  const float ahead = g_teams[0].direction == 0 ? 1.0f : -1.0f;
  const std::int32_t periodKind = g_clock.periodKind;
  const auto baseline = [&] {
    g_matchState.phase = 9;
    g_matchState.phaseSide = 0;
    g_matchState.restartControl = 0;
    g_matchState.restartTaker = nullptr;
    g_matchState.lastTouchPlayer = nullptr;
    g_clock.periodKind = periodKind;
    g_clock.flags &= ~CLOCK_PERIOD_END;
    g_ball.owner = g_ball.controllingPlayer = g_ball.lastOwner = g_ball.lastKicker = nullptr;
    g_ball.position[1] = g_ball.apexHeight = 0.0f;
    g_ball.launchTick = g_clock.frameCounter - 100;
    g_teams[0].ballTouchPlayer = g_teams[1].ballTouchPlayer = nullptr;
    p->taskId = 4;
    p->taskSubState = 0;
    KEEPER_setHolding(keeper, 0);
    place(p, 0.0f, 0.0f);
    place(opponent, 1000.0f, 0.0f);
  };
  const auto restart = [&](std::int32_t task) {
    g_matchState.phase = 5;
    g_matchState.restartControl = 1;
    g_matchState.restartTaker = p;
    g_ball.owner = p;
    p->taskId = task;
  };
  const auto justKicked = [&](float z) {
    place(p, 0.0f, z * ahead);
    g_ball.lastKicker = p;
    g_ball.launchTick = g_clock.frameCounter - 10;
  };
  const float box = g_pitch.halfLength - 300.0f;
  struct Case {
    const char* what;
    PlayerRecord* who;
    std::function<void()> set;
    std::int32_t context;
  };
  const Case cases[] = {
      {"shoot-out, nobody owns the ball", p, [&] { g_clock.periodKind = PERIOD_SHOOT_OUT; }, -1},
      {"shoot-out, the taker on the ball", p,
       [&] {
         g_clock.periodKind = PERIOD_SHOOT_OUT;
         restart(13);
         g_matchState.phase = 6;
       },
       6},
      {"set-play taker choosing a receiver", p, [&] {
         p->taskId = 54;
         p->taskSubState = 2;
         g_matchState.phase = 5;
       }, 10},
      {"set-play task 58", p, [&] { p->taskId = 58; }, 11},
      {"phase 12", p, [&] { g_matchState.phase = 12; }, -1},
      {"task 10", p, [&] { p->taskId = 10; }, -1},
      {"the other side's penalty, his keeper", keeper, [&] { g_matchState.phase = 4, g_matchState.phaseSide = 1; }, -1},
      {"phase 13", p, [&] { g_matchState.phase = 13; }, -1},
      {"the result is decided", p, [&] { g_clock.flags |= CLOCK_PERIOD_END; }, -1},
      {"penalty taker waiting for the user", p, [&] { restart(13), g_matchState.phase = 4; }, 6},
      {"penalty taker, the restart released", p, [&] { restart(13), g_matchState.phase = 4, g_matchState.restartControl = 0; }, -1},
      {"dead-ball taker waiting for the user", p, [&] { restart(51); }, 5},
      {"other restart taker waiting for the user", p, [&] { restart(12), g_matchState.phase = 1; }, 4},
      {"a restart, the taker is another", mate, [&] { restart(51); }, 7},
      {"a restart, the opponents hold the ball", p, [&] { restart(51), g_ball.owner = opponent; }, 7},
      {"on the ball", p, [&] { g_ball.owner = g_ball.controllingPlayer = p; }, 0},
      {"the opponents have it", p, [&] { g_ball.controllingPlayer = opponent; }, 2},
      {"a team-mate has it", p, [&] { g_ball.controllingPlayer = mate; }, 3},
      {"an opponent just played it beside him", p,
       [&] {
         place(opponent, 200.0f, 0.0f);
         g_ball.lastOwner = g_ball.lastKicker = opponent;
         g_ball.launchTick = g_clock.frameCounter - 10;
       },
       2},
      {"a high ball", p, [&] { g_ball.apexHeight = 80.0f; }, 1},
      {"the ball-touch player", p, [&] { g_teams[0].ballTouchPlayer = p; }, 3},
      {"just kicked it, in midfield", p, [&] { justKicked(0.0f); }, -1},
      {"just kicked it, in the attacked box", p, [&] { justKicked(box); }, 3},
      {"just kicked it, in his own box", p, [&] { justKicked(-box); }, -1},
      {"kicked it 21 ticks ago", p, [&] { justKicked(0.0f), g_ball.launchTick = g_clock.frameCounter - 21; }, 3},
      {"the keeper holding the ball", keeper,
       [&] {
         g_ball.owner = g_ball.controllingPlayer = keeper;
         KEEPER_setHolding(keeper, 1);
       },
       9},
  };
  for (const Case& k : cases) {
    baseline();
    k.set();
    EXPECT_EQ(USERACTION_selectContext(k.who), k.context) << k.what;
  }
  baseline();
}

TEST_F(UserActionTest, AShotPowerUpDiesWithTheBallAPrePressedLobSurvives) {
  MATCH_setPhase(9, 0);
  ControllerRecord* c = join(0);
  PlayerRecord* p = c->player;
  ASSERT_NE(p, nullptr);
  ButtonTracker* t = BUTTONTRACKER_get(0);
  ButtonTrackerEntry* shot = t->byBit[2];
  ButtonTrackerEntry* lob = t->byBit[0];
  PlayerRecord* opponent = g_teams[1].players[5];
  // Context 0 with a shot power-up armed; the opponents take the ball.
  c->context = 0;
  BUTTONTRACKER_arm(shot, p, USERACTION_powerUpKick, countKick, 0, 0, 0);
  g_ball.owner = nullptr;
  g_ball.controllingPlayer = opponent;
  USERACTION_updateContext(p);
  EXPECT_EQ(c->context, 2);
  EXPECT_EQ(shot->handler, nullptr);
  // Context 3 with a pre-pressed lob; the ball comes to him.
  c->context = 3;
  BUTTONTRACKER_arm(lob, p, USERACTION_powerUpPrePress, countKick, 0, 0, 0);
  g_ball.controllingPlayer = p;
  USERACTION_updateContext(p);
  EXPECT_EQ(c->context, 0);
  EXPECT_EQ(lob->handler, USERACTION_powerUpPrePress);
  g_ball.controllingPlayer = nullptr;
}

TEST_F(UserActionTest, PowerUpsKickOnTheShippedRates) {
  ControllerRecord* c = join(0);
  PlayerRecord* p = c->player;
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(CONFIG_getInt("SHOT_POWERUP_RATE"), 20);
  g_ball.owner = p;
  // A held shot reaches full power and kicks by itself after 22 ticks.
  EXPECT_EQ(runHandler(USERACTION_powerUpKick, 4, p, 1000), 22);
  EXPECT_FLOAT_EQ(g_powerGauges[0].lastKickPower, 1.0f);
  EXPECT_EQ(g_powerGauges[0].shown, 0);
  // The pass buttons at POWERUPSPEED 50: rate 30, full after 15 ticks.
  g_kicks = 0;
  EXPECT_EQ(runHandler(USERACTION_powerUpKick, 16, p, 1000), 15);
  // Released early: the kick goes at the power reached.
  g_kicks = 0;
  EXPECT_EQ(runHandler(USERACTION_powerUpKick, 16, p, 5), 5);
  EXPECT_NEAR(g_powerGauges[0].lastKickPower, 30.0f * 5.0f * 75.0f / 32768.0f, 1e-5f);
  // A pre-press released within 8 ticks does nothing; held longer it kicks on release.
  g_ball.owner = nullptr;
  for (int held : {1, 5, 8}) {
    g_kicks = 0;
    EXPECT_EQ(runHandler(USERACTION_powerUpPrePress, 1, p, held), -1) << held;
  }
  g_kicks = 0;
  EXPECT_EQ(runHandler(USERACTION_powerUpPrePress, 1, p, 12), 12);
}

TEST_F(UserActionTest, AReceiverHoldingPassKicksBeforeTheBallArrives) {
  MATCH_setPhase(9, 0);
  ControllerRecord* c = join(0);
  PlayerRecord* p = c->player;
  ASSERT_NE(p, nullptr);
  p->taskId = 35;
  g_ball.owner = nullptr;
  g_ball.controllingPlayer = p;
  PendingReceiver& pr = g_matchState.pendingReceiver;
  pr.active = 1;
  pr.receiver = p;
  // Moving he kicks 7 ticks before the ball; slower than 3 a tick, 10 (and 0.1 harder).
  const float* v = p->actor->GetVelocity();
  const bool slow = std::sqrt(v[0] * v[0] + v[2] * v[2]) < 3.0f;
  const int lead = slow ? 10 : 7;
  struct Case {
    int arrival;  // ticks away at the press
    int kick;     // the tick of the kick
  };
  // The pass rate 30 reaches full power at 15 ticks: a ball further away waits for it.
  const Case cases[] = {{lead + 2, 2}, {lead + 10, 10}, {lead + 40, 15}};
  for (const Case& k : cases) {
    g_kicks = 0;
    pr.arrivalFrame = g_clock.frameCounter + k.arrival;
    EXPECT_EQ(runHandler(USERACTION_powerUpKick, 16, p, 1000), k.kick) << k.arrival;
    EXPECT_GE(g_powerGauges[0].lastKickPower, 0.2f);
  }
  pr.active = 0;
  g_ball.controllingPlayer = nullptr;
  p->taskId = 0;
}

TEST_F(UserActionTest, AHumanReceiverRunsByHowFarHisStickIsPushed) {
  MATCH_setPhase(9, 0);
  ControllerRecord* c = join(0);
  PlayerRecord* p = c->player;
  ASSERT_NE(p, nullptr);
  RECEIVE_start(p, 0);
  ASSERT_EQ(p->taskId, 35);
  g_ball.owner = p;
  struct Case {
    const char* what;
    Pad pad;
    float magnitude;  // replaces the solved one when not negative
    float speed;      // 0 for the sprint speed
  };
  // Half of 127 lies between two stick values: exactly half a push is reached
  // only by a magnitude, and runs at half the running speed.
  const Case cases[] = {
      {"stick at rest", Pad(4), -1.0f, 0.0f},
      {"63 of 127, below half", Pad(4).set(PAD_STICK_X, 63), -1.0f, 0.0f},
      {"exactly half", Pad(4).set(PAD_STICK_X, 64), 0.5f, 2.5f},
      {"64 of 127, above half", Pad(4).set(PAD_STICK_X, 64), -1.0f, 5.0f},
      {"digital right", Pad(3).set(PAD_STICK_X, 1), -1.0f, 5.0f},
      {"half a push, sprinting", Pad(4).set(PAD_STICK_X, 64).set(11, 1), 0.5f, 0.0f},
  };
  for (const Case& k : cases) {
    feed(c, k.pad);
    CONTROLLER_update(c);
    if (k.magnitude >= 0.0f) c->stickMagnitude = k.magnitude;
    ASSERT_TRUE(RECEIVE_steer(p)) << k.what;
    const float expected = k.speed > 0.0f || k.pad.v[11] == 0 ? k.speed : PLAYER_getSprintSpeed(p) * 0.95f;
    EXPECT_FLOAT_EQ(RECEIVE_state(p)->desiredSpeed, expected) << k.what;
  }
  g_ball.owner = nullptr;
}

TEST_F(UserActionTest, DigitalPenaltyAimEqualsAFullAnalogueOne) {
  ControllerRecord* c = join(0);
  PlayerRecord* p = c->player;
  ASSERT_NE(p, nullptr);
  g_ball.owner = p;
  struct Case {
    const char* what;
    Pad pad;
  };
  const Case cases[] = {
      {"analogue full left", Pad(4).set(PAD_STICK_X, -127).set(PAD_STICK_Y, 127)},
      {"digital left and up", Pad(3).set(PAD_STICK_X, -1).set(PAD_STICK_Y, 1)},
      {"d-pad left and up", Pad(5).set(PAD_DPAD_X, -1).set(PAD_DPAD_Y, 1).set(PAD_STICK_X, 30)},
  };
  float first[2] = {0.0f, 0.0f};
  for (int i = 0; i < 3; ++i) {
    feed(c, cases[i].pad);
    g_kicks = 0;
    runHandler(USERACTION_penaltyAim, 4, p, 1000);
    float aim[2];
    USERACTION_getStoredPenaltyAim(p, aim);
    if (i == 0) {
      std::memcpy(first, aim, sizeof first);
      // Full stick to full power reaches the post and the crossbar.
      EXPECT_GE(std::fabs(aim[0]), g_pitch.halfGoalWidth);
      EXPECT_GE(aim[1], g_pitch.goalHeight);
    } else {
      EXPECT_FLOAT_EQ(aim[0], first[0]) << cases[i].what;
      EXPECT_FLOAT_EQ(aim[1], first[1]) << cases[i].what;
    }
  }
}

TEST_F(UserActionTest, PenaltyAimSumsIn64Bits) {
  ControllerRecord* c = join(0);
  PlayerRecord* p = c->player;
  ASSERT_NE(p, nullptr);
  g_ball.owner = p;
  const float rate = CONFIG_getFloat("PK_POWERUP_RATE");
  CONFIG_setFloat("PK_POWERUP_RATE", 1.0f);  // full power after 437 ticks
  feed(c, Pad(4).set(PAD_STICK_X, 127));
  runHandler(USERACTION_penaltyAim, 4, p, 1000);
  float aim[2];
  USERACTION_getStoredPenaltyAim(p, aim);
  // 437 ticks of 127 x 65536 pass 2^31; the mean still reads full right.
  EXPECT_NEAR(std::fabs(aim[0]), g_pitch.halfGoalWidth, g_pitch.halfGoalWidth * 0.01f);
  CONFIG_setFloat("PK_POWERUP_RATE", rate);
}

TEST_F(UserActionTest, AScriptedHumanDribblesAndHisHeldShotKicksAfter22Ticks) {
  playUntilInPlay();
  // The side in possession after the kick-off takes a pad.
  PlayerRecord* carrier = nullptr;
  for (int i = 0; i < 200 && !carrier; ++i) {
    play(1);
    if (g_ball.controllingPlayer && g_ball.owner == g_ball.controllingPlayer) carrier = g_ball.controllingPlayer;
  }
  ASSERT_NE(carrier, nullptr);
  const int side = MATCH_playerSide(carrier);
  ControllerRecord* c = join(side);
  ASSERT_NE(c->player, nullptr);
  const TeamRecord* team = &g_teams[side];
  const std::int16_t forward = team->direction == 0 ? 127 : -127;
  // Run toward the attacked goal until the human has the ball in the
  // opponents' half, then hold shoot. The computer's defenders challenge, so
  // a carrier tackled before his shot leaves tries again with the next ball
  // his side wins, however long the other side keeps it.
  std::int32_t pressed = 0;
  PlayerRecord* shooter = nullptr;
  int carried = 0;
  for (int attempt = 0; attempt < 10 && !(shooter && g_powerGauges[side].lastKicker == shooter); ++attempt) {
    bool ready = false;
    for (int i = 0; i < 1500 && !ready; ++i) {
      pushPad(0, Pad(4).set(PAD_STICK_X, forward));
      play(1);
      const PlayerRecord* p = c->player;
      const float z = PLAYER_getPosition(p)[2];
      ready = c->context == 0 && g_ball.owner == p && (team->direction == 0 ? z > 300.0f : z < -300.0f);
    }
    // The other side kept the ball this long: the next stretch of play.
    if (!ready) continue;
    ++carried;
    pressed = g_clock.frameCounter + 1;
    shooter = c->player;
    for (int i = 0; i < 30 && g_powerGauges[side].lastKicker != shooter && c->context == 0; ++i) {
      pushPad(0, Pad(4).set(PAD_STICK_X, forward).set(7, 1));
      play(1);
    }
    // Let go of shoot before the next try, so a new press starts it.
    pushPad(0, Pad(4));
    play(1);
  }
  ASSERT_GT(carried, 0) << "the human never carried the ball into the opponents' half";
  EXPECT_EQ(g_powerGauges[side].lastKicker, shooter);
  EXPECT_EQ(g_powerGauges[side].lastKickFrame - pressed, 22);
  EXPECT_FLOAT_EQ(g_powerGauges[side].lastKickPower, 1.0f);
}

}  // namespace
}  // namespace matchtest
