// The competitions' doorway to the game database: every lasting state of
// players and teams (statistics, growth, suspensions, injuries, morale) lives
// in database rows, and TM::DebugDB reads and updates them. It keeps no state
// of its own.
#pragma once

#include <cstdint>
#include <string>

namespace DB::PELUX {
class AttributeOp;
}

namespace TM {

struct SquadEntry;
struct SquadList;

// A player side by side: index 0 the position rating, 1-18 the attributes
// (aggression, awareness, balance, ballcontrol, dribbling, heading, longballs,
// marking, pace, passing, reflexes, rushing, shotaccuracy, shotpower, stamina,
// strength, tackling, throwing), 19 fatigue, 20 its rest, 21 match rating,
// 22 morale, 24 and 25 the derived ratings, 26 growth status, 27 age, 28 star
// class, 29 growth potential, 30 handling. The word past the end is scratch
// for the rating helpers, which take 32 words.
struct PlayerCard {
  static constexpr int SIZE = 31;
  std::int32_t v[SIZE + 1] = {};
};

// For each card index, the progress towards its next growth step in percent.
struct GrowthProgress {
  std::int32_t v[PlayerCard::SIZE] = {};
};

// The result block of a fixture that was simulated.
struct FixtureResult {
  std::int32_t homeTeamId = 0, awayTeamId = 0, homeScore = 0, awayScore = 0;
};

// One player's match, as written into his statistics rows.
struct PlayerMatchRecord {
  std::int32_t playerId = 0;
  std::int32_t goals = 0;
  std::int32_t assists = 0;
  std::int32_t attemptedTackles = 0;
  std::int32_t redCards = 0;
  std::int32_t yellowCards = 0;
  std::int32_t fatigue = 0;
  std::int32_t injuryType = 0;
  std::int32_t injuryDaysOut = 0;
  std::int32_t minutesOnPitch = 0;
  std::int32_t passAttempts = 0;
  std::int32_t morale = 0;
  std::int32_t shots = 0;
  std::int32_t shotsOnTarget = 0;
  std::int32_t successfulPasses = 0;
  std::int32_t successfulTackles = 0;
  std::int32_t matchRating = 0;
};

// One side's match, one field per column of "teamstats".
struct TeamMatchRecord {
  std::int32_t teamId = 0;
  std::int32_t awayGamesLost = 0, awayGamesTied = 0, awayGamesWon = 0;
  std::int32_t awayGoalsConceded = 0, awayGoalsScored = 0;
  std::int32_t cleanSheets = 0, cornersWon = 0, fouls = 0, foulsWon = 0;
  std::int32_t homeGamesLost = 0, homeGamesTied = 0, homeGamesWon = 0;
  std::int32_t homeGoalsConceded = 0, homeGoalsScored = 0;
  std::int32_t offsides = 0, possession = 0, redCards = 0, savesMade = 0, yellowCards = 0;
};

// Cards, goals and injuries entered for a match in place of playing it (the
// front end's development screen), per side at most PLAYERS players.
struct DebugMatchReport {
  static constexpr int PLAYERS = 32;
  struct Side {
    std::int32_t count = 0;
    std::int32_t playerIds[PLAYERS] = {};
    // card 1 a booking, 2 a sending-off; goals a signed byte; injury the
    // days out (0 none).
    std::uint8_t card[PLAYERS] = {}, goals[PLAYERS] = {}, injury[PLAYERS] = {};
  };
  Side sides[2];
};

class DebugDB {
 public:
  static DebugDB* instance();
  void refreshTeams();

  // The mean "_overall" of the team's 11 best linked players (all of them
  // when fewer); 0 for a team without players or without a database. The
  // second argument is carried as the bridge takes it.
  std::int32_t teamRating(std::int32_t team, std::int32_t flag);
  // The teams of a league ("leagueteamlinks" in row order, or by
  // "_teamname15" when asked), at most room; 0 for an unknown league.
  int leagueTeams(std::int32_t league, std::int32_t* out, int room, bool sortByName = false);
  // The same for callers that hold a DbHelper (tmdb_setup.h).
  int teamsOfLeague(std::int32_t league, std::int32_t* out, int room, bool sortByName) {
    return leagueTeams(league, out, room, sortByName);
  }
  // The team's name of at most 15 characters; empty when unknown.
  std::string teamName(std::int32_t team);
  // The player's "_fullname"; empty without a "players" row.
  std::string playerFullName(std::int32_t playerId);
  // Invents believable statistics for a simulated fixture (cards, injuries,
  // minutes, ratings, morale, fatigue, shots, passes, tackles, goals and
  // assists for every player, the team counters) from random stream 0 and
  // writes them as a played match's are written. Nothing while the events'
  // statistics-off bit (debug bit 0) is set.
  void simulateFixtureStats(const FixtureResult& result);
  // The number of n draws r of stream 0 with r % 100 <= p.
  std::int32_t countSuccesses(std::int32_t n, std::int32_t p);
  // A morale change from a result (lead = own - other goals, deficit = other - own).
  std::int32_t moraleSwing(std::int32_t lead, std::int32_t deficit);

  // --- Writers ---------------------------------------------------------------
  // Runs the chain over the rows of table whose first key column equals key;
  // when there is none, first adds one (its other columns at their lowest
  // values, further key columns 0). False without the table or when a change
  // was refused.
  bool updateCursor(const char* table, const char* keyColumn, std::int32_t key, DB::PELUX::AttributeOp* chain);
  // Adds a side's match to the team's "teamstats" row.
  void addTeamStats(const TeamMatchRecord& r);
  // Adds a player's match to his "playerstats" and "playerstasis" rows;
  // nothing for a player who did not play. A yellow card that reaches the
  // competition's yellow limit becomes a red card (a suspension).
  void addPlayerMatchStats(const PlayerMatchRecord& r);
  // Writes an entered report into the statistics: goals above 0 added, a
  // booking or sending-off counted (a sending-off suspends for one match),
  // an injury's days out set; players of id 0 and rows past the count skipped.
  void applyMatchReport(const DebugMatchReport& report);
  // Counts one served match off the suspension of every player of the team
  // (never below 0).
  void serveSuspensions(std::int32_t teamId);

  // --- Reads -----------------------------------------------------------------
  // The rating blended with the player's stored average over his games.
  std::int32_t averageRating(std::int32_t playerId, std::int32_t rating);
  // A side's possession percentage blended with the running mean of the
  // team's "teamstats" row.
  std::int32_t blendedPossession(std::int32_t teamId, std::int32_t possession);
  // 1 when the player is injured: days and type from his first "playerstasis" row.
  int injuryOf(std::int32_t playerId, std::int32_t* days, std::int32_t* type);
  // "contractstatus" when the player has exactly one "playergrowth" row, else 0.
  std::int32_t contractStatusOf(std::int32_t playerId);
  // "fatigue" when the player has exactly one "playerstats" row, else 0.
  std::int32_t fatigueOf(std::int32_t playerId);
  // "teamprestige" (times 10 when asked) of the team's only "teams" row, else 0.
  std::int32_t teamPrestige(std::int32_t teamId, bool timesTen);

  // The starting energy of the player in a roster slot, 0.0-1.0, from the
  // fatigue the team set-up gave him.
  float playerEnergy(int side, int slot);

  // --- Player cards and squads ------------------------------------------------
  // The card of a player from his "players" row and his statistics (and his
  // growth progress when asked); nothing changes without a "players" row.
  // cleared, when given, is only cleared.
  void readPlayerStats(std::int32_t playerId, PlayerCard* card, PlayerCard* cleared, GrowthProgress* progress);
  // Growth status, position rating, derived ratings, star class and (when
  // asked) growth progress of a card whose attributes, age and potential are set.
  void finishPlayerCard(std::int32_t playerId, std::int32_t position, PlayerCard* card, PlayerCard* cleared,
                        GrowthProgress* progress);
  // The team's linked players (at most the list's room, reported once when
  // more) with their cards, values and contract statuses; teamId is set.
  void readSquad(SquadList* list);
  // The squad numbers of a player linked to a team, as readSquad lists him
  // (bid fields cleared, contract status untouched); false without the link.
  bool takeCard(std::int32_t teamId, SquadEntry* entry);
  // One squad entry from the player's card and his link's position and shirt.
  void fillSquadEntry(std::int32_t playerId, std::int32_t position, std::int32_t shirtNumber, SquadEntry* entry);
  // The market value of a player of an overall rating at a position.
  static std::int32_t playerValue(std::int32_t overall, std::int32_t position);
  // The star-class amount of a star class 0-10 (100 outside).
  static std::int32_t classAmount(std::int32_t starClass);
  // Stored statuses where the database has them, else 2, or for up to four
  // outfield players not above the squad's three-quarter rating 3 or 2 by
  // lot (stream 2, seeded by the date and the team). Writes nothing.
  void assignContractStatuses(SquadList* list);
  // Stores the status in the player's "playergrowth" rows (adding one first).
  void setContractStatus(std::int32_t playerId, std::int32_t status);
  // The (oldTeamId, playerId) link goes to newTeamId at position 33.
  void moveToTeam(std::int32_t oldTeamId, std::int32_t playerId, std::int32_t newTeamId);

  // --- Growth ----------------------------------------------------------------
  static constexpr int GROWTH_GROUPS = 8;
  // The counters heading, passing, shooting, sprints, tackling, technique,
  // gkagility, gkskill: stored, or the same random ones all day without a row.
  void growthCounters(std::int32_t playerId, std::int32_t out[GROWTH_GROUPS]);
  void setGrowthCounters(std::int32_t playerId, const std::int32_t counters[GROWTH_GROUPS]);
  // One growth event of a kind (1 sprints, 2 shooting, 3 passing, 4 heading,
  // 5 tackling, 6 technique; a goalkeeper's sprints become agility and the
  // rest skill): every eighth event raises the group's attributes by one.
  void applyGrowth(std::int32_t playerId, std::int32_t kind);
};

}  // namespace TM
