// The statistics pages' rows: a player's thirteen values and a team's
// twenty-four, from the database's counts, with the percentages and the per
// game figures worked out here, and their order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int CAREER_PLAYER_COLUMNS = 13;
constexpr int CAREER_TEAM_COLUMNS = 24;

// A player's counts ("playerstats" and the cards of "playerstasis").
struct CareerPlayerStats {
  bool hasStats;
  std::int32_t games, goals, shots, onTarget, passes, passesDone, tackles, tacklesWon, rating;
  std::int32_t yellow, red;
};
struct CareerPlayerRow {
  std::int32_t id;
  std::string name;
  std::int32_t values[CAREER_PLAYER_COLUMNS];
};
CareerPlayerRow CAREER_playerRow(const CareerPlayerStats& stats);

// A team's sums over its players and its "teamstats" counts.
struct CareerTeamStats {
  float onTarget, shots, passes, passesDone, tacklesWon, tackles;
  float homeScored, awayScored, homeConceded, awayConceded, foulsWon, corners, possession, offsides, fouls, yellow,
      red, cleanSheets, saves, games;
};
struct CareerTeamRow {
  std::string name;
  float values[CAREER_TEAM_COLUMNS];
};
CareerTeamRow CAREER_teamRow(const CareerTeamStats& stats);

// Larger values of the column (0-based, bounded to the columns) first, equal
// values by name with letter case ignored.
void CAREER_sortPlayerRows(std::vector<CareerPlayerRow>* rows, int column);
void CAREER_sortTeamRows(std::vector<CareerTeamRow>* rows, int column);
