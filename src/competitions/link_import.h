// The link import: a team or match file of the club-manager game becomes
// database teams and players through the conversion rules, and a match file
// sets up and starts the linked match.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "competitions/link_file.h"
#include "competitions/link_rules.h"

namespace Trelis {

// The five club-manager player ids of a team's special players.
enum SpecialPlayer : int {
  SPECIAL_CAPTAIN = 0,
  SPECIAL_LEFT_CORNER = 1,
  SPECIAL_RIGHT_CORNER = 2,
  SPECIAL_FREE_KICK = 3,
  SPECIAL_PENALTY = 4,
  SPECIAL_PLAYERS = 5,
};
using SpecialBlock = std::array<std::int32_t, SPECIAL_PLAYERS>;

// What importing one team record reports.
struct ImportedTeam {
  std::int32_t teamId = 0;
  std::int32_t qelTeamId = 0;
  bool status = false;
  std::int32_t leagueId = 0;
};

// The team records of a link file and the team placement.
struct TeamScope {
  // Reads one team record (after its section name) through the "team" rules
  // into a new team; kick takers go into entries 1-4 of special.
  static ImportedTeam importTeam(Reader& reader, const RuleList& rules, std::int32_t leagueA, std::int32_t leagueB,
                                 SpecialBlock* special);
  // The team's home and away kit rows from the record's kit keys, or the kits
  // of the existing team its generickitid names.
  static void importKits(std::int32_t teamId, const FieldList& in);
  // Positions of the team's players in file order from the team's formation,
  // and its special players (falling back to players of the team).
  static void assignPositions(std::int32_t teamId, const std::int32_t* ids, int count, const SpecialBlock& special);
};

// The player records of a link file.
struct PlayerScope {
  // Reads one player record through the "player" rules into a new player
  // linked to the team; his club-manager id goes to qelPlayerId, and when he
  // is the captain it goes into entry 0 of special.
  static std::int32_t importPlayer(Reader& reader, const RuleList& rules, std::int32_t teamId, SpecialBlock* special,
                                   std::int32_t* qelPlayerId);
  // The appearance columns of a player of this game (shoe colour 2 without one).
  static void copyAppearance(std::int32_t playerId, std::int32_t sourcePlayerId);
};

// The match record of a match file.
struct MatchScope {
  // Reads the record through the "match" rules, stores the match options and
  // returns the user's club-manager team id.
  static std::int32_t readMatchInfo(Reader& reader, const RuleList& rules);
};

// The import driver.
struct LoadFileScope {
  // Imports the whole file. A file outside the limits (more than 2 teams,
  // 40 players after one team, 64 players in all, more teams than free
  // imported-team places, a player before any team, a record of too many
  // keys, a match file without two teams) is refused whole before anything
  // is written: false, with why set.
  static bool import(Reader& reader, const RuleList& rules, std::string* why = nullptr);
};

}  // namespace Trelis

// The generic record writer: every output field that is not reserved and not
// empty becomes the column of its name in the row of table keyed by id (a
// number as an integer, anything else as UTF-8 text); the row is inserted on
// the first write.
void TRELIS_writeRecord(const char* table, const Trelis::FieldList& out, std::int32_t id);

// The save system's link import: the link text and the rules text (both
// UTF-16, 0-terminated). False when the file was refused.
bool TRELIS_importText(const char16_t* text, const char16_t* rules, bool isMatch);
