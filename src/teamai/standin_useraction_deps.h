// Stand-ins for what the user actions call of parts not built yet, under their
// production names: the run points of a called run (the runner's own x).
// Replaced by the issue that builds the formation lanes' run points.
#pragma once

#include <cstdint>

struct PlayerRecord;

// The point a called run aims for (x is read): the runner's lane and the second leg.
const float* TEAM_getRunLanePoint(const PlayerRecord* runner);
const float* TEAM_getRunPoint(const PlayerRecord* runner);
