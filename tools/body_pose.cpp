/*
 * Fills body keys with simple poses by turning bones away from their rest frames. rest writes
 * every bone and so has to come first; gait then replaces only the hips, knees, shoulders and
 * pelvis height.
 */
#include "tools/body_pose.h"

#include <cmath>

namespace tools::bodypose {

void setQuat(float q[4], float x, float y, float z, float angle) {
  const float axis[3] = {x, y, z};
  rig::quatAxis(q, axis, angle);
}

void rootHeading(BodyKey& k, float h) {
  float rest[4], turn[4];
  rig::restRotation(rig::kRoot, rest);
  setQuat(turn, 0.0f, 1.0f, 0.0f, -2.0f * kPi * h);
  rig::quatMul(rest, turn, k.rotation[rig::kRoot]);
}

void swing(BodyKey& k, int bone, float angle) {
  float rest[4], turn[4];
  rig::restRotation(bone, rest);
  setQuat(turn, 0.0f, 0.0f, 1.0f, angle);
  rig::quatMul(rest, turn, k.rotation[bone]);
}

void rest(BodyKey& k) {
  rootHeading(k, 0.0f);
  for (int b = 1; b < rig::kBodyBones; ++b) rig::restRotation(b, k.rotation[b]);
  for (int b : {rig::kSpine, rig::kHipL, rig::kHipR}) rig::toParentFrame(b, rig::restOffset(b), k.translation[b]);
}

void gait(BodyKey& k, float phase, float amplitude, float bob) {
  float s = std::sin(2.0f * kPi * phase);
  swing(k, rig::kHipL, amplitude * s);
  swing(k, rig::kHipR, -amplitude * s);
  // With a positive amplitude the angle never rises above zero, so the knee bends one way only.
  swing(k, rig::kKneeL, -0.6f * amplitude * (1.0f + s));
  swing(k, rig::kKneeR, -0.6f * amplitude * (1.0f - s));
  swing(k, rig::kShoulderL, -0.6f * amplitude * s);
  swing(k, rig::kShoulderR, 0.6f * amplitude * s);
  // Lowest, by the full bob, at phases 0 and 0.5; at 0.25 and 0.75 the pelvis is at kHip.
  float y = kHip - bob * (0.5f + 0.5f * std::cos(4.0f * kPi * phase));
  k.translation[0][1] = y;
  k.body[1] = y;
}

}  // namespace tools::bodypose
