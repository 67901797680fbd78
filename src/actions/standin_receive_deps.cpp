// Stand-ins for the user's buttons the receiving task asks about (see the header).
#include "actions/standin_receive_deps.h"

bool USERACTION_isShieldHeld(const PlayerRecord*) { return false; }
