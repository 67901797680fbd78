// What the team AI reads of the ball, in one place: its position, its aim
// point, its first landing, its predicted point, whether a keeper holds it in
// his hands, where it left the pitch and whether it is about to. Each answer
// comes from the ball module's own records and queries.
#pragma once

#include <cstdint>

struct PlayerRecord;

namespace ai {

const float* ballPosition();
// The point the ball was last placed at or played to (the ball record's
// landing point: a kick's target, a free flight's next landing, else where
// the ball lies).
const float* ballAimPoint();
// The ball's landing point while a lofted ball (the larger of its apex and
// its height above 120) has flown fewer than half the ticks to its known
// landing frame; null otherwise.
const float* ballEarlyLanding();
// The prediction ring's slot of the ball's target frame (its landing frame: a
// kick's arrival, a free flight's next landing) while that frame lies in the
// valid prediction; -1 otherwise (none stored, already passed, or beyond the
// predicted samples).
int ballTargetSlot();
// The prediction ring's point at the target frame; null while there is none.
const float* ballPredictedPoint();
PlayerRecord* ballOwner();
// The player who controls the ball (the owner, else the carrier); null when none.
PlayerRecord* ballController();
// A goalkeeper holds the ball in his hands (ball flag 0x20).
bool ballHeldByKeeper();
// Where the ball last left play (where it lay at the last period start until then).
const float* ballOutOfPlayPoint();
// The ball is predicted to leave the pitch within the valid prediction.
bool ballOutOfPlayPredicted();
// The ball's launches since the match start: a new value is a new flight.
std::int32_t ballLaunchCount();
// The last player to touch the ball; null when none.
PlayerRecord* ballLastToucher();
// The latest touch kind has bit 3 set.
bool ballLatestTouchBit3();

}  // namespace ai
