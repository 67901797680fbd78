// The competition manager's one entry point, TM::CompetitionControl: the
// mode, the running competition and its id, fixtures, results, simulations,
// tables, the career's forwards, and saving and restoring the whole
// competition as a season block. Around every competition match the season
// is saved into the control state's log and deleted before the match, and
// rebuilt from its script after it (the log replays every result).
#pragma once

#include <cstdint>
#include <string>

#include "competitions/tm_career.h"
#include "competitions/tm_transfer.h"
#include "competitions/tm_control.h"
#include "competitions/tm_season.h"

namespace TM {

// The competition id of a match outside any competition.
constexpr std::int32_t COMPETITION_SINGLE_MATCH = 73;

// The season block: the payload of a career or tournament save.
struct SeasonBlock {
  static constexpr std::uint32_t SIZE = 290740;
  static constexpr int TRANSFER_MONEY_AT = 15060;
  // The running competition into a zero-filled block of SIZE bytes; false
  // (with a message) when no competition runs or a table does not fit.
  static bool write(std::uint8_t* block, std::uint32_t size);
  // Restores the competition and every table from a block; false (with a
  // message, everything as it was) when the block is refused.
  static bool read(const std::uint8_t* block, std::uint32_t size);
  // The reason the last write or read failed ("" after a success).
  static const std::string& lastError();
};

class CompetitionControl {
 public:
  static constexpr std::int32_t MODE_NONE = 0, MODE_SEASON = 1, MODE_CAREER = 2, MODE_TOURNAMENT = 3,
                                MODE_PRACTICE = 4, MODE_LINK = 5;
  static constexpr int BUILT_IN_NAMES = 20;

  // The singleton, constructed on first use (null when the heap is out).
  static CompetitionControl* instance();
  // Whether the singleton exists.
  static bool exists();
  // Ends the competition and destroys the manager's parts and singletons.
  void shutdown();

  // The front end's start and its return from a match.
  void markStarted() {}
  // Back from a match loop that ended with exitCode: the season rebuilt,
  // then the match's result and statistics stored (only after a match that
  // prepareMatch set up).
  void afterMatch(std::int32_t exitCode = 2);
  // The match about to start: its options and both teams from the database,
  // then the season logged and deleted until afterMatch.
  void prepareMatch();

  void setModeByName(const char* name);
  std::int32_t mode() const { return mode_; }
  const std::string& modeName() const { return modeName_; }

  // Starts a competition of key with the teams the users control (key 73: a
  // match outside any competition between the teams given).
  void start(std::int32_t key, const std::int32_t* teams, int count);
  void rollover();
  void end();
  // The season's results into the log and the season deleted (before a match).
  void beforeMatch();
  // The season built again from its script, replaying the log (after a match).
  void rebuildSeason();
  // The competition into a block of SeasonBlock::SIZE bytes; false (with a
  // message) when a table does not fit its room.
  bool save(std::uint8_t* block);
  // Refuses a block whose counts, ids or tables are out of range, with the
  // running competition left as it was; why says what was wrong.
  bool restore(const std::uint8_t* block, std::string* why = nullptr);

  // --- Fixtures and results ---
  std::int32_t nextFixture(Fixture* record, bool all);
  void submitUserResult(Fixture* record);
  std::int32_t simulationCount(std::int32_t order);
  std::int32_t simulateNext(Fixture* record, std::int32_t order);
  void simulateRest();
  void announceToday();
  void controlledPair(std::int32_t* home, std::int32_t* away) const;
  void scheduleInfo(Standings* out);
  int findFixtureOfTeam(Fixture* record, std::int32_t team);
  int findFixtureFrom(Fixture* record, std::int32_t team);
  int findFixtureOfTeamInStage(Fixture* record, std::int32_t team, std::int32_t stage);
  int findFixtureOnDateFrom(Fixture* record, std::uint16_t date);
  std::int32_t lastOrderOnDate(std::uint16_t date) const;
  std::int32_t seasonDate() const;
  // The season's current day and month (0-based) and year offset.
  void currentDate(std::int32_t* day, std::int32_t* month, std::int32_t* yearOffset) const;
  std::int32_t pitchWear(std::int32_t team) const;
  void outlook(std::int32_t team, std::int32_t counts[6]);
  std::int32_t stageLeader();
  std::int32_t clearRoundIndex();
  int buildRoundIndex(int competition);
  std::int32_t roundEntryKind(int competition, int entry) const;
  std::int32_t roundEntryTeamCount(int competition, int entry) const;
  void roundTableRow(int competition, int entry, int row, TeamSeasonStats* out);
  int roundResults(int competition, int entry, RoundResultRow* out, int room) const;
  void setStrengthOverride(std::int32_t value, std::int32_t a, std::int32_t b);
  int leagueTeams(std::int32_t* out);
  std::int32_t transferWindowOpen() const;

  // --- The control state ---
  std::int32_t competitionId() const { return state_ ? state_->competitionId : 0; }
  std::int32_t seasonCount() const { return state_ ? state_->seasonsPlayed : 0; }
  std::int32_t firstTeam() const { return state_ && state_->controlledCount > 0 ? state_->controlled[0] : 0; }
  bool isUserTeam(std::int32_t team) const { return state_ && state_->isUserTeam(team); }
  std::int32_t controlledCount() const { return state_ ? state_->controlledCount : 0; }
  void controlledTeams(std::int32_t out[8]) const;
  std::int32_t competitionCount() const { return state_ ? state_->competitionCount : 0; }
  std::int32_t competitionWinner(int i) const;
  std::int32_t firstGame() const { return firstGame_; }
  bool started() const { return started_ != 0; }

  // Ids 201 to 230: the built-in text key ("$n"), nothing when the id has
  // none; other ids: the league's name from the database.
  void competitionName(std::string* out, std::int32_t id) const;
  static int builtInNameCount() { return BUILT_IN_NAMES; }
  // Entry i: its competition id and text key.
  static std::int32_t builtInName(int i, const char** key = nullptr);

  // --- The career's forwards ---
  // After the last match of a career season: the control state's season over.
  // The training centre's step: with advance the career date moves on a
  // week (in the pre-season, the calendar too). Returns the weeks left to the
  // next user match (in the pre-season, to the season's first match).
  std::int32_t advanceWeek(bool advance);
  // After the last match of a career season: the career date steps back to
  // the pre-season, the control state's season over, the objectives judged
  // and the manager's season ended.
  void seasonEnd();
  std::int32_t seasonEnded() const { return seasonEnded_; }
  // A week of the career: training, the week's budget and the clubs'
  // interest; with walk the season also walks to the next user match.
  void weeklyStep(bool walk = false);
  // 0 outside a competition, 1 outside a career, 3 when no user match follows
  // the next one, 2 when weeks separate the season's date from it, else 1.
  std::int32_t careerStatus();
  // The front end's step after a match: the next screen ("" for none).
  const char* afterMatchScreen();
  const char* nextScreen() const { return nextScreen_; }
  std::int32_t careerDate() const { return careerDate_; }
  bool preSeason() const { return preSeason_ != 0; }
  void setManagerName(const char* name);
  std::int32_t transferMoney() const { return transfers_.money; }
  CareerManagerImpl& career() { return career_; }
  CareerTransferImpl& transfers() { return transfers_; }
  // Moves a player from one team to another for a fee, keeping the user
  // club's squad list, money and training squad in step.
  void loadSquadState(std::int32_t playerId, std::int32_t fromTeam, std::int32_t toTeam, std::int32_t fee);

  // The parts, for the database bridge and the tests.
  Season* season() { return season_; }
  TmControlImpl* state() { return state_; }

 private:
  template <class T>
  friend T* createTagged(T*&, const char*);
  template <class T>
  friend void destroyTagged(T*&);
  CompetitionControl();
  ~CompetitionControl();
  void deleteSeason();
  void resetCalendar();
  // The career calendar into the career's season record before a save, and
  // back from it after a restore.
  void keepCalendar();
  void takeCalendar();
  // Before a career match: 2 when no user match follows the next one, 1 when
  // weeks lie between the season's date and it, else 0.
  std::int32_t matchStatus();
  void clearTicker();

  Season* season_ = nullptr;
  TmControlImpl* state_ = nullptr;
  CareerManagerImpl career_;
  CareerContractImpl contract_;
  CareerTransferImpl transfers_;
  std::int32_t started_ = 0;
  std::uint8_t seasonsCounter_ = 0;
  std::int32_t careerDate_ = -1, careerStatus_ = 0, weeks_[4] = {};
  std::uint8_t currentDay_ = 0, currentMonth_ = 0, currentYear_ = 0;
  std::int32_t preSeason_ = 0, seasonEnded_ = 0;
  std::int32_t firstGame_ = 0;
  std::int32_t mode_ = MODE_NONE;
  std::string modeName_;
  std::int32_t simulated_ = 0, simulationOrder_ = 0, stopOrder_ = 0;
  bool matchPending_ = false;
  const char* nextScreen_ = "";
};

// Resets the competition options of a single match to the defaults every
// match starts from (TMMATCH_storeOptionDefaults).
void resetSingleMatchOptions();

}  // namespace TM
