// Texts: the 16-bit working string, UTF-8 decoding and encoding, the byte
// operations of ZymString, and the String methods scripts call on text
// values. Every position a method takes is clamped to the decoded text, so a
// script can never make it read outside a string.
#include <algorithm>
#include <cstring>

#include "db/utf8.h"
#include "zym/builtins.h"
#include "zym/interp.h"
#include "zym/members.h"
#include "zym/objects.h"
#include "zym/player.h"

// ---- ZymWString ---------------------------------------------------------------------

void ZymWString_init(ZymWString* s) {
  s->length = 0;
  s->capacity = 15;
  // Points into the record itself while the text fits in 15 units and a terminator, so a plain
  // copy of the struct would still point at the first one's buffer.
  s->units = s->inlineUnits;
  std::memset(s->inlineUnits, 0, sizeof s->inlineUnits);
}

void ZymWString_destroy(ZymWString* s) {
  // The host is told the size of the block it takes back, which must match the one reserved:
  // capacity + 1 units of two bytes.
  if (s->units != s->inlineUnits) zym::hostFree(s->units, static_cast<std::uint32_t>(s->capacity + 1) * 2);
  ZymWString_init(s);
}

bool ZymWString_reserve(ZymWString* s, std::int32_t capacity) {
  if (capacity <= s->capacity) return true;
  if (capacity < 0) {
    zym::hostFatal("Invalid size to reserve a string with", "_ZymString", 53);
    return false;
  }
  // Capacity leaves out the terminator, so room for 20 units takes 42 bytes. The old block goes
  // after the copy; if memory runs out, the text stays as it was.
  auto* block = static_cast<std::uint16_t*>(zym::hostAlloc(static_cast<std::uint32_t>(capacity + 1) * 2));
  if (!block) return false;
  std::memcpy(block, s->units, static_cast<std::size_t>(s->length + 1) * 2);
  if (s->units != s->inlineUnits) zym::hostFree(s->units, static_cast<std::uint32_t>(s->capacity + 1) * 2);
  s->units = block;
  s->capacity = capacity;
  return true;
}

bool ZymWString_assignUnits(ZymWString* s, const std::uint16_t* units, std::int32_t length) {
  if (!units) {
    zym::hostFatal("Null pointer exception", "_ZymString", 53);
    return false;
  }
  if (!ZymWString_reserve(s, length)) return false;
  std::memmove(s->units, units, static_cast<std::size_t>(length) * 2);
  s->units[length] = 0;
  s->length = length;
  return true;
}

std::int32_t ZymWString_find(const ZymWString* s, const ZymWString* what) {
  const std::uint16_t* at = std::search(s->units, s->units + s->length, what->units, what->units + what->length);
  // An empty pattern is found at 0 even in an empty text, where start and end are the same
  // pointer; the length test keeps that match from turning into -1.
  return at == s->units + s->length && what->length > 0 ? -1 : static_cast<std::int32_t>(at - s->units);
}

// ---- UTF-8 ------------------------------------------------------------------------------

std::int32_t zymUnitCount(const char* text, std::int32_t length) {
  std::int32_t n = 0;
  for (const char *p = text, *end = text + length; p < end; ++n) UTF8_decode(&p, end);
  return n;
}

bool zymDecode(const ZymString* in, ZymWString* out) {
  // The first pass counts and the second writes. Both must step through the bytes alike, since n
  // is the room reserved as well as the number of units stored.
  const std::int32_t n = zymUnitCount(in->text, in->length);
  // Emptied before reserving, so that a new block does not receive the old text and a failed call
  // leaves a valid empty one.
  out->length = 0;
  out->units[0] = 0;
  if (!ZymWString_reserve(out, n)) return false;
  const char* p = in->text;
  for (std::int32_t i = 0; i < n; ++i) out->units[i] = UTF8_decode(&p, in->text + in->length);
  out->units[n] = 0;
  out->length = n;
  return true;
}

bool zymEncode(const std::uint16_t* units, std::int32_t length, ZymString* out) {
  std::int32_t bytes = 0;
  // Each 16-bit unit is encoded by itself and needs three bytes at most. The units 0x41, 0xE9 and
  // 0x20AC take 1 + 2 + 3 = 6 bytes, and the loop below must write exactly as many.
  for (std::int32_t i = 0; i < length; ++i) bytes += units[i] < 0x80 ? 1 : units[i] < 0x800 ? 2 : 3;
  ZymString_assign(out, "");
  if (!ZymString_reserve(out, bytes)) return false;
  auto* p = reinterpret_cast<unsigned char*>(out->text);
  for (std::int32_t i = 0; i < length; ++i) {
    const unsigned u = units[i];
    if (u < 0x80) {
      *p++ = static_cast<unsigned char>(u);
    } else if (u < 0x800) {
      *p++ = static_cast<unsigned char>(0xC0 | u >> 6);
      *p++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    } else {
      *p++ = static_cast<unsigned char>(0xE0 | u >> 12);
      *p++ = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
      *p++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    }
  }
  *p = 0;
  out->length = bytes;
  return true;
}

// ---- ZymString byte operations ----------------------------------------------------------

bool ZymString_reserve(ZymString* s, std::int32_t capacity) {
  if (capacity <= s->capacity) return true;
  if (capacity <= 15) {
    s->capacity = capacity;
    return true;
  }
  auto* block = static_cast<char*>(zym::hostAlloc(static_cast<std::uint32_t>(capacity) + 1));
  if (!block) return false;
  // Copies the terminator along with the text. Nothing in s has changed up to here, so a false
  // return leaves the old text usable.
  std::memcpy(block, s->text, static_cast<std::size_t>(s->length) + 1);
  if (!ZymString_isInline(s)) zym::hostFree(s->text, static_cast<std::uint32_t>(s->capacity) + 1);
  s->text = block;
  s->capacity = capacity;
  return true;
}

bool ZymString_insert(ZymString* s, std::int32_t position, const char* first, const char* last) {
  if (last < first) {
    zym::hostFatal("Can't pass negative ranges, c&b.", "_ZymString", 53);
    return false;
  }
  const std::int32_t n = static_cast<std::int32_t>(last - first);
  if (n == 0) return true;
  position = std::clamp(position, 0, s->length);
  // At least doubles the room, so that repeated appends seldom copy. With length 10, capacity 15
  // and 6 new bytes, 16 reaches the capacity and max(16, 30) reserves 30.
  if (s->length + n >= s->capacity && !ZymString_reserve(s, std::max(s->length + n, 2 * s->capacity))) return false;
  // The range may lie inside the string itself: it is moved as it stood.
  std::memmove(s->text + position + n, s->text + position, static_cast<std::size_t>(s->length - position));
  const bool inside = first >= s->text && first < s->text + s->length;
  if (inside && first >= s->text + position) first += n;
  std::memmove(s->text + position, first, static_cast<std::size_t>(n));
  s->length += n;
  s->text[s->length] = 0;
  return true;
}

bool ZymString_append(ZymString* s, const char* text) {
  // A null text gives false without a fatal report, while an empty one succeeds and changes
  // nothing.
  return text && ZymString_insert(s, s->length, text, text + std::strlen(text));
}

void ZymString_erase(ZymString* s, std::int32_t first, std::int32_t last) {
  first = std::clamp(first, 0, s->length);
  // Clamped from first upwards, so a reversed range erases nothing.
  last = std::clamp(last, first, s->length);
  std::memmove(s->text + first, s->text + last, static_cast<std::size_t>(s->length - last));
  // Zeroing the freed tail also ends the shorter text. Erasing 1 to 3 of "abcdef" first gives
  // "adefef", then clears the last two bytes and leaves "adef".
  std::memset(s->text + s->length - (last - first), 0, static_cast<std::size_t>(last - first));
  s->length -= last - first;
}

void ZymString_formatInt(ZymString* s, std::int32_t value) {
  char digits[17];
  int at = 16;
  digits[at] = 0;
  // The magnitude as unsigned, so that the most negative integer formats too.
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  // Digits are written backwards from the end of the buffer. The body runs before the test, so 0
  // still gives one digit.
  do {
    digits[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude && at > 1);
  if (value < 0) digits[--at] = '-';
  ZymString_assign(s, digits + at);
}

ZymValue* zymTextTooLong() {
  // The undefined value needs no reference here: callers may release it like any other result,
  // since ZYM_valueRelease ignores its tag.
  zymReportOnce(10, "a text result longer than 1,048,576 bytes gives undefined");
  return g_zym.undefinedValue;
}

ZymValue* zymResultString(const char* bytes, std::int32_t length) {
  // The limit counts bytes, not decoded units. Callers get either a new string with one reference
  // or the undefined value, not null, so they can release the result without a test.
  if (length > ZYM_MAX_RESULT_TEXT) return zymTextTooLong();
  ZymValue* v = zymV(ZYM_newStringBytes(bytes, length));
  if (!v) return g_zym.undefinedValue;
  ZYM_valueRetain(v);
  return v;
}

// ---- String methods ---------------------------------------------------------------------------

namespace {

ZymScriptContext* ctxOf(void* c) { return static_cast<ZymScriptContext*>(c); }

// The working texts of a call: this decoded, released as the call ends.
struct Texts {
  ZymString bytes;
  ZymWString units;
  Texts() {
    ZymString_init(&bytes);
    ZymWString_init(&units);
  }
  ~Texts() {
    ZymString_destroy(&bytes);
    ZymWString_destroy(&units);
  }
  bool decode(const ZymValue* v) {
    // The bytes stay in the object beside the units, and both go with it, so callers can return
    // early at any point without freeing anything.
    ZYM_toText(v, &bytes);
    return zymDecode(&bytes, &units);
  }
};

// Hands a result that carries one reference to the call.
void give(void* c, ZymValue* v) {
  // The value is handed over before its reference is dropped; the other way round, a count of one
  // would free it first.
  ZYM_setNativeResult(ctxOf(c), v);
  ZYM_valueRelease(v);
}
// Hands a freshly made result (no reference yet).
void giveNew(void* c, ZymValue* v) { ZYM_setNativeResult(ctxOf(c), v); }

// The units [from, to) of a decoded text as a new string result.
void giveUnits(void* c, const ZymWString& w, std::int32_t from, std::int32_t to) {
  from = std::clamp(from, 0, w.length);
  to = std::clamp(to, from, w.length);
  ZymString out;
  ZymString_init(&out);
  // Positions count units, while the result is limited in bytes, so the text is encoded before its
  // length is checked. An empty range gives an empty string; a failed encoding sets no result.
  if (zymEncode(w.units + from, to - from, &out))
    give(c, zymResultString(out.text, out.length));
  ZymString_destroy(&out);
}

std::int32_t intArg(void* c, std::int32_t i) { return ZYM_toInteger(ZYM_arg(ctxOf(c), i)); }

void sCharAt(void* c, ZymValue* self, std::int32_t n) {
  Texts t;
  if (!t.decode(self)) return;
  const std::int32_t i = n > 0 ? intArg(c, 0) : 0;
  // An index outside the text sets no result, which is not the same as handing over an empty
  // string. A call without arguments reads the first character.
  if (i >= 0 && i < t.units.length) giveUnits(c, t.units, i, i + 1);
}

void sConcat(void* c, ZymValue* self, std::int32_t n) {
  ZymString out, part;
  ZymString_init(&out);
  ZymString_init(&part);
  ZYM_toText(self, &out);
  bool fits = true;
  for (std::int32_t i = 0; i < n && fits; ++i) {
    ZYM_toText(ZYM_arg(ctxOf(c), i), &part);
    // Works on bytes, as joining needs no positions. The sum is checked before the insert, so no
    // argument takes the text past the limit; running out of memory in the insert also ends in
    // undefined.
    fits = out.length + part.length <= ZYM_MAX_RESULT_TEXT &&
           ZymString_insert(&out, out.length, part.text, part.text + part.length);
  }
  give(c, fits ? zymResultString(out.text, out.length) : zymTextTooLong());
  ZymString_destroy(&out);
  ZymString_destroy(&part);
}

void sIndexOf(void* c, ZymValue* self, std::int32_t n) {
  if (n == 0) return;
  Texts t, what;
  if (!t.decode(self) || !what.decode(ZYM_arg(ctxOf(c), 0))) return;
  std::int32_t at = ZymWString_find(&t.units, &what.units);
  // Overrides the result of ZymWString_find, which reports 0 for an empty pattern in an empty text
  // too; here that case gives -1.
  if (what.units.length == 0) at = t.units.length > 0 ? 0 : -1;
  giveNew(c, ZYM_newInteger(at));
}

// Start and end of slice and substring: a missing end reaches past the text.
void bounds(void* c, std::int32_t n, std::int32_t length, bool fromEnd, std::int32_t* a, std::int32_t* b) {
  std::int64_t s = intArg(c, 0), e = n > 1 ? intArg(c, 1) : 9999999;
  // Slice counts negative positions from the end: (-3, -1) on "player" becomes 3 and 5 and gives
  // "ye". Substring skips this step, so its negative positions are clamped to 0.
  if (fromEnd) {
    if (s < 0) s += length;
    if (e < 0) e += length;
  }
  *a = static_cast<std::int32_t>(std::clamp<std::int64_t>(s, 0, length));
  *b = static_cast<std::int32_t>(std::clamp<std::int64_t>(e, 0, length));
}

void range(void* c, ZymValue* self, std::int32_t n, bool fromEnd) {
  if (n == 0) return;
  Texts t;
  if (!t.decode(self)) return;
  std::int32_t a, b;
  bounds(c, n, t.units.length, fromEnd, &a, &b);
  // Reversed bounds are swapped, so (4, 1) takes the same units as (1, 4). Equal bounds set no
  // result.
  if (a != b) giveUnits(c, t.units, std::min(a, b), std::max(a, b));
}
void sSlice(void* c, ZymValue* self, std::int32_t n) { range(c, self, n, true); }
void sSubstring(void* c, ZymValue* self, std::int32_t n) { range(c, self, n, false); }

void sSubstr(void* c, ZymValue* self, std::int32_t n) {
  if (n == 0) return;
  Texts t;
  if (!t.decode(self)) return;
  const std::int64_t length = t.units.length;
  std::int64_t start = intArg(c, 0), count = n > 1 ? intArg(c, 1) : 9999999;
  // In a text of 5 units a start of -2 becomes 3, and -9 stops at 0.
  if (start < 0) start = std::max<std::int64_t>(start + length, 0);
  count = std::min(count, length - start);
  // A start beyond the end makes the count negative and sets no result. A start exactly at the end
  // leaves a count of 0, which hands over an empty string, unlike range.
  if (count < 0) return;
  giveUnits(c, t.units, static_cast<std::int32_t>(start), static_cast<std::int32_t>(start + count));
}

void changeCase(void* c, ZymValue* self, char from, char to) {
  ZymString s;
  ZymString_init(&s);
  ZYM_toText(self, &s);
  // Changes the 26 ASCII letters in a copy of the text. Bytes of longer UTF-8 characters are all
  // 0x80 or above and never match, so no decoding is needed and the length stays the same.
  for (std::int32_t i = 0; i < s.length; ++i)
    if (s.text[i] >= from && s.text[i] <= from + 25) s.text[i] = static_cast<char>(s.text[i] - from + to);
  give(c, zymResultString(s.text, s.length));
  ZymString_destroy(&s);
}
void sLower(void* c, ZymValue* self, std::int32_t) { changeCase(c, self, 'A', 'a'); }
void sUpper(void* c, ZymValue* self, std::int32_t) { changeCase(c, self, 'a', 'A'); }

void sSplit(void* c, ZymValue* self, std::int32_t n) {
  ZymValue* array = zymNewArray();
  if (!array) return;
  // The array is held by this reference while it is filled; give drops it at the end.
  ZYM_valueRetain(array);
  if (n == 0) {
    // Without a separator argument the array holds the value itself as its one element.
    zymArraySet(array, 0, self);
  } else {
    ZymString text, separator;
    ZymString_init(&text);
    ZymString_init(&separator);
    ZYM_toText(self, &text);
    ZYM_toText(ZYM_arg(ctxOf(c), 0), &separator);
    const std::int64_t limit = n > 1 ? intArg(c, 1) : 99999999;
    const std::int32_t length = static_cast<std::int32_t>(std::strlen(text.text));  // up to the first NUL
    std::int32_t pieces = 0;
    auto add = [&](std::int32_t from, std::int32_t to) {
      // A limit of zero or less leaves the array empty.
      if (pieces >= limit) return;
      ZymValue* piece = zymResultString(text.text + from, to - from);
      zymArraySet(array, pieces++, piece);
      ZYM_valueRelease(piece);
    };
    if (separator.length == 0) {
      for (std::int32_t i = 0; i < length && pieces < limit && pieces <= ZYM_MAX_ARRAY_INDEX; ++i) add(i, i + 1);
    } else {
      std::int32_t start = 0;
      for (std::int32_t i = 0; i <= length && pieces < limit && pieces <= ZYM_MAX_ARRAY_INDEX; ++i) {
        // The separator is a set of bytes, each of which cuts, and the end of the text closes the
        // last piece. Splitting "a,b;;c" by ",;" adds a, b and c: at the second semicolon i equals
        // start, so no empty piece is added.
        const bool cut = i == length || std::memchr(separator.text, text.text[i], static_cast<std::size_t>(separator.length));
        if (!cut) continue;
        if (i > start) add(start, i);
        start = i + 1;
      }
    }
    ZymString_destroy(&text);
    ZymString_destroy(&separator);
  }
  give(c, array);
}

// Names bound to this resolve to a method that can be called, but the call sets no result.
void sNothing(void*, ZymValue*, std::int32_t) {}

constexpr ZymMethod kMethods[] = {
    {"charAt", sCharAt},       {"concat", sConcat},   {"indexOf", sIndexOf},         {"slice", sSlice},
    {"split", sSplit},         {"substr", sSubstr},   {"substring", sSubstring},     {"toLowerCase", sLower},
    {"toUpperCase", sUpper},   {"charCodeAt", sNothing}, {"fromCharCode", sNothing}, {"lastIndexOf", sNothing},
};
// The 12 is the number of entries in kMethods and must change with the table.
ZymMethodCache g_methods = {kMethods, 12, true, {}};

}  // namespace

// ZYM_valueRelease calls this whenever a string value is freed, so a cached method does not
// outlast that.
void zymReleaseStringMethods() { zymClearMethods(&g_methods); }

ZymValue* zymStringMember(ZymValue* text, const char* name) {
  if (zymNamesEqual(name, "length")) {
    const auto& s = reinterpret_cast<ZymStringValue*>(text)->string;
    // Counted anew on each read by walking the whole text, in units rather than bytes: a two-byte
    // character adds 1.
    ZymValue* v = ZYM_newInteger(zymUnitCount(s.text, s.length));
    ZYM_valueRetain(v);
    return v;
  }
  if (ZymValue* method = zymCachedMethod(&g_methods, name)) return method;
  ZYM_valueRetain(g_zym.undefinedValue);
  return g_zym.undefinedValue;
}
