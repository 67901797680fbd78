/*
 * Turns the queued input words into clip events, button states, focus changes and script calls.
 * zymProcessInput copies the queue and sends words with bit 0 set to buttonEvent, the others to
 * pointerMove. Both first send clip events to the sprites, then act on the focus, the pressed flag
 * and the pointer position kept in g_zymPlayer. A button's state is set before zymTransition is
 * called, which queues its actions and handlers and runs the queue at once. Scripts can thus run
 * in the middle of an event, so objects needed afterwards are retained.
 */
#include "zym/input.h"

#include <cstdlib>
#include <cstring>

#include "zym/bytes.h"
#include "zym/draw.h"
#include "zym/members.h"
#include "zym/movie.h"
#include "zym/names.h"
#include "zym/player.h"

using zym::rd32;
using zym::rdF32;

namespace {

ZymValue* asValue(ZymDisplayObject* o) { return reinterpret_cast<ZymValue*>(o); }
ZymDisplayObject* asDisplay(ZymValue* v) { return reinterpret_cast<ZymDisplayObject*>(v); }
bool liveButton(ZymDisplayObject* o) { return zymIs(asValue(o), ZymValueType_Button) && o->data; }
bool navigable(ZymValue* v) {
  return zymIs(v, ZymValueType_Button) || zymIs(v, ZymValueType_Sprite) || zymIs(v, ZymValueType_Movie);
}

// 0 matches none of the states 1, 2 and 4, so a focus that is not a live button fails the
// comparisons in pointerMove and buttonEvent.
std::int32_t stateOf(ZymDisplayObject* o) { return liveButton(o) ? static_cast<ZymButtonData*>(o->data)->state : 0; }

// One transition of the table: its handler flag and name, the state word of
// the handler's event and the slot of its sound (-1: none).
struct TransitionInfo {
  std::uint32_t bit, flag;
  const char* handler;
  // Goes into the handler's word from bit 10 up, where buttonEvent reads zero as a press: 0 gives
  // the word 5 and 1 gives 0x405, a release.
  std::uint32_t k;
  int sound;
};
constexpr TransitionInfo kTransitions[] = {
    {0x001, 0x2000, "onRollOver", 1, 1},      {0x002, 0x4000, "onRollOut", 1, 0},
    {0x004, 0x400, "onPress", 0, 2},          {0x008, 0x800, "onRelease", 1, 3},
    {0x010, 0x10000, "onDragOut", 0, -1},     {0x020, 0x8000, "onDragOver", 0, -1},
    {0x040, 0x1000, "onReleaseOutside", 1, -1},
};

void setFocus(ZymDisplayObject* o) {
  ZymPlayerState* p = g_zymPlayer;
  // The new object is retained before the old one is released, so setting the same object again
  // cannot drop its last reference. No state changes and no handler runs here; leaveFocus and
  // takeFocus add those.
  ZYM_valueRetain(asValue(o));
  ZymDisplayObject* old = p->focus;
  p->focus = o;
  ZYM_valueRelease(asValue(old));
}

// The focus leaves: up state and roll-out (when live), then released.
void leaveFocus() {
  ZymDisplayObject* old = g_zymPlayer->focus;
  if (zymLive(asValue(old))) {
    // The transition runs scripts that may replace the focus or remove the button, so it is held
    // until they are done. The focus is cleared last, so roll-out handlers run while it is still
    // set.
    ZYM_valueRetain(asValue(old));
    zymSetButtonState(old, 1);
    zymTransition(old, 0x002);
    ZYM_valueRelease(asValue(old));
  }
  setFocus(nullptr);
}

void takeFocus(ZymDisplayObject* o) {
  // The focus is set before the roll-over runs, so handlers already find it in place. o may be
  // null: pointerMove passes null when no button lies under the pointer.
  setFocus(o);
  if (zymLive(asValue(o))) {
    zymSetButtonState(o, 2);
    zymTransition(o, 0x001);
  }
}

// Whether a stage point lies in the rectangle r carried by matrix m (a
// parallelogram: the point is on the inner side of all four edges).
bool insideQuad(const float* m, const float* r, float px, float py) {
  const float xs[4] = {r[0], r[2], r[2], r[0]}, ys[4] = {r[1], r[1], r[3], r[3]};
  float qx[4], qy[4];
  for (int i = 0; i < 4; ++i) {
    qx[i] = m[0] * xs[i] + m[2] * ys[i] + m[4];
    qy[i] = m[1] * xs[i] + m[3] * ys[i] + m[5];
  }
  bool negative = false, positive = false;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    // The sign tells on which side of the edge the point lies. For the square 0,0 to 10,10 under
    // an identity matrix, the point 5,5 gives 50 on all four edges and is inside; 15,5 gives -50
    // on the second edge and 150 on the fourth, so the signs differ and it is outside. A zero, on
    // an edge's line, counts for neither side. Mirrored matrices just turn all the signs around.
    const float cross = (qx[j] - qx[i]) * (py - qy[i]) - (qy[j] - qy[i]) * (px - qx[i]);
    negative |= cross < 0;
    positive |= cross > 0;
  }
  return (negative || positive) && !(negative && positive);  // a quadrilateral without area holds nothing
}

bool buttonHit(ZymDisplayObject* b, const float* world, float x, float y) {
  const std::uint8_t* c = zymInstanceHead(b)->character;
  const std::uint8_t* records = zymAt(rd32(c + 48));
  for (std::uint32_t i = 0; records && i < rd32(c + 44); ++i) {
    const std::uint8_t* record = records + 68 * i;
    // Bit 8 marks the records that form the hit area, whichever state the button shows.
    if (!(record[0] & 0x08)) continue;
    const std::uint8_t* shown = zymAt(rd32(record + 4));
    float r[4], local[6], m[6];
    if (shown && zymKind(shown) == ZYM_CHAR_SHAPE) {
      for (int k = 0; k < 4; ++k) r[k] = rdF32(c + 12 + 4 * k);
    } else if (shown && zymKind(shown) == ZYM_CHAR_EDITTEXT) {
      for (int k = 0; k < 4; ++k) r[k] = rdF32(shown + 8 + 4 * k);
    } else {
      // Other kinds of character in the hit area offer no rectangle here and are passed over.
      continue;
    }
    for (int k = 0; k < 6; ++k) local[k] = rdF32(record + 12 + 4 * k);
    // The record's matrix is combined with the button's recorded one, so that the rectangle can be
    // compared with a stage point.
    zymConcatMatrix(world, local, m);
    if (insideQuad(m, r, x, y)) return true;
  }
  return false;
}

ZymDisplayObject* hitButton(float x, float y) {
  ZymPlayerState* p = g_zymPlayer;
  // Walks the recorded buttons from the last to the first, so the one recorded last wins where
  // they overlap. The test uses the matrix recorded with the button, and a button that has ended
  // since then is skipped.
  for (int i = p->renderCount - 1; i >= 0; --i) {
    ZymDisplayObject* b = p->render[i].object;
    if (liveButton(b) && buttonHit(b, p->render[i].matrix, x, y)) return b;
  }
  return nullptr;
}

// The sprites of the clip-event table, held while their events go out.
int heldClips(ZymDisplayObject** out) {
  int n = 0;
  for (ZymDisplayObject* o : g_zymPlayer->clips)
    if (o && zymIsSpriteLike(asValue(o))) {
      // The references let the caller go through its copy even if events remove sprites or change
      // the table. releaseClips must follow with the same array and count.
      ZYM_valueRetain(asValue(o));
      out[n++] = o;
    }
  return n;
}
void releaseClips(ZymDisplayObject** clips, int n) {
  for (int i = 0; i < n; ++i) ZYM_valueRelease(asValue(clips[i]));
}

void pointerMove(std::uint32_t word) {
  ZymPlayerState* p = g_zymPlayer;
  ZymDisplayObject* clips[ZYM_CLIP_EVENTS];
  const int n = heldClips(clips);
  for (int i = 0; i < n; ++i) zymFireClipEvent(clips[i], 0x8, word);
  releaseClips(clips, n);
  // x is in bits 17 to 31 and y in bits 2 to 16, so both range from 0 to 32767. The word 0xC800C8
  // gives x 100 and y 50.
  p->pointerX = static_cast<std::int32_t>(word >> 17);
  p->pointerY = static_cast<std::int32_t>((word >> 2) & 0x7FFF);
  ZymDisplayObject* hit = hitButton(static_cast<float>(p->pointerX), static_cast<float>(p->pointerY));
  ZYM_valueRetain(asValue(hit));
  if (p->pressed) {
    ZymDisplayObject* focus = p->focus;
    if (liveButton(focus)) {
      // While the button is held down the focus stays put. Dragging off the focused button takes
      // it from 4 to 2, and coming back takes it to 4 again; buttonEvent reads state 2 at the
      // release as "let go outside".
      if (hit == focus && stateOf(focus) == 2) {
        zymSetButtonState(focus, 4);
        zymTransition(focus, 0x020);
      } else if (hit != focus && stateOf(focus) == 4) {
        zymSetButtonState(focus, 2);
        zymTransition(focus, 0x010);
      }
    } else if (liveButton(hit)) {
      // With no live button in focus, a button dragged over gets its drag-over transition but
      // neither a new state nor the focus.
      zymTransition(hit, 0x020);
    }
  } else if (hit != p->focus) {
    // hit may be null here, so moving over empty stage clears the focus, including one that was
    // reached with the direction keys.
    leaveFocus();
    takeFocus(hit);
  }
  ZYM_valueRelease(asValue(hit));
}

// Whether a sprite has a key-press clip action for the key.
bool takesKey(ZymDisplayObject* sprite, std::uint32_t key) {
  ZymSpriteData* s = zymSpriteData(sprite);
  if (!s || !s->clipActions) return false;
  const std::uint32_t n = rd32(s->clipActions);
  const std::uint8_t* entries = zymAt(rd32(s->clipActions + 4));
  // Reads the same 12-byte entries as zymFireClipEvent, but just asks whether one matches and
  // queues nothing.
  for (std::uint32_t i = 0; entries && i < n; ++i)
    if ((rd32(entries + 12 * i) & 0x20000) && rd32(entries + 12 * i + 4) == key) return true;
  return false;
}

bool pointerOver(ZymDisplayObject* sprite) {
  float box[4];
  const float x = static_cast<float>(g_zymPlayer->pointerX), y = static_cast<float>(g_zymPlayer->pointerY);
  // Tests the upright box around the sprite in stage coordinates, edges included, so a rotated
  // sprite also counts at the empty corners of its box. A sprite that covers nothing is not under
  // the pointer.
  return zymWorldBounds(sprite, box) && x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3];
}

// Clip events of a button event; true when a key-press clip action took it.
bool clipEvents(std::uint32_t key, bool pressed, std::uint32_t word) {
  ZymDisplayObject* clips[ZYM_CLIP_EVENTS];
  const int n = heldClips(clips);
  bool taken = false;
  for (int i = 0; i < n; ++i) {
    ZymDisplayObject* o = clips[i];
    if (!zymLive(asValue(o))) continue;
    // Key 0 stands for the pointer button. The down and up events go to all live sprites in the
    // table, while the press goes just to those under the pointer.
    if (key == 0) {
      zymFireClipEvent(o, pressed ? 0x10 : 0x20, word);
      if (pressed && pointerOver(o)) zymFireClipEvent(o, 0x400, word);
      // Each live sprite gets one of the two events, chosen by where the pointer is now.
      if (!pressed) zymFireClipEvent(o, pointerOver(o) ? 0x800 : 0x1000, word);
    } else if (pressed) {
      zymFireClipEvent(o, 0x40, word);
      // The first sprite in table order with an action for the key takes it. Later ones still get
      // key-down (0x40) but no key-press event, and buttonEvent then skips the buttons' key
      // actions.
      if (!taken) {
        taken = takesKey(o, key);
        zymFireClipEvent(o, 0x20000, word);
      }
    } else {
      zymFireClipEvent(o, 0x80, word);
    }
  }
  releaseClips(clips, n);
  return taken;
}

// The first button action (buttons in table order) that waits for the key.
void keyButtonAction(std::uint32_t key) {
  for (ZymDisplayObject* b : g_zymPlayer->buttons) {
    if (!liveButton(b)) continue;
    const std::uint8_t* c = zymInstanceHead(b)->character;
    const std::uint8_t* actions = zymAt(rd32(c + 56));
    for (std::uint32_t i = 0; actions && i < rd32(c + 52); ++i) {
      const std::uint32_t condition = rd32(actions + 8 * i);
      // Bits 9 to 15 of the condition hold the key: 0x1A00 waits for key 13. Zero means the action
      // waits for no key, and refusing it also keeps the pointer button, key 0, from matching.
      if (((condition >> 9) & 0x7F) == 0 || ((condition >> 9) & 0x7F) != key) continue;
      zymQueueActions(zymAt(rd32(actions + 8 * i + 4)), b->parent, 0, false);
      return;
    }
  }
}

// The null for other keys is also how buttonEvent tells whether a key is a direction.
const char* directionMember(std::int32_t key) {
  switch (key) {
    case ZYM_KEY_LEFT: return "_left";
    case ZYM_KEY_RIGHT: return "_right";
    case ZYM_KEY_UP: return "_up";
    case ZYM_KEY_DOWN: return "_down";
    default: return nullptr;
  }
}

// The explicit target of the focus's parent for a direction key. handled
// is set when a function answered with no display object.
ZymDisplayObject* explicitTarget(std::int32_t key, bool* handled) {
  ZymDisplayObject* focus = g_zymPlayer->focus;
  ZymDisplayObject* parent = focus ? focus->parent : nullptr;
  ZymValue* member = parent ? ZYM_membersFind(ZYM_membersOf(asValue(parent)), directionMember(key)) : nullptr;
  // A string names the target by a path that is resolved from the focus's parent. If it leads to
  // nothing that can take the focus, the grid search is used instead.
  if (zymIs(member, ZymValueType_String)) {
    ZymValue* found = ZYM_resolveTarget(asValue(parent), nullptr, reinterpret_cast<ZymStringValue*>(member)->string.text);
    return navigable(found) ? asDisplay(found) : nullptr;
  }
  if (!zymIs(member, ZymValueType_Function) && !zymIs(member, ZymValueType_NativeFunction)) return nullptr;
  ZymValue* result = nullptr;
  // The called function may overwrite the member that holds it, so it is retained for the length
  // of the call.
  ZYM_valueRetain(member);
  ZYM_beginStep(&g_zymPlayer->script);
  ZYM_runCall(&g_zymPlayer->script, asValue(parent), member, 0, &result);
  ZYM_valueRelease(member);
  ZymDisplayObject* target = nullptr;
  // Three outcomes: a button, sprite or movie becomes the target; another display object leaves
  // both target and handled unset, so the grid search goes on; another value makes buttonEvent
  // leave the focus where it is.
  if (navigable(result))
    target = asDisplay(result);
  else if (!zymIsDisplayObject(result))
    *handled = true;
  ZYM_valueRelease(result);  // the display list still holds a live target
  return target;
}

void ensureFocus() {
  ZymPlayerState* p = g_zymPlayer;
  std::int32_t x, y;
  // A focus whose name has no grid position gives no starting point for a direction, so it is
  // dropped for the first live button in the table that has one. If there is none, the focus stays
  // empty.
  if (p->focus && p->focus->name && zymGridPosition(zymKeyText(p->focus->name), &x, &y)) return;
  leaveFocus();
  for (ZymDisplayObject* b : p->buttons)
    if (liveButton(b) && b->name && zymGridPosition(zymKeyText(b->name), &x, &y)) {
      takeFocus(b);
      return;
    }
}

void navigate(std::int32_t key, ZymDisplayObject* explicitOne) {
  ensureFocus();
  ZymDisplayObject* focus = g_zymPlayer->focus;
  ZymDisplayObject* target = nullptr;
  // An explicit sprite is a container: the search enters it with no starting object and takes its
  // first member with a grid position. An explicit button gets the focus directly.
  if (explicitOne)
    target = zymIsSpriteLike(asValue(explicitOne)) ? zymGridNavigate(key, explicitOne, nullptr) : explicitOne;
  else if (focus)
    target = zymGridNavigate(key, focus->parent, focus);
  if (!target) return;
  // leaveFocus runs roll-out scripts that could remove the target before takeFocus gets to it.
  ZYM_valueRetain(asValue(target));
  leaveFocus();
  takeFocus(target);
  ZYM_valueRelease(asValue(target));
}

void buttonEvent(std::uint32_t word) {
  ZymPlayerState* p = g_zymPlayer;
  const std::uint32_t key = word >> 17;
  // Bits 10 to 16 are zero for a press. 0x4A0001 is key 37 pressed, and 0x4A0401 is the same key
  // let go.
  const bool pressed = ((word >> 10) & 0x7F) == 0;
  const bool taken = clipEvents(key, pressed, word);
  if (pressed && !taken) keyButtonAction(key);
  const bool direction = directionMember(static_cast<std::int32_t>(key)) != nullptr;
  ZymDisplayObject* explicitOne = nullptr;
  bool handled = false;
  // This is asked before navigate can change the focus, so the members used are those of the
  // present focus's parent.
  if (direction && pressed && p->focus) explicitOne = explicitTarget(static_cast<std::int32_t>(key), &handled);
  ZYM_valueRetain(asValue(explicitOne));
  if (!handled) {
    ZymDisplayObject* focus = p->focus;
    if (key == 0 && pressed) {
      // A second press while the button is held changes nothing. Without a focus the flag is set
      // all the same, so that pointerMove treats the moves that follow as a drag.
      if (focus && !p->pressed) {
        p->pressed = 1;
        zymSetButtonState(focus, 4);
        zymTransition(focus, 0x004);
      } else if (!focus) {
        p->pressed = 1;
      }
    } else if (key == 0) {
      const bool wasPressed = p->pressed != 0;
      p->pressed = 0;
      if (wasPressed && focus) {
        ZYM_valueRetain(asValue(focus));
        // State 2 under a held button means the pointer was dragged off. The button goes up with
        // release-outside, then back to over with roll-over, because it still has the focus.
        // Otherwise the release counts as inside.
        if (stateOf(focus) == 2) {
          zymSetButtonState(focus, 1);
          zymTransition(focus, 0x040);
          zymSetButtonState(focus, 2);
          zymTransition(focus, 0x001);
        } else {
          zymSetButtonState(focus, 2);
          zymTransition(focus, 0x008);
        }
        ZYM_valueRelease(asValue(focus));
      }
    } else if (direction && pressed && !p->pressed) {
      navigate(static_cast<std::int32_t>(key), explicitOne);
    }
  }
  ZYM_valueRelease(asValue(explicitOne));
  // Clip events and key actions have just been queued, and if no transition took place nothing has
  // run them yet.
  zymRunActionQueue();
}

}  // namespace

// Reads the position from the end of the name: "item_2_3" gives x 2 and y 3, and "item12_4" gives
// 12 and 4. "item_3" and "item_2_" fail. On failure x and y are left untouched.
bool zymGridPosition(const char* name, std::int32_t* x, std::int32_t* y) {
  if (!name) return false;
  const char* end = name + std::strlen(name);
  const char* p = end;
  while (p > name && p[-1] >= '0' && p[-1] <= '9') --p;
  if (p == end || p == name || p[-1] != '_') return false;
  const char* underscore = p - 1;
  const char* q = underscore;
  while (q > name && q[-1] >= '0' && q[-1] <= '9') --q;
  if (q == underscore) return false;
  *x = static_cast<std::int32_t>(std::strtol(q, nullptr, 10));
  *y = static_cast<std::int32_t>(std::strtol(p, nullptr, 10));
  return true;
}

// Searches the members of c for the nearest one lying in the key's direction from o. With o null
// it takes the first one that has a grid position, in the table's order.
ZymDisplayObject* zymGridNavigate(std::int32_t key, ZymDisplayObject* c, ZymDisplayObject* o) {
  // Each round either enters a sprite or climbs a level: bounded by nesting.
  for (int round = 0; c && round < 4 * ZYM_MAX_NESTING; ++round) {
    ZymMemberTable* members = ZYM_membersOf(asValue(c));
    std::int32_t ox = 0, oy = 0;
    const bool located = o && o->name && zymGridPosition(zymKeyText(o->name), &ox, &oy);
    ZymDisplayObject* best = nullptr;
    std::int64_t bestScore = 0;
    for (ZymMemberSlot* s = ZYM_membersFirst(members); s; s = ZYM_membersNext(members, s)) {
      std::int32_t x, y;
      if (!navigable(s->value) || asDisplay(s->value) == o || !zymGridPosition(zymKeyText(s->key), &x, &y)) continue;
      if (!o) {
        best = asDisplay(s->value);
        break;
      }
      // Without a position for o nothing can be ahead of it, so no member is chosen and the search
      // climbs.
      if (!located) continue;
      std::int64_t along, across;
      bool ahead;
      switch (key) {
        case ZYM_KEY_LEFT: ahead = x < ox, along = ox - x, across = y - oy; break;
        case ZYM_KEY_RIGHT: ahead = x > ox, along = x - ox, across = y - oy; break;
        case ZYM_KEY_UP: ahead = y < oy, along = oy - y, across = x - ox; break;
        // Down is the default, and y grows downwards.
        default: ahead = y > oy, along = y - oy, across = x - ox; break;
      }
      if (!ahead) continue;
      // A step sideways costs ten times a step ahead. Going right from 2,2, the member at 5,2
      // scores 3 and beats the one at 3,3, which scores 11. On equal scores the member found first
      // stays.
      const std::int64_t score = 10 * std::llabs(across) + along;
      if (!best || score < bestScore) {
        best = asDisplay(s->value);
        bestScore = score;
      }
    }
    if (best) {
      // A sprite is not an answer but a container to enter; a button or a movie ends the search.
      if (!zymIs(asValue(best), ZymValueType_Sprite)) return best;
      c = best;  // entered: navigation goes on inside it
      o = nullptr;
      continue;
    }
    // Nothing lies ahead at this level, so the search goes on in the parent, starting from the
    // container itself. A sprite that was entered and holds nothing suitable is left the same way.
    // At the top c becomes null and the search fails.
    o = c;
    c = c->parent;
  }
  return nullptr;
}

void zymTransition(ZymDisplayObject* b, std::uint32_t bit) {
  if (!liveButton(b)) return;
  // The queue is run before this returns, and its scripts may remove the button. Callers that go
  // on using other objects must hold those themselves.
  ZYM_valueRetain(asValue(b));
  const std::uint8_t* c = zymInstanceHead(b)->character;
  const std::uint8_t* actions = zymAt(rd32(c + 56));
  for (std::uint32_t i = 0; actions && i < rd32(c + 52); ++i)
    if (rd32(actions + 8 * i) & bit) zymQueueActions(zymAt(rd32(actions + 8 * i + 4)), b->parent, 0, false);
  for (const TransitionInfo& t : kTransitions) {
    if (t.bit != bit) continue;
    auto* data = static_cast<ZymButtonData*>(b->data);
    // The mask says whether a handler of this name may exist, which spares the member lookups when
    // its bit is clear.
    if (data->handlerMask & t.flag) {
      // The handler is the button's own member, or its parent's.
      ZymValue* f = ZYM_membersFind(ZYM_membersOf(asValue(b)), t.handler);
      if (!f && b->parent) f = ZYM_membersFind(ZYM_membersOf(asValue(b->parent)), t.handler);
      if (zymIs(f, ZymValueType_Function) || zymIs(f, ZymValueType_NativeFunction))
        zymQueueCall(asValue(b), f, t.k << 10 | 5);
    }
    // The character may carry a block of sound addresses, picked by the table's slot number; slot
    // 2 is at byte 8 and belongs to the press.
    const std::uint8_t* block = t.sound >= 0 ? zymAt(rd32(c + 60)) : nullptr;
    const std::uint8_t* sound = block ? zymAt(rd32(block + 4 * t.sound)) : nullptr;
    if (sound && zymKind(sound) == ZYM_CHAR_SOUND && g_zymHost.playSound) g_zymHost.playSound(zymAt(rd32(sound + 8)));
  }
  zymRunActionQueue();
  ZYM_valueRelease(asValue(b));
}

void zymProcessInput() {
  ZymPlayerState* p = g_zymPlayer;
  if (!p) return;
  std::uint32_t words[ZYM_INPUT_QUEUE];
  const int n = p->inputCount;
  std::memcpy(words, p->input, static_cast<std::size_t>(n) * sizeof(std::uint32_t));
  // The count is cleared before the events go out, so input queued by a script during them waits
  // for the next call and cannot overwrite the words being handled.
  p->inputCount = 0;
  // A script may shut the player down, and the remaining words are then dropped.
  for (int i = 0; i < n && g_zymPlayer; ++i) {
    if (words[i] & 1)
      buttonEvent(words[i]);
    else
      pointerMove(words[i]);
  }
}

void ZYM_resetFocus() {
  if (!g_zymInitialised || !g_zymPlayer) return;
  // The focus goes without a roll-out: no state changes and no handler runs.
  setFocus(nullptr);
  g_zymPlayer->pressed = 0;
  // pointerMove cannot produce -1, so this position stands for a pointer that has not been seen
  // yet.
  g_zymPlayer->pointerX = -1;
  g_zymPlayer->pointerY = -1;
}

bool ZYM_callNamedFunction(const char* name, char* result, std::int32_t resultSize, std::int32_t level) {
  // Cleared ahead of the tests, so a caller that gets false finds an empty string and not old
  // text.
  if (result && resultSize > 0) result[0] = 0;
  if (!g_zymInitialised || !g_zymPlayer || !name) return false;
  ZymDisplayObject* root = zymLevel(level, false);
  if (!root) return false;
  ZymValue* function = ZYM_getVariable(asValue(root), nullptr, name, ZYM_LOOKUP_VARIABLE);
  if (!zymIs(function, ZymValueType_Function) && !zymIs(function, ZymValueType_NativeFunction)) {
    // The lookup hands over a reference even when the value is not a function, so it is released
    // on this path too.
    ZYM_valueRelease(function);
    return false;
  }
  ZymValue* answer = nullptr;
  ZYM_beginStep(&g_zymPlayer->script);
  // An answer is asked for just when the caller gave a buffer for it.
  const bool ran = ZYM_runCall(&g_zymPlayer->script, asValue(root), function, 0, result ? &answer : nullptr);
  if (answer && result && resultSize > 0) ZYM_toTextBuffer(answer, result, resultSize);
  ZYM_valueRelease(answer);
  ZYM_valueRelease(function);
  // The function may have queued actions; they run before control returns to the host.
  zymRunActionQueue();
  return ran;
}

// Calls the function on level 0 and drops its answer; false also covers a name that is not a
// function there.
bool ZYM_sendEvent(const char* name) { return ZYM_callNamedFunction(name, nullptr, 0, 0); }
