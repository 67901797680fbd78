// The director's and the crowd excitement's cost per pass of the step loop:
// a channel running a long sequence, and the excitement update with the
// shipped envelopes active.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "match/matchevent.h"
#include "platform/config.h"
#include "platform/memory.h"
#include "present/crowd_excite.h"
#include "present/director.h"
#include "tools/excite_writer.h"

namespace {

void BM_DirectorPass(benchmark::State& state) {
  MEM_initDefault();
  CONFIG_create();
  CHOREO_init();
  for (auto _ : state) {
    if (!CHOREO_isPresenting()) CHOREO_queueSequence(66, 0);  // a 75-tick wait
    CHOREO_update(1);
  }
  MATCHEVENT_clearAll();
  CONFIG_destroy();
}
BENCHMARK(BM_DirectorPass);

void BM_ExcitementPass(benchmark::State& state) {
  MEM_initDefault();
  CONFIG_create();
  std::ifstream in(std::string(KOVA_DATA_SRC) + "/present/excite.txt");
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::uint8_t> image;
  std::string error;
  tools::writeExciteTable(text.str(), &image, &error);
  EXCITE_takeTable(image.data(), static_cast<std::int32_t>(image.size()));
  for (int i = 0; i < EXCITE_entryCount(); ++i) EXCITE_onTableEvent(EXCITE_entry(i)->eventId, nullptr);
  for (auto _ : state) {
    EXCITE_init();
    benchmark::DoNotOptimize(EXCITE_getLevel());
  }
  CONFIG_destroy();
}
BENCHMARK(BM_ExcitementPass);

}  // namespace

BENCHMARK_MAIN();
