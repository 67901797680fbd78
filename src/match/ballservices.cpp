// The ball as the animation actor sees it: the actor's dribble and trap
// predict, kick and read the ball through the table of anim/actor_ball.h,
// which match set-up fills with the ball's own functions.
#include <cmath>
#include <cstring>

#include "anim/actor_ball.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/records.h"
#include "match/kicks.h"

namespace {

bool predictPosition(int ticks, bool extend, float out[3]) {
  return BALL_predictPosition(ticks, extend, out) == BALL_SAMPLE_READ;
}

bool predictState(int ticks, bool extend, float out[3], std::uint32_t* flags) {
  return BALL_predictState(ticks, extend, out, flags) == BALL_SAMPLE_READ;
}

void kickToPoint(PlayerRecord* player, const float point[3], int ticks, int flags) {
  BALL_kickToPoint(player, point, ticks, static_cast<std::uint32_t>(flags));
}

// (player, point, ticks, side spin, kick flags, bounce-aware, correct)
void passToPoint(PlayerRecord* player, const float point[3], int ticks, int spin, int flags, bool delayed, int correct) {
  BALL_passToPoint(player, point, ticks, static_cast<float>(spin), static_cast<std::uint32_t>(flags), delayed,
                   correct != 0);
}

void launch(float vx, float vy, float vz, const float spin[3], float heading) {
  BALL_launch(vx, vy, vz, spin ? spin[0] : 0.0f, 0.0f, -1, heading);
}

void read(Animation::BallView* out) {
  std::memset(out, 0, sizeof *out);
  std::memcpy(out->position, g_ball.position, sizeof out->position);
  std::memcpy(out->velocity, g_ball.velocity, sizeof out->velocity);
  const float* v = BALL_getLaunchVelocity();
  std::memcpy(out->launchVelocity, v, sizeof out->launchVelocity);
  out->launchSpeed = std::sqrt(v[0] * v[0] + v[2] * v[2]);
  out->heading = g_ball.travelHeading;
  out->spin[0] = g_ball.sideSpin;
  out->spin[1] = g_ball.backSpin;
  out->kickSerial = static_cast<std::uint32_t>(g_ball.launchCount);
  // No ball flag asks the dribble for an owner or forbids the trap's scan.
  out->ownerWanted = false;
  out->noTrapScan = false;
}

}  // namespace

void BALL_installActorServices() {
  Animation::BallServices s{};
  s.predictPosition = predictPosition;
  s.predictState = predictState;
  s.countLandings = BALL_countTouchesBefore;
  s.ticksToLanding = BALL_countFramesToBounce;
  s.kickToPoint = kickToPoint;
  s.passToPoint = passToPoint;
  s.launch = launch;
  s.place = BALL_place;
  s.setLastTouchKind = [](int kind) { BALL_setLastTouchKind(kind); };
  s.setOwner = BALL_setOwner;
  s.getMaxHeight = BALL_getMaxHeight;
  s.read = read;
  s.actorOf = [](PlayerRecord* p) { return p ? p->actor : nullptr; };
  Animation::SetBallServices(&s);
}

void BALL_removeActorServices() { Animation::SetBallServices(nullptr); }
