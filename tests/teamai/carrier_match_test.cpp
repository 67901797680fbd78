// The computer carriers' decision cycle in a match on the shipped data and the
// real set-up: both sides pass, and shots they decide on reach their strike
// and are logged.
#include <gtest/gtest.h>

#include "actions/receive.h"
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

// Seed 10's first period: both sides pass and shoot.
TEST_F(CarrierMatchTest, BothSidesPassAndTheirShotsReachTheStrike) {
  startMatch(10);
  g_kicks = Kicks{};
  ASSERT_EQ(MATCHEVENT_register(kFirstTimeContact, sizeof(FirstTimeEvent), countKick), 1);
  playUntilInPlay();
  play(20000);
  for (int side = 0; side < 2; ++side) {
    EXPECT_GE(g_kicks.passes[side], 5) << "side " << side;
    EXPECT_GE(g_kicks.shots[side], 1) << "side " << side;
  }
  // A shot met on the volley leaves off the kicking surface; the others go
  // through the strike, which logs them.
  EXPECT_GE(g_statistics.sides[0].shots + g_statistics.sides[1].shots, 1);
}

}  // namespace
}  // namespace matchtest
