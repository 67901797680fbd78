// The audio share of a match frame: AUDIO_update with the match running
// (player calls, the crowd-loop intensity through the mix levels) and a busy
// tick's reactions (a kick, a bounce, a header, a turnover and a crowd
// reaction posted through the effect bindings), on the null output.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "audio/audio_system.h"
#include "audio/matchsfx.h"
#include "match/ball.h"
#include "match/records.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "port/audioout.h"

namespace {

struct AudioOn {
  AudioOn() {
    if (!HEAP_get(0)) MEM_initDefault();
    CONFIG_create();
    if (!FILESYS_initialised()) FILESYS_init(0, 0);
    port::audioOutSelect(port::AudioDevice::Null);
    CONFIG_setInt("AUDIO", 1);
    CONFIG_setInt("SFX", 1);
    CONFIG_setInt("PLAYER_CALLS_FREQUENCY", 30);
    CONFIG_setInt("OPTIONS/GAMESFXVOLUME", 100);
    AUDIO_init();
  }
  ~AudioOn() { AUDIO_shutdown(); }
};

void BM_audioUpdate(benchmark::State& state) {
  AudioOn audio;
  g_matchState.phase = 9;
  for (auto _ : state) AUDIO_update(1, false);
  g_matchState.phase = 0;
}
BENCHMARK(BM_audioUpdate);

void BM_busyTickReactions(benchmark::State& state) {
  AudioOn audio;
  std::uint8_t kick[100] = {}, header[100] = {}, bounce[100] = {}, plain[100] = {};
  const std::int32_t kind = 4, power = 70;
  std::memcpy(kick + 8, &kind, 4);
  std::memcpy(kick + 12, &power, 4);
  const float strength = 12.0f;
  std::memcpy(header + 36, &strength, 4);
  for (auto _ : state) {
    MATCHSFX_onMatchEvent(78, kick);
    MATCHSFX_onMatchEvent(62, bounce);
    MATCHSFX_onMatchEvent(72, header);
    MATCHSFX_onMatchEvent(6, plain);
    MATCHSFX_onMatchEvent(121, plain);
  }
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_busyTickReactions);

}  // namespace

BENCHMARK_MAIN();
