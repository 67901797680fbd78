/*
 * Draws two-dimensional quads in two ways. Sprites are batched by writing two triangles per quad
 * straight into vertex arrays that the renderer's draw array was created over; a frame locks the
 * array, adds sprites, then unlocks and draws. Single quads go through the renderer's immediate
 * calls, with the last bound texture remembered in shared state so that the batch is closed when
 * it changes. Both use the same corner order and the same split into triangles.
 */
#include "scene/modules/rmda.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "platform/asynchloader.h"
#include "platform/memory.h"
#include "scene/core/rendermethods.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_drawarray.h"
#include "scene/core/sgr_model.h"
#include "scene/core/sgrtex.h"
#include "scene/effects/screenfx.h"

namespace {

struct OnField {
  bool textureBound = false;
  SgrPage* lastTexture = nullptr;
  bool twoD = false;
  SgrPageSet* pages = nullptr;
  bool textOn = false;
};
OnField g_onField;

void* allocArray(const char* tag, std::int32_t bytes) { return MEM_allocTagged(tag, bytes, 16, 0, 0); }

void freeArrays(RMDA* r) {
  for (void* p : {static_cast<void*>(r->coordinates), static_cast<void*>(r->colours), static_cast<void*>(r->uvs),
                  static_cast<void*>(r->textures)})
    if (p) MEM_free(p);
  r->coordinates = nullptr;
  r->colours = nullptr;
  r->uvs = nullptr;
  r->textures = nullptr;
}

// Quads that share a texture can stay in one batch. When a bound texture gives way to another one,
// or to none, the open batch is ended first, so its vertices are drawn with the texture they were
// added under.
void bind(SgrPage* texture) {
  if (g_onField.textureBound && texture != g_onField.lastTexture) SGR_endPrims();
  SGR_setTexture(texture ? texture->shape : nullptr);
  g_onField.textureBound = texture != nullptr;
  g_onField.lastTexture = texture;
}

void corner(float x, float y, float u, float v) {
  SGR_setUV(u, v, 1.0f, 1.0f);
  const float p[3] = {x, y, 0.0f};
  SGR_vertex(p);
}

}  // namespace

// Overwrites the whole struct at the start without freeing anything, so an RMDA that still holds
// arrays has to go through RMDA_free first.
bool RMDA_create(RMDA* r, SgrPage* page, std::int32_t capacity, std::int32_t nameCount, const char* const* names) {
  *r = RMDA{};
  // The limit on capacity also keeps the byte counts inside 32 bits: 1 << 20 triangles times 48
  // bytes is about 50 million.
  if (capacity <= 0 || capacity > (1 << 20) || nameCount < 0 || nameCount > 256) return false;
  r->capacity = capacity;
  r->page = page;
  // Each triangle has three vertices of four floats, 16 bytes a vertex.
  r->coordinates = static_cast<float*>(allocArray("SGSM::RMDA COORD array", capacity * 3 * 16));
  r->colours = static_cast<std::uint32_t*>(allocArray("SGSM::RMDA colour array", capacity * 3 * 4));
  bool ok = r->coordinates && r->colours;
  if (ok && page) {
    r->uvs = static_cast<float*>(allocArray("SGSM::RMDA uv array", capacity * 3 * 16));
    r->textures = nameCount > 0 ? static_cast<RmdaTexture*>(allocArray(
                                      "SGSM::RMDA texture list", nameCount * static_cast<std::int32_t>(sizeof(RmdaTexture))))
                                : nullptr;
    // Having no names is allowed, so a null texture list is a failure only when names were asked
    // for.
    ok = r->uvs && (nameCount == 0 || r->textures);
  }
  if (ok) {
    r->array = page ? SGRDA_createTextured(page->shape, r->uvs, r->coordinates, r->colours)
                    : SGRDA_createGouraud(r->coordinates, r->colours);
    ok = r->array != nullptr;
  }
  if (!ok) {
    freeArrays(r);
    *r = RMDA{};
    return false;
  }
  SGRDA_setPrimType(r->array, 1);
  SGRDA_setCount(r->array, 0);
  if (page) {
    SGRTEX_getShapeSize(page, &r->pageWidth, &r->pageHeight);
    for (std::int32_t i = 0; i < nameCount; ++i) {
      RmdaTexture& t = r->textures[i];
      // A name that is null, shorter than four characters or not on the page leaves its entry
      // zeroed. The entry is kept so that texture index i still belongs to names[i].
      t = RmdaTexture{};
      std::int32_t x = 0, y = 0, w = 0, h = 0;
      if (names && names[i] && std::strlen(names[i]) >= 4 && SGRTEX_findSubShape(page, names[i], &x, &y, &w, &h)) {
        t.width = w;
        t.height = h;
        if (r->pageWidth > 0 && r->pageHeight > 0) {
          t.u = static_cast<float>(x) / static_cast<float>(r->pageWidth);
          t.v = static_cast<float>(y) / static_cast<float>(r->pageHeight);
          // The extent runs to the last pixel rather than one past it, which keeps the right edge
          // off the neighbouring sub-shape. With x = 64 and w = 32 on a page 256 wide, u is 0.25
          // and the extent 31/256, about 0.121.
          t.uExtent = static_cast<float>(w - 1) / static_cast<float>(r->pageWidth);
          t.vExtent = static_cast<float>(h - 1) / static_cast<float>(r->pageHeight);
        }
      }
    }
    r->textureCount = nameCount;
  }
  return true;
}

void RMDA_free(RMDA* r) { freeArrays(r); }

void RMDA_begin(RMDA* r) {
  if (r->array) SGRDA_lock(r->array);
  // highWater is left alone, so it records the fullest frame since creation.
  r->count = 0;
}

void RMDA_drawNoOrtho(RMDA* r) {
  if (!r->array) return;
  // Unlocks before looking at the count, so the lock taken in RMDA_begin is paired even in an
  // empty frame.
  SGRDA_unlock(r->array);
  if (r->count < 1) return;
  SGRDA_setCount(r->array, r->count);
  SGRDA_draw(r->array, nullptr);
}

void RMDA_draw(RMDA* r) {
  if (!r->array) return;
  // An empty frame still has to release the lock, but skips the switch to orthographic and back.
  if (r->count < 1) {
    SGRDA_unlock(r->array);
    return;
  }
  SGR_setOrtho(1);
  RMDA_drawNoOrtho(r);
  SGR_setOrtho(0);
}

void RMDA_addSprite(RMDA* r, float x, float y, std::int32_t texture, const std::uint32_t colours[4], float angle,
                    bool centred, float width, float height, bool mirror, float uScale, float vScale) {
  // A quad takes two triangles, so a single free one is not enough and no half quad is written.
  if (!r->coordinates || r->capacity - r->count < 2) return;
  RmdaTexture t{};
  if (r->page) {
    if (texture < 0 || texture >= r->textureCount) return;
    t = r->textures[texture];
  }
  // Zero asks for the texture's own size. An untextured array has none, so its sprites need an
  // explicit width and height to be visible.
  if (width == 0.0f) width = static_cast<float>(t.width);
  if (height == 0.0f) height = static_cast<float>(t.height);
  float cx[4], cy[4];
  // The angle is in radians and the turn is about (x, y), whatever `centred` says. With y pointing
  // down, a quarter turn takes the top-left offset (-hw, -hh) to (hh, -hw), which is clockwise on
  // the screen.
  if (angle != 0.0f) {
    const float hw = width * 0.5f, hh = height * 0.5f, c = std::cos(angle), s = std::sin(angle);
    const float ox[4] = {-hw, hw, -hw, hw}, oy[4] = {-hh, -hh, hh, hh};
    for (int i = 0; i < 4; ++i) {
      cx[i] = x + ox[i] * c - oy[i] * s;
      cy[i] = y + ox[i] * s + oy[i] * c;
    }
  } else {
    const float x0 = centred ? x - width * 0.5f : x, y0 = centred ? y - height * 0.5f : y;
    const float x1 = x0 + width, y1 = y0 + height;
    const float px[4] = {x0, x1, x0, x1}, py[4] = {y0, y0, y1, y1};
    std::memcpy(cx, px, sizeof cx);
    std::memcpy(cy, py, sizeof cy);
  }
  float u0 = t.u, u1 = t.u + t.uExtent, v0 = t.v, v1 = t.v + t.vExtent;
  // Mirroring swaps the u edges and takes precedence: the scales are not looked at for a mirrored
  // sprite.
  if (mirror) {
    u0 = t.u + t.uExtent;
    u1 = t.u;
  } else if (uScale != 1.0f || vScale != 1.0f) {
    // Moves the top edge down and keeps the bottom one. With v = 0.2, extent 0.4 and vScale 0.25,
    // v0 becomes 0.5 while v1 stays 0.6.
    v0 = t.v + t.vExtent - vScale * t.vExtent;
  }
  const float cu[4] = {u0, u1, u0, u1}, cv[4] = {v0, v0, v1, v1};
  // The triangles top-left, top-right, bottom-left and top-right, bottom-left, bottom-right share
  // the diagonal between corners 1 and 2.
  static constexpr int kOrder[6] = {0, 1, 2, 1, 2, 3};
  // Counts are in triangles and indices in vertices: with 5 triangles present, the next vertex is
  // 15 and its floats start at 60.
  const std::int32_t first = r->count * 3;
  for (int k = 0; k < 6; ++k) {
    const int c = kOrder[k];
    float* p = r->coordinates + (first + k) * 4;
    p[0] = cx[c];
    p[1] = cy[c];
    p[2] = 1.0f;
    p[3] = 1.0f;
    r->colours[first + k] = colours[c];
    if (r->uvs) {
      float* uv = r->uvs + (first + k) * 4;
      uv[0] = cu[c];
      uv[1] = cv[c];
      uv[2] = 1.0f;
      uv[3] = 1.0f;
    }
  }
  r->count += 2;
  if (r->count > r->highWater) r->highWater = r->count;
}

void RMDA_addSpriteColour(RMDA* r, float x, float y, std::int32_t texture, std::uint32_t colour, bool centred,
                          float width, float height) {
  const std::uint32_t colours[4] = {colour, colour, colour, colour};
  RMDA_addSprite(r, x, y, texture, colours, 0.0f, centred, width, height, false, 1.0f, 1.0f);
}

// Must be paired with ONFIELD_end2D, which turns the depth test on again whatever it was before.
void ONFIELD_begin2D() {
  g_onField.twoD = true;
  SGR_setDepthTest(0);
}

void ONFIELD_end2D() {
  g_onField.twoD = false;
  SGR_setDepthTest(1);
  SGR_endPrims();
}

void ONFIELD_drawQuadUV(SgrPage* texture, float x, float y, float width, float height, std::uint32_t colour,
                        std::int32_t quarterTurns, float u0, float v0, float u1, float v1) {
  bind(texture);
  SGR_beginPrims(1);
  SGR_setColour(colour);
  // Texture corners in the order of the quad's corners (top-left, top-right,
  // bottom-left, bottom-right), turned a quarter at a time.
  const float uvs[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};  // around the quad
  static constexpr int kAround[4] = {0, 1, 3, 2};                     // quad corner -> place around
  // The second remainder brings negative turns into 0..3: -1 becomes 3.
  const int turns = ((quarterTurns % 4) + 4) % 4;
  const float px[4] = {x, x + width, x, x + width}, py[4] = {y, y, y + height, y + height};
  static constexpr int kOrder[6] = {0, 1, 2, 1, 2, 3};
  for (int c : kOrder) {
    // With one turn the top-left corner takes (u1, v0) and the bottom-left takes (u0, v0), so the
    // picture appears turned a quarter counter-clockwise.
    const float* uv = uvs[(kAround[c] + turns) % 4];
    corner(px[c], py[c], uv[0], uv[1]);
  }
}

void ONFIELD_drawQuad(SgrPage* texture, float x, float y, float width, float height, std::uint32_t colour) {
  ONFIELD_drawQuadUV(texture, x, y, width, height, colour, 0, 0.0f, 0.0f, 1.0f, 1.0f);
}

void RMSCREENFX_drawColourQuad(float x, float y, float width, float height, std::uint32_t colour, const float* uvs,
                               SgrPage* texture) {
  const float u0 = uvs ? uvs[0] : 0.0f, v0 = uvs ? uvs[1] : 0.0f, u1 = uvs ? uvs[2] : 1.0f, v1 = uvs ? uvs[3] : 1.0f;
  // Spreads the two opposite corners over four u, v pairs in the order top-left, top-right,
  // bottom-left, bottom-right.
  const float uv[8] = {u0, v0, u1, v0, u0, v1, u1, v1};
  const std::uint32_t colours[4] = {colour, colour, colour, colour};
  RMSCREENFX_drawQuad(x, y, width, height, colours, uv, texture ? texture->shape : nullptr);
}

bool SGRTEX_getSubShapeUV(const SgrPage* page, std::uint32_t id, float out[4]) {
  if (!page) return false;
  std::int32_t w = 0, h = 0, x = 0, y = 0, sw = 0, sh = 0;
  SGRTEX_getShapeSize(page, &w, &h);
  // The id packs four characters with the first in the highest byte, so 0x666C6761 unpacks to
  // "flga".
  const char name[5] = {static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
                        static_cast<char>(id), 0};
  if (w <= 0 || h <= 0 || !SGRTEX_findSubShape(page, name, &x, &y, &sw, &sh)) return false;
  out[0] = static_cast<float>(x) / static_cast<float>(w);
  // Uses the full width, unlike the extents in RMDA_create: x = 64 and width 32 on a page of 256
  // give 0.25 and 0.375.
  out[1] = out[0] + static_cast<float>(sw) / static_cast<float>(w);
  out[2] = static_cast<float>(y) / static_cast<float>(h);
  out[3] = out[2] + static_cast<float>(sh) / static_cast<float>(h);
  return true;
}

// Null before init, after cleanup and when the object's first page set is empty, so callers must
// be ready for no texture.
SgrPage* ONFIELD_texturePage() {
  return g_onField.pages && g_onField.pages->count > 0 ? g_onField.pages->pages[0] : nullptr;
}

void RMDRAWONFIELD_init(SgrRenderObject* object, void*) { g_onField.pages = SGR_getObjectPageSet(object, 0); }

void RMDRAWONFIELD_cleanup(SgrRenderObject*, void*) {
  if (void* font = System::AsynchLoader::buffer("data/futuraxk.pfb")) System::AsynchLoader::releaseBuffer(font);
  g_onField.textOn = false;
  g_onField.pages = nullptr;
}
