// The actor layer's part of the generated animation set: the locomotion
// clips, speed ladders and move groups (walk, fast, marking, dribble and
// jostle groups), the start and turn clips, idles, the dribble's touch clips,
// its stop and trap clips, the running trap list and the close trap.
//
// Every locomotion clip moves its root at the speed it stands for (the ladders
// measure it from the root motion), with one gait cycle per loop whose phase 0
// is the same foot event in every clip. Clips that meet the ball carry their
// contact record (property 27), measured from the clip's start to the ball at
// the contact tick on the clip's own root path.
#pragma once

#include <string>
#include <vector>

#include "tools/animlist_writer.h"
#include "tools/big_writer.h"
#include "tools/moai_builder.h"

namespace tools {

// Adds the actor's body animations and bank entries to a generated set (the
// entries are regrouped by type and category; references follow them). The
// walk group "PLAYER_WALK_MG" and the fast group "PHASE_MOVEGROUP" get the
// actor's ladders. False with a message when a name is missing or repeated.
bool addActorAnimations(std::vector<BigMember>* bodies, AlBank* bank, std::string* error);

// Rebuilds both files of the set with the actor's animations added.
bool addActorAnimationSet(AnimationSetFiles* files, std::string* error);

}  // namespace tools
