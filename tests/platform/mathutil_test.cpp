#include "platform/mathutil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

TEST(SimRandom, ReferenceDraws) {
  struct Case {
    std::uint32_t seed;
    std::vector<std::uint32_t> draws;
  };
  const Case cases[] = {
      {0, {512, 1829, 4927, 11195, 22605}},
      {12345, {9046, 64468, 40893, 59350, 53376}},
      {0x12345678, {25557, 7642, 8100, 42000}},  // the seed's high half folds into the first carries
  };
  for (const auto& c : cases) {
    MATH_seedSimRandom(c.seed);
    for (std::size_t i = 0; i < c.draws.size(); ++i) {
      EXPECT_EQ(MATH_simRandom(), c.draws[i]) << "seed " << c.seed << " draw " << i;
      EXPECT_EQ(MATH_lastSimRandom(), c.draws[i]);
    }
  }
}

TEST(SimRandom, RangeDraws) {
  MATH_seedSimRandom(0);
  for (std::int32_t expected : {2, 9, 7, 5, 5}) EXPECT_EQ(MATH_simRandomRange(0, 9), expected);

  // A one-value range, and a negative one.
  MATH_seedSimRandom(0);
  EXPECT_EQ(MATH_simRandomRange(4, 4), 4);
  EXPECT_EQ(MATH_simRandomRange(-5, 5), -5 + 1829 % 11);
}

TEST(SimRandom, FullRangeAddsTheDrawInsteadOfDividingByZero) {
  // b - a + 1 wraps to 0 for these ranges; the first draw after seed 0 is 512.
  MATH_seedSimRandom(0);
  EXPECT_EQ(MATH_simRandomRange(0, -1), 512);  // 0 .. 0xFFFFFFFF
  MATH_seedSimRandom(0);
  EXPECT_EQ(MATH_simRandomRange(INT_MIN, INT_MAX), INT_MIN + 512);
}

TEST(SimRandom, StaysWithinSixteenBits) {
  for (std::uint32_t seed : {0u, 0xFFFFFFFFu, 0xDEADBEEFu, 0x8000FFFFu}) {
    MATH_seedSimRandom(seed);
    for (int i = 0; i < 20000; ++i) ASSERT_LE(MATH_simRandom(), 65535u) << "seed " << seed;
  }
}

TEST(SimRandom, CounterCarriesAfterTheSum) {
  // Seed 65434 puts W5 at 0xFFFF. The sum stores W4 = (0xFFFF + 65502) & 0xFFFF
  // = 65501; then the counter wraps W5 to 0 and carries into W4.
  MATH_seedSimRandom(0xFFFF - 101);
  MATH_simRandom();
  SimRandomState s = MATH_getSimRandomState();
  EXPECT_EQ(s.w[5], 0u);
  EXPECT_EQ(s.w[4], 65502u);

  // A carry through every word reaches W0 and the result: the sum gives
  // W4..W1 = 0xFFFF and W0 = 4 (r = 4); the counter then wraps them all.
  SimRandomState chain{{5, 0, 0, 0, 0, 0xFFFF}, 0};
  MATH_setSimRandomState(chain);
  EXPECT_EQ(MATH_simRandom(), 5u);
  s = MATH_getSimRandomState();
  EXPECT_EQ(s.w[0], 5u);
  for (int k = 1; k < 6; ++k) EXPECT_EQ(s.w[k], 0u) << "W" << k;
  EXPECT_EQ(s.last, 5u);
}

TEST(SimRandom, SavedStateReplays) {
  MATH_seedSimRandom(777);
  for (int i = 0; i < 10; ++i) MATH_simRandom();
  SimRandomState saved = MATH_getSimRandomState();
  std::vector<std::uint32_t> first;
  for (int i = 0; i < 50; ++i) first.push_back(MATH_simRandom());
  MATH_setSimRandomState(saved);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(MATH_simRandom(), first[i]);
}

TEST(Random, ReferenceDraws) {
  struct Case {
    std::uint32_t seed;
    std::vector<std::uint32_t> draws;
  };
  const Case cases[] = {
      {0, {0x559A51ED, 0x274EA7F5, 0xE827F7E0, 0x76B65632, 0x7F1B3FEB}},
      {12345, {0x559B7343, 0x27529CA2, 0xE8328458, 0x76CE1240, 0x7F4AB807}},
      {0x12345678, {0xC2D458BD, 0xA599BFCE, 0xE39AE223, 0x6C78E547}},
  };
  for (const auto& c : cases) {
    MATH_seedRandom(c.seed);
    EXPECT_EQ(MATH_randomSeed(), c.seed);
    for (std::size_t i = 0; i < c.draws.size(); ++i)
      EXPECT_EQ(MATH_random(), c.draws[i]) << "seed " << c.seed << " draw " << i;
  }
}

TEST(Random, CounterCarriesThroughEveryWord) {
  // V5 = 0xFFFFFFFF: the sum sets V4..V1 and V0 to 0xFFFFFFFF, then the counter
  // wraps V5 and carries through all of them, so the result is 0.
  RandomState s{{0, 0, 0, 0, 0, 0xFFFFFFFF}, 9};
  MATH_setRandomState(s);
  EXPECT_EQ(MATH_random(), 0u);
  RandomState after = MATH_getRandomState();
  for (int k = 0; k < 6; ++k) EXPECT_EQ(after.v[k], 0u) << "V" << k;
  EXPECT_EQ(after.seed, 9u);
}

TEST(Random, GeneratorsAreIndependent) {
  MATH_seedRandom(0);
  MATH_seedSimRandom(0);
  for (int i = 0; i < 100; ++i) MATH_simRandom();
  EXPECT_EQ(MATH_random(), 0x559A51EDu);
}

TEST(IntSine, QuadrantsAndTable) {
  EXPECT_EQ(MATH_intSin(0), 0);
  EXPECT_EQ(MATH_intSin(128), 46340);
  EXPECT_EQ(MATH_intSin(255), 65534);
  EXPECT_EQ(MATH_intSin(256), 65536);
  EXPECT_EQ(MATH_intSin(512), 0);
  EXPECT_EQ(MATH_intSin(768), -65536);
  EXPECT_EQ(MATH_intSin(-256), -65536);
  EXPECT_EQ(MATH_intCos(0), 65536);
  EXPECT_EQ(MATH_intCos(512), -65536);

  for (int i = 0; i <= 256; ++i) {
    auto expected = static_cast<std::int32_t>(std::floor(std::sin(i * 2 * M_PI / 1024) * 65536));
    if (i == 256) expected = 65536;
    ASSERT_EQ(MATH_intSin(i), expected) << i;
  }
  for (int a = -2048; a < 2048; ++a) {
    ASSERT_EQ(MATH_intSin(a), MATH_intSin(a + 1024)) << a;
    ASSERT_EQ(MATH_intSin(a), -MATH_intSin(a + 512)) << a;
    ASSERT_EQ(MATH_intCos(a), MATH_intSin(a + 256)) << a;
  }
}

TEST(Trig, TurnsAndHeadings) {
  EXPECT_FLOAT_EQ(MATH_sinRev(0.25f), 1.0f);
  EXPECT_NEAR(MATH_cosRev(0.25f), 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(MATH_cosRev(0.5f), -1.0f);
  EXPECT_NEAR(MATH_tanRev(0.125f), 1.0f, 1e-6);
  for (float h : {-0.7f, -0.1f, 0.0f, 0.3f, 0.9f, 12.25f}) {
    float s, c;
    MATH_sinCosRev(h, &s, &c);
    EXPECT_EQ(s, MATH_sinRev(h)) << h;
    EXPECT_EQ(c, MATH_cosRev(h)) << h;
  }

  EXPECT_FLOAT_EQ(MATH_atan2Rev(1, 0), 0.25f);  // along +x
  EXPECT_EQ(MATH_atan2Rev(0, 1), 0.0f);         // along +z
  EXPECT_FLOAT_EQ(MATH_atan2Rev(-1, 0), -0.25f);
  EXPECT_NEAR(MATH_atan2Rev(0, -1), 0.5f, 1e-7);
  EXPECT_FLOAT_EQ(MATH_sqrt(2.25f), 1.5f);
}

#if defined(__x86_64__) || defined(__i386__)
// Runs f with the x87 precision bits set to p (0x000 single, 0x200 double,
// 0x300 extended), then restores the control word.
template <typename F>
void withPrecision(std::uint16_t p, F f) {
  std::uint16_t saved = 0;
  asm volatile("fnstcw %0" : "=m"(saved));
  const std::uint16_t word = static_cast<std::uint16_t>((saved & ~0x0300) | p);
  asm volatile("fldcw %0" : : "m"(word));
  f();
  asm volatile("fldcw %0" : : "m"(saved));
}

// Sine and cosine asked together give each one's value bit for bit, in every
// precision, fresh and kept: special values, quarter turns, random bit
// patterns and headings.
TEST(Trig, SineAndCosineTogetherAreEachAlone) {
  std::vector<float> inputs = {0.0f,    -0.0f,    0.25f,    0.5f,         -0.75f,   1.0f,  1e-30f,  1.4e-45f,
                               0x1p20f, 0x1p21f, -0x1p-100f, 3.4028235e38f, INFINITY, -INFINITY, NAN, 0.125f};
  std::uint32_t seed = 777;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  while (inputs.size() < 40000) {
    const std::uint32_t a = next();
    float h;
    std::memcpy(&h, &a, 4);
    inputs.push_back(h);
    inputs.push_back(static_cast<float>(static_cast<int>(next() % 200001) - 100000) / 50000.0f);
  }
  for (std::uint16_t precision : {0x0300, 0x0200, 0x0000}) {
    SCOPED_TRACE(precision);
    int wrong = 0;
    withPrecision(precision, [&] {
      for (float h : inputs)
        for (int pass = 0; pass < 2; ++pass) {
          float s = 0.0f, c = 0.0f;
          MATH_sinCosRev(h, &s, &c);
          const float ws = MATH_sinRev(h), wc = MATH_cosRev(h);
          if ((std::memcmp(&s, &ws, 4) != 0 || std::memcmp(&c, &wc, 4) != 0) && wrong++ < 5)
            ADD_FAILURE() << h << ": " << s << ", " << c << " not " << ws << ", " << wc;
        }
    });
    EXPECT_EQ(wrong, 0);
  }
}

// The heading is the long double arctangent in turns rounded to a float, in
// every precision the game sets, whatever shortcut gives it: quadrants, axes,
// signed zeros, infinities, extreme ratios and denormals, then random bit
// patterns and pitch-sized offsets, each asked twice (the second answer is a
// kept one), precisions in turn (a kept answer belongs to its precision).
TEST(Trig, HeadingIsTheLongDoubleArctangent) {
  const float inf = INFINITY, big = 3.4028235e38f, tiny = 1.4e-45f, small = 1.17549435e-38f;
  std::vector<std::pair<float, float>> inputs = {
      {0.0f, 1.0f},  {-0.0f, 1.0f}, {0.0f, -1.0f}, {-0.0f, -1.0f}, {1.0f, 0.0f},   {-1.0f, -0.0f}, {0.0f, 0.0f},
      {-0.0f, -0.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}, {3.0f, 4.0f},   {-4.0f, 3.0f},  {inf, 1.0f},
      {1.0f, -inf},  {inf, inf},    {-inf, -inf},   {big, tiny},    {tiny, big},    {small, -big},  {tiny, tiny},
      {1e-30f, 1.0f}, {1.0f, 1e-30f}, {0.0625f, 1.0f}, {0.03125f, 1.0f}, {0.09375f, -1.0f}, {1.0f, 0.9999999f}};
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  while (inputs.size() < 60000) {
    const std::uint32_t a = next(), b = next();
    float y, x;
    std::memcpy(&y, &a, 4);
    std::memcpy(&x, &b, 4);
    if (std::isfinite(y) && std::isfinite(x)) inputs.push_back({y, x});
    inputs.push_back({static_cast<float>(static_cast<int>(next() % 12001) - 6000) / 7.0f,
                      static_cast<float>(static_cast<int>(next() % 12001) - 6000) / 3.0f});
  }
  for (std::uint16_t precision : {0x0300, 0x0200, 0x0000}) {
    SCOPED_TRACE(precision);
    int wrong = 0;
    withPrecision(precision, [&] {
      for (const auto& [y, x] : inputs)
        for (int pass = 0; pass < 2; ++pass) {
          const float want = static_cast<float>(atan2l(y, x) * 0.15915494f);
          const float got = MATH_atan2Rev(y, x);
          if (std::memcmp(&want, &got, 4) != 0 && wrong++ < 5) ADD_FAILURE() << y << ", " << x << ": " << got << " not " << want;
        }
    });
    EXPECT_EQ(wrong, 0);
  }
}
#endif

TEST(Trig, AngleBetween) {
  const Vec3 x{3, 0, 0}, y{0, 2, 0}, nx{-1, 0, 0}, diag{1, 1, 1}, diag2{2, 2, 2}, zero{0, 0, 0};
  EXPECT_FLOAT_EQ(MATH_angleBetween(&x, &y), 0.25f);
  EXPECT_NEAR(MATH_angleBetween(&x, &nx), 0.5f, 1e-7);
  // Parallel vectors whose normalised dot product may round past 1: no NaN.
  float parallel = MATH_angleBetween(&diag, &diag2);
  EXPECT_FALSE(std::isnan(parallel));
  EXPECT_NEAR(parallel, 0.0f, 1e-6);
  EXPECT_EQ(MATH_angleBetween(&x, &zero), 0.0f);
}

TEST(Scalar, FixedDivision) {
  struct Case {
    std::int32_t a, b, narrow, wide;
  };
  const Case cases[] = {
      {1, 2, 0x8000, 0x8000},
      {7, 2, 0x38000, 0x38000},
      {-7, 2, -0x38000, -0x38000},
      {10, -4, -0x28000, -0x28000},
      {1, 3, 21845, 21845},
      // The remainder shifted left wraps in 32 bits: 70000 << 16 is 292552704 there.
      {70000, 131072, 292552704 / 131072, 35000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MATH_fixedDiv(c.a, c.b), c.narrow) << c.a << "/" << c.b;
    EXPECT_EQ(MATH_fixedDiv64(c.a, c.b), c.wide) << c.a << "/" << c.b;
  }
}

TEST(Scalar, FloatToIntRoundsHalfToEven) {
  const std::pair<float, std::int32_t> cases[] = {{2.5f, 2}, {3.5f, 4}, {0.0f, 0},      {0.4f, 0},
                                                  {0.6f, 1}, {1.5f, 2}, {8388607.0f, 8388607}, {1000000.5f, 1000000}};
  for (auto [x, n] : cases) EXPECT_EQ(MATH_floatToInt(x), n) << x;
}

TEST(Scalar, LerpRange) {
  EXPECT_FLOAT_EQ(MATH_lerpRange(0, 10, 100, 200, 5), 150);
  EXPECT_FLOAT_EQ(MATH_lerpRange(10, 0, 100, 200, 10), 100);
  EXPECT_FLOAT_EQ(MATH_lerpRange(0, 10, 100, 200, 20), 300);  // not clamped
}

TEST(Planar, Differences) {
  const Vec3 p{1, 99, 2}, q{4, -7, 6};  // dx 3, dz 4; y is ignored
  float out[4];
  MATH_vec2DiffLength(&p, &q, out);
  EXPECT_FLOAT_EQ(out[0], 5);
  EXPECT_EQ(out[1], 3);
  EXPECT_EQ(out[2], 4);

  MATH_vec2DiffOctDist(&p, &q, out);
  EXPECT_EQ(out[0], 5.5f);
  MATH_vec2DiffOctDist(&q, &p, out);  // signs do not matter to the distance
  EXPECT_EQ(out[0], 5.5f);
  EXPECT_EQ(out[1], -3);
  EXPECT_EQ(out[2], -4);

  MATH_vec2DiffOctDistAngle(&p, &q, out);
  EXPECT_EQ(out[0], 5.5f);
  EXPECT_EQ(out[3], MATH_atan2Rev(3, 4));

  float distance, heading;
  MATH_vec2DiffDistHeading(&p, &q, &distance, &heading);
  EXPECT_FLOAT_EQ(distance, 5);
  EXPECT_EQ(heading, MATH_atan2Rev(3, 4));
}

TEST(Planar, PointAlongHeading) {
  Vec3 p{1, 5, 3};
  Vec3 out;
  MATH_pointAlongHeading(&p, 2, 0.25f, &out);  // along +x
  EXPECT_FLOAT_EQ(out.x, 3);
  EXPECT_EQ(out.y, 5);
  EXPECT_NEAR(out.z, 3, 1e-6);
  MATH_pointAlongHeading(&p, -2, 0.0f, &p);  // backwards along +z, in place
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.z, 1);

  // The heading of the move leads back to the heading given.
  Vec3 a{0, 0, 0}, b;
  MATH_pointAlongHeading(&a, 10, 0.1f, &b);
  float d, h;
  MATH_vec2DiffDistHeading(&a, &b, &d, &h);
  EXPECT_NEAR(h, 0.1f, 1e-6);
  EXPECT_NEAR(d, 10, 1e-5);

  float v[4];
  MATH_headingVector(2, 0, v);
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(v[2], 2);
  EXPECT_EQ(v[3], 1024);
}

TEST(Stamp, PackedFields) {
  // Years since 1900 in bits 0-5, month 6-9, day 10-14, hour 15-19, minute 20-25, second 26-31.
  EXPECT_EQ(System::packStampTime(1, 2, 3, 4, 5, 6), (1u << 26) | (2u << 20) | (3u << 15) | (4u << 10) | (5u << 6) | 6u);
  EXPECT_EQ(System::packStampTime(59, 59, 23, 31, 11, 63), 0xEFBBFEFFu);
  // A year above 63 runs into the month bits.
  EXPECT_EQ(System::packStampTime(0, 0, 0, 0, 0, 125), System::packStampTime(0, 0, 0, 0, 1, 61));
}

TEST(Stamp, UniqueStampUsesLocalTimeAndTheGeneralGenerator) {
  auto packNow = [] {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return System::packStampTime(tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon, tm.tm_year);
  };
  MATH_seedRandom(12345);
  std::uint32_t before = packNow();
  std::uint64_t stamp = System::makeUniqueStamp();
  std::uint32_t after = packNow();
  EXPECT_EQ(static_cast<std::uint32_t>(stamp >> 32), 0x559B7343u);
  auto low = static_cast<std::uint32_t>(stamp);
  EXPECT_TRUE(low == before || low == after);
}

TEST(Stamp, SameStamp) {
  EXPECT_TRUE(System::sameStamp(1, 2, 1, 2));
  EXPECT_FALSE(System::sameStamp(1, 2, 1, 3));
  EXPECT_FALSE(System::sameStamp(1, 2, 0, 2));
  EXPECT_FALSE(System::sameStamp(1, 2, 2, 1));
}

}  // namespace
