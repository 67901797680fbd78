/*
 * Gives the runner's current position for both run points, so he aims where he stands.
 */
#include "teamai/standin_useraction_deps.h"

#include "match/playerhelpers.h"
#include "match/records.h"

const float* TEAM_getRunLanePoint(const PlayerRecord* runner) { return PLAYER_getPosition(runner); }
const float* TEAM_getRunPoint(const PlayerRecord* runner) { return PLAYER_getPosition(runner); }
