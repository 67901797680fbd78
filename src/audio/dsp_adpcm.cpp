/*
 * Turns compressed chunks into float samples by rebuilding each sample from the two before it plus
 * a scaled code. A decoder is initialised once, then given a chunk with SND_adpcmDecoderStart and
 * drained with SND_adpcmDecoderRead until no samples of it remain, since a new chunk is refused
 * before that. Both kernels share one frame loop and differ only in how the prediction is rounded.
 * The two history values live in the block and carry over from frame to frame and chunk to chunk.
 */
#include "audio/dsp_adpcm.h"

#include <algorithm>
#include <cstring>

#include "audio/dsp_resample.h"

namespace {

// Predictor coefficients by filter index. Indexes 4-15 do not occur in valid
// data; they predict nothing rather than read past the table.
constexpr float kC1[16] = {0.0f, 0.9375f, 1.796875f, 1.53125f};
constexpr float kC2[16] = {0.0f, 0.0f, -0.8125f, -0.859375f};

// Step of code 1 by shift: 2^(12 - s). Shifts above 12 do not occur in valid
// data and give fractional steps.
struct StepTable {
  // With shift 0 the step is 4096, so code 7 adds 28672 and code -8 adds -32768.
  float v[16];
  constexpr StepTable() : v() {
    for (int s = 0; s < 16; ++s) v[s] = s <= 12 ? static_cast<float>(1 << (12 - s)) : 1.0f / static_cast<float>(1 << (s - 12));
  }
};
constexpr StepTable kStep;

// Sign-extends one nibble: byte 0x9C gives -7 for nibble 0 and -4 for nibble 1.
int code(std::uint8_t byte, int nibble) {
  int c = nibble == 0 ? byte >> 4 : byte & 15;
  return c >= 8 ? c - 16 : c;
}

std::int16_t be16(const std::uint8_t* p) { return static_cast<std::int16_t>((p[0] << 8) | p[1]); }

// Decodes an uncompressed frame; false when it does not fit.
bool rawFrame(SndAdpcmBlock* b) {
  if (b->end - b->in < SND_ADPCM_RAW_FRAME_BYTES) return false;
  // History comes from the frame's own fields, not from its last two samples, so the next
  // predicted frame continues from these values.
  b->previous = be16(b->in + 1);
  b->before = be16(b->in + 3);
  for (int i = 0; i < SND_ADPCM_FRAME_SAMPLES; ++i) b->out[i] = be16(b->in + 5 + 2 * i);
  b->in += SND_ADPCM_RAW_FRAME_BYTES;
  return true;
}

template <typename Predict>
int runKernel(SndAdpcmBlock* b, Predict predict) {
  int written = 0;
  // Any positive count writes a full 28 samples, so out needs room for whole frames.
  while (b->count >= 1 && b->end - b->in >= 1) {
    if (b->in[0] == SND_ADPCM_RAW_MARK) {
      if (!rawFrame(b)) break;
    } else {
      if (b->end - b->in < SND_ADPCM_FRAME_BYTES) break;
      int filter = b->in[0] >> 4;
      float step = kStep.v[b->in[0] & 15];
      float p1 = b->previous, p2 = b->before;
      for (int i = 0; i < SND_ADPCM_FRAME_SAMPLES; ++i) {
        // Samples 0 and 1 share byte 1, and sample 27 is the low nibble of byte 14.
        float y = predict(kC1[filter], kC2[filter], p1, p2, static_cast<float>(code(b->in[1 + i / 2], i & 1)) * step);
        b->out[i] = y;
        p2 = p1;
        p1 = y;
      }
      b->previous = p1;
      b->before = p2;
      b->in += SND_ADPCM_FRAME_BYTES;
    }
    b->out += SND_ADPCM_FRAME_SAMPLES;
    b->count -= SND_ADPCM_FRAME_SAMPLES;
    written += SND_ADPCM_FRAME_SAMPLES;
  }
  return written;
}

// Decodes up to `samples` (a multiple of 28) into out; returns the samples
// written, fewer when the chunk's bytes end.
int decode(SndAdpcmDecoder* d, float* out, int samples) {
  d->block.count = samples;
  d->block.out = out;
  return d->kernel(&d->block);
}

}  // namespace

int SND_adpcmKernelSse(SndAdpcmBlock* block) {
  return runKernel(block, [](float c1, float c2, float p1, float p2, float step) {
    // The result is fed back as p1 for the next sample, so a different rounding here would carry
    // on into later samples.
    volatile float t = c1 * p1;  // each operation rounded to single precision
    t = t + step;
    volatile float u = c2 * p2;
    return static_cast<float>(t + u);
  });
}

int SND_adpcmKernelPlain(SndAdpcmBlock* block) {
  return runKernel(block, [](float c1, float c2, float p1, float p2, float step) {
    long double y = static_cast<long double>(c2) * p2 + static_cast<long double>(c1) * p1 + step;
    return static_cast<float>(y);
  });
}

SndAdpcmDecoder* SND_adpcmDecoderInit(SndAdpcmDecoder* d, std::uint32_t cpuFlags) {
  std::memset(d, 0, sizeof *d);
  d->kernel = (cpuFlags & SND_CPU_SSE) ? SND_adpcmKernelSse : SND_adpcmKernelPlain;
  return d;
}

int SND_adpcmDecoderStart(SndAdpcmDecoder* d, const void* data, std::int32_t bytes, std::int32_t samples) {
  if (!data || d->chunkLeft > 0) return -1;
  // The bytes are not copied and must stay valid until the chunk is read.
  d->block.in = static_cast<const std::uint8_t*>(data);
  d->block.end = d->block.in + std::max<std::int32_t>(bytes, 0);
  d->chunkBytes = bytes;
  d->chunkLeft = std::max<std::int32_t>(samples, 0);
  d->bufferLeft = 0;
  return 0;
}

int SND_adpcmDecoderRead(SndAdpcmDecoder* d, float* out, int count) {
  int n = std::min(count, d->chunkLeft);
  if (n <= 0) return 0;
  int done = std::min(n, d->bufferLeft);
  std::copy_n(d->bufferRead, done, out);
  d->bufferRead += done;
  d->bufferLeft -= done;
  // Whole frames go straight to out; only a partial frame passes through the buffer. Reading 40
  // samples from a fresh chunk decodes 28 directly, copies 12 from a second frame and keeps 16 for
  // the next call.
  int whole = (n - done) / SND_ADPCM_FRAME_SAMPLES * SND_ADPCM_FRAME_SAMPLES;
  bool ended = false;
  if (whole > 0) {
    int got = decode(d, out + done, whole);
    done += got;
    ended = got < whole;
  }
  int r = n - done;
  if (!ended && r > 0) {
    if (decode(d, d->buffer, SND_ADPCM_FRAME_SAMPLES) == SND_ADPCM_FRAME_SAMPLES) {
      std::copy_n(d->buffer, r, out + done);
      d->bufferRead = d->buffer + r;
      d->bufferLeft = SND_ADPCM_FRAME_SAMPLES - r;
      done += r;
    } else {
      ended = true;
    }
  }
  d->chunkLeft = ended ? 0 : d->chunkLeft - done;
  // Samples left over in the last frame are padding beyond the announced count and must not lead
  // the next chunk.
  if (d->chunkLeft == 0) d->bufferLeft = 0;
  return done;
}

void SND_adpcmDecoderGetHistory(const SndAdpcmDecoder* d, float* previous, float* before) {
  *previous = d->block.previous;
  *before = d->block.before;
}

void SND_adpcmDecoderSetHistory(SndAdpcmDecoder* d, float previous, float before) {
  d->block.previous = previous;
  d->block.before = before;
}
