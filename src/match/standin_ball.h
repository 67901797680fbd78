// Stand-in for the ball's parts still to come, the evaluation of a loose ball
// and the ball against players: no candidates, and the ball touches nobody.
// The ball itself is real (ball.h, ballpredict.h, included here so that the
// ball's names stay reachable through this header). Replaced by the ball
// evaluation's and the body collisions' issues.
#pragma once

#include "match/ball.h"
#include "match/ballpredict.h"

struct PlayerRecord;

// The ball against players; true when someone touched it.
bool BALL_collideWithPlayers();

// The loose-ball evaluation and its candidates, best first.
void EVALBALL_evaluate();
int EVALBALL_getCount();
PlayerRecord* EVALBALL_getEntry(int i);
