// Names, scopes and target paths: every name a script reads or writes is a
// path in slash, dot or colon syntax ('/menu/list:count', '_parent.title',
// 'score') walked from the running display object or from the target
// override that With and SetTarget set. The last name is then looked up in
// the running function's locals, the object's members and its prototype
// chain, the built-in members of its kind and finally `_global`.
#pragma once

#include <cstdint>

#include "zym/display.h"
#include "zym/value.h"

enum ZymLookupMode : std::int32_t {
  ZYM_LOOKUP_VARIABLE = 0,  // locals, then the object chain
  ZYM_LOOKUP_MEMBER = 1,    // the object chain only
  ZYM_LOOKUP_LOCALTEST = 2, // the local scope only while a function runs
};

enum ZymAssignMode : std::int32_t {
  ZYM_ASSIGN = 0,         // an existing local first, then the object
  ZYM_ASSIGN_MEMBER = 1,  // the object only
  ZYM_DEFINE = 2,         // the running function's locals (the object when none runs)
};

// Walks a path: *object receives the object the last name belongs to (null
// when a segment names nothing), last the last name. Borrowed references.
void ZYM_splitPath(ZymValue* target, ZymValue* override, const char* path, ZymValue** object, ZymString* last);
ZymValue* ZYM_resolvePath(ZymValue* target, ZymValue* override, const char* path, ZymString* last);
// One name relative to an object (special names, members, the prototype
// chain, `_global`); borrowed, null when nothing is found.
ZymValue* ZYM_lookupName(ZymValue* object, const char* name, ZymValue* override);
// The value of a name: never null, one reference for the caller to release.
ZymValue* ZYM_getVariable(ZymValue* target, ZymValue* override, const char* name, ZymLookupMode mode);
// Assigns a name; a null value removes the member.
void ZYM_setVariable(ZymValue* target, ZymValue* override, const char* name, ZymValue* value, ZymAssignMode mode);
// A target path to a display object or an object with members (borrowed), or null.
ZymValue* ZYM_resolveTarget(ZymValue* target, ZymValue* override, const char* path);
// A value as a target: itself when it is an object, a string resolved as a path.
ZymValue* ZYM_valueToTarget(ZymValue* target, ZymValue* override, ZymValue* value);
// The path of a display object ("_level0.menu" or "/menu"); an unnamed
// instance is named "instance<depth>" on the way and entered in its parent.
void ZYM_targetPath(ZymDisplayObject* object, ZymString* out, bool dot);
void ZYM_slashTarget(ZymDisplayObject* object, ZymString* out);  // "/" for level 0
void ZYM_dotTarget(ZymDisplayObject* object, ZymString* out);

// True while a script function runs (its locals are the top activation).
bool zymFunctionRunning();
