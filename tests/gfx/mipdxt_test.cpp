// Half size, mip chains, the DXT block codec and unpacking.
#include <cmath>
#include <cstring>

#include "gfx/dxt.h"
#include "gfx/failarchive.h"
#include "gfx/mipmap.h"
#include "shape_fixture.h"

namespace {

using namespace gfxtest;

ShapePtr shapeOf(std::uint8_t type, int w, int h) {
  ShapePtr s(SHAPE_create(w, h, SHAPE_bitsOfKind(type), 0, 0, 0, 0, 0));
  raw(s)[0] = type;
  return s;
}

class HalfSize : public ShapeTest {};

TEST_F(HalfSize, MippedShapeLosesItsFirstLevel) {
  const void* fail = SHAPE_failShape();
  ShapePtr h(SHAPE_halfSize(fail));
  ASSERT_TRUE(h);
  EXPECT_EQ(widthOf(h.get()), 32);
  EXPECT_EQ(heightOf(h.get()), 32);
  EXPECT_EQ(mipsOf(h.get()), 5);
  EXPECT_EQ(std::memcmp(SHAPE_pixelData(h.get()), SHAPE_pixelData(fail) + 8192, 10922 - 8192), 0);
  EXPECT_STREQ(SHAPE_getName(h.get()), "failed");
  // Any type halves this way, even one the filters do not know.
  ShapePtr odd(SHAPE_create(8, 8, 2101010, 0, 2, 0, 0, 0));
  ShapePtr oddHalf(SHAPE_halfSize(odd.get()));
  ASSERT_TRUE(oddHalf);
  EXPECT_EQ(mipsOf(oddHalf.get()), 1);
  // A single level of such a type cannot be filtered.
  ShapePtr single(SHAPE_create(8, 8, 2101010, 0, 0, 0, 0, 0));
  EXPECT_EQ(SHAPE_halfSize(single.get()), nullptr);
  EXPECT_EQ(SHAPE_buildMips(single.get(), 2), nullptr);
}

TEST_F(HalfSize, FiltersOfEveryType) {
  struct Case {
    std::uint8_t type;
    std::uint32_t p[4];  // (0,0), (1,0), (0,1), (1,1)
    std::uint32_t out;
  };
  const Case cases[] = {
      // 5-bit channels averaged; alpha only when all four have it.
      {0x7E, {0x8000 | 1 << 10 | 31 << 5, 0x8000 | 2 << 10 | 31 << 5, 0x8000 | 3 << 10 | 31 << 5, 4 << 10 | 30 << 5 | 1},
       2 << 10 | 30 << 5},
      {0x7E, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0xFFFF},
      {0x78, {0xFFE1, 0xF801, 0xF801, 0xF020}, 30 << 11 | 16 << 5 | 0},
      {0x6D, {0xF000, 0xF111, 0xF222, 0x0333}, 0xB111},
      {0x7D, {0xFF000000, 0xFF010101, 0xFF020202, 0x03030303}, 0xC0010101},
      {0x7D, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 0xFFFFFFFF},
      {0x65, {0x00FF, 0x0001, 0x0001, 0x0001}, 0x0040},
      // Indices and 24-bit types take the top-left pixel.
      {0x7B, {5, 6, 7, 8}, 5},
      {0x79, {9, 2, 3, 4}, 9},
      {0x7F, {0x123456, 0, 0, 0}, 0x123456},
      {0x66, {0xABCDEF, 0, 0, 0}, 0xABCDEF},
  };
  for (const Case& c : cases) {
    ShapePtr s = shapeOf(c.type, 2, 2);
    for (int i = 0; i < 4; ++i) SHAPE_setPixel(s.get(), i & 1, i >> 1, 0, c.p[i]);
    ShapePtr h(SHAPE_halfSize(s.get()));
    ASSERT_TRUE(h) << std::hex << int(c.type);
    EXPECT_EQ(widthOf(h.get()), 1);
    EXPECT_EQ(SHAPE_getPixel(h.get(), 0, 0, 0), c.out) << std::hex << int(c.type);
  }
}

TEST_F(HalfSize, EachOutputPixelComesFromItsOwnQuad) {
  ShapePtr s = argbShape(6, 4, [](int x, int y) { return argb(255, x * 40, y * 60, 0); });
  ShapePtr h(SHAPE_halfSize(s.get()));
  ASSERT_EQ(widthOf(h.get()), 3);
  ASSERT_EQ(heightOf(h.get()), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(SHAPE_getPixel(h.get(), x, y, 0), argb(255, (4 * x + 1) * 20, (4 * y + 1) * 30, 0)) << x << "," << y;
}

TEST_F(HalfSize, SidesOfOneStayOne) {
  ShapePtr s = argbShape(1, 4, [](int, int y) { return argb(255, y * 10, 0, 0); });
  ShapePtr h(SHAPE_halfSize(s.get()));
  ASSERT_TRUE(h);
  EXPECT_EQ(widthOf(h.get()), 1);
  EXPECT_EQ(heightOf(h.get()), 2);
  EXPECT_EQ(SHAPE_getPixel(h.get(), 0, 1, 0), argb(255, 25, 0, 0));
  ShapePtr one = argbShape(1, 1, [](int, int) { return 0x80402010u; });
  ShapePtr oneHalf(SHAPE_halfSize(one.get()));
  ASSERT_TRUE(oneHalf);
  EXPECT_EQ(widthOf(oneHalf.get()), 1);
  EXPECT_EQ(heightOf(oneHalf.get()), 1);
  EXPECT_EQ(SHAPE_getPixel(oneHalf.get(), 0, 0, 0), 0x80402010u);
}

TEST_F(HalfSize, MipChainsAreRepeatedHalves) {
  ShapePtr s = argbShape(64, 16, [](int x, int y) { return noise(static_cast<std::uint32_t>(x * 100 + y)); });
  ShapePtr m(SHAPE_buildMips(s.get(), 10));
  ASSERT_TRUE(m);
  EXPECT_EQ(mipsOf(m.get()), 4);  // down to 4 × 1
  ShapePtr level(SHAPE_duplicate(s.get()));
  for (int i = 1; i <= 4; ++i) {
    level.reset(SHAPE_halfSize(level.get()));
    for (int y = 0; y < levelSide(16, i); ++y)
      for (int x = 0; x < levelSide(64, i); ++x)
        ASSERT_EQ(SHAPE_getPixel(m.get(), x, y, i), SHAPE_getPixel(level.get(), x, y, 0)) << "level " << i;
  }
  EXPECT_EQ(mipsOf(ShapePtr(SHAPE_buildAllMips(s.get())).get()), 4);
  EXPECT_EQ(mipsOf(ShapePtr(SHAPE_buildMips(s.get(), 2)).get()), 2);
  EXPECT_EQ(mipsOf(ShapePtr(SHAPE_buildMips(s.get(), -3)).get()), 0);

  // A swizzled source gives a swizzled chain with the same pixels.
  ShapePtr sw(SHAPE_swizzledCopy(s.get()));
  ShapePtr swm(SHAPE_buildMips(sw.get(), 10));
  ASSERT_TRUE(swm);
  EXPECT_TRUE(flagsOf(swm.get()) & SHAPE_FLAG_SWIZZLED);
  for (int i = 0; i <= 4; ++i)
    for (int y = 0; y < levelSide(16, i); ++y)
      for (int x = 0; x < levelSide(64, i); ++x)
        ASSERT_EQ(SHAPE_getPixel(swm.get(), x, y, i), SHAPE_getPixel(m.get(), x, y, i));
  ShapePtr swh(SHAPE_halfSize(sw.get()));
  EXPECT_TRUE(flagsOf(swh.get()) & SHAPE_FLAG_SWIZZLED);
  EXPECT_EQ(SHAPE_getPixel(swh.get(), 5, 3, 0), SHAPE_getPixel(m.get(), 5, 3, 1));
}

class Dxt : public ShapeTest {
 protected:
  struct Block {
    std::uint32_t c0, c1, indices;
  };
  static Block encode(const std::uint32_t px[16], int mode, std::uint32_t present = 0xFFFF) {
    std::uint8_t out[16];
    SHAPE_dxtEncodeBlock(px, present, mode, 100, out);
    const std::uint8_t* c = mode == 1 ? out : out + 8;
    return {le(c, 2), le(c + 2, 2), le(c + 4, 4)};
  }
};

TEST_F(Dxt, EncoderCases) {
  std::uint32_t px[16];
  for (std::uint32_t& p : px) p = 0xFF808080;
  Block b = encode(px, 1);
  EXPECT_EQ(b.c0, 0x8410u);  // one opaque colour
  EXPECT_EQ(b.c1, 0u);
  EXPECT_EQ(b.indices, 0u);
  // Pixels below 0x60 alpha are transparent in mode 1.
  for (int i = 0; i < 4; ++i) px[i] = 0x5F808080;
  px[4] = 0x60808080;
  b = encode(px, 1);
  EXPECT_EQ(b.c0, 0u);
  EXPECT_EQ(b.c1, 0x8410u);
  EXPECT_EQ(b.indices, 0x555555FFu);
  // Mode 3 ignores alpha for the colours.
  b = encode(px, 3);
  EXPECT_EQ(b.c0, 0x8410u);
  EXPECT_EQ(b.indices, 0u);
  // All transparent.
  for (std::uint32_t& p : px) p = 0x00123456;
  b = encode(px, 1);
  EXPECT_EQ(b.c0, 0u);
  EXPECT_EQ(b.c1, 0x0821u);
  EXPECT_EQ(b.indices, 0xFFFFFFFFu);
  // Black beside transparent keeps index 3 transparent.
  for (int i = 0; i < 16; ++i) px[i] = i < 8 ? 0xFF000000 : 0;
  b = encode(px, 1);
  EXPECT_LT(b.c0, b.c1);
  std::uint8_t block[8];
  SHAPE_dxtEncodeBlock(px, 0xFFFF, 1, 100, block);
  std::uint32_t back[16];
  SHAPE_dxtDecodeBlock(block, SHAPE_DXT1, false, back);
  EXPECT_EQ(back[0], 0xFF040204u);  // colour 0 widened
  EXPECT_EQ(back[15] >> 24, 0u);
  // Two opaque colours: the larger first.
  for (int i = 0; i < 16; ++i) px[i] = i % 3 ? 0xFF000008 : 0xFFFF0000;
  b = encode(px, 1);
  EXPECT_EQ(b.c0, 0xF800u);
  EXPECT_EQ(b.c1, 0x0001u);
  EXPECT_EQ(b.indices & 0xFF, 0b00010100u);
  // Pixels that are not present are not read and keep index 0.
  for (int i = 0; i < 16; ++i) px[i] = i < 2 ? 0xFF00FF00 : 0xFFFF00FF;
  b = encode(px, 1, 0x0003);
  EXPECT_EQ(b.c0, 0x07E0u);
  EXPECT_EQ(b.indices, 0u);
}

TEST_F(Dxt, EncoderPicksTheBestPair) {
  // Four shades of one ramp: the ends become the endpoints, the inner two
  // the interpolated colours.
  const std::uint32_t shades[4] = {0xFF000000, 0xFF505050, 0xFFA8A8A8, 0xFFF8F8F8};
  std::uint32_t px[16];
  for (int i = 0; i < 16; ++i) px[i] = shades[i & 3];
  const Block b = encode(px, 1);
  EXPECT_EQ(b.c0, 0xFFDFu);  // (31, 62, 31)
  EXPECT_EQ(b.c1, 0x0000u);
  EXPECT_EQ(b.indices & 0xFF, 0b00101101u);  // B, M2, M1, A
  // With a transparent pixel the three-colour form is used.
  px[15] = 0;
  const Block t = encode(px, 1);
  EXPECT_LT(t.c0, t.c1);
  EXPECT_EQ(t.indices >> 30, 3u);
}

TEST_F(Dxt, DecoderCases) {
  std::uint8_t block[16] = {};
  std::uint32_t px[16];
  // Equal endpoints decode in four-colour mode: index 3 is opaque.
  BYTES_writeLE(block, 0x8410, 2);
  BYTES_writeLE(block + 2, 0x8410, 2);
  BYTES_writeLE(block + 4, 0xE4, 4);  // pixels 0..3: indices 0, 1, 2, 3
  SHAPE_dxtDecodeBlock(block, SHAPE_DXT1, false, px);
  EXPECT_EQ(px[0], 0xFF848284u);  // (16 << 3) + 4, (32 << 2) + 2
  EXPECT_EQ(px[3], 0xFF808080u);  // (3 c0 + 5 c1) / 8 without the added bits
  // colour0 < colour1: the mean and transparent black.
  BYTES_writeLE(block, 0x0000, 2);
  BYTES_writeLE(block + 2, 0xF800, 2);
  SHAPE_dxtDecodeBlock(block, SHAPE_DXT1, false, px);
  EXPECT_EQ(px[1], 0xFFFC0204u);
  EXPECT_EQ(px[2], 0xFF7C0000u);
  EXPECT_EQ(px[3], 0u);
  // Four-colour interpolation: (5 c0 + 3 c1) / 8 and (3 c0 + 5 c1) / 8.
  BYTES_writeLE(block, 0xF800, 2);
  BYTES_writeLE(block + 2, 0x0000, 2);
  SHAPE_dxtDecodeBlock(block, SHAPE_DXT1, false, px);
  EXPECT_EQ(px[2], 0xFF9B0000u);
  EXPECT_EQ(px[3], 0xFF5D0000u);

  // DXT3: 4-bit alpha × 17, pixel 0 in the lowest nibble.
  std::uint8_t b3[16] = {0x21, 0xF0};
  BYTES_writeLE(b3 + 8, 0xFFFF, 2);
  SHAPE_dxtDecodeBlock(b3, SHAPE_DXT3, false, px);
  EXPECT_EQ(px[0] >> 24, 17u);
  EXPECT_EQ(px[1] >> 24, 34u);
  EXPECT_EQ(px[3] >> 24, 255u);
  SHAPE_dxtDecodeBlock(b3, SHAPE_DXT3, true, px);
  EXPECT_EQ(px[0] >> 24, 255u);

  // DXT5: pixel p takes code p mod 8, in both modes.
  std::uint8_t b5[16] = {};
  std::uint32_t codes = 0;
  for (std::uint32_t k = 0; k < 8; ++k) codes |= k << (3 * k);
  BYTES_writeLE(b5 + 2, codes, 3);
  BYTES_writeLE(b5 + 5, codes, 3);
  struct Mode {
    std::uint8_t a0, a1;
    std::uint32_t values[8];
  };
  const Mode modes[] = {{200, 100, {200, 100, 186, 171, 157, 143, 129, 114}},
                        {100, 200, {100, 200, 120, 140, 160, 180, 0, 255}},
                        {7, 7, {7, 7, 7, 7, 7, 7, 0, 255}}};
  for (const Mode& m : modes) {
    b5[0] = m.a0;
    b5[1] = m.a1;
    SHAPE_dxtDecodeBlock(b5, SHAPE_DXT5, false, px);
    for (int p = 0; p < 16; ++p) EXPECT_EQ(px[p] >> 24, m.values[p % 8]) << int(m.a0) << "/" << int(m.a1) << " " << p;
  }
}

TEST_F(Dxt, OpaqueLevelsDecodeTheirColoursOnly) {
  // A 4 × 4 DXT3 shape whose alpha says opaque everywhere keeps the
  // transparent black of a three-colour block.
  tools::FshEntrySpec e = entrySpec(SHAPE_DXT3);
  const Bytes a = archiveOf(e, picture(4, 4, [](int, int) { return 0xFF808080u; }));
  Bytes copy(a);
  std::uint8_t* block = SHAPE_pixelData(SHAPE_getEntry(copy.data(), 0));
  std::memset(block, 0xFF, 8);
  BYTES_writeLE(block + 8, 0x0000, 2);
  BYTES_writeLE(block + 10, 0xF800, 2);
  BYTES_writeLE(block + 12, 0xFFFFFFFF, 4);
  ShapePtr opaque(SHAPE_unpack(SHAPE_getEntry(copy.data(), 0)));
  EXPECT_EQ(SHAPE_getPixel(opaque.get(), 0, 0, 0), 0u);
  block[0] = 0xFE;
  ShapePtr mixed(SHAPE_unpack(SHAPE_getEntry(copy.data(), 0)));
  EXPECT_EQ(SHAPE_getPixel(mixed.get(), 3, 3, 0), 0xFF000000u);
  EXPECT_EQ(SHAPE_getPixel(mixed.get(), 0, 0, 0), 0xEE000000u);
}

// Mean and largest error per channel between two 32-bit shapes' level 0.
void errors(const void* a, const void* b, int w, int h, double* mean, int* most) {
  double sum = 0;
  *most = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int s = 0; s < 32; s += 8) {
        const int d = std::abs(int((SHAPE_getPixel(a, x, y, 0) >> s) & 255) - int((SHAPE_getPixel(b, x, y, 0) >> s) & 255));
        sum += d;
        if (d > *most) *most = d;
      }
  *mean = sum / (w * h * 4);
}

TEST_F(Dxt, PackAndUnpackStayCloseToTheImage) {
  // A smooth picture with a little grain and soft alpha.
  auto colour = [](int x, int y) {
    const std::uint32_t n = noise(static_cast<std::uint32_t>(x * 131 + y)) & 7;
    return argb(x * 8, 40 + x * 6 + n, 200 - y * 5, 100 + (x + y) * 2 + n);
  };
  ShapePtr s = argbShape(32, 32, colour);
  for (int mode : {1, 3, 5}) {
    ShapePtr d(SHAPE_dxtPack(s.get(), mode, 100));
    ASSERT_TRUE(d);
    EXPECT_EQ(raw(d)[0], mode == 1 ? SHAPE_DXT1 : SHAPE_DXT3) << mode;
    EXPECT_EQ(SHAPE_getEntrySize(d.get()), 16u + 64u * (mode == 1 ? 8u : 16u));
    ShapePtr u(SHAPE_unpack(d.get()));
    ASSERT_TRUE(u);
    EXPECT_EQ(raw(u)[0], SHAPE_ARGB8888);
    // Alpha: transparent or opaque in mode 1, 4 bits otherwise.
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const std::uint32_t a = SHAPE_getPixel(u.get(), x, y, 0) >> 24, want = colour(x, y) >> 24;
        if (mode == 1)
          EXPECT_EQ(a, want < 0x60 ? 0u : 255u);
        else
          EXPECT_EQ(a, (want >> 4) * 17) << "mode " << mode;
      }
    // Colours of opaque pixels.
    ShapePtr opaque = argbShape(32, 32, [&](int x, int y) { return colour(x, y) | 0xFF000000u; });
    ShapePtr od(SHAPE_dxtPack(opaque.get(), mode, 100));
    ShapePtr ou(SHAPE_unpack(od.get()));
    double mean;
    int most;
    errors(ou.get(), opaque.get(), 32, 32, &mean, &most);
    EXPECT_LT(mean, 4.0) << mode;
    EXPECT_LE(most, 24) << mode;
  }
}

TEST_F(Dxt, SmallAndMippedShapesUnpackInsideTheirLevels) {
  // A 2 × 2 DXT1 shape unpacks to 4 × 4.
  const Bytes small = archiveOf(entrySpec(SHAPE_DXT1), picture(2, 2, [](int, int) { return 0xFF00FF00u; }));
  const auto* entry = SHAPE_getEntry(small.data(), 0);
  EXPECT_EQ(widthOf(entry), 4);
  ShapePtr u(SHAPE_unpack(entry));
  ASSERT_TRUE(u);
  EXPECT_EQ(widthOf(u.get()), 4);
  EXPECT_EQ(heightOf(u.get()), 4);
  EXPECT_EQ(SHAPE_getPixel(u.get(), 1, 1, 0), 0xFF04FE04u);

  // 8 × 8 with every level down to 1 × 1: the levels below 4 × 4 take only
  // their own pixels (an exact-size result, watched by the sanitizers).
  for (std::uint8_t type : {SHAPE_DXT1, SHAPE_DXT3, SHAPE_DXT5}) {
    const Bytes mipped = archiveOf(entrySpec(type, 4), picture(8, 8, [](int x, int y) { return argb(255, x * 30, y * 30, 0); }));
    const void* m = SHAPE_getEntry(mipped.data(), 0);
    EXPECT_EQ(raw(m)[0], type);
    ShapePtr mu(SHAPE_unpack(m));
    ASSERT_TRUE(mu);
    EXPECT_EQ(mipsOf(mu.get()), 3);
    EXPECT_EQ(SHAPE_getEntrySize(mu.get()), 16u + 4u * (64 + 16 + 4 + 1));
    EXPECT_EQ(SHAPE_getPixel(mu.get(), 0, 0, 3) >> 24, 255u);
  }
  // Sides that are not multiples of 4, with levels.
  ShapePtr s = argbShape(10, 6, [](int x, int y) { return argb(255, x * 20, y * 30, 7); });
  ShapePtr sm(SHAPE_buildAllMips(s.get()));
  ShapePtr d(SHAPE_dxtPack(sm.get(), 3, 100));
  ASSERT_TRUE(d);
  EXPECT_EQ(widthOf(d.get()), 12);
  EXPECT_EQ(heightOf(d.get()), 8);
  ShapePtr du(SHAPE_unpack(d.get()));
  ASSERT_TRUE(du);
  EXPECT_EQ(mipsOf(du.get()), 2);
}

TEST_F(Dxt, PackConvertsUnswizzlesAndKeepsAttachments) {
  ShapePtr s(SHAPE_create(8, 8, 16, 0, 0, 0, 0, 64));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) SHAPE_setPixel(s.get(), x, y, 0, 0xF800);
  ShapePtr sw(SHAPE_swizzledCopy(s.get()));
  ShapePtr d(SHAPE_dxtPack(sw.get(), 1, 100));
  ASSERT_TRUE(d);
  EXPECT_FALSE(flagsOf(d.get()) & SHAPE_FLAG_SWIZZLED);
  EXPECT_TRUE(SHAPE_findMetalBin(d.get()));
  ShapePtr u(SHAPE_unpack(d.get()));
  EXPECT_EQ(SHAPE_getPixel(u.get(), 7, 7, 0), 0xFFFC0204u);
  // Through the conversion entry: 0x62 gives a 0x61 shape with its alpha.
  ShapePtr c(SHAPE_converttype(s.get(), SHAPE_DXT5, 1, 0, 0));
  ASSERT_TRUE(c);
  EXPECT_EQ(raw(c)[0], SHAPE_DXT3);
  EXPECT_EQ(le(SHAPE_pixelData(c.get()), 4), 0xFFFFFFFFu);
  // Packed shapes, and others, unpack to a copy.
  ShapePtr dup(SHAPE_unpack(s.get()));
  EXPECT_EQ(std::memcmp(SHAPE_pixelData(dup.get()), SHAPE_pixelData(s.get()), 128), 0);
}

}  // namespace
