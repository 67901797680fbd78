// The manager mode's players, teams and leagues. A player's age, attributes,
// salary and contract are computed on demand from his fixed "players" row,
// the mode's clock ("jgamesystem"), the mode's stored values and the tuning
// tables; nothing is cached across objects.
#pragma once

#include <cstdint>

namespace LDM {

// The attributes in the order of the position weights and move bonuses.
constexpr int ATTRIBUTE_COUNT = 25;
extern const char* const kAttributeNames[ATTRIBUTE_COUNT];
// Index 0-24 of an attribute name, -1 for any other name.
int attributeIndex(const char* name);
// x rounded to the nearest integer (halves away from zero are to even, as the
// platform rounds), for values of either sign.
std::int32_t roundToInt(float x);

// While one lives, the computed attributes and overalls of players are kept
// by player and reused: for a stretch of work that changes none of the rows
// they come from (a simulated match's making and step).
class ValueMemo {
 public:
  ValueMemo();
  ~ValueMemo();
  ValueMemo(const ValueMemo&) = delete;
  ValueMemo& operator=(const ValueMemo&) = delete;
};

class Player {
 public:
  // A user-team player, a player of a manager-mode league or any other
  // player, by the team he plays for; null when the heap refuses.
  static Player* create(std::int32_t teamId, std::int32_t playerId);
  static void destroy(Player* player);
  virtual ~Player() = default;
  virtual void idle() {}
  // The attribute as the mode sees it: the raw column for a plain player,
  // the value at his age for the others.
  virtual std::int32_t attribute(const char* name);
  // The attribute for an age factor (plain players ignore it).
  virtual std::int32_t attributeAt(const char* name, float ageFactor);
  virtual void updateContract() {}

  std::int32_t teamId() const { return teamId_; }
  std::int32_t playerId() const { return playerId_; }

  std::int32_t raw(const char* name) const;
  std::int32_t linkValue(const char* name) const;
  std::int32_t leagueValue(const char* name) const;
  bool setLeagueValue(const char* name, std::int32_t value) const;
  // "_salary", "_transfermoney", "_contractmoney", "_contractyear"; any
  // other name reads 0 and writes nothing.
  std::int32_t cached(const char* name) const;
  void setCached(const char* name, std::int32_t value);

  // The fixed personal number (the player generator's first output after
  // seeding it with the player id).
  std::uint32_t personalNumber() const;
  // agerate2 + 5 x agerate1 - 6.
  std::int32_t ageGroup() const;
  std::int32_t age() const;
  std::int32_t fit(std::int32_t category) const;
  std::int32_t positionRating(std::int32_t category);
  std::int32_t ratingWithFit(std::int32_t category, std::int32_t fit);
  std::int32_t overall();
  std::int32_t salary(std::int32_t overall);
  std::int32_t contractYears(std::int32_t overall);
  std::int32_t contractMoney();

 protected:
  Player(std::int32_t teamId, std::int32_t playerId) : teamId_(teamId), playerId_(playerId) {}
  std::int32_t leagueAttribute(const char* name, float x) const;
  std::int32_t computeOverall();

  std::int32_t teamId_;
  std::int32_t playerId_;
  std::int32_t salary_ = 0;
  std::int32_t transferMoney_ = 0;
  std::int32_t contractMoney_ = 0;
  std::int32_t contractYear_ = 0;
};

// A player of a manager-mode league.
class PlayeLeague : public Player {
 public:
  PlayeLeague(std::int32_t teamId, std::int32_t playerId) : Player(teamId, playerId) {}
  std::int32_t attribute(const char* name) override;
  std::int32_t attributeAt(const char* name, float ageFactor) override;
  void updateContract() override;

 private:
  std::int32_t computeAttribute(const char* name);
};

// A player of the user's team: the league value plus his stored offset.
class PlayerUser : public PlayeLeague {
 public:
  PlayerUser(std::int32_t teamId, std::int32_t playerId) : PlayeLeague(teamId, playerId) {}
  std::int32_t attributeAt(const char* name, float ageFactor) override;
  void updateContract() override;
};

class Team {
 public:
  static constexpr int MAX_PLAYERS = 40;
  // A TeamUser when the team plays in the user team's league; null when the
  // heap refuses. The players are loaded at once.
  static Team* create(std::int32_t teamId);
  // Always the plain kind.
  static Team* createPlain(std::int32_t teamId);
  static void destroy(Team* team);
  virtual ~Team();
  virtual void idle() {}

  std::int32_t teamId() const { return teamId_; }
  std::int32_t playerCount() const { return count_; }
  // The player of that id; the first player when the team has no such one
  // (null for a team without players).
  Player* playerById(std::int32_t playerId);
  // Null past the player count.
  Player* playerAt(std::int32_t index);
  std::int32_t userValue(const char* name) const;
  // 2 x teams - 2 of the team's league.
  std::int32_t gamesPerSeason() const;
  void loadPlayers();

 protected:
  explicit Team(std::int32_t teamId) : teamId_(teamId) {}
  std::int32_t teamId_;
  std::int32_t reserved_ = 0;
  Player* players_[MAX_PLAYERS] = {};
  std::int32_t count_ = 0;
};

class TeamUser : public Team {
 public:
  explicit TeamUser(std::int32_t teamId) : Team(teamId) {}
};

class League {
 public:
  static constexpr int MAX_TEAMS = 24;
  explicit League(std::int32_t leagueId);
  ~League();
  League(const League&) = delete;
  League& operator=(const League&) = delete;
  std::int32_t teamCount() const { return count_; }
  Team* teamAt(std::int32_t i) const { return i >= 0 && i < count_ ? teams_[i] : nullptr; }
  std::int32_t gamesPerSeason() const { return 2 * count_ - 2; }

 private:
  std::int32_t leagueId_;
  Team* teams_[MAX_TEAMS] = {};
  std::int32_t count_ = 0;
};

}  // namespace LDM
