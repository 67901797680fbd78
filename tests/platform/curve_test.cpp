/*
 * Checks how a curve passes from text to scaled points, on to a fixed-size binary record, and back
 * to a curve or text. Parsing multiplies the points by the scalars and, for splines, sorts them
 * and computes the coefficients of each segment; encoding and decoding carry these results
 * unchanged. The last tests do the same through the configuration store, which keeps the record as
 * a blob and must be created afresh for each of them.
 */
#include "platform/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/config.h"
#include "platform/wstr.h"

namespace {

// Assembles the bits from little-endian bytes and copies them into a float, so neither the
// alignment of the record nor the byte order of the host matters.
float floatAt(const unsigned char* record, std::size_t offset) {
  std::uint32_t u = BYTES_readLE(record + offset, 4);
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// y at x on the segment from point i.
float segmentValue(const CurvePoint& p, float x) {
  // The polynomial is in the distance from the segment's own starting point, not in x itself.
  float t = x - p.x;
  return p.y + p.b * t + p.c * t * t + p.d * t * t * t;
}

TEST(Curve, LinearRecordHoldsScaledPointsLittleEndian) {
  Curve c;
  // The points are fractions of the scalar ranges: 0.5 of 0 to 10 gives x = 5, and 0.5 of 0 to 100
  // gives y = 50.
  ASSERT_TRUE(CURVE_parseText("interpolation=Linear numpoints=1 scalars=[0 10 0 100] data=[0.5 0.5]", &c));
  unsigned char record[CURVE_RECORD_SIZE];
  // Filling with a nonzero byte first proves that the zeros checked below were written by the
  // encoder.
  std::memset(record, 0xEE, sizeof record);
  CURVE_encode(&c, record);
  EXPECT_EQ(BYTES_readLE(record, 4), 0x1D1Du);
  EXPECT_EQ(BYTES_readLE(record + 4, 4), 1u);
  EXPECT_EQ(BYTES_readLE(record + 8, 4), 1u);
  // Points start at offset 12 and take 20 bytes each, for x, y, b, c and d; the four scalars start
  // at 328.
  EXPECT_FLOAT_EQ(floatAt(record, 12), 5.0f);
  EXPECT_FLOAT_EQ(floatAt(record, 16), 50.0f);
  for (std::size_t off = 20; off < 32; off += 4) EXPECT_EQ(floatAt(record, off), 0.0f);  // b, c, d of a line
  const float scalars[4] = {0, 10, 0, 100};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(floatAt(record, 328 + 4 * i), scalars[i]);
  // Unused bytes (past the point, before the scalars) are cleared.
  for (std::size_t off = 32; off < 328; ++off) ASSERT_EQ(record[off], 0) << off;
  EXPECT_TRUE(CURVE_isRecord(record, sizeof record));
  EXPECT_FALSE(CURVE_isRecord(record, sizeof record - 4));

  Curve back;
  ASSERT_TRUE(CURVE_decode(record, sizeof record, &back));
  EXPECT_EQ(back.numPoints, 1);
  // Decoding takes the scaled values as they are; scaling them again would give 50.
  EXPECT_EQ(back.points[0].x, 5.0f);
  EXPECT_EQ(back.points[0].y, 50.0f);
}

TEST(Curve, RejectsBadTexts) {
  const char* const bad[] = {
      "interpolation=Cubic numpoints=1 scalars=[0 1 0 1] data=[0 0]",         // unknown interpolation
      "interpolation=Linear numpoints=1 scalars=[0 1 0 1]",                    // no data key
      "interpolation=Linear numpoints=16 scalars=[0 1 0 1] data=[" /* ... */   // more points than the record holds
      "0 0 1 1 2 2 3 3 4 4 5 5 6 6 7 7 8 8 9 9 10 10 11 11 12 12 13 13 14 14 15 15]",
      "interpolation=Linear numpoints=-1 scalars=[0 1 0 1] data=[]",          // negative count
      "interpolation=Linear numpoints=3 scalars=[0 1 0 1] data=[0 0 1 1 2]",  // fewer pairs than the count
      "interpolation=Linear numpoints=1 scalars=[0 1 0] data=[0 0]",          // three scalars
      "interpolation=Linear numpoints=x scalars=[0 1 0 1] data=[0 0]",        // no count
      "interpolation=Linear numpoints=99999999999 scalars=[0 1 0 1] data=[0 0]",
      "interpolation=LinearX numpoints=1 scalars=[0 1 0 1] data=[0 0]",
  };
  for (const char* text : bad) {
    Curve c;
    // A marker value: a rejected text must leave the caller's curve as it was.
    c.numPoints = 77;
    EXPECT_FALSE(CURVE_parseText(text, &c)) << text;
    EXPECT_EQ(c.numPoints, 77) << "output touched: " << text;
  }
  Curve c;
  EXPECT_TRUE(CURVE_parseText("data=[0 0] scalars=[0 1 0 1] numpoints=1 interpolation=Linear", &c))
      << "keys in any order";
}

TEST(Curve, FifteenPointsFitAndFillUpToTheScalars) {
  std::string text = "interpolation=Linear numpoints=15 scalars=[0 1 0 2] data=[";
  for (int i = 0; i < 15; ++i) text += std::to_string(i) + " " + std::to_string(i) + " ";
  text += "]";
  Curve c;
  ASSERT_TRUE(CURVE_parseText(text.c_str(), &c));
  unsigned char record[CURVE_RECORD_SIZE];
  CURVE_encode(&c, record);
  // The fifteenth point starts at 12 + 14 * 20 = 292 and ends at 312, before the scalars at 328.
  EXPECT_FLOAT_EQ(floatAt(record, 12 + 14 * 20), 14.0f);      // last x
  EXPECT_FLOAT_EQ(floatAt(record, 12 + 14 * 20 + 4), 28.0f);  // last y, scaled by 2
  EXPECT_EQ(floatAt(record, 328 + 12), 2.0f);                 // scalars intact
}

TEST(Curve, SplineThroughThreePointsHasNaturalCoefficients) {
  Curve c;
  // With unit spacing the slopes are 1 and -1, so 4 * c1 = 3 * (-1 - 1) and c1 = -1.5. Then b0 = 1
  // - c1 / 3 = 1.5, d0 = c1 / 3 = -0.5, b1 = -1 - 2 * c1 / 3 = 0 and d1 = -c1 / 3 = 0.5.
  ASSERT_TRUE(CURVE_parseText("interpolation=CSpline numpoints=3 scalars=[0 1 0 1] data=[0 0 1 1 2 0]", &c));
  EXPECT_EQ(c.interpolation, CURVE_CSPLINE);
  // h = 1: c1 = -1.5, b0 = 1.5, d0 = -0.5, b1 = 0, d1 = 0.5.
  EXPECT_FLOAT_EQ(c.points[0].b, 1.5f);
  EXPECT_FLOAT_EQ(c.points[0].c, 0.0f);
  EXPECT_FLOAT_EQ(c.points[0].d, -0.5f);
  EXPECT_FLOAT_EQ(c.points[1].b, 0.0f);
  EXPECT_FLOAT_EQ(c.points[1].c, -1.5f);
  EXPECT_FLOAT_EQ(c.points[1].d, 0.5f);
  EXPECT_EQ(c.points[2].c, 0.0f);
}

TEST(Curve, SplineOrdersPointsByXAndInterpolatesSmoothly) {
  // Written out of order, with uneven spacing.
  Curve c;
  // Scaled by 10 and sorted, the x values are 0, 1, 3, 6 and 10, so the segment widths are 1, 2, 3
  // and 4. Each y must move together with its x.
  ASSERT_TRUE(CURVE_parseText(
      "interpolation=CSpline numpoints=5 scalars=[0 10 0 1] data=[1 0.2 0 0 0.3 1 0.1 0.5 0.6 0.4]", &c));
  for (int i = 1; i < 5; ++i) ASSERT_LT(c.points[i - 1].x, c.points[i].x);
  for (int i = 0; i + 1 < 5; ++i) {
    const CurvePoint& p = c.points[i];
    const CurvePoint& q = c.points[i + 1];
    float h = q.x - p.x;
    // Each segment reaches the next point, with matching slope and curvature at
    // the inner points.
    EXPECT_NEAR(segmentValue(p, q.x), q.y, 1e-4f) << i;
    // The last point starts no segment, so there is no slope to match there.
    if (i + 2 >= 5) continue;
    // The first derivative at the end of the segment must equal b of the next point. The line
    // after compares half the second derivative, which at a point is just c.
    EXPECT_NEAR(p.b + 2 * p.c * h + 3 * p.d * h * h, q.b, 1e-3f) << i;
    EXPECT_NEAR(p.c + 3 * p.d * h, q.c, 1e-3f) << i;
  }
  EXPECT_EQ(c.points[0].c, 0.0f);  // natural ends
  EXPECT_EQ(c.points[4].c, 0.0f);
}

TEST(Curve, SplineWithRepeatedXStaysFinite) {
  Curve c;
  // The first two points share x = 0, so their segment has zero width, and dividing by that width
  // would give infinity or NaN.
  ASSERT_TRUE(CURVE_parseText("interpolation=CSpline numpoints=3 scalars=[0 1 0 1] data=[0 0 0 1 1 1]", &c));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::isfinite(c.points[i].b)) << i;
    EXPECT_TRUE(std::isfinite(c.points[i].c)) << i;
    EXPECT_TRUE(std::isfinite(c.points[i].d)) << i;
  }
}

TEST(Curve, TextHoldsScaledValues) {
  Curve c;
  ASSERT_TRUE(CURVE_parseText("interpolation=Linear numpoints=1 scalars=[0 10 0 100] data=[0.5 0.5]", &c));
  char text[512];
  ASSERT_TRUE(CURVE_writeText(&c, text, sizeof text));
  EXPECT_STREQ(text,
               "interpolation=Linear numpoints=1 scalars=[0.000000 10.000000 0.000000 100.000000 ] "
               "data=[5.000000 50.000000 ]");
  // Read back, the stored values are scaled again.
  Curve again;
  // The text carries scaled points together with the original scalars, so 5 becomes 5 * 10 = 50
  // and 50 becomes 50 * 100 = 5000.
  ASSERT_TRUE(CURVE_parseText(text, &again));
  EXPECT_FLOAT_EQ(again.points[0].x, 50.0f);
  EXPECT_FLOAT_EQ(again.points[0].y, 5000.0f);

  // With scalars [0 1 0 1] the text reads back to the same curve.
  ASSERT_TRUE(CURVE_parseText("interpolation=CSpline numpoints=3 scalars=[0 1 0 1] data=[0 0 0.5 0.25 1 1]", &c));
  ASSERT_TRUE(CURVE_writeText(&c, text, sizeof text));
  ASSERT_TRUE(CURVE_parseText(text, &again));
  // Exact comparison works because 0, 0.25, 0.5 and 1 survive both the six decimals of the text
  // and the conversion to float.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(again.points[i].x, c.points[i].x);
    EXPECT_EQ(again.points[i].y, c.points[i].y);
    EXPECT_EQ(again.points[i].c, c.points[i].c);
  }

  char small[20];
  EXPECT_FALSE(CURVE_writeText(&c, small, sizeof small));
  // When the text does not fit, the buffer is left with an empty string rather than a truncated
  // curve.
  EXPECT_STREQ(small, "");
}

TEST(Curve, DecodeRefusesForeignRecords) {
  Curve c{};
  c.numPoints = 2;
  c.interpolation = CURVE_LINEAR;
  unsigned char record[CURVE_RECORD_SIZE];
  CURVE_encode(&c, record);
  Curve out;
  ASSERT_TRUE(CURVE_decode(record, sizeof record, &out));

  unsigned char bad[CURVE_RECORD_SIZE];
  // Each case starts from a fresh copy of the valid record, so a refusal can come only from the
  // one field changed.
  std::memcpy(bad, record, sizeof bad);
  BYTES_writeLE(bad, 0x1D1E, 4);
  EXPECT_FALSE(CURVE_decode(bad, sizeof bad, &out));
  std::memcpy(bad, record, sizeof bad);
  // A record holds at most 15 points, so a count of 16 must be refused before any point is read
  // from it.
  BYTES_writeLE(bad + 4, 16, 4);
  EXPECT_FALSE(CURVE_decode(bad, sizeof bad, &out));
  std::memcpy(bad, record, sizeof bad);
  BYTES_writeLE(bad + 8, 3, 4);
  EXPECT_FALSE(CURVE_decode(bad, sizeof bad, &out));
  EXPECT_FALSE(CURVE_decode(record, sizeof record - 1, &out));
}

class CurveStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store is shared by the whole process, so one left by an earlier test is removed first.
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
  }
  void TearDown() override { CONFIG_destroy(); }
};

TEST_F(CurveStore, ConverterStoresABlobAndWritesItBack) {
  EXPECT_EQ(CURVE_fromText("TUNE/RUN", "interpolation=Linear numpoints=2 scalars=[0 1 0 1] data=[0 0 1 1]"), 1);
  EXPECT_EQ(CONFIG_getType("TUNE/RUN"), CONFIG_BLOB);
  const void* blob = CONFIG_getBlob("TUNE/RUN");
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(CONFIG_blobSize(blob), CURVE_RECORD_SIZE);
  EXPECT_TRUE(CURVE_isRecord(blob, CONFIG_blobSize(blob)));

  char text[512];
  ASSERT_TRUE(CURVE_toText("TUNE/RUN", text, sizeof text));
  EXPECT_STREQ(text,
               "interpolation=Linear numpoints=2 scalars=[0.000000 1.000000 0.000000 1.000000 ] "
               "data=[0.000000 0.000000 1.000000 1.000000 ]");
  // The store's general formatting recognises the curve record and gives the same text as the
  // curve's own writer.
  char formatted[512];
  CONFIG_formatValue("TUNE/RUN", formatted, sizeof formatted);
  EXPECT_STREQ(formatted, text);

  // A failed conversion returns 0 and creates no entry. Writing the missing entry then empties the
  // buffer, which still held the previous text.
  EXPECT_EQ(CURVE_fromText("TUNE/BAD", "interpolation=Cubic numpoints=1 scalars=[0 1 0 1] data=[0 0]"), 0);
  EXPECT_FALSE(CONFIG_exists("TUNE/BAD"));
  EXPECT_FALSE(CURVE_toText("TUNE/BAD", text, sizeof text));
  EXPECT_STREQ(text, "");
}

TEST_F(CurveStore, OversizedCurveFromIniOrCommandLineIsRefused) {
  std::string data;
  // Sixteen full pairs match the stated count, so only the limit of 15 points can cause the
  // refusal.
  for (int i = 0; i < 16; ++i) data += std::to_string(i) + " 0 ";
  std::string ini = "[TUNE]\nBIG=interpolation=Linear numpoints=16 scalars=[0 1 0 1] data=[" + data +
                    "]\nOK=interpolation=Linear numpoints=1 scalars=[0 1 0 1] data=[0 0]\n";
  // Only the valid entry is counted, and the refused line before it does not stop the parsing.
  EXPECT_EQ(CONFIG_parseIni(ini.c_str(), ini.size(), nullptr), 1);
  EXPECT_FALSE(CONFIG_exists("TUNE/BIG"));
  EXPECT_TRUE(CURVE_isRecord(CONFIG_getBlob("TUNE/OK"), CURVE_RECORD_SIZE));

  std::string arg = "TUNE/CLI=interpolation=CSpline numpoints=16 scalars=[0 1 0 1] data=[" + data + "]";
  const char* argv[] = {arg.c_str()};
  EXPECT_EQ(CONFIG_applyCommandLine(1, argv, nullptr), 0);
  EXPECT_FALSE(CONFIG_exists("TUNE/CLI"));
}

}  // namespace
