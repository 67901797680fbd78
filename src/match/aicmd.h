// The match command stream: everything from outside that changes a running
// match (pad states, controller assignments, the seed) enters as a command in
// one buffer and takes effect when the tick marker "," (44) is pushed at the
// start of the next tick, in the order the commands were pushed. Two online
// machines that push the same commands stay in lock-step.
//
// A command record is packed: a type byte, then for a type with a payload a
// little-endian 16-bit length and that many payload bytes. A type's payload
// size is fixed (below); a command whose length differs from it is not stored,
// and a buffer from elsewhere is executed only as far as its records are whole
// and of their type's size.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t AICMD_BUFFER_BYTES = 0x4000;
constexpr int AICMD_PAD_LAST = 19;  // types 0-19: the pad state of controller n
constexpr int AICMD_CONTROL_SLOT = 20;
constexpr int AICMD_SEED = 24;
constexpr int AICMD_OPTIONS = 25;
constexpr int AICMD_TICK = 44;  // ","

// The payload size of a type: 96 for 0-19, 16 for 20, 4 for 24, 4096 for 25, else 0.
std::uint16_t AICMD_payloadSize(int type);

// The buffer (tag "AI::AICMD_FRAME_DATA"), once at start-up; null when no memory.
void* AICMD_alloc();
void AICMD_free();
// Nothing when open; else clears the stream, marks it open and zero-fills the buffer.
void AICMD_open();
void AICMD_close();
bool AICMD_isOpen();
// Appends a command; the marker then executes the buffer and empties it (also
// when the marker itself did not fit). False when the command was not stored:
// type 25 (always dropped), a length other than the type's payload size, no
// room left, or no open stream.
bool AICMD_push(int type, const void* payload, std::uint32_t length);
// Executes up to count records from the bytes; returns the bytes consumed.
// Stops at a record that is cut off or whose length is not its type's size.
std::size_t AICMD_executeBuffer(const std::uint8_t* buffer, std::size_t bytes, std::int32_t count);
void AICMD_execute(int type, const std::uint8_t* payload, std::uint32_t length);
// Markers executed since the stream was opened.
std::int32_t AICMD_markerCount();

// One record of a buffer.
struct AicmdRecord {
  int type;
  std::uint32_t length;
  const std::uint8_t* payload;  // null without a payload
};
// Reads the record at bytes; the bytes it takes, or 0 when it is cut off or
// its length is not its type's size.
std::size_t AICMD_readRecord(const std::uint8_t* bytes, std::size_t available, AicmdRecord* out);

// Sees every buffer a marker is about to execute (tools and tests record the stream).
using AicmdFrameObserver = void (*)(const std::uint8_t* bytes, std::size_t size, std::int32_t count);
void AICMD_setFrameObserver(AicmdFrameObserver observer);
