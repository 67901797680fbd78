// The pitch record from the shipped pitch size, the area tests on and beside
// their lines, the spots and the run target kept out of the penalty area.
#include <cmath>

#include "match/ball.h"
#include "match/pitch.h"
#include "match_fixture.h"

namespace matchtest {
namespace {

class PitchTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    FIELD_clear();
    g_pitch.walkOnFlag = 1.0f;
    FIELD_setDimensions(static_cast<float>(CONFIG_getInt("FIELD_WIDTH")), static_cast<float>(CONFIG_getInt("FIELD_LENGTH")));
  }
  void TearDown() override {
    FIELD_clear();
    MatchEnvironment::TearDown();
  }
};

TEST_F(PitchTest, TheRecordFollowsTheShippedPitchSize) {
  const PitchDimensions& d = g_pitch;
  ASSERT_EQ(d.width, 3600.0f);
  ASSERT_EQ(d.length, 5520.0f);
  struct Case {
    const char* name;
    float value, expected;
  };
  const Case cases[] = {
      {"half width", d.halfWidth, 1800.0f},
      {"half length", d.halfLength, 2760.0f},
      {"penalty line", d.penaltyLineZ, 2760.0f - 864.0f},
      {"six-yard line", d.sixYardLineZ, 2760.0f - 288.0f},
      {"surround length", d.surroundLength, 5520.0f + 2592.0f},
      {"half surround width", d.halfSurroundWidth, (3600.0f + 2112.0f) / 2.0f},
      {"penalty spot, negative end", d.penaltySpot[0][2], -(2760.0f - 576.0f)},
      {"penalty spot, positive end", d.penaltySpot[1][2], 2760.0f - 576.0f},
      {"walk-on point x", d.walkOnPoint[0][0], 1800.0f + 720.0f},
      {"walk-on point z of side 1", d.walkOnPoint[1][2], 80.0f},
      {"goal line of side 0", d.goalLineZ[0], -2760.0f},
      {"end third of direction 1", d.endThirdZ[1], 920.0f},
      {"end third of direction 0", d.endThirdZ[0], -920.0f},
      {"goal centre z", d.goalCentre[1][2], 2760.0f},
      {"1 / half length", d.inverseHalfLength, 1.0f / 2760.0f},
      {"width / 3", d.widthThird, 1200.0f},
      {"half goal width", d.halfGoalWidth, 201.408f},
      {"goal height", d.goalHeight, 136.96f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(c.value, c.expected) << c.name;
  // Without the walk-on flag the walk-on points are left alone.
  FIELD_clear();
  FIELD_setDimensions(3600.0f, 5520.0f);
  EXPECT_EQ(g_pitch.walkOnPoint[0][0], 0.0f);
  EXPECT_EQ(g_pitch.scale, 1.0f);
}

TEST_F(PitchTest, AreaTestsTreatTheirLinesAsTheyShould) {
  const float L = g_pitch.halfLength, P = g_pitch.penaltyLineZ, S = g_pitch.sixYardLineZ;
  struct Case {
    float x, z;
    bool penalty, goalArea, sidePenalty1, sidePenalty0, sideGoal1, onPitch;
  };
  const Case cases[] = {
      // On the penalty line: not in the penalty area, but in the side's.
      {0, P, false, false, true, false, false, true},
      {0, -P, false, false, false, true, false, true},
      {0, P + 1, true, false, true, false, false, true},
      {1055, P + 1, true, false, true, false, false, true},
      {1056, P + 1, false, false, true, false, false, true},  // the side test takes |x| = 1056
      {1057, P + 1, false, false, false, false, false, true},
      // The six-yard line belongs to the goal area; the goal line does not.
      {480, S, true, true, true, false, true, true},
      {481, S, true, false, true, false, false, true},
      {0, L, true, false, true, false, true, true},
      {0, L + 1, true, false, false, false, false, false},
      // The touch and goal lines are on the pitch.
      {1800, 0, false, false, false, false, false, true},
      {1800.5f, 0, false, false, false, false, false, false},
      {-1000, -L, true, false, false, true, false, true},
  };
  for (const Case& c : cases) {
    const float p[3] = {c.x, 0.0f, c.z};
    SCOPED_TRACE(testing::Message() << "x " << c.x << " z " << c.z);
    EXPECT_EQ(FIELD_isInPenaltyArea(p), c.penalty);
    EXPECT_EQ(FIELD_isInGoalArea(p), c.goalArea);
    EXPECT_EQ(FIELD_isInSidePenaltyArea(1, p), c.sidePenalty1);
    EXPECT_EQ(FIELD_isInSidePenaltyArea(0, p), c.sidePenalty0);
    EXPECT_EQ(FIELD_isInSideGoalArea(1, p), c.sideGoal1);
    EXPECT_EQ(FIELD_isOnPitch(p), c.onPitch);
  }
}

TEST_F(PitchTest, SpotsTakeTheSignsOfTheReferencePoint) {
  const float p[3] = {-5.0f, 0.0f, 3.0f};
  float out[3];
  FIELD_goalKickSpot(p, out);
  EXPECT_FLOAT_EQ(out[0], -464.0f);
  EXPECT_FLOAT_EQ(out[2], 2760.0f - 288.0f + 32.0f);
  FIELD_cornerSpot(p, out);
  EXPECT_FLOAT_EQ(out[0], -1784.0f);
  EXPECT_FLOAT_EQ(out[2], 2732.0f);
  float far[3] = {5000.0f, 7.0f, -5000.0f};
  FIELD_clampToPitch(far);
  EXPECT_FLOAT_EQ(far[0], 1784.0f);
  EXPECT_FLOAT_EQ(far[1], 7.0f);
  EXPECT_FLOAT_EQ(far[2], -2744.0f);
}

// A run at the ball's end of the pitch that would enter the penalty area is
// pulled out of it: sideways for a player beside the area, back to the line
// for one in front of it; runs elsewhere are left alone.
TEST_F(PitchTest, RunTargetsAreKeptOutOfThePenaltyArea) {
  const float P = g_pitch.penaltyLineZ;
  g_ball.position[2] = 2000.0f;
  struct Case {
    int end;
    float from[3], to[3], expected[3];
  };
  const Case cases[] = {
      {1, {0, 0, P - 60}, {0, 0, P + 300}, {0, 0, P - 32}},            // straight in: back to the line
      {1, {1100, 0, P + 100}, {600, 0, P + 100}, {1088, 0, P + 100}},  // beside the area: stopped at its side
      {1, {0, 0, P - 400}, {0, 0, P + 300}, {0, 0, P + 300}},          // still far from the area
      {1, {0, 0, -(P - 60)}, {0, 0, -(P + 300)}, {0, 0, -(P + 300)}},  // the other end from the ball
      {0, {0, 0, P - 60}, {0, 0, P + 300}, {0, 0, P + 300}},           // end 0 guards only negative z
  };
  for (const Case& c : cases) {
    float target[3] = {c.to[0], c.to[1], c.to[2]};
    FIELD_keepTargetOutOfPenaltyArea(c.end, c.from, target);
    EXPECT_FLOAT_EQ(target[0], c.expected[0]) << c.from[0] << " " << c.from[2];
    EXPECT_FLOAT_EQ(target[2], c.expected[2]) << c.from[0] << " " << c.from[2];
  }
}

}  // namespace
}  // namespace matchtest
