/*
 * Reads the pending pass straight from the match record and turns a dribble start into an
 * animation, ball ownership and the receiving task. The jostle call only reports whether the root
 * instance's type allows one; it changes nothing.
 */
#include "actions/standin_receive_for_tackle.h"

#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/seq_instance.h"
#include "match/ball.h"
#include "match/records.h"
#include "platform/calllog.h"

bool RECEIVE_getPendingReceiver(PlayerRecord** player, std::int32_t* frame, float point[3]) {
  const PendingReceiver& r = g_matchState.pendingReceiver;
  // The arrival frame itself still counts: a pass due at 120 is reported at frame 120 and refused
  // at 121.
  if (r.active != 1 || g_clock.frameCounter > r.arrivalFrame) return false;
  if (player) *player = r.receiver;
  if (frame) *frame = r.arrivalFrame;
  if (point)
    for (int i = 0; i < 3; ++i) point[i] = r.arrival[i];
  return true;
}

bool RECEIVE_isContactPending(const PlayerRecord*, std::int32_t*, float*, std::int32_t*) { return false; }

void RECEIVE_setClosingDefender(PlayerRecord* player, PlayerRecord* defender) {
  if (player) player->closingDefender = defender;
}

bool RECEIVE_setDribbleJostle(PlayerRecord* player, bool, std::int32_t, PlayerRecord*) {
  const Animation::KOVAActor* a = player ? player->actor : nullptr;
  if (!a || !a->root) return false;
  const int type = a->root->GetType();
  return type == Animation::kInstanceMoveGroup || type == Animation::kInstanceDribble;
}

void RECEIVE_startDribble(PlayerRecord* player, Animation::SequenceInstance* instance, bool runNow) {
  calllog::record("RECEIVE_startDribble");
  if (!player) return;
  if (player->actor && instance) {
    // The extra reference keeps the instance alive across Play and is given back straight after,
    // so this function adds none of its own.
    instance->AddRef();
    player->actor->Play(instance, player->actor->GetFacing(), 6.0f, nullptr, 0, 0);
    Animation::SequenceInstance::Release(instance);
  }
  BALL_setOwner(player, 0);
  // The dribble is the receiving task's.
  PLAYER_endTask(player);
  PLAYER_setTask(player, TASK_RECEIVE, runNow, false, 0, 0);
}
