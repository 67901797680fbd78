// The match statistics on a started match: the shares, the logs' limits, the
// forfeit, the orientation of logged positions, the cards, the goal position.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "match/ball.h"
#include "match/pitch.h"
#include "match/rulesblock.h"
#include "match/stats.h"
#include "match_fixture.h"

namespace matchtest {
namespace {

class StatsTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    startMatch();
    STATS_reset();
  }
  static PlayerRecord* home(int i) { return g_teams[0].players[i]; }
};

TEST_F(StatsTest, PossessionAndPassSharesRoundAsTheFrontEndShowsThem) {
  EXPECT_EQ(STATS_getPossessionPercent(0), 0);
  EXPECT_EQ(STATS_getPossessionPercent(1), 0);
  EXPECT_EQ(STATS_getPassPercent(0), 0) << "no pass attempted";
  g_statistics.sides[0].possessionTicks[1] = 1;
  g_statistics.sides[1].possessionTicks[0] = 2;
  EXPECT_EQ(STATS_getPossessionPercent(0), 34) << "33 + 66: the home share takes the rounding";
  EXPECT_EQ(STATS_getPossessionPercent(1), 66);
  g_statistics.sides[1].passesAttempted = 3;
  g_statistics.sides[1].passesCompleted = 2;
  EXPECT_EQ(STATS_getPassPercent(1), 66);
}

// Possession counts by third from the side's own direction, only in play.
TEST_F(StatsTest, PossessionCountsTheThirdOfTheSidesOwnDirection) {
  MATCH_setPhase(9, 0);
  const int dir = g_teams[0].direction;  // 1 defends +z
  const std::int32_t deep = static_cast<std::int32_t>(g_pitch.length / 6.0f + 100.0f);
  STATS_addPossession(5, 0, home(4)->playerId, dir == 1 ? deep : -deep);
  STATS_addPossession(3, 0, home(4)->playerId, 0);
  STATS_addPossession(2, 0, home(4)->playerId, dir == 1 ? -deep : deep);
  STATS_addPossession(7, 2, -1, 0);
  const SideStatistics& s = g_statistics.sides[0];
  EXPECT_EQ(s.possessionTicks[2], 5) << "own third";
  EXPECT_EQ(s.possessionTicks[1], 3);
  EXPECT_EQ(s.possessionTicks[0], 2) << "attacking third";
  EXPECT_EQ(home(4)->statistics->possessionTicks[2], 5);
  MATCH_setPhase(8, 0);
  STATS_addPossession(5, 0, home(4)->playerId, 0);
  EXPECT_EQ(s.possessionTicks[1], 3) << "not while the ball is dead";
  // The ball in play counts every live tick, a loose ball's too, and no dead one.
  const std::string text = STATS_summaryText();
  EXPECT_NE(text.find("\nINPLAY ticks 17 of "), std::string::npos) << text;
  STATS_reset();
  EXPECT_NE(STATS_summaryText().find("\nINPLAY ticks 0 of "), std::string::npos);
}

// The ball in play is measured against the ticks the clock ran in every
// period played: a half's added time counts, though the second half's clock
// total starts again at 45:00.
TEST_F(StatsTest, InPlayIsMeasuredAgainstTheClockOfEveryPeriodPlayed) {
  const ClockBlock saved = g_clock;
  struct Step {
    std::int32_t seconds, sub, phase;
  };
  // First half: 300 s and 20 s added, live until 100 s; the second half
  // starts from 0 and runs 310 s live until 250 s.
  const Step steps[] = {{0, 0, 9}, {100, 0, 8}, {320, 10, 8}, {0, 0, 9}, {250, 0, 8}, {310, 0, 8}};
  g_clock.elapsedSeconds = g_clock.subSecondTicks = 0;
  STATS_reset();
  std::int32_t lastTicks = 0;
  for (const Step& s : steps) {
    g_clock.elapsedSeconds = s.seconds;
    g_clock.subSecondTicks = s.sub;
    const std::int32_t now = s.seconds * 50 + s.sub;
    // The live ticks since the last step are handed in at once.
    STATS_addPossession(now > lastTicks ? now - lastTicks : 0, 2, -1, 0);
    lastTicks = now;
    MATCH_setPhase(s.phase, 0);
  }
  g_clock.totalSeconds = 610;  // what the clock shows at the end
  const std::string text = STATS_summaryText();
  EXPECT_NE(text.find("\nINPLAY ticks " + std::to_string(100 * 50 + 250 * 50) + " of " +
                      std::to_string(320 * 50 + 10 + 310 * 50) + "\n"),
            std::string::npos)
      << text;
  g_clock = saved;
}

TEST_F(StatsTest, LogsKeepTheirNewestEntriesAndTheSubstitutionLogStopsAtTen) {
  g_matchState.scorer = home(9);
  g_matchState.ownGoalPlayer = nullptr;
  for (int i = 0; i < 41; ++i) STATS_recordGoal(0, home(9)->playerId, false, false, i, false);
  EXPECT_EQ(g_statistics.goalCount, 40);
  EXPECT_EQ(g_statistics.scores[0], 41u);
  EXPECT_EQ(g_statistics.goalLog[0].seconds, 1) << "the first goal's entry dropped";
  EXPECT_EQ(g_statistics.goalLog[39].seconds, 40);
  EXPECT_EQ(g_statistics.goalLog[39].homeScore, 41);
  EXPECT_EQ(home(9)->statistics->goals, 41);
  for (int i = 0; i < 11; ++i) STATS_logSubstitution(1, 100 + i, 200 + i);
  EXPECT_EQ(g_statistics.substitutionCount, 10);
  EXPECT_EQ(g_statistics.substitutionLog[9].inId, 109) << "the eleventh is not logged";
  // A forfeit: 0:2 against the side, the goal log emptied, the side short.
  STATS_forfeit(0);
  EXPECT_EQ(g_statistics.scores[0], 0u);
  EXPECT_EQ(g_statistics.scores[1], 2u);
  EXPECT_EQ(g_statistics.goalCount, 0);
  EXPECT_EQ(home(9)->statistics->goals, 0);
  EXPECT_TRUE(STATS_isSideShort(0));
  EXPECT_FALSE(STATS_isSideShort(1));
  g_teams[1].playerCount = 6;
  EXPECT_TRUE(STATS_isSideShort(1)) << "six players on the pitch";
  g_teams[1].playerCount = TEAM_PLAYERS;
}

TEST_F(StatsTest, ShotsAreLoggedInTheFirstPeriodsOrientationButNotInAShootOut) {
  const float at[3] = {100.0f, 0.0f, -2000.0f};
  g_clock.periodIndex = 1;
  MATCH_setPhase(9, 0);
  STATS_logShotAt(0, home(9)->playerId, at, true);
  ASSERT_EQ(g_statistics.shotCount, 1);
  EXPECT_FLOAT_EQ(g_statistics.shotLog[0].position[0], -100.0f);
  EXPECT_FLOAT_EQ(g_statistics.shotLog[0].position[2], 2000.0f);
  EXPECT_EQ(g_statistics.sides[0].shotsOnTarget, 1);
  EXPECT_EQ(home(9)->statistics->shotsOnTarget, 1);
  MATCH_setPhase(6, 0);
  STATS_logShot(0, home(9)->playerId, true);
  EXPECT_EQ(g_statistics.shotCount, 1) << "a shoot-out kick is no shot";
  EXPECT_EQ(g_statistics.sides[0].shots, 1);
  g_clock.periodIndex = 0;
}

TEST_F(StatsTest, ASecondYellowSendsOffAndClearsTheBookedBit) {
  PlayerRecord* p = home(3);
  STATS_addCard(0, p->playerId, 1);
  EXPECT_TRUE(STATS_isBooked(p));
  EXPECT_EQ(g_cardShownPending, 0);
  STATS_addCard(0, p->playerId, 1);
  EXPECT_FALSE(STATS_isBooked(p));
  EXPECT_NE(p->statistics->flags & STATS_SENT_OFF, 0);
  EXPECT_EQ(g_cardShownPending, 1);
  STATS_logCard(0, p->playerId, true, 300, false);
  g_clock.frameCounter = 1234;
  STATS_markSentOffShown();
  EXPECT_NE(p->statistics->flags & STATS_SENT_OFF_SHOWN, 0);
  EXPECT_EQ(p->statistics->sentOffFrame, 1234);
  EXPECT_EQ(g_cardShownPending, 0);
  EXPECT_EQ(g_statistics.sides[0].bookings, 1);
}

// Every goal is one shot on target of the scoring side, counted once: a
// goal straight from a kick of the scorer's is a shot on target there; one
// from a shot the shot code logged adds none (and makes a shot it logged as
// wide one on target); a touch of the other side in between does not hide the
// scorer's kick; a goal with no kick of the scorer is a shot where he stands.
// An own goal is nobody's shot.
TEST_F(StatsTest, EveryGoalIsOneShotOnTargetOfItsSide) {
  PlayerRecord* scorer = home(9);
  PlayerRecord* mate = home(7);
  PlayerRecord* keeper = g_teams[1].players[0];
  ASSERT_NE(PLAYER_getPosition(scorer)[2], PLAYER_getPosition(keeper)[2]);
  struct Case {
    const char* what;
    std::function<void()> before;
    bool ownGoal;
    std::int32_t shots, onTarget, awayShots;
    const PlayerRecord* at;  // whose position the goal entry shows (null: not written)
  };
  const std::vector<Case> cases = {
      {"a pass", [&] { STATS_recordKick(scorer, KICK_PASS); }, false, 1, 1, 0, scorer},
      {"a shot on target",
       [&] {
         STATS_recordKick(scorer, KICK_SHOT);
         STATS_logShot(0, scorer->playerId, true);
       },
       false, 1, 1, 0, scorer},
      {"a shot read as wide",
       [&] {
         STATS_recordKick(scorer, KICK_SHOT);
         STATS_logShot(0, scorer->playerId, false);
       },
       false, 1, 1, 0, scorer},
      {"a shot the keeper parried in",
       [&] {
         STATS_recordKick(scorer, KICK_SHOT);
         STATS_logShot(0, scorer->playerId, true);
         STATS_recordKick(keeper, 0);
       },
       false, 1, 1, 0, scorer},
      {"no kick at all", [] {}, false, 1, 1, 0, scorer},
      {"a team-mate's cross", [&] { STATS_recordKick(mate, KICK_PASS); }, false, 1, 1, 0, scorer},
      {"an own goal from a cross",
       [&] { STATS_recordKick(mate, KICK_PASS); }, true, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    STATS_reset();
    g_matchState.scorer = c.ownGoal ? keeper : scorer;
    g_matchState.ownGoalPlayer = c.ownGoal ? keeper : nullptr;
    c.before();
    STATS_recordGoal(0, g_matchState.scorer->playerId, c.ownGoal, false, 60, false);
    EXPECT_EQ(g_statistics.scores[0], 1u);
    EXPECT_EQ(g_statistics.sides[0].shots, c.shots);
    EXPECT_EQ(g_statistics.sides[0].shotsOnTarget, c.onTarget);
    EXPECT_EQ(g_statistics.sides[1].shots + g_statistics.sides[1].shotsOnTarget, c.awayShots);
    if (c.shots > 0) {
      EXPECT_EQ(scorer->statistics->shotsOnTarget, 1);
      ASSERT_EQ(g_statistics.shotCount, 1);
      EXPECT_EQ(g_statistics.shotLog[0].kind, SHOT_ON_TARGET);
    }
    if (c.at) {
      EXPECT_FLOAT_EQ(g_statistics.goalLog[0].position[2], PLAYER_getPosition(c.at)[2]);
    }
  }
}

}  // namespace
}  // namespace matchtest
