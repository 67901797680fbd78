// The computer side's challenge decision and the possession tests, on the
// shipped data and the real set-up with the players placed by hand.
#include <gtest/gtest.h>

#include <cstring>

#include "actions/tackle.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "match/ball.h"
#include "match/match_fixture.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/stats.h"
#include "platform/mathutil.h"
#include "teamai/cpuai_challenge.h"

namespace matchtest {
namespace {

class CpuChallengeTest : public MatchEnvironment {
 public:

  // The side attacking +z carries the ball at midfield with his team-mates
  // up the pitch; the other side's player 5 stands 120 from it, the rest of his
  // side behind the ball (no more defenders than attackers ahead of it); half
  // the match played, nobody booked.
  void setUpChallenge() {
    if (!matchUp_) {
      startMatch();
      playUntilInPlay();
    }
    a_ = g_teams[0].direction == 0 ? 0 : 1;  // the side attacking +z carries the ball
    d_ = 1 - a_;
    for (int s = 0; s < 2; ++s)
      for (int i = 0; i < g_teams[s].playerCount; ++i)
        if (g_teams[s].players[i]->taskId == TASK_SLIDE_TACKLE) PLAYER_setTask(g_teams[s].players[i], 4, false, true, 0, 0);
    CPUAI_resetChallenges();
    g_clock.frameCounter += 100;
    for (int s = 0; s < 2; ++s)
      for (int i = 0; i < g_teams[s].playerCount; ++i)
        place(g_teams[s].players[i], -1600.0f + 60.0f * i, s == a_ ? 2300.0f : -1000.0f);
    carrier_ = g_teams[a_].players[9];
    defender_ = g_teams[d_].players[5];
    place(carrier_, 0.0f, -40.0f);
    place(defender_, 0.0f, 120.0f);
    g_ball.position[0] = 0.0f;
    g_ball.position[1] = 0.0f;
    g_ball.position[2] = 0.0f;
    g_ball.apexHeight = 0.0f;
    g_ball.owner = carrier_;
    g_teams[d_].humanCount = 0;
    g_clock.playLength = 300;
    g_clock.totalSeconds = 300;
    for (SideStatistics& s : g_statistics.sides) s.fouls = s.bookings = 0;
    g_statistics.scores[0] = g_statistics.scores[1] = 0;
    if (defender_->statistics) defender_->statistics->flags = 0;
  }

  // The next roll of the decision, without taking it.
  static std::int32_t nextRoll(std::uint32_t seed) {
    MATH_seedSimRandom(seed);
    const std::int32_t c = MATH_simRandomRange(0, 100);
    MATH_seedSimRandom(seed);
    return c;
  }
  // A seed whose next roll lies in [lo, hi].
  static std::uint32_t seedRolling(std::int32_t lo, std::int32_t hi) {
    for (std::uint32_t s = 1; s < 10000; ++s) {
      const std::int32_t c = nextRoll(s);
      if (c >= lo && c <= hi) return s;
    }
    return 0;
  }

  static int a_, d_;
  PlayerRecord* carrier_ = nullptr;
  PlayerRecord* defender_ = nullptr;
};

int CpuChallengeTest::a_ = 0;
int CpuChallengeTest::d_ = 1;

// A high roll starts the challenge on the nearest outfield defender (task 30,
// the carrier his target); the next one waits 90 ticks.
TEST_F(CpuChallengeTest, AChallengeStartsAndIsRationed) {
  setUpChallenge();
  MATH_seedSimRandom(seedRolling(95, 100));
  ASSERT_TRUE(CPUAI_decideTackle());
  EXPECT_EQ(defender_->taskId, TASK_SLIDE_TACKLE);
  EXPECT_EQ(defender_->challengeTarget, carrier_);
  MATH_seedSimRandom(seedRolling(95, 100));
  EXPECT_FALSE(CPUAI_decideTackle()) << "within 90 ticks";
}

// What stops a challenge, each with a roll that would otherwise start one.
TEST_F(CpuChallengeTest, RationingDisciplineAndTheSituation) {
  struct Case {
    const char* name;
    void (*change)(CpuChallengeTest*);
    bool starts;
  };
  const Case cases[] = {
      {"as set up", [](CpuChallengeTest*) {}, true},
      {"ball above 16", [](CpuChallengeTest*) { g_ball.position[1] = 17.0f; }, false},
      {"keeper in possession", [](CpuChallengeTest* t) { t->carrier_->role = 0; }, false},
      {"a human defends", [](CpuChallengeTest*) { g_teams[d_].humanCount = 1; }, false},
      {"three goals apart", [](CpuChallengeTest*) { g_statistics.scores[a_] = 3; }, false},
      {"under 30 percent played", [](CpuChallengeTest*) { g_clock.totalSeconds = 170; }, false},
      {"one booking before 45 percent", [](CpuChallengeTest*) {
         g_clock.totalSeconds = 250;
         g_statistics.sides[d_].bookings = 1;
       }, false},
      {"one booking at 50 percent", [](CpuChallengeTest*) { g_statistics.sides[d_].bookings = 1; }, true},
      {"three bookings", [](CpuChallengeTest*) {
         g_clock.totalSeconds = 590;
         g_statistics.sides[d_].bookings = 3;
       }, false},
      {"defender too near the ball", [](CpuChallengeTest* t) { place(t->defender_, 0.0f, 90.0f); }, false},
      {"defender too far", [](CpuChallengeTest* t) { place(t->defender_, 0.0f, 160.0f); }, false},
      {"more defenders ahead", [](CpuChallengeTest*) {
         for (int i = 1; i < 4; ++i) place(g_teams[d_].players[i], 300.0f * i, 2000.0f);
         for (int i = 1; i < 8; ++i) place(g_teams[a_].players[i], -1200.0f + 300.0f * i, -2000.0f);
       }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    setUpChallenge();
    const std::int32_t role = carrier_->role;
    k.change(this);
    MATH_seedSimRandom(seedRolling(95, 100));
    EXPECT_EQ(CPUAI_decideTackle(), k.starts);
    EXPECT_EQ(defender_->taskId == TASK_SLIDE_TACKLE, k.starts);
    carrier_->role = role;
    g_teams[d_].humanCount = 0;
  }
}

// A defender needs a roll of at least 85 less a tenth of his aggression.
// Gives a player another aggression (attribute byte 1) for one case and puts
// his own back after it.
struct AggressionFor {
  AggressionFor(PlayerRecord* p, std::uint8_t value)
      : bytes(const_cast<std::uint8_t*>(p->attributes)), saved(bytes[1]) {
    bytes[1] = value;
  }
  ~AggressionFor() { bytes[1] = saved; }
  std::uint8_t* bytes;
  std::uint8_t saved;
};

TEST_F(CpuChallengeTest, AggressionLowersTheRollNeeded) {
  struct Case {
    std::uint8_t aggression;
    std::int32_t lo, hi;
    bool starts;
  };
  const Case cases[] = {{100, 75, 75, true}, {0, 75, 84, false}, {0, 85, 85, true}, {100, 70, 74, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.aggression);
    setUpChallenge();
    ASSERT_NE(defender_->attributes, nullptr);
    const AggressionFor aggression(defender_, k.aggression);
    MATH_seedSimRandom(seedRolling(k.lo, k.hi));
    EXPECT_EQ(CPUAI_decideTackle(), k.starts);
  }
}

// With the ball between him and the carrier, a defender goes in on a low roll
// (below half of 15 and a tenth of his aggression) as well as on the high one
// the first chance needs; a roll between the two starts nothing, and neither
// does the low roll of a defender beyond the first chance's reach (150) of the ball.
TEST_F(CpuChallengeTest, TheBallBetweenThemGivesTheSecondChanceOnALowRoll) {
  struct Case {
    std::uint8_t aggression;
    std::int32_t lo, hi;
    bool between;  // the ball lies between the defender and the carrier
    bool starts;
  };
  const Case cases[] = {{100, 0, 11, true, true},   {100, 12, 74, true, false}, {0, 0, 6, true, true},
                        {0, 7, 7, true, false},     {0, 0, 6, false, false},    {100, 95, 100, true, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << int(k.aggression) << " rolls " << k.lo << "-" << k.hi);
    setUpChallenge();
    // Too near the ball for the first chance (100 to 150 from it).
    place(defender_, 0.0f, k.between ? 40.0f : -80.0f);
    ASSERT_NE(defender_->attributes, nullptr);
    const AggressionFor aggression(defender_, k.aggression);
    MATH_seedSimRandom(seedRolling(k.lo, k.hi));
    EXPECT_EQ(CPUAI_decideTackle(), k.starts);
    EXPECT_EQ(defender_->taskId == TASK_SLIDE_TACKLE, k.starts);
  }
  for (const float z : {140.0f, 400.0f}) {
    SCOPED_TRACE(z);
    setUpChallenge();
    place(defender_, 0.0f, z);
    const AggressionFor aggression(defender_, 100);
    MATH_seedSimRandom(seedRolling(0, 6));
    EXPECT_EQ(CPUAI_decideTackle(), z < 150.0f);
  }
}

// Through on goal, players ahead and a contested ball.
TEST_F(CpuChallengeTest, PossessionTests) {
  setUpChallenge();
  // Nobody but the keeper between the carrier and the goal.
  place(carrier_, 200.0f, 1500.0f);
  float out[3] = {0.0f, 0.0f, 0.0f};
  EXPECT_TRUE(CPUAI_isThroughOnGoal(carrier_, out));
  EXPECT_FLOAT_EQ(out[1], -200.0f);
  EXPECT_FLOAT_EQ(out[2], g_pitch.halfLength - 1500.0f);
  // Clear of all defenders counts the keeper too: his keeper on the line
  // stops it (but not the through ball), a keeper who came out beyond him
  // neither; off his line and behind the carrier, he is clear again.
  PlayerRecord* keeper = g_teams[d_].goalkeeper;
  ASSERT_NE(keeper, nullptr);
  EXPECT_TRUE(CPUAI_isClearOfAllDefenders(carrier_)) << "the keeper far up the pitch";
  place(keeper, 0.0f, g_pitch.halfLength - 60.0f);
  EXPECT_TRUE(CPUAI_isThroughOnGoal(carrier_, nullptr));
  EXPECT_FALSE(CPUAI_isClearOfAllDefenders(carrier_));
  place(carrier_, 40.0f, g_pitch.halfLength - 200.0f);
  place(keeper, 300.0f, g_pitch.halfLength - 500.0f);
  EXPECT_TRUE(CPUAI_isClearOfAllDefenders(carrier_));
  place(carrier_, 200.0f, 1500.0f);
  place(keeper, -1600.0f, -1000.0f);
  place(defender_, 0.0f, 2000.0f);
  EXPECT_FALSE(CPUAI_isThroughOnGoal(carrier_, nullptr)) << "a defender nearer the goal";
  EXPECT_FALSE(CPUAI_isClearOfAllDefenders(carrier_));
  place(carrier_, 0.0f, -10.0f);
  EXPECT_FALSE(CPUAI_isThroughOnGoal(carrier_, nullptr)) << "in his own half";
  EXPECT_FALSE(CPUAI_isClearOfAllDefenders(carrier_));
  // Counts toward the goal the defending side defends (+z) from z = 0: the
  // defender; the nine team-mates up the pitch (not the carrier behind the ball).
  std::int32_t opponents = 0, mates = 0;
  CPUAI_countPlayersAhead(carrier_, g_ball.position, &opponents, &mates);
  EXPECT_EQ(opponents, 1);
  EXPECT_EQ(mates, 9);
  // A ball at the given speed counts as contested; a faster one only when an
  // opponent's pending reception is nearer the ball than the player.
  g_ball.velocity[0] = 10.0f;
  g_ball.velocity[2] = 0.0f;
  EXPECT_TRUE(CPUAI_isBallContested(carrier_, 10.0f));
  EXPECT_FALSE(CPUAI_isBallContested(carrier_, 9.9f)) << "no pending receiver";
}

}  // namespace
}  // namespace matchtest
