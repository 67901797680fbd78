// The layout of the tactics-icon archive "tacicon.big" and of the debug icon
// files, shared by the readers (teamai/tacicon_data.h, teamai/tacicon_check.h)
// and the writer (tools/tacicon_writer.h). Everything is little-endian and
// read in place with explicit byte helpers; no structure is cast onto bytes.
//
// The members are streams of 4-byte items. A tag is four ASCII characters, a
// formation name eight, padded with spaces; a count is a signed byte followed
// by three bytes of padding. A tag or name in the data matches the text sought
// when the characters agree up to the first space in the data or the end of
// the text sought (at most 4 characters for a tag, 8 for a name).
//
// "sicndata.bin", the runs of one-player icons; icon k is the (k+1)-th "ICON":
//   "ICON", 20 signed bytes: per column the index (from this icon on) of the
//   "POSI" record of a player in that column, negative or 20 and more: none;
//   "POSI", count n (at least 1), then n step items "PINT" + a step record.
//
// "micndata.bin", the runs of two- and three-player icons, per formation:
//   formation name (8), group tag "DBLE" (two players) or "TRPL" (three),
//   "ICON" records: "ICON", 20 signed bytes, per column the icon id a player
//   in that column runs in this combination, or -1; after an "ICON", one
//   "ACTI" record per participant: "ACTI", icon id byte, count n, n step items.
//
// A step record: float x fraction across (0 left to 1 right, for a team
// attacking +z), float z fraction (0 the side's own last defender, 1 just past
// the opponents' last defender), int32 mode (TACICON_MODE_*), int32 condition
// count (its low byte counts), then per condition int32 type and a 4-byte
// parameter: a float, or for type 9 two int16, the partner's column and step.
//
// "iconrela.bin", records found by name in 8-byte steps: name (8), pair count
// p (1 + 3), triple count t (1 + 3), p pair entries of two {int32 column,
// int32 icon id}, t triple entries of three.
//
// "iconperm.bin": record count m (1 + 3), then m records "ICON" + 20 bytes:
// for icon id i (record order), non-zero where a player in that column may
// take icon i.
//
// Debug files: a formation name (8), then four direction records found by
// their tags "UUUU", "RRRR", "DDDD", "LLLL" (icons 0 to 3): the tag, a count
// c (1 + 3), c participants of a 4-character position name and an icon id
// byte (1 + 3).
#pragma once

#include <cstdint>

constexpr const char* TACICON_ARCHIVE_NAME = "tacicon.big";
constexpr const char* TACICON_SINGLE_MEMBER = "sicndata.bin";
constexpr const char* TACICON_MULTI_MEMBER = "micndata.bin";
constexpr const char* TACICON_RELATION_MEMBER = "iconrela.bin";
constexpr const char* TACICON_PERMISSION_MEMBER = "iconperm.bin";
constexpr const char* TACICON_DEBUG_HOME = "data/cmn/be/tidbghom.bin";
constexpr const char* TACICON_DEBUG_AWAY = "data/cmn/be/tidbgawy.bin";

constexpr int TACICON_COLUMNS = 20;
constexpr int TACICON_ICONS = 4;          // per side: up, right, down, left
constexpr int TACICON_PARTICIPANTS = 3;   // per icon
constexpr int TACICON_POSITIONS = 32;     // position codes with a name
constexpr int TACICON_TAG = 4;
constexpr int TACICON_NAME = 8;
constexpr int TACICON_COUNT = 4;          // a count byte and its padding
constexpr int TACICON_TABLE = TACICON_TAG + TACICON_COLUMNS;  // "ICON" and its table
constexpr int TACICON_STEP_HEADER = 16;
constexpr int TACICON_CONDITION = 8;
constexpr int TACICON_PAIR_ENTRY = 16;
constexpr int TACICON_TRIPLE_ENTRY = 24;
constexpr int TACICON_RELATION_HEADER = TACICON_NAME + 2 * TACICON_COUNT;
constexpr int TACICON_PARTICIPANT = 8;    // debug file: position name and icon id

// Step modes.
constexpr std::int32_t TACICON_MODE_ADVANCE = 0;
constexpr std::int32_t TACICON_MODE_WHEN = 1;
constexpr std::int32_t TACICON_MODE_END = 2;
constexpr std::int32_t TACICON_MODE_HOLD = 3;
constexpr std::int32_t TACICON_MODE_STAY = 4;

// Condition types.
constexpr std::int32_t TACICON_COND_BALL_APPROACH = 1;
constexpr std::int32_t TACICON_COND_BALL_LINE = 2;
constexpr std::int32_t TACICON_COND_TIMER = 3;
constexpr std::int32_t TACICON_COND_NOT_HOLDING = 4;
constexpr std::int32_t TACICON_COND_END_ON_BALL = 5;
constexpr std::int32_t TACICON_COND_FIRST_STEP = 6;
constexpr std::int32_t TACICON_COND_ONSIDE = 7;
constexpr std::int32_t TACICON_COND_NO_DROP_BACK = 8;
constexpr std::int32_t TACICON_COND_PARTNER = 9;
constexpr std::int32_t TACICON_COND_FIXED_SPEED = 10;

// The formations whose players map to columns by the alternative table.
constexpr const char* TACICON_ALTERNATIVE_FORMATIONS[6] = {"4_2_3_1N", "4_3_1_2N", "5_4_1N",
                                                           "3_6_1D",   "4_4_1_1A", "3_4_3D"};

// Position codes 0-31: the debug files' names and the two column tables (-1 none).
constexpr const char* TACICON_POSITION_NAMES[TACICON_POSITIONS] = {
    "GK  ", "SW  ", "RWB ", "RB  ", "RCB ", "CB  ", "LCB ", "LB  ", "LWB ", "RDM ", "RCDM",
    "CDM ", "LCDM", "LDM ", "RWM ", "RM  ", "RCM ", "CM  ", "LCM ", "LM  ", "LWM ", "RAM ",
    "RCAM", "CAM ", "LCAM", "LAM ", "RF  ", "CF  ", "LF  ", "RS  ", "ST  ", "LS  "};
constexpr std::int8_t TACICON_COLUMN[TACICON_POSITIONS] = {-1, -1, 19, 19, 18, 17, 16, 15, 15, 14, 13,
                                                           12, 11, 10, 9,  9,  8,  7,  6,  5,  5,  9,
                                                           8,  7,  6,  5,  3,  2,  1,  3,  2,  1};
constexpr std::int8_t TACICON_COLUMN_ALTERNATIVE[TACICON_POSITIONS] = {
    -1, -1, 19, 19, 18, 17, 16, 15, 15, 14, 13, 12, 11, 10, 9, 9, 8, 12, 6, 5, 5, 9, 8, 7, 6, 5, 3, 7, 1, 3, 2, 1};
