/*
 * Runs the pool of voices in g_snd: allocation, stealing, live changes, envelopes and release. A
 * sound takes one voice per channel; the lowest-numbered is the master, which holds the handle and
 * the parameters, and layers with one groupId are driven together. After SND_coreStart,
 * SND_voiceStartLayer allocates voices, fills the master and starts the back-end. SND_controlTick
 * then advances modulation, ramps and envelopes, and a stop call or the mixer's callback
 * SND_voiceBusEnded returns the voices. Setters store a value, derive gain, pitch or send, and
 * push it to the bus or back-end.
 */
#include "audio/snd_voice.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "audio/snd_backend.h"
#include "audio/snd_bank.h"
#include "audio/snd_heap.h"

// SND_coreStart and SND_coreStop replace this as a whole, so voice indices and handles do not
// carry over from one run to the next.
SndLibrary g_snd;

namespace {

// The longest countdown a segment can have; used for segments with negative ticks and for voices
// without an envelope.
constexpr std::int32_t kHold = 0x7FFFFFFF;
// Voices of this priority or above are passed over when stealing, even for a request of priority
// 255.
constexpr int kNeverStolen = 101;

// A correction for one channel of a sound that has more channels than the output has speakers.
// Angles are in 65536ths of a turn, so -8192 is an eighth of a turn to the left.
struct DownMix {
  std::int16_t angle;
  std::int16_t gain;  // 32767 = 1.0
};
// Indexed by the row SND_speakerGainsFor picks, then by channel. In row 3 the left front at -8192
// moves by -8192 and the left rear at -24576 by 8192, so both land on -16384, the hard left of a
// stereo pair. A gain of 0 drops the channel.
constexpr DownMix kDownMix[6][6] = {
    {{0, 32767}, {0, 32767}, {0, 32767}, {0, 32767}, {0, 32767}, {0, 32767}},
    {{0, 32767}, {0, 32767}, {0, 32767}, {0, 32767}, {0, 32767}, {0, 0}},
    {{0, 32767}, {0, 32767}, {0, 32767}, {0, 32767}, {0, 32767}, {0, 0}},
    {{-8192, 32767}, {0, 32767}, {8192, 32767}, {8192, 32767}, {-8192, 32767}, {0, 0}},
    {{0, 32767}, {0, 32767}, {0, 32767}, {0, 32767}, {0, 32767}, {0, 32767}},  // not used
    {{-8192, 32767}, {8192, 32767}, {8192, 32767}, {-8192, 32767}, {0, 0}, {0, 0}},
};


bool isHardware(const SndVoice& v) { return (v.type & SND_TYPE_HARDWARE) != 0; }

// Calls fn for the voice itself, or for the playing masters of its group. A parked leader (state
// 2) is skipped. The group id is copied first because fn may free the voice and clear the field.
template <class Fn>
void forEachInGroup(int idx, Fn fn) {
  const std::uint8_t group = g_snd.voices[idx].groupId;
  if (group == 0) {
    fn(idx);
    return;
  }
  for (int i = 0; i < g_snd.voiceCount; ++i) {
    const SndVoice& v = g_snd.voices[i];
    if (v.groupId == group && v.state == 1 && v.handle >= 0) fn(i);
  }
}

// The voice index of a handle for an operation, or the error to return.
int lookup(int handle) {
  // Separates a library that is not running (-10) from a handle that no longer names a voice (-8).
  if (!g_snd.initialised) return -10;
  return SND_voiceIndex(handle);
}

// The age records when the voice became free, so that SND_voiceAllocate can take the one idle
// longest. The handle and the channel list stay in place; state 0 alone makes the handle invalid.
void plainFree(SndVoice& v) {
  v.state = 0;
  v.groupId = 0;
  v.groupLeader = 0;
  v.age = g_snd.tickCounter;
}

std::int16_t clamp16(std::int64_t v) {
  return static_cast<std::int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

}  // namespace

// A sine-shaped curve from a quarter turn left through the centre (64) to a quarter turn right.
const std::int16_t SND_PAN_TABLE[128] = {
    -16384, -16377, -16362, -16337, -16302, -16258, -16203, -16139, -16065, -15982, -15889, -15786, -15674, -15552, -15421, -15281,
    -15132, -14973, -14806, -14629, -14444, -14250, -14047, -13836, -13617, -13389, -13154, -12910, -12659, -12400, -12134, -11860,
    -11579, -11292, -10997, -10696, -10388, -10074, -9755, -9429, -9097, -8760, -8418, -8071, -7719, -7362, -7001, -6635,
    -6266, -5893, -5516, -5136, -4753, -4367, -3978, -3587, -3194, -2799, -2402, -2004, -1605, -1204, -803, -401,
    0, 408, 816, 1223, 1630, 2036, 2440, 2843, 3244, 3643, 4040, 4434, 4826, 5215, 5600, 5982,
    6360, 6734, 7104, 7470, 7831, 8187, 8538, 8884, 9224, 9559, 9887, 10210, 10526, 10835, 11138, 11434,
    11723, 12004, 12279, 12545, 12804, 13054, 13297, 13531, 13757, 13975, 14183, 14383, 14574, 14756, 14929, 15092,
    15246, 15391, 15526, 15652, 15767, 15873, 15969, 16055, 16132, 16198, 16254, 16300, 16336, 16362, 16377, 16383
};

// Handles ---------------------------------------------------------------------------

int SND_voiceIndex(int handle) {
  // The low byte of a handle is the voice index and the rest is the generation of its allocation.
  // Handle 0x305 names voice 5 only while that voice still stores 0x305, so a handle kept after
  // the voice was reused is rejected. Non-master channels store -1 and never match.
  if (handle < 0 || !g_snd.voices) return -8;
  int idx = handle & 0xFF;
  if (idx >= g_snd.voiceCount) return -8;
  const SndVoice& v = g_snd.voices[idx];
  if (v.state == 0 || v.handle != handle) return -8;
  return idx;
}

// Types and allocation ---------------------------------------------------------------------

std::uint16_t SND_voiceTypeAccept(std::uint16_t a, std::uint16_t b, int channels) {
  // Here a is a configured type and b the requested one. Where b sets no bit of a bit group, a's
  // bits are taken; where it does, the two must share a bit or the result is 0, meaning no match.
  std::uint16_t back = a & SND_TYPE_BACKEND_MASK;
  if (b & SND_TYPE_BACKEND_MASK) back = b & a & SND_TYPE_BACKEND_MASK;
  if (!back) return 0;
  std::uint16_t pos = (b & SND_TYPE_POSITION_MASK) ? (b & a & SND_TYPE_POSITION_MASK) : (a & SND_TYPE_POSITION_MASK);
  if ((b & SND_TYPE_POSITION_MASK) && !pos) return 0;
  std::uint16_t del = 0;
  // Delivery bits count for hardware types only; a software type gets none, even when the request
  // names some.
  if (back & SND_TYPE_HARDWARE) {
    del = (b & SND_TYPE_DELIVERY_MASK) ? (b & a & SND_TYPE_DELIVERY_MASK) : (a & SND_TYPE_DELIVERY_MASK);
    if ((b & SND_TYPE_DELIVERY_MASK) && !del) return 0;
  }
  auto t = static_cast<std::uint16_t>(back | pos | del);
  // A 3D position places a single source, so sounds with more than one channel are refused.
  if ((t & SND_TYPE_POS3D) && channels != 1) return 0;
  return t;
}

// Picks n voices in [start, end), free ones first, then the least important playing ones. Nothing
// is stopped until all n are found, so a failed request leaves the playing sounds alone. Returns
// the master's handle, or -9.
int SND_voiceAllocate(int n, int priority, int start, int end) {
  if (start < 0) start = 0;
  if (end > g_snd.voiceCount) end = g_snd.voiceCount;
  if (n < 1 || n > 6) return -9;
  // Steps of 256 leave the low byte of a handle free for the voice index.
  g_snd.generation += 256;
  if (g_snd.generation < 0) g_snd.generation = 0;
  int chosen[6];
  int found = 0;
  // Chosen voices keep their old state until the end of the search, so they have to be excluded by
  // this list.
  auto taken = [&](int i) {
    for (int k = 0; k < found; ++k)
      if (chosen[k] == i) return true;
    return false;
  };
  while (found < n) {
    int best = -1;
    for (int i = start; i < end; ++i) {
      const SndVoice& v = g_snd.voices[i];
      if (v.state != 0 || taken(i)) continue;
      // Among free voices the smallest age wins, which is the one released longest ago.
      if (best < 0 || v.age < g_snd.voices[best].age) best = i;
    }
    if (best < 0) break;
    chosen[found++] = best;
  }
  // Without stealEqual a request of priority 50 can take voices up to 49; with it, up to 50.
  const int threshold = g_snd.settings.stealEqual ? priority : priority - 1;
  while (found < n) {
    int best = -1;
    for (int i = start; i < end; ++i) {
      const SndVoice& v = g_snd.voices[i];
      if (taken(i) || v.priority >= kNeverStolen || v.priority > threshold) continue;
      const SndVoice* b = best < 0 ? nullptr : &g_snd.voices[best];
      // The lowest priority goes first; between equals, the voice that started earliest.
      if (!b || v.priority < b->priority || (v.priority == b->priority && v.age < b->age)) best = i;
    }
    if (best < 0) return -9;
    chosen[found++] = best;
  }
  // Sorted upwards so that the master is the lowest index, which goes into the handle and leads
  // channelVoices.
  for (int a = 1; a < n; ++a)
    for (int k = a; k > 0 && chosen[k] < chosen[k - 1]; --k) std::swap(chosen[k], chosen[k - 1]);
  const int handle = chosen[0] | g_snd.generation;
  for (int k = 0; k < n; ++k) {
    int i = chosen[k];
    SndVoice& v = g_snd.voices[i];
    if (v.state != 0) {
      // A stolen voice may be a later channel of another sound, so the stop goes to its master,
      // and through the group to all layers of that sound. One steal can therefore end more voices
      // than it needs.
      int owner = v.handle >= 0 ? i : v.master;
      if (owner >= 0 && owner < g_snd.voiceCount) SND_voiceStop(g_snd.voices[owner].handle);
      // Stopping may leave the voice occupied, so its bus is closed and it is freed by force
      // before the record is reused.
      if (v.state != 0) {
        SND_busClose(i);
        plainFree(v);
      }
    }
  }
  // A separate pass, since stopping one victim can still touch the records of others in the list;
  // they are cleared once all stops are done.
  for (int k = 0; k < n; ++k) {
    SndVoice& v = g_snd.voices[chosen[k]];
    std::memset(&v, 0, sizeof v);
    v.state = 1;
    v.age = g_snd.tickCounter;
    v.priority = static_cast<std::uint8_t>(priority < 0 ? 0 : priority > 255 ? 255 : priority);
    // Only the master gets the handle. Its other channels carry -1 and find it through master,
    // which is how SND_voiceBusEnded gets from a channel to its sound.
    v.handle = k == 0 ? handle : -1;
    v.master = static_cast<std::int16_t>(k == 0 ? -1 : chosen[0]);
  }
  SndVoice& m = g_snd.voices[chosen[0]];
  for (int k = 0; k < 6; ++k) m.channelVoices[k] = static_cast<std::int16_t>(k < n ? chosen[k] : -1);
  return handle;
}

// Ids run from 1 to 255 and wrap past 0, because 0 means no group. An id still held by an occupied
// voice, a parked leader included, is skipped; 0 comes back when all are in use.
std::uint8_t SND_voiceNextGroupId() {
  for (int tries = 0; tries < 256; ++tries) {
    std::uint8_t id = static_cast<std::uint8_t>(g_snd.groupCounter + 1);
    if (id == 0) id = 1;
    g_snd.groupCounter = id;
    bool used = false;
    for (int i = 0; i < g_snd.voiceCount && !used; ++i) used = g_snd.voices[i].state != 0 && g_snd.voices[i].groupId == id;
    if (!used) return id;
  }
  return 0;
}

// Release and free -----------------------------------------------------------------------

void SND_voiceFree(int idx) {
  // Frees a voice, but keeps the leader of a group for as long as other layers play. The leader's
  // handle stands for the whole group, so freeing it early would leave them without control.
  if (idx < 0 || idx >= g_snd.voiceCount) return;
  SndVoice& v = g_snd.voices[idx];
  if (v.groupId) {
    int count = 0;
    int leader = -1;
    for (int i = 0; i < g_snd.voiceCount; ++i) {
      const SndVoice& o = g_snd.voices[i];
      if (o.groupId != v.groupId) continue;
      // Counts masters only, and a parked leader is among them.
      if (o.state != 0 && o.handle >= 0) ++count;
      if (o.groupLeader && o.state != 0) leader = i;
    }
    if (count != 1 && leader >= 0) {
      SndVoice& l = g_snd.voices[leader];
      // A count of 2 with a parked leader means this voice is the last one playing, so both are
      // freed: the leader here, this voice below.
      if (l.state == 2 && leader != idx && count == 2) {
        plainFree(l);
      } else if (leader == idx && v.state == 1) {
        // State 2 parks the leader: the control tick and group calls pass it by, but its handle
        // still resolves. In a group of three, the leader stays parked until the other two have
        // ended.
        v.state = 2;
        return;
      }
    }
  }
  plainFree(v);
}

// Ends one sound, not its group. The back-end's stop operation does the work where there is one;
// other states than 1 are ignored, so a parked leader stays parked.
void SND_voiceRelease(int idx) {
  if (idx < 0 || idx >= g_snd.voiceCount) return;
  SndVoice& v = g_snd.voices[idx];
  if (v.state != 1) return;
  if (SND_backEndHas(idx, SND_OP_STOP)) {
    SndBackEnd& be = g_snd.backEnds[idx];
    // The pointer is taken out before the table is cleared. Clearing it before the call keeps a
    // release that arrives during the stop from finding the same operation again.
    SndBackEndFn stop = be.ops[SND_OP_STOP];
    std::memset(be.ops, 0, sizeof be.ops);
    stop(be.args[SND_OP_STOP], 0, 0);
    return;
  }
  // A voice whose back-end never started: free its channels directly.
  for (int k = 5; k >= 0; --k) {
    // The master's own voice is left out here and goes through SND_voiceFree, which applies the
    // rules for group leaders.
    int c = v.channelVoices[k];
    if (c >= 0 && c < g_snd.voiceCount && c != idx) plainFree(g_snd.voices[c]);
  }
  SND_voiceFree(idx);
}

void SND_voiceBusEnded(int bus) {
  if (bus < 0 || bus >= g_snd.voiceCount) return;
  SndVoice& v = g_snd.voices[bus];
  if (v.state == 0) return;
  // A sound ends with the first of its channels to end: every channel still
  // playing stops with it, so no channel outlives its master.
  int master = v.handle >= 0 ? bus : v.master;
  if (master >= 0 && master < g_snd.voiceCount && g_snd.voices[master].state == 1 &&
      SND_backEndHas(master, SND_OP_STOP)) {
    SND_voiceRelease(master);
    return;
  }
  // With no stop operation to call, or a master that is not playing, just the voice of this bus is
  // freed.
  SND_voiceFree(bus);
}

int SND_voiceStop(int handle) {
  // Stops all layers of the group and returns the voice index on success, not 0 like the setters.
  int idx = lookup(handle);
  if (idx < 0) return idx;
  forEachInGroup(idx, [](int i) { SND_voiceRelease(i); });
  return idx;
}

// Gain, pitch and send ----------------------------------------------------------------------

void SND_voiceComputeGain(int idx) {
  SndVoice& v = g_snd.voices[idx];
  // Volume and envelope level are 16.16 fixed point and the shifts take their whole parts. Full
  // values of 127 for all three give 1.0; a sound volume of 64 with the others full gives 64 /
  // 127, about 0.504.
  float g = static_cast<float>(v.volume >> 16) * static_cast<float>(v.envelopeLevel >> 16) *
            static_cast<float>(v.soundVolume) / (127.0f * 127.0f * 127.0f);
  if (v.volumeMod && v.volumeModLength) g = g * static_cast<float>(v.volumeMod[v.volumeModIndex]) / 127.0f;
  if (v.volumeCurve) {
    // The curve is looked up with the combined gain scaled back to 0 to 127 and clamped to its 128
    // entries.
    long i = std::lround(g * 127.0f);
    i = i < 0 ? 0 : i > 127 ? 127 : i;
    g = static_cast<float>(v.volumeCurve[i]) / 127.0f;
  }
  // The master volume comes after the curve, so changing it scales the sound evenly and does not
  // move along the curve.
  g = g * static_cast<float>(g_snd.masterVolume) / 127.0f;
  v.gain = g;
}

void SND_voiceComputePitch(int idx) {
  SndVoice& v = g_snd.voices[idx];
  // A cached pitch of 0 means it must be worked out again. Code that changes the bend or the
  // modulation position has to reset it to 0, or the old pitch stays in use.
  if (v.cachedPitch == 0) {
    int c = v.pitchCents;
    if (v.bendRange) {
      int bend = v.bend > 127 ? 127 : v.bend;
      int b = v.bendCurve ? v.bendCurve[bend] : bend;
      // 64 is the centre. With a range of 200 cents, a bend of 0 gives -200 and 127 gives (63 *
      // 200) >> 6 = 196.
      c += ((b - 64) * v.bendRange) >> 6;
    }
    if (v.pitchMod && v.pitchModLength) c += ((v.pitchMod[v.pitchModIndex] - 64) * v.pitchModDepth) >> 6;
    int p = SND_centsToPitch(c);
    v.cachedPitch = static_cast<std::uint16_t>(p > 0xFFFF ? 0xFFFF : p);
  }
  // Both factors are fixed point with 4096 as 1.0. The product of two 16-bit values fits in 32
  // unsigned bits, and the result is capped at 65535.
  std::uint32_t f = (static_cast<std::uint32_t>(v.playPitch) * v.cachedPitch) >> 12;
  v.finalPitch = static_cast<std::uint16_t>(f > 0xFFFF ? 0xFFFF : f);
}

void SND_voiceComputeSend(int idx) {
  SndVoice& v = g_snd.voices[idx];
  int env = g_snd.environmentSend[isHardware(v) ? 1 : 0];
  // Multiplied in 64 bits and then limited to 16: 127 * 127 * 64 >> 6 gives 16129.
  v.sendLevel = clamp16((static_cast<std::int64_t>(v.send) * v.soundSend * env) >> 6);
}

void SND_voiceApplyPitch(int idx) {
  SND_voiceComputePitch(idx);
  SND_backEndCall(idx, SND_OP_PITCH, g_snd.voices[idx].finalPitch);
}

void SND_voiceApplyGains(int idx) {
  // Sends the gain to the mixer buses of all channels. A voice index serves as the bus number too,
  // because software voices take the first indices. Expects v.gain to be current.
  if (idx < 0 || idx >= g_snd.voiceCount) return;
  const SndVoice& v = g_snd.voices[idx];
  if (isHardware(v)) return;  // no hardware buffer to set
  // The channel volume is applied here and is not part of v.gain, so SND_voiceSetChannelVolume can
  // skip the gain calculation.
  float g = v.gain * static_cast<float>(v.channelVolume) / 127.0f;
  int n = v.channels < 1 ? 1 : v.channels > 6 ? 6 : v.channels;
  for (int i = 0; i < n; ++i) {
    int c = v.channelVoices[i];
    if (c < 0 || c >= g_snd.voiceCount) continue;
    const float* speaker = g_snd.backEnds[c].speakerGains;
    for (int j = 0; j < g_snd.outputs; ++j) SND_busSetGain(c, j, g * speaker[j]);
  }
}

void SND_voiceApplyPan(int idx) {
  const SndVoice& v = g_snd.voices[idx];
  SND_backEndCall(idx, SND_OP_PAN, v.azimuth, v.elevation);
}

void SND_voiceApplySend(int idx) { SND_backEndCall(idx, SND_OP_SEND, g_snd.voices[idx].sendLevel); }

void SND_voiceRefreshGains(int idx) {
  SND_voiceComputeGain(idx);
  SND_voiceApplyGains(idx);
}

// Setters ---------------------------------------------------------------------------

int SND_voiceSetVolume(int handle, int volume) {
  int idx = lookup(handle);
  if (idx < 0) return idx;
  volume = volume < 0 ? 0 : volume > 127 ? 127 : volume;
  forEachInGroup(idx, [volume](int i) {
    SndVoice& v = g_snd.voices[i];
    // A running ramp ends even when the volume is already the requested one; otherwise the next
    // tick would move it away again.
    v.ramping = false;
    if ((volume << 16) == v.volume) return;
    v.volume = volume << 16;
    SND_voiceRefreshGains(i);
    if (v.sendLevel > 0) SND_voiceApplySend(i);
  });
  return 0;
}

// Starts a linear ramp that SND_controlTick carries out. A negative target is a fade-out with a
// stop: the voice is released on the tick its volume falls below 0.
int SND_voiceRampVolume(int handle, int ticks, int volume) {
  int idx = lookup(handle);
  if (idx < 0) return idx;
  if (ticks < 1) ticks = 1;
  volume = volume < -127 ? -127 : volume > 127 ? 127 : volume;
  forEachInGroup(idx, [ticks, volume](int i) {
    SndVoice& v = g_snd.voices[i];
    v.rampTarget = volume * 65536;
    // The division drops the remainder, which the tick makes up for. From 0 to 100 in 3 ticks the
    // step is 2184533, three steps reach 6553599 of 6553600, and a fourth tick lands on the
    // target.
    v.rampStep = (v.rampTarget - v.volume) / ticks;
    v.ramping = true;
  });
  return 0;
}

// A factor of 4096 leaves the pitch unchanged. The cached pitch is kept, as the factor is
// multiplied in after it.
int SND_voiceSetPitch(int handle, int factor) {
  int idx = lookup(handle);
  if (idx < 0) return idx;
  factor = factor < 0 ? 0 : factor > 0xFFFF ? 0xFFFF : factor;
  forEachInGroup(idx, [factor](int i) {
    SndVoice& v = g_snd.voices[i];
    if (v.playPitch == factor) return;
    v.playPitch = static_cast<std::uint16_t>(factor);
    SND_voiceApplyPitch(i);
  });
  return 0;
}

int SND_voiceChangePitchShift(int handle, int ratio) {
  int idx = lookup(handle);
  if (idx < 0) return 0;
  forEachInGroup(idx, [ratio](int i) {
    g_snd.voices[i].pitchShiftRatio = clamp16(ratio);
    SND_backEndCall(i, SND_OP_PITCHSHIFT, g_snd.voices[i].pitchShiftRatio);
  });
  return 0;
}

int SND_voiceSetPan(int handle, int azimuth, int elevation) {
  int idx = lookup(handle);
  if (idx < 0) return idx;
  if (elevation < -0x4000) elevation = -0x4000;
  if (elevation > 0x3FFF) elevation = 0x3FFF;
  forEachInGroup(idx, [azimuth, elevation](int i) {
    SndVoice& v = g_snd.voices[i];
    // The azimuth wraps around the circle instead of being limited: 30000 with an offset of 10000
    // is 40000, stored as -25536. The offset differs between voices, so layers keep their spacing.
    v.azimuth = static_cast<std::int16_t>(static_cast<std::uint16_t>(azimuth + v.panOffset));
    v.elevation = static_cast<std::int16_t>(elevation);
    SND_voiceApplyPan(i);
  });
  return 0;
}

int SND_voiceSetSend(int handle, int index, int level) {
  int idx = lookup(handle);
  if (idx < 0) return idx;
  if (index != 0) return 0;  // one send per voice
  level = level < 0 ? 0 : level > 127 ? 127 : level;
  forEachInGroup(idx, [level](int i) {
    g_snd.voices[i].send = static_cast<std::uint8_t>(level);
    SND_voiceComputeSend(i);
    SND_voiceApplySend(i);
  });
  return 0;
}

int SND_voiceChangeLowPass(int handle, int hz) {
  int idx = lookup(handle);
  if (idx < 0) return idx;
  forEachInGroup(idx, [hz](int i) { SND_backEndCall(i, SND_OP_LOWPASS, hz); });
  return 0;
}

int SND_voiceChangeHighPass(int handle, int hz) {
  int idx = lookup(handle);
  if (idx < 0) return idx;
  forEachInGroup(idx, [hz](int i) { SND_backEndCall(i, SND_OP_HIGHPASS, hz); });
  return 0;
}

int SND_voiceSetChannelVolume(int handle, int volume) {
  int idx = lookup(handle);
  if (idx < 0) return idx;
  volume = volume < 0 ? 0 : volume > 127 ? 127 : volume;
  forEachInGroup(idx, [volume](int i) {
    g_snd.voices[i].channelVolume = static_cast<std::uint8_t>(volume);
    SND_voiceApplyGains(i);
  });
  return 0;
}

// Replaces the speaker gains of each channel with the given levels, where 127 is full; all 36
// values must be readable for a six-channel sound. A later change of volume keeps them.
int SND_voiceSetSpeakerLevels(int handle, const std::uint8_t levels[6][6]) {
  int idx = lookup(handle);
  if (idx < 0) return idx;
  int result = 0;
  forEachInGroup(idx, [&](int i) {
    const SndVoice& v = g_snd.voices[i];
    if (isHardware(v)) {
      // Noted and carried on, so software layers of the same group still get their levels.
      result = -7;
      return;
    }
    int n = v.channels < 1 ? 1 : v.channels > 6 ? 6 : v.channels;
    for (int c = 0; c < n; ++c) {
      int cv = v.channelVoices[c];
      if (cv < 0 || cv >= g_snd.voiceCount) continue;
      for (int j = 0; j < 6; ++j) {
        int l = levels[c][j] > 127 ? 127 : levels[c][j];
        g_snd.backEnds[cv].speakerGains[j] = static_cast<float>(l) / 127.0f;
      }
    }
    SND_voiceApplyGains(i);
  });
  return result;
}

int SND_voiceFinished(int handle) {
  if (!g_snd.initialised) return -10;
  // A grouped sound counts as unfinished under its leader's handle until the last layer ends,
  // because the parked leader keeps that handle valid.
  return SND_voiceIndex(handle) < 0 ? 1 : 0;
}

int SND_voiceGetVolume(int handle) {
  int idx = lookup(handle);
  if (idx < 0) return -8;
  // The fraction is dropped, so during a ramp this is the whole step at or below the present
  // volume.
  return g_snd.voices[idx].volume >> 16;
}

int SND_voiceQueryStatus(int handle) {
  int idx = lookup(handle);
  if (idx < 0) return idx;
  return SND_backEndCall(idx, SND_OP_STATUS);
}

// Envelopes and the control tick -----------------------------------------------------------

void SND_envelopeEncode(const SndEnvelopeSegment* segments, int n, std::uint8_t* out) {
  // Writes the byte form SND_voiceLoadSegment reads, 8 bytes a segment, so out needs 8 * n bytes.
  // 300 ticks become 00 00 01 2C.
  for (int k = 0; k < n; ++k)
    for (int b = 0; b < 4; ++b) {
      out[8 * k + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(segments[k].ticks) >> (24 - 8 * b));
      out[8 * k + 4 + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(segments[k].level) >> (24 - 8 * b));
    }
}

// Prepares segment k from the level reached so far. Nothing checks k here; callers keep it below
// envelopeCount.
void SND_voiceLoadSegment(SndVoice* v, int k) {
  const std::uint8_t* e = v->envelope + 8 * k;
  const auto ticks = static_cast<std::int32_t>(SND_readBigEndian(e, 4));
  const auto level = static_cast<std::int32_t>(SND_readBigEndian(e + 4, 4));
  // A segment of 0 ticks reaches its level in one tick.
  v->envelopeCountdown = ticks < 0 ? kHold : ticks == 0 ? 1 : ticks;
  // In 64 bits because the difference of two 16.16 levels can exceed 32. The step is rounded
  // towards 0: from 100 to 127 over kHold ticks it is 0, so the level holds at 100.
  std::int64_t target = static_cast<std::int64_t>(clamp16(level)) << 16;
  v->envelopeStep = static_cast<std::int32_t>((target - v->envelopeLevel) / v->envelopeCountdown);
}

// Advances all playing masters by one step; other channels follow through their master. The order
// matters: ramp and envelope are moved first, then one gain calculation covers both and the volume
// modulation.
void SND_controlTick() {
  if (!g_snd.initialised) return;
  ++g_snd.tickCounter;
  for (int i = 0; i < g_snd.voiceCount; ++i) {
    SndVoice& v = g_snd.voices[i];
    if (v.state != 1 || v.handle < 0) continue;
    bool changed = false;
    if (v.pitchMod && v.pitchModLength) {
      // Moves one entry a tick and starts over at the end of the table. The cached pitch is
      // cleared so that the new entry is heard.
      v.pitchModIndex = static_cast<std::uint8_t>((v.pitchModIndex + 1) % v.pitchModLength);
      v.cachedPitch = 0;
      SND_voiceApplyPitch(i);
    }
    if (v.volumeMod && v.volumeModLength) {
      v.volumeModIndex = static_cast<std::uint8_t>((v.volumeModIndex + 1) % v.volumeModLength);
      changed = true;
    }
    if (v.ramping) {
      std::int64_t cur = static_cast<std::int64_t>(v.volume) + v.rampStep;
      // The direction of the step decides how arrival is tested. A step of 0, from a target equal
      // to the volume or a very long ramp, counts as arrived and sets the target at once.
      bool reached = v.rampStep > 0 ? cur >= v.rampTarget : v.rampStep < 0 ? cur <= v.rampTarget : true;
      if (reached) {
        cur = v.rampTarget;
        v.ramping = false;
      }
      v.volume = static_cast<std::int32_t>(cur);
      changed = true;
      if (v.volume < 0) {
        // The rest of the tick is skipped, since the record may already be free.
        SND_voiceRelease(i);
        continue;
      }
    }
    v.envelopeCountdown -= 1;
    if (v.envelopeStep != 0) {
      v.envelopeLevel += v.envelopeStep;
      changed = true;
    }
    if (v.envelopeCountdown <= 0) {
      // The next segment starts from the level actually reached, so rounding of one step does not
      // add up over the envelope. Running out of segments ends the sound.
      v.envelopeIndex += 1;
      if (!v.envelope || v.envelopeIndex >= v.envelopeCount) {
        SND_voiceRelease(i);
        continue;
      }
      SND_voiceLoadSegment(&v, v.envelopeIndex);
    }
    if (changed) {
      SND_voiceComputeGain(i);
      if (v.handle >= 0 && v.state == 1) SND_voiceApplyGains(i);
    }
  }
}

// Starting a layer ---------------------------------------------------------------------------

int SND_voiceStartLayer(const SndLayerStart& p) {
  // Tries the configured voice types in order and returns the handle of the first that matches,
  // finds voices and starts. A type that fails at one of these points gives way to the next; -9
  // means none worked.
  if (!g_snd.initialised) return -10;
  const int channels = p.channels < 1 ? 1 : p.channels > 6 ? 6 : p.channels;
  for (int t = 0; t < g_snd.settings.voiceTypeCount && t < SND_MAX_VOICE_TYPES; ++t) {
    std::uint16_t type = SND_voiceTypeAccept(g_snd.settings.voiceTypes[t], p.type, channels);
    if (!type) continue;
    // Software voices fill the indices below sw and hardware voices the rest, so the range passed
    // on keeps either kind from stealing the other's.
    const int sw = g_snd.settings.softwareVoices;
    int start = (type & SND_TYPE_HARDWARE) ? sw : 0;
    int end = (type & SND_TYPE_HARDWARE) ? g_snd.voiceCount : sw;
    int handle = SND_voiceAllocate(channels, p.priority, start, end);
    if (handle < 0) continue;
    const int idx = handle & 0xFF;
    SndVoice& v = g_snd.voices[idx];
    v.sound = p.sound;
    v.bank = p.bank;
    v.dataLength = p.count;
    v.loopValue = p.loopEnd;
    v.panOffset = p.panOffset;
    v.azimuth = static_cast<std::int16_t>(static_cast<std::uint16_t>(p.azimuth + p.panOffset));
    v.elevation = p.elevation < -0x4000 ? -0x4000 : p.elevation > 0x3FFF ? 0x3FFF : p.elevation;
    v.sampleRate = p.sampleRate;
    v.codec = p.codec;
    v.channels = static_cast<std::uint8_t>(channels);
    v.type = type;
    v.soundVolume = p.soundVolume > 127 ? 127 : p.soundVolume;
    v.volume = (p.volume > 127 ? 127 : p.volume) << 16;
    v.ramping = false;
    v.envelope = p.envelopeCount ? p.envelope : nullptr;
    v.envelopeCount = v.envelope ? p.envelopeCount : 0;
    v.envelopeIndex = 0;
    // The starting level has to be in place before the first segment is loaded, as its step is
    // measured from there.
    v.envelopeLevel = static_cast<std::int32_t>(clamp16(p.initialLevel)) << 16;
    if (v.envelope) {
      SND_voiceLoadSegment(&v, 0);
    } else {
      v.envelopeCountdown = kHold;
      v.envelopeStep = 0;
    }
    v.volumeCurve = p.volumeCurve;
    v.bendCurve = p.bendCurve;
    v.envelopeByte = p.envelopeByte;
    v.volumeMod = p.volumeModLength ? p.volumeMod : nullptr;
    v.volumeModLength = v.volumeMod ? p.volumeModLength : 0;
    // The start is reduced to a place inside the table: a start of 10 in a table of 4 begins at
    // entry 2. The length is tested first, as a length of 0 cannot divide.
    v.volumeModIndex = v.volumeModLength ? static_cast<std::uint8_t>(p.volumeModStart % v.volumeModLength) : 0;
    v.pitchMod = p.pitchModLength ? p.pitchMod : nullptr;
    v.pitchModLength = v.pitchMod ? p.pitchModLength : 0;
    v.pitchModIndex = v.pitchModLength ? static_cast<std::uint8_t>(p.pitchModStart % v.pitchModLength) : 0;
    v.pitchModDepth = p.pitchModDepth;
    v.bend = p.bend > 127 ? 127 : p.bend;
    v.bendRange = p.bendRange;
    v.pitchCents = p.pitchCents;
    v.pitchShiftRatio = p.pitchShiftRatio;
    v.playPitch = p.pitchFactor;
    // Marks the pitch as not yet worked out, so the call below derives it from the cents, bend and
    // modulation just set.
    v.cachedPitch = 0;
    SND_voiceComputePitch(idx);
    // A stereo sound on a stereo output keeps the layout's angles.
    const bool plain = channels == 2 && g_snd.settings.mainChannels == 2;
    for (int k = 0; k < 6; ++k)
      v.channelAngles[k] = k < channels ? static_cast<std::int16_t>(g_snd.channelLayouts[channels][k] +
                                                                    (plain ? 0 : p.angleOffset[k]))
                                        : 0;
    v.channelVolume = p.channelVolume > 127 ? 127 : p.channelVolume;
    v.soundSend = p.soundSend;
    v.send = p.send;
    // Send and gain are derived before the back-end starts, so that it begins with final values.
    SND_voiceComputeSend(idx);
    SND_voiceComputeGain(idx);
    SndChannelData data{};
    for (int k = 0; k < channels; ++k) {
      data.data[k] = p.data[k];
      data.loopData[k] = p.loopData[k];
      data.pitchTrack[k] = p.pitchTrack[k];
      data.bytes[k] = p.bytes[k];
    }
    int r = SND_voiceStartBackEnd(idx, p.count, p.loopEnd, p.loopStart, p.lowPassHz, p.highPassHz, data, p.staticId,
                                  p.variant);
    if (r >= 0) return handle;
    // The voices go back so that the next type can use them. Freeing the master within the loop is
    // fine, because plainFree leaves channelVoices readable.
    for (int k = 0; k < channels; ++k) {
      int c = v.channelVoices[k];
      if (c >= 0) plainFree(g_snd.voices[c]);
    }
  }
  return -9;
}

// Speaker gains -------------------------------------------------------------------------

namespace {

// Sets the angle of each channel by channel count, with 0 ahead and 65536 to the turn. Row 1 stays
// at zero, so a mono channel sits in front.
void fillLayouts() {
  auto& L = g_snd.channelLayouts;
  std::memset(L, 0, sizeof L);
  const bool two = g_snd.settings.mainChannels == 2;
  // On two speakers a stereo pair sits at a quarter turn each side, -16384 and 16384, which is
  // hard left and right; with other speaker counts it stands at an eighth, -8192 and 8192.
  L[2][0] = static_cast<std::int16_t>(two ? 0xC000 : 0xE000);
  L[2][1] = static_cast<std::int16_t>(two ? 0x4000 : 0x2000);
  const std::uint16_t* row3 = g_snd.settings.speakerAngles[3];
  L[3][0] = static_cast<std::int16_t>(row3[2]);
  L[3][1] = static_cast<std::int16_t>(row3[0]);
  L[3][2] = static_cast<std::int16_t>(row3[1]);
  const std::uint16_t four[4] = {0xE000, 0x2000, 0xA000, 0x6000};
  // Front left, centre, front right, rear left, rear right. The sixth entry is the low-frequency
  // channel, whose angle is 0.
  const std::uint16_t five[6] = {0xE000, 0, 0x2000, 0xA000, 0x6000, 0};
  for (int k = 0; k < 4; ++k) L[4][k] = static_cast<std::int16_t>(four[k]);
  for (int k = 0; k < 5; ++k) L[5][k] = static_cast<std::int16_t>(five[k]);
  for (int k = 0; k < 6; ++k) L[6][k] = static_cast<std::int16_t>(five[k]);
}

}  // namespace

bool SND_speakerTablesBuild() {
  // Builds one table of 256 angles per speaker, holding that speaker's gain from 0 to 255. Between
  // two neighbouring speakers the sound is shared by sine and cosine, which keeps the total power
  // constant. The memory is allocated once and reused on later calls.
  const int n = g_snd.settings.mainChannels < 1 ? 1 : g_snd.settings.mainChannels > 6 ? 6 : g_snd.settings.mainChannels;
  if (!g_snd.speakerTables) {
    g_snd.speakerTables = static_cast<std::uint8_t*>(SND_heapAlloc(6 * 256));
    if (!g_snd.speakerTables) return false;
  }
  std::uint8_t* T = g_snd.speakerTables;
  std::memset(T, 0, 6 * 256);
  fillLayouts();
  if (n == 1) {
    // A single speaker gets the same gain from all directions, 127 / 255 or about half.
    std::memset(T, 127, 256);
    return true;
  }
  const std::uint16_t* A16 = g_snd.settings.speakerAngles[n];
  double A[6];
  for (int k = 0; k < n; ++k) A[k] = A16[k];
  const float quarter = 1.57079632679f;
  auto put = [T](int table, int s, float g) {
    // Worked out to 16 bits, limited, and the high byte kept. Half way between two speakers the
    // gain is 0.7071, which gives 46340 and is stored as 181.
    long v = std::lround(static_cast<double>(g) * 65535.0);
    v = v < 0 ? 0 : v > 65535 ? 65535 : v;
    T[table * 256 + s] = static_cast<std::uint8_t>(v >> 8);
  };
  // With x at 1 the sine table's speaker has the whole sound, with x at 0 the cosine table's.
  auto pair = [&](int s, double x, int sinTable, int cosTable) {
    float r = static_cast<float>(x) * quarter;
    put(sinTable, s, SND_sine(r));
    put(cosTable, s, SND_cosine(r));
  };
  // Two speakers at the same angle would divide by zero; the result 1 gives the sound to the first
  // of them.
  auto ratio = [](double num, double den) { return den == 0.0 ? 1.0 : num / den; };
  for (int s = 0; s < 256; ++s) {
    const double theta = 256.0 * s;
    // The last speaker's angle one turn lower, so the arc across 0 can be treated as one interval.
    // With speakers at 16384 and 49152 this is -16383, and a sound at 0 lies half way between
    // them.
    const double wrapLo = A[n - 1] - 65535.0;
    if (theta <= A[0]) {
      if (n >= 5)
        pair(s, ratio(theta - A[1], A[0] - A[1]), 0, 1);
      else
        pair(s, ratio(theta - wrapLo, A[0] - wrapLo), 0, n - 1);
    } else if (theta >= A[n - 1]) {
      // The second half of the arc across 0: the angle is moved down by a turn to match wrapLo.
      pair(s, ratio((theta - 65535.0) - wrapLo, A[0] - wrapLo), 0, n - 1);
    } else {
      // The first interval that holds the angle is used. This relies on the speaker angles being
      // in rising order.
      for (int k = 0; k + 1 < n; ++k)
        if (A[k] <= theta && theta <= A[k + 1]) {
          pair(s, ratio(theta - A[k + 1], A[k] - A[k + 1]), k, k + 1);
          break;
        }
    }
  }
  return true;
}

float SND_speakerGain(int table, int angle) {
  if (!g_snd.speakerTables || table < 0 || table >= 6) return 0.0f;
  // The high byte of the 16-bit angle picks the entry, so negative angles wrap: -8192 is 0xE000
  // and reads entry 224. Angles less than 256 apart can share an entry.
  return static_cast<float>(g_snd.speakerTables[table * 256 + ((angle & 0xFFFF) >> 8)]) / 255.0f;
}

void SND_speakerGainsFor(int channels, int channel, int channelAngle, int azimuth, float gains[6]) {
  for (int j = 0; j < 6; ++j) gains[j] = 0.0f;
  const int main = g_snd.settings.mainChannels;
  const bool lfe = g_snd.settings.lowFrequency != 0;
  // A mono sound is placed by its azimuth. Sounds with more channels use each channel's own angle
  // and ignore the azimuth.
  if (channels <= 1) {
    for (int t = 0; t < main && t < 6; ++t) gains[t] = SND_speakerGain(t, azimuth);
    return;
  }
  // Row 0 changes nothing and serves whenever the speakers suit the sound; the others fold
  // surround sound onto fewer speakers.
  int row = 0;
  if (main == 5 && !lfe && channels == 6)
    row = 1;
  else if (main == 4 && (channels == 5 || channels == 6))
    row = 2;
  else if (main == 2 && (channels == 5 || channels == 6))
    row = 3;
  else if (main == 2 && channels == 4)
    row = 5;
  const DownMix& d = kDownMix[row][channel];
  // With a low-frequency output, the last channel goes to the output of its own number alone and
  // is not spread over the main speakers.
  if (lfe && channel == channels - 1) {
    gains[channels - 1] = 1.0f;
  } else {
    for (int t = 0; t < main && t < 6; ++t) gains[t] = SND_speakerGain(t, channelAngle + d.angle);
  }
  for (int j = 0; j < 6; ++j) gains[j] = gains[j] * static_cast<float>(d.gain) / 32767.0f;
}

// Core start and stop ---------------------------------------------------------------------

int SND_coreStart(void* block, std::uint32_t size, const SndSettings& settings) {
  // Sets up everything inside the caller's block, which must stay valid until SND_coreStop. A
  // running library is stopped first. Returns 0, or -9 with the state cleared again.
  if (g_snd.initialised) SND_coreStop();
  if (!block || size < 4096) return -9;
  g_sndMixer = nullptr;  // a mixer of an earlier heap is gone with it
  SND_zero(block, size);
  SND_heapInit(block, size);
  g_snd = SndLibrary{};
  g_snd.settings = settings;
  SndSettings& s = g_snd.settings;
  if (s.mainChannels < 1) s.mainChannels = 1;
  if (s.mainChannels > 5) s.mainChannels = 5;
  // The low-frequency output comes after the main ones, so five main channels with it make six
  // outputs.
  g_snd.outputs = s.mainChannels + (s.lowFrequency ? 1 : 0);
  if (g_snd.outputs > SND_MAX_OUTPUTS) g_snd.outputs = SND_MAX_OUTPUTS;
  if (s.outputRate < 1) s.outputRate = 1;
  std::uint32_t cpu = SND_detectProcessor();
  // SSE is used when both the settings and the processor allow it. Otherwise the setting and the
  // flag are both cleared, so the two never disagree.
  if (!(s.useSse && (cpu & SND_CPU_SSE))) {
    s.useSse = 0;
    cpu &= ~SND_CPU_SSE;
  }
  g_snd.cpuFlags = cpu;
  SND_randomSeed(s.randomSeed);
  int count = s.softwareVoices + s.hardwareVoices;
  // The voice tables and all index checks follow this limited count, not the sum in the settings.
  if (count > SND_MAX_VOICES) count = SND_MAX_VOICES;
  g_snd.voiceCount = count;
  // Undoes a partial start in one place; resetting the heap also reclaims tables that were already
  // allocated.
  auto fail = []() {
    g_snd = SndLibrary{};
    SND_mixerFree();
    SND_heapReset();
    return -9;
  };
  if (count > 0) {
    g_snd.voices = static_cast<SndVoice*>(SND_heapAlloc(static_cast<std::uint32_t>(count) * sizeof(SndVoice)));
    g_snd.backEnds = static_cast<SndBackEnd*>(SND_heapAlloc(static_cast<std::uint32_t>(count) * sizeof(SndBackEnd)));
    if (!g_snd.voices || !g_snd.backEnds) return fail();
    std::memset(g_snd.voices, 0, static_cast<std::size_t>(count) * sizeof(SndVoice));
    std::memset(g_snd.backEnds, 0, static_cast<std::size_t>(count) * sizeof(SndBackEnd));
  }
  // The slots are allocated once, and only when a configured type is both hardware and static.
  for (int t = 0; t < s.voiceTypeCount && t < SND_MAX_VOICE_TYPES; ++t)
    if ((s.voiceTypes[t] & (SND_TYPE_HARDWARE | SND_TYPE_STATIC)) == (SND_TYPE_HARDWARE | SND_TYPE_STATIC) &&
        !g_snd.staticSlots) {
      g_snd.staticSlots = static_cast<SndStaticSlot*>(SND_heapAlloc(SND_STATIC_SLOTS * sizeof(SndStaticSlot)));
      if (!g_snd.staticSlots) return fail();
      std::memset(g_snd.staticSlots, 0, SND_STATIC_SLOTS * sizeof(SndStaticSlot));
    }
  if (!SND_bankTableCreate()) return fail();
  // The mixer gets one bus for each software voice and reports a finished bus to
  // SND_voiceBusEnded, which frees the voices of that sound.
  if (SND_mixerInit(s.outputRate, s.softwareVoices, g_snd.outputs, SND_voiceBusEnded, g_snd.outputs > 1) < 0)
    return fail();
  // Needs the limited channel count and the heap, so it comes after both. It also fills the
  // channel layouts that voices and stream headers read.
  if (!SND_speakerTablesBuild()) return fail();
  g_snd.masterVolume = 127;
  g_snd.tickCounter = 0;
  // Set last, because the handle functions and the control tick refuse to work until then.
  g_snd.initialised = true;
  return 0;
}

void SND_coreStop() {
  if (!g_snd.initialised) return;
  SND_bankTableFree();
  // Voices are stopped while the mixer and the back-end tables still exist, since stopping goes
  // through them. Stopping one may end its whole group, so the state is read again for each voice.
  for (int i = 0; i < g_snd.voiceCount; ++i)
    if (g_snd.voices[i].state != 0 && g_snd.voices[i].handle >= 0) SND_voiceStop(g_snd.voices[i].handle);
  SND_mixerFree();
  SND_heapFree(g_snd.speakerTables);
  SND_heapFree(g_snd.staticSlots);
  SND_heapFree(g_snd.backEnds);
  SND_heapFree(g_snd.voices);
  // Clears the initialised flag with the rest, so a second call returns at once and old handles
  // give -10.
  g_snd = SndLibrary{};
  SND_heapReset();
}
