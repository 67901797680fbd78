// Pose records, bone masks, the rotation helpers, the skeleton's matrix
// passes and the key-search rules the channel kinds share.
#include <climits>
#include <cmath>

#include "anim/vexl_internal.h"

namespace VexlAnim {

using namespace bytes;

namespace {

// Shared by all skeletons; the model and skin passes both multiply through it.
MatrixMultiplyFunction g_multiply = MATH_matMultiply;

// Skeleton image layout.
constexpr int kSkelCount = 8;
// Refers to one float per bone, used as parentScale. It may be null, and BindPose then uses 1.
constexpr int kSkelScales = 12;
constexpr int kSkelBones = 16;
// Scale at 0, parent at 12, rotation at 16, translation at 32, mirror at 44 and a 64-byte matrix
// at 48 add up to 112 bytes. Bone 2 therefore starts at 16 + 224 = 240.
constexpr int kBoneSize = 112;
constexpr int kBoneParent = 12;
constexpr int kBoneRotation = 16;
constexpr int kBoneTranslation = 32;
constexpr int kBoneMirror = 44;
constexpr int kBoneInverseBind = 48;

const std::uint8_t* skelBytes(const Skeleton* s) { return reinterpret_cast<const std::uint8_t*>(s); }
const std::uint8_t* boneRecord(const Skeleton* s, int bone) { return skelBytes(s) + kSkelBones + kBoneSize * bone; }

Mat4 inverseBind(const Skeleton* s, int bone) {
  const std::uint8_t* p = boneRecord(s, bone) + kBoneInverseBind;
  Mat4 m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = f32(p + 16 * r + 4 * c);
  return m;
}

}  // namespace

// --- Pose records and masks ---------------------------------------------------------------

Mat4 BoneTransform::ToMatrix() const {
  // Expects a unit quaternion. Vectors are rows: the translation sits in the last row, and each
  // scale factor multiplies a whole rotation row, so scaling acts before rotation.
  const float x = rotation[0], y = rotation[1], z = rotation[2], w = rotation[3];
  const float a = scale[0], b = scale[1], c = scale[2];
  Mat4 m;
  m.m[0][0] = a * (1.0f - 2.0f * (y * y + z * z));
  m.m[0][1] = a * (2.0f * (x * y + z * w));
  m.m[0][2] = a * (2.0f * (x * z - y * w));
  m.m[0][3] = 0.0f;
  m.m[1][0] = b * (2.0f * (x * y - z * w));
  m.m[1][1] = b * (1.0f - 2.0f * (x * x + z * z));
  m.m[1][2] = b * (2.0f * (y * z + x * w));
  m.m[1][3] = 0.0f;
  m.m[2][0] = c * (2.0f * (x * z + y * w));
  m.m[2][1] = c * (2.0f * (y * z - x * w));
  m.m[2][2] = c * (1.0f - 2.0f * (x * x + y * y));
  m.m[2][3] = 0.0f;
  m.m[3][0] = translation[0];
  m.m[3][1] = translation[1];
  m.m[3][2] = translation[2];
  m.m[3][3] = 1.0f;
  return m;
}

void BoneMask::Fill(bool all) {
  for (auto& w : words) w = all ? 0xFFFFFFFFu : 0u;
}

void BoneMask::Set(int bone, bool on) {
  // Bones out of range are ignored. Bone 37 is bit 5 of word 1.
  if (bone < 0 || bone >= kMaxBones) return;
  const std::uint32_t bit = 1u << (bone & 31);
  if (on)
    words[bone >> 5] |= bit;
  else
    words[bone >> 5] &= ~bit;
}

void BoneMask::Or(const BoneMask& other) {
  for (int i = 0; i < 8; ++i) words[i] |= other.words[i];
}

// --- Rotation helpers -----------------------------------------------------------------------

void QuatNlerp(float t, const Quat& a, const Quat& b, Quat* out) {
  // A quaternion and its negative are the same rotation, so when the dot product is not positive
  // the blend goes towards -b, the shorter way. The result is normalised and written last, so
  // `out` may be one of the inputs.
  const float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  Quat r;
  if (d > 0.0f) {
    r = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), a.w + t * (b.w - a.w)};
  } else {
    r = {a.x - t * (a.x + b.x), a.y - t * (a.y + b.y), a.z - t * (a.z + b.z), a.w - t * (a.w + b.w)};
  }
  const float len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
  *out = {r.x / len, r.y / len, r.z / len, r.w / len};
}

// Takes radians and turns about X first, then Y, then Z, all about fixed axes.
Quat EulerToQuat(float x, float y, float z) {
  const float s1 = std::sin(x * 0.5f), c1 = std::cos(x * 0.5f);
  const float s2 = std::sin(y * 0.5f), c2 = std::cos(y * 0.5f);
  const float s3 = std::sin(z * 0.5f), c3 = std::cos(z * 0.5f);
  return {s1 * c2 * c3 - c1 * s2 * s3, c1 * s2 * c3 + s1 * c2 * s3, c1 * c2 * s3 - s1 * s2 * c3,
          c1 * c2 * c3 + s1 * s2 * s3};
}

int TruncToInt(float v) {
  // The bias turns rounding to nearest into dropping the fraction: 2.7 becomes 2.200001 and rounds
  // to 2, and -2.7 gives -2. A value a hair below a whole number can still round up to it.
  const float biased = v >= 0.0f ? v + -0.499999f : v + 0.499999f;
  // Written so that NaN fails the test as well; it and values beyond the int range return INT_MIN,
  // which callers then see as a negative frame.
  if (!(biased > -2147483648.0f && biased < 2147483648.0f)) return INT_MIN;
  return static_cast<int>(std::nearbyint(biased));
}

// A replacement must accept the same matrix as first input and output, since ModelMatrices
// multiplies in place. Null restores the default.
void SetMatrixMultiply(MatrixMultiplyFunction function) { g_multiply = function ? function : MATH_matMultiply; }

// --- Extents ------------------------------------------------------------------------------

bool BankExtent::Add(const void* begin, std::size_t size) {
  if (count_ == 4 || !begin) return false;
  const auto b = reinterpret_cast<std::uintptr_t>(begin);
  // Refused because the end address would wrap around and break the comparisons in Contains.
  if (size > UINTPTR_MAX - b) return false;
  ranges_[count_++] = {b, b + size};
  return true;
}

bool BankExtent::Contains(const void* p, std::uint64_t size) const {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  for (int i = 0; i < count_; ++i) {
    const Range& r = ranges_[i];
    // The end test comes before the subtraction, which would otherwise wrap. The block must fit in
    // one range: with a range of 100 to 200, 20 bytes at 180 pass and 21 do not.
    if (a >= r.begin && a <= r.end && size <= r.end - a) return true;
  }
  return false;
}

// --- Skeleton -------------------------------------------------------------------------------

bool Skeleton::Validate(const Skeleton* skeleton, const BankExtent& extent) {
  const std::uint8_t* s = skelBytes(skeleton);
  // The header must be known to be readable before the bone count is taken from it.
  if (!s || !extent.Contains(s, kSkelBones)) return false;
  const std::int32_t n = s32(s + kSkelCount);
  if (n < 0 || n > kMaxBones) return false;
  if (!extent.Contains(s, kSkelBones + static_cast<std::uint64_t>(kBoneSize) * n)) return false;
  const std::uint8_t* scales = ptr(s + kSkelScales);
  if (scales && !extent.Contains(scales, 4ull * n)) return false;
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* b = s + kSkelBones + kBoneSize * i;
    const std::int32_t parent = s32(b + kBoneParent);
    const std::int32_t mirror = s32(b + kBoneMirror);
    // Parents must come before their children, with -1 for a root. ModelMatrices depends on this
    // to finish in a single pass, and the upward walks in MakeMask depend on it to end.
    if (parent < -1 || parent >= i) return false;
    if (mirror < 0 || mirror >= n) return false;
  }
  return true;
}

int Skeleton::BoneCount(const Skeleton* skeleton) { return s32(skelBytes(skeleton) + kSkelCount); }

int Skeleton::Parent(const Skeleton* skeleton, int bone) { return s32(boneRecord(skeleton, bone) + kBoneParent); }

int Skeleton::MirrorPartner(const Skeleton* skeleton, int bone) {
  return s32(boneRecord(skeleton, bone) + kBoneMirror);
}

void Skeleton::BindPose(const Skeleton* skeleton, BoneTransform* pose, const BoneMask* mask) {
  const int n = BoneCount(skeleton);
  const std::uint8_t* scales = ptr(skelBytes(skeleton) + kSkelScales);
  for (int i = 0; i < n; ++i) {
    // Records of masked-out bones keep what they held.
    if (!detail::inMask(mask, i)) continue;
    const std::uint8_t* b = boneRecord(skeleton, i);
    BoneTransform& r = pose[i];
    for (int k = 0; k < 3; ++k) r.scale[k] = f32(b + 4 * k);
    r.parentScale = scales ? f32(scales + 4 * i) : 1.0f;
    for (int k = 0; k < 4; ++k) r.rotation[k] = f32(b + kBoneRotation + 4 * k);
    for (int k = 0; k < 3; ++k) r.translation[k] = f32(b + kBoneTranslation + 4 * k);
    r.weight = 1.0f;
  }
}

void Skeleton::ModelMatrices(const Skeleton* skeleton, const BoneTransform* pose, Mat4* matrices,
                             const BoneMask* mask) {
  const int n = BoneCount(skeleton);
  for (int i = 0; i < n; ++i) {
    if (!detail::inMask(mask, i)) continue;
    Mat4 m = pose[i].ToMatrix();
    const float ps = pose[i].parentScale;
    // Scales the x column of the three rotation rows, which stretches the bone along its parent's
    // x axis; the translation row is left alone.
    m.m[0][0] *= ps;
    m.m[1][0] *= ps;
    m.m[2][0] *= ps;
    const int parent = Parent(skeleton, i);
    // The parent's matrix is read even if the mask leaves the parent out, so it must then already
    // be in `matrices` from an earlier pass.
    if (parent >= 0) g_multiply(&m, &matrices[parent], &m);
    matrices[i] = m;
  }
}

void Skeleton::SkinMatrices(const Skeleton* skeleton, const BoneTransform* pose, Mat4* matrices, const BoneMask* mask) {
  // No mask is passed here, because a selected bone needs the matrices of all its ancestors. Bones
  // outside the mask end up with their model matrix in the output.
  ModelMatrices(skeleton, pose, matrices, nullptr);
  SkinFromModel(skeleton, matrices, matrices, mask);
}

void Skeleton::SkinFromModel(const Skeleton* skeleton, const Mat4* model, Mat4* skin, const BoneMask* mask) {
  const int n = BoneCount(skeleton);
  for (int i = 0; i < n; ++i) {
    if (!detail::inMask(mask, i)) continue;
    const Mat4 inv = inverseBind(skeleton, i);
    Mat4 m;
    // The inverse bind matrix applies first, then the model matrix. Going through the local `m`
    // and touching only entry `i` lets `model` and `skin` be the same array.
    g_multiply(&inv, &model[i], &m);
    MATH_matTranspose(&m, &skin[i]);
  }
}

void Skeleton::MakeMask(const Skeleton* skeleton, int bone, bool descendants, BoneMask* mask, int lowest) {
  mask->Fill(false);
  const int n = BoneCount(skeleton);
  if (bone < 0 || bone >= n) return;
  mask->Set(bone, true);
  // The ancestors are included down to index `lowest`, so that the chain above the bone can be
  // computed too.
  for (int i = Parent(skeleton, bone); i >= 0 && i >= lowest; i = Parent(skeleton, i)) mask->Set(i, true);
  if (!descendants) return;
  for (int i = bone + 1; i < n; ++i) {
    // Climbs from each later bone until the index is no longer above `bone`. With parents -1, 0,
    // 1, 1, 0 and bone 1, bones 2 and 3 are added, while bone 4 reaches 0 and is not.
    int p = Parent(skeleton, i);
    while (p > bone) p = Parent(skeleton, p);
    if (p == bone) mask->Set(i, true);
  }
}

// --- Key search -------------------------------------------------------------------------------

namespace detail {

KeyPos keyPerFrame(float t, int n) {
  const int e = TruncToInt(t);
  KeyPos r;
  // With 5 keys, time 2.25 gives key 2 and fraction 0.25. Time 7 is held at key 4 without
  // interpolation, as no key follows it.
  r.key = e < 0 ? 0 : (e > n - 1 ? n - 1 : e);
  r.fraction = t - static_cast<float>(e);
  r.interpolate = t != static_cast<float>(e) && r.key < n - 1;
  return r;
}

// Key 0 lies at frame 0 and has no stored time, so `times` holds n - 1 entries, in rising order.
// With times 4 and 10, time 7 gives key 1 and fraction (7 - 4) / (10 - 4) = 0.5. The cached key
// only shortens the search.
KeyPos keyWithTimes(float t, const std::uint8_t* times, int n, int cachedKey, bool compareTime) {
  KeyPos r{0, false, 0.0f};
  if (n <= 1) return r;
  const int e = TruncToInt(t);
  const int first = u16(times);
  int k = 0;
  if (compareTime ? !(t < static_cast<float>(first)) : e >= first) {
    // The number of stored times at or below e (at least 1 here), stepped to
    // from one below the cached key.
    k = cachedKey - 1;
    if (k < 1) k = 1;
    if (k > n - 1) k = n - 1;
    while (k < n - 1 && u16(times + 2 * k) <= e) ++k;
    while (k > 1 && u16(times + 2 * (k - 1)) > e) --k;
  }
  r.key = k;
  const float u = k > 0 ? static_cast<float>(u16(times + 2 * (k - 1))) : 0.0f;
  if (t == u || k >= n - 1) return r;
  r.interpolate = true;
  r.fraction = (t - u) / (static_cast<float>(u16(times + 2 * k)) - u);
  return r;
}

// One more than the last key's frame: times 4 and 10 give 11. Without times there is one key per
// frame, so the key count is the duration.
float keyDuration(const std::uint8_t* times, int n) {
  if (!times) return static_cast<float>(n);
  if (n <= 1) return 1.0f;
  return static_cast<float>(u16(times + 2 * (n - 2))) + 1.0f;
}

// The order matters: the product turns by `b` first and then by `a`.
Quat quatMul(const Quat& a, const Quat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

}  // namespace detail

}  // namespace VexlAnim
