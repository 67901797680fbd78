// A random speech event file loaded on a random channel (an exact-size copy,
// so a read past it is seen), with a few banks taken from the input too; then
// random events with random arguments are posted, composed and played into a
// recording callback, and every part played must lie inside its bank's audio.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "audio/sfxmod_registry.h"
#include "audio/spch.h"
#include "platform/memory.h"

namespace {

struct BankAudio {
  std::uint32_t bytes;
};
std::vector<std::uint32_t> g_audioBytes;  // by handle
bool g_outside = false;

void played(const SpchPlayRecord* r) {
  if (r->bank >= g_audioBytes.size() || static_cast<std::uint64_t>(r->offset) + r->length > g_audioBytes[r->bank])
    g_outside = true;
}

std::uint32_t g_time = 0;
std::uint32_t now() { return g_time; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  if (!HEAP_get(0)) MEM_initDefault();
  static Audio::HeapModuleAllocator allocator;
  SPCH_setAllocator(&allocator);
  SPCH_getHostHooks()->time = now;
  SPCH_init(played, data[0], SPCH_dataRate(22050, 16, 1));
  static std::vector<std::uint8_t> table(static_cast<std::size_t>(SPCH_bankTableBytes(16)));
  SPCH_setBankTable(16, table.data());
  // The input: [channel, bank count, mode, seed] then per bank a 16-bit size
  // and its bytes, then the event file, the last 64 bytes driving the posts.
  const int channel = data[1] % 9;
  const int banks = data[2] % 4;
  SPCH_setChannelMode(data[3] % 3, channel % 8);
  std::size_t at = 4;
  std::deque<std::vector<std::uint8_t>> kept;
  g_audioBytes.assign(16, 0);
  for (int b = 0; b < banks && at + 2 <= size; ++b) {
    const std::size_t n = std::min<std::size_t>(data[at] | data[at + 1] << 8, size - at - 2);
    kept.emplace_back(data + at + 2, data + at + 2 + n);
    at += 2 + n;
    const int handle = SPCH_addBank(kept.back().data(), static_cast<std::uint32_t>(n));
    if (handle >= 0 && n >= 12) {
      const std::uint8_t* h = kept.back().data();
      const std::uint32_t unit = (h[7] + 1u) * 256u, copies = h[10] | h[11] << 8;
      g_audioBytes[static_cast<std::size_t>(handle)] = (h[8] | h[9] << 8) * unit * (copies == 0xFFFF || copies == 0 ? 1 : copies);
    }
  }
  const std::size_t drive = std::min<std::size_t>(64, size - at);
  std::vector<std::uint8_t> file(data + at, data + size - drive);
  const std::uint8_t* posts = data + size - drive;
  g_outside = false;
  if (SPCH_loadEvents(file.data(), static_cast<std::uint32_t>(file.size()), channel) == 1) {
    std::uint8_t high = 0, low = 0;
    SPCH_getEventFileId(file.data(), &high, &low);
    const std::uint16_t events = file.size() >= 18 ? static_cast<std::uint16_t>(file[16] | file[17] << 8) : 0;
    for (std::size_t i = 0; i + 4 <= drive; i += 4) {
      // The event number of a rule of the file, or a random one.
      std::uint16_t number = posts[i] | posts[i + 1] << 8;
      if (events && (posts[i + 2] & 1)) {
        const std::size_t index = 24 + 2 * (number % events);
        const std::uint32_t rule = 4u * (file[index] | file[index + 1] << 8);
        number = static_cast<std::uint16_t>(file[rule] | file[rule + 1] << 8);
      }
      std::int32_t args[20];
      for (int a = 0; a < 20; ++a) args[a] = static_cast<std::int32_t>(posts[(i + static_cast<std::size_t>(a)) % drive]) << (a % 24);
      SPCH_post(SPCH_makeEventId(high, low, number), posts[i + 3] % 21, args);
      g_time += posts[i + 2];
      SPCH_service(channel % 8);
    }
    SPCH_unloadEvents(file.data(), channel);
  }
  if (g_outside) std::abort();
  SPCH_shutdown();
  return 0;
}
