// Plain routines for 16-bit text, compiled string tables, number and path
// helpers, and little-endian byte access.
//
// Every text is NUL-terminated; 16-bit units are compared and searched as
// unsigned values. Destination buffers passed by the caller must be large
// enough for the result (noted per routine); the routines that write into
// their own static buffers bound every copy.
#pragma once

#include <cstddef>
#include <cstdint>

// The index the search routines give when nothing is found.
constexpr int WSTR_NOT_FOUND = 0xFFFF;
// Size in units (bytes for WSTR_toNarrow) of each static result buffer,
// terminator included.
constexpr int WSTR_STATIC_BUFFER_UNITS = 256;
constexpr int WSTR_TEMP_BUFFERS = 8;

int WSTR_len(const char16_t* text);
// The difference of the first differing units (unsigned), 0 when equal.
int WSTR_cmp(const char16_t* a, const char16_t* b);
// As WSTR_cmp over at most n units.
int WSTR_ncmp(const char16_t* a, const char16_t* b, int n);
// Copies src with its terminator; returns the length copied.
int WSTR_copy(char16_t* dst, const char16_t* src);
// Copies up to n units and zero-fills the rest of the n units (dst holds n
// units; no terminator is added when src has n units or more). Returns
// dst + n when all n units came from src, null when src ended first.
char16_t* WSTR_copyN(char16_t* dst, const char16_t* src, int n);
// Copies up to n units and always terminates (dst holds n + 1 units; n <= 0
// writes an empty text). Returns the position reached in src.
const char16_t* WSTR_ncopy(char16_t* dst, const char16_t* src, int n);

// Index of the first occurrence, or WSTR_NOT_FOUND.
int WSTR_indexOfChar(const char16_t* text, char16_t unit);
int WSTR_find(const char16_t* text, const char16_t* pattern);

// Widens each byte to one unit; dst holds the length + 1 units. Returns the length.
int WSTR_fromAscii(char16_t* dst, const char* text);
// As WSTR_fromAscii for at most n characters (dst holds n + 1 units).
int WSTR_widenN(const char* text, char16_t* dst, int n);
// Widens into one of 8 rotating static buffers (up to 255 characters kept),
// so that up to 8 results can be alive at once. Main thread only.
const char16_t* WSTR_fromAsciiTemp(const char* text);

// The low byte of each unit, into one static buffer (up to 255 characters
// kept). Main thread only.
const char* WSTR_toNarrow(const char16_t* text);
// The low byte of at most n units into dst (dst holds n + 1 bytes). Returns dst.
char* WSTR_toNarrowN(const char16_t* src, char* dst, int n);

// Copies the template into out replacing "%1" by first and "%2" by second;
// any other "%" sequence, and a "%1"/"%2" whose text is null, is copied
// unchanged. Returns the length written.
int WSTR_substitute(char16_t* out, const char16_t* templ, const char16_t* first, const char16_t* second);
int WSTR_substitute1(char16_t* out, const char16_t* templ, const char16_t* first);

// Formatted print into a 16-bit buffer. Flags " #+-0", a width and a
// precision (digits or "*"); conversions d i u o x X p P c C s S f n; "%s"
// takes a 16-bit text, "%S" an 8-bit one, "%c" a 16-bit unit, "%C" an 8-bit
// character. Returns the number of units written, terminator excluded.
int WSTR_sprintf(char16_t* out, const char16_t* format, ...);

// Widens 8-bit text in which "\x" and four lower-case hexadecimal digits stand
// for one 16-bit unit. dst holds the text's length + 1 units. Returns the length.
int WSTR_fromEscaped(char16_t* dst, const char* text);
// The reverse: units above 255, and a backslash followed by "x", are written
// as "\x" and four lower-case hexadecimal digits, other units as single bytes.
// out holds 6 bytes per unit + 1. Returns the length written.
int WSTR_hexEscape(char* out, const char16_t* text);

// Compiled string tables (little-endian, offsets from the table's start):
//   4 u32 offset of the id list; 8 u32 flags (bit 0: look ids up through the
//   id list); 12 u16 number of language blocks; 14 u16 current block; 16 u32
//   offset of each block. Id list: +8 u32 count, +16 {u16 id, u16 index} sorted
//   by id. Language block: +12 u32 string count, +16 u32 offset of each string
//   (from the block), each a NUL-terminated UTF-16 text.
constexpr int STRTAB_HEADER_SIZE = 16;
constexpr std::uint32_t STRTAB_SORTED_IDS = 1;

// The text of an id in the current language block of a table of size bytes;
// null for an absent id, an index out of range, or anything that would reach
// outside the table (a text must end inside it and lie on a 2-byte boundary).
const char16_t* STRTAB_lookup(const void* table, std::size_t size, int id);
// Returns fallback when it is not null; otherwise makes block the table's
// current language block and returns the table (null, and nothing written,
// for a table too small to hold its header).
void* STRTAB_setLanguage(void* table, std::size_t size, void* fallback, int block);

// The digits of value in base 2 to 36 (letters a-z above 9); in base 10 a
// value whose top bit is set is read as signed and gets a leading "-". Any
// other base gives an empty text. buffer holds 34 bytes. Returns buffer.
char* STR_fromUnsigned(std::uint32_t value, char* buffer, int base);
// The part of a path after its last "/", ":" or "\".
const char* STR_pathTail(const char* path);

// Unsigned little-endian value of 1 to 4 bytes; 0 for any other count.
// Inline: the replay coder and the file readers call these for every word.
inline std::uint32_t BYTES_readLE(const void* p, int count) {
  if (count < 1 || count > 4) return 0;
  const auto* b = static_cast<const unsigned char*>(p);
  std::uint32_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}
// Writes the low count bytes (1 to 4) of value little-endian; any other count
// writes nothing.
inline void BYTES_writeLE(void* p, std::uint32_t value, int count) {
  if (count < 1 || count > 4) return;
  auto* b = static_cast<unsigned char*>(p);
  for (int i = 0; i < count; ++i) b[i] = static_cast<unsigned char>(value >> (8 * i));
}
