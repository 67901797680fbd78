// A random sample bank registered and every sound of it played on the
// in-memory mixer: the bank's size words are set to the bytes at hand (the
// owner's promise), everything else is the input's, in an exact-size copy so
// a read past it is seen. Mixing must give finite samples; unregistering must
// leave no voice behind.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/snd_bank.h"
#include "audio/snd_mixer.h"
#include "audio/snd_voice.h"
#include "snd_fuzz_core.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 + 20) return 0;
  SndSettings s;
  s.softwareVoices = static_cast<std::uint8_t>(1 + data[0] % 16);
  s.randomSeed = data[1];
  sndfuzz::Core core(s);
  if (!core.ok()) return 0;
  std::vector<std::uint8_t> bank(data + 2, data + size);
  const auto n = static_cast<std::uint32_t>(bank.size());
  for (int k = 0; k < 4; ++k) {
    bank[8 + k] = static_cast<std::uint8_t>(n >> (8 * k));
    bank[12 + k] = 0;
  }
  int index = -1;
  if (SND_bankRegister(&index, bank.data()) != 8) std::abort();
  const int sounds = std::min(bank[6] | bank[7] << 8, 64);
  std::vector<std::int16_t> out(256 * 2);
  for (int sound = 0; sound < sounds + 1; ++sound) {
    SND_PLAYPARAMS p;
    SND_playParamsDefault(&p);
    p.key = static_cast<std::uint8_t>(sound * 37 % 128);
    p.velocity = static_cast<std::uint8_t>(sound * 91 % 128);
    SND_bankPlay(index, sound, &p);
    SND_controlTick();
    SND_mixFrames(out.data(), 256);
    for (int j = 0; j < g_sndMixer->channels; ++j)
      for (int i = 0; i < 256; ++i)
        if (!std::isfinite(g_sndMixer->accum[j][i])) std::abort();
  }
  if (SND_bankUnregister(index) != 0) std::abort();
  for (int i = 0; i < g_snd.voiceCount; ++i)
    if (g_snd.voices[i].state == 1 && g_snd.voices[i].bank == index) std::abort();
  return 0;
}
