// The end-of-season evaluation of a career season: the user team's season
// summary (league position, halves and thirds, cups, European places,
// promotion and relegation, and records against the other teams).
#pragma once

#include <cstdint>

#include "competitions/tm_season.h"

namespace TM {

// Award codes of the summary.
constexpr int AWARD_FIRST_CUP = 0;
constexpr int AWARD_EUROPE_A_WON = 4;
constexpr int AWARD_EUROPE_B_WON = 5;
constexpr int AWARD_QUALIFIED_A = 6;
constexpr int AWARD_QUALIFIED_B = 7;
constexpr int AWARD_PROMOTED = 8;
constexpr int AWARD_RELEGATED = 9;

// The one-off evaluation over the season's statistics tables, allocated under
// "TM::Stats" for the evaluation and freed after it.
class Stats {
 public:
  static constexpr int ROWS = Season::MAX_TEAMS;

  static Stats* create();
  static void destroy(Stats* stats);

  // Takes the season's summary, the user team and the league order; copies the
  // league and other records of every listed team and their sum, and sets
  // champion when the user team leads the league.
  void collect(Season* season);
  // The same over records at hand (row i the team list's entry i).
  void collect(SeasonSummary* summary, const TeamSeasonStats* league, const TeamSeasonStats* other, int teams,
               int userIndex, const std::int32_t* leagueOrder, int leagueCount);
  void rankings();
  void records();
  void award(int code);

 private:
  template <class T>
  friend T* createTagged(T*&, const char*);
  Stats() = default;

  SeasonSummary* summary_ = nullptr;
  int leagueCount_ = 0, teams_ = 0, userIndex_ = 0;
  std::int32_t userId_ = 0;
  TeamSeasonStats league_[ROWS] = {};
  TeamSeasonStats other_[ROWS] = {};
  TeamSeasonStats sum_[ROWS] = {};
  std::int32_t order_[STAGE_MAX_SLOTS] = {};
};

}  // namespace TM
