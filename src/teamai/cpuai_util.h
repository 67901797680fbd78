// Small ground-plane helpers the carrier's option, shot, execution and save
// modules share: headings in turns wrapped to [-0.5, 0.5), distances, a
// player's position, facing and speed.
#pragma once

#include <cmath>

#include "anim/actor.h"
#include "anim/seq_mixer.h"
#include "match/records.h"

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

}  // namespace cpuai
