// One mixer round of the sound library on the null output: 10 ms of output
// at 22050 Hz on four channels with 32 looping voices and 4 streams playing
// adaptive PCM, the stream service run before each round. Time per round in
// microseconds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/snd.h"
#include "audio/snd_output.h"
#include "audio/snd_stream.h"
#include "audio/snd_voice.h"
#include "platform/memory.h"
#include "port/audioout.h"
#include "tools/snd_writer.h"

namespace {

// Sets up the library on the null device and times single mixer rounds. longStream() makes a
// 20-second sine tone and encodes it as a stream image; the benchmark starts 32 looping voices and
// queues four such images, then moves the clock and the device cursor by hand before each round.
// That bookkeeping runs with the timer paused, so the measured part is the lock, the round and the
// unlock.
std::vector<std::uint8_t> longStream(double hz) {
  tools::SndStreamSource src;
  src.rate = 22050;
  std::vector<std::int16_t> tone(22050 * 20);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>(6000.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 22050.0));
  src.channels = {tone};
  std::vector<std::uint8_t> out;
  std::string error;
  tools::writeSndStream(src, &out, &error);
  return out;
}

void BM_mixerRound(benchmark::State& state) {
  port::audioOutSelect(port::AudioDevice::Null);
  SND_CONFIG c;
  SND_configDefaults(&c);
  c.outputRate = 22050;
  c.outputChannels = 4;
  c.softwareVoices = 40;
  SND_configApply(&c);
  if (!HEAP_get(0)) MEM_initDefault();
  void* heap = MEM_alloc("SND::heap", 0x40000, 0);
  if (SND_init(heap, 0x40000, 0) != 0) {
    state.SkipWithError("the sound library did not start");
    return;
  }
  std::vector<std::int16_t> wave(8000);
  for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<std::int16_t>((i * 131 % 4001) - 2000);
  for (int k = 0; k < 32; ++k) {
    SndLayerStart p;
    p.sampleRate = 22050;
    p.codec = 8;
    p.count = static_cast<std::int32_t>(wave.size());
    p.loopStart = 50;
    p.loopEnd = 7900;
    p.data[0] = wave.data();
    p.pitchFactor = static_cast<std::uint16_t>(2600 + 181 * k);
    // Steps of 2048 spread the 32 voices over the full 16-bit range; from voice 16 on the value
    // turns negative.
    p.azimuth = static_cast<std::int16_t>(k * 2048);
    p.volume = 40;
    SND_voiceStartLayer(p);
  }
  // Queued streams are given pointers into these buffers, which live until after shutdown; growing
  // the outer vector moves the inner ones without moving their bytes.
  std::vector<std::vector<std::uint8_t>> images;
  std::vector<std::vector<std::uint8_t>> memory(4);
  SND_PLAYPARAMS params;
  SND_playParamsDefault(&params);
  for (int s = 0; s < 4; ++s) {
    images.push_back(longStream(300.0 + 100.0 * s));
    memory[s].resize(static_cast<std::size_t>(SND_streamBufferSize(4, 16)) + 0x10000);
    const int stream = SND_streamCreateDefault(&params, 4, 16, memory[s].data(), static_cast<int>(memory[s].size()));
    SND_streamQueueMemory(stream, 0, images.back().data(), static_cast<std::int32_t>(images.back().size()));
  }
  // The write cursor moves on 10 ms (220 or 221 frames) before every round.
  std::uint64_t frames = 0;
  std::uint64_t ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    while (SND_streamReading()) {
    }
    SND_runServices();
    ms += 10;
    // Working from the running total keeps fractions from piling up: 10 ms gives 220 frames, 20 ms
    // gives 441.
    frames = ms * 22050 / 1000;
    // Eight bytes make one frame of four 16-bit channels, and the position wraps after 11024
    // frames.
    port::audioOutSetCursors(g_sndOut.device, 0, static_cast<std::uint32_t>(frames % 11024) * 8);
    // Must be taken before the clock moves, so that it holds the previous round's time.
    g_sndOut.prevRoundStart = g_sndOut.virtualMs;
    g_sndOut.virtualMs += 10;
    state.ResumeTiming();
    SND_lock();
    SND_mixerRound();
    SND_unlock();
  }
  SND_shutdown();
  MEM_free(heap);
}

BENCHMARK(BM_mixerRound)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
