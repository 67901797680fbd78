// Stand-ins for the team AI's services that later parts of it provide: the
// CPU decisions and attitude files, the space diagrams,
// and the keep-away of players from a restart spot. Each is
// under its production name; standin_cpuai.cpp says what each does meanwhile.
#pragma once

#include <cstdint>

#include "teamai/cpuai_challenge.h"  // CPUAI_isThroughOnGoal for the callers of this header

struct PlayerRecord;

// The player's move target keeps the restart distance from the restart spot.
void PLAYER_keepRestartDistance(PlayerRecord* player);
