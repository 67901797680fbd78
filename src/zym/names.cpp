/*
 * Turns the names and paths that scripts use into values, stores values through them, and builds
 * the path of a display object. A path is first split into the object its leading segments reach
 * and a last name; reading and writing then try that name against locals, members, prototypes,
 * globals and built-in properties in an order set by the mode. Locals come from the top activation
 * of the player's script context and "this" from its top target. ZYM_getVariable hands its caller
 * a counted reference, while the lookups beneath it add none.
 */
#include "zym/names.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "zym/builtins.h"
#include "zym/members.h"
#include "zym/objects.h"
#include "zym/player.h"
#include "zym/props.h"

namespace {

constexpr int kSegment = 256;  // bytes of one path segment, its NUL included
constexpr int kChainLimit = 256;  // prototype links followed at most (a cycle ends there)

ZymScriptContext* script() { return g_zymPlayer ? &g_zymPlayer->script : nullptr; }

ZymValue* localScope() {
  ZymScriptContext* ctx = script();
  return ctx && ctx->activationCount > 0 ? ctx->activations[ctx->activationCount - 1] : nullptr;
}

ZymDisplayObject* asDisplay(ZymValue* v) { return reinterpret_cast<ZymDisplayObject*>(v); }

ZymValue* topmost(ZymValue* v) {
  ZymDisplayObject* o = asDisplay(v);
  while (o->parent) o = o->parent;
  return zymV(o);
}

enum Special { kNone, kNothing, kThis, kRoot, kParent, kLevel, kGlobal, kExtern, kKey, kMath, kSuper };

// The special names, matched exactly; 'level' receives the level number.
Special special(const char* name, int* level) {
  const std::size_t n = std::strlen(name);
  // The shortest special name is ".." and the longest, such as "_parent", have 7 characters, so
  // other lengths skip the comparisons.
  if (n < 2 || n > 7) return kNone;
  switch (name[0]) {
    case 't': return std::strcmp(name, "this") == 0 ? kThis : kNone;
    case '.': return n == 2 && name[1] == '.' ? kParent : kNone;
    case 'e': return std::strcmp(name, "extern") == 0 ? kExtern : kNone;
    case 'K': return std::strcmp(name, "Key") == 0 ? kKey : kNone;
    case 'M': return std::strcmp(name, "Math") == 0 ? kMath : kNone;
    case 's': return std::strcmp(name, "super") == 0 ? kSuper : kNone;
    case '_':
      if (std::strcmp(name, "_root") == 0) return kRoot;
      if (std::strcmp(name, "_parent") == 0) return kParent;
      if (std::strcmp(name, "_global") == 0) return kGlobal;
      if (std::strcmp(name, "_target") == 0) return kNothing;
      // One digit only: "_level3" gives level 3, while "_level12" has 8 characters, failed the
      // length test above and is looked up as an ordinary member.
      if (n == 7 && std::strncmp(name, "_level", 6) == 0 && name[6] >= '0' && name[6] <= '9') {
        *level = name[6] - '0';
        return kLevel;
      }
      return kNone;
    default: return kNone;
  }
}

// Only _root and _parent depend on start; the rest come from the script context or global state. A
// null from here is final, since ZYM_lookupName does not go on to members.
ZymValue* specialValue(Special s, int level, ZymValue* start) {
  ZymScriptContext* ctx = script();
  switch (s) {
    case kThis: return ctx && ctx->targetCount > 0 ? ctx->targets[ctx->targetCount - 1] : nullptr;
    case kRoot: return zymIsDisplayObject(start) ? topmost(start) : nullptr;
    case kParent: return zymIsDisplayObject(start) ? zymV(asDisplay(start)->parent) : nullptr;
    case kLevel: return zymV(zymLevel(level, true));
    case kGlobal: return zymV(g_zym.global);
    case kExtern: return g_zym.externValue;
    case kKey: return zymV(g_zym.key);
    case kMath: return zymV(g_zym.math);
    // Two links up from "this": the prototype of its prototype.
    case kSuper: {
      ZymValue* self = ctx && ctx->targetCount > 0 ? ctx->targets[ctx->targetCount - 1] : nullptr;
      ZymValue* proto = ZYM_membersFind(ZYM_membersOf(self), "__proto__");
      return ZYM_membersFind(ZYM_membersOf(proto), "__proto__");
    }
    default: return nullptr;
  }
}

// The member chain: the object's own members, then each "__proto__" in turn.
ZymValue* chainFind(ZymValue* start, const char* name) {
  ZymValue* o = start;
  for (int k = 0; k < kChainLimit && o; ++k) {
    ZymMemberTable* members = ZYM_membersOf(o);
    if (!members) break;
    // The nearest object wins, so an own member hides one of the same name further up the chain.
    if (ZymValue* v = ZYM_membersFind(members, name)) return v;
    o = ZYM_membersFind(members, "__proto__");
  }
  return nullptr;
}

ZymValue* retained(ZymValue* v) {
  if (!v) v = g_zym.undefinedValue;
  ZYM_valueRetain(v);
  return v;
}

bool isEventRemoval(ZymValue* value) { return !value || !zymLive(value); }

// Stores a member of an object (a button without members stores in its parent).
void storeMember(ZymValue* object, const char* name, ZymValue* value) {
  ZymMemberTable* members = ZYM_membersOf(object);
  if (!members && zymIs(object, ZymValueType_Button)) members = ZYM_membersOf(zymV(asDisplay(object)->parent));
  if (members) ZYM_membersSet(members, name, value);
}

}  // namespace

bool zymFunctionRunning() { return localScope() != nullptr; }

// Leaves the last segment unresolved so that a setter can create it: "a.b.c" looks up a, then b in
// a, and yields object b with last "c". The override serves only the first segment; a path of one
// segment yields the override itself as the object.
void ZYM_splitPath(ZymValue* target, ZymValue* override, const char* path, ZymValue** object, ZymString* last) {
  ZymValue* current = target;
  const char* p = path ? path : "";
  if (*p == '/') {
    current = zymV(zymLevel(0, true));
    ++p;
  }
  char segment[kSegment];
  int length = 0;
  auto add = [&](char c) {
    if (length < kSegment - 1) segment[length++] = c;  // a longer segment is cut
  };
  for (; *p; ++p) {
    const char c = *p;
    // Two dots stay in the segment as text instead of separating, so "../x" looks up "..", which
    // is the parent.
    if (c == '.' && p[1] == '.') {
      add('.');
      add('.');
      ++p;
      continue;
    }
    if (c == '.' || c == '/') {
      segment[length] = 0;
      current = ZYM_lookupName(current, segment, override);
      override = nullptr;
      length = 0;
      // A broken link ends the split with a null object and an empty last name, which callers must
      // check.
      if (!current) {
        *object = nullptr;
        ZymString_assign(last, "");
        return;
      }
      continue;
    }
    if (c == ':') {
      segment[length] = 0;
      ZymValue* found = ZYM_lookupName(current, segment, override);
      override = nullptr;
      length = 0;
      // After a colon the rest is one name, separators included: "a:x.y" gives last "x.y". When
      // the lookup fails, the segment is dropped and scanning goes on from the same object.
      if (found) {
        *object = found;
        ZymString_assign(last, p + 1);
        return;
      }
      continue;
    }
    add(c);
  }
  segment[length] = 0;
  *object = override ? override : current;
  ZymString_assign(last, segment);
}

ZymValue* ZYM_resolvePath(ZymValue* target, ZymValue* override, const char* path, ZymString* last) {
  ZymValue* object = nullptr;
  ZYM_splitPath(target, override, path, &object, last);
  return object;
}

// Special names are tested before liveness and members, so "this" resolves even from a null object
// and no member can hide it.
ZymValue* ZYM_lookupName(ZymValue* object, const char* name, ZymValue* override) {
  ZymValue* start = override ? override : object;
  int level = 0;
  const Special s = special(name, &level);
  if (s != kNone) return specialValue(s, level, start);
  if (!zymLive(start)) return nullptr;
  if (ZymValue* v = chainFind(start, name)) return v;
  // A miss on any live object falls back to the globals, so a path segment may also name a global.
  return ZYM_membersFind(&g_zym.global->members, name);
}

ZymValue* ZYM_getVariable(ZymValue* target, ZymValue* override, const char* name, ZymLookupMode mode) {
  if (!name) name = "";
  // A name starting with "$" evaluates to itself as a string.
  if (name[0] == '$') return retained(zymV(ZYM_newString(name)));
  ZymString last;
  ZymString_init(&last);
  ZymValue* object = ZYM_resolvePath(target, override, name, &last);
  ZymValue* value = nullptr;
  // An object reached through a path or override is searched before the locals; a plain name
  // leaves object equal to target and lets locals go first.
  if (object && object != target) value = ZYM_lookupName(object, last.text, nullptr);
  ZymValue* locals = localScope();
  // While a function runs, this mode tries its locals here and not the target's members; those are
  // searched only when there are no locals.
  if (mode == ZYM_LOOKUP_LOCALTEST) {
    if (!value && locals)
      value = ZYM_membersFind(ZYM_membersOf(locals), last.text);
    else if (!value && object)
      value = ZYM_lookupName(object, last.text, nullptr);
  } else {
    if (!value && mode == ZYM_LOOKUP_VARIABLE && locals) {
      if (ZymValue* local = ZYM_membersFind(ZYM_membersOf(locals), last.text)) {
        ZymString_destroy(&last);
        return retained(local);
      }
    }
    if (!value && object) value = ZYM_lookupName(object, last.text, nullptr);
  }
  ZymValue* result = nullptr;
  bool retry = false;
  // Built-in properties come after members, so a member of the same name hides them.
  if (!value && zymLive(object) && last.length > 0)
    result = zymIsDisplayObject(object) ? zymDisplayGet(asDisplay(object), last.text)  // already counted
                                        : zymBuiltinGet(object, last.text);
  if (!result) {
    if (!object)
      retry = override != nullptr;
    else if (last.length == 0)
      result = retained(object);
    else if (value)
      result = retained(value);
    else
      retry = override != nullptr;
  }
  // A miss under an override is tried once more without it; the null override keeps this from
  // recursing again. The local test becomes a variable lookup, so the retry can reach the target's
  // members too.
  if (retry) {
    const ZymLookupMode again = mode == ZYM_LOOKUP_LOCALTEST ? ZYM_LOOKUP_VARIABLE : mode;
    result = ZYM_getVariable(target, nullptr, name, again);
  }
  ZymString_destroy(&last);
  return result ? result : retained(nullptr);
}

// Tries the object's own setter first, then an existing local, and last creates a local or a
// member. An assignment whose path does not resolve is dropped.
void ZYM_setVariable(ZymValue* target, ZymValue* override, const char* name, ZymValue* value, ZymAssignMode mode) {
  if (!name) name = "";
  ZymString last;
  ZymString_init(&last);
  ZymValue* object = ZYM_resolvePath(target, override, name, &last);
  if (!object || zymIs(object, ZymValueType_Shape)) {
    ZymString_destroy(&last);
    return;
  }
  bool done = false;
  if (zymLive(object)) {
    if (zymIsDisplayObject(object)) {
      done = zymDisplaySet(asDisplay(object), last.text, value);
    } else if (zymIs(object, ZymValueType_Array)) {
      done = zymArraySetByName(object, last.text, value);
    } else if (ZYM_isExternObject(object)) {
      if (g_zymHost.setExtern) {
        ZymString text;
        ZymString_init(&text);
        ZYM_toText(value, &text);
        g_zymHost.setExtern(last.text, text.text);
        ZymString_destroy(&text);
      }
      // Set even without a host callback, so an external object's names never fall through to
      // locals or members.
      done = true;
    }
  }
  ZymValue* locals = localScope();
  // Plain assignment changes a local only if it already exists; ZYM_DEFINE skips this and creates
  // one below.
  if (!done && mode == ZYM_ASSIGN && locals && ZYM_membersFind(ZYM_membersOf(locals), last.text)) {
    ZYM_membersSet(ZYM_membersOf(locals), last.text, value);
    done = true;
  }
  if (!done) {
    if (mode == ZYM_DEFINE && locals) {
      ZYM_membersSet(ZYM_membersOf(locals), last.text, value);
    } else {
      // A null value counts as removing a handler on assignment but not on definition; a value
      // that is not live counts in both.
      const bool removal = mode == ZYM_DEFINE ? (value && !zymLive(value)) : isEventRemoval(value);
      zymUpdateHandlerFlags(last.text, object, removal);
      storeMember(object, last.text, value);
    }
  }
  ZymString_destroy(&last);
}

// An empty path means the target itself. The last name is matched against the object's own
// members, without prototypes or globals, and the result must be a display object or have members.
ZymValue* ZYM_resolveTarget(ZymValue* target, ZymValue* override, const char* path) {
  if (!path || !*path) return target;
  ZymString last;
  ZymString_init(&last);
  ZymValue* object = ZYM_resolvePath(target, override, path, &last);
  ZymValue* found = object ? ZYM_membersFind(ZYM_membersOf(object), last.text) : nullptr;
  ZymString_destroy(&last);
  if (zymIsDisplayObject(found) || ZYM_membersOf(found)) return found;
  return nullptr;
}

ZymValue* ZYM_valueToTarget(ZymValue* target, ZymValue* override, ZymValue* value) {
  if (zymIsDisplayObject(value)) return value;
  if (zymLive(value)) {
    const std::uint32_t tag = zymTag(value);
    if (tag == 9 || tag == 10 || (tag >= 20 && tag <= 28)) return value;
  }
  if (zymIs(value, ZymValueType_String))
    return ZYM_resolveTarget(target, override, reinterpret_cast<ZymStringValue*>(value)->string.text);
  return nullptr;
}

namespace {

// Recurses to the top first, so names are appended from the outside in: b inside a on level 0
// gives "/a/b" or "_level0.a.b", and on level 2 the slash form starts "_level2/a".
void buildPath(ZymDisplayObject* o, std::string& out, bool dot, int depth) {
  if (!o->parent || depth > ZYM_MAX_NESTING) {
    if (dot || o->depth != 0) out += "_level" + std::to_string(o->depth);
    return;
  }
  buildPath(o->parent, out, dot, depth + 1);
  // An unnamed object is named on first use, "instance5" at depth 5, and entered in its parent's
  // members so that the path can be resolved back. Asking for a path can therefore change the
  // movie's objects.
  if (!o->name) {
    const std::string generated = "instance" + std::to_string(o->depth);
    if (ZymStringValue* name = ZYM_newString(generated.c_str())) {
      ZYM_valueRetain(zymV(name));
      o->name = zymV(name);
      if (ZymMemberTable* members = ZYM_membersOf(zymV(o->parent))) ZYM_membersSet(members, generated.c_str(), zymV(o));
    }
  }
  out += dot ? '.' : '/';
  if (o->name) out += zymKeyText(o->name);
}

}  // namespace

// Appends to the text already in out; the callers below clear it first.
void ZYM_targetPath(ZymDisplayObject* object, ZymString* out, bool dot) {
  std::string path(out->text, static_cast<std::size_t>(out->length));
  if (object) buildPath(object, path, dot, 0);
  ZymString_assignBytes(out, path.data(), static_cast<std::int32_t>(path.size()));
}

void ZYM_slashTarget(ZymDisplayObject* object, ZymString* out) {
  ZymString_assign(out, "");
  ZYM_targetPath(object, out, false);
  // The top of level 0 adds nothing in slash form, so its path becomes "/"; the dot form needs no
  // such step because it writes "_level0".
  if (out->length == 0) ZymString_assign(out, "/");
}

void ZYM_dotTarget(ZymDisplayObject* object, ZymString* out) {
  ZymString_assign(out, "");
  ZYM_targetPath(object, out, true);
}
