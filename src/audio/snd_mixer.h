// The software mixer: one bus per software voice channel, each a chain of
// processing units ending in a source unit, with a gain per output channel and
// a send to the effects bus; blocks of at most 256 frames, gain changes ramped
// over 16 frames, stopped buses faded over 16 frames, 16-bit output.
#pragma once

#include <cstdint>

#include "audio/dsp_resample.h"
#include "audio/dsp_units.h"
#include "audio/snd_library.h"

// Order keys of the units on a software bus.
constexpr std::uint16_t SND_ORDER_LOWPASS = 40;
constexpr std::uint16_t SND_ORDER_HIGHPASS = 80;
constexpr std::uint16_t SND_ORDER_RESAMPLER = 160;
constexpr std::uint16_t SND_ORDER_PITCHSHIFT = 200;
constexpr std::uint16_t SND_ORDER_SOURCE = 240;

// A sound's pitch-period track: byte 0 skipped, byte 1 the half window, bytes
// 2..5 the input length (big-endian), then one byte per pitch period.
struct SndPitchTrack {
  const std::uint8_t* bytes;
  std::uint32_t size;
};

struct SndBus {
  std::uint8_t state;  // 0 closed, 1 opened, 2 playing
  std::uint8_t gainsChanged;
  float current[SND_MAX_OUTPUTS];
  float target[SND_MAX_OUTPUTS];
  float currentSend, targetSend;
  float lastSample;
  SndUnit* head;
  SndPositionFn position;
  SndUnit* source;
  SndUnit* pitchShift;
  SndUnit* resampler;
  SndUnit* spare;
  SndUnit* lowPass;
  SndUnit* highPass;
};

using SndBusEnd = void (*)(int bus);
using SndEffectsHook = void (*)(int frames);
using SndMixKernel = void (*)(int n, float gain, const float* src, float* dst);

struct SndMixer {
  std::uint16_t rate;
  std::uint8_t busCount;
  std::uint8_t channels;
  std::uint8_t multiChannel;
  SndBusEnd busEnd;
  float* scratchA;  // SND_SCRATCH_SAMPLES floats each, 64-byte aligned
  float* scratchB;
  float* accum[SND_MAX_OUTPUTS];  // 256 floats each
  SndUnit* outputUnit[SND_MAX_OUTPUTS];
  std::int16_t* block;  // channels x 256 samples
  float declick[SND_MAX_OUTPUTS];
  float effectsDeclick;
  float* effectsBus;
  std::uint8_t effectsActive;
  SndEffectsHook effectsHook;
  std::int32_t effectsIdle;
  SndMixKernel mix;
  SndConvertKernel convert;
  SndBus* buses;
  void* allocations[8];
};

extern SndMixer* g_sndMixer;

// Called when the output opens and closes. 0, or -9 when the heap cannot hold
// the buffers.
int SND_mixerInit(int rate, int buses, int channels, SndBusEnd busEnd, bool multiChannel);
void SND_mixerFree();
// Renders frames into interleaved 16-bit output.
void SND_mixFrames(std::int16_t* output, int frames);

// Builds the bus's chain: the source unit for the codec and, with a pitch
// track, a pitch-shift unit. 0, or -7 when no source unit exists for the
// codec (the bus is left closed: a chain without a source is never pulled).
// `bytes` bounds what an in-memory source reads from data (0: unchecked).
int SND_busOpen(int bus, int codec, bool inMemory, const void* data, const void* loopData,
                const SndPitchTrack* pitchTrack, int channels, std::int32_t count, std::int32_t loopStart,
                std::int32_t loopEnd, std::int32_t parameter, int channel, std::int32_t bytes = 0);
void SND_busStart(int bus);
void SND_busClose(int bus);
void SND_busSetGain(int bus, int output, float gain);
void SND_busSetSend(int bus, float gain);

void SND_chainInsert(SndUnit** head, SndUnit* unit);
void SND_chainRemove(SndUnit** head, SndUnit* unit);
// Slot 1 or 2 of the target's inputs; type 1 or 2 records the target in the
// unit's first or second spare word. -1 for an occupied input or a bad slot or type.
int SND_chainLink(SndUnit* unit, SndUnit* target, int type, int slot);

// The mix kernel: dst[i] += gain x src[i].
void SND_mixPlain(int n, float gain, const float* src, float* dst);

// 16-bit output unit: pulls into the float buffer when it has an input, then
// rounds and clips into the 16-bit output.
int SND_output16Process(SndUnit* unit, int count, float* in, std::int16_t* out);

// One-pole low-pass unit.
struct SndLowPass {
  SndUnit header;
  SndOnePoleState state;  // {output, feedback, input}
};
void SND_lowPassInit(SndLowPass* unit);
// Cutoff and rate in the same units; gain 256 = 1.0.
void SND_lowPassSet(SndLowPass* unit, int cutoff, int rate, int gain);

// Pitch-shift unit.
constexpr int SND_PITCH_MAX_WINDOW = 510;
struct SndPitchShift {
  SndUnit header;
  const std::uint8_t* track;
  std::uint32_t trackSize;
  std::uint32_t cursor;      // index of the next period byte
  std::int32_t streamVoice;  // -1 for in-memory sounds
  float ratio;
  float drift;
  std::int32_t window;  // W = 2 x the half window
  std::int32_t inputLeft;
  float carry[SND_PITCH_MAX_WINDOW];
  std::int32_t carryFill;
  float out[2 * SND_PITCH_MAX_WINDOW];
  std::int32_t outFill;
  std::int32_t outRead;
};
void SND_pitchShiftInit(SndPitchShift* unit, const SndPitchTrack& track);
void SND_pitchShiftSetRatio(SndPitchShift* unit, int value4096);
// The input the unit needs to produce n outputs.
int SND_pitchShiftInputNeeded(const SndPitchShift* unit, int n);
