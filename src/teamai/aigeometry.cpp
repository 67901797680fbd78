/*
 * Computes distances, headings, pitch bounds and line crossings in the ground plane from the
 * caller's points, keeping no state between calls. The pitch tests read the half sizes from
 * g_pitch on every call, so they follow the pitch in use. Both line intersections go through
 * crossLines and differ only in how they report parallel lines. Results are written with height 0,
 * except for the mark of a missing intersection.
 */
#include "teamai/aigeometry.h"

#include <cmath>

#include "anim/actor.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"

namespace {

// Indexed by position code; AI_lateralZone checks the range first. Code 5 gives 2 and code 8 gives
// 4.
constexpr std::int32_t kLateralZone[32] = {2, 2, 0, 0, 1, 2, 3, 4, 4, 0, 1, 2, 3, 4, 0, 0,
                                           1, 2, 3, 4, 4, 0, 1, 2, 3, 4, 1, 2, 3, 1, 2, 3};
constexpr float kReachLookAhead = 30.0f;

// The homogeneous line through two ground points: (x, z, 1) x (x', z', 1).
void lineThrough(const float* p, const float* q, double out[3]) {
  // The product of two floats is exact in double, so only the subtraction can round. Two equal
  // points give (0, 0, 0), which later counts as parallel.
  out[0] = static_cast<double>(p[2]) - q[2];
  out[1] = static_cast<double>(q[0]) - p[0];
  out[2] = static_cast<double>(p[0]) * q[2] - static_cast<double>(p[2]) * q[0];
}

// The cross product of the two lines: the homogeneous intersection.
void crossLines(const float* a1, const float* a2, const float* b1, const float* b2, double x[3]) {
  // x[2] is 0 for parallel lines, so callers must test it before dividing by it. The lines
  // (0,0)-(2,2) and (0,2)-(2,0) give (-8, -8, -8), the point (1, 1).
  double l[3], m[3];
  lineThrough(a1, a2, l);
  lineThrough(b1, b2, m);
  x[0] = l[1] * m[2] - l[2] * m[1];
  x[1] = l[2] * m[0] - l[0] * m[2];
  x[2] = l[0] * m[1] - l[1] * m[0];
}

void truncatedPoint(float out[3], float x, float z) {
  out[0] = std::trunc(x);
  out[1] = 0.0f;
  out[2] = std::trunc(z);
}

}  // namespace

// Moves by whole turns until in range: 1.25 becomes 0.25, and exactly 0.5 becomes -0.5.
float AI_wrapTurns(float h) {
  while (h >= 0.5f) h -= 1.0f;
  while (h < -0.5f) h += 1.0f;
  return h;
}

float AI_approxDistance(float dx, float dz) {
  // For 3 and 4 this gives 7 - 1.5 = 5.5, where the true length is 5.
  const float ax = std::fabs(dx), az = std::fabs(dz);
  return ax + az - (ax < az ? ax : az) * 0.5f;
}

float AI_headingDelta(float h) {
  // fmod keeps the sign and leaves less than one turn, so a single correction is enough: 1.75
  // becomes 0.75, then -0.25, and the result is 0.25.
  float r = std::fmod(h, 1.0f);
  if (r > 0.5f) r -= 1.0f;
  if (r < -0.5f) r += 1.0f;
  return std::fabs(r);
}

float AI_cosAngleXZ(const float a[3], const float b[3]) {
  const float la = std::sqrt(a[0] * a[0] + a[2] * a[2]);
  const float lb = std::sqrt(b[0] * b[0] + b[2] * b[2]);
  if (la == 0.0f || lb == 0.0f) return 0.0f;
  return (a[0] * b[0] + a[2] * b[2]) / (la * lb);
}

// With a margin larger than the half size the bounds cross, and the upper one, applied last, wins.
void CPUAI_clampToPitch(float* x, float* z, float m) {
  const float w = g_pitch.halfWidth, l = g_pitch.halfLength;
  if (*x < m - w) *x = m - w;
  if (*x > w - m) *x = w - m;
  if (*z < m - l) *z = m - l;
  if (*z > l - m) *z = l - m;
}

bool CPUAI_isInsidePitch(const float point[3], float m) {
  const float w = g_pitch.halfWidth, l = g_pitch.halfLength;
  // The comparisons are strict, so a point that CPUAI_clampToPitch has moved onto a bound is
  // outside for the same margin.
  return w - m > point[0] && point[0] > m - w && l - m > point[2] && point[2] > m - l;
}

bool CPUAI_isInsidePitch200(const float point[3]) { return CPUAI_isInsidePitch(point, 200.0f); }

float CPUAI_playerDistance(const PlayerRecord* a, const PlayerRecord* b) {
  return AI_planarDistance(PLAYER_getPosition(a), PLAYER_getPosition(b));
}

bool CPUAI_isInHeading(const PlayerRecord* player, const float point[3], float limit, float h, float* delta) {
  // The wrap makes headings on both sides of the full turn compare as near: 0.95 against 0.05
  // gives 0.1. The difference is stored even when the test fails, and delta may be null.
  const float d = AI_headingDelta(PLAYER_getHeadingToPoint(player, point) - h);
  if (delta) *delta = d;
  return d < limit;
}

float CPUAI_timeAtBaseSpeed(const PlayerRecord* player, const float point[3]) {
  const float base = player && player->actor ? player->actor->GetBaseSpeed() : 0.0f;
  return AI_planarDistance(PLAYER_getPosition(player), point) / base;
}

float AI_timeToReach(const PlayerRecord* player, const float point[3]) {
  if (!player) return 0.0f;
  const float* at = PLAYER_getPosition(player);
  float ahead[3] = {at[0], 0.0f, at[2]};
  // Used when the player has no actor; the look-ahead then adds no movement either. A point 75
  // units away takes 75 / 7.5 + 30 = 40 ticks.
  float base = 6.0f, top = 9.0f;
  if (const Animation::KOVAActor* a = player->actor) {
    ahead[0] += kReachLookAhead * a->velocity[0];
    ahead[2] += kReachLookAhead * a->velocity[2];
    base = a->GetBaseSpeed();
    top = a->GetMaxSpeed();
  }
  return AI_planarDistance(ahead, point) / (base + (top - base) * 0.5f) + kReachLookAhead;
}

void AI_projectOnLine(float out[3], const float a[3], const float b[3], const float p[3]) {
  const float dx = b[0] - a[0], dz = b[2] - a[2];
  const float len2 = dx * dx + dz * dz;
  if (len2 == 0.0f) {
    out[0] = a[0];
    out[1] = 0.0f;
    out[2] = a[2];
    return;
  }
  // t is the foot's place along AB, 0 at A and 1 at B. For A (0,0), B (10,0) and P (15,5) it is
  // 1.5, so the foot is (15, 0), beyond B.
  const float t = (dx * (p[0] - a[0]) + dz * (p[2] - a[2])) / len2;
  out[0] = a[0] + t * dx;
  out[1] = 0.0f;
  out[2] = a[2] + t * dz;
}

void AI_intersectLinesMarked(float out[3], const float a1[3], const float a2[3], const float b1[3], const float b2[3]) {
  double x[3];
  crossLines(a1, a2, b1, b2, x);
  if (x[2] == 0.0) {
    out[0] = 0.0f;
    // The mark goes in the height, which is 0 for a real intersection, so callers can tell the two
    // apart by out[1].
    out[1] = AI_NO_INTERSECTION;
    out[2] = 0.0f;
    return;
  }
  out[0] = static_cast<float>(x[0] / x[2]);
  out[1] = 0.0f;
  out[2] = static_cast<float>(x[1] / x[2]);
}

bool AI_intersectLines(const float a1[3], const float a2[3], const float b1[3], const float b2[3], float out[3]) {
  double x[3];
  crossLines(a1, a2, b1, b2, x);
  if (x[2] == 0.0) return false;
  out[0] = static_cast<float>(x[0] / x[2]);
  out[1] = 0.0f;
  out[2] = static_cast<float>(x[1] / x[2]);
  return true;
}

int AI_segmentCircle(const float a[3], const float b[3], const float m[3], std::int32_t r, float out1[3],
                     float out2[3]) {
  const float dx = b[0] - a[0], dz = b[2] - a[2];
  const float qa = dx * dx + dz * dz;
  // A segment of no length would divide 0 by 0 below.
  if (qa == 0.0f) return 0;
  // Putting A + t(B - A) into the circle's equation gives qa t² + qb t + qc = 0. For A (-10,0), B
  // (10,0), centre (0,0) and r 5: qa 400, qb -400, qc 75, and t is 0.75 or 0.25.
  const float qb = 2.0f * ((a[0] - m[0]) * dx + (a[2] - m[2]) * dz);
  const float rr = static_cast<float>(r);
  const float qc = a[0] * a[0] + a[2] * a[2] + m[0] * m[0] + m[2] * m[2] - 2.0f * (a[0] * m[0] + a[2] * m[2]) - rr * rr;
  const float disc = qb * qb - 4.0f * qa * qc;
  if (disc < 0.0f) return 0;
  if (disc == 0.0f) {
    const float t = -qb / (2.0f * qa);
    truncatedPoint(out1, a[0] + t * dx, a[2] + t * dz);
    return 1;
  }
  const float root = std::sqrt(disc);
  // The larger t comes first, so with two hits out1 is the one nearer B. A single hit goes to out1
  // whichever root it is, and out2 stays untouched.
  const float ts[2] = {(root - qb) / (2.0f * qa), (-root - qb) / (2.0f * qa)};
  int n = 0;
  for (float t : ts) {
    if (t < 0.0f || t > 1.0f) continue;
    truncatedPoint(n == 0 ? out1 : out2, a[0] + t * dx, a[2] + t * dz);
    ++n;
  }
  return n;
}

std::int32_t AI_lateralZone(std::int32_t code) { return code >= 0 && code < 32 ? kLateralZone[code] : -1; }
