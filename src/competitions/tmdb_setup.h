// The two hooks around a competition match and the team set-up between them.
// Before the match the next fixture becomes the match options of the
// configuration store and the competition context of the match roster, and
// both teams are loaded from the database into the roster; after it the
// result goes into the fixture and the season and every player's and both
// teams' statistics into the database.
#pragma once

#include <cstdint>

#include "db/query.h"

namespace TM {

struct Fixture;

// The exit code of a match loop that ended with the match completed.
constexpr std::int32_t MATCH_EXIT_COMPLETED = 2;
// A stadium without a "stadiums" row holds this many.
constexpr std::int32_t DEFAULT_STADIUM_CAPACITY = 25897;

// Loads both teams (line-ups built first) into the roster's sides 0 and 1:
// 16 slots each in line-up order with names, positions, shirt numbers,
// appearance, suspension and injury, the attribute bytes the match plays
// with, and the side's names, league, kits, takers, captain, formation and
// tactics. Sets the roster's set-up-done byte.
void TMMATCH_setUpTeams(std::int32_t home, std::int32_t away);
// One roster slot from a row of the team's links joined with "players" and
// outer-joined with "playerstats" and "playerstasis". False, nothing
// written, for a side other than 0 or 1, a slot outside 0-15 or a position
// code outside 0-33.
bool TMMATCH_fillRosterSlot(int side, const DB::PELUX::Row4& row, int slot, std::int32_t linePosition,
                            std::int32_t preferredPosition);

// The options every match starts from: OPTIONS/ROUNDTYPE 0, STARTROUNDTYPE
// 9, GAMEENDINPK 0, GAMEENDINOT 0, PREFABLEAGUE 0, PREFABCUP 3, LEG 3,
// GAMENUMBER 0, PITCHWEAR 0, TEAMSTOGOTHROUGH 99, NUMRELEGATED 0 and
// PARTIAL_STADIUM 0.
void TMMATCH_storeOptionDefaults();
// Before every match: the defaults, the teams (the link feature's, the
// front end's, the single match's or the next fixture's), the stadium, the
// tie and round options and the competition context of both sides.
void TMMATCH_setOptions();
// The fixture's part of the options step: pitch wear, tie mode and leg,
// round type, the presentation and tie-rule flags, both sides' prospects,
// table records and situation flags, the partial stadium, the competition's
// name, the relegation count and the teams that go through.
void TMMATCH_fixtureOptions(const Fixture& fixture);
// After the match loop ended with exitCode: suspensions served, the result
// and the statistics stored (a match the user left is lost 0-2, its player
// statistics kept), the save list's competition marked modified and the
// profiles' accomplishments told.
void TMMATCH_afterMatch(std::int32_t exitCode);
// Writes the current career's save item title again (after a result).
void TMMATCH_refreshCareerTitle();
// The two teams the last options step chose.
void TMMATCH_matchTeams(std::int32_t* home, std::int32_t* away);

// The share of energy the player in a roster slot starts with: (100 -
// fatigue) x 0.01.
float energyShare(int side, int slot);

// The holder of the database bridge's team look-ups for callers that keep
// one: a one-word object set to 1.
struct DbHelper {
  std::int32_t word = 1;
  // The fatigue (0-100) of the player in a roster slot, from his attribute
  // bytes; 0 outside the sides and slots.
  static std::int32_t GetStaminaFigure(int side, int slot);
};

}  // namespace TM
