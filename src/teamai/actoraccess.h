// One-line operations through which the player tasks, the arm raise of the
// offside run and the match reach a player's animation actor, and one test
// on the ball's prediction.
#pragma once

#include <cstdint>

struct PlayerRecord;
namespace Animation {
class SequenceBankEntry;
}

// The facing (turns) of the player's actor body; 0 without an actor.
float PLAYER_getFacing(const PlayerRecord* player);
// The actor's move target, in arrive mode.
void PLAYER_setTargetPosition(PlayerRecord* player, const float point[3]);
// The move group of that name in the global sequence bank; null when absent.
const Animation::SequenceBankEntry* PLAYER_findMoveGroup(const char* name);
// The actor clamps the speed to its maximum.
void PLAYER_setDesiredSpeed(PlayerRecord* player, float speed);
// The length of the vector from the actor's position to its move target.
float PLAYER_getDistanceToTarget(const PlayerRecord* player);
inline float PLAYER_getHeadingToTarget(const PlayerRecord* player) { return PLAYER_getDistanceToTarget(player); }
void PLAYER_faceTowards(PlayerRecord* player, const float point[3]);
// The actor's move target mode becomes arrive.
void PLAYER_setActorFlagOn(PlayerRecord* player);
// 1 when the ball holds a predicted target frame that is still in the
// prediction ring, else 0.
std::int32_t IDCPOS_hasPredictedTarget();
