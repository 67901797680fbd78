// Frames of sprites and movies: their display items, the queueing of their
// actions, the advance by one frame with the load and enter-frame events,
// and jumps to any frame but the next (the children rebuilt and merged).
#include "port/addr32.h"
#include "zym/bytes.h"
#include "zym/members.h"
#include "zym/player.h"

using zym::rd32;
using zym::rdF32;

namespace {

const std::uint8_t* definitionOf(ZymDisplayObject* sprite) {
  ZymInstanceHead* h = zymInstanceHead(sprite);
  return h ? h->character : nullptr;
}

// A place item's colour transform: two words, bytes alpha, red, green, blue
// from the top, each over 255.
void itemColour(const std::uint8_t* item, float* out) {
  // Both words unpack alike. 0x80FF0000 gives alpha 128/255, about 0.502, red 1.0, green and blue
  // 0. Offsets therefore lie between 0 and 1, so an item can add colour but not take it away.
  const std::uint32_t mult = rd32(item + 40), add = rd32(item + 44);
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<float>((mult >> (24 - 8 * i)) & 0xFF) / 255.0f;
    out[4 + i] = static_cast<float>((add >> (24 - 8 * i)) & 0xFF) / 255.0f;
  }
}

void placeItem(ZymDisplayObject* sprite, ZymDisplayList* list, const std::uint8_t* item) {
  const std::uint32_t flags = rd32(item + 4);
  const std::int32_t depth = zym::rdS32(item + 8);
  float matrix[6], colour[8];
  for (int i = 0; i < 6; ++i) matrix[i] = rdF32(item + 16 + 4 * i);
  itemColour(item, colour);
  // A missing matrix or colour goes on as null, which keeps "not given" apart from an identity
  // transform. Both pointers lead to local arrays here and end with this call.
  const float* m = (flags & 0x04) ? matrix : nullptr;
  const float* cx = (flags & 0x08) ? colour : nullptr;
  std::uint8_t* clip = (flags & 0x80) ? zymAt(rd32(item + 60)) : nullptr;
  const float ratio = rdF32(item + 48);
  // This bit is tested first, so an item with both 0x02 and 0x01 goes through ZYM_place. With 0x01
  // alone it changes the instance already at that depth, and with neither it does nothing.
  if (flags & 0x02) {
    ZymPlaceArgs a;
    a.depth = depth;
    a.character = zymCharacterById(zymRootOf(definitionOf(sprite)), zym::rdS32(item + 12));
    a.name = (flags & 0x20) ? reinterpret_cast<const char*>(zymAt(rd32(item + 52))) : nullptr;
    a.clipDepth = zym::rdS32(item + 56);
    a.cxform = cx;
    a.matrix = m;
    a.clipActions = clip;
    a.ratio = ratio;
    a.fromFrame = true;
    if (!a.character) return;  // an import that never arrived
    ZYM_place(list, sprite, a);
  } else if (flags & 0x01) {
    ZymDisplayObject* existing = ZYM_findDepth(list, depth, nullptr, nullptr);
    // A move for an empty depth, or for an instance that is no longer live, is dropped.
    if (existing && zymLive(reinterpret_cast<ZymValue*>(existing))) ZYM_move(existing, cx, m, clip, ratio);
  }
}

}  // namespace

// Applies the frame's items in stored order. Action items (kind 1) fall through to the default
// here; zymQueueFrameActions picks them up in a second pass, which callers make afterwards, so the
// frame's instances are placed before its scripts are queued.
void zymRunDisplayItems(ZymDisplayObject* sprite, std::int32_t frame, ZymDisplayList* into) {
  const std::uint8_t* def = definitionOf(sprite);
  const std::uint32_t n = zymFrameItemCount(def, frame);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* item = zymFrameItem(def, frame, i);
    switch (rd32(item)) {
      case 3: placeItem(sprite, into, item); break;
      case 4: ZYM_removeDepth(into, zym::rdS32(item + 4)); break;
      case 5:
        if (g_zymHost.setBackgroundColor) g_zymHost.setBackgroundColor(rd32(item + 4));
        break;
      case 6: {
        const std::uint8_t* sound = zymCharacterById(zymRootOf(def), zym::rdS32(item + 4));
        if (sound && zymKind(sound) == ZYM_CHAR_SOUND && g_zymHost.playSound) g_zymHost.playSound(zymAt(rd32(sound + 8)));
        break;
      }
      default: break;
    }
    // An item can end the sprite itself, and the remaining items would then work on a sprite
    // without data. Callers test zymSpriteData again after this function for the same reason.
    if (!zymLive(reinterpret_cast<ZymValue*>(sprite)) || !sprite->data) return;
  }
}

void zymQueueFrameActions(ZymDisplayObject* sprite, std::int32_t frame) {
  const std::uint8_t* def = definitionOf(sprite);
  const std::uint32_t n = zymFrameItemCount(def, frame);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* item = zymFrameItem(def, frame, i);
    if (rd32(item) == 1) zymQueueActions(zymAt(rd32(item + 4)), sprite, 0, false);
  }
}

void zymRunFrameActionsNow(ZymDisplayObject* sprite, std::int32_t frame) {
  const std::uint8_t* def = definitionOf(sprite);
  const std::uint32_t n = zymFrameItemCount(def, frame);
  // The code runs at once instead of being queued, so a script may shut the player down between
  // two items; the loop tests for that before it touches the script state again.
  for (std::uint32_t i = 0; i < n && g_zymPlayer; ++i) {
    const std::uint8_t* item = zymFrameItem(def, frame, i);
    if (rd32(item) == 1) ZYM_interpret(&g_zymPlayer->script, zymAt(rd32(item + 4)), reinterpret_cast<ZymValue*>(sprite), -1);
  }
}

void zymRunFirstFrame(ZymDisplayObject* sprite) {
  ZymSpriteData* s = zymSpriteData(sprite);
  if (!s) return;
  s->currentFrame = 0;
  zymRunDisplayItems(sprite, 0, s->children);
  // The display items may have ended the sprite, so its data is looked up anew before the actions
  // are queued.
  if (zymSpriteData(sprite)) zymQueueFrameActions(sprite, 0);
}

bool zymFireClipEvent(ZymDisplayObject* sprite, std::uint32_t event, std::uint32_t word) {
  ZymSpriteData* s = zymSpriteData(sprite);
  if (!s) return false;
  // The low 24 bits of the flags mark the events that have handler functions; the bits above them
  // are masked off here.
  const bool handled = (s->flags & 0xFFFFFFu & event) != 0;
  // False means the sprite has neither clip actions nor a handler for the event. True does not
  // promise that something was queued, because the clip actions may be for other events.
  if (!s->clipActions && !handled) return false;
  const std::uint32_t n = s->clipActions ? rd32(s->clipActions) : 0;
  const std::uint8_t* entries = n ? zymAt(rd32(s->clipActions + 4)) : nullptr;
  for (std::uint32_t i = 0; i < n; ++i) {
    // An entry is 12 bytes: the event mask, the key for key-press events, and the address of the
    // code.
    const std::uint8_t* e = entries + 12 * i;
    if (!(rd32(e) & event)) continue;
    const std::uint8_t* code = zymAt(rd32(e + 8));
    if (event == 0x2)
      zymQueueActions(code, sprite, 0, true);
    else if (event == 0x20000) {
      // The key sits in the word from bit 17 up: a word of 0x60000 carries key 3 and matches an
      // entry whose second field is 3. Key presses have no row in kCalls, so they reach clip
      // actions but no handler function.
      if (rd32(e + 4) == (word >> 17)) zymQueueActions(code, sprite, word, true);
    } else {
      zymQueueActions(code, sprite, word, false);
    }
  }
  if (handled) {
    // Handler functions are called by name, looked up in the sprite's own members.
    static const struct {
      const char* name;
      std::uint32_t flag;
    } kCalls[] = {{"onEnterFrame", 0x2}, {"onPress", 0x400},  {"onRelease", 0x800}, {"onReleaseOutside", 0x1000},
                  {"onMouseDown", 0x10}, {"onMouseUp", 0x20}, {"onMouseMove", 0x8}, {"onKeyUp", 0x80},
                  {"onKeyDown", 0x40},   {"onLoad", 0x1},     {"onUnload", 0x4},    {"onData", 0x100}};
    for (const auto& c : kCalls) {
      if (!(c.flag & event)) continue;
      // The member is looked up when the event fires, so a handler replaced by a script since the
      // last event is the one queued.
      ZymValue* function = ZYM_membersFind(&s->head.members, c.name);
      zymQueueCall(reinterpret_cast<ZymValue*>(sprite), function, word);
    }
  }
  return true;
}

void zymGotoFrame(ZymDisplayObject* sprite, std::int32_t frame) {
  ZymSpriteData* s = zymSpriteData(sprite);
  if (!s || frame < 0 || frame >= zymFrameCount(definitionOf(sprite))) return;
  // A jump to the frame already shown does nothing: its items are not applied again and its
  // actions are not queued.
  if (frame == s->currentFrame) return;
  // A frame's items are changes to the frame before it, so the next frame needs just its own items
  // on top of the present children.
  if (frame == s->currentFrame + 1) {
    s->currentFrame = frame;
    zymRunDisplayItems(sprite, frame, s->children);
  } else {
    // Any other jump, forward ones too, rebuilds the children from frame 0
    // and merges the old ones in (stepping through the frames in between
    // would end elsewhere once scripts have removed or moved instances).
    ZymDisplayList* rebuilt = ZYM_newDisplayList();
    if (!rebuilt) return;
    ZymDisplayList* old = s->children;
    // The new list becomes the sprite's children before the items run. Going from frame 2 to 5
    // applies the items of frames 0 to 5 to it, but queues the actions of frame 5 alone.
    s->children = rebuilt;
    for (std::int32_t f = 0; f <= frame && zymSpriteData(sprite); ++f) {
      s->currentFrame = f;
      zymRunDisplayItems(sprite, f, rebuilt);
    }
    if (!zymSpriteData(sprite)) {
      // The sprite ended during the rebuild. Its data no longer points to the old list, so that
      // list has to be freed here.
      ZYM_freeDisplayList(old);
      return;
    }
    ZYM_mergeLists(old, rebuilt, &s->head.members);
  }
  if (zymSpriteData(sprite)) {
    s->currentFrame = frame;
    zymQueueFrameActions(sprite, frame);
  }
}

// One step for a button just advances its children. For a sprite the order is display items, frame
// actions, load or enter-frame event, then the children, so a parent's events are queued ahead of
// theirs.
void zymAdvance(ZymDisplayObject* o) {
  const ZymValue* v = reinterpret_cast<ZymValue*>(o);
  if (!zymLive(v)) return;
  if (zymTag(v) == ZymValueType_Button) {
    zymAdvanceList(zymChildren(o));
    return;
  }
  ZymSpriteData* s = zymSpriteData(o);
  if (!s) return;
  const std::int32_t n = zymFrameCount(definitionOf(o));
  const bool playing = (s->flags & ZYM_SPRITE_PLAYING) != 0;
  bool runFrame = playing;
  if (playing) {
    std::int32_t k = s->currentFrame + 1;
    if (k == 1 && n == 1) {
      runFrame = false;  // a one-frame sprite does not run its frame again
    } else if (k >= n) {
      // Past the last frame the sprite starts over: with ten frames, frame 9 gives k 10, and the
      // jump to 0 rebuilds the children and queues frame 0's actions. This step ends there.
      zymGotoFrame(o, 0);
      return;
    } else {
      s->currentFrame = k;
    }
  }
  if (runFrame) {
    zymRunDisplayItems(o, s->currentFrame, s->children);
    if (!zymSpriteData(o)) return;
    // The flag is read again because the items just run may have stopped the sprite.
    if (s->flags & ZYM_SPRITE_PLAYING) zymQueueFrameActions(o, s->currentFrame);
  }
  if (!(s->flags & ZYM_SPRITE_FROM_FRAME)) {
    zymFireClipEvent(o, 0x2, 0);
  } else {
    // The first step of a sprite carrying this flag sends load (0x1) in place of enter-frame
    // (0x2). Clearing the flag makes later steps send enter-frame.
    zymFireClipEvent(o, 0x1, 0);
    s->flags &= ~ZYM_SPRITE_FROM_FRAME;
  }
  if (zymSpriteData(o)) zymAdvanceList(s->children);
}

void zymAdvanceList(ZymDisplayList* list) {
  if (!list) return;
  // Each child and the next one are held while the child advances: a frame
  // may remove instances.
  ZymDisplayObject* o = zymFirstChild(list);
  if (o) ZYM_valueRetain(reinterpret_cast<ZymValue*>(o));
  while (o) {
    ZymDisplayObject* next = o->next;
    if (next) ZYM_valueRetain(reinterpret_cast<ZymValue*>(next));
    zymAdvance(o);
    ZYM_valueRelease(reinterpret_cast<ZymValue*>(o));
    // A next child whose prev is null counts as gone from the list, so its links cannot carry the
    // walk on: the hold on it is given back and the walk ends.
    if (next && !next->prev) {
      ZYM_valueRelease(reinterpret_cast<ZymValue*>(next));
      break;
    }
    // The hold taken on next passes to o and is released at the end of the following round.
    o = next;
  }
}

void zymSetButtonState(ZymDisplayObject* button, std::int32_t state) {
  if (!zymIs(zymV(button), ZymValueType_Button) || !button->data) return;
  auto* b = static_cast<ZymButtonData*>(button->data);
  // Returning early keeps the present children, which would otherwise be removed and placed anew
  // from their start.
  if (b->state == state) return;
  b->state = state;
  while (ZymDisplayObject* child = zymFirstChild(b->children)) ZYM_removeObject(child);
  const std::uint8_t* c = b->head.character;
  const std::uint8_t* records = zymAt(rd32(c + 48));
  for (std::uint32_t r = 0; records && r < rd32(c + 44); ++r) {
    const std::uint8_t* record = records + 68 * r;
    // The state is itself a bit of the record's first byte: 1 up, 2 over, 4 down. buttonHit reads
    // bit 8 of the same byte for the hit area.
    if (!(record[0] & static_cast<std::uint32_t>(state))) continue;
    float matrix[6], colour[8];
    for (int k = 0; k < 6; ++k) matrix[k] = rdF32(record + 12 + 4 * k);
    for (int k = 0; k < 8; ++k) colour[k] = rdF32(record + 36 + 4 * k);
    ZymPlaceArgs a;
    // The record's index serves as its depth, so no two records of a state share one.
    a.depth = static_cast<std::int32_t>(r);
    a.character = zymAt(rd32(record + 4));
    a.matrix = matrix;
    a.cxform = colour;
    ZYM_place(b->children, button, a);
    // Placing a child may end the button, and b would then be stale.
    if (!button->data) return;
  }
}
