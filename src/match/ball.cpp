/*
 * Moves the ball along a ring of predicted samples, one per tick, and raises the match events that
 * the samples' flags call for. BALL_launch empties the ring and starts a new prediction from the
 * current position; BALL_tick extends it and consumes samples, updating position, velocity,
 * landing point and orientation. BALL_updateCarried instead places the ball at the carrier's hand
 * and raises attachedThisTick, and BALL_tick then leaves the ring alone. The state is shared
 * through g_ball and g_ballModule, and frame numbers in it count from the last launch.
 */
#include "match/ball.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "anim/seq_mixer.h"
#include "match/ballpredict.h"
#include "match/ballsim.h"
#include "match/collision.h"
#include "match/match.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/services.h"
#include "match/body.h"
#include "match/controller.h"
#include "match/balltables.h"
#include "match/kicks.h"
#include "match/officials.h"
#include "match/rules.h"
#include "match/standin_rules.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/mathutil.h"

BallState g_ball;
BallModule g_ballModule;

namespace {

constexpr std::int32_t kPhaseShootOutKick = 6;
constexpr std::int32_t kPhaseShootOutFlight = 7;
constexpr std::int32_t kPhaseFreeKick = 5;
constexpr std::int32_t kPhaseInPlay = 9;
constexpr std::int32_t kGameModePractice = 15;
// The bones a held ball is attached to, and the keeper's hold without a clip range.
constexpr int kBoneLeftHand = 11;
constexpr int kBoneRightHand = 17;
// Used as a bone-local offset when the playing clip has no range that says where the ball is held.
constexpr float kKeeperHoldOffset[3] = {7.0f, -4.0f, 6.0f};

void copy3(float out[3], const float in[3]) { std::memcpy(out, in, 3 * sizeof(float)); }

// In rain "BALL_ROLLING_COEFF" is looked up as "RAIN_BALL_ROLLING_COEFF". The 5 prefix characters
// and the terminator leave room for 58 characters of key.
float surfaceKey(const char* key, bool rain) {
  char name[64] = "RAIN_";
  std::strncat(name, key, sizeof name - 6);
  return CONFIG_getFloat(rain ? name : key);
}

void loadSurfaceTuning() {
  const bool rain = CONFIG_getInt("OPTIONS/WEATHER") == 1;
  g_ball.bounceCoeffXZ = surfaceKey("BALL_BOUNCE_COEFF_XZ", rain);
  g_ball.rollingCoeff = surfaceKey("BALL_ROLLING_COEFF", rain);
  g_ball.bounceDamping = surfaceKey("BALL_BOUNCE_DAMPING", rain);
  g_ball.lBounceDamping = surfaceKey("BALL_L_BOUNCE_DAMPING", rain);
  g_ball.nlBounceDampingSpeed = surfaceKey("BALL_NL_BOUNCE_DAMPING_SPEED", rain);
}

void applyAir(float airY, float airXZ, float gravity) {
  g_ball.airResistanceY = airY;
  g_ball.airResistanceXZ = airXZ;
  g_ball.gravity = gravity;
  // Comes after the three assignments, so the constants are worked out with the new values in
  // place.
  BALL_updateDragConstants();
}

void resetEventFrames() {
  BallState& b = g_ball;
  // -1 means that no such event is known; 0 would be a valid frame number.
  b.objectHitFrame = b.restFrame = b.outOfPitchFrame = b.goalFrame = b.frameHitFrame = b.penaltyAreaFrame = -1;
  b.reachCrossCount = b.bounceCount = b.apexCount = 0;
  for (int i = 0; i < BALL_EVENT_LIST; ++i) b.bounceFrames[i] = b.apexFrames[i] = -1;
}

// Drops the recorded frames up to f from the front of a list.
void dropPassed(std::int16_t* list, std::int16_t* count, int f) {
  // Relies on the list being in ascending order. With {12, 30, 47} and f = 30, n is 2, the list
  // becomes {47, -1, -1} and the count 1.
  int n = 0;
  while (n < *count && list[n] <= f) ++n;
  if (n == 0) return;
  for (int i = n; i < *count; ++i) list[i - n] = list[i];
  for (int i = *count - n; i < *count; ++i) list[i] = -1;
  *count = static_cast<std::int16_t>(*count - n);
}

// Step 3 of a tick's advance: the ball out of play.
void ballOut(std::uint32_t sampleFlags) {
  // These stops count as out of play even when the sample lacks the out-of-pitch flag.
  const std::uint32_t outOfGoal = BALL_stopBit(5) | BALL_stopBit(6) | BALL_stopBit(7);
  const std::int32_t phase = g_matchState.phase;
  if ((sampleFlags & (SAMPLE_OUT_OF_PITCH | outOfGoal)) != 0 &&
      (phase == kPhaseInPlay || phase == kPhaseFreeKick || g_clock.periodKind == PERIOD_SHOOT_OUT)) {
    g_teams[0].ballTouchPlayer = g_teams[1].ballTouchPlayer = nullptr;
    g_ball.flags = (g_ball.flags | BALL_OUT_RECORDED) & ~BALL_IN_HANDS;
    copy3(g_ball.outOfPlayPosition, g_ball.position);
    // Moves the recorded point one unit further from the halfway line, so z = -50 is stored as
    // -51.
    g_ball.outOfPlayPosition[2] += g_ball.position[2] < 0.0f ? -1.0f : 1.0f;
    if (BALL_isGoalPredicted()) g_ball.flags |= BALL_GOAL_PREDICTED;
    // Nobody owned the ball before: the first team's goalkeeper is named, and he may not exist.
    BallOutEvent e{g_ball.lastOwner ? g_ball.lastOwner : g_teams[0].goalkeeper, {0, 0, 0}};
    copy3(e.position, g_ball.position);
    MATCHEVENT_broadcast(EVENT_BALL_OUT, &e, static_cast<int>(sizeof e));
  } else {
    // Reached for a ball in play, and also for one that is out during a phase that does not record
    // it.
    g_ball.flags &= ~BALL_OUT_RECORDED;
  }
}

// Step 4: caught by a net.
void netStop(std::uint32_t sampleFlags) {
  const std::uint32_t stop = sampleFlags & SAMPLE_STOP_BITS;
  if (stop == 0) {
    g_ball.outOfPlayState = g_ball.outOfPlayKind = 0;
    return;
  }
  // The lowest kind wins when several stop bits are set. The loop ends only because stop is not 0
  // and its bits belong to kinds from 1 up.
  int kind = 1;
  while ((stop & BALL_stopBit(kind)) == 0) ++kind;
  // The kind falls back to 0 on a sample without a stop, so the events go out once per catch and
  // not on every tick the ball stays there.
  const bool first = g_ball.outOfPlayKind == 0;
  g_ball.outOfPlayKind = kind;
  if (first) {
    NetStopEvent e{{0, 0, 0}, kind};
    copy3(e.position, g_ball.position);
    MATCHEVENT_broadcast(EVENT_NET_STOP, &e, static_cast<int>(sizeof e));
    MATCHEVENT_broadcast(EVENT_NET_CAUGHT);
  }
  // Dropped after the broadcasts, so listeners still find the carrier and the owner in place.
  g_ball.carrier = nullptr;
  if (g_ball.owner) BALL_releaseOwner(g_ball.owner, false);
  g_ball.outOfPlayState = (sampleFlags & SAMPLE_IN_NET) != 0 ? 2 : 1;
}

// Step 5: the ball struck a post or the crossbar.
void frameHit(std::uint32_t sampleFlags) {
  if ((sampleFlags & (SAMPLE_POST | SAMPLE_CROSSBAR)) == 0) return;
  if (!BALL_isGoalPredicted() && g_clock.periodKind != PERIOD_SHOOT_OUT) g_ball.lastTouchKind = TOUCH_FRAME;
  const std::int32_t side = g_matchState.lastPossessingSide;
  // Side -1 and no kicker are sent when neither team has had possession; the side is checked
  // before it indexes the array.
  FrameHitEvent e{-1, nullptr};
  if (side == 0 || side == 1) e = FrameHitEvent{side, g_ball.lastKickerBySide[side]};
  const std::int32_t phase = g_matchState.phase;
  const bool pulse = phase == kPhaseShootOutKick || phase == kPhaseShootOutFlight || phase == kPhaseInPlay;
  // One sample may carry both flags; then both events go out, each with its own pulse.
  for (const auto& [bit, id] : {std::pair{SAMPLE_POST, EVENT_POST_HIT}, std::pair{SAMPLE_CROSSBAR, EVENT_CROSSBAR_HIT}}) {
    if ((sampleFlags & bit) == 0) continue;
    MATCHEVENT_broadcast(id, &e, static_cast<int>(sizeof e));
    if (pulse) CONTROLLER_vibrateAll(2, g_ball.travelHeading, 15);
  }
}

// Step 7: a bounce; in practice the rules may end the attempt on it.
void bounce(std::uint32_t sampleFlags, int f) {
  if ((sampleFlags & SAMPLE_BOUNCE) == 0) return;
  BallBounceEvent e{{0, 0, 0}, g_ball.lastOwner, g_ball.groundSpeed, {0, 0, 0}};
  copy3(e.position, g_ball.position);
  copy3(e.velocity, g_ball.velocity);
  MATCHEVENT_broadcast(EVENT_BALL_BOUNCE, &e, static_cast<int>(sizeof e));
  const std::int32_t mode = g_matchState.practiceMode;
  // The attempt must have run for more than 150 ticks before a bounce can end it.
  if (mode >= 3 && mode <= 16 && g_clock.frameCounter > g_matchState.practiceAttemptFrame + 150) {
    const float x = std::fabs(g_ball.position[0]), z = std::fabs(g_ball.position[2]);
    // Modes 3 and 4 set up another corner when the ball bounces on the halfway side of the penalty
    // line without being out or predicted to go out.
    if (mode <= 4) {
      if (z < g_pitch.penaltyLineZ && (g_ball.flags & BALL_OUT_RECORDED) == 0 && !BALL_isOutOfPlayPredicted())
        RULES_setupPracticeCorner(true);
    } else if (mode >= 11) {
      // Modes 11 to 16 end only on a bounce at least 240 units short of the six-yard line.
      if (z < g_pitch.sixYardLineZ - 240.0f) RULES_endPracticeAttempt(1);
    } else if (z < g_pitch.sixYardLineZ || x > 480.0f) {
      // Modes 5 to 10 also end when the ball bounces more than 480 units to either side of the
      // middle.
      RULES_endPracticeAttempt(1);
    }
  }
  // Removes this bounce too, so entry 0 is then the next one.
  dropPassed(g_ball.bounceFrames, &g_ball.bounceCount, f);
  // The next bounce becomes the landing, so that the landing point holds
  // until that bounce has passed too.
  if (g_ball.bounceCount > 0 && (g_ball.flags & BALL_LANDING_FIXED) == 0)
    if (const PredictionSample* next = BALL_sampleOf(g_ball.bounceFrames[0])) {
      g_ball.landingPoint[0] = next->point[0];
      g_ball.landingPoint[1] = 0.0f;
      g_ball.landingPoint[2] = next->point[2];
      g_ball.landingFrame = g_ball.bounceFrames[0];
    }
  // Counts the bounces since the launch, which sets it to 0.
  g_ball.touchBase += 1;
}

// One tick's step along the ring; f is the number of the sample consumed.
void advance(int f) {
  BallState& b = g_ball;
  // With an empty ring the ball keeps its position and velocity, and no events are raised.
  if (b.validFrames <= 0) return;
  const PredictionSample& s = b.ring[b.readSlot];
  copy3(b.previousPosition, b.position);
  copy3(b.position, s.point);
  // The velocity is the distance moved in this one tick, taken from the samples and not from the
  // simulation's own velocity.
  for (int i = 0; i < 3; ++i) b.velocity[i] = b.position[i] - b.previousPosition[i];
  b.groundSpeed = BALL_octagonalSpeed(b.velocity[0], b.velocity[2]);
  b.currentFlags = s.flags;
  // The handlers below send g_ball.position and velocity with their events, so both have to be
  // updated first.
  ballOut(s.flags);
  netStop(s.flags);
  frameHit(s.flags);
  if ((s.flags & SAMPLE_APEX) != 0) {
    // Once an apex has passed, apexHeight looks ahead to the next one, such as the top of the
    // following bounce.
    dropPassed(b.apexFrames, &b.apexCount, f);
    if (b.apexCount > 0)
      if (const PredictionSample* next = BALL_sampleOf(b.apexFrames[0])) b.apexHeight = next->point[1];
  }
  bounce(s.flags, f);
  if ((s.flags & SAMPLE_ON_GROUND) != 0) b.apexHeight = 0.0f;
  b.readSlot = (b.readSlot + 1) % BALL_RING_SIZE;
  // Taking the last sample puts the ring back into the empty state a launch leaves, with writeSlot
  // -1. In both branches validFrames and freeFrames keep their sum.
  if (b.validFrames == 1) {
    b.writeSlot = -1;
    b.readSlot = 0;
    b.validFrames = 0;
    b.freeFrames = BALL_RING_SIZE;
  } else {
    b.validFrames -= 1;
    b.freeFrames += 1;
  }
}

void rotationAbout(const Vec3& axis, float turns, Quat* out) { MATH_quatFromAxisAngle(&axis, turns, out); }

// The spin is the rotation of one tick. This picks or blends the spin for the ball's situation,
// then multiplies it onto the orientation.
void updateOrientation() {
  BallState& b = g_ball;
  Quat identity;
  MATH_quatIdentity(&identity);
  if ((b.flags & BALL_IN_HANDS) != 0) {
    b.spin = identity;
  } else {
    const float h = std::sqrt(b.velocity[0] * b.velocity[0] + b.velocity[2] * b.velocity[2]);
    // A ball without horizontal movement gets a fixed direction, which avoids dividing by zero.
    const Vec3 d = h > 0.0f ? Vec3{b.velocity[0] / h, 0.0f, b.velocity[2] / h} : Vec3{1.0f, 0.0f, 0.0f};
    const Vec3 axis{d.z, 0.0f, -d.x};  // up x d
    const bool moving = b.velocity[0] != 0.0f || b.velocity[1] != 0.0f || b.velocity[2] != 0.0f;
    // Radians per tick: a ground speed of 16 with the scale 0.125 gives 2, and half of that above
    // height 2.
    const float angle = b.groundSpeed * g_ballModule.rollingSpinScale * (b.position[1] > 2.0f ? 0.5f : 1.0f);
    Quat rolling;
    // The division turns radians into the whole turns that rotationAbout takes.
    rotationAbout(axis, -angle / 6.2831853f, &rolling);
    if ((b.currentFlags & SAMPLE_BUMP) != 0) {
      Quat twice;
      MATH_quatMultiply(&b.spin, &b.spin, &twice);
      // Blends towards twice the spin, in proportion to the upward speed: at the tuned maximum the
      // weight is just under 0.5. The 0.01 keeps the divisor from being 0.
      MATH_quatNlerp(b.velocity[1] / (g_matchTuning.bumpyGroundMaxVelUp + 0.01f) * 0.5f, &b.spin, &twice, &b.spin);
    } else if (moving && b.position[1] < 4.0f) {
      // Near the ground the spin moves towards pure rolling by the tuned share each tick.
      MATH_quatNlerp(g_matchTuning.ballRotationBlendRateWithGround, &b.spin, &rolling, &b.spin);
    } else if (moving) {
      // A quaternion's w is the cosine of half its angle, so this means a spin of less than about
      // 4 degrees per tick. The drift adds about 0.1 degree each tick until that is exceeded.
      if (b.spin.w > 0.9994f) {
        Quat drift, turned;
        rotationAbout(axis, -0.0003f, &drift);
        MATH_quatMultiply(&b.spin, &drift, &turned);
        MATH_quatNormalize(&turned);
        b.spin = turned;
      }
      if (b.netState == NET_HELD) MATH_quatNlerp(0.2f, &b.spin, &rolling, &b.spin);
    } else {
      b.spin = identity;
    }
  }
  Quat turned;
  MATH_quatMultiply(&b.orientation, &b.spin, &turned);
  // Normalised every tick, or rounding errors from the repeated products would add up.
  MATH_quatNormalize(&turned);
  b.orientation = turned;
}

bool isKeeper(const PlayerRecord* p) { return p && p->team && p->team->goalkeeper == p; }

// The clip property range (53 or 54) holding the ball at the clip's time + 1;
// a 54 range wins over a 53 range.
const Animation::SequenceProperty* holdRange(const Animation::Sequence* s, float time) {
  const Animation::SequenceProperty* found = nullptr;
  for (int i = 0; i < s->propertyCount; ++i) {
    const Animation::SequenceProperty* p = s->properties[i];
    if (p->id != 53 && p->id != 54) continue;
    const auto end = static_cast<std::int16_t>(p->U16At(4));
    // Tests the position one unit ahead of the clip's time, with both ends included. At time 34.5,
    // ranges 10 to 40 and 30 to 50 both match 35.5.
    if (time + 1.0f < static_cast<float>(p->time) || time + 1.0f > static_cast<float>(end)) continue;
    // Among ranges with the same id the first one in the clip is kept.
    if (!found || (p->id == 54 && found->id == 53)) found = p;
  }
  return found;
}

// A player without an actor counts as not mirrored.
bool mirrored(const PlayerRecord* p) { return p->actor && p->actor->IsRootClipMirrored(); }

// Where the carrier's animation holds the ball this tick (false: it does not).
bool carriedAt(PlayerRecord* carrier, int* bone, float offset[3]) {
  Animation::KOVAActor* actor = carrier->actor;
  if (!actor || !actor->root) return false;
  const Animation::SequenceBankEntry* entry = actor->root->GetSequence();
  // Only a single clip that plays a plain sequence has property ranges to search; anything else
  // goes on to the keeper's default hold.
  if (actor->root->GetType() == Animation::kInstanceClip && entry && entry->GetType() == Animation::kEntrySequence) {
    const auto* s = static_cast<const Animation::Sequence*>(entry);
    if (const Animation::SequenceProperty* p = holdRange(s, actor->root->GetTime())) {
      // Id 54 means the right hand and 53 the left, swapped when the clip plays mirrored.
      const bool m = mirrored(carrier);
      *bone = p->id == 54 ? (m ? kBoneLeftHand : kBoneRightHand) : (m ? kBoneRightHand : kBoneLeftHand);
      // The offsets are signed 16-bit values in steps of 1 / 1024, at bytes 8, 10 and 12: a stored
      // 512 is 0.5 and 2048 is 2.
      for (int i = 0; i < 3; ++i) offset[i] = static_cast<float>(static_cast<std::int16_t>(p->U16At(8 + 2 * i))) / 1024.0f;
      return true;
    }
  }
  if (!BALL_isHeldByKeeper(carrier)) return false;
  *bone = kBoneRightHand;
  copy3(offset, kKeeperHoldOffset);
  return true;
}

void bonePoint(PlayerRecord* player, const float offset[3], int bone, float out[3]) {
  // Mirroring flips the sideways axis of the bone offset. The player must have an actor, which
  // both callers check beforehand.
  float local[3] = {offset[0], offset[1], mirrored(player) ? -offset[2] : offset[2]};
  player->actor->GetBoneWorldPosition(bone, local, out, nullptr);
  out[1] = out[1] - g_ball.radius + 1.6f;
}

}  // namespace

// --- Set-up ------------------------------------------------------------------------

void BALL_clear() {
  // Zeroing leaves the orientation and spin as zero quaternions and not identities, so BALL_init
  // has to follow before the ball is turned.
  std::memset(static_cast<void*>(&g_ball), 0, sizeof g_ball);
  std::memset(static_cast<void*>(&g_ballModule), 0, sizeof g_ballModule);
}

// Reads g_matchTuning, which therefore has to be filled first.
void BALL_readMatchTuning() {
  const MatchTuning& t = g_matchTuning;
  g_ball.maxVelocityXZ = t.maxBallVelocityXZ;
  g_ball.maxVelocityY = t.maxBallVelocityY;
  applyAir(t.ballAirResistanceY, t.ballAirResistanceXZ, t.ballGravity);
}

void BALL_init() {
  calllog::record("BALL_init");
  BallModule& m = g_ballModule;
  m.previousCarrier = nullptr;
  m.attachedThisTick = false;
  m.airOverrideRequested = m.airOverrideApplied = false;
  m.rollingSpinScale = 0.125f;
  g_ball.reaimTarget[0] = g_ball.reaimTarget[1] = g_ball.reaimTarget[2] = 0.0f;
  g_ball.reaimFrame = g_ball.reaimGuard = 0;
  g_ball.launchCount = 0;
  // Changes only this flag; the other flags keep their values.
  g_ball.flags &= ~BALL_IN_HANDS;
  g_ball.radius = BALL_RADIUS;
  g_ball.owner = g_ball.lastOwner = nullptr;
  MATH_quatIdentity(&g_ball.orientation);
  MATH_quatIdentity(&g_ball.spin);
  loadSurfaceTuning();
  // Comes last, after the radius and the surface values have been set.
  BALL_calculateTables();
}

float BALL_getRadius() { return g_ball.radius; }

// After a launch apexHeight is -1 until an apex is known, and on the ground it is 0, so the ball's
// own height is then returned.
float BALL_getMaxHeight() { return g_ball.position[1] > g_ball.apexHeight ? g_ball.position[1] : g_ball.apexHeight; }

const float* BALL_getLaunchVelocity() { return g_ballModule.launchVelocity; }

// --- Launch and placement ---------------------------------------------------------

void BALL_launch(float vx, float vy, float vz, float sideSpin, float backSpin, int maxFrames, float headingTarget) {
  // The flight starts at b.position, so callers set that first. The velocity is in units per tick.
  BallState& b = g_ball;
  BallModule& m = g_ballModule;
  // 1. The air override follows its request.
  if (m.airOverrideRequested && !m.airOverrideApplied) {
    // An override withdrawn by BALL_clearAirOverride stays in force for the flight under way; the
    // branch below restores the tuning only at the next launch.
    applyAir(m.overrideAirY, m.overrideAirXZ, m.overrideGravity);
    m.airOverrideApplied = true;
  } else if (!m.airOverrideRequested && m.airOverrideApplied) {
    BALL_restoreAirTuning();
  }
  // 2.
  b.launchCount += 1;
  // Event frames are compared with this counter, so it restarts together with the event lists
  // cleared in step 6.
  b.ticksSinceLaunch = 0;
  b.apexHeight = -1.0f;
  b.touchBase = 0;
  b.flags &= ~BALL_GOAL_FOR_KICKER;
  b.landingFrame = -1;
  b.reachFrame = -1;
  // 3.
  copy3(b.launchPosition, b.position);
  // The simulation gets its own copy of the start, because it runs ahead while b.position advances
  // one sample per tick.
  copy3(b.simPosition, b.position);
  copy3(b.simPrevPosition, b.position);
  b.velocity[0] = b.simVelocity[0] = vx;
  b.velocity[1] = b.simVelocity[1] = vy;
  b.velocity[2] = b.simVelocity[2] = vz;
  m.launchVelocity[0] = vx;
  m.launchVelocity[1] = vy;
  m.launchVelocity[2] = vz;
  b.groundSpeed = std::sqrt(vx * vx + vz * vz);
  // 4. The visual spin of a lofted ball.
  if (vy > 0.0f) {
    // The tiny addition keeps the length above 0 for a ball launched straight up.
    const float dx = vx + 1e-7f, length = std::sqrt(dx * dx + vz * vz);
    const Vec3 d{dx / length, 0.0f, vz / length};
    Vec3 axis{d.z, 0.0f, -d.x};
    // The tilt of the spin axis in turns: a side spin of 0.02 gives -0.087.
    float c = sideSpin * -4.3690667f;
    if (c == 0.0f && headingTarget != BALL_NO_HEADING) {
      // Without side spin, the axis tilts slightly by the angle between the launch heading and the
      // target heading. A difference of 0.8 turn wraps to -0.2 and gives a tilt of 0.008.
      float h = MATH_atan2Rev(vx, vz) - headingTarget;
      if (h > 0.5f) h -= 1.0f;
      c = h * -4.0f * 0.01f;
    }
    if (c != 0.0f) {
      // A quarter turn is the limit, at which the axis points straight up or down.
      c = c > 0.25f ? 0.25f : (c < -0.25f ? -0.25f : c);
      // About d, the horizontal axis turns toward up (d x axis = up).
      const float cs = MATH_cosRev(c), sn = MATH_sinRev(c);
      axis = Vec3{axis.x * cs, sn, axis.z * cs};
    }
    backSpin = backSpin * 0.16f;
    backSpin = backSpin < 0.0f ? 0.0f : (backSpin > 0.2f ? 0.2f : backSpin);
    // Turns per tick: a side spin of 0.1 and a back spin of 1 give 0.2 + 0.16 = 0.36. The cap of
    // 0.4 applies before the configured addition, so the final rate can be higher.
    float rate = std::fabs(2.0f * sideSpin) + backSpin;
    rate = rate > 0.4f ? 0.4f : rate;
    rate += CONFIG_getFloat("BALL_ROTATION_BACKSPIN_ADDITION_ON_MIN_KICK");
    MATH_quatFromAxisAngle(&axis, rate, &b.spin);
  } else {
    MATH_quatIdentity(&b.spin);
  }
  // 5.
  b.sideSpin = b.simSideSpin = sideSpin;
  b.backSpin = b.simBackSpin = backSpin;
  // 6.
  b.launchTick = g_clock.frameCounter;
  b.simFrame = 0;
  b.firstEventFrame = -1;
  b.netState = b.netFace = b.netReleaseCountdown = 0;
  b.groundContacts = 0;
  b.readSlot = 0;
  // All slots are free and none valid, which discards every sample of the previous flight.
  b.freeFrames = BALL_RING_SIZE;
  b.validFrames = 0;
  b.writeSlot = -1;
  resetEventFrames();
  m.lastSimFlags = 0;
  // 7. A ball at rest on the ground predicts nothing yet.
  if (vx == 0.0f && vy == 0.0f && vz == 0.0f && b.position[1] == 0.0f) return;
  // A motionless ball above the ground also gets here, so that it can fall. A negative maxFrames
  // asks for the default, and more than the ring holds is cut to its size.
  if (maxFrames < 0) maxFrames = BALL_DEFAULT_FRAMES;
  BALL_extendPrediction(maxFrames > BALL_RING_SIZE ? BALL_RING_SIZE : maxFrames);
}

void BALL_place(const float point[3], bool keepCarrier) {
  BallState& b = g_ball;
  b.flags = (b.flags & ~(BALL_LANDING_FIXED | BALL_GOAL_PREDICTED)) | BALL_PLACED;
  b.sideSpin = b.backSpin = 0.0f;
  b.velocity[0] = b.velocity[1] = b.velocity[2] = 0.0f;
  b.groundSpeed = 0.0f;
  b.lastKicker = nullptr;
  b.outOfPlayState = b.outOfPlayKind = 0;
  // Copied first, since point may lie inside g_ball and memcpy must not be given overlapping
  // ranges.
  const float at[3] = {point[0], point[1], point[2]};
  copy3(b.position, at);
  copy3(b.landingPoint, at);
  copy3(b.reachPoint, at);
  // Attaching to a bone passes true here, as the ball is placed again on each tick it is carried.
  if (!keepCarrier) b.carrier = nullptr;
  // The launch without velocity throws away the old prediction, which would otherwise pull the
  // ball off this point on the next tick.
  BALL_launch(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1, BALL_NO_HEADING);
}

// Leaves the ring as it is, so samples still in it take over the position at the next advance.
void BALL_setScriptState(const float position[3], const float velocity[3], float speed, float spin) {
  BallState& b = g_ball;
  copy3(b.position, position);
  copy3(b.velocity, velocity);
  b.groundSpeed = speed;
  b.sideSpin = spin;
}

void BALL_setHeldFlag(bool on) {
  if (on)
    g_ball.flags |= BALL_IN_HANDS;
  else
    g_ball.flags &= ~BALL_IN_HANDS;
}

void BALL_setAirOverride(float airY, float airXZ, float gravity) {
  BallModule& m = g_ballModule;
  m.overrideAirY = airY;
  m.overrideAirXZ = airXZ;
  m.overrideGravity = gravity;
  applyAir(airY, airXZ, gravity);
  // Marked as applied too, so the next launch does not apply it a second time.
  m.airOverrideRequested = m.airOverrideApplied = true;
}

// Withdraws only the request; the overriding values stay in use until the next launch or a call of
// BALL_restoreAirTuning.
void BALL_clearAirOverride() { g_ballModule.airOverrideRequested = false; }

void BALL_restoreAirTuning() {
  const MatchTuning& t = g_matchTuning;
  applyAir(t.ballAirResistanceY, t.ballAirResistanceXZ, t.ballGravity);
  // The request is left alone: if it still stands, the next launch applies the override again.
  g_ballModule.airOverrideApplied = false;
}

// --- The tick ----------------------------------------------------------------------------

void BALL_tick() {
  calllog::record("BALL_tick");
  BallModule& m = g_ballModule;
  FIELD_settleCollisionGeometry();
  BALL_settleTables();
  // The ball has already been placed at a bone, so prediction and orientation are skipped. The
  // carrier is noted for BALL_updateCarried to fall back on.
  if (m.attachedThisTick) {
    m.previousCarrier = g_ball.carrier;
    return;
  }
  m.previousCarrier = nullptr;
  // At least one tick is run, even when the clock reports none for this step.
  const std::int32_t ticks = g_clock.ticksThisStep > 0 ? g_clock.ticksThisStep : 1;
  // Extended before stepping, so the loop below has samples to take.
  BALL_extendPrediction(8 * ticks);
  // The counter moves on only after the loop: from 10, a step of 2 ticks consumes samples 10 and
  // 11 and leaves it at 12.
  for (int i = 0; i < ticks; ++i) advance(g_ball.ticksSinceLaunch + i);
  g_ball.ticksSinceLaunch += ticks;
  // Once the landing has passed, or when none is known and the frame is -1, the landing point
  // follows the ball.
  if (g_ball.landingFrame < g_ball.ticksSinceLaunch) copy3(g_ball.landingPoint, g_ball.position);
  updateOrientation();
  // A ball that is still or moving straight up or down keeps its last heading.
  if (g_ball.velocity[0] != 0.0f || g_ball.velocity[2] != 0.0f)
    g_ball.travelHeading = MATH_atan2Rev(g_ball.velocity[0], g_ball.velocity[2]);
}

void BALL_resetForRestart() {
  calllog::record("BALL_resetForRestart");
  BallState& b = g_ball;
  b.owner = b.lastOwner = b.previousLastOwner = nullptr;
  b.lastPossessionSide = -1;
  // Only a shoot-out moves the ball here; otherwise it stays where it is and only the records
  // around it are reset.
  if (g_clock.periodKind == PERIOD_SHOOT_OUT) {
    if (CONFIG_getInt("OPTIONS/GAMEMODE") == kGameModePractice) {
      REFEREE_findRestartPosition(6);
      const float spot[3] = {b.restartSpot[0], b.restartSpot[1], b.restartSpot[2]};
      BALL_place(spot, false);
      g_matchState.cameraFocus = b.position;
    } else {
      BALL_place(g_pitch.centreSpot, false);
    }
  }
  copy3(b.previousPosition, b.position);
  copy3(b.outOfPlayPosition, b.position);
  b.flags &= ~BALL_GOAL_FOR_KICKER;
  b.lastKickerBySide[0] = b.lastKickerBySide[1] = nullptr;
  b.sideSpin = 0.0f;
  MATH_quatIdentity(&b.orientation);
  MATH_quatIdentity(&b.spin);
}

// --- The carried ball ---------------------------------------------------------------------

bool BALL_attachedThisTick() { return g_ballModule.attachedThisTick; }

// Does nothing without a player or an actor. The carrier is kept as it was and is not set to this
// player.
void BALL_attachToBone(PlayerRecord* player, const float offset[3], int bone) {
  if (!player || !player->actor) return;
  float at[3];
  bonePoint(player, offset, bone, at);
  BALL_place(at, true);
  g_ballModule.attachedThisTick = true;
}

void BALL_updateCarried() {
  BallModule& m = g_ballModule;
  // Lowered on every call, so the next BALL_tick moves the ball freely unless it is attached again
  // below.
  m.attachedThisTick = false;
  // With no current carrier, the one noted by the last BALL_tick is tried, so a clip that still
  // holds the ball keeps it in his hand.
  PlayerRecord* carrier = g_ball.carrier ? g_ball.carrier : m.previousCarrier;
  int bone = 0;
  float offset[3] = {0.0f, 0.0f, 0.0f};
  if (carrier && carriedAt(carrier, &bone, offset)) {
    float at[3];
    bonePoint(carrier, offset, bone, at);
    bool outside = std::fabs(at[0]) > 1056.0f;
    // A team with direction 1 has its area at positive z. With penaltyLineZ 3000, z = 2900 is
    // outside for its keeper; for the other team's keeper z = -2900 is.
    if (carrier->team && carrier->team->direction == 1)
      outside = outside || at[2] < g_pitch.penaltyLineZ;
    else
      outside = outside || at[2] > -g_pitch.penaltyLineZ;
    // Applies to keepers in open play only; in other cases the ball stays in the hand wherever he
    // goes.
    if (isKeeper(carrier) && g_matchState.phase == kPhaseInPlay && outside) {
      // A keeper may not carry the ball out of his area: he drops it.
      BALL_releaseOwner(carrier, false);
      g_ball.carrier = nullptr;
      // Cleared as well, or the fallback above would put the ball back in his hand on the next
      // call.
      m.previousCarrier = nullptr;
      MATCH_playerTasks().endTask(carrier);
    } else {
      BALL_place(at, true);
      m.attachedThisTick = true;
      return;
    }
  }
  // Reached when nobody holds the ball, and also right after a keeper has dropped it.
  BALL_collideWithPlayers();
}
