// The linear-prediction speech decoder: frames of 432 samples with 12
// reflection coefficients interpolated over the first three 12-sample blocks,
// four 108-sample subframes each with a pitch predictor and a pulse
// excitation (a 1-or-2-bit code, or an entropy code with escapes), and a
// 12-pole synthesis filter. Samples come out as floats on the 16-bit scale.
//
// Mode 1 streams are byte-aligned: a marker byte comes before every frame, and
// a marker 0xEE announces a block of replacement samples after the next frame.
// Mode 0 streams are one plain bit stream. The bit reader never reads past the
// bytes a chunk was started with: past them it yields zeros, and the chunk
// ends after the frame that ran out.
#pragma once

#include <cstdint>

constexpr int SND_LPC_FRAME_SAMPLES = 432;
constexpr int SND_LPC_SUBFRAME = 108;
constexpr int SND_LPC_ORDER = 12;
constexpr int SND_LPC_HISTORY = 324;
constexpr std::uint8_t SND_LPC_PATCH_MARK = 0xEE;

struct SndLpcDecoder {
  const std::uint8_t* read;  // next byte to load into the bit buffer
  const std::uint8_t* end;   // the chunk's end
  std::uint32_t bitBuffer;   // unread bits, least significant first
  std::int32_t bitCount;
  std::int64_t bitsLeft;     // bits of the chunk not yet taken; below 0: ran out
  std::int32_t halfRate;
  std::int32_t threshold;
  float gains[64];
  float rc[SND_LPC_ORDER];
  float synthesis[SND_LPC_ORDER];  // the last outputs, most recent first
  float window[SND_LPC_HISTORY + SND_LPC_FRAME_SAMPLES];
  std::int32_t frameLeft;
  std::int16_t patchCount, patchStart;
  std::int32_t chunkLeft;
  std::int32_t chunkBytes;
  std::int32_t headerFlag;
  std::int32_t patchPending;
  std::int32_t mode;
};

struct SndLpcState {
  std::uint32_t bitBuffer;
  std::int32_t frameLeft;
  std::int32_t headerFlag;
};

// Counters 0, header flag 0, mode 1.
SndLpcDecoder* SND_lpcDecoderInit(SndLpcDecoder* decoder);
void SND_lpcDecoderSetMode(SndLpcDecoder* decoder, int mode);
SndLpcState SND_lpcDecoderGetState(const SndLpcDecoder* decoder);
void SND_lpcDecoderSetState(SndLpcDecoder* decoder, const SndLpcState& state);
// Begins a chunk of `samples` samples in `bytes` bytes; parses the stream
// header first when the header flag is set (and clears it). -1 for null data
// or while the previous chunk still holds samples.
int SND_lpcDecoderStart(SndLpcDecoder* decoder, const void* data, std::int32_t bytes, std::int32_t samples);
// Delivers up to count samples of the chunk into *out and advances *out.
int SND_lpcDecoderRead(SndLpcDecoder* decoder, float** out, int count);

// The reflection-coefficient table.
extern const float SND_LPC_REFLECTION[64];
// Twelve reflection coefficients to the predictor of the synthesis filter.
void SND_lpcPredictor(const float rc[SND_LPC_ORDER], float a[SND_LPC_ORDER]);
