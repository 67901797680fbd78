// The base tasks of an outfield player: task 4 is his task in play (handing
// him to the team AI, shielding, defence, support runs or the human stick),
// task 0 his default task at restarts, and tasks 1, 2, 49 and 50 short runs
// that return to task 4 or 0.
#pragma once

#include "match/records.h"

// Match initialisation: the move groups that task 4 lets play on.
void BASETASK_init();

void BASETASK_default(PlayerRecord* player);            // task 0
void BASETASK_faceBall(PlayerRecord* player);           // task 1
void BASETASK_supportRun(PlayerRecord* player);         // task 2
void BASETASK_play(PlayerRecord* player);               // task 4
void BASETASK_tacticsIconRun(PlayerRecord* player);     // task 49
void BASETASK_supportAttackRun(PlayerRecord* player);   // task 50

// Whether a run ends, x being the side's offside line.
bool BASETASK_shouldEndRun(const PlayerRecord* player, float sideX);
// Holds a player at his restart place by the phase (false, target given) or frees him (true).
bool BASETASK_keepRestartPosition(PlayerRecord* player, float target[3]);
void BASETASK_constrainRestartTarget(PlayerRecord* player, float target[3]);
// Keeps a run behind the line while the run budget lasts.
void BASETASK_limitRunAlongLine(PlayerRecord* player, float lineZ, float* speed, float target[3]);

// The timed holds: on the ground after an injury (6), a knock-down clip then
// a hold (7), a still hold (8 and 9), holding the ball until a clip ends, then
// receiving (29).
void INJURY_taskOnGround(PlayerRecord* player);
void HOLD_taskKnockDown(PlayerRecord* player);
void HOLD_taskTimed(PlayerRecord* player);
void HOLD_taskThenReceive(PlayerRecord* player);
