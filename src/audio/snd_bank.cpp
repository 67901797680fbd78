/*
 * Turns a block of bank memory into playing voices. A registered slot keeps only a pointer to the
 * owner's block, and registering, playing and unregistering each parse the patches from it again,
 * so the block must stay readable for as long as the slot is in use. Playing picks the patches
 * whose key and velocity ranges match, turns each into a layer start for the voice code and ties
 * the resulting voices into a group. The slot's busy flag keeps a bank from being played or
 * removed while its patches are still being walked.
 */
#include "audio/snd_bank.h"

#include <algorithm>
#include <cstring>

#include "audio/dsp_adpcm.h"
#include "audio/snd_backend.h"
#include "audio/snd_heap.h"
#include "audio/snd_voice.h"
#include "platform/print.h"
#include "port/addr32.h"

namespace {

SndBankEventFn g_eventHandler = nullptr;

// Reading byte by byte puts no alignment demand on the bank and gives the same value on any host.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

int soundCount(const std::uint8_t* bank) { return bank[6] | bank[7] << 8; }

std::uint32_t bankBytes(const std::uint8_t* bank) { return le32(bank + 8) + le32(bank + 12); }

// The records of sound `sound` (after its four unread bytes) up to the bank's
// end, or false when its table entry is 0 or it lies outside the bank.
bool soundRecords(const std::uint8_t* bank, int sound, SndTagReader* reader) {
  const std::uint64_t size = bankBytes(bank);
  // Sound 2 has its table entry at 20 + 8 = 28; an offset of 100 there puts its records at 28 +
  // 100 + 4 = 132. The sums are 64-bit so that a huge offset cannot wrap round and pass the range
  // tests.
  const std::uint64_t entry = SND_BANK_HEADER_BYTES + 4ull * static_cast<std::uint32_t>(sound);
  if (sound < 0 || sound >= soundCount(bank) || entry + 4 > size) return false;
  const std::uint32_t offset = le32(bank + entry);
  if (offset == 0) return false;
  const std::uint64_t start = entry + offset + 4;
  if (start >= size) {
    PRINT_alert("Sound bank: sound %d lies outside its bank\n", sound);
    return false;
  }
  SND_tagReaderInit(reader, bank + start, static_cast<std::uint32_t>(size - start));
  return true;
}

void offerEvents(const SndPatch& p, int kind) {
  if (!g_eventHandler) return;
  for (int i = 0; i < p.eventCount; ++i) g_eventHandler(kind, p.events[i].data, p.events[i].length);
}

SndBankSlot* slotAt(int index) {
  if (!g_snd.banks || index < 0 || index >= g_snd.settings.bankSlots) return nullptr;
  return &g_snd.banks[index];
}

// A slot that may be played or unregistered.
SndBankSlot* readySlot(int index) {
  // While SND_bankRegister walks the bank, an event handler that tries to play or unregister that
  // slot finds it busy and gets -8.
  SndBankSlot* s = slotAt(index);
  return s && s->bank && !s->busy ? s : nullptr;
}

// The patch's static id: the address where its records begin.
std::int32_t staticId(const SndPatch& p) {
  // Without a static table the id is 0, which the slot functions treat as no id at all.
  return g_snd.staticSlots ? static_cast<std::int32_t>(port::toAddr32(p.start)) : 0;
}

// Calls fn(patch) for every patch of every sound the bank holds.
template <class Fn>
void forEachPatch(const std::uint8_t* bank, Fn fn) {
  for (int s = 0; s < soundCount(bank); ++s) {
    SndTagReader r;
    if (!soundRecords(bank, s, &r)) continue;
    SndPatch p;
    bool more = true;
    while (more) {
      more = SND_parsePatch(&r, &p);
      // A bad record ends this sound before its damaged patch reaches fn; the walk goes on with
      // the next sound.
      if (r.bad) break;
      fn(p);
    }
  }
}

bool isStaticType(std::uint16_t type) {
  return (type & (SND_TYPE_HARDWARE | SND_TYPE_STATIC)) == (SND_TYPE_HARDWARE | SND_TYPE_STATIC);
}

void preload(const std::uint8_t* bank, const SndPatch& p) {
  // Only single-channel patches are candidates for a static buffer.
  if (p.channels != 1 || !g_snd.staticSlots) return;
  const std::uint64_t size = bankBytes(bank);
  if (static_cast<std::uint32_t>(p.dataOffset[0]) >= size) return;
  for (int t = 0; t < g_snd.settings.voiceTypeCount && t < SND_MAX_VOICE_TYPES; ++t) {
    std::uint16_t type = SND_voiceTypeAccept(g_snd.settings.voiceTypes[t], p.voiceType, 1);
    if (!type || !isStaticType(type)) continue;
    std::int32_t id = staticId(p);
    // The slot is reserved before the load so that a full table costs no load. When the load gives
    // no entry the reservation is taken back, so failed loads do not use up the table.
    int slot = SND_hwStaticSlotAdd(id);
    if (slot < 0) return;
    const std::uint8_t* data = bank + p.dataOffset[0];
    const std::uint8_t* loop = p.loopOffset[0] ? data + p.loopOffset[0] : nullptr;
    int entry = SND_hwStaticLoad(p.codec, p.rate, p.count, p.loopStart, p.loopEnd, data, loop);
    if (entry <= 0) {
      SND_hwStaticSlotRemove(id);
    } else {
      g_snd.staticSlots[slot].entry = entry;
    }
  }
}

void unload(const SndPatch& p) {
  std::int32_t id = staticId(p);
  int slot = SND_hwStaticSlotFind(id);
  if (slot < 0) return;
  // Only a positive entry stands for a loaded buffer that has to be released.
  if (g_snd.staticSlots[slot].entry > 0) SND_hwStaticRelease(g_snd.staticSlots[slot].entry);
  SND_hwStaticSlotRemove(id);
}

// The bytes count samples of one channel take at least.
std::uint64_t leastBytes(int codec, std::int32_t count) {
  const std::uint64_t n = static_cast<std::uint32_t>(std::max(count, 0));
  switch (codec) {
    case 8: return 2 * n;
    case 9: return n;
    // Codec 10 is stored in whole frames, so the count is rounded up: one sample past a full frame
    // needs another frame's bytes.
    case 10: return (n + SND_ADPCM_FRAME_SAMPLES - 1) / SND_ADPCM_FRAME_SAMPLES * SND_ADPCM_FRAME_BYTES;
    default: return 0;  // the speech decoder reads no further than the bytes it is given
  }
}

// Fills the channel data of a layer; false when a channel's data does not fit in the bank.
bool channelData(const std::uint8_t* bank, const SndPatch& p, int channels, SndLayerStart* l) {
  const std::uint64_t size = bankBytes(bank);
  for (int c = 0; c < channels; ++c) {
    const std::uint64_t at = static_cast<std::uint32_t>(p.dataOffset[c]);
    // The first test guarantees that size - at cannot go below zero in the second.
    if (at >= size || size - at < leastBytes(p.codec, p.count)) return false;
    l->data[c] = bank + at;
    l->bytes[c] = static_cast<std::int32_t>(std::min<std::uint64_t>(size - at, 0x7FFFFFFF));
    // Every channel's loop offset counts from channel 0's data, not from its own. With data at
    // 1000 and 3000, a loop offset of 2500 for channel 1 gives 3500, which lies in its data and is
    // used; an offset of 0 gives 1000, which lies before it, so the loop falls back to the
    // channel's start at 3000.
    const std::uint64_t loop = static_cast<std::uint32_t>(p.dataOffset[0]) + static_cast<std::uint32_t>(p.loopOffset[c]);
    l->loopData[c] = loop < at + static_cast<std::uint64_t>(l->bytes[c]) && loop >= at ? bank + loop : bank + at;
    l->pitchTrack[c] = p.pitchShift[c];
    l->angleOffset[c] = p.angleOffset[c];
  }
  return true;
}

int clamp127(int v) { return v < 0 ? 0 : v > 127 ? 127 : v; }

// Starts one layer of patch p: the master's handle, or a negative result.
int startLayer(int index, int sound, const std::uint8_t* bank, const SndPatch& p, const SND_PLAYPARAMS& params,
               int sharedOffset) {
  SndLayerStart l;
  const int channels = std::clamp(p.channels, 1, 6);
  // The codec is tested before any voice is started, and -7 tells SND_bankPlay to skip this layer
  // only, while other negative results end the whole sound.
  if (!SND_codecHasSource(p.codec)) {
    PRINT_alert("Sound bank %d: sound %d has a layer of codec %d, which nothing decodes; it is skipped\n", index, sound,
                p.codec);
    return -7;
  }
  if (!channelData(bank, p, channels, &l)) {
    PRINT_alert("Sound bank %d: sound %d has sample data outside its bank\n", index, sound);
    return -8;
  }
  l.type = p.voiceType;
  l.channels = static_cast<std::uint8_t>(channels);
  l.priority = static_cast<std::uint8_t>(std::clamp(p.priority, 0, 255));
  l.sampleRate = static_cast<std::uint16_t>(std::clamp(p.rate, 1, 65535));
  l.codec = static_cast<std::uint8_t>(p.codec);
  l.count = p.count;
  l.loopStart = p.loopStart;
  l.loopEnd = p.loopEnd;
  l.variant = p.variant;
  int pan = p.pan;
  if (p.panSpread) pan += SND_randomSpread(p.panSpread);
  l.panOffset = SND_PAN_TABLE[clamp127(pan)];
  // The bank's keys and tunings are 32-bit fields of outside data: the cents
  // are summed in 64 bits before they are clamped.
  std::int64_t cents = static_cast<std::int64_t>(p.tune) + (static_cast<std::int64_t>(params.key) - p.rootKey) * 100;
  if (sharedOffset) cents += sharedOffset;
  if (p.pitchSpread) cents += SND_randomSpread(p.pitchSpread);
  l.pitchCents = static_cast<std::int16_t>(std::clamp<std::int64_t>(cents, -32768, 32767));
  int volume = p.volume;
  if (p.volumeSpread) volume += SND_randomSpread(p.volumeSpread);
  l.volume = params.volume;
  // Velocity scales the patch volume: velocity 100 with volume 64 gives 6400 / 127 = 50. The
  // random spread is added before the clamp, so it cannot push the patch volume out of 0 to 127.
  l.soundVolume = static_cast<std::uint8_t>(params.velocity * clamp127(volume) / 127);
  l.bend = params.bend;
  l.bendRange = static_cast<std::int16_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(p.bendRange) * 100, -32768, 32767));
  l.envelope = p.envelope;
  l.envelopeCount = static_cast<std::uint8_t>(std::min(p.envelopeCount, 255));
  l.envelopeByte = static_cast<std::uint8_t>(p.envelopeByte);
  l.initialLevel = static_cast<std::int16_t>(clamp127(p.initialLevel));
  l.volumeCurve = p.volumeCurve;
  l.bendCurve = p.bendCurve;
  l.volumeMod = reinterpret_cast<const std::int8_t*>(p.volumeMod.data);
  l.volumeModLength = static_cast<std::uint8_t>(std::min(p.volumeModLength, 255));
  l.pitchMod = reinterpret_cast<const std::int8_t*>(p.pitchMod.data);
  l.pitchModLength = static_cast<std::uint8_t>(std::min(p.pitchModLength, 255));
  l.pitchModDepth = p.pitchModDepth;
  // Start positions are random below the given bound. The tests on this line and the next also
  // keep the modulo from dividing by zero.
  if (p.volumeModStart > 0) l.volumeModStart = static_cast<std::uint8_t>(SND_random() % static_cast<std::uint32_t>(p.volumeModStart));
  if (p.pitchModRandomStart && l.pitchModLength) l.pitchModStart = static_cast<std::uint8_t>(SND_random() % l.pitchModLength);
  l.pitchShiftRatio = static_cast<std::int16_t>(params.pitchShiftRatio);
  l.pitchFactor = params.pitchFactor;
  l.sound = static_cast<std::uint16_t>(sound);
  l.bank = static_cast<std::int16_t>(index);
  l.azimuth = static_cast<std::int16_t>(params.azimuth);
  l.elevation = static_cast<std::int16_t>(params.elevation);
  l.channelVolume = params.channelVolume;
  l.soundSend = static_cast<std::uint8_t>(clamp127(p.send));
  l.send = params.send;
  l.lowPassHz = params.lowPassHz;
  l.highPassHz = params.highPassHz;
  l.staticId = staticId(p);
  return SND_voiceStartLayer(l);
}

}  // namespace

void SND_playParamsDefault(SND_PLAYPARAMS* p) {
  // Fields not named below start at zero, among them azimuth, elevation and the high-pass
  // frequency.
  std::memset(p, 0, sizeof *p);
  p->volume = 127;
  p->bend = 64;
  p->key = 60;
  p->velocity = 127;
  p->channelVolume = 127;
  p->send = 127;
  p->pitchFactor = 4096;
  p->pitchShiftRatio = 4096;
  p->unused2 = 4096;
  p->lowPassHz = 0xFFFF;
}

void SND_bankSetEventHandler(SndBankEventFn handler) { g_eventHandler = handler; }

bool SND_bankTableCreate() {
  // The slot count is read from the settings again at each use, so it must not change while the
  // table exists. A count of 0 succeeds without a table, and registering then answers -9.
  const std::uint32_t n = g_snd.settings.bankSlots;
  if (n == 0) return true;
  g_snd.banks = static_cast<SndBankSlot*>(SND_heapAlloc(n * static_cast<std::uint32_t>(sizeof(SndBankSlot))));
  if (!g_snd.banks) return false;
  // A null bank pointer is what marks a slot free, so the table has to start out zeroed.
  std::memset(g_snd.banks, 0, n * sizeof(SndBankSlot));
  return true;
}

void SND_bankTableFree() {
  if (!g_snd.banks) return;
  // Unregistering stops voices and offers events only while the library still counts as
  // initialised, so the table has to be freed before that flag is cleared.
  SND_bankUnregister(-1);
  SND_heapFree(g_snd.banks);
  g_snd.banks = nullptr;
}

int SND_bankRegister(int* outIndex, const void* bank) {
  if (!g_snd.initialised) return -10;
  int index = -1;
  for (int i = 0; i < g_snd.settings.bankSlots && g_snd.banks && index < 0; ++i)
    if (!g_snd.banks[i].bank) index = i;
  if (index < 0) return -9;
  *outIndex = index;
  SndBankSlot& slot = g_snd.banks[index];
  slot.bank = static_cast<const std::uint8_t*>(bank);
  // The flag must be up before the walk, since the handler is called from inside it. A damaged
  // sound is left out of the walk but does not make the registration fail.
  slot.busy = 1;
  forEachPatch(slot.bank, [&](const SndPatch& p) {
    preload(slot.bank, p);
    offerEvents(p, 0);
  });
  slot.busy = 0;
  return 8;
}

int SND_bankUnregister(int index) {
  if (index == -1) {
    // Busy slots are passed over, so a handler that calls this during a registration does not
    // remove the bank being walked.
    for (int i = 0; g_snd.banks && i < g_snd.settings.bankSlots; ++i)
      if (g_snd.banks[i].bank && !g_snd.banks[i].busy) SND_bankUnregister(i);
    return 0;
  }
  if (!g_snd.initialised) return -10;
  SndBankSlot* slot = readySlot(index);
  if (!slot) return -8;
  // Voices are stopped first because they play from the bank's memory. The walk that follows
  // parses the bank once more, so its memory must still be intact and the slot is cleared last.
  for (int i = 0; i < g_snd.voiceCount; ++i) {
    const SndVoice& v = g_snd.voices[i];
    if (v.state == 1 && v.handle >= 0 && v.bank == index) SND_voiceStop(v.handle);
  }
  forEachPatch(slot->bank, [](const SndPatch& p) {
    unload(p);
    offerEvents(p, 2);
  });
  *slot = {};
  return 0;
}

int SND_bankPlay(int index, int sound, const SND_PLAYPARAMS* params) {
  if (!g_snd.initialised) return -10;
  SndBankSlot* slot = readySlot(index);
  SndTagReader r;
  if (!slot || !params || !soundRecords(slot->bank, sound, &r)) return -8;
  const std::uint8_t group = SND_voiceNextGroupId();
  int started[SND_MAX_VOICES];
  int count = 0;
  int shared = 0;
  bool skipped = false;
  auto fail = [&](int result) {
    // A sound starts as a whole or not at all: when a layer fails for a reason other than its
    // codec, the layers already started are stopped.
    for (int i = 0; i < count; ++i) SND_voiceStop(started[i]);
    return result;
  };
  bool more = true;
  for (int layer = 0; more; ++layer) {
    SndPatch p;
    more = SND_parsePatch(&r, &p);
    if (r.bad) return fail(-8);
    // The shared offset comes from the first patch, and it is drawn before the range test so that
    // it holds for the later layers even when the first one does not match.
    if (layer == 0 && p.sharedPitchSpread) shared = SND_randomSpread(p.sharedPitchSpread);
    // Both ends of the ranges are inclusive. With key ranges 0 to 59 and 60 to 127, key 60 starts
    // only the second patch.
    if (params->velocity < p.velocityLow || params->velocity > p.velocityHigh || params->key < p.keyLow ||
        params->key > p.keyHigh)
      continue;
    int h = startLayer(index, sound, slot->bank, p, *params, shared);
    if (h == -7) {  // a codec without a source: that layer is skipped
      skipped = true;
      continue;
    }
    if (h < 0) return fail(h);
    if (count < SND_MAX_VOICES) started[count++] = h;
    offerEvents(p, 1);
  }
  // When nothing started, -7 means that at least one matching layer had no decoder, and -9 that no
  // patch matched the key and velocity.
  if (count == 0) return skipped ? -7 : -9;
  int live[SND_MAX_VOICES];
  int n = 0;
  // A handle started earlier in this loop may no longer be valid by now, for instance when a later
  // layer took over its voice, so only handles that still resolve are grouped.
  for (int i = 0; i < count; ++i)
    if (SND_voiceIndex(started[i]) >= 0) live[n++] = started[i];
  for (int i = 0; i < n; ++i) {
    // The low byte of a handle is the voice's index. If two of three layers survive, both get the
    // group id and the later one leads; a sole survivor gets group 0 and no leader mark.
    SndVoice& v = g_snd.voices[live[i] & 0xFF];
    v.groupId = n > 1 ? group : 0;
    v.groupLeader = n > 1 && i == n - 1 ? 1 : 0;
  }
  return started[count - 1];
}

int SND_bankSize(int index) {
  if (!g_snd.initialised) return -10;
  SndBankSlot* slot = readySlot(index);
  if (!slot) return -8;
  return static_cast<int>(bankBytes(slot->bank));
}

int SND_bankMove(void* newAddress, int index) {
  if (!g_snd.initialised) return -10;
  SndBankSlot* slot = readySlot(index);
  if (!slot || !newAddress) return -8;
  // The bank holds offsets only, so it works at the new address without being patched, and memmove
  // allows the old and new blocks to overlap.
  std::memmove(newAddress, slot->bank, bankBytes(slot->bank));
  slot->bank = static_cast<const std::uint8_t*>(newAddress);
  return 0;
}
