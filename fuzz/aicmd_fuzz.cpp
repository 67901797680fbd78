// The match command stream over arbitrary bytes, as a peer's lock-step input
// could carry them. The bytes are read twice: first as a stream of pushes
// (type byte, 16-bit little-endian length, then that many payload bytes; a
// type of 0xFF pushes the tick marker), then as a foreign buffer executed
// whole. Whatever arrives, only whole commands of their type's size run,
// nothing is read past the bytes given, and the controllers stay sound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "match/aicmd.h"
#include "match/records.h"
#include "match/controller.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace {

void checkControllers() {
  for (const ControllerRecord& c : g_controllers) {
    if (c.currentHalf != 0 && c.currentHalf != 1) std::abort();
    if (c.player) std::abort();  // no match is set up: no player to attach to
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    PRINT_init();
    PRINT_setChannel(PRINT_ALERT, false);
    if (MEM_initDefault() <= 0 || !AICMD_alloc()) std::abort();
    AICMD_open();
    return true;
  }();
  (void)ready;
  CONTROLLER_initAll();
  g_matchState = MatchState{};

  std::size_t at = 0;
  while (at + 3 <= size) {
    const int type = data[at];
    const std::uint32_t length = data[at + 1] | data[at + 2] << 8;
    at += 3;
    if (type == 0xFF) {
      AICMD_push(AICMD_TICK, nullptr, 0);
      continue;
    }
    const std::uint32_t available = static_cast<std::uint32_t>(size - at);
    const std::uint32_t given = length < available ? length : available;
    AICMD_push(type, given ? data + at : nullptr, given);
    at += given;
  }
  AICMD_push(AICMD_TICK, nullptr, 0);
  checkControllers();

  if (AICMD_executeBuffer(data, size, static_cast<std::int32_t>(size)) > size) std::abort();
  checkControllers();
  return 0;
}
