// FNTF bitmap fonts: one block holding a header, glyph records sorted by
// character code, an optional kerning table and one FSH shape (the sheet)
// with every glyph as a rectangle of it.
//
// The layout code places 8-bit and 16-bit strings (glyph look-up with case
// folding and a fallback glyph, kerning, newlines, scaling) and hands each
// placed glyph to a table of five operations that a renderer installs
// (FONT_setOps); the library's own renderer (FONT_rendererOps) builds one
// textured quad per glyph and draws them with one indexed call.
//
// Fonts come from disk: FONT_load checks a font before anything reads it and
// refuses a bad one. The library also holds a built-in 8 x 8 font
// (FONT_initDefault).
//
// Block layout (offsets from the start; little-endian):
//   0 "FNTF", 4 block size, 8 (not read), 10 glyph count, 12 flags (0x40000:
//   16-byte glyph records), 18 ascent, 19 descent, 20 glyph table, 24 kerning
//   table (0: none), 28 sheet; from 32 on the run-time fields: 32 colour, 40
//   z, 44 reciprocal w, 48/52 texel offsets, 56/60 scales, 72 filtering (1
//   bilinear), 76 depth mode, 108 the renderer's record of the loaded font
//   (an index + 1 into its table), 120/124 1 / sheet height and width.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace FONT {
constexpr std::uint32_t kHeaderSize = 128;
constexpr std::uint32_t kWideRecords = 0x40000;
enum Offset : std::uint32_t {
  kMagic = 0,
  kSize = 4,
  kField8 = 8,
  kGlyphCount = 10,
  kFlags = 12,
  kAscent = 18,
  kDescent = 19,
  kGlyphTable = 20,
  kKerningTable = 24,
  kSheet = 28,
  kColour = 32,
  kZ = 40,
  kReciprocalW = 44,
  kTexelU = 48,
  kTexelV = 52,
  kScaleX = 56,
  kScaleY = 60,
  kFiltering = 72,
  kDepthMode = 76,
  kLoadedRecord = 108,
  kTextureRecord = 112,
  kConvertedSheet = 116,
  kInverseHeight = 120,
  kInverseWidth = 124,
};
// Glyph record fields.
enum GlyphOffset : std::uint32_t {
  kCode = 0,
  kWidth = 2,
  kHeight = 3,
  kSheetX = 4,
  kSheetY = 6,
  kAdvance = 8,
  kOffsetX = 9,
  kOffsetY = 10,
  kKerningCount = 11,
  kKerningFirst = 12,
  kWideAdvance = 14,
};
}  // namespace FONT

// The five operations of a renderer; any may be null.
struct FONT_Ops {
  void (*drawGlyph)(void* font, const std::uint8_t* glyph, float x, float y);
  void (*begin)(void* font);
  std::int32_t (*end)(void* font);
  void (*load)(void* font);
  void (*release)(void* font);
};

// A glyph placed at a pen position, for the renderer's batch form.
struct FONT_PlacedGlyph {
  const std::uint8_t* glyph;
  float x, y;
};

// Installs the table (null: the empty table the library starts with).
void FONT_setOps(const FONT_Ops* ops);
const FONT_Ops* FONT_getOps();
// The library's renderer.
const FONT_Ops* FONT_rendererOps();
// The renderer's batch form of drawing glyphs: the quads of the entries in
// order, laid out as glyph by glyph (between the renderer's begin and end).
void FONT_rendererDrawGlyphs(void* font, const FONT_PlacedGlyph* entries, std::uint32_t count);

// Checks a font of `size` bytes: the header's offsets and sizes, glyph count
// x record size, kerning entries inside their table, glyph rectangles inside
// the sheet, and the sheet itself. False with a message naming the fault.
bool FONT_validate(const void* font, std::size_t size, char* message = nullptr, std::size_t messageSize = 0);
// Checks the font against the `size` bytes at hand, then runs the
// renderer's load. Null, with the reason reported, for a bad font; the font
// otherwise.
void* FONT_load(void* font, std::size_t size);
// The same for a font the program made itself, checked against its own size
// field.
void* FONT_load(void* font);
void FONT_release(void* font);

// The built-in font, loaded once (its release is an exit handler).
void* FONT_initDefault();
void FONT_shutdownDefault();
// The built-in font's block (not loaded) and its size.
std::uint8_t* FONT_defaultFontData();
std::size_t FONT_defaultFontSize();

// Lays the text out from pen (x, y) and draws each glyph through the
// renderer; the renderer's end result, or 0.
std::int32_t FONT_drawString(void* font, float x, float y, const char* text);
std::int32_t FONT_drawStringW(void* font, float x, float y, const std::uint16_t* text);
// Left, top, width and height of the union of the glyph rectangles (all 0
// when no glyph is placed); any output may be null.
void FONT_measureStringW(const void* font, const std::uint16_t* text, float* left, float* top, float* width,
                         float* height);
// The glyph record of a code (direct index, else binary search), or null.
const std::uint8_t* FONT_findGlyph(const void* font, std::uint32_t code);
// The kerning amount for the previous code before the glyph (0 when none).
std::int32_t FONT_kerning(const void* font, const std::uint8_t* glyph, std::uint32_t previous);
// The glyph's advance in pixels.
std::int32_t FONT_advance(const void* font, const std::uint8_t* glyph);

// A new sheet in the display's preferred type (or the type set with
// FONT_setSheetType) with a power-of-two height; free it with
// FONT_freeConvertedSheet. Null when the sheet cannot be converted.
void* FONT_convertshapetype(const void* sheet);
void FONT_freeConvertedSheet(void* sheet);
// The type converted sheets take (0: the display's back-buffer type).
void FONT_setSheetType(std::uint8_t type);
