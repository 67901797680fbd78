// A team's squad rules over the loaded table "teamplayerlinks" (one record
// per player of the team, keyed by team and player, with "jerseynumber" and
// "position"): unique jersey numbers, line-up repair after injuries,
// suspensions and transfers, fitting the starters to the formation, player
// availability and the count of players a team can field.
//
// Positions: 0 the goalkeeper, 1 to 31 a starter's formation slot position,
// 32 a substitute (five on the bench), 33 a reserve. A player is available
// when his "playerstasis" record has no red card and no injury days (or when
// he has none). Every walk reads the rows as they were selected, so the
// updates it makes do not move it. Main thread; the main database.
#pragma once

#include <cstdint>

constexpr std::int32_t ROSTER_GOALKEEPER = 0;
constexpr std::int32_t ROSTER_SUBSTITUTE = 32;
constexpr std::int32_t ROSTER_RESERVE = 33;
constexpr std::int32_t ROSTER_BENCH = 5;
constexpr std::int32_t ROSTER_OUTFIELD_STARTERS = 10;
constexpr std::int32_t ROSTER_ASSIGN_BUDGET = 5000;

bool ROSTER_isPlayerAvailable(std::int32_t playerId);
std::int32_t ROSTER_countAvailableOutfield(std::int32_t teamId);
// Of two players sharing a number, the first in key order moves to the next
// free number (counting on from 99 to 0); a team holding all hundred numbers
// keeps them as they are.
void ROSTER_makeJerseyNumbersUnique(std::int32_t teamId);
void ROSTER_buildLineup(std::int32_t teamId);
// Moves the outfield starters to the slots of the team's formation at the
// least total playing cost; nothing when the formation is unknown or the team
// has fewer outfield starters than slots.
void ROSTER_fitFormation(std::int32_t teamId);

// The formation record of an id (slot count at byte 27, slot position codes
// from byte 28), the playing cost of a preferred position at a slot position,
// and the linear assignment solver (n x n row-major costs, the column of each
// row into rowsol; false when its work budget ran out). The team AI and the
// match core provide them; start-up installs them. Without a formation source
// or a solver no formation is fitted; the default cost is the rule below.
using RosterFormationSource = const std::uint8_t* (*)(std::int32_t formationId);
using RosterPlayingCost = std::int32_t (*)(std::int32_t preferred, std::int32_t slot);
using RosterAssignSolver = bool (*)(const std::int32_t* cost, int n, std::int32_t* rowsol, std::int32_t budget);
void ROSTER_setFormationSource(RosterFormationSource source);
void ROSTER_setPlayingCost(RosterPlayingCost cost);
void ROSTER_setAssignSolver(RosterAssignSolver solver);
// The most slots a formation record may have.
constexpr int ROSTER_MAX_SLOTS = 50;

// The playing cost of position p at slot position q (codes 0 to 31): 0 when
// equal, else a line term for how many lines apart they lie, ten times a side
// term, plus one.
std::int32_t ROSTER_defaultPlayingCost(std::int32_t preferred, std::int32_t slot);
