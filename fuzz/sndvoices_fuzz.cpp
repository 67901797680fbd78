// Random sequences of voice calls on the sound library's software mixer
// rendering into memory: starts on memory sources of random lengths, rates
// and loops, stops, ramps, pitch, bend, pan, sends, filters, envelopes and
// pitch tracks. Fails on a NaN or infinite sample anywhere in the mix; the
// sanitizers catch reads outside.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/snd_backend.h"
#include "audio/snd_mixer.h"
#include "audio/snd_voice.h"
#include "platform/memory.h"

namespace {

// Cursor over the input that never runs dry: past the end u8() returns 0 and at stays put, so an
// operation begun on the last bytes still completes with zero parameters.
struct Bytes {
  const std::uint8_t* p;
  std::size_t n;
  std::size_t at = 0;
  bool empty() const { return at >= n; }
  std::uint8_t u8() { return at < n ? p[at++] : 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
  std::int32_t i32() { return static_cast<std::int32_t>(u16() | (static_cast<std::uint32_t>(u16()) << 16)); }
};

bool finite(float v) { return std::isfinite(v); }

// Aborts on a NaN or infinity in the mix left by the last SND_mixFrames call. frames must not
// exceed what that call mixed. The declick values and bus levels are checked too, since they are
// state outside the sample buffers.
void checkMixer(int frames) {
  const SndMixer* m = g_sndMixer;
  if (!m) return;
  for (int j = 0; j < m->channels; ++j) {
    for (int i = 0; i < frames; ++i)
      if (!finite(m->accum[j][i])) std::abort();
    if (!finite(m->declick[j])) std::abort();
  }
  for (int b = 0; b < m->busCount; ++b) {
    const SndBus& bus = m->buses[b];
    if (!finite(bus.lastSample) || !finite(bus.currentSend)) std::abort();
    for (int j = 0; j < SND_MAX_OUTPUTS; ++j)
      if (!finite(bus.current[j]) || !finite(bus.target[j])) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The platform heap outlives a run, so it is set up once; the sound block below is allocated and
  // freed each run.
  if (!HEAP_get(0)) MEM_initDefault();
  Bytes in{data, size};
  SndSettings s;
  const std::uint16_t rates[] = {11025, 22050, 44100, 48000, 8000};
  const std::uint8_t mains[] = {1, 2, 4, 5};
  s.outputRate = rates[in.u8() % 5];
  // One byte gives the speaker layout: 0x06 has low bits 2, so four main channels, and bit 2 set,
  // so the low-frequency output is on.
  std::uint8_t shape = in.u8();
  s.mainChannels = mains[shape & 3];
  s.lowFrequency = (shape >> 2) & 1;
  s.softwareVoices = static_cast<std::uint8_t>(1 + in.u8() % 48);
  s.resamplerQuality = in.u8();
  s.stealEqual = in.u8() & 1;
  s.randomSeed = in.i32();
  const std::uint32_t heapSize = 0x40000;
  void* block = MEM_alloc("SND::heap", heapSize, 0);
  if (!block) return 0;
  if (SND_coreStart(block, heapSize, s) != 0) {
    MEM_free(block);
    return 0;
  }

  // These lists own the memory that started voices point to. Entries are never removed before the
  // core stops, and growing an outer list moves the inner vectors without relocating their bytes,
  // so the pointers stay valid.
  std::vector<std::vector<std::uint8_t>> pool;  // sample data, pitch tracks
  std::vector<std::vector<std::uint8_t>> envelopes;
  std::vector<std::vector<std::int8_t>> tables;
  std::vector<int> handles;
  // 256 frames for at most six outputs: five mains plus low frequency. The mix operation must
  // therefore keep its pieces to 256 frames.
  std::vector<std::int16_t> out(256 * 6);
  std::uint32_t ticks = 0;
  // Picks a started voice by modulo, so 7 with three handles gives handles[1]. Handles are not
  // dropped on a stop, so later calls may name a voice that has already ended.
  auto handle = [&]() -> int {
    std::uint8_t pick = in.u8();
    if (pick >= 0xF0 || handles.empty()) return in.i32();  // any value a caller could pass
    return handles[pick % handles.size()];
  };
  // Each buffer has exactly n bytes, so a read past the sample data is seen by the sanitizers.
  auto bytes = [&](std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = in.u8();
    pool.push_back(std::move(v));
    return pool.back().data();
  };

  // The cap of 400 bounds the run time for long inputs.
  for (int op = 0; op < 400 && !in.empty(); ++op) {
    switch (in.u8() % 14) {
      case 0: {  // start
        SndLayerStart p;
        p.channels = static_cast<std::uint8_t>(1 + in.u8() % 6);
        p.priority = in.u8();
        p.type = static_cast<std::uint16_t>(in.u8() & 1 ? 0 : in.u16());
        const std::uint8_t codecs[] = {8, 9, 10, 64};
        p.codec = codecs[in.u8() % 4];
        // Setting the low bit keeps the rate from being zero.
        p.sampleRate = static_cast<std::uint16_t>(in.u16() | 1);
        const int count = in.u16() % 3000;
        const int width = p.codec == 9 ? 1 : 2;
        p.count = count;
        std::uint8_t loop = in.u8();
        if (loop & 1) {
          // The loop points are independent and reach 3999 while count stays below 3000, so a loop
          // may be reversed, empty or past the end of the data.
          p.loopStart = in.u16() % 4000;
          p.loopEnd = in.u16() % 4000;
        }
        for (int c = 0; c < p.channels; ++c) {
          p.data[c] = bytes(static_cast<std::size_t>(count) * width);
          p.bytes[c] = count * width;
          if (loop & 2) {
            std::size_t n = 6 + in.u8();
            const std::uint8_t* t = bytes(n);
            p.pitchTrack[c] = {t, static_cast<std::uint32_t>(n)};
          }
        }
        p.pitchFactor = in.u16();
        p.pitchShiftRatio = static_cast<std::int16_t>(in.u16());
        p.azimuth = static_cast<std::int16_t>(in.u16());
        p.elevation = static_cast<std::int16_t>(in.u16());
        p.volume = in.u8();
        p.soundVolume = in.u8();
        p.channelVolume = in.u8();
        p.pitchCents = static_cast<std::int16_t>(in.u16());
        p.bendRange = static_cast<std::int16_t>(in.u16());
        p.bend = in.u8();
        p.lowPassHz = in.u16();
        p.highPassHz = static_cast<std::uint16_t>(in.u8() & 1 ? in.u16() : 0);
        p.initialLevel = static_cast<std::int16_t>(in.u16());
        // Zero to four segments; with zero the envelope fields keep their defaults.
        std::uint8_t segments = in.u8() % 5;
        if (segments) {
          std::vector<SndEnvelopeSegment> e(segments);
          for (auto& seg : e) seg = {static_cast<std::int8_t>(in.u8()), static_cast<std::int16_t>(in.u16())};
          // An encoded segment takes 8 bytes, so three need 24. The buffer is moved into envelopes
          // because the voice needs it after this block.
          std::vector<std::uint8_t> bytes(8 * e.size());
          SND_envelopeEncode(e.data(), segments, bytes.data());
          envelopes.push_back(std::move(bytes));
          p.envelope = envelopes.back().data();
          p.envelopeCount = segments;
        }
        std::uint8_t mods = in.u8();
        // Bits 0 and 1 attach the curves and bit 2 both modulation tracks, all sharing one
        // 128-entry table. The lengths are 1 to 128, so they stay inside it: a byte of 200 gives
        // 73.
        if (mods & 7) {
          std::vector<std::int8_t> t(128);
          for (auto& v : t) v = static_cast<std::int8_t>(in.u8());
          tables.push_back(std::move(t));
          const std::int8_t* table = tables.back().data();
          if (mods & 1) p.volumeCurve = table;
          if (mods & 2) p.bendCurve = table;
          if (mods & 4) {
            p.volumeMod = table;
            p.volumeModLength = static_cast<std::uint8_t>(1 + in.u8() % 128);
            p.pitchMod = table;
            p.pitchModLength = static_cast<std::uint8_t>(1 + in.u8() % 128);
            p.pitchModDepth = static_cast<std::int16_t>(in.u16());
          }
        }
        int h = SND_voiceStartLayer(p);
        // A negative result means no voice was started, so it is not kept.
        if (h >= 0) handles.push_back(h);
        break;
      }
      case 1: SND_voiceStop(handle()); break;
      case 2: SND_voiceRampVolume(handle(), static_cast<std::int16_t>(in.u16()), static_cast<std::int8_t>(in.u8())); break;
      case 3: SND_voiceSetPitch(handle(), in.u16()); break;
      case 4: {  // bend, as the effect-module runtime changes it
        int idx = SND_voiceIndex(handle());
        if (idx >= 0) {
          g_snd.voices[idx].bend = in.u8();
          // Cleared before the pitch is applied, so that a value cached for the old bend is not
          // reused.
          g_snd.voices[idx].cachedPitch = 0;
          SND_voiceApplyPitch(idx);
        }
        break;
      }
      case 5: SND_voiceSetPan(handle(), static_cast<std::int16_t>(in.u16()), static_cast<std::int16_t>(in.u16())); break;
      case 6: SND_voiceSetSend(handle(), in.u8() % 2, in.u8()); break;
      case 7: SND_voiceSetVolume(handle(), static_cast<std::int8_t>(in.u8())); break;
      case 8: {
        // Taken once, so both filter changes go to the same voice.
        int h = handle();
        SND_voiceChangeLowPass(h, in.u16());
        SND_voiceChangeHighPass(h, static_cast<std::int16_t>(in.u16()));
        break;
      }
      case 9: SND_voiceSetChannelVolume(handle(), in.u8()); break;
      case 10: {
        std::uint8_t levels[6][6];
        for (auto& row : levels)
          for (auto& l : row) l = in.u8();
        SND_voiceSetSpeakerLevels(handle(), levels);
        break;
      }
      case 11: SND_voiceChangePitchShift(handle(), static_cast<std::int16_t>(in.u16())); break;
      case 12: {  // mix, a control tick every 10 ms of output
        // 16 to 1024 frames, mixed in pieces of up to 256: 608 becomes 256, 256 and 96. ticks runs
        // on across operations, so every second piece of the whole run is preceded by a control
        // tick.
        int frames = 16 * (1 + in.u8() % 64);
        while (frames > 0) {
          int n = frames < 256 ? frames : 256;
          if (++ticks % 2 == 0) SND_controlTick();
          SND_mixFrames(out.data(), n);
          checkMixer(n);
          frames -= n;
        }
        break;
      }
      case 13:
        // Up to 39 control ticks with no mixing between them.
        for (int k = in.u8() % 40; k > 0; --k) SND_controlTick();
        break;
    }
  }
  // The core stops while the sample data, envelopes and tables still exist, and before its own
  // block is freed.
  SND_coreStop();
  MEM_free(block);
  return 0;
}
