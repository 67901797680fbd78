/*
 * Reads the pending pass from the match state without changing it.
 */
#include "teamai/standin_receive_for_cpuai.h"

#include "match/records.h"

bool RECEIVE_getPendingReceiver(PlayerRecord** receiver, std::int32_t* arrivalFrame, float* arrivalPoint) {
  const PendingReceiver& p = g_matchState.pendingReceiver;
  // The arrival frame still counts as pending: with arrival 500, frame 500 passes and 501 fails.
  // On false the outputs stay untouched.
  if (p.active != 1 || g_clock.frameCounter > p.arrivalFrame) return false;
  if (receiver) *receiver = p.receiver;
  if (arrivalFrame) *arrivalFrame = p.arrivalFrame;
  if (arrivalPoint)
    for (int i = 0; i < 3; ++i) arrivalPoint[i] = p.arrival[i];
  return true;
}

void RECEIVE_clearSprintDribble(PlayerRecord*) {}
