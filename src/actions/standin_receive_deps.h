// Stand-ins for the user's buttons the receiving task asks about, until the
// user actions are built: no shield button is held and no called run starts.
#pragma once

#include "match/records.h"

bool USERACTION_isShieldHeld(const PlayerRecord* player);
void USERACTION_startRun(PlayerRecord* player);
