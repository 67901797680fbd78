// What the team AI reads of the real ball: the aim point of a placement, the
// early landing of a lofted ball, the target frame in the prediction ring and
// its point, the out-of-play prediction and point, and the touch kind's bit 3, on the
// shipped data and the real match set-up.
#include <gtest/gtest.h>

#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/match.h"
#include "match/match_fixture.h"
#include "match/pitch.h"
#include "match/records.h"
#include "teamai/actoraccess.h"
#include "teamai/ballview.h"

namespace matchtest {
namespace {

class BallViewTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    startMatch();
    g_clock.ticksThisStep = 1;
  }
  static void placeAt(float x, float z) {
    const float at[3] = {x, 0.0f, z};
    BALL_place(at, false);
  }
  static void tick(int n) {
    for (int i = 0; i < n; ++i) BALL_tick();
  }
};

TEST_F(BallViewTest, APlacedBallAimsWhereItLiesAndPredictsNoTarget) {
  placeAt(300.0f, -900.0f);
  const float* aim = ai::ballAimPoint();
  EXPECT_FLOAT_EQ(aim[0], 300.0f);
  EXPECT_FLOAT_EQ(aim[2], -900.0f);
  EXPECT_EQ(ai::ballEarlyLanding(), nullptr);
  EXPECT_EQ(ai::ballPredictedPoint(), nullptr);
  EXPECT_EQ(ai::ballTargetSlot(), -1);
  EXPECT_EQ(IDCPOS_hasPredictedTarget(), 0);
  EXPECT_FALSE(ai::ballOutOfPlayPredicted());
}

// A high ball: its landing is the reference until half its flight has gone,
// and the ring's point at the landing frame is the predicted point (on the
// ground, where the landing point says) until the landing has passed.
TEST_F(BallViewTest, ALoftedBallLandsEarlyUntilHalfwayAndKeepsItsTargetInTheRing) {
  placeAt(0.0f, -1500.0f);
  BALL_launch(0.0f, 9.0f, 14.0f, 0.0f, 0.0f, -1, BALL_NO_HEADING);
  ASSERT_GT(g_ball.landingFrame, 4);
  const std::int32_t landing = g_ball.landingFrame;
  const float landingZ = g_ball.landingPoint[2];
  ASSERT_GT(landingZ, -1500.0f);

  ASSERT_NE(ai::ballEarlyLanding(), nullptr);
  EXPECT_FLOAT_EQ(ai::ballEarlyLanding()[2], landingZ);
  EXPECT_FLOAT_EQ(ai::ballAimPoint()[2], landingZ);
  EXPECT_EQ(ai::ballTargetSlot(), landing % BALL_RING_SIZE);
  EXPECT_EQ(IDCPOS_hasPredictedTarget(), 1);
  const float* predicted = ai::ballPredictedPoint();
  ASSERT_NE(predicted, nullptr);
  EXPECT_NEAR(predicted[2], landingZ, 0.01f);
  EXPECT_LT(predicted[1], 1.0f);

  // Half the ticks to the landing flown: no early landing any more, the
  // target still in the ring.
  tick((landing + 1) / 2);
  EXPECT_EQ(ai::ballEarlyLanding(), nullptr);
  EXPECT_EQ(ai::ballTargetSlot(), landing % BALL_RING_SIZE);
  ASSERT_NE(ai::ballPredictedPoint(), nullptr);
  EXPECT_NEAR(ai::ballPredictedPoint()[2], landingZ, 0.01f);

  // Rolled out to rest: no target frame ahead.
  tick(BALL_RING_SIZE);
  EXPECT_EQ(ai::ballTargetSlot(), -1);
  EXPECT_EQ(ai::ballPredictedPoint(), nullptr);
  EXPECT_EQ(IDCPOS_hasPredictedTarget(), 0);
}

TEST_F(BallViewTest, AGroundBallNeverLandsEarly) {
  placeAt(0.0f, 0.0f);
  BALL_launch(0.0f, 0.0f, 10.0f, 0.0f, 0.0f, -1, BALL_NO_HEADING);
  EXPECT_EQ(ai::ballEarlyLanding(), nullptr);
  // A low lob stays under 120: no early landing either.
  placeAt(0.0f, 0.0f);
  BALL_launch(0.0f, 5.0f, 10.0f, 0.0f, 0.0f, -1, BALL_NO_HEADING);
  ASSERT_LE(BALL_getMaxHeight(), 120.0f) << g_ball.apexHeight;
  EXPECT_EQ(ai::ballEarlyLanding(), nullptr);
}

TEST_F(BallViewTest, OutOfPlayPredictionAndTouchKindBit3FollowTheBall) {
  // Struck hard at the near touch line: out of play is predicted.
  placeAt(g_pitch.halfWidth - 200.0f, 0.0f);
  BALL_launch(20.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1, BALL_NO_HEADING);
  EXPECT_TRUE(ai::ballOutOfPlayPredicted());
  // Played on until it is out: the out-of-play point is where it crossed.
  MATCH_setPhase(0, 0);
  MATCH_setPhase(9, 0);
  for (int i = 0; i < 60 && (g_ball.flags & BALL_OUT_RECORDED) == 0; ++i) tick(1);
  ASSERT_NE(g_ball.flags & BALL_OUT_RECORDED, 0u);
  EXPECT_GT(ai::ballOutOfPlayPoint()[0], g_pitch.halfWidth);
  EXPECT_NEAR(ai::ballOutOfPlayPoint()[2], 0.0f, 2.0f);
  placeAt(0.0f, 0.0f);
  BALL_launch(0.0f, 0.0f, 2.0f, 0.0f, 0.0f, -1, BALL_NO_HEADING);
  EXPECT_FALSE(ai::ballOutOfPlayPredicted());

  const std::int32_t saved = BALL_getLastTouchKind();
  struct Case {
    std::int32_t kind;
    bool bit3;
  } const cases[] = {{0, false}, {TOUCH_ANIMATION, true}, {TOUCH_FRAME, false}, {TOUCH_DEFLECTION, false},
                     {TOUCH_SET_PIECE, false}, {8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    BALL_setLastTouchKind(c.kind);
    EXPECT_EQ(ai::ballLatestTouchBit3(), c.bit3);
  }
  BALL_setLastTouchKind(saved);
}

}  // namespace
}  // namespace matchtest
