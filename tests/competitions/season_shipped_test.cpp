// Seasons of the shipped scripts over the shipped database: the fixture list
// of a first division, a national cup played to its winner, and the same
// season from the same seed, whole and rebuilt from its log.
#include <map>
#include <set>

#include "competitions/tm_calendar.h"
#include "tm_fixture.h"

namespace {

using namespace tmtest;

TEST_F(SeasonTest, TheFirstDivisionPlaysEveryTeamTwiceOnSaturdays) {
  openShipped();
  TM::Season* s = start(13, 1, {1}, 5);
  ASSERT_NE(s, nullptr) << alerts();
  ASSERT_EQ(s->matchCount(), 380);
  std::map<std::int32_t, int> home, away;
  std::set<std::pair<std::int32_t, std::uint16_t>> dates;
  std::set<std::pair<std::int32_t, std::int32_t>> pairs;
  for (int i = 0; i < s->matchCount(); ++i) {
    const TM::SeasonMatch& m = s->match(i);
    ASSERT_NE(m.homeTeam, 0);
    ASSERT_NE(m.awayTeam, 0);
    ++home[m.homeTeam];
    ++away[m.awayTeam];
    EXPECT_TRUE(dates.insert({m.homeTeam, m.date}).second) << "team " << m.homeTeam << " twice on one date";
    EXPECT_TRUE(dates.insert({m.awayTeam, m.date}).second) << "team " << m.awayTeam << " twice on one date";
    EXPECT_TRUE(pairs.insert({m.homeTeam, m.awayTeam}).second) << "the same home fixture twice";
    EXPECT_EQ(m.weekday, 5) << "a league match off Saturday";
  }
  ASSERT_EQ(home.size(), 20u);
  for (const auto& [team, n] : home) {
    EXPECT_EQ(n, 19) << team;
    EXPECT_EQ(away[team], 19) << team;
  }
  // From August of the first calendar year to May of the second, in date order.
  const TM::SeasonMatch& first = s->match(s->scheduleMatch(0));
  const TM::SeasonMatch& last = s->match(s->scheduleMatch(379));
  EXPECT_EQ(first.month, 7);
  EXPECT_EQ(first.yearOffset, 0);
  EXPECT_EQ(last.month, 4);
  EXPECT_EQ(last.yearOffset, 1);
  for (int p = 1; p < 380; ++p) EXPECT_LE(s->match(s->scheduleMatch(p - 1)).key, s->match(s->scheduleMatch(p)).key);
}

TEST_F(SeasonTest, TheNationalCupPlaysToOneWinnerWhoWonEveryTie) {
  openShipped();
  TM::Season* s = start(201, 3, {1}, 11);
  ASSERT_NE(s, nullptr) << alerts();
  while (s->currentMatch() >= 0) simulateCurrent(s);
  const std::int32_t winner = s->cupWinner(0);
  ASSERT_NE(winner, TM::Season::NO_WINNER);
  EXPECT_EQ(s->competitionWinner(0), winner);
  // Every stage is complete; the winner is in one tie per round and goes
  // through each: 32 entrants make five rounds.
  int ties = 0;
  for (int i = 0; i < s->stageCount(); ++i) {
    const TM::Stage& st = s->stage(i);
    EXPECT_EQ(st.state, TM::STAGE_COMPLETE) << "stage " << i;
    if (!st.contains(winner)) continue;
    ++ties;
    EXPECT_EQ(st.teamAt(0), winner) << "the winner lost the tie of stage " << i;
  }
  EXPECT_EQ(ties, 5);
  // The last news is the cup winner's.
  TM::Event* e = TM::Event::instance();
  ASSERT_GT(e->newsCount(), 0);
  const TM::NewsItem& item = e->news(e->newsCount() - 1);
  EXPECT_EQ(item.kind, TM::NEWS_CUP_WINNER);
  EXPECT_EQ(item.teams[0], winner);
  // The round index: five rounds, the first of sixteen ties, the final alone.
  ASSERT_EQ(s->buildRoundIndex(0), 5);
  EXPECT_EQ(s->roundIndex(0).entries[0].kind, 1);
  EXPECT_EQ(s->roundIndex(0).entries[0].groupCount, 16);
  EXPECT_EQ(s->roundIndex(0).entries[4].groupCount, 1);
  TM::RoundResultRow rows[64];
  ASSERT_EQ(s->roundResults(0, 3, rows, 64), 4);  // two two-legged semi-finals
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rows[i].played, 1);
  EXPECT_EQ(rows[2].legState, 2);
  // Every round's teams are the winners of the round before.
  std::set<std::int32_t> alive;
  for (int i = 0; i < s->stageCount(); ++i)
    if (s->stage(i).stageNumber == 0)
      for (int k = 0; k < 2; ++k) alive.insert(s->stage(i).slots[k]);
  EXPECT_EQ(alive.size(), 32u);
  for (int round = 1; round <= 4; ++round) {
    std::set<std::int32_t> next;
    for (int i = 0; i < s->stageCount(); ++i) {
      const TM::Stage& st = s->stage(i);
      if (st.stageNumber == round - 1) next.insert(st.teamAt(0));
    }
    for (int i = 0; i < s->stageCount(); ++i) {
      const TM::Stage& st = s->stage(i);
      if (st.stageNumber != round) continue;
      EXPECT_TRUE(next.count(st.slots[0]) && next.count(st.slots[1])) << "round " << round;
    }
  }
}

// Everything a season's outcome is made of, as bytes.
Bytes fingerprint(TM::Season* s, TM::TmControlImpl* control) {
  Bytes out;
  auto add = [&](const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  for (int i = 0; i < s->stageCount(); ++i) {
    const TM::Stage& st = s->stage(i);
    add(st.slots, sizeof st.slots);
    add(st.table, sizeof st.table);
    add(st.winners, sizeof st.winners);
    add(&st.state, 1);
  }
  for (int i = 0; i < s->teamCount(); ++i) {
    TM::TeamSeasonStats league, other;
    s->teamRows(i, &league, &other);
    add(&league, sizeof league);
    add(&other, sizeof other);
  }
  s->saveResults(control);
  add(control->log, static_cast<std::size_t>(control->logCount) * 5);
  return out;
}

TEST_F(SeasonTest, OneSeedGivesOneSeasonWholeOrRebuiltFromItsLog) {
  openShipped();
  auto play = [&](std::int32_t key, std::uint32_t seed, int rebuildEvery) {
    TM::Season* s = start(key, key == 13 ? 1 : 3, {1}, seed);
    EXPECT_NE(s, nullptr) << alerts();
    if (!s) return Bytes{};
    int rebuilds = 0;
    while (s->currentMatch() >= 0) {
      simulateCurrent(s);
      if (rebuildEvery && s->position() % rebuildEvery == 0 && s->currentMatch() >= 0) {
        s = rebuild(s);
        ++rebuilds;
        EXPECT_NE(s, nullptr);
        if (!s) return Bytes{};
      }
    }
    EXPECT_EQ(s->position(), s->matchCount());
    if (rebuildEvery) {
      EXPECT_EQ(rebuilds, (s->matchCount() - 1) / rebuildEvery);
    }
    Bytes f = fingerprint(s, control_);
    drop(s);
    return f;
  };
  const Bytes whole = play(13, 21, 0);
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(play(13, 21, 0), whole);
  EXPECT_EQ(play(13, 21, 10), whole);
  EXPECT_NE(play(13, 22, 0), whole);
  // A cup rebuilt after every match sends on the same teams: the replayed
  // ties keep their winners (extra time and penalties included).
  const Bytes cup = play(201, 3, 0);
  EXPECT_EQ(play(201, 3, 1), cup);
}

}  // namespace
