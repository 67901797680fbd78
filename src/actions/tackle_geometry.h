// Small plane geometry shared by the challenge, defence and jostle code:
// headings in turns (0 along +z, growing toward +x), wrapped differences in
// [-0.5, 0.5), points along a heading, ground and approximate distances, and
// the scratch-area copies of the challenge tasks.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "anim/seq_bank.h"
#include "match/records.h"
#include "platform/mathutil.h"

namespace tackle {

inline float wrap(float a) { return Animation::WrapAngle(a); }

// The heading from a to b (0 when they coincide).
inline float headingTo(const float a[3], const float b[3]) {
  const float dx = b[0] - a[0], dz = b[2] - a[2];
  return dx == 0.0f && dz == 0.0f ? 0.0f : MATH_atan2Rev(dx, dz);
}

inline void pointAlong(const float from[3], float d, float h, float out[3]) {
  const float x = from[0] + d * MATH_sinRev(h), y = from[1], z = from[2] + d * MATH_cosRev(h);
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

inline float groundDistance(const float a[3], const float b[3]) {
  const float dx = b[0] - a[0], dz = b[2] - a[2];
  return std::sqrt(dx * dx + dz * dz);
}

inline float distance3(const float a[3], const float b[3]) {
  const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// |dx| + |dz| - min(|dx|, |dz|) / 2.
inline float approxDistance(const float a[3], const float b[3]) {
  const float dx = std::fabs(b[0] - a[0]), dz = std::fabs(b[2] - a[2]);
  return dx + dz - (dx < dz ? dx : dz) * 0.5f;
}

inline int signOf(float v) { return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0); }

inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Player references and clips are kept in the scratch area as indices and
// bank handles, so that the area hashes the same in every process.
inline std::int32_t playerRef(const PlayerRecord* p) { return p ? MATCH_playerIndex(p) : -1; }
inline PlayerRecord* playerOf(std::int32_t ref) {
  return ref >= 0 && ref < MATCH_PLAYERS ? &g_players[ref] : nullptr;
}
inline std::uint32_t clipRef(const Animation::SequenceBankEntry* e) { return e ? e->handle : Animation::kNoEntry; }
inline const Animation::Sequence* clipOf(std::uint32_t handle) {
  if (handle == Animation::kNoEntry) return nullptr;
  Animation::SequenceBankEntry* e = nullptr;
  if (!Animation::SequenceBank::ResolveHandle(handle, &e) || !e || e->GetType() != Animation::kEntrySequence)
    return nullptr;
  return static_cast<const Animation::Sequence*>(e);
}

template <class T>
T loadScratch(const PlayerRecord* p) {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= PLAYER_SCRATCH_BYTES);
  T t;
  std::memcpy(&t, p->taskScratch, sizeof t);
  return t;
}
template <class T>
void storeScratch(PlayerRecord* p, const T& t) {
  std::memcpy(p->taskScratch, &t, sizeof t);
}

}  // namespace tackle
