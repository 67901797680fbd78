// Stand-ins for what the set plays call of the keeper core, the receiving,
// the CPU decisions and the space diagrams while those are built beside
// them, under their production names. Bodies in standin_peers_for_setplay.cpp.
#pragma once

#include <cstdint>

#include "actions/keeper_state.h"
#include "actions/receive.h"
#include "teamai/cpuai_throughball.h"
#include "teamai/voronoi.h"

struct PlayerRecord;

void CPUAI_setPendingAction(PlayerRecord* shooter, std::int32_t order, float heading, std::int32_t stage);
