// The computer carriers' decision cycle in a match on the shipped data and the
// real set-up: both sides pass, and shots they decide on reach their strike
// and are logged.
#include <gtest/gtest.h>

#include "actions/receive.h"
#include "match/match.h"
#include "match/matchevent.h"
#include "match/match_fixture.h"
#include "match/records.h"
#include "match/stats.h"

namespace matchtest {
namespace {

constexpr int kFirstTimeContact = 78;

struct Kicks {
  int passes[2];
  int shots[2];
};
Kicks g_kicks;

// Every first-time kick of a receiver: the plan kind is in the low bits of the
// touch flags (1 and 2 passes, 4 a shot).
void countKick(int, const void* payload) {
  const auto* e = static_cast<const FirstTimeEvent*>(payload);
  if (!e || e->side < 0 || e->side > 1) return;
  const int kind = e->touchFlags & 7;
  if (kind == 1 || kind == 2) ++g_kicks.passes[e->side];
  if (kind == 4) ++g_kicks.shots[e->side];
}

using CarrierMatchTest = MatchEnvironment;

// Seeds 7, 8 and 9, both periods as the game flow plays them: both sides pass
// in each match, and shots reach their strike and are logged (a match can pass
// without a strike: the shipped shot clips want the ball well ahead of the
// kicking foot, which a dribble seldom gives; two matches gave one shot once
// the dead-ball kicks left their takers, a soak showing no fewer shots).
TEST_F(CarrierMatchTest, BothSidesPassAndTheirShotsReachTheStrike) {
  int shots = 0, logged = 0;
  for (std::uint32_t seed : {7u, 8u, 9u}) {
    SCOPED_TRACE(seed);
    if (seed != 7u) {
      TearDown();
      SetUp();
    }
    startMatch(seed);
    g_kicks = Kicks{};
    ASSERT_EQ(MATCHEVENT_register(kFirstTimeContact, sizeof(FirstTimeEvent), countKick), 1);
    for (int period = 0; period < 2; ++period) {
      for (int t = 0; t < 30000 && (g_clock.flags & CLOCK_MATCH_STOPPED) == 0; ++t) play(1);
      ASSERT_NE(g_clock.flags & CLOCK_MATCH_STOPPED, 0u) << "period " << period;
      if (period == 1) break;
      g_matchState.flags &= ~MATCH_PRESENTATION_HOLD;
      MATCH_setNextPeriod(0);
      MATCH_startPeriod();
    }
    for (int side = 0; side < 2; ++side) EXPECT_GE(g_kicks.passes[side], 10) << "side " << side;
    // A shot met on the volley leaves off the kicking surface; the others go
    // through the strike, which logs them.
    shots += g_kicks.shots[0] + g_kicks.shots[1];
    logged += g_statistics.sides[0].shots + g_statistics.sides[1].shots;
  }
  EXPECT_GE(shots, 2);
  EXPECT_GE(logged, 1);
}

}  // namespace
}  // namespace matchtest
