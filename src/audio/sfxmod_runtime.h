// The effect-module runtime: the 40 functions a tick program calls, each on
// one record inside the instance's data area, and the tick-program
// interpreter.
//
// A tick program is a list of 8-byte steps {u8 op, u8 function, u16 a,
// s32 b} ending with END:
//   CALL  function (0..39) on the record at data offset a; the result is kept
//   STORE the kept result to data offset a
//   MOVE  the word at data offset b to data offset a
//   SET   the constant b to data offset a
// The module loader checks every program before it runs (see
// SFXRT_describeRecord), so the interpreter trusts the offsets it is given.
#pragma once

#include <cstdint>
#include <vector>

constexpr std::uint8_t SFXOP_END = 0;
constexpr std::uint8_t SFXOP_CALL = 1;
constexpr std::uint8_t SFXOP_STORE = 2;
constexpr std::uint8_t SFXOP_MOVE = 3;
constexpr std::uint8_t SFXOP_SET = 4;
constexpr int SFXRT_FUNCTIONS = 40;
constexpr int SFXRT_STEP_BYTES = 8;

// Function numbers with a meaning to the loader.
constexpr int SFXRT_TAKE_END_FLAG = 0;
constexpr int SFXRT_FIRST_PARAM = 1;
constexpr int SFXRT_VARIABLE_VALUE = 2;
constexpr int SFXRT_END_STEP = 4;
constexpr int SFXRT_FIRE_TRIGGER = 5;
constexpr int SFXRT_WEIGHTED_PICK = 9;
constexpr int SFXRT_TABLE_LOOKUP = 15;
constexpr int SFXRT_VOICE_STEP = 27;
constexpr int SFXRT_TAKE_FIRED = 37;
constexpr int SFXRT_CHILD_EVENT = 38;
constexpr int SFXRT_SET_VARIABLE = 39;

using SfxRuntimeFn = std::int32_t (*)(std::uint8_t* record);
extern const SfxRuntimeFn SFXRT_table[SFXRT_FUNCTIONS];
// The functions' names as the module sources spell them ("shufflePick" ...).
extern const char* const SFXRT_names[SFXRT_FUNCTIONS];

// The tick length t in milliseconds (the library's update period).
void SFXRT_setTick(float ms);
float SFXRT_tick();

// Runs one tick program over a data area. Stops at END or once the instance
// destroyed itself (its end step freed the image).
void SFXRT_run(const std::uint8_t* program, std::uint8_t* data);
// Set by the end step when it freed the image being ticked.
void SFXRT_markDestroyed();

// What the loader must know of a record: its extent, the fields that size or
// locate its memory (which nothing else may write), and indirect words (at
// offsets from the record's start) that it reads or writes.
struct SfxRange {
  std::int64_t offset;  // from the record's start
  std::uint32_t bytes;
  bool written;
};
struct SfxRecordInfo {
  std::uint32_t extent = 0;
  std::vector<SfxRange> fixed;     // structural fields: counts, offsets, addresses, handles
  std::vector<SfxRange> indirect;  // words elsewhere in the data area
  std::int32_t addressWord = -1;   // offset of a resident-block address (weights, look-up table)
};
// Describes the record of function fn at data offset off of a data area of
// size bytes (initial values). False with a reason when it does not fit.
bool SFXRT_describeRecord(int fn, const std::uint8_t* data, std::uint32_t size, std::uint32_t off, SfxRecordInfo* out,
                          const char** why);
// Bytes a look-up table needs (header and every element its range reaches),
// or 0 when its range, scale or type make no table; the weights block likewise.
std::uint32_t SFXRT_lookupTableBytes(const std::uint8_t* table, std::uint32_t available);
