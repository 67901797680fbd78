// Stand-in for the keeper's holding flag the strip and a caught paired
// challenge set, until the keeper's state block is built (it does nothing
// yet). Replaced by the keeper's code.
#pragma once

struct PlayerRecord;

void KEEPER_setHolding(PlayerRecord* keeper, int holding);
