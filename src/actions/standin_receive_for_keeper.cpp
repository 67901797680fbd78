/*
 * Keeps no reception state: ending one just ends the player's task, and starting one only logs the
 * call.
 */
#include "actions/standin_receive_for_keeper.h"

#include "actions/tasks.h"
#include "platform/calllog.h"

bool RECEIVE_hasHeaderPartner(const PlayerRecord*) { return false; }
void RECEIVE_end(PlayerRecord* player) { PLAYER_endTask(player); }
void RECEIVE_start(PlayerRecord*, std::int32_t) { calllog::record("RECEIVE_start"); }
