// Stand-ins: every pass is half safe; no pending CPU action; every player's
// cell has the same area.
#include "teamai/standin_peers_for_setplay.h"

#include "match/records.h"

float CPUAI_passSafety(const float*, const float*, std::int32_t, PlayerRecord*, float) { return 0.5f; }
void CPUAI_setPendingAction(PlayerRecord*, std::int32_t, float, std::int32_t) {}
float VORONOI_getPlayerCellArea(const PlayerRecord*) { return 1.0f; }
