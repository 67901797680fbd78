// Delta-row curves and the kinds that play them (10 to 13), and the embedded
// kinds: rotations as truncated floats (22) and scaled three-component
// channels (23).
#include <new>

#include "anim/vexl_internal.h"

namespace VexlAnim {

using namespace bytes;
using detail::inMask;
using detail::KeyPos;

namespace {

// Plays keyed animation data read directly from bytes. A curve holds a channel count, a delta
// width, twelve bytes per channel (offset a, factor b, initial value) and one row per step between
// keys. The curve kinds sum rows into a value buffer and scatter it to pose floats through an
// offset table. The embedded kinds hold whole keys, so they can jump to any key. The factory and
// check functions at the end depend on the same layouts and must change with the readers.
const std::uint8_t* curveBytes(const DeltaCurve* c) { return reinterpret_cast<const std::uint8_t*>(c); }

// Bytes of one delta row; 0 for a width the format does not have.
std::uint32_t rowBytes(std::uint32_t channels, int bits) {
  // Four-bit deltas share bytes and an odd channel count rounds up: 5 channels take 3 bytes, so
  // each row starts on a byte boundary.
  switch (bits) {
    case 4:
      return (channels + 1) / 2;
    case 8:
      return channels;
    case 16:
      return 2 * channels;
    default:
      return 0;
  }
}

// The stored delta of channel i in a row.
std::uint32_t rowDelta(const std::uint8_t* row, int bits, int i) {
  switch (bits) {
    case 4: {
      const std::uint8_t v = row[i >> 1];
      // Even channels sit in the low nibble, odd ones in the high nibble: byte 0xA3 gives 3 for
      // channel 0 and 10 for channel 1.
      return (i & 1) ? v >> 4 : v & 15u;
    }
    case 8:
      return row[i];
    default:
      return u16(row + 2 * i);
  }
}

// The value a row adds to channel i: q·b + a.
float channelStep(const std::uint8_t* curve, const std::uint8_t* row, int bits, int i) {
  // The channel records start after the 4-byte header. With a = 0.5, b = 0.25 and a stored 6, the
  // step is 6 * 0.25 + 0.5 = 2.0; stored deltas are unsigned, so a negative step has to come from
  // a or b.
  const std::uint8_t* ch = curve + 4 + 12 * i;
  return static_cast<float>(rowDelta(row, bits, i)) * f32(ch + 4) + f32(ch);
}

}  // namespace

// --- Delta-row curve ------------------------------------------------------------------------

int DeltaCurve::ChannelCount(const DeltaCurve* curve) { return u16(curveBytes(curve)); }

// Moves channels first to first + count - 1 from key `from` to key `to` by adding rows from to to
// - 1. Going from 3 to 5 adds rows 3 and 4; going from 5 back to 2 restarts at the initial values
// and adds rows 0 and 1. A `from` of -1 means nothing is decoded yet.
void DeltaCurve::Decode(const DeltaCurve* curve, int first, int count, int from, int to, const float* source,
                        float* destination) {
  // Nothing is written here, not even a copy of source, so destination must already hold the key.
  if (from == to) return;
  const std::uint8_t* cv = curveBytes(curve);
  const int channels = u16(cv);
  const int bits = cv[2];
  if (to < from || to == 0 || from < 0) {
    // The initial value is the third float of the channel record: 4 + 8 bytes in, then 12 per
    // channel.
    for (int i = 0; i < count; ++i) destination[i] = f32(cv + 12 + 12 * (first + i));
    from = 0;
  } else if (source != destination) {
    for (int i = 0; i < count; ++i) destination[i] = source[i];
  }
  const std::uint32_t size = rowBytes(channels, bits);
  // With an unknown delta width there are no rows to add, so the values stay as they were set
  // above.
  if (!size) return;
  const std::uint8_t* rows = cv + 4 + 12 * channels;
  for (int r = from; r < to; ++r) {
    // Widened to 64 bits because the row size times the row index can exceed 32 bits on long
    // curves.
    const std::uint8_t* row = rows + static_cast<std::uint64_t>(size) * r;
    for (int i = first; i < first + count; ++i) destination[i - first] += channelStep(cv, row, bits, i);
  }
}

// Writes current plus a fraction of row `key`, the step from key to key + 1, without changing
// current. The caller must have decoded current to exactly `key`, and `key` must not be the last
// one, which has no row. Items are group numbers, used both to find the channels and to look up
// the output offset.
void DeltaCurve::Interpolate(const DeltaCurve* curve, int key, const float* current, float* out, int groupSize,
                             const std::uint8_t* offsets, float fraction, const std::uint16_t* items, int itemCount) {
  const std::uint8_t* cv = curveBytes(curve);
  const int channels = u16(cv);
  const int bits = cv[2];
  const std::uint32_t size = rowBytes(channels, bits);
  const std::uint8_t* row = cv + 4 + 12 * channels + static_cast<std::uint64_t>(size) * key;
  // Channels left over after the last full group have no output: 6 channels in groups of 4 give
  // one group.
  const int groups = items ? itemCount : channels / groupSize;
  for (int j = 0; j < groups; ++j) {
    const int n = items ? items[j] : j;
    float* o = out + u16(offsets + 2 * n);
    for (int x = 0; x < groupSize; ++x) {
      const int i = groupSize * n + x;
      const float step = size ? channelStep(cv, row, bits, i) : 0.0f;
      o[x] = current[i] + fraction * step;
    }
  }
}

// --- Kinds 10 to 13 -----------------------------------------------------------------------------

// The value buffer holds every channel at the last decoded key; playing
// forward decodes one row per key, going back restarts from the initial values.
class CurveAnimBase : public Anim {
 public:
  ~CurveAnimBase() override {
    detail::poolFree(values_);
    detail::poolFree(items_);
  }

  // Can be called again on a live object: the value buffer is kept when it is large enough, but
  // the decoded key and the item list belong to the previous data and are dropped. Returns false
  // when the pool refuses the buffer, and evaluate then fails too.
  bool Bind(const AnimData* data) override {
    data_ = data;
    // Forces the next decode to start from the initial values, since the buffer contents are stale
    // or unset.
    last_ = -1;
    detail::poolFree(items_);
    items_ = nullptr;
    itemCount_ = 0;
    const auto c = static_cast<std::uint32_t>(DeltaCurve::ChannelCount(curve()));
    if (!values_ || capacity_ < c) {
      detail::poolFree(values_);
      values_ = detail::allocFloats(c);
      capacity_ = values_ ? c : 0;
    }
    return values_ != nullptr;
  }

  // The start time is ignored; the result depends only on the end time.
  void Evaluate(float, float to, void* out) override { evaluate(to, detail::poseFloats(out), nullptr); }

  bool EvaluatePose(float time, BoneTransform* pose, const BoneMask* mask) override {
    return evaluate(time, detail::poseFloats(pose), mask);
  }

  // Frame kinds last as many frames as they have keys. With key times the last stored time counts:
  // times 4 and 9 give 10 frames.
  bool GetDuration(float* frames) override {
    *frames =
        keyTimes_ ? detail::keyDuration(ptr(bytes() + 8), u16(bytes() + 12)) : static_cast<float>(u16(bytes() + 8));
    return true;
  }

 protected:
  CurveAnimBase(std::uint32_t kind, int group, bool keyTimes) : Anim(kind), group_(group), keyTimes_(keyTimes) {}

  const DeltaCurve* curve() const { return reinterpret_cast<const DeltaCurve*>(ptr(bytes() + 4)); }
  // The offset table follows the header directly. The header is 4 bytes longer with key times,
  // because a pointer to them sits at +8 and pushes the count to +12.
  const std::uint8_t* offsets() const { return bytes() + (keyTimes_ ? 14 : 10); }
  int keyCount() const { return u16(bytes() + (keyTimes_ ? 12 : 8)); }
  int groups() const { return DeltaCurve::ChannelCount(curve()) / group_; }

  // The items of masked evaluations: built from the first mask passed and
  // kept. False when the pool refuses the list.
  bool buildItems(const BoneMask* mask) {
    if (items_) return true;
    const int n = groups();
    int count = 0;
    // Counts first so the list can be allocated at its exact size; the filling loop below must
    // apply the same test. An offset divided by the floats per bone gives the bone number.
    for (int i = 0; i < n; ++i)
      if (mask->Has((u16(offsets() + 2 * i) / kPoseFloats) & 0xFF)) ++count;
    items_ = static_cast<std::uint16_t*>(detail::poolAlloc(static_cast<std::uint32_t>(2 * count)));
    if (!items_) return false;
    itemCount_ = 0;
    for (int i = 0; i < n; ++i)
      if (mask->Has((u16(offsets() + 2 * i) / kPoseFloats) & 0xFF))
        items_[itemCount_++] = static_cast<std::uint16_t>(i);
    return true;
  }

  // Brings the value buffer (the listed items, or every channel) to key k.
  void decode(int k, const std::uint16_t* items) {
    if (items) {
      for (int j = 0; j < itemCount_; ++j) {
        // Each item is decoded in place, with the same pointer as source and destination, so
        // Decode skips its copy.
        float* v = values_ + group_ * items[j];
        DeltaCurve::Decode(curve(), group_ * items[j], group_, last_, k, v, v);
      }
    } else {
      DeltaCurve::Decode(curve(), 0, DeltaCurve::ChannelCount(curve()), last_, k, values_, values_);
    }
    // Set only after the loop, because every item has to start from the same previous key.
    last_ = k;
  }

  // Writes the decoded values without blending, for times on a key or outside the range that
  // interpolates.
  void copy(float* out, const std::uint16_t* items) const {
    const int n = items ? itemCount_ : groups();
    for (int j = 0; j < n; ++j) {
      const int g = items ? items[j] : j;
      float* o = out + u16(offsets() + 2 * g);
      for (int x = 0; x < group_; ++x) o[x] = values_[group_ * g + x];
    }
  }

  // Decodes the buffer to the key at or before t, then either copies it or blends towards the next
  // key into out. The buffer itself stays on a whole key, which the next call relies on when it
  // adds rows.
  bool evaluate(float t, float* out, const BoneMask* mask) {
    if (!values_) return false;
    const std::uint16_t* items = nullptr;
    if (mask) {
      if (!buildItems(mask)) return false;
      items = items_;
    }
    const int n = keyCount();
    if (!keyTimes_) {
      const int e = TruncToInt(t);
      // Clamped to the stored keys: with 5 keys, time 7 decodes key 4 and is copied as it stands.
      const int k = e < 0 ? 0 : (e > n - 1 ? n - 1 : e);
      decode(k, items);
      // Time 2.25 decodes key 2 and adds a quarter of row 2. The upper bound matters because the
      // last key has no row after it; inside these bounds k equals e, as Interpolate requires.
      if (t != static_cast<float>(e) && e >= 0 && e < n - 1)
        DeltaCurve::Interpolate(curve(), e, values_, out, group_, offsets(), t - static_cast<float>(e), items,
                                itemCount_);
      else
        copy(out, items);
      return true;
    }
    // The last decoded key doubles as the search hint, so steady forward playback finds its key
    // quickly.
    const KeyPos kp = detail::keyWithTimes(t, ptr(bytes() + 8), n, last_, true);
    decode(kp.key, items);
    // Times before the first key hold key 0 here instead of extrapolating.
    if (!kp.interpolate || (kp.key == 0 && t < 0.0f)) {
      copy(out, items);
    } else if (group_ == 1) {
      DeltaCurve::Interpolate(curve(), kp.key, values_, out, 1, offsets(), kp.fraction, items, itemCount_);
    } else {
      // Quaternions: key k+1 of each one, then the shortest-path blend.
      const int count = items ? itemCount_ : groups();
      for (int j = 0; j < count; ++j) {
        const int g = items ? items[j] : j;
        const float* a = values_ + 4 * g;
        float next[4];
        // Decodes a single row into next. Source and destination differ, so a is copied first and
        // the value buffer stays at kp.key.
        DeltaCurve::Decode(curve(), 4 * g, 4, kp.key, kp.key + 1, a, next);
        Quat q;
        QuatNlerp(kp.fraction, {a[0], a[1], a[2], a[3]}, {next[0], next[1], next[2], next[3]}, &q);
        float* o = out + u16(offsets() + 2 * g);
        o[0] = q.x;
        o[1] = q.y;
        o[2] = q.z;
        o[3] = q.w;
      }
    }
    return true;
  }

  // Key that values_ currently holds, or -1 when nothing has been decoded since Bind.
  int last_ = -1;
  float* values_ = nullptr;
  // Size of values_ in floats, which can exceed the channel count after binding smaller data.
  std::uint32_t capacity_ = 0;
  int itemCount_ = 0;
  std::uint16_t* items_ = nullptr;
  // Channels per output: 1 for single floats, 4 for quaternions.
  int group_;
  bool keyTimes_;
};

class CurveFrameAnim final : public CurveAnimBase {
 public:
  CurveFrameAnim() : CurveAnimBase(kCurveFrame, 1, false) {}
  bool EvaluateAt(float time, float* out) override {
    Evaluate(time, time, out);
    return true;
  }
};

// Quaternions here go through DeltaCurve::Interpolate, so the four components are blended
// linearly, without the shortest-path step that the key-time variant uses.
class CurveFrameQuatAnim final : public CurveAnimBase {
 public:
  CurveFrameQuatAnim() : CurveAnimBase(kCurveFrameQuat, 4, false) {}
};

class CurveKeyAnim final : public CurveAnimBase {
 public:
  CurveKeyAnim() : CurveAnimBase(kCurveKey, 1, true) {}
};

class CurveKeyQuatAnim final : public CurveAnimBase {
 public:
  CurveKeyQuatAnim() : CurveAnimBase(kCurveKeyQuat, 4, true) {}
};

// --- Kinds 22 and 23 --------------------------------------------------------------------------

namespace {

// Moves the sign to bit 31 and the other 15 bits to bits 15 to 29. Bit 30 stays 0, so magnitudes
// are below 2, enough for unit quaternion components. 0x7F00 becomes 0x3F800000, which is 1.0, and
// 0xFF00 is -1.0.
float truncatedFloat(std::uint16_t u) {
  const std::uint32_t b = (static_cast<std::uint32_t>(u >> 15) << 31) | (static_cast<std::uint32_t>(u & 0x7FFF) << 15);
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

}  // namespace

// One object per data object, shared by every user of the data: its cached
// key and its rate belong to the data.
class EmbeddedAnim : public Anim {
 public:
  // Property 1 is looked up only while no rate is known, and just its low byte is kept. Switching
  // the flag off leaves the rate stored for the next time it is enabled.
  void EnableRate(std::uint8_t flag) override {
    rateEnabled_ = flag;
    std::uint32_t value;
    if (flag && rate_ == 0 && PropertyTable::Find(GetProperties(), 1, &value)) rate_ = static_cast<std::uint8_t>(value);
  }

  const PropertyTable* GetProperties() const override {
    return reinterpret_cast<const PropertyTable*>(ptr(bytes() + 4));
  }

  // The rate speeds up playback, so it shortens the duration: 30 frames at rate 2 last 15, and
  // locate turns time 10 into 20.
  bool GetDuration(float* frames) override {
    *frames = detail::keyDuration(ptr(bytes() + 8), keyCount()) / rate();
    return true;
  }

 protected:
  explicit EmbeddedAnim(std::uint32_t kind) : Anim(kind) {}

  virtual int keyCount() const = 0;

  // A rate that was never found counts as 1.
  float rate() const { return rateEnabled_ && rate_ ? static_cast<float>(rate_) : 1.0f; }

  // Scales the time by the rate, then finds its key. Null key times mean one key per frame. The
  // key is cached as the hint for the next search, so calls from different users move each other's
  // hint but not the time they asked for.
  KeyPos locate(float t) {
    if (rateEnabled_) t *= rate();
    const std::uint8_t* times = ptr(bytes() + 8);
    const int n = keyCount();
    const KeyPos kp = times ? detail::keyWithTimes(t, times, n, key_, false) : detail::keyPerFrame(t, n);
    key_ = static_cast<std::uint16_t>(kp.key);
    return kp;
  }

  std::uint16_t key_ = 0;
  std::uint8_t rateEnabled_ = 0;
  std::uint8_t rate_ = 0;
  const BoneMask* lastMask_ = nullptr;
};

class ScaledVec3Anim final : public EmbeddedAnim {
 public:
  ScaledVec3Anim() : EmbeddedAnim(kScaledVec3) {}

  void Evaluate(float, float to, void* out) override { evaluate(to, detail::poseFloats(out), nullptr); }

  bool EvaluatePose(float time, BoneTransform* pose, const BoneMask* mask) override {
    evaluate(time, detail::poseFloats(pose), mask);
    return true;
  }

  // Writes the channels at a key and fraction found by someone else.
  void apply(const KeyPos& kp, float* out, const BoneMask* mask) const {
    const std::uint8_t* d = bytes();
    const int n = keyCount();
    const int c = d[18];
    const int constants = d[19];
    const std::uint8_t* offsets = ptr(d + 12);
    // Keys start after the 24-byte header and one 32-byte record per channel; the scales are the
    // floats at +16, +20 and +24 of a record.
    const std::uint8_t* keys = d + 24 + 32 * c;
    // A rotation key index may pass this object's keys only if the data lies.
    const int k = kp.key < n ? kp.key : n - 1;
    // The second test is needed after the clamp: on the last key, the following row would be read
    // from beyond the keys.
    const bool lerp = kp.interpolate && k + 1 < n;
    for (int i = 0; i < c; ++i) {
      const int off = u16(offsets + 2 * i);
      if (!inMask(mask, off / kPoseFloats)) continue;
      const std::uint8_t* ch = d + 24 + 32 * i;
      const std::uint8_t* a = keys + 6ull * (static_cast<std::uint64_t>(k) * c + i);
      for (int x = 0; x < 3; ++x) {
        const float scale = f32(ch + 16 + 4 * x);
        const float va = static_cast<float>(s16(a + 2 * x)) * scale;
        if (lerp) {
          // The next key of the same channel lies one row of 6 * c bytes further. With scale 0.01,
          // stored -200 and 100 are -2.0 and 1.0, and a fraction of 0.5 gives -0.5.
          const float vb = static_cast<float>(s16(a + 6ull * c + 2 * x)) * scale;
          out[off + x] = va + kp.fraction * (vb - va);
        } else {
          out[off + x] = va;
        }
      }
    }
    // Constants are plain floats, aligned to 4 bytes from the start of the object: one channel
    // with 3 keys ends at 24 + 32 + 18 = 74, so they begin at 76. checkCurveKind computes the same
    // end.
    const std::uint8_t* values = d + ((24 + 32 * c + 6ull * c * n + 3) & ~3ull);
    for (int j = 0; j < constants; ++j) {
      // The offset table lists the animated channels first, then the constants.
      const int off = u16(offsets + 2 * (c + j));
      if (!inMask(mask, off / kPoseFloats)) continue;
      for (int x = 0; x < 3; ++x) out[off + x] = f32(values + 12 * j + 4 * x);
    }
  }

 private:
  int keyCount() const override { return u16(bytes() + 16); }

  void evaluate(float t, float* out, const BoneMask* mask) {
    apply(locate(t), out, mask);
    lastMask_ = mask;
  }
};

class HalfQuatAnim final : public EmbeddedAnim {
 public:
  HalfQuatAnim() : EmbeddedAnim(kHalfQuat) {}

  void Evaluate(float, float to, void* out) override { evaluate(to, static_cast<BoneTransform*>(out), nullptr); }

  bool EvaluatePose(float time, BoneTransform* pose, const BoneMask* mask) override {
    evaluate(time, pose, mask);
    return true;
  }

  // Set by linkCompanion and not released by this class; null when the rotations play alone.
  ScaledVec3Anim* companion_ = nullptr;

 private:
  int keyCount() const override { return u16(bytes() + 20); }

  static Quat readHalf(const std::uint8_t* p) {
    return {truncatedFloat(u16(p)), truncatedFloat(u16(p + 2)), truncatedFloat(u16(p + 4)), truncatedFloat(u16(p + 6))};
  }

  // Writes the rotation alone, leaving the bone's other pose floats for the companion or other
  // data.
  static void put(BoneTransform& r, const Quat& q) {
    r.rotation[0] = q.x;
    r.rotation[1] = q.y;
    r.rotation[2] = q.z;
    r.rotation[3] = q.w;
  }

  // Finds the key once, writes the masked rotations, then hands the same position to the companion
  // so both stay in step.
  void evaluate(float t, BoneTransform* pose, const BoneMask* mask) {
    const KeyPos kp = locate(t);
    const std::uint8_t* d = bytes();
    const int n = keyCount();
    const int c = d[22];
    const int constants = d[23];
    const std::uint8_t* bones = ptr(d + 12);
    const std::uint8_t* keys = d + 24;
    for (int i = 0; i < c; ++i) {
      const int bone = bones[i];
      if (!inMask(mask, bone)) continue;
      const std::uint8_t* a = keys + 8ull * (static_cast<std::uint64_t>(kp.key) * c + i);
      Quat q = readHalf(a);
      if (kp.interpolate) {
        // Reads one row ahead, which relies on locate reporting interpolation only when a next key
        // exists.
        const Quat b = readHalf(a + 8ull * c);
        const float f = kp.fraction;
        // A plain componentwise blend: signs are taken as stored and the result is not brought
        // back to unit length.
        q = {q.x + f * (b.x - q.x), q.y + f * (b.y - q.y), q.z + f * (b.z - q.z), q.w + f * (b.w - q.w)};
      }
      put(pose[bone], q);
    }
    const std::uint8_t* values = keys + 8ull * c * n;
    for (int j = 0; j < constants; ++j) {
      const int bone = bones[c + j];
      if (inMask(mask, bone)) put(pose[bone], readHalf(values + 8 * j));
    }
    // kp already includes this object's rate, so the companion must not scale the time again.
    if (companion_) companion_->apply(kp, detail::poseFloats(pose), mask);
    lastMask_ = mask;
  }
};

// --- Factory and checks -----------------------------------------------------------------

namespace detail {

// The block passed to constructCurveKind must be at least this large, so a kind added to one
// switch has to be added to the other.
std::uint32_t curveKindSize(std::uint32_t kind) {
  switch (kind) {
    case kCurveFrame:
      return sizeof(CurveFrameAnim);
    case kCurveFrameQuat:
      return sizeof(CurveFrameQuatAnim);
    case kCurveKey:
      return sizeof(CurveKeyAnim);
    case kCurveKeyQuat:
      return sizeof(CurveKeyQuatAnim);
    case kHalfQuat:
      return sizeof(HalfQuatAnim);
    case kScaledVec3:
      return sizeof(ScaledVec3Anim);
    default:
      return 0;
  }
}

// Builds the object in memory the caller supplies; placement new allocates nothing.
Anim* constructCurveKind(std::uint32_t kind, void* block) {
  switch (kind) {
    case kCurveFrame:
      return new (block) CurveFrameAnim();
    case kCurveFrameQuat:
      return new (block) CurveFrameQuatAnim();
    case kCurveKey:
      return new (block) CurveKeyAnim();
    case kCurveKeyQuat:
      return new (block) CurveKeyQuatAnim();
    case kHalfQuat:
      return new (block) HalfQuatAnim();
    case kScaledVec3:
      return new (block) ScaledVec3Anim();
    default:
      return nullptr;
  }
}

// Kinds are tested before the casts. A companion that is null or of another kind clears the link.
void linkCompanion(Anim* halfQuat, Anim* companion) {
  if (!halfQuat || halfQuat->Kind() != kHalfQuat) return;
  static_cast<HalfQuatAnim*>(halfQuat)->companion_ =
      companion && companion->Kind() == kScaledVec3 ? static_cast<ScaledVec3Anim*>(companion) : nullptr;
}

namespace {

// A curve with at least `keys` keys (keys - 1 rows) inside the extent.
bool checkCurve(const Checker& c, const std::uint8_t* curve, int keys) {
  if (!c.has(curve, 4)) return false;
  const std::uint32_t channels = u16(curve);
  return c.has(curve, 4 + 12ull * channels + static_cast<std::uint64_t>(rowBytes(channels, curve[2])) * (keys - 1));
}

}  // namespace

// The kind is read before any extent test, so the caller must know that the first two bytes are
// readable. Each case tests its header before reading fields from it, then the arrays whose sizes
// those fields give.
bool checkCurveKind(Checker& c, const std::uint8_t* d, int depth) {
  const std::uint16_t kind = u16(d);
  switch (kind) {
    case kCurveFrame:
    case kCurveFrameQuat:
    case kCurveKey:
    case kCurveKeyQuat: {
      const bool times = kind == kCurveKey || kind == kCurveKeyQuat;
      const int header = times ? 14 : 10;
      if (!c.has(d, header)) return false;
      const int n = u16(d + (times ? 12 : 8));
      const std::uint8_t* curve = ptr(d + 4);
      // The count is tested first because checkCurve cannot take zero keys.
      if (n == 0 || !checkCurve(c, curve, n)) return false;
      // These kinds always have key times (none are stored for a single key).
      if (times && ((n > 1 && !ptr(d + 8)) || !checkKeyTimes(c, ptr(d + 8), n))) return false;
      const bool quat = kind == kCurveFrameQuat || kind == kCurveKeyQuat;
      // Rounds down just as groups() does, so exactly the offsets that playback reads are checked.
      const std::uint32_t outputs = quat ? u16(curve) / 4u : u16(curve);
      return c.has(d, header + 2ull * outputs) && checkOffsets(c, d + header, outputs, quat ? 4 : 1);
    }
    case kHalfQuat: {
      if (!c.has(d, 24)) return false;
      const int n = u16(d + 20);
      const std::uint64_t channels = d[22], constants = d[23];
      // Keys take 8 bytes per channel and are followed directly by 8 bytes per constant, with no
      // padding between them.
      if (n == 0 || !c.has(d, 24 + 8 * channels * n + 8 * constants)) return false;
      if (!checkProperties(c, ptr(d + 4)) || !checkKeyTimes(c, ptr(d + 8), n)) return false;
      if (!checkBones(c, ptr(d + 12), static_cast<std::uint32_t>(channels + constants))) return false;
      const std::uint8_t* companion = ptr(d + 16);
      if (!companion) return true;
      // The companion follows these keys: it is translations with at least as many.
      return c.has(companion, 24) && u16(companion) == kScaledVec3 && u16(companion + 16) >= n &&
             c.data(companion, depth + 1);
    }
    case kScaledVec3: {
      if (!c.has(d, 24)) return false;
      const int n = u16(d + 16);
      const std::uint64_t channels = d[18], constants = d[19];
      // Must match the position of the constants in ScaledVec3Anim::apply, including the rounding
      // up to 4.
      const std::uint64_t end = ((24 + 32 * channels + 6 * channels * n + 3) & ~3ull) + 12 * constants;
      if (n == 0 || !c.has(d, end)) return false;
      return checkProperties(c, ptr(d + 4)) && checkKeyTimes(c, ptr(d + 8), n) &&
             checkOffsets(c, ptr(d + 12), static_cast<std::uint32_t>(channels + constants), 3);
    }
    default:
      return false;
  }
}

}  // namespace detail

}  // namespace VexlAnim
