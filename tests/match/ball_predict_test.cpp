// The prediction ring and its queries, and the golden rings: launches whose
// predicted samples (points and flag words) are kept as test data, so that
// any change of the flight shows. Regenerating them is a deliberate act:
//
//   KOVA_REGENERATE_RINGS=1 build/test/tests/match/match_tests --gtest_filter='BallRingTest.*'
//
// rewrites tests/data/ball_rings.txt from the current build (the test then
// fails once, to say so).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "ball_fixture.h"

namespace matchtest {
namespace {

class BallPredictTest : public BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    startBallMatch();
  }
};

// A low shot into the back of the net (a goal at frame 13).
void shootIntoTheNet(int frames) {
  const float at[3] = {0.0f, 0.0f, 2500.0f};
  BALL_place(at, false);
  BALL_launch(0.0f, 3.0f, 20.0f, 0.0f, 0.0f, frames, BALL_NO_HEADING);
}

TEST_F(BallPredictTest, QueriesReadTheSamplesTheBallWillPlay) {
  shootIntoTheNet(200);
  ASSERT_NE(g_ball.goalFrame, -1);
  float p[3];
  std::uint32_t flags = 0;
  ASSERT_EQ(BALL_predictPosition(1, false, p), BALL_SAMPLE_READ);
  EXPECT_EQ(p[2], sample(0).point[2]) << "one tick ahead is sample 0";
  int ahead = -1;
  ASSERT_TRUE(BALL_getPredictedSample(g_ball.goalFrame, p, &ahead, &flags));
  EXPECT_EQ(ahead, g_ball.goalFrame);
  EXPECT_NE(flags & SAMPLE_GOAL, 0u);
  EXPECT_FALSE(BALL_getPredictedSample(-1, p, &ahead, &flags));
  EXPECT_TRUE(BALL_isGoalPredicted());
  EXPECT_TRUE(BALL_isOutOfPlayPredicted());
  EXPECT_TRUE(BALL_isPenaltyAreaEntryPredicted());
  float v[3];
  ASSERT_EQ(BALL_predictVelocity(1, false, v), BALL_SAMPLE_READ);
  EXPECT_EQ(v[2], sample(0).point[2] - g_ball.position[2]);
  ASSERT_EQ(BALL_predictVelocity(5, false, v), BALL_SAMPLE_READ);
  EXPECT_EQ(v[2], sample(4).point[2] - sample(3).point[2]);
  ASSERT_EQ(BALL_predictVelocity(0, false, v), BALL_SAMPLE_READ);
  EXPECT_EQ(v[2], 20.0f) << "now: the launch velocity";

  // Ticks move the reading point along the ring.
  for (int i = 0; i < 5; ++i) ballTick();
  EXPECT_EQ(g_ball.validFrames, 200 + 5 * 8 - 5);
  EXPECT_EQ(BALL_predictionSlot(1), 5);
  EXPECT_EQ(BALL_predictionSlot(0), -1);
  EXPECT_EQ(BALL_predictionSlot(g_ball.validFrames + 1), -1);
  EXPECT_EQ(BALL_frameToTicksAhead(5), 1);
  EXPECT_EQ(BALL_frameToTicksAhead(7), 3);
  EXPECT_EQ(BALL_frameToTicksAhead(4), -1) << "already played";
  ASSERT_TRUE(BALL_getPredictedSample(g_ball.goalFrame, p, &ahead, &flags));
  EXPECT_EQ(ahead, g_ball.goalFrame - 5);
  EXPECT_FALSE(BALL_getPredictedSample(3, p, &ahead, &flags)) << "behind the ball";
  ASSERT_EQ(BALL_predictState(g_ball.goalFrame - 5 + 1, false, p, &flags), BALL_SAMPLE_READ);
  EXPECT_NE(flags & SAMPLE_GOAL, 0u);
  // Past the goal, it is no longer predicted.
  for (int i = 5; i <= g_ball.goalFrame; ++i) ballTick();
  EXPECT_FALSE(BALL_isGoalPredicted());
}

TEST_F(BallPredictTest, QueriesExtendOnlyAsFarAsTheyAreAskedTo) {
  shootIntoTheNet(200);
  float p[3];
  std::uint32_t flags = 0;
  struct Case {
    int n;
    bool extend;
    int status;
    int simulated;  // frames simulated afterwards
    bool current;   // the answer is the ball's current position
  };
  const Case cases[] = {
      {300, false, 0, 200, true},                // not asked to extend
      {481, true, 0, 200, true},                 // beyond the ring: never
      {-1, true, 0, 200, true},                  // behind: the current position
      {0, true, BALL_SAMPLE_READ, 200, true},    // now: the current flags
      {200, true, BALL_SAMPLE_READ, 200, false},
      {300, true, BALL_SAMPLE_READ, 300, false},  // 200 valid: exactly 100 more
      {480, true, BALL_SAMPLE_READ, 480, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(BALL_predictSample(c.n, c.extend, p, &flags), c.status);
    EXPECT_EQ(g_ball.simFrame, c.simulated);
    EXPECT_EQ(g_ball.validFrames, c.simulated);
    if (c.current) {
      EXPECT_EQ(p[2], g_ball.position[2]);
    }
    if (c.n == 0) {
      EXPECT_EQ(flags, g_ball.currentFlags);
    }
  }
  EXPECT_EQ(g_ball.freeFrames, 0);
  EXPECT_EQ(BALL_extendPrediction(10), 479) << "a full ring takes no more";
  EXPECT_EQ(g_ball.simFrame, 480);
}

// Once a flight has come to rest, a question about any later tick answers
// the rest point, and nothing more is predicted for it.
TEST_F(BallPredictTest, AFinishedFlightAnswersItsRestPoint) {
  const float at[3] = {0.0f, 0.0f, -300.0f};
  launchFrom(at, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 400);
  ASSERT_NE(g_ball.restFrame, -1);
  const float rest = sample(g_ball.restFrame).point[2];
  for (int n : {g_ball.restFrame + 1, 399, 450, 10000}) {
    float p[3];
    EXPECT_EQ(BALL_predictPosition(n, true, p), BALL_SAMPLE_READ) << n;
    EXPECT_EQ(p[2], rest) << n;
  }
  EXPECT_EQ(g_ball.simFrame, 400) << "nothing extended";
  // A ball lying still answers where it lies.
  const float still[3] = {10.0f, 0.0f, 20.0f};
  BALL_place(still, false);
  float p[3];
  EXPECT_EQ(BALL_predictPosition(100, true, p), BALL_SAMPLE_READ);
  EXPECT_EQ(p[0], 10.0f);
  EXPECT_EQ(g_ball.simFrame, 0);
}

// The landing of a ball that never lands (rolling, or held by a net) is
// searched for 15 samples at a time until the ring is full.
TEST_F(BallPredictTest, ABallThatNeverLandsHasNoLandingFrame) {
  const float rolling[3] = {0.0f, 0.0f, -2000.0f};
  launchFrom(rolling, 0.0f, 0.0f, 9.0f, 0.0f, 0.0f, 20);
  EXPECT_EQ(BALL_getEventFrame(BALL_EVENT_LANDING), -1);
  EXPECT_EQ(g_ball.simFrame, BALL_RING_SIZE);
  EXPECT_EQ(BALL_getEventFrame(5), -1);
  EXPECT_EQ(BALL_getLandingPoint(5), nullptr);
  // A lob's landing and reach are found by extending.
  const float at[3] = {0.0f, 0.0f, 0.0f};
  launchFrom(at, 0.0f, 8.0f, 12.0f, 0.0f, 0.0f, 10);
  const int land = BALL_getEventFrame(BALL_EVENT_LANDING);
  EXPECT_GT(land, 10);
  EXPECT_LT(g_ball.simFrame, land + 16);
  EXPECT_NE(sample(land).flags & SAMPLE_BOUNCE, 0u);
  EXPECT_NE(BALL_getEventFrame(BALL_EVENT_REACH), -1);
  EXPECT_EQ(BALL_getLandingPoint(BALL_EVENT_REACH), g_ball.reachPoint);
}

TEST_F(BallPredictTest, HeightsBouncesAndTouchesAhead) {
  // A drop from 1000: the frames to its first and second contacts (both full
  // bounces) are those of the ring.
  const float high[3] = {0.0f, 1000.0f, 0.0f};
  launchFrom(high, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 480);
  const int first = firstWith(SAMPLE_BOUNCE);
  const int second = firstWith(SAMPLE_BOUNCE, first + 1);
  ASSERT_GT(second, first);
  EXPECT_EQ(BALL_countFramesToBounce(1000.0f, 0.0f, 1), first + 1);
  EXPECT_EQ(BALL_countFramesToBounce(1000.0f, 0.0f, 2), second + 1);
  EXPECT_EQ(BALL_countTouchesBefore(first), 0);
  EXPECT_EQ(BALL_countTouchesBefore(first + 2), 1);
  EXPECT_EQ(BALL_countTouchesBefore(second + 2), 2);
  // The next apex seen from before it and from the ground.
  const int apex = firstWith(SAMPLE_APEX);
  ASSERT_GT(apex, first);
  float h = 0.0f;
  ASSERT_TRUE(BALL_findNextApexHeight(first + 2, false, &h));
  EXPECT_EQ(h, sample(apex).point[1]);
  ASSERT_TRUE(BALL_findNextApexHeight(1, false, &h));
  EXPECT_EQ(h, sample(0).point[1]) << "the apex after the bounce is lower than the ball now";
  EXPECT_FALSE(BALL_findNextApexHeight(481, true, &h));
}

// --- Golden rings ----------------------------------------------------------------------

constexpr int kGoldenSamples = 240;

std::string goldenPath() { return std::string(KOVA_TEST_DATA) + "/ball_rings.txt"; }

std::string ringText(const BallLaunch& l) {
  std::ostringstream out;
  out << "ring " << l.name << "\n";
  char line[96];
  for (int f = 0; f < kGoldenSamples; ++f) {
    const PredictionSample& s = g_ball.ring[f];
    std::snprintf(line, sizeof line, "%d %.9g %.9g %.9g %08x\n", f, static_cast<double>(s.point[0]),
                  static_cast<double>(s.point[1]), static_cast<double>(s.point[2]), s.flags);
    out << line;
  }
  return out.str();
}

class BallRingTest : public BallTest {};

TEST_F(BallRingTest, PredictionRingsMatchTheirGoldenData) {
  startBallMatch();
  std::string now =
      "# Golden prediction rings of the ball on the shipped data set (stadium 0): per launch\n"
      "# the first 240 samples, \"frame x y z flags\". Written by BallRingTest with\n"
      "# KOVA_REGENERATE_RINGS=1 (tests/match/ball_predict_test.cpp); never by hand.\n";
  for (const BallLaunch& l : kGoldenLaunches) {
    launchFrom(l.at, l.v[0], l.v[1], l.v[2], l.sideSpin, l.backSpin, BALL_RING_SIZE);
    now += ringText(l);
  }
  const char* regenerate = std::getenv("KOVA_REGENERATE_RINGS");
  if (regenerate && std::string(regenerate) == "1") {
    std::ofstream(goldenPath(), std::ios::binary) << now;
    FAIL() << "regenerated " << goldenPath() << "; run again without KOVA_REGENERATE_RINGS";
  }
  std::ifstream in(goldenPath(), std::ios::binary);
  ASSERT_TRUE(in) << goldenPath();
  const std::string golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::istringstream expected(golden);
  std::istringstream actual(now);
  std::string e, a, ring;
  int mismatches = 0;
  while (std::getline(expected, e)) {
    ASSERT_TRUE(std::getline(actual, a)) << "the golden data holds more than the launches";
    if (e.rfind("#", 0) == 0) continue;
    if (e.rfind("ring ", 0) == 0) {
      ring = e;
      ASSERT_EQ(a, e);
      continue;
    }
    int fe = 0, fa = 0;
    float pe[3], pa[3];
    unsigned flagsE = 0, flagsA = 0;
    ASSERT_EQ(std::sscanf(e.c_str(), "%d %f %f %f %x", &fe, &pe[0], &pe[1], &pe[2], &flagsE), 5) << e;
    ASSERT_EQ(std::sscanf(a.c_str(), "%d %f %f %f %x", &fa, &pa[0], &pa[1], &pa[2], &flagsA), 5) << a;
    bool same = fe == fa && flagsE == flagsA;
    for (int i = 0; i < 3; ++i) same = same && std::fabs(pe[i] - pa[i]) <= 1e-3f;
    if (!same && ++mismatches <= 5) ADD_FAILURE() << ring << ": expected " << e << ", got " << a;
  }
  EXPECT_FALSE(std::getline(actual, a)) << "launches without golden data";
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace matchtest
