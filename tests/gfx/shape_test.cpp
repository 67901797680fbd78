// The shape library: sizes, building, pixel addressing, the chain, copies and
// swizzling.
#include <cstring>

#include "gfx/failarchive.h"
#include "shape_fixture.h"

namespace {

using namespace gfxtest;

class Shape : public ShapeTest {};

TEST_F(Shape, SizesOfImagesAndBuiltShapes) {
  // 64 × 64 R5G6B5 with 7 levels: 8192 + 2048 + 512 + 128 + 32 + 8 + 2.
  EXPECT_EQ(SHAPE_computePixelBytes(16, 64, 64, 6), 10922u);
  EXPECT_EQ(SHAPE_computeImageBytes(SHAPE_RGB565, 64, 64, 6, false), 16u + 10922u);
  // DXT1 8 × 8 with 3 levels: 4 blocks, then one block for 4 × 4 and 2 × 2; a
  // fourth level of 1 × 1 takes one more.
  EXPECT_EQ(SHAPE_computeImageBytes(SHAPE_DXT1, 8, 8, 2, false), 16u + 48u);
  EXPECT_EQ(SHAPE_computeImageBytes(SHAPE_DXT1, 8, 8, 3, false), 16u + 56u);
  EXPECT_EQ(SHAPE_computeImageBytes(SHAPE_DXT3, 2, 2, 0, false), 16u + 16u);
  // 256 × 256 8-bit with a 32-bit palette.
  EXPECT_EQ(SHAPE_computeSize(256, 256, 8, 32, 0, 0, 0), 66592u);
  // The padded width of 0x20/0x21 palettes with the flag.
  EXPECT_EQ(SHAPE_computeImageBytes(0x21, 16, 1, 0, true), 16u + 24u * 4u);
  EXPECT_EQ(SHAPE_computeImageBytes(0x21, 40, 1, 0, true), 16u + 48u * 4u);
  EXPECT_EQ(SHAPE_computeImageBytes(0x21, 40, 1, 0, false), 16u + 40u * 4u);

  struct Case {
    int bits, w, h, mips;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      {4, 3, 3, 0, 6},               // rows of 2 bytes
      {15, 3, 1, 0, 6},              // 15 bits take 16
      {24, 5, 2, 0, 30},             //
      {32, 1, 1, 5, 4},              // stops at the 1 × 1 level
      {32, 8, 1, 9, 32 + 16 + 8 + 4},  // 8, 4, 2, 1 wide
      {16, 0, 5, 0, 0},              // sides outside 1..65536
      {16, 65537, 1, 0, 0},          //
      {8, 40000, 40000, 0, 0},       // more than 10^9 pixels
      {7, 4, 4, 0, 0},               // no such type
  };
  for (const Case& c : cases)
    EXPECT_EQ(SHAPE_computePixelBytes(c.bits, c.w, c.h, c.mips), c.bytes) << c.bits << " " << c.w << "x" << c.h;
  // Sizes that the 16-bit header or the chain cannot hold, and palettes of no kind.
  EXPECT_EQ(SHAPE_computeSize(40000, 1, 32, 0, 0, 0, 0), 0u);
  EXPECT_EQ(SHAPE_computeSize(16, 16, 8, 7, 0, 0, 0), 0u);
  EXPECT_EQ(SHAPE_computeSize(16, 16, 8, 0, 0, 0, 70000), 0u);
  EXPECT_EQ(SHAPE_create(0, 16, 32, 0, 0, 0, 0, 0), nullptr);
}

TEST_F(Shape, BuildLaysOutPaletteAndAttachments) {
  // 8-bit, a 24-bit palette, an 'o' block of 8 and a metal bin of 64.
  ShapePtr s(SHAPE_create(5, 3, 8, 24, 0, 0, 8, 64));
  ASSERT_TRUE(s);
  const std::uint8_t* b = raw(s);
  EXPECT_EQ(b[0], SHAPE_P8);
  EXPECT_EQ(widthOf(b), 5);
  EXPECT_EQ(heightOf(b), 3);
  // The palette at the first 16-byte boundary behind the 15 pixel bytes.
  const auto* pal = raw(SHAPE_findPalette(b));
  ASSERT_EQ(pal, b + 32);
  EXPECT_EQ(pal[0], SHAPE_PALETTE_RGB24);
  EXPECT_EQ(widthOf(pal), 256);
  EXPECT_EQ(heightOf(pal), 1);
  EXPECT_EQ(pal[16], 0xFF);
  EXPECT_EQ(pal[16 + 767], 0xFF);
  // 'o' right behind the entries, 'i' right behind the 'o' data.
  EXPECT_EQ(raw(SHAPE_findFreeData(b)), pal + 16 + 768 + 8);
  const auto* metal = raw(SHAPE_findMetalBin(b));
  ASSERT_EQ(metal, pal + 16 + 768 + 16 + 16);
  EXPECT_EQ(le(metal - 12, 2), 0u);  // size field 0: the usual 64
  EXPECT_EQ(le(metal - 10, 2), 16u);
  EXPECT_EQ(SHAPE_getBlockSize(metal - 16), 80u);
  EXPECT_EQ(SHAPE_nextBlock(metal - 16), nullptr);
  EXPECT_EQ(SHAPE_getName(b), nullptr);
  EXPECT_EQ(SHAPE_findRecordList(b), nullptr);

  // A 4-bit shape gets 16 entries; 32-bit entries are a grey ramp.
  ShapePtr four(SHAPE_create(4, 4, 4, 32, 0, 0, 0, 0));
  const auto* p4 = raw(SHAPE_findPalette(four.get()));
  ASSERT_TRUE(p4);
  EXPECT_EQ(widthOf(p4), 16);
  EXPECT_EQ(le(p4 + 16 + 4 * 7, 4), 0xFF070707u);

  // Levels past the 1 × 1 level are not made, so the header and the memory agree.
  ShapePtr tiny(SHAPE_create(2, 1, 32, 0, 5, 0, 0, 0));
  EXPECT_EQ(mipsOf(tiny.get()), 1);
  EXPECT_EQ(SHAPE_getEntrySize(tiny.get()), 16u + 8u + 4u);
}

TEST_F(Shape, PixelAddressingFollowsTheLayout) {
  ShapePtr s(SHAPE_create(6, 5, 16, 0, 2, 0, 0, 0));
  // Level 1 is 3 × 2 behind level 0 (6 × 5 × 2 bytes).
  EXPECT_EQ(SHAPE_getPixelBitOffset(s.get(), 2, 1, 1), (60u + 6u + 4u) * 8u);
  EXPECT_EQ(SHAPE_getPixelAddress(s.get(), 0, 0, 2), SHAPE_pixelData(s.get()) + 60 + 12);
  EXPECT_EQ(SHAPE_getRowBytes(s.get()), 12);

  // Set and get round trip every storage size; nibbles even-low, odd-high;
  // 24-bit values lowest byte first.
  struct Case {
    int bits;
    std::uint32_t value;
  };
  for (const Case& c : {Case{4, 0xA}, Case{8, 0xC3}, Case{15, 0x8421}, Case{16, 0xBEEF}, Case{24, 0x123456},
                        Case{32, 0x89ABCDEF}}) {
    ShapePtr t(SHAPE_create(3, 2, c.bits, 0, 1, 0, 0, 0));
    std::memset(SHAPE_pixelData(t.get()), 0, SHAPE_computeImageBytes(raw(t)[0], 3, 2, 1, false) - 16);
    SHAPE_setPixel(t.get(), 1, 1, 0, c.value);
    SHAPE_setPixel(t.get(), 0, 0, 1, c.value);
    EXPECT_EQ(SHAPE_getPixel(t.get(), 1, 1, 0), c.value) << c.bits;
    EXPECT_EQ(SHAPE_getPixel(t.get(), 0, 0, 1), c.value) << c.bits;
    EXPECT_EQ(SHAPE_getPixel(t.get(), 0, 1, 0), 0u) << c.bits;
  }
  ShapePtr nib(SHAPE_create(4, 1, 4, 0, 0, 0, 0, 0));
  SHAPE_setPixel(nib.get(), 0, 0, 0, 0x1);
  SHAPE_setPixel(nib.get(), 1, 0, 0, 0x2);
  SHAPE_setPixel(nib.get(), 3, 0, 0, 0xF);
  EXPECT_EQ(SHAPE_pixelData(nib.get())[0], 0x21);
  EXPECT_EQ(SHAPE_pixelData(nib.get())[1], 0xF0);
  ShapePtr rgb(SHAPE_create(1, 1, 24, 0, 0, 0, 0, 0));
  SHAPE_setPixel(rgb.get(), 0, 0, 0, 0x123456);
  EXPECT_EQ(SHAPE_pixelData(rgb.get())[0], 0x56);
  EXPECT_EQ(SHAPE_pixelData(rgb.get())[2], 0x12);
}

TEST_F(Shape, SetPixelIgnoresPlacesOutsideTheLevel) {
  // 64 × 64 with 7 levels: (63, 63) is inside level 0 but not inside the
  // 1 × 1 level 6; writing it there would land past the image.
  ShapePtr s(SHAPE_create(64, 64, 16, 0, 6, 0, 0, 0));
  std::memset(SHAPE_pixelData(s.get()), 0, 10922);
  const Bytes before(raw(s), raw(s) + SHAPE_getEntrySize(s.get()));
  SHAPE_setPixel(s.get(), 63, 63, 6, 0xFFFF);
  SHAPE_setPixel(s.get(), 2, 0, 6, 0xFFFF);
  SHAPE_setPixel(s.get(), -1, 0, 0, 0xFFFF);
  SHAPE_setPixel(s.get(), 0, 0, 7, 0xFFFF);
  SHAPE_setPixel(s.get(), 0, 0, -1, 0xFFFF);
  EXPECT_EQ(Bytes(raw(s), raw(s) + before.size()), before);
  SHAPE_setPixel(s.get(), 0, 0, 6, 0xFFFF);
  EXPECT_EQ(le(SHAPE_pixelData(s.get()) + 10920, 2), 0xFFFFu);
}

TEST_F(Shape, CopiesPlaceBlocksOnSixteenBytesAndNeverShareTheMetalBin) {
  // An entry as the built-in archives carry it: image, metal bin, name.
  tools::FshEntrySpec e = entrySpec(SHAPE_RGB565, 7);
  e.metalSize = 64;
  e.metalText = SHAPE_METAL_TEXT;
  e.named = true;
  e.nameText = "failed";
  Bytes archive = archiveOf(e, picture(64, 64, [](int x, int y) { return argb(255, x * 4, y * 4, 0); }));
  auto* entry = raw(SHAPE_getEntry(archive.data(), 0));
  ASSERT_TRUE(entry);
  EXPECT_EQ(le(entry, 4) >> 8, 10944u);  // 16 + 10,922 rounded up to 16

  // The texture code marks the bin "USED" and keeps its shared part behind it.
  auto* bin = raw(SHAPE_findMetalBin(entry));
  ASSERT_TRUE(bin);
  std::memcpy(bin, "USED", 4);
  for (int i = 4; i < 60; ++i) bin[i] = static_cast<std::uint8_t>(i);
  const Bytes source(entry, entry + SHAPE_getEntrySize(entry));

  ShapePtr copy(SHAPE_duplicate(entry));
  ASSERT_TRUE(copy);
  EXPECT_EQ(Bytes(entry, entry + source.size()), source) << "the source is left as it was";
  EXPECT_STREQ(static_cast<const char*>(SHAPE_findMetalBin(copy.get())), "VEXL64");
  EXPECT_STREQ(SHAPE_getName(copy.get()), "failed");
  EXPECT_EQ(SHAPE_getEntrySize(copy.get()), source.size());
  EXPECT_EQ(std::memcmp(SHAPE_pixelData(copy.get()), SHAPE_pixelData(entry), 10922), 0);

  // A bin made by SHAPE_build has the size field 0.
  ShapePtr built(SHAPE_create(2, 2, 32, 0, 0, 0, 0, 64));
  ShapePtr builtCopy(SHAPE_duplicate(built.get()));
  EXPECT_STREQ(static_cast<const char*>(SHAPE_findMetalBin(builtCopy.get())), "VEXL0");

  // Blocks that follow their predecessor closely move to 16-byte boundaries.
  ShapePtr packed(SHAPE_create(3, 1, 8, 32, 0, 0, 4, 64));
  const auto* close = raw(SHAPE_findMetalBin(packed.get())) - 16;
  EXPECT_NE((close - raw(packed)) % 16, 0);
  ShapePtr placed(SHAPE_duplicate(packed.get()));
  for (const void* b = placed.get(); b; b = SHAPE_nextBlock(b)) EXPECT_EQ((raw(b) - raw(placed)) % 16, 0);
  EXPECT_EQ(SHAPE_getEntrySize(placed.get()), SHAPE_getEntrySize(packed.get()));
  EXPECT_EQ(std::memcmp(SHAPE_findFreeData(placed.get()), SHAPE_findFreeData(packed.get()), 4), 0);
}

TEST_F(Shape, SwizzleOffsets) {
  struct Case {
    int x, y, w, h;
    std::uint64_t index;
  };
  const Case cases[] = {
      {1, 0, 4, 4, 1}, {0, 1, 4, 4, 2}, {3, 0, 4, 4, 5}, {0, 3, 4, 4, 10}, {2, 1, 4, 4, 6},  // Morton order
      {2, 0, 4, 2, 4}, {3, 1, 4, 2, 7},                                                    // wide: squares side by side
      {0, 2, 2, 4, 4}, {1, 3, 2, 4, 7},                                                    // tall: squares stacked
      {300, 0, 512, 512, 0x10450},                                                // a column above 255
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SHAPE_swizzleOffset(c.x, c.y, c.w, c.h, 8), c.index * 8) << c.x << "," << c.y;
    EXPECT_EQ(SHAPE_swizzleOffset(c.x, c.y, c.w, c.h, 15), c.index * 16);
  }
}

TEST_F(Shape, SwizzleRoundTripsAndAddressing) {
  struct Case {
    int bits, w, h, mips;
  };
  const Case cases[] = {{8, 16, 4, 2}, {8, 4, 16, 2}, {16, 32, 8, 3}, {16, 8, 32, 3}, {32, 16, 2, 1}, {32, 4, 32, 4}};
  for (const Case& c : cases) {
    ShapePtr s(SHAPE_create(c.w, c.h, c.bits, 0, c.mips, 0, 0, 0));
    for (int level = 0; level <= c.mips; ++level)
      for (int y = 0; y < levelSide(c.h, level); ++y)
        for (int x = 0; x < levelSide(c.w, level); ++x)
          SHAPE_setPixel(s.get(), x, y, level, noise(static_cast<std::uint32_t>(level * 4096 + y * 64 + x)));
    ShapePtr sw(SHAPE_swizzledCopy(s.get()));
    ASSERT_TRUE(sw);
    EXPECT_TRUE(flagsOf(sw.get()) & SHAPE_FLAG_SWIZZLED);
    const std::size_t bytes = SHAPE_computeImageBytes(raw(s)[0], c.w, c.h, c.mips, false) - 16;
    EXPECT_NE(std::memcmp(SHAPE_pixelData(sw.get()), SHAPE_pixelData(s.get()), bytes), 0) << c.w << "x" << c.h;
    // Addressing a swizzled shape finds the same pixels.
    for (int level = 0; level <= c.mips; ++level)
      for (int y = 0; y < levelSide(c.h, level); ++y)
        for (int x = 0; x < levelSide(c.w, level); ++x)
          ASSERT_EQ(SHAPE_getPixel(sw.get(), x, y, level), SHAPE_getPixel(s.get(), x, y, level))
              << c.bits << " " << c.w << "x" << c.h << " level " << level << " (" << x << "," << y << ")";
    ShapePtr back(SHAPE_unswizzledCopy(sw.get()));
    EXPECT_FALSE(flagsOf(back.get()) & SHAPE_FLAG_SWIZZLED);
    EXPECT_EQ(std::memcmp(SHAPE_pixelData(back.get()), SHAPE_pixelData(s.get()), bytes), 0);
    // Already swizzled: copied as it is.
    ShapePtr again(SHAPE_swizzledCopy(sw.get()));
    EXPECT_EQ(std::memcmp(SHAPE_pixelData(again.get()), SHAPE_pixelData(sw.get()), bytes), 0);
  }
}

TEST_F(Shape, SwizzleOfFourAndTwentyFourBitsAndOfOddSides) {
  ShapePtr four(SHAPE_create(8, 8, 4, 32, 0, 0, 0, 0));
  for (int i = 0; i < 32; ++i) SHAPE_pixelData(four.get())[i] = static_cast<std::uint8_t>(i * 7);
  ShapePtr fourCopy(SHAPE_duplicate(four.get()));
  EXPECT_EQ(SHAPE_swizzle(fourCopy.get(), four.get()), 1);
  EXPECT_TRUE(flagsOf(fourCopy.get()) & SHAPE_FLAG_SWIZZLED);
  EXPECT_EQ(std::memcmp(SHAPE_pixelData(fourCopy.get()), SHAPE_pixelData(four.get()), 32), 0);

  ShapePtr rgb(SHAPE_create(4, 4, 24, 0, 0, 0, 0, 0));
  ShapePtr rgbCopy(SHAPE_duplicate(rgb.get()));
  EXPECT_EQ(SHAPE_swizzle(rgbCopy.get(), rgb.get()), 0);
  EXPECT_TRUE(flagsOf(rgbCopy.get()) & SHAPE_FLAG_SWIZZLED);

  // Sides that are not powers of two have no swizzled layout.
  ShapePtr odd(SHAPE_create(6, 4, 32, 0, 0, 0, 0, 0));
  ShapePtr oddCopy(SHAPE_duplicate(odd.get()));
  EXPECT_EQ(SHAPE_swizzle(oddCopy.get(), odd.get()), 0);
  EXPECT_FALSE(flagsOf(oddCopy.get()) & SHAPE_FLAG_SWIZZLED);
}

TEST_F(Shape, ArchiveDirectoryAndLookups) {
  const std::uint8_t* a = SHAPE_failArchive();
  ASSERT_EQ(SHAPE_getEntryCount(a), 1u);
  const std::uint32_t name = SHAPE_getEntryName(a, 0);
  EXPECT_EQ(std::memcmp(&name, "fail", 4), 0);
  EXPECT_EQ(SHAPE_getEntryOffset(a, 0), name);
  EXPECT_EQ(SHAPE_getEntryName(a, 1), 0u);  // n = the entry count
  EXPECT_EQ(SHAPE_getEntryName(a, -1), 0u);
  EXPECT_EQ(SHAPE_getEntry(a, 1), nullptr);
  EXPECT_EQ(SHAPE_findEntry(a, "fail"), SHAPE_getEntry(a, 0));
  EXPECT_EQ(SHAPE_findEntry(a, "fai"), nullptr);
  // The name as a big-endian id.
  EXPECT_EQ(SHAPE_readBigEndian("fail", 4), 0x6661696Cu);
  EXPECT_EQ(SHAPE_readBigEndian("\x01\x02\x03", 3), 0x010203u);
  EXPECT_EQ(SHAPE_readBigEndian("fail", 5), 0u);
  EXPECT_EQ(SHAPE_readBigEndian("fail", 0), 0u);
  // An entry without a palette.
  EXPECT_EQ(SHAPE_findPalette(SHAPE_failShape()), nullptr);
  EXPECT_EQ(SHAPE_findImage(SHAPE_failShape()), nullptr);
}

TEST_F(Shape, AllocationFailuresGiveNull) {
  SHAPE_setAllocHooks([](const char*, std::int32_t, std::int32_t, std::int32_t, std::uint32_t) -> void* { return nullptr; },
                      nullptr, nullptr);
  EXPECT_EQ(SHAPE_create(4, 4, 32, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(SHAPE_duplicate(SHAPE_failShape()), nullptr);
  EXPECT_EQ(SHAPE_swizzledCopy(SHAPE_failShape()), nullptr);
}

}  // namespace
