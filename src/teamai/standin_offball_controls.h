// Stand-in for the controller query the second-defender call asks until the
// user actions are built: the call-second-defender button is never held.
// Replaced by the user actions' issue.
#pragma once

struct PlayerRecord;

bool USERACTION_isSecondDefenderHeld(const PlayerRecord* player);
