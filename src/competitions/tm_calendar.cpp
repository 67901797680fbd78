/*
 * Does calendar arithmetic on packed 16-bit dates by walking a CalendarCursor one day at a time.
 * dayDistance and weeklyCount start the cursor at a, step it until sameDay matches b or kMaxWalk
 * steps have passed, and count days or Mondays on the way. step depends on monthLength for the
 * month's end, weekday on firstWeekday. No state is kept between calls.
 */
#include "competitions/tm_calendar.h"

namespace TM {

namespace {
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// The weekday of the first of each month of 2003.
constexpr int kFirst2003[12] = {2, 5, 5, 1, 3, 6, 1, 4, 0, 2, 5, 0};
// Safety bound of the day walks: two calendar years.
constexpr int kMaxWalk = 800;
}  // namespace

std::uint16_t packDate(int weekday, int day, int month, int yearOffset) {
  return static_cast<std::uint16_t>((weekday & 0x3F) | ((day & 0x1F) << 6) | ((month & 0x0F) << 11) |
                                    ((yearOffset & 1) << 15));
}

int monthLength(int month, int year) {
  if (month < 0 || month > 11) return 31;
  return month == 1 && year % 4 == 0 ? 29 : kMonthDays[month];
}

int firstWeekday(int month, int year) {
  if (month < 0 || month > 11) return 0;
  int w = kFirst2003[month];
  // Each year moves the weekday by one, or by two when a 29 February lies between: 1 March 2003 is
  // 5, so 2004 gives (5 + 2) % 7 = 0, a Monday.
  for (int k = 2004; k <= year; ++k) {
    const bool two = (k % 4 == 0 && month >= 2) || (k % 4 == 1 && month < 2);
    w = (w + (two ? 2 : 1)) % 7;
  }
  return w;
}

int yearOffsetOf(int year) { return ((year & 0xFF) + 45) & 0xFF; }

void CalendarCursor::step() {
  if (++day < monthLength(month, year)) return;
  day = 0;
  if (++month < 12) return;
  month = 0;
  ++year;
}

namespace {
bool sameDay(const CalendarCursor& c, std::uint32_t b) {
  return c.day == dateDay(b) && c.month == dateMonth(b) && (yearOffsetOf(c.year) & 1) == dateYearBit(b);
}
}  // namespace

int dayDistance(std::uint32_t a, std::uint32_t b) {
  if (dateDay(a) == dateDay(b) && dateMonth(a) == dateMonth(b) && dateYearBit(a) == dateYearBit(b)) return 0;
  CalendarCursor c;
  c.set(dateDay(a), dateMonth(a), 2003 + dateYearBit(a));
  int n = 0;
  // When b lies before a, the walk runs on to the same day two years later, where the year bit
  // matches again.
  while (!sameDay(c, b) && n < kMaxWalk) {
    c.step();
    ++n;
  }
  return n;
}

int weeklyCount(std::uint32_t a, std::uint32_t b, std::uint16_t* firstMonday) {
  CalendarCursor c;
  c.set(dateDay(a), dateMonth(a), 2003 + dateYearBit(a));
  int count = 0;
  for (int n = 0; !sameDay(c, b) && n < kMaxWalk; ++n) {
    c.step();
    if (c.weekday() == 0) {
      if (count == 0 && firstMonday) *firstMonday = packDate(0, c.day, c.month, yearOffsetOf(c.year));
      ++count;
    }
  }
  return count;
}

void kickOff(int weekday, std::uint8_t* hour, std::uint8_t* minute) {
  const int w = weekday % 4;
  *hour = static_cast<std::uint8_t>(10 + w);
  *minute = static_cast<std::uint8_t>(15 * w);
}

}  // namespace TM
