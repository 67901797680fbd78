#include "audio/audio_random.h"

namespace {

struct Generator {
  std::uint32_t v[6] = {};

  void seed(std::uint32_t s) {
    v[0] = s + 0xF22D0E56u;
    v[1] = s + 0x883126E9u;
    v[2] = s + 0xC624DD2Fu;
    v[3] = s + 0x0702C49Cu;
    v[4] = s + 0x9E353F7Du;
    v[5] = s + 0x6FDF3B64u;
  }

  std::uint32_t next() {
    std::uint32_t a = v[4] + v[5];
    std::uint32_t c = (a < v[5] || a < v[4]) ? 1 : 0;
    v[4] = a;
    for (int k = 3; k >= 1; --k) {
      const std::uint32_t old = v[k];
      a = a + (c + old);
      c = a < old ? 1 : 0;
      v[k] = a;
    }
    v[0] = v[0] + (a + c);
    if (++v[5] == 0)
      if (++v[4] == 0)
        if (++v[3] == 0)
          if (++v[2] == 0)
            if (++v[1] == 0) ++v[0];
    return v[0];
  }
};

constexpr int kModules = static_cast<int>(AudioRandomModule::Count);
Generator g_generators[kModules];

}  // namespace

void AUDIO_seedRandom(std::uint32_t seed) {
  // A master generator hands each module its own seed, in a fixed order.
  Generator master;
  master.seed(seed);
  for (auto& g : g_generators) g.seed(master.next());
}

std::uint32_t AUDIO_random(AudioRandomModule module) {
  const int i = static_cast<int>(module);
  if (i < 0 || i >= kModules) return 0;
  return g_generators[i].next();
}
