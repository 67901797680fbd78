// Draw arrays of small quads and the on-field drawing. A render module that
// draws many sprites (soft shadows, markers, the radar) keeps an RMDA: each
// frame RMDA_begin empties it, RMDA_addSprite adds quads of its named
// textures (sub-shapes of one texture page) and RMDA_draw hands them to the
// renderer's draw array in one call. The on-field operations draw single
// quads through the renderer's immediate batch. Main thread only.
#pragma once

#include <cstdint>

struct SgrDrawArray;
struct SgrPage;

// A named texture's place in the page: its size in pixels, the u, v of its
// top-left corner and its u and v extents.
struct RmdaTexture {
  std::int32_t width, height;
  float u, v;
  float uExtent, vExtent;
};

struct RMDA {
  std::int32_t capacity;   // triangles
  std::int32_t count;      // triangles this frame
  std::int32_t highWater;
  SgrDrawArray* array;
  SgrPage* page;           // null for an untextured array
  std::int32_t pageWidth, pageHeight;
  float* coordinates;      // 3 vertices x (x, y, z, w) per triangle
  std::uint32_t* colours;  // 3 ARGB words per triangle
  float* uvs;              // 3 x (u, v, 1, 1) per triangle (textured only)
  RmdaTexture* textures;
  std::int32_t textureCount;
};

// Allocates the arrays and the renderer's array (textured on the page when
// one is given, else Gouraud); each name is a sub-shape of the page. False
// when memory or the renderer's array cannot be had (nothing kept then).
bool RMDA_create(RMDA* rmda, SgrPage* page, std::int32_t capacity, std::int32_t nameCount, const char* const* names);
void RMDA_free(RMDA* rmda);
void RMDA_begin(RMDA* rmda);
// Draws what was added, in screen pixels (orthographic for the call).
void RMDA_draw(RMDA* rmda);
void RMDA_drawNoOrtho(RMDA* rmda);
// One quad: at (x, y) (its top-left corner, or its centre when centred or
// rotated), the texture's own size when width or height is 0; the corner
// colours in the order top-left, top-right, bottom-left, bottom-right. A
// mirrored sprite shows its texture right to left; otherwise a u or v scale
// other than 1 shows the last vScale part of the texture's v range. Nothing is
// added when fewer than two triangles are free or the texture index is not
// one of the array's.
void RMDA_addSprite(RMDA* rmda, float x, float y, std::int32_t texture, const std::uint32_t colours[4], float angle,
                    bool centred, float width, float height, bool mirror, float uScale, float vScale);
void RMDA_addSpriteColour(RMDA* rmda, float x, float y, std::int32_t texture, std::uint32_t colour, bool centred,
                          float width, float height);

// On-field drawing: 2D mode switches the depth test off (and back on, closing
// an open batch).
void ONFIELD_begin2D();
void ONFIELD_end2D();
void ONFIELD_drawQuad(SgrPage* texture, float x, float y, float width, float height, std::uint32_t colour);
// The texture spans the corners (u0, v0) .. (u1, v1), the corner order turned
// by quarter turns.
void ONFIELD_drawQuadUV(SgrPage* texture, float x, float y, float width, float height, std::uint32_t colour,
                        std::int32_t quarterTurns, float u0, float v0, float u1, float v1);
// A quad of one colour in screen pixels; uvs (u0, v0, u1, v1) and texture may
// be null.
void RMSCREENFX_drawColourQuad(float x, float y, float width, float height, std::uint32_t colour, const float* uvs,
                               SgrPage* texture);
// The sub-shape's rectangle in the page's texture coordinates: left u, right
// u, top v, bottom v. False (out untouched) when the page has no such
// sub-shape.
bool SGRTEX_getSubShapeUV(const SgrPage* page, std::uint32_t id, float out[4]);
// The texture pages the on-field render object holds (RMDRAWONFIELD_init).
SgrPage* ONFIELD_texturePage();
