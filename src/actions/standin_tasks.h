// Stand-ins for the tasks and the task hooks of the later Parts of the player
// actions (set pieces, stoppage reactions, charging and distribution of the
// keeper, challenges, receiving, defence and shielding, and the team AI's
// set-play roles), under their own names, until those are built. A stand-in
// task ends at once (its player goes back to his default task); no reception, jostle, shield or
// challenge is ever under way. Each later issue replaces its entries here and
// its functions in the task table.
#pragma once

#include <cstdint>

struct PlayerRecord;

// A task of a later Part: it ends at once.
void STANDIN_endingTask(PlayerRecord* player);

// Shielding.
bool SHIELD_canStartJostleTest(const PlayerRecord* player);
void SHIELD_startJostleTest(PlayerRecord* player);
void SHIELD_exitTask(PlayerRecord* player);
