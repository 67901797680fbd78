// The draw target and the scaled software blit.
#include <cstring>

#include "gfx/blit.h"
#include "gfx/drawtarget.h"
#include "shape_fixture.h"

namespace {

using namespace gfxtest;

// Pixel (x, y) of a source holds x in its low half and y in its high half.
ShapePtr coordinates(int w, int h) {
  // Each pixel names its own place, so a blit's result shows which source pixel it came from: (7,
  // 5) holds 0x00050007.
  return argbShape(w, h, [](int x, int y) { return static_cast<std::uint32_t>(y) << 16 | static_cast<std::uint32_t>(x); });
}

// Fills the pixels with 0xEE so that a test can tell which ones a blit left alone. The fill is 16
// bytes shorter than the computed image size, to stay within the pixel data.
ShapePtr blank(int w, int h, int bits = 32) {
  ShapePtr s(SHAPE_create(w, h, bits, 0, 0, 0, 0, 0));
  std::memset(SHAPE_pixelData(s.get()), 0xEE, SHAPE_computeImageBytes(raw(s)[0], w, h, 0, false) - 16);
  return s;
}

// An untouched 32-bit pixel of blank(). The coordinates used here are far too small to produce it.
constexpr std::uint32_t kUntouched = 0xEEEEEEEE;

class Blit : public ShapeTest {};

TEST_F(Blit, DrawTargetFromAShapeResetSaveAndRestore) {
  ShapePtr t = blank(10, 6, 15);
  FONT_setDrawTargetShape(t.get());
  // The same pointer serves the whole test: later sets, resets and restores are all seen through
  // d.
  const FONT_DrawTarget* d = FONT_getDrawTarget();
  EXPECT_EQ(d->tag, FONT_DRAW_TARGET_TAG);
  EXPECT_EQ(d->width, 10);
  EXPECT_EQ(d->height, 6);
  EXPECT_EQ(d->type, SHAPE_ARGB1555);
  EXPECT_EQ(d->bits, 15);
  EXPECT_EQ(d->addressBits, 16);
  EXPECT_EQ(d->sizeShift, 1);
  EXPECT_EQ(d->clipRight, 10);
  EXPECT_EQ(d->clipBottom, 6);
  // 10 pixels of 2 bytes each.
  EXPECT_EQ(d->rowBytes, 20);
  EXPECT_EQ(d->shape, t.get());
  EXPECT_EQ(d->pixels, SHAPE_pixelData(t.get()));
  // The address is in bits from the start of the pixels: row 2 and column 3 give (40 + 6) * 8 =
  // 368.
  EXPECT_EQ(SHAPE_targetPixelAddress(3, 2), (2u * 20u + 3u * 2u) * 8u);

  std::uint8_t area[FONT_DRAW_TARGET_SAVE_SIZE];
  // Set before the save, so that the saved area holds these defaults along with the target. They
  // are zeroed before the restore, and the last reset then shows that they came back.
  FONT_setDrawTargetDefaults(SHAPE_RGB565, 16);
  FONT_saveDrawTarget(area);
  FONT_resetDrawTarget();
  EXPECT_EQ(d->tag, 0u);
  EXPECT_EQ(d->pixels, nullptr);
  EXPECT_EQ(d->type, SHAPE_RGB565);
  EXPECT_EQ(d->bits, 16);
  FONT_setDrawTargetDefaults(0, 0);
  FONT_restoreDrawTarget(area);
  EXPECT_EQ(d->shape, t.get());
  FONT_resetDrawTarget();
  EXPECT_EQ(d->type, SHAPE_RGB565) << "the defaults came back with the target";

  // A descriptor of caller memory; null resets.
  std::uint8_t memory[4 * 4 * 4] = {};
  // A 4 × 4 target of 32-bit pixels: rows of 16 bytes, 64 bytes in all, with no shape behind it.
  FONT_DrawTarget own{};
  own.width = own.height = 4;
  own.type = SHAPE_ARGB8888;
  own.bits = own.addressBits = 32;
  own.clipRight = own.clipBottom = 4;
  own.rowBytes = 16;
  own.pixels = memory;
  FONT_setDrawTarget(&own);
  EXPECT_EQ(SHAPE_targetPixelAddress(1, 2), (2u * 16u + 4u) * 8u);
  ShapePtr src = coordinates(2, 2);
  SHAPE_blitScaled(src.get(), 0, 0, 4, 4);
  // Pixel 15 is the bottom right one, (3, 3). Doubling a 2 × 2 source fills it from source pixel
  // (1, 1).
  EXPECT_EQ(le(memory + 4 * 15, 4), 0x00010001u);
  FONT_setDrawTarget(nullptr);
  EXPECT_EQ(d->pixels, nullptr);
  FONT_setDrawTargetShape(nullptr);
  EXPECT_EQ(d->tag, 0u);
}

TEST_F(Blit, ScalesByNearestPixelInFixedPoint) {
  // 640 × 480 to 128 × 128: column i × 5 + 2.5, row j × 3.75 + 1.875.
  ShapePtr src = coordinates(640, 480);
  ShapePtr t = blank(128, 128);
  FONT_setDrawTargetShape(t.get());
  SHAPE_blitScaled(src.get(), 0, 0, 128, 128);
  for (int j = 0; j < 128; ++j)
    for (int i = 0; i < 128; ++i) {
      // The halves sample at the middle of each target pixel. Pixel (1, 1) reads column 7.5 and
      // row 5.625, cut to 7 and 5. Steps of 5 and 3.75 are exact in binary, so the sums here carry
      // no rounding error.
      const auto x = static_cast<std::uint32_t>(i * 5 + 2.5), y = static_cast<std::uint32_t>(j * 3.75 + 1.875);
      ASSERT_EQ(SHAPE_getPixel(t.get(), i, j, 0), y << 16 | x) << i << "," << j;
    }
}

TEST_F(Blit, MirrorsAndClips) {
  ShapePtr src = coordinates(8, 4);
  ShapePtr t = blank(8, 4);
  FONT_setDrawTargetShape(t.get());
  // Negative width: left to right mirrored; negative height: upside down.
  SHAPE_blitScaled(src.get(), 0, 0, -8, -4);
  // The mirrored rectangle still covers columns 0 to 7 and rows 0 to 3; the target's (0, 0) gets
  // source pixel (7, 3).
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(SHAPE_getPixel(t.get(), x, y, 0), static_cast<std::uint32_t>(3 - y) << 16 | static_cast<std::uint32_t>(7 - x));

  // Partly outside: only the part inside the clip rectangle, from the
  // matching source columns and rows.
  ShapePtr c = blank(8, 4);
  FONT_setDrawTargetShape(c.get());
  // Copied from the current target so that only the clip rectangle differs.
  FONT_DrawTarget clipped = *FONT_getDrawTarget();
  clipped.clipLeft = 2;
  clipped.clipTop = 1;
  clipped.clipRight = 6;
  clipped.clipBottom = 100;  // past the shape: the shape's size still bounds it
  FONT_setDrawTarget(&clipped);
  // Twice the source's size, starting 2 columns left of and 1 row above the target. Target pixel
  // (2, 1) is therefore 4 columns and 2 rows into the rectangle and gets source pixel (2, 1).
  SHAPE_blitScaled(src.get(), -2, -1, 16, 8);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      // The left and top clip edges are inside, the right one is outside.
      const bool inside = x >= 2 && x < 6 && y >= 1;
      const std::uint32_t want =
          inside ? static_cast<std::uint32_t>((y + 1) / 2) << 16 | static_cast<std::uint32_t>((x + 2) / 2) : kUntouched;
      EXPECT_EQ(SHAPE_getPixel(c.get(), x, y, 0), want) << x << "," << y;
    }

  // Rectangles wholly outside, or of no size, draw nothing.
  ShapePtr n = blank(8, 4);
  FONT_setDrawTargetShape(n.get());
  // 8 * 4 pixels of 4 bytes are 128 bytes.
  const Bytes before(SHAPE_pixelData(n.get()), SHAPE_pixelData(n.get()) + 128);
  SHAPE_blitScaled(src.get(), -20, 0, 20, 4);  // ends at the clip's left edge
  // Starts at the right edge, column 8, and the next one at the bottom edge, row 4; both lie just
  // outside.
  SHAPE_blitScaled(src.get(), 8, 0, 4, 4);
  SHAPE_blitScaled(src.get(), 0, 4, 4, 4);
  SHAPE_blitScaled(src.get(), 0, 0, 0, 4);
  SHAPE_blitScaled(src.get(), 0, 0, 4, 0);
  EXPECT_EQ(Bytes(SHAPE_pixelData(n.get()), SHAPE_pixelData(n.get()) + 128), before);
}

TEST_F(Blit, ConvertsSwizzledAndOtherTypes) {
  ShapePtr src = coordinates(8, 8);
  // The plain blit of the same source is the reference for the swizzled one.
  ShapePtr linear = blank(8, 8);
  FONT_setDrawTargetShape(linear.get());
  SHAPE_blitScaled(src.get(), 0, 0, 8, 8);
  // A swizzled source is drawn from a linear copy.
  ShapePtr sw(SHAPE_swizzledCopy(src.get()));
  ShapePtr t = blank(8, 8);
  FONT_setDrawTargetShape(t.get());
  SHAPE_blitScaled(sw.get(), 0, 0, 8, 8);
  EXPECT_EQ(std::memcmp(SHAPE_pixelData(t.get()), SHAPE_pixelData(linear.get()), 256), 0);
  // Another type is converted to the target's.
  ShapePtr red = argbShape(2, 2, [](int, int) { return 0xFFFF0000u; });
  ShapePtr t565 = blank(4, 4, 16);
  FONT_setDrawTargetShape(t565.get());
  SHAPE_blitScaled(red.get(), 1, 1, 2, 2);
  // Full red is the top five bits of a 565 pixel. Pixel (0, 0) lies outside the rectangle at (1,
  // 1) and keeps its fill.
  EXPECT_EQ(SHAPE_getPixel(t565.get(), 1, 1, 0), 0xF800u);
  EXPECT_EQ(SHAPE_getPixel(t565.get(), 0, 0, 0), 0xEEEEu);
  // A swizzled target is written pixel by pixel through its layout.
  ShapePtr swt(SHAPE_swizzledCopy(blank(8, 8).get()));
  FONT_setDrawTargetShape(swt.get());
  SHAPE_blitScaled(src.get(), 0, 0, 8, 8);
  // Compared by coordinates rather than by memory, since the two shapes order their pixels
  // differently.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(SHAPE_getPixel(swt.get(), x, y, 0), SHAPE_getPixel(src.get(), x, y, 0));
}

TEST_F(Blit, NibblesAndThreeBytePixels) {
  ShapePtr p4(SHAPE_create(4, 1, 4, 32, 0, 0, 0, 0));
  for (int x = 0; x < 4; ++x) SHAPE_setPixel(p4.get(), x, 0, 0, static_cast<std::uint32_t>(x + 1));
  ShapePtr t4(SHAPE_create(9, 1, 4, 32, 0, 0, 0, 0));
  // Nine 4-bit pixels take 4.5 bytes, so five are cleared.
  std::memset(SHAPE_pixelData(t4.get()), 0, 5);
  FONT_setDrawTargetShape(t4.get());
  // Four pixels over eight columns: each source value appears twice, from column 1 on. Column 0
  // shares a byte with column 1 and must keep its 0.
  SHAPE_blitScaled(p4.get(), 1, 0, 8, 1);  // starts on a high nibble
  const std::uint32_t want[9] = {0, 1, 1, 2, 2, 3, 3, 4, 4};
  for (int x = 0; x < 9; ++x) EXPECT_EQ(SHAPE_getPixel(t4.get(), x, 0, 0), want[x]) << x;

  ShapePtr rgb(SHAPE_create(2, 1, 24, 0, 0, 0, 0, 0));
  SHAPE_setPixel(rgb.get(), 0, 0, 0, 0x112233);
  SHAPE_setPixel(rgb.get(), 1, 0, 0, 0x445566);
  ShapePtr t24 = blank(3, 1, 24);
  FONT_setDrawTargetShape(t24.get());
  // Two pixels mirrored over three columns. The middle column's centre falls on the border between
  // the two source pixels, so only the outer columns are checked.
  SHAPE_blitScaled(rgb.get(), 0, 0, -3, 1);
  EXPECT_EQ(SHAPE_getPixel(t24.get(), 0, 0, 0), 0x445566u);
  EXPECT_EQ(SHAPE_getPixel(t24.get(), 2, 0, 0), 0x112233u);
}

TEST_F(Blit, AtTheShapesOwnPosition) {
  ShapePtr src = coordinates(2, 2);
  // x = -1 (12 bits, signed), y = 2.
  BYTES_writeLE(raw(src) + 12, (flagsOf(src.get()) & 0xF000F000u) | 0xFFFu | 2u << 16, 4);
  ShapePtr t = blank(4, 4);
  FONT_setDrawTargetShape(t.get());
  // The rectangle covers columns -1 and 0 and rows 2 and 3. Only column 0 is on the target, and it
  // shows the source's column 1.
  SHAPE_blitAtPosition(src.get(), 2, 2);
  EXPECT_EQ(SHAPE_getPixel(t.get(), 0, 2, 0), 0x00000001u);
  EXPECT_EQ(SHAPE_getPixel(t.get(), 0, 3, 0), 0x00010001u);
  EXPECT_EQ(SHAPE_getPixel(t.get(), 1, 2, 0), kUntouched);
  EXPECT_EQ(SHAPE_getPixel(t.get(), 0, 1, 0), kUntouched);
}

}  // namespace
