/*
 * Answers every user-action query with a fixed idle value: no gauge, no power, no button. The
 * setters discard their input, so a level set here reads back as 0.
 */
#include "match/standin_useractions.h"

void USERACTION_showGauge(int, bool) {}
int USERACTION_getGaugeKind(int) { return 0; }
float USERACTION_getPowerLevel(int) { return 0.0f; }
void USERACTION_setPowerLevel(int, float) {}
bool USERACTION_isSprintHeld(const PlayerRecord*) { return false; }
bool USERACTION_isRunButtonHeld(const PlayerRecord*) { return false; }
bool USERACTION_isSlot7Active(const PlayerRecord*) { return false; }
bool USERACTION_wantsChallenge(const PlayerRecord*) { return false; }
