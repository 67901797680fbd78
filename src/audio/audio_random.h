// The audio layer's own random numbers: the general generator's algorithm
// with state of its own, one generator per module, so that sound never draws
// the match's (or another module's) numbers.
#pragma once

#include <cstdint>

enum class AudioRandomModule { Library, MatchSfx, Chants, Music, Speech, Count };

// Seeds every module's generator, in a fixed order, from one seed.
void AUDIO_seedRandom(std::uint32_t seed);
std::uint32_t AUDIO_random(AudioRandomModule module);
// The next count draws of the module are these (the array must outlive
// them); a null array ends the script. For tests of the modules' choices.
void AUDIO_scriptRandom(AudioRandomModule module, const std::uint32_t* draws, int count);
