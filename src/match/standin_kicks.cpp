/*
 * Turns a target point and a number of frames into a launch velocity and starts the ball with it.
 * Lofted passes and the re-aim share one solver that inverts the per-frame drag sums, while ground
 * passes invert the rolling sum. The solver takes gravity and vertical drag from a cached copy, so
 * BALL_updateDragConstants has to run before a solve.
 */
#include "match/standin_kicks.h"

#include <cmath>
#include <cstring>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/ballsim.h"
#include "match/records.h"
#include "platform/mathutil.h"

namespace {

// The derived constants: k and g of the vertical drag and gravity.
struct DragConstants {
  float k;
  float g;
} g_drag;

float facingOf(const PlayerRecord* p) { return p && p->actor ? p->actor->GetFacing() : BALL_NO_HEADING; }

// From a point to the target in n frames, by the closed forms of the flight.
bool solveFrom(const float from[3], const float target[3], int n, float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  if (n < 0 || n > BALL_RING_SIZE - 1) return false;
  const float dx = target[0] - from[0], dz = target[2] - from[2];
  const float distance = std::sqrt(dx * dx + dz * dz);
  const float nf = static_cast<float>(n);
  const float kxz = g_ball.airResistanceXZ, k = g_drag.k, g = g_drag.g;
  float speed = 15.0f, vy = 15.0f;
  // At zero frames the divisors below would be zero, so the preset 15 stands for both speeds.
  if (nf >= 0.5f) {
    // The ball keeps 1 - kxz of its speed each frame. For distance 100, kxz 0.1 and n 2 the speed
    // is 10 / 0.19 = 52.6, and 52.6 + 47.4 = 100.
    speed = kxz > 0.0f ? distance * kxz / (1.0f - std::pow(1.0f - kxz, nf)) : distance / nf;
    // g is added to the vertical speed each frame, so a downward pull is negative. Without drag, a
    // level target, g -1 and n 3 give vy 1: steps of 1, 0 and -1 end level.
    vy = k > 0.0f ? ((target[1] - from[1]) * k - nf * g) / (1.0f - std::pow(1.0f - k, nf)) + g / k
                  : (target[1] - from[1]) / nf - g * (nf - 1.0f) * 0.5f;
  }
  const float h = MATH_atan2Rev(dx, dz);
  out[0] = MATH_sinRev(h) * speed;
  out[1] = vy;
  out[2] = MATH_cosRev(h) * speed;
  return true;
}

void recordKick(PlayerRecord* kicker, std::uint32_t kickFlags) {
  if (!kicker) return;
  BALL_setLastKicker(kicker, kickFlags);
  g_ball.lastKickType = 0;
}

}  // namespace

void BALL_calculateTables() {
  BALL_computeNetBounds();
  BALL_updateDragConstants();
}

// Must run again after airResistanceY or gravity changes, because solves use these copies; the
// horizontal drag is read live.
void BALL_updateDragConstants() {
  g_drag.k = g_ball.airResistanceY;
  g_drag.g = g_ball.gravity;
}

bool BALL_solveVelocity(const float target[3], float, int ticks, float out[3]) {
  return solveFrom(g_ball.position, target, ticks, out);
}

void BALL_kickToPoint(PlayerRecord* kicker, const float target[3], int ticks, std::uint32_t kickFlags) {
  const float cap = 2.0f * g_ball.maxVelocityXZ;
  const float at[3] = {g_ball.position[0], g_ball.position[1], g_ball.position[2]};
  BALL_place(at, false);
  const float dx = target[0] - at[0], dz = target[2] - at[2];
  const float distance = std::sqrt(dx * dx + dz * dz), n = static_cast<float>(ticks);
  const float R = g_ball.rollingCoeff;
  // Rolling keeps R of the speed each frame: distance 30, R 0.5 and n 2 give 15 / 0.75 = 20, then
  // 20 + 10 = 30.
  float speed = n < 0.5f ? 15.0f : (R < 1.0f ? distance * (1.0f - R) / (1.0f - std::pow(R, n)) : distance / n);
  if (speed > cap) speed = 35.0f;
  const float h = MATH_atan2Rev(dx, dz);
  const float vx = MATH_sinRev(h) * speed, vz = MATH_cosRev(h) * speed;
  g_ball.flags &= ~BALL_IN_HANDS;
  recordKick(kicker, kickFlags);
  BALL_launch(vx, 0.0f, vz, 0.0f, 0.0f, -1, facingOf(kicker));
  g_ball.groundSpeed = BALL_octagonalSpeed(vx, vz);
  // Written after the launch, so the requested target and ticks stand whatever the launch stored.
  g_ball.landingPoint[0] = target[0];
  g_ball.landingPoint[1] = 0.0f;
  g_ball.landingPoint[2] = target[2];
  g_ball.landingFrame = ticks;
}

void BALL_passToPoint(PlayerRecord* kicker, const float target[3], int ticks, float sideSpin, std::uint32_t kickFlags,
                      bool bounceAware, bool correct) {
  if (bounceAware) sideSpin = 0.0f;
  const float at[3] = {g_ball.position[0], g_ball.position[1], g_ball.position[2]};
  BALL_place(at, false);
  g_ball.sideSpin = sideSpin;
  float v[3];
  solveFrom(at, target, ticks, v);
  g_ball.flags &= ~BALL_IN_HANDS;
  const float ground = std::sqrt(v[0] * v[0] + v[2] * v[2]);
  recordKick(kicker, kickFlags);
  float backSpin = 0.0f;
  // Back spin is climb over ground speed, for climbs above a quarter of it: 8 over 20 gives 0.4,
  // 16 over 20 is held at 0.6.
  if (!bounceAware && 4.0f * v[1] > ground && ground > 0.0f) {
    backSpin = v[1] / ground;
    backSpin = backSpin < 0.0f ? 0.0f : (backSpin > 0.6f ? 0.6f : backSpin);
  }
  g_ball.backSpin = backSpin;
  BALL_launch(v[0], v[1], v[2], sideSpin, backSpin, ticks, facingOf(kicker));
  if (!correct || ticks <= 0) return;
  float predicted[3];
  if (BALL_predictSample(ticks, true, predicted, nullptr) != BALL_SAMPLE_READ) return;
  if (g_ball.firstEventFrame != -1 && g_ball.firstEventFrame < ticks) return;
  const float px = predicted[0] - at[0], pz = predicted[2] - at[2];
  const float tx = target[0] - at[0], tz = target[2] - at[2];
  const float missX = predicted[0] - target[0], missZ = predicted[2] - target[2];
  const float predictedLength = std::sqrt(px * px + pz * pz);
  if (missX * missX + missZ * missZ <= 1.6f * 1.6f || predictedLength <= 0.0f) return;
  // Turns and scales the horizontal velocity by the miss seen from the start: predicted (0, 20),
  // target (10, 0) and velocity (0, 4) give a quarter turn, scale 0.5 and (2, 0).
  const float turn = MATH_atan2Rev(tx, tz) - MATH_atan2Rev(px, pz);
  const float scale = std::sqrt(tx * tx + tz * tz) / predictedLength;
  const float s = MATH_sinRev(turn), c = MATH_cosRev(turn);
  // Heading grows from +z toward +x: turning by h maps (x, z) to (x c + z s, z c - x s).
  const float vx = (v[0] * c + v[2] * s) * scale, vz = (v[2] * c - v[0] * s) * scale;
  BALL_launch(vx, v[1], vz, sideSpin, backSpin, 30, facingOf(kicker));
}

// Solves into a local because the solver zeroes its output first; when the frames left are out of
// range, simVelocity keeps its value.
void BALL_reaimAtBounce() {
  float v[3];
  if (solveFrom(g_ball.simPosition, g_ball.reaimTarget, g_ball.reaimFrame - g_ball.simFrame, v))
    std::memcpy(g_ball.simVelocity, v, sizeof v);
}
