// Replay files from untrusted saves. The payload check walks the state record
// and every delta record inside the bytes given, and a payload it accepts
// decodes record by record from its newest snapshot back to its oldest. The
// same bytes then go the way a loaded file goes: as a whole save file through
// the save system's checks and its type-4 load into the replay screen, and
// as a bare payload into the replay screen; nothing is read past the bytes
// given and a refused file changes nothing.
#include <cstdint>
#include <cstring>
#include <memory>

#include "db/savefile.h"
#include "frontend/fe_replay.h"
#include "platform/config.h"
#include "platform/memory.h"
#include "present/replay_highlights.h"

namespace {

bool setUp() {
  if (!HEAP_get(0) && MEM_initDefault() <= 0) return false;
  return CONFIG_create();
}

// The screen takes the payload; a taken one is let go again.
void loadIntoScreen(const std::uint8_t* payload, std::uint32_t size) {
  CONFIG_setInt("OPTIONS/GAMEMODE", 0);
  FEREPLAY* screen = FEREPLAY::Instance();
  const bool taken = screen->LoadReplay(payload, size);
  if (taken != screen->watchingLoaded()) __builtin_trap();
  if (!taken && CONFIG_getInt("OPTIONS/GAMEMODE") != 0) __builtin_trap();
  if (taken) {
    CONFIG_pop("OPTIONS/GAMEMODE");
    screen->reset();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = setUp();
  if (!ready) return 0;
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  const char* reason = nullptr;
  std::int32_t frames = 0, first = 0, last = 0;
  if (Pres::REP_checkPayload(copy.get(), size, Pres::REP_FILE_RING_BYTES, &reason, &frames, &first, &last) &&
      (frames < 2 || size < Pres::REP_STATE_BYTES))
    __builtin_trap();
  if (size <= 0xFFFFFFFFu) loadIntoScreen(copy.get(), static_cast<std::uint32_t>(size));
  GUI::SaveHeader header;
  GUI::SaveImageStatus status;
  std::uint8_t* payload = GUI::SAVE_unpackImage(copy.get(), size, &header, &status);
  if (payload) {
    if (header.fileType == static_cast<std::uint32_t>(GUI::SAVE_REPLAY)) loadIntoScreen(payload, header.payloadSize);
    MEM_free(payload);
  }
  return 0;
}
