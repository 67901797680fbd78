// Stand-in for the user actions and kicks until they are built: no power
// gauge is ever shown and no button is held. Replaced by the user actions'
// issue.
#pragma once

struct PlayerRecord;

void USERACTION_showGauge(int side, bool show);
// The side's gauge kind (2 pass, 1 lob, 4 shot; 0 none).
int USERACTION_getGaugeKind(int side);
// The side's power-up level, 0 to 1.
float USERACTION_getPowerLevel(int side);
// Sets the side's power-up level (the hold tasks put it back to 0).
void USERACTION_setPowerLevel(int side, float level);
// Button predicates of a controlled player; false without a controller.
bool USERACTION_isSprintHeld(const PlayerRecord* player);
bool USERACTION_isRunButtonHeld(const PlayerRecord* player);
bool USERACTION_isSlot7Active(const PlayerRecord* player);
bool USERACTION_wantsChallenge(const PlayerRecord* player);
