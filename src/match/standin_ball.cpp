/*
 * Logs the two ball steps, reports no contact and offers an empty candidate list.
 */
#include "match/standin_ball.h"

#include "platform/calllog.h"

bool BALL_collideWithPlayers() {
  calllog::record("BALL_collideWithPlayers");
  return false;
}

void EVALBALL_evaluate() { calllog::record("EVALBALL_evaluate"); }
int EVALBALL_getCount() { return 0; }
PlayerRecord* EVALBALL_getEntry(int) { return nullptr; }
