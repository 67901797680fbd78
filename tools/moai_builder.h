// The generated animation set: the body animations, the skeleton object
// "!skel.o" and the hand-and-face object "!vexl" of the match archive
// "moai.viv", and the global sequence bank "animlist.bin".
//
// A first, small set: standing, walking and running forwards and backwards,
// a quarter turn (and its mirror), a start from walk into run, a linked
// two-player move, two kicks in a blend set, a presentation wave, idles, the
// speed ladders and the two move groups the actor looks up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/animlist_writer.h"
#include "tools/big_writer.h"

namespace tools {

// The body animations as archive members (names of at most 8 characters).
bool makeBodyAnimations(std::vector<BigMember>* out, std::string* error);
// The global bank's source.
AlBank makeSequenceBank();
// The relocatable objects of the skeleton (symbol "Skeleton") and of the
// hand-and-face bank (symbol "AnimationBank").
bool makeSkeletonObject(std::vector<std::uint8_t>* out, std::string* error);
bool makeHandFaceObject(std::vector<std::uint8_t>* out, std::string* error);

struct AnimationSetFiles {
  std::vector<std::uint8_t> moai;      // the archive "moai.viv"
  std::vector<std::uint8_t> animlist;  // "animlist.bin"
};
bool buildAnimationSet(AnimationSetFiles* out, std::string* error);

}  // namespace tools
