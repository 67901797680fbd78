// The four-bit adaptive PCM decoder: frames of 15 bytes carry 28 samples
// (a filter and shift byte, then 28 four-bit codes, high nibble first) and a
// frame starting 0xEE carries 28 big-endian 16-bit samples after two history
// values. Samples come out as floats on the 16-bit scale, never clipped.
#pragma once

#include <cstdint>

constexpr int SND_ADPCM_FRAME_SAMPLES = 28;
constexpr int SND_ADPCM_FRAME_BYTES = 15;
constexpr int SND_ADPCM_RAW_FRAME_BYTES = 61;
constexpr std::uint8_t SND_ADPCM_RAW_MARK = 0xEE;

// What a kernel works on: it decodes whole frames while count is at least 1,
// subtracting 28 per frame, and stops early when the next frame does not fit
// before `end`.
struct SndAdpcmBlock {
  std::int32_t count;
  float previous;
  float before;
  const std::uint8_t* in;
  const std::uint8_t* end;
  float* out;
};
// Returns the samples written (a multiple of 28).
using SndAdpcmKernel = int (*)(SndAdpcmBlock* block);

// Single precision, rounding after each operation: (c1 p1 + step) + c2 p2.
int SND_adpcmKernelSse(SndAdpcmBlock* block);
// The same expression in extended precision, only the result rounded.
int SND_adpcmKernelPlain(SndAdpcmBlock* block);

struct SndAdpcmDecoder {
  SndAdpcmKernel kernel;
  std::int32_t bufferLeft;
  std::int32_t chunkLeft;
  std::int32_t chunkBytes;
  const float* bufferRead;
  float buffer[SND_ADPCM_FRAME_SAMPLES];
  SndAdpcmBlock block;
};

// Counters and history 0; the SSE kernel when the processor flags have SSE.
SndAdpcmDecoder* SND_adpcmDecoderInit(SndAdpcmDecoder* decoder, std::uint32_t cpuFlags);
// Begins a chunk of `samples` samples in `bytes` bytes: -1 for null data or
// while the previous chunk still holds samples.
int SND_adpcmDecoderStart(SndAdpcmDecoder* decoder, const void* data, std::int32_t bytes, std::int32_t samples);
// Delivers up to count samples of the chunk into out. A chunk whose bytes
// hold fewer samples than it announced ends where its bytes end.
int SND_adpcmDecoderRead(SndAdpcmDecoder* decoder, float* out, int count);
void SND_adpcmDecoderGetHistory(const SndAdpcmDecoder* decoder, float* previous, float* before);
void SND_adpcmDecoderSetHistory(SndAdpcmDecoder* decoder, float previous, float before);
