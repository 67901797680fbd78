// Helpers the season, career and tournament screens share: a calendar on day
// numbers, money amounts as the pages send and show them, filled localized
// texts and reply writers of a fixed integer width. None holds state.
//
// A day number is the Julian Day Number less 2,299,160: 15 October 1582 is
// day 1 and 1 January 2003 day 153,481. The year a competition date shows is
// 2003 + the seasons played + the date's year offset.
#pragma once

#include <cstdint>

#include "platform/guirequests.h"
#include "platform/kstring.h"

namespace TM {
struct Fixture;
}

// Text ids of the helpers: the money unit, the date format ("{0}" month name,
// "{1}" day, "{2}" year) and the first month name (January; December is +11).
constexpr std::int32_t CAREER_TEXT_MONEY_UNIT = 10981;
constexpr std::int32_t CAREER_TEXT_DATE = 10674;
constexpr std::int32_t CAREER_TEXT_JANUARY = 5348;
// The year a season's dates count from.
constexpr std::int32_t CAREER_FIRST_YEAR = 2003;

struct CareerDate {
  std::int32_t year, month, day;  // month 1-12, day 1-31
};

// Day number of a date (month 1-12, day 1-31) and back.
std::int32_t CAREER_dateToDay(std::int32_t year, std::int32_t month, std::int32_t day);
CareerDate CAREER_dayToDate(std::int32_t dayNumber);
// 0 Sunday, 1 Monday ... 6 Saturday.
std::int32_t CAREER_weekday(std::int32_t dayNumber);
// Days of a month (0-11) of a year: 28 to 31.
std::int32_t CAREER_daysInMonth(std::int32_t year, std::int32_t month);
// Where a fixture falls in the 35-cell month view of a shown year and month
// (0-11): false when not shown; else the cell value (the day of the month, or
// 0 and -1 for the last two days of the month before). seasonsPlayed dates
// the fixture's year offset.
bool CAREER_monthCell(std::int32_t shownYear, std::int32_t shownMonth, const TM::Fixture& fixture,
                      std::int32_t seasonsPlayed, std::int32_t* cell);

// "integer" millions plus "fraction" hundred-thousands (an absent key 0).
std::int32_t CAREER_moneyFromParams(const GUI::UrlParams& params);
// "{millions}.{hundred-thousands} {unit}", both parts truncated.
System::KovaString CAREER_moneyText(std::int32_t amount);
// The date text of a day of month (1-based), month (0-11) and year offset
// from 2003.
System::KovaString CAREER_dateText(std::int32_t day, std::int32_t month, std::int32_t yearOffset);
// Localized text (or a given format) with its placeholders filled in the
// order of the arguments.
System::KovaString CAREER_languageFormat(std::int32_t id, std::int32_t value, const char* a, const char* b);
System::KovaString CAREER_formatIntIntText(const System::KovaString& format, std::int32_t a, std::int32_t b,
                                           const char* text);
System::KovaString CAREER_formatTextIntInt(const System::KovaString& format, const char* text, std::int32_t a,
                                           std::int32_t b);
System::KovaString CAREER_formatIntTextText(const System::KovaString& format, std::int32_t value, const char* a,
                                            const char* b);

// Reply writers of a fixed width: the value's low 8 bits as signed, or its
// low 16 bits as unsigned; the indexed forms put the index after the key.
void CAREER_replyAddByte(System::KovaString& reply, const System::KovaString& key, std::int32_t value);
void CAREER_replyAddNamedByte(System::KovaString& reply, const char* key, std::int32_t value);
void CAREER_replyAddIndexedByte(System::KovaString& reply, std::int32_t index, const char* key, std::int32_t value);
void CAREER_replyAddIndexedWord(System::KovaString& reply, std::int32_t index, const System::KovaString& key,
                                std::int32_t value);
void CAREER_replyAddIndexedText(System::KovaString& reply, std::int32_t index, const System::KovaString& key,
                                const char* text);

// The date text of a page's "day" (1-31), "month" (1-12) and "year" (an
// offset from 2003).
System::KovaString CAREER_requestDateText(const GUI::UrlParams& params);
// The match-day key of that date in a season of which seasonsPlayed have
// gone; false when the date is off the season's two calendar years.
bool CAREER_requestDayKey(const GUI::UrlParams& params, std::int32_t seasonsPlayed, std::uint16_t* key);

// A request number bounded to [low, high]; a value outside is logged once
// per handler name and answered with fallback.
std::int32_t CAREER_boundedInt(const GUI::UrlParams& params, const char* key, std::int32_t low, std::int32_t high,
                               std::int32_t fallback, bool* inRange = nullptr);
