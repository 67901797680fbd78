// Stand-ins for the tasks and the task hooks of the later Parts of the player
// actions (set pieces, stoppage reactions, the keeper, challenges, receiving,
// defence and shielding, and the team AI's set-play roles), under their own
// names, until those are built. A stand-in task ends at once (its player goes
// back to his default task); the keeper's update and his default task keep
// him on his goal line facing the ball; no reception, jostle, shield or
// challenge is ever under way. Each later issue replaces its entries here and
// its functions in the task table.
#pragma once

#include <cstdint>

struct PlayerRecord;

// A task of a later Part: it ends at once.
void STANDIN_endingTask(PlayerRecord* player);

// The keeper (his state block, positioning and the guard task 15).
void KEEPER_update(PlayerRecord* keeper);
void KEEPER_guardTask(PlayerRecord* keeper);
void KEEPER_resetState();
bool KEEPER_isHolding(const PlayerRecord* keeper);
// The root plays one of the keeper's idle groups (or the alert list).
bool KEEPER_isInIdleMoveGroup(const PlayerRecord* keeper);

// Receiving the ball.
void RECEIVE_start(PlayerRecord* player);
void RECEIVE_exitTask(PlayerRecord* player);
void RECEIVE_onEndTask(PlayerRecord* player);
bool RECEIVE_isSprinting(const PlayerRecord* player);
bool RECEIVE_isJostling(const PlayerRecord* player);

// Shielding.
bool SHIELD_canStartJostleTest(const PlayerRecord* player);
void SHIELD_startJostleTest(PlayerRecord* player);
void SHIELD_exitTask(PlayerRecord* player);
