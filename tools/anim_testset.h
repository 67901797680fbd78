// The small clip set that the animation tests and benchmarks build their
// fixtures from. It is never shipped: the game's clip library is
// tools/clip_library.h.
//
// The sequence set: standing, walking and running forwards and backwards, a
// quarter turn (and its mirror), a start from walk into run, a linked
// two-player move, two kicks in a blend set, a presentation wave, idles, the
// speed ladders and the two move groups the actor looks up.
//
// The actor set adds the actor layer's clips: the locomotion clips, speed
// ladders and move groups (walk, fast, marking, dribble and jostle groups),
// start and turn clips, idles, the dribble's touch clips, its stop and trap
// clips, the running trap list and the close trap. Every locomotion clip
// moves its root at the speed it stands for; clips that meet the ball carry
// their contact record (property 27), measured on the clip's own root path.
#pragma once

#include <string>
#include <vector>

#include "tools/anim_set.h"
#include "tools/animlist_writer.h"
#include "tools/big_writer.h"

namespace tools {

// The sequence set's body animations (names of at most 8 characters) and bank.
bool testBodyAnimations(std::vector<BigMember>* out, std::string* error);
AlBank testSequenceBank();
// Its hand-and-face poses: a default face and hand, a smile and a fist.
std::vector<HandFacePose> testHandFacePoses();
bool buildTestAnimationSet(AnimationSetFiles* out, std::string* error);

// Adds the actor's body animations and bank entries to a set (the entries are
// regrouped by type and category; references follow them). The walk group
// "PLAYER_WALK_MG" and the fast group "PHASE_MOVEGROUP" get the actor's
// ladders. False with a message when a name is missing or repeated.
bool addTestActorAnimations(std::vector<BigMember>* bodies, AlBank* bank, std::string* error);
// The sequence set with the actor's animations added.
bool buildTestActorAnimationSet(AnimationSetFiles* files, std::string* error);

}  // namespace tools
