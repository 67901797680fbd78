// What a played competition match leaves in the database: each roster
// slot's minutes, rating and morale from the match statistics, written
// through the database bridge.
#pragma once

#include <cstdint>

#include "competitions/tmdb_bridge.h"

struct PlayerStatistics;

namespace TM {

struct Fixture;

// Whole minutes the player of a roster slot spent on the pitch by the
// substitution and booking logs, with the match clock at clock seconds.
std::int32_t TMMATCH_minutesPlayedAt(int side, int slot, std::int32_t clock);
// The same at the match's current clock.
std::int32_t TMMATCH_minutesPlayed(int side, int slot);
// The rating of the slot's match from the rating rules.
std::int32_t TMMATCH_playerRating(int side, int slot, const PlayerMatchRecord& record,
                                  const PlayerStatistics& counters);
// The player's morale after the match, before clamping.
std::int32_t TMMATCH_moraleAfterMatch(int side, std::int32_t playerId, std::int32_t rating, bool started);
// Builds the slot's record from the match statistics and stores it.
void TMMATCH_recordPlayer(int side, int slot);
// The side's team record of the match (goals, results, counters, bookings,
// possession blended with the team's running mean).
TeamMatchRecord TMMATCH_teamRecord(int side);
// Stores the match's score in the fixture and in the season (when a
// competition runs), then every roster slot's record of both sides and,
// for a league fixture (competition slot 0), both teams' statistics.
void TMMATCH_recordResult(Fixture* fixture);

}  // namespace TM
