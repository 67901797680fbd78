// The career screens' shared helpers (see fe_career.h).
#include "frontend/fe_career.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "competitions/tm_calendar.h"
#include "competitions/tm_season.h"
#include "frontend/fe_tables.h"
#include "platform/kstring_fill.h"
#include "platform/language.h"
#include "platform/print.h"

namespace {

// Day number 0 as a Julian Day Number.
constexpr std::int64_t kJulianOffset = 2299160;

System::KovaString localized(std::int32_t id) { return GUI::Language::instance()->getText(id); }

// Fills placeholder 0 with the first value, 1 with the second and so on, so the order of the list
// is the order the format's numbers refer to. The text is taken by value, which leaves the
// caller's format unchanged.
System::KovaString fillAll(System::KovaString text, std::initializer_list<System::KovaString> values) {
  int index = 0;
  for (const System::KovaString& value : values) System::fillPlaceholder(text, index++, value);
  return text;
}

System::KovaString number(std::int32_t value) { return System::KovaString::fromInt(value); }
// A null text becomes an empty one here, so the format helpers below accept null arguments.
System::KovaString plain(const char* text) { return System::KovaString(text ? text : ""); }

// Key "opid" with index 5 gives "opid5"; the copy keeps the caller's key as it was.
System::KovaString indexedKey(const System::KovaString& key, std::int32_t index) {
  System::KovaString out(key);
  out.append(number(index));
  return out;
}

}  // namespace

// Integer Gregorian-to-Julian-Day formula, less the offset. It relies on division truncating
// toward zero. 1 January 2003 gives 2484430 + 336 - 51 + 1 - 32075 = 2452641, and less 2299160
// that is day 153481.
std::int32_t CAREER_dateToDay(std::int32_t year, std::int32_t month, std::int32_t day) {
  const std::int64_t y = year, m = month, d = day;
  // -1 for January and February, 0 for later months: the year is counted from March, so a leap day
  // falls at its end.
  const std::int64_t a = (m - 14) / 12;
  const std::int64_t jdn = 1461 * (y + 4800 + a) / 4 + 367 * (m - 2 - 12 * a) / 12 - 3 * ((y + 4900 + a) / 100) / 4 + d -
                           32075;
  return static_cast<std::int32_t>(jdn - kJulianOffset);
}

// Undoes CAREER_dateToDay step by step: 400-year cycles, then years, then months counted from
// March. The order matters because l is reduced in between and the later steps read the remainder.
// Day 153481 gives n = 69, i = 2 and j = 11, hence 1 January 2003.
CareerDate CAREER_dayToDate(std::int32_t dayNumber) {
  std::int64_t l = static_cast<std::int64_t>(dayNumber) + kJulianOffset + 68569;
  const std::int64_t n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  const std::int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  const std::int64_t j = 80 * l / 2447;
  const std::int64_t day = l - 2447 * j / 80;
  // k is 1 when j is 11 or more, which moves January and February into the next calendar year: j =
  // 11 gives month 1, while j = 10 gives month 12 with k = 0.
  const std::int64_t k = j / 11;
  const std::int64_t month = j + 2 - 12 * k;
  const std::int64_t year = 100 * (n - 49) + i + k;
  return {static_cast<std::int32_t>(year), static_cast<std::int32_t>(month), static_cast<std::int32_t>(day)};
}

// Turns the day number back into a date and applies a weekday formula in which January and
// February count as months 11 and 12 of the year before. Day 153481 (1 January 2003) sums 1 + 2002
// + 500 - 20 + 5 + 28 = 2516, and 2516 % 7 = 3, a Wednesday.
std::int32_t CAREER_weekday(std::int32_t dayNumber) {
  const CareerDate date = CAREER_dayToDate(dayNumber);
  const std::int32_t a = (14 - date.month) / 12;
  // The year is cut to 16 bits, so the formula holds for adjusted years from 0 to 65535.
  const std::uint32_t y = static_cast<std::uint16_t>(date.year - a);
  const std::uint32_t m = static_cast<std::uint32_t>(date.month + 12 * a - 2);
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(date.day) + y + y / 4 - y / 100 + y / 400 + 31 * m / 12) %
                                   7);
}

std::int32_t CAREER_daysInMonth(std::int32_t year, std::int32_t month) {
  static constexpr std::int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Guards the table index: a month outside 0-11 counts as 31 days.
  if (month < 0 || month > 11) return 31;
  // Month 1 is February here. 2000 passes by the 400 rule, 1900 fails by the 100 rule.
  if (month == 1 && (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0))) return 29;
  return kDays[month];
}

// Compares day numbers, so month and year boundaries need no special case. The cell is written
// just when the result is true, and a null cell asks only whether the fixture is shown.
bool CAREER_monthCell(std::int32_t shownYear, std::int32_t shownMonth, const TM::Fixture& fixture,
                      std::int32_t seasonsPlayed, std::int32_t* cell) {
  // A fixture stores its day and month from 0, while the day number functions count from 1.
  const std::int32_t fixtureDay =
      CAREER_dateToDay(CAREER_FIRST_YEAR + seasonsPlayed + fixture.yearOffset, fixture.month + 1, fixture.day + 1);
  const std::int32_t first = CAREER_dateToDay(shownYear, shownMonth + 1, 1);
  // The first of the month sits w cells into the 35-cell view, so 35 - w days fit. A month of 31
  // days that begins on a Saturday (w = 6) shows 29 of them, and fixtures on the 30th and 31st are
  // refused.
  const std::int32_t w = CAREER_weekday(first);
  const std::int32_t last =
      CAREER_dateToDay(shownYear, shownMonth + 1, std::min(CAREER_daysInMonth(shownYear, shownMonth), 35 - w));
  if (fixtureDay > last) return false;
  if (fixtureDay < first) {
    // The last day of the month before gives 0 and the day before that gives -1; earlier days are
    // not shown.
    const std::int32_t value = fixtureDay - first + 1;
    if (value < -1) return false;
    if (cell) *cell = value;
    return true;
  }
  if (cell) *cell = fixture.day + 1;
  return true;
}

// "integer" 2 and "fraction" 5 give 2,500,000. The sum is made in 64 bits, where the largest
// inputs still fit, and then clamped: 2148 millions end as 2,147,483,647.
std::int32_t CAREER_moneyFromParams(const GUI::UrlParams& params) {
  std::int64_t amount = 0;
  if (params.has("integer")) amount += static_cast<std::int64_t>(params.getInt("integer")) * 1000000;
  if (params.has("fraction")) amount += static_cast<std::int64_t>(params.getInt("fraction")) * 100000;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(amount, INT32_MIN, INT32_MAX));
}

System::KovaString CAREER_moneyText(std::int32_t amount) {
  const std::int32_t millions = amount / 1000000;
  // The remainder below a million cut to one digit: 2,560,000 shows as 2 and 5, with no rounding.
  const std::int32_t tenths = (amount % 1000000) / 100000;
  // A negative amount carries its sign on both parts.
  System::KovaString text(number(millions));
  text.append(System::KovaString("."));
  text.append(number(tenths));
  text.append(System::KovaString(" "));
  text.append(localized(CAREER_TEXT_MONEY_UNIT));
  return text;
}

System::KovaString CAREER_dateText(std::int32_t day, std::int32_t month, std::int32_t yearOffset) {
  // The month is added to the text id of January, so clamping keeps the id among the twelve month
  // names.
  const std::int32_t m = std::clamp<std::int32_t>(month, 0, 11);
  // The offset may be a page's number: the year stays within 32 bits.
  const std::int64_t year = std::clamp<std::int64_t>(std::int64_t{CAREER_FIRST_YEAR} + yearOffset, INT32_MIN, INT32_MAX);
  return fillAll(localized(CAREER_TEXT_DATE),
                 {localized(CAREER_TEXT_JANUARY + m), number(day), number(static_cast<std::int32_t>(year))});
}

// Looks the format up by id; the rest is CAREER_formatIntTextText, so value fills "{0}", a "{1}"
// and b "{2}".
System::KovaString CAREER_languageFormat(std::int32_t id, std::int32_t value, const char* a, const char* b) {
  return CAREER_formatIntTextText(localized(id), value, a, b);
}

System::KovaString CAREER_formatIntIntText(const System::KovaString& format, std::int32_t a, std::int32_t b,
                                           const char* text) {
  return fillAll(format, {number(a), number(b), plain(text)});
}

System::KovaString CAREER_formatTextIntInt(const System::KovaString& format, const char* text, std::int32_t a,
                                           std::int32_t b) {
  return fillAll(format, {plain(text), number(a), number(b)});
}

System::KovaString CAREER_formatIntTextText(const System::KovaString& format, std::int32_t value, const char* a,
                                            const char* b) {
  return fillAll(format, {number(value), plain(a), plain(b)});
}

void CAREER_replyAddByte(System::KovaString& reply, const System::KovaString& key, std::int32_t value) {
  // The low byte is read as signed: 127 stays 127, 200 is sent as -56 and 255 as -1.
  GUI_replyAddInt(reply, key, static_cast<std::int8_t>(static_cast<std::uint8_t>(value & 0xFF)));
}

void CAREER_replyAddNamedByte(System::KovaString& reply, const char* key, std::int32_t value) {
  CAREER_replyAddByte(reply, plain(key), value);
}

void CAREER_replyAddIndexedByte(System::KovaString& reply, std::int32_t index, const char* key, std::int32_t value) {
  CAREER_replyAddByte(reply, indexedKey(plain(key), index), value);
}

void CAREER_replyAddIndexedWord(System::KovaString& reply, std::int32_t index, const System::KovaString& key,
                                std::int32_t value) {
  // The low 16 bits are read as unsigned, so -1 is sent as 65535.
  GUI_replyAddInt(reply, indexedKey(key, index), static_cast<std::uint16_t>(value & 0xFFFF));
}

void CAREER_replyAddIndexedText(System::KovaString& reply, std::int32_t index, const System::KovaString& key,
                                const char* text) {
  GUI_replyAdd(reply, indexedKey(key, index), text ? text : "");
}

System::KovaString CAREER_requestDateText(const GUI::UrlParams& params) {
  // The page counts months from 1 and CAREER_dateText from 0. Clamping before the subtraction
  // makes 0 or less January and 13 or more December.
  return CAREER_dateText(params.getInt("day"), std::clamp<std::int32_t>(params.getInt("month"), 1, 12) - 1,
                         params.getInt("year"));
}

// Reads all three numbers before deciding, so each one outside its range gets its own log message.
// On false the key is left untouched.
bool CAREER_requestDayKey(const GUI::UrlParams& params, std::int32_t seasonsPlayed, std::uint16_t* key) {
  bool ok = true, in = true;
  // The page sends the year as an offset from 2003. The bound also keeps the later subtraction of
  // seasonsPlayed small.
  const std::int32_t year = CAREER_boundedInt(params, "year", -1000, 1000, 0, &in);
  ok &= in;
  const std::int32_t month = CAREER_boundedInt(params, "month", 1, 12, 1, &in);
  ok &= in;
  const std::int32_t day = CAREER_boundedInt(params, "day", 1, 31, 1, &in);
  ok &= in;
  // The year within the season: 0 for the calendar year it starts in, 1 for the next. After 2
  // seasons, page years 2 and 3 are accepted.
  const std::int32_t offset = year - seasonsPlayed;
  if (!ok || offset < 0 || offset > 1) return false;
  *key = TM::packDate(0, day - 1, month - 1, offset);
  return true;
}

// The fallback is returned as given, without a range check of its own. A caller that must tell a
// real value from the fallback passes inRange, which is written on both outcomes.
std::int32_t CAREER_boundedInt(const GUI::UrlParams& params, const char* key, std::int32_t low, std::int32_t high,
                               std::int32_t fallback, bool* inRange) {
  const std::int32_t value = params.getInt(key);
  const bool ok = value >= low && value <= high;
  if (inRange) *inRange = ok;
  if (ok) return value;
  // One message per request name and key, however often the page asks.
  static std::set<std::string> reported;
  // The request name is part of the entry, so the same key used by two requests is reported for
  // each.
  const std::string what = std::string(params.name()) + "/" + key;
  if (reported.insert(what).second)
    PRINT_print(0, "%s: %s=%d outside %d-%d\n", params.name(), key, static_cast<int>(value), static_cast<int>(low),
                static_cast<int>(high));
  return fallback;
}
