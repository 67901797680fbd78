// Strength tells: a side plays a copy of itself with every rating lowered,
// over a handful of seeded matches of the shipped data set (five seeds: three
// left a draw of a few goals to the luck of one chance), and loses. Each
// seed is played twice with the strong side at home and away, so neither end
// nor the kick-off decides it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "match/match_fixture.h"
#include "match/roster.h"
#include "match/rules.h"
#include "match/rulesblock.h"
#include "match/stats.h"
#include "platform/config.h"

namespace matchtest {
namespace {

// A quarter of football's half: at half the shipped half (150) the ten matches
// held four or five goals in all and the verdict was one goal's luck; at 450
// they hold about three times the shots and the strong side's margin shows.
constexpr std::int32_t kHalfSeconds = 450;
constexpr int kTickBudget = 150000;
constexpr std::uint8_t kStrong = 70, kWeak = 35;

class StrengthTest : public MatchEnvironment {
 protected:
  // Every rating of the side's squad.
  static void rate(int side, std::uint8_t value) {
    for (int i = 0; i < ROSTER_SLOTS; ++i) std::memset(MATCHROSTER_getSlot(side, i)->attributes, value, PLAYER_ATTRIBUTE_BYTES);
  }

  // The goals and shots of the strong side and of the weak one.
  void play(std::uint32_t seed, int strongSide, std::uint32_t goals[2], std::int32_t shots[2]) {
    rate(strongSide, kStrong);
    rate(1 - strongSide, kWeak);
    CONFIG_setInt("HALF_SECONDS", kHalfSeconds);
    startMatch(seed);
    for (int t = 0; t < kTickBudget; ++t) {
      if ((g_clock.flags & CLOCK_MATCH_STOPPED) != 0) {
        if ((g_clock.flags & CLOCK_PERIOD_END) != 0) break;
        g_matchState.flags &= ~MATCH_PRESENTATION_HOLD;
        MATCH_startPeriod();
      }
      MatchEnvironment::play(1);
    }
    EXPECT_NE(g_clock.flags & CLOCK_PERIOD_END, 0u) << "seed " << seed << " ends";
    goals[0] = g_statistics.scores[strongSide];
    goals[1] = g_statistics.scores[1 - strongSide];
    shots[0] = g_statistics.sides[strongSide].shots;
    shots[1] = g_statistics.sides[1 - strongSide].shots;
    CONFIG_remove("HALF_SECONDS");
  }
};

TEST_F(StrengthTest, ASideLosesToItselfWithEveryRatingRaised) {
  int wins = 0, losses = 0;
  std::uint32_t total[2] = {0, 0};
  std::int32_t totalShots[2] = {0, 0};
  bool first = true;
  for (std::uint32_t seed = 1; seed <= 10; ++seed)
    for (int strongSide = 0; strongSide < 2; ++strongSide) {
      if (!first) {
        TearDown();
        SetUp();
      }
      first = false;
      std::uint32_t goals[2] = {0, 0};
      std::int32_t shots[2] = {0, 0};
      play(seed, strongSide, goals, shots);
      std::printf("strength: seed %u strong side %d: %u-%u, shots %d-%d\n", seed, strongSide, goals[0], goals[1],
                  shots[0], shots[1]);
      total[0] += goals[0];
      total[1] += goals[1];
      totalShots[0] += shots[0];
      totalShots[1] += shots[1];
      wins += goals[0] > goals[1];
      losses += goals[0] < goals[1];
    }
  EXPECT_GT(total[0], total[1]) << "goals of the strong side and the weak one";
  EXPECT_GT(totalShots[0], totalShots[1]) << "shots of the strong side and the weak one";
  EXPECT_GT(wins, losses);
}

}  // namespace
}  // namespace matchtest
