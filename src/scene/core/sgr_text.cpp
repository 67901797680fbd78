/*
 * Draws text through an installed renderer, either into a caller's buffer or onto a texture page.
 * For a page, SGR_renderTextToTexture draws into a temporary 8-bit picture, with SGR_fitText
 * choosing size and position when asked, then packs or converts the rows into the page's format
 * and releases the picture. The renderer and font functions are hooks held in globals; until they
 * are set, adding a font gives -1 and drawing text leaves a measured size of zero.
 */
#include "scene/core/sgr_text.h"

#include <algorithm>
#include <cstring>

#include "gfx/pixelconv.h"
#include "gfx/shape.h"
#include "scene/core/sgrtex.h"

namespace {

SgrTextRenderer g_renderer = nullptr;
SgrFontAdd g_addFont = nullptr;
SgrFontRemove g_removeFont = nullptr;

int widthOf(const void* shape) {
  const auto* b = static_cast<const std::uint8_t*>(shape);
  // Low byte first and signed: bytes 0x00, 0x01 read as 256.
  return static_cast<std::int16_t>(b[4] | b[5] << 8);
}
int heightOf(const void* shape) {
  const auto* b = static_cast<const std::uint8_t*>(shape);
  return static_cast<std::int16_t>(b[6] | b[7] << 8);
}
// The top bit of the first byte is not part of the type, so it is masked off.
std::uint8_t typeOf(const void* shape) { return *static_cast<const std::uint8_t*>(shape) & 0x7F; }

void render(std::int32_t font, const std::uint16_t* text, std::int32_t size, std::int32_t style, std::int32_t x,
            std::int32_t y, void* shape, std::int32_t* width, std::int32_t* height) {
  *width = *height = 0;
  if (!g_renderer) return;
  g_renderer(font, text, size, style, x, y, SHAPE_pixelData(shape), widthOf(shape), heightOf(shape),
             SHAPE_getRowBytes(shape), width, height);
}

}  // namespace

void SGR_setTextRenderer(SgrTextRenderer r) { g_renderer = r; }

void SGR_setFontRegistry(SgrFontAdd add, SgrFontRemove remove) {
  g_addFont = add;
  g_removeFont = remove;
}

std::int32_t SGR_addFont(const void* image, std::uint32_t size) {
  // -1 stands for failure, and SGR_removeFont ignores negative handles, so a failed result can be
  // passed back to it.
  return g_addFont && image && size > 0 ? g_addFont(image, size) : -1;
}

void SGR_removeFont(std::int32_t font) {
  if (g_removeFont && font >= 0) g_removeFont(font);
}

bool SGR_renderTextCoverage(std::int32_t font, const std::uint16_t* text, std::int32_t size, std::int32_t x,
                            std::int32_t y, std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                            std::int32_t pitch, std::int32_t* renderedWidth, std::int32_t* renderedHeight) {
  *renderedWidth = *renderedHeight = 0;
  // False means just that no renderer is set. The buffer is not cleared here, so its old contents
  // are the caller's concern.
  if (!g_renderer) return false;
  g_renderer(font, text, size, 0, x, y, pixels, width, height, pitch, renderedWidth, renderedHeight);
  return true;
}

void SGR_clearShape(void* shape, std::uint32_t colour) {
  if (!shape) return;
  std::uint32_t pattern = 0;
  if (typeOf(shape) == 19) {
    pattern = 0x00FF00FFu;
  } else if (typeOf(shape) == SHAPE_ARGB4444) {
    // Keeps the top 4 bits of each colour channel with alpha 0, so cleared pixels are transparent
    // but carry the text colour: 0x00FF8040 gives 0x0F84, repeated in both halves of the pattern.
    const std::uint32_t r = colour >> 20 & 0xF, g = colour >> 12 & 0xF, b = colour >> 4 & 0xF;
    const std::uint32_t pixel = r << 8 | g << 4 | b;
    pattern = pixel | pixel << 16;
  }
  const std::size_t bytes = static_cast<std::size_t>(SHAPE_getRowBytes(shape)) * static_cast<std::size_t>(heightOf(shape));
  std::uint8_t* p = SHAPE_pixelData(shape);
  for (std::size_t i = 0; i + 4 <= bytes; i += 4) std::memcpy(p + i, &pattern, 4);
  // The last 1 to 3 bytes when the size is not a multiple of 4, taken from the pattern low byte
  // first.
  for (std::size_t i = bytes / 4 * 4; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(pattern >> (8 * (i % 4)));
}

void SGR_fillAlphaRamp(void* palette, std::uint32_t colour) {
  if (!palette) return;
  std::uint8_t* p = SHAPE_pixelData(palette);
  const std::uint32_t rgb = colour & 0x00FFFFFFu;
  const std::uint32_t zero = 0;
  std::memcpy(p, &zero, 4);
  for (std::uint32_t i = 1; i < 256; ++i) {
    // Entry 0 is fully transparent, but entry 1 already has alpha 129, entry 126 has 254 and
    // everything from 127 up is opaque, so faint edges come out strong.
    const std::uint32_t alpha = i >= 127 ? 255u : 128u + i;
    const std::uint32_t entry = alpha << 24 | rgb;
    std::memcpy(p + 4 * i, &entry, 4);
  }
}

std::int32_t SGR_fitText(std::int32_t font, const std::uint16_t* text, std::int32_t size, std::int32_t style,
                         std::int32_t widthAllowance, std::int32_t heightAllowance, std::int32_t boxWidth,
                         std::int32_t boxHeight, void* shape, std::uint32_t colour, std::int32_t shrink) {
  if (!shape || !text) return size;
  std::int32_t w = 0, h = 0;
  SGR_clearShape(shape, colour);
  render(font, text, size, style, 0, 0, shape, &w, &h);
  // Reaching the limit counts as too big: with a box of 64 and no allowance, width 64 shrinks and
  // 63 fits. The size can fall to 2, where the loop ends even if the text still does not fit. Any
  // shrink value but 1 keeps the size.
  while ((w >= boxWidth + widthAllowance || h >= boxHeight + heightAllowance) && size >= 3 && shrink == 1) {
    --size;
    SGR_clearShape(shape, colour);
    render(font, text, size, style, 0, 0, shape, &w, &h);
  }
  // The trial drawing at (0, 0) served to measure the text, so it is wiped before the centred one.
  // A width of 40 in a box of 64 starts at x = 12; text larger than the box gets a negative
  // offset.
  SGR_clearShape(shape, colour);
  render(font, text, size, style, (boxWidth - w) / 2, (boxHeight - h) / 2, shape, &w, &h);
  return size;
}

void SGR_renderTextToTexture(SgrPage* page, std::int32_t font, std::int32_t size, std::int32_t x, std::int32_t y,
                             std::int32_t style, std::int32_t widthAllowance, std::int32_t heightAllowance,
                             const std::uint16_t* text, std::uint32_t colour, std::int32_t shrink) {
  if (!page || !page->shape || !text) return;
  void* target = page->shape;
  if (size < 3 || size > 120) size = 3;
  // Cleared before anything can fail, so a failed picture or conversion leaves the page blank
  // instead of showing old text.
  SGR_clearShape(target, 0);
  const int width = widthOf(target), height = heightOf(target);
  void* picture = SHAPE_create(width, height, 8, 32, 0, 0, 0, 0);
  if (!picture) return;
  SGR_fillAlphaRamp(SHAPE_findPalette(picture), colour);
  // Both must be -1 to ask for fitting and centring; a single -1 is an ordinary coordinate.
  if (x == -1 && y == -1) {
    SGR_fitText(font, text, size, style, widthAllowance, heightAllowance, width, height, picture, colour, shrink);
  } else {
    std::int32_t w = 0, h = 0;
    SGR_clearShape(picture, colour);
    render(font, text, size, style, x, y, picture, &w, &h);
  }
  const std::uint8_t type = typeOf(target);
  const int pictureRow = SHAPE_getRowBytes(picture), targetRow = SHAPE_getRowBytes(target);
  if (type == 1 || type == 24) {
    // Two indices a byte, their top 4 bits.
    for (int row = 0; row < height; ++row) {
      const std::uint8_t* in = SHAPE_pixelData(picture) + static_cast<std::ptrdiff_t>(row) * pictureRow;
      std::uint8_t* out = SHAPE_pixelData(target) + static_cast<std::ptrdiff_t>(row) * targetRow;
      for (int i = 0; i < width && i / 2 < targetRow; i += 2) {
        // The two types differ in nibble order: coverage 0xA0 then 0x30 packs to 0x3A for type 1
        // and 0xA3 for type 24. An odd width leaves the last partner 0.
        const std::uint8_t first = in[i] >> 4, second = i + 1 < width ? in[i + 1] >> 4 : 0;
        out[i / 2] = static_cast<std::uint8_t>(type == 1 ? (first | second << 4) : (first << 4 | second));
      }
    }
  } else if (void* converted = SHAPE_convertTo(picture, type)) {
    const int convertedRow = SHAPE_getRowBytes(converted);
    // Row lengths can differ between the two shapes; the shorter one keeps the copy inside both.
    const auto bytes = static_cast<std::size_t>(std::min(convertedRow, targetRow));
    for (int row = 0; row < height; ++row)
      std::memcpy(SHAPE_pixelData(target) + static_cast<std::ptrdiff_t>(row) * targetRow,
                  SHAPE_pixelData(converted) + static_cast<std::ptrdiff_t>(row) * convertedRow, bytes);
    SHAPE_release(converted);
  }
  if (type == SHAPE_P8) {
    // The indices are coverage: averaged as plain 8-bit values.
    auto* kind = static_cast<std::uint8_t*>(target);
    // The saved byte must go back after the mips are built, or the page would go on being read as
    // A8. Its top bit is kept during the swap.
    const std::uint8_t saved = *kind;
    *kind = static_cast<std::uint8_t>((saved & 0x80) | SHAPE_A8);
    SGRTEX_buildMips(target);
    *kind = saved;
  } else if (type == SHAPE_P4) {
    SGRTEX_buildMips(target);
  }
  SHAPE_release(picture);
}
