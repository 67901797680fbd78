// Stand-ins for the shielding, defence, jostle, keeper, header and button
// services the receiving task calls (see the header).
#include "actions/standin_receive_deps.h"

#include "actions/receive.h"
#include "actions/tasks.h"

void SHIELD_passFromShield(PlayerRecord*, const float*, std::int32_t, PlayerRecord*) {}
void SHIELD_passFromJostleTest(PlayerRecord*, const float*, std::int32_t, PlayerRecord*) {}
bool SHIELD_startShield(PlayerRecord*, std::int32_t) { return false; }
void SHIELD_startTrap(PlayerRecord*, const float*, std::int32_t) {}



bool RECEIVE_tryAerialFirstTime(PlayerRecord*, std::int32_t) { return false; }
PlayerRecord* RECEIVE_startHeaderJostle(PlayerRecord*, std::int32_t, const float*, float) { return nullptr; }
bool RECEIVE_resolveHeaderDuel(PlayerRecord*) { return true; }
void RECEIVE_releasePartner(PlayerRecord*) {}

void RECEIVE_aerialStep(PlayerRecord* player) {
  if (!player || player->taskId != TASK_RECEIVE) return;
  if (g_clock.frameCounter >= RECEIVE_state(player)->contactTick) RECEIVE_start(player, 0);
}

bool USERACTION_isShieldHeld(const PlayerRecord*) { return false; }
