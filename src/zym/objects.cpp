/*
 * Runs function values for the interpreter and builds, enumerates, copies and fills the objects
 * scripts work on. A call finds its arguments on top of the context's value stack, and callScript
 * adds an activation and a target before the body runs, then unwinds both. Construction goes
 * through the same call path, with the new object as self, and drops the constructor's result.
 * Values are reference counted, so code here takes a reference before any step that could drop the
 * last one. Once ctx->abandoned is set, calls return early and the usual one-result promise no
 * longer holds.
 */
#include "zym/objects.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

#include "port/addr32.h"
#include "zym/builtins.h"
#include "zym/bytes.h"
#include "zym/members.h"
#include "zym/movie.h"
#include "zym/names.h"
#include "zym/player.h"

using zym::rd32;

namespace {

ZymValue* undef() { return g_zym.undefinedValue; }

void popN(ZymScriptContext* ctx, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) ZYM_pop(ctx);
}

// Pushes a value that carries the caller's reference, which the push takes over.
void pushOwned(ZymScriptContext* ctx, ZymValue* v) {
  ZYM_push(ctx, v ? v : undef());
  ZYM_valueRelease(v);
}

// The routine behind the built-in constructors. It sets no native result, so calling one leaves
// undefined; ZYM_newObject does the real building by class name.
void nothing(void*, ZymValue*, std::int32_t) {}

// Leaves exactly one value above depth: the top (undefined when none).
void keepOneResult(ZymScriptContext* ctx, std::int32_t depth) {
  ZymValue* result = ctx->valueCount > depth ? ctx->values[ctx->valueCount - 1] : undef();
  // The stack may hold the last reference to the result, so it gets its own before the loop
  // releases everything above depth.
  ZYM_valueRetain(result);
  while (ctx->valueCount > depth) ZYM_valueRelease(ctx->values[--ctx->valueCount]);
  ZYM_push(ctx, result);
  ZYM_valueRelease(result);
}

// A call's own activation that only the functions defined in it still hold
// (and that nothing else holds) is a closed cycle: it is freed with them as
// the call ends. Anything else that reaches it keeps it.
void freeClosedScope(ZymValue* scope) {
  ZymMemberTable* members = ZYM_membersOf(scope);
  std::uint32_t held = 0;
  for (ZymMemberSlot* s = ZYM_membersFirst(members); s; s = ZYM_membersNext(members, s)) {
    // Counts the functions that point back at this scope and are referenced by this table alone. A
    // function also stored elsewhere has a higher count and is left out, which makes the
    // comparison below fail and keeps the scope.
    const ZymValue* v = s->value;
    if (zymIs(v, ZymValueType_Function) && reinterpret_cast<const ZymFunctionValue*>(v)->scope == scope &&
        zymCount(v) == 1)
      ++held;
  }
  // With two such functions the scope counts 3: one reference from each function and one from the
  // activation stack. Destroying the members then frees both functions and breaks the cycle. A
  // count of 4 would mean another holder, and nothing is freed.
  if (held > 0 && zymCount(scope) == held + 1) ZYM_membersDestroy(members);  // + 1: the activation stack
}

void callScript(ZymScriptContext* ctx, ZymValue* self, ZymFunctionValue* f, std::int32_t n) {
  const std::uint8_t* def = f->definition;
  // Checked before anything is saved or pushed, so running out of either stack needs no unwinding
  // here. The whole script is abandoned, not just this call.
  if (ctx->activationCount >= ZYM_ACTIVATIONS || ctx->targetCount >= ZYM_TARGETS) {
    ctx->abandoned = true;
    return;
  }
  // The body reads constants from the pool named in its own definition block, so the caller's pool
  // is put back at the end.
  const std::int32_t savedPoolCount = ctx->poolCount;
  std::uint32_t* const savedPool = ctx->pool;
  ctx->poolCount = static_cast<std::int32_t>(rd32(def + 16));
  ctx->pool = port::fromAddr32<std::uint32_t>(rd32(def + 20));
  ZymValue* scope = f->scope;
  // Only a function without a captured scope gets a fresh activation. One with a captured scope
  // runs on that same activation, so its parameters are defined among the names already there.
  if (!scope) scope = zymV(ZYM_newObjectOf(ZymValueType_Activation, 2));
  if (!scope) scope = undef();  // no memory: the locals go nowhere
  const std::int32_t activations = ctx->activationCount, targets = ctx->targetCount;
  ZYM_valueRetain(scope);
  // Must come before the parameters are set: ZYM_DEFINE writes to the running function's locals,
  // which are the top activation.
  ctx->activations[ctx->activationCount++] = scope;
  const std::uint32_t params = rd32(def + 4);
  const std::uint8_t* names = port::fromAddr32<std::uint8_t>(rd32(def + 8));
  const std::uint32_t given = static_cast<std::uint32_t>(std::max(n, 0));
  for (std::uint32_t i = 0; i < params && names; ++i) {
    const char* name = port::fromAddr32<const char>(rd32(names + 4 * i));
    // Missing arguments become undefined and surplus ones are not bound. With 3 parameters and 1
    // argument, the first gets the argument and the other two undefined. The arguments are read
    // from the stack, so popN has to wait until after this loop.
    ZymValue* value = i < std::min(params, given) ? ZYM_arg(ctx, static_cast<std::int32_t>(i)) : undef();
    if (name) ZYM_setVariable(f->definer, nullptr, name, value, ZYM_DEFINE);
  }
  popN(ctx, n);
  ZYM_valueRetain(self);
  ctx->targets[ctx->targetCount++] = self;
  const std::int32_t base = ctx->base;
  // The arguments are gone by now, so everything above this base belongs to the body, and
  // keepOneResult can cut the stack back to it plus one value.
  ctx->base = ctx->valueCount;
  ZYM_interpret(ctx, def + 24, f->definer, static_cast<std::int32_t>(rd32(def + 12)));
  if (!ctx->abandoned) keepOneResult(ctx, ctx->base);
  ctx->base = base;
  while (ctx->targetCount > targets) ZYM_valueRelease(ctx->targets[--ctx->targetCount]);
  // Runs while the activation stack still holds its reference, which freeClosedScope counts as the
  // extra one. A captured scope is skipped because it belongs to an earlier call.
  if (!f->scope && ctx->activationCount > activations) freeClosedScope(ctx->activations[activations]);
  while (ctx->activationCount > activations) ZYM_valueRelease(ctx->activations[--ctx->activationCount]);
  ctx->poolCount = savedPoolCount;
  ctx->pool = savedPool;
}

}  // namespace

// ---- values ----------------------------------------------------------------------

ZymValue* ZYM_newFunction(std::uint8_t* definition, ZymValue* scope, ZymValue* definer) {
  auto* f = static_cast<ZymFunctionValue*>(zymAllocRecord(sizeof(ZymFunctionValue)));
  if (!f) return nullptr;
  f->header = ZymValueType_Function | ZYM_LIVE;
  ZymObjectValue* proto = ZYM_newObjectOf(ZymValueType_Prototype, 4);
  if (!proto || !ZYM_membersCreate(&f->members, 4)) {
    // A new record starts without references, so taking one and giving it back is what frees the
    // prototype on this path.
    ZYM_valueRetain(zymV(proto));
    ZYM_valueRelease(zymV(proto));
    zym::hostFree(f, sizeof(ZymFunctionValue));
    return nullptr;
  }
  ZYM_membersSet(&f->members, "prototype", zymV(proto));
  ZYM_valueRetain(scope);
  f->scope = scope;
  f->definition = definition;
  ZymInstanceHead* head = zymInstanceHead(reinterpret_cast<ZymDisplayObject*>(definer));
  f->movie = head ? zymRootOf(head->character) : nullptr;
  ZYM_valueRetain(definer);
  f->definer = definer;
  // Tracking comes last, when every field is set; the failure path above can therefore free the
  // record directly.
  zymTrackObject(zymV(f));
  return zymV(f);
}

void zymFreeFunction(ZymValue* v) {
  auto* f = reinterpret_cast<ZymFunctionValue*>(v);
  ZYM_membersDestroy(&f->members);
  ZYM_valueRelease(f->scope);
  ZYM_valueRelease(f->definer);
  f->scope = f->definer = nullptr;
}

bool zymRegisterConstructors() {
  for (const char* name : {"Object", "Array", "Sound", "Color", "Date"}) {
    // All five share one empty routine and differ only in the name they are stored under. Running
    // out of memory stops the loop and leaves the earlier ones registered.
    ZymNativeFunctionValue* f = ZYM_newNativeFunction(nothing);
    if (!f) return false;
    ZYM_valueRetain(zymV(f));
    ZYM_membersSet(&g_zym.global->members, name, zymV(f));
    ZYM_valueRelease(zymV(f));
  }
  return true;
}

// ---- calls ------------------------------------------------------------------------

void ZYM_setNativeResult(ZymScriptContext* ctx, ZymValue* value) {
  // Retaining first keeps the value alive when it is already the current result. Null clears the
  // result.
  ZYM_valueRetain(value);
  ZYM_valueRelease(ctx->nativeResult);
  ctx->nativeResult = value;
}

void ZYM_callFunction(ZymScriptContext* ctx, ZymValue* self, ZymValue* function, std::int32_t n) {
  if (ctx->abandoned) return;
  if (n < 0) n = 0;
  // The function may overwrite the variable that holds it while it runs, so the call keeps its own
  // reference until the end.
  ZYM_valueRetain(function);
  if (zymIs(function, ZymValueType_NativeFunction)) {
    const std::int32_t base = ctx->base;
    // The routine's frame starts at its first argument but never below the caller's base. With
    // base 4 and 6 values, n = 2 gives 4; n = 3 would give 3 and is raised to 4.
    ctx->base = std::max(base, ctx->valueCount - n);
    ZYM_setNativeResult(ctx, nullptr);
    reinterpret_cast<ZymNativeFunctionValue*>(function)->routine(ctx, self, n);
    // The context's reference moves to this local, and pushOwned gives it up after the push.
    ZymValue* result = ctx->nativeResult;
    ctx->nativeResult = nullptr;
    ctx->base = base;
    popN(ctx, n);
    pushOwned(ctx, result);
  } else if (zymIs(function, ZymValueType_Function)) {
    auto* f = reinterpret_cast<ZymFunctionValue*>(function);
    // The body would run against its definer, so when that object is no longer live, or is a
    // level, the call only consumes its arguments and yields undefined.
    if (!zymLive(f->definer) || zymTag(f->definer) == ZymValueType_Level) {
      popN(ctx, n);
      ZYM_push(ctx, undef());
    } else {
      callScript(ctx, self, f, n);
    }
  } else {
    popN(ctx, n);
    ZYM_push(ctx, undef());
  }
  ZYM_valueRelease(function);
}

ZymValue* ZYM_newObject(ZymScriptContext* ctx, ZymValue* target, ZymValue* override, const char* className,
                        std::int32_t n) {
  if (n < 0) n = 0;
  ZymValue* ctor = ZYM_getVariable(target, override, className, ZYM_LOOKUP_VARIABLE);
  if (!zymIs(ctor, ZymValueType_NativeFunction) && !zymIs(ctor, ZymValueType_Function)) {
    ZYM_valueRelease(ctor);
    popN(ctx, n);
    return nullptr;
  }
  ZymValue* object;
  // The name, compared without case, decides which kind of record is built. The constructor found
  // above supplies the prototype and is still called afterwards.
  if (strcasecmp(className, "array") == 0) {
    object = zymNewArray();
    for (std::int32_t i = 0; object && i < n; ++i) zymArraySet(object, i, ZYM_arg(ctx, i));
  } else if (strcasecmp(className, "sound") == 0) {
    object = zymNewSound(target);
  } else if (strcasecmp(className, "date") == 0) {
    std::int32_t fields[6];
    for (std::int32_t i = 0; i < 6; ++i) fields[i] = ZYM_toInteger(ZYM_arg(ctx, i));
    // The count tells zymNewDate how many fields were really given: 2 arguments pass 2, and 8 pass
    // 6.
    object = zymNewDate(fields, std::min(n, 6));
  } else if (strcasecmp(className, "color") == 0) {
    object = zymNewColor(n > 0 ? ZYM_arg(ctx, 0) : nullptr);
  } else {
    object = zymV(ZYM_newObjectOf(ZymValueType_Object, 4));
  }
  if (!object) {
    ZYM_valueRelease(ctor);
    popN(ctx, n);
    return nullptr;
  }
  // This is the reference the caller receives. It also keeps the object alive while the
  // constructor runs with it as self.
  ZYM_valueRetain(object);
  ZymMemberTable* ctorMembers = ZYM_membersOf(ctor);
  ZymValue* proto = ZYM_membersFind(ctorMembers, "prototype");
  // A constructor without a prototype gets one on first use, stored in its table so that later
  // objects share it.
  if (!proto) {
    proto = zymV(ZYM_newObjectOf(ZymValueType_Prototype, 4));
    if (proto) {
      ZYM_valueRetain(proto);
      ZYM_membersSet(ctorMembers, "prototype", proto);
      ZYM_valueRelease(proto);
    }
  }
  if (proto) ZYM_membersSet(ZYM_membersOf(object), "__proto__", proto);
  // The stack height below the arguments. With 5 values and n = 2 it is 3; the call leaves 4, and
  // the pop drops the constructor's return value.
  const std::int32_t depth = ctx->valueCount - n;
  ZYM_callFunction(ctx, object, ctor, n);
  if (!ctx->abandoned && ctx->valueCount > depth) ZYM_pop(ctx);
  ZYM_valueRelease(ctor);
  return object;
}

void ZYM_enumerate(ZymScriptContext* ctx, ZymValue* target, ZymValue* override) {
  ZymValue* v = ZYM_arg(ctx, 0);
  ZymValue* object;
  if (zymIs(v, ZymValueType_String)) {
    object = ZYM_getVariable(target, override, reinterpret_cast<ZymStringValue*>(v)->string.text, ZYM_LOOKUP_VARIABLE);
  } else {
    object = v;
    // The pop below may release the stack's last reference to the object, so one is taken here.
    // The string case already owns one from ZYM_getVariable.
    ZYM_valueRetain(object);
  }
  ZYM_pop(ctx);
  // This undefined lies beneath the names, so a reader popping them one by one meets it after the
  // last.
  ZYM_push(ctx, undef());
  ZymValue* o = object;
  // The limit of 256 steps ends the walk when a prototype chain loops back on itself.
  for (int k = 0; k < 256 && o && !ctx->abandoned; ++k) {
    ZymMemberTable* members = ZYM_membersOf(o);
    if (!members) break;
    for (ZymMemberSlot* s = ZYM_membersFirst(members); s && !ctx->abandoned; s = ZYM_membersNext(members, s)) {
      const char* key = zymKeyText(s->key);
      if (std::strcmp(key, "__proto__") != 0 && std::strcmp(key, "prototype") != 0) ZYM_push(ctx, s->key);
    }
    o = ZYM_membersFind(members, "__proto__");
  }
  ZYM_valueRelease(object);
}

void ZYM_duplicateSprite(ZymScriptContext*, ZymValue* target, ZymValue* override, ZymValue* sourceValue,
                         ZymValue* newName, std::int32_t depth) {
  ZymValue* source = ZYM_valueToTarget(target, override, sourceValue);
  if (!zymIsDisplayObject(source)) return;
  auto* o = reinterpret_cast<ZymDisplayObject*>(source);
  ZymInstanceHead* head = zymInstanceHead(o);
  // The copy goes into the source's own parent, so an object without a parent, or without an
  // instance head, is not duplicated.
  ZymDisplayList* list = o->parent ? zymChildren(o->parent) : nullptr;
  if (!head || !list) return;
  ZymString name;
  ZymString_init(&name);
  ZYM_toText(newName, &name);
  ZymPlaceArgs a;
  a.depth = depth;
  a.character = head->character;
  a.name = name.text;
  a.matrix = o->matrix;
  a.cxform = o->cxform;
  if (ZymSpriteData* s = zymSpriteData(o)) a.clipActions = s->clipActions;
  if (zymIs(source, ZymValueType_Morph)) a.ratio = static_cast<ZymMorphData*>(o->data)->ratio;
  a.replace = true;
  // The arguments borrow data from the source, and placing may disturb the list it lives in, so it
  // is held across the call. The name buffer must outlive the call too, as a.name points into it.
  ZYM_valueRetain(source);
  ZYM_place(list, o->parent, a);
  ZYM_valueRelease(source);
  ZymString_destroy(&name);
  zymProcessPending();
}

bool zymSafeAddress(const char* text) {
  const std::string name = text ? text : "";
  bool safe = name.empty() || (name[0] != '/' && name[0] != '\\');
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) safe = false;
  std::size_t start = 0;
  while (safe && start <= name.size()) {
    std::size_t stop = name.find_first_of("/\\", start);
    if (stop == std::string::npos) stop = name.size();
    // Only a whole segment of two dots counts: "a/../b" is refused while "a..b/c" passes. Both
    // slash kinds separate segments.
    if (stop - start == 2 && name.compare(start, 2, "..") == 0) safe = false;
    start = stop + 1;
  }
  if (!safe) zym::hostPrint("movie address refused (outside the menu folder): %s\n", name.c_str());
  return safe;
}

void ZYM_loadVariables(ZymScriptContext*, ZymValue* owner, ZymValue* override, const char* url) {
  if (!url || !g_zymHost.loadVariables || !zymSafeAddress(url)) return;
  char* reply = g_zymHost.loadVariables(url);
  if (!reply) return;
  // Assigning the pairs runs against the owner and could drop its last other reference, so it is
  // held until the loop ends.
  ZYM_valueRetain(owner);
  ZymString name, value;
  ZymString_init(&name);
  ZymString_init(&value);
  for (const char* pos = reply; pos;) {
    pos = ZYM_nextVariablePair(pos, &name, &value);
    if (!pos) break;
    if (name.length > 0) {
      ZymValue* text = zymV(ZYM_newStringBytes(value.text, value.length));
      ZYM_valueRetain(text);
      // When the string cannot be allocated the name is still assigned, as undefined, because a
      // null value would remove the member.
      ZYM_setVariable(owner, override, name.text, text ? text : undef(), ZYM_ASSIGN);
      ZYM_valueRelease(text);
    }
    if (!*pos) break;
  }
  ZymString_destroy(&name);
  ZymString_destroy(&value);
  ZYM_valueRelease(owner);
  zym::hostFreeUnsized(reply);
}
