// Writer of skeleton images (the symbol "Skeleton" of the skeleton object) and
// the game's standard skeleton of 51 bones.
//
// The image: 8 unread bytes, the bone count, a pointer to the parent-x scales
// (null without them), then 112 bytes per bone {bind scale, parent, bind
// rotation, bind translation, mirror partner, inverse bind matrix}. The
// inverse bind matrices are computed from the bind pose as the skeleton's
// matrix pass composes it.
#pragma once

#include <string>
#include <vector>

#include "tools/anim_writer.h"

namespace tools {

struct SkeletonBone {
  int parent = -1;  // parents precede their children
  int mirror = 0;   // the bone's mirror image (itself on the centre line)
  float scale[3] = {1.0f, 1.0f, 1.0f};
  float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float translation[3] = {0.0f, 0.0f, 0.0f};  // relative to the parent
};

struct SkeletonSource {
  std::vector<SkeletonBone> bones;
  std::vector<float> parentScales;  // one per bone, or empty for none
};

constexpr int kSkeletonBodyBones = 26;
constexpr int kSkeletonBones = 51;

// Model space: y up, z forward, the figure's left side at -x; units of the
// pitch (a player stands 96 high). Bones 0-25 the body (0 pelvis, 1-5 spine,
// neck and head, 6-11 left arm to the left hand 11, 12-17 right arm to the
// right hand 17, 18-21 left leg to the toe, 22-25 right leg), 26-40 the face
// under the head, 41-45 the fingers of the left hand, 46-50 those of the right.
// It stands at rest with its arms hanging; the bone frames are those of
// tools/body_rig.h (every bone's local z lateral), which the pose engine's
// mirroring needs.
SkeletonSource standardSkeleton();

// False with a message when the bones break the format's rules.
bool writeSkeleton(const SkeletonSource& source, RelocImage* image, std::string* error);

}  // namespace tools
