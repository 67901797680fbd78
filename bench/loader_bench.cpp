// Asynchronous loader throughput: one batch of small archive members found
// through the index, loaded and released, reported as members and bytes a
// second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/asyncfile.h"
#include "platform/asynchloader.h"
#include "platform/big.h"
#include "platform/filesys.h"
#include "platform/memory.h"

namespace {

// Writes an archive and its index to a temporary folder, then times batches that are requested,
// loaded, checked and released through the asynchronous loader. The files and the loader are made
// once, on the first call of setup(), and serve both member sizes. Each batch counts the bytes its
// callbacks receive and stops the benchmark if the total is wrong.
constexpr int kMembers = 256;
const int kSizes[] = {1024, 16384};

using Bytes = std::vector<std::uint8_t>;

// High byte first, for the archive's counts, offsets and sizes; the index takes its numbers low
// byte first through putLE.
void putBE(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
void putLE(Bytes& b, std::uint32_t v) {
  for (int s = 0; s <= 24; s += 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// Both the writer and the requests take their names from here, so the two agree.
std::string memberName(int size, int i) {
  char name[32];
  std::snprintf(name, sizeof name, "m%d_%d.bin", size, i);
  return name;
}

// A "BIGF" archive of every member size and the index of all members.
void writeData(const std::string& folder) {
  Bytes directory, data, index;
  std::vector<std::string> names;
  std::vector<std::uint32_t> sizes;
  for (int size : kSizes)
    for (int i = 0; i < kMembers; ++i) {
      names.push_back(memberName(size, i));
      sizes.push_back(static_cast<std::uint32_t>(size));
    }
  // Offsets count from the start of the archive, so the directory's length must be known before
  // the first one is written. It is 16 header bytes plus, for each member, 8 bytes, the name and
  // its zero: m1024_0.bin takes 8 + 11 + 1 = 20.
  std::size_t directoryLength = 16;
  for (const std::string& n : names) directoryLength += 8 + n.size() + 1;
  std::vector<std::uint32_t> offsets;
  std::uint32_t at = static_cast<std::uint32_t>(directoryLength);
  for (std::size_t i = 0; i < names.size(); ++i) {
    offsets.push_back(at);
    putBE(directory, at);
    putBE(directory, sizes[i]);
    directory.insert(directory.end(), names[i].begin(), names[i].end());
    directory.push_back(0);
    for (std::uint32_t k = 0; k < sizes[i]; ++k) data.push_back(static_cast<std::uint8_t>(k * 7 + i));
    at += sizes[i];
  }
  Bytes archive = {'B', 'I', 'G', 'F', 0, 0, 0, 0};
  putBE(archive, static_cast<std::uint32_t>(names.size()));
  putBE(archive, static_cast<std::uint32_t>(directoryLength));
  archive.insert(archive.end(), directory.begin(), directory.end());
  archive.insert(archive.end(), data.begin(), data.end());

  index.assign(8, 0);
  putLE(index, 1);
  const std::string archiveName = "bench.big";
  index.insert(index.end(), archiveName.begin(), archiveName.end());
  index.push_back(0);
  index.insert(index.end(), {'B', 'E', 'N', 'C', 'H', 0, 0, 0});
  putLE(index, static_cast<std::uint32_t>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    // An index entry carries the two hash halves instead of the name, then the offset, the size
    // and four zero bytes, 20 bytes in all.
    const FatHash h = FAT_hash(names[i].c_str(), FAT_SEED);
    putLE(index, h.first);
    putLE(index, h.second);
    putLE(index, offsets[i]);
    putLE(index, sizes[i]);
    index.insert(index.end(), {0, 0, 0, 0});
  }
  std::filesystem::create_directories(folder + "/data");
  for (auto [path, bytes] : {std::pair{folder + "/data/bench.big", &archive}, {folder + "/data/kova.fat", &index}}) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
      std::fwrite(bytes->data(), 1, bytes->size(), f);
      std::fclose(f);
    }
  }
}

struct Setup {
  std::string folder;
  Setup() {
    MEM_init(128 << 20);
    FILESYS_init(0, 0);
    ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
    char name[] = "/tmp/kova-loader-bench-XXXXXX";
    // mkdtemp replaces the X characters in place, so name holds the real path afterwards.
    if (mkdtemp(name)) folder = name;
    writeData(folder);
    // Must come before loadIndex, whose path is relative to this folder.
    setdirectory(folder.c_str());
    // 512 covers 256 members of each of the two sizes; a third entry in kSizes needs a larger
    // factor here and in loadIndex.
    System::AsynchLoader::create(nullptr, 2 * kMembers);
    System::AsynchLoader::loadIndex("data/kova.fat", 2 * kMembers);
  }
  // The loader stops before the file layer beneath it, and the files are deleted only after both.
  ~Setup() {
    System::AsynchLoader::destroy();
    ASYNCFILE_shutdown();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// Runs once for each loaded member; user points to the byte count of the current batch.
void keep(void* data, std::int32_t size, std::int32_t, void* user) {
  benchmark::DoNotOptimize(data);
  *static_cast<std::int64_t*>(user) += size;
}

void BM_LoadBatch(benchmark::State& state) {
  setup();
  const int size = static_cast<int>(state.range(0));
  std::vector<std::string> names;
  for (int i = 0; i < kMembers; ++i) names.push_back(memberName(size, i));
  for (auto _ : state) {
    std::int64_t loaded = 0;
    System::AsynchLoader::open(kMembers);
    // Asked for back to front; the loader reads them front to back.
    for (int i = kMembers - 1; i >= 0; --i) System::AsynchLoader::request("bench", names[i].c_str(), 1, 0, keep, &loaded);
    System::AsynchLoader::loadAll(nullptr);
    // A full batch is 256 * 1024 = 262144 bytes for the small members. The callbacks must be done
    // by now, since loaded lives for one iteration only.
    if (loaded != std::int64_t{kMembers} * size) {
      state.SkipWithError("the batch did not load");
      break;
    }
    for (const std::string& n : names) System::AsynchLoader::release(n.c_str());
    System::AsynchLoader::close();
  }
  state.SetItemsProcessed(state.iterations() * kMembers);
  state.SetBytesProcessed(state.iterations() * kMembers * static_cast<std::int64_t>(size));
}
// Rates use wall-clock time, because CPU time would leave out the waiting for reads.
BENCHMARK(BM_LoadBatch)->Arg(kSizes[0])->Arg(kSizes[1])->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
