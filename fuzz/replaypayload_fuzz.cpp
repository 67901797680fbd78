// Replay file payloads from untrusted saves: the check walks the state record
// and every delta record inside the bytes given, and a payload it accepts
// decodes record by record from its newest snapshot back to its oldest.
#include <cstdint>
#include <cstring>
#include <memory>

#include "present/replay_highlights.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  const char* reason = nullptr;
  std::int32_t frames = 0, first = 0, last = 0;
  if (!Pres::REP_checkPayload(copy.get(), size, Pres::REP_FILE_RING_BYTES, &reason, &frames, &first, &last))
    return 0;
  if (frames < 2 || size < Pres::REP_STATE_BYTES) __builtin_trap();
  return 0;
}
