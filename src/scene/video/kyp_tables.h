// The movie codec's shared tables and transforms, used by the decoder and by
// the video writer (tools/kyp_writer), so both reconstruct every block alike:
// the coefficient code list, the zigzag scan, the quantiser matrix, the
// dequantisation factors of a chunk, the clamp table and the inverse DCT.
#pragma once

#include <cstdint>

namespace KYP {

// One entry of the coefficient code list: the code's bits (most significant
// first, without the sign bit that follows every run/level code) and its
// length, with the run and the (positive) level it stands for.
struct CoeffCode {
  std::uint16_t bits;
  std::uint8_t length;
  std::uint8_t run;
  std::uint8_t level;
};
constexpr int kCoeffCodes = 111;
extern const CoeffCode kCoeffTable[kCoeffCodes];
// The end-of-block code "10" and the escape "000001" (followed by a 10-bit
// two's-complement level and a 6-bit run).
constexpr std::uint16_t kEndOfBlock = 0x2;
constexpr int kEndOfBlockLength = 2;
constexpr std::uint16_t kEscape = 0x1;
constexpr int kEscapeLength = 6;
constexpr int kEscapeLevelMax = 511;  // the 10-bit level's range is -511..511 (0 and -512 are refused)

// The index of a run/level pair in kCoeffTable, or -1 when it has no code.
int findCode(int run, int level);

// Scan position k -> raster index 8 v + u (v the vertical, u the horizontal frequency).
extern const std::uint8_t kZigzag[64];
// The quantiser matrix; the coefficient of horizontal frequency u and
// vertical frequency v uses kQuantMatrix[8 u + v].
extern const std::uint8_t kQuantMatrix[64];

// The dequantisation factors of one chunk, by raster index: q x M / 8.
struct QuantTable {
  float factor[64];
};
void buildQuantTable(int q, QuantTable* out);

// The clamp table: entry (i mod 512) for i = -256..255 is clamp(i, -128, 127) + 128.
extern const std::uint8_t* clampTable();
// A level-shifted sample through the clamp table (values beyond -256..255 are
// held at the table's ends first, so they never wrap).
std::uint8_t clampSample(int value);

// The inverse DCT of one block of dequantised coefficients (raster order,
// index 8 v + u; the DC coefficient in 8 x the block's mean), into 64
// level-shifted samples, rounded to the nearest integer.
void inverseDct(const float coeff[64], int out[64]);
// The forward transform of the writer (same scaling): samples -> coefficients.
void forwardDct(const float samples[64], float coeff[64]);

}  // namespace KYP

namespace KYP {

// A coded block's samples from its DC level and its dequantised AC
// coefficients (raster order; coeff[0] is ignored): a flat block of level DC
// when it has no AC term, else the inverse DCT, through the clamp table.
void reconstructCoded(int dc, const float coeff[64], bool hasAc, std::uint8_t out[64]);
// A copied block: the reference block at (x, y) (coordinates held inside the
// plane one by one) plus 2 b, clamped to 0..255.
void copyBlock(const std::uint8_t* plane, int width, int height, int x, int y, int b, std::uint8_t out[64]);

}  // namespace KYP
