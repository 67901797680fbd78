// The keeper leaving his guard position for the ball: the charge decision of
// the guard task, the charge task (23) that strips, tackles, smothers or
// closes the attacker down, and the smother dive at a loose ball.
#pragma once

#include <cstdint>

#include "actions/keeper_guard.h"

struct PlayerRecord;

constexpr std::int32_t TASK_KEEPER_CHARGE = 23;

void KEEPER_taskCharge(PlayerRecord* keeper);  // 23
// Whether he charges; k and a are the keeper and the attention point in the
// keeper frame, scale the side's eagerness (1 for the computer).
bool KEEPER_shouldCharge(PlayerRecord* keeper, const float k[3], const float a[3], float scale,
                         const KeeperAttention& attention);
// end 1: the goal at z = +half length, 0: at -half length (other ends: false);
// |x| < width / 2 and within length of that goal line.
bool KEEPER_isInGoalBox(int end, const float point[3], float width, float length);
bool KEEPER_isLoneThreat(const PlayerRecord* player);
// The stretch of the goal line the player's cell reaches within [-w/2, w/2].
float KEEPER_getGoalWindow(const PlayerRecord* player, float width);
// A smother dive that meets the loose ball: played, the ball at his feet and
// task 24 with kind 11; false when no dive fits.
bool KEEPER_trySmother(PlayerRecord* keeper);
