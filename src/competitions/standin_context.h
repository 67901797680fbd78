// Stand-in for the match options the database bridge stores before every
// match: the defaults of a match outside any competition. Replaced by the
// database bridge's issue.
#pragma once

#include <cstdint>

namespace TM {

// The defaults stored before every match: OPTIONS/ROUNDTYPE 0,
// STARTROUNDTYPE 9, LEG 3, TEAMSTOGOTHROUGH 99, NUMRELEGATED 0, and
// PARTIAL_STADIUM 0.
void storeMatchOptionDefaults();

}  // namespace TM
