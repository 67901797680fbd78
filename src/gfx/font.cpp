// FNTF fonts: checking, glyph look-up, kerning, layout and measuring, the
// built-in font and the sheet conversion.
#include "gfx/font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gfx/display.h"
#include "gfx/library.h"
#include "gfx/pixelconv.h"
#include "gfx/shape.h"
#include "gfx/tar.h"
#include "platform/exit.h"
#include "platform/objload.h"

namespace {

using namespace FONT;

// Reads byte by byte, low byte first, so `at` needs no alignment and the result does not depend on
// the host's byte order.
std::uint32_t get16(const void* p, std::size_t at) {
  const auto* b = static_cast<const std::uint8_t*>(p) + at;
  return b[0] | b[1] << 8;
}
std::uint32_t get32(const void* p, std::size_t at) {
  const auto* b = static_cast<const std::uint8_t*>(p) + at;
  // The top byte is cast before the shift: as an int, a value of 128 or more shifted by 24 would
  // run into the sign bit.
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}
float getFloat(const void* p, std::size_t at) {
  const std::uint32_t bits = get32(p, at);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
// Offsets, kerning amounts and narrow advances are signed bytes: 0xFE reads as -2.
std::int32_t signed8(const std::uint8_t* p, std::size_t at) { return static_cast<std::int8_t>(p[at]); }

// This flag selects the record size, the kerning layout and the place of the advance, so code that
// reads a glyph record beyond the shared fields has to ask it first.
bool wide(const void* font) { return get32(font, kFlags) & kWideRecords; }
std::uint32_t recordSize(const void* font) { return wide(font) ? 16 : 12; }
std::uint32_t glyphCount(const void* font) { return get16(font, kGlyphCount); }
// Does no range check: the caller keeps `index` below glyphCount().
const std::uint8_t* glyphAt(const void* font, std::uint32_t index) {
  return static_cast<const std::uint8_t*>(font) + get32(font, kGlyphTable) + std::size_t{index} * recordSize(font);
}

FONT_Ops g_emptyOps{};
// Not null at any time, since FONT_setOps swaps null for the empty table; callers therefore test
// only the single hooks.
const FONT_Ops* g_ops = &g_emptyOps;
void* g_defaultFont = nullptr;
// 0 means no override: FONT_convertshapetype then follows the display's back buffer.
std::uint8_t g_sheetType = 0;

// Returns false so that a check can report and leave in one statement. The three numbers are
// passed whether or not the format uses them, and the format may read them only as unsigned long
// long.
bool fail(char* message, std::size_t size, const char* format, unsigned long long a = 0, unsigned long long b = 0,
          unsigned long long c = 0) {
  if (message && size) std::snprintf(message, size, format, a, b, c);
  return false;
}

// The bytes a shape's chain spans from its first block (0 when a block has
// no size).
std::uint64_t chainBytes(const std::uint8_t* shape) {
  std::uint64_t end = 0;
  for (const std::uint8_t* block = shape; block; block = static_cast<const std::uint8_t*>(SHAPE_nextBlock(block))) {
    const std::uint64_t size = SHAPE_getBlockSize(block);
    if (!size) return 0;
    // Takes the farthest end, not the sum of sizes: a block 64 bytes in with a size of 100 gives
    // 164, whatever lies between the blocks.
    end = std::max<std::uint64_t>(end, static_cast<std::uint64_t>(block - shape) + size);
  }
  return end;
}

// The ranges are half-open, so neighbours that touch, such as 32 to 64 and 64 to 100, count as
// apart.
bool apart(std::uint64_t a0, std::uint64_t a1, std::uint64_t b0, std::uint64_t b1) { return a1 <= b0 || b1 <= a0; }

// Case folding of Latin-1 letters.
std::uint32_t folded(std::uint32_t c) {
  // The gaps leave out 215 and 247, which are the signs × and ÷, and 223 and 255, whose other case
  // is not in Latin-1. These give 0, which lookUp takes as "no other case".
  if ((c >= 'A' && c <= 'Z') || (c >= 192 && c <= 214) || (c >= 216 && c <= 222)) return c + 32;
  if ((c >= 'a' && c <= 'z') || (c >= 224 && c <= 246) || (c >= 248 && c <= 254)) return c - 32;
  return 0;
}

// The glyph a character draws with, and the code that counts as drawn.
const std::uint8_t* lookUp(const void* font, std::uint32_t c, std::uint32_t* drawn) {
  // Tries the exact code, then the other case, then the glyph of code 127. `drawn` reports the
  // code really used, because kerning of the next character must pair with the glyph on screen.
  if (const std::uint8_t* g = FONT_findGlyph(font, c)) {
    *drawn = c;
    return g;
  }
  if (const std::uint32_t f = folded(c))
    if (const std::uint8_t* g = FONT_findGlyph(font, f)) {
      *drawn = f;
      return g;
    }
  const std::uint8_t* fallback = nullptr;
  // Record 95 is where code 127 sits when the codes run on from 32 without a gap (127 - 32 = 95);
  // otherwise it is searched for.
  if (glyphCount(font) >= 96 && get16(glyphAt(font, 95), kCode) == 127)
    fallback = glyphAt(font, 95);
  else
    fallback = FONT_findGlyph(font, 127);
  *drawn = 127;
  // May be null when the font has no glyph 127; layOut then skips the character.
  return fallback;
}

// Walks a string: visit(glyph, draw x, pen y, kerning) for every glyph placed.
template <class Char, class Visit>
void layOut(const void* font, float x, float y, const Char* text, Visit&& visit) {
  const float hscale = getFloat(font, kScaleX), vscale = getFloat(font, kScaleY);
  const float lineHeight = static_cast<float>(static_cast<const std::uint8_t*>(font)[kAscent] +
                                              static_cast<const std::uint8_t*>(font)[kDescent]);
  float penX = x, penY = y;
  std::uint32_t previous = 0;
  for (; text && *text; ++text) {
    // The mask undoes sign extension: where char is signed, byte 0xE9 would otherwise become
    // 0xFFFFFFE9 and match no glyph.
    const std::uint32_t c = static_cast<std::uint32_t>(*text) & (sizeof(Char) == 1 ? 0xFF : 0xFFFF);
    std::uint32_t drawn = 0;
    // The font is asked before the newline test, so a font with its own glyph for code 10 draws it
    // instead of breaking the line.
    const std::uint8_t* glyph = FONT_findGlyph(font, c);
    if (glyph) {
      drawn = c;
    } else if (c == '\n') {
      // The step is cut to a whole number: a line height of 15 at scale 1.5 moves the pen by 22,
      // not 22.5.
      penY += std::trunc(lineHeight * vscale);
      penX = x;
      previous = 0;
      continue;
    } else {
      glyph = lookUp(font, c, &drawn);
      // A character without any glyph leaves the pen and `previous` alone, so the next one kerns
      // against the last glyph drawn.
      if (!glyph) continue;
    }
    const std::int32_t k = FONT_kerning(font, glyph, previous);
    const float drawX = penX + static_cast<float>(k) * hscale;
    visit(glyph, drawX, penY, k);
    // The advance starts from the kerned position, so kerning shifts the rest of the line too.
    // With the pen at 10, kerning -1, advance 8 and scale 2, the glyph draws at 8 and the pen
    // moves to 24.
    penX = drawX + static_cast<float>(FONT_advance(font, glyph)) * hscale;
    previous = drawn;
  }
}

template <class Char>
std::int32_t drawString(void* font, float x, float y, const Char* text) {
  if (!font) return 0;
  // Read once, so begin, drawGlyph and end come from the same table even if a hook calls
  // FONT_setOps.
  const FONT_Ops* ops = g_ops;
  if (ops->begin) ops->begin(font);
  layOut(font, x, y, text, [&](const std::uint8_t* glyph, float drawX, float penY, std::int32_t) {
    if (ops->drawGlyph) ops->drawGlyph(font, glyph, drawX, penY);
  });
  return ops->end ? ops->end(font) : 0;
}

}  // namespace

// Keeps the pointer, not a copy: the table must live for as long as it is set.
void FONT_setOps(const FONT_Ops* ops) { g_ops = ops ? ops : &g_emptyOps; }
const FONT_Ops* FONT_getOps() { return g_ops; }

// Checks run from the outside in, as later ones read through offsets the earlier ones have
// bounded. Sums are made in 64 bits, so large offsets from the file cannot wrap round and pass.
bool FONT_validate(const void* data, std::size_t size, char* message, std::size_t messageSize) {
  const auto* font = static_cast<const std::uint8_t*>(data);
  if (!font || size < kHeaderSize) return fail(message, messageSize, "FNTF: %llu bytes hold no header", size);
  if (std::memcmp(font, "FNTF", 4) != 0) return fail(message, messageSize, "FNTF: no \"FNTF\" tag");
  // From here on the font's own size is the bound, not the buffer's, so bytes behind the font
  // cannot count as part of it.
  const std::uint64_t limit = get32(font, kSize);
  if (limit < kHeaderSize || limit > size)
    return fail(message, messageSize, "FNTF: the block size %llu does not lie in the %llu bytes at hand", limit, size);
  const std::uint64_t records = glyphCount(font), record = recordSize(font);
  const std::uint64_t glyphs = get32(font, kGlyphTable);
  if (glyphs < kHeaderSize || glyphs + records * record > limit)
    return fail(message, messageSize, "FNTF: %llu glyph records of %llu bytes at %llu leave the font", records, record,
                glyphs);
  const std::uint64_t sheetAt = get32(font, kSheet);
  if (sheetAt < kHeaderSize || sheetAt >= limit)
    return fail(message, messageSize, "FNTF: the sheet offset %llu lies outside the font", sheetAt);
  const std::uint8_t* sheet = font + sheetAt;
  char why[160] = "";
  if (!SHAPE_validateEntry(sheet, static_cast<std::size_t>(limit - sheetAt), why, sizeof why)) {
    if (message && messageSize) std::snprintf(message, messageSize, "FNTF: the sheet is refused: %s", why);
    return false;
  }
  if (SHAPE_isPaletteType(sheet[0]) || SHAPE_bitsOfKind(sheet[0]) == 0)
    return fail(message, messageSize, "FNTF: the sheet's first block (kind 0x%llx) is no image", sheet[0]);
  const std::uint64_t sheetEnd = sheetAt + chainBytes(sheet);
  const auto sheetW = static_cast<std::int16_t>(get16(sheet, 4)), sheetH = static_cast<std::int16_t>(get16(sheet, 6));
  if (!apart(glyphs, glyphs + records * record, sheetAt, sheetEnd))
    return fail(message, messageSize, "FNTF: the glyph records share bytes with the sheet");
  const std::uint64_t kerning = get32(font, kKerningTable);
  std::uint64_t kerningEnd = kerning;
  if (kerning) {
    if (kerning < kHeaderSize || kerning + 4 > limit)
      return fail(message, messageSize, "FNTF: the kerning table at %llu lies outside the font", kerning);
    // A narrow table starts with its entry count: 10 entries end 44 bytes after its start. A wide
    // table's end is gathered from the glyphs in the loop below.
    if (!wide(font)) kerningEnd = kerning + 4 + 4 * std::uint64_t{get32(font, kerning)};
  }
  for (std::uint32_t i = 0; i < records; ++i) {
    const std::uint8_t* g = glyphAt(font, i);
    const std::uint64_t x = get16(g, kSheetX), y = get16(g, kSheetY);
    // A negative sheet dimension is clamped to 0 before the cast; cast directly it would become a
    // huge limit that lets every rectangle through.
    if (x + g[kWidth] > static_cast<std::uint64_t>(std::max<int>(sheetW, 0)) ||
        y + g[kHeight] > static_cast<std::uint64_t>(std::max<int>(sheetH, 0)))
      return fail(message, messageSize, "FNTF: glyph %llu's rectangle leaves the %llu-pixel-wide sheet", i, sheetW);
    // Entries are 4 bytes after a 4-byte head: a glyph with first entry 5 and count 3 needs 4 + 4
    // * 8 = 36 bytes of table.
    if (kerning && wide(font) && g[kKerningCount])
      kerningEnd = std::max<std::uint64_t>(kerningEnd, kerning + 4 + 4 * (std::uint64_t{get16(g, kKerningFirst)} +
                                                                          g[kKerningCount]));
  }
  if (kerning && kerningEnd > limit)
    return fail(message, messageSize, "FNTF: kerning entries up to byte %llu leave the %llu-byte font", kerningEnd, limit);
  if (kerning && !apart(kerning, kerningEnd, sheetAt, sheetEnd))
    return fail(message, messageSize, "FNTF: the kerning table shares bytes with the sheet");
  return true;
}

// The size field of the font stands in for the buffer size, so the caller must have that many
// bytes in memory.
void* FONT_load(void* font) { return font ? FONT_load(font, get32(font, kSize)) : nullptr; }

void* FONT_load(void* font, std::size_t size) {
  if (!font) return nullptr;
  char why[240];
  if (!FONT_validate(font, size, why, sizeof why)) {
    VEXL::Report(0, "FONT_load -- a font is refused: %s\n", why);
    return nullptr;
  }
  // The hook sees only fonts that passed validation. The font is used in place: the pointer
  // returned is the one passed in.
  if (g_ops->load) g_ops->load(font);
  return font;
}

void FONT_release(void* font) {
  // Runs the hook only; the font's memory is not freed here.
  if (font && g_ops->release) g_ops->release(font);
}

void* FONT_initDefault() {
  if (g_defaultFont) return g_defaultFont;
  g_defaultFont = FONT_load(FONT_defaultFontData(), FONT_defaultFontSize());
  // Registered only after a successful load. After a failure the pointer stays null, so the next
  // call tries again.
  if (g_defaultFont) EXIT_addHandler(FONT_shutdownDefault);
  return g_defaultFont;
}

void FONT_shutdownDefault() {
  if (!g_defaultFont) return;
  FONT_release(g_defaultFont);
  g_defaultFont = nullptr;
  // Removing the handler lets a later FONT_initDefault register it afresh instead of a second
  // time.
  EXIT_removeHandler(FONT_shutdownDefault);
}

const std::uint8_t* FONT_findGlyph(const void* font, std::uint32_t code) {
  const std::uint32_t n = glyphCount(font);
  // Direct guess for fonts whose codes run on from 32: code 65 tries record 33. For codes below 32
  // the unsigned subtraction wraps to a huge number and fails the test.
  if (code - 32 < n) {
    const std::uint8_t* g = glyphAt(font, code - 32);
    if (get16(g, kCode) == code) return g;
  }
  // Binary search over the half-open range low to high; it relies on the records being in
  // ascending order of code.
  std::uint32_t low = 0, high = n;
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    const std::uint8_t* g = glyphAt(font, middle);
    const std::uint32_t c = get16(g, kCode);
    if (c == code) return g;
    if (c < code)
      low = middle + 1;
    else
      high = middle;
  }
  return nullptr;
}

// Returns the amount in unscaled font units, 0 for no pair; layOut applies the horizontal scale.
std::int32_t FONT_kerning(const void* font, const std::uint8_t* glyph, std::uint32_t previous) {
  const std::uint32_t table = get32(font, kKerningTable);
  const std::uint32_t count = glyph[kKerningCount];
  if (!table || !count) return 0;
  const auto* base = static_cast<const std::uint8_t*>(font) + table;
  if (wide(font)) {
    const std::uint32_t first = get16(glyph, kKerningFirst);
    // In a wide font each glyph owns a run of entries, so only the previous code has to be
    // compared.
    for (std::uint32_t e = first; e < first + count; ++e) {
      const std::uint8_t* entry = base + 4 + 4 * std::size_t{e};
      if (get16(entry, 0) == previous) return signed8(entry, 2);
    }
    return 0;
  }
  const std::uint32_t n = get32(base, 0);
  // Narrow entries hold the current code in a single byte, so only the low 8 bits can be compared.
  // The table is shared by the glyphs and searched from its start.
  const std::uint32_t current = get16(glyph, kCode) & 0xFF;
  for (std::uint32_t e = 0; e < n; ++e) {
    const std::uint8_t* entry = base + 4 + 4 * std::size_t{e};
    if (get16(entry, 0) == previous && entry[3] == current) return signed8(entry, 2);
  }
  return 0;
}

std::int32_t FONT_advance(const void* font, const std::uint8_t* glyph) {
  // Wide records hold a signed 16-bit advance; in narrow ones it is a signed byte, at most 127.
  return wide(font) ? static_cast<std::int16_t>(get16(glyph, kWideAdvance)) : signed8(glyph, kAdvance);
}

std::int32_t FONT_drawString(void* font, float x, float y, const char* text) { return drawString(font, x, y, text); }

std::int32_t FONT_drawStringW(void* font, float x, float y, const std::uint16_t* text) {
  // Units are taken one by one: a surrogate pair is laid out as two characters.
  return drawString(font, x, y, text);
}

// Measures the box round the glyph rectangles, not the pen's travel, with the pen starting at 0,
// 0. Left and top can therefore be negative or above 0. Each output pointer may be null.
void FONT_measureStringW(const void* font, const std::uint16_t* text, float* left, float* top, float* width,
                         float* height) {
  float minX = 10000000.0f, minY = 10000000.0f, maxX = -10000000.0f, maxY = -10000000.0f;
  bool placed = false;
  if (font) {
    const float hscale = getFloat(font, kScaleX), vscale = getFloat(font, kScaleY);
    layOut(font, 0.0f, 0.0f, text, [&](const std::uint8_t* g, float drawX, float penY, std::int32_t) {
      // drawX already holds the kerning.
      const float l = drawX + static_cast<float>(signed8(g, kOffsetX)) * hscale;
      const float t = penY + static_cast<float>(signed8(g, kOffsetY)) * vscale;
      // With drawX 10, offset -1, width 8 and scale 2, the glyph spans 8 to 24.
      const float r = l + static_cast<float>(g[kWidth]) * hscale, b = t + static_cast<float>(g[kHeight]) * vscale;
      minX = std::min(minX, l);
      minY = std::min(minY, t);
      maxX = std::max(maxX, r);
      maxY = std::max(maxY, b);
      placed = true;
    });
  }
  // Without this, text that places no glyph would return the starting extremes, a width of
  // -20000000.
  if (!placed) minX = minY = maxX = maxY = 0.0f;
  if (left) *left = minX;
  if (top) *top = minY;
  if (width) *width = maxX - minX;
  if (height) *height = maxY - minY;
}

// --- Converted sheets ----------------------------------------------------------------------------

namespace {
constexpr std::uint32_t kConvertedPrefix = 16;  // the size word sits just before the shape
}

void FONT_setSheetType(std::uint8_t type) { g_sheetType = type; }

// Makes a single-level copy of the sheet in the wanted type, its height rounded up to a power of
// two. The caller owns the result and must return it through FONT_freeConvertedSheet, because the
// pointer lies inside the allocation.
void* FONT_convertshapetype(const void* sheet) {
  if (!sheet) return nullptr;
  std::uint8_t type = g_sheetType;
  if (!type) {
    const VEXL::Library* library = VEXL::GetLibrary();
    const VEXL::Display* display = library ? library->GetCurrentDisplay() : nullptr;
    type = display ? VEXL::TAR_getShapeType(display->GetBackBufferFormat()) : 0;
    if (!type) type = SHAPE_ARGB8888;
  }
  void* converted = SHAPE_converttype(sheet, type, 1, -1, -1);
  if (!converted) return nullptr;
  const auto* c = static_cast<const std::uint8_t*>(converted);
  const int height = static_cast<std::int16_t>(get16(c, 6));
  // Heights of 2 or less give 2, 100 gives 128, and 128 stays.
  int rounded = 2;
  while (rounded < height) rounded *= 2;
  // Rows of the converted type (an override type's, not the display's).
  const std::uint32_t rowBytes = static_cast<std::uint32_t>(SHAPE_getRowBytes(converted));
  const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(rounded);
  // Header, rows for the rounded height, and 4 bytes for the closing "CSHP" tag.
  const std::uint32_t shapeBytes = SHAPE_HEADER_SIZE + pixelBytes + 4;
  auto* block = static_cast<std::uint8_t*>(VEXL::Alloc(kConvertedPrefix + shapeBytes, "FONT_convertshapetype - Shape"));
  if (!block) {
    SHAPE_release(converted);
    return nullptr;
  }
  const std::uint32_t total = kConvertedPrefix + shapeBytes;
  // Clearing first leaves the rows added by the rounding zero, and also header bytes 1 to 3, which
  // nothing below writes.
  std::memset(block, 0, total);
  // The stored size includes the prefix, since FONT_freeConvertedSheet hands it to VEXL::Free as
  // the size of the whole block.
  std::memcpy(block + kConvertedPrefix - 4, &total, 4);
  std::uint8_t* shape = block + kConvertedPrefix;
  shape[0] = c[0] & 0x7F;
  std::memcpy(shape + 4, c + 4, 8);
  // Must follow the copy of header bytes 4 to 11, which brings in the unrounded height. It is
  // stored low byte first, as get16 reads it.
  shape[6] = static_cast<std::uint8_t>(rounded);
  shape[7] = static_cast<std::uint8_t>(rounded >> 8);
  // Only level 0 is copied, at the header: neither indirect data nor levels.
  const std::uint32_t flags = get32(c, 12) & ~(SHAPE_FLAG_INDIRECT | 0xF0000000u);
  std::memcpy(shape + 12, &flags, 4);
  const std::uint8_t* rows = SHAPE_pixelData(converted);
  // Copies only the rows the source has; the size uses the old height, not the rounded one.
  std::memcpy(shape + SHAPE_HEADER_SIZE, rows, std::size_t{rowBytes} * static_cast<std::size_t>(height));
  // The tag follows the rounded rows, not the last copied one.
  std::memcpy(shape + SHAPE_HEADER_SIZE + pixelBytes, "CSHP", 4);
  // Released only now, as `c` and `rows` point into it.
  SHAPE_release(converted);
  return shape;
}

void FONT_freeConvertedSheet(void* sheet) {
  if (!sheet) return;
  // Steps back over the prefix to the start of the allocation, so `sheet` must be a pointer from
  // FONT_convertshapetype.
  auto* block = static_cast<std::uint8_t*>(sheet) - kConvertedPrefix;
  std::uint32_t total;
  std::memcpy(&total, block + kConvertedPrefix - 4, 4);
  VEXL::Free(block, total);
}
