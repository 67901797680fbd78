// Pose helpers of the generated body animations: root headings, limb swings
// and the gait cycle every locomotion clip shares.
#pragma once

#include "tools/bodyanim_writer.h"

namespace tools::bodypose {

constexpr float kPi = 3.14159265358979f;
constexpr float kHip = 40.0f;  // pelvis height of the standard skeleton

// A rotation of angle radians about the unit axis (x, y, z).
void setQuat(float q[4], float x, float y, float z, float angle);
// Body-bone rotations are stored as the inverse of the row-vector rotation, so
// a turn of the root by heading h is (0, -sin(pi h), 0, cos(pi h)).
void rootHeading(BodyKey& k, float h);
// A limb swings about its lateral (local z) axis.
void swing(BodyKey& k, int bone, float angle);
// A gait cycle: legs and arms swing in opposition, the pelvis bobs twice per
// cycle; phase 0 has both legs passing, the left leg swinging forward.
void gait(BodyKey& k, float phase, float amplitude, float bob);

}  // namespace tools::bodypose
