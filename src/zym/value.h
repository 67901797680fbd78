// The movie player's values: one header word (type tag, live bit, 16-bit
// reference count) in front of every script value, display object and
// built-in object; the text and vector containers; the permanent singletons;
// conversions to integer, number and text. Every record comes from the host
// block's allocation slot (low memory, so that values can be stored into
// movie images as 32-bit addresses).
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "zym/host.h"

enum ZymValueType : std::uint32_t {
  ZymValueType_String = 1,
  ZymValueType_Undefined = 3,
  ZymValueType_Register = 4,
  ZymValueType_Boolean = 5,
  ZymValueType_Number = 6,
  ZymValueType_Integer = 7,
  ZymValueType_Constant = 8,
  ZymValueType_NativeFunction = 9,
  ZymValueType_Function = 10,
  ZymValueType_Extern = 11,
  ZymValueType_Shape = 12,
  ZymValueType_Sprite = 13,
  ZymValueType_Button = 14,
  ZymValueType_EditText = 15,
  ZymValueType_StaticText = 16,
  ZymValueType_Morph = 17,
  ZymValueType_Movie = 18,
  ZymValueType_Level = 19,
  ZymValueType_Activation = 20,
  ZymValueType_Sound = 21,
  ZymValueType_Array = 22,
  ZymValueType_Math = 23,
  ZymValueType_Key = 24,
  ZymValueType_Global = 25,
  ZymValueType_Color = 26,
  ZymValueType_Object = 27,
  ZymValueType_Prototype = 28,
  ZymValueType_Date = 29,
};

constexpr std::uint32_t ZYM_TAG_MASK = 0x7FFF;
constexpr std::uint32_t ZYM_LIVE = 0x8000;
constexpr std::uint32_t ZYM_PERMANENT_COUNT = 0x8000;

struct ZymValue {
  std::uint32_t header;
};

// Any record with a header word, as a value.
template <class T>
inline ZymValue* zymV(T* p) {
  return reinterpret_cast<ZymValue*>(p);
}

inline std::uint32_t zymTag(const ZymValue* v) { return v ? v->header & ZYM_TAG_MASK : 0; }
inline bool zymLive(const ZymValue* v) { return v && (v->header & ZYM_LIVE); }
inline std::uint32_t zymCount(const ZymValue* v) { return v ? v->header >> 16 : 0; }
inline bool zymIs(const ZymValue* v, std::uint32_t tag) { return zymLive(v) && zymTag(v) == tag; }
inline bool zymIsDisplayObject(const ZymValue* v) { return zymLive(v) && zymTag(v) >= 12 && zymTag(v) <= 19; }
inline bool zymIsSpriteLike(const ZymValue* v) {
  return zymLive(v) && (zymTag(v) == ZymValueType_Sprite || zymTag(v) == ZymValueType_Movie);
}

// A text: up to 15 bytes live in the inline buffer, a longer one in a block
// of length + 1 bytes from the host. Always NUL-terminated.
struct ZymString {
  std::int32_t length;
  std::int32_t capacity;
  char* text;
  char inlineText[16];
};

void ZymString_init(ZymString* s);
// Assigns a NUL-terminated text (a null text calls the fatal slot and leaves
// the string as it was).
void ZymString_assign(ZymString* s, const char* text);
void ZymString_assignBytes(ZymString* s, const char* bytes, std::int32_t length);
void ZymString_destroy(ZymString* s);
bool ZymString_isInline(const ZymString* s);
// Swaps two strings, re-pointing inline texts at their own buffers.
void ZymString_swap(ZymString* a, ZymString* b);

// A vector with two inline elements; a heap block carries a leading element
// count. Elements are plain words (the player's uses: pointers).
struct ZymVector {
  std::int32_t count;
  std::int32_t capacity;
  void** items;
  void* inlineItems[2];
};
void ZymVector_init(ZymVector* v);
// Inserts [first, last) at position; a range whose end lies before its start
// calls the fatal slot and changes nothing. False when memory ran out.
bool ZymVector_insert(ZymVector* v, std::int32_t position, void* const* first, void* const* last);
bool ZymVector_push(ZymVector* v, void* item);
void ZymVector_clear(ZymVector* v);
void ZymVector_destroy(ZymVector* v);

struct ZymStringValue {
  std::uint32_t header;
  ZymString string;
};

struct ZymScalarValue {  // register, boolean, number, integer, constant
  std::uint32_t header;
  std::uint32_t word;
};

struct ZymMemberSlot {
  ZymValue* key;
  ZymValue* value;
};

struct ZymMemberTable {
  std::uint32_t exponent;  // low 5 bits: 2^n slots
  ZymMemberSlot* slots;
};

// Script objects (objects, native and script functions, arrays) are kept on
// one list, so that the player's shutdown can free objects that only hold
// each other.
struct ZymObjectLinks {
  ZymValue* prev;
  ZymValue* next;
};

struct ZymObjectValue {  // activation, Math, Key, _global, object, prototype
  std::uint32_t header;
  ZymMemberTable members;
  ZymObjectLinks links;
};

using ZymNativeRoutine = void (*)(void* context, ZymValue* self, std::int32_t argumentCount);

struct ZymNativeFunctionValue {
  std::uint32_t header;
  ZymMemberTable members;
  ZymNativeRoutine routine;
  ZymObjectLinks links;
};

// The permanent objects made by ZYM_init.
struct ZymSingletons {
  ZymValue* undefinedValue;
  ZymValue* externValue;
  ZymStringValue* undefKey;
  ZymObjectValue* math;
  ZymObjectValue* key;
  ZymObjectValue* global;
  float identityMatrix[6];
  float identityColor[8];
};
extern ZymSingletons g_zym;

// Records.
void* zymAllocRecord(std::uint32_t size);  // zeroed, from the host
ZymStringValue* ZYM_newString(const char* text);
ZymStringValue* ZYM_newStringBytes(const char* bytes, std::int32_t length);
ZymScalarValue* ZYM_newScalar(std::uint32_t tag, std::uint32_t word);
ZymValue* ZYM_newInteger(std::int32_t value);
ZymValue* ZYM_newBoolean(bool value);
ZymValue* ZYM_newNumber(float value);
ZymObjectValue* ZYM_newObjectOf(std::uint32_t tag, std::uint32_t exponent);
ZymNativeFunctionValue* ZYM_newNativeFunction(ZymNativeRoutine routine);

void ZYM_valueRetain(ZymValue* v);
void ZYM_valueRelease(ZymValue* v);
// The record size of a tag (0 for tags never allocated).
std::uint32_t zymRecordSize(std::uint32_t tag);

bool ZYM_isExternObject(const ZymValue* v);
std::int32_t ZYM_toInteger(const ZymValue* v);
float ZYM_toNumber(const ZymValue* v);
// The text of a value into a string (display objects give their target path).
void ZYM_toText(const ZymValue* v, ZymString* out);
// The text into a caller's buffer of size bytes, cut on a UTF-8 character
// boundary; returns the length written.
std::int32_t ZYM_toTextBuffer(const ZymValue* v, char* buffer, std::int32_t size);
// The longest prefix of text[0, length) that fits size - 1 bytes without
// splitting a UTF-8 sequence.
std::int32_t zymUtf8Cut(const char* text, std::int32_t length, std::int32_t size);

// The list of script objects: a new one is entered, a freed one leaves.
void zymTrackObject(ZymValue* v);
void zymUntrackObject(ZymValue* v);
// Empties every script object still alive (members, elements, a function's
// scope and definer) and frees those that only held each other. For the
// player's shutdown, after everything else let go.
void zymFreeObjectCycles();

// Singletons (made by ZYM_init, freed by ZYM_shutdown).
bool zymMakeSingletons();
void zymFreeSingletons();
