/*
 * Drives the sound voices of effect-module nodes: on each tick a node's gate starts, holds,
 * silences or stops either a sample voice or a voice from a shared pool of streams.
 * SFXMOD_voiceStep compares the gate with the stored state and calls start, stop, release or
 * regate through a table chosen by the sound's kind, then polls a gated voice to pass on changed
 * inputs and notice its end. Starting a stream only fills in a pool record; streamService, run by
 * the library, later queues the file sections. The pool must be set up before streams can start,
 * and a node that loses its pool voice finds out through its outdated handle.
 */
#include "audio/sfxmod_voice.h"

#include <cmath>

#include "audio/sfxmod_bytes.h"
#include "audio/sfxmod_module.h"
#include "audio/snd.h"
#include "audio/snd_bank.h"
#include "audio/snd_stream.h"
#include "audio/snd_voice.h"

using namespace sfx;

namespace {

constexpr std::uint32_t kRecord = 96;
constexpr int kChunkNodes = 3;
constexpr int kRingSlots = 45;
// Indexed by input number, 0 to 8, in the unclamped units of the slots. A new pool record lists
// these as already applied, so they have to agree with the parameters its stream is created with,
// including a send of 0.
constexpr std::int32_t kDefaults[9] = {4096, 4096, 0x7FFF, 0, 0, 0, 0xFFFF, 0, 0x7FFF};

// The block holds the 96-byte records first, then an equal share of stream memory for each voice.
// A null block means there is no pool. The two heads are plain 4-byte words because the list
// helpers work on 32-bit addresses in memory.
struct Pool {
  std::uint8_t* block = nullptr;
  int voices = 0;
  std::uint32_t freeList = 0, busyList = 0;  // list heads (addresses of records)
  std::uint8_t freeHead[4] = {}, busyHead[4] = {};
} g;

// Input 3 wraps instead of clamping, since it is an angle: -1 becomes 65535, while -1 on input 0
// becomes 0. The volume-like inputs 2, 5 and 8 stop at 0x7FFF, so the later shift by 8 gives 0 to
// 127.
std::int32_t clampInput(int index, std::int32_t v) {
  auto clamp = [](std::int32_t x, std::int32_t lo, std::int32_t hi) { return x < lo ? lo : x > hi ? hi : x; };
  switch (index) {
    case 2: case 5: case 8: return clamp(v, 0, 0x7FFF);
    case 3: return static_cast<std::uint16_t>(v);
    case 4: return clamp(v, -0x4000, 0x3FFF);
    default: return clamp(v, 0, 0xFFFF);
  }
}

int slots(const std::uint8_t* node) { return node[0x0E]; }
std::uint8_t* slot(std::uint8_t* node, int i) { return node + 0x1C + 12 * i; }
bool timing(const std::uint8_t* node) { return node[0x0F] == 1; }
// The optional timing pair follows the last 12-byte slot, so its place depends on the slot count:
// with 2 slots it starts at 0x1C + 24 = 0x34. The first word is milliseconds left, the second
// milliseconds played.
std::uint8_t* timingAt(std::uint8_t* node) { return node + 0x1C + 12 * slots(node); }
std::int32_t handleOf(const std::uint8_t* node) { return rds32(node + 8); }
std::int8_t kindOf(const std::uint8_t* node) { return static_cast<std::int8_t>(node[0x10]); }

// Kind 0xFF reads back as -1, which the rest of the code takes as having no live voice. The handle
// is left in place, so test the kind before using it.
void markIdle(std::uint8_t* node) {
  node[0x10] = 0xFF;
  if (timing(node)) {
    wr32(timingAt(node), 0);
    wr32(timingAt(node) + 4, 0);
  }
}

// Sample voices ------------------------------------------------------------

void sampleSet(int handle, int index, std::int32_t v) {
  const int idx = SND_voiceIndex(handle);
  if (idx < 0) return;
  const SndVoice& voice = g_snd.voices[idx];
  switch (index) {
    case 0: SND_voiceSetPitch(handle, v); break;
    case 1: SND_voiceChangePitchShift(handle, v); break;
    case 2: SND_voiceSetVolume(handle, v >> 8); break;
    // Azimuth and elevation are set by one call, so the half that did not change is taken from the
    // live voice.
    case 3: SND_voiceSetPan(handle, static_cast<std::int16_t>(v), voice.elevation); break;
    case 4: SND_voiceSetPan(handle, voice.azimuth, v); break;
    case 5: SND_voiceSetSend(handle, 0, v >> 8); break;
    case 6: SND_voiceChangeLowPass(handle, v); break;
    case 7: SND_voiceChangeHighPass(handle, v); break;
    default: SND_voiceSetChannelVolume(handle, v >> 8);
  }
}

void paramsInto(SND_PLAYPARAMS* p, int index, std::int32_t v) {
  switch (index) {
    case 0: p->pitchFactor = static_cast<std::uint16_t>(v); break;
    case 1: p->pitchShiftRatio = static_cast<std::uint16_t>(v); break;
    case 2: p->volume = static_cast<std::uint8_t>(v >> 8); break;
    case 3: p->azimuth = static_cast<std::uint16_t>(v); break;
    case 4: p->elevation = static_cast<std::uint16_t>(v); break;
    case 5: p->send = static_cast<std::uint8_t>(v >> 8); break;
    case 6: p->lowPassHz = static_cast<std::uint16_t>(v); break;
    case 7: p->highPassHz = static_cast<std::uint16_t>(v); break;
    default: p->channelVolume = static_cast<std::uint8_t>(v >> 8);
  }
}

// All inputs go into the play parameters before the voice starts, so it never sounds with defaults
// first. Each slot's input is also noted as applied, which keeps the first poll from sending it
// again.
int sampleStart(std::uint8_t* node, const std::uint8_t* entry) {
  SND_PLAYPARAMS p;
  SND_playParamsDefault(&p);
  p.send = 0;
  for (int i = 0; i < slots(node); ++i) {
    std::uint8_t* s = slot(node, i);
    if (s[0] > 8) continue;
    const std::int32_t in = rds32(s + 8);
    paramsInto(&p, s[0], clampInput(s[0], in));
    wr32(s + 4, static_cast<std::uint32_t>(in));
  }
  const std::uint8_t* resident = at(rd32(node));
  return SND_bankPlay(rds32(resident + 0x40), static_cast<int>(rd32(entry + 4)), &p);
}

void sampleStop(std::uint8_t* node) { SND_voiceStop(handleOf(node)); }
// The voice is silenced but not stopped, so its handle stays valid and regating can bring it back.
void sampleRelease(int handle) {
  SND_voiceSetVolume(handle, 0);
  SND_voiceSetPitch(handle, 0);
}

// The pitch and volume slots' inputs (stored as applied), or the defaults.
void pitchAndVolume(std::uint8_t* node, std::int32_t* pitch, std::int32_t* volume) {
  *pitch = 4096;
  *volume = 0x7FFF;
  // Slots for other inputs are passed over and keep their pending changes for the next poll. If
  // two slots carry the same input, the later one wins.
  for (int i = 0; i < slots(node); ++i) {
    std::uint8_t* s = slot(node, i);
    if (s[0] != 0 && s[0] != 2) continue;
    const std::int32_t in = rds32(s + 8);
    (s[0] == 0 ? *pitch : *volume) = in;
    wr32(s + 4, static_cast<std::uint32_t>(in));
  }
  *pitch = clampInput(0, *pitch);
  *volume = clampInput(2, *volume);
}

// Pitch and volume are sent even if the inputs have not moved: release zeroed them without
// touching the applied words, so the change test in applyChanged would not restore them.
void sampleRegate(std::uint8_t* node) {
  const int handle = handleOf(node);
  if (SND_voiceIndex(handle) < 0) return;
  std::int32_t pitch, volume;
  pitchAndVolume(node, &pitch, &volume);
  SND_voiceSetPitch(handle, pitch);
  SND_voiceSetVolume(handle, volume >> 8);
}

// Applies every slot whose input changed through set(index, value).
template <class F>
void applyChanged(std::uint8_t* node, F set) {
  for (int i = 0; i < slots(node); ++i) {
    std::uint8_t* s = slot(node, i);
    const std::int32_t in = rds32(s + 8);
    // The raw input is compared and stored, not the clamped value. An input held at 70000 is
    // therefore sent once as 65535 and not again on every tick.
    if (in == rds32(s + 4) || s[0] > 8) continue;
    set(s[0], clampInput(s[0], in));
    wr32(s + 4, static_cast<std::uint32_t>(in));
  }
}

// Returns 1 while the voice lives, or 0 after marking the node idle once its handle no longer
// resolves.
int samplePoll(std::uint8_t* node) {
  const int handle = handleOf(node);
  const int idx = SND_voiceIndex(handle);
  if (idx < 0) {
    markIdle(node);
    return 0;
  }
  applyChanged(node, [&](int index, std::int32_t v) { sampleSet(handle, index, v); });
  if (timing(node)) {
    const SndVoice& v = g_snd.voices[idx];
    // Milliseconds per sample. At 22050 Hz, 11025 samples played give 500 ms; with a data length
    // of 44100 the 33075 left give 1500 ms. A looping voice reports 0 left.
    const float f = v.sampleRate ? 1000.0f / static_cast<float>(v.sampleRate) : 0.0f;
    const std::int32_t played = SND_voiceQueryStatus(handle);
    const std::int32_t p = played < 0 ? 0 : played;
    wr32(timingAt(node) + 4, static_cast<std::uint32_t>(std::nearbyint(static_cast<float>(p) * f)));
    const std::uint32_t left = static_cast<std::uint32_t>(v.dataLength) - static_cast<std::uint32_t>(p);
    wr32(timingAt(node), v.loopValue > 0 ? 0u : static_cast<std::uint32_t>(std::nearbyint(static_cast<float>(left) * f)));
  }
  return 1;
}

// Stream voices ------------------------------------------------------------

std::uint8_t* record(int i) { return g.block + kRecord * static_cast<std::uint32_t>(i); }
// The low 7 bits of a handle pick the record and the whole handle must match. If record 5 has
// moved from handle 133 to 261, the old 133 still selects record 5 but yields null.
std::uint8_t* voiceOf(std::int32_t handle) {
  if (!g.block || handle < 0) return nullptr;
  const int i = handle & 0x7F;
  if (i >= g.voices) return nullptr;
  std::uint8_t* v = record(i);
  return rds32(v + 8) == handle ? v : nullptr;
}
int streamOf(const std::uint8_t* v) { return rds32(v + 0x18); }

// The record keeps the last value sent for each input at 0x30. Pan needs both angles in one call,
// so the other one comes from there.
void streamSet(std::uint8_t* v, int index, std::int32_t value) {
  const int s = streamOf(v);
  const auto applied = [&](int i) { return rds32(v + 0x30 + 4 * i); };
  switch (index) {
    case 0: SND_streamSetPitch(s, value); break;
    case 1: SND_streamSetPitchShift(s, value); break;
    case 2: SND_streamSetVolumeNow(s, value >> 8); break;
    case 3: SND_streamSetPan(s, value, applied(4)); break;
    case 4: SND_streamSetPan(s, applied(3), value); break;
    case 5: SND_streamSetSend(s, 0, value >> 8); break;
    case 6: SND_streamSetLowPass(s, value); break;
    case 7: SND_streamSetHighPass(s, value); break;
    default: SND_streamSetChannelVolume(s, value >> 8);
  }
  wr32(v + 0x30 + 4 * index, static_cast<std::uint32_t>(value));
}

void toFree(std::uint8_t* v) {
  listUnlink(g.busyHead, v);
  listPush(g.freeHead, v);
}

// Needs a stream file in the module, checked before a pool voice is taken so that failure costs
// nothing. Nothing is queued here: clearing the started flag at 0x14 and filling in entry, name
// and base offset lets streamService do it.
int streamStart(std::uint8_t* node, const std::uint8_t* entry) {
  const std::uint8_t* resident = at(rd32(node));
  if (!rd32(resident + 0x48)) return SND_ERR_HANDLE;  // the module has no stream file
  const int h = SFXMOD_allocStreamVoice(entry[1]);
  if (h < 0) return h;
  std::uint8_t* v = voiceOf(h);
  wr32(v + 0x24, addr(entry));
  wr32(v + 0x28, rd32(resident + 0x48));
  wr32(v + 0x2C, rd32(resident + 0x4C));
  v[0x14] = 0;
  std::int32_t want[9];
  for (int i = 0; i < 9; ++i) want[i] = kDefaults[i];
  for (int i = 0; i < slots(node); ++i) {
    std::uint8_t* s = slot(node, i);
    if (s[0] > 8) continue;
    want[s[0]] = clampInput(s[0], rds32(s + 8));
    wr32(s + 4, rd32(s + 8));
  }
  // The stream outlives the sounds played on it, so inputs without a slot must return to their
  // defaults. Only values that differ from those last recorded for this stream are sent.
  for (int i = 0; i < 9; ++i)
    if (want[i] != rds32(v + 0x30 + 4 * i)) streamSet(v, i, want[i]);
  if (timing(node)) {
    wr32(timingAt(node), 0x7FFFFFFF);
    wr32(timingAt(node) + 4, 0);
  }
  return h;
}

void streamRegate(std::uint8_t* node) {
  std::uint8_t* v = voiceOf(handleOf(node));
  if (!v) return;
  std::int32_t pitch, volume;
  pitchAndVolume(node, &pitch, &volume);
  SND_streamSetPitch(streamOf(v), pitch);
  SND_streamSetVolumeNow(streamOf(v), volume >> 8);
}

void streamStop(std::uint8_t* node) {
  std::uint8_t* v = voiceOf(handleOf(node));
  if (!v) return;
  SND_streamStop(streamOf(v));
  toFree(v);
  // A released stream still has zero pitch and volume, which the record at 0x30 does not show, so
  // a later start could skip them as unchanged. Restoring works after toFree because the handle
  // changes only when the voice is next allocated.
  if (static_cast<std::int8_t>(node[0x0C]) == 2) streamRegate(node);
}

void streamRelease(int handle) {
  std::uint8_t* v = voiceOf(handle);
  if (!v) return;
  SND_streamSetVolumeNow(streamOf(v), 0);
  SND_streamSetPitch(streamOf(v), 0);
}

// Returns 0 and idles the node when the voice was taken by another node or its one-shot section
// has ended. The started flag has to be set before the end counts, because a stream the service
// has not reached yet also has nothing queued.
int streamPoll(std::uint8_t* node) {
  std::uint8_t* v = voiceOf(handleOf(node));
  if (!v) {
    markIdle(node);
    return 0;
  }
  const std::uint8_t* entry = at(rd32(v + 0x24));
  SND_STREAMSTATUS st{};
  SND_streamStatus(streamOf(v), &st);
  // A section played once has finished when nothing is left playing on its stream.
  SND_STREAMPOS first{};
  const bool finished = st.queued == 0 || (SND_streamPosition(st.firstChunk, &first) == 0 && first.state == 3);
  if (v[0x14] && entry[0] == 1 && finished) {
    toFree(v);
    markIdle(node);
    return 0;
  }
  applyChanged(node, [&](int index, std::int32_t value) { streamSet(v, index, value); });
  if (timing(node)) {
    std::uint8_t* t = timingAt(node);
    SND_STREAMPOS pos{};
    if (!v[0x14]) {
      wr32(t, 0x7FFFFFFF);
      wr32(t + 4, 0);
    } else if (st.queued && SND_streamPosition(st.firstChunk, &pos) == 0 && pos.state == 2) {
      // While the opening section plays, its full length is saved so that played time can run on
      // into the loop. After an 800 ms opening, 200 ms into the first queued loop pass reads as
      // 1000 ms played. One-shot sounds have no opening chunk and an offset of 0.
      if (st.firstChunk == rds32(v + 0x1C)) {
        wr32(v + 0x20, static_cast<std::uint32_t>(pos.playedMs + pos.leftMs));
        wr32(t + 4, static_cast<std::uint32_t>(pos.playedMs));
      } else {
        wr32(t, static_cast<std::uint32_t>(pos.leftMs));
        wr32(t + 4, static_cast<std::uint32_t>(pos.playedMs + rds32(v + 0x20)));
      }
    }
  }
  return 1;
}

// The service: queues every new voice's sections, and the loop section of
// looping voices whenever a chunk node is free.
void streamService() {
  if (!g.block) return;
  SND_lock();
  SND_moduleHoldTicks(true);
  for (std::uint32_t n = rd32(g.busyHead); n;) {
    std::uint8_t* v = at(n);
    n = rd32(v);
    const std::uint8_t* entry = at(rd32(v + 0x24));
    // A voice is busy from allocation on, but these words stay 0 until streamStart fills them in.
    if (!rd32(v + 0x24) || !rd32(v + 0x28)) continue;  // taken without a sound to play
    const char* name = reinterpret_cast<const char*>(at(rd32(v + 0x28)));
    const std::int32_t base = rds32(v + 0x2C);
    if (!v[0x14]) {
      wr32(v + 0x1C, 0xFFFFFFFFu);
      wr32(v + 0x20, 0);
      // Type 2 entries hold an opening section at entry + 4 and a loop section at entry + 8. The
      // opening chunk's number is kept so the poll can tell the two apart.
      const int chunk = SND_streamPlayFile(streamOf(v), entry[0] == 2 ? 1000 : 0, name, base + rds32(entry + 4));
      if (entry[0] == 2) wr32(v + 0x1C, static_cast<std::uint32_t>(chunk));
      v[0x14] = 1;
    } else if (entry[0] == 2) {
      SND_STREAMSTATUS st{};
      SND_streamStatus(streamOf(v), &st);
      // At most one loop section is added per voice on each run, and only below the 3 chunk nodes
      // the stream was created with.
      if (st.queued < kChunkNodes) SND_streamPlayFile(streamOf(v), 0, name, base + rds32(entry + 8));
    }
  }
  SND_moduleHoldTicks(false);
  SND_unlock();
}

void shutdownHook() { SFXMOD_shutdownStreamPool(); }

using StartFn = int (*)(std::uint8_t*, const std::uint8_t*);
using NodeFn = void (*)(std::uint8_t*);
using HandleFn = void (*)(int);
using PollFn = int (*)(std::uint8_t*);
struct Kind {
  StartFn start;
  NodeFn stop;
  HandleFn release;
  NodeFn regate;
  PollFn poll;
};
// Kinds 1 and 2 share the stream functions; whether the sound loops is read from the entry's type
// byte by the poll and the service.
const Kind kKinds[3] = {{sampleStart, sampleStop, sampleRelease, sampleRegate, samplePoll},
                        {streamStart, streamStop, streamRelease, streamRegate, streamPoll},
                        {streamStart, streamStop, streamRelease, streamRegate, streamPoll}};

const Kind& kindFor(std::int8_t k) { return kKinds[k >= 0 && k <= 2 ? k : 0]; }

}  // namespace

// Gate 0 stops, 1 plays and 2 silences while keeping the voice. Returns 0 when no voice is live,
// otherwise the clamped gate. Only gate 1 polls, so a voice that ends under gate 2 is noticed when
// the gate returns to 1.
std::int32_t SFXMOD_voiceStep(std::uint8_t* node) {
  std::int32_t gate = rds32(node + 0x18);
  gate = gate < 0 ? 0 : gate > 2 ? 2 : gate;
  const std::int8_t state = static_cast<std::int8_t>(node[0x0C]);
  const std::int8_t kind = kindOf(node);
  if (gate != state) {
    if (gate == 0) {
      if (kind >= 0) kindFor(kind).stop(node);
      markIdle(node);
    } else if (gate == 1) {
      if (kind >= 0) {
        kindFor(kind).regate(node);
      } else if (!(state == 2 && static_cast<std::int8_t>(node[0x0D]) == 1)) {
        // Reached only for a fresh start. Going 1, 2, 1 after the sound has ended does not replay
        // it; the gate has to pass through 0 first, whereas 0, 2, 1 does start it.
        const std::uint8_t* list = at(rd32(node + 4));
        const std::int32_t count = rds32(list);
        std::int32_t sel = rds32(node + 0x14);
        sel = sel < 0 ? 0 : sel > count - 1 ? count - 1 : sel;
        const std::uint8_t* entry = list + 4 + 12 * sel;
        const std::int8_t k = static_cast<std::int8_t>(entry[0] <= 2 ? entry[0] : 0);
        node[0x10] = static_cast<std::uint8_t>(k);
        const int h = kindFor(k).start(node, entry);
        wr32(node + 8, static_cast<std::uint32_t>(h));
        // The state still becomes 1 below, so a failed start is not retried on each tick while the
        // gate is held.
        if (h < 0) markIdle(node);
      }
    } else if (kind >= 0) {
      kindFor(kind).release(handleOf(node));
    }
    // Written after the handlers have run, because streamStop reads the old state to see whether
    // the voice was released.
    node[0x0D] = static_cast<std::uint8_t>(state);
    node[0x0C] = static_cast<std::uint8_t>(gate);
  }
  const std::int8_t now = kindOf(node);
  const std::int32_t result = gate == 1 && now >= 0 ? kindFor(now).poll(node) : gate;
  return kindOf(node) < 0 ? 0 : result;
}

// Leaves the gate state alone, so a node whose gate stays at 1 does not start again by itself.
void SFXMOD_voiceStopNode(std::uint8_t* node) {
  const std::int8_t kind = kindOf(node);
  if (kind >= 0) kindFor(kind).stop(node);
  markIdle(node);
}

int SFXMOD_initStreamPool(void* block, std::uint32_t bytes, int voices) {
  if (!SND_isInitialised()) return SND_ERR_NOT_INITIALISED;
  // Any earlier pool is gone even if the arguments are then refused.
  SFXMOD_shutdownStreamPool();
  if (voices < 1 || voices > 127 || bytes < kRecord * static_cast<std::uint32_t>(voices)) return SND_ERR_FAILED;
  SND_setRuntimeShutdownHook(shutdownHook);
  SND_lock();
  g.block = static_cast<std::uint8_t*>(block);
  port::toAddr32(g.block + bytes);
  g.voices = voices;
  wr32(g.freeHead, 0);
  wr32(g.busyHead, 0);
  // With 40010 bytes and 4 voices, 384 bytes go to records, and 39626 / 4 = 9906 rounds down to
  // 9904 per voice to keep shares a multiple of 4.
  const std::uint32_t share = ((bytes - kRecord * static_cast<std::uint32_t>(voices)) / voices) & ~3u;
  SND_PLAYPARAMS p;
  SND_playParamsDefault(&p);
  p.send = 0;
  for (int i = voices - 1; i >= 0; --i) {
    std::uint8_t* v = record(i);
    for (std::uint32_t b = 0; b < kRecord; ++b) v[b] = 0;
    listPush(g.freeHead, v);
    std::uint8_t* memory = g.block + kRecord * voices + share * static_cast<std::uint32_t>(i);
    wr32(v + 0x18, static_cast<std::uint32_t>(
                       SND_streamCreateDefault(&p, kChunkNodes, kRingSlots, memory, static_cast<int>(share))));
    for (int k = 0; k < 9; ++k) wr32(v + 0x30 + 4 * k, static_cast<std::uint32_t>(kDefaults[k]));
    // The first handle is the bare index; each allocation adds 128, which is why a pool is limited
    // to 127 voices.
    wr32(v + 8, static_cast<std::uint32_t>(i));
  }
  SND_addService(streamService);
  SND_unlock();
  // The bytes each share has beyond what a stream needs; a negative result means the shares are
  // too small.
  return static_cast<int>(share) - SND_streamBufferSize(kChunkNodes, kRingSlots);
}

// The service is removed under the lock before the block is dropped, since it walks the records.
// Calling this without a pool returns 0.
int SFXMOD_shutdownStreamPool() {
  if (!SND_isInitialised()) return SND_ERR_NOT_INITIALISED;
  if (!g.block) return 0;
  SND_lock();
  SND_removeService(streamService);
  for (int i = 0; i < g.voices; ++i)
    if (streamOf(record(i)) >= 0) SND_streamDestroy(streamOf(record(i)));
  wr32(g.freeHead, 0);
  wr32(g.busyHead, 0);
  g.block = nullptr;
  g.voices = 0;
  SND_unlock();
  return 0;
}

// Takes a free voice, or else a busy one of strictly lower priority: the lowest first, then the
// one allocated earliest. With busy voices at priority 3, 1 (tick 50) and 1 (tick 20), a request
// at 2 takes the last, while a request at 1 gets nothing.
int SFXMOD_allocStreamVoice(int priority) {
  if (!g.block) return SND_ERR_NOTHING_FREE;
  std::uint8_t* v = nullptr;
  if (std::uint32_t f = rd32(g.freeHead)) {
    v = at(f);
    listUnlink(g.freeHead, v);
    listPush(g.busyHead, v);
  } else {
    for (std::uint32_t n = rd32(g.busyHead); n; n = rd32(at(n))) {
      std::uint8_t* b = at(n);
      if (rds32(b + 0x0C) >= priority) continue;
      if (!v || rds32(b + 0x0C) < rds32(v + 0x0C) ||
          (rds32(b + 0x0C) == rds32(v + 0x0C) && rd32(b + 0x10) < rd32(v + 0x10)))
        v = b;
    }
    if (!v) return SND_ERR_NOTHING_FREE;
    SND_streamStop(streamOf(v));
  }
  // Adding 128 keeps the index bits and makes the previous owner's handle outdated. The mask keeps
  // the handle positive, as negative values mean errors.
  const std::uint32_t h = (rd32(v + 8) & 0x3FFFFFFFu) + 128;
  wr32(v + 8, h);
  wr32(v + 0x0C, static_cast<std::uint32_t>(priority));
  wr32(v + 0x10, g_snd.tickCounter);
  v[0x14] = 0;
  // Cleared so the service passes over the voice, and does not replay the last owner's sound,
  // until a new one is filled in.
  wr32(v + 0x24, 0);
  wr32(v + 0x28, 0);
  return static_cast<int>(h);
}

int SFXMOD_streamOfVoice(int index) { return g.block && index >= 0 && index < g.voices ? streamOf(record(index)) : -1; }
