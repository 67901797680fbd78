// The competitions' file loader over the data set the build wrote, for the
// benchmarks that run on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memory.h"

namespace benchdata {

// "data\cmn\fe\x.trm" from the data set the build wrote, in a heap block.
inline void* loadData(const char* path, std::int32_t* size) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  std::FILE* f = std::fopen((std::string(KOVA_GAME_DIR) + "/" + p).c_str(), "rb");
  if (!f) return nullptr;
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  void* block = MEM_alloc("bench file", static_cast<std::int32_t>(bytes.size() + 1), 0);
  if (block && !bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  *size = static_cast<std::int32_t>(bytes.size());
  return block;
}

}  // namespace benchdata
