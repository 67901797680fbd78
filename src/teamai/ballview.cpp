#include "teamai/ballview.h"

#include "match/records.h"
#include "match/standin_ball.h"
#include "match/standin_ball_extra.h"

namespace ai {

namespace {
constexpr std::uint32_t kBallInHands = 0x20;
}

const float* ballPosition() { return g_ball.position; }
const float* ballAimPoint() { return g_ball.position; }

const float* ballEarlyLanding() {
  // The ball module answers for a lofted ball only while its first landing is ahead.
  return BALL_getLandingPoint(1) != nullptr && g_ball.position[1] > 120.0f ? BALL_getLandingPoint(1) : nullptr;
}

const float* ballPredictedPoint() { return nullptr; }
PlayerRecord* ballOwner() { return g_ball.owner; }
PlayerRecord* ballController() { return g_ball.owner ? g_ball.owner : g_ball.controllingPlayer; }

bool ballHeldByKeeper() {
  return g_ball.owner != nullptr && g_ball.owner->role == 0 && (g_ball.flags & kBallInHands) != 0;
}

const float* ballOutOfPlayPoint() { return BALL_restartSpot(); }
bool ballOutOfPlayPredicted() { return false; }
PlayerRecord* ballLastToucher() { return g_matchState.lastTouchPlayer; }
bool ballLatestTouchBit3() { return false; }

}  // namespace ai
