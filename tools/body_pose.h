// Pose helpers of the small test clip set (tools/anim_testset.h): root
// headings, limb swings and a simple gait, on the bone frames of
// tools/body_rig.h.
#pragma once

#include "tools/body_rig.h"
#include "tools/bodyanim_writer.h"

namespace tools::bodypose {

constexpr float kPi = rig::kPi;
constexpr float kHip = rig::kStandPelvis;  // pelvis height of the standard skeleton

// A rotation of angle radians about the unit axis (x, y, z).
void setQuat(float q[4], float x, float y, float z, float angle);
// The root facing heading h (turns): the root's rest frame turned about the
// vertical.
void rootHeading(BodyKey& k, float h);
// A bone at rest turned about its lateral (local z) axis: for a limb a swing
// forward (positive) or back.
void swing(BodyKey& k, int bone, float angle);
// Every bone at rest (the root facing heading 0).
void rest(BodyKey& k);
// A gait cycle: legs and arms swing in opposition, the pelvis bobs twice per
// cycle; phase 0 has both legs passing, the left leg swinging forward.
void gait(BodyKey& k, float phase, float amplitude, float bob);

}  // namespace tools::bodypose
