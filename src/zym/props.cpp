/*
 * Gives scripts the built-in members of display objects: reading and writing properties, clip
 * methods, and the flags that tell which event handlers an object has. A read goes from the name
 * through a table index to a value or to a cached method object; a write goes to a record of user
 * properties, from which matrix and colour are rebuilt. A null read or a false write means the
 * name is left to the caller as an ordinary member. The routines work on the self they are passed,
 * so one method object serves the clips in common.
 */
#include "zym/props.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

#include "zym/builtins.h"
#include "zym/bytes.h"
#include "zym/draw.h"
#include "zym/members.h"
#include "zym/movie.h"
#include "zym/names.h"
#include "zym/objects.h"
#include "zym/player.h"

using zym::rd32;
using zym::rdF32;

namespace {

constexpr float kPi = 3.1415927f;

// Built-in member names and their index (properties 1 to 30, methods 100 to 114).
struct Builtin {
  const char* name;
  int index;
};
// An index listed here without a case in zymDisplayGet, such as 15 for _droptarget, reads as null
// there. Index 0 is kept for "not a built-in".
constexpr Builtin kBuiltins[] = {
    {"_x", 1}, {"_y", 2}, {"_xscale", 3}, {"_yscale", 4}, {"_currentframe", 5}, {"_totalframes", 6},
    {"_alpha", 7}, {"_visible", 8}, {"_width", 9}, {"_height", 10}, {"_rotation", 11}, {"_target", 12},
    {"_framesloaded", 13}, {"_name", 14}, {"_droptarget", 15}, {"_url", 16}, {"_highquality", 17},
    {"_focusrect", 18}, {"_soundbuftime", 19}, {"_quality", 20}, {"_xmouse", 21}, {"_ymouse", 22},
    {"extern", 23}, {"setInterval", 24}, {"clearInterval", 25}, {"hitTest", 26}, {"text", 27},
    {"textColor", 28}, {"scroll", 29}, {"maxscroll", 30}, {"attachMovie", 100}, {"duplicateMovieClip", 101},
    {"getURL", 102}, {"gotoAndPlay", 103}, {"gotoAndStop", 104}, {"loadMovie", 105}, {"loadVariables", 106},
    {"play", 107}, {"prevFrame", 108}, {"removeMovieClip", 109}, {"stop", 110}, {"getBytesLoaded", 111},
    {"getBytesTotal", 112}, {"nextFrame", 113}, {"setMask", 114},
};

int builtinIndex(const char* name) {
  for (const Builtin& b : kBuiltins)
    if (std::strcmp(b.name, name) == 0) return b.index;
  return 0;
}

// Adds the reference that the receiver of a returned value will release.
ZymValue* owned(ZymValue* v) {
  ZYM_valueRetain(v);
  return v;
}
ZymValue* number(float f) { return owned(ZYM_newNumber(f)); }

ZymScriptContext* ctxOf(void* context) { return static_cast<ZymScriptContext*>(context); }
ZymDisplayObject* asDisplay(ZymValue* v) { return reinterpret_cast<ZymDisplayObject*>(v); }

void setPlaying(ZymDisplayObject* o, bool playing) {
  if (ZymSpriteData* s = zymSpriteData(o))
    s->flags = playing ? (s->flags | ZYM_SPRITE_PLAYING) : (s->flags & ~ZYM_SPRITE_PLAYING);
}

// ---- methods -------------------------------------------------------------------------

void mStop(void*, ZymValue* self, std::int32_t) { setPlaying(asDisplay(self), false); }
void mPlay(void*, ZymValue* self, std::int32_t) { setPlaying(asDisplay(self), true); }

void step(ZymValue* self, int by) {
  ZymSpriteData* s = zymSpriteData(asDisplay(self));
  if (!zymIsSpriteLike(self) || !s) return;
  // Frames count from 0 here and the range is not checked: prevFrame on the first frame passes -1
  // on to zymGotoFrame. Stepping also stops the clip.
  zymGotoFrame(asDisplay(self), s->currentFrame + by);
  setPlaying(asDisplay(self), false);
}
void mNextFrame(void*, ZymValue* self, std::int32_t) { step(self, 1); }
void mPrevFrame(void*, ZymValue* self, std::int32_t) { step(self, -1); }

void gotoAnd(void* context, ZymValue* self, std::int32_t n, bool play) {
  if (n == 0 || !zymIsSpriteLike(self)) return;  // levels, buttons and edit texts ignore it
  ZymDisplayObject* o = asDisplay(self);
  ZymValue* frame = ZYM_arg(ctxOf(context), 0);
  std::int32_t f;
  if (zymIs(frame, ZymValueType_String)) {
    const std::int32_t label = zymLabelFrame(zymInstanceHead(o)->character, reinterpret_cast<ZymStringValue*>(frame)->string.text);
    // Scripts count frames from 1, labels are found from 0. A label at index 4 gives f = 5 and
    // goes to frame 4, just as the number 5 does; an unknown label gives 0 and passes -1. A string
    // is looked up as a label even when it holds digits.
    f = label < 0 ? 0 : label + 1;
  } else {
    f = ZYM_toInteger(frame);
  }
  zymGotoFrame(o, f - 1);
  if (zymSpriteData(o)) setPlaying(o, play);
}
void mGotoAndStop(void* c, ZymValue* self, std::int32_t n) { gotoAnd(c, self, n, false); }
void mGotoAndPlay(void* c, ZymValue* self, std::int32_t n) { gotoAnd(c, self, n, true); }

std::string textArg(ZymScriptContext* ctx, std::int32_t i) {
  ZymString s;
  ZymString_init(&s);
  ZYM_toText(ZYM_arg(ctx, i), &s);
  // Copies the text out before the ZymString is destroyed, so the caller need not free anything.
  std::string out(s.text, static_cast<std::size_t>(s.length));
  ZymString_destroy(&s);
  return out;
}

void mAttachMovie(void* context, ZymValue* self, std::int32_t) {
  ZymScriptContext* ctx = ctxOf(context);
  ZymDisplayObject* o = asDisplay(self);
  ZymInstanceHead* head = zymInstanceHead(o);
  ZymDisplayList* list = zymChildren(o);
  if (!zymIsSpriteLike(self) || !head || !list) return;
  const std::string symbol = textArg(ctx, 0), name = textArg(ctx, 1);
  const std::int32_t depth = ZYM_toInteger(ZYM_arg(ctx, 2));
  const std::uint8_t* root = zymRootOf(head->character);
  // The root holds the number of exports at offset 48 and the table's address at 52. Entries are 8
  // bytes, a name address and then a character id. Names match without regard to case, and the
  // search goes on if the id of a match yields no character.
  const std::uint32_t exports = rd32(root + 48);
  const std::uint8_t* table = zymAt(rd32(root + 52));
  std::uint8_t* character = nullptr;
  for (std::uint32_t k = 0; table && k < exports && !character; ++k)
    if (strcasecmp(reinterpret_cast<const char*>(zymAt(rd32(table + 8 * k))), symbol.c_str()) == 0)
      character = zymCharacterById(root, zym::rdS32(table + 8 * k + 4));
  if (!character) return;
  ZymPlaceArgs a;
  // Script depths are shifted up by 16384, so depth 1 is placed at 16385. The addition is unsigned
  // because a huge script value would overflow a signed one.
  a.depth = static_cast<std::int32_t>(static_cast<std::uint32_t>(depth) + 16384u);
  a.character = character;
  // Borrowed from the local string, which has to outlive the ZYM_place call.
  a.name = name.c_str();
  a.replace = true;
  ZYM_place(list, o, a);
  // Runs the new instance's first frame now instead of after the calling action list, so the
  // script can go on with a clip that is set up.
  zymProcessPending();
}

void mLoadVariables(void* context, ZymValue* self, std::int32_t n) {
  if (n >= 1) ZYM_loadVariables(ctxOf(context), self, nullptr, textArg(ctxOf(context), 0).c_str());
}

// Backs setMask: the call is accepted and has no effect.
void mNothing(void*, ZymValue*, std::int32_t) {}

enum Method { kAttach, kGotoPlay, kGotoStop, kLoadVars, kPlay, kPrev, kStop, kNext, kSetMask, kMethods };
ZymValue* g_methods[kMethods] = {};
// Must stay in the order of the Method enum, which indexes both this table and the cache.
constexpr ZymNativeRoutine kRoutines[kMethods] = {mAttachMovie, mGotoAndPlay, mGotoAndStop, mLoadVariables, mPlay,
                                                   mPrevFrame,   mStop,        mNextFrame,   mNothing};

ZymValue* method(Method m) {
  // Made on first use. The cache keeps one reference until zymReleaseMethodCache and the caller
  // gets another, so repeated reads yield the same object.
  if (!g_methods[m]) {
    g_methods[m] = zymV(ZYM_newNativeFunction(kRoutines[m]));
    ZYM_valueRetain(g_methods[m]);
  }
  return owned(g_methods[m]);
}

float worldTranslation(ZymDisplayObject* o, int axis) {
  float m[6];
  zymWorldMatrix(o, m);
  return m[4 + axis];
}

// Brings an angle into the range from -pi/2 up to but not including pi/2, treating directions half
// a turn apart as equal: 3.0 becomes 3.0 - 3.1416 = -0.1416. The half turn lost here comes back as
// a negative scale.
float wrapHalfTurn(float v) {
  float r = std::fmod(v, kPi);
  if (r >= kPi / 2) r -= kPi;
  if (r < -kPi / 2) r += kPi;
  return r;
}

// Reached with indexes 27 to 30, so the default is maxscroll. On other objects the names yield
// null and read as ordinary members.
ZymValue* editTextGet(ZymDisplayObject* o, int index) {
  if (!zymIs(zymV(o), ZymValueType_EditText) || !o->data) return nullptr;
  auto* e = static_cast<ZymEditTextData*>(o->data);
  switch (index) {
    case 27: return zymEditTextRead(o);
    case 28: return owned(ZYM_newInteger(static_cast<std::int32_t>(rd32(e->head.character + 32) & 0xFFFFFF)));
    case 29: return owned(ZYM_newInteger(e->firstLine));
    default: return owned(ZYM_newInteger(e->lineCount));
  }
}

bool editTextSet(ZymDisplayObject* o, const char* name, ZymValue* value) {
  auto* e = static_cast<ZymEditTextData*>(o->data);
  if (strcasecmp(name, "text") == 0) {
    zymEditTextAssign(o, value);
    return true;
  }
  if (strcasecmp(name, "textColor") == 0) {
    if (zymIs(value, ZymValueType_Integer) || zymIs(value, ZymValueType_Number)) {
      // The top byte is forced to 0xFF whatever the script passes. The texture is dropped when the
      // colour really changes, as it was drawn with the old one.
      const std::uint32_t colour = static_cast<std::uint32_t>(ZYM_toInteger(value)) | 0xFF000000u;
      if (colour != e->colour) zymDropTextTexture(o);
      e->colour = colour;
    }
    return false;  // the member keeps the value too
  }
  if (strcasecmp(name, "scroll") == 0) {
    const std::int32_t s = ZYM_toInteger(value);
    if (s != e->firstLine) {
      // Clamped to the lines there are: with 5 lines, 9 becomes 4 and -2 becomes 0. With no lines
      // the inner minimum is negative and the result is 0.
      e->firstLine = std::max(0, std::min(s, e->lineCount - 1));
      zymDropTextTexture(o);
    }
    return false;
  }
  return false;
}

}  // namespace

// ---- user properties ------------------------------------------------------------------

float* zymUserProperties(ZymDisplayObject* o) {
  if (o->aux) return static_cast<float*>(o->aux);
  // Twelve floats: position in 0 and 1, scales in percent in 2 and 3, degrees in 6, alpha in
  // percent in 7, added colour in 8 to 10, visibility in 11. The record is made once from the
  // current matrix and then kept in aux.
  auto* p = static_cast<float*>(zymAllocRecord(48));
  if (!p) return nullptr;
  const float a = o->matrix[0], b = o->matrix[1], c = o->matrix[2], d = o->matrix[3];
  p[0] = o->matrix[4];
  p[1] = o->matrix[5];
  const float r1 = wrapHalfTurn(std::atan2(-c, d)), r2 = wrapHalfTurn(std::atan2(b, a));
  // Both axes give an angle; on a skewed object they differ and the middle is taken. Wrapping the
  // difference first keeps that right across the seam: 89 and -89 degrees differ by 2, not 178, so
  // the middle is 90.
  const float angle = r1 + wrapHalfTurn(r2 - r1) / 2;
  p[6] = angle / kPi * 180.0f;
  const float k = std::cos(angle);
  // Divides by whichever of cosine and sine is not near zero. A quarter turn (0, 1, -1, 0) folds
  // to -90 degrees, so the sine is used and both scales come out as -100, which rebuilds the same
  // matrix.
  if (std::fabs(k) >= 0.0001f) {
    p[2] = a / k * 100.0f;
    p[3] = d / k * 100.0f;
  } else {
    const float s = std::sin(angle);
    if (std::fabs(s) < 0.0001f) {
      p[2] = p[3] = 100.0f;
    } else {
      p[2] = b / s * 100.0f;
      p[3] = -c / s * 100.0f;
    }
  }
  p[7] = o->cxform[0] * 100.0f;
  for (int i = 0; i < 3; ++i) p[8 + i] = o->cxform[5 + i] * 255.0f;
  p[11] = 1.0f;
  o->aux = p;
  return p;
}

void zymSetUserProperty(ZymDisplayObject* o, int i, float value) {
  float* p = zymUserProperties(o);
  if (!p) return;
  p[i] = value;
  // The whole matrix is rebuilt from the record, so setting one property applies the others again
  // and any skew is lost. Rotation 90 with scales 50 and 100 gives about (0, 0.5, -1, 0).
  // Visibility is stored in the record and does not enter the matrix.
  const float theta = p[6] * 0.017453292f, h = p[2] * 0.01f, v = p[3] * 0.01f;
  o->matrix[0] = std::cos(theta) * h;
  o->matrix[1] = std::sin(theta) * h;
  o->matrix[2] = -(std::sin(theta) * v);
  o->matrix[3] = std::cos(theta) * v;
  o->matrix[4] = p[0];
  o->matrix[5] = p[1];
  o->cxform[0] = p[7] * 0.01f;
  for (int k = 0; k < 3; ++k) o->cxform[5 + k] = p[8 + k] * 0.003921569f;
}

void zymReleaseMethodCache() {
  for (ZymValue*& m : g_methods) {
    ZymValue* v = m;
    // The slot is emptied before the release, so that code run by it cannot pick up a dying
    // method. Later reads make the object anew, which is why calling this twice does no harm.
    m = nullptr;
    ZYM_valueRelease(v);
  }
}

// ---- get and set -------------------------------------------------------------------------

ZymValue* zymDisplayGet(ZymDisplayObject* o, const char* name) {
  const int index = builtinIndex(name);
  if (!index || !zymLive(zymV(o))) return nullptr;
  const float* user = static_cast<const float*>(o->aux);
  ZymSpriteData* sprite = zymSpriteData(o);
  switch (index) {
    case 1: return number(o->matrix[4]);
    case 2: return number(o->matrix[5]);
    // The record wins once it exists; until then the scale comes straight from the matrix. Reading
    // _rotation creates the record, so later scale reads go through it.
    case 3: return number(user ? user[2] : o->matrix[0] * 100.0f);
    case 4: return number(user ? user[3] : o->matrix[3] * 100.0f);
    case 5: return sprite ? number(static_cast<float>(sprite->currentFrame + 1)) : nullptr;
    case 6:
    case 13: return sprite ? number(static_cast<float>(zymFrameCount(sprite->head.character))) : nullptr;
    case 7: return number(user ? user[7] : o->cxform[0] * 100.0f);
    case 8: return number(user ? user[11] : 1.0f);
    case 9:
    case 10: {
      // The zeroed box makes the size 0 when zymBounds leaves it unwritten.
      float box[4] = {0, 0, 0, 0};
      zymBounds(o, box);
      return number(index == 9 ? box[2] - box[0] : box[3] - box[1]);
    }
    case 11: {
      const float* p = zymUserProperties(o);
      return p ? number(p[6]) : nullptr;
    }
    case 12: {
      ZymString path;
      ZymString_init(&path);
      ZYM_slashTarget(o, &path);
      ZymValue* v = owned(zymV(ZYM_newStringBytes(path.text, path.length)));
      ZymString_destroy(&path);
      return v;
    }
    case 14: return o->name ? owned(o->name) : nullptr;
    case 21:
    case 22: {
      if (!g_zymPlayer) return nullptr;
      const float pointer = static_cast<float>(index == 21 ? g_zymPlayer->pointerX : g_zymPlayer->pointerY);
      // Takes off the object's world position and nothing else: pointer 120 over a clip at world x
      // 100 reads 20. Index 21 maps to axis 0 and 22 to axis 1.
      return number(pointer - worldTranslation(o, index - 21));
    }
    case 24:
    case 25: return zymIntervalMethod(index == 24);
    case 26: return owned(g_zym.undefinedValue);
    case 27:
    case 28:
    case 29:
    case 30: return editTextGet(o, index);
    case 100: return method(kAttach);
    case 103: return method(kGotoPlay);
    case 104: return method(kGotoStop);
    case 106: return method(kLoadVars);
    case 107: return method(kPlay);
    case 108: return method(kPrev);
    case 110: return method(kStop);
    case 113: return method(kNext);
    case 111:
    // Loaded and total bytes are the same constant, so a script that compares them finds the movie
    // fully loaded.
    case 112: return number(1024.0f);
    case 114: return method(kSetMask);
    default: return nullptr;  // read like any other member name
  }
}

bool zymDisplaySet(ZymDisplayObject* o, const char* name, ZymValue* value) {
  const std::uint32_t tag = zymTag(zymV(o));
  // True means the write was dealt with here, even when it changed nothing; false leaves the value
  // to be stored as an ordinary member.
  if (!zymLive(zymV(o)) || !o->data ||
      (tag != ZymValueType_Sprite && tag != ZymValueType_Movie && tag != ZymValueType_Button &&
       tag != ZymValueType_EditText))
    return false;
  static const struct {
    const char* name;
    int property;
  } kUser[] = {{"_x", 0}, {"_y", 1}, {"_rotation", 6}, {"_alpha", 7}, {"_xscale", 2}, {"_yscale", 3}, {"_visible", 11}};
  for (const auto& u : kUser) {
    if (strcasecmp(name, u.name) != 0) continue;
    if (u.property <= 1 && !zymLive(value)) return true;  // an undefined position changes nothing
    zymSetUserProperty(o, u.property, ZYM_toNumber(value));
    return true;
  }
  const bool width = strcasecmp(name, "_width") == 0;
  if (width || strcasecmp(name, "_height") == 0) {
    float box[4];
    if (!zymBounds(o, box)) return true;
    const float extent = width ? box[2] - box[0] : box[3] - box[1];
    if (extent == 0.0f) return true;  // empty bounds change nothing
    // Turns a wanted size into a scale in percent: an unscaled clip 50 wide set to 100 gives 100 /
    // 50 * 1 * 100 = 200.
    zymSetUserProperty(o, width ? 2 : 3, ZYM_toNumber(value) / extent * (width ? o->matrix[0] : o->matrix[3]) * 100.0f);
    return true;
  }
  // Swallows the assignment, so no member called "this" is created.
  if (std::strcmp(name, "this") == 0) return true;
  if (tag == ZymValueType_EditText) return editTextSet(o, name, value);
  return false;
}

// ---- handler flags -------------------------------------------------------------------------

void zymUpdateHandlerFlags(const char* name, ZymValue* object, bool removal) {
  // Flag bits per handler name for sprites and for buttons; 0 means that kind has no such event.
  // onPress sets 0x400 on either, while onDragOver on a sprite changes nothing.
  static const struct {
    const char* name;
    std::uint32_t sprite, button;
  } kHandlers[] = {
      {"onData", 0x100, 0},          {"onEnterFrame", 0x2, 0},    {"onKeyDown", 0x40, 0},
      {"onKeyUp", 0x80, 0},          {"onLoad", 0x1, 0x1},        {"onMouseDown", 0x10, 0},
      {"onMouseMove", 0x8, 0},       {"onMouseUp", 0x20, 0},      {"onPress", 0x400, 0x400},
      {"onRelease", 0x800, 0x800},   {"onReleaseOutside", 0x1000, 0x1000}, {"onRollOut", 0x4000, 0x4000},
      {"onRollOver", 0x2000, 0x2000}, {"onUnload", 0x4, 0x4},     {"onDragOut", 0, 0x10000},
      {"onDragOver", 0, 0x8000},
  };
  if (!zymIsDisplayObject(object) || !name) return;
  ZymDisplayObject* o = asDisplay(object);
  for (const auto& h : kHandlers) {
    if (strcasecmp(h.name, name) != 0) continue;
    if (ZymSpriteData* s = zymSpriteData(o)) {
      if (!h.sprite) return;
      if (removal) {
        // Clears the flag but leaves the object in the clip table, since other handlers may still
        // need it there; zymForgetObject takes it out. Setting a handler again is harmless,
        // because the table refuses duplicates.
        s->flags &= ~h.sprite;
      } else {
        s->flags |= h.sprite;
        zymClipEventAdd(o);
      }
    } else if (zymIs(object, ZymValueType_Button) && o->data && h.button) {
      auto* b = static_cast<ZymButtonData*>(o->data);
      b->handlerMask = removal ? (b->handlerMask & ~h.button) : (b->handlerMask | h.button);
    }
    return;
  }
}
