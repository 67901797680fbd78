// The Array class: a dense vector of retained values beside the member table,
// element access by decimal names, and the methods scripts call. A script
// may write elements up to index 65,535; a comparison function that changes
// the array while it is being sorted cannot make the sort read outside it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zym/builtins.h"
#include "zym/interp.h"
#include "zym/members.h"
#include "zym/objects.h"
#include "zym/player.h"

namespace {

ZymValue* undef() { return g_zym.undefinedValue; }
ZymArrayValue* asArray(ZymValue* v) { return reinterpret_cast<ZymArrayValue*>(v); }
ZymScriptContext* ctxOf(void* c) { return static_cast<ZymScriptContext*>(c); }

// Raises the capacity to at least c: a power of two, 8 at least.
bool grow(ZymArrayValue* a, std::int32_t c) {
  if (c <= a->capacity) return true;
  // Asking for 9 places gives 16. Callers keep c at 65,536 or less, itself a power of two, so the
  // doubling cannot overflow.
  std::int32_t capacity = 8;
  while (capacity < c) capacity *= 2;
  // store releases whatever it finds in a place, so places past length must read as null. Only the
  // first length places are copied below; the rest rely on this block arriving zeroed. If it
  // cannot be had, the old block stays in use.
  auto* block = static_cast<ZymValue**>(zymAllocRecord(static_cast<std::uint32_t>(capacity) * sizeof(ZymValue*)));
  if (!block) return false;
  if (a->elements) {
    std::memcpy(block, a->elements, static_cast<std::size_t>(a->length) * sizeof(ZymValue*));
    zym::hostFree(a->elements, static_cast<std::uint32_t>(a->capacity) * sizeof(ZymValue*));
  }
  a->elements = block;
  a->capacity = capacity;
  return true;
}

// Takes element i out (its reference passes to the caller; undefined for a
// missing one) and closes the gap.
ZymValue* takeOut(ZymArrayValue* a, std::int32_t i) {
  ZymValue* v = a->elements[i];
  std::memmove(a->elements + i, a->elements + i + 1, static_cast<std::size_t>(a->length - i - 1) * sizeof(ZymValue*));
  // After the move the last pointer stands twice. Clearing the spare one keeps a later store there
  // from releasing an element the array still holds.
  a->elements[--a->length] = nullptr;
  if (!v) {
    v = undef();
    // Retained so that the caller owns one reference in either case.
    ZYM_valueRetain(v);
  }
  return v;
}

// Opens n empty places at i (false when the array would pass its limit).
bool openGap(ZymArrayValue* a, std::int32_t i, std::int32_t n) {
  if (n <= 0) return true;
  // With 65,530 elements, 6 more fit and 7 are refused before anything moves.
  if (static_cast<std::int64_t>(a->length) + n > ZYM_MAX_ARRAY_INDEX + 1 || !grow(a, a->length + n)) return false;
  std::memmove(a->elements + i + n, a->elements + i, static_cast<std::size_t>(a->length - i) * sizeof(ZymValue*));
  // The moved pointers still stand in their old places. For [A, B, C] with i = 1 and n = 2, places
  // 1 and 2 hold B and C until they are cleared here; store would otherwise release elements that
  // now live at 3 and 4.
  std::memset(a->elements + i, 0, static_cast<std::size_t>(n) * sizeof(ZymValue*));
  a->length += n;
  return true;
}

void store(ZymArrayValue* a, std::int32_t i, ZymValue* value) {
  if (!value) value = undef();
  // Retained before the old value is released, so that storing an element over itself cannot free
  // it.
  ZYM_valueRetain(value);
  ZYM_valueRelease(a->elements[i]);
  a->elements[i] = value;
}

void give(void* c, ZymValue* v) {  // v carries one reference
  ZYM_setNativeResult(ctxOf(c), v);
  ZYM_valueRelease(v);
}

// Array arguments are spread by one level only: [1].concat([2, [3]], 4) gives [1, 2, [3], 4].
// Missing elements arrive as undefined.
void mConcat(void* c, ZymValue* self, std::int32_t n) {
  ZymValue* out = zymNewArray();
  if (!out) return;
  ZYM_valueRetain(out);
  std::int32_t k = 0;
  auto append = [&](ZymValue* v) { zymArraySet(out, k++, v); };
  for (std::int32_t i = 0; i < asArray(self)->length; ++i) append(zymArrayGet(self, i));
  for (std::int32_t j = 0; j < n; ++j) {
    ZymValue* arg = ZYM_arg(ctxOf(c), j);
    if (zymIs(arg, ZymValueType_Array)) {
      for (std::int32_t i = 0; i < asArray(arg)->length; ++i) append(zymArrayGet(arg, i));
    } else {
      append(arg);
    }
  }
  give(c, out);
}

void mJoin(void* c, ZymValue* self, std::int32_t n) {
  ZymString separator, out;
  ZymString_init(&separator);
  ZymString_init(&out);
  if (n > 0)
    ZYM_toText(ZYM_arg(ctxOf(c), 0), &separator);
  else
    ZymString_assign(&separator, ",");
  zymArrayJoin(self, separator.text, &out);
  give(c, zymResultString(out.text, out.length));
  ZymString_destroy(&separator);
  ZymString_destroy(&out);
}

void mPop(void* c, ZymValue* self, std::int32_t) {
  ZymArrayValue* a = asArray(self);
  // An empty array sets no result.
  if (a->length > 0) give(c, takeOut(a, a->length - 1));
}

void mShift(void* c, ZymValue* self, std::int32_t) {
  ZymArrayValue* a = asArray(self);
  if (a->length > 0) give(c, takeOut(a, 0));
}

void giveLength(void* c, ZymArrayValue* a) { ZYM_setNativeResult(ctxOf(c), ZYM_newInteger(a->length)); }

void mPush(void* c, ZymValue* self, std::int32_t n) {
  ZymArrayValue* a = asArray(self);
  // The length is read again for each argument because zymArraySet raises it. Once the array is
  // full, further arguments are refused and the length stays at 65,536.
  for (std::int32_t i = 0; i < n; ++i) zymArraySet(self, a->length, ZYM_arg(ctxOf(c), i));
  giveLength(c, a);
}

void mUnshift(void* c, ZymValue* self, std::int32_t n) {
  ZymArrayValue* a = asArray(self);
  // If the arguments do not all fit, none is stored and the result is the old length.
  if (openGap(a, 0, n))
    for (std::int32_t i = 0; i < n; ++i) store(a, i, ZYM_arg(ctxOf(c), i));
  giveLength(c, a);
}

void mReverse(void* c, ZymValue* self, std::int32_t) {
  ZymArrayValue* a = asArray(self);
  std::reverse(a->elements, a->elements + a->length);
  ZYM_setNativeResult(ctxOf(c), self);
}

void mSplice(void* c, ZymValue* self, std::int32_t n) {
  if (n == 0) return;
  ZymArrayValue* a = asArray(self);
  // A negative start counts from the end. For [A, B, C, D] and splice(-2, 1, X), start becomes 2
  // and count 1: C goes, X takes place 2, and [A, B, X, D] is left.
  std::int64_t start = ZYM_toInteger(ZYM_arg(ctxOf(c), 0));
  if (start < 0) start += a->length;
  start = std::clamp<std::int64_t>(start, 0, a->length);
  std::int64_t count = n > 1 ? ZYM_toInteger(ZYM_arg(ctxOf(c), 1)) : a->length - start;
  count = std::clamp<std::int64_t>(count, 0, a->length - start);
  const auto s = static_cast<std::int32_t>(start);
  // Each removal closes the gap, so the next element to go is again at s.
  for (std::int64_t k = 0; k < count; ++k) ZYM_valueRelease(takeOut(a, s));
  if (n > 2 && openGap(a, s, n - 2))
    for (std::int32_t i = 0; i < n - 2; ++i) store(a, s + i, ZYM_arg(ctxOf(c), 2 + i));
  // The result is the array itself, not the removed elements, which have been released by now.
  ZYM_setNativeResult(ctxOf(c), self);
}

// The default order: texts without regard to case, else numbers, else integers.
bool defaultBefore(ZymValue* x, ZymValue* y) {
  // Two texts compare as text even when both hold digits, so "10" sorts before "9".
  if (zymIs(x, ZymValueType_String) && zymIs(y, ZymValueType_String))
    return strcasecmp(reinterpret_cast<ZymStringValue*>(x)->string.text, reinterpret_cast<ZymStringValue*>(y)->string.text) < 0;
  if (zymIs(x, ZymValueType_Number) || zymIs(y, ZymValueType_Number)) return ZYM_toNumber(x) < ZYM_toNumber(y);
  return ZYM_toInteger(x) < ZYM_toInteger(y);
}

// A stable merge sort whose every index stays inside the items whatever the
// comparison answers (a script's answers need not be consistent).
template <class Before>
void mergeSort(std::vector<ZymValue*>& items, Before before) {
  // Merges runs of 1, 2, 4 and so on. Each pass fills every place of scratch once, so pointers are
  // only reordered, none lost or doubled; the releases in mSort depend on that.
  std::vector<ZymValue*> scratch(items.size());
  const std::size_t n = items.size();
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      // The right item goes first only when it is before the left one. On a tie the left one is
      // taken, which keeps equal items in their order.
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) scratch[k++] = before(items[j], items[i]) ? items[j++] : items[i++];
      while (i < mid) scratch[k++] = items[i++];
      while (j < hi) scratch[k++] = items[j++];
    }
    items.swap(scratch);
  }
}

void mSort(void* c, ZymValue* self, std::int32_t n) {
  ZymScriptContext* ctx = ctxOf(c);
  ZymArrayValue* a = asArray(self);
  ZymValue* compare = n > 0 ? ZYM_arg(ctx, 0) : nullptr;
  const bool scripted = zymIs(compare, ZymValueType_Function) || zymIs(compare, ZymValueType_NativeFunction);
  ZymValue* definer = zymIs(compare, ZymValueType_Function) ? reinterpret_cast<ZymFunctionValue*>(compare)->definer : undef();
  // The elements are sorted as a held copy and written back: a comparison
  // that changes the array changes only what is written back over.
  std::vector<ZymValue*> items(static_cast<std::size_t>(a->length));
  for (std::int32_t i = 0; i < a->length; ++i) {
    items[static_cast<std::size_t>(i)] = zymArrayGet(self, i);
    ZYM_valueRetain(items[static_cast<std::size_t>(i)]);
  }
  // Held because a comparison script may drop other references to the array or the function.
  ZYM_valueRetain(self);
  ZYM_valueRetain(compare);
  auto before = [&](ZymValue* x, ZymValue* y) {
    if (!scripted) return defaultBefore(x, y);
    // Once the script is abandoned no more calls are made; answering false lets the merge run to
    // its end.
    if (ctx->abandoned) return false;
    // The top value left by the call is the answer, and below 0 means x goes first; no value
    // counts as not before. The stack is then cut back to this depth, so a comparison leaves it as
    // it was.
    const std::int32_t depth = ctx->valueCount;
    ZYM_push(ctx, y);
    ZYM_push(ctx, x);  // the function's first argument is x
    ZYM_callFunction(ctx, definer, compare, 2);
    const bool result = ctx->valueCount > depth && ZYM_toInteger(ctx->values[ctx->valueCount - 1]) < 0;
    while (ctx->valueCount > depth) ZYM_pop(ctx);
    return result;
  };
  mergeSort(items, before);
  // Written back by index: if the comparison appended a fourth element to three, it stays at index
  // 3. Holes in the array come back as undefined values.
  for (std::size_t i = 0; i < items.size(); ++i) {
    zymArraySet(self, static_cast<std::int32_t>(i), items[i]);
    ZYM_valueRelease(items[i]);
  }
  ZYM_valueRelease(compare);
  ZYM_valueRelease(self);
}

// Every method checks its this first.
template <ZymNativeRoutine R>
void checked(void* c, ZymValue* self, std::int32_t n) {
  if (zymIs(self, ZymValueType_Array)) R(c, self, n);
}
constexpr ZymMethod kMethods[] = {
    {"concat", checked<mConcat>}, {"join", checked<mJoin>},       {"pop", checked<mPop>},
    {"push", checked<mPush>},     {"shift", checked<mShift>},     {"unshift", checked<mUnshift>},
    {"reverse", checked<mReverse>}, {"sort", checked<mSort>},     {"splice", checked<mSplice>}};
// 9 is the number of entries in kMethods and has to change with it.
ZymMethodCache g_methods = {kMethods, 9, true, {}};

// The whole name as a base-10 integer.
bool wholeInteger(const char* name, long* out) {
  // strtol stops at once on an empty name, which the test below would take for a whole number 0.
  if (!*name) return false;
  char* end = nullptr;
  *out = std::strtol(name, &end, 10);
  return end && *end == 0;
}

}  // namespace

// ---- elements -----------------------------------------------------------------------------

ZymValue* zymNewArray() { return zymV(zymNewTrackedRecord<ZymArrayValue>(ZymValueType_Array)); }

// The element is returned without a reference of its own; a caller that keeps it must retain it.
ZymValue* zymArrayGet(ZymValue* v, std::int32_t i) {
  ZymArrayValue* a = asArray(v);
  if (!zymIs(v, ZymValueType_Array) || i < 0 || i >= a->length || !a->elements[i]) return undef();
  return a->elements[i];
}

void zymArraySet(ZymValue* v, std::int32_t i, ZymValue* value) {
  ZymArrayValue* a = asArray(v);
  if (!zymIs(v, ZymValueType_Array) || i < 0) return;
  if (i > ZYM_MAX_ARRAY_INDEX) {
    zymReportOnce(11, "an array index above 65,535 is refused");
    return;
  }
  if (!grow(a, i + 1)) return;
  store(a, i, value);
  // Writing past the end leaves a hole: with length 2, index 5 makes the length 6, and places 2 to
  // 4 stay null and read as undefined.
  a->length = std::max(a->length, i + 1);
}

bool zymArraySetByName(ZymValue* array, const char* name, ZymValue* value) {
  const long index = std::strtol(name, nullptr, 10);
  // strtol also answers 0 for a name without a number, so a 0 counts as an index only if the name
  // starts with that digit.
  if (name[0] != '0' && index == 0) return false;
  // A negative index stores nothing yet still returns true. One above the limit is passed on as
  // 65,536, since narrowing the long itself could turn it into a valid index.
  if (index >= 0 && index <= ZYM_MAX_ARRAY_INDEX) zymArraySet(array, static_cast<std::int32_t>(index), value);
  else if (index > ZYM_MAX_ARRAY_INDEX) zymArraySet(array, ZYM_MAX_ARRAY_INDEX + 1, value);  // reported
  return true;
}

void zymFreeArray(ZymValue* v) {
  ZymArrayValue* a = asArray(v);
  ZYM_membersDestroy(&a->members);
  // The array is emptied before its elements are released, so a release that leads back to it
  // finds no elements.
  ZymValue** elements = a->elements;
  const std::int32_t length = a->length, capacity = a->capacity;
  a->elements = nullptr;
  a->length = a->capacity = 0;
  for (std::int32_t i = 0; i < length; ++i) ZYM_valueRelease(elements[i]);
  if (elements) zym::hostFree(elements, static_cast<std::uint32_t>(capacity) * sizeof(ZymValue*));
  zymReleaseArrayMethods();
}

void zymArrayJoin(const ZymValue* v, const char* separator, ZymString* out) {
  // An array may hold itself: nesting is cut at 8 levels and one text visits
  // at most 10,000 elements; a text past the result limit stops growing.
  static int depth = 0, visits = 0;
  // Only the outermost call starts the count anew; nested arrays draw on the same 10,000 visits.
  if (depth == 0) visits = 0;
  const auto* a = reinterpret_cast<const ZymArrayValue*>(v);
  std::string joined;
  if (depth < 8 && zymIs(v, ZymValueType_Array)) {
    ++depth;
    ZymString s;
    ZymString_init(&s);
    for (std::int32_t i = 0; i < a->length && ++visits <= 10000; ++i) {
      if (joined.size() > static_cast<std::size_t>(ZYM_MAX_RESULT_TEXT)) break;
      if (i) joined += separator;
      // A missing element adds no text but keeps its separator: 1, a hole and 3 read "1,,3".
      if (!a->elements[i]) continue;
      ZYM_toText(a->elements[i], &s);
      joined.append(s.text, static_cast<std::size_t>(s.length));
    }
    ZymString_destroy(&s);
    --depth;
  }
  // Past the depth limit, or for a value that is no array, this writes an empty text.
  ZymString_assignBytes(out, joined.data(), static_cast<std::int32_t>(joined.size()));
}

void zymArrayText(const ZymValue* v, ZymString* out) { zymArrayJoin(v, ",", out); }

// ---- members ------------------------------------------------------------------------------

void zymReleaseArrayMethods() { zymClearMethods(&g_methods); }

ZymValue* zymArrayMember(ZymValue* array, const char* name) {
  ZymValue* result = nullptr;
  long index = 0;
  if (zymNamesEqual(name, "length")) {
    result = ZYM_newInteger(asArray(array)->length);
  } else if (wholeInteger(name, &index)) {
    // A number outside the index range answers undefined and is not looked up among the members.
    result = index >= 0 && index <= ZYM_MAX_ARRAY_INDEX ? zymArrayGet(array, static_cast<std::int32_t>(index)) : undef();
  } else {
    // Methods are tried before the member table, so they hide a stored member of the same name.
    if (ZymValue* method = zymCachedMethod(&g_methods, name)) return method;
    result = ZYM_membersFind(&asArray(array)->members, name);
  }
  if (!result) result = undef();
  ZYM_valueRetain(result);
  return result;
}
