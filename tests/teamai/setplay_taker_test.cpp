// A human dead-ball taker on the shipped data and the real match set-up,
// played by scripted pad-state commands through the command stream: his aim
// begins on the line his take type gives, turns with his stick within the fan
// toward the attacked goal, and the button he presses kicks along it with the
// power he held it for.
#include <gtest/gtest.h>

#include <cmath>

#include "match/ball.h"
#include "match/controller.h"
#include "match/pad_script.h"
#include "match/pitch.h"
#include "match/useraction.h"
#include "platform/config.h"
#include "teamai/setplay_fixture.h"
#include "teamai/setplay_state.h"
#include "teamai/setplay_taker.h"
#include "teamai/useraction_actions.h"

namespace matchtest {
namespace {

float wrapTurn(float h) { return Animation::WrapAngle(h); }

class TakerTest : public SetPlayTest {
 protected:
  // Controller 0 joins the side through the command stream.
  void join(int side) {
    std::uint8_t bytes[16] = {};
    bytes[4] = static_cast<std::uint8_t>(side);
    ASSERT_TRUE(AICMD_push(AICMD_CONTROL_SLOT, bytes, 16));
    play(1);
  }
  // A restart for the side at the spot (z toward the goal it attacks), held
  // while both sides set up and then released, as the rules run one.
  void heldRestart(int phase, int side, float x, float z) {
    g_matchState.subPhase = phase;
    const float end = g_teams[side].direction == 0 ? 1.0f : -1.0f;
    spotAt(x, z * end);
    g_matchState.flags |= MATCH_RESTART_SET_UP;
    MATCH_setPhase(phase, side);
    play(1);
    g_matchState.flags &= ~MATCH_RESTART_SET_UP;
  }
  // One tick with the pad state on controller 0.
  void tick(const Pad& pad) {
    pushPad(0, pad);
    play(1);
  }
};

TEST_F(TakerTest, AHumansAimFollowsHisStickWithinTheFanAndHisButtonKicksAlongIt) {
  struct Case {
    const char* what;
    int phase, side;
    float x, z;            // z toward the goal the side attacks
    std::int16_t along;    // the stick while aiming (a quarter turn off the camera's line)
    int button;            // the pad slot pressed
    std::int32_t kind;     // the kick it chooses: 1 lofted, 2 ground pass
  };
  const Case cases[] = {
      {"free kick, stick up, lob button", PHASE_FREE_KICK, 0, 300.0f, -400.0f, 127, 9, 1},
      {"free kick, stick down, smart-pass button", PHASE_FREE_KICK, 1, -300.0f, -600.0f, -127, 8, 2},
      {"goal kick, stick up, shoot button", PHASE_GOAL_KICK, 1, 200.0f, -(L - 250.0f), 127, 7, 1},
  };
  constexpr int kHeld = 10;  // ticks the kick button is held
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    join(k.side);
    heldRestart(k.phase, k.side, k.x, k.z);
    PlayerRecord* taker = g_matchState.restartTaker;
    ASSERT_NE(taker, nullptr);
    ASSERT_EQ(taker->taskId, SETPLAY_TASK_DEAD_BALL);
    ASSERT_EQ(taker->controller, CONTROLLER_get(0)) << "the side's human takes the kick";
    const SetPlayState& s = SETPLAY_state(taker);

    // Released, the aim begins toward the attacked goal, the take type's line.
    tick(Pad(4));
    ASSERT_EQ(taker->taskState, 1);
    tick(Pad(4));
    EXPECT_EQ(g_setPieceAim.aimingPlayer, taker);
    EXPECT_EQ(CONTROLLER_get(0)->context, 5) << "the restart waits for his button";
    EXPECT_EQ(SETPIECEAIM_getTakeType(taker)->kind, g_teams[k.side].direction == 0 ? 4 : 5);
    EXPECT_FLOAT_EQ(g_setPieceAim.gaugeScale, k.phase == PHASE_GOAL_KICK ? 32768.0f : 13107.0f);
    EXPECT_LE(std::fabs(wrapTurn(s.aim - s.baseAim)), 1.0f / 12.0f + 1e-5f);
    const float start = s.aim;

    // A push along the camera's line, full or part way, leaves it.
    for (std::int16_t across : {127, 40, -90}) {
      tick(Pad(4).set(PAD_STICK_X, across));
      EXPECT_FLOAT_EQ(s.aim, start) << across;
    }

    // The stick turns it a 720th of a turn a tick, to the fan's edge and no further.
    for (int i = 0; i < 30; ++i) tick(Pad(4).set(PAD_STICK_Y, k.along));
    EXPECT_NEAR(std::fabs(wrapTurn(s.aim - start)), 30.0f / 720.0f, 1e-4f);
    for (int i = 0; i < 100; ++i) tick(Pad(4).set(PAD_STICK_Y, k.along));
    EXPECT_NEAR(std::fabs(wrapTurn(s.aim - s.baseAim)), 1.0f / 12.0f, 1e-5f);
    EXPECT_FLOAT_EQ(g_setPieceAim.aimHeading, s.aim) << "the aim shown is the one kicked along";
    EXPECT_FLOAT_EQ(SETPLAY_getTakerAimHeading(taker), s.aim);
    const float aimed = s.aim;

    // The button held, then released: the kick goes with the power of the hold.
    for (int i = 0; i < kHeld; ++i) tick(Pad(4).set(k.button, 1));
    EXPECT_FALSE(s.kickChosen) << "nothing is kicked while the button is held";
    tick(Pad(4));
    ASSERT_TRUE(s.kickChosen);
    EXPECT_EQ(s.kickKind, k.kind);
    EXPECT_FLOAT_EQ(s.aim, aimed);
    const std::int32_t rate = k.button == 7 ? CONFIG_getInt("SHOT_POWERUP_RATE") : USERACTION_powerUpRate();
    const float power = static_cast<float>(rate * kHeld) * 75.0f / 32768.0f;
    // (A ground pass's power is then re-read from the receiver it goes to.)
    if (k.kind == 1) {
      EXPECT_NEAR(s.power, power, 1e-5f);
    }

    // The taker runs up and kicks; the aim is over.
    const std::int32_t launches = g_ball.launchCount;
    for (int i = 0; i < 400 && g_ball.launchCount == launches; ++i) tick(Pad(4));
    ASSERT_NE(g_ball.launchCount, launches) << "the human's kick was never taken";
    EXPECT_EQ(g_ball.lastKicker, taker);
    EXPECT_EQ(g_setPieceAim.aimingPlayer, nullptr);
    const float* launch = BALL_getLaunchVelocity();
    const float flight = std::atan2(launch[0], launch[2]) / (2.0f * 3.14159265f);
    EXPECT_NEAR(wrapTurn(flight - SETPLAY_headingTo(g_ball.restartSpot, s.target)), 0.0f, 0.02f)
        << "the ball flies to the receiver the aim chose";
    if (k.kind == 1) {
      EXPECT_GT(launch[1], 0.0f) << "a lofted kick rises";
    }
    play(60);
  }
}

TEST_F(TakerTest, AHumanWhoNeverPressesKicksAlongHisAimAt750Ticks) {
  join(0);
  heldRestart(PHASE_FREE_KICK, 0, -200.0f, -500.0f);
  PlayerRecord* taker = g_matchState.restartTaker;
  ASSERT_NE(taker, nullptr);
  ASSERT_EQ(taker->controller, CONTROLLER_get(0));
  const SetPlayState& s = SETPLAY_state(taker);
  for (int i = 0; i < 100; ++i) tick(Pad(4).set(PAD_STICK_Y, 127));
  ASSERT_EQ(taker->taskState, 1);
  const float aimed = s.aim;
  EXPECT_NEAR(std::fabs(wrapTurn(aimed - s.baseAim)), 1.0f / 12.0f, 1e-5f);
  std::int32_t waited = 0;
  while (!s.kickChosen && waited < 1000) {
    waited = s.stateTimer;
    tick(Pad(4));
  }
  ASSERT_TRUE(s.kickChosen);
  EXPECT_EQ(waited, 750);
  EXPECT_EQ(s.kickKind, 1);
  EXPECT_FLOAT_EQ(s.power, 0.5f);
  EXPECT_FLOAT_EQ(s.aim, aimed);
}

// Neither taker's own body meets the ball he has just struck (a lofted kick
// rises through his legs): it leaves toward where he played it.
TEST_F(TakerTest, TheBallLeavesTheTakerTowardWhereHePlayedIt) {
  struct Case {
    const char* what;
    float x, z;
    std::int32_t task;
  };
  const Case cases[] = {
      {"a plain free kick in the own half", 300.0f, -400.0f, SETPLAY_TASK_DEAD_BALL},
      {"a direct free kick at goal", W - 900.0f, L - 1100.0f, SETPLAY_TASK_SHOOTER},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    heldRestart(PHASE_FREE_KICK, 0, k.x, k.z);
    PlayerRecord* taker = g_matchState.restartTaker;
    ASSERT_NE(taker, nullptr);
    ASSERT_EQ(taker->taskId, k.task);
    const SetPlayState& s = SETPLAY_state(taker);
    ASSERT_GT(playUntilKicked(900), 0);
    EXPECT_EQ(g_ball.lastKicker, taker);
    const float* to = k.task == SETPLAY_TASK_DEAD_BALL ? s.target : s.aimPoint;
    const float* launch = BALL_getLaunchVelocity();
    const float flight = std::atan2(launch[0], launch[2]) / (2.0f * 3.14159265f);
    EXPECT_NEAR(wrapTurn(flight - SETPLAY_headingTo(g_ball.restartSpot, to)), 0.0f, 0.05f);
    EXPECT_GE(launch[1], 0.0f);
    play(60);
  }
}

}  // namespace
}  // namespace matchtest
