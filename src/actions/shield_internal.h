// Helpers the shield's two files share (not for other callers).
#pragma once

#include <cstdint>

#include "actions/shield.h"
#include "anim/seq_handlelist.h"

namespace shield {

// The state word of task 47 or 48 (task 48 also notes the tick).
void setState(PlayerRecord* p, std::int32_t state);
// |dx| + |dz| - min / 2 between the two bodies.
float approxDistance(const PlayerRecord* a, const PlayerRecord* b);
void copy3(float* to, const float* from);
// "JOSTLE_TEST_MG" as a child blend (weight, body heading) at the facing, blend 20.
void playLean(PlayerRecord* p, float weight, float heading, float facingHeading);
// The child blend's heading and weight (nothing unless it is the root).
void steerLean(PlayerRecord* p, float heading, float weight);
bool playsLean(const PlayerRecord* p);
// Byte 16 of the match attributes.
std::int32_t attribute16(const PlayerRecord* p);
// Puts the body at the point on the ground.
void placeBody(PlayerRecord* p, const float at[3]);
// A move group of the bank played from the present motion.
void playGroup(PlayerRecord* p, const Animation::SequenceBankEntry* group, float blend);
inline std::uintptr_t dataOf(PlayerRecord* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace shield

// End of a tackle or pass clip in the shield or the jostle test: back to the
// lean with the other player, else "PHASE_MOVEGROUP".
Animation::SequenceInstance* SHIELD_onLeanClipEnd(Animation::ActorAnimHandleList* actor,
                                                  Animation::SequenceInstance* root, Animation::RootSwitch* sw,
                                                  std::uintptr_t data);
