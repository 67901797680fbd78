/*
 * Turns strings into pictures: opens the registered font images with FreeType, breaks text into
 * lines, renders glyph coverage and makes a 4444 texture of it for drawing. ZYMAUX_startText must
 * run first, as it fills the table of open fonts that the layout and lookup functions use. A text
 * request passes through ZYMAUX_findFont, ZYMAUX_layoutText and a texture record, which the draw
 * calls read. A released texture waits in a ring of lists that ZYMAUX_deferredFreeStep empties one
 * at a time. ZYMAUX_shutdownText takes everything down, the font heap last. Two further functions
 * render straight into a caller's buffer.
 */
#include "ZymAuxVEXLKORV/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ZymAuxVEXLKORV/fonts.h"
#include "db/utf8.h"
#include "gfx/shape.h"
#include "platform/memory.h"
#include <cstdio>
#include "scene/core/sgr.h"
#include "zym/draw.h"
#include "zym/host.h"

namespace {

// A null face marks an empty record. One can lie below g_fontCount after a scene font in the
// middle is removed, so users of a font number must still test the face.
struct OpenFont {
  FT_Face face = nullptr;
  std::int32_t slot = -1;  // the registry slot the face was opened from
  char english[GUI::Font::kNameBytes] = {};
  char japanese[GUI::Font::kNameBytes] = {};
};

FT_Library g_library = nullptr;
// FreeType keeps a pointer to this record for as long as the library lives, so it cannot be a
// local of the start function.
FT_MemoryRec_ g_memory{};
// Indexed by font number, which is not the registry slot: with slot 0 empty and an image in slot
// 1, that image becomes font 0.
OpenFont g_fonts[ZYMAUX_MAX_FONTS];
std::int32_t g_fontCount = 0;
// The registry slot of each font number the scene added (-1: none).
static_assert(ZYMAUX_MAX_FONTS == 16, "one -1 a font number below");
std::int32_t g_sceneSlots[ZYMAUX_MAX_FONTS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

ZymTextTexture* g_records = nullptr;  // 256, in low memory (the player keeps 32-bit handles)
std::int32_t g_inUse = 0;
// Textures released during the current step go to g_deferred[g_currentList]; the list is destroyed
// when the ring comes round to it again.
void* g_deferred[ZYMAUX_DEFERRED_LISTS][ZYMAUX_DEFERRED_CAPACITY];
std::int32_t g_deferredCount[ZYMAUX_DEFERRED_LISTS] = {};
std::int32_t g_currentList = 0;
std::int32_t g_made = 0;
bool g_saidNoFont = false, g_saidFull = false, g_saidDeferredFull = false;
// The x position of each line placed by the latest layout call, cleared at the start of the next
// one.
std::vector<std::int32_t> g_lineStarts;

void* ftAlloc(FT_Memory, long size) { return FONTHEAP_alloc(static_cast<std::size_t>(size)); }
void ftFree(FT_Memory, void* block) { FONTHEAP_free(block); }
// On failure the old block is still valid, which FreeType relies on when a reallocation returns
// null.
void* ftRealloc(FT_Memory, long current, long size, void* block) {
  return FONTHEAP_realloc(block, static_cast<std::size_t>(current), static_cast<std::size_t>(size));
}

void sayOnce(bool* said, const char* message) {
  if (*said) return;
  *said = true;
  zym::hostPrint("%s", message);
}

// The name table's records of platform 3, encoding 1 (Unicode BMP, UTF-16BE).
constexpr FT_UShort kNamePlatformWide = 3;
constexpr FT_UShort kNameEncodingBmp = 1;

// A family name from the name table (platform 3, Unicode BMP) as UTF-8; empty
// when the face has none for the language.
void readFamilyName(FT_Face face, FT_UShort language, char* out, std::size_t capacity) {
  out[0] = '\0';
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name;
    if (FT_Get_Sfnt_Name(face, i, &name) != 0) continue;
    if (name.platform_id != kNamePlatformWide || name.encoding_id != kNameEncodingBmp ||
        name.name_id != TT_NAME_ID_FONT_FAMILY || name.language_id != language)
      continue;
    std::size_t at = 0;
    // The record's length is in bytes and its string has no terminator. The k + 1 test drops an
    // odd last byte instead of reading past the end.
    for (FT_UInt k = 0; k + 1 < name.string_len; k += 2) {
      // Big-endian: bytes 0x30 0x42 give 0x3042, which is written as E3 81 82.
      const std::uint32_t u = static_cast<std::uint32_t>(name.string[k]) << 8 | name.string[k + 1];
      char bytes[3];
      const std::size_t n = ZYMAUX_utf8(u, bytes);
      // Leaves room for the terminator and stops between characters, so a long name is cut without
      // splitting a UTF-8 sequence.
      if (at + n + 1 > capacity) break;
      std::memcpy(out + at, bytes, n);
      at += n;
    }
    out[at] = '\0';
    return;
  }
}

bool ensureRecords() {
  if (g_records) return true;
  const auto bytes = static_cast<std::int32_t>(sizeof(ZymTextTexture) * ZYMAUX_TEXT_RECORDS);
  g_records = static_cast<ZymTextTexture*>(MEM_alloc("ZymFontTextureMemoryPool", bytes, 0));
  // Zeroing makes every record free, since the search for one tests inUse.
  if (g_records) std::memset(static_cast<void*>(g_records), 0, static_cast<std::size_t>(bytes));
  return g_records != nullptr;
}

void destroyTexture(void* shape) {
  if (!shape) return;
  // The graphics library must drop its texture for the shape while the shape still exists.
  if (SGR_isInitialised()) SGR_forgetTexture(shape);
  SHAPE_release(shape);
}

// UTF-8 to UTF-16 units, NUL-ended.
std::vector<std::uint16_t> toUtf16(const char* text) {
  std::vector<std::uint16_t> out;
  // Null text gives just the terminator, so callers can hand the result to the layout, which reads
  // up to the first zero.
  if (!text) {
    out.push_back(0);
    return out;
  }
  const char* end = text + std::strlen(text);
  for (const char* p = text; p < end;) {
    const std::uint16_t unit = UTF8_decode(&p, end);
    // A zero unit would end the text early for the layout, so it is left out.
    if (unit) out.push_back(unit);
  }
  out.push_back(0);
  return out;
}

// Advance of a character in whole pixels (26.6 rounded), 0 when the face has
// no glyph for it.
std::int32_t advanceOf(FT_Face face, std::uint16_t c) {
  if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) return 0;
  // Adding half a pixel (32 of 64) rounds: an advance of 8.5 pixels is 544, and (544 + 32) >> 6 =
  // 9.
  return static_cast<std::int32_t>((face->glyph->advance.x + 32) >> 6);
}

void drawRecord(ZymTextTexture* r, std::int32_t blend) {
  if (!r || !r->inUse || !r->texture || !SGR_isInitialised()) return;
  float x1 = r->x1, y1 = r->y1;
  // Texts of size 64 and up were rendered at half scale, so the record holds half the extent. With
  // x0 = 10 and x1 = 110 the quad is drawn to 210, while u and v below still use the 100 texels
  // that were rendered.
  if (r->fontSize >= 64) {
    x1 += r->x1 - r->x0;
    y1 += r->y1 - r->y0;
  }
  // The texture is rounded up to powers of two, so only part of it is shown: 104 texels of 128
  // give u = 0.8125.
  const float u = (r->x1 - r->x0) / r->textureWidth, v = (r->y1 - r->y0) / r->textureHeight;
  SGR_setTexture(r->texture);
  SGR_setBlendMode(blend);
  SGR_setTextureAddress(0);
  const float corners[4][4] = {{r->x0, r->y0, 0, 0}, {x1, r->y0, u, 0}, {r->x0, y1, 0, v}, {x1, y1, u, v}};
  SGR_beginPrims(2);
  for (const auto& c : corners) {
    SGR_setUV(c[2], c[3], 0, 0);
    const float p[3] = {c[0], c[1], 0.0f};
    SGR_vertex(p);
  }
  SGR_endPrims();
  SGR_setTexture(nullptr);
}

}  // namespace

std::size_t ZYMAUX_utf8(std::uint32_t unit, char* out) {
  // Writes 1 to 3 bytes and no terminator. Each unit is encoded alone, so a surrogate half becomes
  // its own 3-byte sequence. Example: 0xE9 gives C3 A9.
  if (unit < 0x80) {
    out[0] = static_cast<char>(unit);
    return 1;
  }
  if (unit < 0x800) {
    out[0] = static_cast<char>(0xC0 | unit >> 6);
    out[1] = static_cast<char>(0x80 | (unit & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (unit >> 12 & 0x0F));
  out[1] = static_cast<char>(0x80 | (unit >> 6 & 0x3F));
  out[2] = static_cast<char>(0x80 | (unit & 0x3F));
  return 3;
}

// The smallest power of two not below n, and at least 2: 100 gives 128, 128 stays 128. The limit
// at 0x40000000 ends the loop before the shift could overflow to zero.
std::uint32_t ZYMAUX_powerOfTwo(std::int32_t n) {
  if (n <= 2) return 2;
  std::uint32_t p = 2;
  while (p < static_cast<std::uint32_t>(n) && p < 0x40000000u) p <<= 1;
  return p;
}

namespace {
// A face opened from a registry slot's file image at the engine's default
// size, with its family names; an image that does not open leaves the
// record empty.
bool openFace(OpenFont& f, const void* image, std::uint32_t size, std::int32_t slot) {
  // FreeType reads from the caller's image and does not copy it, so the image must stay in memory
  // until FT_Done_Face.
  if (FT_New_Memory_Face(g_library, static_cast<const FT_Byte*>(image), static_cast<FT_Long>(size), 0, &f.face) != 0) {
    f = OpenFont{};
    return false;
  }
  FT_Set_Char_Size(f.face, 0, 12 * 64, 72, 72);
  // 0x409 and 0x411 are the name table's language ids for US English and Japanese.
  readFamilyName(f.face, 0x409, f.english, sizeof f.english);
  readFamilyName(f.face, 0x411, f.japanese, sizeof f.japanese);
  f.slot = slot;
  return true;
}
}  // namespace

// Can be called again at any time to reopen the registry's images, since it stops the old engine
// first. Returns false when the heap or the library cannot be had; an image that does not open is
// reported and passed over.
bool ZYMAUX_startText(GUI::Font& registry) {
  ZYMAUX_stopText();
  // ZYMAUX_stopText leaves the heap in place, so a restart reuses it. A new one gets 160000 bytes,
  // as firstStart is false.
  if (!FONTHEAP_ready() && !FONTHEAP_init(FONTHEAP_sizeFor(0, false))) return false;
  g_memory.user = nullptr;
  g_memory.alloc = ftAlloc;
  g_memory.free = ftFree;
  g_memory.realloc = ftRealloc;
  if (FT_New_Library(&g_memory, &g_library) != 0) {
    g_library = nullptr;
    return false;
  }
  FT_Add_Default_Modules(g_library);
  for (int slot = 0; slot < GUI::Font::kSlots; ++slot) {
    if (!registry.images[slot]) continue;
    OpenFont& f = g_fonts[g_fontCount];
    if (!openFace(f, registry.images[slot], registry.sizes[slot], slot)) {
      zym::hostPrint("font %d cannot be opened\n", slot);
      // g_fontCount is not raised, so the next image takes this font number and the numbers stay
      // without gaps.
      continue;
    }
    std::memcpy(registry.english[slot], f.english, sizeof f.english);
    std::memcpy(registry.japanese[slot], f.japanese, sizeof f.japanese);
    ++g_fontCount;
  }
  // Each message may be printed once more after a restart.
  g_saidNoFont = g_saidFull = g_saidDeferredFull = false;
  return true;
}

// Faces are closed before the library that owns them, because FT_Done_Library would free any still
// open and leave these pointers dangling. The scene slots are kept: their images stay registered,
// and the next start reopens them, possibly under other numbers.
void ZYMAUX_stopText() {
  for (OpenFont& f : g_fonts) {
    if (f.face) FT_Done_Face(f.face);
    f = OpenFont{};
  }
  g_fontCount = 0;
  if (g_library) FT_Done_Library(g_library);
  g_library = nullptr;
}

std::int32_t ZYMAUX_fontCount() { return g_fontCount; }

std::int32_t ZYMAUX_addSceneFont(const void* image, std::uint32_t size) {
  if (!g_library || g_fontCount >= ZYMAUX_MAX_FONTS || !image || size == 0) return -1;
  // Going through the registry lets a later ZYMAUX_startText open the scene's image again.
  const std::int32_t slot = GUI_registerFontFile(image, size);
  if (slot < 0) return -1;
  // A failure takes the image out of the registry again, so the slot is not lost.
  if (!openFace(g_fonts[g_fontCount], image, size, slot)) {
    GUI_unregisterFontFile(slot);
    return -1;
  }
  g_sceneSlots[g_fontCount] = slot;
  return g_fontCount++;
}

// Closes the font without moving the others, so their numbers stay valid. With fonts 0, 1 and 2
// open, removing 1 leaves a gap and a count of 3; removing 2 then drops the count to 1. The caller
// must keep the image until this returns, as the face still reads it.
void ZYMAUX_removeSceneFont(std::int32_t font) {
  if (font < 0 || font >= ZYMAUX_MAX_FONTS || g_sceneSlots[font] < 0) return;
  const std::int32_t slot = g_sceneSlots[font];
  g_sceneSlots[font] = -1;
  GUI_unregisterFontFile(slot);
  // Whichever face the engine opened from that image goes with it.
  for (int i = 0; i < g_fontCount; ++i) {
    // Matched by slot and not by number, since a restart may have given the image another font
    // number.
    if (g_fonts[i].slot != slot || !g_fonts[i].face) continue;
    FT_Done_Face(g_fonts[i].face);
    g_fonts[i].face = nullptr;
    g_fonts[i].slot = -1;
  }
  // The last faces closed give their numbers back.
  while (g_fontCount > 0 && !g_fonts[g_fontCount - 1].face) g_fonts[--g_fontCount] = OpenFont{};
}

// Changes the names ZYMAUX_findFont compares, not the registry's copy. Null counts as empty, names
// are cut at 255 bytes, and the next start reads them from the face again.
void ZYMAUX_setFontNames(std::int32_t font, const char* english, const char* japanese) {
  if (font < 0 || font >= g_fontCount) return;
  std::snprintf(g_fonts[font].english, sizeof g_fonts[font].english, "%s", english ? english : "");
  std::snprintf(g_fonts[font].japanese, sizeof g_fonts[font].japanese, "%s", japanese ? japanese : "");
}

// An unknown or empty name falls back to font 0, so -1 means that no font is open.
std::int32_t ZYMAUX_findFont(const char* name) {
  if (g_fontCount == 0) return -1;
  if (name && *name)
    for (int i = 0; i < g_fontCount; ++i)
      if (std::strcmp(g_fonts[i].english, name) == 0 || std::strcmp(g_fonts[i].japanese, name) == 0) return i;
  return 0;
}

std::int32_t ZYMAUX_lastLineStarts(std::int32_t* out, std::int32_t capacity) {
  const std::int32_t n = std::min<std::int32_t>(capacity, static_cast<std::int32_t>(g_lineStarts.size()));
  for (std::int32_t i = 0; i < n; ++i) out[i] = g_lineStarts[static_cast<std::size_t>(i)];
  return n;
}

// Works line by line: one pass over the advances finds the break, a second measures what is kept,
// a third renders it. A null buffer only measures. The result counts the lines skipped by
// firstLine too, while the used size covers the lines placed.
std::int32_t ZYMAUX_layoutText(std::int32_t font, const std::uint16_t* text, float size, std::int32_t width,
                               std::int32_t height, std::uint8_t* buffer, float* usedWidth, float* usedHeight,
                               float* firstBaseline, std::int32_t margin, std::int32_t xOffset,
                               std::int32_t yOffset, std::int32_t wrap, std::int32_t maxWidth,
                               std::int32_t alignment, std::int32_t firstLine) {
  g_lineStarts.clear();
  if (usedWidth) *usedWidth = 0;
  if (usedHeight) *usedHeight = 0;
  if (firstBaseline) *firstBaseline = 0;
  // Written as !(size > 0) so that a NaN size is refused as well.
  if (font < 0 || font >= g_fontCount || !text || !(size > 0.0f) || size > 4096.0f) return 0;
  FT_Face face = g_fonts[font].face;
  if (!face) return 0;
  // 16.16 fixed point, cut to FreeType's 26.6 by the shift: size 12.5 is 819200, and 819200 >> 10
  // = 800 = 12.5 x 64.
  const FT_Fixed fixed = static_cast<FT_Fixed>(std::lround(size * 65536.0f));
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(fixed >> 10), 72, 72) != 0) return 0;
  const float ascent = static_cast<float>(face->size->metrics.ascender) / 64.0f;
  const float descent = static_cast<float>(face->size->metrics.descender) / 64.0f;
  const float spacing = static_cast<float>(face->size->metrics.height) / 64.0f;
  const std::int32_t fit = maxWidth - 2 * margin;
  std::size_t n = 0;
  while (text[n]) ++n;
  // pen is the baseline of the next line. The extra 0.5 makes the cast to an integer below round
  // to the nearest pixel.
  float pen = static_cast<float>(yOffset + margin) + ascent + 0.5f;
  std::int32_t widest = 0, lines = 0;
  std::size_t i = 0;
  bool stop = false;
  while (i < n && !stop) {
    const std::size_t start = i;
    std::size_t end = n, next = n;
    std::int32_t lineWidth = 0;
    std::size_t lastSpace = SIZE_MAX;
    for (std::size_t j = start; j < n; ++j) {
      const std::uint16_t c = text[j];
      if (c == '\r') {
        end = j;
        // A carriage return with a line feed is one break, not two; a lone one also ends the line.
        next = j + 1 < n && text[j + 1] == '\n' ? j + 2 : j + 1;
        break;
      }
      if (c == '\n') {
        end = j;
        next = j + 1;
        break;
      }
      const std::int32_t a = advanceOf(face, c);
      // With fit = 100 and 96 pixels placed, an advance of 8 overflows. A space at that point is
      // swallowed; otherwise the line goes back to its last space, and a word with no space before
      // it is cut here, its next character opening the following line.
      if (wrap && lineWidth + a > fit) {
        if (c == ' ') {
          end = j;
          next = j + 1;
        } else if (lastSpace != SIZE_MAX) {
          end = lastSpace;
          next = lastSpace + 1;
        } else if (j == start) {
          // Not even one character fits. Breaking here would make no progress and loop for ever,
          // so the layout ends and the rest of the text is left out.
          stop = true;
          end = next = j;
        } else {
          end = next = j;
        }
        break;
      }
      if (c == ' ') lastSpace = j;
      lineWidth += a;
    }
    if (stop) break;
    // The width of the line as kept.
    std::int32_t kept = 0;
    // Measured anew because the break may have gone back to an earlier space, leaving lineWidth
    // too large.
    for (std::size_t j = start; j < end; ++j) kept += advanceOf(face, text[j]);
    ++lines;
    if (lines > firstLine) {  // firstLine counts the lines scrolled past, as the player's scroll does
      widest = std::max(widest, kept);
      std::int32_t offset = 0;
      // 1 aligns right and 2 centres: with 100 pixels available and a line of 60, the offset is 40
      // or 20. A line wider than the space gives a negative offset, which is raised to 0 so the
      // line starts at the margin.
      if (alignment == 1) offset = maxWidth - 2 * margin - kept;
      if (alignment == 2) offset = (maxWidth - 2 * margin - kept) / 2;
      if (offset < 0) offset = 0;
      std::int32_t x = margin + xOffset + offset;
      g_lineStarts.push_back(x);
      const std::int32_t baseline = static_cast<std::int32_t>(pen);
      for (std::size_t j = start; j < end && buffer; ++j) {
        if (FT_Load_Char(face, text[j], FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap& b = g->bitmap;
        // bitmap_top counts upwards from the baseline, while rows in the buffer run downwards.
        const std::int32_t left = x + g->bitmap_left, top = baseline - g->bitmap_top;
        for (unsigned row = 0; row < b.rows; ++row) {
          const std::int32_t py = top + static_cast<std::int32_t>(row);
          // Clipping per pixel lets glyphs hang over any edge of the buffer without writing
          // outside it.
          if (py < 0 || py >= height) continue;
          for (unsigned col = 0; col < b.width; ++col) {
            const std::int32_t px = left + static_cast<std::int32_t>(col);
            if (px < 0 || px >= width) continue;
            std::uint8_t& out = buffer[static_cast<std::ptrdiff_t>(py) * width + px];
            // Halved coverage runs from 0 to 127, and overlapping glyphs add up to at most 126.
            // The callers double it again, so full coverage is 252.
            const std::int32_t sum = out + (b.buffer[static_cast<std::ptrdiff_t>(row) * b.pitch + col] >> 1);
            out = static_cast<std::uint8_t>(std::min(sum, 126));
          }
        }
        // Rounded as in advanceOf, so the drawn line is as wide as the one measured. A glyph that
        // fails to load moves nothing in either pass.
        x += static_cast<std::int32_t>((g->advance.x + 32) >> 6);
      }
      pen += spacing;
    }
    // A break at the very end of the text adds no empty line: "a\n" is one line, "a\n\nb" is
    // three.
    i = next;
  }
  if (usedWidth) *usedWidth = static_cast<float>(std::min(2 * margin + widest, width));
  if (usedHeight) *usedHeight = pen - ascent - descent;
  if (firstBaseline) *firstBaseline = static_cast<float>(margin) + ascent + 0.5f;
  return lines;
}

// Builds the picture for one request and returns its record, or null when there is no font, no
// free record, no memory for the shape or too large a rectangle. The caller gives the record back
// with ZYMAUX_releaseTextTexture.
void* ZYMAUX_makeTextTexture(const void* requestBytes, std::int32_t* lines) {
  if (lines) *lines = 0;
  const auto* request = static_cast<const ZymTextRequest*>(requestBytes);
  if (!request) return nullptr;
  const std::int32_t font = ZYMAUX_findFont(request->fontName);
  if (font < 0) {
    sayOnce(&g_saidNoFont, "no font is registered: texts are not drawn\n");
    return nullptr;
  }
  if (!ensureRecords()) return nullptr;
  const float scale = request->fontSize < 64.0f ? 1.0f : 0.5f;
  // Two pixels are added on each side, matching the margin of 2 given to the layout. A rectangle
  // from 10 to 110 becomes 8 to 112, so w = 104 and the texture is 128 wide.
  const float x0 = std::floor(request->rect[0] - 2.0f), y0 = std::floor(request->rect[1] - 2.0f);
  const float x1 = request->rect[2] + 2.0f, y1 = request->rect[3] + 2.0f;
  const float w = std::max(0.0f, (x1 - x0) * scale), h = std::max(0.0f, (y1 - y0) * scale);
  // Bounds the texture at 8192 a side before the casts to integers and the coverage allocation.
  if (!(w < 8192.0f) || !(h < 8192.0f)) return nullptr;
  const std::int32_t tw = static_cast<std::int32_t>(ZYMAUX_powerOfTwo(static_cast<std::int32_t>(std::ceil(w))));
  const std::int32_t th = static_cast<std::int32_t>(ZYMAUX_powerOfTwo(static_cast<std::int32_t>(std::ceil(h))));
  // The record is only chosen here; inUse is set once the shape exists, so an early return leaves
  // it free.
  ZymTextTexture* record = nullptr;
  for (int i = 0; i < ZYMAUX_TEXT_RECORDS && !record; ++i)
    if (!g_records[i].inUse) record = &g_records[i];
  if (!record) {
    sayOnce(&g_saidFull, "all 256 text pictures are in use: a text is not drawn\n");
    return nullptr;
  }
  std::vector<std::uint8_t> coverage(static_cast<std::size_t>(tw) * static_cast<std::size_t>(th), 0);
  const std::vector<std::uint16_t> units = toUtf16(request->text);
  float usedW = 0, usedH = 0, baseline = 0;
  const std::int32_t count =
      ZYMAUX_layoutText(font, units.data(), request->fontSize * scale, tw, th, coverage.data(), &usedW, &usedH,
                        &baseline, 2, 0, 0, request->wordWrap, static_cast<std::int32_t>(w), request->alignment,
                        request->firstLine);
  // The metal bin holds the device texture the graphics library makes of it.
  void* shape = SHAPE_create(tw, th, 4444, 0, 0, 0, 0, 64);
  if (!shape) return nullptr;
  // The palette: the text's colour with alpha 2 x coverage level.
  const std::uint32_t rgb = request->colour;
  // The top four bits of each 8-bit channel: 0xFF8040 gives 15, 8 and 4.
  const std::uint32_t r = (rgb >> 20) & 0xF, g = (rgb >> 12) & 0xF, b = (rgb >> 4) & 0xF;
  for (std::int32_t y = 0; y < th; ++y)
    for (std::int32_t x = 0; x < tw; ++x) {
      const std::uint32_t level = coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(tw) +
                                           static_cast<std::size_t>(x)];
      // Level 126 gives 252 >> 4 = 15, full alpha; level 8 gives 1. Levels below 8 give 0, and the
      // whole pixel is then written as 0.
      const std::uint32_t alpha = level <= 126 ? (2 * level) >> 4 : 0;
      SHAPE_setPixel(shape, x, y, 0, alpha ? (alpha << 12 | r << 8 | g << 4 | b) : 0);
    }
  record->inUse = 1;
  record->texture = shape;
  record->x0 = x0;
  record->y0 = y0;
  // The extent at the rendered scale; drawRecord doubles it for sizes of 64 and up.
  record->x1 = std::floor(x0 + w);
  record->y1 = std::floor(y0 + h);
  record->usedWidth = usedW;
  record->usedHeight = usedH;
  record->textureWidth = static_cast<float>(tw);
  record->textureHeight = static_cast<float>(th);
  record->firstBaseline = baseline;
  record->alignment = request->alignment;
  record->fontSize = static_cast<std::int32_t>(request->fontSize);
  ++g_inUse;
  ++g_made;
  if (lines) *lines = count;
  return record;
}

void ZYMAUX_releaseTextTexture(void* recordBytes) {
  auto* record = static_cast<ZymTextTexture*>(recordBytes);
  // A null pointer, one outside the record table or a record already released is ignored, so
  // releasing twice does not queue the texture twice.
  if (!record || !g_records || record < g_records || record >= g_records + ZYMAUX_TEXT_RECORDS || !record->inUse)
    return;
  std::int32_t& count = g_deferredCount[g_currentList];
  if (count < ZYMAUX_DEFERRED_CAPACITY) {
    // The texture lives on for ZYMAUX_DEFERRED_LISTS steps, but the record can be taken by a new
    // text at once.
    g_deferred[g_currentList][count++] = record->texture;
  } else {
    sayOnce(&g_saidDeferredFull, "the deferred texture list is full: a text picture is freed at once\n");
    destroyTexture(record->texture);
  }
  record->texture = nullptr;
  record->inUse = 0;
  --g_inUse;
}

void ZYMAUX_drawTextTexture(void* record) { drawRecord(static_cast<ZymTextTexture*>(record), 0); }
void ZYMAUX_drawTextTextureAdditive(void* record) { drawRecord(static_cast<ZymTextTexture*>(record), 1); }

// Destroys the oldest list and makes it the current one, so new releases start in an empty list.
void ZYMAUX_deferredFreeStep() {
  const std::int32_t next = (g_currentList + 1) % ZYMAUX_DEFERRED_LISTS;
  for (std::int32_t i = 0; i < g_deferredCount[next]; ++i) destroyTexture(g_deferred[next][i]);
  g_deferredCount[next] = 0;
  g_currentList = next;
}

std::int32_t ZYMAUX_textRecordsInUse() { return g_inUse; }

std::int32_t ZYMAUX_deferredTextures() {
  std::int32_t n = 0;
  for (std::int32_t c : g_deferredCount) n += c;
  return n;
}

std::int32_t ZYMAUX_texturesMade() { return g_made; }

void ZYMAUX_shutdownText() {
  if (g_records)
    for (int i = 0; i < ZYMAUX_TEXT_RECORDS; ++i)
      if (g_records[i].inUse) ZYMAUX_releaseTextTexture(&g_records[i]);
  // More than one full turn of the ring, so every deferred texture is destroyed whichever list is
  // current.
  for (int i = 0; i < 2 * ZYMAUX_DEFERRED_LISTS; ++i) ZYMAUX_deferredFreeStep();
  if (g_records) MEM_free(g_records);
  g_records = nullptr;
  g_inUse = 0;
  // The faces and the library live in the font heap and must be closed before it is destroyed.
  ZYMAUX_stopText();
  FONTHEAP_shutdown();
}

// Renders unwrapped, left-aligned text with no margin into 4444 pixels. The whole width by height
// area is overwritten, with 0 where there is no text, even when the font number is invalid and the
// result is 0 lines.
std::int32_t ZYMINTEGRATION_renderTextToBuffer(std::int32_t font, const char* text, float size,
                                               std::int32_t width, std::int32_t height, std::uint16_t* pixels,
                                               std::int32_t pitch, std::uint32_t colour, std::int32_t* renderedWidth,
                                               std::int32_t* renderedHeight) {
  if (renderedWidth) *renderedWidth = 0;
  if (renderedHeight) *renderedHeight = 0;
  // pitch is counted in pixels, not bytes.
  if (width <= 0 || height <= 0 || pitch < width || !pixels || width > 8192 || height > 8192) return 0;
  std::vector<std::uint8_t> coverage(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  const std::vector<std::uint16_t> units = toUtf16(text);
  float usedW = 0, usedH = 0, baseline = 0;
  const std::int32_t lines = ZYMAUX_layoutText(font, units.data(), size, width, height, coverage.data(), &usedW,
                                               &usedH, &baseline, 0, 0, 0, 0, width, 0, 0);
  const std::uint32_t r = (colour >> 20) & 0xF, g = (colour >> 12) & 0xF, b = (colour >> 4) & 0xF;
  const std::uint32_t a = (colour >> 24) & 0xFF;
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t level = coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                           static_cast<std::size_t>(x)];
      // Coverage is scaled by the colour's own alpha: level 126 with alpha 128 gives 252 x 128 /
      // 255 = 126, and 126 >> 4 = 7.
      const std::uint32_t alpha = ((2 * level) * a / 255) >> 4;
      pixels[static_cast<std::ptrdiff_t>(y) * pitch + x] =
          static_cast<std::uint16_t>(alpha ? (alpha << 12 | r << 8 | g << 4 | b) : 0);
    }
  if (renderedWidth) *renderedWidth = static_cast<std::int32_t>(usedW);
  if (renderedHeight) *renderedHeight = static_cast<std::int32_t>(std::ceil(usedH));
  return lines;
}

// Draws a single line of 8-bit coverage at x, y without breaking or wrapping. Null pixels only
// measure, but both result pointers must be valid, as they are written before any check.
void ZYMAUX_renderSceneText(std::int32_t font, const std::uint16_t* text, std::int32_t size, std::int32_t,
                            std::int32_t x, std::int32_t y, std::uint8_t* pixels, std::int32_t width,
                            std::int32_t height, std::int32_t pitch, std::int32_t* renderedWidth,
                            std::int32_t* renderedHeight) {
  *renderedWidth = *renderedHeight = 0;
  if (g_fontCount == 0 || !text || size < 1 || size > 4096) return;
  // A font number out of range falls back to font 0.
  FT_Face f = g_fonts[font >= 0 && font < g_fontCount ? font : 0].face;
  if (!f || FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(size)) != 0) return;
  const int ascender = static_cast<int>(f->size->metrics.ascender >> 6);
  // FreeType's descender is negative below the baseline, so subtracting it adds the depth.
  const int lineHeight = static_cast<int>((f->size->metrics.ascender - f->size->metrics.descender) >> 6);
  int pen = 0;
  for (const std::uint16_t* c = text; *c; ++c) {
    if (FT_Load_Char(f, *c, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = f->glyph;
    const FT_Bitmap& b = g->bitmap;
    const int left = x + pen + g->bitmap_left, top = y + ascender - g->bitmap_top;
    for (unsigned row = 0; row < b.rows && pixels; ++row) {
      const int py = top + static_cast<int>(row);
      if (py < 0 || py >= height) continue;
      for (unsigned col = 0; col < b.width; ++col) {
        const int px = left + static_cast<int>(col);
        if (px < 0 || px >= width) continue;
        std::uint8_t& out = pixels[static_cast<std::ptrdiff_t>(py) * pitch + px];
        // Keeps the larger value, so overlapping glyphs and earlier contents of the buffer are not
        // darkened or overflowed.
        out = std::max(out, b.buffer[static_cast<std::ptrdiff_t>(row) * b.pitch + col]);
      }
    }
    // Cuts the fraction off, unlike the rounding in ZYMAUX_layoutText, so widths from the two can
    // differ.
    pen += static_cast<int>(g->advance.x >> 6);
  }
  *renderedWidth = pen;
  *renderedHeight = lineHeight;
}
