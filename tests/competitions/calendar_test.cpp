// The competition calendar: packed dates, weekdays, day distances across the
// leap day and the turn of the year, week counts and kick-off times.
#include <gtest/gtest.h>

#include "competitions/tm_calendar.h"

namespace {

std::uint16_t on(int day1, int month1, int yearBit) { return TM::packDate(0, day1 - 1, month1 - 1, yearBit); }

TEST(Calendar, DayDistancesCountTheLeapDayOnlyInTheSecondYear) {
  struct Case {
    std::uint16_t a, b;
    int days;
  };
  const Case cases[] = {
      {on(28, 2, 1), on(1, 3, 1), 2},    // 2004 is a leap year
      {on(28, 2, 0), on(1, 3, 0), 1},    // 2003 is not
      {on(31, 12, 0), on(1, 1, 1), 1},   // December to January
      {on(16, 8, 0), on(16, 8, 0), 0},   // the same day
      {on(16, 8, 0), on(1, 5, 1), 259},  // a season: 16 August 2003 to 1 May 2004
  };
  for (const Case& c : cases) EXPECT_EQ(TM::dayDistance(c.a, c.b), c.days) << c.a << " " << c.b;
  // The weekday does not take part.
  EXPECT_EQ(TM::dayDistance(TM::packDate(5, 27, 1, 1), TM::packDate(0, 0, 2, 1)), 2);
}

TEST(Calendar, WeekdaysOfTheFirstOfTheMonth) {
  struct Case {
    int month, year, weekday;  // 0 Monday
  };
  const Case cases[] = {{0, 2003, 2}, {7, 2003, 4}, {0, 2004, 3}, {1, 2004, 6}, {2, 2004, 0},
                        {0, 2005, 5}, {2, 2005, 1}, {0, 2009, 3}};
  for (const Case& c : cases) EXPECT_EQ(TM::firstWeekday(c.month, c.year), c.weekday) << c.month << "/" << c.year;
  EXPECT_EQ(TM::yearOffsetOf(2003), 0);
  EXPECT_EQ(TM::yearOffsetOf(2004), 1);
  EXPECT_EQ(TM::monthLength(1, 2004), 29);
  EXPECT_EQ(TM::monthLength(1, 2003), 28);
}

TEST(Calendar, KickOffTimesFollowTheWeekday) {
  struct Case {
    int weekday, hour, minute;
  };
  const Case cases[] = {{0, 10, 0}, {1, 11, 15}, {2, 12, 30}, {3, 13, 45}, {4, 10, 0}, {5, 11, 15}, {6, 12, 30}};
  for (const Case& c : cases) {
    std::uint8_t h = 0, m = 0;
    TM::kickOff(c.weekday, &h, &m);
    EXPECT_EQ(h, c.hour) << c.weekday;
    EXPECT_EQ(m, c.minute) << c.weekday;
  }
}

TEST(Calendar, WeeksCountTheMondaysAfterTheStartUpToTheEnd) {
  std::uint16_t first = 0;
  // Saturday 16 August 2003 to Monday 25 August: the 18th and the 25th.
  EXPECT_EQ(TM::weeklyCount(on(16, 8, 0), on(25, 8, 0), &first), 2);
  EXPECT_EQ(first, on(18, 8, 0));
  // From a Monday the Monday itself is not counted.
  EXPECT_EQ(TM::weeklyCount(on(18, 8, 0), on(24, 8, 0), &first), 0);
  EXPECT_EQ(TM::weeklyCount(on(29, 12, 0), on(5, 1, 1), &first), 1);
  EXPECT_EQ(first, on(5, 1, 1));
}

}  // namespace
