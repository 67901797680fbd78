#include "tools/skeleton_writer.h"

#include <cstring>

#include "platform/vecmath.h"
#include "tools/body_rig.h"
#include "tools/byte_out.h"

namespace tools {

namespace {

// The bone's local matrix in the row-vector convention, the quaternion taken
// as it stands, the x column scaled by the parent-x scale.
Mat4 localMatrix(const SkeletonBone& bone, float parentScale) {
  const float x = bone.rotation[0], y = bone.rotation[1], z = bone.rotation[2], w = bone.rotation[3];
  const float a = bone.scale[0], b = bone.scale[1], c = bone.scale[2];
  Mat4 m = {{{a * (1.0f - 2.0f * (y * y + z * z)), a * (2.0f * (x * y + z * w)), a * (2.0f * (x * z - y * w)), 0.0f},
             {b * (2.0f * (x * y - z * w)), b * (1.0f - 2.0f * (x * x + z * z)), b * (2.0f * (y * z + x * w)), 0.0f},
             {c * (2.0f * (x * z + y * w)), c * (2.0f * (y * z - x * w)), c * (1.0f - 2.0f * (x * x + y * y)), 0.0f},
             {bone.translation[0], bone.translation[1], bone.translation[2], 1.0f}}};
  m.m[0][0] *= parentScale;
  m.m[1][0] *= parentScale;
  m.m[2][0] *= parentScale;
  return m;
}

SkeletonBone boneAt(int parent, int mirror, const float t[3]) {
  SkeletonBone b;
  b.parent = parent;
  b.mirror = mirror;
  b.translation[0] = t[0];
  b.translation[1] = t[1];
  b.translation[2] = t[2];
  return b;
}

}  // namespace

SkeletonSource standardSkeleton() {
  SkeletonSource s;
  auto& b = s.bones;
  // Mirror partners of the body: arms 6-11 with 12-17, legs 18-21 with 22-25.
  auto partner = [](int bone) {
    if (bone >= 6 && bone <= 11) return bone + 6;
    if (bone >= 12 && bone <= 17) return bone - 6;
    if (bone >= 18 && bone <= 21) return bone + 4;
    if (bone >= 22 && bone <= 25) return bone - 4;
    return bone;
  };
  for (int bone = 0; bone < rig::kBodyBones; ++bone) {
    float local[3];
    rig::toParentFrame(bone, rig::restOffset(bone), local);
    SkeletonBone sb = boneAt(rig::parentOf(bone), partner(bone), local);
    rig::restRotation(bone, sb.rotation);
    b.push_back(sb);
  }
  // The hand-and-face bones rest in their parent's frame F (x down, y forward,
  // z left); offsets below are figure space.
  auto child = [&](int parent, int mirror, float x, float y, float z) {
    const float figure[3] = {x, y, z};
    float local[3] = {-figure[1], figure[2], -figure[0]};
    b.push_back(boneAt(parent, mirror, local));
  };
  // Face: jaw and lower lip, upper lip (centre line), then left/right pairs of
  // brows, upper lids, lower lids, eyes, cheeks and mouth corners.
  child(5, 26, 0.0f, -2.0f, 3.0f);
  child(26, 27, 0.0f, -2.0f, 2.0f);
  child(5, 28, 0.0f, -1.0f, 5.0f);
  const float pairs[6][3] = {{1.5f, 4.0f, 4.5f}, {1.5f, 2.5f, 4.5f}, {1.5f, 1.5f, 4.5f},
                             {1.5f, 2.0f, 4.0f}, {2.5f, 0.5f, 4.0f}, {1.2f, -1.5f, 4.5f}};
  for (int p = 0; p < 6; ++p) {
    const int left = 29 + 2 * p;
    child(5, left + 1, -pairs[p][0], pairs[p][1], pairs[p][2]);
    child(5, left, pairs[p][0], pairs[p][1], pairs[p][2]);
  }
  // Fingers of the hanging hand, palm to the thigh: thumb, index, middle,
  // ring, little; left hand (11) then right (17). Inward is +x on the left.
  const float fingers[5][3] = {
      {1.0f, -2.0f, 1.5f}, {0.0f, -4.5f, 1.2f}, {0.0f, -5.0f, 0.3f}, {0.0f, -4.5f, -0.6f}, {0.0f, -4.0f, -1.4f}};
  for (int side = 0; side < 2; ++side) {
    const float inward = side == 0 ? 1.0f : -1.0f;
    for (int f = 0; f < 5; ++f)
      child(side == 0 ? 11 : 17, side == 0 ? 46 + f : 41 + f, inward * fingers[f][0], fingers[f][1], fingers[f][2]);
  }
  return s;
}

bool writeSkeleton(const SkeletonSource& source, RelocImage* image, std::string* error) {
  const std::size_t n = source.bones.size();
  if (n > 256) {
    *error = "skeleton: more than 256 bones";
    return false;
  }
  if (!source.parentScales.empty() && source.parentScales.size() != n) {
    *error = "skeleton: one parent-x scale per bone";
    return false;
  }
  std::vector<Mat4> model(n);
  for (std::size_t i = 0; i < n; ++i) {
    const SkeletonBone& b = source.bones[i];
    if (b.parent < -1 || b.parent >= static_cast<int>(i) || b.mirror < 0 || b.mirror >= static_cast<int>(n)) {
      *error = "skeleton: bone " + std::to_string(i) + " has a bad parent or mirror partner";
      return false;
    }
    const float ps = source.parentScales.empty() ? 1.0f : source.parentScales[i];
    Mat4 m = localMatrix(b, ps);
    if (b.parent >= 0) MATH_matMultiply(&m, &model[b.parent], &m);
    model[i] = m;
  }
  RelocImage out;
  auto& bytes = out.bytes;
  put32(bytes, 0);
  put32(bytes, 0);
  put32(bytes, static_cast<std::uint32_t>(n));
  const std::uint32_t scalesAt = static_cast<std::uint32_t>(16 + 112 * n);
  if (!source.parentScales.empty()) out.pointers.push_back(12);
  put32(bytes, source.parentScales.empty() ? 0 : scalesAt);
  for (std::size_t i = 0; i < n; ++i) {
    const SkeletonBone& b = source.bones[i];
    for (float v : b.scale) putF(bytes, v);
    put32(bytes, static_cast<std::uint32_t>(b.parent));
    for (float v : b.rotation) putF(bytes, v);
    for (float v : b.translation) putF(bytes, v);
    put32(bytes, static_cast<std::uint32_t>(b.mirror));
    Mat4 inv = model[i];
    if (!MATH_matInvertAffine(&inv)) {
      *error = "skeleton: bone " + std::to_string(i) + " has a singular bind pose";
      return false;
    }
    for (auto& row : inv.m)
      for (float v : row) putF(bytes, v);
  }
  for (float v : source.parentScales) putF(bytes, v);
  out.symbol = 0;
  *image = std::move(out);
  return true;
}

}  // namespace tools
