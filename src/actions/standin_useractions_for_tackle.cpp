/*
 * Answers both input queries with no and leaves the heading unwritten.
 */
#include "actions/standin_useractions_for_tackle.h"

bool USERACTION_isSlot9Active(const PlayerRecord*) { return false; }
bool CONTROLLER_getStickHeading(const ControllerRecord*, float*) { return false; }
