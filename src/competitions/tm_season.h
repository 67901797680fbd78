// One season of every competition the user takes part in: the stages built
// from the competition scripts, up to 1000 matches in date order, the team
// list with its statistics, the walk to the next match, results, tables and
// stage progression, and the quick simulation of matches no user plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "competitions/tm_script.h"

namespace TM {

class TmControlImpl;

// The result part of a match (8 bits each; the scoring points are signed).
struct MatchResult {
  std::uint8_t homeGoals, awayGoals, homePenalties, awayPenalties;
  std::uint8_t firstLegHome, firstLegAway;
  std::uint8_t extraTime;
  std::uint8_t legState;  // 0 none, 1 first leg, 2 second leg
  std::uint8_t played;
  std::uint8_t result;  // 0 home win, 1 away win, 255 draw
  std::uint8_t tieMode;
  std::uint8_t competition;
  std::int8_t pointsHome, pointsAway;
};

constexpr std::uint8_t RESULT_HOME = 0;
constexpr std::uint8_t RESULT_AWAY = 1;
constexpr std::uint8_t RESULT_DRAW = 255;

struct SeasonMatch {
  std::int8_t homeSlot, awaySlot;
  std::uint8_t reserved[2];
  std::uint8_t weekday, day, month, yearOffset;
  std::uint8_t seasonNumber;
  std::uint8_t userMatch, userHome, userAway;
  std::int32_t homeTeam, awayTeam;
  MatchResult r;
  std::uint16_t order;
  std::uint16_t key;   // packed date with weekday
  std::uint16_t date;  // packed date without weekday
  std::uint16_t dayNumber;
  std::uint8_t teamsAssigned, competition, groupId, stageNumber;
  std::int32_t stageIndex;
  std::uint8_t roundNumber, tieMode, stageKind, firstUserMatch;
};

// The record through which callers see a match.
struct Fixture {
  std::int32_t valid;
  std::int8_t homeSlot, awaySlot;
  std::uint8_t reserved[2];
  std::uint8_t weekday, day, month, yearOffset;
  std::uint8_t kickOffHour, kickOffMinute;
  std::uint8_t seasonNumber;
  std::uint8_t userMatch, userHome, userAway;
  std::int32_t homeTeam, awayTeam;
  MatchResult r;
  std::uint8_t competition, roundNumber;
  std::uint16_t dayNumber;
  std::uint8_t userSide, displayCode;
  std::uint16_t date, order;
  std::uint8_t stageKind, userCompetitionKind;
  std::uint8_t legState, firstLegHome, firstLegAway;
  std::uint8_t homePosition, awayPosition, teamCount;
  std::uint8_t homePlayed, awayPlayed, homeWon, awayWon, homeDrawn, awayDrawn, homeLost, awayLost, homePoints,
      awayPoints;
  std::uint8_t stageIndex, teamsThrough, meetings, firstUserMatch;
};

struct TeamSeasonStats {
  std::int32_t teamId;
  std::uint8_t played, homePlayed, awayPlayed;
  std::uint16_t points, homePoints, awayPoints;
  std::uint8_t won, homeWon, awayWon, lost, homeLost, awayLost, drawn, homeDrawn, awayDrawn;
  std::uint16_t goalsFor, homeGoalsFor, awayGoalsFor, goalsAgainst, homeGoalsAgainst, awayGoalsAgainst;
  std::uint8_t winStreak, nonWinRun, homeWinStreak, homeNonWinRun, awayWinStreak, awayNonWinRun, cleanSheets,
      longestWinStreak, longestHomeWinStreak, longestAwayWinStreak;
  std::uint16_t ownWords[64];
  std::uint16_t opponentWords[64];
};

// The user team's season summary. Its bytes are part of the career's saved
// season record, so the layout is fixed (672 bytes, flags 1 yes / 0 no).
struct SeasonSummary {
  std::uint8_t reserved0[4];
  TeamSeasonStats league;  // the user team's league record
  TeamSeasonStats other;   // its record in the other competitions
  std::uint8_t reserved1[4];
  std::uint8_t teamCount;
  std::uint8_t position;  // 0-based league position
  std::uint8_t half;      // 1 bottom half, 2 top half
  std::uint8_t third;     // 5 top, 4 middle, 3 bottom third
  std::uint8_t topHalf;
  std::uint8_t fewestConceded;  // in one league match; 99 when none was played
  std::uint8_t mostConceded;
  std::uint8_t reserved2[4];
  std::uint8_t fewestConcededAgain;  // the same value as fewestConceded
  std::uint8_t cleanSheets;          // in the league
  std::uint8_t longestCleanRun;
  std::uint8_t champion;
  std::uint8_t cupWon;
  std::uint8_t firstCupWon;
  std::uint8_t otherCupWon;
  std::uint8_t europeAWon;
  std::uint8_t europeBWon;
  std::uint8_t qualifiedA;
  std::uint8_t qualifiedB;
  std::uint8_t qualifiedEurope;
  std::uint8_t reserved3[6];
  std::uint8_t promoted;
  std::uint8_t relegated;
  std::uint8_t competitionsWon;
  std::uint8_t mostWins;  // all competitions
  std::uint8_t reserved4[2];
  std::uint8_t wonHalf[3];  // at least half won: overall, home, away
  std::uint8_t scoredMore[3];
  std::uint8_t concededMore[3];
  std::uint8_t mostDefeats, fewestDefeats, mostCleanSheets;  // all competitions
  std::uint8_t mostLeagueWins, mostLeagueDefeats, fewestLeagueDefeats, mostLeagueCleanSheets;
  std::uint8_t wonUnderHalf[3];
  std::uint8_t noLeagueDefeat;
  std::uint8_t scoredEveryMatch;
};
static_assert(sizeof(TeamSeasonStats) == 304, "a statistics record is 304 bytes");
static_assert(offsetof(SeasonSummary, other) == 308 && offsetof(SeasonSummary, teamCount) == 616 &&
                  offsetof(SeasonSummary, fewestConcededAgain) == 627 && offsetof(SeasonSummary, promoted) == 645 &&
                  offsetof(SeasonSummary, wonHalf) == 651 && offsetof(SeasonSummary, mostDefeats) == 660 &&
                  offsetof(SeasonSummary, scoredEveryMatch) == 671 && sizeof(SeasonSummary) == 672,
              "the season summary keeps its saved layout");

struct CompetitionProgress {
  std::uint8_t lastStageNumber;
  std::uint8_t groups[16];
  std::uint8_t completed[16];
  std::int32_t participantCount[16];
  std::uint16_t participants[16][32];
};

struct RoundIndex {
  std::int32_t count;
  struct Entry {
    std::int32_t kind;  // 0 table stage, 1 cup or paired round
    std::int32_t firstStage;
    std::int32_t groupCount;
    std::int32_t groups[32];
  } entries[16];
};

// The league standings summary of stage 0.
struct Standings {
  std::int32_t teamCount;
  std::int32_t userPosition;
  struct Row {
    std::int32_t team;
    std::uint8_t position, won, drawn, lost, won2, drawn2, lost2;
  } rows[STAGE_MAX_SLOTS];
};

// A row of the round results view.
struct RoundResultRow {
  std::uint8_t played;
  std::int32_t homeTeam, awayTeam;
  std::uint8_t homeGoals, awayGoals, extraTime, legState, homePenalties, awayPenalties;
};

// Whether the home side of a simulated match takes the larger of the two
// goal counts, by the strengths and the draw a (0-99).
bool homeTakesLarger(std::int32_t home, std::int32_t away, int a);

class Season {
 public:
  static constexpr int MAX_MATCHES = SCRIPT_MAX_MATCHES;
  static constexpr int MAX_STAGES = SCRIPT_MAX_STAGES;
  static constexpr int MAX_TEAMS = 160;
  static constexpr int MAX_COMPETITIONS = 8;
  static constexpr std::int32_t NO_WINNER = 0;

  // A season allocated under "TM::Season" and built from the control state:
  // null (a message printed) when a script is refused or memory is short.
  static Season* create(TmControlImpl* control);
  static void destroy(Season* season);

  // Clears the object, copies the controlled teams and competitions, builds,
  // and replays the control state's result log when it is restoring.
  explicit Season(TmControlImpl* control);
  // False when a script was refused; the season is then empty.
  bool built() const { return built_; }

  // --- The walk and the searches ---
  std::int32_t nextMatch(Fixture* record);
  std::int32_t nextUserMatch(Fixture* record, bool afterNext = false);
  std::int32_t userMatchAfterNext(Fixture* record) { return nextUserMatch(record, true); }
  int findTeamMatch(Fixture* record, std::int32_t team);
  int findMatchOnDate(Fixture* record, std::uint16_t date);
  void resetSearch() { dateCursor_ = 0; }
  std::int32_t lastOrderOnDate(std::uint16_t date) const;
  void currentDate(std::int32_t* month, std::int32_t* day, std::int32_t* yearOffset) const;
  std::int32_t currentPackedDate() const { return currentDate_; }
  // The key of the first match when the schedule was ordered.
  std::int32_t firstKey() const { return firstKey_; }
  std::int32_t pitchWear(std::int32_t team) const;
  void saveResults(TmControlImpl* control) const;

  // --- Results and tables ---
  void applyResult(Fixture* record, std::int32_t matchIndex, bool byUser);
  void tieInfo(Fixture* record, std::int32_t matchIndex);
  void tableInfo(Fixture* record);
  int leagueOrder(std::int32_t* out);
  // Stage 0 sorted: its team count, the user team's position and per
  // position the team with its won, drawn and lost counts (given twice).
  void standings(Standings* out);
  void leaguePosition(std::int32_t team, std::int32_t* position, std::int32_t* count);
  std::int32_t leader();
  std::int32_t userStageLeader();
  std::int32_t cupWinner(int competition) const;
  std::int32_t competitionWinner(int competition) const;
  void outlook(std::int32_t team, std::int32_t counts[6]);
  int buildRoundIndex(int competition);
  void clearRoundIndexes() { std::memset(rounds_, 0, sizeof rounds_); }
  const RoundIndex& roundIndex(int competition) const { return rounds_[competition]; }
  int roundResults(int competition, int entry, RoundResultRow* out, int room) const;
  void teamRows(int index, TeamSeasonStats* league, TeamSeasonStats* other) const;
  // The simulation: random goals by the two strengths, cup ties settled.
  void simulateMatch(SeasonMatch* m);
  // The same with its three draws given: goal counts r0 and r1 (0-4) and a (0-99).
  void simulateWith(SeasonMatch* m, int r0, int r1, int a);
  void drawPenalties(MatchResult* r);
  void setStrengthOverride(std::int32_t v, std::int32_t a, std::int32_t b) {
    strength_[0] = v;
    strength_[1] = a;
    strength_[2] = b;
  }

  // --- Views ---
  std::int32_t matchCount() const { return matchCount_; }
  const SeasonMatch& match(int i) const { return matches_[i]; }
  SeasonMatch& matchAt(int i) { return matches_[i]; }
  std::int32_t scheduleMatch(int position) const { return schedule_[position].match; }
  std::int32_t position() const { return position_; }
  std::int32_t currentMatch() const { return current_; }
  bool seasonOver() const { return over_ != 0; }
  std::int32_t stageCount() const { return stageCount_; }
  Stage& stage(int i) { return stages_[i]; }
  const Stage& stage(int i) const { return stages_[i]; }
  std::int32_t teamCount() const { return teamCount_; }
  std::int32_t team(int i) const { return teams_[i]; }
  const CompetitionProgress& progress(int c) const { return progress_[c]; }
  std::int32_t userStage() const { return userStage_; }
  bool replaying() const { return replaying_ != 0; }
  // The user team's entry in the team list, and its season summary (filled at
  // the end of a career season).
  std::int32_t userTeamIndex() const { return userTeamIndex_; }
  std::int32_t userTeam() const { return controlledCount_ > 0 ? controlled_[0] : 0; }
  SeasonSummary& summary() { return summary_; }

 private:
  friend class SeasonBuilder;
  void build(TmControlImpl* control);
  void orderSchedule();
  void setCurrent();
  void injuryRecovery();
  void fillRecord(Fixture* f, const SeasonMatch& m) const;
  int stageOf(int competition, int group) const;
  int teamIndex(std::int32_t team) const;
  void addTeam(std::int32_t team);
  bool isControlled(std::int32_t team) const;
  void markUserMatches(SeasonMatch* m);
  void assignStageTeams(int stageIndex);
  void setResultCode(SeasonMatch* m) const;
  void decideAggregate(SeasonMatch* m, bool drawPens);
  void updateTables(const SeasonMatch& m);
  void recordInStage(const SeasonMatch& m, const Fixture& f);
  void markTieWinner(const SeasonMatch& m);
  void processCompleted();
  void advance(const SeasonMatch& m);
  void replayLog(TmControlImpl* control);

  std::int32_t over_ = 0;
  std::int32_t matchCount_ = 0;
  SeasonMatch matches_[MAX_MATCHES];
  struct ScheduleEntry {
    std::int32_t key;
    std::int32_t match;
  } schedule_[MAX_MATCHES];
  std::int32_t searchCursor_ = 0, current_ = -1, position_ = 0, dateCursor_ = 0, cleared_ = 0;
  std::int32_t firstKey_ = 0;
  std::int32_t currentMonth_ = 0, currentDay_ = 0, currentYear_ = 0, currentDate_ = 0;
  std::int32_t lastRecoveryDay_ = 0;
  std::uint8_t replaying_ = 0;
  std::int32_t stageCount_ = 0;
  Stage stages_[MAX_STAGES];
  std::int32_t stageCursor_ = 0, userStage_ = 0;
  RoundIndex rounds_[MAX_COMPETITIONS];
  std::int32_t teamCount_ = 0, userTeamIndex_ = 0;
  std::int32_t teams_[MAX_TEAMS];
  std::uint8_t wear_[MAX_TEAMS];
  TeamSeasonStats league_[MAX_TEAMS];
  TeamSeasonStats other_[MAX_TEAMS];
  SeasonSummary summary_;
  std::uint8_t controlledCount_ = 0;
  std::int32_t controlled_[8];
  std::uint8_t competitionCount_ = 0;
  std::int32_t entries_[MAX_COMPETITIONS], secondScript_[MAX_COMPETITIONS];
  std::int32_t strength_[3];
  std::uint8_t progressCount_ = 0;
  CompetitionProgress progress_[MAX_COMPETITIONS];
  std::int32_t simulated_ = 0, stopOrder_ = 0, lastOrder_ = 0;
  bool built_ = false;
};

}  // namespace TM
