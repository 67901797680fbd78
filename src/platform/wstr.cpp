/*
 * Copies, compares, searches, converts and formats NUL-terminated 16-bit text, and looks up texts
 * in compiled string tables held in memory. Most routines walk their input once and write straight
 * into a buffer the caller has sized. WSTR_fromAsciiTemp and WSTR_toNarrow instead hand out static
 * buffers that later calls overwrite. WSTR_sprintf parses a conversion, builds its sign or base
 * prefix and its body separately, and passes both to emitPadded for padding. STRTAB_lookup checks
 * each offset against the table size before reading through it, and depends on the current block
 * number that STRTAB_setLanguage stores in the header.
 */
#include "platform/wstr.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

char16_t g_tempBuffers[WSTR_TEMP_BUFFERS][WSTR_STATIC_BUFFER_UNITS];
// Index of the buffer the next WSTR_fromAsciiTemp call will take; it wraps from 7 to 0 and is
// changed without a lock.
int g_nextTemp = 0;
char g_narrowBuffer[WSTR_STATIC_BUFFER_UNITS];

// Output cursor of WSTR_sprintf.
struct Out {
  // Start of the caller's buffer. It stays put while count advances, so p[count] is the next unit
  // to write and count is also the length so far.
  char16_t* p;
  int count;
  // Does no bounds check: the caller of WSTR_sprintf must supply room for the whole result and its
  // terminator.
  void put(char16_t c) {
    p[count++] = c;
  }
  void repeat(char16_t c, int n) {
    for (int i = 0; i < n; ++i) put(c);
  }
};

// Writes prefix and body padded to width: blanks before (or after under
// left-justification), or zeros between prefix and body.
void emitPadded(Out& out, const char16_t* prefix, int prefixLen, const char16_t* body, int bodyLen, int width,
                bool left, bool zero) {
  int pad = width - prefixLen - bodyLen;
  // A body wider than the field is written in full; width never cuts text.
  if (pad < 0) pad = 0;
  if (!left && !zero) out.repeat(u' ', pad);
  for (int i = 0; i < prefixLen; ++i) out.put(prefix[i]);
  // Zeros go after the prefix so that a sign stays in front: -42 in width 6 has prefix "-", body
  // "42" and pad 3, giving "-00042".
  if (!left && zero) out.repeat(u'0', pad);
  for (int i = 0; i < bodyLen; ++i) out.put(body[i]);
  if (left) out.repeat(u' ', pad);
}

// Digits of value in base (8, 10 or 16), most significant first; returns the count.
int digitsOf(std::uint64_t value, unsigned base, bool upper, char16_t* buf) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // The longest case is a 64-bit value in octal, 22 digits, so 24 units are enough.
  char16_t tmp[24];
  int n = 0;
  // Testing after the first digit makes zero come out as "0" instead of an empty text.
  do {
    tmp[n++] = static_cast<char16_t>(set[value % base]);
    value /= base;
  } while (value != 0);
  for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
  return n;
}

// Gives -1 for anything else, upper-case A to F included, so WSTR_fromEscaped accepts only
// lower-case escapes.
int hexDigitLower(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads byte by byte, so the position needs no alignment. The range is not checked here; callers
// must do that first.
std::uint32_t readU32(const unsigned char* base, std::size_t at) {
  return BYTES_readLE(base + at, 4);
}

std::uint16_t readU16(const unsigned char* base, std::size_t at) {
  return static_cast<std::uint16_t>(BYTES_readLE(base + at, 2));
}

}  // namespace

int WSTR_len(const char16_t* text) {
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

int WSTR_cmp(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    int d = static_cast<int>(*a) - static_cast<int>(*b);
    // Equal units that are both zero mean both texts ended together, and d is then 0. A shorter
    // text compares lower because its terminator is the smallest unit.
    if (d != 0 || *a == 0) return d;
  }
}

int WSTR_ncmp(const char16_t* a, const char16_t* b, int n) {
  for (int i = 0; i < n; ++i) {
    int d = static_cast<int>(a[i]) - static_cast<int>(b[i]);
    if (d != 0 || a[i] == 0) return d;
  }
  // Reached when n units matched, and also when n is zero or negative.
  return 0;
}

int WSTR_copy(char16_t* dst, const char16_t* src) {
  int n = 0;
  while ((dst[n] = src[n]) != 0) ++n;
  return n;
}

char16_t* WSTR_copyN(char16_t* dst, const char16_t* src, int n) {
  int i = 0;
  for (; i < n && src[i] != 0; ++i) dst[i] = src[i];
  // Taken also when src has exactly n units: its terminator is then neither copied nor added.
  if (i == n) return dst + n;
  for (; i < n; ++i) dst[i] = 0;
  return nullptr;
}

const char16_t* WSTR_ncopy(char16_t* dst, const char16_t* src, int n) {
  int i = 0;
  for (; i < n && src[i] != 0; ++i) dst[i] = src[i];
  dst[i] = 0;
  // The returned position lets a caller continue where the copy stopped: with "abcdef" and n = 4
  // it points at "ef".
  return src + i;
}

// The terminator is not part of the search, so looking for unit 0 gives WSTR_NOT_FOUND.
int WSTR_indexOfChar(const char16_t* text, char16_t unit) {
  for (int i = 0; text[i] != 0; ++i)
    if (text[i] == unit) return i;
  return WSTR_NOT_FOUND;
}

int WSTR_find(const char16_t* text, const char16_t* pattern) {
  for (int i = 0;; ++i) {
    int k = 0;
    while (pattern[k] != 0 && text[i + k] == pattern[k]) ++k;
    // Tested before the end of the text, so an empty pattern is found at index 0, even in an empty
    // text. The inner loop cannot pass the text's terminator, because a non-zero pattern unit
    // never equals it.
    if (pattern[k] == 0) return i;
    if (text[i] == 0) return WSTR_NOT_FOUND;
  }
}

int WSTR_fromAscii(char16_t* dst, const char* text) {
  int n = 0;
  // The cast through unsigned char keeps bytes from 0x80 up in the range 128 to 255; a signed char
  // would widen 0xE9 to 0xFFE9.
  for (; text[n] != 0; ++n) dst[n] = static_cast<unsigned char>(text[n]);
  dst[n] = 0;
  return n;
}

int WSTR_widenN(const char* text, char16_t* dst, int n) {
  int i = 0;
  for (; i < n && text[i] != 0; ++i) dst[i] = static_cast<unsigned char>(text[i]);
  dst[i] = 0;
  return i;
}

const char16_t* WSTR_fromAsciiTemp(const char* text) {
  char16_t* buf = g_tempBuffers[g_nextTemp];
  g_nextTemp = (g_nextTemp + 1) % WSTR_TEMP_BUFFERS;
  // The limit is one less than the buffer size, which leaves the last unit for the terminator.
  WSTR_widenN(text, buf, WSTR_STATIC_BUFFER_UNITS - 1);
  return buf;
}

const char* WSTR_toNarrow(const char16_t* text) {
  return WSTR_toNarrowN(text, g_narrowBuffer, WSTR_STATIC_BUFFER_UNITS - 1);
}

char* WSTR_toNarrowN(const char16_t* src, char* dst, int n) {
  int i = 0;
  for (; i < n && src[i] != 0; ++i) dst[i] = static_cast<char>(src[i] & 0xFF);
  dst[i] = 0;
  return dst;
}

int WSTR_substitute(char16_t* out, const char16_t* templ, const char16_t* first, const char16_t* second) {
  int n = 0;
  for (const char16_t* t = templ; *t != 0;) {
    // Reading t[1] is valid because t[0] is "%" and so not the terminator; a "%" at the very end
    // meets the terminator there and is copied as it is.
    if (t[0] == u'%' && ((t[1] == u'1' && first) || (t[1] == u'2' && second))) {
      // Inserted text is not scanned again: template "a%1b" with first set to "%2" gives "a%2b",
      // whatever second is.
      for (const char16_t* s = t[1] == u'1' ? first : second; *s != 0; ++s) out[n++] = *s;
      t += 2;
    } else {
      out[n++] = *t++;
    }
  }
  out[n] = 0;
  return n;
}

int WSTR_substitute1(char16_t* out, const char16_t* templ, const char16_t* first) {
  // The null second text makes a "%2" in the template stay as written.
  return WSTR_substitute(out, templ, first, nullptr);
}

int WSTR_sprintf(char16_t* out, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  Out o{out, 0};
  static const char16_t kNull[] = u"(null)";
  const char16_t* f = format;
  while (*f != 0) {
    if (*f != u'%') {
      o.put(*f++);
      continue;
    }
    ++f;
    bool blank = false, alt = false, plus = false, left = false, zero = false;
    for (;; ++f) {
      if (*f == u' ') blank = true;
      else if (*f == u'#') alt = true;
      else if (*f == u'+') plus = true;
      else if (*f == u'-') left = true;
      else if (*f == u'0') zero = true;
      else break;
    }
    int width = 0;
    if (*f == u'*') {
      width = va_arg(args, int);
      if (width < 0) {
        left = true;
        // A negative width means left-justify in its absolute value. The lowest int has no
        // positive counterpart, so it becomes the largest int instead of overflowing.
        width = width == -2147483647 - 1 ? 2147483647 : -width;
      }
      ++f;
    } else {
      while (*f >= u'0' && *f <= u'9') {
        // Digits past the cap are read but dropped. The largest value that can still grow,
        // 99999999, becomes at most 999999999, which fits an int.
        if (width < 100000000) width = width * 10 + (*f - u'0');
        ++f;
      }
    }
    // Used by "%f" only; other conversions parse a precision and ignore it.
    int precision = 6;
    if (*f == u'.') {
      ++f;
      if (*f == u'*') {
        int p = va_arg(args, int);
        // A negative "*" precision counts as none given and leaves the default of 6, whereas a
        // bare "." means 0.
        if (p >= 0) precision = p;
        ++f;
      } else {
        precision = 0;
        while (*f >= u'0' && *f <= u'9') {
          if (precision < 100000000) precision = precision * 10 + (*f - u'0');
          ++f;
        }
      }
    }
    if (left) zero = false;
    char16_t conv = *f;
    // The format ended inside a conversion: the unfinished part prints nothing.
    if (conv == 0) break;
    ++f;

    char16_t prefix[2];
    int prefixLen = 0;
    char16_t digits[24];
    switch (conv) {
      case u'd':
      case u'i': {
        int v = va_arg(args, int);
        // Widened to 64 bits before negating, since the magnitude of the lowest int, 2147483648,
        // does not fit an int.
        std::uint64_t mag = v < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(v)) : static_cast<std::uint64_t>(v);
        if (v < 0) prefix[prefixLen++] = u'-';
        else if (plus) prefix[prefixLen++] = u'+';
        else if (blank) prefix[prefixLen++] = u' ';
        int n = digitsOf(mag, 10, false, digits);
        emitPadded(o, prefix, prefixLen, digits, n, width, left, zero);
        break;
      }
      case u'u':
      case u'o':
      case u'x':
      case u'X': {
        unsigned v = va_arg(args, unsigned);
        unsigned base = conv == u'u' ? 10 : conv == u'o' ? 8 : 16;
        if (alt && base == 8) prefix[prefixLen++] = u'0';
        if (alt && base == 16) {
          prefix[prefixLen++] = u'0';
          prefix[prefixLen++] = u'x';
        }
        int n = digitsOf(v, base, conv == u'X', digits);
        emitPadded(o, prefix, prefixLen, digits, n, width, left, zero);
        break;
      }
      case u'p':
      case u'P': {
        // At least 8 digits; an address above 4 GB shows all of its digits.
        auto v = reinterpret_cast<std::uintptr_t>(va_arg(args, void*));
        // Digits start at index 8 so that leading zeros can be put in front without moving them;
        // the 16 units left hold a full 64-bit address. For 0x1234, n is 4 and lead is 4, so zeros
        // fill indexes 4 to 7 and printing starts at index 4.
        int n = digitsOf(v, 16, conv == u'P', digits + 8);
        int lead = n < 8 ? 8 - n : 0;
        for (int i = 0; i < lead; ++i) digits[8 - lead + i] = u'0';
        emitPadded(o, prefix, 0, digits + 8 - lead, n + lead, width, left, zero);
        break;
      }
      case u'c': {
        char16_t c = static_cast<char16_t>(va_arg(args, int));
        emitPadded(o, prefix, 0, &c, 1, width, left, zero);
        break;
      }
      case u'C': {
        char16_t c = static_cast<unsigned char>(va_arg(args, int));
        emitPadded(o, prefix, 0, &c, 1, width, left, zero);
        break;
      }
      case u's': {
        const char16_t* s = va_arg(args, const char16_t*);
        if (!s) s = kNull;
        emitPadded(o, prefix, 0, s, WSTR_len(s), width, left, zero);
        break;
      }
      case u'S': {
        const char* s = va_arg(args, const char*);
        if (!s) {
          emitPadded(o, prefix, 0, kNull, 6, width, left, zero);
          break;
        }
        std::u16string wide;
        for (; *s != 0; ++s) wide.push_back(static_cast<unsigned char>(*s));
        emitPadded(o, prefix, 0, wide.data(), static_cast<int>(wide.size()), width, left, zero);
        break;
      }
      case u'f': {
        double v = va_arg(args, double);
        // The first call only measures. The text is then built in a string of that size, because a
        // large value or precision can need hundreds of characters.
        int need = std::snprintf(nullptr, 0, "%.*f", precision, v);
        if (need < 0) break;
        std::string text(static_cast<std::size_t>(need) + 1, '\0');
        std::snprintf(text.data(), text.size(), "%.*f", precision, v);
        const char* body = text.c_str();
        // The sign moves from the body to the prefix so that zero padding lands behind it: -3.5
        // under "%08.2f" becomes "-0003.50".
        if (*body == '-') {
          prefix[prefixLen++] = u'-';
          ++body;
        } else if (plus) {
          prefix[prefixLen++] = u'+';
        } else if (blank) {
          prefix[prefixLen++] = u' ';
        }
        std::u16string wide(body, body + std::char_traits<char>::length(body));
        emitPadded(o, prefix, prefixLen, wide.data(), static_cast<int>(wide.size()), width, left, zero);
        break;
      }
      case u'n': {
        int* count = va_arg(args, int*);
        // Stores the units written so far, not the final length, and prints nothing.
        if (count) *count = o.count;
        break;
      }
      default:
        // An unknown conversion prints its own letter without taking an argument; "%%" gets its
        // single "%" this way.
        o.put(conv);
        break;
    }
  }
  va_end(args);
  out[o.count] = 0;
  return o.count;
}

int WSTR_fromEscaped(char16_t* dst, const char* text) {
  int n = 0;
  const char* t = text;
  while (*t != 0) {
    if (t[0] == '\\' && t[1] == 'x') {
      // Each digit is checked before the next is read, so a short escape at
      // the end of the text never reads past its terminator.
      int value = 0;
      int k = 0;
      for (; k < 4; ++k) {
        int d = hexDigitLower(t[2 + k]);
        if (d < 0) break;
        value = value * 16 + d;
      }
      if (k == 4) {
        dst[n++] = static_cast<char16_t>(value);
        // Skips the backslash, the "x" and four digits. With fewer than four valid digits the
        // backslash is copied as plain text and scanning resumes at the "x".
        t += 6;
        continue;
      }
    }
    dst[n++] = static_cast<unsigned char>(*t++);
  }
  dst[n] = 0;
  return n;
}

int WSTR_hexEscape(char* out, const char16_t* text) {
  static const char kHex[] = "0123456789abcdef";
  int n = 0;
  for (const char16_t* t = text; *t != 0; ++t) {
    char16_t u = *t;
    // A backslash before "x" is escaped too, or WSTR_fromEscaped could take plain text for an
    // escape: the pair becomes "\x005c" followed by "x", which reads back as the same two units.
    if (u > 255 || (u == u'\\' && t[1] == u'x')) {
      out[n++] = '\\';
      out[n++] = 'x';
      out[n++] = kHex[(u >> 12) & 0xF];
      out[n++] = kHex[(u >> 8) & 0xF];
      out[n++] = kHex[(u >> 4) & 0xF];
      out[n++] = kHex[u & 0xF];
    } else {
      out[n++] = static_cast<char>(u);
    }
  }
  out[n] = 0;
  return n;
}

const char16_t* STRTAB_lookup(const void* table, std::size_t size, int id) {
  if (!table || size < STRTAB_HEADER_SIZE) return nullptr;
  const auto* base = static_cast<const unsigned char*>(table);
  // Offsets are 32-bit; sums are done in 64 bits so nothing wraps.
  const std::uint64_t limit = size;

  // Without the sorted-ids flag the id is itself the index into the block's strings.
  std::int64_t index = id;
  if (readU32(base, 8) & STRTAB_SORTED_IDS) {
    std::uint64_t list = readU32(base, 4);
    if (list + 16 > limit) return nullptr;
    std::uint64_t count = readU32(base, static_cast<std::size_t>(list + 8));
    // Dividing the space that is left bounds the entry count: with size 100 and the list at 40, at
    // most (100 - 40 - 16) / 4 = 11 entries fit. The check above keeps the subtraction from
    // wrapping.
    if (count > (limit - list - 16) / 4) return nullptr;
    index = -1;
    // List ids are 16 bits wide, so an id outside that range cannot match and index stays -1.
    if (id >= 0 && id <= 0xFFFF) {
      // Binary search over the half-open range lo to hi; it relies on the list being sorted by id.
      std::uint64_t lo = 0, hi = count;
      while (lo < hi) {
        std::uint64_t mid = lo + (hi - lo) / 2;
        auto at = static_cast<std::size_t>(list + 16 + mid * 4);
        int entryId = readU16(base, at);
        if (entryId == id) {
          index = readU16(base, at + 2);
          break;
        }
        if (entryId < id) lo = mid + 1;
        else hi = mid;
      }
    }
  }
  if (index < 0) return nullptr;

  std::uint64_t blocks = readU16(base, 12);
  std::uint64_t current = readU16(base, 14);
  // The current block must exist and the whole array of block offsets must lie in the table before
  // one is read.
  if (current >= blocks || 16 + blocks * 4 > limit) return nullptr;
  std::uint64_t block = readU32(base, static_cast<std::size_t>(16 + current * 4));
  if (block + 16 > limit) return nullptr;
  std::uint64_t strings = readU32(base, static_cast<std::size_t>(block + 12));
  if (strings > (limit - block - 16) / 4 || static_cast<std::uint64_t>(index) >= strings) return nullptr;
  // Each string offset takes 4 bytes after the block's 16-byte header: for a block at 64, index 2
  // is at 64 + 16 + 8 = 88.
  std::uint64_t slot = block + 16 + static_cast<std::uint64_t>(index) * 4;
  std::uint64_t text = block + readU32(base, static_cast<std::size_t>(slot));
  // The evenness test is on the final address, not the offset, because the caller reads the text
  // there as 16-bit units.
  if (text >= limit || (reinterpret_cast<std::uintptr_t>(base + text) & 1) != 0) return nullptr;
  // The text and its terminator must lie inside the table.
  for (std::uint64_t at = text; at + 2 <= limit; at += 2)
    if (readU16(base, static_cast<std::size_t>(at)) == 0)
      return reinterpret_cast<const char16_t*>(base + text);
  return nullptr;
}

void* STRTAB_setLanguage(void* table, std::size_t size, void* fallback, int block) {
  if (fallback) return fallback;
  if (!table || size < STRTAB_HEADER_SIZE) return nullptr;
  // Stores only the low 16 bits and does not compare them with the block count; STRTAB_lookup
  // gives null while the stored number is not below that count.
  BYTES_writeLE(static_cast<unsigned char*>(table) + 14, static_cast<std::uint32_t>(block), 2);
  return table;
}

char* STR_fromUnsigned(std::uint32_t value, char* buffer, int base) {
  if (base < 2 || base > 36) {
    buffer[0] = 0;
    return buffer;
  }
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  char* p = buffer;
  if (base == 10 && (value & 0x80000000u) != 0) {
    *p++ = '-';
    // Unsigned negation gives the magnitude without overflow: 0xFFFFFFFF becomes 1 and prints
    // "-1", while 0x80000000 stays itself and prints "-2147483648".
    value = 0u - value;
  }
  // Base 2 needs the most room, 32 digits. They are produced lowest first and then copied out in
  // reverse.
  char tmp[33];
  int n = 0;
  do {
    tmp[n++] = kDigits[value % static_cast<unsigned>(base)];
    value /= static_cast<unsigned>(base);
  } while (value != 0);
  while (n > 0) *p++ = tmp[--n];
  *p = 0;
  return buffer;
}

// Returns a pointer into path, not a copy: "a/b.txt" gives "b.txt", a path ending in a separator
// gives an empty text, and one without separators comes back whole.
const char* STR_pathTail(const char* path) {
  const char* tail = path;
  for (const char* p = path; *p != 0; ++p)
    if (*p == '/' || *p == ':' || *p == '\\') tail = p + 1;
  return tail;
}

