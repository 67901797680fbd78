// The four-bit adaptive PCM decoder on frames built nibble by nibble.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/dsp_adpcm.h"
#include "audio/dsp_resample.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A compressed frame: filter, shift and 28 signed codes (-8..7).
void frame(Bytes& out, int filter, int shift, const std::vector<int>& codes) {
  // A frame is 15 bytes for 28 samples: this header, then two codes a byte with the earlier one in
  // the high half. Masking with 15 keeps a negative code's low four bits, so filter 2 with shift 9
  // gives 0x29 and the codes -8, 7 give 0x87.
  out.push_back(static_cast<std::uint8_t>(filter << 4 | shift));
  for (int i = 0; i < 28; i += 2)
    out.push_back(static_cast<std::uint8_t>((codes[i] & 15) << 4 | (codes[i + 1] & 15)));
}

void put16be(Bytes& out, int v) {
  // The masks keep the two's complement bytes of a negative value: -200 is written as FF 38.
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

void rawFrame(Bytes& out, int previous, int before, int first) {
  // 0xEE marks an uncompressed frame; the compressed frames built here use filters 0 to 3, so
  // their headers never collide with it. With two history values, the newer first, and 28 samples
  // it takes 61 bytes.
  out.push_back(0xEE);
  put16be(out, previous);
  put16be(out, before);
  for (int i = 0; i < 28; ++i) put16be(out, first + i);
}

std::vector<int> ramp(int start) {
  std::vector<int> c(28);
  // Wraps through all sixteen codes: ramp(0) runs from -8 to 7, then from -8 to 3.
  for (int i = 0; i < 28; ++i) c[i] = (start + i) % 16 - 8;
  return c;
}

std::vector<float> readAll(SndAdpcmDecoder* d, int count) {
  std::vector<float> out(static_cast<std::size_t>(count));
  int got = SND_adpcmDecoderRead(d, out.data(), count);
  // Cut to what the decoder delivered, so callers see a short read as a smaller size.
  out.resize(static_cast<std::size_t>(got));
  return out;
}

TEST(Adpcm, APartialReadKeepsTheRestOfItsFrameForTheNextRead) {
  Bytes data;
  for (int f = 0; f < 3; ++f) frame(data, 2, 9, ramp(f * 5));
  // The reference: the whole chunk in one read.
  SndAdpcmDecoder whole;
  SND_adpcmDecoderInit(&whole, SND_CPU_BASE);
  ASSERT_EQ(SND_adpcmDecoderStart(&whole, data.data(), static_cast<int>(data.size()), 84), 0);
  std::vector<float> expect = readAll(&whole, 84);
  ASSERT_EQ(expect.size(), 84u);

  for (std::uint32_t cpu : {SND_CPU_BASE, SND_CPU_BASE | SND_CPU_SSE}) {
    SndAdpcmDecoder d;
    SND_adpcmDecoderInit(&d, cpu);
    ASSERT_EQ(SND_adpcmDecoderStart(&d, data.data(), static_cast<int>(data.size()), 84), 0);
    std::vector<float> first = readAll(&d, 30);
    EXPECT_EQ(first.size(), 30u);
    // 30 samples take one whole frame and 2 of the next, which leaves 28 - 2 = 26 decoded but
    // unread; the chunk still owes 84 - 30 = 54.
    EXPECT_EQ(d.bufferLeft, 26);
    EXPECT_EQ(d.chunkLeft, 54);
    // A chunk still holding samples cannot be replaced.
    EXPECT_EQ(SND_adpcmDecoderStart(&d, data.data(), static_cast<int>(data.size()), 84), -1);
    std::vector<float> rest = readAll(&d, 100);
    EXPECT_EQ(rest.size(), 54u);
    first.insert(first.end(), rest.begin(), rest.end());
    // The reference came from the base kernel, so the tolerance leaves room for the other kernel's
    // rounding, relative for large samples and absolute near zero.
    for (int i = 0; i < 84; ++i) EXPECT_NEAR(first[i], expect[i], std::fabs(expect[i]) * 1e-6f + 1e-3f) << i;
    EXPECT_EQ(readAll(&d, 10).size(), 0u);
  }
  SndAdpcmDecoder d;
  SND_adpcmDecoderInit(&d, SND_CPU_BASE);
  EXPECT_EQ(SND_adpcmDecoderStart(&d, nullptr, 15, 28), -1);
}

TEST(Adpcm, FilterZeroGivesEachCodesStepAtEveryShift) {
  struct Case {
    int shift;
    float unit;
  } cases[] = {{0, 4096.0f}, {4, 256.0f}, {12, 1.0f}};
  // The step is 2 to the power of 12 - shift, so code -8 at shift 4 gives -2048. These products
  // are exact in a float, which permits the strict comparison.
  for (const Case& c : cases) {
    Bytes data;
    frame(data, 0, c.shift, ramp(0));
    SndAdpcmDecoder d;
    SND_adpcmDecoderInit(&d, SND_CPU_SSE);
    // Filter 0 must ignore the history; values this large would show in the first samples if it
    // didn't.
    SND_adpcmDecoderSetHistory(&d, 1000.0f, -1000.0f);
    ASSERT_EQ(SND_adpcmDecoderStart(&d, data.data(), 15, 28), 0);
    std::vector<float> out = readAll(&d, 28);
    ASSERT_EQ(out.size(), 28u);
    for (int i = 0; i < 28; ++i) EXPECT_EQ(out[i], static_cast<float>(ramp(0)[i]) * c.unit) << "shift " << c.shift;
  }
}

TEST(Adpcm, AnUncompressedFrameMidChunkResetsTheHistory) {
  Bytes data;
  frame(data, 1, 0, ramp(3));             // large values into the history
  rawFrame(data, 300, -200, -14);         // samples -14..13, history (300, -200)
  std::vector<int> codes(28, 0);
  codes[0] = 1;
  frame(data, 2, 12, codes);              // code 1 then zeros, on the raw frame's history
  SndAdpcmDecoder d;
  SND_adpcmDecoderInit(&d, SND_CPU_BASE);
  ASSERT_EQ(SND_adpcmDecoderStart(&d, data.data(), static_cast<int>(data.size()), 84), 0);
  std::vector<float> out = readAll(&d, 84);
  ASSERT_EQ(out.size(), 84u);
  for (int i = 0; i < 28; ++i) EXPECT_EQ(out[28 + i], static_cast<float>(-14 + i));
  // The history comes from the raw frame's header, not from its last samples 13 and 12: 539.0625 +
  // 162.5 + 1 = 702.5625. The next code is 0, so the sample after it is prediction alone, with y0
  // as the newer value and 300 as the older.
  float y0 = 1.796875f * 300.0f - 0.8125f * -200.0f + 1.0f;
  EXPECT_FLOAT_EQ(out[56], y0);
  EXPECT_FLOAT_EQ(out[57], 1.796875f * y0 - 0.8125f * 300.0f);
  float previous, before;
  SND_adpcmDecoderGetHistory(&d, &previous, &before);
  EXPECT_EQ(previous, out[83]);
  EXPECT_EQ(before, out[82]);
}

TEST(Adpcm, AChunkAnnouncingMoreSamplesThanItsBytesHoldEndsWithItsBytes) {
  // Two whole frames and a cut third (a raw frame cut after 20 bytes), in a
  // buffer of exactly that size so a read past it is caught.
  Bytes full;
  frame(full, 1, 8, ramp(0));
  frame(full, 1, 8, ramp(7));
  rawFrame(full, 1, 2, 3);
  // 30 bytes are the two whole frames, and 20 of the raw frame's 61 follow.
  Bytes data(full.begin(), full.begin() + 30 + 20);
  // One read runs past the end, one crosses a frame boundary, and reads of 5 don't divide a
  // frame's 28 samples evenly.
  for (int ask : {84, 30, 5}) {
    SndAdpcmDecoder d;
    SND_adpcmDecoderInit(&d, SND_CPU_SSE);
    ASSERT_EQ(SND_adpcmDecoderStart(&d, data.data(), static_cast<int>(data.size()), 280), 0);
    int total = 0;
    // The bound turns a decoder that never reports the end into a failure instead of a hang; reads
    // of 5 need only 12 passes and an empty one.
    for (int guard = 0; guard < 100; ++guard) {
      std::vector<float> part = readAll(&d, ask);
      if (part.empty()) break;
      total += static_cast<int>(part.size());
    }
    EXPECT_EQ(total, 56) << "reads of " << ask;
    // The 280 - 56 = 224 samples that were announced but have no bytes are written off; otherwise
    // the next start would be refused.
    EXPECT_EQ(d.chunkLeft, 0);
    // The ended chunk makes room for the next.
    EXPECT_EQ(SND_adpcmDecoderStart(&d, full.data(), 30, 28), 0);
  }
}

TEST(Adpcm, BothKernelsAgreeOnRandomFrames) {
  std::uint32_t seed = 77;
  auto next = [&seed] {
    // A fixed seed gives the same frames on every run. The low 8 bits are dropped because they
    // repeat after short periods in a generator of this kind.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  Bytes data;
  const int frames = 10000;
  for (int f = 0; f < frames; ++f) {
    std::vector<int> codes(28);
    for (int& c : codes) c = static_cast<int>(next() % 16) - 8;
    frame(data, static_cast<int>(next() % 4), static_cast<int>(next() % 13), codes);
  }
  std::vector<float> out[2];
  int i = 0;
  for (std::uint32_t cpu : {SND_CPU_BASE, SND_CPU_BASE | SND_CPU_SSE}) {
    SndAdpcmDecoder d;
    SND_adpcmDecoderInit(&d, cpu);
    // All frames form one chunk, so the history runs through 280000 samples and a drift between
    // the kernels has room to build up.
    ASSERT_EQ(SND_adpcmDecoderStart(&d, data.data(), static_cast<int>(data.size()), frames * 28), 0);
    out[i++] = readAll(&d, frames * 28);
  }
  ASSERT_EQ(out[0].size(), static_cast<std::size_t>(frames * 28));
  ASSERT_EQ(out[1].size(), out[0].size());
  // Rounding differs only in the last bits of the terms; the stable
  // predictors keep the difference from growing beyond that scale.
  double worst = 0.0, peak = 1.0;
  for (std::size_t k = 0; k < out[0].size(); ++k) {
    peak = std::max(peak, std::fabs(static_cast<double>(out[0][k])));
    worst = std::max(worst, std::fabs(static_cast<double>(out[0][k]) - out[1][k]));
  }
  // Judged against the loudest sample, since the error grows with the signal. The peak starts at
  // 1, so the division holds even for silence.
  EXPECT_LT(worst / peak, 1e-5) << "worst difference " << worst << " against the peak " << peak;
}

}  // namespace
