/*
 * Mixes playing voices into 16-bit output, with all storage taken from the sound heap. Each voice
 * has a bus that holds a chain of units; the mixer asks the chain's head for samples, and each
 * unit pulls from the next one down to the source. The results are summed as floats per output
 * channel, then clipped, converted and interleaved. A bus goes from free (0) to open (1) to
 * playing (2), through SND_busOpen, SND_busStart and SND_busClose. SND_mixerInit must succeed
 * first, since the bus calls do nothing or return an error without a mixer.
 */
#include "audio/snd_mixer.h"

#include <cmath>
#include <cstring>

#include "audio/snd_decoders.h"
#include "audio/snd_heap.h"

SndMixer* g_sndMixer = nullptr;

namespace {

constexpr int kBlock = SND_MAX_BLOCK;
constexpr int kRamp = 16;

// 64-byte aligned storage from the library heap; the raw block is kept for the free.
void* alignedAlloc(SndMixer* m, int slot, std::uint32_t bytes) {
  // The 64 extra bytes cover the rounding up. The raw address is stored even when null, which
  // SND_heapFree accepts.
  void* raw = SND_heapAlloc(bytes + 64);
  m->allocations[slot] = raw;
  if (!raw) return nullptr;
  auto p = (reinterpret_cast<std::uintptr_t>(raw) + 63) & ~std::uintptr_t{63};
  std::memset(reinterpret_cast<void*>(p), 0, bytes);
  return reinterpret_cast<void*>(p);
}

// Also clears up a half-built mixer: SND_mixerInit zeroes the record first, so whatever was not
// allocated is null. The record goes last because its fields are read until then. Units on buses
// are not freed here, so SND_mixerFree closes the buses beforehand.
void freeMixer(SndMixer* m) {
  for (void*& a : m->allocations) {
    SND_heapFree(a);
    a = nullptr;
  }
  for (SndUnit*& u : m->outputUnit) {
    SND_heapFree(u);
    u = nullptr;
  }
  SND_heapFree(m->buses);
  SND_heapFree(m);
}

// Fits the 16-bit converter to the common process signature; b really points at 16-bit output.
int output16Entry(SndUnit* unit, int count, float* a, float* b, int) {
  return SND_output16Process(unit, count, a, reinterpret_cast<std::int16_t*>(b));
}

// The unit's own hook runs while its memory is still valid. SND_heapFree matches only the start of
// a block, so SndUnit must be the first member of every unit type.
void destroyUnit(SndUnit* u) {
  if (u->destroy) u->destroy(u);
  SND_heapFree(u);
}

// Mixes the first 16 frames of a bus whose gains changed, ramping every gain
// from its current value to its target. Returns the frames mixed (16 or 0).
int mixRamped(SndMixer* m, SndBus* bus) {
  float* buf = m->scratchB;
  int r = bus->head->process(bus->head, kRamp, m->scratchA, buf, 0);
  auto settle = [bus, m]() {
    for (int j = 0; j < m->channels; ++j) bus->current[j] = bus->target[j];
    bus->currentSend = bus->targetSend;
  };
  // With no samples there is nothing to ramp, so the gains jump to their targets. A negative
  // result is passed on and tells mixBlock that the bus has ended.
  if (r < 1) {
    settle();
    return r < 0 ? r : 0;
  }
  // Kept for SND_busClose, which fades out from this value if the bus stops here.
  bus->lastSample = buf[kRamp - 1];
  auto add = [&](float& current, float target, float* dst) {
    if (current != target) {
      float c = current;
      // Dividing by 17 leaves out both end points: from 0 to 1 the gains run 1/17, 2/17, up to
      // 16/17, and the next frame continues at the full target.
      for (int k = 0; k < kRamp; ++k) dst[k] += buf[k] * (c + (target - c) * static_cast<float>(k + 1) / 17.0f);
      current = target;
    } else if (current != 0.0f) {
      m->mix(kRamp, current, buf, dst);
    }
  };
  if (m->effectsActive) {
    add(bus->currentSend, bus->targetSend, m->effectsBus);
    if (bus->targetSend != 0.0f) m->effectsIdle = 0;
  } else {
    // Without effects the send is never heard, so it follows its target without a ramp.
    bus->currentSend = bus->targetSend;
  }
  for (int j = 0; j < m->channels; ++j) add(bus->current[j], bus->target[j], m->accum[j]);
  return kRamp;
}

// Fades out the level at which closed buses stopped, from 16/17 down to 1/17 over 16 frames, so
// that an abrupt end does not click. The tail may be the sum of several buses and is used up in
// one go.
void addDeclick(float& tail, float* dst) {
  if (tail == 0.0f) return;
  float v = tail;
  for (int k = 0; k < kRamp; ++k) dst[k] += v * static_cast<float>(kRamp - k) / 17.0f;
  tail = 0.0f;
}

void endBus(SndMixer* m, int b) {
  // The bus is already free when the callback runs, so the callback sees it as closed.
  SND_busClose(b);
  if (m->busEnd) m->busEnd(b);
}

// Produces n frames for each channel, stored one channel after the other. The declick tails go in
// right after the accumulators are cleared, and the buses add on top.
void mixBlock(SndMixer* m, std::int16_t* out, int n) {
  if (m->effectsActive) {
    addDeclick(m->effectsDeclick, m->effectsBus);
  }
  for (int j = 0; j < m->channels; ++j) {
    std::memset(m->accum[j], 0, static_cast<std::size_t>(n) * sizeof(float));
    addDeclick(m->declick[j], m->accum[j]);
  }
  for (int b = 0; b < m->busCount; ++b) {
    SndBus* bus = &m->buses[b];
    if (bus->state != 2) continue;
    int d = 0;
    if (bus->gainsChanged) {
      int r = mixRamped(m, bus);
      bus->gainsChanged = 0;
      if (r < 0) {
        endBus(m, b);
        continue;
      }
      d = r;
    }
    // The ramp has already used d frames of this bus, so only the rest is requested and it is
    // mixed in at offset d.
    int c = n - d;
    if (c <= 0) continue;
    int r = bus->head->process(bus->head, c, m->scratchA, m->scratchB, 0);
    if (r < 0) {
      endBus(m, b);
      continue;
    }
    if (r == 0) continue;
    // The protocol fills the whole request; sources answer 1 for "more to come".
    int count = c;
    const float* src = m->scratchB;
    bus->lastSample = src[count - 1];
    for (int j = 0; j < m->channels; ++j)
      if (bus->target[j] != 0.0f) m->mix(count, bus->target[j], src, m->accum[j] + d);
    if (m->effectsActive && bus->targetSend != 0.0f) {
      m->mix(count, bus->targetSend, src, m->effectsBus + d);
      m->effectsIdle = 0;
    }
  }
  // Runs when every playing bus has added its send, and before the accumulators are clipped to 16
  // bits.
  if (m->effectsHook) m->effectsHook(n);
  for (int j = 0; j < m->channels; ++j) {
    SndUnit* u = m->outputUnit[j];
    SND_output16Process(u, n, m->accum[j], out + static_cast<std::ptrdiff_t>(j) * n);
  }
}

const std::uint8_t kMap2[2] = {1, 0};
const std::uint8_t kMap4[4] = {3, 0, 2, 1};
const std::uint8_t kMap6[6] = {4, 1, 0, 5, 3, 2};
const std::uint8_t kIdentity[6] = {0, 1, 2, 3, 4, 5};

// Gives SND_interleave the channel order for each output count; every table is a permutation of
// its channel numbers.
const std::uint8_t* channelMap(int channels) {
  switch (channels) {
    case 2: return kMap2;
    case 4: return kMap4;
    case 6: return kMap6;
    default: return kIdentity;  // three or five outputs keep their order
  }
}

}  // namespace

void SND_mixPlain(int n, float gain, const float* src, float* dst) {
  for (int i = 0; i < n; ++i) dst[i] += gain * src[i];
}

// Clamps its arguments, replaces an existing mixer and builds the new one completely before
// publishing it. If an allocation fails, everything taken so far is freed, g_sndMixer stays null
// and the result is -9.
int SND_mixerInit(int rate, int buses, int channels, SndBusEnd busEnd, bool multiChannel) {
  if (g_sndMixer) SND_mixerFree();
  if (channels < 1) channels = 1;
  if (channels > SND_MAX_OUTPUTS) channels = SND_MAX_OUTPUTS;
  if (buses < 0) buses = 0;
  if (buses > SND_MAX_VOICES) buses = SND_MAX_VOICES;
  auto* m = static_cast<SndMixer*>(SND_heapAlloc(sizeof(SndMixer)));
  if (!m) return -9;
  std::memset(m, 0, sizeof *m);
  m->rate = static_cast<std::uint16_t>(rate);
  // The count is kept in a byte, where 256 would wrap to 0, so it is stored as 255.
  m->busCount = static_cast<std::uint8_t>(buses == 256 ? 255 : buses);
  m->channels = static_cast<std::uint8_t>(channels);
  m->multiChannel = multiChannel ? 1 : 0;
  m->busEnd = busEnd;
  m->mix = SND_mixPlain;  // the SSE form computes the same sums
  m->convert = SND_convert16;
  bool ok = true;
  m->scratchA = static_cast<float*>(alignedAlloc(m, 0, SND_SCRATCH_SAMPLES * sizeof(float)));
  m->scratchB = static_cast<float*>(alignedAlloc(m, 1, SND_SCRATCH_SAMPLES * sizeof(float)));
  auto* accum = static_cast<float*>(alignedAlloc(m, 2, SND_MAX_OUTPUTS * kBlock * sizeof(float)));
  m->effectsBus = static_cast<float*>(alignedAlloc(m, 3, kBlock * sizeof(float)));
  // Mono needs no interleaving: SND_mixFrames lets mixBlock write straight to the caller's buffer.
  if (channels > 1)
    m->block = static_cast<std::int16_t*>(alignedAlloc(m, 4, static_cast<std::uint32_t>(channels) * kBlock * 2));
  ok = m->scratchA && m->scratchB && accum && m->effectsBus && (channels == 1 || m->block);
  if (ok) {
    for (int j = 0; j < channels; ++j) {
      m->accum[j] = accum + j * kBlock;
      auto* u = static_cast<SndUnit*>(SND_heapAlloc(sizeof(SndUnit)));
      if (!u) {
        ok = false;
        break;
      }
      SND_unitInitHeader(u, output16Entry);
      m->outputUnit[j] = u;
    }
  }
  if (ok && buses > 0) {
    m->buses = static_cast<SndBus*>(SND_heapAlloc(static_cast<std::uint32_t>(buses) * sizeof(SndBus)));
    ok = m->buses != nullptr;
    if (ok) std::memset(m->buses, 0, static_cast<std::size_t>(buses) * sizeof(SndBus));
  }
  if (!ok) {
    freeMixer(m);
    return -9;
  }
  m->busCount = static_cast<std::uint8_t>(buses > 255 ? 255 : buses);
  g_sndMixer = m;
  // The DSP code gets its memory through these two pointers; SND_mixerFree clears them again.
  g_sndDsp.alloc = SND_heapAlloc;
  g_sndDsp.free = SND_heapFree;
  SND_decodersRegister();
  return 0;
}

void SND_mixerFree() {
  SndMixer* m = g_sndMixer;
  if (!m) return;
  // Must come before g_sndMixer is cleared, since SND_busClose does nothing without a mixer and
  // the units would stay allocated.
  for (int b = 0; b < m->busCount; ++b)
    if (m->buses[b].state != 0) SND_busClose(b);
  g_sndMixer = nullptr;
  g_sndDsp.alloc = nullptr;
  g_sndDsp.free = nullptr;
  freeMixer(m);
}

// Splits the request into pieces of at most kBlock frames, the size of the accumulators. The
// output needs frames x channels samples.
void SND_mixFrames(std::int16_t* output, int frames) {
  SndMixer* m = g_sndMixer;
  if (!m || frames <= 0) return;
  if (m->channels == 1) {
    while (frames > 0) {
      int n = frames < kBlock ? frames : kBlock;
      mixBlock(m, output, n);
      output += kBlock;
      frames -= n;
    }
    return;
  }
  const std::uint8_t* map = channelMap(m->channels);
  while (frames > 0) {
    int n = frames < kBlock ? frames : kBlock;
    mixBlock(m, m->block, n);
    SND_interleave(n, m->channels, map, m->block, output);
    output += static_cast<std::ptrdiff_t>(n) * m->channels;
    frames -= n;
  }
}

// Buses ------------------------------------------------------------------------------

int SND_busOpen(int b, int codec, bool inMemory, const void* data, const void* loopData,
                const SndPitchTrack* pitchTrack, int channels, std::int32_t count, std::int32_t loopStart,
                std::int32_t loopEnd, std::int32_t parameter, int channel, std::int32_t bytes) {
  // Returns 0, -8 for a bus number out of range or a missing mixer, or -7 when no source could be
  // made. A bus still in use is closed first, so its units are freed and its last level fades out.
  SndMixer* m = g_sndMixer;
  if (!m || b < 0 || b >= m->busCount) return -8;
  SndBus* bus = &m->buses[b];
  if (bus->state != 0) SND_busClose(b);
  std::memset(bus, 0, sizeof *bus);
  SndPositionFn position = nullptr;
  SndUnit* source = SND_sourceCreate(inMemory ? data : nullptr, codec, loopData, count, loopStart, loopEnd, parameter,
                                     inMemory ? -1 : b, channel, &position, channels, bytes);
  if (!source) return -7;
  source->order = SND_ORDER_SOURCE;
  source->tag = static_cast<std::uint8_t>(channel);
  SND_chainInsert(&bus->head, source);
  bus->source = source;
  bus->position = position;
  // The pitch shifter is optional: if the heap has no room for it, the voice opens without one and
  // SND_voiceSetPitchShift then has no effect.
  if (pitchTrack && pitchTrack->bytes && pitchTrack->size >= 6) {
    auto* ps = static_cast<SndPitchShift*>(SND_heapAlloc(sizeof(SndPitchShift)));
    if (ps) {
      SND_pitchShiftInit(ps, *pitchTrack);
      ps->header.order = SND_ORDER_PITCHSHIFT;
      ps->header.tag = static_cast<std::uint8_t>(channel);
      SND_chainInsert(&bus->head, &ps->header);
      bus->pitchShift = &ps->header;
    }
  }
  // Open but silent: mixBlock skips the bus until SND_busStart, which leaves time to set gains and
  // filters.
  bus->state = 1;
  return 0;
}

void SND_busStart(int b) {
  SndMixer* m = g_sndMixer;
  if (!m || b < 0 || b >= m->busCount) return;
  SndBus* bus = &m->buses[b];
  if (bus->state == 0) return;
  bus->lastSample = 0.0f;
  bus->gainsChanged = 0;
  // Gains set before the start count as already reached, so the attack of the sound is not
  // softened by a ramp.
  for (int j = 0; j < SND_MAX_OUTPUTS; ++j) bus->current[j] = bus->target[j];
  bus->currentSend = bus->targetSend;
  bus->state = 2;
}

void SND_busClose(int b) {
  SndMixer* m = g_sndMixer;
  if (!m || b < 0 || b >= m->busCount) return;
  SndBus* bus = &m->buses[b];
  // Only a playing bus has been heard, so only then is its last sample, scaled by each current
  // gain, handed to the declick tails that the next block fades out.
  if (bus->state == 2) {
    m->effectsDeclick += bus->lastSample * bus->currentSend;
    for (int j = 0; j < m->channels; ++j) m->declick[j] += bus->lastSample * bus->current[j];
  }
  SndUnit* u = bus->head;
  while (u) {
    // Read before destroyUnit frees the memory that holds the link.
    SndUnit* next = u->input1;
    destroyUnit(u);
    u = next;
  }
  // Marks the bus free and clears the filter and resampler pointers, whose units are now gone.
  std::memset(bus, 0, sizeof *bus);
}

// Only records the target; the next mixBlock ramps to it over 16 frames.
void SND_busSetGain(int b, int output, float gain) {
  SndMixer* m = g_sndMixer;
  if (!m || b < 0 || b >= m->busCount || output < 0 || output >= SND_MAX_OUTPUTS) return;
  m->buses[b].target[output] = gain;
  m->buses[b].gainsChanged = 1;
}

void SND_busSetSend(int b, float gain) {
  SndMixer* m = g_sndMixer;
  if (!m || b < 0 || b >= m->busCount) return;
  m->buses[b].targetSend = gain;
  m->buses[b].gainsChanged = 1;
}

// Chains ---------------------------------------------------------------------------

void SND_chainInsert(SndUnit** head, SndUnit* unit) {
  // Keeps the chain in ascending order from the head, with spare[0] as the link back towards it.
  // Inserting 20 between 10 and 30 gives 10, 20, 30; a unit of equal order goes in ahead of the
  // one already there. Since samples are pulled from the head, a higher order works on the signal
  // earlier.
  SndUnit* prev = nullptr;
  SndUnit* at = *head;
  while (at && at->order < unit->order) {
    prev = at;
    at = at->input1;
  }
  unit->input1 = at;
  unit->spare[0] = prev;
  if (at) at->spare[0] = unit;
  if (prev)
    prev->input1 = unit;
  else
    *head = unit;
}

// Only unlinks; the caller still owns the unit and has to destroy it.
void SND_chainRemove(SndUnit** head, SndUnit* unit) {
  auto* prev = static_cast<SndUnit*>(unit->spare[0]);
  SndUnit* next = unit->input1;
  if (prev)
    prev->input1 = next;
  else if (*head == unit)
    *head = next;
  if (next) next->spare[0] = prev;
  unit->input1 = nullptr;
  unit->spare[0] = nullptr;
}

int SND_chainLink(SndUnit* unit, SndUnit* target, int type, int slot) {
  SndUnit** input = slot == 1 ? &target->input1 : slot == 2 ? &target->input2 : nullptr;
  // An input that is already connected is refused, not replaced.
  if (!input || *input) return -1;
  if (type != 1 && type != 2) return -1;
  *input = unit;
  unit->spare[type - 1] = target;
  target->tag = static_cast<std::uint8_t>(type);
  return 0;
}

// Units of the mixer ------------------------------------------------------------

int SND_output16Process(SndUnit* unit, int count, float* in, std::int16_t* out) {
  // The mixer's own output units have no input, so in already holds the finished accumulator. With
  // an input linked, in is filled from it first, and a result of 0 or less is returned without
  // converting.
  if (unit->input1) {
    int r = unit->input1->process(unit->input1, count, g_sndMixer->scratchA, in, unit->tag);
    if (r <= 0) return r;
  }
  for (int i = 0; i < count; ++i) {
    float v = in[i];
    if (!(v > -32768.0f))  // also NaN
      v = v != v ? 0.0f : -32768.0f;
    else if (v > 32767.0f)
      v = 32767.0f;
    // The clipping above has to come first, because a value outside the 16-bit range would not
    // survive the cast. NaN became 0.
    out[i] = static_cast<std::int16_t>(std::lrintf(v));
  }
  return count;
}

namespace {

int lowPassProcess(SndUnit* u, int count, float* a, float* b, int) {
  auto* lp = reinterpret_cast<SndLowPass*>(u);
  const float* in = a;
  if (u->input1) {
    // The buffers are swapped so that the input's samples land in a, which in points to; the
    // filter then writes from a to b.
    int r = SND_unitPull(u, count, b, a);
    if (r <= 0) return r;
  }
  SND_onePole(&lp->state, count, in, b);
  return count;
}

}  // namespace

void SND_lowPassInit(SndLowPass* unit) {
  SND_unitInitHeader(&unit->header, lowPassProcess);
  unit->state = {0.0f, 1.0f, 0.0f};
}

// Sets up a one-pole filter whose new-sample weight is 2 x cutoff / rate; the previous output gets
// the remainder. Both are scaled by gain, where 256 is 1.0. Cutoff and rate must share one unit,
// since only their ratio counts.
void SND_lowPassSet(SndLowPass* unit, int cutoff, int rate, int gain) {
  float a = rate > 0 ? 2.0f * static_cast<float>(cutoff) / static_cast<float>(rate) : 1.0f;
  unit->state.b = a * static_cast<float>(gain) / 256.0f;
  unit->state.a = (1.0f - a) * static_cast<float>(gain) / 256.0f;
}

// Per-voice unit slots --------------------------------------------------------------

namespace {

// Returns null for a free bus as well as for a bad number, so the per-voice setters below ignore
// voices that are not open.
SndBus* busOf(int voice) {
  SndMixer* m = g_sndMixer;
  if (!m || voice < 0 || voice >= m->busCount) return nullptr;
  SndBus* bus = &m->buses[voice];
  return bus->state != 0 ? bus : nullptr;
}

// Zero-fills the memory without running a constructor, so T must be valid as zero bytes until its
// init function runs. Null when the heap is full.
template <class T>
T* newUnit() {
  auto* u = static_cast<T*>(SND_heapAlloc(sizeof(T)));
  if (u) std::memset(u, 0, sizeof(T));
  return u;
}

void placeUnit(SndBus* bus, SndUnit* u, std::uint16_t order) {
  u->order = order;
  u->tag = bus->source ? bus->source->tag : 0;
  SND_chainInsert(&bus->head, u);
}

// Unlinks before destroying so that the chain never points at freed memory. The slot is passed by
// reference and cleared, so the next setter call builds a new unit.
void dropUnit(SndBus* bus, SndUnit*& slot) {
  if (!slot) return;
  SND_chainRemove(&bus->head, slot);
  destroyUnit(slot);
  slot = nullptr;
}

}  // namespace

// Puts a caller-described unit into an open voice's chain. No bus slot remembers it; SND_busClose
// finds it by walking the chain and frees it there.
SndUnit* SND_unitCreate(int voice, std::intptr_t argument, const SndUnitDescriptor& d) {
  SndBus* bus = busOf(voice);
  if (!bus || d.size < static_cast<std::int32_t>(sizeof(SndUnit))) return nullptr;
  auto* u = static_cast<SndUnit*>(SND_heapAlloc(static_cast<std::uint32_t>(d.size)));
  if (!u) return nullptr;
  std::memset(u, 0, static_cast<std::size_t>(d.size));
  if (d.init) d.init(u, d.user, argument);
  // Set after d.init, so the descriptor's order, process and destroy win over whatever init stored
  // there. The order must be in place before SND_chainInsert reads it.
  u->order = d.order;
  u->process = d.process;
  u->destroy = d.destroy;
  u->tag = 0;
  SND_chainInsert(&bus->head, u);
  return u;
}

void SND_voiceSetResampleRatio(int voice, std::uint32_t ratio) {
  SndBus* bus = busOf(voice);
  if (!bus) return;
  if (!bus->resampler) {
    // Created at the first ratio and then kept until the bus closes. If the heap is full the call
    // has no effect and a later call tries again.
    auto* r = newUnit<SndResampler>();
    if (!r) return;
    SND_resamplerInit(r, g_snd.cpuFlags, g_snd.settings.resamplerQuality >= 50);
    placeUnit(bus, &r->header, SND_ORDER_RESAMPLER);
    bus->resampler = &r->header;
  }
  if (ratio > 0x40000) ratio = 0x40000;
  SND_resamplerSetRatio(reinterpret_cast<SndResampler*>(bus->resampler), ratio);
}

void SND_voiceSetHighPass(int voice, int hz) {
  SndBus* bus = busOf(voice);
  if (!bus) return;
  // A cutoff of 0 or less removes the filter, so a voice without a high-pass does not pay for one.
  if (hz <= 0) return dropUnit(bus, bus->highPass);
  if (!bus->highPass) {
    auto* f = newUnit<SndFir>();
    if (!f) return;
    SND_firInit(f);
    placeUnit(bus, &f->header, SND_ORDER_HIGHPASS);
    bus->highPass = &f->header;
  }
  int rate = g_sndMixer->rate;
  // Keeps hz << 8 within a signed 32-bit integer: 0x7FFFFF becomes 0x7FFFFF00.
  if (hz > 0x7FFFFF) hz = 0x7FFFFF;
  SND_firHighPass(reinterpret_cast<SndFir*>(bus->highPass), hz << 8, rate << 8);
}

void SND_voiceSetPitchShift(int voice, int ratio4096) {
  SndBus* bus = busOf(voice);
  // The shifter is created only by SND_busOpen, so a voice opened without a pitch track ignores
  // the ratio.
  if (bus && bus->pitchShift) SND_pitchShiftSetRatio(reinterpret_cast<SndPitchShift*>(bus->pitchShift), ratio4096);
}

void SND_voiceSetLowPass(int voice, float fraction) {
  SndBus* bus = busOf(voice);
  if (!bus) return;
  // 1.0 or more means no filtering and removes the unit; the negated test sends NaN the same way.
  if (!(fraction < 1.0f)) return dropUnit(bus, bus->lowPass);
  if (fraction < 0.0f) fraction = 0.0f;
  if (!bus->lowPass) {
    auto* lp = newUnit<SndLowPass>();
    if (!lp) return;
    SND_lowPassInit(lp);
    placeUnit(bus, &lp->header, SND_ORDER_LOWPASS);
    bus->lowPass = &lp->header;
  }
  int rate = g_sndMixer->rate;
  // The fraction is relative to half the sample rate, hence 128 against 256. At 44100, 0.25 gives
  // 11025 x 128 against 44100 x 256, and SND_lowPassSet arrives back at a weight of 0.25.
  SND_lowPassSet(reinterpret_cast<SndLowPass*>(bus->lowPass), static_cast<int>(std::lround(fraction * rate)) * 128,
                 rate * 256, 256);
}
