// The career's calendar: the training centre's weeks, the weekly step, the
// season end with its pre-season, and the career status around matches.
#include <algorithm>

#include "competitions/tm_calendar.h"
#include "competitions/tm_control_facade.h"
#include "competitions/tm_event.h"


namespace TM {

namespace {

CalendarCursor cursorAt(std::uint32_t date) {
  CalendarCursor c;
  c.set(dateDay(date), dateMonth(date), 2003 + dateYearBit(date));
  return c;
}

// The cursor as a dateless packed date; a year past the second keeps bit 1.
std::uint16_t packedOf(const CalendarCursor& c) { return packDate(0, c.day, c.month, c.year > 2003 ? 1 : 0); }

// The first Monday at least one day after date.
std::uint16_t nextMonday(std::uint32_t date) {
  CalendarCursor c = cursorAt(date);
  do c.step();
  while (c.weekday() != 0);
  return packedOf(c);
}

// The last Monday at least one day before date (never before 1 January of
// the season's first year).
std::uint16_t previousMonday(std::uint32_t date) {
  CalendarCursor c = cursorAt(date);
  do {
    if (c.day > 0) {
      --c.day;
    } else if (c.month > 0) {
      --c.month;
      c.day = monthLength(c.month, c.year) - 1;
    } else if (c.year > 2003) {
      --c.year;
      c.month = 11;
      c.day = 30;
    } else {
      break;
    }
  } while (c.weekday() != 0);
  return packedOf(c);
}

}  // namespace

std::int32_t CompetitionControl::advanceWeek(bool advance) {
  if (!season_) return 0;
  const auto seasonDate = static_cast<std::uint32_t>(season_->currentPackedDate());
  if (preSeason_) {
    if (advance) {
      const std::uint16_t monday = nextMonday(static_cast<std::uint32_t>(careerDate_));
      currentDay_ = static_cast<std::uint8_t>(dateDay(monday));
      currentMonth_ = static_cast<std::uint8_t>(dateMonth(monday));
      currentYear_ = static_cast<std::uint8_t>(dateYearBit(monday));
      careerDate_ = monday;
    }
    const std::int32_t weeks = dayDistance(static_cast<std::uint32_t>(careerDate_), seasonDate) / 7;
    if (weeks <= 0) preSeason_ = 0;
    return weeks;
  }
  // Without a career date (-1) the season's date stands.
  const std::uint32_t c = careerDate_ < 0 ? dateless(seasonDate)
                                          : std::max<std::uint32_t>(dateless(seasonDate),
                                                                    dateless(static_cast<std::uint32_t>(careerDate_)));
  const std::int32_t next = season_->nextUserMatch(nullptr);
  std::int32_t weeks = 0;
  std::uint16_t firstMonday = 0;
  if (next >= 0 && dateless(static_cast<std::uint32_t>(next)) != c)
    weeks = weeklyCount(c, static_cast<std::uint32_t>(next), &firstMonday);
  weeks_[0] = weeks;
  weeks_[1] = firstMonday;
  if (advance) {
    if (next < 0) {
      careerDate_ = -1;
    } else {
      const std::uint16_t monday = nextMonday(c);
      careerDate_ = std::min<std::int32_t>(monday, dateless(static_cast<std::uint32_t>(next)));
    }
  }
  return weeks;
}

void CompetitionControl::weeklyStep(bool walk) {
  clearTicker();
  career_.weeklyTraining();
  career_.weeklyReset();
  // The week's bids go to the squad as the database has it now (grown, bought,
  // sold, in the order the line-ups left it), as a restored career reads it.
  transfers_.takeTeam(transfers_.team(), career_.leagueId());
  transfers_.generateInterest();
  if (walk && season_) {
    Fixture record;
    nextFixture(&record, true);
  }
  Event::instance()->tickerOff();
}

void CompetitionControl::seasonEnd() {
  if (!state_ || !season_ || seasonEnded_) return;
  std::uint32_t date = static_cast<std::uint32_t>(season_->firstKey());
  for (int i = 0; i < 9; ++i) date = previousMonday(date);
  careerDate_ = static_cast<std::int32_t>(date);
  currentDay_ = static_cast<std::uint8_t>(dateDay(date));
  currentMonth_ = static_cast<std::uint8_t>(dateMonth(date));
  currentYear_ = static_cast<std::uint8_t>(dateYearBit(date));
  preSeason_ = 1;
  state_->seasonOver(season_);
  if (mode_ == MODE_CAREER) {
    career_.keepSeasonSummary(season_->summary());
    career_.evaluate(&contract_);
    career_.seasonEnd();
  }
  seasonEnded_ = 1;
}

void CompetitionControl::keepCalendar() {
  CareerRecord& r = career_.record();
  r.calendarDate = careerDate_ < 0 ? 0 : static_cast<std::uint16_t>(careerDate_);
  r.calendarFlags = static_cast<std::uint8_t>((preSeason_ ? CareerRecord::CALENDAR_PRESEASON : 0) |
                                              (seasonEnded_ ? CareerRecord::CALENDAR_SEASON_ENDED : 0) |
                                              (careerDate_ < 0 ? CareerRecord::CALENDAR_NO_DATE : 0));
}

void CompetitionControl::takeCalendar() {
  const CareerRecord& r = career_.record();
  const std::uint16_t d = r.calendarDate;
  // A date off the calendar (a damaged save) reads as no date.
  const bool onCalendar =
      dateMonth(d) < 12 && dateDay(d) < monthLength(dateMonth(d), 2003 + dateYearBit(d));
  careerDate_ = (r.calendarFlags & CareerRecord::CALENDAR_NO_DATE) || !onCalendar ? -1 : d;
  // A pre-season counts down from its date; without one there is none.
  preSeason_ = (r.calendarFlags & CareerRecord::CALENDAR_PRESEASON) && careerDate_ >= 0 ? 1 : 0;
  seasonEnded_ = (r.calendarFlags & CareerRecord::CALENDAR_SEASON_ENDED) ? 1 : 0;
  const std::uint32_t date = careerDate_ < 0 ? 0 : static_cast<std::uint32_t>(careerDate_);
  currentDay_ = static_cast<std::uint8_t>(dateDay(date));
  currentMonth_ = static_cast<std::uint8_t>(dateMonth(date));
  currentYear_ = static_cast<std::uint8_t>(dateYearBit(date));
}

std::int32_t CompetitionControl::matchStatus() {
  if (!season_) return 2;
  Fixture after;
  const std::int32_t next = season_->userMatchAfterNext(&after);
  if (next < 0) return 2;
  std::uint16_t monday = 0;
  return weeklyCount(static_cast<std::uint32_t>(season_->currentPackedDate()), static_cast<std::uint32_t>(next), &monday) != 0
             ? 1
             : 0;
}

std::int32_t CompetitionControl::careerStatus() {
  if (!state_ || state_->competitionId == COMPETITION_SINGLE_MATCH) return 0;
  if (mode_ != MODE_CAREER) return 1;
  const std::int32_t status = matchStatus();
  return status == 2 ? 3 : status == 1 ? 2 : 1;
}

const char* CompetitionControl::afterMatchScreen() {
  Fixture record;
  if (mode_ == MODE_CAREER) {
    const bool another = nextFixture(&record, true) != -1;
    if (another && careerStatus_ == 2) careerStatus_ = 1;
    if (careerStatus_ == 2) {
      nextScreen_ = "cst/52_nm_nw";
    } else if (careerStatus_ == 1) {
      career_.weeklyReset();
      nextScreen_ = "cst/23_wtrn";
    } else {
      nextScreen_ = "cst/15_sea";
    }
  } else if (mode_ == MODE_SEASON) {
    nextScreen_ = "cst/15_sea";
  } else if (mode_ == MODE_TOURNAMENT) {
    nextScreen_ = nextFixture(&record, true) != -1 ? "cst/15_sea" : "cst/52_nm_nw";
  } else {
    nextScreen_ = "";
  }
  return nextScreen_;
}

}  // namespace TM
