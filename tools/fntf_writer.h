// Writer of FNTF fonts (layout in src/gfx/font.h): glyph bitmaps packed into
// one sheet of type 0x79 (16 alpha steps) or 0x7B (256), white with the alpha
// ramp in a 32-bit palette, glyph records of 12 or 16 bytes and the kerning
// table in the form that goes with them. The result is checked with the
// library's own font check before it is returned.
//
// Two sources make fonts:
//
// The built-in 8 x 8 font (data-src/gfx/font8x8.txt): blocks of
//   code N [name]            then eight rows of eight pixels ('#' ink, '.' none)
// ('#' starts a comment line outside a block). Glyphs lie in cells of 8 x 13
// pixels, 16 to a row of the 128-pixel-wide sheet; an empty glyph has no
// rectangle; every glyph advances 8.
//
// The font list (data-src/gfx/fonts.txt): faces rendered with FreeType,
//   font NAME
//     face FILE              a TrueType face (absolute, or below the list's folder)
//     size PIXELS            the pixel size asked of the face
//     codes A-B C ...        the character codes, single or as ranges
//     records 12|16          glyph record size (and kerning form)
//     sheet 0x79|0x7B        sheet type
//     width PIXELS           sheet width (default 256)
//     filtering 0|1          1: the sheet is drawn bilinear (default 1)
//   end
// Advances and offsets come from the face's metrics, kerning from its
// kerning pairs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/png_io.h"

namespace tools {

struct FntfGlyph {
  std::uint16_t code = 0;
  int width = 0, height = 0;
  int advance = 0;
  int offsetX = 0, offsetY = 0;  // of the rectangle from the pen
  std::vector<std::uint8_t> alpha;  // width x height, 0-255
};

struct FntfKern {
  std::uint16_t previous = 0, current = 0;
  int amount = 0;
};

struct FntfSource {
  std::vector<FntfGlyph> glyphs;
  std::vector<FntfKern> kerning;
  bool wideRecords = false;
  std::uint8_t sheetType = 0x79;
  int ascent = 0, descent = 0;
  std::uint16_t field8 = 0;
  std::uint32_t filtering = 1;
  // Grid layout (cell sizes and columns, glyphs in code order), else packed
  // into rows of sheetWidth with the height rounded to a power of two.
  int cellWidth = 0, cellHeight = 0, columns = 0;
  int sheetWidth = 256;
};

struct FntfFaceSpec {
  std::string name;
  std::string face;
  int size = 0;
  std::vector<std::uint16_t> codes;
  bool wideRecords = false;
  std::uint8_t sheetType = 0x79;
  int sheetWidth = 256;
  std::uint32_t filtering = 1;
};

bool writeFntf(const FntfSource& source, std::vector<std::uint8_t>* out, std::string* error);

bool parseFont8x8(const std::string& text, const std::string& where, FntfSource* source, std::string* error);
// The built-in font from its source file.
bool buildFont8x8(const std::string& path, std::vector<std::uint8_t>* out, std::string* error);
// The C++ file that compiles the built-in font into the library.
std::string fntfCppSource(const std::vector<std::uint8_t>& font);

bool parseFontList(const std::string& text, const std::string& where, std::vector<FntfFaceSpec>* fonts,
                   std::string* error);
// Renders a face with FreeType into a source.
bool renderFace(const FntfFaceSpec& spec, FntfSource* source, std::string* error);
// The named font of a font list file.
bool buildListedFont(const std::string& listPath, const std::string& name, std::vector<std::uint8_t>* out,
                     std::string* error);
// The bytes of the TrueType face the named font of a font list is rendered from.
bool readListedFace(const std::string& listPath, const std::string& name, std::vector<std::uint8_t>* out,
                    std::string* error);

// A picture of the sheet (white glyphs on black, alpha as brightness).
bool fntfSheetImage(const std::vector<std::uint8_t>& font, RgbaImage* image, std::string* error);
// A readable listing of the header, glyphs and kerning.
bool fntfDump(const std::vector<std::uint8_t>& font, std::string* text, std::string* error);

}  // namespace tools
