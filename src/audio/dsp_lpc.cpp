/*
 * Decodes speech by building an excitation signal from past excitation and coded pulses, then
 * running it through an all-pole filter. SND_lpcDecoderStart sets up the bit reader and, if the
 * header flag is set, reads the gains and the pulse threshold; Init leaves that flag 0, so it has
 * to be set through SND_lpcDecoderSetState. SND_lpcDecoderRead decodes a frame whenever the
 * current one is used up and copies samples out of the window. The window holds 324 samples of old
 * excitation followed by the current frame, and this history, the filter memory and the
 * coefficients carry over between chunks until a header clears them.
 */
#include "audio/dsp_lpc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kHalf[31] = {-0.996775985f, -0.990327001f, -0.98387903f,  -0.977430999f, -0.970982015f, -0.964533985f,
                             -0.958085001f, -0.95163703f,  -0.930754006f, -0.904959977f, -0.87916702f,  -0.853372991f,
                             -0.827579021f, -0.801786005f, -0.775991976f, -0.750198007f, -0.724404991f, -0.698611021f,
                             -0.670634985f, -0.619047999f, -0.567460001f, -0.515873015f, -0.464286f,    -0.412698001f,
                             -0.361110985f, -0.309524f,    -0.257937014f, -0.206349f,    -0.154762f,    -0.103174999f,
                             -0.0515870005f};

// Mirrors the half table around index 32: v[32 + k] is -v[32 - k], so v[33] is 0.0515870005 and
// v[63] is 0.996775985. Indexes 0 and 32 both stay 0.
struct Reflection {
  float v[64];
  constexpr Reflection() : v() {
    for (int k = 1; k <= 31; ++k) {
      v[k] = kHalf[k - 1];
      v[32 + k] = -kHalf[32 - k - 1];
    }
  }
};
constexpr Reflection kReflection;

// Interpolation taps of the half-rate subframes at distances 1, 3 and 5.
constexpr float kTap1 = 0.59738594f, kTap3 = -0.11459156f, kTap5 = 0.01803268f;
constexpr float kPitchStep = 0.06666667f;

// Bit reader -----------------------------------------------------------------

void load(SndLpcDecoder* d, int shift) {
  // Past the end a zero byte is loaded, while bitsLeft goes on falling and records the overrun.
  std::uint32_t byte = 0;
  if (d->read < d->end) byte = *d->read++;
  d->bitBuffer |= byte << shift;
}

// Restarts the reader on p: one byte loaded.
void restartAt(SndLpcDecoder* d, const std::uint8_t* p) {
  d->read = std::min(p, d->end);
  d->bitsLeft = 8 * static_cast<std::int64_t>(d->end - d->read);
  d->bitBuffer = 0;
  d->bitCount = 8;
  load(d, 0);
}

// Takes n bits, lowest first; n may be at most 8, because between calls the buffer is only sure to
// hold 8 bits. From the byte 0xB5, bits(3) gives 5 and a following bits(4) gives 6.
std::uint32_t bits(SndLpcDecoder* d, int n) {
  std::uint32_t v = d->bitBuffer & ((1u << n) - 1);
  d->bitBuffer >>= n;
  d->bitCount -= n;
  d->bitsLeft -= n;
  if (d->bitCount < 8) {
    load(d, d->bitCount);
    d->bitCount += 8;
  }
  return v;
}

// The byte after the last bit taken (the chunk's end once its bits ran out).
const std::uint8_t* byteBoundary(const SndLpcDecoder* d) {
  // The read pointer cannot be used here, since it runs ahead of the bits taken. With 10 bytes and
  // 13 bits taken, 67 bits are left, 67 / 8 is 8, and the result is byte 2, skipping the 3 unused
  // bits.
  return d->bitsLeft >= 0 ? d->end - d->bitsLeft / 8 : d->end;
}

// Pulses ------------------------------------------------------------------------

int ones(SndLpcDecoder* d, int most) {
  // The zero that ends the run is consumed too, but when the limit is reached no further bit is
  // taken.
  int n = 0;
  while (n < most && bits(d, 1)) ++n;
  return n;
}

int withSign(SndLpcDecoder* d, int magnitude) { return bits(d, 1) ? magnitude : -magnitude; }

struct Code {
  int value;
  int run;  // zeros to write, 0 for a value
};

// One code of the entropy-coded pulses; updates the table.
Code entropyCode(SndLpcDecoder* d, int* table) {
  // The table in force depends on the previous code: values of magnitude 2 or more switch to table
  // 1, and zeros, ones and zero runs return to table 0.
  const bool first = *table == 0;
  if (!bits(d, 1)) {
    *table = 0;
    if (first) return {bits(d, 1) ? -1 : 0, 0};
    return {bits(d, 1) ? withSign(d, 1) : 0, 0};
  }
  // The ones after the leading one: table 0 takes up to 7 more (eight ones
  // are the zero run), table 1 up to 6 (seven ones).
  const int escape = first ? 7 : 6;
  const int n = 1 + ones(d, escape);
  if (n == escape + 1) {
    *table = 0;
    // A run covers 7 to 70 positions; the caller cuts it off at the end of the subframe.
    return {0, 7 + static_cast<int>(bits(d, 6))};
  }
  // In table 0 the bits 10 mean +1 and 01 mean -1, so neither needs a separate sign bit.
  if (first && n == 1) return {1, 0};
  *table = 1;
  if (n == escape) {
    int more = 0;
    while (d->bitsLeft >= 0 && bits(d, 1)) ++more;  // a run of ones past the data ends there
    return {withSign(d, 7 + more), 0};
  }
  // Table 1 codes ±1 separately, so its counts start at 2. The bits 1110 and a sign give ±3 in
  // table 0 but ±4 in table 1.
  return {withSign(d, first ? n : n + 1), 0};
}

// Fills positions first, first + stride ... below 108.
void pulses(SndLpcDecoder* d, bool entropy, float* e, int first, int stride) {
  if (!entropy) {
    for (int q = first; q < SND_LPC_SUBFRAME; q += stride)
      e[q] = bits(d, 1) ? static_cast<float>(bits(d, 1) ? 2 : -2) : 0.0f;
    return;
  }
  int table = 0;
  for (int q = first; q < SND_LPC_SUBFRAME;) {
    Code c = entropyCode(d, &table);
    if (c.run > 0) {
      for (int i = 0; i < c.run && q < SND_LPC_SUBFRAME; ++i, q += stride) e[q] = 0.0f;
    } else {
      e[q] = static_cast<float>(c.value);
      q += stride;
    }
  }
}

// Half-rate subframes: the positions between the pulses, from their neighbours.
void interpolate(float* e, int phase) {
  auto at = [e](int q) { return q >= 0 && q < SND_LPC_SUBFRAME ? e[q] : 0.0f; };
  // Only odd distances are used, so each filled position reads pulses and never another filled
  // one, which lets this work in place. A lone pulse of 2 at position 10 puts about 1.195 at 9 and
  // 11, and about -0.229 at 7 and 13.
  for (int q = 1 - phase; q < SND_LPC_SUBFRAME; q += 2)
    e[q] = kTap1 * (at(q - 1) + at(q + 1)) + kTap3 * (at(q - 3) + at(q + 3)) + kTap5 * (at(q - 5) + at(q + 5));
}

void readHeader(SndLpcDecoder* d) {
  d->halfRate = static_cast<std::int32_t>(bits(d, 1));
  // The threshold lies between 17 and 32.
  d->threshold = 32 - static_cast<std::int32_t>(bits(d, 4));
  d->gains[0] = static_cast<float>(bits(d, 4) + 1) * 8.0f;
  const long double m =
      static_cast<long double>(bits(d, 6)) * static_cast<long double>(0.001f) + static_cast<long double>(1.04f);
  // The gains form a geometric series: the first is 8 to 128 and each next one is 1.04 to 1.103
  // times larger.
  for (int i = 1; i < 64; ++i) d->gains[i] = static_cast<float>(m * static_cast<long double>(d->gains[i - 1]));
  std::memset(d->rc, 0, sizeof d->rc);
  std::memset(d->synthesis, 0, sizeof d->synthesis);
  std::memset(d->window, 0, SND_LPC_HISTORY * sizeof(float));
}

// The all-pole filter in place over n samples with the current coefficients.
// Coefficients near the table's ends make a filter of enormous gain that
// corrupt data can drive past the float range; such an output is silence, so
// that no infinity or NaN reaches the mix (valid data never comes near).
void synthesise(SndLpcDecoder* d, float* x, int n) {
  float a[SND_LPC_ORDER];
  SND_lpcPredictor(d->rc, a);
  float* s = d->synthesis;
  for (int i = 0; i < n; ++i) {
    float y = x[i];
    for (int k = 0; k < SND_LPC_ORDER; ++k) y = y + a[k] * s[k];
    // Written as a negated comparison so that NaN fails it as well. The filter memory is cleared
    // too, or the bad values would return with the next sample.
    if (!(std::fabs(y) <= 1.0e30f)) {
      y = 0.0f;
      std::fill(s, s + SND_LPC_ORDER, 0.0f);
    }
    std::memmove(s + 1, s, (SND_LPC_ORDER - 1) * sizeof(float));
    s[0] = y;
    x[i] = y;
  }
}

void decodeFrame(SndLpcDecoder* d) {
  float target[SND_LPC_ORDER], delta[SND_LPC_ORDER];
  int firstIndex = 0;
  for (int k = 0; k < 4; ++k) {
    const int index = static_cast<int>(bits(d, 6));
    if (k == 0) firstIndex = index;
    target[k] = SND_LPC_REFLECTION[index];
  }
  // Five bits reach only entries 16 to 47, about -0.75 to 0.72; the first four coefficients use
  // the full table.
  for (int k = 4; k < SND_LPC_ORDER; ++k) target[k] = SND_LPC_REFLECTION[16 + bits(d, 5)];
  for (int k = 0; k < SND_LPC_ORDER; ++k) delta[k] = (target[k] - d->rc[k]) * 0.25f;
  const bool entropy = firstIndex < d->threshold;
  float* w = d->window;
  for (int s = 0; s < 4; ++s) {
    const int base = 216 + SND_LPC_SUBFRAME * s;
    // The distance back is 108 + lag, so a subframe reads only samples finished before it began.
    // In subframe 0 a lag of 255 starts at index -39, and its first 39 samples take silence.
    const int lag = static_cast<int>(bits(d, 8));
    const float pitchGain = static_cast<float>(bits(d, 4)) * kPitchStep;
    float fixedGain = d->gains[bits(d, 6)];
    float e[SND_LPC_SUBFRAME] = {};
    if (d->halfRate) {
      const int phase = static_cast<int>(bits(d, 1));
      // This bit only leaves the positions between the pulses at zero; the pulses themselves still
      // sound.
      const bool silent = bits(d, 1) != 0;
      pulses(d, entropy, e, phase, 2);
      if (!silent) interpolate(e, phase);
      fixedGain = fixedGain * 0.5f;
    } else {
      pulses(d, entropy, e, 0, 1);
    }
    float* out = w + SND_LPC_HISTORY + SND_LPC_SUBFRAME * s;
    for (int k = 0; k < SND_LPC_SUBFRAME; ++k) {
      const int from = base - lag + k;  // lags beyond the kept history take silence
      const float past = from >= 0 ? w[from] : 0.0f;
      out[k] = pitchGain * past + fixedGain * e[k];
    }
  }
  // The history must be saved before the filter runs, because synthesise overwrites the excitation
  // in place and the pitch predictor needs the unfiltered signal.
  std::memcpy(w, w + SND_LPC_FRAME_SAMPLES, SND_LPC_HISTORY * sizeof(float));
  float* x = w + SND_LPC_HISTORY;
  for (int block = 0; block < 4; ++block) {
    // The blocks use one quarter, half, three quarters and then all of the way to the target; the
    // last block covers the remaining 396 samples.
    for (int k = 0; k < SND_LPC_ORDER; ++k) d->rc[k] = d->rc[k] + delta[k];
    const int n = block < 3 ? 12 : SND_LPC_FRAME_SAMPLES - 36;
    synthesise(d, x, n);
    x += n;
  }
  d->frameLeft = SND_LPC_FRAME_SAMPLES;
}

std::int16_t be16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] << 8 | p[1]); }

// Mode 1, after a frame: the patch block when one was announced, then the
// marker byte of the next frame.
void afterFrame(SndLpcDecoder* d) {
  const std::uint8_t* p = byteBoundary(d);
  if (d->patchPending) {
    if (d->end - p >= 4) {
      d->patchStart = be16(p);
      d->patchCount = be16(p + 2);
      p += 4;
      // A count larger than the remaining bytes is cut to what is there, and a negative one to 0.
      const int fit = static_cast<int>(std::min<std::int64_t>((d->end - p) / 2, d->patchCount < 0 ? 0 : d->patchCount));
      float* frame = d->window + SND_LPC_HISTORY;
      for (int i = 0; i < fit; ++i) {
        const int at = d->patchStart + i;
        // Only the output changes: the saved excitation and the filter memory keep the decoded
        // values. Samples aimed outside the frame are skipped, but their bytes are still passed
        // over.
        if (at >= 0 && at < SND_LPC_FRAME_SAMPLES) frame[at] = be16(p + 2 * i);
      }
      p += 2 * fit;
    } else {
      p = d->end;
    }
  }
  if (p >= d->end) {
    d->patchPending = 0;
    d->bitsLeft = -1;  // the chunk's bytes are used up
    return;
  }
  d->patchPending = *p == SND_LPC_PATCH_MARK;
  restartAt(d, p + 1);
}

}  // namespace

const float SND_LPC_REFLECTION[64] = {
#define R(k) kReflection.v[k]
    R(0),  R(1),  R(2),  R(3),  R(4),  R(5),  R(6),  R(7),  R(8),  R(9),  R(10), R(11), R(12), R(13), R(14), R(15),
    R(16), R(17), R(18), R(19), R(20), R(21), R(22), R(23), R(24), R(25), R(26), R(27), R(28), R(29), R(30), R(31),
    R(32), R(33), R(34), R(35), R(36), R(37), R(38), R(39), R(40), R(41), R(42), R(43), R(44), R(45), R(46), R(47),
    R(48), R(49), R(50), R(51), R(52), R(53), R(54), R(55), R(56), R(57), R(58), R(59), R(60), R(61), R(62), R(63),
#undef R
};

// Runs an impulse through the lattice filter for 12 steps, then solves for the direct-form
// coefficients that give the same response h. With rc[0] = -0.5 and the rest 0, h begins 0.5,
// 0.25, which yields a[0] = 0.5 and a[1] = 0.
void SND_lpcPredictor(const float rc[SND_LPC_ORDER], float a[SND_LPC_ORDER]) {
  float t[SND_LPC_ORDER];
  float h[SND_LPC_ORDER];
  t[0] = 1.0f;
  for (int k = 1; k < SND_LPC_ORDER; ++k) t[k] = rc[k - 1];
  for (int i = 0; i < SND_LPC_ORDER; ++i) {
    float x = -t[11] * rc[11];
    // Going downwards lets t[c + 1] be replaced from a t[c] that still holds its value from the
    // previous step.
    for (int c = 10; c >= 0; --c) {
      x = x - t[c] * rc[c];
      t[c + 1] = x * rc[c] + t[c];
    }
    t[0] = x;
    h[i] = x;
    float sum = h[i];
    for (int j = 0; j < i; ++j) sum = sum - a[j] * h[i - 1 - j];
    a[i] = sum;
  }
}

SndLpcDecoder* SND_lpcDecoderInit(SndLpcDecoder* d) {
  std::memset(d, 0, sizeof *d);
  d->mode = 1;
  return d;
}

void SND_lpcDecoderSetMode(SndLpcDecoder* d, int mode) { d->mode = mode ? 1 : 0; }

SndLpcState SND_lpcDecoderGetState(const SndLpcDecoder* d) { return {d->bitBuffer, d->frameLeft, d->headerFlag}; }

void SND_lpcDecoderSetState(SndLpcDecoder* d, const SndLpcState& s) {
  d->bitBuffer = s.bitBuffer;
  // The clamp keeps the copy in SND_lpcDecoderRead inside the window.
  d->frameLeft = std::clamp(s.frameLeft, 0, SND_LPC_FRAME_SAMPLES);
  d->headerFlag = s.headerFlag;
}

int SND_lpcDecoderStart(SndLpcDecoder* d, const void* data, std::int32_t bytes, std::int32_t samples) {
  if (!data || d->chunkLeft > 0) return -1;
  const auto* p = static_cast<const std::uint8_t*>(data);
  d->end = p + std::max<std::int32_t>(bytes, 0);
  d->chunkBytes = bytes;
  d->chunkLeft = std::max<std::int32_t>(samples, 0);
  // The unread tail of the last frame is dropped: a chunk of 500 samples uses 432 and then 68, and
  // the other 364 are never delivered.
  d->frameLeft = 0;
  if (d->mode == 1) {
    d->patchPending = p < d->end && *p == SND_LPC_PATCH_MARK;
    if (p < d->end) ++p;
  }
  restartAt(d, p);
  if (d->headerFlag) {
    readHeader(d);
    d->headerFlag = 0;
  }
  return 0;
}

int SND_lpcDecoderRead(SndLpcDecoder* d, float** out, int count) {
  const int n = std::min(count, d->chunkLeft);
  int done = 0;
  while (done < n) {
    if (d->frameLeft == 0) {
      // The check comes before decoding, so the frame that ran out is still delivered in full if
      // the chunk's sample count allows it.
      if (d->bitsLeft < 0) {  // the last frame ran out of bytes: the chunk ends
        d->chunkLeft = 0;
        break;
      }
      decodeFrame(d);
      if (d->mode == 1) afterFrame(d);
    }
    const int take = std::min(n - done, d->frameLeft);
    std::copy_n(d->window + SND_LPC_HISTORY + (SND_LPC_FRAME_SAMPLES - d->frameLeft), take, *out);
    *out += take;
    d->frameLeft -= take;
    done += take;
    d->chunkLeft -= take;
  }
  return done;
}
