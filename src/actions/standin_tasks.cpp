#include "actions/standin_tasks.h"

#include "actions/playeranim.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "match/ball.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "platform/calllog.h"

void STANDIN_endingTask(PlayerRecord* player) { PLAYER_endTask(player); }

// --- The keeper -----------------------------------------------------------------------------

void KEEPER_update(PlayerRecord* keeper) {
  if (!keeper) return;
  keeper->flags &= ~PLAYER_WALKING_TO_RESTART;
  const std::int32_t task = keeper->taskId;
  if (task == 0 || task == 14 || task == 33 || task == 51)
    keeper->keeperStance = 0;
  else if (task != TASK_KEEPER_DEFAULT && task != 23)
    keeper->keeperStance = 1;
  PLAYER_clearTaskFlags(keeper);
  PLAYERANIM_runTask(keeper);
  PLAYERANIM_updateStamina(keeper);
}

// On the middle of his goal line, a step inside the pitch, facing the ball.
void KEEPER_guardTask(PlayerRecord* keeper) {
  if (!keeper || !keeper->actor || !keeper->team) return;
  const float line = g_pitch.goalLineZ[keeper->team->direction != 0 ? 1 : 0];
  const float at[3] = {0.0f, 0.0f, line < 0.0f ? line + 16.0f : line - 16.0f};
  keeper->actor->SetMoveTarget(at, true);
  keeper->actor->FaceTowards(g_ball.position);
}

void KEEPER_resetState() {}
bool KEEPER_isHolding(const PlayerRecord*) { return false; }

bool KEEPER_isInIdleMoveGroup(const PlayerRecord* keeper) {
  const Animation::KOVAActor* a = keeper ? keeper->actor : nullptr;
  for (const char* name : {"KEEPER_NO_BALL_MG", "KEEPER_NO_BALL_AGGRESSIVE_MG", "KEEPER_NO_BALL_SET_MG",
                           "KEEPER_ALERT_MMG"})
    if (PLAYERANIM_isPlaying(a, name)) return true;
  return false;
}

// --- Receiving, shielding --------------------------------------------------

void RECEIVE_start(PlayerRecord*) { calllog::record("RECEIVE_start"); }
void RECEIVE_exitTask(PlayerRecord*) {}
void RECEIVE_onEndTask(PlayerRecord*) {}
bool RECEIVE_isSprinting(const PlayerRecord*) { return false; }
bool RECEIVE_isJostling(const PlayerRecord*) { return false; }
bool SHIELD_canStartJostleTest(const PlayerRecord*) { return false; }
void SHIELD_startJostleTest(PlayerRecord*) {}
void SHIELD_exitTask(PlayerRecord*) {}
