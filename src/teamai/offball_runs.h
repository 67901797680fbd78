// Runs in behind the defence for the side in possession, and the raised arm
// that calls for the ball.
#pragma once

struct PlayerRecord;

void IDCPOS_runToReceiverPoint();
void IDCPOS_runsInBehind();
bool IDCPOS_isCarrierInCrossingZone(const PlayerRecord* carrier);
void IDCPOS_crossingRuns(const PlayerRecord* carrier);
// No other team-mate in a run has a run target within width of the point's x.
bool IDCPOS_isRunLaneFree(const PlayerRecord* player, const float point[3], float width);
// How free the point is of the side's players (each within 600 takes up to w of it).
float IDCPOS_openness(const float point[3], float start, int side, float weight);
// The most open of five points on the line z = lineZ around the player; its openness.
float IDCPOS_bestPointOnLine(const PlayerRecord* player, float out[3], float distance, float lineZ);
float IDCPOS_runValue(const PlayerRecord* player, float scale, float out[3]);
// Starts the player's run in behind toward the target (kept onside by a chance).
void IDCPOS_decideOffsideRun(PlayerRecord* player, const float target[3]);
void PLAYER_raiseArmCallback(PlayerRecord* player);
void PLAYER_raiseArm(PlayerRecord* player);
void PLAYER_lowerArm(PlayerRecord* player);
