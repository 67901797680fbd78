// Drawing display objects through the host's drawing slots: the render state
// with its colour and matrix stacks, the render traversal with clipping
// masks, each kind of object (shapes, morphs, static text glyph by glyph,
// edit texts through text textures, buttons recorded for hit tests, sprites
// or custom controls), the bounds behind "_width", "_height" and hit tests,
// and the edit text that keeps its picture in step with its variable.
#pragma once

#include <cstdint>

#include "zym/display.h"
#include "zym/value.h"

// The stacks are as deep as instances may nest; an object whose transforms
// would not fit is not drawn.
constexpr int ZYM_RENDER_STACK = 64;

struct ZymRenderState {
  float colour[8];  // multipliers then offsets: alpha, red, green, blue
  float matrix[6];  // a, b, c, d, tx, ty
  float colourStack[ZYM_RENDER_STACK][8];
  float matrixStack[ZYM_RENDER_STACK][6];
  std::int32_t colourDepth;
  std::int32_t matrixDepth;
  bool toHost;  // false while bounds are measured: no host call is made
};

// The request an edit text passes to makeTextTexture.
struct ZymTextRequest {
  const char* fontName;
  float rect[4];  // x0, y0, x1, y1
  std::int32_t alignment;  // 0 left, 1 right, 2 centre
  std::int32_t wordWrap;
  std::uint32_t colour;  // 0xRRGGBB
  float fontSize;        // pixels
  std::int32_t firstLine;
  const char* text;  // UTF-8
};

void zymRenderStateReset(ZymRenderState* state, bool toHost);

// Draws a display list (mode 0 draw, 1 begin mask, -1 end mask).
void zymRenderList(ZymRenderState* state, ZymDisplayList* list, std::int32_t mode);

// Bounds (xmin, ymin, xmax, ymax): in the parent's coordinates, and in stage
// coordinates (every ancestor's transform applied). False when the object
// covers nothing.
bool zymBounds(ZymDisplayObject* object, float* box);
bool zymWorldBounds(ZymDisplayObject* object, float* box);
// The transform of an object with those of all its ancestors applied.
void zymWorldMatrix(ZymDisplayObject* object, float* matrix);

// Edit texts.
void zymEditTextUpdate(ZymDisplayObject* text);
// The "text" member: one reference for the caller.
ZymValue* zymEditTextRead(ZymDisplayObject* text);
void zymEditTextAssign(ZymDisplayObject* text, ZymValue* value);
// Hands the text texture back to the host (a picture of nothing is kept by
// the player) and forgets it.
void zymDropTextTexture(ZymDisplayObject* text);
