// The files of an animation set: the match archive "moai.viv" (the skeleton
// object "!skel.o", the hand-and-face object "!vexl" and the body animations)
// and the global sequence bank "animlist.bin".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/animlist_writer.h"
#include "tools/big_writer.h"

namespace tools {

struct AnimationSetFiles {
  std::vector<std::uint8_t> moai;      // the archive "moai.viv"
  std::vector<std::uint8_t> animlist;  // "animlist.bin"
};

// A hand or face pose of the hand-and-face bank: a run of bones each turned
// about its own z axis by an angle that moves from `from` to `to` over 16
// frames (the bank plays at half the clip's time, so over 32 ticks).
struct HandFacePose {
  std::string name;  // with its "_face" or "_hands" suffix
  int firstBone = 0;
  int boneCount = 0;
  float from = 0.0f;
  float to = 0.0f;
};

// The relocatable objects of the standard skeleton (symbol "Skeleton") and
// of a hand-and-face bank (symbol "AnimationBank").
bool makeSkeletonObject(std::vector<std::uint8_t>* out, std::string* error);
bool makeHandFaceObject(const std::vector<HandFacePose>& poses, std::vector<std::uint8_t>* out, std::string* error);

// Writes both files: the archive holds the skeleton, the hand-and-face bank
// and the body animations in the order given.
bool writeAnimationSet(const std::vector<HandFacePose>& poses, std::vector<BigMember> bodies, const AlBank& bank,
                       AnimationSetFiles* out, std::string* error);

}  // namespace tools
