// The end-of-season evaluation of a career season (tm_stats.h).
#include <algorithm>
#include <cstring>

#include "competitions/tm_alloc.h"
#include "competitions/tm_stats.h"

namespace TM {

namespace {

std::uint8_t flag(bool on) { return on ? 1 : 0; }
// A result word carries the goals in its low byte; the high byte is masked off.
int goals(std::uint16_t word) { return word & 0xFF; }

// The records of both sets added field by field; the result words follow
// each other (league matches first) up to the record's room.
void addInto(TeamSeasonStats* sum, const TeamSeasonStats& a, const TeamSeasonStats& b) {
  *sum = a;
  // The sum starts as a copy of a, which supplies the fields not added here and a's result words.
  // The casts bring each int sum back to the width of its field.
  sum->played = static_cast<std::uint8_t>(a.played + b.played);
  sum->homePlayed = static_cast<std::uint8_t>(a.homePlayed + b.homePlayed);
  sum->awayPlayed = static_cast<std::uint8_t>(a.awayPlayed + b.awayPlayed);
  sum->points = static_cast<std::uint16_t>(a.points + b.points);
  sum->homePoints = static_cast<std::uint16_t>(a.homePoints + b.homePoints);
  sum->awayPoints = static_cast<std::uint16_t>(a.awayPoints + b.awayPoints);
  sum->won = static_cast<std::uint8_t>(a.won + b.won);
  sum->homeWon = static_cast<std::uint8_t>(a.homeWon + b.homeWon);
  sum->awayWon = static_cast<std::uint8_t>(a.awayWon + b.awayWon);
  sum->lost = static_cast<std::uint8_t>(a.lost + b.lost);
  sum->homeLost = static_cast<std::uint8_t>(a.homeLost + b.homeLost);
  sum->awayLost = static_cast<std::uint8_t>(a.awayLost + b.awayLost);
  sum->drawn = static_cast<std::uint8_t>(a.drawn + b.drawn);
  sum->homeDrawn = static_cast<std::uint8_t>(a.homeDrawn + b.homeDrawn);
  sum->awayDrawn = static_cast<std::uint8_t>(a.awayDrawn + b.awayDrawn);
  sum->goalsFor = static_cast<std::uint16_t>(a.goalsFor + b.goalsFor);
  sum->homeGoalsFor = static_cast<std::uint16_t>(a.homeGoalsFor + b.homeGoalsFor);
  sum->awayGoalsFor = static_cast<std::uint16_t>(a.awayGoalsFor + b.awayGoalsFor);
  sum->goalsAgainst = static_cast<std::uint16_t>(a.goalsAgainst + b.goalsAgainst);
  sum->homeGoalsAgainst = static_cast<std::uint16_t>(a.homeGoalsAgainst + b.homeGoalsAgainst);
  sum->awayGoalsAgainst = static_cast<std::uint16_t>(a.awayGoalsAgainst + b.awayGoalsAgainst);
  sum->cleanSheets = static_cast<std::uint8_t>(a.cleanSheets + b.cleanSheets);
  // A record has room for 64 words. With 38 league and 30 other matches, na is 38 and nb 26, so
  // the last 4 words are left out while played still says 68; loops over the words must stop at
  // 64.
  const int na = std::min<int>(a.played, 64);
  const int nb = std::min<int>(b.played, 64 - na);
  for (int i = 0; i < nb; ++i) {
    sum->ownWords[na + i] = b.ownWords[i];
    sum->opponentWords[na + i] = b.opponentWords[i];
  }
}

// The first row holding the strictly best value, -1 when none beats the start.
template <class Get>
int best(const TeamSeasonStats* rows, int n, int start, bool most, Get get) {
  // The strict comparison leaves a tie with the earlier row: values 20, 24, 24 with start 0 give
  // row 1. When all values are 0, a search for the most from 0 finds no holder.
  int holder = -1, value = start;
  for (int i = 0; i < n; ++i) {
    const int v = get(rows[i]);
    if (most ? v > value : v < value) {
      value = v;
      holder = i;
    }
  }
  return holder;
}

}  // namespace

// The pointer handed over is a local null one, so unlike the Event singleton there is no shared
// object; each caller destroys the one it got.
Stats* Stats::create() {
  Stats* stats = nullptr;
  return createTagged(stats, "TM::Stats");
}

void Stats::destroy(Stats* stats) { destroyTagged(stats); }

// Reads the rows straight into the object's own tables and then passes those same tables to the
// other collect, which sums them.
void Stats::collect(Season* season) {
  std::int32_t order[STAGE_MAX_SLOTS] = {};
  const int n = season->leagueOrder(order);
  const int teams = std::min<int>(n, season->teamCount());
  TeamSeasonStats* league = league_;
  TeamSeasonStats* other = other_;
  for (int i = 0; i < teams; ++i) season->teamRows(i, &league[i], &other[i]);
  collect(&season->summary(), league, other, teams, season->userTeamIndex(), order, n);
  // Replaces the id the other collect took from the user's row by the season's own, so the
  // champion flag has to be worked out again from it.
  userId_ = season->userTeam();
  summary_->champion = flag(n > 0 && userId_ != 0 && order[0] == userId_);
}

void Stats::collect(SeasonSummary* summary, const TeamSeasonStats* league, const TeamSeasonStats* other, int teams,
                    int userIndex, const std::int32_t* leagueOrder, int leagueCount) {
  // Every later call writes through this pointer, so collect must come before rankings, records
  // and award, and the summary must live as long as they are used.
  summary_ = summary;
  teams_ = std::clamp(teams, 0, ROWS);
  leagueCount_ = std::clamp(leagueCount, 0, STAGE_MAX_SLOTS);
  userIndex_ = userIndex;
  for (int i = 0; i < teams_; ++i) {
    // The season version passes the object's own tables; copying them onto themselves is skipped.
    if (league != league_) league_[i] = league[i];
    if (other != other_) other_[i] = other[i];
    addInto(&sum_[i], league_[i], other_[i]);
  }
  for (int i = 0; i < leagueCount_; ++i) order_[i] = leagueOrder[i];
  // An index outside the rows means no user team. The id is then 0, and the test below keeps 0
  // from being taken for the champion.
  userId_ = userIndex_ >= 0 && userIndex_ < teams_ ? league_[userIndex_].teamId : 0;
  summary_->champion = flag(leagueCount_ > 0 && userId_ != 0 && order_[0] == userId_);
}

void Stats::rankings() {
  // Each flag tells whether the user's row is the holder found by best. On equal values the lower
  // row index holds, so a user tied with an earlier row gets no flag. The search for the fewest
  // defeats starts at 100, so a record of 0 defeats can win it.
  auto mark = [&](const TeamSeasonStats* rows, std::uint8_t* wins, std::uint8_t* defeats, std::uint8_t* fewest,
                  std::uint8_t* clean) {
    *wins = flag(best(rows, teams_, 0, true, [](const TeamSeasonStats& r) { return r.won; }) == userIndex_);
    *defeats = flag(best(rows, teams_, 0, true, [](const TeamSeasonStats& r) { return r.lost; }) == userIndex_);
    *fewest = flag(best(rows, teams_, 100, false, [](const TeamSeasonStats& r) { return r.lost; }) == userIndex_);
    *clean = flag(best(rows, teams_, 0, true, [](const TeamSeasonStats& r) { return r.cleanSheets; }) == userIndex_);
  };
  // The same four questions are answered twice, here for the league matches alone and then for all
  // matches together.
  mark(league_, &summary_->mostLeagueWins, &summary_->mostLeagueDefeats, &summary_->fewestLeagueDefeats,
       &summary_->mostLeagueCleanSheets);
  mark(sum_, &summary_->mostWins, &summary_->mostDefeats, &summary_->fewestDefeats, &summary_->mostCleanSheets);

  const int count = leagueCount_;
  // Positions count from 0, so the leader has position 0.
  int position = 0;
  for (int p = 0; p < count; ++p)
    if (order_[p] == userId_) position = p;
  summary_->teamCount = static_cast<std::uint8_t>(count);
  summary_->position = static_cast<std::uint8_t>(position);
  // With 20 teams positions 0 to 10 are the top half and 11 to 19 the bottom one.
  const bool bottom = position > count / 2;
  summary_->half = bottom ? 1 : 2;
  summary_->topHalf = flag(!bottom);
  // Integer thirds: with 20 teams count / 3 is 6, so positions 0 to 6 give 5, 7 to 12 give 4 and
  // 13 to 19 give 3.
  summary_->third = position <= count / 3 ? 5 : position > 2 * (count / 3) ? 3 : 4;
}

void Stats::records() {
  // Without a row for the user the summary's record fields stay as they are.
  if (userIndex_ < 0 || userIndex_ >= teams_) return;
  const TeamSeasonStats& s = sum_[userIndex_];
  const TeamSeasonStats& l = league_[userIndex_];
  // Index 0 is all matches, 1 home and 2 away. The halves round down, so 3 wins in 7 matches count
  // as half, and so does 0 of 0.
  const bool half[3] = {s.won >= s.played / 2, s.homeWon >= s.homePlayed / 2, s.awayWon >= s.awayPlayed / 2};
  const int scored[3] = {s.goalsFor, s.homeGoalsFor, s.awayGoalsFor};
  const int conceded[3] = {s.goalsAgainst, s.homeGoalsAgainst, s.awayGoalsAgainst};
  for (int k = 0; k < 3; ++k) {
    summary_->wonHalf[k] = flag(half[k]);
    summary_->wonUnderHalf[k] = flag(!half[k]);
    // Equal goals set neither this flag nor the next.
    summary_->scoredMore[k] = flag(scored[k] > conceded[k]);
    summary_->concededMore[k] = flag(conceded[k] > scored[k]);
  }
  // Clean sheets and the longest run of them over the league matches in order.
  const int leagueMatches = std::min<int>(l.played, 64);
  // Without a league match fewest stays at 99 and the other values at 0.
  int clean = 0, run = 0, longest = 0, most = 0, fewest = 99;
  for (int i = 0; i < leagueMatches; ++i) {
    const int against = goals(l.opponentWords[i]);
    if (against == 0) {
      ++clean;
      ++run;
    } else {
      // A run is entered when a conceded goal ends it. Conceding 0, 0, 1, 0, 0, 0 gives 2 at the
      // third match.
      longest = std::max(longest, run);
      run = 0;
    }
    most = std::max(most, against);
    fewest = std::min(fewest, against);
  }
  // Takes in a run that lasts to the final match; in the example above it raises the longest from
  // 2 to 3.
  longest = std::max(longest, run);
  summary_->cleanSheets = static_cast<std::uint8_t>(clean);
  summary_->longestCleanRun = static_cast<std::uint8_t>(longest);
  summary_->mostConceded = static_cast<std::uint8_t>(most);
  summary_->fewestConceded = summary_->fewestConcededAgain = static_cast<std::uint8_t>(fewest);
  summary_->noLeagueDefeat = flag(l.lost == 0);
  // Unlike the clean sheets this covers league and other matches, up to the 64 stored words. One
  // match without a goal clears it; with no match played it stays true.
  bool every = true;
  for (int i = 0; i < std::min<int>(s.played, 64); ++i) every &= goals(s.ownWords[i]) != 0;
  summary_->scoredEveryMatch = flag(every);
}

void Stats::award(int code) {
  // Codes 0 to 5 are competitions won, coming from kinds 4 to 9. They count here in addition to
  // their own flag below: code 2 sets cupWon, adds 1 to competitionsWon and sets otherCupWon.
  if (code >= 0 && code <= 5) {
    summary_->cupWon = 1;
    // Stops at 255, where the next step would wrap the byte to 0.
    if (summary_->competitionsWon < 255) ++summary_->competitionsWon;
  }
  switch (code) {
    case AWARD_FIRST_CUP: summary_->firstCupWon = 1; break;
    case 1: case 2: case 3: summary_->otherCupWon = 1; break;
    case AWARD_EUROPE_A_WON: summary_->europeAWon = 1; break;
    case AWARD_EUROPE_B_WON: summary_->europeBWon = 1; break;
    // Either qualification also sets the common European flag.
    case AWARD_QUALIFIED_A: summary_->qualifiedA = summary_->qualifiedEurope = 1; break;
    case AWARD_QUALIFIED_B: summary_->qualifiedB = summary_->qualifiedEurope = 1; break;
    case AWARD_PROMOTED: summary_->promoted = 1; break;
    case AWARD_RELEGATED: summary_->relegated = 1; break;
    default: break;
  }
}

}  // namespace TM
