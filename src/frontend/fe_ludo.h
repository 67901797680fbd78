// The manager mode's screens: the calendar, the budget and its history, the
// names of leagues and clubs, the league table and rankings, the squad and a
// player's card, the transfer lists and the simulated match. The handlers
// only read the mode's tables; the match handlers keep the one current match.
#pragma once

#include <cstdint>

#include "platform/kstring.h"

namespace LUDO {
class SimGameMatch;
}

// The user's club: the first "juserteam" record's team; 1 when there is none.
std::int32_t FELUDO_userTeamId();
// The club's 15-character name; empty when no "teams" record has the id.
System::KovaString FELUDO_teamName(std::int32_t teamId);
// The reply "name=<that name>".
System::KovaString FELUDO_teamNameReply(std::int32_t teamId);
// The localized text of a position code (0-35) with "{0}" filled with 0;
// empty for any other code.
System::KovaString FELUDO_positionText(std::int32_t position);
// A player's surname; empty when no "players" record has the id.
System::KovaString FELUDO_surname(std::int32_t playerId);

// The current simulated match (null when there is none), for tests.
LUDO::SimGameMatch* FELUDO_currentMatch();

// Most rows a league table, a squad list and a ranking answer: the mode's own
// room for clubs in a league and players in a club.
constexpr std::int32_t FELUDO_MAX_CLUBS = 24;
constexpr std::int32_t FELUDO_MAX_SQUAD = 40;
constexpr std::int32_t FELUDO_MAX_RANKED = FELUDO_MAX_CLUBS * FELUDO_MAX_SQUAD;
