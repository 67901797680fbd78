/*
 * Gives the task table and the shield callers hooks that keep no state: the ending task goes
 * straight to PLAYER_endTask, and the jostle test always refuses to start.
 */
#include "actions/standin_tasks.h"

#include "actions/playeranim.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "match/ball.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "platform/calllog.h"

void STANDIN_endingTask(PlayerRecord* player) { PLAYER_endTask(player); }

// --- Shielding --------------------------------------------------

bool SHIELD_canStartJostleTest(const PlayerRecord*) { return false; }
void SHIELD_startJostleTest(PlayerRecord*) {}
void SHIELD_exitTask(PlayerRecord*) {}
