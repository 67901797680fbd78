/*
 * Edits and reads text records of NAME=value fields, one to a line, inside buffers the caller
 * owns. The writers compose a field in a fixed work buffer and hand it to TAGFIELD_put, which
 * replaces the field of that name or adds a new one. For reading, TAGFIELD_find returns a pointer
 * to the value within the record, and the getters decode from there up to the end of the line,
 * most of them taking a fallback for a null value. The separator is shared by the whole program
 * and should be set before records are built, since TAGFIELD_put consults it at each write.
 */
#include "online/lobby/tagfield.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "online/lobby/lobby_constants.h"

namespace {

char g_separator = '\n';

using Byte = unsigned char;

Byte at(const char* p) { return static_cast<Byte>(*p); }
// Any byte below 0x20 (the NUL too) ends a line.
bool endsLine(const char* p) { return at(p) < 0x20; }
Byte fold(Byte c) { return c >= 'a' && c <= 'z' ? static_cast<Byte>(c - 32) : c; }

// Work buffer sizes of the writers.
constexpr int SMALL_WORK = 288;
constexpr int STRING_WORK = 2560;
// Hex takes two characters a byte. With a four-letter name, 4351 usable characters less the name,
// '=' and '$' leave 4345, enough for 2172 bytes.
constexpr int HEX_WORK = 4352;

// A field being composed in a writer's work buffer; overflows are remembered
// and refuse the write.
template <int N>
struct Composer {
  char text[N];
  int length = 0;
  bool overflow = false;

  explicit Composer(const char* name) {
    append(name ? name : "");
    add('=');
  }
  void add(char c) {
    // One place stays reserved for the NUL, so text is terminated even after an overflow.
    if (length + 1 >= N) {
      overflow = true;
      return;
    }
    text[length++] = c;
    text[length] = '\0';
  }
  void append(const char* s) {
    while (*s) add(*s++);
  }
  void hexByte(Byte b) {
    static const char digits[] = "0123456789abcdef";
    add(digits[b >> 4]);
    add(digits[b & 15]);
  }
  // A field that did not fit is refused as a whole, so a cut value never reaches the record.
  int put(char* record, int capacity) { return overflow ? -1 : TAGFIELD_put(record, capacity, text); }
};

// Name classes of the writer's compare: letters (folded) and digits and '_'
// are themselves, '=' and ':' end the name, other bytes have no class.
constexpr int END_OF_NAME = -1;
constexpr int NO_CLASS = 0;
int nameClass(Byte c) {
  if (c == '=' || c == ':') return END_OF_NAME;
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_') return c;
  if (c >= 'a' && c <= 'z') return c - 32;
  return NO_CLASS;
}

// Whether two fields carry the same name under the writer's classes. A field
// whose line ends before its '=' has no name to match.
bool sameName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (endsLine(a) || endsLine(b)) return false;
    // Bytes without a class compare equal to one another, so A-B and A.B are one name here, while
    // TAGFIELD_find and TAGFIELD_delete tell them apart.
    int x = nameClass(at(a)), y = nameClass(at(b));
    // Both names must end at the same place, which keeps AB from matching ABC. '=' and ':' count
    // as the same ending.
    if (x == END_OF_NAME || y == END_OF_NAME) return x == y;
    if (x != y) return false;
  }
}

int lineLength(const char* p) {
  int n = 0;
  while (!endsLine(p + n)) ++n;
  return n;
}

int hexDigit(Byte c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Any other character counts as 0.
int looseHex(Byte c) {
  int d = hexDigit(c);
  return d < 0 ? 0 : d;
}

// Walks an escaped value, one unescaped byte at a time. A quoted value
// (beginning with '"' or '\'') ends at the same quote; every value ends at the
// end of its line. With a delimiter, an unescaped delimiter byte ends an item.
class Unescaper {
 public:
  Unescaper(const char* value, int delimiter) : p_(value), delimiter_(delimiter) {
    if (at(p_) == '"' || at(p_) == '\'') quote_ = *p_++;
  }
  // Next byte of the current item: 1 a byte, 0 the item ended at a
  // delimiter (more follow), -1 the value ended.
  int next(char* out) {
    if (done_) return -1;
    // Tested on the raw byte before escapes are decoded, so a quote written as %22 is data and
    // does not close the value.
    if (endsLine(p_) || (quote_ && *p_ == quote_)) {
      done_ = true;
      return -1;
    }
    // Applies inside quotes too. A delimiter that belongs to an item has to be written as an
    // escape.
    if (delimiter_ >= 0 && at(p_) == delimiter_) {
      ++p_;
      return 0;
    }
    if (*p_ == '%') {
      if (p_[1] == '%') {
        *out = '%';
        p_ += 2;
        return 1;
      }
      // Both characters after the '%' must lie on this line; otherwise the '%' stands for itself.
      // %41 gives 4 << 4 | 1 = 0x41, the letter A.
      if (at(p_ + 1) >= 0x20 && at(p_ + 2) >= 0x20) {
        *out = static_cast<char>(looseHex(at(p_ + 1)) << 4 | looseHex(at(p_ + 2)));
        p_ += 3;
        return 1;
      }
    }
    *out = *p_++;
    return 1;
  }

 private:
  const char* p_;
  int delimiter_;
  char quote_ = 0;
  bool done_ = false;
};

// Copies (or measures) item `index` of a value; -2 when the value has fewer items.
int unescapeItem(const char* value, char* dst, int capacity, int index, int delimiter) {
  Unescaper u(value, delimiter);
  char c;
  for (int item = 0; item < index; ++item) {
    int r;
    while ((r = u.next(&c)) == 1) {
    }
    // The value ended before the wanted item began. An item that exists but is empty returns 0
    // instead.
    if (r < 0) return -2;
  }
  int count = 0;
  // Runs to the end of the item even when dst is full. With a null dst the full length is counted,
  // otherwise the result is the number of bytes stored.
  while (u.next(&c) == 1) {
    if (!dst) {
      ++count;
    } else if (count < capacity - 1) {
      dst[count++] = c;
    }
  }
  if (dst) dst[count] = '\0';
  return count;
}

int copyDefault(const char* fallback, char* dst, int capacity) {
  if (!fallback) return -1;
  if (!dst) return static_cast<int>(std::strlen(fallback));
  return TAGFIELD_copy(dst, capacity, fallback);
}

// Seconds since 1970 of a calendar date and time (UTC), when it exists.
bool secondsOf(int year, int month, int day, int hour, int minute, int second, std::uint32_t* out) {
  if (year < 1970 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 61)
    return false;
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int monthDays = days[month - 1] + (month == 2 && leap ? 1 : 0);
  // A leap second never is a calendar second of the clock: no such time.
  if (day > monthDays || second > 59) return false;
  // Whole years, then whole months, then days. 2000-03-01 is 10957 + 31 + 29 = 11017 days, and
  // times 86400 that gives 951868800 seconds.
  std::uint64_t d = 0;
  for (int y = 1970; y < year; ++y) d += ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0) ? 366 : 365;
  for (int m = 1; m < month; ++m) d += days[m - 1] + (m == 2 && leap ? 1 : 0);
  d += static_cast<std::uint64_t>(day - 1);
  std::uint64_t t = d * 86400 + static_cast<std::uint64_t>(hour * 3600 + minute * 60 + second);
  if (t > 0xFFFFFFFFu) return false;
  *out = static_cast<std::uint32_t>(t);
  return true;
}

// Reads 1 to maxDigits decimal digits.
bool readDecimal(const char*& p, int maxDigits, int* out) {
  int v = 0, n = 0;
  // The digit limit keeps v from overflowing and leaves further digits for the caller's next step.
  // p stays advanced past what was read.
  while (n < maxDigits && at(p) >= '0' && at(p) <= '9') {
    v = v * 10 + (*p++ - '0');
    ++n;
  }
  *out = v;
  return n > 0;
}

}  // namespace

char TAGFIELD_separator() { return g_separator; }
void TAGFIELD_setSeparator(char separator) { g_separator = separator; }

// Looks for each '=' or ':' and compares the bytes before it with the name, ignoring ASCII case.
// The result points into the record, so a later put or delete can move what it points at.
const char* TAGFIELD_find(const char* record, const char* name) {
  if (!record || !name || !*record || !*name) return nullptr;
  int n = static_cast<int>(std::strlen(name));
  for (const char* p = record; *p; ++p) {
    if (*p != '=' && *p != ':') continue;
    bool blankBefore = p == record || at(p - 1) <= 0x20;
    if (endsLine(p + 1) && blankBefore) return nullptr;  // a bare separator ends the search
    if (p - record < n) continue;
    const char* start = p - n;
    bool match = true;
    for (int i = 0; i < n && match; ++i) match = fold(at(start + i)) == fold(static_cast<Byte>(name[i]));
    // The name must start the record or follow a blank or control byte; this keeps NAME from
    // matching inside USERNAME=.
    if (!match || (start != record && at(start - 1) > 0x20)) continue;
    const char* value = p + 1;
    if (*value == ' ') ++value;
    return value;
  }
  return nullptr;
}

// Writes one field, up to the end of its line. Returns its length, 0 when the record already holds
// exactly this field, or -1 when it is refused, with the record left as it was.
int TAGFIELD_put(char* record, int capacity, const char* field) {
  if (!record || !field || at(field) <= 0x20 || capacity <= 0) return -1;
  int length = lineLength(field);
  int used = static_cast<int>(strnlen(record, static_cast<std::size_t>(capacity)));
  if (used >= capacity) return -1;  // not a terminated record
  int at0 = used, region = 0;       // where the field goes and what it replaces
  bool found = false;
  // A field beginning with '~' skips the search and is appended, even if the same name is already
  // there.
  if (*field != '~') {
    for (int p = 0; p < used;) {
      while (p < used && at(record + p) <= 0x20) ++p;
      if (p >= used) break;
      int end = p + lineLength(record + p);
      // The new field goes in front of the mark and replaces nothing. Fields behind the mark are
      // not compared.
      if (record[p] == '=' || record[p] == ':') {  // the insertion mark
        at0 = p;
        found = true;
        break;
      }
      if (sameName(record + p, field)) {
        at0 = p;
        // The old field goes together with its separator, when it has one.
        region = end - p + (end < used ? 1 : 0);
        found = true;
        break;
      }
      p = end;
    }
  }
  // Appending after a last field that has no separator gives it one first.
  int lead = 0;
  if (!found && used > 0 && at(record + used - 1) >= 0x20 && record[used - 1] != g_separator) lead = 1;
  int need = length + 1 + lead;
  // Only growth needs room. Replacing A=1 by A=100 in "A=1\nB=2\n" has region 4 and need 6, so two
  // free bytes beyond the NUL are enough.
  if (need > region && capacity - (used + 1) < need - region) return -1;
  if (need == region && std::memcmp(record + at0, field, static_cast<std::size_t>(length)) == 0 &&
      record[at0 + length] == g_separator)
    return 0;
  if (lead) {
    record[used] = g_separator;
    record[used + 1] = '\0';
    ++used;
    ++at0;
  }
  int tail = used - (at0 + region);  // bytes after the replaced region, NUL excluded
  // The tail moves before the field is copied, since a longer field would overwrite its start. The
  // extra byte is the NUL.
  std::memmove(record + at0 + length + 1, record + at0 + region, static_cast<std::size_t>(tail) + 1);
  std::memcpy(record + at0, field, static_cast<std::size_t>(length));
  // With a separator other than a newline the last field stays without one, and the next append
  // supplies it through lead.
  record[at0 + length] = (tail == 0 && g_separator != '\n') ? '\0' : g_separator;
  return length;
}

// Removes the first field with this name and returns 0, or -1 when there is none.
int TAGFIELD_delete(char* record, const char* name) {
  if (!record || !name || !*name) return -1;
  int n = static_cast<int>(std::strlen(name));
  int used = static_cast<int>(std::strlen(record));
  for (int p = 0; p < used;) {
    while (p < used && at(record + p) <= 0x20) ++p;
    if (p >= used) break;
    int end = p + lineLength(record + p);
    // Checking the length first keeps the comparison below inside this line.
    bool match = end - p > n && (record[p + n] == '=' || record[p + n] == ':');
    for (int i = 0; i < n && match; ++i) match = fold(at(record + p + i)) == fold(static_cast<Byte>(name[i]));
    if (match) {
      while (end < used && endsLine(record + end)) ++end;  // its separator(s)
      std::memmove(record + p, record + end, static_cast<std::size_t>(used - end) + 1);
      return 0;
    }
    p = end;
  }
  return -1;
}

int TAGFIELD_copy(char* dst, int capacity, const char* src) {
  if (!dst || capacity <= 0) return 0;
  int n = 0;
  if (src)
    while (n < capacity - 1 && src[n]) dst[n] = src[n], ++n;
  dst[n] = '\0';
  return n;
}

// Puts the fields one by one and stops at a bare '=' or ':'. The result counts fields actually
// written; unchanged and refused ones do not count, and a refusal does not stop the rest.
int TAGFIELD_merge(char* record, int capacity, const char* fields) {
  if (!record || !fields) return 0;
  int changed = 0;
  for (const char* p = fields; *p;) {
    while (*p && at(p) <= 0x20) ++p;
    if (!*p || *p == '=' || *p == ':') break;
    if (TAGFIELD_put(record, capacity, p) > 0) ++changed;
    p += lineLength(p);
  }
  return changed;
}

int TAGFIELD_setInt(char* record, int capacity, const char* name, std::int32_t value) {
  Composer<SMALL_WORK> c(name);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
  c.append(digits);
  return c.put(record, capacity);
}

// Writes one letter per set bit: '@' for bit 0, A to Z for bits 1 to 26, 0 to 3 for bits 27 to 30.
// 0x08000005 becomes @B0. Bit 31 has no letter and is left out.
int TAGFIELD_setFlags(char* record, int capacity, const char* name, std::uint32_t flags) {
  static const char letters[] = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  Composer<SMALL_WORK> c(name);
  for (int bit = 0; bit < 31; ++bit)
    if (flags & (1u << bit)) c.add(letters[bit]);
  return c.put(record, capacity);
}

int TAGFIELD_setAddress(char* record, int capacity, const char* name, std::uint32_t address) {
  Composer<SMALL_WORK> c(name);
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                address & 0xFF);
  c.append(text);
  return c.put(record, capacity);
}

// Writes the bytes from the highest down and leaves out blanks and control bytes, so 0x20204142 is
// written as AB.
int TAGFIELD_setCode(char* record, int capacity, const char* name, std::uint32_t code) {
  Composer<SMALL_WORK> c(name);
  for (int shift = 24; shift >= 0; shift -= 8) {
    Byte b = static_cast<Byte>(code >> shift);
    if (b > 0x20 && b < 0x80) c.add(static_cast<char>(b));
  }
  return c.put(record, capacity);
}

// A null text removes the field, whereas an empty text stores an empty value.
int TAGFIELD_setString(char* record, int capacity, const char* name, const char* text) {
  if (!text) {
    if (record && name) TAGFIELD_delete(record, name);
    return 0;
  }
  Composer<STRING_WORK> c(name);
  bool quoted = std::strchr(text, ' ') != nullptr;
  if (quoted) c.add('"');
  for (const char* p = text; *p; ++p) {
    Byte b = at(p);
    // A raw '=' or ':' in a value could look like the end of a name to TAGFIELD_find, and a
    // control byte would end the line. The text a b=c is stored as "a b%3dc", quotes included.
    if (b < 0x20 || b >= 0x7F || b == '"' || b == '%' || b == ':' || b == '=') {
      c.add('%');
      c.hexByte(b);
    } else {
      c.add(*p);
    }
  }
  if (quoted) c.add('"');
  return c.put(record, capacity);
}

int TAGFIELD_setHex(char* record, int capacity, const char* name, const void* bytes, int count) {
  Composer<HEX_WORK> c(name);
  c.add('$');
  const auto* b = static_cast<const Byte*>(bytes);
  for (int i = 0; b && i < count; ++i) c.hexByte(b[i]);
  return c.put(record, capacity);
}

// Chains the bytes: the previous output is mixed into the next character, the sum is rotated left
// by three and combined with the next key byte. Key K and text AB give 0x41 -> 0x0A -> 0x41, then
// 0x03 -> 0x18 -> 0x53, written as $4153.
int TAGFIELD_setMasked(char* record, int capacity, const char* name, const char* key, const char* text) {
  if (!key || !*key) key = LOBBY_DEFAULT_MASK_KEY;
  std::size_t keyLength = std::strlen(key);
  Composer<HEX_WORK> c(name);
  c.add('$');
  Byte m = 0;
  std::size_t k = 0;
  for (const char* p = text ? text : ""; *p; ++p) {
    Byte x = static_cast<Byte>(m ^ at(p));
    x = static_cast<Byte>(x << 3 | x >> 5);
    m = static_cast<Byte>(x ^ static_cast<Byte>(key[k]));
    k = (k + 1) % keyLength;
    c.hexByte(m);
  }
  return c.put(record, capacity);
}

// The fallback serves a null value only; text without digits gives 0. Counting in unsigned lets
// large numbers wrap and lets -2147483648 come out exactly.
std::int32_t TAGFIELD_getInt(const char* value, std::int32_t fallback) {
  if (!value) return fallback;
  bool negative = false;
  if (*value == '+' || *value == '-') negative = *value++ == '-';
  std::uint32_t v = 0;
  while (at(value) >= '0' && at(value) <= '9') v = v * 10 + static_cast<std::uint32_t>(*value++ - '0');
  return static_cast<std::int32_t>(negative ? 0u - v : v);
}

// Inverse of TAGFIELD_setFlags that also takes lower case and stops at the first other character.
// @B0 sets bits 0, 2 and 27.
std::uint32_t TAGFIELD_getFlags(const char* value, std::uint32_t fallback) {
  if (!value) return fallback;
  std::uint32_t flags = 0;
  for (;; ++value) {
    Byte c = at(value);
    if (c >= '@' && c <= 'Z')
      flags |= 1u << (c - '@');
    else if (c >= '`' && c <= 'z')
      flags |= 1u << (c - '`');
    else if (c >= '0' && c <= '3')
      flags |= 1u << (27 + c - '0');
    else
      return flags;
  }
}

// A dot shifts the finished parts up, and digits work on the low byte alone, so an oversized part
// wraps without touching its neighbours: 300 becomes 44.
std::uint32_t TAGFIELD_getAddress(const char* value, std::uint32_t fallback) {
  if (!value) return fallback;
  std::uint32_t a = 0;
  for (;; ++value) {
    if (*value == '.')
      a <<= 8;
    else if (at(value) >= '0' && at(value) <= '9')
      a = (a & ~0xFFu) | (((a & 0xFF) * 10 + static_cast<std::uint32_t>(*value - '0')) & 0xFF);
    else
      return a;
  }
}

// Up to four characters push the initial blanks out from the top, so AB gives 0x20204142.
std::uint32_t TAGFIELD_getCode(const char* value, std::uint32_t fallback) {
  auto plain = [](Byte c) { return c > 0x20 && c < 0x7F; };
  if (!value || !plain(at(value))) return fallback;
  std::uint32_t code = 0x20202020;
  for (int i = 0; i < 4 && plain(at(value + i)); ++i) code = code << 8 | at(value + i);
  return code;
}

// Accepts hex seconds after '$', decimal seconds, or a date and time such as 2000-03-01 00:00:00.
// A null value returns the fallback as it is; a zero or unreadable one returns it only when it is
// not 0, and otherwise the current time.
std::uint32_t TAGFIELD_getTime(const char* value, std::uint32_t fallback) {
  if (!value) return fallback;
  const char* p = value;
  if (*p == '$') {
    std::uint32_t v = 0;
    for (++p; hexDigit(at(p)) >= 0; ++p) v = v << 4 | static_cast<std::uint32_t>(hexDigit(at(p)));
    if (v) return v;
  } else {
    const char* q = p;
    std::uint32_t v = 0;
    while (at(q) >= '0' && at(q) <= '9') v = v * 10 + static_cast<std::uint32_t>(*q++ - '0');
    // Digits count as seconds only when a blank or the line end follows. Otherwise they may be the
    // year, and the date is read again from p.
    if (q != p && at(q) < '!') {
      if (v) return v;
    } else {
      int year, month, day, hour, minute, second;
      std::uint32_t t;
      auto dateSep = [](const char*& s) { return (*s == '.' || *s == '-') ? (++s, true) : false; };
      auto timeSep = [](const char*& s) { return *s == ':' ? (++s, true) : false; };
      auto blank = [](const char*& s) {
        if (*s == ' ') ++s;
        return true;
      };
      if (readDecimal(p, 4, &year) && dateSep(p) && readDecimal(p, 2, &month) && dateSep(p) &&
          readDecimal(p, 2, &day) && blank(p) && readDecimal(p, 2, &hour) && timeSep(p) &&
          readDecimal(p, 2, &minute) && timeSep(p) && readDecimal(p, 2, &second) &&
          secondsOf(year, month, day, hour, minute, second, &t))
        return t;
    }
  }
  return fallback ? fallback : static_cast<std::uint32_t>(std::time(nullptr));
}

int TAGFIELD_getString(const char* value, char* dst, int capacity, const char* fallback) {
  if (dst && capacity <= 0) return -1;
  if (!value) return copyDefault(fallback, dst, capacity);
  return unescapeItem(value, dst, capacity, 0, -1);
}

int TAGFIELD_getListItem(const char* value, char* dst, int capacity, const char* fallback, int index,
                         char delimiter) {
  if (dst && capacity <= 0) return -1;
  if (!value || index < 0) return copyDefault(fallback, dst, capacity);
  // The cast keeps a delimiter of 0x80 or above from turning negative, which Unescaper takes as
  // "no delimiter".
  int r = unescapeItem(value, dst, capacity, index, static_cast<Byte>(delimiter));
  return r == -2 ? copyDefault(fallback, dst, capacity) : r;
}

int TAGFIELD_getHex(const char* value, void* dst, int capacity) {
  if (!value || *value != '$' || (dst && capacity <= 0)) return -1;
  auto* out = static_cast<Byte*>(dst);
  int count = 0;
  // Stops at the first byte below '0', which covers the line end, and drops an odd last digit. A
  // null dst only counts.
  for (const char* p = value + 1; at(p) >= '0' && at(p + 1) >= '0'; p += 2) {
    if (out) {
      if (count >= capacity) break;
      out[count] = static_cast<Byte>(looseHex(at(p)) << 4 | looseHex(at(p + 1)));
    }
    ++count;
  }
  return count;
}

// Fills dst from a format of items, each an optional count, a letter and an optional '*'. b, w and
// l store 1, 2 or 4 bytes, lowest first, s stores text and a steps over bytes. Format bbw with
// value 1F3,-2, gives 1F 03 FE FF and returns 4.
int TAGFIELD_unpack(void* dst, const char* value, int capacity, const char* format) {
  if (!dst || !format) return 0;
  const char* v = value ? value : "";
  // A negative capacity does not measure: dst must then hold what the format asks for, up to 65535
  // bytes.
  int limit = capacity < 0 ? 65535 : capacity;
  auto* out = static_cast<Byte*>(dst);
  int o = 0;
  const char* f = format;
  while (*f && o < limit) {
    if (*f == '#') {
      while (*f && *f != '=') ++f;
      if (*f) ++f;
      continue;
    }
    int count = 0;
    bool counted = false;
    while (*f >= '0' && *f <= '9' && count < 65536) count = count * 10 + (*f++ - '0'), counted = true;
    char kind = *f;
    if (!kind) break;
    ++f;
    bool repeat = *f == '*';
    if (repeat) ++f;
    // For a and s the count is a size in bytes; for the number letters it is how many to read.
    int times = (kind == 'a' || kind == 's') ? 1 : (counted ? count : 1);
    do {
      int before = o;
      for (int t = 0; t < times && o < limit; ++t) {
        if (kind == 'a') {
          int step = counted ? count : 1;
          o = step > limit - o ? limit : o + step;
        } else if (kind == 'b' || kind == 'w' || kind == 'l') {
          int width = kind == 'b' ? 2 : kind == 'w' ? 4 : 8;
          int bytes = width / 2;
          if (limit - o < bytes) {
            o = limit;
            break;
          }
          bool negative = *v == '-';
          if (negative) ++v;
          std::uint32_t n = 0;
          int digits = 0;
          while (digits < width && at(v) >= '0') n = n << 4 | static_cast<std::uint32_t>(looseHex(at(v++))), ++digits;
          // A comma is consumed only after a number shorter than its full width; a full-width
          // number is followed directly by the next one.
          if (digits < width && *v == ',') ++v;
          if (negative) n = 0u - n;
          for (int i = 0; i < bytes; ++i) out[o + i] = static_cast<Byte>(n >> (8 * i));
          o += bytes;
        } else if (kind == 's') {
          int size = counted ? count : 1;
          if (size > limit - o) size = limit - o;
          int i = 0;
          // The last byte is kept for a NUL, and the memset below clears what the text did not
          // fill. Text that is too long stays in v for the next item.
          while (i < size - 1) {
            if (at(v) >= '0') {
              out[o + i++] = at(v++);
            } else if (*v == '%' && hexDigit(at(v + 1)) >= 0 && hexDigit(at(v + 2)) >= 0) {
              out[o + i++] = static_cast<Byte>(hexDigit(at(v + 1)) << 4 | hexDigit(at(v + 2)));
              v += 3;
            } else {
              break;
            }
          }
          if (*v == ',') ++v;
          std::memset(out + o + i, 0, static_cast<std::size_t>(size - i));
          o += size;
        } else {
          break;  // not an item letter: skipped
        }
      }
      // A repeat goes on after the value has run out, so b* fills the rest of dst with zeros.
      if (o == before) break;  // nothing moved: a repeat would never end
    } while (repeat && o < limit);
  }
  return o;
}
