/*
 * Draws 16-bit text into an 8-bit coverage picture with FreeType and measures it on the way. The
 * library handle, the face and the archive bytes behind it are shared state, opened by the first
 * text drawn or by UITEXT_setFace. UITEXT_shutdown returns that state to its start, so a later
 * call can open a face again.
 */
#include "scene/standin_uitext.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

#include "platform/big.h"
#include "platform/memory.h"
#include "scene/core/scenefont.h"
#include "scene/core/sgr_textlog.h"

namespace {

FT_Library g_library = nullptr;
FT_Face g_face = nullptr;
void* g_archive = nullptr;  // the archive read, which holds the face
// Set before the read, so a missing archive is not read again and reported for every text drawn.
bool g_tried = false;

void closeFace() {
  // The face goes before the archive, because FreeType does not copy the bytes of a memory face
  // and may use them until it is closed.
  if (g_face) FT_Done_Face(g_face);
  g_face = nullptr;
  if (g_archive) MEM_free(g_archive);
  g_archive = nullptr;
}

bool openFace(const void* bytes, std::size_t size) {
  if (!g_library && FT_Init_FreeType(&g_library) != 0) return false;
  if (FT_New_Memory_Face(g_library, static_cast<const FT_Byte*>(bytes), static_cast<FT_Long>(size), 0, &g_face) != 0) {
    g_face = nullptr;
    return false;
  }
  return true;
}

// The data set's face, read once.
FT_Face face() {
  if (g_face || g_tried) return g_face;
  g_tried = true;
  std::size_t size = 0;
  g_archive = SCENEFONT_readFile("data\\cmn\\gfx\\fonts.big", &size);
  std::uint32_t offset = 0, bytes = 0;
  if (!g_archive || !BIG_findEntry(g_archive, size, "small.ttf", 0, &offset, &bytes) || !openFace(static_cast<std::uint8_t*>(g_archive) + offset, bytes)) {
    SGR_print("SGR: no face for text in textures (small.ttf of fonts.big)\n");
    closeFace();
  }
  return g_face;
}

}  // namespace

bool UITEXT_setFace(const void* bytes, std::size_t size) {
  closeFace();
  // Bytes from the caller block the archive read even if they fail to open. Null clears the flag
  // and returns false, though nothing failed.
  g_tried = bytes != nullptr;
  return bytes && openFace(bytes, size);
}

void UITEXT_shutdown() {
  closeFace();
  if (g_library) FT_Done_FreeType(g_library);
  g_library = nullptr;
  g_tried = false;
}

void UITEXT_renderText(std::int32_t, const std::uint16_t* text, std::int32_t size, std::int32_t, std::int32_t x,
                       std::int32_t y, std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t pitch,
                       std::int32_t* renderedWidth, std::int32_t* renderedHeight) {
  *renderedWidth = *renderedHeight = 0;
  FT_Face f = face();
  if (!f || !text || size < 1 || FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(size)) != 0) return;
  // FreeType's metrics are 26.6 fixed point: an ascender of 1472 is 23 pixels.
  const int ascender = static_cast<int>(f->size->metrics.ascender >> 6);
  const int lineHeight = static_cast<int>((f->size->metrics.ascender - f->size->metrics.descender) >> 6);
  int pen = 0;
  for (const std::uint16_t* c = text; *c; ++c) {
    if (FT_Load_Char(f, *c, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = f->glyph;
    const FT_Bitmap& b = g->bitmap;
    const int left = x + pen + g->bitmap_left, top = y + ascender - g->bitmap_top;
    // Null pixels only measure: nothing is drawn, but the pen still advances.
    for (unsigned row = 0; row < b.rows && pixels; ++row) {
      const int py = top + static_cast<int>(row);
      if (py < 0 || py >= height) continue;
      for (unsigned col = 0; col < b.width; ++col) {
        const int px = left + static_cast<int>(col);
        if (px < 0 || px >= width) continue;
        std::uint8_t& out = pixels[static_cast<std::ptrdiff_t>(py) * pitch + px];
        // Taking the larger coverage keeps overlapping glyph edges: 90 drawn over 200 leaves 200.
        out = std::max(out, b.buffer[static_cast<std::ptrdiff_t>(row) * b.pitch + col]);
      }
    }
    pen += static_cast<int>(g->advance.x >> 6);
  }
  *renderedWidth = pen;
  *renderedHeight = lineHeight;
}
