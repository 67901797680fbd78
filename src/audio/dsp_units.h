// The unit kinds the sound library builds its voice chains and effects
// networks from, the source-unit factories, the per-voice unit slots and a
// few numeric helpers.
#pragma once

#include <cstdint>

#include "audio/dsp_unit.h"

// The DSP hook record: a word of the effects chain, the allocation functions
// decoders use for their records (the library heap once the mixer starts),
// and the processor flags detected before the program's main routine.
struct SndDspHooks {
  std::uint32_t effectsWord;
  void* (*alloc)(std::uint32_t bytes);
  void (*free)(void* block);
  std::uint32_t cpuFlags;
};
extern SndDspHooks g_sndDsp;
void* SND_dspAlloc(std::uint32_t bytes);
void SND_dspFree(void* block);

// A unit kind as a voice chain creates it.
struct SndUnitDescriptor {
  std::int32_t size;
  void (*init)(SndUnit* unit, std::intptr_t user, std::intptr_t argument);
  std::intptr_t user;
  std::uint16_t order;
  SndProcessFn process;
  SndDestroyFn destroy;
};
// Allocates the unit from the library heap, initialises it and inserts it
// into the voice's chain; null when the heap is full or the voice has no chain.
SndUnit* SND_unitCreate(int voice, std::intptr_t argument, const SndUnitDescriptor& descriptor);

// Memory source: copies count floats from the pointer and advances it.
struct SndMemorySource {
  SndUnit header;
  const float* data;
};
void SND_memorySourceInit(SndMemorySource* unit, const float* data);
void SND_memorySourceReset(SndMemorySource* unit);

// Tee: one input feeds two consumers per mix step. The first call pulls (and
// keeps a copy), the next serves the copy. The hold buffer comes from the
// library heap and grows to the count asked.
struct SndTee {
  SndUnit header;
  float* hold;
  std::int32_t capacity;
  std::uint8_t served;
  std::uint8_t pull;
};
void SND_teeInit(SndTee* unit);

// Sum: input 1 into B, input 2 into the scratch, B += scratch.
struct SndSum {
  SndUnit header;
  float* scratch;
  std::int32_t capacity;
};
void SND_sumInit(SndSum* unit);

// All-pass delay.
struct SndAllPass {
  SndUnit header;
  float* line;  // 16-byte aligned inside the allocation, zeroed
  void* allocation;
  std::int32_t position;
  std::int32_t length;  // D, a multiple of 16
  float g, minusG;
};
// gain 0..255, delay in ms x 256, rate in Hz x 256. False when the heap cannot
// hold the line.
bool SND_allPassInit(SndAllPass* unit, int gain, int delayMs256, int rate256);
// The smallest prime not below max(3, n), by the counting square root.
int SND_primeAtLeast(int n);

// Gain: y = factor x, factor = value / 256.
struct SndGain {
  SndUnit header;
  float factor;
};
void SND_gainInit(SndGain* unit, int value256);

// Two-pole resonator.
struct SndResonator {
  SndUnit header;
  float rate, frequency, bandwidth;
  float r, c, r2, scale;
  float y1, y2;
};
// Frequency, rate and bandwidth in Hz x 256, gain 0..256.
void SND_resonatorInit(SndResonator* unit, int frequency256, int rate256, int bandwidth256, int gain);

// Nine-tap symmetric FIR filter.
struct SndFir {
  SndUnit header;
  float past[8];  // x[n-1] .. x[n-8]
  float c[5];     // c0 the centre, c4 the outer pair
  std::int32_t f0, f1;
};
void SND_firInit(SndFir* unit);
// Frequencies and rates in Hz x 256.
void SND_firLowPass(SndFir* unit, int cutoff256, int rate256);
void SND_firBandPass(SndFir* unit, int low256, int high256, int rate256);
void SND_firHighPass(SndFir* unit, int cutoff256, int rate256);

// What a source-unit factory is handed; it returns the unit's position query
// (samples delivered so far) in `position`.
using SndPositionFn = int (*)(SndUnit* unit);
struct SndSourceParams {
  const void* data;      // null: stream
  const void* loopData;
  std::int32_t count;    // samples
  std::int32_t loopStart;
  std::int32_t loopEnd;  // above 0: looped
  std::int32_t variant;  // the decoder variant of the sound
  std::uint32_t cpuFlags;
  std::int32_t pcm16;    // 1 except for 8-bit PCM (format code 9)
  std::int32_t streamVoice;
  std::int32_t channel;
  std::int32_t channels;   // of the sound
  std::int32_t bytes;      // what an in-memory source may read from data; 0 unchecked
  SndPositionFn position;  // written by the factory
};
using SndSourceFactory = bool (*)(SndUnit* unit, SndSourceParams* params);

// Looping sample source: copies from the position up to the end (inclusive),
// then goes on at the loop start; never ends.
struct SndLoopingSource {
  SndUnit header;
  const std::uint8_t* data;
  std::int32_t position;
  std::int32_t loopStart;
  std::int32_t end;
  std::int32_t pcm16;
  std::int32_t delivered;
};
bool SND_loopingSourceCreate(SndUnit* unit, SndSourceParams* params);

// Source-unit classes by format code: 8 -> 1, 10 -> 2, 4 -> 3, 22 -> 4, 16 -> 5,
// 23 -> 6, 64 -> 7, any other -> 0. Variant 2 for a stream (no data), 1 for a
// looped sample, 0 for a one-shot.
constexpr int SND_SOURCE_CLASSES = 8;
int SND_sourceClass(int formatCode);
// Whether the library has a source unit for the format: 4, 8, 9, 10 and 22.
// Every other number (16, 23, 64 among them) is refused, never pulled.
bool SND_codecHasSource(int formatCode);
void SND_sourceRegister(int sourceClass, int variant, SndSourceFactory factory, std::int32_t unitSize);
void SND_sourceClearRegistry();
// A unit for the format, or null when no factory is registered (or the heap is
// full); the position query comes back in `position`.
SndUnit* SND_sourceCreate(const void* data, int formatCode, const void* loopData, std::int32_t count,
                          std::int32_t loopStart, std::int32_t loopEnd, std::int32_t variant, std::int32_t streamVoice,
                          std::int32_t channel, SndPositionFn* position, std::int32_t channels = 1,
                          std::int32_t bytes = 0);

// 16-bit and 8-bit sample conversion.
using SndConvertKernel = void (*)(int n, const std::int16_t* src, float* dst);
void SND_convert16(int n, const std::int16_t* src, float* dst);
// Entry b = (b as a signed byte) x 256.
const float* SND_byteTable();

// Helpers --------------------------------------------------------------------

struct SndOnePoleState {
  float y, a, b;
};
// y = y x a + b x x per sample, written to out.
void SND_onePole(SndOnePoleState* state, int count, const float* in, float* out);
// root(1 + x) by its series to the x^7 term.
long double SND_rootSeries(long double x);
// Big-endian value of 1..4 bytes, sign-extended for 1..3.
std::int32_t SND_readBigEndian(const std::uint8_t* bytes, int length);
struct SndDirection {
  std::int32_t x, y, z;  // 1/65536
};
SndDirection SND_directionFromAngles(int azimuth, int elevation);
// Writes frame i as plane[map[0]][i], plane[map[1]][i] ...; planes of
// `frames` samples follow each other.
void SND_interleave(int frames, int channels, const std::uint8_t* map, const std::int16_t* planar,
                    std::int16_t* out);

// Per-voice unit slots (a voice channel's bus) -----------------------------------------------

// Creates the resampler on first use (cubic when the quality is 50 or more)
// and sets the ratio (16.16), at most 4.0.
void SND_voiceSetResampleRatio(int voice, std::uint32_t ratio);
// 0 or less removes the high-pass unit; otherwise a FIR high-pass for the output rate.
void SND_voiceSetHighPass(int voice, int hz);
void SND_voiceSetPitchShift(int voice, int ratio4096);
// 1.0 or more removes the low-pass unit; otherwise a one-pole low-pass.
void SND_voiceSetLowPass(int voice, float fraction);
