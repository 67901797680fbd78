// The small built-in classes: the Math and Key singletons, the Date, Sound
// and Color objects NewObject makes, the interval timers of display objects,
// and the lookup that asks each class for the members of its values.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "zym/builtins.h"
#include "zym/bytes.h"
#include "zym/interp.h"
#include "zym/members.h"
#include "zym/movie.h"
#include "zym/objects.h"
#include "zym/player.h"
#include "zym/props.h"

using zym::rd32;

namespace {

ZymScriptContext* ctxOf(void* c) { return static_cast<ZymScriptContext*>(c); }
ZymValue* arg(void* c, std::int32_t i) { return ZYM_arg(ctxOf(c), i); }
// Takes a finished value; giveInt and giveNumber build theirs and pass it through here. A routine
// that returns without calling one of the three leaves the call's result as it was.
void giveNew(void* c, ZymValue* v) { ZYM_setNativeResult(ctxOf(c), v); }
void giveInt(void* c, std::int32_t v) { giveNew(c, ZYM_newInteger(v)); }
void giveNumber(void* c, float v) { giveNew(c, ZYM_newNumber(v)); }

// Serves names that resolve to a function but have no effect, such as setMilliseconds and stop.
void nothing(void*, ZymValue*, std::int32_t) {}

// ---- Math -----------------------------------------------------------------------------

float num(void* c, std::int32_t i) { return ZYM_toNumber(arg(c, i)); }

void mathSin(void* c, ZymValue*, std::int32_t) { giveNumber(c, std::sin(num(c, 0))); }
void mathCos(void* c, ZymValue*, std::int32_t) { giveNumber(c, std::cos(num(c, 0))); }
void mathAtan2(void* c, ZymValue*, std::int32_t n) {
  // With another argument count nothing is given, so the result stays untouched; min, max, floor
  // and ceil follow the same pattern.
  if (n == 2) giveNumber(c, std::atan2(num(c, 0), num(c, 1)));
}
void mathRound(void* c, ZymValue*, std::int32_t n) {
  if (n < 1) return;
  const float x = num(c, 0);
  // Halves go away from zero: 2.5 becomes 3.0 and gives 3, -2.5 becomes -3.0 and gives -3. The sum
  // is made in double because in float 8388609 + 0.5 would already round up to 8388610.
  const double r = x > 0 ? static_cast<double>(x) + 0.5 : static_cast<double>(x) - 0.5;
  // Beyond the integer range the nearest limit; NaN gives 0.
  const double t = std::isnan(r) ? 0.0 : std::trunc(std::clamp(r, -2147483648.0, 2147483647.0));
  giveInt(c, static_cast<std::int32_t>(t));
}
void mathMin(void* c, ZymValue*, std::int32_t n) {
  // A NaN on either side makes the comparison false, and argument 1 is then given; mathMax behaves
  // alike. For 3 and 5, 5 > 3 holds and gives 3.
  if (n == 2) giveNumber(c, num(c, 1) > num(c, 0) ? num(c, 0) : num(c, 1));
}
void mathMax(void* c, ZymValue*, std::int32_t n) {
  if (n == 2) giveNumber(c, num(c, 1) < num(c, 0) ? num(c, 0) : num(c, 1));
}
void mathFloor(void* c, ZymValue*, std::int32_t n) {
  if (n == 1) giveNumber(c, std::floor(num(c, 0)));
}
void mathCeil(void* c, ZymValue*, std::int32_t n) {
  if (n == 1) giveNumber(c, std::ceil(num(c, 0)));
}
void mathRandom(void* c, ZymValue*, std::int32_t) {
  // Rounded to a float the top values would reach 1: they stay below it.
  const float r = static_cast<float>(static_cast<double>(ZYM_randomNext()) * (1.0 / 4294967296.0));
  giveNumber(c, std::min(r, std::nextafter(1.0f, 0.0f)));
}

constexpr ZymMethod kMath[] = {{"sin", mathSin},     {"cos", mathCos},     {"atan2", mathAtan2},
                            {"round", mathRound}, {"min", mathMin},     {"max", mathMax},
                            {"floor", mathFloor}, {"ceil", mathCeil},   {"random", mathRandom}};
// The count is written by hand and must match the table: zymCachedMethod walks exactly that many
// entries, and the cache has room for 20 values.
ZymMethodCache g_math = {kMath, 9, false, {}};

// ---- Key -------------------------------------------------------------------------------

std::uint32_t eventWord(void* c) { return ctxOf(c)->eventWord; }

void keyCode(void* c, ZymValue*, std::int32_t) {
  static const std::int32_t kTable[20] = {-1, 37, 39, 36, 35, 45, 46, -1, 8, -1, -1, -1, -1, 13, 38, 40, 33, 34, 9, 27};
  // The key sits in the bits from 17 upward. The shift is made on an unsigned word, so k cannot be
  // negative.
  const std::int32_t k = static_cast<std::int32_t>(eventWord(c) >> 17);
  std::int32_t code = k;
  // Lower-case letters fold to upper case, so 'a' (97) gives 65. Keys below 20 go through the
  // table, where 1 gives 37 and 0 gives -1; other keys pass unchanged.
  if (k >= 'a' && k <= 'z') code = k - 'a' + 'A';
  else if (k >= 0 && k < 20) code = kTable[k];
  giveInt(c, code);
}
void keyAscii(void* c, ZymValue*, std::int32_t) { giveInt(c, static_cast<std::int32_t>(eventWord(c) >> 17)); }
// The eight bits from bit 2 hold a number one above the result: a field of 1 gives 0, and an empty
// field gives -1.
void keyController(void* c, ZymValue*, std::int32_t) { giveInt(c, static_cast<std::int32_t>((eventWord(c) >> 2) & 0xFF) - 1); }

constexpr ZymMethod kKey[] = {{"getCode", keyCode}, {"getAscii", keyAscii}, {"getController", keyController}};
ZymMethodCache g_key = {kKey, 3, false, {}};

// ---- Date --------------------------------------------------------------------------------

struct DateValue {
  std::uint32_t header;
  ZymMemberTable members;
  // These follow the conventions of struct tm, since normalise copies them across without
  // conversion: month from 0, year counted from 1900, weekday from 0 for Sunday.
  std::int32_t seconds, minutes, hours, day, month, year, weekday, yearday, daylight;
  ZymObjectLinks links;
};

// Null for a value of another kind, which the callers answer by returning without a result.
DateValue* asDate(ZymValue* v) { return zymIs(v, ZymValueType_Date) ? reinterpret_cast<DateValue*>(v) : nullptr; }

// The local-time normalisation; dates it cannot represent as 32-bit times
// keep their fields as they were set.
void normalise(DateValue* d) {
  std::tm t = {};
  t.tm_sec = d->seconds;
  t.tm_min = d->minutes;
  t.tm_hour = d->hours;
  t.tm_mday = d->day;
  t.tm_mon = d->month;
  t.tm_year = d->year;
  t.tm_isdst = d->daylight;
  // mktime reads the fields as local time, carries those out of range (32 January becomes 1
  // February) and works out weekday and yearday.
  const std::time_t when = std::mktime(&t);
  // The accepted span runs from the start of 1970 to January 2038 in UTC. Outside it weekday and
  // yearday keep their old values too, so they need not agree with the date.
  if (when == static_cast<std::time_t>(-1) || when < 0 || when > 0x7FFFFFFF) return;
  d->seconds = t.tm_sec;
  d->minutes = t.tm_min;
  d->hours = t.tm_hour;
  d->day = t.tm_mday;
  d->month = t.tm_mon;
  d->year = t.tm_year;
  d->weekday = t.tm_wday;
  d->yearday = t.tm_yday;
  d->daylight = t.tm_isdst;
}

// Add turns the stored number into the one scripts expect: a stored year of 104 gives 2004 from
// getFullYear (Add 1900) and 104 from getYear.
template <std::int32_t DateValue::*Field, std::int32_t Add = 0>
void dateGet(void* c, ZymValue* self, std::int32_t) {
  if (DateValue* d = asDate(self)) giveInt(c, d->*Field + Add);
}
template <std::int32_t DateValue::*Field>
void dateSet(void* c, ZymValue* self, std::int32_t n) {
  DateValue* d = asDate(self);
  if (!d || n < 1) return;
  // The argument is stored unchecked, and normalise does the carrying: day 0 on a date in March
  // becomes the last day of February, and hour 25 becomes 1 o'clock on the next day.
  d->*Field = ZYM_toInteger(arg(c, 0));
  normalise(d);
}
void dateZero(void* c, ZymValue*, std::int32_t) { giveInt(c, 0); }
void dateSetFullYear(void* c, ZymValue* self, std::int32_t n) {
  DateValue* d = asDate(self);
  if (!d || n < 1) return;
  // The subtraction is done in 64 bits because an argument near the lowest 32-bit integer would
  // overflow a signed one.
  d->year = static_cast<std::int32_t>(static_cast<std::int64_t>(ZYM_toInteger(arg(c, 0))) - 1900);
  normalise(d);
}
void dateSetYear(void* c, ZymValue* self, std::int32_t n) {
  DateValue* d = asDate(self);
  if (!d || n < 1) return;
  const std::int32_t v = ZYM_toInteger(arg(c, 0));
  // 2004 is stored as 104, while 99 stays 99 and means 1999. The test is strict, so 100 also stays
  // and means 2000.
  d->year = v > 100 ? v - 1900 : v;
  normalise(d);
}

constexpr ZymMethod kDate[] = {
    {"getDate", dateGet<&DateValue::day>},       {"getDay", dateGet<&DateValue::weekday>},
    {"getFullYear", dateGet<&DateValue::year, 1900>}, {"getHours", dateGet<&DateValue::hours>},
    {"getMilliseconds", dateZero},               {"getMinutes", dateGet<&DateValue::minutes>},
    {"getMonth", dateGet<&DateValue::month>},    {"getSeconds", dateGet<&DateValue::seconds>},
    {"getYear", dateGet<&DateValue::year>},      {"setDate", dateSet<&DateValue::day>},
    {"setFullYear", dateSetFullYear},            {"setHours", dateSet<&DateValue::hours>},
    {"setMilliseconds", nothing},                {"setMinutes", dateSet<&DateValue::minutes>},
    {"setMonth", dateSet<&DateValue::month>},    {"setSeconds", dateSet<&DateValue::seconds>},
    {"setYear", dateSetYear},
};
ZymMethodCache g_date = {kDate, 17, true, {}};

// ---- Sound -------------------------------------------------------------------------------

struct SoundValue {
  std::uint32_t header;
  ZymMemberTable members;
  std::uint8_t* movie;   // the root character of the movie it was made for
  std::uint8_t* sound;   // the attached sound character, or null
  ZymObjectLinks links;
};

SoundValue* asSound(ZymValue* v) { return zymIs(v, ZymValueType_Sound) ? reinterpret_cast<SoundValue*>(v) : nullptr; }

void soundAttach(void* c, ZymValue* self, std::int32_t) {
  SoundValue* s = asSound(self);
  if (!s || !s->movie) return;
  ZymString name;
  ZymString_init(&name);
  ZYM_toText(arg(c, 0), &name);
  // The root character holds the number of exports at byte 48 and a reference to their table at
  // byte 52. An entry takes 8 bytes: the reference of the symbol's text, then the character id.
  const std::uint32_t exports = rd32(s->movie + 48);
  const std::uint8_t* table = zymAt(rd32(s->movie + 52));
  for (std::uint32_t k = 0; table && k < exports; ++k) {
    const char* symbol = reinterpret_cast<const char*>(zymAt(rd32(table + 8 * k)));
    if (!symbol || std::strcmp(symbol, name.text) != 0) continue;
    std::uint8_t* character = zymCharacterById(s->movie, zym::rdS32(table + 8 * k + 4));
    // A matching name whose character is no sound lets the search go on. When nothing fits, a
    // sound attached earlier stays in place.
    if (character && zymKind(character) == ZYM_CHAR_SOUND) {
      s->sound = character;
      break;
    }
  }
  ZymString_destroy(&name);
}

void soundStart(void*, ZymValue* self, std::int32_t) {
  SoundValue* s = asSound(self);
  // The word at byte 8 of the sound character is resolved to a pointer for the host. Without an
  // attached sound or a host routine the call does nothing.
  if (s && s->sound && g_zymHost.playSound) g_zymHost.playSound(zymAt(rd32(s->sound + 8)));
}

constexpr ZymMethod kSound[] = {{"attachSound", soundAttach}, {"start", soundStart}, {"stop", nothing}};
ZymMethodCache g_sound = {kSound, 3, false, {}};

// ---- Color -------------------------------------------------------------------------------

struct ColorValue {
  std::uint32_t header;
  ZymMemberTable members;
  ZymValue* instance;  // retained, or null
  ZymObjectLinks links;
};

void colorSetRGB(void* c, ZymValue* self, std::int32_t) {
  if (!zymIs(self, ZymValueType_Color)) return;
  ZymValue* instance = reinterpret_cast<ColorValue*>(self)->instance;
  if (!zymIsSpriteLike(instance)) return;
  // Held unsigned so that the shifts bring in no sign bits. 0xFF8000 sets properties 8, 9 and 10
  // to 255, 128 and 0; bits above the low 24 are ignored.
  const auto v = static_cast<std::uint32_t>(ZYM_toInteger(arg(c, 0)));
  auto* o = reinterpret_cast<ZymDisplayObject*>(instance);
  // User properties hold the offsets in 0 to 255.
  zymSetUserProperty(o, 8, static_cast<float>((v >> 16) & 0xFF));
  zymSetUserProperty(o, 9, static_cast<float>((v >> 8) & 0xFF));
  zymSetUserProperty(o, 10, static_cast<float>(v & 0xFF));
}

constexpr ZymMethod kColor[] = {{"setRGB", colorSetRGB}};
ZymMethodCache g_color = {kColor, 1, true, {}};

// ---- intervals ---------------------------------------------------------------------------

void intervalSet(void* c, ZymValue*, std::int32_t) {
  ZymValue* function = arg(c, 0);
  ZymPlayerState* p = g_zymPlayer;
  if (!zymLive(function) || !p) {
    giveInt(c, 0);
    return;
  }
  // The lowest free slot is taken and its index becomes the timer's id, so an id is used again
  // after its timer is cleared.
  for (int i = 0; i < ZYM_INTERVALS; ++i) {
    ZymInterval& e = p->intervals[i];
    if (e.inUse) continue;
    // The slot's own reference, given back by freeInterval.
    ZYM_valueRetain(function);
    // Period and time left both start at argument 1, so the first call waits a whole period.
    e = {1, function, num(c, 1), num(c, 1)};
    ++p->intervalCount;
    giveInt(c, i);
    return;
  }
  // With the table full the result is 64, one past the last id, which the range check in
  // intervalClear turns away.
  giveInt(c, ZYM_INTERVALS);
}

void freeInterval(ZymInterval& e) {
  // The slot must be in use and the player present. The slot is emptied and the count lowered
  // before the release, so whatever the release sets off finds the table consistent.
  ZymValue* f = e.function;
  e = {};
  --g_zymPlayer->intervalCount;
  ZYM_valueRelease(f);
}

void intervalClear(void* c, ZymValue*, std::int32_t) {
  const std::int32_t id = ZYM_toInteger(arg(c, 0));
  // The inUse test keeps a second clear of the same id from lowering the count twice.
  if (g_zymPlayer && id >= 0 && id < ZYM_INTERVALS && g_zymPlayer->intervals[id].inUse) freeInterval(g_zymPlayer->intervals[id]);
}

constexpr ZymMethod kIntervals[] = {{"setInterval", intervalSet}, {"clearInterval", intervalClear}};
ZymMethodCache g_intervals = {kIntervals, 2, false, {}};

}  // namespace

ZymValue* zymCachedMethod(ZymMethodCache* cache, const char* name) {
  for (int i = 0; i < cache->count; ++i) {
    const char* own = cache->methods[i].name;
    if (cache->anyCase ? !zymNamesEqual(name, own) : std::strcmp(name, own) != 0) continue;
    // A slot is filled on first request. If the value cannot be made the slot stays null, and a
    // later request tries again.
    if (!cache->values[i]) {
      cache->values[i] = zymV(ZYM_newNativeFunction(cache->methods[i].routine));
      if (!cache->values[i]) return nullptr;
      // This reference belongs to the cache and lasts until zymClearMethods; the retain below is
      // the caller's, to be released by it.
      ZYM_valueRetain(cache->values[i]);
    }
    ZYM_valueRetain(cache->values[i]);
    return cache->values[i];
  }
  return nullptr;
}

void zymClearMethods(ZymMethodCache* cache) {
  for (int i = 0; i < cache->count; ++i) {
    ZymValue* v = cache->values[i];
    // The slot is emptied before its value is released. A function still referenced elsewhere
    // lives on, and the next lookup makes a new one for the cache.
    cache->values[i] = nullptr;
    ZYM_valueRelease(v);
  }
}

// ---- objects made by NewObject --------------------------------------------------------------

ZymValue* zymNewDate(const std::int32_t* f, std::int32_t given) {
  static const std::int32_t kDefaults[6] = {0, 0, 1, 12, 0, 0};
  std::int32_t v[6];
  // Just the first given entries of f are read, so it may be shorter than six. Year 2004 and month
  // 1 alone mean 1 February 2004 at 12:00:00.
  for (int i = 0; i < 6; ++i) v[i] = i < given ? f[i] : kDefaults[i];
  auto* d = zymNewTrackedRecord<DateValue>(ZymValueType_Date);
  if (!d) return nullptr;
  // Years below 100 are taken as already counted from 1900: 99 is stored unchanged and 2004
  // becomes 104.
  d->year = v[0] < 100 ? v[0] : static_cast<std::int32_t>(static_cast<std::int64_t>(v[0]) - 1900);
  d->month = v[1];
  d->day = v[2];
  d->hours = v[3];
  d->minutes = v[4];
  d->seconds = v[5];
  // A negative flag asks mktime to find out whether daylight saving applies; normalise then stores
  // the answer.
  d->daylight = -1;
  normalise(d);
  return zymV(d);
}

ZymValue* zymNewSound(ZymValue* instance) {
  auto* s = zymNewTrackedRecord<SoundValue>(ZymValueType_Sound);
  if (!s) return nullptr;
  // A value that is no display object, or one without an instance head, leaves movie null, and
  // attachSound then returns at once.
  ZymInstanceHead* head = zymIsDisplayObject(instance) ? zymInstanceHead(reinterpret_cast<ZymDisplayObject*>(instance)) : nullptr;
  s->movie = head ? zymRootOf(head->character) : nullptr;
  return zymV(s);
}

ZymValue* zymNewColor(ZymValue* instance) {
  auto* c = zymNewTrackedRecord<ColorValue>(ZymValueType_Color);
  if (!c) return nullptr;
  if (zymIsSpriteLike(instance)) {
    // Keeps the instance's record in being as long as the Color; zymFreeBuiltinObject gives the
    // reference back.
    ZYM_valueRetain(instance);
    c->instance = instance;
  }
  return zymV(c);
}

void zymFreeBuiltinObject(ZymValue* v) {
  // Releases what the record holds but not the record's own memory. Clearing the class cache while
  // other objects of the class exist is harmless, since zymCachedMethod fills it again on demand.
  ZYM_membersDestroy(ZYM_membersOf(v));
  switch (zymTag(v)) {
    case ZymValueType_Date: zymClearMethods(&g_date); break;
    case ZymValueType_Sound:
      reinterpret_cast<SoundValue*>(v)->sound = nullptr;
      zymClearMethods(&g_sound);
      break;
    case ZymValueType_Color: {
      auto* c = reinterpret_cast<ColorValue*>(v);
      ZymValue* instance = c->instance;
      // The field is cleared before the release, so code run by the release cannot reach the
      // instance through this record.
      c->instance = nullptr;
      ZYM_valueRelease(instance);
      zymClearMethods(&g_color);
      break;
    }
    default: break;
  }
}

std::uint32_t zymBuiltinRecordSize(std::uint32_t tag) {
  // The sizes must equal those zymNewTrackedRecord allocated, so a new kind of record needs an
  // entry here and in zymBuiltinLinks.
  switch (tag) {
    case ZymValueType_Date: return sizeof(DateValue);
    case ZymValueType_Sound: return sizeof(SoundValue);
    case ZymValueType_Color: return sizeof(ColorValue);
    default: return 0;
  }
}

ZymObjectLinks* zymBuiltinLinks(ZymValue* v) {
  // The links lie at a different place in each record type, so the tag has to pick the type before
  // the address is taken.
  switch (zymTag(v)) {
    case ZymValueType_Date: return &reinterpret_cast<DateValue*>(v)->links;
    case ZymValueType_Sound: return &reinterpret_cast<SoundValue*>(v)->links;
    case ZymValueType_Color: return &reinterpret_cast<ColorValue*>(v)->links;
    default: return nullptr;
  }
}

void zymDateText(const ZymValue* v, ZymString* out) {
  static const char kDays[] = "SunMonTueWedThuFriSat", kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const auto* d = reinterpret_cast<const DateValue*>(v);
  // Fields a date outside the normalised years keeps may lie out of range:
  // the names are taken modulo their counts.
  const int wd = ((d->weekday % 7) + 7) % 7, mo = ((d->month % 12) + 12) % 12;
  // With each number at its widest of 11 characters the text takes 65, so it fits.
  char text[96];
  // The precision of 3 cuts one name out of the joined string at three times its index. Month 12
  // wraps to 0 and gives Jan; month -1 becomes 11 and gives Dec. The year is widened first so that
  // adding 1900 cannot overflow.
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %lld", kDays + 3 * wd, kMonths + 3 * mo, d->day, d->hours,
                d->minutes, d->seconds, static_cast<long long>(d->year) + 1900);
  ZymString_assign(out, text);
}

// ---- lookups ---------------------------------------------------------------------------------

ZymValue* zymBuiltinGet(ZymValue* object, const char* name) {
  // The lookups below compare the name as a C string, so null must not get past this point.
  if (!zymLive(object) || !name || !*name) return nullptr;
  switch (zymTag(object)) {
    case ZymValueType_Array: return zymArrayMember(object, name);
    case ZymValueType_Sound: return zymCachedMethod(&g_sound, name);
    case ZymValueType_Key: return zymCachedMethod(&g_key, name);
    case ZymValueType_Math: return zymCachedMethod(&g_math, name);
    case ZymValueType_String: return zymStringMember(object, name);
    case ZymValueType_Color: return zymCachedMethod(&g_color, name);
    case ZymValueType_Date: return zymCachedMethod(&g_date, name);
    default: return nullptr;
  }
}

void zymReleaseBuiltinCaches() {
  for (ZymMethodCache* c : {&g_math, &g_key, &g_date, &g_sound, &g_color}) zymClearMethods(c);
  zymReleaseStringMethods();
  zymReleaseArrayMethods();
  zymClearMethods(&g_intervals);
}

// ---- intervals ---------------------------------------------------------------------------------

ZymValue* zymIntervalMethod(bool set) { return zymCachedMethod(&g_intervals, set ? "setInterval" : "clearInterval"); }

void zymAdvanceIntervals(std::int32_t period) {
  ZymPlayerState* p = g_zymPlayer;
  if (!p || p->intervalCount == 0) return;
  ZYM_beginStep(&p->script);
  int seen = 0;
  for (int i = 0; i < ZYM_INTERVALS && seen < p->intervalCount; ++i) {
    ZymInterval& e = p->intervals[i];
    if (!e.inUse) continue;
    ++seen;
    e.left -= static_cast<float>(period);
    // A timer is due once its time falls below zero, not at zero. With period 100 and steps of 40
    // the time left runs 60, 20, -20, so the third step calls.
    if (e.left >= 0) continue;
    ZymValue* f = e.function;
    ZymValue* definer = zymIs(f, ZymValueType_Function) ? reinterpret_cast<ZymFunctionValue*>(f)->definer : nullptr;
    // The call needs the function's definer to run on. A timer whose function has no such display
    // object, or one tagged Level, is dropped instead of called.
    if (!zymIsDisplayObject(definer) || zymTag(definer) == ZymValueType_Level) {
      freeInterval(e);
      continue;
    }
    // Adding the period rather than restarting it carries the overshoot on: -20 becomes 80. It
    // happens before the call because the script may clear this slot or fill it anew.
    e.left += e.period;
    // The script may clear its own timer, which drops the slot's reference; this one keeps the
    // function alive until the call has ended.
    ZYM_valueRetain(f);
    ZYM_runCall(&p->script, definer, f, 0);
    zymProcessPending();
    ZYM_valueRelease(f);
  }
}

void zymCancelIntervals(ZymDisplayObject* movieInstance) {
  ZymPlayerState* p = g_zymPlayer;
  if (!p) return;
  // The head is found through the instance's data, so the data must still be attached;
  // zymFreeInstanceData puts it back for this call.
  ZymInstanceHead* head = movieInstance ? zymInstanceHead(movieInstance) : nullptr;
  const std::uint8_t* root = head ? zymRootOf(head->character) : nullptr;
  for (ZymInterval& e : p->intervals) {
    if (!e.inUse) continue;
    // A callable that is no script function records no movie, so it is cancelled only when every
    // timer goes.
    const auto* f = zymIs(e.function, ZymValueType_Function) ? reinterpret_cast<ZymFunctionValue*>(e.function) : nullptr;
    if (!movieInstance || (f && f->movie == root)) freeInterval(e);
  }
}
