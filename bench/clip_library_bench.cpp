// The clip library: building the whole library (the data build does it on
// every change of the tool), and loading it at match start (the animation
// set-up over the shipped archive and bank, the match's check of the clips
// it looks up, and the keeper tables).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "actions/keeper_tables.h"
#include "anim/clip_check.h"
#include "anim/seq_setup.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "tools/clip_library.h"

namespace {

void BM_BuildClipLibrary(benchmark::State& state) {
  for (auto _ : state) {
    tools::clips::ClipLibraryFiles files;
    std::string error;
    if (!tools::clips::buildClipLibrary(&files, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(files.set.moai.data());
  }
}
BENCHMARK(BM_BuildClipLibrary)->Unit(benchmark::kMillisecond);

void BM_LoadClipLibraryAtMatchStart(benchmark::State& state) {
  tools::clips::ClipLibraryFiles files;
  std::string error;
  if ((MEM_initDefault() <= 0 && !HEAP_get(0)) || !tools::clips::buildClipLibrary(&files, &error)) {
    state.SkipWithError("no clip library");
    return;
  }
  FILESYS_init(0, 0);
  const std::string dir = "/tmp/kova_clip_bench_" + std::to_string(getpid());
  const std::string animlist = dir + "_animlist.bin";
  std::ofstream(animlist, std::ios::binary)
      .write(reinterpret_cast<const char*>(files.set.animlist.data()),
             static_cast<std::streamsize>(files.set.animlist.size()));
  void* archive = MEM_alloc("bench moai.viv", static_cast<std::int32_t>(files.set.moai.size()), 0);
  std::memcpy(archive, files.set.moai.data(), files.set.moai.size());
  for (auto _ : state) {
    if (!Animation::InitAnimationData(archive, files.set.moai.size(), 0, animlist.c_str()) ||
        !Animation::CheckGlobalClipLibrary()) {
      state.SkipWithError("the set-up failed");
      break;
    }
    KeeperTables::Tables* t = KeeperTables::Load(files.keeperTables.data(), files.keeperTables.size());
    benchmark::DoNotOptimize(t);
    KeeperTables::Release(t);
    Animation::ShutdownAnimationData();
  }
  Animation::DestroyAnimationSet();
  MEM_free(archive);
  std::remove(animlist.c_str());
}
BENCHMARK(BM_LoadClipLibraryAtMatchStart)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
