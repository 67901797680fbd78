// Tag-field text records: a NUL-terminated 8-bit text of NAME=value fields,
// one a line, the body of every lobby and buddy frame and of every request the
// clients build. The module owns no memory: every operation works on a
// caller's buffer of a stated capacity.
//
// Names compare without regard to case (ASCII only); when reading, ':' stands
// for '='. Values are read in the encodings the protocols use: decimal
// numbers, escaped strings, flag letters, dotted addresses, four-character
// codes, hex bytes, masked texts, delimited lists, packed records and times.
// Every reader stops at the end of the value's line (any byte below 0x20,
// the record's NUL among them) and at the caller's capacity.
#pragma once

#include <cstdint>

// The field separator (module-wide); a line feed unless set otherwise.
char TAGFIELD_separator();
void TAGFIELD_setSeparator(char separator);

// The value of the first field whose name matches, or null.
const char* TAGFIELD_find(const char* record, const char* name);
// Merges one field (up to its first byte below 0x20). The field's length;
// 0 when the record already held exactly this field; -1 for a null record or
// text, a text beginning with a byte of 0x20 or below, or no room (the record
// is then unchanged). A text beginning with '~' is always appended.
int TAGFIELD_put(char* record, int capacity, const char* field);
// Removes the named field with its separator(s); 0, or -1 when absent.
int TAGFIELD_delete(char* record, const char* name);
// Copies at most capacity-1 bytes and terminates (capacity > 0); the count copied.
int TAGFIELD_copy(char* dst, int capacity, const char* src);
// Puts every field of the text, stopping at one that begins with '=' or ':';
// the number of fields that changed the record.
int TAGFIELD_merge(char* record, int capacity, const char* fields);

// Writers: what TAGFIELD_put returns (-1 too when the name and value do not
// fit the writer's work buffer).
int TAGFIELD_setInt(char* record, int capacity, const char* name, std::int32_t value);
int TAGFIELD_setFlags(char* record, int capacity, const char* name, std::uint32_t flags);
int TAGFIELD_setAddress(char* record, int capacity, const char* name, std::uint32_t address);
int TAGFIELD_setCode(char* record, int capacity, const char* name, std::uint32_t code);
// A null text deletes the field and returns 0.
int TAGFIELD_setString(char* record, int capacity, const char* name, const char* text);
int TAGFIELD_setHex(char* record, int capacity, const char* name, const void* bytes, int count);
// A null or empty key takes the default mask key.
int TAGFIELD_setMasked(char* record, int capacity, const char* name, const char* key, const char* text);

// Readers: the default when the value is null.
std::int32_t TAGFIELD_getInt(const char* value, std::int32_t fallback);
std::uint32_t TAGFIELD_getFlags(const char* value, std::uint32_t fallback);
std::uint32_t TAGFIELD_getAddress(const char* value, std::uint32_t fallback);
std::uint32_t TAGFIELD_getCode(const char* value, std::uint32_t fallback);
// Seconds since 1970 from "$hex", decimal seconds or "yyyy.mm.dd hh:mm:ss";
// otherwise the default, or the current time when the default is 0.
std::uint32_t TAGFIELD_getTime(const char* value, std::uint32_t fallback);
// The unescaped value (or the default text when the value is null) into dst:
// the count copied; with dst null the unescaped length; -1 when both texts
// are null or dst is given with capacity 0 or less.
int TAGFIELD_getString(const char* value, char* dst, int capacity, const char* fallback);
// The same for item `index` of a value whose items the delimiter separates;
// an index beyond the last item gives the default.
int TAGFIELD_getListItem(const char* value, char* dst, int capacity, const char* fallback, int index,
                         char delimiter);
// Decodes a "$"-hex value: the count of bytes written; with dst null the
// number of byte pairs; -1 when the value does not begin with '$' or dst is
// given with capacity 0 or less.
int TAGFIELD_getHex(const char* value, void* dst, int capacity);
// Fills a binary record from a packed value under a format; the number of
// bytes written. A null value reads as empty; a capacity below 0 means 65,535.
int TAGFIELD_unpack(void* dst, const char* value, int capacity, const char* format);
