#include "tools/body_pose.h"

#include <cmath>

namespace tools::bodypose {

void setQuat(float q[4], float x, float y, float z, float angle) {
  float s = std::sin(angle * 0.5f);
  q[0] = x * s;
  q[1] = y * s;
  q[2] = z * s;
  q[3] = std::cos(angle * 0.5f);
}

void rootHeading(BodyKey& k, float h) { setQuat(k.rotation[0], 0.0f, 1.0f, 0.0f, -2.0f * kPi * h); }

void swing(BodyKey& k, int bone, float angle) { setQuat(k.rotation[bone], 0.0f, 0.0f, 1.0f, angle); }

void gait(BodyKey& k, float phase, float amplitude, float bob) {
  float s = std::sin(2.0f * kPi * phase);
  swing(k, 18, amplitude * s);
  swing(k, 22, -amplitude * s);
  swing(k, 19, 0.6f * amplitude * (1.0f + s));
  swing(k, 23, 0.6f * amplitude * (1.0f - s));
  swing(k, 7, -0.6f * amplitude * s);
  swing(k, 13, 0.6f * amplitude * s);
  float y = kHip - bob * (0.5f + 0.5f * std::cos(4.0f * kPi * phase));
  k.translation[0][1] = y;
  k.body[1] = y;
}

}  // namespace tools::bodypose
