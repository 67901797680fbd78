/*
 * Keeps the tree of instances on the stage as depth-ordered linked lists, each hung from a head
 * node that is no instance, with a separate data block for what is particular to a kind. ZYM_place
 * makes, updates or revives an instance and ties it to its parent, name and input;
 * ZYM_removeObject undoes this, though the record may outlive its removal while references remain.
 * A list holds a reference to its members and a child holds one to its parent, so links and
 * references must change together. The live bit separates instances on stage from dead records.
 * ZYM_mergeLists joins a list with its successor and consumes the old one.
 */
#include "zym/display.h"

#include <cstdio>
#include <utility>

#include "port/addr32.h"
#include "zym/builtins.h"
#include "zym/bytes.h"
#include "zym/draw.h"
#include "zym/members.h"
#include "zym/movie.h"
#include "zym/names.h"
#include "zym/props.h"
#include "zym/player.h"

using zym::rd32;

namespace {

// An address used purely as a mark in the data field of a list's head node; it must not be
// dereferenced, so code that reads data has to rule out the head first.
void* const kHeadMarker = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0xBAADF00Du));

bool isHead(const ZymDisplayObject* o) { return o && o->data == kHeadMarker; }

// Used for both allocating and freeing a data block, so an object's tag must not change while its
// data stays attached.
std::uint32_t dataSize(std::uint32_t tag) {
  switch (tag) {
    case ZymValueType_Shape:
    case ZymValueType_StaticText: return sizeof(ZymInstanceHead);
    case ZymValueType_Sprite: return sizeof(ZymSpriteData);
    case ZymValueType_Movie: return sizeof(ZymMovieData);
    case ZymValueType_Button: return sizeof(ZymButtonData);
    case ZymValueType_EditText: return sizeof(ZymEditTextData);
    case ZymValueType_Morph: return sizeof(ZymMorphData);
    default: return 0;
  }
}

// The tag 0 means that no instance can be made from such a character, and ZYM_place then gives up.
// Movie instances do not come from here.
std::uint32_t tagForKind(std::uint32_t kind) {
  switch (kind) {
    case ZYM_CHAR_SHAPE: return ZymValueType_Shape;
    case ZYM_CHAR_EDITTEXT: return ZymValueType_EditText;
    case ZYM_CHAR_BUTTON: return ZymValueType_Button;
    case ZYM_CHAR_SPRITE: return ZymValueType_Sprite;
    case ZYM_CHAR_MORPH: return ZymValueType_Morph;
    case ZYM_CHAR_STATICTEXT: return ZymValueType_StaticText;
    default: return 0;
  }
}

// Changes links but no references: the caller accounts for the one the list held. Clearing prev
// matters, because ZYM_removeObject takes a null prev as not being in a list.
void unlink(ZymDisplayObject* o) {
  if (o->prev) o->prev->next = o->next;
  if (o->next) o->next->prev = o->prev;
  o->prev = o->next = nullptr;
}

const char* nameText(const ZymDisplayObject* o) { return o->name ? zymKeyText(o->name) : nullptr; }

void setParent(ZymDisplayObject* o, ZymDisplayObject* parent) {
  // The new parent is retained before the old one is released, so setting the same parent again
  // cannot drop its last reference.
  ZYM_valueRetain(reinterpret_cast<ZymValue*>(parent));
  ZymDisplayObject* old = o->parent;
  o->parent = parent;
  ZYM_valueRelease(reinterpret_cast<ZymValue*>(old));
}

void copyTransforms(ZymDisplayObject* o, const float* cxform, const float* matrix) {
  if (o->aux) return;  // a script has set its own transform
  if (cxform) std::memcpy(o->cxform, cxform, sizeof o->cxform);
  if (matrix) std::memcpy(o->matrix, matrix, sizeof o->matrix);
}

void setClipActionsAndRatio(ZymDisplayObject* o, std::uint8_t* clipActions, float ratio) {
  const std::uint32_t tag = zymTag(reinterpret_cast<ZymValue*>(o));
  // A null clipActions keeps the present ones, while a morph's ratio is overwritten each time. The
  // data block must exist by now.
  if (tag == ZymValueType_Sprite && clipActions) static_cast<ZymSpriteData*>(o->data)->clipActions = clipActions;
  if (tag == ZymValueType_Morph) static_cast<ZymMorphData*>(o->data)->ratio = ratio;
}

bool hasClipEventsForInput(const std::uint8_t* clipActions) {
  if (!clipActions) return false;
  // The block starts with the entry count and the reference of the entries, which take 12 bytes
  // each and begin with their event flags. One flag out of bits 3 to 7 or bit 17 is enough.
  const std::uint32_t n = rd32(clipActions);
  const std::uint8_t* entries = zymAt(rd32(clipActions + 4));
  for (std::uint32_t i = 0; i < n; ++i)
    if (rd32(entries + 12 * i) & 0x200F8u) return true;
  return false;
}

// Enters an instance under its name in its parent's member table.
void enterName(ZymDisplayObject* o) {
  if (!o->name || !o->parent) return;
  ZymMemberTable* members = ZYM_membersOf(reinterpret_cast<ZymValue*>(o->parent));
  if (members) ZYM_membersSet(members, nameText(o), reinterpret_cast<ZymValue*>(o));
}

void forgetName(ZymDisplayObject* o) {
  if (!o->name || !o->parent) return;
  ZymMemberTable* members = ZYM_membersOf(reinterpret_cast<ZymValue*>(o->parent));
  // The name may by now lead to another instance or value, which must stay, so the entry goes only
  // when it still holds this object.
  if (members && ZYM_membersFind(members, nameText(o)) == reinterpret_cast<ZymValue*>(o))
    ZYM_membersRemove(members, nameText(o));
}

void registerInput(ZymDisplayObject* o) {
  const std::uint32_t tag = zymTag(reinterpret_cast<ZymValue*>(o));
  if (tag == ZymValueType_Button) zymButtonAdd(o);
  if (tag == ZymValueType_Sprite) {
    zymFireClipEvent(o, 0x200, 0);
    // Registration depends on the clip actions, so they have to be stored before this runs, as
    // ZYM_place does.
    if (hasClipEventsForInput(static_cast<ZymSpriteData*>(o->data)->clipActions)) zymClipEventAdd(o);
  }
}

}  // namespace

void zymConcatMatrix(const float* p, const float* c, float* out) {
  // The child's matrix applies first, then the parent's. A parent scaling by 2 and moving by 10
  // with a child moved by 5 gives out[4] = 2 * 5 + 10 = 20. The result must not share storage with
  // p or c, whose elements are read again after the first writes.
  out[0] = p[0] * c[0] + p[2] * c[1];
  out[1] = p[1] * c[0] + p[3] * c[1];
  out[2] = p[0] * c[2] + p[2] * c[3];
  out[3] = p[1] * c[2] + p[3] * c[3];
  out[4] = p[0] * c[4] + p[2] * c[5] + p[4];
  out[5] = p[1] * c[4] + p[3] * c[5] + p[5];
}

ZymInstanceHead* zymInstanceHead(ZymDisplayObject* o) {
  // Null also for a list's head, whose data is only a mark, and for a Level, so callers have to
  // test the result.
  if (!o || isHead(o) || zymTag(reinterpret_cast<ZymValue*>(o)) == ZymValueType_Level) return nullptr;
  return static_cast<ZymInstanceHead*>(o->data);
}

ZymSpriteData* zymSpriteData(ZymDisplayObject* o) {
  const ZymValue* v = reinterpret_cast<ZymValue*>(o);
  // A movie's data is read through the sprite type as well, so both structures must begin with the
  // same layout.
  return o && o->data && (zymTag(v) == ZymValueType_Sprite || zymTag(v) == ZymValueType_Movie)
             ? static_cast<ZymSpriteData*>(o->data)
             : nullptr;
}

ZymDisplayList* zymChildren(ZymDisplayObject* o) {
  if (ZymSpriteData* s = zymSpriteData(o)) return s->children;
  if (o && o->data && zymTag(reinterpret_cast<ZymValue*>(o)) == ZymValueType_Button)
    return static_cast<ZymButtonData*>(o->data)->children;
  return nullptr;
}

ZymDisplayObject* zymNewDisplayObject(std::uint32_t tag) {
  auto* o = static_cast<ZymDisplayObject*>(zymAllocRecord(sizeof(ZymDisplayObject)));
  if (!o) return nullptr;
  // The object starts live with identity transforms, but it is in no list yet and has no parent or
  // data.
  o->header = tag | ZYM_LIVE;
  std::memcpy(o->matrix, g_zym.identityMatrix, sizeof o->matrix);
  std::memcpy(o->cxform, g_zym.identityColor, sizeof o->cxform);
  return o;
}

ZymDisplayList* ZYM_newDisplayList() {
  auto* list = static_cast<ZymDisplayList*>(zymAllocRecord(sizeof(ZymDisplayList)));
  if (!list) return nullptr;
  list->head = zymNewDisplayObject(7);
  if (!list->head) {
    zym::hostFree(list, sizeof(ZymDisplayList));
    return nullptr;
  }
  list->head->header = 7;  // live bit clear
  // Depth -1 sorts the head before children of depth 0 and up. Since the head stands first, an
  // insertion has a predecessor even in an empty list.
  list->head->depth = -1;
  list->head->data = kHeadMarker;
  return list;
}

void ZYM_freeDisplayList(ZymDisplayList* list) {
  if (!list) return;
  while (ZymDisplayObject* child = list->head->next) ZYM_removeObject(child);
  // The head is not released like an instance but freed directly, once the loop has removed the
  // children one by one from the front.
  zym::hostFree(list->head, sizeof(ZymDisplayObject));
  zym::hostFree(list, sizeof(ZymDisplayList));
}

ZymDisplayObject* zymFirstChild(const ZymDisplayList* list) { return list ? list->head->next : nullptr; }
ZymDisplayObject* zymNextChild(const ZymDisplayObject* child) { return child ? child->next : nullptr; }

ZymDisplayObject* ZYM_findDepth(ZymDisplayList* list, std::int32_t depth, const char* name,
                                ZymDisplayObject** previous) {
  ZymDisplayObject* prev = list->head;
  ZymDisplayObject* found = nullptr;
  // The name search accepts dead instances alone, and a match wins over whatever stands at the
  // depth, so the result may lie at a different depth.
  if (name) {
    for (ZymDisplayObject* c = list->head->next; c; c = c->next)
      if (!zymLive(reinterpret_cast<ZymValue*>(c)) && c->name && std::strcmp(nameText(c), name) == 0) {
        found = c;
        break;
      }
  }
  ZymDisplayObject* c = list->head->next;
  // Relies on ascending depths. In a list of 1, 3 and 5, a search for 4 stops at 5, finds nothing
  // and reports 3 as the predecessor.
  while (c && c->depth < depth) {
    prev = c;
    c = c->next;
  }
  if (!found && c && c->depth == depth) found = c;
  if (previous) *previous = prev;
  return found;
}

void ZYM_insertAt(ZymDisplayList* list, std::int32_t depth, ZymDisplayObject* o) {
  ZymDisplayObject* prev = nullptr;
  // The object must not be in a list already. It goes before an existing member of the same depth,
  // because the predecessor is the last one with a smaller depth.
  ZYM_findDepth(list, depth, nullptr, &prev);
  o->depth = depth;
  o->prev = prev;
  o->next = prev->next;
  if (prev->next) prev->next->prev = o;
  prev->next = o;
  // The list's reference, given back when the object is removed.
  ZYM_valueRetain(reinterpret_cast<ZymValue*>(o));
}

int zymNesting(const ZymDisplayObject* o) {
  int n = 0;
  // Counts the ancestors: an instance without a parent has nesting 0, its child 1.
  for (const ZymDisplayObject* p = o; p && p->parent; p = p->parent) ++n;
  return n;
}

ZymDisplayObject* ZYM_place(ZymDisplayList* list, ZymDisplayObject* parent, const ZymPlaceArgs& a, bool* made) {
  if (made) *made = false;
  if (!list || !a.character) return nullptr;
  // Tested before anything is changed, so a refused placement leaves the list as it was.
  if (parent && zymNesting(parent) + 1 > ZYM_MAX_NESTING) {
    zymReportOverflow(7, "instances nested deeper than 64");
    return nullptr;
  }
  ZymDisplayObject* found = ZYM_findDepth(list, a.depth, a.name, nullptr);
  if (found && a.replace) {
    ZYM_removeObject(found);
    // The removed object may have been matched by name, so another one can still stand at the
    // wanted depth; the search is repeated to find it.
    found = ZYM_findDepth(list, a.depth, a.name, nullptr);
  }
  // A live instance is updated in place and keeps its data, children and name; made stays false
  // for it.
  if (found && zymLive(reinterpret_cast<ZymValue*>(found))) {
    setParent(found, parent);
    if (ZymInstanceHead* h = zymInstanceHead(found)) {
      h->character = a.character;
      h->clipDepth = a.clipDepth;
    }
    copyTransforms(found, a.cxform, a.matrix);
    setClipActionsAndRatio(found, a.clipActions, a.ratio);
    return found;
  }
  const std::uint32_t tag = tagForKind(zymKind(a.character));
  if (tag == 0) return nullptr;
  ZymDisplayObject* o = found;
  if (o) {
    o->header |= ZYM_LIVE;  // a dead instance of that name comes back
    if (o->depth != a.depth) {
      ZYM_valueRetain(reinterpret_cast<ZymValue*>(o));
      unlink(o);
      ZYM_valueRelease(reinterpret_cast<ZymValue*>(o));
      ZYM_insertAt(list, a.depth, o);
    }
  } else {
    o = zymNewDisplayObject(tag);
    if (!o) return nullptr;
    ZYM_insertAt(list, a.depth, o);
  }
  // The tag is replaced because a revived instance may have been of another kind; the upper half
  // of the header is carried over.
  o->header = (o->header & 0xFFFF0000u) | tag | ZYM_LIVE;
  auto* data = static_cast<ZymInstanceHead*>(zymAllocRecord(dataSize(tag)));
  o->data = data;
  if (!data) {
    // The object is already in the list, so a failure from here on has to be undone by a proper
    // removal.
    ZYM_removeObject(o);
    return nullptr;
  }
  data->clipDepth = a.clipDepth;
  data->character = a.character;
  ZymSpriteData* parentSprite = zymSpriteData(parent);
  // Remembers the parent's frame at the time of placing. ZYM_mergeLists compares it to tell the
  // same placement from a later one of the same character.
  data->parentFrame = parentSprite ? parentSprite->currentFrame : -1;
  bool ok = true;
  if (tag == ZymValueType_Sprite) {
    auto* s = reinterpret_cast<ZymSpriteData*>(data);
    s->currentFrame = -1;
    s->flags = ZYM_SPRITE_PLAYING | (a.fromFrame ? ZYM_SPRITE_FROM_FRAME : 0);
    s->children = ZYM_newDisplayList();
    ok = s->children && ZYM_membersCreate(&data->members, 4);
  } else if (tag == ZymValueType_Button) {
    auto* b = reinterpret_cast<ZymButtonData*>(data);
    b->children = ZYM_newDisplayList();
    ok = b->children && ZYM_membersCreate(&data->members, 4);
  } else if (tag == ZymValueType_EditText) {
    reinterpret_cast<ZymEditTextData*>(data)->colour = rd32(a.character + 32);
    reinterpret_cast<ZymEditTextData*>(data)->lineCount = 1;
    ok = ZYM_membersCreate(&data->members, 4);
  }
  if (!ok) {
    ZYM_removeObject(o);
    return nullptr;
  }
  if (tag == ZymValueType_Sprite || tag == ZymValueType_Button) zymPendingAdd(o);
  // A revived instance already has its name and keeps it.
  if (a.name && !o->name) {
    ZymStringValue* name = ZYM_newString(a.name);
    if (name) {
      ZYM_valueRetain(zymV(name));
      o->name = zymV(name);
    }
  }
  // The order of these steps matters: enterName looks in the parent's member table, and
  // registerInput reads the clip actions stored just before it.
  setParent(o, parent);
  enterName(o);
  copyTransforms(o, a.cxform, a.matrix);
  setClipActionsAndRatio(o, a.clipActions, a.ratio);
  registerInput(o);
  if (made) *made = true;
  return o;
}

void ZYM_move(ZymDisplayObject* o, const float* cxform, const float* matrix, std::uint8_t* clipActions, float ratio) {
  if (!o) return;
  // A null transform leaves the present one alone. The object must still have its data, which the
  // next call writes to.
  copyTransforms(o, cxform, matrix);
  setClipActionsAndRatio(o, clipActions, ratio);
}

void zymFreeInstanceData(ZymDisplayObject* o) {
  if (!o || !o->data || isHead(o)) return;
  const std::uint32_t tag = zymTag(reinterpret_cast<ZymValue*>(o));
  void* data = o->data;
  // Detached first, so that code reached while the children go finds no data here and a nested
  // call returns at once.
  o->data = nullptr;
  auto* head = static_cast<ZymInstanceHead*>(data);
  if (tag == ZymValueType_Sprite || tag == ZymValueType_Movie || tag == ZymValueType_Button) {
    ZymDisplayList* children = tag == ZymValueType_Button ? static_cast<ZymButtonData*>(data)->children
                                                          : static_cast<ZymSpriteData*>(data)->children;
    ZYM_freeDisplayList(children);
  }
  if (tag == ZymValueType_Movie) {
    // Timers are cancelled before the movie reference is released, since matching them needs the
    // movie's root character.
    o->data = data;  // read by the cancelling
    zymCancelIntervals(o);
    o->data = nullptr;
    zymReleaseMovieRef(static_cast<ZymMovieData*>(data)->movie);
  }
  if (tag == ZymValueType_EditText) {
    o->data = data;
    zymDropTextTexture(o);
    o->data = nullptr;
    auto* e = static_cast<ZymEditTextData*>(data);
    for (ZymValue* v : {e->rendered, e->displayed, e->variable}) ZYM_valueRelease(v);
  }
  ZYM_membersDestroy(&head->members);
  zym::hostFree(data, dataSize(tag));
  zymReleaseMethodCache();
}

void zymTakeOffStage(ZymDisplayObject* o) {
  // A dead instance has been through this already, so repeated calls do nothing.
  if (!o || !zymLive(reinterpret_cast<ZymValue*>(o))) return;
  zymForgetObject(o);
  zymFreeInstanceData(o);
  // Cleared last, so the two steps before it still see a live instance.
  o->header &= ~ZYM_LIVE;
}

void ZYM_removeObject(ZymDisplayObject* o) {
  if (!o || isHead(o)) return;
  // A temporary reference keeps the record valid through these steps, even when the list held the
  // last one.
  ZYM_valueRetain(reinterpret_cast<ZymValue*>(o));
  forgetName(o);
  zymTakeOffStage(o);
  // Has to be read before unlink clears prev. An object outside a list has no list reference to
  // give back.
  const bool linked = o->prev != nullptr;
  unlink(o);
  if (linked) ZYM_valueRelease(reinterpret_cast<ZymValue*>(o));  // the list's reference
  ZYM_valueRelease(reinterpret_cast<ZymValue*>(o));
}

void ZYM_removeDepth(ZymDisplayList* list, std::int32_t depth) {
  ZymDisplayObject* found = ZYM_findDepth(list, depth, nullptr, nullptr);
  if (found && zymLive(reinterpret_cast<ZymValue*>(found))) ZYM_removeObject(found);
}

void ZYM_removeDynamic(ZymDisplayObject* o) {
  if (o && o->depth > ZYM_DYNAMIC_DEPTH) ZYM_removeObject(o);
}

void zymDisplayObjectFinal(ZymDisplayObject* o) {
  if (zymLive(reinterpret_cast<ZymValue*>(o))) zymTakeOffStage(o);
  zymFreeInstanceData(o);
  ZYM_valueRelease(o->name);
  o->name = nullptr;
  if (o->aux) zym::hostFree(o->aux, 48);
  ZymDisplayObject* parent = o->parent;
  o->parent = nullptr;
  unlink(o);
  zym::hostFree(o, sizeof(ZymDisplayObject));
  // Released after the record is gone, because this may end the parent too, and that must not find
  // a half-freed child.
  ZYM_valueRelease(reinterpret_cast<ZymValue*>(parent));
}

void ZYM_mergeLists(ZymDisplayList* oldList, ZymDisplayList* newList, ZymMemberTable* parentMembers) {
  ZymDisplayObject* o = oldList->head->next;
  while (o) {
    // Each case below unlinks the old instance, so the way onward has to be saved first.
    ZymDisplayObject* nextOld = o->next;
    ZymDisplayObject* n = ZYM_findDepth(newList, o->depth, nullptr, nullptr);
    const std::uint32_t ot = zymTag(reinterpret_cast<ZymValue*>(o));
    const std::uint32_t nt = n ? zymTag(reinterpret_cast<ZymValue*>(n)) : 0;
    ZymInstanceHead* oh = zymInstanceHead(o);
    ZymInstanceHead* nh = n ? zymInstanceHead(n) : nullptr;
    // The old instance is kept in the new list at its depth.
    auto keepOld = [&]() {
      unlink(o);  // the old list's reference moves to the new list
      ZymDisplayObject* prev = nullptr;
      // The place is searched afresh in the new list. No retain follows, unlike in ZYM_insertAt,
      // because the reference moves along with the object.
      ZYM_findDepth(newList, o->depth, nullptr, &prev);
      o->prev = prev;
      o->next = prev->next;
      if (prev->next) prev->next->prev = o;
      prev->next = o;
      // Points the name at the old instance again, in case a placement in the new list had claimed
      // it.
      if (o->name && parentMembers) ZYM_membersSet(parentMembers, nameText(o), reinterpret_cast<ZymValue*>(o));
    };
    // Instances above the dynamic depth stay whatever the new list holds there, as do those
    // without a counterpart in it.
    if (o->depth > ZYM_DYNAMIC_DEPTH || !n) {
      keepOld();
    } else if (((ot == ZymValueType_Sprite || ot == ZymValueType_Movie || ot == ZymValueType_Button) && nt == ot &&
                oh && nh && oh->character == nh->character && oh->parentFrame == nh->parentFrame) ||
               nt == ZymValueType_Movie) {
      // The same placement goes on: the old instance keeps its data and state and takes just the
      // new transform, and the counterpart is removed.
      std::memcpy(o->matrix, n->matrix, sizeof o->matrix);
      std::memcpy(o->cxform, n->cxform, sizeof o->cxform);
      // The user properties a script set describe the transform just
      // replaced: they are made afresh from the new one when next used.
      if (o->aux) zym::hostFree(o->aux, 48);
      o->aux = nullptr;
      ZYM_removeObject(n);
      keepOld();
    } else {
      // The new instance takes the old one's place and identity.
      zymForgetObject(o);
      zymPendingRemove(n);
      zymForgetObject(n);
      // The new instance's own data must be freed under its own tag, before the old data and the
      // tag belonging to it are taken over.
      zymFreeInstanceData(n);
      n->data = o->data;
      o->data = nullptr;
      n->header = (n->header & 0xFFFF0000u) | (o->header & 0xFFFF);
      std::swap(n->aux, o->aux);
      if (o->name) {
        ZYM_valueRetain(o->name);
        ZYM_valueRelease(n->name);
        n->name = o->name;
        if (parentMembers) ZYM_membersSet(parentMembers, nameText(n), reinterpret_cast<ZymValue*>(n));
      }
      const std::uint32_t tag = zymTag(reinterpret_cast<ZymValue*>(n));
      // The new instance was taken off the pending list and out of the input lists above, so it is
      // entered again under its new tag.
      if (tag == ZymValueType_Sprite || tag == ZymValueType_Button) zymPendingAdd(n);
      registerInput(n);
      o->header &= ~ZYM_LIVE;
      unlink(o);
      ZYM_valueRelease(reinterpret_cast<ZymValue*>(o));
    }
    o = nextOld;
  }
  // The old list is empty by now, so just its head and the list record remain to be freed; the
  // caller must not use oldList again.
  zym::hostFree(oldList->head, sizeof(ZymDisplayObject));
  zym::hostFree(oldList, sizeof(ZymDisplayList));
}

void zymTargetPath(const ZymDisplayObject* o, char* out, std::size_t size) {
  if (!out || size == 0) return;
  ZymString path;
  ZymString_init(&path);
  ZYM_dotTarget(const_cast<ZymDisplayObject*>(o), &path);
  // The cut length has to leave room for the terminator written at out[n].
  const std::int32_t n = zymUtf8Cut(path.text, path.length, static_cast<std::int32_t>(size));
  std::memcpy(out, path.text, static_cast<std::size_t>(n));
  out[n] = 0;
  ZymString_destroy(&path);
}
