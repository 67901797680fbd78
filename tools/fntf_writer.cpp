#include "tools/fntf_writer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <type_traits>

#include "gfx/font.h"
#include "gfx/pixelconv.h"
#include "gfx/shape.h"
#include "tools/byte_out.h"
#include "tools/cpp_bytes.h"
#include "tools/fileutil.h"

namespace tools {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t get16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t get32(const Bytes& b, std::size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }
void set16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
  set16(b, at, v);
  set16(b, at + 2, v >> 16);
}
void setF(Bytes& b, std::size_t at, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  set32(b, at, v);
}
std::int8_t clamp8(int v) { return static_cast<std::int8_t>(std::clamp(v, -128, 127)); }

struct Placed {
  int x = 0, y = 0;
};

// Places the glyphs on the sheet: the grid, or rows of packed rectangles.
bool place(const FntfSource& s, std::vector<Placed>* at, int* width, int* height, std::string* error) {
  at->assign(s.glyphs.size(), {});
  if (s.columns > 0) {
    *width = s.cellWidth * s.columns;
    const int rows = static_cast<int>((s.glyphs.size() + s.columns - 1) / s.columns);
    *height = s.cellHeight * rows;
    for (std::size_t i = 0; i < s.glyphs.size(); ++i) {
      const FntfGlyph& g = s.glyphs[i];
      if (g.width > s.cellWidth || g.height > s.cellHeight) {
        *error = "glyph " + std::to_string(g.code) + " does not fit its cell";
        return false;
      }
      if (g.width && g.height) (*at)[i] = {static_cast<int>(i % s.columns) * s.cellWidth,
                                           static_cast<int>(i / s.columns) * s.cellHeight};
    }
    return true;
  }
  *width = s.sheetWidth;
  int x = 1, y = 1, row = 0;
  for (std::size_t i = 0; i < s.glyphs.size(); ++i) {
    const FntfGlyph& g = s.glyphs[i];
    if (!g.width || !g.height) continue;
    if (g.width + 2 > *width) {
      *error = "glyph " + std::to_string(g.code) + " is wider than the sheet";
      return false;
    }
    if (x + g.width + 1 > *width) {
      x = 1;
      y += row + 1;
      row = 0;
    }
    (*at)[i] = {x, y};
    x += g.width + 1;
    row = std::max(row, g.height);
  }
  *height = 2;
  while (*height < y + row + 1) *height *= 2;
  return true;
}

}  // namespace

bool writeFntf(const FntfSource& source, Bytes* out, std::string* error) {
  FntfSource s = source;
  std::stable_sort(s.glyphs.begin(), s.glyphs.end(), [](const FntfGlyph& a, const FntfGlyph& b) { return a.code < b.code; });
  for (std::size_t i = 1; i < s.glyphs.size(); ++i)
    if (s.glyphs[i].code == s.glyphs[i - 1].code) {
      *error = "code " + std::to_string(s.glyphs[i].code) + " twice";
      return false;
    }
  if (s.glyphs.size() > 0xFFFF || (s.sheetType != SHAPE_P4 && s.sheetType != SHAPE_P8)) {
    *error = "too many glyphs or a sheet type other than 0x79 and 0x7B";
    return false;
  }
  std::vector<Placed> at;
  int width = 0, height = 0;
  if (!place(s, &at, &width, &height, error)) return false;
  if (width > 32767 || height > 32767) {
    *error = "the sheet is too large";
    return false;
  }

  // Kerning entries of each glyph, in glyph order.
  std::map<std::uint16_t, std::vector<FntfKern>> kerns;
  const auto present = [&](std::uint16_t code) {
    return std::binary_search(s.glyphs.begin(), s.glyphs.end(), code,
                              [](const auto& a, const auto& b) {
                                if constexpr (std::is_same_v<std::decay_t<decltype(a)>, FntfGlyph>)
                                  return a.code < b;
                                else
                                  return a < b.code;
                              });
  };
  for (const FntfKern& k : s.kerning)
    if (k.amount && present(k.current) && present(k.previous)) kerns[k.current].push_back(k);

  const std::uint32_t record = s.wideRecords ? 16 : 12;
  Bytes b(FONT::kHeaderSize, 0);
  std::memcpy(b.data(), "FNTF", 4);
  set16(b, FONT::kField8, s.field8);
  set16(b, FONT::kGlyphCount, static_cast<std::uint32_t>(s.glyphs.size()));
  set32(b, FONT::kFlags, s.wideRecords ? FONT::kWideRecords : 0);
  b[FONT::kAscent] = static_cast<std::uint8_t>(std::clamp(s.ascent, 0, 255));
  b[FONT::kDescent] = static_cast<std::uint8_t>(std::clamp(s.descent, 0, 255));
  set32(b, FONT::kColour, 0xFFFFFFFFu);
  setF(b, FONT::kReciprocalW, 1.0f);
  setF(b, FONT::kScaleX, 1.0f);
  setF(b, FONT::kScaleY, 1.0f);
  set32(b, FONT::kFiltering, s.filtering);
  set32(b, FONT::kGlyphTable, static_cast<std::uint32_t>(b.size()));
  std::uint32_t nextEntry = 0;
  for (std::size_t i = 0; i < s.glyphs.size(); ++i) {
    const FntfGlyph& g = s.glyphs[i];
    const std::size_t r = b.size();
    b.resize(r + record, 0);
    set16(b, r + FONT::kCode, g.code);
    b[r + FONT::kWidth] = static_cast<std::uint8_t>(g.width);
    b[r + FONT::kHeight] = static_cast<std::uint8_t>(g.height);
    set16(b, r + FONT::kSheetX, static_cast<std::uint32_t>(at[i].x));
    set16(b, r + FONT::kSheetY, static_cast<std::uint32_t>(at[i].y));
    b[r + FONT::kOffsetX] = static_cast<std::uint8_t>(clamp8(g.offsetX));
    b[r + FONT::kOffsetY] = static_cast<std::uint8_t>(clamp8(g.offsetY));
    const auto k = kerns.find(g.code);
    const std::uint32_t n = k == kerns.end() ? 0 : static_cast<std::uint32_t>(std::min<std::size_t>(k->second.size(), 255));
    b[r + FONT::kKerningCount] = static_cast<std::uint8_t>(n);
    if (s.wideRecords) {
      set16(b, r + FONT::kKerningFirst, nextEntry);
      set16(b, r + FONT::kWideAdvance, static_cast<std::uint32_t>(static_cast<std::int16_t>(g.advance)));
      nextEntry += n;
    } else {
      b[r + FONT::kAdvance] = static_cast<std::uint8_t>(clamp8(g.advance));
    }
  }
  if (!kerns.empty()) {
    while (b.size() % 4) b.push_back(0);
    set32(b, FONT::kKerningTable, static_cast<std::uint32_t>(b.size()));
    std::uint32_t count = 0;
    for (const auto& [code, list] : kerns) count += static_cast<std::uint32_t>(std::min<std::size_t>(list.size(), 255));
    put32(b, s.wideRecords ? 0 : count);
    for (const FntfGlyph& g : s.glyphs) {
      const auto k = kerns.find(g.code);
      if (k == kerns.end()) continue;
      for (std::size_t e = 0; e < std::min<std::size_t>(k->second.size(), 255); ++e) {
        put16(b, k->second[e].previous);
        b.push_back(static_cast<std::uint8_t>(clamp8(k->second[e].amount)));
        b.push_back(s.wideRecords ? 0 : static_cast<std::uint8_t>(g.code & 0xFF));
      }
    }
  }

  // The sheet: white, the alpha ramp in the palette.
  while (b.size() % 16) b.push_back(0);
  set32(b, FONT::kSheet, static_cast<std::uint32_t>(b.size()));
  const int bits = s.sheetType == SHAPE_P4 ? 4 : 8;
  const std::uint64_t sheetBytes = SHAPE_computeSize(width, height, bits, 32, 0, 0, 64);
  if (!sheetBytes) {
    *error = "the sheet cannot be built";
    return false;
  }
  const std::size_t sheetAt = b.size();
  b.resize(sheetAt + sheetBytes, 0);
  void* sheet = SHAPE_build(b.data() + sheetAt, width, height, bits, 32, 0, 0, 64);
  auto* palette = static_cast<std::uint8_t*>(SHAPE_findPalette(sheet));
  if (!sheet || !palette) {
    *error = "the sheet cannot be built";
    return false;
  }
  const int levels = 1 << bits;
  const int step = 255 / (levels - 1);
  std::uint8_t* entries = SHAPE_pixelData(palette);
  for (int i = 0; i < levels; ++i) {
    const std::uint32_t argb = static_cast<std::uint32_t>(i * step) << 24 | 0xFFFFFF;
    std::memcpy(entries + 4 * i, &argb, 4);
  }
  for (std::size_t i = 0; i < s.glyphs.size(); ++i) {
    const FntfGlyph& g = s.glyphs[i];
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x) {
        const int a = g.alpha[static_cast<std::size_t>(y) * g.width + x];
        SHAPE_setPixel(sheet, at[i].x + x, at[i].y + y, 0, static_cast<std::uint32_t>((a * (levels - 1) + 127) / 255));
      }
  }
  set32(b, FONT::kSize, static_cast<std::uint32_t>(b.size()));
  char why[240];
  if (!FONT_validate(b.data(), b.size(), why, sizeof why)) {
    *error = std::string("the font fails its check: ") + why;
    return false;
  }
  *out = std::move(b);
  return true;
}

// --- The built-in font ---------------------------------------------------------------------------

bool parseFont8x8(const std::string& text, const std::string& where, FntfSource* source, std::string* error) {
  FntfSource s;
  s.sheetType = SHAPE_P4;
  s.ascent = 7;
  s.descent = 1;
  s.field8 = 0x160;
  s.filtering = 0;
  s.cellWidth = 8;
  s.cellHeight = 13;
  s.columns = 16;
  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  const auto fail = [&](std::size_t number, const std::string& what) {
    *error = where + ":" + std::to_string(number + 1) + ": " + what;
    return false;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty() || line[0] == '#') continue;
    unsigned code = 0;
    if (std::sscanf(line.c_str(), "code %u", &code) != 1 || code > 0xFFFF) return fail(i, "expected: code N [name]");
    if (i + 8 >= lines.size()) return fail(i, "a glyph needs eight rows");
    FntfGlyph g;
    g.code = static_cast<std::uint16_t>(code);
    g.advance = 8;
    std::vector<std::uint8_t> alpha(64, 0);
    bool ink = false;
    for (int r = 0; r < 8; ++r) {
      const std::string& row = lines[i + 1 + r];
      if (row.size() != 8 || row.find_first_not_of("#.") != std::string::npos)
        return fail(i + 1 + r, "a row is eight of '#' and '.'");
      for (int c = 0; c < 8; ++c)
        if (row[c] == '#') {
          alpha[r * 8 + c] = 255;
          ink = true;
        }
    }
    if (ink) {
      g.width = g.height = 8;
      g.alpha = alpha;
    }
    s.glyphs.push_back(g);
    i += 8;
  }
  *source = std::move(s);
  return true;
}

bool buildFont8x8(const std::string& path, Bytes* out, std::string* error) {
  Bytes text;
  if (!readFile(path, &text, error)) return false;
  FntfSource s;
  if (!parseFont8x8(std::string(text.begin(), text.end()), path, &s, error)) return false;
  return writeFntf(s, out, error);
}

std::string fntfCppSource(const Bytes& font) {
  return cppByteArraySource(
      "// The built-in 8 x 8 font, written by \"kova-data fntf make8x8\" from data-src/gfx/font8x8.txt.\n"
      "// Do not edit: the graphics tests write it again and compare.\n",
      "gfx/font.h", "FONT_defaultFontData", "FONT_defaultFontSize", font);
}

// --- Faces ----------------------------------------------------------------------------------

bool parseFontList(const std::string& text, const std::string& where, std::vector<FntfFaceSpec>* fonts,
                   std::string* error) {
  std::vector<FntfFaceSpec> list;
  bool open = false;
  const bool ok = forEachStatement(
      text, where, error,
      [&](const std::vector<std::string>& w, const std::string&, int, const StatementFail& fail) {
        if (!open) {
          if (w[0] != "font" || w.size() != 2) return fail("expected: font NAME");
          list.push_back({});
          list.back().name = w[1];
          open = true;
          return true;
        }
        FntfFaceSpec& f = list.back();
        const auto number = [&](const std::string& t, long* v) {
          char* end = nullptr;
          *v = std::strtol(t.c_str(), &end, 0);
          return end && *end == 0;
        };
        long v = 0;
        if (w[0] == "end" && w.size() == 1) {
          if (f.face.empty() || f.size <= 0 || f.codes.empty()) return fail("a font needs a face, a size and codes");
          open = false;
        } else if (w[0] == "face" && w.size() == 2) {
          f.face = w[1];
        } else if (w[0] == "size" && w.size() == 2 && number(w[1], &v) && v > 0 && v < 128) {
          f.size = static_cast<int>(v);
        } else if (w[0] == "records" && w.size() == 2 && (w[1] == "12" || w[1] == "16")) {
          f.wideRecords = w[1] == "16";
        } else if (w[0] == "sheet" && w.size() == 2 && (w[1] == "0x79" || w[1] == "0x7B" || w[1] == "0x7b")) {
          f.sheetType = w[1] == "0x79" ? SHAPE_P4 : SHAPE_P8;
        } else if (w[0] == "width" && w.size() == 2 && number(w[1], &v) && v >= 16 && v <= 4096) {
          f.sheetWidth = static_cast<int>(v);
        } else if (w[0] == "filtering" && w.size() == 2 && (w[1] == "0" || w[1] == "1")) {
          f.filtering = w[1] == "1" ? 1 : 0;
        } else if (w[0] == "codes" && w.size() >= 2) {
          for (std::size_t i = 1; i < w.size(); ++i) {
            long a = 0, b = 0;
            const std::size_t dash = w[i].find('-');
            if (!number(w[i].substr(0, dash), &a) ||
                !number(dash == std::string::npos ? w[i] : w[i].substr(dash + 1), &b) || a < 1 || b < a || b > 0xFFFF)
              return fail("expected codes as N or A-B");
            for (long c = a; c <= b; ++c) f.codes.push_back(static_cast<std::uint16_t>(c));
          }
        } else {
          return fail("unknown font statement " + w[0]);
        }
        return true;
      });
  if (!ok) return false;
  if (open) {
    *error = where + ": font " + list.back().name + " has no end";
    return false;
  }
  *fonts = std::move(list);
  return true;
}

bool renderFace(const FntfFaceSpec& spec, FntfSource* source, std::string* error) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library)) {
    *error = "FreeType does not start";
    return false;
  }
  FT_Face face = nullptr;
  bool ok = false;
  do {
    if (FT_New_Face(library, spec.face.c_str(), 0, &face)) {
      *error = "cannot open the face " + spec.face;
      break;
    }
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(spec.size))) {
      *error = "the face has no size " + std::to_string(spec.size);
      break;
    }
    FntfSource s;
    s.wideRecords = spec.wideRecords;
    s.sheetType = spec.sheetType;
    s.sheetWidth = spec.sheetWidth;
    s.filtering = spec.filtering;
    s.ascent = static_cast<int>(face->size->metrics.ascender >> 6);
    s.descent = static_cast<int>(-face->size->metrics.descender >> 6);
    std::vector<FT_UInt> indices;
    ok = true;
    for (std::uint16_t code : spec.codes) {
      const FT_UInt index = FT_Get_Char_Index(face, code);
      if (!index) continue;
      if (FT_Load_Glyph(face, index, FT_LOAD_RENDER)) {
        *error = "code " + std::to_string(code) + " does not render";
        ok = false;
        break;
      }
      const FT_GlyphSlot slot = face->glyph;
      const FT_Bitmap& bitmap = slot->bitmap;
      if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows && bitmap.width) {
        *error = "code " + std::to_string(code) + " renders in an unexpected mode";
        ok = false;
        break;
      }
      FntfGlyph g;
      g.code = code;
      g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
      if (bitmap.rows && bitmap.width) {
        if (bitmap.width > 255 || bitmap.rows > 255) {
          *error = "code " + std::to_string(code) + " is larger than a glyph record holds";
          ok = false;
          break;
        }
        g.width = static_cast<int>(bitmap.width);
        g.height = static_cast<int>(bitmap.rows);
        g.offsetX = slot->bitmap_left;
        g.offsetY = s.ascent - slot->bitmap_top;
        g.alpha.resize(static_cast<std::size_t>(g.width) * g.height);
        for (int y = 0; y < g.height; ++y)
          std::memcpy(&g.alpha[static_cast<std::size_t>(y) * g.width], bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch,
                      static_cast<std::size_t>(g.width));
      }
      s.glyphs.push_back(g);
      indices.push_back(index);
    }
    if (!ok) break;
    if (FT_HAS_KERNING(face)) {
      for (std::size_t a = 0; a < s.glyphs.size(); ++a)
        for (std::size_t b = 0; b < s.glyphs.size(); ++b) {
          FT_Vector delta{};
          if (FT_Get_Kerning(face, indices[a], indices[b], FT_KERNING_DEFAULT, &delta) || !delta.x) continue;
          const int amount = static_cast<int>(delta.x >= 0 ? (delta.x + 32) >> 6 : -((-delta.x + 32) >> 6));
          if (amount) s.kerning.push_back({s.glyphs[a].code, s.glyphs[b].code, amount});
        }
    }
    *source = std::move(s);
  } while (false);
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return ok;
}

namespace {

// The named font of a list file, its face path made absolute.
bool findListedFont(const std::string& listPath, const std::string& name, FntfFaceSpec* out, std::string* error) {
  Bytes text;
  if (!readFile(listPath, &text, error)) return false;
  std::vector<FntfFaceSpec> fonts;
  if (!parseFontList(std::string(text.begin(), text.end()), listPath, &fonts, error)) return false;
  for (FntfFaceSpec& f : fonts) {
    if (f.name != name) continue;
    if (!f.face.empty() && f.face[0] != '/') {
      const std::size_t slash = listPath.rfind('/');
      f.face = (slash == std::string::npos ? std::string(".") : listPath.substr(0, slash)) + "/" + f.face;
    }
    *out = f;
    return true;
  }
  *error = listPath + ": no font " + name;
  return false;
}

}  // namespace

bool buildListedFont(const std::string& listPath, const std::string& name, Bytes* out, std::string* error) {
  FntfFaceSpec f;
  if (!findListedFont(listPath, name, &f, error)) return false;
  FntfSource s;
  if (!renderFace(f, &s, error)) return false;
  if (!writeFntf(s, out, error)) {
    *error = "font " + name + ": " + *error;
    return false;
  }
  return true;
}

bool readListedFace(const std::string& listPath, const std::string& name, Bytes* out, std::string* error) {
  FntfFaceSpec f;
  return findListedFont(listPath, name, &f, error) && readFile(f.face, out, error);
}

// --- Reading written fonts ------------------------------------------------------------------

bool fntfSheetImage(const Bytes& font, RgbaImage* image, std::string* error) {
  char why[240];
  if (!FONT_validate(font.data(), font.size(), why, sizeof why)) {
    *error = why;
    return false;
  }
  const std::uint8_t* sheet = font.data() + get32(font, FONT::kSheet);
  const int width = static_cast<std::int16_t>(sheet[4] | sheet[5] << 8);
  const int height = static_cast<std::int16_t>(sheet[6] | sheet[7] << 8);
  std::uint32_t palette[256];
  SHAPE_getPaletteArgb(sheet, palette);
  image->resize(width, height);
  const bool indexed = SHAPE_bitsOfKind(sheet[0]) <= 8;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = SHAPE_getPixel(sheet, x, y, 0);
      const std::uint32_t a = indexed ? palette[v & 0xFF] >> 24 : v >> 24;
      std::uint8_t* p = &image->pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(a);
      p[3] = 255;
    }
  return true;
}

bool fntfDump(const Bytes& font, std::string* text, std::string* error) {
  char why[240];
  if (!FONT_validate(font.data(), font.size(), why, sizeof why)) {
    *error = why;
    return false;
  }
  const bool wide = get32(font, FONT::kFlags) & FONT::kWideRecords;
  const std::uint32_t count = get16(font, FONT::kGlyphCount), record = wide ? 16 : 12;
  const std::uint8_t* sheet = font.data() + get32(font, FONT::kSheet);
  char line[200];
  std::snprintf(line, sizeof line,
                "FNTF %zu bytes, %u glyphs of %u bytes, line %u + %u, sheet 0x%02X %d x %d, kerning %s\n", font.size(),
                count, record, font[FONT::kAscent], font[FONT::kDescent], sheet[0],
                static_cast<std::int16_t>(sheet[4] | sheet[5] << 8), static_cast<std::int16_t>(sheet[6] | sheet[7] << 8),
                get32(font, FONT::kKerningTable) ? "yes" : "no");
  *text = line;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* g = font.data() + get32(font, FONT::kGlyphTable) + std::size_t{i} * record;
    const int advance = FONT_advance(font.data(), g);
    std::snprintf(line, sizeof line, "%5u  %3u x %-3u at %4u,%-4u  advance %4d  offset %4d,%-4d  kerning %u\n",
                  g[0] | g[1] << 8, g[2], g[3], g[4] | g[5] << 8, g[6] | g[7] << 8, advance,
                  static_cast<std::int8_t>(g[9]), static_cast<std::int8_t>(g[10]), g[11]);
    *text += line;
  }
  return true;
}

}  // namespace tools
