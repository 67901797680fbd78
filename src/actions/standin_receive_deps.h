// Stand-in for the user's button the receiving task and the shield ask about, until the
// shield button is read: it is never held.
#pragma once

#include "match/records.h"
#include "match/useraction.h"

bool USERACTION_isShieldHeld(const PlayerRecord* player);
