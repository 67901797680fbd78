// The processing units and the resampler, each pulled directly on a small
// source, on a library heap of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/dsp_resample.h"
#include "audio/dsp_units.h"
#include "audio/snd_mixer.h"
#include "snd_fixture.h"

namespace {

using sndtest::Counter;
using sndtest::counterInit;
using sndtest::pull;

// Each test builds one unit on the stack, hangs a source on its input, draws output with pull and
// compares it with values computed in the test. Pulling a unit makes it draw from its own input,
// so the source sees how much was taken as well as in what order. Counter sources give a rising
// sequence and count samples and calls; a Feed replays a stored one, so formulas can index the
// input directly. The fixture's core must have come up before a test body runs. Units keep state
// between pulls, so the order of the pulls within a test is part of what it checks.
class Dsp : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(core_.result(), 0); }
  sndtest::Core core_;
};

// A memory source over a fixed float sequence.
struct Feed {
  // Declared ahead of unit so that the vector is in place when the constructor takes its address.
  // Only the pointer is handed over, not a length, so a test must supply at least as many samples
  // as its unit will draw, look-ahead included.
  std::vector<float> data;
  SndMemorySource unit;
  explicit Feed(std::vector<float> d) : data(std::move(d)) { SND_memorySourceInit(&unit, data.data()); }
};

// A linear congruential generator on wrapping unsigned arithmetic, so a seed gives the same
// samples on every run. The top sixteen bits are reduced to 0..19999 and shifted, which yields
// whole numbers from -10000 to 9999.
std::vector<float> noise(int n, unsigned seed) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (auto& x : v) {
    seed = seed * 1103515245u + 12345u;
    x = static_cast<float>(static_cast<int>(seed >> 16) % 20000 - 10000);
  }
  return v;
}

TEST_F(Dsp, ResamplerAtRatioOneIsTheIdentityAcrossCalls) {
  for (bool cubic : {false, true}) {
    Counter src;
    // Starting at 1 rather than 0 makes a stray zero ahead of the first sample show up as a
    // mismatch.
    counterInit(&src, 1.0f);
    SndResampler r;
    SND_resamplerInit(&r, 3, cubic);
    SND_resamplerSetRatio(&r, 0x10000);
    r.header.input1 = &src.header;
    float expect = 1.0f;
    for (int call = 0; call < 5; ++call) {
      // The lengths run 48, 64, 80, 96 and 112 while expect carries on between them, so a sample
      // lost or repeated at a call boundary fails. Exact comparison is possible because at ratio
      // 0x10000 the fractional position stays 0.
      std::vector<float> out = pull(&r.header, 48 + 16 * call);
      for (float v : out) ASSERT_EQ(v, expect++) << "cubic " << cubic << " call " << call;
    }
  }
}

TEST_F(Dsp, ResamplerAtRatioTwoPullsTwiceItsOutputPlusTheLookAheadOnce) {
  for (bool cubic : {false, true}) {
    Counter src;
    counterInit(&src);
    SndResampler r;
    SND_resamplerInit(&r, 1, cubic);
    SND_resamplerSetRatio(&r, 0x20000);
    r.header.input1 = &src.header;
    // Input held beyond the current position is fetched by the first pull alone: linear takes 204
    // samples for 100 outputs, then exactly 200 more for the next 100.
    const int lookAhead = cubic ? 3 : 4;
    pull(&r.header, 100);
    EXPECT_EQ(src.pulled, 200 + lookAhead) << cubic;
    std::vector<float> out = pull(&r.header, 100);
    EXPECT_EQ(src.pulled, 400 + lookAhead) << cubic;
    // Every second input: the output at n is input 2n.
    for (int n = 0; n < 100; ++n) ASSERT_FLOAT_EQ(out[n], 200.0f + 2.0f * n) << cubic;
  }
}

TEST_F(Dsp, LinearAndCubicOutputsFollowTheirFormulas) {
  const std::vector<float> x = noise(400, 7);
  const std::uint32_t ratio = 0xB400;  // 0.703125
  for (bool cubic : {false, true}) {
    Feed feed(x);
    SndResampler r;
    SND_resamplerInit(&r, 3, cubic);
    SND_resamplerSetRatio(&r, ratio);
    r.header.input1 = &feed.unit.header;
    std::vector<float> out = pull(&r.header, 100);
    // A second pull puts a call boundary at output 100, while the reference below computes
    // positions from the very start, so a position lost between calls would show.
    std::vector<float> more = pull(&r.header, 100);
    out.insert(out.end(), more.begin(), more.end());
    // Input sample k at position k; the cubic kernel sees a zero before the first.
    auto at = [&](long k) { return k < 0 ? 0.0f : x[static_cast<std::size_t>(k)]; };
    for (int n = 0; n < 200; ++n) {
      // The ratio is 16.16 fixed point. Output 5 lies at 5 x 46080 = 230400: the upper part gives
      // sample 3 and the remainder 33792 / 65536 gives t = 0.515625.
      std::uint64_t pos = static_cast<std::uint64_t>(n) * ratio;
      long i = static_cast<long>(pos >> 16);
      float t = static_cast<float>(pos & 0xFFFF) / 65536.0f;
      float want;
      if (!cubic) {
        want = at(i) + (at(i + 1) - at(i)) * t;
      } else {
        // The Catmull-Rom cubic through four neighbours: it equals x1 at t = 0 and x2 at t = 1,
        // and the outer two samples only shape the slopes.
        float x0 = at(i - 1), x1 = at(i), x2 = at(i + 1), x3 = at(i + 2);
        want = ((3 * (x1 - x2) - x0 + x3) / 2) * t * t * t + (2 * x2 + x0 - (5 * x1 + x3) / 2) * t * t +
               ((x2 - x0) / 2) * t + x1;
      }
      ASSERT_NEAR(out[n], want, 0.05f) << "cubic " << cubic << " output " << n;
    }
  }
}

TEST_F(Dsp, ResamplerAtRatioZeroGivesSilenceWithoutPullingAndKeepsItsPlace) {
  Counter src;
  counterInit(&src);
  SndResampler r;
  SND_resamplerInit(&r, 1, false);
  SND_resamplerSetRatio(&r, 0x8000);
  r.header.input1 = &src.header;
  std::vector<float> before = pull(&r.header, 64);  // outputs 0, 0.5, 1 ... 31.5
  // Noted after the first pull, so the look-ahead is already counted and any later growth comes
  // from the paused calls.
  const int pulled = src.pulled;
  SND_resamplerSetRatio(&r, 0);
  for (int i = 0; i < 3; ++i) {
    std::vector<float> paused = pull(&r.header, 64);
    ASSERT_EQ(paused.size(), 64u);  // a positive result: the voice stays alive
    for (float v : paused) ASSERT_EQ(v, 0.0f);
  }
  EXPECT_EQ(src.pulled, pulled);
  SND_resamplerSetRatio(&r, 0x8000);
  std::vector<float> after = pull(&r.header, 4);
  // The 64 outputs at half speed moved the position by 32 input samples. Had the three paused
  // calls moved it too, the sequence would not resume here.
  EXPECT_FLOAT_EQ(after[0], 32.0f);
  EXPECT_FLOAT_EQ(after[1], 32.5f);
}

TEST_F(Dsp, AllPassDelayLengthIsSixteenTimesTheNextPrime) {
  SndAllPass ap;
  ASSERT_TRUE(SND_allPassInit(&ap, 200, 50 << 8, 22050 << 8));
  EXPECT_EQ(ap.length, 1136);  // 22050 / 16 = 1378, x 50 / 1000 = 68, next prime 71
  EXPECT_FLOAT_EQ(ap.g, 100.0f / 127.0f);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ap.line) % 16, 0u);
  ap.header.destroy(&ap.header);
  // 25, 49 and 121 are squares of primes, which a trial division stopping short of the root would
  // take for primes. 97 is prime and comes back unchanged, and 0 gives 3, not 2.
  for (auto [n, p] : std::vector<std::pair<int, int>>{{0, 3}, {4, 5}, {25, 29}, {49, 53}, {97, 97}, {121, 127}})
    EXPECT_EQ(SND_primeAtLeast(n), p) << n;
}

TEST_F(Dsp, ResonatorAtOrAboveHalfTheRatePassesItsInput) {
  const std::vector<float> x = noise(64, 3);
  // 11025 is exactly half of 22050, so the boundary itself is covered as well as a frequency above
  // it.
  for (int hz : {11025, 15000}) {
    Feed feed(x);
    SndResonator res;
    SND_resonatorInit(&res, hz << 8, 22050 << 8, 100 << 8, 256);
    res.header.input1 = &feed.unit.header;
    EXPECT_EQ(pull(&res.header, 64), x) << hz;
  }
}

TEST_F(Dsp, TeePullsItsInputOnlyOnEverySecondCall) {
  Counter src;
  counterInit(&src);
  SndTee tee;
  SND_teeInit(&tee);
  tee.header.input1 = &src.header;
  std::vector<float> first = pull(&tee.header, 32);
  EXPECT_EQ(src.calls, 1);
  EXPECT_EQ(pull(&tee.header, 32), first);  // the second consumer gets the same samples
  EXPECT_EQ(src.calls, 1);
  // The third call starts a new pair: the tee draws again, and the counter goes on at 32 because
  // only 32 samples had left it.
  std::vector<float> third = pull(&tee.header, 32);
  EXPECT_EQ(src.calls, 2);
  EXPECT_EQ(third[0], 32.0f);
  tee.header.destroy(&tee.header);
}

TEST_F(Dsp, LoopingSampleEndingOnItsLastSampleWrapsToTheLoopStart) {
  const std::int16_t pcm[6] = {10, 11, 12, 13, 14, 15};
  const std::int8_t bytes[6] = {1, 2, 3, 4, 5, -6};
  struct Case {
    const void* data;
    int pcm16;
    float scale;
  };
  for (Case c : {Case{pcm, 1, 1.0f}, Case{bytes, 0, 256.0f}}) {
    SndLoopingSource src{};
    SndSourceParams p{};
    p.data = c.data;
    p.count = 6;
    p.loopStart = 2;
    // loopEnd is inclusive: sample 5 is still played and the next one is sample 2. Fourteen
    // outputs are the six samples once and then the four-sample loop two more times.
    p.loopEnd = 5;
    p.pcm16 = c.pcm16;
    ASSERT_TRUE(SND_loopingSourceCreate(&src.header, &p));
    std::vector<float> out = pull(&src.header, 14);
    const int order[14] = {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5};
    for (int i = 0; i < 14; ++i) {
      // Eight-bit samples are signed and come out scaled to the sixteen-bit range, so -6 becomes
      // -1536.
      float want = c.pcm16 ? pcm[order[i]] : bytes[order[i]] * c.scale;
      EXPECT_EQ(out[static_cast<std::size_t>(i)], want) << i;
    }
    // The position counts samples played and is not folded back into the loop.
    EXPECT_EQ(p.position(&src.header), 14);
  }
}

// Each unit kind on a short input against its formula.
TEST_F(Dsp, UnitKindsFollowTheirFormulas) {
  // Every block below wraps this in a Feed of its own, so each unit starts at the first sample and
  // output n can be compared with x[n].
  const std::vector<float> x = noise(32, 11);
  auto past = [&](long k) { return k < 0 ? 0.0f : x[static_cast<std::size_t>(k)]; };

  {  // gain
    Feed f(x);
    SndGain g;
    // The gain has 256 as unity, so 384 is 1.5.
    SND_gainInit(&g, 384);
    g.header.input1 = &f.unit.header;
    std::vector<float> y = pull(&g.header, 32);
    for (int n = 0; n < 32; ++n) EXPECT_FLOAT_EQ(y[n], 1.5f * x[n]);
  }
  {  // all-pass: a line of 48, so the first 48 samples see d = 0
    std::vector<float> twice(x);
    twice.insert(twice.end(), x.begin(), x.end());
    Feed f(twice);
    SndAllPass ap;
    ASSERT_TRUE(SND_allPassInit(&ap, 128, 1 << 8, 3000 << 8));  // 1 ms x 187 / 1000 = 0 -> prime 3
    EXPECT_EQ(ap.length, 48);
    ap.header.input1 = &f.unit.header;
    std::vector<float> y = pull(&ap.header, 32);
    for (int n = 0; n < 32; ++n) EXPECT_FLOAT_EQ(y[n], -ap.g * (x[n] + 1e-20f));
    std::vector<float> z = pull(&ap.header, 32);
    // z[n] is output 32 + n, and the line reaches back 48, to input n - 16. Below n = 16 the line
    // still holds zeros, so the comparison starts there.
    for (int n = 16; n < 32; ++n) {
      float d = x[n - 16] + 1e-20f;  // v stored 48 samples before
      float v = ap.g * d + x[n] + 1e-20f;
      EXPECT_NEAR(z[n], d - ap.g * v, 1e-3f) << n;
    }
    ap.header.destroy(&ap.header);
  }
  {  // resonator
    Feed f(x);
    SndResonator res;
    SND_resonatorInit(&res, 1000 << 8, 22050 << 8, 200 << 8, 256);
    const double pi = 3.14159265358979;
    double r = 1.0 - pi * 200.0 / 22050.0;
    double c = std::cos(2 * pi * 1000.0 / 22050.0) * 2 * r / (1 + r * r);
    EXPECT_NEAR(res.r, r, 1e-6);
    EXPECT_NEAR(res.c, c, 1e-6);
    // The root of 1 - c^2 by its series, not an exact square root.
    double q = -c * c;
    // Here c squared is about 0.92, where these eight terms give about 0.318 and the true root is
    // 0.282. Putting std::sqrt in their place would break the check on scale.
    double root = 1 + q / 2 - q * q / 8 + q * q * q / 16 - 5 * std::pow(q, 4) / 128 + 7 * std::pow(q, 5) / 256 -
                  21 * std::pow(q, 6) / 1024 + 33 * std::pow(q, 7) / 2048;
    EXPECT_NEAR(res.scale, root * (1 - static_cast<float>(r * r)), 1e-5);
    res.header.input1 = &f.unit.header;
    std::vector<float> y = pull(&res.header, 32);
    // The reference feeds back its own outputs, not the unit's, so a drift in the unit is not
    // absorbed. y2 must take the old y1 before y1 is replaced.
    float y1 = 0, y2 = 0;
    for (int n = 0; n < 32; ++n) {
      float want = res.scale * (x[n] + 1e-20f) + 2.0f * res.c * res.r * y1 - res.r2 * y2;
      EXPECT_FLOAT_EQ(y[n], want) << n;
      y2 = y1;
      y1 = want;
    }
  }
  {  // FIR designs: unity gain where they normalise, and the nine-tap sum
    SndFir fir;
    SND_firInit(&fir);
    SND_firLowPass(&fir, 2000 << 8, 22050 << 8);
    // Each later design call rewrites the coefficients seen through this pointer. c[0] is the
    // centre tap and c[1] to c[4] each serve two mirrored taps, hence the doubling in the sums.
    const float* c = fir.c;
    EXPECT_NEAR(c[0] + 2 * (c[1] + c[2] + c[3] + c[4]), 1.0f, 1e-5f);
    float w = 2000.0f * 2 / 22050.0f;
    // The ratio cancels the normalisation and leaves the shape: a sinc weighted by a Hamming
    // window, whose weight at the centre is 1.
    EXPECT_NEAR(c[1] / c[0], (std::sin(3.14159265f * w) / 3.14159265f) * (0.54f - 0.46f * std::cos(0.75f * 3.14159265f)) / w,
                1e-4f);
    SND_firHighPass(&fir, 4000 << 8, 22050 << 8);
    // Alternating signs give the response at half the sample rate, where a high-pass should have
    // unity gain; its sign is left open.
    EXPECT_NEAR(std::fabs(c[0] - 2 * c[1] + 2 * c[2] - 2 * c[3] + 2 * c[4]), 1.0f, 1e-5f);
    SND_firBandPass(&fir, 500 << 8, 3000 << 8, 22050 << 8);
    EXPECT_NEAR(std::fabs(c[0] + 2 * (c[1] + c[2] + c[3] + c[4])), 1.0f, 1e-5f);
    Feed f(x);
    fir.header.input1 = &f.unit.header;
    std::vector<float> y = pull(&fir.header, 32);
    // The band-pass coefficients are the last ones set and so the ones in force. The centre tap
    // falls on n - 4, a delay of four samples, and past supplies zeros before the start.
    for (int n = 0; n < 32; ++n) {
      float want = c[0] * past(n - 4) + c[1] * (past(n - 3) + past(n - 5)) + c[2] * (past(n - 2) + past(n - 6)) +
                   c[3] * (past(n - 1) + past(n - 7)) + c[4] * (past(n) + past(n - 8));
      EXPECT_NEAR(y[n], want, 1e-2f) << n;
    }
  }
  {  // sum of two inputs, and the one-pole low-pass of the mixer
    // Two separate sources, because one shared by both inputs would be advanced by each of them.
    Feed a(x), b(x);
    SndSum sum;
    SND_sumInit(&sum);
    sum.header.input1 = &a.unit.header;
    sum.header.input2 = &b.unit.header;
    std::vector<float> y = pull(&sum.header, 32);
    for (int n = 0; n < 32; ++n) EXPECT_FLOAT_EQ(y[n], 2 * x[n]);
    sum.header.destroy(&sum.header);

    Feed f(x);
    SndLowPass lp;
    SND_lowPassInit(&lp);
    SND_lowPassSet(&lp, 2756 * 128, 22050 * 256, 256);  // a = 2756 / 11025 ... one quarter
    lp.header.input1 = &f.unit.header;
    std::vector<float> z = pull(&lp.header, 32);
    // The weight is 2 x 1378 / 22050, about 0.125: each output keeps seven eighths of the previous
    // one and adds an eighth of the new sample.
    float a4 = 2.0f * (2756 * 128) / (22050 * 256.0f), yy = 0;
    for (int n = 0; n < 32; ++n) {
      yy = yy * (1 - a4) + a4 * x[n];
      EXPECT_NEAR(z[n], yy, 1e-2f) << n;
    }
  }
}

TEST(DspHelpers, BigEndianDirectionAndInterleave) {
  const std::uint8_t bytes[4] = {0xFF, 0x80, 0x01, 0x02};
  EXPECT_EQ(SND_readBigEndian(bytes, 1), -1);
  EXPECT_EQ(SND_readBigEndian(bytes, 2), -128);
  // Three bytes starting at 0x80 are negative, so the top byte of the result is filled with ones.
  EXPECT_EQ(SND_readBigEndian(bytes + 1, 3), static_cast<std::int32_t>(0xFF800102));
  EXPECT_EQ(SND_readBigEndian(bytes, 4), static_cast<std::int32_t>(0xFF800102u));

  SndDirection right = SND_directionFromAngles(0x4000, 0);
  EXPECT_EQ(right.x, 65534);  // (65535 x 65535) >> 16
  EXPECT_EQ(right.y, 0);
  EXPECT_EQ(right.z, 0);
  SndDirection up = SND_directionFromAngles(0, 0x4000);
  EXPECT_EQ(up.y, 65535);

  const std::int16_t planes[12] = {0, 1, 2, 10, 11, 12, 20, 21, 22, 30, 31, 32};
  // map[i] names the plane that feeds output channel i. The first frame takes element 0 of planes
  // 3, 0, 2 and 1, giving 30, 0, 20, 10.
  const std::uint8_t map[4] = {3, 0, 2, 1};
  std::int16_t out[12];
  SND_interleave(3, 4, map, planes, out);
  const std::int16_t want[12] = {30, 0, 20, 10, 31, 1, 21, 11, 32, 2, 22, 12};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], want[i]) << i;

  // At -0.25 the cut-off series is still close to the true root, so std::sqrt can serve as the
  // reference here.
  EXPECT_NEAR(static_cast<double>(SND_rootSeries(-0.25L)), std::sqrt(0.75), 1e-4);
}

}  // namespace
