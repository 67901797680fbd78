// The manager mode's simulated match: two sides made from their line-ups
// (zone strengths, player entries, the simulation data of goals, cards and
// injuries), then one step that turns them into timed events, scorers,
// assists, minutes and ratings. Every draw comes from the platform generator,
// seeded when the match is made, so a match is a pure function of the
// database state it was made from.
#pragma once

#include <cstdint>

namespace LDM {
class Player;
class TeamManager;
}  // namespace LDM

namespace LUDO {

constexpr int MINUTES = 90;
constexpr int ENTRIES = 16;
constexpr int STARTERS = 11;
constexpr std::int32_t NOT_ON = 120;  // minute on of a substitute not yet used

// Zones and the categories in them, home zones and zone weights.
bool inZone(std::int32_t zone, std::int32_t category);
std::int32_t homeZone(std::int32_t category);
std::int32_t zoneWeight(std::int32_t category, std::int32_t zone);
std::int32_t minuteBand(std::int32_t minute);

// The process's pool of minutes 0-89.
void resetMinutes();
std::int32_t pickMinute(std::int32_t band);

// Removes the first occurrence of player from the id list (count falls by one).
void removeFromList(std::int32_t player, std::int32_t* list, std::int32_t* count);

class PlayerSpan {
 public:
  static constexpr int ROOM = 80;
  void clear() { count_ = 0; }
  bool push(LDM::Player* p);
  LDM::Player* at(int i) const { return i >= 0 && i < count_ ? players_[i] : nullptr; }
  int count() const { return count_; }
  // Highest key first: 0 id, 1 fatigue, 2 fatigue - stamina + 100, 3 rating
  // at his line-up place + fatigue - 100, 4 shotaccuracy + passing, 5
  // passing, 6 overall, 7 shotaccuracy.
  void sort(int kind);
  static std::int32_t key(LDM::Player* p, int kind);

 private:
  LDM::Player* players_[ROOM] = {};
  int count_ = 0;
};

class PlayerFilterList {
 public:
  static constexpr int ROOM = 80;
  void clear() { count_ = filtered_ = filterCount_ = 0; }
  bool add(LDM::Player* p);
  void setFilter(std::int32_t value);
  // Keeps the players whose preferred position (kind 0 the first, 1 and 2
  // the second) lies in a filter category.
  int filter(int kind);
  LDM::Player* filtered(int i) const { return i >= 0 && i < filtered_ ? kept_[i] : nullptr; }
  int filteredCount() const { return filtered_; }

 private:
  LDM::Player* players_[ROOM] = {};
  LDM::Player* kept_[ROOM] = {};
  std::int32_t filters_[8] = {};
  int count_ = 0, filtered_ = 0, filterCount_ = 0;
};

struct PlayerEntry {
  float rating = 0.0f;
  std::int32_t category = 16;
  std::int32_t playerId = 0;  // 0: empty
  std::int32_t homeZone = 9;
  std::int32_t yellow = 0, red = 0;
  std::int32_t minutesPlayed = 0;
  std::int32_t minuteOn = 0;
};

struct EventEntry {
  std::int32_t player = -1, minute = -1, kind = -1, extra = -1;
};

class EventList {
 public:
  EventList() = default;
  ~EventList() { release(); }
  EventList(const EventList&) = delete;
  EventList& operator=(const EventList&) = delete;
  // Storage for count entries, every word -1; false when refused.
  bool allocate(const char* tag, std::int32_t count);
  void release();
  std::int32_t count = 0;
  std::int32_t converted = 0;
  EventEntry* entries = nullptr;
  EventEntry& operator[](std::int32_t i) { return entries[i]; }
  const EventEntry& operator[](std::int32_t i) const { return entries[i]; }
  // The owner of the first entry at the minute; 0 when none.
  std::int32_t ownerAt(std::int32_t minute) const;
};

struct SimdataBase {
  std::int32_t goalsA = 0, goalsB = 0;
  std::int32_t yellow[3] = {};
  std::int32_t red[3] = {};
  std::int32_t goals[99] = {};
  std::int32_t goalCount = 0;
  std::int32_t injured[16] = {};
  std::int32_t injuredCount = 0;
};

class LudoSimGameDetail {
 public:
  explicit LudoSimGameDetail(std::int32_t teamId);
  ~LudoSimGameDetail();
  LudoSimGameDetail(const LudoSimGameDetail&) = delete;
  LudoSimGameDetail& operator=(const LudoSimGameDetail&) = delete;

  bool onPitch(std::int32_t player, std::int32_t minute) const;
  int lineCandidates(int group, std::int32_t* out) const;
  int groupCandidates(int group, std::int32_t minute, std::int32_t* out) const;
  int firstInZone(std::int32_t zone, std::int32_t minute, std::int32_t* out) const;
  int freeSubstitutes(std::int32_t* out) const;
  void bringOn(std::int32_t substitute, std::int32_t player, std::int32_t minute);
  // The entry of a player among all 16 (or the starters only), null when none.
  PlayerEntry* entryOf(std::int32_t player, bool startersOnly = false);
  const PlayerEntry* entryOf(std::int32_t player, bool startersOnly = false) const;
  // The side's player object of that id (null when the team has none).
  LDM::Player* player(std::int32_t id) const;
  std::int32_t attribute(std::int32_t player, const char* name) const;

  LDM::TeamManager* manager = nullptr;
  LudoSimGameDetail* opponent = nullptr;
  std::int32_t strength[9] = {};
  PlayerEntry entry[ENTRIES];
  SimdataBase* simdata = nullptr;
  std::int32_t substitutions = 0;
  EventList goals, assists, injuries, reds, yellows, playersOff, subs, fouls, shots, corners, directKicks,
      indirectKicks, penalties, offsides, crosses, throughs;
  std::int32_t foulCount = 0, cautionFoulCount = 0, penaltiesConceded = 0;
};

// One record of the result table: rows of columns, every value a float
// (ids and counts are whole numbers).
struct ResultRecord {
  static constexpr int MAX_ROWS = 99, MAX_COLUMNS = 7;
  std::int32_t rows = 0, columns = 0;
  float values[MAX_ROWS * MAX_COLUMNS] = {};
  float at(int row, int column) const {
    return row >= 0 && row < rows && column >= 0 && column < columns ? values[row * columns + column] : 0.0f;
  }
};

enum ResultRecordIndex : int {
  RESULT_SCORE = 0,          // home goals, away goals, extra-time mode, match length
  RESULT_HOME_GOALS = 1,     // minute, kind, scorer, assist per goal
  RESULT_AWAY_GOALS = 2,
  RESULT_HOME_PLAYERS = 3,   // player, minute on, minutes played, rating, yellow, red, injured
  RESULT_AWAY_PLAYERS = 4,
  RESULT_RECORDS = 5,
};

class SimGame {
 public:
  virtual ~SimGame() = default;
  virtual void step() = 0;
};

class SimGameMatch : public SimGame {
 public:
  static constexpr std::uint32_t SEED = 4628648;
  // Makes both sides, prepares the match and runs its step once; null when
  // the heap refuses. A match whose sides or tables are absent is not usable
  // (usable() false) and holds an empty record.
  static SimGameMatch* create(std::int32_t homeTeamId, std::int32_t awayTeamId);
  static void destroy(SimGameMatch* match);
  SimGameMatch(std::int32_t homeTeamId, std::int32_t awayTeamId);
  ~SimGameMatch() override;
  SimGameMatch(const SimGameMatch&) = delete;
  SimGameMatch& operator=(const SimGameMatch&) = delete;

  void step() override;
  bool usable() const { return home_ && away_ && prepared_; }
  const ResultRecord* resultRecord(int i) const;
  LudoSimGameDetail* home() const { return home_; }
  LudoSimGameDetail* away() const { return away_; }
  std::int32_t extraTimeMode() const { return extraTime_; }
  void setExtraTimeMode(std::int32_t mode) { extraTime_ = mode; }
  std::int32_t matchLength() const;
  // Preparation alone (the constructor's), for tests that step by hand.
  void prepare();
  // Fills the result table from the sides (the step does it).
  void fillResults();

 private:
  std::int32_t homeId_, awayId_;
  LudoSimGameDetail* home_ = nullptr;
  LudoSimGameDetail* away_ = nullptr;
  std::int32_t extraTime_ = 0;
  std::int32_t reserved_ = 0;
  bool prepared_ = false;
  ResultRecord* results_ = nullptr;  // RESULT_RECORDS records
};

// The direct free kicks a side gets from its opponent's fouls: n / 3 + 1, none for none.
std::int32_t directFreeKicks(std::int32_t fouls);
// The goal-count rule of a side against its opponent.
std::int32_t goalCount(const LudoSimGameDetail& side, const LudoSimGameDetail& opponent);
// n picks of one card kind (red when red) for the side.
void pickCards(LudoSimGameDetail* side, int n, bool red);
void injurePlayers(LudoSimGameDetail* side);

}  // namespace LUDO
