/*
 * Implements the text storage, editing and UTF-8 conversion of both string classes. An object's
 * text_ points either at its own inline buffer or at a heap block, and the capacity tells which:
 * below 128 the text is inline. Room is made through reserve, while insert and erase keep the
 * length and the closing zero unit in step; append, concat and the placeholder filling build on
 * those two. The conversions run their decoder or encoder twice, first to count and then to write
 * into a string of exactly that size.
 */
#include "platform/kstring.h"
#include "platform/kstring_fill.h"

#include <cstdint>

#include "platform/memory.h"
#include "platform/print.h"
#include "platform/wstr.h"

namespace System {

namespace {

// The largest capacity whose block (capacity + 1 units) a heap can be asked for.
template <class T>
constexpr std::int64_t maxCapacity() {
  // One unit is kept back for the terminator and the byte size must fit an int32: 2147483647 / 2 -
  // 1 = 1073741822 units for char16_t.
  return INT32_MAX / static_cast<std::int64_t>(sizeof(T)) - 1;
}

template <class T>
T* allocUnits(std::int64_t units) {
  // Checked on the 64-bit count, because the cast below would otherwise wrap the byte size of an
  // oversized text.
  if (units > maxCapacity<T>() + 1) PRINT_error("System::KovaString: a text of %lld units is too long", static_cast<long long>(units));
  auto bytes = static_cast<std::int32_t>(units * static_cast<std::int64_t>(sizeof(T)));
  void* block = MEM_alloc(KovaString::HEAP_TAG, bytes, KovaString::HEAP_FLAGS);
  if (!block) PRINT_error("System::KovaString: the heap refused a block of %d bytes", static_cast<int>(bytes));
  return static_cast<T*>(block);
}

// Copies upwards from the first unit, so moving text to a higher overlapping address would read
// units already overwritten. That is why insert shifts its tail with a loop of its own.
template <class T>
void copyUnits(T* dst, const T* src, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) dst[i] = src[i];
}

template <class T>
int textLength(const T* text) {
  // The first unit is read at once, so text must not be null.
  std::int64_t n = 0;
  while (text[n] != 0) ++n;
  if (n > maxCapacity<T>()) PRINT_error("System::KovaString: a text of %lld units is too long", static_cast<long long>(n));
  return static_cast<int>(n);
}

// True when p lies inside [first, last); compared as addresses, so unrelated
// pointers may be passed.
template <class T>
bool within(const T* p, const T* first, const T* last) {
  auto a = reinterpret_cast<std::uintptr_t>(p);
  return a >= reinterpret_cast<std::uintptr_t>(first) && a < reinterpret_cast<std::uintptr_t>(last);
}

}  // namespace

template <class T, class Self>
KovaStringCore<T, Self>::KovaStringCore() : length_(0), capacity_(0), inline_{}, text_(inline_) {}

template <class T, class Self>
KovaStringCore<T, Self>::KovaStringCore(const T* text) : KovaStringCore() {
  int n = textLength(text);
  reserve(n);
  copyUnits(text_, text, n);
  text_[n] = 0;
  length_ = n;
}

template <class T, class Self>
KovaStringCore<T, Self>::KovaStringCore(const KovaStringCore& other) : KovaStringCore() {
  // Reserves by length, so spare capacity of the source is not carried over.
  reserve(other.length_);
  copyUnits(text_, other.text_, other.length_ + 1);
  length_ = other.length_;
}

template <class T, class Self>
KovaStringCore<T, Self>::KovaStringCore(int n, T unit) : KovaStringCore() {
  if (n < 0) n = 0;
  reserve(n);
  for (int i = 0; i < n; ++i) text_[i] = unit;
  text_[n] = 0;
  length_ = n;
}

template <class T, class Self>
KovaStringCore<T, Self>::~KovaStringCore() {
  if (!isInline()) MEM_free(text_);
}

template <class T, class Self>
KovaStringCore<T, Self>& KovaStringCore<T, Self>::operator=(const KovaStringCore& other) {
  if (this != &other) {
    // The copy is complete before this object changes. After the swap it owns the old contents,
    // and its destructor frees their heap block if they had one.
    KovaStringCore copy(other);
    swap(copy);
  }
  return *this;
}

template <class T, class Self>
Self& KovaStringCore<T, Self>::assign(const T* text) {
  // text may point into this very string, since the old buffer lives until temp is destroyed.
  KovaStringCore temp(text);
  swap(temp);
  return static_cast<Self&>(*this);
}

template <class T, class Self>
void KovaStringCore<T, Self>::swap(KovaStringCore& other) {
  // A text in an inline buffer moves to the other object's inline buffer; a
  // heap block changes hands.
  T saved[INLINE_UNITS];
  // Remembered now because text_ is overwritten before the second half asks the question.
  const bool thisInline = isInline();
  T* thisBlock = text_;
  if (thisInline) copyUnits(saved, inline_, length_ + 1);
  if (other.isInline()) {
    copyUnits(inline_, other.inline_, other.length_ + 1);
    // An inline text cannot be handed over by pointer: text_ would point into the other object and
    // dangle once that is gone.
    text_ = inline_;
  } else {
    text_ = other.text_;
  }
  if (thisInline) {
    // length_ is still the old length here, so the counts may only be exchanged after both texts
    // have moved.
    copyUnits(other.inline_, saved, length_ + 1);
    other.text_ = other.inline_;
  } else {
    other.text_ = thisBlock;
  }
  int l = length_, c = capacity_;
  length_ = other.length_;
  capacity_ = other.capacity_;
  other.length_ = l;
  other.capacity_ = c;
}

template <class T, class Self>
void KovaStringCore<T, Self>::reserve(int n) {
  if (capacity_ >= n) return;
  // Only inline text gets here, as a heap block has a capacity of at least 128. With its
  // terminator, n = 127 just fills the inline buffer; n = 128 allocates 129 units.
  if (n < INLINE_UNITS) {
    capacity_ = n;
    return;
  }
  T* block = allocUnits<T>(static_cast<std::int64_t>(n) + 1);
  copyUnits(block, text_, length_ + 1);
  if (!isInline()) MEM_free(text_);
  text_ = block;
  capacity_ = n;
}

template <class T, class Self>
T* KovaStringCore<T, Self>::insert(T* position, const T* first, const T* last) {
  if (!within(position, text_, text_ + length_ + 1)) PRINT_error("System::KovaString: insert position outside the text");
  if (last < first) PRINT_error("System::KovaString: insert range ends before it starts");
  // Kept as an index because growing can move the buffer and leave position stale. Callers must
  // likewise go on with the returned pointer.
  const int at = static_cast<int>(position - text_);
  const std::int64_t count = last - first;
  if (count == 0) return position;

  // A source inside this string could move or be overwritten while the text
  // grows or its tail moves up: insert from a copy.
  if (within(first, text_, text_ + capacity_ + 1) || within(last - 1, text_, text_ + capacity_ + 1)) {
    // The temporary is empty and separate from the source, so the nested call takes the plain
    // path, and so does the second insert. This is what makes appending a string to itself work.
    KovaStringCore copy;
    copy.insert(copy.text_, first, last);
    return insert(text_ + at, copy.text_, copy.text_ + copy.length_);
  }

  const std::int64_t newLength = length_ + count;
  if (newLength > maxCapacity<T>()) PRINT_error("System::KovaString: a text of %lld units is too long", static_cast<long long>(newLength));
  if (newLength > capacity_) {
    // Doubling keeps repeated appends from reallocating each time: with length and capacity 100,
    // inserting 10 units reserves 200. An empty string has nothing to double and gets the exact
    // new length.
    std::int64_t grown = 2 * static_cast<std::int64_t>(capacity_);
    if (grown < newLength) grown = newLength;
    if (grown > maxCapacity<T>()) grown = maxCapacity<T>();
    reserve(static_cast<int>(grown));
  }
  T* p = text_ + at;
  // Move the tail and its terminator up, last unit first.
  for (std::int64_t i = length_ - at; i >= 0; --i) p[count + i] = p[i];
  copyUnits(p, first, count);
  length_ = static_cast<int>(newLength);
  return p;
}

template <class T, class Self>
T* KovaStringCore<T, Self>::erase(T* first, T* last) {
  if (!within(first, text_, text_ + length_ + 1) || !within(last, text_, text_ + length_ + 1) || last < first)
    PRINT_error("System::KovaString: erase range outside the text");
  const int count = static_cast<int>(last - first);
  if (count == 0) return first;
  T* end = text_ + length_;
  for (T* q = last; q < end; ++q) q[-count] = *q;
  // Zeroing the freed units also sets the new terminator: erasing units 1 and 2 of "abcdef" moves
  // "def" down to give "adef" and clears units 4 and 5. The capacity stays as it was.
  for (T* q = end - count; q < end; ++q) *q = 0;
  length_ -= count;
  return first;
}

template <class T, class Self>
Self& KovaStringCore<T, Self>::append(const KovaStringCore& other) {
  insert(end(), other.begin(), other.end());
  return static_cast<Self&>(*this);
}

template <class T, class Self>
Self KovaStringCore<T, Self>::concat(const KovaStringCore& a, const KovaStringCore& b) {
  Self result(static_cast<const Self&>(a));
  result.append(b);
  return result;
}

template <class T, class Self>
const T* KovaStringCore<T, Self>::search(const T* first, const T* last, const T* patternFirst, const T* patternLast) {
  const std::int64_t n = patternLast - patternFirst;
  // An empty pattern matches at the start. The range is bounded by pointers alone, so zero units
  // inside it do not end the search.
  if (n <= 0) return first;
  for (const T* p = first; last - p >= n; ++p) {
    std::int64_t k = 0;
    while (k < n && p[k] == patternFirst[k]) ++k;
    if (k == n) return p;
  }
  return last;
}

template <class T, class Self>
T* KovaStringCore<T, Self>::resizeBuffer(T* oldBlock, int oldLength, int newLength) {
  // Works on bare unit blocks: newLength is the whole block, no terminator is added, and units
  // beyond oldLength are left unset.
  T* block = newLength > 0 ? allocUnits<T>(newLength) : nullptr;
  if (block && oldBlock) copyUnits(block, oldBlock, oldLength < newLength ? oldLength : newLength);
  if (oldBlock) MEM_free(oldBlock);
  return block;
}

KovaString KovaString::fromInt(int value) {
  char digits[16];
  return KovaString(STR_fromUnsigned(static_cast<std::uint32_t>(value), digits, 10));
}

namespace {

// Decodes n bytes of UTF-8 (followed by a terminator) into out, or only
// counts the units when out is null. Every character gives one unit.
int decodeUtf8(const unsigned char* s, int n, char16_t* out) {
  int count = 0;
  int i = 0;
  while (i < n) {
    const unsigned lead = s[i];
    char16_t unit = 0;
    if (lead < 0x80) {
      unit = static_cast<char16_t>(lead);
      i += 1;
    } else if ((lead & 0xE0) == 0xC0) {
      // A zero byte ends a short sequence, so nothing past the terminator is read.
      const unsigned b = s[i + 1];
      if (b == 0) {
        // A sequence cut short leaves unit at zero but still counts as one character.
        i += 1;
      } else {
        // The masks drop the marker bits: C3 A9 gives 0xC0 | 0x29 = 0xE9. The second byte is not
        // checked for being a continuation byte.
        unit = static_cast<char16_t>(((lead << 6) & 0x7FF) | (b & 0x3F));
        i += 2;
      }
    } else if ((lead & 0xF0) == 0xE0) {
      const unsigned b = s[i + 1];
      if (b == 0) {
        i += 1;
      } else if (s[i + 2] == 0) {
        i += 2;
      } else {
        const unsigned c = s[i + 2];
        // For example E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
        unit = static_cast<char16_t>(((lead << 12) & 0xFFFF) | ((b << 6) & 0xFFF) | (c & 0x3F));
        i += 3;
      }
    } else {
      // Stray continuation bytes and leads from 0xF0 up give a zero unit for one byte, so a
      // four-byte character becomes four zero units.
      i += 1;
    }
    if (out) out[count] = unit;
    ++count;
  }
  return count;
}

// Encodes each unit on its own into out, or only counts the bytes when out is null.
std::int64_t encodeUtf8(const char16_t* units, int n, char* out) {
  // Counted in 64 bits, since three bytes per unit can exceed an int for the longest wide text.
  std::int64_t count = 0;
  auto put = [&](unsigned byte) {
    if (out) out[count] = static_cast<char>(byte);
    ++count;
  };
  for (int i = 0; i < n; ++i) {
    const unsigned u = units[i];
    if (u < 0x80) {
      put(u);
    } else if (u < 0x800) {
      put(0xC0 | (u >> 6));
      put(0x80 | (u & 0x3F));
    } else {
      put(0xE0 | (u >> 12));
      put(0x80 | ((u >> 6) & 0x3F));
      put(0x80 | (u & 0x3F));
    }
  }
  return count;
}

}  // namespace

KovaWString KovaString::toWide() const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(c_str());
  // Both passes must see the same bytes and length, as the second one writes without a bound of
  // its own.
  KovaWString wide(decodeUtf8(bytes, length(), nullptr), u'\0');
  decodeUtf8(bytes, length(), wide.begin());
  return wide;
}

KovaString KovaWString::toUtf8() const {
  const std::int64_t count = encodeUtf8(c_str(), length(), nullptr);
  if (count > maxCapacity<char>()) PRINT_error("System::KovaString: a text of %lld units is too long", static_cast<long long>(count));
  KovaString utf8(static_cast<int>(count), '\0');
  encodeUtf8(c_str(), length(), utf8.begin());
  return utf8;
}

KovaString operator+(const KovaString& a, const KovaString& b) {
  return KovaString::concat(a, b);
}

KovaWString operator+(const KovaWString& a, const KovaWString& b) {
  return KovaWString::concat(a, b);
}

void fillPlaceholder(KovaString& text, int index, const KovaString& with) {
  char key[16] = "{";
  char number[16];
  STR_fromUnsigned(static_cast<std::uint32_t>(index), number, 10);
  int k = 1;
  for (const char* d = number; *d != 0; ++d) key[k++] = *d;
  key[k++] = '}';
  key[k] = 0;
  int from = 0;
  for (;;) {
    // Pointers are taken from text afresh on each round because the insert below may move the
    // buffer.
    const char* hit = KovaString::search(text.begin() + from, text.end(), key, key + k);
    if (hit == text.end()) break;
    const int at = static_cast<int>(hit - text.begin());
    if (at > 0 && text.begin()[at - 1] == '\\') break;
    text.erase(text.begin() + at, text.begin() + at + k);
    text.insert(text.begin() + at, with.begin(), with.end());
    // Continues behind the inserted text, so a replacement that itself contains the key is not
    // filled again. With "12" for "{0}", "a{0}b{0}" becomes "a12b{0}", and the search resumes at
    // index 3.
    from = at + with.length();
  }
}

KovaStringFormatter& KovaStringFormatter::formatArg(int value) {
  fillPlaceholder(*this, argIndex_, fromInt(value));
  // Advances even when no placeholder matched. After format("{0}:{1}", 5) the text is "5:{1}", and
  // formatArg(7) makes it "5:7".
  ++argIndex_;
  return *this;
}

KovaStringFormatter& KovaStringFormatter::format(const KovaString& text, int value) {
  KovaString::operator=(text);
  argIndex_ = 0;
  return formatArg(value);
}

// The member bodies exist only in this source file, so other files link against these
// instantiations; a further unit type needs a line here.
template class KovaStringCore<char, KovaString>;
template class KovaStringCore<char16_t, KovaWString>;

}  // namespace System
