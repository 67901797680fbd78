// A random speech bank header added to the table (an exact-size copy, so a
// read past it is seen), reseeded, looked up and played through a one-rule
// event file whose slot takes it by key in every lookup mode: every part
// played must lie inside the bank's audio.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/sfxmod_registry.h"
#include "audio/spch.h"
#include "platform/memory.h"

namespace {

std::uint64_t g_audio = 0;
bool g_outside = false;
void played(const SpchPlayRecord* r) {
  if (static_cast<std::uint64_t>(r->offset) + r->length > g_audio) g_outside = true;
}

// One rule (event 1, two arguments), one alternative of one slot over the key
// with a descriptor on attribute 0 against argument 1.
std::vector<std::uint8_t> eventFile(std::uint16_t key, std::uint8_t mode, std::uint8_t argument) {
  std::vector<std::uint8_t> f(24 + 4, 0);
  f[0] = 3;
  f[1] = 15;
  f[8] = 1;
  f[16] = 1;
  f[24] = 7;  // the rule at 28
  const std::uint8_t rule[] = {1, 0, 0, 0, 10, 0, 1, 0, 0, 100, 0, 2, 4, 0, 0, 0};
  f.insert(f.end(), rule, rule + sizeof rule);
  const std::uint8_t alt[] = {1, 100, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0};  // slot 3 x 4 bytes on
  f.insert(f.end(), alt, alt + sizeof alt);
  const std::uint8_t slot[] = {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(key >> 8), 2, mode, 1, 0, 0, 0,
                               0xFF, 0xFF, 0xFF, 0xFF, argument, 255, 0, 0};
  f.insert(f.end(), slot, slot + sizeof slot);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  if (!HEAP_get(0)) MEM_initDefault();
  static Audio::HeapModuleAllocator allocator;
  SPCH_setAllocator(&allocator);
  SPCH_init(played, data[0], SPCH_dataRate(22050, 16, 1));
  static std::vector<std::uint8_t> table(static_cast<std::size_t>(SPCH_bankTableBytes(4)));
  SPCH_setBankTable(4, table.data());
  std::vector<std::uint8_t> bank(data + 4, data + size);
  g_outside = false;
  const int handle = SPCH_addBank(bank.data(), static_cast<std::uint32_t>(bank.size()));
  if (handle >= 0) {
    const std::uint8_t* h = bank.data();
    const std::uint64_t unit = (h[7] + 1u) * 256u, copies = h[10] | h[11] << 8;
    g_audio = (h[8] | h[9] << 8) * unit * (copies == 0xFFFF || copies == 0 ? 1 : copies);
    SPCH_reseed(data[1]);
    std::vector<std::uint8_t> file = eventFile(static_cast<std::uint16_t>(h[0] | h[1] << 8), data[2] % 3, data[3] % 3);
    if (SPCH_loadEvents(file.data(), static_cast<std::uint32_t>(file.size()), 0) != 1) std::abort();
    for (int i = 0; i < 8; ++i) {
      const std::int32_t args[2] = {static_cast<std::int32_t>(data[1]) << i, h[2] | h[3] << 8};
      SPCH_post(SPCH_makeEventId(1, 0, 1), 2, args);
      SPCH_service(0);
    }
    SPCH_unloadEvents(file.data(), 0);
    SPCH_removeBank(handle);
  }
  if (g_outside) std::abort();
  SPCH_shutdown();
  return 0;
}
