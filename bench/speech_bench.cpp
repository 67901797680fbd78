// The spoken commentary's costs: a line of the shipped speech set posted,
// composed and played into a recording callback (a name call over a player's
// bank and a remark over a bank of variants), and the commentary streams'
// per-frame upkeep with the shipped banks of a match loaded, on the null
// output.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "audio/audio_system.h"
#include "audio/pbp.h"
#include "audio/sfxmod_registry.h"
#include "audio/spch.h"
#include "match/roster.h"
#include "platform/big.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "port/audioout.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int g_parts = 0;
void count(const SpchPlayRecord*) { ++g_parts; }

// The shipped event file and every general bank, with the first player's bank.
struct Shipped {
  Audio::HeapModuleAllocator allocator;
  Bytes events, headers;
  std::deque<Bytes> banks;
  std::vector<std::uint8_t> table = std::vector<std::uint8_t>(static_cast<std::size_t>(SPCH_bankTableBytes(2000)));
  std::int32_t player = 0;
  Shipped() {
    if (!HEAP_get(0)) MEM_initDefault();
    const std::filesystem::path locale = std::filesystem::path(KOVA_GAME_DIR) / "data/locale";
    events = bytesOf(locale / "pbp_eng.evt");
    headers = bytesOf(locale / "hdr_eng.big");
    SPCH_setAllocator(&allocator);
    SPCH_init(count, 7, SPCH_dataRate(22050, 16, 1));
    SPCH_setBankTable(2000, table.data());
    SPCH_loadEvents(events.data(), static_cast<std::uint32_t>(events.size()), 0);
    for (int i = 0;; ++i) {
      std::uint32_t offset = 0, size = 0;
      const char* name = BIG_findEntry(headers.data(), headers.size(), nullptr, i, &offset, &size);
      if (!name) break;
      const bool playerBank = name[0] >= '0' && name[0] <= '9';
      banks.emplace_back(headers.begin() + offset, headers.begin() + offset + size);
      SPCH_addBank(banks.back().data(), size);
      if (playerBank) {
        player = std::atoi(name);
        break;
      }
    }
  }
  ~Shipped() { SPCH_shutdown(); }
};

void BM_ComposeAndPlayALine(benchmark::State& state) {
  Shipped s;
  const std::uint32_t line = static_cast<std::uint32_t>(state.range(0));
  const std::int32_t args[2] = {line == 83 ? s.player : 1, line == 83 ? 1 : 0x20};
  g_parts = 0;
  for (auto _ : state) {
    SPCH_post(SPCH_makeEventId(1, 0, static_cast<std::uint16_t>(line)), 2, args);
    benchmark::DoNotOptimize(SPCH_service(0));
    SPCH_reset();
  }
  state.counters["parts"] = benchmark::Counter(g_parts, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ComposeAndPlayALine)->Arg(83)->Arg(10)->Arg(28);

void BM_CommentaryUpkeepPerFrame(benchmark::State& state) {
  if (!HEAP_get(0)) MEM_initDefault();
  CONFIG_create();
  if (!FILESYS_initialised()) FILESYS_init(0, 0);
  char cwd[1024];
  if (::getcwd(cwd, sizeof cwd) == nullptr || ::chdir(KOVA_GAME_DIR) != 0) cwd[0] = 0;
  port::audioOutSelect(port::AudioDevice::Null);
  CONFIG_setInt("AUDIO", 1);
  CONFIG_setInt("SPEECH", 1);
  CONFIG_setInt("SPEECH_VOLUME", 127);
  CONFIG_setInt("OPTIONS/COMMENTARYVOLUME", 80);
  CONFIG_setInt("SIMRAND_SEED", 7);
  AUDIO_init();
  AUDIO_preInit(nullptr);
  AUDIO_matchStart();
  int frame = 0;
  for (auto _ : state) {
    // A line every half second of frames, as a busy match hands them over.
    if (++frame % 30 == 0) {
      const std::int32_t args[2] = {1, 0x20};
      PBP_postLine(10, 2, args);
    }
    PBP_update();
  }
  AUDIO_endBackEnd();
  AUDIO_shutdown();
  if (cwd[0] && ::chdir(cwd) != 0) state.SkipWithError("could not return to the working folder");
}
BENCHMARK(BM_CommentaryUpkeepPerFrame);

}  // namespace

BENCHMARK_MAIN();
