// The configuration store: the one process-wide table of named, typed values.
//
// Values are strings, integers, floats, pointers or blobs, filled from the
// registry file, the command line and ".ini" text and later set by the code
// itself; a later set of a key replaces the earlier value. Keys are created
// upper-cased, and are told apart by their 32-bit hash alone (djb2 over the key
// and its NUL): two keys of equal hash are the same key. Reads are exact, so a
// key read in lower case is not found.
//
// Everything lives in one fixed arena: the hash table at its start, then a bump
// region of entries, key copies, strings, blobs and binding nodes that is never
// freed piecewise. A set that finds the arena or the table full prints a message
// on the alert channel and stores nothing.
//
// The store belongs to the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/containers.h"

enum ConfigType : std::int32_t {
  CONFIG_STRING = 1,
  CONFIG_INT = 2,
  CONFIG_FLOAT = 3,
  CONFIG_POINTER = 4,
  CONFIG_BLOB = 5,
};

// A stored value; the member in use follows the entry's type (a blob is the
// address of its record: a 32-bit size followed by the bytes).
union ConfigValue {
  std::int32_t i;
  float f;
  char* s;
  void* p;
};

// Called after every set of the key with the stored value and the new value.
using ConfigSetCallback = void (*)(const char* key, ConfigValue* stored, ConfigValue value, std::int32_t type);
// Gives readers a value in place of the stored one. Its result stands for the
// stored value (same type as the entry) and is then read as usual; wanted is
// the kind of read: 1 string, 2 integer, 3 float, 5 blob.
using ConfigReadFilter = ConfigValue (*)(const char* key, const ConfigValue* stored, std::int32_t wanted);
// A converter, stored as a pointer entry under its own name: called with the
// key and the value text; non-zero when it stored something.
using ConfigConverter = int (*)(const char* key, const char* text);

struct ConfigBinding;

struct ConfigEntry {
  std::int32_t type;
  ConfigSetCallback callback;
  ConfigReadFilter filter;
  ConfigValue value;
  ConfigBinding* bound;
  std::int32_t depth;  // values pushed for this key
};

// A bound program variable: an int, a float or a string pointer.
struct ConfigBinding {
  void* variable;
  std::int32_t kind;  // CONFIG_INT, CONFIG_FLOAT or CONFIG_STRING
  ConfigBinding* next;
};

// The game's sizing: room for 800 keys gives a table of 2048 buckets, and the
// table holds at most as many keys as it has buckets.
constexpr int CONFIG_SIZE_HINT = 800;
constexpr std::uint32_t CONFIG_BUCKETS = 2048;
// Storage for key texts, strings, blobs and binding nodes beside the entries.
constexpr std::size_t CONFIG_STORAGE_BYTES = 92136;
// The built-in arena, from the native record sizes:
//   the table of 2048 buckets  sizeof(HASHTABLE) + 2048 × (entry + bucket head)
//   2048 entry records          2048 × sizeof(ConfigEntry), one per key the table holds
//   92,136 bytes of storage     key texts, strings, blobs and binding nodes
//   16 bytes                    to align the table at the start
// With 32-bit words the same capacity took 133,120 bytes (a 40,984-byte table
// and 92,136 bytes for entries and storage together); the entries now get room
// of their own, so the stated storage is all left for texts and blobs.
constexpr std::size_t CONFIG_ARENA_SIZE = sizeof(System::HASHTABLE) +
                                          CONFIG_BUCKETS * (sizeof(System::HASHTABLE::Entry) + sizeof(void*)) +
                                          CONFIG_BUCKETS * sizeof(ConfigEntry) + CONFIG_STORAGE_BYTES + 16;

// The longest key a set accepts (characters, without the NUL); the .ini parser,
// the command line and the registry import build keys no longer than this.
constexpr int CONFIG_KEY_MAX = 511;
// The longest value text the .ini parser takes from one line.
constexpr int CONFIG_VALUE_MAX = 4095;

// --- Creation -------------------------------------------------------------------

// Creates the store once (later calls do nothing and return true): a table of
// the next power of two at or above twice sizeHint buckets over the start of the
// arena. A null arena means the built-in static arena of CONFIG_ARENA_SIZE bytes.
// False when the arena cannot hold the table.
bool CONFIG_create(int sizeHint = CONFIG_SIZE_HINT, void* arena = nullptr, std::size_t arenaSize = 0);
// Clears the store; the arena is never freed (the store does not own it).
void CONFIG_destroy();

// --- Reading (through the key's read filter) -------------------------------------

bool CONFIG_exists(const char* key);
// The entry's type, -1 when missing.
std::int32_t CONFIG_getType(const char* key);
// The string; null when missing or not a string.
const char* CONFIG_getString(const char* key);
// The integer; a float entry gives its value truncated toward zero (limited to
// the int range, NaN giving 0); 0 when missing or of another type.
std::int32_t CONFIG_getInt(const char* key);
// The float; an integer entry gives its value converted; 0.0 when missing or of
// another type.
float CONFIG_getFloat(const char* key);
// The blob's bytes; null when missing or not a blob.
const void* CONFIG_getBlob(const char* key);
// The size word in front of a blob's bytes (as returned by CONFIG_getBlob).
std::uint32_t CONFIG_blobSize(const void* blob);
// The same into an out parameter, left unchanged when the key is missing.
void CONFIG_getIntOut(const char* key, std::int32_t* out);
void CONFIG_getFloatOut(const char* key, float* out);
// The pointer of a pointer entry (the address of a string entry's text).
void CONFIG_getPointerOut(const char* key, void** out);
// The value as text: strings as they are, integers "%d", floats "%.4f", a curve
// blob through the curve writer, other blobs and pointers "(void *)0x%08x"; an
// empty text when missing. out receives at most capacity bytes, the NUL
// included; returns the length written.
std::size_t CONFIG_formatValue(const char* key, char* out, std::size_t capacity);

// --- Writing ----------------------------------------------------------------------
//
// A missing key is created with its key text copied into the arena and
// upper-cased (a-z only); an existing key is found by its upper-cased form too,
// so a set never makes a second entry for one key. False when nothing was
// stored (no store, a key longer than CONFIG_KEY_MAX, or no room).

// Copies the image's type and value; an existing entry keeps its callback, read
// filter, bindings and save depth. Bound variables are updated (not for pointer
// and blob values), then the set callback is called.
bool CONFIG_set(const char* key, const ConfigEntry* image);
bool CONFIG_setInt(const char* key, std::int32_t value);
bool CONFIG_setFloat(const char* key, float value);
// A string entry without a set callback whose current string is at least as long
// takes the new text in place; otherwise the text is copied into the arena.
bool CONFIG_setString(const char* key, const char* text);
// Reuses the key's blob storage when it is large enough, else takes a new one.
bool CONFIG_setBlob(const char* key, const void* bytes, std::uint32_t size);
// Hooks for an existing key; no effect when missing.
void CONFIG_setCallback(const char* key, ConfigSetCallback function);
void CONFIG_setReadFilter(const char* key, ConfigReadFilter function);
// Takes the key out of the table; its arena storage stays.
void CONFIG_remove(const char* key);

// --- Binding ----------------------------------------------------------------------
//
// Every later set of an integer, float or string value copies it into each
// bound variable, converted to the variable's kind.

// Binds an existing key unless the variable is bound to it already; no effect
// when the key is missing.
void CONFIG_bind(const char* key, std::int32_t* variable);
void CONFIG_bind(const char* key, float* variable);
void CONFIG_bind(const char* key, const char** variable);
// Creates the key as integer 0 when missing, binds and copies its value.
void CONFIG_bindInt(const char* key, std::int32_t* variable);
// Binds and copies the float value when the key exists.
void CONFIG_bindFloat(const char* key, float* variable);
// Binds and copies the string when the key exists.
void CONFIG_bindPointer(const char* key, const char** variable);

// --- Saving and restoring -----------------------------------------------------------

// Saves the key's value under "_STACK<depth>/<key>" and raises its depth; no
// effect when the key is missing.
void CONFIG_push(const char* key);
// Upper-cases the key, pushes it and sets it to the integer.
void CONFIG_pushInt(const char* key, std::int32_t value);
// Upper-cases the key and sets it to the integer saved last (lowering the depth),
// or to 0 when nothing was saved; returns the integer value before the pop.
std::int32_t CONFIG_pop(const char* key);

// --- Iteration ----------------------------------------------------------------------

// Walks the keys in table order (bucket by bucket, each chain from the front),
// giving those that match the pattern. The pattern is upper-cased; '*' matches
// any run of characters and a key matches once the pattern is used up, so "AB*"
// (or "AB") selects every key that begins with AB and "*" every key. A key is
// only reported once the walk reaches it, so keys created during the walk may
// or may not be seen.
class CONFIG_KeyIterator {
 public:
  explicit CONFIG_KeyIterator(const char* pattern);
  // The next matching key (the store's upper-cased copy); null at the end.
  const char* next();

 private:
  std::optional<System::HASHTABLE::Iterator> it_;
  bool valid_;
  char pattern_[CONFIG_KEY_MAX + 1];
};

// --- Sources ---------------------------------------------------------------------------

// Parses ".ini" text (at most length bytes, up to a NUL); keys are built as
// prefix/section/key, upper-cased. Lines whose key, section or value is too
// long are skipped with an alert. Returns the number of key=value lines set.
int CONFIG_parseIni(const char* text, std::size_t length, const char* prefix);
// Sets key from a value text: integers (decimal, 0x hex), floats, curves,
// converter forms CONV(argument) and NAME:CONV keys, else strings. False when
// nothing was stored.
bool CONFIG_parseValue(const char* key, const char* text);
// Each argument: NAME=value through CONFIG_parseValue, or NAME alone set to 1;
// one leading '-' is skipped, the name upper-cased and prefixed. Returns the
// number of keys set.
int CONFIG_applyCommandLine(int argc, const char* const* argv, const char* prefix);
// Imports "<config folder>/<last part of subKey>/registry.ini", the config
// folder being $XDG_CONFIG_HOME (an absolute path) or else ~/.config. Each line
// NAME=value; a value that is a decimal or 0x-hex number that fits 32 bits is an
// integer, anything else a string. Names are upper-cased and prefixed. Reading
// stops at the first line whose name (256 characters less the prefix, the NUL
// included) or value (256 bytes with the NUL) does not fit. Returns the number
// of values set; a missing file imports nothing.
int CONFIG_importRegistry(const char* subKey, const char* prefix);

// The file access the loaders use, installed by the file system once it is up.
struct ConfigFileAccess {
  // Loads a whole file found over the data roots, unpacked, into a heap block
  // (tag "System", allocation flags 256); null when it does not exist.
  void* (*load)(const char* name, std::uint32_t* size);
  // Gives such a block back.
  void (*release)(void* data);
  // Calls visit for every member of an archive image in directory order with the
  // member's name and bytes; false when the image is not an archive. Null means
  // CONFIG_forEachBigMember.
  bool (*forEachMember)(const void* archive, std::uint32_t size,
                        void (*visit)(const char* name, const void* data, std::uint32_t size, void* context),
                        void* context);
};
// The member walk over a BIG archive image, in directory order; a damaged entry
// ends the walk. False when the image is not a BIG archive.
bool CONFIG_forEachBigMember(const void* archive, std::uint32_t size,
                             void (*visit)(const char* name, const void* data, std::uint32_t size, void* context),
                             void* context);
// Installs the file access (copied); null removes it.
void CONFIG_setFileAccess(const ConfigFileAccess* access);
// Loads and parses a ".ini" file found over the data roots; 0 for a missing file
// (or while no file access is installed).
int CONFIG_loadIniFile(const char* name, const char* prefix);
// Parses every member of an archive whose name contains ".ini", without prefix;
// returns the total count, 0 for a missing archive.
int CONFIG_loadIniArchive(const char* name);
