/*
 * Draws a display list by walking it in depth order, multiplying matrices and colours down the
 * tree in one ZymRenderState and handing the results to the host callbacks. zymRenderList and
 * drawObject call each other through drawChild, which saves the state before a child and restores
 * it afterwards. Bounds use the same matrix stack with toHost off, so nothing reaches the host.
 * Edit texts keep what they show, what scripts see and the last variable value seen as separate
 * strings; zymEditTextUpdate reconciles them just before drawing and remakes the host texture when
 * needed.
 */
#include "zym/draw.h"

#include <algorithm>
#include <cstring>

#include "zym/bytes.h"
#include "zym/members.h"
#include "zym/movie.h"
#include "zym/names.h"
#include "zym/player.h"

using zym::rd32;
using zym::rdF32;

namespace {

// The texture of an edit text whose text is empty: nothing to draw, nothing
// to hand back.
char g_emptyMarker;
// A non-null texture means the picture is up to date, so an empty text needs this marker: null
// would make zymEditTextUpdate build it again. It must never reach the host.
void* const kEmptyTexture = &g_emptyMarker;

// Bits in ZymSpriteData::flags; while neither is set, drawSprite has not yet decided.
constexpr std::uint32_t kCustomControl = 0x4000000;
constexpr std::uint32_t kOrdinarySprite = 0x8000000;

ZymValue* asValue(ZymDisplayObject* o) { return reinterpret_cast<ZymValue*>(o); }

// ---- the render state --------------------------------------------------------------------

void sendColour(ZymRenderState* s) {
  if (s->toHost && g_zymHost.setColorTransform) g_zymHost.setColorTransform(s->colour);
}
void sendMatrix(ZymRenderState* s) {
  if (s->toHost && g_zymHost.setTransform) g_zymHost.setTransform(s->matrix);
}

// On false nothing was saved, so the caller must skip the matching pop or it would restore an
// outer level's state.
bool pushColour(ZymRenderState* s) {
  if (s->colourDepth >= ZYM_RENDER_STACK) return false;
  std::memcpy(s->colourStack[s->colourDepth++], s->colour, sizeof s->colour);
  return true;
}
// Unlike popMatrix this does not tell the host: whatever is drawn next sends its own colour first
// through applyColour or sendColour.
void popColour(ZymRenderState* s) {
  if (s->colourDepth > 0) std::memcpy(s->colour, s->colourStack[--s->colourDepth], sizeof s->colour);
}
void applyColour(ZymRenderState* s, const float* c) {
  for (int i = 0; i < 4; ++i) {
    // Multipliers multiply and offsets add, without scaling the offset by the outer multiplier:
    // outer 0.5 and 0.1 with inner 0.5 and 0.2 give 0.25 and 0.3.
    s->colour[i] *= c[i];
    s->colour[4 + i] += c[4 + i];
  }
  sendColour(s);
}

bool pushMatrix(ZymRenderState* s) {
  if (s->matrixDepth >= ZYM_RENDER_STACK) return false;
  std::memcpy(s->matrixStack[s->matrixDepth++], s->matrix, sizeof s->matrix);
  return true;
}
void popMatrix(ZymRenderState* s) {
  if (s->matrixDepth <= 0) return;
  std::memcpy(s->matrix, s->matrixStack[--s->matrixDepth], sizeof s->matrix);
  sendMatrix(s);
}
// Puts m inside the current matrix: with a current move by 10 and m a scale by 2, x = 3 becomes 6,
// then 16. The product goes to a temporary because s->matrix is also an input.
void concatenate(ZymRenderState* s, const float* m) {
  float out[6];
  zymConcatMatrix(s->matrix, m, out);
  std::memcpy(s->matrix, out, sizeof out);
  sendMatrix(s);
}

// ---- drawing --------------------------------------------------------------------------------

void* geometryOf(const std::uint8_t* shape) {
  return shape && zymKind(shape) == ZYM_CHAR_SHAPE ? zymAt(rd32(shape + 24)) : nullptr;
}

// The mode goes to the host unchanged: zymRenderList passes 1 to start a mask and -1 to end it,
// otherwise the mode its own caller gave.
void drawShape(ZymRenderState* s, const std::uint8_t* shape, std::int32_t mode) {
  if (s->toHost && g_zymHost.drawShape && shape && zymKind(shape) == ZYM_CHAR_SHAPE) g_zymHost.drawShape(geometryOf(shape), mode);
}

void drawObject(ZymRenderState* s, ZymDisplayObject* o, std::int32_t mode);

// When either stack is full the child is left out with everything below it, while the pushes that
// did succeed are still undone.
void drawChild(ZymRenderState* s, ZymDisplayObject* o, std::int32_t mode) {
  if (!pushColour(s)) return;
  applyColour(s, o->cxform);
  if (pushMatrix(s)) {
    concatenate(s, o->matrix);
    drawObject(s, o, mode);
    popMatrix(s);
  }
  popColour(s);
}

void drawStaticText(ZymRenderState* s, const std::uint8_t* c, std::int32_t mode) {
  float textMatrix[6];
  for (int i = 0; i < 6; ++i) textMatrix[i] = rdF32(c + 24 + 4 * i);
  if (!pushMatrix(s)) return;
  concatenate(s, textMatrix);
  // The pen offset carries over between records with the same x and y, so a line may change font
  // or colour midway; a new position restarts it at 0.
  float advance = 0, previousX = -1e8f, previousY = -1e8f;
  const std::uint32_t records = rd32(c + 48);
  const std::uint8_t* table = zymAt(rd32(c + 52));
  for (std::uint32_t r = 0; table && r < records; ++r) {
    const std::uint8_t* record = table + 56 * r;
    // Leaves the loop rather than the function, so that the popMatrix at the end still balances
    // the push above.
    if (!pushColour(s)) break;
    float colour[8];
    for (int k = 0; k < 8; ++k) colour[k] = rdF32(record + 4 + 4 * k);
    applyColour(s, colour);
    const std::uint8_t* font = zymCharacterById(zymRootOf(c), zym::rdS32(record));
    const float x = rdF32(record + 36), y = rdF32(record + 40), height = rdF32(record + 44);
    if (x != previousX || y != previousY) advance = 0;
    previousX = x;
    previousY = y;
    const std::uint8_t* glyphs = zymAt(rd32(record + 52));
    for (std::uint32_t g = 0; glyphs && g < rd32(record + 48); ++g) {
      // Both halves are little-endian signed 16-bit values: the bytes FF FF read as -1, which the
      // range check below turns into no shape.
      const auto index = static_cast<std::int16_t>(glyphs[4 * g] | glyphs[4 * g + 1] << 8);
      const auto step = static_cast<std::int16_t>(glyphs[4 * g + 2] | glyphs[4 * g + 3] << 8);
      const std::uint8_t* shape = nullptr;
      // A missing font or an index outside the font's glyph count leaves shape null: nothing is
      // drawn, yet the step still moves the pen.
      if (font && zymKind(font) == ZYM_CHAR_FONT && index >= 0 && static_cast<std::uint32_t>(index) < rd32(font + 12))
        shape = zymAt(rd32(zymAt(rd32(font + 16)) + 4u * static_cast<std::uint32_t>(index)));
      if (pushMatrix(s)) {
        // Scales the glyph by the text height and puts it at the pen position.
        const float glyph[6] = {height, 0, 0, height, x + advance, y};
        concatenate(s, glyph);
        drawShape(s, shape, mode);
        popMatrix(s);
      }
      // Steps are in twentieths: a step of 240 moves the pen by 12.
      advance += static_cast<float>(step) * 0.05f;
    }
    popColour(s);
  }
  popMatrix(s);
}

void drawMorph(ZymRenderState* s, ZymDisplayObject* o, const std::uint8_t* c, std::int32_t mode) {
  // A cross-fade of two shapes: the alpha of the ancestors does not apply.
  const float ratio = static_cast<ZymMorphData*>(o->data)->ratio;
  if (!pushColour(s)) return;
  // Overwrites the alpha multiplier instead of multiplying it; the other colour terms stay
  // inherited. A ratio of 0.25 draws the first shape at 0.75 and the second at 0.25.
  s->colour[0] = 1.0f - ratio;
  sendColour(s);
  drawShape(s, zymAt(rd32(c + 8)), mode);
  s->colour[0] = ratio;
  sendColour(s);
  drawShape(s, zymAt(rd32(c + 12)), mode);
  popColour(s);
}

void drawSprite(ZymRenderState* s, ZymDisplayObject* o, std::int32_t mode) {
  ZymSpriteData* sprite = zymSpriteData(o);
  // Whether a clip is a custom control is decided when it is first drawn.
  if (!(sprite->flags & (kCustomControl | kOrdinarySprite)))
    sprite->flags |= ZYM_membersFind(&sprite->head.members, "_type") ? kCustomControl : kOrdinarySprite;
  // The decision is kept in the flags, so a _type member added after the first draw does not turn
  // an ordinary clip into a control.
  if (!(sprite->flags & kCustomControl)) {
    zymRenderList(s, sprite->children, mode);
    return;
  }
  // The host draws a control by itself: its children are not traversed, and without the callback
  // nothing appears.
  if (!s->toHost || !g_zymHost.customControl) return;
  ZymString type, path;
  ZymString_init(&type);
  ZymString_init(&path);
  ZymValue* member = ZYM_membersFind(&sprite->head.members, "_type");
  // The member is looked up again on each draw, since it may have changed or gone since the
  // decision; then the undefined value is converted instead.
  ZYM_toText(member ? member : g_zym.undefinedValue, &type);
  ZYM_slashTarget(o, &path);
  ZymDisplayObject* first = zymFirstChild(sprite->children);
  ZymInstanceHead* head = first ? zymInstanceHead(first) : nullptr;
  // The geometry is that of the first child, or null when there is none or it is not a shape. Both
  // strings are destroyed right after the call, so the host must not keep the pointers.
  g_zymHost.customControl(type.text, path.text, head ? geometryOf(head->character) : nullptr);
  ZymString_destroy(&type);
  ZymString_destroy(&path);
}

// Expects the object's own colour and matrix to be applied already, as drawChild does.
void drawObject(ZymRenderState* s, ZymDisplayObject* o, std::int32_t mode) {
  ZymInstanceHead* h = zymInstanceHead(o);
  if (!h) return;
  if (o->aux && static_cast<const float*>(o->aux)[11] < 0.5f) return;  // invisible, children included
  const std::uint8_t* c = h->character;
  switch (zymTag(asValue(o))) {
    case ZymValueType_Sprite:
    case ZymValueType_Movie: drawSprite(s, o, mode); break;
    case ZymValueType_Button:
      // Registers the button with its accumulated matrix before its children are drawn, and only
      // in a pass that goes to the host.
      if (s->toHost) zymRenderListAdd(o, s->matrixDepth > 0 ? s->matrix : g_zym.identityMatrix);
      zymRenderList(s, static_cast<ZymButtonData*>(o->data)->children, mode);
      break;
    case ZymValueType_EditText: {
      if (!s->toHost) break;
      // Must come before the texture is read, because the update may release the old texture and
      // make another.
      zymEditTextUpdate(o);
      void* t = o->data ? static_cast<ZymEditTextData*>(o->data)->texture : nullptr;
      if (t && t != kEmptyTexture && g_zymHost.drawTextTexture) g_zymHost.drawTextTexture(t);
      break;
    }
    case ZymValueType_StaticText: drawStaticText(s, c, mode); break;
    case ZymValueType_Morph: drawMorph(s, o, c, mode); break;
    case ZymValueType_Shape: drawShape(s, c, mode); break;
    default: break;
  }
}

// ---- bounds ----------------------------------------------------------------------------------

void addRect(const ZymRenderState* s, const float* r, float* box) {
  // All four corners are transformed, since under rotation any of them can be the extreme. A
  // quarter turn (a=0, b=1, c=-1, d=0) takes the rectangle 0,0 to 2,1 into the box -1,0 to 0,2.
  const float* m = s->matrix;
  for (float x : {r[0], r[2]})
    for (float y : {r[1], r[3]}) {
      const float px = m[0] * x + m[2] * y + m[4], py = m[1] * x + m[3] * y + m[5];
      box[0] = std::min(box[0], px);
      box[1] = std::min(box[1], py);
      box[2] = std::max(box[2], px);
      box[3] = std::max(box[3], py);
    }
}

void characterRect(const std::uint8_t* c, float* r) {
  for (int i = 0; i < 4; ++i) r[i] = rdF32(c + 8 + 4 * i);
}

void boundsOf(ZymRenderState* s, ZymDisplayObject* o, float* box);

// Masks add nothing to the box, but the children they clip count with their full rectangles.
// Invisible children count too, as the auxiliary record is not consulted here.
void boundsOfList(ZymRenderState* s, ZymDisplayList* list, float* box) {
  for (ZymDisplayObject* c = zymFirstChild(list); c; c = c->next) {
    ZymInstanceHead* h = zymInstanceHead(c);
    if (zymLive(asValue(c)) && h && h->clipDepth < 0) boundsOf(s, c, box);
  }
}

// Applies the object's own matrix itself, so the state must hold only the matrices outside it.
// Morphs fall to the default case and add nothing.
void boundsOf(ZymRenderState* s, ZymDisplayObject* o, float* box) {
  ZymInstanceHead* h = zymInstanceHead(o);
  if (!h || !pushMatrix(s)) return;
  concatenate(s, o->matrix);
  float r[4];
  switch (zymTag(asValue(o))) {
    case ZymValueType_Sprite:
    case ZymValueType_Movie:
    case ZymValueType_Button: boundsOfList(s, zymChildren(o), box); break;
    case ZymValueType_EditText:
    case ZymValueType_Shape:
    case ZymValueType_StaticText:
      characterRect(h->character, r);
      addRect(s, r, box);
      break;
    default: break;
  }
  popMatrix(s);
}

bool measure(ZymDisplayObject* o, const float* start, float* box) {
  // Shared by all calls and reset at the start of each, so a measurement must not begin while
  // another is running.
  static ZymRenderState state;  // large: kept out of the stack
  zymRenderStateReset(&state, false);
  std::memcpy(state.matrix, start, sizeof state.matrix);
  float b[4] = {1e9f, 1e9f, -1e9f, -1e9f};
  if (zymLive(asValue(o))) boundsOf(&state, o, b);
  // The box starts inside out, from 1e9 down to -1e9; if it still is, no rectangle was added, and
  // the caller's box is left untouched.
  if (b[0] > b[2]) return false;
  std::memcpy(box, b, sizeof b);
  return true;
}

// ---- edit texts ------------------------------------------------------------------------------

ZymEditTextData* editData(ZymDisplayObject* o) {
  return zymIs(asValue(o), ZymValueType_EditText) && o->data ? static_cast<ZymEditTextData*>(o->data) : nullptr;
}

const char* textAt(const std::uint8_t* c, int offset) {
  const char* t = reinterpret_cast<const char*>(zymAt(rd32(c + offset)));
  return t ? t : "";
}
const char* initialText(const ZymEditTextData* e) { return textAt(e->head.character, 52); }
const char* variableName(const ZymEditTextData* e) { return textAt(e->head.character, 56); }

const char* textOf(const ZymValue* v) {
  return zymIs(v, ZymValueType_String) ? reinterpret_cast<const ZymStringValue*>(v)->string.text : nullptr;
}

// Each slot owns one reference: the new string is retained for it and the old one given up.
void setText(ZymValue** slot, const char* text) {
  ZymValue* v = zymV(ZYM_newString(text));
  ZYM_valueRetain(v);
  ZYM_valueRelease(*slot);
  *slot = v;
}

// The text of the bound variable, read from the nearest clip; false when the
// variable is undefined.
bool readVariable(ZymDisplayObject* text, const char* name, ZymString* out) {
  ZymDisplayObject* owner = text->parent;
  while (owner && !zymIsSpriteLike(asValue(owner))) owner = owner->parent;
  // An empty name means the field is bound to no variable. On false, out is left as it was.
  if (!owner || !*name) return false;
  ZymValue* value = ZYM_getVariable(asValue(owner), nullptr, name, ZYM_LOOKUP_VARIABLE);
  const bool defined = zymLive(value);
  if (defined) ZYM_toText(value, out);
  ZYM_valueRelease(value);
  return defined;
}

// A slot that is still null counts as different, so the first value seen is always taken as a
// change.
bool differs(const ZymValue* seen, const char* text) { return !textOf(seen) || std::strcmp(textOf(seen), text) != 0; }

// Gives the text to the field: shown and displayed, a new picture of it.
void show(ZymDisplayObject* o, ZymEditTextData* e, const char* text) {
  // Both strings are replaced here, so text must not point into either of them; zymEditTextUpdate
  // passes its own candidate string for that reason.
  setText(&e->rendered, text);
  setText(&e->displayed, text);
  zymDropTextTexture(o);
  if (!*text) {
    e->texture = kEmptyTexture;
    return;
  }
  // Without the callback the texture stays null, and the next update comes through here again.
  if (!g_zymHost.makeTextTexture) return;
  const std::uint8_t* c = e->head.character;
  const std::uint8_t* font = zymCharacterById(zymRootOf(c), zym::rdS32(c + 24));
  ZymTextRequest request = {};
  request.fontName = font && zymKind(font) == ZYM_CHAR_FONT ? textAt(font, 8) : "";
  for (int i = 0; i < 4; ++i) request.rect[i] = rdF32(c + 8 + 4 * i);
  request.alignment = zym::rdS32(c + 28);
  request.wordWrap = zym::rdS32(c + 44);
  request.colour = e->colour & 0xFFFFFF;
  request.fontSize = rdF32(c + 36);
  request.firstLine = e->firstLine;
  request.text = text;
  // The host also reports the number of lines, which is stored with the field.
  e->texture = g_zymHost.makeTextTexture(&request, &e->lineCount);
}

}  // namespace

void zymRenderStateReset(ZymRenderState* s, bool toHost) {
  std::memcpy(s->colour, g_zym.identityColor, sizeof s->colour);
  std::memcpy(s->matrix, g_zym.identityMatrix, sizeof s->matrix);
  s->colourDepth = s->matrixDepth = 0;
  s->toHost = toHost;
}

void zymRenderList(ZymRenderState* s, ZymDisplayList* list, std::int32_t mode) {
  if (!list) return;
  struct Mask {
    ZymDisplayObject* object;
    std::int32_t clipDepth;
  } masks[ZYM_MAX_MASKS];
  int count = 0;  // ordered by clip depth, largest first
  // Drawing the mask's object again with -1 ends it. The last entry has the smallest clip depth,
  // so it is the first to expire.
  auto endMask = [&]() {
    --count;
    drawChild(s, masks[count].object, -1);
  };
  for (ZymDisplayObject* o = zymFirstChild(list); o; o = o->next) {
    if (!zymLive(asValue(o)) || zymTag(asValue(o)) == ZymValueType_Level) continue;
    ZymInstanceHead* h = zymInstanceHead(o);
    if (!h) continue;
    while (count > 0 && masks[count - 1].clipDepth < o->depth) endMask();
    // A mask at depth 5 with clip depth 10 covers the children at depths 6 to 10; the loop above
    // ends it when a child at 11 or deeper arrives.
    if (h->clipDepth >= 0 && count < ZYM_MAX_MASKS) {
      int at = count;
      while (at > 0 && masks[at - 1].clipDepth < h->clipDepth) --at;
      // Keeps the order by shifting smaller clip depths up: with 20 and 10 active, a new 15 goes
      // between them. With equal clip depths the newer mask comes last and ends first.
      for (int k = count; k > at; --k) masks[k] = masks[k - 1];
      masks[at] = {o, h->clipDepth};
      ++count;
      drawChild(s, o, 1);
    } else {
      if (h->clipDepth >= 0) zymReportOverflow(8, "more than 32 active masks in one list");
      drawChild(s, o, mode);
    }
  }
  while (count > 0) endMask();
}

// The box is in the coordinates of the parent, because only the object's own matrix and those
// below it apply.
bool zymBounds(ZymDisplayObject* o, float* box) { return measure(o, g_zym.identityMatrix, box); }

// Collects the chain from the object up to its level, then multiplies from the outermost inwards.
// A null object gives the identity, which zymWorldBounds relies on for a level.
void zymWorldMatrix(ZymDisplayObject* o, float* m) {
  std::memcpy(m, g_zym.identityMatrix, 6 * sizeof(float));
  ZymDisplayObject* chain[ZYM_MAX_NESTING + 2];
  int n = 0;
  for (ZymDisplayObject* p = o; p && n < ZYM_MAX_NESTING + 2; p = p->parent) chain[n++] = p;
  for (int i = n - 1; i >= 0; --i) {
    float out[6];
    zymConcatMatrix(m, chain[i]->matrix, out);
    std::memcpy(m, out, sizeof out);
  }
}

bool zymWorldBounds(ZymDisplayObject* o, float* box) {
  float ancestors[6];
  // Starts from the parent's matrix because boundsOf applies the object's own; starting from the
  // object would apply it twice.
  zymWorldMatrix(o->parent, ancestors);
  return measure(o, ancestors, box);
}

void zymDropTextTexture(ZymDisplayObject* o) {
  ZymEditTextData* e = editData(o);
  if (!e) return;
  void* t = e->texture;
  // Clearing the slot makes the next zymEditTextUpdate build a new picture.
  e->texture = nullptr;
  if (t && t != kEmptyTexture && g_zymHost.releaseTextTexture) g_zymHost.releaseTextTexture(t);
}

void zymEditTextUpdate(ZymDisplayObject* o) {
  ZymEditTextData* e = editData(o);
  if (!e) return;
  const bool needs = !e->rendered || !e->texture;
  const char* name = variableName(e);
  // A name containing '$' is itself the text, from the '$' on: "x$title" shows "$title". No
  // variable is read and assigned text is ignored.
  if (const char* dollar = std::strchr(name, '$')) {
    if (needs) show(o, e, dollar);
    return;
  }
  if (!*name && !e->displayed) {
    if (needs) show(o, e, initialText(e));
    return;
  }
  ZymString now, candidate;
  ZymString_init(&now);
  ZymString_init(&candidate);
  bool chosen = true;
  if (readVariable(o, name, &now)) {
    // A variable that changed since it was last seen wins over the displayed text; an unchanged
    // one does not. With "5" seen and "abc" assigned, "abc" stays until the variable becomes, say,
    // "6".
    if (differs(e->variable, now.text)) {
      setText(&e->variable, now.text);
      ZymString_assign(&candidate, now.text);
    } else {
      ZymString_assign(&candidate, e->displayed ? textOf(e->displayed) : now.text);
    }
  } else if (e->displayed) {
    ZymString_assign(&candidate, textOf(e->displayed));
  } else {
    chosen = false;
  }
  if (!chosen) {
    if (needs) show(o, e, initialText(e));
  } else if (needs || differs(e->rendered, candidate.text)) {
    show(o, e, candidate.text);
  }
  ZymString_destroy(&now);
  ZymString_destroy(&candidate);
}

// Returns a retained value that the caller must release, or null when the object is not an edit
// text with data. Only displayed may change here; the picture follows at the next update.
ZymValue* zymEditTextRead(ZymDisplayObject* o) {
  ZymEditTextData* e = editData(o);
  if (!e) return nullptr;
  const char* name = variableName(e);
  const char* dollar = std::strchr(name, '$');
  if (e->displayed) {
    if (dollar) {
      if (std::strcmp(textOf(e->displayed), dollar) != 0) setText(&e->displayed, dollar);
    } else {
      ZymString now;
      ZymString_init(&now);
      // A newer variable value replaces the displayed text, but e->variable is left for
      // zymEditTextUpdate to record.
      if (readVariable(o, name, &now) && differs(e->variable, now.text)) setText(&e->displayed, now.text);
      ZymString_destroy(&now);
    }
  } else {
    setText(&e->displayed, dollar ? dollar : initialText(e));
  }
  ZymValue* result = e->displayed ? e->displayed : g_zym.undefinedValue;
  ZYM_valueRetain(result);
  return result;
}

// Changes what the field displays without writing the bound variable; the picture follows when
// zymEditTextUpdate sees that rendered differs.
void zymEditTextAssign(ZymDisplayObject* o, ZymValue* value) {
  ZymEditTextData* e = editData(o);
  if (!e) return;
  ZymString text;
  ZymString_init(&text);
  ZYM_toText(value, &text);
  setText(&e->displayed, text.text);
  ZymString_destroy(&text);
  const char* name = variableName(e);
  if (std::strchr(name, '$')) return;
  // The assigned text stays until the variable changes.
  ZymString now;
  ZymString_init(&now);
  // Marks the variable's present value as seen; otherwise the next update would take it for a
  // change and overwrite the text just assigned.
  if (readVariable(o, name, &now) && differs(e->variable, now.text)) setText(&e->variable, now.text);
  ZymString_destroy(&now);
}
