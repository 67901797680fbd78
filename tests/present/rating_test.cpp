// Player ratings: points per roster slot, the man of the match among the
// players who took part, the goal and attempt rules and the full-time bonus.
#include <algorithm>

#include "match/ball.h"
#include "match/match_fixture.h"
#include "match/stats.h"
#include "present/crowd_excite.h"
#include "present/crowd_rating.h"

namespace matchtest {
namespace {

class RatingTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    startMatch();
    RATING_reset();
  }
  void TearDown() override {
    RATING_reset();
    g_statistics = MatchStatistics{};
    MatchEnvironment::TearDown();
  }
  static int slotOf(const PlayerRecord& p) { return MATCHROSTER_findSlotIndex(p.team->side, p.playerId); }
  static std::int32_t points(const PlayerRecord& p) {
    const RatingSlot* r = RATING_slot(p.team->side, slotOf(p));
    return r->counter[0] + r->counter[1];
  }
  static std::int32_t counter(const PlayerRecord& p, int c) { return RATING_slot(p.team->side, slotOf(p))->counter[c]; }
};

TEST_F(RatingTest, TheManOfTheMatchIsTheBestOfThoseWhoTookPart) {
  int side = -1, slot = -1;
  EXPECT_FALSE(RATING_getManOfTheMatch(&side, &slot));  // nobody yet: still an answer
  EXPECT_EQ(side, 1);
  EXPECT_EQ(slot, 15);
  RATING_markParticipants();
  // All zero: side 1's last player who took part.
  const PlayerRecord& last = *g_teams[1].players[g_teams[1].playerCount - 1];
  int lastSlot = 0;
  for (int i = 0; i < g_teams[1].playerCount; ++i)
    lastSlot = std::max(lastSlot, slotOf(*g_teams[1].players[i]));
  EXPECT_TRUE(RATING_getManOfTheMatch(&side, &slot));
  EXPECT_EQ(side, 1);
  EXPECT_EQ(slot, lastSlot);
  (void)last;
  // Points of a substitute who never played do not count.
  RATING_slot(0, 15)->counter[0] = 50;
  RATING_slot(0, 15)->tookPart = 0;
  // Equal sums: the later side wins.
  RATING_addPoints(7, 0, &g_players[2]);
  RATING_addPoints(3, 1, g_teams[1].players[4]);
  RATING_addPoints(4, 0, g_teams[1].players[4]);
  EXPECT_TRUE(RATING_getManOfTheMatch(&side, &slot));
  EXPECT_EQ(side, 1);
  EXPECT_EQ(slot, slotOf(*g_teams[1].players[4]));
  // Every sum negative: the best of them still wins.
  RATING_reset();
  RATING_markParticipants();
  for (PlayerRecord& p : g_players) RATING_addPoints(-5, 0, &p);
  RATING_addPoints(2, 1, &g_players[6]);
  EXPECT_TRUE(RATING_getManOfTheMatch(&side, &slot));
  EXPECT_EQ(side, 0);
  EXPECT_EQ(slot, slotOf(g_players[6]));
  EXPECT_EQ(RATING_addPoints(5, 0, nullptr), 0);
  EXPECT_EQ(RATING_addPoints(0, 0, &g_players[11]), 3 * (slotOf(g_players[11]) + 16));
}

TEST_F(RatingTest, GoalRules) {
  PlayerRecord& scorer = g_players[9];
  PlayerRecord& keeper = *g_teams[1].players[0];
  // An own goal costs the scorer 30 and gives the keeper nothing.
  RATING_rateGoal(&g_players[3], &scorer, 500.0f);
  EXPECT_EQ(counter(scorer, 0), -30);
  EXPECT_EQ(points(g_players[3]), 0);
  RATING_reset();
  // A long shot: the keeper loses 9 on counter 1, the scorer gains 16.
  g_ball.velocity[0] = g_ball.velocity[1] = g_ball.velocity[2] = 0.0f;
  g_ball.velocity[2] = 15.0f;
  g_ball.position[1] = 10.0f;
  RATING_rateGoal(&keeper, &scorer, 2000.0f);
  EXPECT_EQ(counter(keeper, 1), -9);
  EXPECT_EQ(counter(scorer, 0), 16);
  // In extra time the scorer gets 10 more.
  RATING_reset();
  g_clock.periodIndex = 2;
  RATING_rateGoal(&keeper, &scorer, 2000.0f);
  EXPECT_EQ(counter(scorer, 0), 26);
  RATING_rateGoal(nullptr, &scorer, 2000.0f);  // both players are needed
  EXPECT_EQ(counter(scorer, 0), 26);
  g_clock.periodIndex = 0;
}

TEST_F(RatingTest, AttemptRules) {
  PlayerRecord& a = g_players[9];
  PlayerRecord& d = *g_teams[1].players[3];
  struct Case {
    std::int32_t kind, outcome;
    std::int32_t attacker, defender;
  };
  const Case cases[] = {{0, 0, 4, 3}, {2, 0, 5, 0}, {2, 2, 7, 3}, {2, 1, 6, 2}, {5, 0, 3, 2}, {8, 0, 3, 0}, {9, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 10 + c.outcome);
    RATING_reset();
    RATING_rateAttempt(c.kind, &a, &d, c.outcome);
    EXPECT_EQ(counter(a, 1), c.attacker);
    EXPECT_EQ(counter(d, 0), c.defender);
  }
  // The late bonus in extra time, and none without an attacker to give it to.
  g_clock.periodIndex = 2;
  RATING_reset();
  RATING_rateAttempt(0, &a, &d, 0);
  EXPECT_EQ(counter(a, 1), 11);
  RATING_reset();
  RATING_rateAttempt(0, nullptr, &d, 0);
  EXPECT_EQ(counter(d, 0), 3);
  g_clock.periodIndex = 0;
}

TEST_F(RatingTest, TheFullTimeBonusRewardsTheCleanSheetAndTheWinnersWhoPlayed) {
  RATING_markParticipants();
  CONFIG_setInt("OPTIONS/HALF_LENGTH", 10);
  g_statistics.scores[0] = 1;
  RATING_addFullTimeBonus();
  const PlayerRecord& keeper = *g_teams[0].goalkeeper;
  EXPECT_EQ(counter(keeper, 1), 8);
  EXPECT_EQ(counter(keeper, 0), 5);
  EXPECT_EQ(counter(g_players[5], 0), 5);
  EXPECT_EQ(points(*g_teams[1].goalkeeper), 0);
  // A slot of the winners that never played gets nothing.
  int unused = -1;
  for (int slot = 0; slot < 16 && unused < 0; ++slot)
    if (!RATING_slot(0, slot)->tookPart) unused = slot;
  ASSERT_GE(unused, 0);
  EXPECT_EQ(RATING_slot(0, unused)->counter[0], 0);
  // A goalless draw: no clean-sheet bonus for either keeper.
  RATING_reset();
  g_statistics.scores[0] = 0;
  RATING_addFullTimeBonus();
  EXPECT_EQ(points(keeper), 0);
  EXPECT_EQ(points(*g_teams[1].goalkeeper), 0);
}

}  // namespace
}  // namespace matchtest
