/*
 * Plane geometry and clip lookup for the keeper. Headings are measured in turns, so angles come
 * from atan2 divided by two pi, and a difference of two headings has to go through KEEPER_wrap
 * before it is compared with a limit. Points are three floats with y as height. The two clip
 * functions share one lookup, which yields null when the actor, bank, name or entry type does not
 * fit.
 */
#include "actions/keeper_geometry.h"

#include <cmath>

#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "anim/seq_setup.h"
#include "match/records.h"

namespace {
constexpr float kTwoPi = 6.28318530718f;
}

// fmod keeps the sign and leaves a value strictly between -1 and 1, so one correction is enough:
// 1.75 becomes 0.75, then -0.25. Exactly 0.5 becomes -0.5.
float KEEPER_wrap(float h) {
  float r = std::fmod(h, 1.0f);
  if (r >= 0.5f) r -= 1.0f;
  if (r < -0.5f) r += 1.0f;
  return r;
}

float KEEPER_headingBetween(const float a[3], const float b[3]) {
  const float dx = b[0] - a[0], dz = b[2] - a[2];
  if (dx == 0.0f && dz == 0.0f) return 0.0f;
  return std::atan2(dx, dz) / kTwoPi;
}

float KEEPER_distanceSquared(const float a[3], const float b[3]) {
  const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  return dx * dx + dy * dy + dz * dz;
}

float KEEPER_groundDistance(const float a[3], const float b[3]) {
  const float dx = b[0] - a[0], dz = b[2] - a[2];
  return std::sqrt(dx * dx + dz * dz);
}

// Both coordinates are computed before out is written, so p and out may be the same array.
void KEEPER_pointAlong(const float p[3], float d, float h, float out[3]) {
  const float x = p[0] + d * std::sin(kTwoPi * h), z = p[2] + d * std::cos(kTwoPi * h);
  out[0] = x;
  out[1] = p[1];
  out[2] = z;
}

void KEEPER_pointToward(const float a[3], const float b[3], float d, int kind, float out[3]) {
  if (kind == 2) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] + (b[i] - a[i]) * d / 100.0f;
    return;
  }
  if (kind == 1) {
    // The heading runs from b back to a, so d is measured from b and the height is b's.
    KEEPER_pointAlong(b, d, KEEPER_headingBetween(b, a), out);
    return;
  }
  KEEPER_pointAlong(a, d, KEEPER_headingBetween(a, b), out);
}

// The fraction is not clamped: below 0 or above 1 the foot lies outside the segment, which callers
// must test.
float KEEPER_projectOnSegment(const float a[3], const float b[3], const float p[3], float out[3]) {
  const float ex = b[0] - a[0], ez = b[2] - a[2];
  const float len2 = ex * ex + ez * ez;
  const float t = len2 > 0.0f ? ((p[0] - a[0]) * ex + (p[2] - a[2]) * ez) / len2 : 0.0f;
  out[0] = a[0] + t * ex;
  out[1] = 0.0f;
  out[2] = a[2] + t * ez;
  return t;
}

bool KEEPER_intersectLines(const float a1[3], const float a2[3], const float b1[3], const float b2[3], float out[3]) {
  auto slope = [](const float p[3], const float q[3]) {
    const float dx = q[0] - p[0];
    return dx == 0.0f ? 1e8f : (q[2] - p[2]) / dx;
  };
  const float m1 = slope(a1, a2), m2 = slope(b1, b2);
  if (m1 == m2) return false;
  // z = m (x - x0) + z0 for each line.
  const float x = (m1 * a1[0] - m2 * b1[0] + b1[2] - a1[2]) / (m1 - m2);
  out[0] = x;
  out[1] = 0.0f;
  out[2] = m1 * (x - a1[0]) + a1[2];
  return true;
}

bool KEEPER_isInRange(float v, float lo, float hi) { return lo <= v && v <= hi; }

// A missing keeper or team counts as direction 0 and is mirrored.
void KEEPER_toKeeperFrame(const PlayerRecord* keeper, const float in[3], float out[3]) {
  const bool mirror = !keeper || !keeper->team || keeper->team->direction == 0;
  out[0] = mirror ? -in[0] : in[0];
  out[1] = in[1];
  out[2] = mirror ? -in[2] : in[2];
}

const Animation::Sequence* KEEPER_findClip(const PlayerRecord* keeper, const char* name) {
  if (!name) return nullptr;
  const Animation::SequenceBank* bank = keeper && keeper->actor ? keeper->actor->bank : nullptr;
  if (!bank) return nullptr;
  const Animation::SequenceBankEntry* e = bank->FindByName(name);
  // The bank also holds entries of other types, so the type is checked before the cast.
  if (!e || e->GetType() != Animation::kEntrySequence) return nullptr;
  return static_cast<const Animation::Sequence*>(e);
}

bool KEEPER_playClip(PlayerRecord* keeper, const char* name, float heading, float rate, float startTime, float blend,
                     bool mirror, KeeperClipEnd onEnd) {
  const Animation::Sequence* clip = KEEPER_findClip(keeper, name);
  // A clip is found only through keeper->actor, so past this test both pointers are known to be
  // set.
  if (!clip) return false;
  keeper->actor->PlayClip(clip, KEEPER_wrap(heading), rate, startTime, blend, mirror, onEnd,
                          reinterpret_cast<std::uintptr_t>(keeper), 0);
  return true;
}
