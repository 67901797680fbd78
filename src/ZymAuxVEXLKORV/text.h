// Text textures: an edit text's whole text laid out with the outline-font
// engine (FreeType) and rasterised once into a texture that is drawn as one
// quad until the text changes. The match overlays call the layout and the
// quad drawing directly.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GUI {
struct Font;
}

constexpr int ZYMAUX_TEXT_RECORDS = 256;
constexpr int ZYMAUX_DEFERRED_LISTS = 3;
constexpr int ZYMAUX_DEFERRED_CAPACITY = 512;
constexpr int ZYMAUX_MAX_FONTS = 16;
// Work budget of the font engine.
constexpr std::uint32_t ZYMAUX_FONT_ENGINE_BUDGET = 0x8000;

// One text picture.
struct ZymTextTexture {
  std::int32_t inUse;
  void* texture;  // a 16-bit image, four bits a channel
  float x0, y0, x1, y1;  // the drawn quad, whole pixels
  float usedWidth, usedHeight;  // of the text in the texture
  float textureWidth, textureHeight;  // powers of two
  float firstBaseline;
  std::int32_t alignment;
  std::int32_t fontSize;
};

// A 16-bit unit as UTF-8 in out (room for 3 bytes); the number of bytes.
std::size_t ZYMAUX_utf8(std::uint32_t unit, char* out);

// The side of a texture for n pixels: the next power of two, at least 2.
std::uint32_t ZYMAUX_powerOfTwo(std::int32_t n);

// Starts the font engine with the registry's fonts and reads their family
// names into it; false (and no font) when the engine cannot start.
bool ZYMAUX_startText(GUI::Font& registry);
void ZYMAUX_stopText();
std::int32_t ZYMAUX_fontCount();
// Replaces the names a font is found by.
void ZYMAUX_setFontNames(std::int32_t font, const char* english, const char* japanese);
// The font matching the name (English or Japanese family); 0 when none does,
// -1 when no font is open.
std::int32_t ZYMAUX_findFont(const char* name);

// Lays out a UTF-16 text (NUL-ended) of font at size pixels into an 8-bit
// coverage buffer (width x height, may be null to measure only) and returns
// the number of lines. Lines end at CR LF, CR or LF; with wrap set, at the
// space before a word that would pass maxWidth - 2 x margin. The first
// firstLine lines (the edit text's scroll) are counted, not drawn. A line starts at
// margin + xOffset + its alignment offset (0 left, 1 right, 2 centre; never
// negative).
std::int32_t ZYMAUX_layoutText(std::int32_t font, const std::uint16_t* text, float size, std::int32_t width,
                               std::int32_t height, std::uint8_t* buffer, float* usedWidth, float* usedHeight,
                               float* firstBaseline, std::int32_t margin, std::int32_t xOffset,
                               std::int32_t yOffset, std::int32_t wrap, std::int32_t maxWidth,
                               std::int32_t alignment, std::int32_t firstLine);
// Where each drawn line started (x of the pen), for tests; cleared by every
// layout.
std::int32_t ZYMAUX_lastLineStarts(std::int32_t* out, std::int32_t capacity);

// The host slots 15, 16 and 17 (request: a ZymTextRequest) and the overlay's
// drawing of the same quad with additive blending.
void* ZYMAUX_makeTextTexture(const void* request, std::int32_t* lines);
void ZYMAUX_releaseTextTexture(void* record);
void ZYMAUX_drawTextTexture(void* record);
void ZYMAUX_drawTextTextureAdditive(void* record);
// Destroys the textures released three steps ago; once per rendered menu frame.
void ZYMAUX_deferredFreeStep();
std::int32_t ZYMAUX_textRecordsInUse();
std::int32_t ZYMAUX_deferredTextures();
// The current deferred list and the number of textures made so far.
std::int32_t ZYMAUX_texturesMade();
// Releases every record, flushes the deferred lists and stops the engine.
void ZYMAUX_shutdownText();

// The scene's text picture (SgrTextRenderer of scene/core/sgr_text.h, which
// System::bootstrap installs): one line of the text at (x, y) of an 8-bit
// picture, each pixel the glyphs' coverage (0-255, kept where larger), the
// first line's top at y; the rendered width is the pen's advance, the height
// the face's line height. Font numbers beyond the open fonts use font 0;
// nothing is drawn (0 x 0) while no font is open.
void ZYMAUX_renderSceneText(std::int32_t font, const std::uint16_t* text, std::int32_t size, std::int32_t style,
                            std::int32_t x, std::int32_t y, std::uint8_t* pixels, std::int32_t width,
                            std::int32_t height, std::int32_t pitch, std::int32_t* renderedWidth,
                            std::int32_t* renderedHeight);

// The scene's own faces (SgrFontAdd / SgrFontRemove of scene/core/sgr_text.h):
// the image is registered in the font registry and opened in the running
// engine after its fonts; the font number, or -1 (nothing registered) when
// the engine does not run, is full or cannot open the face. A removed face
// is closed and its registry slot emptied (the caller may free the image
// then); the numbers of the last faces closed are given out again.
std::int32_t ZYMAUX_addSceneFont(const void* image, std::uint32_t size);
void ZYMAUX_removeSceneFont(std::int32_t font);

// A 16-bit (4444) text into a caller's pixel buffer of width x height
// pixels (pitch in pixels): colour as 0xAARRGGBB, the rendered size out.
// The number of lines.
std::int32_t ZYMINTEGRATION_renderTextToBuffer(std::int32_t font, const char* text, float size,
                                               std::int32_t width, std::int32_t height, std::uint16_t* pixels,
                                               std::int32_t pitch, std::uint32_t colour, std::int32_t* renderedWidth,
                                               std::int32_t* renderedHeight);
