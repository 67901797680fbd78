// Record handles and the words shared by every part of the table database.
//
// A handle is an unsigned 32-bit value. With bits 27 to 31 clear it is a byte
// offset into the current database's file image. Otherwise bits 27 to 30 (t)
// choose the current database's scratch buffer (t of 0 or 1) or its loaded
// table t - 2, bit 31 that table's string buffer instead of its record buffer,
// and bits 0 to 26 are the offset. All bits set means "no record".
#pragma once

#include <cstdint>

namespace DB::PELUX {

using Handle = std::uint32_t;

constexpr Handle NO_RECORD = 0xFFFFFFFFu;
constexpr Handle HANDLE_KIND_MASK = 0xF8000000u;  // bits 27-31: clear for image offsets
constexpr Handle HANDLE_OFFSET_MASK = 0x07FFFFFFu;
constexpr Handle HANDLE_STRING_BIT = 0x80000000u;
constexpr Handle SCRATCH_BASE = 0x08000000u;
// The largest image the handles reach.
constexpr std::uint32_t IMAGE_REACH = 0x08000000u;
constexpr int MAX_LOADED_TABLES = 14;

// Bits 27-30 of a handle.
constexpr int handleKind(Handle h) { return static_cast<int>((h >> 27) & 0xF); }
constexpr bool isImageHandle(Handle h) { return (h & HANDLE_KIND_MASK) == 0; }
// The record-buffer base handle of loaded table number n.
constexpr Handle tableBaseHandle(int number) { return static_cast<Handle>(number + 2) << 27; }

// Column kinds.
enum ColumnKind : std::int32_t {
  KIND_INT = 0,     // signed 32-bit, the key columns
  KIND_FLOAT = 1,   // IEEE single precision
  KIND_TEXT = 2,    // handle of a text
  KIND_PACKED = 3,  // bit field of the packed area
  KIND_NONE = 4,    // no such column
};

class Database;
class PageCache;
class String;
class Table;

}  // namespace DB::PELUX
