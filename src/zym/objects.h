// Script objects the interpreter makes: script functions with their captured
// scope and defining display object, arrays (a dense element vector beside
// the member table), plain objects with prototypes; the call of a function
// value, construction, enumeration, sprite duplication and variable replies.
#pragma once

#include <cstdint>

#include "zym/interp.h"
#include "zym/value.h"

struct ZymFunctionValue {
  std::uint32_t header;
  ZymMemberTable members;          // holds "prototype"
  ZymValue* scope;                 // the activation in effect at definition (retained) or null
  std::uint8_t* definition;        // the DefineFunction operand block in the movie image
  std::uint8_t* movie;             // the root character of the definer's movie
  ZymValue* definer;               // the display object the function was defined in (retained)
  ZymObjectLinks links;
};

struct ZymArrayValue {
  std::uint32_t header;
  ZymMemberTable members;
  ZymValue** elements;  // retained values or null (reads as undefined)
  std::int32_t capacity;
  std::int32_t length;
  ZymObjectLinks links;
};

// A function value for a definition block; the definer is the running target.
ZymValue* ZYM_newFunction(std::uint8_t* definition, ZymValue* scope, ZymValue* definer);
ZymValue* zymNewArray();
// Element i (borrowed; undefined outside the elements).
ZymValue* zymArrayGet(ZymValue* array, std::int32_t i);
// Sets element i (grows the array; negative indices are ignored).
void zymArraySet(ZymValue* array, std::int32_t i, ZymValue* value);
void zymFreeFunction(ZymValue* function);  // the record's final release
void zymFreeArray(ZymValue* array);
// The elements joined with ",".
void zymArrayText(const ZymValue* array, ZymString* out);

// Calls a function value with the top n stack values as arguments and leaves
// exactly one result on the stack.
void ZYM_callFunction(ZymScriptContext* ctx, ZymValue* self, ZymValue* function, std::int32_t n);
// The result a native routine gives back (retained by the context).
void ZYM_setNativeResult(ZymScriptContext* ctx, ZymValue* value);
// A new object of a class (consuming n arguments), or null; one reference
// for the caller.
ZymValue* ZYM_newObject(ZymScriptContext* ctx, ZymValue* target, ZymValue* override, const char* className,
                        std::int32_t n);
void ZYM_enumerate(ZymScriptContext* ctx, ZymValue* target, ZymValue* override);
void ZYM_duplicateSprite(ZymScriptContext* ctx, ZymValue* target, ZymValue* override, ZymValue* source,
                         ZymValue* newName, std::int32_t depth);
// Asks the host for the reply to a variables address and assigns its pairs
// to the owner. An address that could leave the menu folder is refused.
void ZYM_loadVariables(ZymScriptContext* ctx, ZymValue* owner, ZymValue* override, const char* url);
// True when a movie name or address stays inside the menu folder (no ".."
// segment, no leading separator, no drive); says so when it does not.
bool zymSafeAddress(const char* name);

// The built-in class constructors registered in `_global` at start.
bool zymRegisterConstructors();
