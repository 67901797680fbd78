/*
 * Creates, counts, converts and frees the values that scripts work with. A record begins with a
 * header whose upper 16 bits count references, while the lower half holds the tag and the live
 * flag. Constructors return a count of 0, so whoever keeps a value retains it, and the release
 * that brings the count back to 0 frees the contents by tag and then the record. Objects that can
 * refer to one another are also linked into a list, from which zymFreeObjectCycles frees those
 * that counting alone would leave behind. The shared values in g_zym must be made before values
 * are used, since retaining compares against the undefined one.
 */
#include "zym/value.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "zym/builtins.h"
#include "zym/display.h"
#include "zym/members.h"
#include "zym/names.h"
#include "zym/objects.h"

// All null until zymMakeSingletons has run, and again after zymFreeSingletons.
ZymSingletons g_zym = {};

// ---- ZymString ------------------------------------------------------------

void ZymString_init(ZymString* s) {
  s->length = 0;
  s->capacity = 15;
  // The text lies in the record itself up to 15 bytes. A plain struct copy therefore leaves a
  // pointer into the other record, which ZymString_swap has to mend.
  s->text = s->inlineText;
  std::memset(s->inlineText, 0, sizeof s->inlineText);
}

bool ZymString_isInline(const ZymString* s) { return s->text == s->inlineText; }

void ZymString_destroy(ZymString* s) {
  // The size must match the allocation, which has one byte more than the capacity for the
  // terminator. Init then leaves an empty string that may be reused or destroyed again.
  if (!ZymString_isInline(s)) zym::hostFree(s->text, static_cast<std::uint32_t>(s->capacity) + 1);
  ZymString_init(s);
}

void ZymString_swap(ZymString* a, ZymString* b) {
  ZymString t = *a;
  *a = *b;
  *b = t;
  // After the plain copy, a text that was inline in b still points into b, although its bytes now
  // lie in a. Heap blocks just change owner and need no mending.
  if (a->text == b->inlineText) a->text = a->inlineText;
  if (b->text == a->inlineText) b->text = b->inlineText;
}

void ZymString_assignBytes(ZymString* s, const char* bytes, std::int32_t length) {
  if (!bytes) {
    zym::hostFatal("Null pointer exception", "_ZymString", 53);
    return;
  }
  if (length < 0) {
    zym::hostFatal("Invalid size to reserve a string with", "_ZymString", 53);
    return;
  }
  // The new text is built in t before s is touched, so the bytes may come from s itself, and s
  // keeps its old text if memory runs out. No status is returned: a caller that must know compares
  // the length afterwards.
  ZymString t;
  ZymString_init(&t);
  // 15 bytes still fit inline; 16 take a heap block of 17.
  if (length > 15) {
    char* block = static_cast<char*>(zym::hostAlloc(static_cast<std::uint32_t>(length) + 1));
    if (!block) return;
    t.text = block;
    t.capacity = length;
  }
  std::memcpy(t.text, bytes, static_cast<std::size_t>(length));
  t.text[length] = 0;
  t.length = length;
  ZymString_swap(s, &t);
  // After the swap t holds the former text of s, and this frees its block if it had one.
  ZymString_destroy(&t);
}

void ZymString_assign(ZymString* s, const char* text) {
  if (!text) {
    zym::hostFatal("Null pointer exception", "_ZymString", 53);
    return;
  }
  ZymString_assignBytes(s, text, static_cast<std::int32_t>(std::strlen(text)));
}

// ---- ZymVector ------------------------------------------------------------

void ZymVector_init(ZymVector* v) {
  v->count = 0;
  v->capacity = 2;
  v->items = v->inlineItems;
  v->inlineItems[0] = v->inlineItems[1] = nullptr;
}

namespace {

// The heap block of a vector: the element count, padded to keep the elements
// (pointers) aligned, then the elements.
constexpr std::uint32_t kVectorHead = 8;

void freeItems(ZymVector* v) {
  // The host's block starts kVectorHead bytes before the items, so the pointer is moved back and
  // the head added to the size. The vector's fields are left stale; both callers set them right
  // afterwards.
  if (v->items != v->inlineItems)
    zym::hostFree(reinterpret_cast<std::uint8_t*>(v->items) - kVectorHead,
                  kVectorHead + static_cast<std::uint32_t>(v->capacity) * sizeof(void*));
}

bool reserve(ZymVector* v, std::int32_t wanted) {
  if (wanted <= v->capacity) return true;
  if (wanted <= 1) {
    v->capacity = wanted;
    return true;
  }
  // At least doubles: going from 2 to 3 items reserves 4, while a request for 10 reserves 10.
  std::int32_t capacity = static_cast<std::int32_t>(std::fmax(static_cast<double>(wanted), 2.0 * v->capacity));
  auto* block = static_cast<std::uint32_t*>(zym::hostAlloc(kVectorHead + static_cast<std::uint32_t>(capacity) * sizeof(void*)));
  if (!block) return false;
  // The head records the capacity, not the number of items in use.
  block[0] = static_cast<std::uint32_t>(capacity);
  void** items = reinterpret_cast<void**>(reinterpret_cast<std::uint8_t*>(block) + kVectorHead);
  std::memcpy(items, v->items, static_cast<std::size_t>(v->count) * sizeof(void*));
  // Must follow the copy, and must precede the two assignments below, because freeItems works from
  // the old pointer and the old capacity.
  freeItems(v);
  v->items = items;
  v->capacity = capacity;
  return true;
}

}  // namespace

bool ZymVector_insert(ZymVector* v, std::int32_t position, void* const* first, void* const* last) {
  if (last < first) {
    zym::hostFatal("Can't pass negative ranges, c&b.", "_ZymVector", 122);
    return false;
  }
  const std::int32_t n = static_cast<std::int32_t>(last - first);
  // A position outside the vector is refused, not clamped as ZymString_insert does.
  if (position < 0 || position > v->count) return false;
  if (!reserve(v, v->count + n)) return false;
  std::memmove(v->items + position + n, v->items + position, static_cast<std::size_t>(v->count - position) * sizeof(void*));
  // The source must not lie in this vector: reserve may have freed the old items and the move
  // above may have shifted them.
  std::memcpy(v->items + position, first, static_cast<std::size_t>(n) * sizeof(void*));
  v->count += n;
  return true;
}

// Passes the address of its own parameter, which lies outside the vector as the insert requires.
bool ZymVector_push(ZymVector* v, void* item) { return ZymVector_insert(v, v->count, &item, &item + 1); }

// Keeps the block for reuse. The items are bare pointers whose references the vector neither takes
// nor drops, so releasing them is up to its user.
void ZymVector_clear(ZymVector* v) { v->count = 0; }

void ZymVector_destroy(ZymVector* v) {
  freeItems(v);
  ZymVector_init(v);
}

// ---- Records ----------------------------------------------------------------

void* zymAllocRecord(std::uint32_t size) {
  void* p = zym::hostAlloc(size);
  // The zero fill matters: it gives a new record count 0 and null links, which zymUntrackObject
  // reads as not being on the list.
  if (p) std::memset(p, 0, size);
  return p;
}

// The host needs the size when a record is freed, so this must agree with what each constructor
// allocates. A size of 0 marks a tag that ZYM_valueRelease leaves alone.
std::uint32_t zymRecordSize(std::uint32_t tag) {
  switch (tag) {
    case ZymValueType_String: return sizeof(ZymStringValue);
    case ZymValueType_Register:
    case ZymValueType_Boolean:
    case ZymValueType_Number:
    case ZymValueType_Integer:
    case ZymValueType_Constant: return sizeof(ZymScalarValue);
    case ZymValueType_NativeFunction: return sizeof(ZymNativeFunctionValue);
    case ZymValueType_Function: return sizeof(ZymFunctionValue);
    case ZymValueType_Array: return sizeof(ZymArrayValue);
    case ZymValueType_Activation:
    case ZymValueType_Math:
    case ZymValueType_Key:
    case ZymValueType_Global:
    case ZymValueType_Object:
    case ZymValueType_Prototype: return sizeof(ZymObjectValue);
    case ZymValueType_Date:
    case ZymValueType_Sound:
    case ZymValueType_Color: return zymBuiltinRecordSize(tag);
    default: return (tag >= 12 && tag <= 19) ? sizeof(ZymDisplayObject) : 0;
  }
}

ZymStringValue* ZYM_newStringBytes(const char* bytes, std::int32_t length) {
  if (!bytes) {
    zym::hostFatal("Null pointer exception", "_ZymString", 53);
    return nullptr;
  }
  auto* v = static_cast<ZymStringValue*>(zymAllocRecord(sizeof(ZymStringValue)));
  if (!v) return nullptr;
  v->header = ZymValueType_String | ZYM_LIVE;
  ZymString_init(&v->string);
  ZymString_assignBytes(&v->string, bytes, length);
  // The assignment returns nothing, so failure shows in the length. The string is then still empty
  // and inline, and freeing the record is enough.
  if (v->string.length != length) {  // no room for the text
    zym::hostFree(v, sizeof(ZymStringValue));
    return nullptr;
  }
  return v;
}

ZymStringValue* ZYM_newString(const char* text) {
  if (!text) {
    zym::hostFatal("Null pointer exception", "_ZymString", 53);
    return nullptr;
  }
  return ZYM_newStringBytes(text, static_cast<std::int32_t>(std::strlen(text)));
}

ZymScalarValue* ZYM_newScalar(std::uint32_t tag, std::uint32_t word) {
  auto* v = static_cast<ZymScalarValue*>(zymAllocRecord(sizeof(ZymScalarValue)));
  if (!v) return nullptr;
  // The count starts at 0, so the caller retains the value if it keeps it.
  v->header = tag | ZYM_LIVE;
  v->word = word;
  return v;
}

ZymValue* ZYM_newInteger(std::int32_t value) {
  return zymV(ZYM_newScalar(ZymValueType_Integer, static_cast<std::uint32_t>(value)));
}
ZymValue* ZYM_newBoolean(bool value) { return zymV(ZYM_newScalar(ZymValueType_Boolean, value ? 1u : 0u)); }
ZymValue* ZYM_newNumber(float value) {
  std::uint32_t bits;
  // Stores the bit pattern of the float, not a converted integer; wordFloat turns it back.
  std::memcpy(&bits, &value, 4);
  return zymV(ZYM_newScalar(ZymValueType_Number, bits));
}

ZymObjectValue* ZYM_newObjectOf(std::uint32_t tag, std::uint32_t exponent) {
  auto* v = static_cast<ZymObjectValue*>(zymAllocRecord(sizeof(ZymObjectValue)));
  if (!v) return nullptr;
  v->header = tag | ZYM_LIVE;
  if (!ZYM_membersCreate(&v->members, exponent)) {
    zym::hostFree(v, sizeof(ZymObjectValue));
    return nullptr;
  }
  // Linked in last, so a record whose members could not be made is freed without ever having been
  // on the list.
  zymTrackObject(zymV(v));
  return v;
}

ZymNativeFunctionValue* ZYM_newNativeFunction(ZymNativeRoutine routine) {
  auto* v = static_cast<ZymNativeFunctionValue*>(zymAllocRecord(sizeof(ZymNativeFunctionValue)));
  if (!v) return nullptr;
  v->header = ZymValueType_NativeFunction | ZYM_LIVE;
  v->routine = routine;
  if (!ZYM_membersCreate(&v->members, 4)) {
    zym::hostFree(v, sizeof(ZymNativeFunctionValue));
    return nullptr;
  }
  zymTrackObject(zymV(v));
  return v;
}

// ---- Retain and release -----------------------------------------------------

void ZYM_valueRetain(ZymValue* v) {
  if (!v || v == g_zym.undefinedValue) return;
  const std::uint32_t tag = zymTag(v);
  if (zymLive(v) && (tag == ZymValueType_Extern || tag == ZymValueType_Math || tag == ZymValueType_Key)) return;
  // One reference adds 0x10000 to the header. The mask and the shifts keep the tag and flags in
  // the lower half unchanged.
  const std::uint32_t count = ((v->header >> 16) + 1) & 0xFFFF;
  v->header = (count << 16) | (v->header & 0xFFFF);
}

void ZYM_valueRelease(ZymValue* v) {
  if (!v) return;
  const std::uint32_t tag = zymTag(v);
  switch (tag) {
    case ZymValueType_Undefined:
    case ZymValueType_Extern:
    case ZymValueType_Math:
    case ZymValueType_Key:
    case ZymValueType_Global: return;
    default: break;
  }
  if (zymRecordSize(tag) == 0) return;  // never made by this player
  const std::uint32_t count = ((v->header >> 16) - 1) & 0xFFFF;
  v->header = (count << 16) | (v->header & 0xFFFF);
  // Below 0x10000 the count is 0 and the value is freed. Releasing a value with count 0 wraps to
  // 0xFFFF instead and ends here too.
  if (v->header >= 0x10000) return;
  switch (tag) {
    case ZymValueType_String:
      ZymString_destroy(&reinterpret_cast<ZymStringValue*>(v)->string);
      zymReleaseStringMethods();
      break;
    case ZymValueType_NativeFunction:
    case ZymValueType_Activation:
    case ZymValueType_Object:
    case ZymValueType_Prototype:
      // One cast serves native functions as well, which relies on members lying at the same offset
      // in both record types.
      ZYM_membersDestroy(&reinterpret_cast<ZymObjectValue*>(v)->members);
      break;
    case ZymValueType_Function: zymFreeFunction(v); break;
    case ZymValueType_Array: zymFreeArray(v); break;
    case ZymValueType_Date:
    case ZymValueType_Sound:
    case ZymValueType_Color: zymFreeBuiltinObject(v); break;
    default:
      if (tag >= 12 && tag <= 19) {
        zymDisplayObjectFinal(reinterpret_cast<ZymDisplayObject*>(v));
        // Display objects are handed over whole: the return skips the unlinking and freeing below.
        return;
      }
      break;
  }
  // Must come before the record is freed, as its neighbours on the list still point to it.
  zymUntrackObject(v);
  zym::hostFree(v, zymRecordSize(tag));
}

// ---- The list of script objects ------------------------------------------------

namespace {

// Newest object first. The list holds no references, so being on it does not keep an object alive.
ZymValue* g_objects = nullptr;  // head of the list

ZymObjectLinks* linksOf(ZymValue* v) {
  switch (zymTag(v)) {
    case ZymValueType_NativeFunction: return &reinterpret_cast<ZymNativeFunctionValue*>(v)->links;
    case ZymValueType_Function: return &reinterpret_cast<ZymFunctionValue*>(v)->links;
    case ZymValueType_Array: return &reinterpret_cast<ZymArrayValue*>(v)->links;
    case ZymValueType_Activation:
    case ZymValueType_Math:
    case ZymValueType_Key:
    case ZymValueType_Global:
    case ZymValueType_Object:
    case ZymValueType_Prototype: return &reinterpret_cast<ZymObjectValue*>(v)->links;
    default: return zymBuiltinLinks(v);
  }
}

}  // namespace

void zymTrackObject(ZymValue* v) {
  ZymObjectLinks* l = linksOf(v);
  if (!l) return;
  // The value must not be on the list yet: adding the current head again would link it to itself.
  l->prev = nullptr;
  l->next = g_objects;
  if (g_objects) linksOf(g_objects)->prev = v;
  g_objects = v;
}

void zymUntrackObject(ZymValue* v) {
  ZymObjectLinks* l = linksOf(v);
  // A lone object also has two null links, so the head is compared as well. Since the links are
  // cleared below, a second call ends here without harm.
  if (!l || (!l->prev && !l->next && g_objects != v)) return;  // not on the list
  if (l->prev)
    linksOf(l->prev)->next = l->next;
  else
    g_objects = l->next;
  if (l->next) linksOf(l->next)->prev = l->prev;
  l->prev = l->next = nullptr;
}

// Two objects that hold each other have count 1 each and would never reach 0. The first pass
// raises both to 2, emptying them brings both back to 1, and the last pass releases them to 0.
// Objects still held from elsewhere survive, but without their contents. The last release frees
// the contents a second time, so the routines that do this must accept an already emptied object.
void zymFreeObjectCycles() {
  // Held first, so that nothing is freed while the contents go.
  for (ZymValue* v = g_objects; v; v = linksOf(v)->next) ZYM_valueRetain(v);
  for (ZymValue* v = g_objects; v; v = linksOf(v)->next) {
    if (zymTag(v) == ZymValueType_Function)
      zymFreeFunction(v);
    else if (zymTag(v) == ZymValueType_Array)
      zymFreeArray(v);
    else if (zymBuiltinLinks(v))
      zymFreeBuiltinObject(v);
    else
      ZYM_membersDestroy(&reinterpret_cast<ZymObjectValue*>(v)->members);  // members sit after the header in all
  }
  for (ZymValue* v = g_objects; v;) {
    // Read before the release, which may free v together with its links.
    ZymValue* next = linksOf(v)->next;
    ZYM_valueRelease(v);
    v = next;
  }
}

// ---- Conversions ------------------------------------------------------------

bool ZYM_isExternObject(const ZymValue* v) { return zymIs(v, ZymValueType_Extern); }

namespace {

float wordFloat(std::uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

std::int32_t truncated(float f) {
  // Only NaN differs from itself. The limits that follow are needed because converting a float
  // outside the integer range is undefined in C++. Otherwise the fraction is dropped: 3.9 gives 3
  // and -3.9 gives -3.
  if (!(f == f)) return 0;
  if (f >= 2147483648.0f) return INT_MAX;
  if (f <= -2147483648.0f) return INT_MIN;
  return static_cast<std::int32_t>(f);
}

}  // namespace

std::int32_t ZYM_toInteger(const ZymValue* v) {
  if (!zymLive(v)) return 0;
  switch (zymTag(v)) {
    case ZymValueType_String:
      // Reads as far as the text looks like a decimal integer: "12px" gives 12, "3.7" gives 3, and
      // "abc" gives 0.
      return static_cast<std::int32_t>(std::strtol(reinterpret_cast<const ZymStringValue*>(v)->string.text, nullptr, 10));
    case ZymValueType_Boolean:
    case ZymValueType_Integer: return static_cast<std::int32_t>(reinterpret_cast<const ZymScalarValue*>(v)->word);
    case ZymValueType_Number: return truncated(wordFloat(reinterpret_cast<const ZymScalarValue*>(v)->word));
    default: return 0;
  }
}

float ZYM_toNumber(const ZymValue* v) {
  if (!zymLive(v)) return 0.0f;
  switch (zymTag(v)) {
    // A leading number is enough here too: "1.5em" gives 1.5, and a text without one gives 0.
    case ZymValueType_String: return std::strtof(reinterpret_cast<const ZymStringValue*>(v)->string.text, nullptr);
    case ZymValueType_Boolean:
    case ZymValueType_Integer:
      return static_cast<float>(static_cast<std::int32_t>(reinterpret_cast<const ZymScalarValue*>(v)->word));
    case ZymValueType_Number: return wordFloat(reinterpret_cast<const ZymScalarValue*>(v)->word);
    default: return 0.0f;
  }
}

void ZYM_toText(const ZymValue* v, ZymString* out) {
  char text[512];
  text[0] = 0;
  const char* result = text;
  // Arrays write to out themselves, so they leave before the common assignment at the end.
  if (zymIs(v, ZymValueType_Array)) {
    zymArrayText(v, out);
    return;
  }
  if (zymLive(v)) {
    const std::uint32_t tag = zymTag(v);
    const std::uint32_t word = reinterpret_cast<const ZymScalarValue*>(v)->word;
    switch (tag) {
      case ZymValueType_String: result = reinterpret_cast<const ZymStringValue*>(v)->string.text; break;
      case ZymValueType_Boolean: result = word ? "true" : "false"; break;
      case ZymValueType_Integer: std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<std::int32_t>(word))); break;
      case ZymValueType_Number: {
        const float f = wordFloat(word);
        // Whole numbers are printed without decimals: 2.0 gives "2", while 2.5 gives "2.500000".
        // Whole values beyond the integer range stop at its limits, so 3000000000 gives
        // "2147483647".
        if (f != std::trunc(f))
          std::snprintf(text, sizeof text, "%f", static_cast<double>(f));
        else
          std::snprintf(text, sizeof text, "%d", static_cast<int>(truncated(f)));
        break;
      }
      case ZymValueType_NativeFunction:
        std::snprintf(text, sizeof text, "[native function 0x%08x]",
                      static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(
                          reinterpret_cast<const void*>(reinterpret_cast<const ZymNativeFunctionValue*>(v)->routine))));
        break;
      case ZymValueType_Function: result = "[function]"; break;
      case ZymValueType_Sound: result = "[sound]"; break;
      case ZymValueType_Date: zymDateText(v, out); return;
      case ZymValueType_Object: result = "[object]"; break;
      case ZymValueType_Prototype: result = "[object (prototype)]"; break;
      default:
        if (tag >= 12 && tag <= 19) {
          ZYM_dotTarget(const_cast<ZymDisplayObject*>(reinterpret_cast<const ZymDisplayObject*>(v)), out);
          return;
        }
        break;
    }
  }
  // Undefined values and live tags without a case above, such as Color, arrive with the empty
  // buffer and give an empty text. The assignment measures up to the first NUL, so a string
  // holding one is cut there. The source may be the text of out itself, because the assignment
  // copies before it swaps.
  ZymString_assign(out, result);
}

std::int32_t zymUtf8Cut(const char* text, std::int32_t length, std::int32_t size) {
  if (size <= 0 || length <= 0) return 0;
  // The size includes the terminator, so one byte less is left for text.
  if (length <= size - 1) return length;
  std::int32_t cut = size - 1;
  // Step back over continuation bytes to the start of the cut character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // The cut character is dropped whole. The bytes 61 C3 A9 with size 3 start at cut 2, which is a
  // continuation byte, and step back to 1, leaving the single letter.
  return cut;
}

std::int32_t ZYM_toTextBuffer(const ZymValue* v, char* buffer, std::int32_t size) {
  if (!buffer || size <= 0) return 0;
  ZymString s;
  ZymString_init(&s);
  ZYM_toText(v, &s);
  // At most size - 1, which leaves room for the terminator written below. The return value does
  // not count that terminator.
  const std::int32_t n = zymUtf8Cut(s.text, s.length, size);
  std::memcpy(buffer, s.text, static_cast<std::size_t>(n));
  buffer[n] = 0;
  ZymString_destroy(&s);
  return n;
}

// ---- Singletons -------------------------------------------------------------

bool zymMakeSingletons() {
  g_zym = {};
  g_zym.undefinedValue = static_cast<ZymValue*>(zymAllocRecord(sizeof(ZymValue)));
  g_zym.externValue = static_cast<ZymValue*>(zymAllocRecord(sizeof(ZymValue)));
  if (!g_zym.undefinedValue || !g_zym.externValue) return false;
  // Made without the live flag, so the conversions treat it as 0 or as an empty text.
  g_zym.undefinedValue->header = (ZYM_PERMANENT_COUNT << 16) | ZymValueType_Undefined;
  g_zym.externValue->header = (ZYM_PERMANENT_COUNT << 16) | ZYM_LIVE | ZymValueType_Extern;
  g_zym.undefKey = ZYM_newString("undefKey");
  if (!g_zym.undefKey) return false;
  // A new record has count 0, so the permanent count can simply be set with an or.
  g_zym.undefKey->header |= ZYM_PERMANENT_COUNT << 16;
  g_zym.math = ZYM_newObjectOf(ZymValueType_Math, 4);
  g_zym.key = ZYM_newObjectOf(ZymValueType_Key, 4);
  g_zym.global = ZYM_newObjectOf(ZymValueType_Global, 4);
  if (!g_zym.math || !g_zym.key || !g_zym.global) return false;
  for (ZymObjectValue* o : {g_zym.math, g_zym.key, g_zym.global}) {
    o->header |= ZYM_PERMANENT_COUNT << 16;
    // Off the list, zymFreeObjectCycles neither empties nor releases these three.
    zymUntrackObject(zymV(o));  // permanent: freed by zymFreeSingletons
  }
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  const float colour[8] = {1, 1, 1, 1, 0, 0, 0, 0};
  std::memcpy(g_zym.identityMatrix, identity, sizeof identity);
  std::memcpy(g_zym.identityColor, colour, sizeof colour);
  return true;
}

void zymFreeSingletons() {
  // The permanent objects are freed directly: their release does nothing.
  for (ZymObjectValue* o : {g_zym.global, g_zym.key, g_zym.math}) {
    // Null when zymMakeSingletons stopped before making this one.
    if (!o) continue;
    zymUntrackObject(zymV(o));
    ZYM_membersDestroy(&o->members);
    zym::hostFree(o, sizeof(ZymObjectValue));
  }
  if (g_zym.undefKey) {
    ZymString_destroy(&g_zym.undefKey->string);
    zym::hostFree(g_zym.undefKey, sizeof(ZymStringValue));
  }
  zym::hostFree(g_zym.externValue, sizeof(ZymValue));
  // Freed after the members of the permanent objects have gone, as releasing those may still meet
  // the undefined value and read its tag.
  zym::hostFree(g_zym.undefinedValue, sizeof(ZymValue));
  // Clears the pointers to the freed records, so that zymMakeSingletons can start afresh.
  g_zym = {};
}
