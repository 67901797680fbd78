// Stand-ins for what the user actions call of parts not built yet, under their
// production names: sniper mode (never on: the runner selection, the passes
// and lobs to the runner do nothing) and the run points of a called run (the
// runner's own x). Replaced by the sniper-mode and support-run issues.
#pragma once

#include <cstdint>

struct PlayerRecord;

bool SNIPER_isActive();
void SNIPER_begin(PlayerRecord* player);
void SNIPER_selectNextRunner();
// The player is the sniper's selected runner.
bool SNIPER_isSelectedRunner(const PlayerRecord* player);
void SNIPER_passToRunner(PlayerRecord* player);
void SNIPER_lobToRunner(PlayerRecord* player);
// The point a called run aims for (x is read): the runner's lane and the second leg.
const float* TEAM_getRunLanePoint(const PlayerRecord* runner);
const float* TEAM_getRunPoint(const PlayerRecord* runner);

