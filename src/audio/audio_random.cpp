#include "audio/audio_random.h"

#include "platform/mathutil.h"

namespace {

constexpr int kModules = static_cast<int>(AudioRandomModule::Count);
std::uint32_t g_words[kModules][6];
// A module's scripted draws (tests), used up before its generator again.
const std::uint32_t* g_script[kModules] = {};
int g_scriptLeft[kModules] = {};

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
  if (g_scriptLeft[i] > 0) {
    --g_scriptLeft[i];
    return *g_script[i]++;
  }
  return MATH_randomWords(g_words[i]);
}

void AUDIO_scriptRandom(AudioRandomModule module, const std::uint32_t* draws, int count) {
  const int i = static_cast<int>(module);
  if (i < 0 || i >= kModules) return;
  g_script[i] = draws;
  g_scriptLeft[i] = draws && count > 0 ? count : 0;
}
