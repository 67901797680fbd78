// Stand-in: no pending CPU action (the shot state is the carrier options').
#include "teamai/standin_peers_for_setplay.h"

#include "match/records.h"

void CPUAI_setPendingAction(PlayerRecord*, std::int32_t, float, std::int32_t) {}
