// Pixel-type conversion: the step matrix, the row rules, palettes, YUV pairs,
// mip and swizzle modes, and the targets that no step yields.
#include <cmath>
#include <cstring>

#include "gfx/failarchive.h"
#include "shape_fixture.h"

namespace {

using namespace gfxtest;

// A shape of any type: built for a request of the same storage bits, then retyped.
ShapePtr shapeOf(std::uint8_t type, int w, int h, int paletteBits = 0, int mips = 0) {
  int bits = SHAPE_bitsOfKind(type);
  ShapePtr s(SHAPE_create(w, h, bits, bits <= 8 ? paletteBits : 0, mips, 0, 0, 0));
  raw(s)[0] = type;
  return s;
}

void fillNoise(const ShapePtr& s, std::uint32_t seed) {
  const std::size_t n = SHAPE_computeImageBytes(raw(s)[0], widthOf(s.get()), heightOf(s.get()), mipsOf(s.get()), false) - 16;
  for (std::size_t i = 0; i < n; ++i) SHAPE_pixelData(s.get())[i] = static_cast<std::uint8_t>(noise(seed + static_cast<std::uint32_t>(i)));
}

// The canonical type of every class, in class order.
constexpr std::uint8_t kClassTypes[12] = {0x7A, 0x79, 0x7B, 0x7E, 0x78, 0x7F, 0x7D, 0x6D, 0x66, 0x6A, 0x68, 0x65};

class Convert : public ShapeTest {
 protected:
  // Maps every 15-bit colour to its low byte: enough to see the step run.
  void installInverseTable() {
    for (int i = 0; i < 32768; ++i) inverse_[i] = static_cast<std::uint8_t>(i);
    SHAPE_setInverseColourTable(inverse_);
  }
  std::uint8_t inverse_[32768];
};

TEST_F(Convert, EveryCellOfTheMatrixReachesItsColumn) {
  for (int row = 0; row < 12; ++row)
    for (int column = 0; column < 12; ++column) {
      const std::uint8_t target = kClassTypes[column];
      // From the row's own type and from the type its cell makes.
      for (std::uint8_t start : {kClassTypes[row], SHAPE_conversionStep(kClassTypes[row], target)}) {
        std::uint8_t t = start;
        int steps = 0;
        while (t != target && steps < 10) {
          t = SHAPE_conversionStep(t, target);
          ++steps;
        }
        EXPECT_EQ(t, target) << std::hex << int(start) << " to " << int(target);
      }
    }
  EXPECT_EQ(SHAPE_conversionStep(0x01, 0x7D), 0);
  EXPECT_EQ(SHAPE_conversionClass(0x64), 2);
  EXPECT_EQ(SHAPE_conversionClass(0x2A), 6);
}

TEST_F(Convert, EveryTypeConvertsToEveryColumnsType) {
  installInverseTable();
  const std::uint8_t sources[] = {0x7A, 0x79, 0x7B, 0x64, 0x7E, 0x2D, 0x78, 0x29, 0x7F, 0x24, 0x7D, 0x2A, 0x6D, 0x66, 0x6A, 0x68, 0x65};
  for (std::uint8_t from : sources) {
    ShapePtr s = shapeOf(from, 6, 3, 32, 1);
    fillNoise(s, from);
    for (std::uint8_t to : kClassTypes) {
      ShapePtr r(SHAPE_converttype(s.get(), to, 1, 0, -1));
      ASSERT_TRUE(r) << std::hex << int(from) << " to " << int(to);
      EXPECT_EQ(raw(r)[0], to);
      EXPECT_EQ(widthOf(r.get()), 6);
      EXPECT_EQ(heightOf(r.get()), 3);
      EXPECT_EQ(mipsOf(r.get()), 1);
      // The attachments come along.
      EXPECT_EQ(SHAPE_nextBlock(r.get()) != nullptr, SHAPE_nextBlock(s.get()) != nullptr);
    }
  }
}

TEST_F(Convert, SingleStepRules) {
  struct Case {
    std::uint8_t from, to;
    std::uint32_t in, out;
    int alphaFlag;
  };
  const Case cases[] = {
      {0x7E, 0x78, 0x8421, 0x0841, 1},          // G5 1 → G6 2
      {0x7E, 0x78, 0x7FFF, 0xFFFF, 1},          //
      {0x7E, 0x6D, 0x7C00, 0x0F00, 1},          // alpha bit clear → nibble 0
      {0x7E, 0x6D, 0xFFFF, 0xFFFF, 1},          //
      {0x7E, 0x7D, 0x8421, 0xFF080808, 1},      // (v << 3) + (v >> 2)
      {0x78, 0x7E, 0x07E0, 0x83E0, 1},          // alpha bit from the flag
      {0x78, 0x7E, 0x07E0, 0x03E0, 0},          //
      {0x78, 0x6D, 0xF800, 0xFF00, 1},          //
      {0x78, 0x7F, 0x07E0, 0x00FF00, 1},        //
      {0x78, 0x7D, 0x001F, 0xFF0000FF, 1},      //
      {0x78, 0x7D, 0x0821, 0xFF080408, 1},      // (v << 2) + (v >> 4) for green
      {0x7F, 0x7D, 0x123456, 0xFF123456, 1},    //
      {0x7D, 0x78, 0xFF808080, 0x8410, 1},      //
      {0x7D, 0x78, 0x00FFFFFF, 0x0000, 1},      // transparent → 0
      {0x7D, 0x7E, 0x80FF0000, 0xFC00, 1},      //
      {0x7D, 0x7E, 0x7FFF0000, 0x7C00, 1},      //
      {0x7D, 0x6D, 0x12345678, 0x1357, 1},      //
      {0x7D, 0x7F, 0x12345678, 0x345678, 1},    //
      {0x7D, 0x66, 0xFC8040FF, 0xFE043F, 1},    //
      {0x7D, 0x6A, 0xC0123456, 0xC0000000u | 0x12u << 22 | 0x34u << 12 | 0x56u << 2, 1},
      {0x7D, 0x65, 0x12345678, 0x1234, 1},      // alpha high, red low
      {0x6D, 0x7D, 0x1234, 0x11223344, 1},      //
      {0x66, 0x7D, 0xFE043F, 0xFF8241FF, 1},    //
      {0x6A, 0x7D, 0x40000000u | 0x12u << 22 | 0x34u << 12 | 0x56u << 2, 0x55123456, 1},
      {0x6A, 0x7D, 0x80000000u, 0xAA000000, 1}, // alpha 170
      {0x65, 0x7D, 0x1234, 0x12343434, 1},      //
  };
  for (const Case& c : cases) {
    ShapePtr s = shapeOf(c.from, 1, 1);
    SHAPE_setPixel(s.get(), 0, 0, 0, c.in);
    ShapePtr r(SHAPE_converttype(s.get(), c.to, c.alphaFlag, 0, 0));
    ASSERT_TRUE(r);
    EXPECT_EQ(SHAPE_getPixel(r.get(), 0, 0, 0), c.out) << std::hex << int(c.from) << " " << c.in << " to " << int(c.to);
  }
  // 1555 to 888 goes through 565, whose green keeps the top bit below.
  ShapePtr s = shapeOf(0x7E, 1, 1);
  SHAPE_setPixel(s.get(), 0, 0, 0, 16 << 5);
  ShapePtr r(SHAPE_converttype(s.get(), 0x7F, 1, 0, 0));
  EXPECT_EQ(SHAPE_getPixel(r.get(), 0, 0, 0), 134u << 8);
}

TEST_F(Convert, IndicesAndPalettes) {
  // 0x7A to 0x7B takes two steps and gives the indices of the same 0x79 shape.
  ShapePtr p4 = shapeOf(0x79, 5, 2, 32);
  ShapePtr p4r = shapeOf(0x7A, 5, 2, 32);
  for (int i = 0; i < 6; ++i) {
    const auto v = static_cast<std::uint8_t>(noise(static_cast<std::uint32_t>(i)));
    SHAPE_pixelData(p4.get())[i] = v;
    SHAPE_pixelData(p4r.get())[i] = static_cast<std::uint8_t>(v << 4 | v >> 4);
  }
  static int plain;
  plain = 0;
  SHAPE_setAllocHooks(countedAligned,
                      [](const char* n, std::int32_t size, std::uint32_t f) { ++plain; return countedPlain(n, size, f); },
                      countedRelease);
  ShapePtr a(SHAPE_converttype(p4.get(), 0x7B, 1, 0, 0));
  EXPECT_EQ(plain, 1);
  ShapePtr b(SHAPE_converttype(p4r.get(), 0x7B, 1, 0, 0));
  EXPECT_EQ(plain, 3);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(std::memcmp(SHAPE_pixelData(a.get()), SHAPE_pixelData(b.get()), 10), 0);
  EXPECT_EQ(SHAPE_pixelData(a.get())[1], SHAPE_pixelData(p4.get())[0] >> 4);

  // An 8-bit shape with a 24-bit palette: index 255 is transparent.
  ShapePtr p8 = shapeOf(0x7B, 3, 1, 24);
  std::uint8_t* entries = SHAPE_pixelData(SHAPE_findPalette(p8.get()));
  entries[3 * 7] = 0x30;  // entry 7: blue 0x30
  SHAPE_setPixel(p8.get(), 0, 0, 0, 7);
  SHAPE_setPixel(p8.get(), 1, 0, 0, 255);
  SHAPE_setPixel(p8.get(), 2, 0, 0, 254);
  ShapePtr argb8(SHAPE_converttype(p8.get(), 0x7D, 1, 0, 0));
  EXPECT_EQ(SHAPE_getPixel(argb8.get(), 0, 0, 0), 0xFFFFFF30u);
  EXPECT_EQ(SHAPE_getPixel(argb8.get(), 1, 0, 0), 0x00FFFFFFu);
  EXPECT_EQ(SHAPE_getPixel(argb8.get(), 2, 0, 0), 0xFFFFFFFFu);
  // To 16 bits the palette is converted once: 1555 here, index 255 without alpha.
  ShapePtr p1555(SHAPE_converttype(p8.get(), 0x7E, 1, 0, 0));
  EXPECT_EQ(SHAPE_getPixel(p1555.get(), 0, 0, 0), 0xFFE6u);
  EXPECT_EQ(SHAPE_getPixel(p1555.get(), 1, 0, 0), 0x7FFFu);
  ShapePtr p888(SHAPE_converttype(p8.get(), 0x7F, 1, 0, 0));
  EXPECT_EQ(SHAPE_getPixel(p888.get(), 0, 0, 0), 0xFFFF30u);
}

TEST_F(Convert, PaletteExpansionOfEveryKind) {
  struct Case {
    std::uint8_t kind;
    int paletteBits;
    std::uint32_t entry0;  // stored bits of entry 0
    std::uint32_t argb0;
  };
  const Case cases[] = {
      {0x2A, 32, 0x12345678, 0x12345678},
      {0x22, 18, 0x3F2001, 0xFFFF8204},  // 6-bit channels: (v × 255 + 32) / 63
      {0x24, 24, 0x123456, 0xFF123456},
      {0x29, 16, 0xF800, 0xFFFF0000},
      {0x2D, 15, 0x001F, 0x000000FF},
      {0x2C, 32, 0x80007C00, 0x80FF0000},  // 555 colour, top byte alpha
      {0x2E, 32, 0x40F80000 | 0x07E0, 0x4000FF00},
      {0x30, 16, 0xFFFF, 0},  // a kind without an expansion
  };
  for (const Case& c : cases) {
    ShapePtr s = shapeOf(0x7B, 1, 1, c.paletteBits);
    std::uint8_t* pal = raw(SHAPE_findPalette(s.get()));
    pal[0] = c.kind;
    BYTES_writeLE(SHAPE_pixelData(pal), c.entry0, c.paletteBits >= 32 ? 4 : c.paletteBits > 16 ? 3 : 2);
    std::uint32_t argb[256];
    EXPECT_EQ(SHAPE_getPaletteArgb(s.get(), argb), argb);
    EXPECT_EQ(argb[0], c.argb0) << std::hex << int(c.kind);
  }
  // Without a palette: white with alpha i for 0x64, else nothing.
  std::uint32_t argb[256];
  SHAPE_getPaletteArgb(shapeOf(0x64, 1, 1).get(), argb);
  EXPECT_EQ(argb[0x80], 0x80FFFFFFu);
  SHAPE_getPaletteArgb(shapeOf(0x7B, 1, 1).get(), argb);
  EXPECT_EQ(argb[5], 0u);
  // A short palette reads as zeros past its entries.
  ShapePtr four = shapeOf(0x79, 1, 1, 32);
  SHAPE_getPaletteArgb(four.get(), argb);
  EXPECT_EQ(argb[15], 0xFF0F0F0Fu);
  EXPECT_EQ(argb[16], 0u);
}

TEST_F(Convert, RoundTripsThroughEachTypeKeepTheirPrecision) {
  struct Case {
    std::uint8_t type;
    int colourError;  // per channel
    bool greys;       // the type keeps one colour channel only
    bool keepsAlpha;
  };
  const Case cases[] = {{0x78, 7, false, false}, {0x7E, 7, false, true}, {0x6D, 15, false, true}, {0x66, 3, false, true},
                        {0x6A, 0, false, true},  {0x7F, 0, false, false}, {0x65, 0, true, true},  {0x68, 17, true, false},
                        {0x7D, 0, false, true}};
  for (const Case& c : cases) {
    // Alpha of 0, 85, 170 or 255 survives every type that keeps alpha.
    auto colour = [&](int x, int y) {
      const std::uint32_t n = noise(static_cast<std::uint32_t>(y * 16 + x));
      const std::uint32_t a = c.keepsAlpha ? (c.type == 0x7E ? (n >> 31) * 255 : ((n >> 30) & 3) * 85) : 255;
      const std::uint32_t r = n & 255;
      return c.greys ? argb(a, r, r, r) : argb(a, r, (n >> 8) & 255, (n >> 16) & 255);
    };
    ShapePtr s = argbShape(16, 8, colour);
    ShapePtr t(SHAPE_converttype(s.get(), c.type, 1, 0, -1));
    ASSERT_TRUE(t);
    ShapePtr back(SHAPE_converttype(t.get(), 0x7D, 1, 0, -1));
    ASSERT_TRUE(back);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) {
        const std::uint32_t want = SHAPE_getPixel(s.get(), x, y, 0), got = SHAPE_getPixel(back.get(), x, y, 0);
        EXPECT_EQ(got >> 24, want >> 24) << std::hex << int(c.type);
        for (int shift = 0; shift < 24; shift += 8)
          EXPECT_LE(std::abs(int((got >> shift) & 255) - int((want >> shift) & 255)), c.colourError)
              << std::hex << int(c.type) << " " << want << " " << got;
      }
  }
}

// YUV of a pair by the formulas, as reals.
struct Yuv {
  int y0, u, y1, v;
};
Yuv yuvOf(std::uint32_t c0, std::uint32_t c1) {
  auto ch = [](std::uint32_t c, int s) { return double((c >> s) & 255); };
  auto luma = [&](std::uint32_t c) { return 0.299 * ch(c, 16) + 0.587 * ch(c, 8) + 0.114 * ch(c, 0); };
  auto clamp = [](double v) { return v < 0 ? 0 : v > 255 ? 255 : int(v); };
  const double r = (ch(c0, 16) + ch(c1, 16)) / 2, g = (ch(c0, 8) + ch(c1, 8)) / 2, b = (ch(c0, 0) + ch(c1, 0)) / 2;
  const double ya = 0.299 * r + 0.587 * g + 0.114 * b;
  return {clamp(luma(c0)) * 224 / 255 + 16, clamp((b - ya) * 0.493 + 128), clamp(luma(c1)) * 224 / 255 + 16,
          clamp((r - ya) * 0.877 + 128)};
}
std::uint32_t rgbOf(int y, int u, int v) {
  auto clamp = [](double x) { return std::uint32_t(x < 0 ? 0 : x > 255 ? 255 : int(x)); };
  const double yp = y * 1.0625, uu = u - 128, vv = v - 128;
  return argb(255, clamp(yp + 1.14 * vv), clamp(yp - 0.581 * vv - 0.394 * uu), clamp(yp + 2.028 * uu));
}
void expectNear(std::uint32_t got, std::uint32_t want, const char* what) {
  for (int s = 0; s < 32; s += 8) EXPECT_LE(std::abs(int((got >> s) & 255) - int((want >> s) & 255)), 1) << what;
}

TEST_F(Convert, YuvPairsByTheFormulasWithOddAlignment) {
  // 3 × 2: row 1 starts 6 bytes in, in the middle of a pair.
  const std::uint32_t px[2][3] = {{0xFFC86432, 0xFF0A141E, 0xFF40C020}, {0xFFF0F0F0, 0xFF102030, 0xFF806040}};
  ShapePtr s = argbShape(3, 2, [&](int x, int y) { return px[y][x]; });
  ShapePtr yuv(SHAPE_converttype(s.get(), 0x68, 1, 0, 0));
  ASSERT_TRUE(yuv);
  const std::uint8_t* d = SHAPE_pixelData(yuv.get());
  const Yuv first = yuvOf(px[0][0], px[0][1]);
  const Yuv trailing = yuvOf(px[0][2], px[0][2]);  // a pair with itself
  const Yuv straddling = yuvOf(px[0][2], px[1][0]);
  const Yuv last = yuvOf(px[1][1], px[1][2]);
  const int want[12] = {first.y0,      first.u,       first.y1, first.v, trailing.y0, trailing.u,
                        straddling.y1, straddling.v,  last.y0,  last.u,  last.y1,     last.v};
  for (int i = 0; i < 12; ++i) EXPECT_LE(std::abs(int(d[i]) - want[i]), 1) << "byte " << i;

  // Back to colours: every pixel from its pair's bytes.
  ShapePtr back(SHAPE_converttype(yuv.get(), 0x7D, 1, 0, 0));
  ASSERT_TRUE(back);
  expectNear(SHAPE_getPixel(back.get(), 1, 0, 0), rgbOf(d[2], d[1], d[3]), "second of a pair");
  expectNear(SHAPE_getPixel(back.get(), 2, 0, 0), rgbOf(d[4], d[5], d[7]), "trailing pixel");
  expectNear(SHAPE_getPixel(back.get(), 0, 1, 0), rgbOf(d[6], d[5], d[7]), "odd start");
  expectNear(SHAPE_getPixel(back.get(), 2, 1, 0), rgbOf(d[10], d[9], d[11]), "last pair");

  // A lone last pixel has no V: it decodes as if V were neutral.
  ShapePtr one = argbShape(1, 1, [](int, int) { return 0xFF3060C0u; });
  ShapePtr oneYuv(SHAPE_converttype(one.get(), 0x68, 1, 0, 0));
  ShapePtr oneBack(SHAPE_converttype(oneYuv.get(), 0x7D, 1, 0, 0));
  const std::uint8_t* o = SHAPE_pixelData(oneYuv.get());
  expectNear(SHAPE_getPixel(oneBack.get(), 0, 0, 0), rgbOf(o[0], o[1], 128), "lone pixel");
}

TEST_F(Convert, CopyMipAndSwizzleModes) {
  ShapePtr s = argbShape(8, 4, [](int x, int y) { return noise(static_cast<std::uint32_t>(x + 8 * y)); });
  // Same type: one copy step, a new shape.
  ShapePtr copy(SHAPE_converttype(s.get(), 0x7D, 1, -1, -1));
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), s.get());
  EXPECT_EQ(std::memcmp(SHAPE_pixelData(copy.get()), SHAPE_pixelData(s.get()), 128), 0);
  // Mip mode 1 builds the chain of a single level; -1 keeps it; 0 drops it.
  ShapePtr mipped(SHAPE_converttype(s.get(), 0x78, 1, 0, 1));
  EXPECT_EQ(mipsOf(mipped.get()), 2);
  ShapePtr kept(SHAPE_converttype(mipped.get(), 0x7D, 1, 0, -1));
  EXPECT_EQ(mipsOf(kept.get()), 2);
  ShapePtr dropped(SHAPE_converttype(mipped.get(), 0x7D, 1, 0, 0));
  EXPECT_EQ(mipsOf(dropped.get()), 0);
  EXPECT_EQ(SHAPE_getEntrySize(dropped.get()), 16u + 128u);
  // Swizzle mode 1 swizzles, -1 follows the source, 0 leaves linear.
  ShapePtr sw(SHAPE_converttype(s.get(), 0x78, 1, 1, 0));
  EXPECT_TRUE(flagsOf(sw.get()) & SHAPE_FLAG_SWIZZLED);
  ShapePtr follow(SHAPE_converttype(sw.get(), 0x7D, 1, -1, 0));
  EXPECT_TRUE(flagsOf(follow.get()) & SHAPE_FLAG_SWIZZLED);
  ShapePtr linear(SHAPE_converttype(sw.get(), 0x7D, 1, 0, 0));
  EXPECT_FALSE(flagsOf(linear.get()) & SHAPE_FLAG_SWIZZLED);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(SHAPE_getPixel(follow.get(), x, y, 0), SHAPE_getPixel(linear.get(), x, y, 0));
  // YUV results are never swizzled.
  ShapePtr yuv(SHAPE_converttype(s.get(), 0x68, 1, 1, 0));
  EXPECT_FALSE(flagsOf(yuv.get()) & SHAPE_FLAG_SWIZZLED);
  // The helpers keep levels and swizzle.
  ShapePtr bits(SHAPE_convertToBits(sw.get(), 4444));
  EXPECT_EQ(raw(bits)[0], 0x6D);
  EXPECT_TRUE(flagsOf(bits.get()) & SHAPE_FLAG_SWIZZLED);
  ShapePtr to(SHAPE_convertTo(mipped.get(), 0x7E));
  EXPECT_EQ(mipsOf(to.get()), 2);
}

TEST_F(Convert, PackedSourcesConvertLikeTheirPixels) {
  const tools::RgbaImage image = picture(8, 8, [](int x, int y) { return argb(255, x * 30, y * 30, 99); });
  tools::FshEntrySpec e = entrySpec(SHAPE_RGB565, 2);
  const Bytes plain = archiveOf(e, image);
  e.packed = true;
  e.indirect = true;
  const Bytes packed = archiveOf(e, image);
  ShapePtr a(SHAPE_converttype(SHAPE_getEntry(plain.data(), 0), 0x7D, 1, 0, -1));
  ShapePtr b(SHAPE_converttype(SHAPE_getEntry(packed.data(), 0), 0x7D, 1, 0, -1));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(raw(b)[0], 0x7D);
  EXPECT_EQ(std::memcmp(SHAPE_pixelData(a.get()), SHAPE_pixelData(b.get()), 4 * (64 + 16)), 0);
  // Unpacked to its own type, the unpacked copy is the result.
  ShapePtr same(SHAPE_converttype(SHAPE_getEntry(packed.data(), 0), 0x78, 1, 0, -1));
  ASSERT_TRUE(same);
  EXPECT_EQ(raw(same)[0], 0x78);
  EXPECT_EQ(std::memcmp(SHAPE_pixelData(same.get()), SHAPE_pixelData(SHAPE_getEntry(plain.data(), 0)), 160), 0);
}

TEST_F(Convert, RefusesWhatNoStepMakes) {
  ShapePtr s = argbShape(2, 2, [](int, int) { return 0xFF102030u; });
  // No cell yields 0x64 or a palette kind; bit requests that name no type.
  for (int target : {0x64, 0x2A, 0x2D, 0x24, 0x29, 0x00, 0x01, 0x6F})
    EXPECT_EQ(SHAPE_converttype(s.get(), target, 1, 0, 0), nullptr) << std::hex << target;
  EXPECT_EQ(SHAPE_convertToBits(s.get(), 7), nullptr);
  // A source type outside the classes.
  ShapePtr odd = shapeOf(0x01, 2, 2);
  EXPECT_EQ(SHAPE_converttype(odd.get(), 0x7D, 1, 0, 0), nullptr);
  EXPECT_EQ(SHAPE_converttype(nullptr, 0x7D, 1, 0, 0), nullptr);
  // True colour to indices needs the inverse colour table.
  EXPECT_EQ(SHAPE_converttype(s.get(), 0x7B, 1, 0, 0), nullptr);
  EXPECT_EQ(SHAPE_converttype(s.get(), 0x79, 1, 0, 0), nullptr);
  installInverseTable();
  ShapePtr p8(SHAPE_converttype(s.get(), 0x7B, 1, 0, 0));
  ASSERT_TRUE(p8);
  // 0x102030 → 565 (2, 8, 6) → key (2, 4, 6) = 0x0886 → low byte.
  EXPECT_EQ(SHAPE_getPixel(p8.get(), 0, 0, 0), 0x86u);
  ShapePtr p4(SHAPE_converttype(s.get(), 0x79, 1, 0, 0));
  ASSERT_TRUE(p4);
  EXPECT_EQ(SHAPE_getPixel(p4.get(), 1, 1, 0), 0x6u);
}

TEST_F(Convert, AllocationFailureReleasesTheIntermediates) {
  // 0x7E → 0x7F takes two steps; the second allocation fails.
  ShapePtr s = shapeOf(0x7E, 4, 4);
  static int calls;
  calls = 0;
  SHAPE_setAllocHooks(countedAligned,
                      [](const char* n, std::int32_t size, std::uint32_t f) -> void* {
                        return ++calls == 2 ? nullptr : countedPlain(n, size, f);
                      },
                      countedRelease);
  EXPECT_EQ(SHAPE_converttype(s.get(), 0x7F, 1, 0, 0), nullptr);
  EXPECT_EQ(calls, 2);
}

}  // namespace
