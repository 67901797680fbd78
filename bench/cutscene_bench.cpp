// Starting a cut-scene shot in a headless match on the shipped data: the
// archive read into the stream buffer, the shot's bank, the settings, the
// binding and placement of its actors (measured in milliseconds), and the
// parse of the script library.
#include <benchmark/benchmark.h>

#include <cstring>

#include "match_setup.h"
#include "present/cutscene_engine.h"

namespace {

const void* scriptNamed(const char* name) {
  for (int i = 0; i < NIS_scriptCount(); ++i)
    if (std::strcmp(Pres::ScriptLibrary::name(i), name) == 0) return NIS_scriptInfo(i).script;
  return nullptr;
}

void BM_StartShot(benchmark::State& state) {
  benchmatch::Match& match = benchmatch::theMatch();
  if (!match.ok) {
    state.SkipWithError("no match");
    return;
  }
  static const std::vector<std::uint8_t> bin =
      benchmatch::readBytes(benchmatch::fs::path(KOVA_GAME_DIR) / "data/cmn/be/script.bin");
  static const std::vector<std::uint8_t> big =
      benchmatch::readBytes(benchmatch::fs::path(KOVA_GAME_DIR) / "data/cmn/be/script.big");
  NIS_setLibraryFile(bin.data(), bin.size());
  NIS_setShotArchive(big.data(), big.size());
  const void* script = scriptNamed("FULL_TIME_HOME_WIN");  // two shots: both halves
  if (!script) {
    state.SkipWithError("no script");
    return;
  }
  for (auto _ : state) {
    NIS_play(script);
    MATCH_step(1 << 16);  // build, stream, ready
    NIS_continue(0);
    MATCH_step(1 << 16);  // the first shot starts
    state.PauseTiming();
    NIS_abort();
    for (int i = 0; i < 40 && NIS_getState() != 0; ++i) MATCH_step(1 << 16);
    NIS_restoreActors();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartShot)->Unit(benchmark::kMillisecond);

void BM_ParseScriptLibrary(benchmark::State& state) {
  static const std::vector<std::uint8_t> bin =
      benchmatch::readBytes(benchmatch::fs::path(KOVA_GAME_DIR) / "data/cmn/be/script.bin");
  for (auto _ : state) benchmark::DoNotOptimize(Pres::ScriptLibrary::Parse(bin.data(), bin.size()));
}
BENCHMARK(BM_ParseScriptLibrary);

}  // namespace

BENCHMARK_MAIN();
