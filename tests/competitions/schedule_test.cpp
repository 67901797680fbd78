// The schedule: date order, the walk to the next user match, the searches,
// and the result log a rebuilt season replays.
#include "competitions/tm_calendar.h"
#include "tm_fixture.h"

namespace {

using namespace tmtest;

// Five matches of four teams, out of date order in the script.
const char* kOutOfOrder = R"(script
block 0
  stage
    group 0
    kind league
    number 0
    teams 4
    take-teams 1
    source 0 0 4
    meetings 1
    match 0 1 2004-01-10
    match 2 3 2003-12-20
    match 1 2 2003-12-20
    match 3 0 2003-08-16
    match 0 2 2004-01-10
)";

TEST_F(SeasonTest, TheScheduleRunsByDateAndKeepsScriptOrderOnOneDate) {
  TM::Season* s = startFixture(kOutOfOrder, {{101, 102, 103, 104}}, {101});
  ASSERT_NE(s, nullptr) << alerts();
  const std::vector<int> expected = {3, 1, 2, 0, 4};  // December before January of the next year
  const std::vector<int> days = {0, 126, 126, 147, 147};
  for (int p = 0; p < 5; ++p) {
    const TM::SeasonMatch& m = s->match(s->scheduleMatch(p));
    EXPECT_EQ(s->scheduleMatch(p), expected[static_cast<std::size_t>(p)]) << p;
    EXPECT_EQ(m.order, p);
    EXPECT_EQ(m.dayNumber, days[static_cast<std::size_t>(p)]) << p;
  }
  EXPECT_EQ(s->match(3).firstUserMatch, 1);
  EXPECT_EQ(s->match(0).firstUserMatch, 0);
  EXPECT_EQ(s->lastOrderOnDate(TM::packDate(0, 19, 11, 0)), 2);
  EXPECT_EQ(s->lastOrderOnDate(TM::packDate(0, 1, 1, 0)), 0);
}

TEST_F(SeasonTest, TheWalkStopsAtUserMatchesAndEndsOnce) {
  TM::Season* s = startFixture(kOutOfOrder, {{101, 102, 103, 104}}, {101});
  ASSERT_NE(s, nullptr);
  TM::Fixture f;
  const std::vector<int> userMatches = {3, 0, 4};
  for (int expected : userMatches) {
    const std::int32_t index = s->nextMatch(&f);
    ASSERT_EQ(index, expected);
    EXPECT_EQ(f.valid, 1);
    EXPECT_EQ(f.userMatch, 1);
    EXPECT_EQ(f.homeTeam == 101 || f.awayTeam == 101, true);
    EXPECT_EQ(f.teamCount, 4);
    std::int32_t month = 0, day = 0, year = 0;
    s->currentDate(&month, &day, &year);
    EXPECT_EQ(month, f.month);
    EXPECT_EQ(day, f.day);
    TM::Fixture result = played(1, 0);
    s->applyResult(&result, index, true);
  }
  // The walk's ticker told the result of the match played on the last date
  // before it handed out the second match of that date.
  TM::Event* e = TM::Event::instance();
  ASSERT_EQ(e->tickerPosition(), 1);
  EXPECT_EQ(std::string(e->tickerEntry(0).text.c_str()), " 1 - 0 ");  // no database: no names
  EXPECT_EQ(e->tickerEntry(0).id, s->match(0).homeTeam);
  // The two December matches were simulated on the way.
  EXPECT_EQ(s->match(1).r.played, 1);
  EXPECT_EQ(s->match(2).r.played, 1);
  EXPECT_EQ(s->nextMatch(&f), -1);
  EXPECT_EQ(f.valid, 0);
  EXPECT_TRUE(s->seasonOver());
  EXPECT_EQ(s->nextMatch(&f), -1);
  EXPECT_EQ(s->nextUserMatch(&f), -1);
}

TEST_F(SeasonTest, SearchesSetTheSideAndKickOffAndLeaveTheLastRecordScanned) {
  TM::Season* s = startFixture(kOutOfOrder, {{101, 102, 103, 104}}, {101});
  ASSERT_NE(s, nullptr);
  TM::Fixture f;
  s->resetSearch();
  ASSERT_EQ(s->findTeamMatch(&f, 104), 1);
  EXPECT_EQ(f.order, 0);
  EXPECT_EQ(f.userSide, 0);  // at home
  EXPECT_EQ(f.kickOffHour, 11);  // a Saturday
  EXPECT_EQ(f.kickOffMinute, 15);
  ASSERT_EQ(s->findTeamMatch(&f, 104), 1);
  EXPECT_EQ(f.order, 1);
  EXPECT_EQ(f.userSide, 1);
  EXPECT_EQ(s->findTeamMatch(&f, 104), 0);
  EXPECT_EQ(f.order, 4) << "the record holds the last match scanned";
  s->resetSearch();
  int onDate = 0;
  while (s->findMatchOnDate(&f, TM::packDate(5, 19, 11, 0))) ++onDate;
  EXPECT_EQ(onDate, 2);
}

TEST_F(SeasonTest, ARebuiltSeasonReplaysItsLogWithoutDrawing) {
  TM::Season* s = startFixture(kOutOfOrder, {{101, 102, 103, 104}}, {101});
  ASSERT_NE(s, nullptr);
  simulateCurrent(s);
  simulateCurrent(s);
  simulateCurrent(s);
  TM::Stage before = s->stage(0);
  const std::uint32_t draws = TM::Random::instance()->drawCount(0);
  s = rebuild(s);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->position(), 3);
  EXPECT_EQ(control_->logCount, 3);
  EXPECT_EQ(std::memcmp(s->stage(0).table, before.table, sizeof before.table), 0);
  EXPECT_EQ(TM::Random::instance()->drawCount(0), draws) << "the stream did not go on where it was";
  for (int p = 0; p < 3; ++p) EXPECT_EQ(s->match(s->scheduleMatch(p)).r.played, 1);
  EXPECT_EQ(s->match(s->scheduleMatch(3)).r.played, 0);
}

}  // namespace
