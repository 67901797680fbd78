// Stand-ins for the reception services the CPU carrier decisions call, until
// the receiving code provides them: the pending pass as the match state keeps
// it, and the receive task's sprint-dribble flag (which nothing keeps yet).
#pragma once

#include <cstdint>

struct PlayerRecord;

// True with the receiver, the arrival tick and the arrival point (each output
// may be null) while a pass is pending and its arrival tick has not passed.
bool RECEIVE_getPendingReceiver(PlayerRecord** receiver, std::int32_t* arrivalFrame, float* arrivalPoint);
// Clears the receive task's sprint-dribble flag of the player.
void RECEIVE_clearSprintDribble(PlayerRecord* player);
