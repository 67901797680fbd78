/*
 * Gives fixed negative answers (false, false and 0) without reading the arguments.
 */
#include "teamai/standin_restart_ai.h"

bool CPUAI_isAreaClear(int, const float*) { return false; }
bool CPUAI_getCachedDecision(PlayerRecord*, const float*) { return false; }
float SETPLAY_getShootingChance(const float*) { return 0.0f; }
