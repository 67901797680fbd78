// Results, tables and stage progression: tie-breaks, penalty-decided draws,
// two-legged ties, qualifiers and their target slots.
#include "tm_fixture.h"

namespace {

using namespace tmtest;

TEST(StageTable, TieBreaksApplyOnlyWhenListed) {
  struct Row {
    int points, goalsFor, goalsAgainst;
  };
  struct Case {
    std::vector<int> rules;
    std::vector<Row> rows;
    std::vector<int> order;
  };
  const Case cases[] = {
      {{}, {{1, 0, 0}, {3, 1, 1}, {3, 0, 0}}, {1, 2, 0}},         // points only; equal points keep slot order
      {{}, {{3, 1, 2}, {3, 6, 1}, {1, 0, 0}}, {0, 1, 2}},         // no rules: a better difference waits
      {{6}, {{3, 1, 2}, {3, 6, 1}, {1, 0, 0}}, {1, 0, 2}},        // goal difference
      {{1}, {{3, 2, 1}, {3, 3, 2}, {1, 0, 0}}, {1, 0, 2}},        // goals scored at equal difference
      {{1}, {{3, 1, 2}, {3, 6, 1}, {1, 0, 0}}, {0, 1, 2}},        // goals scored alone: only at equal difference
      {{6, 1}, {{3, 2, 1}, {3, 3, 2}, {3, 5, 4}}, {2, 1, 0}},     // all level on difference: goals
      {{6, 1}, {{3, 0, 300}, {3, 1, 0}, {3, 0, 0}}, {1, 2, 0}},   // a difference below -255 still sorts as signed
      {{9, 4}, {{3, 1, 2}, {3, 6, 1}, {1, 0, 0}}, {0, 1, 2}},     // other rule bytes do nothing
  };
  for (const Case& c : cases) {
    TM::Stage s{};
    s.teamCount = static_cast<std::uint8_t>(c.rows.size());
    s.tieBreakCount = static_cast<std::uint8_t>(c.rules.size());
    for (std::size_t i = 0; i < c.rules.size(); ++i) s.tieBreaks[i] = static_cast<std::uint8_t>(c.rules[i]);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      s.slots[i] = static_cast<std::int32_t>(100 + i);
      s.table[i].points = static_cast<std::uint16_t>(c.rows[i].points);
      s.table[i].goalsFor = static_cast<std::uint16_t>(c.rows[i].goalsFor);
      s.table[i].goalsAgainst = static_cast<std::uint16_t>(c.rows[i].goalsAgainst);
    }
    s.sortTable();
    std::vector<int> order(s.order, s.order + s.teamCount);
    EXPECT_EQ(order, c.order) << "case with " << c.rules.size() << " rules, first row " << c.rows[0].points;
    EXPECT_EQ(s.teamAt(0), 100 + c.order[0]);
  }
}

TEST_F(SeasonTest, APenaltyDecidedDrawIsADrawInTheTableAndAWinInTheStatistics) {
  TM::Season* s = startFixture(kSingleCupTie, {{101, 102}}, {101});
  ASSERT_NE(s, nullptr) << alerts();
  TM::Fixture f = played(1, 1, 4, 5);
  s->applyResult(&f, s->currentMatch(), true);
  const TM::Stage& st = s->stage(0);
  for (int slot : {0, 1}) {
    EXPECT_EQ(st.table[slot].drawn, 1);
    EXPECT_EQ(st.table[slot].points, 1);
    EXPECT_EQ(st.table[slot].won + st.table[slot].lost, 0);
  }
  EXPECT_EQ(f.r.result, TM::RESULT_AWAY);
  TM::TeamSeasonStats home, away, league;
  s->teamRows(0, &league, &home);
  s->teamRows(1, nullptr, &away);
  EXPECT_EQ(league.played, 0) << "a cup result went into the league statistics";
  EXPECT_EQ(home.lost, 1);
  EXPECT_EQ(home.homeLost, 1);
  EXPECT_EQ(away.won, 1);
  EXPECT_EQ(away.awayWon, 1);
  EXPECT_EQ(away.points, 3);
  EXPECT_EQ(away.drawn, 0);
  EXPECT_EQ(home.ownWords[0], 1 | 4 << 8);
  EXPECT_EQ(away.ownWords[0], 1 | 5 << 8);
  EXPECT_EQ(away.opponentWords[0], home.ownWords[0]);
  // The shoot-out winner is the cup's winner and its announced champion,
  // though the table leaves it second.
  EXPECT_EQ(st.winners[1], 1);
  EXPECT_EQ(s->cupWinner(0), 102);
  EXPECT_EQ(s->competitionWinner(0), 102);
  TM::Event* e = TM::Event::instance();
  ASSERT_EQ(e->newsCount(), 1);
  EXPECT_EQ(e->news(0).kind, TM::NEWS_CUP_WINNER);
  EXPECT_EQ(e->news(0).teams[0], 102);
}

TEST_F(SeasonTest, ADecidedMatchMarksItsWordAndStreaks) {
  TM::Season* s = startFixture(kSingleCupTie, {{101, 102}}, {});
  ASSERT_NE(s, nullptr);
  TM::Fixture f = played(1, 3);
  f.r.extraTime = 1;
  s->applyResult(&f, s->currentMatch(), true);
  TM::TeamSeasonStats home, away;
  s->teamRows(0, nullptr, &home);
  s->teamRows(1, nullptr, &away);
  EXPECT_EQ(home.ownWords[0], 0x8000 | 0x4000 | 1);  // the home side's goals carry the decided bits
  EXPECT_EQ(away.ownWords[0], 3);
  EXPECT_EQ(away.winStreak, 1);
  EXPECT_EQ(away.awayWinStreak, 1);
  EXPECT_EQ(home.nonWinRun, 1);
  EXPECT_EQ(home.homeNonWinRun, 1);
  EXPECT_EQ(away.cleanSheets, 0);
  EXPECT_EQ(s->cupWinner(0), 102);
}

const char* kTwoLegs = R"(script
block 0
  stage
    group 0
    kind cup
    number 0
    round 7
    teams 2
    take-teams 1
    source 0 0 2
    tie-mode 3
    match 0 1 2003-09-03
    match 1 0 2003-09-10
)";

TEST_F(SeasonTest, TwoLeggedTiesGoOnAggregateThenAwayGoalsThenTheShootOut) {
  struct Case {
    int h1, a1, h2, a2, hp, ap;  // second leg: the first leg's away side at home
    std::int32_t through;
  };
  const Case cases[] = {
      {2, 0, 3, 0, 0, 0, 102},  // aggregate 2-3
      {1, 0, 2, 1, 0, 0, 101},  // 2-2, one away goal to none
      {1, 1, 0, 0, 0, 0, 102},  // 1-1, the first leg's away goal
      {1, 1, 1, 1, 5, 4, 102},  // level on away goals: the second leg's home side wins the shoot-out
      {1, 1, 1, 1, 3, 5, 101},
  };
  for (const Case& c : cases) {
    TM::Season* s = startFixture(kTwoLegs, {{101, 102}}, {});
    ASSERT_NE(s, nullptr) << alerts();
    TM::Fixture first = played(c.h1, c.a1);
    s->applyResult(&first, s->currentMatch(), true);
    EXPECT_EQ(first.legState, 1);
    EXPECT_EQ(s->stage(0).winners[0] + s->stage(0).winners[1], 0) << "a first leg flagged a winner";
    EXPECT_EQ(s->cupWinner(0), TM::Season::NO_WINNER);
    TM::Fixture second = played(c.h2, c.a2, c.hp, c.ap);
    s->applyResult(&second, s->currentMatch(), true);
    EXPECT_EQ(second.legState, 2);
    EXPECT_EQ(second.firstLegHome, c.h1);
    EXPECT_EQ(second.firstLegAway, c.a1);
    EXPECT_EQ(s->stage(0).winners[0] + s->stage(0).winners[1], 1);
    EXPECT_EQ(s->stage(0).teamAt(0), c.through) << c.h1 << "-" << c.a1 << ", " << c.h2 << "-" << c.a2;
    EXPECT_EQ(s->cupWinner(0), c.through);
    EXPECT_EQ(s->competitionWinner(0), c.through);
    drop(s);
    TM::Event::instance()->clearNews();
  }
}

// A league of two and a group of two, each sending its leader into a final.
std::string qualifiers(int secondSlot) {
  return std::string(R"(script
block 0
  stage
    group 1
    kind league
    number 0
    teams 2
    take-teams 1
    source 0 0 2
    qualifier 0 3 0
    match 0 1 2003-09-03
  stage
    group 2
    kind group
    number 0
    teams 2
    take-teams 1
    source 1 0 2
    qualifier 0 3 )") +
         std::to_string(secondSlot) + R"(
    match 0 1 2003-09-10
  stage
    group 3
    kind cup
    number 1
    round 7
    teams 2
    tie-mode 2
    match 0 1 2003-09-17
)";
}

TEST_F(SeasonTest, QualifiersFillTheirTargetSlotOnlyWhenItIsFree) {
  for (int slot : {0, 1}) {
    TM::Season* s = startFixture(qualifiers(slot), {{101, 102}, {201, 202}}, {201});
    ASSERT_NE(s, nullptr) << alerts();
    ASSERT_EQ(s->stageCount(), 3);
    EXPECT_EQ(s->match(2).teamsAssigned, 0);
    TM::Fixture a = played(2, 0), b = played(0, 1);
    s->applyResult(&a, s->currentMatch(), true);
    s->applyResult(&b, s->currentMatch(), true);
    const TM::Stage& target = s->stage(2);
    EXPECT_EQ(target.slots[0], 101);
    if (slot == 0) {
      // The group's winner found the slot taken: dropped, the final stays shut.
      EXPECT_EQ(target.slots[1], 0);
      EXPECT_EQ(target.state, TM::STAGE_BUILT);
      EXPECT_EQ(s->match(2).teamsAssigned, 0);
    } else {
      EXPECT_EQ(target.slots[1], 202);
      EXPECT_EQ(target.state, TM::STAGE_OPEN);
      EXPECT_EQ(s->match(2).homeTeam, 101);
      EXPECT_EQ(s->match(2).awayTeam, 202);
      EXPECT_EQ(s->match(2).userMatch, 0) << "202 is not the user's";
      EXPECT_EQ(s->progress(0).participantCount[0], 2);
    }
    EXPECT_EQ(s->stage(0).state, TM::STAGE_COMPLETE);
    // A league that sends its teams on announces no champion.
    TM::Event* e = TM::Event::instance();
    for (int i = 0; i < e->newsCount(); ++i) EXPECT_NE(e->news(i).kind, TM::NEWS_CHAMPION);
    drop(s);
  }
}

TEST_F(SeasonTest, ALeagueWithoutQualifiersAnnouncesItsChampion) {
  TM::Season* s = startFixture(R"(script
block 0
  stage
    group 0
    kind league
    number 0
    teams 4
    take-teams 1
    source 0 0 4
    meetings 2
    tie-breaks 6 1
    roundrobin 4 meetings=2 start=2003-08-16 weekday=5
)",
                               {{101, 102, 103, 104}}, {103});
  ASSERT_NE(s, nullptr) << alerts();
  ASSERT_EQ(s->matchCount(), 12);
  // 103 wins every match it plays, the others draw.
  while (s->currentMatch() >= 0) {
    const TM::SeasonMatch& m = s->match(s->currentMatch());
    TM::Fixture f = m.homeTeam == 103 ? played(1, 0) : m.awayTeam == 103 ? played(0, 2) : played(1, 1);
    s->applyResult(&f, s->currentMatch(), true);
  }
  std::int32_t position = -1, count = 0;
  s->leaguePosition(103, &position, &count);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(s->leader(), 103);
  std::int32_t order[4];
  ASSERT_EQ(s->leagueOrder(order), 4);
  EXPECT_EQ(order[0], 103);
  TM::Event* e = TM::Event::instance();
  ASSERT_EQ(e->newsCount(), 1);
  EXPECT_EQ(e->news(0).kind, TM::NEWS_CHAMPION);
  EXPECT_EQ(e->news(0).teams[0], 103);
  TM::TeamSeasonStats stats;
  s->teamRows(2, &stats, nullptr);
  EXPECT_EQ(stats.won, 6);
  EXPECT_EQ(stats.points, 18);
  EXPECT_EQ(stats.longestWinStreak, 0);  // never broken
  EXPECT_EQ(stats.winStreak, 6);
  EXPECT_EQ(stats.cleanSheets, 6);
  // The outlook, as the facade orders it: rivals the team can still be caught
  // by or catch, by three, one and no points.
  std::int32_t counts[6];
  s->outlook(103, counts);
  EXPECT_EQ(std::vector<std::int32_t>(counts, counts + 6), std::vector<std::int32_t>(6, 0));
  s->outlook(101, counts);
  EXPECT_EQ(std::vector<std::int32_t>(counts, counts + 6), (std::vector<std::int32_t>{1, 1, 3, 1, 1, 3}));
  TM::Standings table;
  s->standings(&table);
  EXPECT_EQ(table.teamCount, 4);
  EXPECT_EQ(table.userPosition, 0);
  EXPECT_EQ(table.rows[0].team, 103);
  EXPECT_EQ(table.rows[0].won, 6);
  EXPECT_EQ(table.rows[3].drawn, 4);
}

TEST_F(SeasonTest, BeforeAnyMatchTheOutlookIsOpen) {
  TM::Season* s = startFixture(kSingleCupTie, {{101, 102}}, {});
  ASSERT_NE(s, nullptr);
  std::int32_t counts[6];
  s->outlook(101, counts);
  EXPECT_EQ(std::vector<std::int32_t>(counts, counts + 6), (std::vector<std::int32_t>{0, 0, 0, 1, 1, 1}));
}

}  // namespace
