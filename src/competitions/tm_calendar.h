// The competition calendar: packed dates, the calendar cursor, day distances,
// week counts and kick-off times.
//
// A packed date is 16 bits: bits 0-5 the weekday (0 Monday .. 6 Sunday; 0 in
// the dateless form), bits 6-10 the day of the month (0-based), bits 11-14 the
// month (0-based), bit 15 the year offset (0 the season's first calendar year,
// 1 the second). The calendar starts on 1 January 2003 (year offset 0).
#pragma once

#include <cstdint>

namespace TM {

std::uint16_t packDate(int weekday, int day, int month, int yearOffset);
inline int dateWeekday(std::uint32_t d) { return static_cast<int>(d & 0x3F); }
inline int dateDay(std::uint32_t d) { return static_cast<int>((d >> 6) & 0x1F); }
inline int dateMonth(std::uint32_t d) { return static_cast<int>((d >> 11) & 0x0F); }
inline int dateYearBit(std::uint32_t d) { return static_cast<int>((d >> 15) & 1); }
// The same date without its weekday.
inline std::uint16_t dateless(std::uint32_t d) { return static_cast<std::uint16_t>(d & 0xFFC0); }

// 29 days in February of years divisible by 4.
int monthLength(int month, int year);
// The weekday of the first of a month (0 Monday) from 2003 on.
int firstWeekday(int month, int year);
// The low 8 bits of the year plus 45, in 8 bits: 2003 gives 0, 2004 gives 1.
int yearOffsetOf(int year);

struct CalendarCursor {
  int day = 0;  // 0-based
  int month = 0;
  int year = 2003;

  void set(int d, int m, int y) {
    day = d;
    month = m;
    year = y;
  }
  void step();
  int weekday() const { return (firstWeekday(month, year) + day) % 7; }
};

// The days from a to b counted one at a time (day, month and year bit of
// each; a in 2003 + its year bit). 0 when they name the same day.
int dayDistance(std::uint32_t a, std::uint32_t b);
// The Mondays after a up to and including b; the first of them (dateless
// packed date) in firstMonday when there is one.
int weeklyCount(std::uint32_t a, std::uint32_t b, std::uint16_t* firstMonday);
// The kick-off time of a weekday: with w the weekday modulo 4, hour 10 + w,
// minute 15 × w.
void kickOff(int weekday, std::uint8_t* hour, std::uint8_t* minute);

}  // namespace TM
