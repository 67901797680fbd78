/*
 * Keeps typed settings under upper-cased keys in one global store, filled by setters, ini text,
 * command lines, archives and a registry-style file. Text sources build a full key, judge what
 * type the value has and end in a setter or converter; the setters meet in setValue, except when a
 * string is rewritten in place. The key table, entries, key copies, string copies, blobs and
 * binding nodes share one arena, where replaced data is not given back. CONFIG_create has to run
 * first: until then look-ups find nothing and sets fail. No lock is taken, so threads must
 * serialise their calls.
 */
#include "platform/config.h"
#include "platform/config_key.h"
#include "platform/config_files.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/big.h"
#include "platform/curve.h"
#include "platform/print.h"

namespace {

// Arena allocations are rounded up to 8 bytes so that entries and binding nodes,
// which hold native pointers, stay aligned.
constexpr std::size_t kArenaAlign = 8;

// The arena runs from start to end: the key table sits at start, [start, cur) is in use and [cur,
// end) is free. While initialised is false the other fields are zero and must not be used.
struct Store {
  bool initialised;
  bool ownsMemory;  // never set: the arena is static (or the caller's)
  System::HASHTABLE* table;
  unsigned char* start;
  unsigned char* cur;
  unsigned char* end;
};

alignas(16) unsigned char g_arena[CONFIG_ARENA_SIZE];
Store g_store{};
// Changes whenever a key is made or removed or the store is made or cleared:
// a ConfigKey's entry counts only within the key set it was found in.
std::uint32_t g_keySet = 1;
// The number skips 0 when it wraps, so a ConfigKey whose keys field is 0 can never look current
// and is looked up on its first use.
void keysChanged() { g_keySet = g_keySet == UINT32_MAX ? 1 : g_keySet + 1; }
ConfigFileAccess g_files{};

std::size_t roundUp(std::size_t n) { return (n + (kArenaAlign - 1)) & ~(kArenaAlign - 1); }

// Takes n bytes (rounded up) from the arena; null when the position would reach
// the end.
void* arenaAlloc(std::size_t n) {
  // The size is tested before rounding as well, since rounding a size near the top of the range
  // would wrap to a small number and pass. A request equal to the free space is refused, so cur
  // stays below end.
  std::size_t free = static_cast<std::size_t>(g_store.end - g_store.cur);
  if (n >= free) return nullptr;
  n = roundUp(n);
  if (n >= free) return nullptr;
  void* p = g_store.cur;
  g_store.cur += n;
  return p;
}

bool inArena(const void* p) {
  auto b = static_cast<const unsigned char*>(p);
  return g_store.initialised && b >= g_store.start && b < g_store.end;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Copies the key upper-cased; false when it is longer than CONFIG_KEY_MAX.
bool upperCopy(const char* key, char (&out)[CONFIG_KEY_MAX + 1]) {
  std::size_t n = 0;
  for (; key[n]; ++n) {
    if (n >= static_cast<std::size_t>(CONFIG_KEY_MAX)) return false;
    out[n] = upper(key[n]);
  }
  out[n] = 0;
  return true;
}

// Appends text to a key buffer; false when it would overflow.
struct KeyBuilder {
  char text[CONFIG_KEY_MAX + 1];
  std::size_t length = 0;
  bool fits = true;

  KeyBuilder() { text[0] = 0; }
  // After one failed add, fits stays false and further adds do nothing, so a caller can chain its
  // adds and test fits once at the end. The text stays NUL-terminated throughout.
  void add(const char* s, std::size_t n) {
    if (!fits) return;
    if (n > static_cast<std::size_t>(CONFIG_KEY_MAX) - length) {
      fits = false;
      return;
    }
    std::memcpy(text + length, s, n);
    length += n;
    text[length] = 0;
  }
  void add(const char* s) { add(s, std::strlen(s)); }
  void upperCase() {
    for (std::size_t i = 0; i < length; ++i) text[i] = upper(text[i]);
  }
};

// Looks the key up as given, without upper-casing it; the setters come here through lookupForSet,
// which upper-cases first. The entry pointer stays good across later sets of the same key, because
// setValue changes an entry in place.
ConfigEntry* findEntry(const char* key) {
  if (!g_store.initialised || !key) return nullptr;
  return static_cast<ConfigEntry*>(g_store.table->find(key));
}

std::int32_t intOf(std::int32_t type, ConfigValue v) {
  if (type == CONFIG_INT) return v.i;
  if (type == CONFIG_FLOAT) {
    float f = v.f;
    if (std::isnan(f)) return 0;
    if (f >= 2147483647.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<std::int32_t>(f);
  }
  return 0;
}

float floatOf(std::int32_t type, ConfigValue v) {
  if (type == CONFIG_FLOAT) return v.f;
  if (type == CONFIG_INT) return static_cast<float>(v.i);
  return 0.0f;
}

// The filter is told which type the caller wants, but callers interpret its result by the entry's
// own type, so a filter on a float entry must fill the float member even when an int is asked for.
ConfigValue readValue(const char* key, ConfigEntry* e, std::int32_t wanted) {
  return e->filter ? e->filter(key, &e->value, wanted) : e->value;
}

// Writes the stored value, not what a read filter would show, into every bound variable, converted
// to the kind it was bound as. A variable must therefore stay alive while it is bound.
void updateBindings(const ConfigEntry* e) {
  for (ConfigBinding* b = e->bound; b; b = b->next) {
    switch (b->kind) {
      case CONFIG_INT:
        *static_cast<std::int32_t*>(b->variable) = intOf(e->type, e->value);
        break;
      case CONFIG_FLOAT:
        *static_cast<float*>(b->variable) = floatOf(e->type, e->value);
        break;
      case CONFIG_STRING:
        *static_cast<const char**>(b->variable) = e->type == CONFIG_STRING ? e->value.s : nullptr;
        break;
      default:
        break;
    }
  }
}

// The entry a set of key works on: the key found in its upper-cased form.
// False when the key is too long to be a key.
bool lookupForSet(const char* key, char (&upperKey)[CONFIG_KEY_MAX + 1], ConfigEntry** entry) {
  *entry = nullptr;
  if (!g_store.initialised || !key) return false;
  if (!upperCopy(key, upperKey)) {
    PRINT_alert("CONFIG: key too long, not set: %.64s...\n", key);
    return false;
  }
  *entry = findEntry(upperKey);
  return true;
}

// The general set: an existing entry takes the type and value, keeping its hooks,
// bindings and depth; a missing one is created. Then the set callback.
ConfigEntry* setValue(const char* key, std::int32_t type, ConfigValue value) {
  char upperKey[CONFIG_KEY_MAX + 1];
  ConfigEntry* e;
  if (!lookupForSet(key, upperKey, &e)) return nullptr;
  if (e) {
    e->type = type;
    e->value = value;
    if (type != CONFIG_POINTER && type != CONFIG_BLOB) updateBindings(e);
  } else {
    // The position is remembered so that a half-finished creation gives back the entry and the key
    // copy; a failed set then leaves the arena as it was.
    unsigned char* mark = g_store.cur;
    std::size_t length = std::strlen(upperKey);
    e = static_cast<ConfigEntry*>(arenaAlloc(sizeof(ConfigEntry)));
    auto copy = static_cast<char*>(e ? arenaAlloc(length + 1) : nullptr);
    if (!copy) {
      g_store.cur = mark;
      PRINT_alert("CONFIG: store full, %s not set\n", upperKey);
      return nullptr;
    }
    std::memcpy(copy, upperKey, length + 1);
    *e = ConfigEntry{type, nullptr, nullptr, value, nullptr, 0};
    if (!g_store.table->insert(copy, e)) {
      g_store.cur = mark;
      PRINT_alert("CONFIG: key table full, %s not set\n", upperKey);
      return nullptr;
    }
    // Needed here because a ConfigKey may have cached the key as missing. Replacing a value skips
    // it: the entry keeps its address, so cached look-ups see the new value.
    keysChanged();
  }
  // Runs last, when the entry already holds the new value and bound variables have been updated.
  // It receives the key as the caller spelled it, not the upper-cased copy.
  if (e->callback) e->callback(key, &e->value, value, type);
  return e;
}

// Sets a string of n bytes (no NUL needed at text[n]).
bool setStringN(const char* key, const char* text, std::size_t n) {
  // Rewriting in place saves arena space, but the room is judged by the text now stored, so it
  // shrinks: after "hello", "abc" fits in place, and setting "hello" again takes a new block. An
  // entry with a callback always goes through setValue so that the callback runs.
  char upperKey[CONFIG_KEY_MAX + 1];
  ConfigEntry* e;
  if (!lookupForSet(key, upperKey, &e)) return false;
  // In place only over storage of the store's own, and only as long as the text
  // that is really stored there (a read filter may show another).
  if (e && e->type == CONFIG_STRING && !e->callback && e->value.s && inArena(e->value.s) &&
      std::strlen(e->value.s) >= n) {
    std::memmove(e->value.s, text, n);
    e->value.s[n] = 0;
    return true;
  }
  unsigned char* mark = g_store.cur;
  auto copy = static_cast<char*>(arenaAlloc(n + 1));
  if (!copy) {
    PRINT_alert("CONFIG: store full, %s not set\n", upperKey);
    return false;
  }
  std::memcpy(copy, text, n);
  copy[n] = 0;
  ConfigValue v;
  v.s = copy;
  if (!setValue(key, CONFIG_STRING, v)) {
    g_store.cur = mark;
    return false;
  }
  return true;
}

// A converter is an entry of type CONFIG_POINTER whose value is the function's address, so it has
// to be set before any text that uses it is parsed; otherwise that text is stored as an ordinary
// value.
ConfigConverter converterNamed(const char* name) {
  ConfigEntry* e = findEntry(name);
  if (!e || e->type != CONFIG_POINTER || !e->value.p) return nullptr;
  return reinterpret_cast<ConfigConverter>(e->value.p);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value parser. text[0..n) is the value; text[n] is a NUL or, when trailing
// blanks were cut off, a blank (the tail holds blanks and tabs only).
bool parseValueN(const char* key, const char* text, std::size_t n, bool trim) {
  if (!key) return false;

  // NAME:CONV hands the text to the converter CONV when there is one.
  if (const char* colon = std::strchr(key, ':')) {
    KeyBuilder name;
    name.add(key, static_cast<std::size_t>(colon - key));
    if (!name.fits) {
      PRINT_alert("CONFIG: key too long, not set: %.64s...\n", key);
      return false;
    }
    // The converter gets the text untrimmed. Without one the suffix is dropped and the bare name
    // parsed; that name has no colon left, so the recursion goes one level deep.
    if (ConfigConverter f = converterNamed(colon + 1)) return f(name.text, text) != 0;
    return parseValueN(name.text, text, n, trim);
  }

  if (trim) {
    while (n > 0 && isBlank(*text)) {
      ++text;
      --n;
    }
    while (n > 0 && isBlank(text[n - 1])) --n;
  }
  const char* end = text + n;

  // CONV(argument) when a ')' follows the '('.
  if (auto open = static_cast<const char*>(std::memchr(text, '(', n))) {
    const char* close = nullptr;
    // The search runs backward, so the last ')' closes the argument and nested ones belong to it:
    // "F(a(b)c)" calls F with "a(b)c". When a converter is found, anything after that last ')' is
    // ignored.
    for (const char* q = end; q > open + 1;)
      if (*--q == ')') {
        close = q;
        break;
      }
    if (close) {
      KeyBuilder conv;
      conv.add(text, static_cast<std::size_t>(open - text));
      ConfigConverter f = conv.fits ? converterNamed(conv.text) : nullptr;
      if (!f) return setStringN(key, text, n);
      std::size_t argLength = static_cast<std::size_t>(close - open - 1);
      if (argLength > static_cast<std::size_t>(CONFIG_VALUE_MAX)) {
        PRINT_alert("CONFIG: %s: converter argument too long, not set\n", key);
        return false;
      }
      char argument[CONFIG_VALUE_MAX + 1];
      std::memcpy(argument, open + 1, argLength);
      argument[argLength] = 0;
      return f(key, argument) != 0;
    }
  }

  const char* s = text;
  bool negative = false, hex = false;
  if (s < end && *s == '-') {
    negative = true;
    ++s;
  }
  if (end - s >= 2 && s[0] == '0' && s[1] == 'x') {
    hex = true;
    s += 2;
  }
  // Here the text may be empty or a lone '-': no digit is tested, number stays true and the result
  // is integer 0.
  bool isFloat = false, number = true;
  // One '.' makes the value a float and a second makes it text, so "1.5" is a float and "1.5.2" is
  // not a number. Decimal exponents and a leading '+' also fall through to text.
  for (const char* q = s; q < end && number; ++q) {
    if (*q == '.') {
      if (isFloat) number = false;
      isFloat = true;
    } else if (hex ? hexDigit(*q) < 0 : !isDigit(*q)) {
      number = false;
    }
  }

  if (!number) {
    // The curve parser reads the NUL-terminated text; past n there are only blanks.
    if (CURVE_isText(text)) {
      if (CURVE_fromText(key, text)) return true;
      PRINT_alert("CONFIG: %s: bad curve value, not set\n", key);
      return false;
    }
    return setStringN(key, text, n);
  }

  if (isFloat) {
    char buffer[64];
    float f = 0.0f;
    if (n < sizeof buffer) {
      std::memcpy(buffer, text, n);
      buffer[n] = 0;
      f = std::strtof(buffer, nullptr);
    } else {
      // A very long number: the copy would be cut, so read the text itself (what
      // follows is blanks, where the number ends anyway).
      f = std::strtof(text, nullptr);
    }
    return CONFIG_setFloat(key, f);
  }

  // Integers wrap modulo 2^32, as a 32-bit register would.
  std::uint32_t v = 0;
  if (hex && s == end) {
    v = 1;
  } else {
    for (const char* q = s; q < end; ++q)
      v = hex ? v * 16u + static_cast<std::uint32_t>(hexDigit(*q)) : v * 10u + static_cast<std::uint32_t>(*q - '0');
  }
  // Unsigned negation is defined for every input: "-1" gives 0xFFFFFFFF, stored as -1, and
  // "4294967295" without a sign ends as the same value.
  if (negative) v = 0u - v;
  return CONFIG_setInt(key, static_cast<std::int32_t>(v));
}

// '*' matches any run of characters; the key matches once the pattern is used up.
bool matchPattern(const char* p, const char* k) {
  // starP and starK mark the last '*' and where its run currently ends. On a mismatch the run
  // takes one more character and matching resumes behind the '*': for "*AB" against "AAB" the run
  // is first empty, fails at the second A, then becomes "A" and matches. Since the end of the
  // pattern is enough, "SND" matches every key that begins with SND.
  const char* starP = nullptr;
  const char* starK = nullptr;
  while (*p) {
    if (*p == '*') {
      starP = ++p;
      starK = k;
      continue;
    }
    if (*k && *k == *p) {
      ++p;
      ++k;
      continue;
    }
    if (starP && *starK) {
      p = starP;
      k = ++starK;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

// --- Creation -------------------------------------------------------------------

bool CONFIG_create(int sizeHint, void* arena, std::size_t arenaSize) {
  if (g_store.initialised) return true;
  if (!arena) {
    arena = g_arena;
    arenaSize = sizeof g_arena;
  }
  auto base = reinterpret_cast<std::uintptr_t>(arena);
  std::uintptr_t aligned = (base + 15) & ~std::uintptr_t{15};
  if (aligned - base >= arenaSize) return false;
  std::size_t available = arenaSize - (aligned - base);

  // Asks for twice the expected number of keys, in 64 bits so that doubling cannot overflow, and
  // caps the request at 2^31 before it is narrowed to 32 bits.
  std::uint64_t wanted = sizeHint > 0 ? 2 * static_cast<std::uint64_t>(sizeHint) : 1;
  if (wanted > 0x80000000u) wanted = 0x80000000u;
  std::uint32_t buckets = 0;
  std::size_t tableBytes = System::HASHTABLE::sizeFor(static_cast<std::uint32_t>(wanted), &buckets);
  if (buckets == 0 || roundUp(tableBytes) >= available) {
    PRINT_alert("CONFIG: arena of %zu bytes cannot hold a table of %u buckets\n", arenaSize, buckets);
    return false;
  }
  auto start = reinterpret_cast<unsigned char*>(aligned);
  System::HASHTABLE* table = System::HASHTABLE::init(start, tableBytes, buckets);
  if (!table) return false;
  g_store.table = table;
  g_store.start = start;
  g_store.cur = start + roundUp(tableBytes);
  g_store.end = start + available;
  g_store.ownsMemory = false;
  g_store.initialised = true;
  keysChanged();
  return true;
}

// Entry, string and blob pointers into the arena become stale, since the next create may reuse the
// same memory. Changing the key set makes each ConfigKey look its entry up anew.
void CONFIG_destroy() {
  if (!g_store.initialised) return;
  // The store never owns its arena, so nothing is freed; the table's header is
  // cleared.
  g_store.table->destroy();
  g_store = Store{};
  keysChanged();
}

// --- Reading ----------------------------------------------------------------------

bool CONFIG_exists(const char* key) { return findEntry(key) != nullptr; }

std::int32_t CONFIG_getType(const char* key) {
  ConfigEntry* e = findEntry(key);
  return e ? e->type : -1;
}

const char* CONFIG_getString(const char* key) {
  ConfigEntry* e = findEntry(key);
  if (!e || e->type != CONFIG_STRING) return nullptr;
  return readValue(key, e, CONFIG_STRING).s;
}

std::int32_t CONFIG_getInt(const char* key) {
  ConfigEntry* e = findEntry(key);
  return e ? intOf(e->type, readValue(key, e, CONFIG_INT)) : 0;
}

namespace {

// A miss is cached as well: a null entry is returned without a search until some key is made or
// removed, which is when it could change.
ConfigEntry* entryOf(ConfigKey& key) {
  if (key.keys != g_keySet) {
    key.entry = findEntry(key.name);
    key.keys = g_keySet;
  }
  return key.entry;
}

}  // namespace

bool CONFIG_exists(ConfigKey& key) { return entryOf(key) != nullptr; }

std::int32_t CONFIG_getInt(ConfigKey& key) {
  ConfigEntry* e = entryOf(key);
  return e ? intOf(e->type, readValue(key.name, e, CONFIG_INT)) : 0;
}

float CONFIG_getFloat(const char* key) {
  ConfigEntry* e = findEntry(key);
  return e ? floatOf(e->type, readValue(key, e, CONFIG_FLOAT)) : 0.0f;
}

// A blob record is a 32-bit byte count followed by the bytes. The caller gets the address behind
// the count, which is what CONFIG_blobSize expects, as it reads the four bytes before it.
const void* CONFIG_getBlob(const char* key) {
  ConfigEntry* e = findEntry(key);
  if (!e || e->type != CONFIG_BLOB) return nullptr;
  auto record = static_cast<const unsigned char*>(readValue(key, e, CONFIG_BLOB).p);
  return record ? record + sizeof(std::uint32_t) : nullptr;
}

std::uint32_t CONFIG_blobSize(const void* blob) {
  if (!blob) return 0;
  std::uint32_t size;
  std::memcpy(&size, static_cast<const unsigned char*>(blob) - sizeof size, sizeof size);
  return size;
}

void CONFIG_getIntOut(const char* key, std::int32_t* out) {
  if (ConfigEntry* e = findEntry(key)) *out = intOf(e->type, readValue(key, e, CONFIG_INT));
}

void CONFIG_getFloatOut(const char* key, float* out) {
  if (ConfigEntry* e = findEntry(key)) *out = floatOf(e->type, readValue(key, e, CONFIG_FLOAT));
}

// A pointer value is returned without passing the read filter, while a string passes it; an int,
// float or blob stores null, and a missing key leaves *out untouched.
void CONFIG_getPointerOut(const char* key, void** out) {
  ConfigEntry* e = findEntry(key);
  if (!e) return;
  if (e->type == CONFIG_POINTER)
    *out = e->value.p;
  else if (e->type == CONFIG_STRING)
    *out = readValue(key, e, CONFIG_STRING).s;
  else
    *out = nullptr;
}

std::size_t CONFIG_formatValue(const char* key, char* out, std::size_t capacity) {
  if (!out || capacity == 0) return 0;
  out[0] = 0;
  ConfigEntry* e = findEntry(key);
  if (!e) return 0;
  // Long enough for a curve of 15 points with the widest floats.
  char text[2048];
  const char* result = text;
  text[0] = 0;
  switch (e->type) {
    case CONFIG_STRING: {
      const char* s = readValue(key, e, CONFIG_STRING).s;
      result = s ? s : "";
      break;
    }
    case CONFIG_INT:
      std::snprintf(text, sizeof text, "%d", intOf(e->type, readValue(key, e, CONFIG_INT)));
      break;
    case CONFIG_FLOAT:
      std::snprintf(text, sizeof text, "%.4f", static_cast<double>(floatOf(e->type, readValue(key, e, CONFIG_FLOAT))));
      break;
    case CONFIG_BLOB: {
      auto record = static_cast<const unsigned char*>(readValue(key, e, CONFIG_BLOB).p);
      Curve curve;
      // A blob that decodes as a curve is shown as curve text. If there is no record, or decoding
      // or writing fails, control goes on to print the address, overwriting whatever text already
      // holds.
      if (record && CURVE_decode(record + 4, CONFIG_blobSize(record + 4), &curve) &&
          CURVE_writeText(&curve, text, sizeof text))
        break;
      std::snprintf(text, sizeof text, "(void *)0x%08" PRIxPTR, reinterpret_cast<std::uintptr_t>(record));
      break;
    }
    default:
      std::snprintf(text, sizeof text, "(void *)0x%08" PRIxPTR, reinterpret_cast<std::uintptr_t>(e->value.p));
      break;
  }
  std::size_t n = std::strlen(result);
  if (n > capacity - 1) n = capacity - 1;
  std::memmove(out, result, n);
  out[n] = 0;
  return n;
}

// --- Writing ------------------------------------------------------------------------

bool CONFIG_set(const char* key, const ConfigEntry* image) {
  // Only type and value are taken from the image; its callback, filter, bindings and depth are
  // ignored. A string or blob pointer is not copied, so what it points to must outlive its use in
  // the entry.
  if (!image) return false;
  return setValue(key, image->type, image->value) != nullptr;
}

bool CONFIG_setInt(const char* key, std::int32_t value) {
  ConfigValue v;
  v.i = value;
  return setValue(key, CONFIG_INT, v) != nullptr;
}

bool CONFIG_setFloat(const char* key, float value) {
  ConfigValue v;
  v.f = value;
  return setValue(key, CONFIG_FLOAT, v) != nullptr;
}

bool CONFIG_setString(const char* key, const char* text) {
  if (!text) return false;
  return setStringN(key, text, std::strlen(text));
}

bool CONFIG_setBlob(const char* key, const void* bytes, std::uint32_t size) {
  if (!bytes && size > 0) return false;
  char upperKey[CONFIG_KEY_MAX + 1];
  ConfigEntry* e;
  if (!lookupForSet(key, upperKey, &e)) return false;
  unsigned char* record = nullptr;
  unsigned char* mark = g_store.cur;
  if (e && e->type == CONFIG_BLOB && e->value.p && inArena(e->value.p)) {
    auto old = static_cast<unsigned char*>(e->value.p);
    std::uint32_t oldSize;
    std::memcpy(&oldSize, old, sizeof oldSize);
    // The old record is reused when it is big enough. Its count is then overwritten, so the room
    // shrinks: after 100 bytes, 40 fit in place, and 100 again need a new record.
    if (oldSize >= size) record = old;
  }
  if (!record) {
    record = static_cast<unsigned char*>(arenaAlloc(std::size_t{size} + sizeof(std::uint32_t)));
    if (!record) {
      PRINT_alert("CONFIG: store full, %s not set\n", upperKey);
      return false;
    }
  }
  std::memcpy(record, &size, sizeof size);
  if (size > 0) std::memmove(record + sizeof size, bytes, size);
  ConfigValue v;
  v.p = record;
  // Goes through setValue even when the record was reused, so that the callback runs.
  if (!setValue(key, CONFIG_BLOB, v)) {
    g_store.cur = mark;
    return false;
  }
  return true;
}

void CONFIG_setCallback(const char* key, ConfigSetCallback function) {
  if (ConfigEntry* e = findEntry(key)) e->callback = function;
}

void CONFIG_setReadFilter(const char* key, ConfigReadFilter function) {
  if (ConfigEntry* e = findEntry(key)) e->filter = function;
}

void CONFIG_remove(const char* key) {
  if (!g_store.initialised || !key) return;
  g_store.table->remove(key);
  keysChanged();
}

// --- Binding ----------------------------------------------------------------------------

namespace {

void bindVariable(const char* key, void* variable, std::int32_t kind) {
  // Binding does not write the variable; a later set through setValue does, and CONFIG_bindInt,
  // CONFIG_bindFloat and CONFIG_bindPointer load it themselves. Binding the same variable twice is
  // ignored, even with another kind, so each address appears once per entry.
  ConfigEntry* e = findEntry(key);
  if (!e || !variable) return;
  for (ConfigBinding* b = e->bound; b; b = b->next)
    if (b->variable == variable) return;
  auto node = static_cast<ConfigBinding*>(arenaAlloc(sizeof(ConfigBinding)));
  if (!node) {
    PRINT_alert("CONFIG: store full, %s not bound\n", key);
    return;
  }
  *node = ConfigBinding{variable, kind, e->bound};
  e->bound = node;
}

}  // namespace

void CONFIG_bind(const char* key, std::int32_t* variable) { bindVariable(key, variable, CONFIG_INT); }
void CONFIG_bind(const char* key, float* variable) { bindVariable(key, variable, CONFIG_FLOAT); }
void CONFIG_bind(const char* key, const char** variable) { bindVariable(key, variable, CONFIG_STRING); }

void CONFIG_bindInt(const char* key, std::int32_t* variable) {
  // The key is created with 0 so that there is an entry to bind to; the float and pointer versions
  // instead return with the variable untouched when the key is missing.
  if (!CONFIG_exists(key)) CONFIG_setInt(key, 0);
  CONFIG_bind(key, variable);
  CONFIG_getIntOut(key, variable);
}

void CONFIG_bindFloat(const char* key, float* variable) {
  if (!CONFIG_exists(key)) return;
  CONFIG_bind(key, variable);
  *variable = CONFIG_getFloat(key);
}

void CONFIG_bindPointer(const char* key, const char** variable) {
  if (!CONFIG_exists(key)) return;
  CONFIG_bind(key, variable);
  *variable = CONFIG_getString(key);
}

// --- Saving and restoring -------------------------------------------------------------------

void CONFIG_push(const char* key) {
  ConfigEntry* e = findEntry(key);
  if (!e) return;
  char stackKey[CONFIG_KEY_MAX + 1];
  int n = std::snprintf(stackKey, sizeof stackKey, "_STACK%d/%s", e->depth + 1, key);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof stackKey) {
    PRINT_alert("CONFIG: key too long to push: %.64s...\n", key);
    return;
  }
  ++e->depth;
  // The depth counts only copies that were stored; when the set fails it drops back, so a later
  // pop does not look for a missing copy.
  if (!setValue(stackKey, e->type, e->value)) --e->depth;
}

void CONFIG_pushInt(const char* key, std::int32_t value) {
  char upperKey[CONFIG_KEY_MAX + 1];
  if (!key || !upperCopy(key, upperKey)) return;
  CONFIG_push(upperKey);
  CONFIG_setInt(upperKey, value);
}

// With VOL at 5, CONFIG_pushInt(VOL, 9) stores 5 in _STACK1/VOL and sets 9; this call then returns
// 9, sets VOL to 5 and lowers the depth to 0. It works in integers, and at depth 0 it sets the key
// to 0.
std::int32_t CONFIG_pop(const char* key) {
  char upperKey[CONFIG_KEY_MAX + 1];
  if (!key || !upperCopy(key, upperKey)) return 0;
  std::int32_t before = CONFIG_getInt(upperKey);
  std::int32_t restored = 0;
  ConfigEntry* e = findEntry(upperKey);
  if (e && e->depth > 0) {
    char stackKey[CONFIG_KEY_MAX + 1];
    int n = std::snprintf(stackKey, sizeof stackKey, "_STACK%d/%s", e->depth, upperKey);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof stackKey) restored = CONFIG_getInt(stackKey);
    // The _STACK entry stays in the table and the next push at this depth overwrites it, so
    // repeated push and pop pairs do not use up the arena.
    --e->depth;
  }
  CONFIG_setInt(upperKey, restored);
  return before;
}

// --- Iteration -------------------------------------------------------------------------------

CONFIG_KeyIterator::CONFIG_KeyIterator(const char* pattern)
    : valid_(g_store.initialised) {
  if (valid_) it_.emplace(g_store.table);
  pattern_[0] = 0;
  if (!pattern) pattern = "";
  if (!upperCopy(pattern, pattern_)) valid_ = false;  // longer than any key
}

const char* CONFIG_KeyIterator::next() {
  if (!valid_) return nullptr;
  const char* key = nullptr;
  while (it_->next(&key)) {
    if (key && matchPattern(pattern_, key)) return key;
  }
  valid_ = false;
  return nullptr;
}

// --- Sources ------------------------------------------------------------------------------------

bool CONFIG_parseValue(const char* key, const char* text) {
  if (!text) return false;
  return parseValueN(key, text, std::strlen(text), true);
}

int CONFIG_parseIni(const char* text, std::size_t length, const char* prefix) {
  if (!text || !g_store.initialised) return 0;
  enum State { kBetween, kSection, kKey, kValue, kComment };
  // One character at a time drives the state: '[' opens a section, other text a key, '=' turns to
  // the value and a newline returns to kBetween. Only a value is ever emitted, so a line without
  // '=' and an unclosed section vanish silently.
  State state = kBetween;

  // The current section and the one being read.
  char section[CONFIG_KEY_MAX + 1] = "";
  // Stays true until the next section header that fits, so the lines of an overlong section are
  // skipped instead of landing under the section before it.
  bool sectionBad = false;
  char pending[CONFIG_KEY_MAX + 1];
  std::size_t pendingLength = 0;
  bool pendingTooLong = false;

  char key[CONFIG_KEY_MAX + 1];
  std::size_t keyLength = 0;
  bool keyTooLong = false;
  char value[CONFIG_VALUE_MAX + 1];
  std::size_t valueLength = 0;
  bool valueTooLong = false;
  bool quoted = false;
  std::size_t quoteEnd = 0;  // value length at the last quote

  int line = 1;
  int count = 0;

  auto emit = [&]() {
    if (keyLength == 0) return;
    const char* fault = keyTooLong ? "key" : valueTooLong ? "value" : sectionBad ? "section" : nullptr;
    KeyBuilder full;
    if (!fault) {
      if (prefix && *prefix) {
        full.add(prefix);
        full.add("/", 1);
      }
      if (section[0]) {
        full.add(section);
        full.add("/", 1);
      }
      full.add(key, keyLength);
      if (!full.fits) fault = "key";
    }
    if (fault) {
      PRINT_alert("CONFIG: line %d: %s too long, line skipped\n", line, fault);
      return;
    }
    full.upperCase();
    // For K = "a  " followed by two more blanks, five characters were collected and quoteEnd is 3,
    // so the cut stops at 3 and the blanks inside the quotes survive.
    std::size_t n = valueLength;
    // Blanks after the closing quote are not part of a quoted value.
    if (quoted)
      while (n > quoteEnd && isBlank(value[n - 1])) --n;
    value[n] = 0;
    // Quotes protect blanks but do not force a string: a quoted 12 still becomes an integer. The
    // count grows only when the value was accepted.
    if (parseValueN(full.text, value, n, !quoted)) ++count;
  };

  for (std::size_t i = 0; i < length && text[i]; ++i) {
    const char c = text[i];
    if (c == '\r') continue;
    if (c == '\n') {
      if (state == kValue) emit();
      state = kBetween;
      ++line;
      continue;
    }
    if (state == kComment) continue;
    // The marker is recognised in sections, keys and values alike, quotes included, so a value
    // containing // is cut there. The bound on i + 1 keeps the look-ahead inside the text.
    if (c == '/' && i + 1 < length && text[i + 1] == '/') {
      // A comment to the end of the line; in a value it ends the value first.
      if (state == kValue) emit();
      state = kComment;
      ++i;
      continue;
    }
    switch (state) {
      case kBetween:
        if (c == '[') {
          state = kSection;
          pendingLength = 0;
          pendingTooLong = false;
        } else if (c != ' ' && c != '\t' && c != '"' && c != '/' && c != '=' && c != ']') {
          state = kKey;
          keyLength = 0;
          keyTooLong = false;
          key[keyLength++] = c;
        }
        break;
      case kSection:
        if (c == ']') {
          state = kBetween;
          if (pendingTooLong) {
            PRINT_alert("CONFIG: line %d: section too long, its lines are skipped\n", line);
            sectionBad = true;
          } else {
            std::memcpy(section, pending, pendingLength);
            section[pendingLength] = 0;
            sectionBad = false;
          }
        } else if (c != ' ' && c != '\t' && c != '"' && c != '=' && c != '[') {
          if (pendingLength < static_cast<std::size_t>(CONFIG_KEY_MAX))
            pending[pendingLength++] = c;
          else
            pendingTooLong = true;
        }
        break;
      case kKey:
        if (c == '=') {
          state = kValue;
          valueLength = 0;
          valueTooLong = false;
          quoted = false;
          quoteEnd = 0;
        } else if (c != ' ' && c != '\t' && c != '"' && c != '/' && c != '[' && c != ']') {
          if (keyLength < static_cast<std::size_t>(CONFIG_KEY_MAX))
            key[keyLength++] = c;
          else
            keyTooLong = true;
        }
        break;
      case kValue:
        if (c == '"') {
          quoted = true;
          quoteEnd = valueLength;
        } else if ((c == ' ' || c == '\t') && valueLength == 0 && !quoted) {
          // leading blanks are dropped unless a quote came first
        } else if (valueLength < static_cast<std::size_t>(CONFIG_VALUE_MAX)) {
          value[valueLength++] = c;
        } else {
          valueTooLong = true;
        }
        break;
      case kComment:
        break;
    }
  }
  // The end of the text also ends a value.
  if (state == kValue) emit();
  return count;
}

int CONFIG_applyCommandLine(int argc, const char* const* argv, const char* prefix) {
  if (!argv || !g_store.initialised) return 0;
  int count = 0;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    if (!arg) continue;
    const char* eq = std::strchr(arg, '=');
    // One leading '-' is dropped: "-vol=5" sets VOL to 5 and "-fast" sets FAST to 1.
    const char* name = arg[0] == '-' ? arg + 1 : arg;
    std::size_t nameLength = eq ? static_cast<std::size_t>(eq - name) : std::strlen(name);
    if (nameLength == 0) continue;
    KeyBuilder key;
    if (prefix && *prefix) {
      key.add(prefix);
      key.add("/", 1);
    }
    key.add(name, nameLength);
    if (!key.fits) {
      PRINT_alert("CONFIG: argument %d: name too long, skipped\n", i);
      continue;
    }
    key.upperCase();
    bool set = eq ? parseValueN(key.text, eq + 1, std::strlen(eq + 1), true) : CONFIG_setInt(key.text, 1);
    if (set) ++count;
  }
  return count;
}

// --- Registry import ----------------------------------------------------------------------------

namespace {

constexpr std::size_t kRegistryNameChars = 256;  // name buffer, the NUL included
constexpr std::size_t kRegistryDataBytes = 256;  // data buffer, a string's NUL included

// "<config folder>/<title>/registry.ini", the title being the sub-key's last part.
bool registryPath(const char* subKey, char* out, std::size_t capacity) {
  if (!subKey) return false;
  const char* title = subKey;
  for (const char* p = subKey; *p; ++p)
    if (*p == '\\' || *p == '/') title = p + 1;
  // A title that is empty, "." or ".." would name the config folder itself or its parent, so it is
  // refused.
  if (!*title || std::strcmp(title, ".") == 0 || std::strcmp(title, "..") == 0) return false;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  int n;
  if (xdg && xdg[0] == '/') {
    n = std::snprintf(out, capacity, "%s/%s/registry.ini", xdg, title);
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return false;
    n = std::snprintf(out, capacity, "%s/.config/%s/registry.ini", home, title);
  }
  return n >= 0 && static_cast<std::size_t>(n) < capacity;
}

// A decimal or 0x-hex number that fits in 32 bits.
bool registryDword(const char* s, std::uint32_t* out) {
  int base = 10;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s += 2;
  }
  if (!*s) return false;
  std::uint64_t v = 0;
  for (; *s; ++s) {
    int d = base == 16 ? hexDigit(*s) : (isDigit(*s) ? *s - '0' : -1);
    if (d < 0) return false;
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    // Testing after each digit keeps v below 2^32 before the next multiplication, so 64 bits
    // cannot overflow. "4294967296" is refused, and the importer then stores it as a string.
    if (v > 0xFFFFFFFFu) return false;
  }
  *out = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace

int CONFIG_importRegistry(const char* subKey, const char* prefix) {
  if (!g_store.initialised) return 0;
  char path[4096];
  if (!registryPath(subKey, path, sizeof path)) return 0;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 0;

  std::size_t prefixLength = prefix ? std::strlen(prefix) : 0;
  if (prefixLength >= kRegistryNameChars - 1) {
    std::fclose(f);
    return 0;
  }
  const std::size_t maxName = kRegistryNameChars - prefixLength - 1;
  const std::size_t maxData = kRegistryDataBytes - 1;

  int count = 0;
  char line[1024];
  bool done = false;
  while (!done) {
    // One line; a line too long for the buffer has a name or data that cannot fit.
    std::size_t n = 0;
    bool tooLong = false, sawNul = false;
    int ch;
    while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
      if (ch == 0) sawNul = true;
      if (n < sizeof line - 1)
        line[n++] = static_cast<char>(ch);
      else
        tooLong = true;
    }
    if (ch == EOF) {
      done = true;
      if (n == 0 && !tooLong) break;
    }
    // Such a line ends the import rather than being skipped; what was set before it stays, and
    // count reports it. Overlong names and data below do the same.
    if (tooLong || sawNul) break;
    if (n > 0 && line[n - 1] == '\r') --n;
    line[n] = 0;
    char* eq = std::strchr(line, '=');
    if (!eq || eq == line) continue;  // not a value
    *eq = 0;
    const char* name = line;
    const char* data = eq + 1;
    if (std::strlen(name) > maxName || std::strlen(data) > maxData) break;

    KeyBuilder key;
    if (prefixLength > 0) {
      key.add(prefix, prefixLength);
      key.add("/", 1);
    }
    std::size_t nameStart = key.length;
    key.add(name);
    if (!key.fits) break;
    for (std::size_t i = nameStart; i < key.length; ++i) key.text[i] = upper(key.text[i]);

    std::uint32_t dword;
    // Data is a 32-bit number or a string and does not pass parseValueN, so "0.5" stays a string
    // and no converter runs.
    bool set = registryDword(data, &dword) ? CONFIG_setInt(key.text, static_cast<std::int32_t>(dword))
                                           : CONFIG_setString(key.text, data);
    if (set) ++count;
  }
  std::fclose(f);
  return count;
}

// --- Files and archives ---------------------------------------------------------------------------

void CONFIG_setFileAccess(const ConfigFileAccess* access) { g_files = access ? *access : ConfigFileAccess{}; }

void* CONFIG_loadFile(const char* name, std::uint32_t* size) {
  if (size) *size = 0;
  if (!name || !g_files.load) return nullptr;
  std::uint32_t length = 0;
  void* data = g_files.load(name, &length);
  if (data && size) *size = length;
  return data;
}

void CONFIG_releaseFile(void* data) {
  if (data && g_files.release) g_files.release(data);
}

int CONFIG_loadIniFile(const char* name, const char* prefix) {
  if (!g_store.initialised) return 0;
  std::uint32_t size = 0;
  void* data = CONFIG_loadFile(name, &size);
  if (!data) return 0;
  // The parser copies each key and value into its own buffers, so the file data can be released
  // right after.
  int count = CONFIG_parseIni(static_cast<const char*>(data), size, prefix);
  CONFIG_releaseFile(data);
  return count;
}

bool CONFIG_forEachBigMember(const void* archive, std::uint32_t size,
                             void (*visit)(const char* name, const void* data, std::uint32_t size, void* context),
                             void* context) {
  if (!archive || BIG_kind(archive, size) == 0) return false;
  // Walks the directory by position until BIG_findEntry returns null. The name and data passed to
  // visit point into the archive and are good only as long as it is.
  for (int i = 0; i < INT32_MAX; ++i) {
    std::uint32_t offset = 0, length = 0;
    const char* member = BIG_findEntry(archive, size, nullptr, i, &offset, &length);
    if (!member) break;
    visit(member, static_cast<const unsigned char*>(archive) + offset, length, context);
  }
  return true;
}

int CONFIG_loadIniArchive(const char* name) {
  if (!name || !g_files.load || !g_store.initialised) return 0;
  auto forEachMember = g_files.forEachMember ? g_files.forEachMember : CONFIG_forEachBigMember;
  std::uint32_t size = 0;
  void* data = g_files.load(name, &size);
  if (!data) return 0;
  int count = 0;
  forEachMember(
      data, size,
      [](const char* member, const void* bytes, std::uint32_t length, void* context) {
        // The test is case-sensitive and finds ".ini" anywhere in the name: A.INI is passed over,
        // a.ini.bak is parsed. Members are parsed without a prefix, so a key repeated in a later
        // one overrides the earlier.
        if (!member || !bytes || !std::strstr(member, ".ini")) return;
        *static_cast<int*>(context) += CONFIG_parseIni(static_cast<const char*>(bytes), length, nullptr);
      },
      &count);
  if (g_files.release) g_files.release(data);
  return count;
}
