// Stand-in for what the commentary and the match preparation read of the
// competition control until it is built: the match is outside any
// competition (the manager's id is 73), no team is the user's, and the match
// options hold the defaults competition control stores before every match.
// (The match context record itself is the real TM::Event's, tm_event.h.)
// Replaced by the competition-control issue.
#pragma once

#include <cstdint>

namespace TM {

// The user-team test of the competition manager: the first of its
// controlled teams. None yet.
bool isUserTeam(std::int32_t teamId);
// The manager's presentation flag (a rivalry worth a line). Clear.
bool presentationFlag();

// The defaults stored before every match: OPTIONS/ROUNDTYPE 0,
// STARTROUNDTYPE 9, LEG 3, TEAMSTOGOTHROUGH 99, NUMRELEGATED 0, and
// PARTIAL_STADIUM 0.
void storeMatchOptionDefaults();

}  // namespace TM
