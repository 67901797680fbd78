// The linear-prediction speech decoder on frames built bit by bit: the pulse
// codes, the zero-run cut, half-rate interpolation, the patch blocks of the
// marked stream, chunks that carry their state on, a reader that runs out of
// bytes, and a golden decode of 20 built frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/dsp_lpc.h"
#include "tools/lpc_frames.h"

namespace {

using namespace tools::lpc;

std::vector<float> decode(const std::vector<std::uint8_t>& bytes, int mode, int samples, bool withHeader = true) {
  SndLpcDecoder d;
  SND_lpcDecoderInit(&d);
  SND_lpcDecoderSetMode(&d, mode);
  d.headerFlag = withHeader;
  EXPECT_EQ(SND_lpcDecoderStart(&d, bytes.data(), static_cast<int>(bytes.size()), samples), 0);
  std::vector<float> out(static_cast<std::size_t>(samples));
  float* p = out.data();
  out.resize(static_cast<std::size_t>(SND_lpcDecoderRead(&d, &p, samples)));
  return out;
}

TEST(Lpc, PulseCodesGiveTheirValuesTimesTheFixedGain) {
  // Zero coefficients and no pitch gain: the output is the excitation.
  struct Case {
    const char* what;
    int firstIndex;  // 32: simple code (at or above the threshold), 0: entropy code
    std::vector<int> values;
  };
  const Case cases[] = {
      {"simple code", 32, {2, -2, 0, 2, 0, 0, -2}},
      {"entropy table 0 small values, then table 1", 0, {0, -1, 1, 2, -3, 1, 0, 5, -6, -1}},
      {"large value escapes from both tables", 0, {7, -9, 0, -12, 30, 1}},
  };
  for (const Case& c : cases) {
    Bits b;
    header(b, 0, 0);  // threshold 32, gains[0] = 8
    coefficients(b, c.firstIndex);
    for (int s = 0; s < 4; ++s) {
      subframe(b, 0, 0, 0);
      const std::vector<int> values = s == 0 ? c.values : std::vector<int>{};
      if (c.firstIndex == 32) {
        for (int q = 0; q < SND_LPC_SUBFRAME; ++q) simple(b, q < static_cast<int>(values.size()) ? values[q] : 0);
      } else {
        int table = 0;
        for (int v : values) table = entropyValue(b, table, v);
        int left = SND_LPC_SUBFRAME - static_cast<int>(values.size());
        while (left > 0) {
          const int r = std::min(63, left - 7 < 0 ? 0 : left - 7);
          table = zeroRun(b, table, r);
          left -= 7 + r;
        }
      }
    }
    std::vector<float> out = decode(b.bytes, 0, SND_LPC_FRAME_SAMPLES);
    ASSERT_EQ(out.size(), 432u) << c.what;
    for (int q = 0; q < 432; ++q) {
      const int v = q < static_cast<int>(c.values.size()) ? c.values[q] : 0;
      ASSERT_EQ(out[q], 8.0f * static_cast<float>(v)) << c.what << ", sample " << q;
    }
  }
}

TEST(Lpc, AZeroRunNearTheEndOfASubframeStopsAtItsLastPosition) {
  Bits b;
  header(b, 0, 0);
  coefficients(b, 0);
  subframe(b, 0, 0, 0);
  int table = 0;
  for (int q = 0; q < 100; ++q) table = entropyValue(b, table, 1);
  table = zeroRun(b, table, 20);  // 27 zeros, 8 positions left
  // The next subframe's fields follow the cut run at once.
  subframe(b, 0, 0, 1);
  table = entropyValue(b, 0, -1);
  zeroRun(b, table, 63);  // 70
  zeroRun(b, 0, 30);      // 37: the last position
  for (int s = 2; s < 4; ++s) {
    subframe(b, 0, 0, 0);
    zeroRun(b, 0, 63);
    zeroRun(b, 0, 31);
  }
  std::vector<float> out = decode(b.bytes, 0, 432);
  ASSERT_EQ(out.size(), 432u);
  for (int q = 0; q < 108; ++q) ASSERT_EQ(out[q], q < 100 ? 8.0f : 0.0f) << q;
  const float gain1 = static_cast<float>(8.0L * static_cast<long double>(1.04f));  // gains[1], S = 0
  EXPECT_EQ(out[108], -gain1);
  for (int q = 109; q < 432; ++q) ASSERT_EQ(out[q], 0.0f) << q;
}

TEST(Lpc, HalfRateSubframesInterpolateOrSilenceTheOtherPositions) {
  for (int silent : {0, 1}) {
    Bits b;
    header(b, 1, 0);
    coefficients(b, 32);
    for (int s = 0; s < 4; ++s) {
      subframe(b, 0, 0, 0);
      b.put(1, 1);  // odd positions
      b.put(silent, 1);
      for (int q = 1; q < SND_LPC_SUBFRAME; q += 2) simple(b, s == 0 && q == 51 ? 2 : 0);
    }
    std::vector<float> out = decode(b.bytes, 0, 432);
    ASSERT_EQ(out.size(), 432u);
    // Half the fixed gain (4) on a pulse of 2 at 51; its even neighbours take the taps.
    const float e50 = 0.59738594f * (0.0f + 2.0f) + -0.11459156f * (0.0f + 0.0f) + 0.01803268f * (0.0f + 0.0f);
    const float e48 = 0.59738594f * (0.0f + 0.0f) + -0.11459156f * (0.0f + 2.0f) + 0.01803268f * (0.0f + 0.0f);
    const float e46 = 0.59738594f * (0.0f + 0.0f) + -0.11459156f * (0.0f + 0.0f) + 0.01803268f * (0.0f + 2.0f);
    EXPECT_EQ(out[51], 8.0f);
    EXPECT_EQ(out[50], silent ? 0.0f : 4.0f * e50);
    EXPECT_EQ(out[52], silent ? 0.0f : 4.0f * e50);
    EXPECT_EQ(out[48], silent ? 0.0f : 4.0f * e48);
    EXPECT_EQ(out[46], silent ? 0.0f : 4.0f * e46);
    EXPECT_EQ(out[44], 0.0f);
    EXPECT_EQ(out[49], 0.0f);
  }
}

// A marked stream: [marker][header, frame][patch block?][marker][frame]...
// Frame 1 has non-zero coefficients and its pulse coding chosen by the first
// index against the threshold; frame 2 repeats frame 1's excitation through
// the pitch predictor.
std::vector<std::uint8_t> markedStream(int firstIndex, bool entropy, bool patch) {
  Bits b;
  b.byte(patch ? SND_LPC_PATCH_MARK : 0);
  b.used = 8;
  header(b, 0, 12);  // threshold 20
  coefficients(b, firstIndex, 40, 9);
  for (int s = 0; s < 4; ++s) {
    subframe(b, 0, 0, 3);
    if (entropy) {
      int table = entropyValue(b, 0, s + 1);
      table = entropyValue(b, table, -2);
      table = zeroRun(b, table, 63);  // 106 zeros to the end
      zeroRun(b, table, 29);
    } else {
      for (int q = 0; q < SND_LPC_SUBFRAME; ++q) simple(b, q == s ? 2 : q == 7 ? -2 : 0);
    }
  }
  if (patch) {
    b.be16(100);
    b.be16(3);
    b.be16(1234);
    b.be16(-5);
    b.be16(32767);
  }
  b.byte(0x00);  // the next frame's marker
  coefficients(b, 33, 40, 9);
  for (int s = 0; s < 4; ++s) {
    subframe(b, 108, 15, 0);  // the previous frame's excitation, at full pitch gain
    for (int q = 0; q < SND_LPC_SUBFRAME; ++q) simple(b, 0);
  }
  b.byte(0x00);
  return b.bytes;
}

TEST(Lpc, PatchBlocksReplaceOutputWhilePredictionUsesTheDecodedExcitation) {
  struct Case {
    const char* what;
    int firstIndex;
    bool entropy;
  };
  for (const Case c : {Case{"at the threshold: simple code", 20, false}, Case{"below: entropy code", 19, true}}) {
    const std::vector<float> plain = decode(markedStream(c.firstIndex, c.entropy, false), 1, 864);
    const std::vector<float> patched = decode(markedStream(c.firstIndex, c.entropy, true), 1, 864);
    ASSERT_EQ(plain.size(), 864u) << c.what;
    ASSERT_EQ(patched.size(), 864u) << c.what;
    // The patch lands only where a correctly sized frame ends.
    EXPECT_EQ(patched[100], 1234.0f) << c.what;
    EXPECT_EQ(patched[101], -5.0f) << c.what;
    EXPECT_EQ(patched[102], 32767.0f) << c.what;
    for (int i = 0; i < 864; ++i)
      if (i < 100 || i > 102) {
        ASSERT_EQ(patched[i], plain[i]) << c.what << ", sample " << i;
      }
    EXPECT_NE(plain[432 + 5], 0.0f) << c.what << ": the second frame repeats the first's excitation";
  }
}

TEST(Lpc, AChunkWithoutAHeaderCarriesTheStateOn) {
  // One chunk of two frames against two chunks, the second without a header.
  const std::vector<std::uint8_t> whole = markedStream(20, false, false);
  const std::vector<float> expect = decode(whole, 1, 864);
  ASSERT_EQ(expect.size(), 864u);
  // The second chunk starts at the second frame's marker: the reader stops on
  // the byte after it once the first frame is read.
  SndLpcDecoder d;
  SND_lpcDecoderInit(&d);
  d.headerFlag = 1;
  ASSERT_EQ(SND_lpcDecoderStart(&d, whole.data(), static_cast<int>(whole.size()), 432), 0);
  std::vector<float> out(864);
  float* p = out.data();
  ASSERT_EQ(SND_lpcDecoderRead(&d, &p, 432), 432);
  EXPECT_EQ(SND_lpcDecoderStart(&d, nullptr, 4, 432), -1) << "no data";
  const std::size_t split = static_cast<std::size_t>(d.read - whole.data()) - 2;  // the marker
  ASSERT_EQ(whole[split], 0);
  const std::vector<std::uint8_t> second(whole.begin() + static_cast<std::ptrdiff_t>(split), whole.end());
  ASSERT_EQ(SND_lpcDecoderStart(&d, second.data(), static_cast<int>(second.size()), 432), 0);
  ASSERT_EQ(SND_lpcDecoderRead(&d, &p, 432), 432);
  for (int i = 0; i < 864; ++i) ASSERT_EQ(out[i], expect[i]) << i;

  // A chunk that starts while the last still holds samples is refused.
  SndLpcDecoder e;
  SND_lpcDecoderInit(&e);
  ASSERT_EQ(SND_lpcDecoderStart(&e, whole.data(), static_cast<int>(whole.size()), 864), 0);
  EXPECT_EQ(SND_lpcDecoderStart(&e, whole.data(), static_cast<int>(whole.size()), 864), -1);
}

TEST(Lpc, AReaderOutOfBytesYieldsZerosAndEndsTheChunk) {
  for (int mode : {0, 1}) {
    std::vector<std::uint8_t> bytes = markedStream(20, false, false);
    bytes.resize(bytes.size() / 3);  // part of the first frame; exact size, so a read past it is seen
    std::vector<float> out = decode(bytes, mode, 432 * 4);
    EXPECT_EQ(out.size(), 432u) << "mode " << mode << ": the frame that ran out, then the end";
  }
}

// Ten frames of random fields and pulses in both codes at full rate, and ten
// at half rate (half rate is a stream setting: a stream of its own), in the
// plain bit stream.
struct Lcg {
  std::uint32_t seed;
  std::uint32_t operator()(std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  }
};

std::vector<std::uint8_t> goldenFrames() {
  Lcg next{12345};
  Bits b;
  header(b, 0, 8, 3, 21);
  for (int f = 0; f < 10; ++f) {
    const int first = static_cast<int>(next(64));
    b.put(first, 6);
    for (int k = 1; k < 4; ++k) b.put(20 + next(24), 6);
    for (int k = 0; k < 8; ++k) b.put(8 + next(16), 5);
    for (int s = 0; s < 4; ++s) {
      subframe(b, static_cast<int>(100 + next(117)), static_cast<int>(next(12)), static_cast<int>(next(40)));
      if (first < 24) {
        int table = 0;
        int q = 0;
        while (q < SND_LPC_SUBFRAME) {
          if (next(6) == 0) {
            const int r = static_cast<int>(next(20));
            table = zeroRun(b, table, r);
            q += 7 + r;
          } else {
            table = entropyValue(b, table, static_cast<int>(next(21)) - 10);
            ++q;
          }
        }
      } else {
        for (int q = 0; q < SND_LPC_SUBFRAME; ++q) simple(b, static_cast<int>(next(3)) * 2 - 2);
      }
    }
  }
  return b.bytes;
}

std::vector<std::uint8_t> goldenHalfRate() {
  Lcg next{777};
  Bits b;
  header(b, 1, 4, 5, 40);
  for (int f = 0; f < 10; ++f) {
    b.put(30 + next(20), 6);
    for (int k = 1; k < 4; ++k) b.put(24 + next(16), 6);
    for (int k = 0; k < 8; ++k) b.put(10 + next(12), 5);
    for (int s = 0; s < 4; ++s) {
      subframe(b, static_cast<int>(108 + next(100)), static_cast<int>(next(14)), static_cast<int>(next(30)));
      const int phase = static_cast<int>(next(2));
      b.put(phase, 1);
      b.put(next(4) == 0, 1);
      for (int q = phase; q < SND_LPC_SUBFRAME; q += 2) simple(b, static_cast<int>(next(3)) * 2 - 2);
    }
  }
  return b.bytes;
}

TEST(Lpc, TwentyBuiltFramesDecodeToTheKeptGoldenSamples) {
  std::vector<float> got = decode(goldenFrames(), 0, 4320);
  ASSERT_EQ(got.size(), 4320u);
  std::vector<float> half = decode(goldenHalfRate(), 0, 4320);
  ASSERT_EQ(half.size(), 4320u);
  got.insert(got.end(), half.begin(), half.end());
  const std::string path = std::string(KOVA_TEST_DATA) + "/audio/lpc_golden.txt";
  if (std::getenv("KOVA_REWRITE_GOLDEN")) {
    std::ofstream o(path);
    o << "# 20 built frames of the linear-prediction decoder (tests/audio/dsp_lpc_test.cpp), one float's bits a line\n";
    for (float v : got) {
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      char line[16];
      std::snprintf(line, sizeof line, "%08x\n", bits);
      o << line;
    }
    GTEST_SKIP() << "rewrote " << path;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::string line;
  std::size_t i = 0;
  bool loud = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    ASSERT_LT(i, got.size());
    const auto bits = static_cast<std::uint32_t>(std::stoul(line, nullptr, 16));
    float v;
    std::memcpy(&v, &bits, 4);
    ASSERT_EQ(got[i], v) << "sample " << i;
    loud = loud || (v > 100.0f || v < -100.0f);
    ++i;
  }
  EXPECT_EQ(i, got.size());
  EXPECT_TRUE(loud) << "the golden frames make sound";
}

}  // namespace
