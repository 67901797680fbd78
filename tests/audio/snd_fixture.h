// A sound library core started on a platform heap block, the 16-bit sounds
// tests start voices on, and counting and constant sources for the unit tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/snd_heap.h"
#include "audio/snd_library.h"
#include "audio/snd_mixer.h"
#include "audio/snd_voice.h"
#include "platform/memory.h"

namespace sndtest {

inline SndSettings settings(int rate = 22050, int mainChannels = 2, int voices = 32) {
  SndSettings s;
  s.outputRate = static_cast<std::uint16_t>(rate);
  s.mainChannels = static_cast<std::uint8_t>(mainChannels);
  s.softwareVoices = static_cast<std::uint8_t>(voices);
  return s;
}

// The library core on a 256 KB block of the platform heap.
class Core {
 public:
  explicit Core(const SndSettings& s = settings(), std::uint32_t size = 0x40000) {
    if (!HEAP_get(0)) MEM_initDefault();
    block_ = MEM_alloc("SND::heap", static_cast<std::int32_t>(size), 0);
    result_ = SND_coreStart(block_, size, s);
  }
  ~Core() {
    SND_coreStop();
    MEM_free(block_);
  }
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  int result() const { return result_; }

 private:
  void* block_ = nullptr;
  int result_ = -1;
};

// A one-shot 16-bit sound at the output rate unless asked otherwise.
inline SndLayerStart pcm(const std::vector<std::int16_t>& samples, int priority = 50, int channels = 1) {
  SndLayerStart p;
  p.priority = static_cast<std::uint8_t>(priority);
  p.channels = static_cast<std::uint8_t>(channels);
  p.sampleRate = g_snd.settings.outputRate;
  p.codec = 8;
  p.count = static_cast<std::int32_t>(samples.size()) / channels;
  for (int c = 0; c < channels; ++c) p.data[c] = samples.data() + static_cast<std::ptrdiff_t>(c) * p.count;
  return p;
}

inline std::vector<std::int16_t> mix(int frames) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * g_snd.outputs);
  SND_mixFrames(out.data(), frames);
  return out;
}

// Renders frames with a control tick every 10 ms of output, on multiples of
// 16 frames as the output's scheduler places them.
struct TickedRender {
  std::uint32_t ticks = 0;
  std::int32_t untilTick = 0;
  std::int32_t rendered = 0;
  void operator()(std::int16_t* out, int frames) {
    while (frames > 0) {
      if (untilTick == 0) {
        ++ticks;
        SND_controlTick();
        untilTick = static_cast<std::int32_t>((static_cast<std::int64_t>(g_snd.settings.outputRate) * ticks / 100) -
                                              rendered) & 0x0FFFFFF0;
        rendered += untilTick;
      }
      int m = frames < untilTick ? frames : untilTick;
      SND_mixFrames(out, m);
      out += static_cast<std::ptrdiff_t>(m) * g_snd.outputs;
      frames -= m;
      untilTick -= m;
    }
  }
};

// Units for the unit tests: counts up from a start value (and counts what it
// was asked for), or gives a constant.
struct Counter {
  SndUnit header;
  float next;
  int pulled;
  int calls;
};
inline int counterProcess(SndUnit* u, int count, float*, float* b, int) {
  auto* c = reinterpret_cast<Counter*>(u);
  for (int i = 0; i < count; ++i) b[i] = c->next++;
  c->pulled += count;
  ++c->calls;
  return count;
}
inline void counterInit(Counter* c, float start = 0.0f) {
  SND_unitInitHeader(&c->header, counterProcess);
  c->next = start;
  c->pulled = 0;
  c->calls = 0;
}

// Pulls count samples from a unit through two scratch buffers.
inline std::vector<float> pull(SndUnit* u, int count) {
  std::vector<float> a(SND_SCRATCH_SAMPLES), b(SND_SCRATCH_SAMPLES);
  int r = u->process(u, count, a.data(), b.data(), 0);
  if (r <= 0) return {};
  return std::vector<float>(b.begin(), b.begin() + count);
}

}  // namespace sndtest
