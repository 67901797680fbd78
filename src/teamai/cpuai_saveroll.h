// The goalkeeper's save roll: whether a keeper reads a shot at his goal, from
// a skill that mixes the difficulty tables, the score, his and the shooter's
// attributes and the circumstances of the shot, and from the ball's closest
// approach to him. Also the save class the shot classification reads and the
// player likely to receive a distributed ball.
#pragma once

#include <cstdint>

struct PlayerRecord;

bool CPUAI_rollSaveOutcome(PlayerRecord* keeper, const float point[3], std::int32_t* percent, float power,
                           float reach);
float CPUAI_keeperSkill(PlayerRecord* keeper);
bool CPUAI_rollLateSave(float i, float k, std::int32_t n, float t);
bool CPUAI_rollSaveMistake(float i, float k, float t, std::int32_t n, float tNeeded, float power);
bool CPUAI_recallGoalSpot();
bool CPUAI_rollRushRead(PlayerRecord* keeper, float t);
void CPUAI_setSaveClass(const float point[3]);
// 1 when the first link of the player's stand sequence is another entry
// (none counts as another), 0 when it is the sequence itself.
std::int32_t CPUAI_standFoot(const PlayerRecord* player);
// 0 none, 2 into the goal, 3 wide; the reader clears it.
std::int32_t CPUAI_takeSaveClass();
PlayerRecord* CPUAI_findLikelyReceiver(PlayerRecord* kicker, float point[3], bool advantage);
inline PlayerRecord* CPUAI_findOpenTeammate(PlayerRecord* kicker, float point[3], bool advantage) {
  return CPUAI_findLikelyReceiver(kicker, point, advantage);
}
