// Stand-in for the competitions' match context (see the header).
#include "competitions/standin_context.h"

#include "platform/config.h"

namespace TM {

bool isUserTeam(std::int32_t) { return false; }
bool presentationFlag() { return false; }

void storeMatchOptionDefaults() {
  CONFIG_setInt("OPTIONS/ROUNDTYPE", 0);
  CONFIG_setInt("OPTIONS/STARTROUNDTYPE", 9);
  CONFIG_setInt("OPTIONS/LEG", 3);
  CONFIG_setInt("OPTIONS/TEAMSTOGOTHROUGH", 99);
  CONFIG_setInt("OPTIONS/NUMRELEGATED", 0);
  CONFIG_setInt("PARTIAL_STADIUM", 0);
}

}  // namespace TM
