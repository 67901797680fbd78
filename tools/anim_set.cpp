/*
 * Builds the bytes of the two animation files in memory. The skeleton and the hand-and-face bank
 * are each written as an image and wrapped into an object; writeAnimationSet puts both ahead of
 * the body animations in one archive, then writes the sequence bank. A step that fails ends the
 * work with a message.
 */
#include "tools/anim_set.h"

#include <cmath>

#include "tools/anim_writer.h"
#include "tools/skeleton_writer.h"

namespace tools {

bool makeSkeletonObject(std::vector<std::uint8_t>* out, std::string* error) {
  RelocImage image;
  if (!writeSkeleton(standardSkeleton(), &image, error)) return false;
  return writeAnimObject(image, kSkeletonSymbol, out, error);
}

bool makeHandFaceObject(const std::vector<HandFacePose>& poses, std::vector<std::uint8_t>* out, std::string* error) {
  AnimBankWriter w;
  for (const HandFacePose& p : poses) {
    RawSource s;
    // Four channels per bone, 4 to 7 of its 12: bone 26 gives 316 to 319. Their order must match
    // the values in each frame below.
    for (int bone = p.firstBone; bone < p.firstBone + p.boneCount; ++bone)
      for (int c = 0; c < 4; ++c) s.offsets.push_back(static_cast<std::uint16_t>(12 * bone + 4 + c));
    // Both ends are included, which makes 17 frames; from 0.1 to 1.2, frame 8 gets 0.65.
    for (int f = 0; f <= 16; ++f) {
      float angle = p.from + (p.to - p.from) * static_cast<float>(f) / 16.0f;
      std::vector<float> frame;
      for (int bone = 0; bone < p.boneCount; ++bone)
        frame.insert(frame.end(), {0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f)});
      s.frames.push_back(frame);
    }
    w.add(p.name, w.raw(s));
  }
  if (!w.error().empty()) {
    *error = "hand-and-face bank: " + w.error();
    return false;
  }
  return writeAnimObject(w.finish(), kAnimBankSymbol, out, error);
}

bool writeAnimationSet(const std::vector<HandFacePose>& poses, std::vector<BigMember> bodies, const AlBank& bank,
                       AnimationSetFiles* out, std::string* error) {
  std::vector<BigMember> members;
  BigMember skel{"!skel.o", {}}, vexl{"!vexl", {}};
  if (!makeSkeletonObject(&skel.bytes, error) || !makeHandFaceObject(poses, &vexl.bytes, error)) return false;
  members.push_back(std::move(skel));
  members.push_back(std::move(vexl));
  for (BigMember& m : bodies) members.push_back(std::move(m));
  std::string why;
  if (!writeBig(BigOptions{}, members, &out->moai, &why)) {
    *error = "moai.viv: " + why;
    return false;
  }
  // By now out->moai is filled, so a failure here leaves out half written.
  if (!writeAnimlist(bank, &out->animlist, &why)) {
    *error = "animlist.bin: " + why;
    return false;
  }
  return true;
}

}  // namespace tools
