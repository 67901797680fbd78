// Sequence playback: the timeline of a sequence's segments turned into root
// headings, root positions and pose trees, and the same for blend sets.
#include <atomic>
#include <memory>
#include <bit>
#include <cmath>
#include <cstdint>

#include "anim/seq_bank.h"
#include "anim/seq_handlelist.h"
#include "anim/seq_poseengine.h"
#include "platform/fpu.h"
#include "platform/mathutil.h"

namespace Animation {
namespace {

// Mirroring reverses the sense of a turn, so stored headings are multiplied by this before they
// are added.
float sign(bool mirror) { return mirror ? -1.0f : 1.0f; }
// A segment flagged as mirrored and played mirrored comes out unmirrored: the two cancel.
bool segMirror(const SequenceSegment& s, bool mirror) { return ((s.flags & 1u) != 0) != mirror; }
float fl(std::int16_t v) { return static_cast<float>(v); }

// The root headings and positions last worked out. A clip asks for its root at
// the time it reached the tick before again, and for the heading at its start
// every tick; each is a function of the sequence, the time, the mirror, the
// pose engine's animations and the x87 control word the turn functions round
// by. Plain data, zero at the start; an entry counts only within the
// generation it was made in.
struct RootKey {
  // The time is kept as its bit pattern, so a hit needs exactly the same float. An untouched entry
  // has generation 0 while the counter starts at 1, so zeroed memory does not pass for a result.
  const Sequence* sequence;
  const AnimPlaybackInterface* playback;
  std::uint32_t time, generation;
  std::uint16_t word;
  bool mirror;
  bool operator==(const RootKey&) const = default;
};
struct KeptHeading {
  RootKey key;
  float heading;
};
struct KeptPosition {
  RootKey key;
  float x, z;
};
// Tied to the shift in keptSlot: 32 - 23 leaves 9 bits, which is 0 to 511. Change both together.
constexpr int kKeptSlots = 512;
// Each thread's figures live on the heap: as thread-local arrays they would
// take 40 KB of every thread's static storage, more than the small stacks of
// library threads (the audio device's) leave for it.
struct KeptRoots {
  KeptHeading headings[kKeptSlots];
  KeptPosition positions[kKeptSlots];
};
KeptRoots& keptRoots() {
  // make_unique zeroes the arrays, which the generation test relies on. One table per thread means
  // that lookups need no lock.
  thread_local const std::unique_ptr<KeptRoots> t_kept = std::make_unique<KeptRoots>();
  return *t_kept;
}
std::atomic<std::uint32_t> g_rootGeneration{1};

RootKey rootKey(const Sequence* s, float t, bool mirror) {
  return RootKey{s, CurrentPlayback(), std::bit_cast<std::uint32_t>(t),
                 g_rootGeneration.load(std::memory_order_acquire), MATH_x87ControlWord(), mirror};
}

// Playback, control word and generation are left out of the hash and merely compared. Keys that
// share a slot overwrite each other, which costs a recalculation but cannot give a wrong figure.
std::uint32_t keptSlot(const RootKey& k) {
  const auto p = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(k.sequence) >> 3);
  return ((p * 0x9E3779B1u) ^ (k.time * 0x85EBCA77u) ^ (k.mirror ? 0xC2B2AE3Du : 0u)) >> 23;
}

}  // namespace

// Raising the counter outdates the entries of every thread at once without touching their tables.
// Call it whenever the animation data behind a sequence changes.
void ForgetRootFigures() { g_rootGeneration.fetch_add(1, std::memory_order_acq_rel); }

// The time at which the last segment begins to blend out. With start 40, length 60 and blend 10
// this gives 90, and GetFullEndTime gives 100. Both need at least one segment.
float Sequence::GetEndTime() const {
  const SequenceSegment& s = segments[segmentCount - 1];
  return fl(s.start) + fl(s.length) - fl(s.blend);
}

float Sequence::GetFullEndTime() const {
  const SequenceSegment& s = segments[segmentCount - 1];
  return fl(s.start) + fl(s.length);
}

// The last segment whose entry, start plus in, has been reached. With entries at 0 and 54, t = 53
// gives 0 and t = 54 gives 1. A time before the first entry also gives 0.
int Sequence::SegmentAt(float t) const {
  int n = 0;
  for (int i = 0; i < segmentCount; ++i)
    if (fl(segments[i].start) + fl(segments[i].in) <= t) n = i;
  return n;
}

// l0 and l1 are times within the animation, already multiplied by the segment's rate. The
// difference is not wrapped; callers that need a wrapped turn do that on the sum. A segment
// without an animation turns by nothing.
float Sequence::segmentTurn(int i, float l0, float l1, bool mirror) const {
  const SequenceSegment& s = segments[i];
  AnimPlaybackInterface* pb = CurrentPlayback();
  if (l0 == l1 || !s.animation || !pb) return 0.0f;
  bool m = segMirror(s, mirror);
  return pb->GetRootHeading(s.animation, m, l1) - pb->GetRootHeading(s.animation, m, l0);
}

// Looks in the thread's table first and works the heading out with headingAt on a miss, replacing
// whatever held the slot.
float Sequence::HeadingAt(float t, bool mirror) const {
  const RootKey key = rootKey(this, t, mirror);
  KeptHeading& kept = keptRoots().headings[keptSlot(key)];
  if (kept.key == key) return kept.heading;
  const float h = headingAt(t, mirror);
  kept = KeptHeading{key, h};
  return h;
}

float Sequence::headingAt(float t, bool mirror) const {
  float end = GetEndTime();
  // Times in the final blend-out count as the end, so the heading stands still there.
  if (t > end) t = end;
  int n = SegmentAt(t);
  float h = 0.0f;
  for (int i = 0; i <= n; ++i) {
    const SequenceSegment& s = segments[i];
    h += sign(mirror) * s.headingOffset;
    // A segment already passed counts up to where its blend-out starts, since the next one takes
    // over from there. The current one counts up to t.
    float u = i < n ? fl(s.length) - fl(s.blend) : t - fl(s.start);
    h += segmentTurn(i, s.rate * fl(s.in), s.rate * u, mirror);
  }
  // The closing turn is added in one step when the end is reached, not spread over the last
  // segment.
  if (n == segmentCount - 1 && t >= end) h += sign(mirror) * transition.turn;
  return h;
}

// The turn from time 0 includes the first segment's heading offset, which HeadingAt already
// contains at 0. With an offset of 0.25 and no other turn, 0 to 10 gives 0.25 but 5 to 10 gives 0.
float Sequence::GetTurnBetween(float t0, float t1, bool mirror) const {
  if (t0 == t1) return 0.0f;
  float full = GetFullEndTime();
  if (t0 > full) t0 = full;
  if (t1 > full) t1 = full;
  float h0 = HeadingAt(t0, mirror);
  if (t0 == 0.0f && t1 > 0.0f) h0 -= sign(mirror) * segments[0].headingOffset;
  return WrapAngle(HeadingAt(t1, mirror) - h0);
}

// The ground position (x, z) of the root at t relative to the start, without
// the adjustments.
void Sequence::positionAt(float t, bool mirror, float* x, float* z) const {
  // Clamped to the full end, unlike headingAt, so movement during the last segment's blend-out
  // still counts.
  float full = GetFullEndTime();
  if (t > full) t = full;
  int n = SegmentAt(t);
  float px = 0.0f, pz = 0.0f, h = 0.0f;
  AnimPlaybackInterface* pb = CurrentPlayback();
  for (int i = 0; i <= n; ++i) {
    const SequenceSegment& s = segments[i];
    // The offset goes in before the skip below, so a segment without an animation still turns the
    // path that follows.
    h += sign(mirror) * s.headingOffset;
    float u = i < n ? fl(s.length) - fl(s.blend) : t - fl(s.start);
    if (u > fl(s.length)) u = fl(s.length);
    float l0 = s.rate * fl(s.in), l1 = s.rate * u;
    if (!s.animation || !pb || l0 == l1) continue;
    bool m = segMirror(s, mirror);
    float g0[3], g1[3];
    pb->GetGroundPosition(s.animation, m, l0, g0);
    pb->GetGroundPosition(s.animation, m, l1, g1);
    float dx = g1[0] - g0[0], dz = g1[2] - g0[2];
    float d = std::sqrt(dx * dx + dz * dz);
    // The step is taken relative to the root's heading at the segment's entry, then laid out along
    // the heading reached so far. A step of (3, 4) with root heading 0 and h = 0.25 becomes (4,
    // -3).
    float direction = MATH_atan2Rev(dx, dz) - pb->GetRootHeading(s.animation, m, l0);
    px += d * MATH_sinRev(direction + h);
    pz += d * MATH_cosRev(direction + h);
    // Added after the step, because the step is measured from the heading at the segment's entry.
    h += pb->GetRootHeading(s.animation, m, l1) - pb->GetRootHeading(s.animation, m, l0);
  }
  *x = px;
  *z = pz;
}

void Sequence::PositionAt(float t, bool mirror, float* x, float* y, float* z) const {
  // The key holds t as passed, before clamping, so times past the end take separate entries with
  // equal results.
  const RootKey key = rootKey(this, t, mirror);
  KeptPosition& kept = keptRoots().positions[keptSlot(key)];
  if (kept.key == key) {
    *x = kept.x;
    *z = kept.z;
    *y = 0.0f;
    return;
  }
  positionAt(t, mirror, x, z);
  float full = GetFullEndTime();
  float dx, dz;
  GetAdjustment(t > full ? full : t, 0.0f, mirror, &dx, &dz);
  *x += dx;
  *z += dz;
  *y = 0.0f;
  // Stored after the adjustment is added, so a hit must not add it again.
  kept = KeptPosition{key, *x, *z};
}

// Starts from the root's place and heading at the current segment's entry and adds the way from
// the ground point there to the body point now. The height is the body track's own value, not a
// difference. Without an animation the result is the entry point at height 0.
void Sequence::BodyPositionAt(float t, bool mirror, float* x, float* y, float* z) const {
  float full = GetFullEndTime();
  if (t > full) t = full;
  int n = SegmentAt(t);
  const SequenceSegment& s = segments[n];
  float entry = fl(s.start) + fl(s.in);
  float py;
  PositionAt(entry, mirror, x, &py, z);
  float h = HeadingAt(entry, mirror);
  *y = 0.0f;
  AnimPlaybackInterface* pb = CurrentPlayback();
  if (!s.animation || !pb) return;
  bool m = segMirror(s, mirror);
  float l0 = s.rate * fl(s.in), l1 = s.rate * (t - fl(s.start));
  float g0[3], b1[3];
  pb->GetGroundPosition(s.animation, m, l0, g0);
  pb->GetBodyPosition(s.animation, m, l1, b1);
  float dx = b1[0] - g0[0], dz = b1[2] - g0[2];
  float d = std::sqrt(dx * dx + dz * dz);
  float direction = MATH_atan2Rev(dx, dz) - pb->GetRootHeading(s.animation, m, l0);
  *x += d * MATH_sinRev(direction + h);
  *z += d * MATH_cosRev(direction + h);
  *y = b1[1];
}

// The direction is relative to the heading the actor has at tHeading, counted from the start. Both
// times stop at GetEndTime, so the blend-out adds no distance.
void Sequence::GetDisplacement(float t0, float t1, float tHeading, bool mirror, float* distance,
                               float* direction) const {
  float end = GetEndTime();
  if (t0 > end) t0 = end;
  if (t1 > end) t1 = end;
  float x0, y0, z0, x1, y1, z1;
  PositionAt(t0, mirror, &x0, &y0, &z0);
  PositionAt(t1, mirror, &x1, &y1, &z1);
  float dx = x1 - x0, dz = z1 - z0;
  *distance = std::sqrt(dx * dx + dz * dz);
  *direction = WrapAngle(MATH_atan2Rev(dx, dz) - GetTurnBetween(0.0f, tHeading, mirror));
}

// Measures from the root at time 0 to the body at t, so the body's offset from its root is part of
// the distance.
void Sequence::GetBodyDisplacement(float t, float tHeading, bool mirror, float* distance, float* direction) const {
  float x0, y0, z0, x1, y1, z1;
  PositionAt(0.0f, mirror, &x0, &y0, &z0);
  BodyPositionAt(t, mirror, &x1, &y1, &z1);
  float dx = x1 - x0, dz = z1 - z0;
  *distance = std::sqrt(dx * dx + dz * dz);
  *direction = WrapAngle(MATH_atan2Rev(dx, dz) - GetTurnBetween(0.0f, tHeading, mirror));
}

// Gives the offset in the axes of the start, with no turn taken off. PositionAt sets y to 0, so
// out[1] is the body height itself.
void Sequence::GetOffsetAt(float t, bool mirror, float out[3]) const {
  float end = GetEndTime();
  if (t > end) t = end;
  float x0, y0, z0;
  PositionAt(0.0f, mirror, &x0, &y0, &z0);
  BodyPositionAt(t, mirror, &out[0], &out[1], &out[2]);
  out[0] -= x0;
  out[1] -= y0;
  out[2] -= z0;
}

// The share of the adjustments that falls between t0 and t. With start 10, end 30 and dx 8, t = 20
// gives 4, and t0 = 15 reduces that to 2. Mirroring flips x alone.
void Sequence::GetAdjustment(float t, float t0, bool mirror, float* dx, float* dz) const {
  float x = 0.0f, z = 0.0f;
  for (int i = 0; i < adjustmentCount; ++i) {
    const RootAdjustment& a = *adjustments[i];
    if (a.kind != 0) continue;
    auto fraction = [&](float v) {
      // An empty or reversed range adds nothing and must not reach the division.
      if (a.end <= a.start) return 0.0f;
      float f = (v - a.start) / static_cast<float>(a.end - a.start);
      return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    };
    float f = fraction(t) - (t0 > 0.0f ? fraction(t0) : 0.0f);
    x += f * a.dx;
    z += f * a.dz;
  }
  *dx = mirror ? -x : x;
  *dz = z;
}

// Needs no mirror argument, because mirroring a track changes x and leaves the height alone.
float Sequence::GetBodyHeightAt(float t) const {
  const SequenceSegment& s = segments[SegmentAt(t)];
  AnimPlaybackInterface* pb = CurrentPlayback();
  if (!s.animation || !pb) return 0.0f;
  float b[3];
  pb->GetBodyPosition(s.animation, false, s.rate * (t - fl(s.start)), b);
  return b[1];
}

// --- Poses ----------------------------------------------------------------------------------

void Sequence::EvaluateSegment(int i, float heading, bool mirror, float localTime, PoseNode* node,
                               AnimHandleCache* caches) const {
  const SequenceSegment& s = segments[i];
  // caches[0] belongs to the body channel; EvaluatePoseEvents uses the three after it.
  if (!s.animation || !caches || !caches[0].playback) return;
  PoseRef ref;
  ref.body = s.animation;
  ChannelNode* channel = caches[0].Get(ref);
  if (!channel) return;
  caches[0].playback->AttachChannel(node, 1, channel, heading - sign(mirror) * s.turnBeforeEntry,
                                    segMirror(s, mirror), localTime);
}

void Sequence::EvaluatePose(float heading, bool mirror, float t, PoseNode* node, AnimHandleCache* caches,
                            bool events) const {
  if (!node || !caches) return;
  float full = GetFullEndTime();
  if (t > full) t = full;
  int i = SegmentAt(t);
  const SequenceSegment& s = segments[i];
  float local = t - fl(s.start);
  if (local > fl(s.length)) local = fl(s.length);
  float g = heading + sign(mirror) * s.entryHeading;
  AnimPlaybackInterface* pb = caches[0].playback;
  const SequenceSegment* prev = i > 0 ? &segments[i - 1] : nullptr;
  float prevEnd = prev ? fl(prev->start) + fl(prev->length) : 0.0f;
  PoseNode* fresh = nullptr;
  // Two segments are mixed while the previous one is still running out. If no pose node is free,
  // the current segment plays alone.
  if (prev && t < prevEnd && prev->blend > 0 && pb) fresh = pb->TakePoseNode(node->owner);
  if (fresh) {
    EvaluateSegment(i, g, mirror, s.rate * local, fresh, caches);
    EvaluateSegment(i - 1, heading + sign(mirror) * prev->entryHeading, mirror, prev->rate * (t - fl(prev->start)),
                    node, caches);
    // Rises from 0 where the blend starts to 1 at the previous segment's end. With prevEnd 60 and
    // blend 10, t = 53 gives 0.3.
    float w = 1.0f - (prevEnd - t) / fl(prev->blend);
    pb->BlendPoseNodes(node, fresh, w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w));
    // The blend has moved the channels out of fresh, so the release gives back an empty node.
    pb->ReleasePoseNode(fresh);
  } else {
    EvaluateSegment(i, g, mirror, s.rate * local, node, caches);
  }
  // Runs after the segments are blended, so hand and face channels are attached once, to the
  // finished node.
  if (events) EvaluatePoseEvents(t, mirror, node, caches);
}

void Sequence::EvaluatePoseEvents(float t, bool mirror, PoseNode* node, AnimHandleCache* caches) const {
  static const int kChannels[3] = {2, 4, 8};
  AnimPlaybackInterface* pb = caches[0].playback;
  if (!pb) return;
  for (int g = 0; g < 3; ++g) {
    int channel = kChannels[g];
    AnimHandleCache& cache = caches[g + 1];
    const PoseEvent* active[2] = {nullptr, nullptr};
    int count = 0;
    // Stops at two active events per channel; a third overlapping one is ignored. The window is
    // half open, so an event is no longer active at its end time.
    for (int e = 0; e < eventCount && count < 2; ++e) {
      const PoseEvent& ev = events[e];
      if (ev.channel != channel || ev.animation.empty()) continue;
      if (static_cast<float>(ev.start) <= t && t < static_cast<float>(ev.end)) active[count++] = &ev;
    }
    auto attach = [&](PoseNode* target, const PoseRef& ref, float local) {
      ChannelNode* n = cache.Get(ref);
      if (n) pb->AttachChannel(target, channel, n, 0.0f, mirror, local);
    };
    auto localOf = [&](const PoseEvent* ev) { return (t - static_cast<float>(ev->word)) * ev->rate; };
    if (count == 0) {
      PoseRef def;
      // Without an active event the channel falls back to the default pose, if there is one.
      if (pb->GetDefaultPose(channel, &def, nullptr)) attach(node, def, 0.0f);
      continue;
    }
    attach(node, active[0]->animation, localOf(active[0]));
    if (count < 2) continue;
    PoseNode* fresh = pb->TakePoseNode(node->owner);
    // Without a spare node the first event stays as attached.
    if (!fresh) continue;
    attach(fresh, active[1]->animation, localOf(active[1]));
    float span = static_cast<float>(active[0]->end) - static_cast<float>(active[1]->start);
    // The second event fades in from its own start until the first one's end. With the second
    // starting at 30 and the first ending at 40, t = 35 gives 0.5. This relies on the earlier
    // event coming first in the array.
    float w = span > 0.0f ? (t - static_cast<float>(active[1]->start)) / span : 1.0f;
    pb->BlendPoseNodes(node, fresh, w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w));
    pb->ReleasePoseNode(fresh);
  }
}

// --- Blend sets ----------------------------------------------------------------------------

void SequenceBlendSet::FindPair(float p, const Sequence** lower, const Sequence** upper, float* weight) const {
  *lower = *upper = nullptr;
  *weight = 0.0f;
  // Parameters beyond the range behave like the nearest limit.
  if (p < minimum) p = minimum;
  if (p > maximum) p = maximum;
  float vLow = 0.0f, vUp = 0.0f, bestLow = 0.0f, bestUp = 0.0f;
  for (int i = 0; i < count; ++i) {
    if (!entries[i] || entries[i]->GetType() != kEntrySequence) continue;
    const auto* s = static_cast<const Sequence*>(entries[i]);
    // The float in property 42 is the member's place on the parameter axis. Members without it,
    // and entries that are not sequences, are left out.
    const SequenceProperty* prop = s->FindProperty(42);
    if (!prop) continue;
    float v = prop->F32At(4);
    // An exact match gives the same sequence twice with weight 0, so callers skip the blend.
    if (v == p) {
      *lower = *upper = s;
      return;
    }
    if (v < p && (!*lower || p - v < bestLow)) {
      *lower = s;
      vLow = v;
      bestLow = p - v;
    } else if (v > p && (!*upper || v - p < bestUp)) {
      *upper = s;
      vUp = v;
      bestUp = v - p;
    }
  }
  // With members on one side alone, that member fills both places; with none, both stay null. So
  // callers need to test just one pointer.
  if (!*lower) *lower = *upper;
  if (!*upper) *upper = *lower;
  // With members at 1, 2 and 4, a parameter of 2.5 gives the pair 2 and 4 and weight 0.25.
  if (*lower != *upper && vUp != vLow) *weight = (p - vLow) / (vUp - vLow);
}

const Sequence* SequenceBlendSet::Pick(float p) const {
  const Sequence *lower, *upper;
  float w;
  FindPair(p, &lower, &upper, &w);
  return w > 0.5f ? upper : lower;
}

// Both members are sampled at the same t, with no scaling for differing lengths. Without a second
// pose node the lower member plays alone.
void SequenceBlendSet::EvaluatePose(float p, float heading, bool mirror, float t, PoseNode* node,
                                    AnimHandleCache* caches, bool events) const {
  const Sequence *lower, *upper;
  float w;
  FindPair(p, &lower, &upper, &w);
  if (!lower || !node || !caches) return;
  lower->EvaluatePose(heading, mirror, t, node, caches, events);
  if (upper == lower || !caches[0].playback) return;
  AnimPlaybackInterface* pb = caches[0].playback;
  PoseNode* fresh = pb->TakePoseNode(node->owner);
  if (!fresh) return;
  upper->EvaluatePose(heading, mirror, t, fresh, caches, events);
  pb->BlendPoseNodes(node, fresh, w);
  pb->ReleasePoseNode(fresh);
}

float SequenceBlendSet::GetTurnBetween(float p, float t0, float t1, bool mirror) const {
  const Sequence *lower, *upper;
  float w;
  FindPair(p, &lower, &upper, &w);
  if (!lower) return 0.0f;
  float a = lower->GetTurnBetween(t0, t1, mirror);
  float b = upper->GetTurnBetween(t0, t1, mirror);
  // The difference is wrapped before it is weighted, so turns on either side of the wrap blend
  // across it and not the long way round.
  return WrapAngle(a + w * WrapAngle(b - a));
}

void SequenceBlendSet::PositionAt(float p, float t, bool mirror, float* x, float* y, float* z) const {
  *x = *y = *z = 0.0f;
  const Sequence *lower, *upper;
  float w;
  FindPair(p, &lower, &upper, &w);
  if (!lower) return;
  float d0, a0, d1, a1;
  lower->GetDisplacement(0.0f, t, 0.0f, mirror, &d0, &a0);
  upper->GetDisplacement(0.0f, t, 0.0f, mirror, &d1, &a1);
  // Blends ground points, not distances and angles, so members that move in opposite directions
  // cancel out.
  float x0 = d0 * MATH_sinRev(a0), z0 = d0 * MATH_cosRev(a0);
  float x1 = d1 * MATH_sinRev(a1), z1 = d1 * MATH_cosRev(a1);
  *x = x0 + w * (x1 - x0);
  *z = z0 + w * (z1 - z0);
}

// The direction is relative to the blended heading at t0.
void SequenceBlendSet::GetDisplacement(float p, float t0, float t1, bool mirror, float* distance,
                                       float* direction) const {
  float x0, y0, z0, x1, y1, z1;
  PositionAt(p, t0, mirror, &x0, &y0, &z0);
  PositionAt(p, t1, mirror, &x1, &y1, &z1);
  float dx = x1 - x0, dz = z1 - z0;
  *distance = std::sqrt(dx * dx + dz * dz);
  *direction = WrapAngle(MATH_atan2Rev(dx, dz) - GetTurnBetween(p, 0.0f, t0, mirror));
}

}  // namespace Animation
