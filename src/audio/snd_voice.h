// Voices: the fixed table of playing channels (software voices first, then
// hardware voices), allocation and stealing by priority, channel groups and
// layer groups, the control tick that runs envelopes, ramps and modulation,
// and the volume, pitch, send and speaker gains handed to the back-ends.
#pragma once

#include <cstdint>

#include "audio/snd_library.h"
#include "audio/snd_mixer.h"

struct SndEnvelopeSegment {
  std::int32_t ticks;  // negative: hold
  std::int32_t level;  // 0..127
};
// Voices read envelopes as banks store them: pairs of big-endian 32-bit words
// {ticks, level}. Writes n segments into out (8 n bytes).
void SND_envelopeEncode(const SndEnvelopeSegment* segments, int n, std::uint8_t* out);
// The pan table: 128 angles (16-bit turn) by pan value, 64 the centre.
extern const std::int16_t SND_PAN_TABLE[128];

struct SndVoice {
  std::int32_t handle;  // index | generation for a master, -1 for a member
  std::int16_t channelVoices[6];
  std::uint16_t sound;
  std::int16_t bank;  // -1 for a stream voice
  std::int32_t dataLength;
  std::int32_t loopValue;
  std::int16_t azimuth, elevation;
  std::uint16_t sampleRate;
  std::uint8_t codec, channels;
  std::uint16_t type;
  std::uint8_t groupId, groupLeader;
  std::int16_t master;  // -1 on the master
  std::uint8_t priority, soundVolume;
  std::uint32_t age;
  std::int32_t rampStep, rampTarget, volume;  // 16.16
  std::int32_t envelopeStep, envelopeLevel, envelopeCountdown;
  float gain;
  std::int16_t panOffset;
  std::int16_t channelAngles[6];
  std::uint8_t envelopeCount, envelopeIndex, envelopeByte;
  std::uint8_t channelVolume, soundSend, send;
  std::int16_t sendLevel;
  std::uint8_t bend;
  std::uint8_t volumeModLength, pitchModLength, volumeModIndex, pitchModIndex;
  std::uint8_t state;  // 0 free, 1 playing, 2 finished but held as group leader
  std::int16_t pitchShiftRatio;
  const std::uint8_t* envelope;
  const std::int8_t* volumeCurve;
  const std::int8_t* bendCurve;
  const std::int8_t* volumeMod;
  const std::int8_t* pitchMod;
  std::int16_t pitchModDepth, bendRange, pitchCents;
  std::uint16_t cachedPitch, playPitch, finalPitch;
  bool ramping;
};

// What a start path (bank play, stream start) asks of one layer.
struct SndLayerStart {
  std::uint16_t type = 0;  // requested type word, 0 = any
  std::uint8_t channels = 1;
  std::uint8_t priority = 50;
  std::uint16_t sampleRate = 22050;
  std::uint8_t codec = 8;
  std::int32_t count = 0;  // samples per channel
  std::int32_t loopStart = 0;
  std::int32_t loopEnd = 0;  // above 0: looped
  std::int32_t variant = 0;
  const void* data[6] = {};
  const void* loopData[6] = {};
  SndPitchTrack pitchTrack[6] = {};
  std::uint8_t volume = 127;       // play volume
  std::uint8_t soundVolume = 127;  // the sound's volume scaled by velocity
  std::uint8_t channelVolume = 127;
  std::uint8_t send = 127, soundSend = 0;
  std::int16_t azimuth = 0, elevation = 0, panOffset = 0;
  std::int16_t pitchCents = 0, bendRange = 0;
  std::uint8_t bend = 64;
  std::uint16_t pitchFactor = 4096;
  std::int16_t pitchShiftRatio = 4096;
  std::uint16_t lowPassHz = 0xFFFF, highPassHz = 0;
  std::int16_t initialLevel = 127;
  const std::uint8_t* envelope = nullptr;  // big-endian {ticks, level} pairs
  std::uint8_t envelopeCount = 0;
  std::uint8_t envelopeByte = 0xFF;
  const std::int8_t* volumeCurve = nullptr;
  const std::int8_t* bendCurve = nullptr;
  const std::int8_t* volumeMod = nullptr;
  std::uint8_t volumeModLength = 0;
  const std::int8_t* pitchMod = nullptr;
  std::uint8_t pitchModLength = 0;
  std::int16_t pitchModDepth = 0;
  std::uint8_t volumeModStart = 0, pitchModStart = 0;  // first table indexes
  std::int16_t angleOffset[6] = {};  // added to the layout's channel angles
  std::int32_t bytes[6] = {};        // bytes each channel's data may take (0: unchecked)
  std::uint16_t sound = 0;
  std::int16_t bank = -1;
  std::int32_t staticId = 0;
};

// Walks the configured voice types; returns the next acceptable type word for
// the request and channel count, or 0 when none is left.
std::uint16_t SND_voiceTypeAccept(std::uint16_t configured, std::uint16_t requested, int channels);
// Allocates n voices at priority p in [start, end): the handle, or -9.
int SND_voiceAllocate(int n, int priority, int start, int end);
// Starts one layer: walks the acceptable types, allocates, fills the master
// and starts the back-end. The master's handle, or -9 / a start error.
int SND_voiceStartLayer(const SndLayerStart& layer);
// Loads envelope segment k into the voice (a segment of 0 ticks takes one tick).
void SND_voiceLoadSegment(SndVoice* v, int k);

int SND_voiceIndex(int handle);
int SND_voiceStop(int handle);
int SND_voiceSetVolume(int handle, int volume);
int SND_voiceRampVolume(int handle, int ticks, int volume);
int SND_voiceSetPitch(int handle, int factor);
// Handle setters of the voice code (every playing master of the group).
int SND_voiceChangePitchShift(int handle, int ratio);
int SND_voiceSetPan(int handle, int azimuth, int elevation);
int SND_voiceSetSend(int handle, int index, int level);
int SND_voiceChangeLowPass(int handle, int hz);
int SND_voiceChangeHighPass(int handle, int hz);
int SND_voiceSetChannelVolume(int handle, int volume);
// levels[source channel][output], 0..127; -7 on hardware voices.
int SND_voiceSetSpeakerLevels(int handle, const std::uint8_t levels[6][6]);
int SND_voiceFinished(int handle);
int SND_voiceGetVolume(int handle);
// The back-end's status of the master (decoder position), or -8.
int SND_voiceQueryStatus(int handle);

// Apply operations for callers that change voice fields themselves.
void SND_voiceApplyPitch(int voice);
void SND_voiceApplyGains(int voice);
void SND_voiceApplyPan(int voice);
void SND_voiceApplySend(int voice);
void SND_voiceComputeSend(int voice);
void SND_voiceComputeGain(int voice);
void SND_voiceComputePitch(int voice);
void SND_voiceRefreshGains(int voice);

// Releases a master's sound (back-end stop) and frees its voices.
void SND_voiceRelease(int voice);
// Frees one voice (group rules).
void SND_voiceFree(int voice);
// The bus-end function of the mixer.
void SND_voiceBusEnded(int bus);
// Takes the next group id (0 skipped, ids still carried by voices skipped).
std::uint8_t SND_voiceNextGroupId();

// Speaker gains: builds the source-channel layouts and the gain tables from
// the settings; the gain of table t at a 16-bit angle (0..1).
bool SND_speakerTablesBuild();
float SND_speakerGain(int table, int angle);
// Fills gains[output] for channel i of a sound of c channels at the azimuth.
void SND_speakerGainsFor(int channels, int channel, int channelAngle, int azimuth, float gains[6]);
