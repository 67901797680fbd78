// Stand-in for the two statistics fields a goalkeeper's body touch raises
// directly (a shot for the shooting side, a save for the keeper's side) until
// the match statistics hold them: the call is logged and nothing counted.
// Replaced by the statistics' issue.
#pragma once

#include <cstdint>

// A keeper's touch stopped a ball heading into his goal.
void STATS_countKeeperTouchSave(std::int32_t shootingSide, std::int32_t keeperSide);
