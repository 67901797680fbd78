// The ball's flight on the shipped tuning: launches, rolling to rest, bounces,
// the bumpy ground, the event lists, the tick stepping along the ring, the
// weather's tuning and the keys a ball cannot do without.
#include <cmath>
#include <string>
#include <vector>

#include "ball_fixture.h"
#include "match/match.h"
#include "match/matchevent.h"
#include "platform/calllog.h"
#include "platform/config.h"

namespace matchtest {
namespace {

class BallFlightTest : public BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    startBallMatch();
  }
};

TEST_F(BallFlightTest, ABallAtRestPredictsNothingAndADropPredictsItsFall) {
  const float ground[3] = {100.0f, 0.0f, 200.0f};
  BALL_place(ground, false);
  const std::int32_t launches = g_ball.launchCount;
  BALL_launch(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 300, BALL_NO_HEADING);
  EXPECT_EQ(g_ball.launchCount, launches + 1);
  EXPECT_EQ(g_ball.validFrames, 0);
  EXPECT_EQ(g_ball.simFrame, 0);
  EXPECT_EQ(g_ball.writeSlot, -1);
  EXPECT_EQ(g_ball.freeFrames, BALL_RING_SIZE);
  // From a height the same launch predicts the fall, with the frame budget.
  struct Case {
    int budget, predicted;
  };
  for (const Case& c : {Case{-1, BALL_DEFAULT_FRAMES}, Case{30, 30}, Case{600, BALL_RING_SIZE}}) {
    const float high[3] = {100.0f, 50.0f, 200.0f};
    BALL_place(high, false);
    BALL_launch(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, c.budget, BALL_NO_HEADING);
    EXPECT_EQ(g_ball.validFrames, c.predicted) << c.budget;
    EXPECT_EQ(g_ball.freeFrames, BALL_RING_SIZE - c.predicted);
    EXPECT_EQ(sample(0).point[1], 50.0f);
    EXPECT_LT(sample(1).point[1], 50.0f);
    EXPECT_EQ(sample(0).point[0], 100.0f);
  }
  EXPECT_GT(firstWith(SAMPLE_BOUNCE), 0) << "the dropped ball reaches the ground";
}

TEST_F(BallFlightTest, ASlowRollStopsInOneFrameAndRestsFromTheNext) {
  const float at[3] = {0.0f, 0.0f, 300.0f};
  launchFrom(at, 0.05f, 0.0f, 0.05f, 0.0f, 0.0f, 10);
  EXPECT_EQ(sample(0).point[0], 0.05f);
  EXPECT_EQ(sample(0).flags & (SAMPLE_ON_GROUND | SAMPLE_AT_REST), SAMPLE_ON_GROUND) << "rolled, then stopped";
  for (int f = 1; f < 10; ++f) {
    EXPECT_EQ(sample(f).point[0], 0.05f);
    EXPECT_NE(sample(f).flags & SAMPLE_AT_REST, 0u) << f;
  }
  EXPECT_EQ(g_ball.restFrame, 1) << "recorded once, at the first frame at rest";
  // A roll just fast enough keeps going.
  launchFrom(at, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 10);
  EXPECT_EQ(g_ball.restFrame, -1);
}

// After the ground's restitution, a bounce counts as full only when vy^2 > 4.5:
// a full bounce takes horizontal speed and is listed; a softer first contact
// is flagged but keeps the speed and lists nothing.
TEST_F(BallFlightTest, OnlyFullBouncesTakeSpeedAndAreListed) {
  struct Case {
    float down;  // vertical speed at the ground
    bool full;
  };
  for (const Case& c : {Case{5.0f, false}, Case{6.0f, true}}) {
    SCOPED_TRACE(c.down);
    const float at[3] = {0.0f, 1.0f, 0.0f};
    launchFrom(at, 10.0f, -c.down, 0.0f, 0.0f, 0.0f, 1);
    const float a = c.down, r = a / (a + g_ball.bounceDamping), up = r * r * a;
    EXPECT_EQ(up * up > 4.5f, c.full) << "the case straddles the limit";
    EXPECT_NE(sample(0).flags & SAMPLE_BOUNCE, 0u);
    EXPECT_EQ(g_ball.groundContacts, 1);
    const float kept = (c.full ? g_ball.bounceCoeffXZ : 1.0f) * (1.0f - g_ball.airResistanceXZ);
    EXPECT_FLOAT_EQ(g_ball.simVelocity[0], 10.0f * kept);
    EXPECT_EQ(g_ball.bounceCount, c.full ? 1 : 0);
    EXPECT_EQ(g_ball.landingFrame, c.full ? 0 : -1);
  }
}

// The x test fires where trunc(x) leaves 1 by "BUMPY_GROUND_TESTS_X": never
// at negative x, where the remainder is -1. A key of 0 or less is a pitch
// without bumps (no division by zero).
TEST_F(BallFlightTest, BumpyGroundHopsOnlyAtPositiveCoordinates) {
  ASSERT_EQ(g_matchTuning.bumpyGroundTestsX, 997);
  ASSERT_EQ(g_matchTuning.bumpyGroundTestsZ, 991);
  struct Case {
    const char* name;
    float x, z, vx, vz;
    int testsX;
    bool hop;
  };
  const Case cases[] = {
      {"x reaches 998.5", 986.5f, 10.0f, 12.0f, 0.0f, 997, true},
      {"x reaches -998.5", -986.5f, 10.0f, -12.0f, 0.0f, 997, false},
      {"z reaches 992.5", 10.0f, 980.5f, 0.0f, 12.0f, 997, true},
      {"z reaches -992.5", 10.0f, -980.5f, 0.0f, -12.0f, 997, false},
      {"too slow to hop", 990.5f, 10.0f, 8.0f, 0.0f, 997, false},
      {"no bumps at 0", 986.5f, 10.0f, 12.0f, 0.0f, 0, false},
      {"no bumps below 0", 986.5f, 10.0f, 12.0f, 0.0f, -997, false},
  };
  for (const Case& c : cases) {
    CONFIG_setInt("BUMPY_GROUND_TESTS_X", c.testsX);
    const float at[3] = {c.x, 0.0f, c.z};
    launchFrom(at, c.vx, 0.0f, c.vz, 0.0f, 0.0f, 1);
    const std::uint32_t hop = SAMPLE_BUMP | SAMPLE_HOPPING;
    EXPECT_EQ((sample(0).flags & hop) == hop, c.hop) << c.name;
    EXPECT_EQ(g_ball.simVelocity[1], c.hop ? g_matchTuning.bumpyGroundMaxVelUp : 0.0f) << c.name;
  }
  CONFIG_setInt("BUMPY_GROUND_TESTS_X", 997);
  // The hop's flag goes on with the ball until it is down again.
  const float at[3] = {986.5f, 0.0f, 10.0f};
  launchFrom(at, 12.0f, 0.0f, 0.0f, 0.0f, 0.0f, 60);
  EXPECT_NE(sample(1).flags & SAMPLE_HOPPING, 0u);
  const int down = firstWith(SAMPLE_BOUNCE, 1);
  ASSERT_GT(down, 1);
  for (int f = 1; f < down; ++f) EXPECT_NE(sample(f).flags & SAMPLE_HOPPING, 0u) << f;
}

// Twenty bounces are listed; later ones are flagged but not listed.
TEST_F(BallFlightTest, TheTwentyFirstBounceIsFlaggedButNotListed) {
  // A ball that gains at each bounce what a frame of gravity takes, under a
  // stronger gravity and without air, bounces often enough in one ring.
  g_ball.bounceDamping = -0.1f;
  g_ball.nlBounceDampingSpeed = 0.0f;
  g_ball.gravity = -0.5f;
  g_ball.airResistanceY = 0.0f;
  const float low[3] = {0.0f, 0.5f, 0.0f};
  launchFrom(low, 0.0f, -2.5f, 0.0f, 0.0f, 0.0f, 480);
  std::vector<int> bounces;
  for (int f = 0; f < BALL_RING_SIZE; ++f)
    if (sample(f).flags & SAMPLE_BOUNCE) bounces.push_back(f);
  ASSERT_GT(bounces.size(), 21u);
  EXPECT_EQ(g_ball.bounceCount, BALL_EVENT_LIST);
  EXPECT_EQ(g_ball.bounceFrames[19], bounces[19]);
  EXPECT_EQ(g_ball.groundContacts, static_cast<std::int32_t>(bounces.size()));
  EXPECT_EQ(g_ball.landingFrame, bounces[0]);
  BALL_init();  // the shipped tuning again
  BALL_readMatchTuning();
}

// A lob records its apex, its way down through the reach height and its
// landings; the tick then follows the ring and passes each event as it comes.
TEST_F(BallFlightTest, ALobsEventsAreRecordedAndPassedByTheTick) {
  listenToBallEvents();
  const float at[3] = {0.0f, 0.0f, 0.0f};
  launchFrom(at, 0.0f, 13.0f, 8.0f, 0.0f, 0.0f, 480);
  const int apex = firstWith(SAMPLE_APEX);
  ASSERT_GT(apex, 0);
  EXPECT_EQ(g_ball.apexFrames[0], apex);
  EXPECT_FLOAT_EQ(g_ball.apexHeight, sample(apex).point[1]);
  EXPECT_GT(g_ball.apexHeight, BALL_REACH_HEIGHT);
  const int reach = firstWith(SAMPLE_REACH, apex);
  EXPECT_EQ(g_ball.reachFrame, reach) << "the way down through the reach height";
  EXPECT_EQ(g_ball.reachPoint[2], sample(reach).point[2]);
  const int land = firstWith(SAMPLE_BOUNCE);
  EXPECT_EQ(g_ball.landingFrame, land);
  EXPECT_EQ(BALL_getEventFrame(BALL_EVENT_LANDING), land);
  EXPECT_EQ(BALL_getLandingPoint(BALL_EVENT_LANDING)[2], sample(land).point[2]);
  EXPECT_EQ(sample(apex - 1).flags & SAMPLE_NOT_RISING, 0u);
  EXPECT_NE(sample(apex).flags & SAMPLE_NOT_RISING, 0u);

  // The tick: the ball is at sample k - 1 after k ticks, the ring topped up by 8 a tick.
  const int second = g_ball.bounceCount > 1 ? g_ball.bounceFrames[1] : -1;
  // Samples the tick consumes go back to the ring for new ones: keep the landing's.
  const PredictionSample atLanding = sample(land), beforeLanding = sample(land - 1);
  for (int k = 1; k <= land + 1; ++k) {
    ballTick();
    ASSERT_EQ(g_ball.ticksSinceLaunch, k);
    ASSERT_EQ(g_ball.position[2], sample(k - 1).point[2]) << k;
    if (k == apex + 1) {
      EXPECT_NE(g_ball.apexHeight, sample(apex).point[1]) << "the passed apex is dropped";
    }
  }
  EXPECT_EQ(g_ball.validFrames + g_ball.ticksSinceLaunch, g_ball.simFrame);
  EXPECT_EQ(g_ball.touchBase, 1) << "the landing counts as a touch";
  EXPECT_EQ(countHeard(EVENT_BALL_BOUNCE), 1);
  const BallBounceEvent bounce = heardEvents().back().as<BallBounceEvent>();
  EXPECT_EQ(bounce.position[2], atLanding.point[2]);
  ASSERT_GT(second, land);
  EXPECT_EQ(g_ball.landingFrame, second) << "the next bounce is the landing now";
  EXPECT_EQ(g_ball.landingPoint[2], sample(second).point[2]);
  EXPECT_EQ(g_ball.velocity[2], atLanding.point[2] - beforeLanding.point[2]);
  EXPECT_EQ(g_ball.currentFlags, atLanding.flags);
}

// In practice a bounce may end the attempt: a corner is set up again, or the
// attempt ends; never in a match, and not in the attempt's first 150 ticks.
TEST_F(BallFlightTest, InPracticeABounceIsHandedToTheRules) {
  struct Case {
    int mode;
    int sinceAttempt;
    const char* call;  // null: none
  };
  const Case cases[] = {
      {0, 200, nullptr},
      {3, 200, "RULES_setupPracticeCorner 1"},
      {4, 100, nullptr},
      {7, 200, "RULES_endPracticeAttempt 1"},
      {12, 200, "RULES_endPracticeAttempt 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    g_matchState.practiceMode = c.mode;
    g_clock.frameCounter = 1000;
    g_matchState.practiceAttemptFrame = 1000 - c.sinceAttempt;
    const float at[3] = {0.0f, 0.0f, -300.0f};
    launchFrom(at, 0.0f, 5.0f, 3.0f, 0.0f, 0.0f, 480);
    const int land = firstWith(SAMPLE_BOUNCE);
    ASSERT_GT(land, 0);
    calllog::clear();
    calllog::enable(true);
    for (int k = 0; k <= land; ++k) ballTick();
    calllog::enable(false);
    std::vector<std::string> rules;
    for (const std::string& line : calllog::take())
      if (line.rfind("RULES_", 0) == 0) rules.push_back(line);
    EXPECT_EQ(rules, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
  }
  g_matchState.practiceMode = 0;
}

// The weather chooses the surface tuning: in rain the RAIN_ keys.
TEST_F(BallFlightTest, RainTakesTheRainKeys) {
  struct Case {
    int weather;
    const char* prefix;
  };
  float rolled[2] = {0.0f, 0.0f};
  for (const Case& c : {Case{0, ""}, Case{1, "RAIN_"}}) {
    CONFIG_setInt("OPTIONS/WEATHER", c.weather);
    BALL_init();
    const std::string p = c.prefix;
    EXPECT_EQ(g_ball.rollingCoeff, CONFIG_getFloat((p + "BALL_ROLLING_COEFF").c_str()));
    EXPECT_EQ(g_ball.bounceCoeffXZ, CONFIG_getFloat((p + "BALL_BOUNCE_COEFF_XZ").c_str()));
    EXPECT_EQ(g_ball.bounceDamping, CONFIG_getFloat((p + "BALL_BOUNCE_DAMPING").c_str()));
    EXPECT_EQ(g_ball.lBounceDamping, CONFIG_getFloat((p + "BALL_L_BOUNCE_DAMPING").c_str()));
    EXPECT_EQ(g_ball.nlBounceDampingSpeed, CONFIG_getFloat((p + "BALL_NL_BOUNCE_DAMPING_SPEED").c_str()));
    const float at[3] = {0.0f, 0.0f, -2000.0f};
    launchFrom(at, 0.0f, 0.0f, 9.0f, 0.0f, 0.0f, 480);
    rolled[c.weather] = sample(479).point[2] - at[2];
  }
  EXPECT_NE(g_ball.rollingCoeff, 0.99f) << "the shipped rain differs from dry";
  EXPECT_GT(rolled[1], rolled[0]) << "a wet pitch is faster";
  CONFIG_setInt("OPTIONS/WEATHER", 0);
  BALL_init();
}

// Special free kicks fly with their own air until the first event of a flight.
TEST_F(BallFlightTest, TheAirOverrideHoldsUntilAFlightsFirstEvent) {
  BALL_setAirOverride(0.0f, 0.0f, -0.1f);
  EXPECT_EQ(g_ball.gravity, -0.1f);
  const float at[3] = {0.0f, 0.0f, 0.0f};
  launchFrom(at, 0.0f, 6.0f, 10.0f, 0.0f, 0.0f, 200);
  EXPECT_EQ(g_ball.gravity, g_matchTuning.ballGravity) << "the landing restored the tuning";
  const int land = firstWith(SAMPLE_BOUNCE);
  EXPECT_FLOAT_EQ(sample(1).point[1] - sample(0).point[1], 6.0f - 0.1f) << "the override's gravity in flight";
  EXPECT_GT(land, 100);
  // Still requested: the next launch applies it again, until it is withdrawn.
  launchFrom(at, 0.0f, 6.0f, 10.0f, 0.0f, 0.0f, 5);
  EXPECT_EQ(g_ball.gravity, -0.1f);
  BALL_clearAirOverride();
  launchFrom(at, 0.0f, 6.0f, 10.0f, 0.0f, 0.0f, 5);
  EXPECT_EQ(g_ball.gravity, g_matchTuning.ballGravity);
}

// The keys whose 0 would break the ball: both bumpy-ground moduli (positive)
// and the bounce damping of the weather in play.
TEST_F(BallFlightTest, TheBallsRequiredKeysFollowTheWeather) {
  char text[256];
  ASSERT_EQ(MATCH_missingKeys(text, sizeof text), 0) << text;
  CONFIG_setInt("BUMPY_GROUND_TESTS_X", 0);
  CONFIG_setInt("BUMPY_GROUND_TESTS_Z", -3);
  CONFIG_remove("RAIN_BALL_BOUNCE_DAMPING");
  EXPECT_EQ(MATCH_missingKeys(text, sizeof text), 2);
  EXPECT_STREQ(text, "BUMPY_GROUND_TESTS_X, BUMPY_GROUND_TESTS_Z (must be positive)");
  CONFIG_setInt("OPTIONS/WEATHER", 1);
  EXPECT_EQ(MATCH_missingKeys(text, sizeof text), 3);
  EXPECT_STREQ(text, "BUMPY_GROUND_TESTS_X, BUMPY_GROUND_TESTS_Z (must be positive), RAIN_BALL_BOUNCE_DAMPING");
  CONFIG_setFloat("RAIN_BALL_BOUNCE_DAMPING", 4.0f);
  CONFIG_setFloat("BALL_BOUNCE_DAMPING", 0.0f);
  EXPECT_EQ(MATCH_missingKeys(text, sizeof text), 2) << "in rain the dry damping is not needed";
  CONFIG_setInt("OPTIONS/WEATHER", 0);
  CONFIG_setFloat("BALL_BOUNCE_DAMPING", 3.0f);
  CONFIG_setInt("BUMPY_GROUND_TESTS_X", 997);
  CONFIG_setInt("BUMPY_GROUND_TESTS_Z", 991);
  EXPECT_EQ(MATCH_missingKeys(text, sizeof text), 0) << text;
}

}  // namespace
}  // namespace matchtest
