/*
 * Reports the second-defender button as not held, whichever player is passed.
 */
#include "teamai/standin_offball_controls.h"

bool USERACTION_isSecondDefenderHeld(const PlayerRecord*) { return false; }
