// Block-delta kinds: keys in blocks of 2^s, each block a full key per channel
// followed by small deltas. Scalars (21), three-component channels (20) and
// rotations stored as three components and a sign (17), four 12-bit
// components (18) or one animated Euler axis (19).
#include <cmath>
#include <new>
#include <utility>

#include "anim/vexl_internal.h"

namespace VexlAnim {

using namespace bytes;
using detail::inMask;
using detail::KeyPos;

namespace {

constexpr float kPi = 3.14159265f;

// Where the parts of a block-delta data object lie; all offsets from the
// data's first byte.
struct BlockLayout {
  int keys = 0;
  int channels = 0;
  // Base-2 logarithm of the keys per block.
  int shift = 0;
  int constants = 0;
  // Offsets are 64-bit because the products outgrow 32 bits: 65535 channels of 3 bytes in a block
  // of 65536 keys take about 12.9 billion bytes.
  std::uint64_t records = 0;  // first channel record
  std::uint64_t blocks = 0;   // first block
  std::uint64_t fullBlock = 0;
  std::uint64_t constantTargets = 0;
  std::uint64_t constantValues = 0;
  // One past the last constant's value, the extent that checkBlockKind tests against the data.
  std::uint64_t end = 0;
  const std::uint8_t* times = nullptr;
  const std::uint8_t* targets = nullptr;  // offsets (20, 21) or bone bytes (17, 18, 19)
};

struct KindShape {
  int record;      // channel record bytes
  int delta;       // delta bytes per channel (the full key is twice that)
  int constValue;  // bytes of one constant's value
};

// The sizes layoutOf and the player step by. They must agree with the offsets the codecs read:
// kind 20's record, for example, ends with a 16-bit scale at 34, which makes 36 bytes. The default
// case is kind 19, which has no constants.
KindShape shapeOf(int kind) {
  switch (kind) {
    case kBlockScalar:
      return {12, 1, 4};
    case kBlockVec3:
      return {36, 3, 12};
    case kBlockQuat3:
      return {12, 3, 6};
    case kBlockQuat4:
      return {16, 3, 6};
    default:
      return {14, 1, 0};
  }
}

// Rounds up to a multiple of two: 135 becomes 136, and 136 stays.
std::uint64_t even(std::uint64_t n) { return (n + 1) & ~1ull; }

// Reads the header fields; false when the shift is out of the format's range.
bool layoutOf(const std::uint8_t* d, BlockLayout* l) {
  // Nothing but the shift is checked here, so the header bytes must be known to be present before
  // the call, as checkBlockKind makes sure.
  const int kind = u16(d);
  const KindShape shape = shapeOf(kind);
  if (kind == kBlockScalar || kind == kBlockVec3) {
    l->targets = ptr(d + 4);
    l->times = ptr(d + 8);
    l->keys = u16(d + 12);
    l->channels = u16(d + 14);
    l->shift = d[16];
    l->constants = d[17];
    l->records = 20;
  } else {
    l->keys = u16(d + 4);
    l->channels = d[6];
    l->times = ptr(d + 8);
    l->targets = ptr(d + 12);
    if (kind == kBlockEulerAxis) {
      l->shift = d[7];
      l->constants = 0;
      l->records = 16;
    } else {
      l->shift = d[16];
      l->constants = d[7];
      l->records = 18;
    }
  }
  // Bounds the shifts of 1 here and in the player, where they are done in int.
  if (l->shift > 16) return false;
  const std::uint64_t c = static_cast<std::uint64_t>(l->channels);
  const std::uint64_t perKey = c * shape.delta;
  const std::uint64_t k = 1ull << l->shift;
  l->blocks = l->records + c * shape.record;
  // A full key is as large as two delta rows, so k keys take k + 1 rows. Kind 20 with 5 channels
  // and shift 3 has 15 bytes a row, so a block is 15 * 9 = 135, padded to 136.
  l->fullBlock = even(perKey * (k + 1));
  // Keys left over form a shorter last block. In the same example 20 keys make two full blocks and
  // 4 more keys of 15 * 5 = 75 bytes, padded to 76; the blocks start at 20 + 5 * 36 = 200 and end
  // at 548.
  const std::uint64_t rest = static_cast<std::uint64_t>(l->keys) & (k - 1);
  const std::uint64_t blockEnd = l->blocks + l->fullBlock * (static_cast<std::uint64_t>(l->keys) >> l->shift) +
                                 (rest ? even(perKey * (rest + 1)) : 0);
  l->constantTargets = even(blockEnd);
  if (kind == kBlockScalar || kind == kBlockVec3) {
    // Offset kinds store constants as floats, so their values start at a multiple of four after
    // the 16-bit targets; three targets at 548 end at 554 and the values start at 556.
    l->constantValues = (l->constantTargets + 2ull * l->constants + 3) & ~3ull;
  } else {
    l->constantValues = even(l->constantTargets + l->constants);
  }
  l->end = l->constantValues + static_cast<std::uint64_t>(shape.constValue) * l->constants;
  return true;
}

// --- Per-kind formats -----------------------------------------------------------------------

float unit16(std::uint16_t q) { return static_cast<float>(q) * 2.0f / 65535.0f - 1.0f; }
// A width, not a position: 0 to 2 is the full breadth of the -1 to 1 range that unit16 covers.
float span16(std::uint16_t q) { return static_cast<float>(q) * 2.0f / 65535.0f; }

// Kind 21 and kind 20 components: m0 base, m1 full step, m2 delta base, m3 delta step.
void scalarWork(const std::uint8_t* base, const std::uint8_t* range, const std::uint8_t* offset,
                const std::uint8_t* scale, float* w) {
  // Delta steps are relative to the channel's range r. With r 10, offset 0 and scale 65535, the
  // delta base is -10 and the step 20/255, so byte 0 moves the value by -10 and byte 255 by +10.
  const float b = f32(base), r = f32(range);
  w[0] = b;
  w[1] = r / 65535.0f;
  w[2] = r * (2.0f * static_cast<float>(u16(offset)) / 65535.0f) - r;
  w[3] = r * 2.0f * static_cast<float>(u16(scale)) / 65535.0f / 255.0f;
}

// A codec tells BlockAnim how many floats a channel needs per key (kValues) and for its prepared
// constants (kWork). prepare runs once per channel in Bind, full decodes a block's first key, and
// delta moves v by one row in place, or undoes that row when back is set.
struct ScalarCodec {
  static constexpr int kKind = kBlockScalar;
  static constexpr int kValues = 1;
  static constexpr int kWork = 4;
  static void prepare(const std::uint8_t* r, float* w) { scalarWork(r, r + 4, r + 8, r + 10, w); }
  static void full(const float* w, const std::uint8_t* p, float* v) { v[0] = static_cast<float>(u16(p)) * w[1] + w[0]; }
  static void delta(const float* w, const std::uint8_t* p, float* v, bool back) {
    const float s = static_cast<float>(p[0]) * w[3] + w[2];
    v[0] = back ? v[0] - s : v[0] + s;
  }
};

struct Vec3Codec {
  static constexpr int kKind = kBlockVec3;
  static constexpr int kValues = 3;
  static constexpr int kWork = 12;
  static void prepare(const std::uint8_t* r, float* w) {
    // The record is grouped by field, not by component: three bases, three ranges, three 16-bit
    // offsets, then three 16-bit scales.
    for (int x = 0; x < 3; ++x) scalarWork(r + 4 * x, r + 12 + 4 * x, r + 24 + 2 * x, r + 30 + 2 * x, w + 4 * x);
  }
  static void full(const float* w, const std::uint8_t* p, float* v) {
    for (int x = 0; x < 3; ++x) v[x] = static_cast<float>(u16(p + 2 * x)) * w[4 * x + 1] + w[4 * x];
  }
  static void delta(const float* w, const std::uint8_t* p, float* v, bool back) {
    for (int x = 0; x < 3; ++x) {
      const float s = static_cast<float>(p[x]) * w[4 * x + 3] + w[4 * x + 2];
      v[x] = back ? v[x] - s : v[x] + s;
    }
  }
};

// Rebuilds w from x, y, z and the sign; a point outside the unit ball is
// pulled back onto it with w = 0.
void rebuildW(float* v, bool negative) {
  const float n = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  // Rounding and summed deltas can leave the ball: 0.8, 0.6, 0.2 gives n = 1.04, and 1 - n would
  // have no real root.
  if (n > 1.0f) {
    const float s = std::sqrt(n);
    v[0] /= s;
    v[1] /= s;
    v[2] /= s;
    v[3] = 0.0f;
  } else {
    const float w = std::sqrt(1.0f - n);
    v[3] = negative ? -w : w;
  }
}

struct Quat3Codec {
  static constexpr int kKind = kBlockQuat3;
  static constexpr int kValues = 4;
  static constexpr int kWork = 6;
  static void prepare(const std::uint8_t* r, float* w) {
    for (int x = 0; x < 3; ++x) w[x] = unit16(u16(r + 2 * x));
    // x gets 127 steps because bit 0 of its delta byte carries the sign of w; y and z use all 8
    // bits.
    w[3] = span16(u16(r + 6)) / 127.0f;
    w[4] = span16(u16(r + 8)) / 255.0f;
    w[5] = span16(u16(r + 10)) / 255.0f;
  }
  // x, y, z of a full key; w comes from rebuildW.
  static void full(const float*, const std::uint8_t* p, float* v) {
    // Bit 0 of the first word is the sign of w, which rebuild and writeConstants read, so x has
    // only the upper 15 bits.
    v[0] = static_cast<float>(u16(p) >> 1) * 2.0f / 32767.0f - 1.0f;
    v[1] = unit16(u16(p + 2));
    v[2] = unit16(u16(p + 4));
  }
  static void delta(const float* w, const std::uint8_t* p, float* v, bool back) {
    const float s[3] = {static_cast<float>(p[0] >> 1) * w[3] + w[0], static_cast<float>(p[1]) * w[4] + w[1],
                        static_cast<float>(p[2]) * w[5] + w[2]};
    for (int x = 0; x < 3; ++x) v[x] = back ? v[x] - s[x] : v[x] + s[x];
  }
};

struct Quat4Codec {
  static constexpr int kKind = kBlockQuat4;
  static constexpr int kValues = 4;
  static constexpr int kWork = 8;
  static void prepare(const std::uint8_t* r, float* w) {
    for (int x = 0; x < 4; ++x) {
      w[x] = unit16(u16(r + 2 * x));
      // Each delta component is 6 bits wide, hence 63 steps.
      w[4 + x] = span16(u16(r + 8 + 2 * x)) / 63.0f;
    }
  }
  static void full(const float*, const std::uint8_t* p, float* v) {
    const std::uint16_t w0 = u16(p), w1 = u16(p + 2), w2 = u16(p + 4);
    v[0] = static_cast<float>(w0 >> 4) * 2.0f / 4095.0f - 1.0f;
    v[1] = static_cast<float>(w1 >> 4) * 2.0f / 4095.0f - 1.0f;
    v[2] = static_cast<float>(w2 >> 4) * 2.0f / 4095.0f - 1.0f;
    // w is gathered from the low four bits of the three words, highest first: nibbles 8, 0 and 0
    // make 2048, which decodes to just above 0.
    v[3] = static_cast<float>(((w0 & 15) << 8) | ((w1 & 15) << 4) | (w2 & 15)) * 2.0f / 4095.0f - 1.0f;
  }
  static void delta(const float* w, const std::uint8_t* p, float* v, bool back) {
    // The same packing at delta size: the upper 6 bits of each byte are x, y and z, and the three
    // pairs of low bits join into w.
    const int q[4] = {p[0] >> 2, p[1] >> 2, p[2] >> 2, ((p[0] & 3) << 4) | ((p[1] & 3) << 2) | (p[2] & 3)};
    for (int x = 0; x < 4; ++x) {
      const float s = static_cast<float>(q[x]) * w[4 + x] + w[x];
      v[x] = back ? v[x] - s : v[x] + s;
    }
  }
};

// Work layout of kind 19: base a, base w, step a, step w, mode, pre (4), post (4).
struct EulerAxisCodec {
  static constexpr int kKind = kBlockEulerAxis;
  static constexpr int kValues = 2;
  static constexpr int kWork = 13;
  static void prepare(const std::uint8_t* r, float* w) {
    // The two fixed angles, 16 bits over a full circle: 0 is -pi and 65535 is pi.
    const float a = static_cast<float>(u16(r)) * (2.0f * kPi) / 65535.0f - kPi;
    const float b = static_cast<float>(u16(r + 2)) * (2.0f * kPi) / 65535.0f - kPi;
    w[0] = unit16(u16(r + 4));
    w[1] = unit16(u16(r + 6));
    w[2] = span16(u16(r + 8)) / 15.0f;
    w[3] = span16(u16(r + 10)) / 15.0f;
    const int mode = r[12];
    w[4] = static_cast<float>(mode);
    Quat pre{0.0f, 0.0f, 0.0f, 1.0f}, post{0.0f, 0.0f, 0.0f, 1.0f};
    // The mode picks the animated axis: 0 is x, 1 is y, 2 is z. a and b are the angles of the
    // other two axes in x, y, z order; those that come before the animated axis go into pre and
    // those after it into post. Both products are fixed per channel, so they are worked out once
    // here.
    if (mode == 0) {
      post = EulerToQuat(0.0f, a, b);
    } else if (mode == 1) {
      pre = EulerToQuat(a, 0.0f, 0.0f);
      post = EulerToQuat(0.0f, 0.0f, b);
    } else {
      pre = EulerToQuat(a, b, 0.0f);
    }
    w[5] = pre.x, w[6] = pre.y, w[7] = pre.z, w[8] = pre.w;
    w[9] = post.x, w[10] = post.y, w[11] = post.z, w[12] = post.w;
  }
  static void full(const float*, const std::uint8_t* p, float* v) {
    v[0] = static_cast<float>(p[0]) * 2.0f / 255.0f - 1.0f;
    v[1] = static_cast<float>(p[1]) * 2.0f / 255.0f - 1.0f;
  }
  static void delta(const float* w, const std::uint8_t* p, float* v, bool) {
    // One byte holds both steps, the high four bits for a and the low four for w. The back flag is
    // ignored because bring does not step this kind backwards; it restarts from the block's full
    // key.
    v[0] += static_cast<float>(p[0] >> 4) * w[2] + w[0];
    v[1] += static_cast<float>(p[0] & 15) * w[3] + w[1];
  }
  // post ⊗ K ⊗ pre, K the pair (a, w) on the mode's axis.
  static Quat rotation(const float* w, float a, float qw) {
    Quat k{0.0f, 0.0f, 0.0f, qw};
    const int mode = static_cast<int>(w[4]);
    if (mode == 0)
      k.x = a;
    else if (mode == 1)
      k.y = a;
    else
      k.z = a;
    const Quat pre{w[5], w[6], w[7], w[8]};
    const Quat post{w[9], w[10], w[11], w[12]};
    return detail::quatMul(detail::quatMul(post, k), pre);
  }
};

// A bone's rotation starts at the fifth of its kPoseFloats floats.
void putRotation(float* out, int bone, const Quat& q) {
  float* r = out + kPoseFloats * bone + 4;
  r[0] = q.x;
  r[1] = q.y;
  r[2] = q.z;
  r[3] = q.w;
}

}  // namespace

// --- The shared player ------------------------------------------------------------------------

template <class C>
class BlockAnim : public Anim {
 public:
  // Kinds that keep key k+1 in next_ from one call to the next, so that bring can swap buffers
  // when playback moves on; the other kinds work it out anew in each call.
  static constexpr bool kNextBuffer = C::kKind == kBlockScalar || C::kKind == kBlockVec3 || C::kKind == kBlockQuat4;
  // Kinds whose targets are float offsets into the output instead of bone numbers.
  static constexpr bool kByOffset = C::kKind == kBlockScalar || C::kKind == kBlockVec3;

  BlockAnim() : Anim(C::kKind) {}
  ~BlockAnim() override { release(); }

  // Takes the key buffers and the per-channel working values.
  bool Bind(const AnimData* data) override {
    release();
    data_ = data;
    // The result is not looked at, so the data must already have passed checkBlockKind.
    layoutOf(bytes(), &l_);
    const auto c = static_cast<std::uint32_t>(l_.channels);
    cur_ = detail::allocFloats(c * C::kValues);
    next_ = detail::allocFloats(c * C::kValues);
    work_ = detail::allocFloats(c * C::kWork);
    // All or nothing: release leaves cur_ null, which evaluate takes as not bound.
    if (!cur_ || !next_ || !work_) {
      release();
      return false;
    }
    const int record = shapeOf(C::kKind).record;
    for (int i = 0; i < l_.channels; ++i) C::prepare(bytes() + l_.records + record * i, work_ + C::kWork * i);
    curIdx_ = -1;
    nextIdx_ = -1;
    lastMask_ = nullptr;
    return true;
  }

  void Evaluate(float, float to, void* out) override { evaluate(to, detail::poseFloats(out), nullptr); }

  bool EvaluatePose(float time, BoneTransform* pose, const BoneMask* mask) override {
    // Kinds 17 and 19 send a mask through EvaluatePoseMasked, while the others handle it here and
    // return false there; both ways end in evaluate.
    if (mask && (C::kKind == kBlockQuat3 || C::kKind == kBlockEulerAxis)) return EvaluatePoseMasked(time, mask, pose);
    return evaluate(time, detail::poseFloats(pose), mask);
  }

  bool EvaluatePoseMasked(float time, const BoneMask* mask, BoneTransform* pose) override {
    if (C::kKind != kBlockQuat3 && C::kKind != kBlockEulerAxis) return false;
    return evaluate(time, detail::poseFloats(pose), mask);
  }

  bool EvaluateAt(float time, float* out) override {
    // Values land at out plus each target offset, so out has to reach as far as the largest
    // offset, not just hold one value.
    if (!kByOffset) return false;
    Evaluate(time, time, out);
    return true;
  }

  bool GetDuration(float* frames) override {
    *frames = detail::keyDuration(l_.times, l_.keys);
    return true;
  }

 private:
  void release() {
    detail::poolFree(cur_);
    detail::poolFree(next_);
    detail::poolFree(work_);
    cur_ = next_ = work_ = nullptr;
  }

  // For offset kinds the bone serves only the mask test; the values are written by offset.
  int boneOf(int i) const { return kByOffset ? (u16(l_.targets + 2 * i) / kPoseFloats) & 0xFF : l_.targets[i]; }

  const std::uint8_t* blockStart(int block) const {
    return bytes() + l_.blocks + l_.fullBlock * static_cast<std::uint64_t>(block);
  }

  // The full key fills the space of two rows, so row 1 starts two rows into the block and position
  // 0 has none. Row j holds the step from position j - 1 to j.
  const std::uint8_t* row(int block, int position) const {
    return blockStart(block) + static_cast<std::uint64_t>(l_.channels) * shapeOf(C::kKind).delta * (position + 1);
  }

  // Channels outside the mask keep whatever v held before, so a decoded buffer is complete only
  // for the mask it was decoded with.
  void decodeFull(int block, float* v, const BoneMask* mask) const {
    const std::uint8_t* p = blockStart(block);
    const int fullBytes = 2 * shapeOf(C::kKind).delta;
    for (int i = 0; i < l_.channels; ++i)
      if (inMask(mask, boneOf(i))) C::full(work_ + C::kWork * i, p + fullBytes * i, v + C::kValues * i);
  }

  void applyRow(int block, int position, float* v, bool back, const BoneMask* mask) const {
    const std::uint8_t* p = row(block, position);
    const int delta = shapeOf(C::kKind).delta;
    for (int i = 0; i < l_.channels; ++i)
      if (inMask(mask, boneOf(i))) C::delta(work_ + C::kWork * i, p + delta * i, v + C::kValues * i, back);
  }

  // Kind 17: the sign of key k's w, from its block's full key or its delta row.
  void rebuild(int k, float* v, const BoneMask* mask) const {
    // With shift 3, key 13 is position 5 of block 1.
    const int position = k & ((1 << l_.shift) - 1);
    const int block = k >> l_.shift;
    for (int i = 0; i < l_.channels; ++i) {
      if (!inMask(mask, boneOf(i))) continue;
      const bool negative =
          position == 0 ? (u16(blockStart(block) + 6 * i) & 1) != 0 : (row(block, position)[3 * i] & 1) != 0;
      rebuildW(v + C::kValues * i, negative);
    }
  }

  void bring(int k, const BoneMask* mask) {
    // Leaves key k in cur_, reusing what the last call decoded where it can. Afterwards curIdx_ is
    // k, and nextIdx_ still names the key held in next_, if there is one.
    const int position = k & ((1 << l_.shift) - 1);
    const int block = k >> l_.shift;
    if constexpr (kNextBuffer) {
      if (k == nextIdx_) {
        // Playback moved on to the key already decoded as the next one, so a swap is enough. The
        // old current key is now in next_, which is marked as empty.
        std::swap(cur_, next_);
        curIdx_ = k;
        nextIdx_ = -1;
        return;
      }
    }
    if constexpr (C::kKind == kBlockQuat4) {
      // Playback went back by one key, so the old current key is exactly what nextKey will ask
      // for; it is copied before the steps below change cur_.
      if (curIdx_ == k + 1) {
        for (int i = 0; i < l_.channels * C::kValues; ++i) next_[i] = cur_[i];
        nextIdx_ = k + 1;
      }
    }
    int start;
    // Rows only link keys within one block, so another block means starting from its full key.
    // Position 0 is that full key, so nothing needs undoing to reach it. Kind 19 cannot undo a row
    // and restarts for any earlier key.
    const bool restart =
        curIdx_ < 0 || (curIdx_ >> l_.shift) != block || (C::kKind == kBlockEulerAxis ? k < curIdx_ : position == 0);
    if (restart) {
      decodeFull(block, cur_, mask);
      start = 0;
    } else {
      start = curIdx_ & ((1 << l_.shift) - 1);
    }
    // From position 5 to 3, rows 5 and 4 are subtracted in that order; from 3 to 5, rows 4 and 5
    // are added. After a restart start is 0, so only the first loop can run.
    for (int j = start + 1; j <= position; ++j) applyRow(block, j, cur_, false, mask);
    for (int j = start; j > position; --j) applyRow(block, j, cur_, true, mask);
    if constexpr (C::kKind == kBlockQuat3) rebuild(k, cur_, mask);
    curIdx_ = k;
  }

  // Key k+1 (k below the last key), kept as the next key where the kind has one.
  const float* nextKey(int k, const BoneMask* mask) {
    if constexpr (kNextBuffer) {
      if (nextIdx_ == k + 1) return next_;
    }
    const int block = k >> l_.shift;
    // With shift 3, key 6 follows key 5 in block 0, so it is a copy of cur_ plus row 6. Key 8
    // follows key 7 but opens block 1, so it is decoded from that block's full key.
    if (((k + 1) >> l_.shift) == block) {
      for (int i = 0; i < l_.channels * C::kValues; ++i) next_[i] = cur_[i];
      applyRow(block, (k & ((1 << l_.shift) - 1)) + 1, next_, false, mask);
    } else {
      decodeFull(block + 1, next_, mask);
    }
    if constexpr (C::kKind == kBlockQuat3) rebuild(k + 1, next_, mask);
    if constexpr (kNextBuffer) nextIdx_ = k + 1;
    return next_;
  }

  void write(const KeyPos& kp, const float* next, float* out, const BoneMask* mask) const {
    const float f = kp.fraction;
    for (int i = 0; i < l_.channels; ++i) {
      const int bone = boneOf(i);
      if (!inMask(mask, bone)) continue;
      const float* a = cur_ + C::kValues * i;
      const float* b = next ? next + C::kValues * i : nullptr;
      if constexpr (kByOffset) {
        float* o = out + u16(l_.targets + 2 * i);
        for (int x = 0; x < C::kValues; ++x) o[x] = b ? a[x] + f * (b[x] - a[x]) : a[x];
      } else if constexpr (C::kKind == kBlockEulerAxis) {
        float pa = a[0], pw = a[1];
        if (b) {
          pa = a[0] + f * (b[0] - a[0]);
          pw = a[1] + f * (b[1] - a[1]);
          // A blend of two unit pairs comes out short: halfway between (0, 1) and (1, 0) is (0.5,
          // 0.5), of length 0.707, and is scaled back to (0.707, 0.707).
          const float len = std::sqrt(pa * pa + pw * pw);
          pa /= len;
          pw /= len;
        }
        putRotation(out, bone, EulerAxisCodec::rotation(work_ + C::kWork * i, pa, pw));
      } else {
        Quat q{a[0], a[1], a[2], a[3]};
        if (b) {
          q = {a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2]), a[3] + f * (b[3] - a[3])};
          // Kind 18 skips this scaling, so its blended rotation is written with whatever length
          // the blend gives it.
          if constexpr (C::kKind == kBlockQuat3) {
            const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            q = {q.x / len, q.y / len, q.z / len, q.w / len};
          }
        }
        putRotation(out, bone, q);
      }
    }
  }

  void writeConstants(float* out, const BoneMask* mask) const {
    const std::uint8_t* d = bytes();
    const std::uint8_t* targets = d + l_.constantTargets;
    const std::uint8_t* values = d + l_.constantValues;
    // Constants are not part of the key buffers, so they are copied to the output in every
    // evaluation, under the same mask as the channels.
    for (int j = 0; j < l_.constants; ++j) {
      if constexpr (kByOffset) {
        const int off = u16(targets + 2 * j);
        if (!inMask(mask, (off / kPoseFloats) & 0xFF)) continue;
        for (int x = 0; x < C::kValues; ++x) out[off + x] = f32(values + 4 * (C::kValues * j + x));
      } else if constexpr (C::kKind == kBlockQuat3 || C::kKind == kBlockQuat4) {
        const int bone = targets[j];
        if (!inMask(mask, bone)) continue;
        float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        // Both kinds ignore the work values in full, so null will do; a constant is stored just
        // like a full key.
        C::full(nullptr, values + 6 * j, v);
        if constexpr (C::kKind == kBlockQuat3) rebuildW(v, (u16(values + 6 * j) & 1) != 0);
        putRotation(out, bone, {v[0], v[1], v[2], v[3]});
      }
    }
  }

  bool evaluate(float t, float* out, const BoneMask* mask) {
    if (!cur_) return false;
    if constexpr (kNextBuffer) {
      // A new mask may ask for channels that the old one skipped, so both keys are dropped and
      // decoded again. Masks are compared by address, so a change inside the same mask object does
      // not count as a new one.
      if (mask != lastMask_) {
        curIdx_ = -1;
        nextIdx_ = -1;
        lastMask_ = mask;
      }
    }
    const KeyPos kp =
        l_.times ? detail::keyWithTimes(t, l_.times, l_.keys, curIdx_, false) : detail::keyPerFrame(t, l_.keys);
    // bring has to run before nextKey, which builds on cur_ and on the nextIdx_ that bring leaves.
    bring(kp.key, mask);
    write(kp, kp.interpolate ? nextKey(kp.key, mask) : nullptr, out, mask);
    writeConstants(out, mask);
    if constexpr (C::kKind == kBlockQuat3) {
      // This kind does not track lastMask_, so after a masked call the partly updated cur_ is
      // given up and the next call starts from a full key.
      if (mask) curIdx_ = -1;
    }
    return true;
  }

  BlockLayout l_;
  // Both hold kValues floats per channel, for the keys curIdx_ and nextIdx_ name; an index of -1
  // means that buffer has nothing to reuse.
  float* cur_ = nullptr;
  float* next_ = nullptr;
  float* work_ = nullptr;
  int curIdx_ = -1;
  int nextIdx_ = -1;
  const BoneMask* lastMask_ = nullptr;
};

class BlockScalarAnim final : public BlockAnim<ScalarCodec> {};
class BlockVec3Anim final : public BlockAnim<Vec3Codec> {};
class BlockQuat3Anim final : public BlockAnim<Quat3Codec> {};
class BlockQuat4Anim final : public BlockAnim<Quat4Codec> {};
class BlockEulerAxisAnim final : public BlockAnim<EulerAxisCodec> {};

// --- Factory and checks -----------------------------------------------------------------

namespace detail {

// The block passed to constructBlockKind must have at least this many bytes, so the two switches
// have to list the same kinds and classes.
std::uint32_t blockKindSize(std::uint32_t kind) {
  switch (kind) {
    case kBlockQuat3:
      return sizeof(BlockQuat3Anim);
    case kBlockQuat4:
      return sizeof(BlockQuat4Anim);
    case kBlockEulerAxis:
      return sizeof(BlockEulerAxisAnim);
    case kBlockVec3:
      return sizeof(BlockVec3Anim);
    case kBlockScalar:
      return sizeof(BlockScalarAnim);
    default:
      return 0;
  }
}

// Constructs in place: the memory stays the caller's, and the object has no buffers until Bind. An
// unknown kind gives null.
Anim* constructBlockKind(std::uint32_t kind, void* block) {
  switch (kind) {
    case kBlockQuat3:
      return new (block) BlockQuat3Anim();
    case kBlockQuat4:
      return new (block) BlockQuat4Anim();
    case kBlockEulerAxis:
      return new (block) BlockEulerAxisAnim();
    case kBlockVec3:
      return new (block) BlockVec3Anim();
    case kBlockScalar:
      return new (block) BlockScalarAnim();
    default:
      return nullptr;
  }
}

bool checkBlockKind(Checker& c, const std::uint8_t* d) {
  const int kind = u16(d);
  const bool byOffset = kind == kBlockScalar || kind == kBlockVec3;
  // The header must be there before layoutOf reads it, and the whole extent before the times,
  // targets and records are looked at, so these checks cannot change places.
  if (!c.has(d, byOffset ? 20 : (kind == kBlockEulerAxis ? 16 : 18))) return false;
  BlockLayout l;
  if (!layoutOf(d, &l) || l.keys == 0 || !c.has(d, l.end)) return false;
  if (!checkKeyTimes(c, l.times, l.keys)) return false;
  const auto channels = static_cast<std::uint32_t>(l.channels);
  // The floats written from each target offset on: three for kind 20, one for kind 21.
  const int width = kind == kBlockVec3 ? 3 : 1;
  if (byOffset) {
    if (!checkOffsets(c, l.targets, channels, width)) return false;
    if (!checkOffsets(c, d + l.constantTargets, static_cast<std::uint32_t>(l.constants), width)) return false;
  } else if (!checkBones(c, l.targets, channels) ||
             !checkBones(c, d + l.constantTargets, static_cast<std::uint32_t>(l.constants))) {
    return false;
  }
  if (kind == kBlockEulerAxis && !c.spend(static_cast<std::uint64_t>(l.channels))) return false;
  // prepare and rotation treat any mode above 1 as z, so a bad mode byte would pass for 2 if it
  // were not refused here.
  if (kind == kBlockEulerAxis)
    for (int i = 0; i < l.channels; ++i)
      if (d[l.records + 14 * i + 12] > 2) return false;
  return true;
}

}  // namespace detail

}  // namespace VexlAnim
