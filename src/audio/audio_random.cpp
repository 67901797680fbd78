#include "audio/audio_random.h"

#include "platform/mathutil.h"

namespace {

constexpr int kModules = static_cast<int>(AudioRandomModule::Count);
std::uint32_t g_words[kModules][6];

}  // namespace

void AUDIO_seedRandom(std::uint32_t seed) {
  // A master generator hands each module its own seed, in a fixed order.
  std::uint32_t master[6];
  MATH_seedRandomWords(master, seed);
  for (auto& words : g_words) MATH_seedRandomWords(words, MATH_randomWords(master));
}

std::uint32_t AUDIO_random(AudioRandomModule module) {
  const int i = static_cast<int>(module);
  if (i < 0 || i >= kModules) return 0;
  return MATH_randomWords(g_words[i]);
}
