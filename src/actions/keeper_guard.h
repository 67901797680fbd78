// The keeper's guard task (task 15) and his positioning: he hands over to the
// hold task when he owns the ball, starts a planned save at its tick, reacts
// to loose balls, stands for penalties, sets up against free kicks and
// corners, and otherwise takes a guard point between the ball and his goal
// whose depth depends on the third the ball is in.
#pragma once

#include <cstdint>

struct PlayerRecord;

struct KeeperAttention {
  PlayerRecord* player;  // the ball owner, the pending receiver, or none
  float point[3];
  std::int32_t ticks;  // until that player receives the ball (0: not a pending pass)
};

void KEEPER_taskGuard(PlayerRecord* keeper);
void KEEPER_getAttention(const PlayerRecord* keeper, KeeperAttention* out);
// The target (world) and the mode 1-6 of the guard task.
std::int32_t KEEPER_choosePosition(PlayerRecord* keeper, const KeeperAttention& attention, float target[3]);
// The guard point d from the goal-line anchor toward the led attention point (world).
void KEEPER_computeGuardPoint(const KeeperAttention& attention, const PlayerRecord* keeper, float d, float out[3]);
// The attention point led by the ball's velocity by the percent (world).
void KEEPER_anticipate(float out[3], const KeeperAttention& attention, const PlayerRecord* keeper, float percent);
// In the keeper frame: the point lies wide beside the goal.
bool KEEPER_isInDeadZone(const float p[3]);
std::int32_t KEEPER_getThreatLevel(const PlayerRecord* keeper);
bool KEEPER_isNearerGoal(const PlayerRecord* keeper, const PlayerRecord* player);
bool KEEPER_isOnShootingLine(const PlayerRecord* keeper, const PlayerRecord* player);
void KEEPER_onThroughBall(PlayerRecord* keeper, const PlayerRecord* receiver, float passHeading);
bool KEEPER_isInIdleMoveGroup(const PlayerRecord* keeper);
bool KEEPER_isSettled(const PlayerRecord* keeper);
// The stance code of a keeper at `at` facing `facing` who moves to `target`.
std::int32_t KEEPER_stanceFor(const float at[3], float facing, const float target[3]);
// The keeper's x against a free kick: the wall's shadow [lo, hi] on the goal
// line, the ball's x and the wall's member count.
float KEEPER_freeKickX(float lo, float hi, float ballX, int wallMembers);
