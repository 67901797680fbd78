/*
 * Collects match commands as packed records in one buffer and runs them in push order when a tick
 * marker is pushed. AICMD_push writes the records; on a marker it hands the bytes to the observer,
 * copies them and passes the copy to AICMD_executeBuffer, which reads and executes record by
 * record. Storing needs both AICMD_alloc and AICMD_open to have been called. The buffer, its fill
 * level and the marker count live in the one g_stream.
 */
#include "match/aicmd.h"

#include <cstring>

#include "match/match.h"
#include "match/controller.h"
#include "platform/wstr.h"
#include "platform/calllog.h"
#include "platform/mathutil.h"
#include "platform/memory.h"

namespace {

struct Stream {
  std::uint8_t* buffer = nullptr;
  bool open = false;
  // Bytes filled so far, which is also the offset of the next record.
  std::size_t used = 0;
  std::int32_t count = 0;
  // Counts over the whole open stream, while used and count start again at each marker.
  std::int32_t markers = 0;
};
Stream g_stream;
AicmdFrameObserver g_observer = nullptr;

}  // namespace

// A size of 0 stands for known types without a payload and for unknown types alike, so an unknown
// type pushed with length 0 is stored as a single byte.
std::uint16_t AICMD_payloadSize(int type) {
  if (type >= 0 && type <= AICMD_PAD_LAST) return PAD_BLOCK_BYTES;
  switch (type) {
    case AICMD_CONTROL_SLOT:
      return 16;
    case AICMD_SEED:
      return 4;
    case AICMD_OPTIONS:
      return 4096;
    default:
      return 0;
  }
}

void* AICMD_alloc() {
  calllog::record("AICMD_alloc");
  if (!g_stream.buffer)
    g_stream.buffer = static_cast<std::uint8_t*>(MEM_alloc("AI::AICMD_FRAME_DATA", AICMD_BUFFER_BYTES, 0));
  return g_stream.buffer;
}

void AICMD_free() {
  calllog::record("AICMD_free");
  if (g_stream.buffer) MEM_free(g_stream.buffer);
  // Closes the stream and zeroes its counters as well; the observer is held outside it and stays
  // set.
  g_stream = Stream{};
}

void AICMD_open() {
  calllog::record("AICMD_open");
  if (g_stream.open) return;
  g_stream.open = true;
  g_stream.used = 0;
  g_stream.count = 0;
  g_stream.markers = 0;
  if (g_stream.buffer) std::memset(g_stream.buffer, 0, AICMD_BUFFER_BYTES);
}

void AICMD_close() { g_stream.open = false; }
bool AICMD_isOpen() { return g_stream.open; }

bool AICMD_push(int type, const void* payload, std::uint32_t length) {
  calllog::recordf("AICMD_push %d", type);
  // The type has to fit the record's single type byte.
  if (type == AICMD_OPTIONS || type < 0 || type > 0xFF) return false;
  const std::uint16_t size = AICMD_payloadSize(type);
  bool stored = false;
  if (g_stream.open && g_stream.buffer && length == size && (size == 0 || payload)) {
    // A pad record takes 96 + 3 = 99 bytes, a tick marker 1.
    const std::size_t need = size ? std::size_t{size} + 3 : 1;
    // The comparison is strict, so at least one byte of the buffer stays unused.
    if (g_stream.used + need < AICMD_BUFFER_BYTES) {
      std::uint8_t* at = g_stream.buffer + g_stream.used;
      at[0] = static_cast<std::uint8_t>(type);
      if (size) {
        BYTES_writeLE(at + 1, size, 2);
        std::memcpy(at + 3, payload, size);
      }
      g_stream.used += need;
      ++g_stream.count;
      stored = true;
    }
  }
  if (type == AICMD_TICK && g_stream.open && g_stream.buffer) {
    // The buffer is emptied before its commands run, so a command that pushes
    // (none does today) starts the next frame instead of growing this one.
    const std::size_t used = g_stream.used;
    const std::int32_t count = g_stream.count;
    g_stream.used = 0;
    g_stream.count = 0;
    // The observer sees the frame before any of its commands has taken effect.
    if (g_observer) g_observer(g_stream.buffer, used, count);
    // Commands run from this copy, because a push made by one of them writes to the start of
    // g_stream.buffer.
    std::uint8_t frame[AICMD_BUFFER_BYTES];
    std::memcpy(frame, g_stream.buffer, used);
    AICMD_executeBuffer(frame, used, count);
  }
  return stored;
}

std::size_t AICMD_readRecord(const std::uint8_t* bytes, std::size_t available, AicmdRecord* out) {
  if (!bytes || available < 1) return 0;
  const int type = bytes[0];
  const std::uint16_t size = AICMD_payloadSize(type);
  if (size == 0) {
    if (out) *out = AicmdRecord{type, 0, nullptr};
    return 1;
  }
  if (available < 3) return 0;
  const auto length = static_cast<std::uint32_t>(BYTES_readLE(bytes + 1, 2));
  // Subtracting from available, already known to be at least 3, cannot wrap.
  if (length != size || available - 3 < length) return 0;
  // The payload points into the caller's bytes and is valid only as long as they are.
  if (out) *out = AicmdRecord{type, length, bytes + 3};
  return 3 + std::size_t{length};
}

std::size_t AICMD_executeBuffer(const std::uint8_t* buffer, std::size_t bytes, std::int32_t count) {
  std::size_t at = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    AicmdRecord record;
    const std::size_t n = AICMD_readRecord(buffer + at, bytes - at, &record);
    if (n == 0) break;
    AICMD_execute(record.type, record.payload, record.length);
    at += n;
  }
  return at;
}

void AICMD_execute(int type, const std::uint8_t* payload, std::uint32_t length) {
  // Checked again here because this function can also be called directly, without a record reader
  // in front.
  if (length != AICMD_payloadSize(type) || (length > 0 && !payload)) return;
  if (type >= 0 && type <= AICMD_PAD_LAST) {
    // Called before the copy, while the record still holds the previous pad block.
    CONTROLLER_flipPadState(type);
    if (ControllerRecord* c = CONTROLLER_get(type)) std::memcpy(c->pad, payload, PAD_BLOCK_BYTES);
  } else if (type == AICMD_CONTROL_SLOT) {
    // Only the first 8 of the 16 payload bytes are read, as two little-endian 32-bit values.
    MATCH_assignController(static_cast<std::int32_t>(BYTES_readLE(payload, 4)),
                           static_cast<std::int32_t>(BYTES_readLE(payload + 4, 4)));
  } else if (type == AICMD_SEED) {
    const auto seed = static_cast<std::uint32_t>(BYTES_readLE(payload, 4));
    // Both generators start from the same seed.
    MATH_seedSimRandom(seed);
    MATH_seedRandom(seed);
  } else if (type == AICMD_TICK) {
    ++g_stream.markers;
  }
}

std::int32_t AICMD_markerCount() { return g_stream.markers; }

void AICMD_setFrameObserver(AicmdFrameObserver observer) { g_observer = observer; }
