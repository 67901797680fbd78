// What the team AI reads of the ball, in one place: its position, its aim
// point, its first landing, its predicted point, whether a keeper holds it in
// his hands, where it left the pitch and whether it is about to. Each answer
// comes from the ball module's own records and queries.
#pragma once

#include <cstdint>

struct PlayerRecord;

namespace ai {

const float* ballPosition();
// The point the ball was last placed at or played to.
const float* ballAimPoint();
// The ball's first landing point when a lofted ball is in its first half of
// flight (apex or height above 120 and landing frame known); null otherwise.
const float* ballEarlyLanding();
// The predicted ball point at the look-ahead frame; null while the ball
// module predicts nothing.
const float* ballPredictedPoint();
PlayerRecord* ballOwner();
// The player who controls the ball (the owner, else the carrier); null when none.
PlayerRecord* ballController();
// A goalkeeper holds the ball in his hands (ball flag 0x20).
bool ballHeldByKeeper();
// Where the ball left the pitch for the current restart (the restart spot).
const float* ballOutOfPlayPoint();
// The ball is predicted to leave the pitch within the valid prediction.
bool ballOutOfPlayPredicted();
// The last player to touch the ball; null when none.
PlayerRecord* ballLastToucher();
// The latest touch kind has bit 3 set.
bool ballLatestTouchBit3();

}  // namespace ai
