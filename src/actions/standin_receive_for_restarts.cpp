/*
 * Turns a first-time kick into a direct kick, ignoring the next receiver and plan kind; the trap
 * hands back a null instance, which callers must accept.
 */
#include "actions/standin_receive_for_restarts.h"

#include "actions/tasks.h"
#include "match/kicks.h"

void RECEIVE_kickFirstTime(PlayerRecord* kicker, const float target[3], std::int32_t frames, PlayerRecord*,
                           std::int32_t) {
  BALL_kickToPoint(kicker, target, frames, 0);
}

void RECEIVE_startThrowInTrap(Animation::SequenceInstance** out, PlayerRecord* player, const Animation::Sequence*) {
  if (out) *out = nullptr;
  if (player) PLAYER_setTask(player, TASK_BASE, false, false, 0, 0);
}
