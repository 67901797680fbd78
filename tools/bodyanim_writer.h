// Writer of body animations: keyed every 4 ticks, key 0 whole and later keys
// whole or delta-coded (see src/anim/seq_poseengine.h for the layout).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

constexpr int kBodyAnimBones = 26;

struct BodyKey {
  BodyKey();
  float heading = 0.0f;  // root heading, turns
  float ground[3] = {0.0f, 0.0f, 0.0f};  // ground track (x, y, z)
  float body[3] = {0.0f, 0.0f, 0.0f};    // body track, with height
  float translation[kBodyAnimBones][3];  // bones of the translation mask
  float rotation[kBodyAnimBones][4];     // bones of the rotation mask, x y z w
};

struct BodyAnimSource {
  std::uint32_t translationMask = 1;
  std::uint32_t rotationMask = 0x3FFFFFF;
  bool wholeKeys = false;  // every key stored whole instead of delta-coded
  std::vector<BodyKey> keys;
};

// False with a message when there is no key, a mask names a bone beyond the
// body, or a value does not fit its 16-bit field (headings in 1/1024 turn,
// positions in 1/32 unit, rotation parts in 1/16384).
bool writeBodyAnimation(const BodyAnimSource& source, std::vector<std::uint8_t>* out, std::string* error);

}  // namespace tools
