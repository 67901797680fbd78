#include "teamai/ballview.h"

#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/records.h"

namespace ai {

namespace {
// The latest touch kind's bit 3: a touch that leaves the ball to nobody (the
// animation-driven touches of throws and keeper distribution have it).
constexpr std::int32_t kTouchKindBit3 = 0x8;
}  // namespace

const float* ballPosition() { return g_ball.position; }

// The ball record's landing point is the point a placement put the ball on or
// a kick played it to, and the first landing of a free flight.
const float* ballAimPoint() { return g_ball.landingPoint; }

const float* ballEarlyLanding() {
  if (BALL_getMaxHeight() <= BALL_REACH_HEIGHT || g_ball.landingFrame <= 0) return nullptr;
  if (2 * g_ball.ticksSinceLaunch >= g_ball.landingFrame) return nullptr;
  return g_ball.landingPoint;
}

int ballTargetSlot() {
  // Sample f of the flight is the (f - ticks flown + 1)th tick ahead of the ball.
  if (g_ball.landingFrame < g_ball.ticksSinceLaunch) return -1;
  return BALL_predictionSlot(g_ball.landingFrame - g_ball.ticksSinceLaunch + 1);
}

const float* ballPredictedPoint() {
  const int slot = ballTargetSlot();
  return slot < 0 ? nullptr : g_ball.ring[slot].point;
}

PlayerRecord* ballOwner() { return g_ball.owner; }
PlayerRecord* ballController() { return g_ball.owner ? g_ball.owner : g_ball.controllingPlayer; }

bool ballHeldByKeeper() {
  return g_ball.owner != nullptr && g_ball.owner->role == 0 && (g_ball.flags & BALL_IN_HANDS) != 0;
}

const float* ballOutOfPlayPoint() { return g_ball.outOfPlayPosition; }
bool ballOutOfPlayPredicted() { return BALL_isOutOfPlayPredicted(); }
std::int32_t ballLaunchCount() { return g_ball.launchCount; }
PlayerRecord* ballLastToucher() { return g_matchState.lastTouchPlayer; }
bool ballLatestTouchBit3() { return (g_ball.lastTouchKind & kTouchKindBit3) != 0; }

}  // namespace ai
