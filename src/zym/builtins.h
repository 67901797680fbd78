// The built-in classes scripts reach by member name: the String methods on
// text values with the 16-bit working text they decode into, the Array
// methods, the Math and Key singletons, the Date, Sound and Color objects and
// the interval timers. Each class makes the native function value of a
// method the first time its name is asked for and keeps it in its cache.
#pragma once

#include <cstdint>

#include "zym/display.h"
#include "zym/members.h"
#include "zym/value.h"

// ---- method caches ----------------------------------------------------------------

struct ZymMethod {
  const char* name;
  ZymNativeRoutine routine;
};
// A class's method values, made on first use and kept until cleared.
struct ZymMethodCache {
  const ZymMethod* methods;
  int count;
  bool anyCase;  // names matched without regard to ASCII case
  ZymValue* values[20];
};
// The value of a method name (one reference), or null for another name.
ZymValue* zymCachedMethod(ZymMethodCache* cache, const char* name);
void zymClearMethods(ZymMethodCache* cache);

// A new record of a script object with a member table, on the object list
// (null when memory ran out).
template <class T>
T* zymNewTrackedRecord(std::uint32_t tag) {
  auto* r = static_cast<T*>(zymAllocRecord(sizeof(T)));
  if (!r) return nullptr;
  r->header = tag | ZYM_LIVE;
  if (!ZYM_membersCreate(&r->members, 4)) {
    zym::hostFree(r, sizeof(T));
    return nullptr;
  }
  zymTrackObject(zymV(r));
  return r;
}

// ---- texts ----------------------------------------------------------------------

// The 16-bit twin of ZymString: up to 15 units inline, more in a block of
// (capacity + 1) units from the host. Always 0-terminated.
struct ZymWString {
  std::int32_t length;
  std::int32_t capacity;
  std::uint16_t* units;
  std::uint16_t inlineUnits[16];
};

void ZymWString_init(ZymWString* s);
void ZymWString_destroy(ZymWString* s);
// False when memory ran out (the text is then unchanged).
bool ZymWString_reserve(ZymWString* s, std::int32_t capacity);
bool ZymWString_assignUnits(ZymWString* s, const std::uint16_t* units, std::int32_t length);
// The position of the first occurrence of what in s (units), or -1.
std::int32_t ZymWString_find(const ZymWString* s, const ZymWString* what);

// UTF-8 to 16-bit units and back (one to three bytes a unit).
bool zymDecode(const ZymString* in, ZymWString* out);
bool zymEncode(const std::uint16_t* units, std::int32_t length, ZymString* out);
// The number of code units of a UTF-8 text of length bytes.
std::int32_t zymUnitCount(const char* text, std::int32_t length);

// Byte operations of ZymString used by the engine. Insertion of a range
// whose end lies before its start calls the fatal slot.
bool ZymString_reserve(ZymString* s, std::int32_t capacity);
bool ZymString_insert(ZymString* s, std::int32_t position, const char* first, const char* last);
bool ZymString_append(ZymString* s, const char* text);
void ZymString_erase(ZymString* s, std::int32_t first, std::int32_t last);
// The decimal text of a signed 32-bit integer.
void ZymString_formatInt(ZymString* s, std::int32_t value);

// The longest text a script result may have; a longer one gives undefined
// (reported once per start).
constexpr std::int32_t ZYM_MAX_RESULT_TEXT = 1048576;
// A new string value for a result (undefined, already counted, when it is
// too long or memory ran out).
ZymValue* zymResultString(const char* bytes, std::int32_t length);
// Reports the over-long result once and gives undefined.
ZymValue* zymTextTooLong();

// ---- member lookups ---------------------------------------------------------------

// The built-in member of a value that is no display object (Array, Sound,
// Key, Math, string, Color, Date): one reference for the caller, or null
// when the name is none of its kind.
ZymValue* zymBuiltinGet(ZymValue* object, const char* name);

// The members of a text value and of an array (see zymBuiltinGet).
ZymValue* zymStringMember(ZymValue* text, const char* name);
ZymValue* zymArrayMember(ZymValue* array, const char* name);

// ---- arrays -------------------------------------------------------------------------

// The highest element index a script may write.
constexpr std::int32_t ZYM_MAX_ARRAY_INDEX = 65535;

// The elements' texts joined by the separator (a missing element gives no
// text between its separators).
void zymArrayJoin(const ZymValue* array, const char* separator, ZymString* out);
// Element assignment by a member name: true when the name counts as an index
// (the assignment is then handled even when nothing could be stored).
bool zymArraySetByName(ZymValue* array, const char* name, ZymValue* value);

// ---- objects made by NewObject ----------------------------------------------------------

ZymValue* zymNewDate(const std::int32_t* fields, std::int32_t given);  // year, month, day, hours, minutes, seconds
ZymValue* zymNewSound(ZymValue* instance);
ZymValue* zymNewColor(ZymValue* instance);
// The final release of a Date, Sound or Color record (its class cache goes too).
void zymFreeBuiltinObject(ZymValue* v);
// The record size and the object-list links of those records (0 and null
// for other tags).
std::uint32_t zymBuiltinRecordSize(std::uint32_t tag);
ZymObjectLinks* zymBuiltinLinks(ZymValue* v);
// The calendar text of a Date (24 characters, no newline).
void zymDateText(const ZymValue* date, ZymString* out);

// Releases every class's cached method values (the player stops).
void zymReleaseBuiltinCaches();
// The String class's cache goes whenever a text value dies.
void zymReleaseStringMethods();
void zymReleaseArrayMethods();

// ---- interval timers ------------------------------------------------------------------

constexpr int ZYM_INTERVALS = 64;

struct ZymInterval {
  std::int32_t inUse;
  ZymValue* function;  // retained
  float period;
  float left;
};

// The display-object members setInterval and clearInterval.
ZymValue* zymIntervalMethod(bool set);
// One frame step of period ms: due timers call their functions.
void zymAdvanceIntervals(std::int32_t period);
// Cancels the timers whose functions were defined in a movie instance being
// destroyed (null: every timer).
void zymCancelIntervals(ZymDisplayObject* movieInstance);
