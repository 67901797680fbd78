// Stand-in for the task table and the tasks until they are built: every task
// is one that does nothing, so the players stand where the team set-up put
// them and their actors idle. Replaced by the player framework's issue.
#include <cstring>

#include "actions/tasks.h"
#include "anim/actor.h"
#include "match/records.h"
#include "match/services.h"
#include "platform/calllog.h"

namespace {

void idleTask(PlayerRecord*) {}

// The task step and the movement pass of the actor.
void updatePlayer(PlayerRecord* p) {
  if (!p) return;
  if (p->task) p->task(p);
  if (p->actor) p->actor->Update(p->actor->remaining, false);
}

}  // namespace

void PLAYER_setTask(PlayerRecord* player, std::int32_t task, bool, bool, std::int32_t p1, std::int32_t p2) {
  if (!player) return;
  player->previousTask = player->taskId;
  player->taskId = task;
  player->task = idleTask;
  player->taskState = player->taskSubState = player->taskFrame = 0;
  player->taskParameter[0] = p1;
  player->taskParameter[1] = p2;
  std::memset(player->taskScratch, 0, sizeof player->taskScratch);
  player->flags |= PLAYER_TASK_SWITCHED;
}

void PLAYERANIM_updateOutfield(PlayerRecord* player) { updatePlayer(player); }
void KEEPER_update(PlayerRecord* keeper) { updatePlayer(keeper); }
void PLAYERANIM_updateDetail(PlayerRecord*) {}
void KEEPER_resetState() {}
void TACKLE_buildChallengeTables() {}
void RECEIVE_start(PlayerRecord*) { calllog::record("RECEIVE_start"); }

const MatchPlayerServices* PLAYER_matchServices() {
  static const MatchPlayerServices kServices = {PLAYERANIM_updateDetail, KEEPER_resetState, TACKLE_buildChallengeTables,
                                                RECEIVE_start};
  return &kServices;
}
