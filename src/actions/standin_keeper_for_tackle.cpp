/*
 * Accepts the holding flag and drops it, so callers change nothing.
 */
#include "actions/standin_keeper_for_tackle.h"

void KEEPER_setHolding(PlayerRecord*, int) {}
