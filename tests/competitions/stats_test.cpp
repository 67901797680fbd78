// The end-of-season evaluation over statistics records made by hand: ties in
// the rankings, positions and thirds, clean-sheet runs and the awards.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "competitions/tm_stats.h"
#include "platform/exit.h"
#include "platform/memory.h"

namespace {

using TM::SeasonSummary;
using TM::TeamSeasonStats;

// Summary and records belong to the fixture; stats_ is given them through evaluate. Index i is
// team 100 + i in both sets, and order_ begins as the same order, so a team's index is its
// position unless a test changes it.
class StatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(MEM_initDefault(), 0);
    stats_ = TM::Stats::create();
    ASSERT_NE(stats_, nullptr);
    std::memset(&summary_, 0, sizeof summary_);
    std::memset(league_, 0, sizeof league_);
    std::memset(other_, 0, sizeof other_);
    for (int i = 0; i < 20; ++i) {
      league_[i].teamId = other_[i].teamId = 100 + i;
      order_[i] = 100 + i;
    }
  }
  void TearDown() override {
    // Destroyed while the heap still stands; then the heap is checked and torn down. The exit
    // handler is removed because the teardown has already run.
    TM::Stats::destroy(stats_);
    EXPECT_TRUE(MEM_checkHeap(0));
    MEM_teardown();
    EXIT_removeHandler(MEM_teardown);
  }
  // The evaluation of the user at list index user over teams teams.
  const SeasonSummary& evaluate(int user, int teams = 20) {
    // collect, then rankings, then records: the later two take no arguments and work on what
    // collect was handed. The returned reference is to summary_, so a second call changes what an
    // earlier reference shows.
    stats_->collect(&summary_, league_, other_, teams, user, order_, teams);
    stats_->rankings();
    stats_->records();
    return summary_;
  }
  // League matches with these goals against, in order.
  void conceded(int team, const std::vector<int>& goals) {
    TeamSeasonStats& r = league_[team];
    r.played = static_cast<std::uint8_t>(goals.size());
    for (std::size_t i = 0; i < goals.size(); ++i) {
      r.opponentWords[i] = static_cast<std::uint16_t>(goals[i]);
      r.ownWords[i] = 1;
    }
  }

  TM::Stats* stats_ = nullptr;
  SeasonSummary summary_;
  TeamSeasonStats league_[20], other_[20];
  std::int32_t order_[20];
};

TEST_F(StatsTest, TheFirstTeamInTheListWinsATieForARecord) {
  league_[3].won = league_[7].won = 12;
  // Teams 3 and 7 tie at 12 league wins and 3 takes that record, being first; with this win 7 has
  // 13 overall and takes the other.
  other_[7].won = 1;  // all competitions: 7 alone has the most
  league_[3].cleanSheets = league_[5].cleanSheets = 9;
  for (int i = 0; i < 20; ++i) league_[i].lost = 4;
  // The place in the list decides, not the order of assignment: 2 holds the fewest defeats ahead
  // of 9, and 11 the most ahead of 12.
  league_[9].lost = league_[2].lost = 1;
  league_[11].lost = league_[12].lost = 15;
  const struct {
    int user;
    std::uint8_t leagueWins, wins, leagueClean, fewestLeagueDefeats, mostLeagueDefeats;
  } cases[] = {{3, 1, 0, 1, 0, 0}, {7, 0, 1, 0, 0, 0}, {5, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 1, 0},
               {9, 0, 0, 0, 0, 0}, {11, 0, 0, 0, 0, 1}, {12, 0, 0, 0, 0, 0}};
  for (const auto& c : cases) {
    const SeasonSummary& s = evaluate(c.user);
    EXPECT_EQ(s.mostLeagueWins, c.leagueWins) << c.user;
    EXPECT_EQ(s.mostWins, c.wins) << c.user;
    EXPECT_EQ(s.mostLeagueCleanSheets, c.leagueClean) << c.user;
    EXPECT_EQ(s.fewestLeagueDefeats, c.fewestLeagueDefeats) << c.user;
    EXPECT_EQ(s.mostLeagueDefeats, c.mostLeagueDefeats) << c.user;
  }
  // Nobody holds a record of nothing: with no wins at all no flag is set.
  std::memset(league_, 0, sizeof league_);
  std::memset(other_, 0, sizeof other_);
  // Index 0 is first in the list and would win a tie at zero, yet the flag must stay clear.
  EXPECT_EQ(evaluate(0).mostWins, 0);
}

TEST_F(StatsTest, PositionsGiveTheHalfAndTheThird) {
  const struct {
    int position;
    std::uint8_t half, topHalf, third;
  } cases[] = {{0, 2, 1, 5}, {6, 2, 1, 5}, {7, 2, 1, 4}, {10, 2, 1, 4}, {11, 1, 0, 4}, {12, 1, 0, 4}, {13, 1, 0, 3},
               {19, 1, 0, 3}};
  // With 20 teams the half ends at 20 / 2 = 10 inclusive, and the thirds at 20 / 3 = 6 and 2 x 6 =
  // 12 inclusive. So position 10 is still top half, 7 to 12 are the middle third, and 13 starts
  // the last.
  for (const auto& c : cases) {
    // The user (list index 0, team 100) placed at the position.
    for (int i = 0; i < 20; ++i) order_[i] = 101 + i;
    order_[c.position] = 100;
    const SeasonSummary& s = evaluate(0);
    EXPECT_EQ(s.teamCount, 20);
    EXPECT_EQ(s.position, c.position);
    EXPECT_EQ(s.half, c.half) << c.position;
    EXPECT_EQ(s.topHalf, c.topHalf) << c.position;
    EXPECT_EQ(s.third, c.third) << c.position;
    EXPECT_EQ(s.champion, c.position == 0 ? 1 : 0);
  }
}

TEST_F(StatsTest, CleanSheetRunsCountToTheLastMatch) {
  const struct {
    std::vector<int> against;
    std::uint8_t clean, longest, most, fewest;
  } cases[] = {
      {{0, 1, 0, 0, 2, 0, 0, 0}, 6, 3, 2, 0},  // the closing run is the longest
      {{0, 0, 0, 1, 0, 3}, 4, 3, 3, 0},
      {{2, 1, 4}, 0, 0, 4, 1},
      {{}, 0, 0, 0, 99},  // no league match: 99 stays
  };
  for (const auto& c : cases) {
    // Cleared whole, as words of a longer earlier case would otherwise remain behind; the id has
    // to be put back afterwards.
    std::memset(&league_[0], 0, sizeof league_[0]);
    league_[0].teamId = 100;
    conceded(0, c.against);
    const SeasonSummary& s = evaluate(0);
    EXPECT_EQ(s.cleanSheets, c.clean) << c.against.size();
    EXPECT_EQ(s.longestCleanRun, c.longest) << c.against.size();
    EXPECT_EQ(s.mostConceded, c.most) << c.against.size();
    EXPECT_EQ(s.fewestConceded, c.fewest) << c.against.size();
    EXPECT_EQ(s.fewestConcededAgain, c.fewest) << c.against.size();
  }
}

TEST_F(StatsTest, RecordsReadTheSumOfBothSetsOfMatches) {
  TeamSeasonStats& l = league_[0];
  l.played = 4;
  l.homePlayed = l.awayPlayed = 2;
  l.won = 1;
  l.homeWon = 1;
  l.goalsFor = 5;
  l.goalsAgainst = 6;
  l.homeGoalsFor = 4;
  l.homeGoalsAgainst = 1;
  l.awayGoalsFor = 1;
  l.awayGoalsAgainst = 5;
  l.lost = 0;
  for (int i = 0; i < 4; ++i) l.ownWords[i] = static_cast<std::uint16_t>(0x8000 | 1);
  TeamSeasonStats& o = other_[0];
  o.played = 2;
  o.awayPlayed = 2;
  o.won = 2;
  o.awayWon = 2;
  o.goalsFor = 3;
  o.awayGoalsFor = 3;
  o.ownWords[0] = 2;
  o.ownWords[1] = 0;  // a cup match without a goal
  // Both sets are added: 1 + 2 wins of 4 + 2 matches is exactly half, which counts as wonHalf and
  // not as wonUnderHalf.
  const SeasonSummary& s = evaluate(0);
  // 3 of 6 won overall, 1 of 2 at home, 2 of 4 away: at least half each time.
  EXPECT_EQ(s.wonHalf[0], 1);
  EXPECT_EQ(s.wonHalf[1], 1);
  EXPECT_EQ(s.wonHalf[2], 1);
  EXPECT_EQ(s.wonUnderHalf[0], 0);
  // 8 scored, 6 conceded overall; 4-1 at home; 4-5 away.
  EXPECT_EQ(s.scoredMore[0], 1);
  EXPECT_EQ(s.scoredMore[1], 1);
  EXPECT_EQ(s.concededMore[2], 1);
  EXPECT_EQ(s.noLeagueDefeat, 1);
  EXPECT_EQ(s.scoredEveryMatch, 0);
  o.ownWords[1] = 1;
  EXPECT_EQ(evaluate(0).scoredEveryMatch, 1);
}

TEST_F(StatsTest, AwardsSetTheirFlagsAndCountTheTitles) {
  // award takes only a code, so the evaluation must run first to tell stats_ which summary to
  // write to.
  evaluate(0);
  for (int code : {0, 2, 4, 5, 6, 7, 8, 9, 10, -1}) stats_->award(code);
  EXPECT_EQ(summary_.firstCupWon, 1);
  EXPECT_EQ(summary_.otherCupWon, 1);
  EXPECT_EQ(summary_.europeAWon, 1);
  EXPECT_EQ(summary_.europeBWon, 1);
  EXPECT_EQ(summary_.cupWon, 1);
  // Five won flags are set but only four titles counted: cupWon is no title of its own.
  EXPECT_EQ(summary_.competitionsWon, 4);
  EXPECT_EQ(summary_.qualifiedA, 1);
  EXPECT_EQ(summary_.qualifiedB, 1);
  EXPECT_EQ(summary_.qualifiedEurope, 1);
  EXPECT_EQ(summary_.promoted, 1);
  EXPECT_EQ(summary_.relegated, 1);
}

}  // namespace
