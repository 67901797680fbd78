// The bind pose of the game's standard skeleton (tools::standardSkeleton),
// read back through the animation library, for pose buffers in tests.
#pragma once

#include <string>
#include <vector>

#include "anim/seq_poseengine.h"
#include "anim/vexlanim.h"
#include "tools/anim_writer.h"
#include "tools/skeleton_writer.h"

namespace animtest {

inline const std::vector<Animation::PoseBone>& StandardBindPose() {
  static const std::vector<Animation::PoseBone> pose = [] {
    tools::RelocImage image;
    std::string error;
    std::vector<Animation::PoseBone> p(Animation::kPoseBones);
    if (!tools::writeSkeleton(tools::standardSkeleton(), &image, &error)) return p;
    tools::PlacedImage placed(image);
    VexlAnim::Skeleton::BindPose(static_cast<const VexlAnim::Skeleton*>(placed.symbol()), p.data(), nullptr);
    return p;
  }();
  return pose;
}

}  // namespace animtest
