// The library's font renderer: each glyph a textured quad of pre-transformed
// vertices in one batch, drawn with one indexed call per string (or per full
// batch).
#include <cstring>
#include <new>
#include <vector>

#include "gfx/device.h"
#include "gfx/deviceinfo.h"
#include "gfx/font.h"
#include "gfx/geoprimstate.h"
#include "gfx/library.h"
#include "gfx/shape.h"
#include "gfx/stageblock.h"
#include "gfx/statecache.h"
#include "gfx/tar.h"
#include "platform/objload.h"

namespace {

namespace gfx = port::gfx;
using namespace FONT;

// A loaded font's run-time part; the font's word at 108 holds its index + 1.
struct LoadedFont {
  // Null marks a free slot that newRecord may hand out again.
  void* font;
  // Address of the font's own sheet the texture was made from, even when a converted copy is
  // shown; load compares it to see whether there is anything to do.
  void* boundSheet;
  VEXL::TAR* texture;
  // Tells dropTexture which way the texture was made, as the two kinds are freed differently.
  bool runtimeTexture;
  // Sheet from FONT_convertshapetype that this record owns; null when the font's own sheet is used
  // directly.
  void* converted;
};

// The field order must match the vertex format set in begin: position with reciprocal w (16
// bytes), diffuse colour (4), one texture coordinate pair (8), 28 bytes in all.
struct GlyphVertex {
  float x, y, z, rhw;
  std::uint32_t colour;
  float u, v;
};
static_assert(sizeof(GlyphVertex) == 28);

// The list is built on first use. Growing it moves the records, so a LoadedFont pointer must not
// be kept across newRecord.
std::vector<LoadedFont>& loadedFonts() {
  static std::vector<LoadedFont> list;
  return list;
}
// Counts load calls, repeated ones for the same font included. When release brings it to 0, the
// batch memory shared by the fonts is freed.
std::uint32_t g_loaded = 0;
VEXL::GeoPrimState g_fontState;
VEXL::TextureStageBlock g_fontStages;

// The glyph batch.
GlyphVertex* g_vertices = nullptr;
std::uint16_t* g_indices = nullptr;
std::uint32_t g_batchGlyphs = 0;  // capacity
std::uint32_t g_glyphs = 0;       // in the batch
gfx::Status g_lastDraw = 0;

// What begin took from the font.
struct Current {
  // A snapshot: a change to the font's colour, scale or offsets after begin shows only from the
  // next begin.
  std::uint32_t colour;
  float z, rhw, texelU, texelV, scaleX, scaleY, inverseW, inverseH;
} g_current{};

// These helpers copy bytes with memcpy because the block is raw data with no promised alignment.
std::uint32_t get32(const void* p, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(p) + at, 4);
  return v;
}
void put32(void* p, std::size_t at, std::uint32_t v) { std::memcpy(static_cast<std::uint8_t*>(p) + at, &v, 4); }
float getFloat(const void* p, std::size_t at) {
  float f;
  std::memcpy(&f, static_cast<const std::uint8_t*>(p) + at, 4);
  return f;
}
void putFloat(void* p, std::size_t at, float f) { std::memcpy(static_cast<std::uint8_t*>(p) + at, &f, 4); }
// Signed 16-bit size field of a shape: load reads the width at 4 and the height at 6.
int side(const void* shape, int at) {
  std::int16_t v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(shape) + at, 2);
  return v;
}

// The word at 108 is part of the block and may hold anything in a font not yet loaded, so it
// counts only when it is in range and the record points back to this very font. A word of 3 means
// list[2]; 0 means no record.
LoadedFont* recordOf(const void* font) {
  const std::uint32_t id = get32(font, kLoadedRecord);
  auto& list = loadedFonts();
  return id && id <= list.size() && list[id - 1].font == font ? &list[id - 1] : nullptr;
}

// Takes the first free slot or adds one at the end. The index is stored plus 1 so that 0 can mean
// "not loaded".
LoadedFont* newRecord(void* font) {
  auto& list = loadedFonts();
  std::size_t i = 0;
  while (i < list.size() && list[i].font) ++i;
  if (i == list.size()) list.push_back({});
  list[i] = {font, nullptr, nullptr, false, nullptr};
  put32(font, kLoadedRecord, static_cast<std::uint32_t>(i + 1));
  return &list[i];
}

// The texture goes before the converted sheet it was created from. A shared texture sits in memory
// that load allocated, so it is released first and its block freed after, with the size used for
// the allocation.
void dropTexture(LoadedFont* r) {
  if (!r->texture) return;
  if (r->runtimeTexture) {
    VEXL::TAR::DestroyRuntime(r->texture);
  } else {
    VEXL::TAR::Release(r->texture);
    VEXL::Free(r->texture, sizeof(VEXL::TAR));
  }
  r->texture = nullptr;
  FONT_freeConvertedSheet(r->converted);
  r->converted = nullptr;
  r->boundSheet = nullptr;
}

// False as well when the type has no device format or there is no device, which sends load down
// the conversion path.
bool deviceTakes(std::uint8_t type) {
  const gfx::Format format = VEXL::TAR_getDeviceFormat(type);
  const VEXL::DeviceInfo* info = VEXL::GetDevice();
  if (!format || !info) return false;
  for (gfx::Format f : info->textureFormats)
    if (f == format) return true;
  return false;
}

// A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64.
bool powerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Sends the batch and empties it, leaving the buffers for reuse. Ten glyphs make 40 vertices and
// 60 indices. The primitive type is not an argument here: it was set to a triangle list when begin
// applied g_fontState.
void drawBatch() {
  if (!g_glyphs) return;
  STATE_forgetIndices();
  g_lastDraw = STATE_drawIndexedPrimitiveUP(0, 4 * g_glyphs, g_vertices, sizeof(GlyphVertex), 6 * g_glyphs, g_indices);
  g_glyphs = 0;
}

// --- The five operations ----------------------------------------------------------------------------

void load(void* font) {
  // Counted before the early return below, so a repeated load also needs its own release.
  ++g_loaded;
  auto* sheet = static_cast<std::uint8_t*>(font) + get32(font, kSheet);
  LoadedFont* r = recordOf(font);
  // The same sheet is already bound: the texture stays, and so do the scales, offsets and z the
  // program may have set since.
  if (r && r->boundSheet == sheet) return;
  if (!r) r = newRecord(font);
  dropTexture(r);
  void* shown = sheet;
  // Only the height is tested; the width plays no part in the choice. The top bit of the type byte
  // is masked off before the look-up.
  if (deviceTakes(sheet[0] & 0x7F) && powerOfTwo(side(sheet, 6))) {
    void* memory = VEXL::Alloc(sizeof(VEXL::TAR), "FONT sheet texture");
    if (memory && VEXL::TAR::CreateFromShapeShared(memory, sheet)) {
      r->texture = static_cast<VEXL::TAR*>(memory);
    } else if (memory) {
      VEXL::Free(memory, sizeof(VEXL::TAR));
    }
  } else {
    r->converted = FONT_convertshapetype(sheet);
    if (r->converted) shown = r->converted;
    r->texture = VEXL::TAR::CreateRuntime(r->converted);
    r->runtimeTexture = true;
  }
  r->boundSheet = sheet;
  // Taken from the sheet really shown: if a sheet 100 high is converted to one 128 high, v
  // coordinates must be divided by 128.
  putFloat(font, kInverseWidth, 1.0f / static_cast<float>(side(shown, 4)));
  putFloat(font, kInverseHeight, 1.0f / static_cast<float>(side(shown, 6)));
  // Neutral values, so a program sets its own z, offsets and scales after the load. The colour is
  // left as the block has it.
  putFloat(font, kZ, 0.0f);
  putFloat(font, kReciprocalW, 1.0f);
  putFloat(font, kTexelU, 0.0f);
  putFloat(font, kTexelV, 0.0f);
  putFloat(font, kScaleX, 1.0f);
  putFloat(font, kScaleY, 1.0f);

  // One state serves all loaded fonts; begin adjusts its depth settings for each font.
  g_fontState = VEXL::GeoPrimState();
  g_fontState.SetPrimitiveType(gfx::PT_TRIANGLELIST);
  g_fontState.SetAlphaBlendMode(1);
  g_fontState.SetAlphaTestEnable(1);
  g_fontState.SetAlphaTestMethod(gfx::CMP_GREATER);
  g_fontState.SetCullEnable(0);
  g_fontState.SetDepthTestMethod(gfx::CMP_LESSEQUAL);
  g_fontState.SetShading(1);
  g_fontState.SetTextureEnable(1);
  g_fontState.SetTransparencyMethod(1);

  // Made once and shared by the fonts. g_batchGlyphs must not change while the buffers exist,
  // since release computes their sizes from it. 1024 glyphs take 114688 bytes of vertices and
  // 12288 of indices.
  if (!g_vertices) {
    const VEXL::Library* library = VEXL::GetLibrary();
    g_batchGlyphs = library ? library->GetGlyphBatchSize() : 1024;
    g_vertices = static_cast<GlyphVertex*>(VEXL::Alloc(std::size_t{4} * g_batchGlyphs * sizeof(GlyphVertex), "Font vertices"));
    g_indices = static_cast<std::uint16_t*>(VEXL::Alloc(std::size_t{6} * g_batchGlyphs * 2, "Font indices"));
    g_glyphs = 0;
  }
  const VEXL::DeviceInfo* info = VEXL::GetDevice();
  // With SELECTARG1 the stage outputs the texture alone, so the font's colour has no effect on a
  // device that lacks this capability bit.
  const std::uint32_t op = info && (info->caps.TextureOpCaps & 0x8) ? gfx::TOP_MODULATE : gfx::TOP_SELECTARG1;
  g_fontStages = VEXL::TextureStageBlock();
  g_fontStages.values[VEXL::COL_COLOROP][0] = op;
  g_fontStages.values[VEXL::COL_COLORARG1][0] = gfx::TA_TEXTURE;
  g_fontStages.values[VEXL::COL_COLORARG2][0] = gfx::TA_DIFFUSE;
  g_fontStages.values[VEXL::COL_ALPHAOP][0] = op;
  g_fontStages.values[VEXL::COL_ALPHAARG1][0] = gfx::TA_TEXTURE;
  g_fontStages.values[VEXL::COL_ALPHAARG2][0] = gfx::TA_DIFFUSE;
}

void release(void* font) {
  if (g_loaded) --g_loaded;
  if (LoadedFont* r = recordOf(font)) {
    dropTexture(r);
    // The slot is emptied rather than erased, as other fonts hold indices into the list.
    r->font = nullptr;
  }
  put32(font, kLoadedRecord, 0);
  if (g_loaded == 0) {
    if (g_vertices) VEXL::Free(g_vertices, std::size_t{4} * g_batchGlyphs * sizeof(GlyphVertex));
    if (g_indices) VEXL::Free(g_indices, std::size_t{6} * g_batchGlyphs * 2);
    g_vertices = nullptr;
    g_indices = nullptr;
    g_glyphs = 0;
    loadedFonts().clear();
  }
}

// Sets the device up for one string and must run before drawGlyph, which reads g_current. The
// filter is written to the texture before TAR::Apply so that it is in place when the texture is
// applied.
void begin(void* font) {
  g_glyphs = 0;
  g_lastDraw = 0;
  LoadedFont* r = recordOf(font);
  STATE_setVertexShader(gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE | gfx::FVF_TEX1);
  if (r && r->texture) r->texture->filter = get32(font, kFiltering) == 1 ? 2 : 1;
  // Mode 1 tests against the depth buffer and writes to it; other modes draw over whatever is
  // there and leave the depth alone.
  const bool depth = get32(font, kDepthMode) == 1;
  g_fontState.SetZWriteEnable(depth ? 1 : 0);
  g_fontState.SetDepthTestMethod(depth ? gfx::CMP_LESSEQUAL : gfx::CMP_ALWAYS);
  VEXL::GeoPrimState::Apply(&g_fontState);
  STATE_clearPixelShader();
  VEXL::TextureStageBlock::Apply(&g_fontStages);
  if (r && r->texture) {
    r->texture->stage = 0;
    VEXL::TAR::Apply(r->texture);
  }
  // Sent only if the cache does not already say off, and the cache is updated with it.
  if (VEXL::gpDevice && VEXL::gFixedCaches.lighting) {
    VEXL::gpDevice->SetRenderState(gfx::RS_LIGHTING, 0);
    VEXL::gFixedCaches.lighting = 0;
  }
  if (VEXL::gpDevice && VEXL::gFixedCaches.fogEnable) {
    VEXL::gpDevice->SetRenderState(gfx::RS_FOGENABLE, 0);
    VEXL::gFixedCaches.fogEnable = 0;
  }
  // The order follows Current, which has the inverse width before the inverse height; the block
  // stores them the other way round.
  g_current = {get32(font, kColour),        getFloat(font, kZ),          getFloat(font, kReciprocalW),
               getFloat(font, kTexelU),     getFloat(font, kTexelV),     getFloat(font, kScaleX),
               getFloat(font, kScaleY),     getFloat(font, kInverseWidth), getFloat(font, kInverseHeight)};
}

// The offsets are signed bytes and scale together with the size: pen x 100, offset -1, width 8 and
// scale 2 give left 98 and right 114. The pen position itself is not scaled.
void drawGlyph(void*, const std::uint8_t* g, float penX, float penY) {
  if (!g_vertices || !g_indices || !g_batchGlyphs) return;
  // A full batch is drawn and the string goes on in a new one.
  if (g_glyphs == g_batchGlyphs) drawBatch();
  const Current& c = g_current;
  std::uint16_t sx, sy;
  std::memcpy(&sx, g + kSheetX, 2);
  std::memcpy(&sy, g + kSheetY, 2);
  const float xoff = static_cast<std::int8_t>(g[kOffsetX]), yoff = static_cast<std::int8_t>(g[kOffsetY]);
  const float w = g[kWidth], h = g[kHeight];
  const float left = penX + xoff * c.scaleX, right = penX + (xoff + w) * c.scaleX;
  const float top = penY + yoff * c.scaleY, bottom = penY + (yoff + h) * c.scaleY;
  // Sheet texels to texture coordinates: x 16 and width 8 on a sheet 128 wide give 0.125 to
  // 0.1875.
  const float u0 = (sx + c.texelU) * c.inverseW, u1 = (sx + w + c.texelU) * c.inverseW;
  const float v0 = (sy + c.texelV) * c.inverseH, v1 = (sy + h + c.texelV) * c.inverseH;
  const std::uint32_t v = 4 * g_glyphs;
  GlyphVertex* out = g_vertices + v;
  out[0] = {left, top, c.z, c.rhw, c.colour, u0, v0};
  out[1] = {right, top, c.z, c.rhw, c.colour, u1, v0};
  out[2] = {right, bottom, c.z, c.rhw, c.colour, u1, v1};
  out[3] = {left, bottom, c.z, c.rhw, c.colour, u0, v1};
  std::uint16_t* i = g_indices + 6 * std::size_t{g_glyphs};
  const auto base = static_cast<std::uint16_t>(v);
  // Two triangles, 0-1-3 and 3-1-2, over corners numbered clockwise from the top left. The third
  // glyph of a batch has base 8: 8, 9, 11 and 11, 9, 10.
  const std::uint16_t quad[6] = {base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 3),
                                 static_cast<std::uint16_t>(base + 3), static_cast<std::uint16_t>(base + 1),
                                 static_cast<std::uint16_t>(base + 2)};
  std::memcpy(i, quad, sizeof quad);
  ++g_glyphs;
}

// Draws what is left and returns the status of the last draw call, or 0 if no glyph was drawn
// since begin.
std::int32_t end(void*) {
  drawBatch();
  return static_cast<std::int32_t>(g_lastDraw);
}

const FONT_Ops g_renderer{drawGlyph, begin, end, load, release};

}  // namespace

const FONT_Ops* FONT_rendererOps() { return &g_renderer; }

// Entries without a glyph are skipped. Batches that fill up are drawn on the way; the remainder
// waits for end.
void FONT_rendererDrawGlyphs(void* font, const FONT_PlacedGlyph* entries, std::uint32_t count) {
  for (std::uint32_t i = 0; entries && i < count; ++i)
    if (entries[i].glyph) drawGlyph(font, entries[i].glyph, entries[i].x, entries[i].y);
}
