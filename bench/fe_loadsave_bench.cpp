// The load and save page polls its list every frame: loadsave_get_file_info
// over a save view of 30 listed items (game items and files), requests per
// second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "db/memcard.h"
#include "db/savefile.h"
#include "db/savesys.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/guirequests.h"
#include "platform/memory.h"

namespace {

// Times one data request against a save list that is built once per process. The building runs
// inside a static initialiser, so its outcome is kept and later calls only return it. The
// benchmark stops with an error if that outcome is false, then sends the request once untimed and
// looks for the full count before it times the same request.
bool setUp() {
  static const bool ok = [] {
    if (MEM_initDefault() == 0 || !CONFIG_create()) return false;
    FILESYS_init(0, 0);
    CONFIG_setInt("TRELIS_ENABLED", 0);
    // Static because the folder callback below returns this buffer long after the initialiser has
    // ended. mkdtemp writes the final name over the X characters in place.
    static char folder[] = "/tmp/kova_loadsave_bench_XXXXXX";
    if (!mkdtemp(folder)) return false;
    GUI::MEMCARD_setSaveFolderSource([] { return static_cast<const char*>(folder); });
    GUI::GUIO_setClock([] { return 250; }, [](std::int32_t) {});
    GUI::GUIO::instance()->setUp();
    GUI::GuioStatus* status = GUI::GuioStatus::instance();
    for (int i = 0; i < 30; ++i) {
      const std::string title = "Saved item " + std::to_string(i);
      const std::string name = "file" + std::to_string(i);
      // Items 0 to 9 become profile items numbered 1000 to 1009, items 10 to 29 career files
      // numbered 2010 to 2029.
      if (i < 10)
        status->addGameItem(title.c_str(), GUI::SAVE_PROFILE, GUI::SAVE_PROFILE_SIZE, 1000u + i);
      else
        status->addFile(1, name.c_str(), "", std::u16string(title.begin(), title.end()).c_str(), GUI::SAVE_CAREER,
                        GUI::SAVE_CAREER_SIZE, 2000u + i);
    }
    return status->count(0) == 30;
  }();
  return ok;
}

void BM_LoadSaveFileInfo(benchmark::State& state) {
  if (!setUp()) {
    state.SkipWithError("no save folder or list");
    return;
  }
  System::KovaString reply;
  GUI::dataRequest("loadsave_get_file_info?slot=1&action=save", reply);
  if (std::string(reply.c_str()).find("count=30") == std::string::npos) {
    state.SkipWithError("the save view does not list 30 items");
    return;
  }
  for (auto _ : state) {
    // A new string each round, so building and releasing the reply is timed with the request.
    System::KovaString r;
    GUI::dataRequest("loadsave_get_file_info?slot=1&action=save", r);
    benchmark::DoNotOptimize(r.c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadSaveFileInfo);

}  // namespace

BENCHMARK_MAIN();
