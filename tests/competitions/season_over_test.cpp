// The end of a career season over the shipped data: the outcome lists from
// the final table, the user's flags and summary, the news, and the rollover's
// European competitions and promotion and relegation swaps.
#include <algorithm>
#include <cstring>

#include "competitions/tmdb_bridge.h"
#include "competitions/tm_stats.h"
#include "control_fixture.h"

namespace {

using namespace tmtest;
using TM::CompetitionControl;
using TM::TmControlImpl;

std::vector<std::int32_t> listOf(int i) {
  const TM::TeamSelect::TeamList& l = TM::TeamSelect::instance()->list(i);
  return std::vector<std::int32_t>(l.teams, l.teams + l.count);
}

std::vector<std::int32_t> teamsOf(const TmControlImpl::OutcomeList& l) {
  return std::vector<std::int32_t>(l.teams, l.teams + l.count);
}

bool has(const std::vector<std::int32_t>& v, std::int32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

class SeasonOverTest : public ControlTest {
 protected:
  // A career season of the first division played to its end.
  TmControlImpl* playCareer(std::int32_t key, std::int32_t team, std::uint32_t seed) {
    CompetitionControl* c = startShipped(key, "career", team, seed);
    playTo(INT_MAX);
    return c->state();
  }
  std::vector<std::int32_t> leagueOrder() {
    std::int32_t order[TM::STAGE_MAX_SLOTS];
    const int n = control()->season()->leagueOrder(order);
    return std::vector<std::int32_t>(order, order + n);
  }
};

TEST_F(SeasonOverTest, TheFinalTableMakesTheOutcomeListsAndTheNews) {
  TmControlImpl* state = playCareer(13, 1, 21);
  ASSERT_EQ(state->competitionCount, 3);
  ASSERT_EQ(state->divisionCount, 4);
  const std::vector<std::int32_t> before1 = listOf(1), before2 = listOf(2), before3 = listOf(3);
  // The screens have taken the season's news.
  TM::Event::instance()->clearNews();
  const int newsBefore = 0;
  control()->seasonEnd();
  const std::vector<std::int32_t> order = leagueOrder();
  ASSERT_EQ(order.size(), 20u);
  // The user's division takes the final order; the other three are shuffled.
  EXPECT_EQ(listOf(0), order);
  EXPECT_NE(listOf(1), before1);
  EXPECT_NE(listOf(2), before2);
  EXPECT_NE(listOf(3), before3);
  std::vector<std::int32_t> sorted1 = listOf(1), was1 = before1;
  std::sort(sorted1.begin(), sorted1.end());
  std::sort(was1.begin(), was1.end());
  EXPECT_EQ(sorted1, was1);
  // The first division's triples: four to A, three to B, three relegated.
  EXPECT_EQ(teamsOf(state->listA), std::vector<std::int32_t>(order.begin(), order.begin() + 4));
  const std::vector<std::int32_t> b = teamsOf(state->listB);
  ASSERT_GE(b.size(), 3u);
  EXPECT_EQ(std::vector<std::int32_t>(b.begin(), b.begin() + 3), std::vector<std::int32_t>(order.begin() + 4, order.begin() + 7));
  EXPECT_EQ(teamsOf(state->relegated), std::vector<std::int32_t>(order.begin() + 17, order.end()));
  EXPECT_EQ(state->promoted.count, 0);
  // The cups' winners follow in list B unless already there.
  for (int c = 1; c < 3; ++c) {
    const std::int32_t winner = state->competitions[c].winner;
    ASSERT_NE(winner, TM::Season::NO_WINNER) << c;
    EXPECT_TRUE(has(b, winner)) << c;
    EXPECT_EQ(std::count(b.begin(), b.end(), winner), 1) << c;
  }
  EXPECT_EQ(state->competitions[0].winner, order[0]);
  // The user's flags and summary agree with the lists.
  const std::int32_t user = 1;
  const int position = static_cast<int>(std::find(order.begin(), order.end(), user) - order.begin());
  const TM::SeasonSummary& s = control()->season()->summary();
  EXPECT_EQ(s.teamCount, 20);
  EXPECT_EQ(s.position, position);
  EXPECT_EQ(s.champion, position == 0 ? 1 : 0);
  EXPECT_EQ(state->userInA, has(teamsOf(state->listA), user) ? 1 : 0);
  EXPECT_EQ(s.qualifiedA, state->userInA);
  EXPECT_EQ(state->userRelegated, position >= 17 ? 1 : 0);
  EXPECT_EQ(s.league.teamId, user);
  EXPECT_EQ(s.league.played, 38);
  // News: list A (kind 2), list B (3), the relegated (5); no promotion news.
  TM::Event* e = TM::Event::instance();
  std::vector<std::int32_t> kinds;
  for (int i = newsBefore; i < e->newsCount(); ++i) kinds.push_back(e->news(i).kind);
  EXPECT_EQ(kinds, (std::vector<std::int32_t>{TM::NEWS_EUROPE_A, TM::NEWS_EUROPE_B, TM::NEWS_RELEGATED}));
  // Every table's image fits its room in the season block.
  saveBlock();

  // The rollover: the relegated change places with the first three of the
  // division below; the division above does not exist.
  const std::vector<std::int32_t> below = listOf(1);
  control()->rollover();
  ASSERT_NE(control()->season(), nullptr) << alerts();
  EXPECT_EQ(control()->seasonCount(), 1);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(listOf(1)[k], order[17 + k]) << k;
    EXPECT_TRUE(has(listOf(0), below[k])) << k;
  }
  EXPECT_EQ(control()->seasonEnded(), 0);
}

TEST_F(SeasonOverTest, AUserTeamInBothEuropeanListsKeepsOnlyTheAFlagAndPlaysInEuropeNextSeason) {
  // The user's side is the stronger in every match; the first seed with a
  // cup won (a drawn tie can still go the other way on penalties).
  TmControlImpl* state = nullptr;
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    if (seed > 1) control()->shutdown();
    CompetitionControl* c = startShipped(13, "career", 1, seed, seed == 1);
    c->setStrengthOverride(100, -1, -1);
    playTo(INT_MAX, false);
    control()->seasonEnd();
    state = c->state();
    if (state->competitions[1].winner == 1 || state->competitions[2].winner == 1) break;
  }
  ASSERT_TRUE(has(teamsOf(state->listA), 1));
  ASSERT_TRUE(has(teamsOf(state->listB), 1)) << "the user won no cup";
  EXPECT_EQ(state->userInA, 1);
  EXPECT_EQ(state->userInB, 0);
  const TM::SeasonSummary& s = control()->season()->summary();
  EXPECT_EQ(s.qualifiedA, 1);
  EXPECT_EQ(s.qualifiedEurope, 1);
  EXPECT_EQ(s.cupWon, 1);
  EXPECT_GE(s.competitionsWon, 1);
  control()->rollover();
  ASSERT_NE(control()->season(), nullptr) << alerts();
  ASSERT_EQ(state->competitionCount, 4);
  EXPECT_EQ(state->competitions[3].kind, TmControlImpl::KIND_EUROPE_A);
  EXPECT_EQ(state->competitions[3].secondScript, 1);
  EXPECT_EQ(TM::TeamSelect::instance()->competitionInSlot(3), TmControlImpl::EUROPE_A_ID);
  EXPECT_TRUE(has(listOf(4), 1));
}

TEST_F(SeasonOverTest, UndecidedCompetitionsAreNobodysTitles) {
  CompetitionControl* c = startShipped(13, "career", 1, 23);
  playTo(150);
  TmControlImpl* state = c->state();
  state->seasonOver(c->season());
  for (int k = 1; k < state->competitionCount; ++k) EXPECT_EQ(state->competitions[k].winner, TM::Season::NO_WINNER);
  EXPECT_FALSE(has(teamsOf(state->listB), TM::Season::NO_WINNER));
  EXPECT_EQ(c->season()->summary().cupWon, 0);
  EXPECT_EQ(c->season()->summary().competitionsWon, 0);
}

TEST_F(SeasonOverTest, WithOneDivisionNoListIsShuffled) {
  openShipped();
  std::int32_t teams[100];
  ASSERT_GT(TM::DebugDB::instance()->leagueTeams(80, teams, 100), 0);
  playCareer(80, teams[0], 24);
  ASSERT_EQ(control()->state()->divisionCount, 1);
  std::vector<std::vector<std::int32_t>> before;
  for (int i = 1; i < TM::TeamSelect::LISTS; ++i) before.push_back(listOf(i));
  control()->seasonEnd();
  EXPECT_EQ(listOf(0), leagueOrder());
  for (int i = 1; i < TM::TeamSelect::LISTS; ++i) EXPECT_EQ(listOf(i), before[i - 1]) << i;
}

// The rollover's competition list and swaps, on the control state alone.
TEST_F(SeasonOverTest, TheRolloverDropsEveryEuropeanAEntryAndSwapsOnlyWhatItsListsHold) {
  openShipped();
  TM::TeamSelect* select = TM::TeamSelect::instance();
  select->select(14, 2);
  TmControlImpl* state = control()->state();
  state->divisionCount = 3;
  state->userDivision = 1;
  // Eight competitions, three of kind 8 among them (one in the last place).
  const std::int32_t kinds[8] = {0, 4, 8, 5, 8, 9, 4, 8};
  const std::int32_t ids[8] = {14, 201, 223, 202, 223, 224, 203, 223};
  state->competitionCount = 8;
  for (int i = 0; i < 8; ++i) {
    state->competitions[i] = {i, kinds[i] >= 8 ? 1 : 0, kinds[i], 0};
    select->setCompetitionId(i, ids[i]);
  }
  const std::int32_t l0[4] = {1, 2, 3, 4}, l1[4] = {5, 6, 7, 8}, l2[4] = {9, 10, 11, 12};
  select->setList(0, 4, l0, 13);
  select->setList(1, 4, l1, 14);
  select->setList(2, 4, l2, 60);
  state->userInA = 0;
  state->userInB = 1;
  state->listB = {1, {6}};
  state->promoted = {};  // nobody goes up
  state->relegated = {2, {7, 8}};
  state->newSeason();
  ASSERT_EQ(state->competitionCount, 5);
  const std::int32_t keptKinds[5] = {0, 4, 5, 9, 4}, keptIds[5] = {14, 201, 202, 224, 203};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(state->competitions[i].kind, keptKinds[i]) << i;
    EXPECT_EQ(select->competitionInSlot(i), keptIds[i]) << i;
  }
  EXPECT_EQ(select->competitionInSlot(5), 0);
  // An empty promotion list leaves the division above as it was; the two
  // relegated change places with the first two of the division below.
  EXPECT_EQ(listOf(0), (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(listOf(1), (std::vector<std::int32_t>{5, 6, 9, 10}));
  EXPECT_EQ(listOf(2), (std::vector<std::int32_t>{7, 8, 11, 12}));
  EXPECT_EQ(state->userDivision, 1);
  EXPECT_EQ(state->seasonsPlayed, 1);
}

}  // namespace
