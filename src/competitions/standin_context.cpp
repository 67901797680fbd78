// Stand-in for the match option defaults (see the header).
#include "competitions/standin_context.h"

#include "platform/config.h"

namespace TM {

void storeMatchOptionDefaults() {
  CONFIG_setInt("OPTIONS/ROUNDTYPE", 0);
  CONFIG_setInt("OPTIONS/STARTROUNDTYPE", 9);
  CONFIG_setInt("OPTIONS/LEG", 3);
  CONFIG_setInt("OPTIONS/TEAMSTOGOTHROUGH", 99);
  CONFIG_setInt("OPTIONS/NUMRELEGATED", 0);
  CONFIG_setInt("PARTIAL_STADIUM", 0);
}

}  // namespace TM
