// Random effects descriptions, in exact-size copies, loaded at 22050 and
// 44100 Hz on one, two, four or six outputs and run for 1000 blocks with
// sound on the effects bus: a description that does not fit its size, or
// whose links name no node, take an input twice or loop, is refused; none
// reads outside itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/snd.h"
#include "audio/snd_effects.h"
#include "audio/snd_mixer.h"
#include "platform/memory.h"
#include "port/audioout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  static const int kChannels[4] = {1, 2, 4, 6};
  const std::vector<std::uint8_t> description(data + 1, data + size);
  for (int rate : {22050, 44100}) {
    port::audioOutSelect(port::AudioDevice::Null);
    SND_resetForTest();
    SND_CONFIG c;
    SND_configDefaults(&c);
    c.outputRate = static_cast<std::uint16_t>(rate);
    c.outputChannels = static_cast<std::uint8_t>(kChannels[data[0] & 3]);
    SND_configApply(&c);
    if (!HEAP_get(0)) MEM_initDefault();
    constexpr std::uint32_t kHeap = 0x40000;
    void* heap = MEM_alloc("SND::heap", kHeap, 0);
    if (SND_init(heap, kHeap, 0) != 0) std::abort();
    SND_lock();
    const bool loaded = SND_effectsLoad(rate, description.data(), static_cast<std::uint32_t>(description.size()));
    SndMixer* m = g_sndMixer;
    for (int block = 0; loaded && block < 1000; ++block) {
      for (int i = 0; i < 256; ++i) m->effectsBus[i] = static_cast<float>((i * 37 + block) % 200 - 100) * 100.0f;
      m->effectsIdle = 0;
      SND_effectsProcess(256);
      for (int ch = 0; ch < m->channels; ++ch) std::memset(m->accum[ch], 0, 256 * sizeof(float));
    }
    SND_unlock();
    SND_shutdown();
    MEM_free(heap);
  }
  return 0;
}
