// The set-play library's Find and Load (the index walk, the member's unpack
// and parse) on the shipped set plays, from a plain archive and from one
// packed as a whole (which unpacks the archive at every load).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "teamai/setplay_library.h"
#include "tools/fileutil.h"
#include "tools/lz_writer.h"
#include "tools/setplay_writer.h"

namespace {

struct Files {
  std::vector<std::uint8_t> index, plain, packed;
};

const Files& files() {
  static const Files f = [] {
    Files out;
    std::vector<std::uint8_t> text;
    std::string error;
    std::vector<tools::SetPlaySource> plays;
    if (!tools::readFile(std::string(KOVA_DATA_SRC) + "/setplays/setplays.txt", &text, &error) ||
        !tools::parseSetPlaySource(std::string(text.begin(), text.end()), "setplays.txt", &plays, &error))
      return out;
    tools::writeSetPlayIndex(plays, &out.index);
    tools::writeSetPlayArchive(plays, &out.plain, &error);
    tools::packLz(out.plain, &out.packed, &error);
    return out;
  }();
  return f;
}

void findAndLoad(benchmark::State& state, bool packed) {
  const Files& f = files();
  const std::vector<std::uint8_t>& archive = packed ? f.packed : f.plain;
  if (!AI::SetPlayLibrary::Init(f.index.data(), f.index.size(), archive.data(), archive.size())) {
    state.SkipWithError("no set plays");
    return;
  }
  std::int32_t level = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(AI::SetPlayLibrary::Find(SETPLAY_code(SETPLAY_KIND_DIRECT, 3), level));
    level = (level + 1) % 13;
  }
  AI::SetPlayLibrary::Release();
}

void BM_SetPlayFindPlain(benchmark::State& state) { findAndLoad(state, false); }
void BM_SetPlayFindPacked(benchmark::State& state) { findAndLoad(state, true); }
BENCHMARK(BM_SetPlayFindPlain);
BENCHMARK(BM_SetPlayFindPacked);

}  // namespace

BENCHMARK_MAIN();
