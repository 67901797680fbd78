#include "teamai/standin_useraction_deps.h"

#include "match/records.h"
#include "match/useraction_kicks.h"
#include "platform/calllog.h"

#include "actions/receive.h"

bool SNIPER_isActive() { return false; }
void SNIPER_begin(PlayerRecord*) { calllog::record("SNIPER_begin"); }
void SNIPER_selectNextRunner() { calllog::record("SNIPER_selectNextRunner"); }
bool SNIPER_isSelectedRunner(const PlayerRecord*) { return false; }
void SNIPER_passToRunner(PlayerRecord*) {}
void SNIPER_lobToRunner(PlayerRecord*) {}

const float* TEAM_getRunLanePoint(const PlayerRecord* runner) { return PLAYER_getPosition(runner); }
const float* TEAM_getRunPoint(const PlayerRecord* runner) { return PLAYER_getPosition(runner); }

