// The career's calendar driven as the hub drives it: the pre-season counts
// down to the first match, each week trains and walks to the user's match,
// and the season end steps the career date back before the next season.
#include "competitions/tm_calendar.h"
#include "competitions/tm_control_facade.h"
#include "competitions/tmdb_bridge.h"
#include "control_fixture.h"

namespace {

class CareerCalendarTest : public tmtest::ControlTest {};

TEST_F(CareerCalendarTest, APreSeasonCountsDownAndASeasonWalksMatchByMatch) {
  openShipped();
  std::int32_t teams[64];
  ASSERT_GE(TM::DebugDB::instance()->leagueTeams(14, teams, 64), 2);
  TM::CompetitionControl* c = startShipped(14, "career", teams[0], 7, false);
  ASSERT_FALSE(c->preSeason());
  EXPECT_EQ(c->careerStatus(), 2) << "weeks lie between the season's first date and the second match";

  // The season: one week's step per user match, each match between its start
  // and the screen after it.
  int matches = 0, training = 0, sameWeek = 0;
  const char* screen = "";
  for (int guard = 0; guard < 200 && c->season()->currentMatch() >= 0; ++guard) {
    const std::int32_t weeks = c->advanceWeek(true);
    c->weeklyStep(weeks < 2);
    if (weeks >= 2) continue;
    if (c->season()->currentMatch() < 0) break;
    ASSERT_TRUE(c->season()->match(c->season()->currentMatch()).userMatch);
    c->beforeMatch();
    c->rebuildSeason();
    TM::Fixture f;
    ASSERT_EQ(c->simulateNext(&f, INT32_MAX), 1);
    c->rebuildSeason();
    screen = c->afterMatchScreen();
    ++matches;
    // Weeks apart the hub trains; a match in the same week goes straight on.
    if (c->season()->currentMatch() >= 0) {
      const std::string s = screen;
      training += s == "cst/23_wtrn";
      sameWeek += s == "cst/15_sea";
      EXPECT_TRUE(s == "cst/23_wtrn" || s == "cst/15_sea") << s << " after match " << matches;
    }
  }
  EXPECT_GE(matches, 38) << "every league match and the cup ties";
  EXPECT_GT(training, 0);
  EXPECT_GT(sameWeek, 0);
  EXPECT_STREQ(screen, "cst/52_nm_nw") << "no match follows the last one";
  EXPECT_EQ(c->careerStatus(), 3);

  // The season end: nine Mondays before the season's first match.
  const std::int32_t first = c->season()->firstKey();
  c->seasonEnd();
  EXPECT_TRUE(c->preSeason());
  const auto date = static_cast<std::uint32_t>(c->careerDate());
  TM::CalendarCursor cursor;
  cursor.set(TM::dateDay(date), TM::dateMonth(date), 2003 + TM::dateYearBit(date));
  EXPECT_EQ(cursor.weekday(), 0);
  const int back = TM::dayDistance(date, static_cast<std::uint32_t>(first));
  EXPECT_GT(back, 8 * 7);
  EXPECT_LE(back, 9 * 7);

  // The next season's pre-season counts down a week at a time to its end.
  c->rollover();
  std::int32_t last = 1000;
  int weeks = 0;
  for (; weeks < 30 && c->preSeason(); ++weeks) {
    const std::int32_t left = c->advanceWeek(true);
    EXPECT_LT(left, last);
    last = left;
    c->weeklyStep(false);
  }
  EXPECT_FALSE(c->preSeason());
  EXPECT_GE(weeks, 8);
  EXPECT_LE(weeks, 10);
}

TEST_F(CareerCalendarTest, TheScreenAfterAMatchByMode) {
  openShipped();
  std::int32_t teams[64];
  ASSERT_GE(TM::DebugDB::instance()->leagueTeams(14, teams, 64), 2);
  TM::CompetitionControl* c = startShipped(14, "season", teams[0], 7, false);
  EXPECT_STREQ(c->afterMatchScreen(), "cst/15_sea");
  EXPECT_EQ(c->careerStatus(), 1) << "outside a career";
  c->end();
  c->setModeByName("practice");
  EXPECT_STREQ(c->afterMatchScreen(), "");
}

}  // namespace
