/*
 * Binds a voice to whatever produces its sound through a table of function pointers; here the
 * producer is one mixer bus per channel. SND_voiceStartBackEnd fills the table and the software
 * object in the lead voice's record, opens the buses, sets them up through that same table and
 * then starts them. Later changes arrive by SND_backEndCall, which hands the chosen function the
 * object stored beside the table, so the lead voice's record speaks for all its channels. The
 * static id table is separate from this path and uses id 0 as the mark of a free slot.
 */
#include "audio/snd_backend.h"

#include <cmath>
#include <cstring>

#include "audio/snd_voice.h"

namespace {

SndSoftwareObject* sw(void* arg) { return static_cast<SndSoftwareObject*>(arg); }

// The count and the bus numbers are taken into locals first, so the loop no longer reads the
// object once the first voice has been freed.
int swStop(void* arg, int, int) {
  SndSoftwareObject* o = sw(arg);
  int n = o->channels;
  std::int16_t voices[6];
  std::memcpy(voices, o->voice, sizeof voices);
  for (int i = 0; i < n; ++i) {
    SND_busClose(voices[i]);
    SND_voiceFree(voices[i]);
  }
  return 0;
}

int swPitch(void* arg, int factor, int) {
  SndSoftwareObject* o = sw(arg);
  // At 44100 Hz output a 22050 Hz sound has rateFactor 8, so factor 4096 gives 32768, where equal
  // rates would give 65536. The result is held within 0 to 0x40000 before the cast, because
  // converting a negative or too large double to an unsigned integer is undefined.
  double r = std::nearbyint(static_cast<double>(factor) * static_cast<double>(o->rateFactor));
  auto ratio = static_cast<std::uint32_t>(r < 0 ? 0 : r > 0x40000 ? 0x40000 : r);
  for (int i = 0; i < o->channels; ++i) SND_voiceSetResampleRatio(o->voice[i], ratio);
  return 0;
}

// Each channel's gains go into the record of its own voice; they are applied once, through the
// lead voice, after all of them are written.
int swPan(void* arg, int azimuth, int) {
  SndSoftwareObject* o = sw(arg);
  for (int i = 0; i < o->channels; ++i)
    SND_speakerGainsFor(o->channels, i, o->angle[i], azimuth, g_snd.backEnds[o->voice[i]].speakerGains);
  SND_voiceApplyGains(o->voice[0]);
  return 0;
}

int swSend(void* arg, int level, int) {
  SndSoftwareObject* o = sw(arg);
  // The gain is read at the moment of the call, so a send already set does not follow a later gain
  // change by itself. Level 32767 at gain 0.5 sends 0.5.
  float gain = g_snd.voices[o->voice[0]].gain;
  for (int i = 0; i < o->channels; ++i)
    SND_busSetSend(o->voice[i], static_cast<float>(level) * gain / 32767.0f);
  return 0;
}

int swLowPass(void* arg, int hz, int) {
  SndSoftwareObject* o = sw(arg);
  float half = static_cast<float>(g_snd.settings.outputRate) / 2.0f;
  // The filter takes its cutoff as a fraction of half the output rate: 11025 Hz at 44100 Hz output
  // becomes 0.5. The high-pass below takes plain Hz instead.
  for (int i = 0; i < o->channels; ++i) SND_voiceSetLowPass(o->voice[i], static_cast<float>(hz) / half);
  return 0;
}

int swHighPass(void* arg, int hz, int) {
  SndSoftwareObject* o = sw(arg);
  for (int i = 0; i < o->channels; ++i) SND_voiceSetHighPass(o->voice[i], hz);
  return 0;
}

int swPitchShift(void* arg, int ratio, int) {
  SndSoftwareObject* o = sw(arg);
  for (int i = 0; i < o->channels; ++i) SND_voiceSetPitchShift(o->voice[i], ratio);
  return 0;
}

int swStatus(void* arg, int, int) {
  SndSoftwareObject* o = sw(arg);
  SndMixer* m = g_sndMixer;
  int v = o->voice[0];
  // The mixer may be absent or have fewer buses than there are voices, so both are checked before
  // the bus is touched.
  if (!m || v < 0 || v >= m->busCount) return -1;
  SndBus* bus = &m->buses[v];
  if (!bus->source || !bus->position) return -1;
  return bus->position(bus->source);
}

}  // namespace

bool SND_backEndHas(int voice, SndBackEndOp op) {
  if (!g_snd.backEnds || voice < 0 || voice >= g_snd.voiceCount) return false;
  return g_snd.backEnds[voice].ops[op] != nullptr;
}

int SND_backEndCall(int voice, SndBackEndOp op, int a, int b) {
  if (!SND_backEndHas(voice, op)) return -7;
  SndBackEnd& be = g_snd.backEnds[voice];
  return be.ops[op](be.args[op], a, b);
}

int SND_voiceStartBackEnd(int voice, std::int32_t dataLength, std::int32_t loopValue, std::int32_t loopStart,
                          int lowPassHz, int highPassHz, const SndChannelData& channels, std::int32_t staticId,
                          std::int32_t parameter) {
  (void)staticId;
  if (!g_snd.backEnds || voice < 0 || voice >= g_snd.voiceCount) return -8;
  SndVoice& v = g_snd.voices[voice];
  SndBackEnd& be = g_snd.backEnds[voice];
  if (v.type & SND_TYPE_HARDWARE) {
    // No hardware buffers exist on this output: a hardware voice never starts
    // and nothing of its record is touched.
    return -7;
  }
  for (void*& a : be.args) a = &be.object;
  // Clearing the table first leaves the operations not set below (write-ahead, position, poll)
  // null, and SND_backEndCall then answers -7 for them.
  std::memset(be.ops, 0, sizeof be.ops);
  be.ops[SND_OP_STOP] = swStop;
  be.ops[SND_OP_PITCH] = swPitch;
  be.ops[SND_OP_PITCHSHIFT] = swPitchShift;
  be.ops[SND_OP_SEND] = swSend;
  be.ops[SND_OP_PAN] = swPan;
  be.ops[SND_OP_LOWPASS] = swLowPass;
  be.ops[SND_OP_HIGHPASS] = swHighPass;
  be.ops[SND_OP_STATUS] = swStatus;
  SndSoftwareObject& o = be.object.software;
  std::memset(&o, 0, sizeof o);
  // The per-channel arrays hold six entries, so the count is clamped before it is used as a loop
  // bound.
  int n = v.channels < 1 ? 1 : v.channels > 6 ? 6 : v.channels;
  o.channels = static_cast<std::uint8_t>(n);
  o.rateFactor = static_cast<float>(v.sampleRate) * 16.0f / static_cast<float>(g_snd.settings.outputRate);
  for (int i = 0; i < n; ++i) {
    o.voice[i] = v.channelVoices[i];
    o.angle[i] = v.channelAngles[i];
    int r = SND_busOpen(o.voice[i], v.codec, dataLength != 0, channels.data[i], channels.loopData[i],
                        &channels.pitchTrack[i], n, dataLength, loopStart, loopValue, parameter, i,
                        channels.bytes[i]);
    if (r < 0) {
      // A failed open undoes the buses opened before it and empties the table, so a later stop
      // through the table does nothing. The channel voices themselves are not freed here.
      for (int k = 0; k < i; ++k) SND_busClose(o.voice[k]);
      std::memset(be.ops, 0, sizeof be.ops);
      return r;
    }
  }
  // From here the operations read the object's channel count, bus list and rateFactor, so those
  // must be complete. Pitch, pan and filters are set while the buses are open but not yet started.
  SND_backEndCall(voice, SND_OP_PITCH, v.finalPitch);
  SND_voiceApplyGains(voice);
  SND_backEndCall(voice, SND_OP_PAN, v.azimuth, 0);
  SND_backEndCall(voice, SND_OP_LOWPASS, lowPassHz);
  SND_backEndCall(voice, SND_OP_HIGHPASS, highPassHz);
  SND_backEndCall(voice, SND_OP_PITCHSHIFT, v.pitchShiftRatio);
  for (int i = 0; i < n; ++i) SND_busStart(o.voice[i]);
  SND_backEndCall(voice, SND_OP_SEND, v.sendLevel);
  return 0;
}

// Static hardware buffers --------------------------------------------------------------

int SND_hwStaticLoad(int, int, std::int32_t, std::int32_t, std::int32_t, const void*, const void*) { return 0; }

void SND_hwStaticRelease(int) {}

int SND_hwStaticSlotFind(std::int32_t id) {
  if (!g_snd.staticSlots) return -1;
  for (int i = 0; i < SND_STATIC_SLOTS; ++i)
    if (g_snd.staticSlots[i].id == id && id != 0) return i;
  return -1;
}

int SND_hwStaticSlotAdd(std::int32_t id) {
  if (!g_snd.staticSlots || id == 0) return -9;
  // Adding an id twice gives the same slot and leaves its entry as it was.
  int found = SND_hwStaticSlotFind(id);
  if (found >= 0) return found;
  for (int i = 0; i < SND_STATIC_SLOTS; ++i)
    if (g_snd.staticSlots[i].id == 0) {
      g_snd.staticSlots[i] = {id, 0};
      return i;
    }
  return -9;
}

void SND_hwStaticSlotRemove(std::int32_t id) {
  int i = SND_hwStaticSlotFind(id);
  if (i >= 0) g_snd.staticSlots[i] = {0, 0};
}

void SND_hwPollVoices() {}

void SND_hwFeedVoices() {}
