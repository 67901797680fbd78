// Small ground-plane helpers the carrier's option, shot, execution and save
// modules share: headings in turns wrapped to [-0.5, 0.5), distances, a
// player's position, facing and speed.
#pragma once

#include <cmath>

#include "anim/actor.h"
#include "anim/seq_mixer.h"
#include "match/records.h"
#include "platform/mathutil.h"

namespace cpuai {

constexpr float kTwoPi = 6.28318530718f;

inline float wrap(float h) {
  h = std::fmod(h, 1.0f);
  if (h >= 0.5f) h -= 1.0f;
  if (h < -0.5f) h += 1.0f;
  return h;
}
inline float headingFrom(const float a[3], const float b[3]) {
  return wrap(std::atan2(b[0] - a[0], b[2] - a[2]) / kTwoPi);
}
inline float dist(const float a[3], const float b[3]) { return std::hypot(b[0] - a[0], b[2] - a[2]); }
inline const float* pos(const PlayerRecord* p) { return PLAYER_getPosition(const_cast<PlayerRecord*>(p)); }
inline float facing(const PlayerRecord* p) { return p && p->actor ? p->actor->GetFacing() : 0.0f; }
// The body's current ground speed (through a dribble too).
inline float bodySpeed(const PlayerRecord* p) { return p && p->actor && p->actor->body ? p->actor->body->GetSpeed() : 0.0f; }
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// The ground point the distance from the point along the heading (y 0).
inline void pointAlong(const float from[3], float distance, float heading, float out[3]) {
  const Vec3 p{from[0], 0.0f, from[2]};
  Vec3 q{};
  MATH_pointAlongHeading(&p, distance, heading, &q);
  out[0] = q.x;
  out[1] = 0.0f;
  out[2] = q.z;
}

}  // namespace cpuai
