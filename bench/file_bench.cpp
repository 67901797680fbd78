// Whole-file loads through the file system: the synchronous load (8 KB ops,
// waited for on a thread that is not the main thread, and on the main thread
// with its 1 ms rounds), the asynchronous load, and a plain read of the same
// file for comparison.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/asyncfile.h"
#include "platform/exit.h"
#include "platform/file.h"
#include "platform/filesys.h"
#include "platform/memory.h"

namespace {

// Compares four ways of reading one 4 MiB file: a load on a new thread, the same load on the
// benchmark's own thread, an asynchronous load and plain fread. Each benchmark takes the path from
// setup(), whose static object starts the memory, file and asynchronous services and writes the
// file on first use. That happens before the timed loop of whichever benchmark runs first, and the
// file is removed when the process ends.
constexpr std::size_t kFileSize = 4 << 20;

struct Setup {
  std::string path;
  Setup() {
    MEM_init(128 << 20);
    FILESYS_init(0, 0);
    ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
    char name[] = "/tmp/kova-file-bench-XXXXXX";
    // mkstemp writes the real name over the X characters, so the path is copied only after this
    // call.
    int fd = mkstemp(name);
    path = name;
    std::vector<char> data(kFileSize);
    // The cast keeps the low eight bits: index 2 gives 262, stored as 6. The pattern repeats every
    // 256 bytes.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131);
    if (fd >= 0) {
      ssize_t written = write(fd, data.data(), data.size());
      (void)written;
      close(fd);
    }
  }
  ~Setup() {
    // The asynchronous service is stopped before the file it has been reading is removed.
    ASYNCFILE_shutdown();
    unlink(path.c_str());
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_LoadOnWorkerThread(benchmark::State& state) {
  const char* path = setup().path.c_str();
  for (auto _ : state) {
    // A thread is started and joined in every round, so that cost is part of the result. The block
    // is also freed on the worker.
    std::thread worker([path] {
      std::int32_t size = 0;
      void* block = FILE_load(path, 0, true, &size);
      benchmark::DoNotOptimize(block);
      MEM_free(block);
    });
    worker.join();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_LoadOnWorkerThread)->Unit(benchmark::kMillisecond);

void BM_LoadOnMainThread(benchmark::State& state) {
  const char* path = setup().path.c_str();
  for (auto _ : state) {
    std::int32_t size = 0;
    void* block = FILE_load(path, 0, true, &size);
    benchmark::DoNotOptimize(block);
    MEM_free(block);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_LoadOnMainThread)->Unit(benchmark::kMillisecond);

void BM_AsyncLoad(benchmark::State& state) {
  const char* path = setup().path.c_str();
  for (auto _ : state) {
    std::int32_t h = ASYNCFILE_load(path, 0);
    void* block = nullptr;
    std::int32_t size = 0;
    // Release follows the request with no other work between them, and it hands over the block and
    // its size.
    ASYNCFILE_release(h, &block, &size);
    benchmark::DoNotOptimize(block);
    MEM_free(block);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_AsyncLoad)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state) {
  const char* path = setup().path.c_str();
  // Allocated once outside the loop, whereas the other loads hand out a block that is freed in
  // every round.
  std::vector<char> buffer(kFileSize);
  for (auto _ : state) {
    std::FILE* f = std::fopen(path, "rb");
    std::size_t n = f ? std::fread(buffer.data(), 1, buffer.size(), f) : 0;
    if (f) std::fclose(f);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
