// The career: the manager's side of a club run over many seasons (prestige,
// weekly budget, training squad and the season record) and the objectives
// engine that draws six objectives each season and judges them at its end.
#pragma once

#include <cstdint>

#include "competitions/tm_season.h"

namespace TM {

class CareerTransferImpl;

// One objective of a season (18 bytes in the record).
struct CareerObjective {
  std::uint8_t kind = 0;
  std::uint8_t objectiveClass = 0;  // 2 major, 1 minor, 0 penalty
  std::uint16_t mask = 0;           // 0: acceptable whatever the situation
  std::int16_t points = 0;
  std::uint8_t type = 0;  // 1 a flag, 2 with a target
  std::uint8_t mode = 0;  // 0 overall, 1 to be drawn, 2 home, 3 away
  std::uint8_t counter = 0;
  std::uint8_t target = 0;
  std::uint8_t textIndex = 0;  // 0 overall, 1 home, 2 away wording
  std::uint8_t status = 0;     // 0 pending, 1 failed, 2 met
  std::uint16_t text[3] = {};
};

struct CareerBonus {
  std::uint8_t kind = 0;
  std::int16_t points = 0;
  std::uint16_t text = 0;
};

// The season record (1620 bytes when saved).
struct CareerRecord {
  static constexpr int BYTES = 1620;
  static constexpr int OBJECTIVES = 8, BONUSES = 8;
  std::uint8_t state = 0;  // 0 to draw, 1 running, 2 ended
  std::uint8_t lastResult = 0;
  std::uint8_t rounds = 0, roundIndex = 0;
  std::int16_t target = 0, achieved = 0, seasonGain = 0;
  std::uint8_t teamPrestige = 0, position = 0, teamCount = 0, division = 0, changed = 0;
  std::uint8_t seasonsCompleted = 0, prestigeLevel = 0, objectivesMet = 0;
  std::int32_t userTeam = 0, leagueId = 0;
  std::int32_t expectedBand = 0, teamClass = 0, lastBand = 0, bottomHalf = 0;
  std::int32_t europe = 0, league39 = 0, league83 = 0, objective8Drawn = 0, objective9Drawn = 0;
  // The competition control's career calendar, in bytes 52-54 (otherwise
  // unused), so a career saved in its pre-season or at a season end goes on
  // from the same week when resumed.
  static constexpr std::uint8_t CALENDAR_PRESEASON = 1, CALENDAR_SEASON_ENDED = 2, CALENDAR_NO_DATE = 4;
  std::uint16_t calendarDate = 0;  // the career date (packed)
  std::uint8_t calendarFlags = 0;
  std::uint8_t objectiveCount = 0;
  CareerObjective objectives[OBJECTIVES];
  std::uint8_t bonusCount = 0;
  CareerBonus bonuses[BONUSES];
  SeasonSummary summary{}, previous{};

  void write(std::uint8_t* out) const;
  // Counts beyond the room are cut to it.
  void read(const std::uint8_t* in);
};

// The weekly training choices (3904 bytes when saved).
struct CareerTraining {
  static constexpr int BYTES = 3904;
  static constexpr int TRAINEES = 40;
  struct Trainee {
    std::int32_t playerId = 0, anyFocus = 0;
    std::int32_t focus[3] = {};      // 0 none, else a growth kind
    std::int32_t focusCost[3] = {};  // by the player's rating class
  };
  std::int32_t count = 0;
  Trainee trainees[TRAINEES];
  std::int32_t lastIntensity = 0, intensity = 0;
  std::int32_t intensityCost[4] = {};
  std::int32_t weeksAt1 = 0, weeksAt3 = 0;

  void write(std::uint8_t* out) const;
  void read(const std::uint8_t* in);
};

// The objectives engine.
class CareerContractImpl {
 public:
  static constexpr int TEMPLATES = 24;
  // The template of a kind (0-23).
  static const CareerObjective& objectiveTemplate(int kind);
  // Six objectives for the season; nothing unless the record waits for them.
  void drawObjectives(CareerRecord* record);
  // Judges the pending objectives on the record's season summary and
  // rebuilds the bonuses.
  void evaluate(CareerRecord* record);
  // The target of a kind with a target in a league for a band (0 top third).
  static std::uint8_t targetFor(int kind, std::int32_t league, int band);
  // Whether an objective's condition holds on a summary.
  static bool holds(const CareerObjective& objective, const SeasonSummary& summary);

 private:
  int pick(CareerRecord* record, int objectiveClass);
  void prepare(const CareerRecord& record, CareerObjective* objective);
  std::uint8_t roundIndex_ = 0, rounds_ = 0;
  std::int32_t drawnCount_ = 0;
  std::int32_t drawn_[32] = {};
};

class CareerManagerImpl {
 public:
  // The career's parts of the season block: bytes 9460 to 15059.
  static constexpr int BLOCK_START = 9460;
  static constexpr int BLOCK_END = 15060;
  static constexpr int NAME_AT = 9504;
  static constexpr int NAME_BYTES = 32;
  static constexpr int RECORD_AT = NAME_AT + NAME_BYTES;
  static constexpr int TRAINING_AT = RECORD_AT + CareerRecord::BYTES;
  static constexpr int LEVELS = 11;

  void begin(std::int32_t competition, std::int32_t team);
  void setDivisionInfo(std::int32_t division, std::int32_t changed, std::int32_t position, std::int32_t count);
  void seasonSetup();
  void keepSeasonSummary(const SeasonSummary& summary);
  void seasonEnd();
  void weeklyReset();
  std::int32_t trainingCost() const;
  void weeklyTraining();
  // Kind 0 sets the intensity, kind 1 every trainee's three focuses and their
  // costs; the remaining budget follows. Returns the new focus costs (kind 1).
  std::int32_t setIntensity(std::int32_t intensity);
  std::int32_t setFocuses(const std::int32_t focus[3], const std::int32_t cost[3]);
  // Each trainee's own three focuses (focus[i] for trainee i, the first count
  // trainees; the others keep theirs) at their own costs; the remaining
  // budget gets the old costs back and pays the new. Returns the new total.
  std::int32_t setTraineeFocuses(const std::int32_t (*focus)[3], int count);
  void spend(std::int32_t amount) { remaining_ -= amount; }
  void addMatchCredit(std::int32_t points) { matchCredit_ += points; }
  void addTrainee(std::int32_t playerId);
  void removeTrainee(std::int32_t playerId);
  void setManagerName(const char* name);
  void save(std::uint8_t* block) const;
  void restore(const std::uint8_t* block);
  void clear();

  // The objectives of the season through the engine.
  void objectiveDraw(CareerContractImpl* contract) { contract->drawObjectives(&record_); }
  void evaluate(CareerContractImpl* contract) { contract->evaluate(&record_); }

  // The prestige level of a number of points and its weekly budget.
  static std::int32_t levelOf(std::int32_t points);
  static std::int32_t weeklyBudgetOf(std::int32_t level) { return 1000 + 500 * level; }
  // The three focus costs of a player of a card rating.
  static void focusCosts(std::int32_t rating, std::int32_t out[3]);

  std::int32_t division() const { return record_.division; }
  std::int32_t position() const { return record_.position; }
  std::int32_t userTeam() const { return userTeam_; }
  std::int32_t leagueId() const { return leagueId_; }
  std::int32_t seasonsCompleted() const { return seasonsCompleted_; }
  std::int32_t teamPrestige() const { return teamPrestige_; }
  std::int32_t prestigePoints() const { return prestigePoints_; }
  std::int32_t prestigeLevel() const { return prestigeLevel_; }
  std::int32_t weeklyBudget() const { return weeklyBudget_; }
  std::int32_t weekBudget() const { return weekBudget_; }
  std::int32_t remaining() const { return remaining_; }
  const char* managerName() const { return name_; }
  CareerRecord& record() { return record_; }
  CareerTraining& training() { return training_; }

  // Sets the prestige points and the level and budgets that follow.
  void setPrestige(std::int32_t points);

 private:
  void buildTrainingSquad();
  void setIntensityCosts();
  std::int32_t focusTotal() const;

  std::int32_t userTeam_ = 0, leagueId_ = 0, seasonsCompleted_ = 0, teamPrestige_ = 0;
  std::int32_t prestigePoints_ = 0, prestigeLevel_ = 0, reserved_ = 0;
  std::int32_t weeklyBudget_ = 0, weekBudget_ = 0, remaining_ = 0, matchCredit_ = 0;
  char name_[NAME_BYTES] = "Manager";  // the front end sets the user's
  CareerRecord record_;
  CareerTraining training_;
};

// The transfer part's money for the season: by the team's prestige, the
// manager's prestige level and the league.
void careerTransferMoney(const CareerManagerImpl& career, CareerTransferImpl* transfers);

}  // namespace TM
