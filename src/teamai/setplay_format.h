// The set-play files: the index "setplays.bin" and the members of the archive
// "setplays.big" (one LZ-packed ".FKS" file per set play). Little-endian,
// integers signed 32-bit, floats 32-bit IEEE. Shared by the library that reads
// them and the writer that makes them.
//
// Index: entry count N, then N entries {kind, id, level}; the entries of one
// kind stand together.
// Member (after unpacking): a 56-byte header {kind, id, level, point x, point
// z, group count, 32 reserved bytes}, then each group as a 24-byte head
// {role type, flip flag, heading, x, z, element count} followed by its
// 44-byte elements {side, skill selector, order, 32-byte NUL-ended name}.
#pragma once

#include <cstdint>

constexpr int SETPLAY_KINDS = 3;  // 0 corner, 1 direct free kick, 2 indirect free kick
constexpr int SETPLAY_KIND_CORNER = 0;
constexpr int SETPLAY_KIND_DIRECT = 1;
constexpr int SETPLAY_KIND_INDIRECT = 2;
constexpr const char* kSetPlayPrefixes[SETPLAY_KINDS] = {"CRNR", "DFK", "IFK"};

constexpr int SETPLAY_INDEX_HEADER = 4;
constexpr int SETPLAY_INDEX_ENTRY = 12;
constexpr int SETPLAY_HEADER_BYTES = 56;
constexpr int SETPLAY_GROUP_BYTES = 24;
constexpr int SETPLAY_ELEMENT_BYTES = 44;
constexpr int SETPLAY_NAME_BYTES = 32;
// A set play names at most ten players a side.
constexpr int SETPLAY_SIDE_ELEMENTS = 10;
constexpr int SETPLAY_MAX_ELEMENTS = 2 * SETPLAY_SIDE_ELEMENTS;
constexpr int SETPLAY_MAX_GROUPS = SETPLAY_MAX_ELEMENTS;

// Role types of a group.
constexpr std::int32_t SETPLAY_ROLE_TIMED = 0;
constexpr std::int32_t SETPLAY_ROLE_WALL = 1;
constexpr std::int32_t SETPLAY_ROLE_TAKER = 2;
constexpr std::int32_t SETPLAY_ROLE_STANDING = 6;  // and above

// A selection code: kind in the upper 16 bits, id in the lower.
constexpr std::int32_t SETPLAY_code(std::int32_t kind, std::int32_t id) { return kind * 65536 + id; }
