// Clip helpers of the challenge, defence and jostle code: clips of the global
// bank by name, their lengths, properties and branches, and playing them.
#pragma once

#include <cstdint>

#include "anim/seq_bank.h"
#include "match/records.h"

namespace tackle {

// The named sequence of the global bank; none when absent or not a clip.
const Animation::Sequence* findClip(const char* name);
// The clip's end in whole ticks.
std::int32_t clipTicks(const Animation::Sequence* clip);
// The blend of the clip's default branch (8 without one).
float defaultBlend(const Animation::SequenceBankEntry* clip);
// The clip of a branch record (none when it names no sequence).
const Animation::Sequence* branchClip(const Animation::SequenceBankEntry* owner, const Animation::TransitionRecord* b);
// The n-th linked entry of the clip's chain when it is a sequence.
const Animation::Sequence* linkedClip(const Animation::SequenceBankEntry* clip, std::uint32_t n);
// Plays the clip as the root of the player's actor.
void playClip(PlayerRecord* player, const Animation::Sequence* clip, float heading, float blend, bool mirror);
// The root of the player's actor is a clip of the category.
bool playsCategory(const PlayerRecord* player, int category);
// The move-group step the clip names for what follows it (its own kind-5
// transition), as an instance with one reference; for a mirrored clip the
// phase moves by half a cycle and the relative direction turns over. Null
// without one.
Animation::SequenceInstance* exitStepInstance(const Animation::Sequence* clip, bool mirror);
// Contact record (27): time, angle, reach; false when absent.
bool contactOf(const Animation::Sequence* clip, float* time, float* angle, float* reach);
// Move descriptor (28): end tick offset, heading offset, distance.
bool descriptorOf(const Animation::Sequence* clip, std::int32_t* end, float* heading, float* distance);

}  // namespace tackle
