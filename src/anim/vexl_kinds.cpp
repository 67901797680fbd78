// The runtime-object base and the kinds that are not compressed curves:
// raw frames with signatures (0), event tracks (1), raw float frames (2),
// angle tracks (14), groups (15) and state tracks (16).
#include <cstdio>
#include <cstring>
#include <new>

#include "anim/vexl_internal.h"

namespace VexlAnim {

using namespace bytes;
using detail::inMask;

// --- Base ---------------------------------------------------------------------------------

Anim::~Anim() = default;

// Without bound data the id is 0, the same answer as for data whose stored id is 0.
std::uint16_t Anim::GetId() const { return data_ ? u16(bytes() + 2) : 0; }
void Anim::EnableRate(std::uint8_t) {}
// This and the defaults after it are the answers of a kind that does not support the question:
// nothing is written and the result is false, 0 or null. EventTrack, for one, leaves GetDuration
// at the base version and so reports no duration.
void Anim::Evaluate(float, float, void*) {}
bool Anim::GetDuration(float*) { return false; }
bool Anim::EvaluatePose(float, BoneTransform*, const BoneMask*) { return false; }
bool Anim::EvaluateAt(float, float*) { return false; }
bool Anim::FireEvents(float, float, const EventHandlerTable*, void*) { return false; }
bool Anim::SampleState(float, std::uint8_t*) { return false; }
bool Anim::FindNextState(StatePredicate*, float, float*) { return false; }
std::intptr_t Anim::GetStatus() { return 0; }
const PropertyTable* Anim::GetProperties() const { return nullptr; }
bool Anim::EvaluatePoseMasked(float, const BoneMask*, BoneTransform*) { return false; }

// Only the pointer is kept, so the data must stay in place while the object is in use. EventTrack,
// AngleTrack and AnimGroup override this because they hold state that depends on the data.
// StateTrack does not need to, since SampleState clamps its remembered key to the new key count
// and walks on from there.
bool Anim::Bind(const AnimData* data) {
  data_ = data;
  return true;
}

namespace {

// --- Kind 0 ---------------------------------------------------------------------------------

constexpr float kDegrees = 0.017453293f;

// Frame bytes of a signature code; 0 for an unknown code.
std::uint32_t codeSize(std::uint32_t code) {
  // Code 0 is a quaternion of four floats, code 1 three Euler angles in degrees, code 2 a
  // translation of three floats. sample, blend and checkSignature step through a frame by these
  // sizes, so a new code also needs a decoding branch in both walks.
  switch (code) {
    case 0:
      return 16;
    case 1:
    case 2:
      return 12;
    default:
      return 0;
  }
}

Quat readQuat(const std::uint8_t* p) { return {f32(p), f32(p + 4), f32(p + 8), f32(p + 12)}; }

Quat eulerDegrees(const std::uint8_t* p) {
  return EulerToQuat(f32(p) * kDegrees, f32(p + 4) * kDegrees, f32(p + 8) * kDegrees);
}

void putQuat(BoneTransform& r, const Quat& q) {
  r.rotation[0] = q.x;
  r.rotation[1] = q.y;
  r.rotation[2] = q.z;
  r.rotation[3] = q.w;
}

}  // namespace

// Raw frames; a signature table says which channels each bone has.
class SignatureAnim final : public Anim {
 public:
  SignatureAnim() : Anim(kSignature) {}

  void Evaluate(float, float to, void* out) override { evaluate(to, static_cast<BoneTransform*>(out), nullptr); }

  bool EvaluatePose(float time, BoneTransform* pose, const BoneMask* mask) override {
    evaluate(time, pose, mask);
    return true;
  }

  bool GetDuration(float* frames) override {
    *frames = static_cast<float>(u32(bytes() + 12));
    return true;
  }

 private:
  // The data is a 16-byte header, two channel tables of `words` 32-bit words each, then the frames
  // back to back. With 5 table words and 10 floats a frame, frame 0 starts at byte 16 + 40 = 56
  // and frame 1 at byte 96.
  void evaluate(float t, BoneTransform* pose, const BoneMask* mask) const {
    const std::uint8_t* d = bytes();
    const std::uint32_t words = u32(d + 4);
    const std::uint64_t frameBytes = 4ull * u32(d + 8);
    // At least one frame is required, because the last-frame case below steps to frames - 1;
    // checkSignature refuses a count of 0.
    const std::int64_t frames = u32(d + 12);
    const std::uint8_t* first = d + 16 + 8ull * words;
    const int e = TruncToInt(t);
    // A NaN time also ends up here, since TruncToInt turns it into INT_MIN.
    if (e < 0) {
      sample(d + 16, words, first, pose, mask);
    } else if (e >= frames - 1) {
      sample(d + 16, words, first + frameBytes * static_cast<std::uint64_t>(frames - 1), pose, mask);
    } else {
      const std::uint8_t* a = first + frameBytes * static_cast<std::uint64_t>(e);
      const float f = t - static_cast<float>(e);
      // On an exact frame the stored values are copied as they are, while blend would normalise
      // the quaternions. Between frames the second table is used; checkSignature has made sure
      // that it equals the first.
      if (f != 0.0f && interpolate_)
        blend(d + 16 + 4ull * words, words, a, a + frameBytes, f, pose, mask);
      else
        sample(d + 16, words, a, pose, mask);
    }
  }

  // Walks the table and one frame together; an unknown code ends the walk.
  static void sample(const std::uint8_t* table, std::uint32_t words, const std::uint8_t* frame, BoneTransform* pose,
                     const BoneMask* mask) {
    // Each bone has a channel count followed by that many codes, and bones are numbered by their
    // place in the table. The words 2, 0, 2, 1, 1 give bone 0 a quaternion at byte 0 and a
    // translation at byte 16 of the frame, and bone 1 Euler angles at byte 28. A count of 0 leaves
    // that bone's pose untouched.
    std::uint32_t pos = 0;
    for (int bone = 0; pos < words; ++bone) {
      const std::uint32_t count = u32(table + 4 * pos++);
      // The channels of a masked-out bone are still walked, because the frame pointer must move
      // past them to reach the next bone.
      const bool on = inMask(mask, bone);
      for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint32_t code = u32(table + 4 * pos++);
        const std::uint32_t size = codeSize(code);
        if (!size) return;
        if (on) {
          BoneTransform& r = pose[bone];
          if (code == 0) {
            putQuat(r, readQuat(frame));
          } else if (code == 1) {
            putQuat(r, eulerDegrees(frame));
          } else {
            for (int k = 0; k < 3; ++k) r.translation[k] = f32(frame + 4 * k);
          }
        }
        frame += size;
      }
    }
  }

  static void blend(const std::uint8_t* table, std::uint32_t words, const std::uint8_t* a, const std::uint8_t* b,
                    float f, BoneTransform* pose, const BoneMask* mask) {
    // The same walk as in sample, with two frame pointers that must advance together.
    std::uint32_t pos = 0;
    for (int bone = 0; pos < words; ++bone) {
      const std::uint32_t count = u32(table + 4 * pos++);
      const bool on = inMask(mask, bone);
      for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint32_t code = u32(table + 4 * pos++);
        const std::uint32_t size = codeSize(code);
        if (!size) return;
        if (on) {
          BoneTransform& r = pose[bone];
          if (code == 2) {
            for (int k = 0; k < 3; ++k) {
              const float va = f32(a + 4 * k);
              r.translation[k] = va + f * (f32(b + 4 * k) - va);
            }
          } else {
            // Euler channels are turned into quaternions before mixing, so going from 350 to 10
            // degrees turns through 20 degrees and not back through 340.
            const Quat qa = code == 0 ? readQuat(a) : eulerDegrees(a);
            const Quat qb = code == 0 ? readQuat(b) : eulerDegrees(b);
            Quat q;
            QuatNlerp(f, qa, qb, &q);
            putQuat(r, q);
          }
        }
        a += size;
        b += size;
      }
    }
  }

  bool interpolate_ = true;
};

// --- Kind 2 ---------------------------------------------------------------------------------

// Raw float frames written to float offsets of the output.
class RawChannelAnim final : public Anim {
 public:
  RawChannelAnim() : Anim(kRawChannel) {}

  // After the 8-byte header come `c` 16-bit offsets, padded to a multiple of 4 bytes, then the
  // frames of `c` floats each. With 3 channels the offsets take 8 bytes and the values start at
  // byte 16.
  void Evaluate(float, float to, void* out) override {
    const std::uint8_t* d = bytes();
    const int c = u16(d + 4);
    const int frames = u16(d + 6);
    const std::uint8_t* offsets = d + 8;
    const std::uint8_t* values = d + 8 + 4 * ((c + 1) / 2);
    float* o = detail::poseFloats(out);
    const int e = TruncToInt(to);
    const float f = to - static_cast<float>(e);
    // The last frame is kept out because the blend reads the frame after `e`.
    if (e >= 0 && e < frames - 1 && f != 0.0f && interpolate_) {
      const std::uint8_t* a = values + 4ull * c * e;
      const std::uint8_t* b = a + 4ull * c;
      for (int i = 0; i < c; ++i) {
        const float va = f32(a + 4 * i);
        o[u16(offsets + 2 * i)] = va + f * (f32(b + 4 * i) - va);
      }
    } else {
      // The index is clamped to the first or last frame, so a time past the end holds the last
      // frame.
      const int k = e < 0 ? 0 : (e > frames - 1 ? frames - 1 : e);
      const std::uint8_t* a = values + 4ull * c * k;
      for (int i = 0; i < c; ++i) o[u16(offsets + 2 * i)] = f32(a + 4 * i);
    }
  }

  bool GetDuration(float* frames) override {
    *frames = static_cast<float>(u16(bytes() + 6));
    return true;
  }

 private:
  bool interpolate_ = true;
};

// --- Kind 1 ---------------------------------------------------------------------------------

// Timed events; an event fires when its time lies in (from, to], at exactly
// the time when from = to, and on both sides of a wrap when from > to.
class EventTrack final : public Anim {
 public:
  EventTrack() : Anim(kEventTrack) {}

  // The cursor and last time belong to the old data's events, so they are reset together with the
  // pointer.
  bool Bind(const AnimData* data) override {
    data_ = data;
    next_ = 0;
    last_ = 0.0f;
    return true;
  }

  void Evaluate(float from, float to, void* out) override {
    FireEvents(from, to, static_cast<const EventHandlerTable*>(out), nullptr);
  }

  // The search for the first event after `from` starts at the cursor kept from the last call, so
  // steady playback does not rescan the track. This relies on events sorted by time. With events
  // at 2, 5 and 9, a step from 8 to 3 fires 9, wraps, fires 2 and leaves the cursor on 5.
  bool FireEvents(float from, float to, const EventHandlerTable* handlers, void* context) override {
    const std::uint8_t* d = bytes();
    const std::uint32_t n = u32(d + 4);
    if (n == 0) {
      last_ = to;
      return true;
    }
    // An event takes 16 bytes from byte 8 on: the handler index first, its time 4 bytes later.
    auto time = [d](std::uint32_t i) { return f32(d + 12 + 16ull * i); };
    std::uint32_t i = next_ < n ? next_ : n - 1;
    // Going back is needed only when time has jumped behind the last call's end; otherwise the
    // events before the cursor are already at or before `from`.
    if (from < last_)
      while (i > 0 && time(i - 1) > from) --i;
    while (i < n && time(i) <= from) ++i;
    if (from == to) {
      // The scan above has passed the events at exactly `to`, so this steps back to the first of
      // them. With events at 5, 5 and 9 and both times 5, it goes from index 2 to 0 and both fire.
      // The index must be valid first, as time(i) is read afterwards.
      if (i == n) i = n - 1;
      while (i > 0 && time(i - 1) >= to) --i;
      // Past the last event nothing lies at `to`.
      if (time(i) < to) ++i;
    } else if (from > to) {
      // The tail of the track fires before the head, and its events are also reported with `to` as
      // their time.
      for (; i < n; ++i) fire(d, i, to, handlers, context);
      i = 0;
    }
    for (; i < n && time(i) <= to; ++i) fire(d, i, to, handlers, context);
    // When all events have passed, the cursor rests on the last one; the next call's forward scan
    // steps over it again if it is not after `from`.
    if (i >= n) i = n - 1;
    next_ = i;
    last_ = to;
    return true;
  }

 private:
  static void fire(const std::uint8_t* d, std::uint32_t i, float to, const EventHandlerTable* handlers, void* context) {
    const std::uint8_t* event = d + 8 + 16ull * i;
    const std::uint32_t h = u32(event);
    // An index outside the table or an empty slot is skipped quietly, so a caller may supply
    // handlers for just some of the events.
    if (handlers && h < handlers->count && handlers->handlers && handlers->handlers[h])
      handlers->handlers[h]->OnEvent(to, event, context);
  }

  // Index of the event where the next search starts, valid together with last_, the end time of
  // the previous call.
  std::uint32_t next_ = 0;
  float last_ = 0.0f;
};

// --- Kind 14 --------------------------------------------------------------------------------

namespace {

// The lowest of the four bits wins, and with none of them set the step is 1. Flags 0x22 give a
// step of 4; bit 0x02 is the loop flag that angle() tests.
int angleStep(std::uint8_t flags) {
  if (flags & 0x08) return 1;
  if (flags & 0x10) return 2;
  if (flags & 0x20) return 4;
  if (flags & 0x40) return 8;
  return 1;
}

// Counted from byte 10, so the samples never start before byte 12.
int sampleOffset(const std::uint8_t* d) { return d[9] < 2 ? 2 : d[9]; }

}  // namespace

// One angle sampled every `step` frames in 8-bit steps of 360/255 degrees.
class AngleTrack final : public Anim {
 public:
  AngleTrack() : Anim(kAngleTrack) {}

  bool Bind(const AnimData* data) override {
    data_ = data;
    step_ = angleStep(bytes()[8]);
    return true;
  }

  void Evaluate(float, float to, void* out) override { *static_cast<float*>(out) = angle(to); }

  bool GetDuration(float* frames) override {
    *frames = static_cast<float>(u16(bytes() + 4));
    return true;
  }

  // The data's address serves as the status, which is non-zero once data is bound; AnimGroup
  // passes on the first non-zero status it meets.
  std::intptr_t GetStatus() override { return reinterpret_cast<std::intptr_t>(data_); }

 private:
  float angle(float t) const {
    const std::uint8_t* d = bytes();
    const int p = u16(d + 4) - 1;
    const float pf = static_cast<float>(p);
    // A track of one frame cannot loop: its length `p` is 0 and the wrap below divides by it.
    const bool loop = (d[8] & 0x02) != 0 && p > 0;
    if (loop) {
      if (t > pf) {
        // Whole loops are taken off the part beyond the end: with p = 10, a time of 23 becomes 13
        // - 10 = 3.
        t = (t - pf) - pf * static_cast<float>(TruncToInt((t - pf) / pf));
      } else if (t < 0.0f) {
        // Negative times count back from the end: with p = 10, a time of -3 becomes 7.
        const float r = -t - pf * static_cast<float>(TruncToInt(-t / pf));
        t = pf - r;
      }
    } else {
      // Without the loop the track is defined from 0 to P + step.
      const float end = static_cast<float>(p + step_);
      // The negated test also catches NaN, which becomes 0.
      if (!(t >= 0.0f)) t = 0.0f;
      if (t > end) t = end;
    }
    // There is one sample beyond the last whole step. With 10 frames and a step of 4, p is 9 and
    // last is 3, so samples 0 to 3 stand for frames 0, 4, 8 and 12.
    const int last = p / step_ + 1;
    int k = TruncToInt(t) / step_;
    if (k < 0) k = 0;
    if (k > last) k = last;
    const float f = (t - static_cast<float>(step_ * k)) / static_cast<float>(step_);
    const std::uint8_t* s = d + 10 + sampleOffset(d);
    // Byte 0 is -180 degrees and byte 255 is 180; byte 51 gives 72 - 180 = -108.
    auto value = [s](int i) { return static_cast<float>(s[i]) * 360.0f / 255.0f - 180.0f; };
    const float a = value(k);
    if (k < last) return f * value(k + 1) + (1.0f - f) * a;
    // At the last sample the line through the last two is extended. In the example above, time 13
    // has f = 0.25 past frame 12. `last` is at least 1, so k - 1 is a valid index.
    return a * (f + 1.0f) - f * value(k - 1);
  }

  int step_ = 1;
};

// --- Kind 16 --------------------------------------------------------------------------------

namespace {

// Three 2-byte descriptors end at byte 16, where the keys start; two end at byte 14 and are padded
// to 16 as well.
int stateKeysOffset(int fields) { return (10 + 2 * fields + 3) & ~3; }

}  // namespace

// Timed bit-packed state records.
class StateTrack final : public Anim {
 public:
  StateTrack() : Anim(kStateTrack) {}

  void Evaluate(float, float to, void* out) override { SampleState(to, static_cast<std::uint8_t*>(out)); }

  bool GetDuration(float* frames) override {
    *frames = static_cast<float>(u16(bytes() + 4));
    return true;
  }

  // Picks the last key at or before `t`, or key 0 when `t` lies before them all. The walk starts
  // at the key used last time and needs keys sorted by time. Record bytes that no field writes
  // keep the caller's values.
  bool SampleState(float t, std::uint8_t* record) override {
    const int keys = u16(bytes() + 6);
    if (keys == 0) return false;
    int k = key_ < keys ? key_ : keys - 1;
    while (k + 1 < keys && time(k + 1) <= t) ++k;
    while (k > 0 && time(k) > t) --k;
    unpack(k, record);
    key_ = k;
    return true;
  }

  bool FindNextState(StatePredicate* predicate, float t, float* found) override {
    const int keys = u16(bytes() + 6);
    for (int k = 0; k < keys; ++k) {
      // Strictly later keys only, so passing the found time back in moves on to the next match.
      // The remembered key_ is not touched.
      if (time(k) <= t) continue;
      // Zeroed for each key so that the predicate never sees uninitialised bytes where no field
      // writes.
      std::uint8_t record[kStateRecordSize] = {};
      unpack(k, record);
      if (predicate && predicate->Test(record)) {
        *found = time(k);
        return true;
      }
    }
    return false;
  }

 private:
  const std::uint8_t* key(int k) const {
    const std::uint8_t* d = bytes();
    return d + stateKeysOffset(d[8]) + static_cast<std::uint64_t>(d[9]) * k;
  }
  float time(int k) const { return f32(key(k)); }

  // A descriptor holds the source width in its top 3 bits, the stored width in bits 11 and 12 and
  // the record offset in its low 8 bits. 0x6805 reads one byte and stores it as 16 bits at offset
  // 5. checkState follows the same cursor, so the two must change together.
  void unpack(int k, std::uint8_t* record) const {
    const std::uint8_t* d = bytes();
    const int fields = d[8];
    const std::uint8_t* p = key(k) + 4;
    // Bits already taken from the current byte, highest first. From 0xB4, fields of 1, 2 and 4
    // bits yield 1, 1 and 10. The shifts stay non-negative because checkState refuses a field that
    // would cross into the next byte.
    int b = 0;
    std::uint32_t value = 0;
    for (int i = 0; i < fields; ++i) {
      const std::uint16_t desc = u16(d + 10 + 2 * i);
      switch (desc >> 13) {
        case 0:
          value = (*p >> (7 - b)) & 1u;
          b += 1;
          break;
        case 1:
          value = (*p >> (6 - b)) & 3u;
          b += 2;
          break;
        case 2:
          value = (*p >> (4 - b)) & 15u;
          b += 4;
          break;
        case 3:
          value = *p;
          p += 1;
          break;
        case 4:
          value = u16(p);
          p += 2;
          break;
        case 5:
          value = u32(p);
          p += 4;
          break;
        default:
          break;  // the previous field's value again
      }
      if (b >= 8) {
        ++p;
        b = 0;
      }
      std::uint8_t* dest = record + (desc & 0xFF);
      // Code 2 stores nothing, but the value stays available to a following field that repeats it.
      switch ((desc >> 11) & 3) {
        case 0:
          putU8(dest, value);
          break;
        case 1:
          putU16(dest, value);
          break;
        case 3:
          putU32(dest, value);
          break;
        default:
          break;
      }
    }
  }

  int key_ = 0;
};

// --- Kind 15 --------------------------------------------------------------------------------

// Child data objects played together, optionally at a rate.
class AnimGroup final : public Anim {
 public:
  AnimGroup() : Anim(kGroup) {}
  ~AnimGroup() override { release(); }

  bool Bind(const AnimData* data) override {
    // This must come before data_ changes, because release reads the number of children from the
    // old data.
    release();
    data_ = data;
    return true;
  }

  void EnableRate(std::uint8_t flag) override {
    rateEnabled_ = flag;
    std::uint32_t value;
    // Looked up only while no rate is known. The property is cut to 8 bits, so a value of 256
    // becomes 0 and counts as no rate.
    if (flag && rate_ == 0 && PropertyTable::Find(GetProperties(), 1, &value)) rate_ = static_cast<std::uint8_t>(value);
  }

  void Evaluate(float from, float to, void* out) override {
    if (!children()) return;
    const float k = rate();
    for (int i = count() - 1; i >= 0; --i) children_[i]->Evaluate(from * k, to * k, out);
  }

  bool EvaluatePose(float time, BoneTransform* pose, const BoneMask* mask) override {
    return forEach([&](Anim* a, float k) { return a->EvaluatePose(time * k, pose, mask); });
  }

  bool EvaluateAt(float time, float* out) override {
    return forEach([&](Anim* a, float k) { return a->EvaluateAt(time * k, out); });
  }

  bool FireEvents(float from, float to, const EventHandlerTable* handlers, void* context) override {
    return forEach([&](Anim* a, float k) { return a->FireEvents(from * k, to * k, handlers, context); });
  }

  bool SampleState(float time, std::uint8_t* record) override {
    return forEach([&](Anim* a, float k) { return a->SampleState(time * k, record); });
  }

  bool FindNextState(StatePredicate* predicate, float time, float* found) override {
    if (!children()) return false;
    const float k = rate();
    for (int i = count() - 1; i >= 0; --i) {
      if (children_[i]->FindNextState(predicate, time * k, found)) {
        // The child answers in its own time, so the result is scaled back: at rate 2, time 10
        // searches from 20, and a hit at 30 is returned as 15. The first child with a match ends
        // the search, even if another has an earlier one.
        if (rateEnabled_) *found /= k;
        return true;
      }
    }
    return false;
  }

  std::intptr_t GetStatus() override {
    if (!children()) return 0;
    for (int i = count() - 1; i >= 0; --i)
      if (std::intptr_t s = children_[i]->GetStatus()) return s;
    return 0;
  }

  // Works from the data alone, without creating the children. A stored 60 frames at rate 2 last
  // 30.
  bool GetDuration(float* frames) override {
    *frames = static_cast<float>(u16(bytes() + 10)) / rate();
    return true;
  }

  const PropertyTable* GetProperties() const override {
    return reinterpret_cast<const PropertyTable*>(ptr(bytes() + 4));
  }

 private:
  int count() const { return u16(bytes() + 8); }

  // The factor every time is multiplied by: the rate while it is enabled. A
  // rate that was never found counts as 1, so no time collapses to 0 and no
  // duration is divided by 0.
  float rate() const { return rateEnabled_ && rate_ ? static_cast<float>(rate_) : 1.0f; }

  // Creates the children on first use, last first; false when the pool
  // refuses (nothing is kept then).
  Anim** children() {
    if (children_) return children_;
    const int c = count();
    auto** array = static_cast<Anim**>(detail::poolAlloc(static_cast<std::uint32_t>(c * sizeof(Anim*))));
    if (!array) return nullptr;
    for (int i = c - 1; i >= 0; --i) {
      array[i] = detail::createInstance(reinterpret_cast<const AnimData*>(ptr(bytes() + 12 + 4 * i)));
      if (!array[i]) {
        // Only the slots above `i` hold live children; slot `i` is null and the lower ones have
        // not been written yet.
        for (int j = i + 1; j < c; ++j) detail::destroyInstance(array[j]);
        detail::poolFree(array);
        return nullptr;
      }
    }
    children_ = array;
    return children_;
  }

  template <class F>
  bool forEach(F f) {
    if (!children()) return false;
    const float k = rate();
    bool any = false;
    // The call stands before `|| any` so that each child runs even after another has succeeded;
    // the other way round, the first success would skip the rest.
    for (int i = count() - 1; i >= 0; --i) any = f(children_[i], k) || any;
    return any;
  }

  void release() {
    if (!children_) return;
    for (int i = count() - 1; i >= 0; --i) detail::destroyInstance(children_[i]);
    detail::poolFree(children_);
    // Clearing the pointer makes a second release harmless and lets children() build a new set
    // after Bind.
    children_ = nullptr;
  }

  Anim** children_ = nullptr;
  std::uint8_t rateEnabled_ = 0;
  std::uint8_t rate_ = 0;
};

// --- Factory and checks -----------------------------------------------------------------

namespace detail {

// The block handed to constructBasicKind must have at least this many bytes, so both switches must
// list the same kinds. A size of 0 means the kind is not handled here.
std::uint32_t basicKindSize(std::uint32_t kind) {
  switch (kind) {
    case kSignature:
      return sizeof(SignatureAnim);
    case kEventTrack:
      return sizeof(EventTrack);
    case kRawChannel:
      return sizeof(RawChannelAnim);
    case kAngleTrack:
      return sizeof(AngleTrack);
    case kGroup:
      return sizeof(AnimGroup);
    case kStateTrack:
      return sizeof(StateTrack);
    default:
      return 0;
  }
}

Anim* constructBasicKind(std::uint32_t kind, void* block) {
  switch (kind) {
    case kSignature:
      return new (block) SignatureAnim();
    case kEventTrack:
      return new (block) EventTrack();
    case kRawChannel:
      return new (block) RawChannelAnim();
    case kAngleTrack:
      return new (block) AngleTrack();
    case kGroup:
      return new (block) AnimGroup();
    case kStateTrack:
      return new (block) StateTrack();
    default:
      return nullptr;
  }
}

// Only prints, and changes no result. The counts are followed without a bounds test, so the table
// must already have passed checkSignature, which accepts unknown codes. As both tables are walked,
// a bad code found in each is printed twice.
void reportSignatureCodes(const std::uint8_t* d) {
  const std::uint32_t words = u32(d + 4);
  for (int t = 0; t < 2; ++t) {
    const std::uint8_t* table = d + 16 + 4ull * words * t;
    for (std::uint32_t pos = 0; pos < words;) {
      const std::uint32_t count = u32(table + 4 * pos++);
      for (std::uint32_t j = 0; j < count; ++j)
        if (!codeSize(u32(table + 4 * pos++))) std::printf("Bad signature channel type\n");
    }
  }
}

namespace {

bool checkSignature(Checker& c, const std::uint8_t* d) {
  if (!c.has(d, 16)) return false;
  const std::uint64_t words = u32(d + 4);
  const std::uint64_t frameWords = u32(d + 8);
  const std::uint64_t frames = u32(d + 12);
  if (frames == 0 || !c.has(d, 16 + 8 * words + 4 * frameWords * frames) || !c.spend(2 * words)) return false;
  const std::uint8_t* table = d + 16;
  // The channel sizes are added up for the first table only, so the second, which blend reads,
  // must be identical.
  if (std::memcmp(table, table + 4 * words, 4 * words) != 0) return false;
  std::uint64_t used = 0;
  bool known = true;
  int bones = 0;
  for (std::uint64_t pos = 0; pos < words; ++bones) {
    // sample and blend use the table's bone number directly as an index into the pose.
    if (bones >= c.bones()) return false;
    const std::uint64_t count = u32(table + 4 * pos++);
    if (count > words - pos) return false;
    for (std::uint64_t j = 0; j < count; ++j) {
      const std::uint32_t size = codeSize(u32(table + 4 * pos++));
      // Nothing after an unknown code is read.
      if (!size) known = false;
      if (known) used += size;
    }
  }
  // A frame may be longer than its channels need, but not shorter.
  return used <= 4 * frameWords;
}

bool checkState(Checker& c, const std::uint8_t* d) {
  if (!c.has(d, 10)) return false;
  const int fields = d[8];
  const std::uint32_t keySize = d[9];
  const std::uint32_t keys = u16(d + 6);
  // Each key begins with a 4-byte time, so a smaller key size cannot be valid.
  if (keySize < 4 || !c.spend(static_cast<std::uint64_t>(fields)) || !c.has(d, 10 + 2 * fields) ||
      !c.has(d, stateKeysOffset(fields) + static_cast<std::uint64_t>(keySize) * keys))
    return false;
  // Every key unpacks alike: follow the cursor once.
  const std::uint32_t packed = keySize - 4;
  std::uint32_t cursor = 0;
  int b = 0;
  for (int i = 0; i < fields; ++i) {
    const std::uint16_t desc = u16(d + 10 + 2 * i);
    std::uint32_t bytesRead = 0;
    switch (desc >> 13) {
      case 0:
      case 1:
      case 2: {
        const int bits = 1 << (desc >> 13);
        if (b + bits > 8) return false;  // a field never spans two bytes
        bytesRead = 1;
        b += bits;
        break;
      }
      case 3:
        bytesRead = 1;
        break;
      case 4:
        bytesRead = 2;
        break;
      case 5:
        bytesRead = 4;
        break;
      default:
        break;
    }
    // A bit field needs its current byte to exist, although the cursor moves on only once all 8
    // bits are taken.
    if (bytesRead && cursor + bytesRead > packed) return false;
    if ((desc >> 13) >= 3 && (desc >> 13) <= 5) cursor += bytesRead;
    if (b >= 8) {
      ++cursor;
      b = 0;
    }
    // Indexed by the stored-width code of unpack; code 2 writes nothing and so has width 0.
    // Repeating fields are checked too, since they read nothing but still write.
    static constexpr int kWidth[4] = {1, 2, 0, 4};
    if ((desc & 0xFF) + kWidth[(desc >> 11) & 3] > kStateRecordSize) return false;
  }
  return true;
}

}  // namespace

bool checkBasicKind(Checker& c, const std::uint8_t* d, int depth) {
  switch (u16(d)) {
    case kSignature:
      return checkSignature(c, d);
    case kEventTrack:
      // Handler indices are not looked at here, because the handler table arrives only with
      // FireEvents, where fire tests them.
      return c.has(d, 8) && c.has(d, 8 + 16ull * u32(d + 4));
    case kRawChannel: {
      if (!c.has(d, 8)) return false;
      const std::uint64_t channels = u16(d + 4);
      const std::uint64_t frames = u16(d + 6);
      return frames > 0 && c.has(d, 8 + 4 * ((channels + 1) / 2) + 4 * channels * frames) &&
             checkOffsets(c, d + 8, static_cast<std::uint32_t>(channels), 1);
    }
    case kAngleTrack: {
      if (!c.has(d, 10)) return false;
      const int n = u16(d + 4);
      if (n == 0) return false;
      // The same arithmetic as in AngleTrack::angle: samples 0 to `last` are needed, which is last
      // + 1 bytes. Both places must change together.
      const int last = (n - 1) / angleStep(d[8]) + 1;
      return c.has(d, 10 + sampleOffset(d) + last + 1);
    }
    case kGroup: {
      if (!c.has(d, 12)) return false;
      const int count = u16(d + 8);
      if (!c.has(d, 12 + 4ull * count) || !checkProperties(c, ptr(d + 4)) || !c.spend(count)) return false;
      // A child can be a group itself, so the depth grows by one with each level of nesting.
      for (int i = 0; i < count; ++i)
        if (!c.data(ptr(d + 12 + 4 * i), depth + 1)) return false;
      return true;
    }
    case kStateTrack:
      return checkState(c, d);
    default:
      return false;
  }
}

}  // namespace detail

}  // namespace VexlAnim
