/*
 * Runs the keeper's hold as a wait that ends in one pass or in the loss of the ball; both ways out
 * clear the holding flag and set the default task.
 */
#include "actions/standin_keeperdistribution.h"

#include "actions/keeper_state.h"
#include "actions/tasks.h"
#include "match/ball.h"
#include "match/kicks.h"
#include "match/records.h"
#include "match/services.h"
#include "platform/config.h"

void KEEPER_taskHoldBall(PlayerRecord* keeper) {
  if (!keeper || !keeper->team) return;
  if (g_ball.owner != keeper) {
    KEEPER_setHolding(keeper, 0);
    PLAYER_setTask(keeper, TASK_KEEPER_DEFAULT, false, false, 0, 0);
    return;
  }
  if (keeper->taskFrame < CONFIG_getInt("GOALIE_TIME_BEFORE_CPU_KICK")) return;
  // With no team-mate to pass to, he stays in the task and looks again on the next call.
  PlayerRecord* to = MATCH_teamQueries().findNearestPlayer(g_ball.position, keeper->team, 0, nullptr);
  if (!to || to == keeper) return;
  const float* at = PLAYER_getPosition(to);
  const float target[3] = {at[0], 0.0f, at[2]};
  // Ownership and both holding flags are cleared before the kick.
  BALL_releaseOwner(keeper, false);
  KEEPER_setHolding(keeper, 0);
  BALL_setHeldFlag(false);
  BALL_kickAtSpeed(keeper, target, 20.0f, 0.0f, KICK_PASS);
  PLAYER_setTask(keeper, TASK_KEEPER_DEFAULT, false, false, 0, 0);
}

bool KEEPER_shouldCharge(PlayerRecord*, float) { return false; }
