// Animation state records: what an actor's body plays, written every recorded
// frame instead of its pose, and the rebuilding of a pose from two records and
// a fraction between them.
//
// A record is a run of 32-bit words: the body mixer's two look words (yaw and
// pitch, turns), then the mixer's state. A mixer state is -1, the number of
// bytes that follow that word up to its end, then (with a current child) the
// child's state followed either by the other child's state and the current
// weight, or by -2; without a current child just -2. A clip state is {handle,
// mirror, time, heading}; a clip-variant state adds the parameter; a
// move-group state is {handle, four words}. A child state is told by its first
// word: -1 a mixer, -2 none, else a handle whose entry type gives the layout.
//
// Records may come back from a replay file, so the reader checks every state
// against the bytes at hand; a state it cannot read builds nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "anim/seq_instance.h"

namespace Animation {

class AnimHandleCache;
class AnimPlaybackInterface;
class MixerInstance;
struct PoseBuffer;
struct PoseNode;

// Where a state is written: a buffer of capacity bytes, the bytes written so
// far, and whether a write did not fit (nothing past the capacity is written).
struct StateCursor {
  std::uint8_t* data;
  std::uint32_t capacity;
  std::uint32_t bytes = 0;
  bool overflow = false;

  void Word(std::uint32_t v);
  void Int(std::int32_t v) { Word(static_cast<std::uint32_t>(v)); }
  void Float(float v);
  // Rewrites a word already written at a byte offset.
  void Patch(std::uint32_t offset, std::uint32_t v);
};

// A record as read back.
struct StateRecord {
  const std::uint8_t* data;
  std::uint32_t size;
};

constexpr std::int32_t kStateMixer = -1;
constexpr std::int32_t kStateNone = -2;

void WriteBodyState(MixerInstance* body, StateCursor* cursor);

// A mixer state split into its children.
struct ParsedMixerState {
  StateRecord child[2] = {{nullptr, 0}, {nullptr, 0}};
  int children = 0;
  float weight = 0.0f;
};
// False when the bytes do not hold a mixer state.
bool ParseMixerState(const StateRecord& state, ParsedMixerState* out);
// The bytes of the child state at the front of a run of bytes (0 when unreadable).
std::uint32_t ChildStateSize(const std::uint8_t* data, std::uint32_t size);
bool SameStateShape(const StateRecord& a, const StateRecord& b);

struct StateContext {
  AnimHandleCache* caches;
  AnimPlaybackInterface* playback;
  std::uint32_t flags;
};

void BuildState(PoseNode* node, const StateRecord& state, const StateContext& context);
void InterpolateState(PoseNode* node, const StateRecord& a, const StateRecord& b, float x,
                      const StateContext& context);
void BuildMixerStates(PoseNode* node, const ParsedMixerState& s, const ParsedMixerState* t, float x,
                      const StateContext& context);
// The pose at A + fraction x (B - A) into the buffer (B may be null).
void BuildReplayPose(PoseBuffer* buffer, const StateRecord& a, const StateRecord* b, float fraction,
                     AnimHandleCache* caches, AnimPlaybackInterface* playback, std::uint32_t flags, float threshold);

}  // namespace Animation
