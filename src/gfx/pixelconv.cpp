/*
 * Converts shapes from one pixel type to another in a chain of steps. A matrix indexed by the
 * class of the current type and of the target names the next type, and each step builds a new
 * shape by running one row converter over the rows of its levels. Packed, block-compressed and
 * swizzled sources are turned into plain rows before the steps; missing mips, DXT packing and
 * swizzling follow after them. Chain owns the intermediates, so the caller's shape is never
 * released. The step from 565 to palette indices reads a shared inverse colour table, which has to
 * be installed beforehand.
 */
#include "gfx/pixelconv.h"

#include <cstdio>
#include <cstring>

#include "gfx/dxt.h"
#include "gfx/mipmap.h"
#include "gfx/pixel.h"
#include "gfx/shape.h"
#include "gfx/shape_internal.h"
#include "platform/print.h"

using namespace shapeimpl;
using namespace pixel;

namespace pixel {

namespace {

// Fractions are cut off, not rounded: 254.9 gives 254.
std::uint32_t clampByte(float v) { return v <= 0.0f ? 0u : v >= 255.0f ? 255u : static_cast<std::uint32_t>(v); }
float red(std::uint32_t c) { return static_cast<float>((c >> 16) & 255); }
float green(std::uint32_t c) { return static_cast<float>((c >> 8) & 255); }
float blue(std::uint32_t c) { return static_cast<float>(c & 255); }
float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }
// Squeezes luma into 16 to 240 in integer steps: a clamped luma of 128 gives 28672 / 255 = 112,
// stored as 128.
std::uint8_t storedLuma(std::uint32_t c) {
  return static_cast<std::uint8_t>(clampByte(luma(red(c), green(c), blue(c))) * 224 / 255 + 16);
}

}  // namespace

std::uint32_t argbFromYuv(std::uint32_t y, std::uint32_t u, std::uint32_t v) {
  // The largest stored luma, 240, scales to exactly 255. With u and v at 128 the colour terms
  // below vanish and the result is a grey.
  const float yp = static_cast<float>(y) * 1.0625f;
  const float uu = static_cast<float>(u) - 128.0f, vv = static_cast<float>(v) - 128.0f;
  return argb(255, clampByte(yp + 1.14f * vv), clampByte(yp - 0.581f * vv - 0.394f * uu), clampByte(yp + 2.028f * uu));
}

void yuvFromPair(std::uint32_t c0, std::uint32_t c1, std::uint8_t out[4]) {
  // Both pixels share one U and one V, so these come from the average colour, while each pixel
  // keeps a luma of its own. Alpha is not stored.
  const float r = (red(c0) + red(c1)) * 0.5f, g = (green(c0) + green(c1)) * 0.5f, b = (blue(c0) + blue(c1)) * 0.5f;
  const float ya = luma(r, g, b);
  out[0] = storedLuma(c0);
  out[1] = static_cast<std::uint8_t>(clampByte((b - ya) * 0.493f + 128.0f));
  out[2] = storedLuma(c1);
  out[3] = static_cast<std::uint8_t>(clampByte((r - ya) * 0.877f + 128.0f));
}

}  // namespace pixel

namespace {

// The step matrix: row = class of the current type, column = class of the
// final target; the cell is the type of the next step.
constexpr std::uint8_t kStep[12][12] = {
    {0x7A, 0x79, 0x79, 0x79, 0x79, 0x79, 0x79, 0x79, 0x79, 0x79, 0x79, 0x79},
    {0x7A, 0x79, 0x7B, 0x7E, 0x78, 0x7B, 0x7D, 0x7B, 0x7B, 0x7B, 0x7D, 0x7D},
    {0x79, 0x79, 0x7B, 0x7E, 0x78, 0x7F, 0x7D, 0x6D, 0x7D, 0x7D, 0x7D, 0x7D},
    {0x78, 0x78, 0x78, 0x7E, 0x78, 0x78, 0x7D, 0x6D, 0x7D, 0x7D, 0x7D, 0x7D},
    {0x7B, 0x7B, 0x7B, 0x7E, 0x78, 0x7F, 0x7D, 0x6D, 0x7D, 0x7D, 0x7D, 0x7D},
    {0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7F, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D},
    {0x78, 0x78, 0x78, 0x7E, 0x78, 0x7F, 0x7D, 0x6D, 0x66, 0x6A, 0x68, 0x65},
    {0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x6D, 0x7D, 0x7D, 0x7D, 0x7D},
    {0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x66, 0x7D, 0x7D, 0x7D},
    {0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x6A, 0x7D, 0x7D},
    {0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x68, 0x7D},
    {0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x65},
};

// Bounds the walk through kStep. A typical long path is 0x7A to 0x65, which takes three steps:
// 0x79, 0x7D, 0x65.
constexpr int kMaxSteps = 10;

// Borrowed, not owned, and shared by all conversions. Null until SHAPE_setInverseColourTable
// installs a table.
const std::uint8_t* g_inverse = nullptr;

// What a row converter may need beside its two rows.
struct RowContext {
  // Both palettes stay null unless the step goes from at most 8 bits a pixel to more than 8.
  const std::uint32_t* palette32 = nullptr;  // 256 A8R8G8B8 entries
  const std::uint16_t* palette16 = nullptr;  // 256 entries in the result's 16-bit format
  const std::uint8_t* inverse = nullptr;
  // Read only by the 565 to 1555 converter, whose source has no alpha: nonzero makes the pixels
  // opaque.
  int alphaFlag = 1;
  // YUV rows: the row starts in the middle of a pair (2 bytes past a 4-byte
  // boundary of the pixel data), and where the source's pixel data ends.
  bool oddStart = false;
  const std::uint8_t* sourceEnd = nullptr;
};

using RowConverter = void (*)(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext& c);

// --- Indices ---------------------------------------------------------------------------------------

void swapNibbles(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  // Swapping is its own inverse, so one function serves both directions between 0x79 and 0x7A. The
  // byte count rounds up: 5 pixels take 3 bytes.
  for (int i = 0; i < (w + 1) / 2; ++i) d[i] = static_cast<std::uint8_t>((s[i] >> 4) | (s[i] << 4));
}
// Even pixels sit in the low half of the byte, odd ones in the high half.
std::uint32_t nibble(const std::uint8_t* s, int i) { return (i & 1) ? s[i / 2] >> 4 : s[i / 2] & 0xF; }
void p4to8(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  for (int i = 0; i < w; ++i) d[i] = static_cast<std::uint8_t>(nibble(s, i));
}
void p8to4(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  // The loop ORs each half byte in, so the row must start at zero. This also leaves the spare half
  // of an odd-width row 0.
  std::memset(d, 0, static_cast<std::size_t>((w + 1) / 2));
  // Only the low four bits of an index survive: 0x1F becomes 0xF.
  for (int i = 0; i < w; ++i) d[i / 2] = static_cast<std::uint8_t>(d[i / 2] | ((s[i] & 0xF) << ((i & 1) * 4)));
}
void p4to16(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext& c) {
  // The table was already built in the target's 16-bit format by convertStep, so the same code
  // serves 565, 1555 and, for 8-bit indices, 4444.
  for (int i = 0; i < w; ++i) wr16(d + 2 * i, c.palette16[nibble(s, i)]);
}
void p8to16(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext& c) {
  for (int i = 0; i < w; ++i) wr16(d + 2 * i, c.palette16[s[i]]);
}
void p4to32(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext& c) {
  for (int i = 0; i < w; ++i) wr32(d + 4 * i, c.palette32[nibble(s, i)]);
}
void p8to32(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext& c) {
  for (int i = 0; i < w; ++i) wr32(d + 4 * i, c.palette32[s[i]]);
}
void p8to24(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext& c) {
  for (int i = 0; i < w; ++i) wr24(d + 3 * i, c.palette32[s[i]]);
}

// --- 16-bit sources --------------------------------------------------------------------------------

void c1555to565(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  for (int i = 0; i < w; ++i) {
    const std::uint32_t v = rd16(s + 2 * i), g5 = (v >> 5) & 31;
    // Green grows to 6 bits by repeating its top bit, so 31 becomes 63 and 16 becomes 33. The
    // alpha bit is dropped.
    wr16(d + 2 * i, ((v >> 10) & 31) << 11 | ((g5 << 1) | (g5 >> 4)) << 5 | (v & 31));
  }
}
void c1555to4444(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  for (int i = 0; i < w; ++i) {
    const std::uint32_t v = rd16(s + 2 * i);
    // The one alpha bit fills all four target bits; each colour keeps the top four of its five.
    wr16(d + 2 * i, ((v & 0x8000) ? 0xF000u : 0u) | ((v >> 11) & 15) << 8 | ((v >> 6) & 15) << 4 | ((v >> 1) & 15));
  }
}
void c1555to8888(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  for (int i = 0; i < w; ++i) wr32(d + 4 * i, from1555(rd16(s + 2 * i)));
}
void c565to1555(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext& c) {
  const std::uint32_t alpha = c.alphaFlag ? 0x8000u : 0u;
  for (int i = 0; i < w; ++i) {
    const std::uint32_t v = rd16(s + 2 * i);
    // Green loses its lowest bit to fit 5 bits, and the alpha bit is the same for the whole row.
    wr16(d + 2 * i, alpha | (v >> 11) << 10 | ((v >> 6) & 31) << 5 | (v & 31));
  }
}
void c565to4444(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  for (int i = 0; i < w; ++i) {
    const std::uint32_t v = rd16(s + 2 * i);
    wr16(d + 2 * i, 0xF000u | (v >> 12) << 8 | ((v >> 7) & 15) << 4 | ((v >> 1) & 15));
  }
}
void c565to888(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  for (int i = 0; i < w; ++i) wr24(d + 3 * i, from565(rd16(s + 2 * i)));
}
void c565to8888(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  for (int i = 0; i < w; ++i) wr32(d + 4 * i, from565(rd16(s + 2 * i)));
}
void c565toP8(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext& c) {
  for (int i = 0; i < w; ++i) {
    const std::uint32_t v = rd16(s + 2 * i);
    // The index is a 15-bit 5-5-5 colour with red on top, so the table must hold 32768 entries.
    // There is no null check here; SHAPE_converttype refuses the step when no table is installed.
    d[i] = c.inverse[(v >> 11) << 10 | ((v >> 6) & 31) << 5 | (v & 31)];
  }
}
void c4444to8888(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  for (int i = 0; i < w; ++i) {
    const std::uint32_t v = rd16(s + 2 * i);
    // Times 17 repeats the four bits in both halves of the byte: 8 gives 136 and 15 gives 255.
    wr32(d + 4 * i, argb((v >> 12) * 17, ((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17));
  }
}
void c88to8888(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  // The low byte is a grey level copied to all three colours, the high byte is alpha.
  for (int i = 0; i < w; ++i) wr32(d + 4 * i, argb(s[2 * i + 1], s[2 * i], s[2 * i], s[2 * i]));
}

// --- 24- and 32-bit sources ------------------------------------------------------------------------

void c888to8888(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  for (int i = 0; i < w; ++i) wr32(d + 4 * i, 0xFF000000u | rd24(s + 3 * i));
}
void c6666to8888(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  for (int i = 0; i < w; ++i) {
    const std::uint32_t v = rd24(s + 3 * i);
    // Four 6-bit channels, alpha on top. Widening repeats the top bits, so 63 reaches 255.
    wr32(d + 4 * i, argb(widen6(v >> 18), widen6((v >> 12) & 63), widen6((v >> 6) & 63), widen6(v & 63)));
  }
}
void c2101010to8888(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  for (int i = 0; i < w; ++i) {
    const std::uint32_t v = rd32(s + 4 * i);
    // The 2-bit alpha is spread evenly with rounding: 0, 1, 2, 3 become 0, 85, 170, 255. Colours
    // keep the top 8 of their 10 bits.
    wr32(d + 4 * i, argb(((v >> 30) * 255 + 2) / 3, (v >> 22) & 255, (v >> 12) & 255, (v >> 2) & 255));
  }
}
void c8888to565(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  for (int i = 0; i < w; ++i) wr16(d + 2 * i, to565(rd32(s + 4 * i)));
}
void c8888to1555(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  for (int i = 0; i < w; ++i) wr16(d + 2 * i, to1555(rd32(s + 4 * i)));
}
void c8888to4444(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  for (int i = 0; i < w; ++i) wr16(d + 2 * i, to4444(rd32(s + 4 * i)));
}
void c8888to888(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  for (int i = 0; i < w; ++i) wr24(d + 3 * i, rd32(s + 4 * i));
}
void c8888to6666(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  for (int i = 0; i < w; ++i) {
    const std::uint32_t v = rd32(s + 4 * i);
    wr24(d + 3 * i, (v >> 26) << 18 | ((v >> 18) & 63) << 12 | ((v >> 10) & 63) << 6 | ((v >> 2) & 63));
  }
}
void c8888to2101010(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  for (int i = 0; i < w; ++i) {
    const std::uint32_t v = rd32(s + 4 * i);
    // Colours move up two bits with zeros below, so 255 becomes 1020, and c2101010to8888 reads
    // exactly 255 back.
    wr32(d + 4 * i, (v >> 30) << 30 | ((v >> 16) & 255) << 22 | ((v >> 8) & 255) << 12 | (v & 255) << 2);
  }
}
void c8888to88(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext&) {
  // Keeps the two upper bytes, alpha and red. Red stands for the grey level, so green and blue are
  // lost; a grey pixel comes back unchanged from c88to8888.
  for (int i = 0; i < w; ++i) wr16(d + 2 * i, rd32(s + 4 * i) >> 16);
}

// --- YUV pairs: Y0 U Y1 V ----------------------------------------------------------------------------

void c8888toYuv(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext& c) {
  std::uint8_t pair[4];
  int k = 0;
  if (c.oddStart && w > 0) {
    // The pair began with the previous pixel; only this pixel's bytes are ours.
    yuvFromPair(rd32(s - 4), rd32(s), pair);
    d[0] = pair[2];
    d[1] = pair[3];
    d += 2;
    k = 1;
  }
  for (; k + 1 < w; k += 2, d += 4) yuvFromPair(rd32(s + 4 * k), rd32(s + 4 * k + 4), d);
  if (k < w) {
    // A last pixel without a partner is paired with itself, and only its Y and U are written, as
    // the row has just two bytes left.
    yuvFromPair(rd32(s + 4 * k), rd32(s + 4 * k), pair);
    d[0] = pair[0];
    d[1] = pair[1];
  }
}

void yuvTo8888(const std::uint8_t* s, std::uint8_t* d, int w, const RowContext& c) {
  int k = 0;
  if (c.oddStart && w > 0) {
    // The row starts at Y1, so U lies one byte before it, at the end of the previous row's data,
    // and V one byte after.
    wr32(d, argbFromYuv(s[0], s[-1], s[1]));
    s += 2;
    d += 4;
    k = 1;
  }
  for (; k + 1 < w; k += 2, s += 4, d += 8) {
    wr32(d, argbFromYuv(s[0], s[1], s[3]));
    wr32(d + 4, argbFromYuv(s[2], s[1], s[3]));
  }
  // A last pixel whose pair runs past the data has no V of its own.
  if (k < w) wr32(d, argbFromYuv(s[0], s[1], s + 3 < c.sourceEnd ? s[3] : 128));
}

// --- Lookup -------------------------------------------------------------------------------------------

// The type whose rules a source type follows (palettes as their pixel twins).
std::uint8_t ruleType(std::uint8_t type) {
  switch (type) {
    case SHAPE_PALETTE_1555: return SHAPE_ARGB1555;
    case SHAPE_PALETTE_565: return SHAPE_RGB565;
    case SHAPE_PALETTE_RGB24: return SHAPE_RGB888;
    case SHAPE_PALETTE_ARGB32: return SHAPE_ARGB8888;
    // A8 bytes are looked up like indices; SHAPE_getPaletteArgb supplies a ramp of alpha values
    // for them.
    case SHAPE_A8: return SHAPE_P8;
    default: return type;
  }
}

// Takes the source already passed through ruleType, while the target must be the exact type in the
// table. Null means that no single step joins the two.
RowConverter converterFor(std::uint8_t from, std::uint8_t to) {
  struct Rule {
    std::uint8_t from, to;
    RowConverter convert;
  };
  static constexpr Rule kRules[] = {
      {0x7A, 0x79, swapNibbles},   {0x79, 0x7A, swapNibbles},   {0x79, 0x7B, p4to8},         {0x7B, 0x79, p8to4},
      {0x79, 0x78, p4to16},        {0x79, 0x7E, p4to16},        {0x7B, 0x78, p8to16},        {0x7B, 0x7E, p8to16},
      {0x7B, 0x6D, p8to16},        {0x79, 0x7D, p4to32},        {0x7B, 0x7D, p8to32},        {0x7B, 0x7F, p8to24},
      {0x7E, 0x78, c1555to565},    {0x7E, 0x6D, c1555to4444},   {0x7E, 0x7D, c1555to8888},   {0x78, 0x7E, c565to1555},
      {0x78, 0x6D, c565to4444},    {0x78, 0x7F, c565to888},     {0x78, 0x7D, c565to8888},    {0x78, 0x7B, c565toP8},
      {0x7F, 0x7D, c888to8888},    {0x7D, 0x78, c8888to565},    {0x7D, 0x7E, c8888to1555},   {0x7D, 0x6D, c8888to4444},
      {0x7D, 0x7F, c8888to888},    {0x7D, 0x66, c8888to6666},   {0x7D, 0x6A, c8888to2101010}, {0x7D, 0x68, c8888toYuv},
      {0x7D, 0x65, c8888to88},     {0x6D, 0x7D, c4444to8888},   {0x66, 0x7D, c6666to8888},   {0x6A, 0x7D, c2101010to8888},
      {0x68, 0x7D, yuvTo8888},     {0x65, 0x7D, c88to8888},
  };
  for (const Rule& r : kRules)
    if (r.from == from && r.to == to) return r.convert;
  return nullptr;
}

void report(std::uint8_t from, int target, const char* why) {
  PRINT_alert("SHAPE_converttype - UNABLE TO CONVERT TO TARGET SHAPE TYPE.\n"
              "Initial shape type ($%02x). Target shape type ($%02x)\n%s",
              from, static_cast<unsigned>(target) & 0xFF, why);
}

// One step: a new shape of type to with every row of every level converted.
std::uint8_t* convertStep(const std::uint8_t* src, std::uint8_t to, int alphaFlag, int mipMode) {
  const std::uint8_t from = typeOf(src);
  // Types of one class differ only in their type byte as far as this step goes: the rows are
  // copied. A source that already has the target type thus still yields a new shape.
  const bool same = SHAPE_conversionClass(from) == SHAPE_conversionClass(to);
  const RowConverter convert = same ? nullptr : converterFor(ruleType(from), to);
  if (!same && !convert) return nullptr;
  const int w = widthOf(src), h = heightOf(src);
  // Mode 0 converts the base level alone; other modes take all the levels the source has.
  const int levels = mipMode == 0 ? 1 : mipsOf(src) + 1;
  std::uint64_t pixelBytes = 0;
  for (int i = 0; i < levels; ++i) pixelBytes += levelBytes(to, levelSide(w, i), levelSide(h, i));
  char name[32];
  std::snprintf(name, sizeof name, "%dto%d", SHAPE_bitsOfKind(from), SHAPE_bitsOfKind(to));
  std::uint8_t* dst = makeShape(src, to, pixelBytes, name, false);
  if (!dst) return nullptr;
  // With the base level alone, the top four bits of the flags are cleared.
  if (levels == 1) setFlags(dst, flagsOf(dst) & 0x0FFFFFFFu);

  // Palettes for indices that become colours.
  std::uint32_t palette32[256];
  std::uint16_t palette16[256];
  RowContext c;
  c.alphaFlag = alphaFlag;
  c.inverse = g_inverse;
  if (SHAPE_bitsOfKind(from) <= 8 && SHAPE_bitsOfKind(to) > 8) {
    SHAPE_getPaletteArgb(src, palette32);
    // All 256 entries are reduced once here, which spares the row converters the work for each
    // pixel.
    for (int i = 0; i < 256; ++i)
      palette16[i] = static_cast<std::uint16_t>(to == SHAPE_ARGB4444   ? to4444(palette32[i])
                                                : to == SHAPE_ARGB1555 ? to1555(palette32[i])
                                                                       : to565(palette32[i]));
    c.palette32 = palette32;
    c.palette16 = palette16;
  }

  const std::uint8_t* s = SHAPE_pixelData(src);
  std::uint8_t* d = SHAPE_pixelData(dst);
  // Measured over all source levels, even if only the base is converted. The size includes the
  // header, which s is already past.
  c.sourceEnd = s + (SHAPE_computeImageBytes(from, w, h, mipsOf(src), false) - SHAPE_HEADER_SIZE);
  const int fromBits = SHAPE_bitsOfKind(from), toBits = SHAPE_bitsOfKind(to);
  // Source and target offsets advance separately because their levels differ in size.
  std::uint64_t sLevel = 0, dLevel = 0;
  for (int i = 0; i < levels; ++i) {
    const int wi = levelSide(w, i), hi = levelSide(h, i);
    const std::uint64_t sRow = rowBytes(wi, fromBits), dRow = rowBytes(wi, toBits);
    for (int y = 0; y < hi; ++y) {
      const std::uint64_t so = sLevel + static_cast<std::uint64_t>(y) * sRow;
      const std::uint64_t dOffset = dLevel + static_cast<std::uint64_t>(y) * dRow;
      if (same) {
        std::memcpy(d + dOffset, s + so, dRow);
        continue;
      }
      // Pairs run on across row ends. With rows of 6 bytes, row 1 starts at 6, and 6 & 3 is 2, so
      // it begins in mid-pair; row 2 starts at 12 and does not. The offset that counts is the one
      // on the YUV side.
      c.oddStart = ((to == SHAPE_YUV ? dOffset : so) & 3) == 2;
      convert(s + so, d + dOffset, wi, c);
    }
    sLevel += levelBytes(from, wi, hi);
    dLevel += levelBytes(to, wi, hi);
  }
  return dst;
}

// Holds the latest intermediate and releases the one it replaces.
class Chain {
 public:
  // Frees the last intermediate on each early return; after take there is nothing left to free.
  ~Chain() { release(owned_); }
  const std::uint8_t* current() const { return current_; }
  bool replace(void* next) {
    // The caller's argument has been fully built from current() by now, so the old shape can go.
    // The first call releases only null, since the source is never owned.
    release(owned_);
    owned_ = static_cast<std::uint8_t*>(next);
    current_ = owned_;
    // A null next leaves no current shape, so the caller must stop on false.
    return owned_ != nullptr;
  }
  explicit Chain(const void* source) : current_(static_cast<const std::uint8_t*>(source)) {}
  void* take() {
    // Ownership passes to the caller. The result is null if no replace has happened.
    void* r = owned_;
    owned_ = nullptr;
    return r;
  }

 private:
  const std::uint8_t* current_;
  std::uint8_t* owned_ = nullptr;
};

}  // namespace

// Gives the row and column in kStep. Palette types share the class of the pixel type with the same
// layout, and -1 marks a type the matrix does not cover.
int SHAPE_conversionClass(std::uint8_t type) {
  switch (type) {
    case 0x7A: return 0;
    case 0x79: return 1;
    case 0x7B: case 0x64: return 2;
    case 0x7E: case 0x2D: return 3;
    case 0x78: case 0x29: return 4;
    case 0x7F: case 0x24: return 5;
    case 0x7D: case 0x2A: return 6;
    case 0x6D: return 7;
    case 0x66: return 8;
    case 0x6A: return 9;
    case 0x68: return 10;
    case 0x65: return 11;
    default: return -1;
  }
}

std::uint8_t SHAPE_conversionStep(std::uint8_t type, std::uint8_t target) {
  const int from = SHAPE_conversionClass(type), to = SHAPE_conversionClass(target);
  // No cell of kStep is 0, so 0 clearly means that one of the types has no class.
  return from < 0 || to < 0 ? 0 : kStep[from][to];
}

// The table is not copied, so it must outlive the conversions that use it. The previous one is
// returned so that a caller can put it back.
const std::uint8_t* SHAPE_setInverseColourTable(const std::uint8_t* table) {
  const std::uint8_t* previous = g_inverse;
  g_inverse = table;
  return previous;
}

std::uint32_t* SHAPE_getPaletteArgb(const void* shape, std::uint32_t* buffer) {
  // buffer must hold 256 entries. Those beyond a short palette stay 0, as does the whole buffer
  // when a shape other than A8 has no palette.
  std::memset(buffer, 0, 256 * sizeof *buffer);
  const std::uint8_t* block = bytes(SHAPE_findPalette(shape));
  if (!block) {
    if (typeOf(bytes(shape)) == SHAPE_A8)
      for (std::uint32_t i = 0; i < 256; ++i) buffer[i] = i << 24 | 0xFFFFFFu;
    return buffer;
  }
  int n = widthOf(block) * heightOf(block);
  if (n > 256) n = 256;
  const std::uint8_t* e = SHAPE_pixelData(block);
  // For palette formats without alpha, entry 255 is transparent and the others are opaque.
  const auto last = [](int i, std::uint32_t rgb) { return (i == 255 ? 0u : 0xFF000000u) | rgb; };
  for (int i = 0; i < n; ++i) {
    std::uint32_t v = 0;
    switch (typeOf(block)) {
      case SHAPE_PALETTE_ARGB32: v = rd32(e + 4 * i); break;
      case SHAPE_PALETTE_RGB18: {
        const std::uint8_t* p = e + 3 * i;
        // Scales 6-bit values to 8 bits with rounding: 32 gives 8192 / 63 = 130 and 63 gives 255.
        // The first byte is blue.
        v = last(i, argb(0, (p[2] * 255u + 32) / 63, (p[1] * 255u + 32) / 63, (p[0] * 255u + 32) / 63));
        break;
      }
      case SHAPE_PALETTE_RGB24: v = last(i, rd24(e + 3 * i)); break;
      case SHAPE_PALETTE_565: v = from565(rd16(e + 2 * i)); break;
      case SHAPE_PALETTE_1555: v = from1555(rd16(e + 2 * i)); break;
      case 0x2C: {
        const std::uint32_t w = rd32(e + 4 * i);
        // Alpha comes from the top byte of the entry and colour from its low 15 bits; the mask
        // removes the alpha that from1555 adds.
        v = (w & 0xFF000000u) | (from1555(w & 0x7FFF) & 0xFFFFFFu);
        break;
      }
      case 0x2E: {
        const std::uint32_t w = rd32(e + 4 * i);
        v = (w & 0xFF000000u) | (from565(w & 0xFFFF) & 0xFFFFFFu);
        break;
      }
      default: break;
    }
    buffer[i] = v;
  }
  return buffer;
}

// Returns a new shape the caller owns, or null on failure. A swizzleMode of 1 asks for a swizzled
// result and -1 follows the source; a mipMode of 0 keeps the base level in the steps, and 1 builds
// mips where there are none.
void* SHAPE_converttype(const void* shape, int target, int alphaFlag, int swizzleMode, int mipMode) {
  if (!shape) return nullptr;
  const std::uint8_t* source = bytes(shape);
  const bool sourceSwizzled = isSwizzled(source);
  const auto t = static_cast<std::uint8_t>(target);
  const bool packTarget = isDxt(t & 0x7F) || (t & SHAPE_KIND_PACKED);
  Chain chain(shape);

  // Packed and block-compressed sources become plain pixels first.
  bool done = false;
  // A loop, because unpacking can uncover a block-compressed shape that has to be unpacked in
  // turn.
  while (isPacked(chain.current()) || isDxt(typeOf(chain.current()))) {
    if (!chain.replace(SHAPE_unpack(chain.current()))) return nullptr;
    done = chain.current()[0] == t;
  }
  // The row converters address pixels row by row, so swizzled data must be laid out plainly first.
  if (isSwizzled(chain.current()) && !chain.replace(SHAPE_unswizzledCopy(chain.current()))) return nullptr;

  if (!done) {
    const std::uint8_t stepTarget = packTarget ? SHAPE_ARGB8888 : t;
    const int targetClass = SHAPE_conversionClass(stepTarget);
    // The diagonal cell is the one type its class can end in. Palette type 0x2A has class 6, whose
    // diagonal is 0x7D, so it is refused as a target although it works as a source.
    if (targetClass < 0 || kStep[targetClass][targetClass] != stepTarget) {
      report(typeOf(chain.current()), target, "No conversion step yields the target type.\n");
      return nullptr;
    }
    for (int step = 0; step < kMaxSteps && !done; ++step) {
      const std::uint8_t from = typeOf(chain.current());
      const std::uint8_t next = SHAPE_conversionStep(from, stepTarget);
      if (!next) {
        report(from, target, "The type lies outside the conversion classes.\n");
        return nullptr;
      }
      // Checked on each step, since the path may get here late: 0x7D reaches 0x7B by way of 0x78.
      if (ruleType(from) == SHAPE_RGB565 && next == SHAPE_P8 && !g_inverse) {
        report(from, target, "No inverse colour table is installed for the step to palette indices.\n");
        return nullptr;
      }
      if (!chain.replace(convertStep(chain.current(), next, alphaFlag, mipMode))) return nullptr;
      done = next == stepTarget;
    }
    if (!done) {
      report(typeOf(chain.current()), target, "The steps do not reach the target type.\n");
      return nullptr;
    }
  }

  // Mips are built from the plain converted pixels, so this has to come before DXT packing and
  // swizzling.
  if (mipMode == 1 && mipsOf(chain.current()) == 0 && !chain.replace(SHAPE_buildAllMips(chain.current())))
    return nullptr;
  if (packTarget) {
    // Packed targets other than DXT3 and DXT5 use mode 1.
    const int mode = t == SHAPE_DXT3 ? 3 : t == SHAPE_DXT5 ? 5 : 1;
    if (!chain.replace(SHAPE_dxtPack(chain.current(), mode, 100))) return nullptr;
  }
  const std::uint8_t* r = chain.current();
  // Block-compressed and YUV results stay unswizzled even if swizzling is asked for.
  if ((swizzleMode == 1 || (swizzleMode == -1 && sourceSwizzled)) && !isSwizzled(r) && !isDxt(typeOf(r)) &&
      typeOf(r) != SHAPE_YUV && !chain.replace(SHAPE_swizzledCopy(r)))
    return nullptr;
  // At least one replace has succeeded by now, in the unpacking or in the steps, so the result is
  // never the caller's own shape.
  return chain.take();
}

// Uses opaque alpha for 565 to 1555, the source's swizzling and the mip levels it already has.
void* SHAPE_convertToBits(const void* shape, int bits) {
  return SHAPE_converttype(shape, SHAPE_typeFromBits(bits), 1, -1, -1);
}

void* SHAPE_convertTo(const void* shape, int target) { return SHAPE_converttype(shape, target, 1, -1, -1); }
