// The layout of the formation archive "formdata.big": an index member and one
// record member per formation. Shared by the loader (teamai/formation.h) and
// the writer (tools/formation_writer.h). Everything is little-endian and read
// in place; no structure is ever cast onto the bytes.
//
// "formindex.kpr":
//   0   4 bytes, not read
//   4   int32 entry count N (0 or less: no entries)
//   8   N entries of 64 bytes:
//         0   24  member name of the record (zero-terminated)
//         24  12  base name, the full name without its variant suffix (zero-terminated)
//         36  1   variant (signed): 0 defensive (D), 1 normal (N), 2 attacking (A),
//                 3 special (a reduced or short-handed formation)
//         37  3   not read
//         40  4   int32 lookup key (every lookup asks for 0)
//         44  20  not read
//
// A record (at least FORMATION_RECORD_SIZE bytes):
//   0   12   full name with its variant letter (zero-terminated)
//   12  12   name of the formation for one player fewer (zero-terminated; empty: none)
//   24  1    list position: written at load with the record's index entry
//   25  2    not read
//   27  1    outfield slot count n (signed, 0 to 10)
//   28  10   position codes 0-31 of outfield slots 1 to 10 (signed)
//   38  1280 the slot blocks of outfield slots 1 to 10, 128 bytes each
//
// A slot block: signed bytes in steps of 32 pitch units, pairs x then z, for
// a team defending the goal at -z:
//   0   kick-off point when the own side kicks off
//   2   kick-off point when the other side kicks off
//   4   corner point when the own side takes it (for a corner on the -x side
//       of the far end; mirrored in x for the other corner)
//   6   corner point when defending one (a corner on the +x side of the own end)
//   8   goal-kick point when the own side takes it
//   10  goal-kick point when the other side takes it
//   12  8 bytes not read (filled for the goalkeeper)
//   20  attacking zone grid: 5 rows (z from -half length to +half length in
//       quarter lengths) by 5 columns (x likewise in quarter widths) of pairs;
//       row r at 20 + 10 r, column c at + 2 c
//   70  defending zone grid, same layout
//   120 8 bytes not read
#pragma once

#include <cstdint>

constexpr const char* FORMATION_ARCHIVE_NAME = "formdata.big";
constexpr const char* FORMATION_INDEX_MEMBER = "formindex.kpr";

constexpr int FORMATION_INDEX_MAX = 120;
constexpr int FORMATION_INDEX_HEADER = 8;
constexpr int FORMATION_INDEX_ENTRY = 64;
constexpr int FORMATION_ENTRY_MEMBER = 0;
constexpr int FORMATION_ENTRY_MEMBER_SIZE = 24;
constexpr int FORMATION_ENTRY_BASE = 24;
constexpr int FORMATION_ENTRY_BASE_SIZE = 12;
constexpr int FORMATION_ENTRY_VARIANT = 36;
constexpr int FORMATION_ENTRY_KEY = 40;

constexpr int FORMATION_NAME_SIZE = 12;
constexpr int FORMATION_REC_NAME = 0;
constexpr int FORMATION_REC_FEWER = 12;
constexpr int FORMATION_REC_LIST_POSITION = 24;
constexpr int FORMATION_REC_SLOT_COUNT = 27;
constexpr int FORMATION_REC_CODES = 28;
constexpr int FORMATION_REC_BLOCKS = 38;
constexpr int FORMATION_OUTFIELD_SLOTS = 10;
constexpr int FORMATION_BLOCK_SIZE = 128;
constexpr int FORMATION_RECORD_SIZE = FORMATION_REC_BLOCKS + FORMATION_OUTFIELD_SLOTS * FORMATION_BLOCK_SIZE;

// Offsets inside a slot block.
constexpr int BLOCK_KICKOFF_OWN = 0;
constexpr int BLOCK_KICKOFF_OTHER = 2;
constexpr int BLOCK_CORNER_OWN = 4;
constexpr int BLOCK_CORNER_DEFEND = 6;
constexpr int BLOCK_GOALKICK_OWN = 8;
constexpr int BLOCK_GOALKICK_OTHER = 10;
constexpr int BLOCK_SET_PIECE_BYTES = 20;  // the six pairs and the eight bytes after them
constexpr int BLOCK_GRID_ATTACK = 20;
constexpr int BLOCK_GRID_DEFEND = 70;
constexpr int BLOCK_GRID_ROWS = 5;
constexpr int BLOCK_GRID_COLUMNS = 5;
constexpr int BLOCK_GRID_ROW_BYTES = 10;
constexpr int BLOCK_UNIT = 32;

// Variants of the index.
constexpr std::int8_t FORMATION_VARIANT_DEFENSIVE = 0;
constexpr std::int8_t FORMATION_VARIANT_NORMAL = 1;
constexpr std::int8_t FORMATION_VARIANT_ATTACKING = 2;
constexpr std::int8_t FORMATION_VARIANT_SPECIAL = 3;

// The small-sided formation whose exact name selects 6 outfield slots.
constexpr const char* FORMATION_SMALL_SIDED = "4_2_0N";
constexpr int FORMATION_SMALL_SIDED_SLOTS = 6;
