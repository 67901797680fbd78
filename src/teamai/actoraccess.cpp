/*
 * Passes requests about a player on to the animation actor in his record, so that callers need no
 * null test of their own. A setter with no player or no actor does nothing, and a getter then
 * gives 0. The distance is measured to whatever move target the actor holds at the time of the
 * call.
 */
#include "teamai/actoraccess.h"

#include <cmath>

#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "anim/seq_setup.h"
#include "match/records.h"
#include "teamai/ballview.h"

float PLAYER_getFacing(const PlayerRecord* player) {
  return player && player->actor ? player->actor->GetFacing() : 0.0f;
}

void PLAYER_setTargetPosition(PlayerRecord* player, const float point[3]) {
  if (player && player->actor && point) player->actor->SetMoveTarget(point, true);
}

const Animation::SequenceBankEntry* PLAYER_findMoveGroup(const char* name) {
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  Animation::SequenceBankEntry* e = bank && name ? bank->FindByName(name) : nullptr;
  // An entry of another type under the same name also gives null.
  return e && e->GetType() == Animation::kEntryMoveGroup ? e : nullptr;
}

void PLAYER_setDesiredSpeed(PlayerRecord* player, float speed) {
  if (player && player->actor) player->actor->SetDesiredSpeed(speed);
}

float PLAYER_getDistanceToTarget(const PlayerRecord* player) {
  if (!player || !player->actor) return 0.0f;
  const float* at = PLAYER_getPosition(player);
  const float* target = player->actor->GetMoveTarget();
  // Height counts here, unlike in AI_planarDistance: an offset of (3, 4, 12) gives 13.
  const float dx = target[0] - at[0], dy = target[1] - at[1], dz = target[2] - at[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void PLAYER_faceTowards(PlayerRecord* player, const float point[3]) {
  if (player && player->actor && point) player->actor->FaceTowards(point);
}

void PLAYER_setActorFlagOn(PlayerRecord* player) {
  if (player && player->actor) player->actor->SetMoveTargetMode(true);
}

// 1 while the ball's target frame lies in the valid prediction.
std::int32_t IDCPOS_hasPredictedTarget() { return ai::ballTargetSlot() >= 0 ? 1 : 0; }
