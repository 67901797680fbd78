// One frame of predicted flight: the move, the collisions of the frame (reach
// height, ground, goal frame and nets, pitch lines, stadium objects, zones),
// the net state, then rolling, a low hop or the flight through the air.
#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/ballsim.h"
#include "match/collision.h"
#include "match/match.h"
#include "match/pitch.h"
#include "match/kicks.h"

namespace {

void recordOnce(std::int16_t* field, int frame) {
  if (*field == -1) *field = BALL_frameWord(frame);
}

// The line and zone tests compare absolute values, so this has to run again after a step that may
// have moved simPosition.
void refreshAbs() {
  BallState& b = g_ball;
  b.simAbsX = std::fabs(b.simPosition[0]);
  b.simAbsZ = std::fabs(b.simPosition[2]);
  b.simPrevAbsX = std::fabs(b.simPrevPosition[0]);
  b.simPrevAbsZ = std::fabs(b.simPrevPosition[2]);
}

// The remainder of the truncated coordinate by the key, with the sign of the
// coordinate: 1 fires a hop. A key of 0 or less means a pitch without bumps.
bool bumpAt(float coordinate, std::int32_t tests) {
  // The bound keeps the cast below within a 32-bit integer, and the negated comparison turns away
  // a NaN coordinate too.
  if (tests <= 0 || !(std::fabs(coordinate) < 2.0e9f)) return false;
  return static_cast<std::int32_t>(coordinate) % tests == 1;
}

void groundBounce(std::uint32_t* flags, int frame) {
  BallState& b = g_ball;
  b.simPosition[1] = 0.0f;
  const float a = std::fabs(b.simVelocity[1]);
  float factor = b.lBounceDamping;
  if (a > b.nlBounceDampingSpeed) {
    // Fast contacts keep a share that grows with speed: with a damping of 5, a speed of 15 keeps
    // (15 / 20) squared, 0.5625, and leaves at about 8.4.
    const float r = a / (a + b.bounceDamping);
    factor = r * r;
  }
  float vy = -factor * b.simVelocity[1];
  if (vy < 0.05f) vy = 0.0f;
  b.simVelocity[1] = vy;
  if (vy * vy > 4.5f) {
    // A full bounce.
    b.simVelocity[0] *= b.bounceCoeffXZ;
    b.simVelocity[2] *= b.bounceCoeffXZ;
    if (b.simBackSpin != 0.0f) {
      b.simVelocity[0] -= b.simBackSpin * b.simVelocity[0];
      b.simVelocity[2] -= b.simBackSpin * b.simVelocity[2];
      b.simBackSpin = 0.0f;
    }
    *flags |= SAMPLE_BOUNCE;
    b.groundContacts += 1;
    if (b.bounceCount < BALL_EVENT_LIST) {
      if (b.bounceCount == 0 && (b.flags & BALL_LANDING_FIXED) == 0) {
        b.landingPoint[0] = b.simPosition[0];
        b.landingPoint[1] = 0.0f;
        b.landingPoint[2] = b.simPosition[2];
        b.landingFrame = frame;
      }
      b.bounceFrames[b.bounceCount++] = BALL_frameWord(frame);
    }
  } else if (vy != 0.0f && b.groundContacts == 0) {
    // Not a full bounce, but the first contact of the flight all the same.
    *flags |= SAMPLE_BOUNCE;
    b.groundContacts = 1;
  }
}

void frameCollisions(std::uint32_t* flags, int frame) {
  BallState& b = g_ball;
  // 1. The reach height.
  if ((b.simPrevPosition[1] < BALL_REACH_HEIGHT) != (b.simPosition[1] < BALL_REACH_HEIGHT)) {
    *flags |= SAMPLE_REACH;
    if (b.reachCrossCount < BALL_EVENT_LIST) {
      b.reachCrossCount += 1;
      // A ball from below crosses upward first and downward second, one from above downward first,
      // so the first two crossings are enough; later hops leave the reach point alone.
      if (b.reachCrossCount <= 2 && b.simVelocity[1] < 0.0f) {
        std::memcpy(b.reachPoint, b.simPosition, sizeof b.reachPoint);
        b.reachFrame = frame;
      }
    }
  }
  // 2. The ground.
  if (b.simPosition[1] < 0.0f) groundBounce(flags, frame);
  // 3. The goal frame and nets.
  if (b.netState != NET_HELD)
    BALL_testGoalFrame(flags, frame);
  else
    BALL_constrainInNet();
  refreshAbs();
  // 4. The pitch lines.
  if (b.simAbsZ > g_pitch.halfLength + b.radius) {
    *flags |= SAMPLE_OUT_OF_PITCH;
    if (b.goalFrame != -1) *flags |= SAMPLE_OUT_AFTER_GOAL;
    recordOnce(&b.outOfPitchFrame, frame);
  } else if (b.simAbsX > g_pitch.halfWidth + b.radius) {
    *flags |= SAMPLE_OUT_OF_PITCH;
    recordOnce(&b.outOfPitchFrame, frame);
  }
  // 5. The stadium's objects, off the pitch.
  if ((*flags & SAMPLE_OUT_OF_PITCH) != 0) {
    // y is the ball's lowest point, so both ends are raised by the radius to sweep its centre.
    const float from[3] = {b.simPrevPosition[0], b.simPrevPosition[1] + b.radius, b.simPrevPosition[2]};
    const float to[3] = {b.simPosition[0], b.simPosition[1] + b.radius, b.simPosition[2]};
    float n[3];
    const float t = FIELD_sweepObjects(from, to, b.radius, n);
    if (t >= 0.0f && t <= 1.0f) {
      float* v = b.simVelocity;
      const float along = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
      // Mirrors the velocity on the surface normal and keeps 60 percent of it: (-10, 0, 5) against
      // a normal of (1, 0, 0) becomes (6, 0, 3).
      for (int i = 0; i < 3; ++i) v[i] = 0.6f * (v[i] - 2.0f * along * n[i]);
      *flags |= SAMPLE_OBJECT;
      for (int i = 0; i < 3; ++i)
        b.simPosition[i] = b.simPrevPosition[i] + t * (b.simPosition[i] - b.simPrevPosition[i]);
      refreshAbs();
      recordOnce(&b.objectHitFrame, frame);
    }
  }
  // 6. The zones.
  if (b.simAbsZ > g_pitch.penaltyLineZ && b.simAbsX < 1056.0f) {
    *flags |= SAMPLE_PENALTY_AREA;
    recordOnce(&b.penaltyAreaFrame, frame);
  }
  // At 48 units to the yard, 480 is 10 yards, half the width of the goal area; the 1056 above is
  // 22 yards, half the width of the penalty area.
  if (b.simAbsZ > g_pitch.sixYardLineZ && b.simAbsX < 480.0f) *flags |= SAMPLE_GOAL_AREA;
  // 7. A ball in a net, or just let go, keeps the net's stop bits.
  if (b.netState != NET_FREE && (*flags & SAMPLE_STOP_BITS) == 0) {
    *flags |= g_ballModule.lastSimFlags & SAMPLE_STOP_BITS;
    if (b.netState == NET_HELD) *flags |= SAMPLE_IN_NET;
  }
}

}  // namespace

std::int16_t BALL_frameWord(int frame) { return static_cast<std::int16_t>(frame > 32767 ? 32767 : frame); }

float BALL_octagonalSpeed(float vx, float vz) {
  const float a = std::fabs(vx), c = std::fabs(vz);
  return a > c ? a + c * 0.5f : c + a * 0.5f;
}

// The position moves first, with the velocity the last frame left; friction, drag, curve and
// gravity then shape the velocity for the next frame. The caller chooses the slot and must see
// that freeFrames allows another sample.
void BALL_simulateFrame(PredictionSample* out, bool previousHopping) {
  BallState& b = g_ball;
  float* v = b.simVelocity;
  const int frame = b.simFrame;
  // 1.
  std::uint32_t flags = 0;
  if ((b.simPosition[1] > 0.0f || v[1] != 0.0f) && previousHopping) flags |= SAMPLE_HOPPING;
  // 2.
  std::memcpy(b.simPrevPosition, b.simPosition, sizeof b.simPosition);
  b.simPosition[0] += v[0];
  b.simPosition[2] += v[2];
  b.simPosition[1] += v[1];
  refreshAbs();
  // 3.
  frameCollisions(&flags, frame);
  // Kept from before gravity: a positive value here and one at or below 0 in step 6 together mark
  // the apex.
  const float vyAfterCollisions = v[1];
  // 4.
  if (b.netState == NET_HELD) {
    BALL_updateInNet(&flags);
  } else if (b.netState == NET_LEAVING && --b.netReleaseCountdown <= 0) {
    b.netState = NET_FREE;
    b.netFace = 0;
    b.netReleaseCountdown = 0;
  }
  // 5.
  const MatchTuning& t = g_matchTuning;
  const float maxUp = t.bumpyGroundMaxVelUp;
  if (b.simPosition[1] <= 0.0f && v[1] == 0.0f) {
    flags |= SAMPLE_ON_GROUND;
    if (v[0] == 0.0f && v[2] == 0.0f) {
      flags |= SAMPLE_AT_REST;
      if (b.restFrame == -1) b.restFrame = BALL_frameWord(frame);
    } else {
      v[0] *= b.rollingCoeff;
      v[2] *= b.rollingCoeff;
      // Multiplying alone would only shrink the speed, so a roll slower than 0.1 is cut to a stop
      // and the next frame can be at rest.
      if (std::fabs(v[0]) < 0.1f && std::fabs(v[2]) < 0.1f && v[0] * v[0] + v[2] * v[2] < 0.01f) v[0] = v[2] = 0.0f;
      if (std::fabs(v[0]) + std::fabs(v[2]) > t.bumpyGroundMinXZVel &&
          (bumpAt(b.simPosition[0], t.bumpyGroundTestsX) || bumpAt(b.simPosition[2], t.bumpyGroundTestsZ))) {
        // A third of the rolling speed goes upward: (3, 4) rolls at 5 and hops at about 1.67,
        // unless the cap is lower.
        const float up = std::sqrt(v[0] * v[0] + v[2] * v[2]) / 3.0f;
        v[1] = up > maxUp ? maxUp : up;
        flags |= SAMPLE_BUMP | SAMPLE_HOPPING;
      }
    }
  } else if (v[1] * v[1] - 2.0f * b.gravity * b.simPosition[1] < 2.0f * maxUp * maxUp) {
    // A hop too low to count as flight: it rolls, but still falls back (left
    // without its vertical step, a ball hovered a few units up for seconds).
    flags |= SAMPLE_ON_GROUND;
    // The test adds height to vertical speed as energy, gravity being negative: height 2, speed 1
    // and gravity -0.5 give 1 + 2 = 3, below the 4.5 that a maxUp of 1.5 allows, so the ball
    // rolls.
    v[0] *= b.rollingCoeff;
    v[2] *= b.rollingCoeff;
    b.simSideSpin = 0.0f;
    v[1] = v[1] - b.airResistanceY * v[1] + b.gravity;
  } else {
    const float keep = 1.0f - b.airResistanceXZ;
    v[0] *= keep;
    v[2] *= keep;
    if (std::fabs(b.simSideSpin) > 1e-6f) {
      const float k = b.simSideSpin * 0.152587890625f;
      v[0] += k * v[2];
      // Reads the x velocity just changed, so the order of these two lines matters. With k at
      // 0.01, (0, 20) becomes (0.2, 19.998), a slight turn of the heading.
      v[2] -= k * v[0];
      b.simSideSpin *= 0.976f;
    } else {
      b.simSideSpin = 0.0f;
    }
    v[1] = v[1] - b.airResistanceY * v[1] + b.gravity;
  }
  // 6.
  if (v[1] <= 0.0f) {
    flags |= SAMPLE_NOT_RISING;
    if (vyAfterCollisions > 0.0f) {
      flags |= SAMPLE_APEX;
      if (b.apexCount < BALL_EVENT_LIST) {
        if (b.apexCount == 0) b.apexHeight = b.simPosition[1];
        b.apexFrames[b.apexCount++] = BALL_frameWord(frame);
      }
    }
  }
  // 7.
  std::memcpy(out->point, b.simPosition, sizeof out->point);
  out->flags = flags;
  b.freeFrames -= 1;
  b.validFrames += 1;
  b.simFrame += 1;
  if ((flags & SAMPLE_EVENT_BITS) != 0) {
    if (b.firstEventFrame == -1) b.firstEventFrame = frame;
    b.reaimGuard = 0;
  }
  g_ballModule.lastSimFlags = flags;
  if (g_ballModule.airOverrideApplied && (flags & (SAMPLE_EVENT_BITS | SAMPLE_BOUNCE)) != 0) BALL_restoreAirTuning();
  // Only a re-aim that belongs to this launch fires, and only while its frame is ahead: simFrame
  // has already advanced, so a bounce in frame 40 needs a reaimFrame of at least 42. Clearing the
  // guard limits it to one use.
  if ((flags & SAMPLE_BOUNCE) != 0 && b.reaimGuard == b.launchCount && b.reaimGuard != 0 && b.reaimFrame > b.simFrame) {
    b.reaimGuard = 0;
    BALL_reaimAtBounce();
  }
}
