// The set-play library on outside bytes: the input is an index and an
// archive (a 32-bit little-endian length of the index first), then every
// entry of the index is loaded; the same bytes are also parsed as one
// unpacked member.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "teamai/setplay_library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    SetPlayStore store;
    const char* why = nullptr;
    SetPlay::Read(data, size, &store, &why);
  }
  if (size < 4) return 0;
  const std::size_t n = static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8 |
                        static_cast<std::size_t>(data[2]) << 16 | static_cast<std::size_t>(data[3]) << 24;
  const std::size_t indexSize = n < size - 4 ? n : size - 4;
  // Copies, so that a read past either part shows.
  const std::vector<std::uint8_t> index(data + 4, data + 4 + indexSize);
  const std::vector<std::uint8_t> archive(data + 4 + indexSize, data + size);
  if (AI::SetPlayLibrary::Init(index.data(), index.size(), archive.data(), archive.size())) {
    for (int kind = 0; kind < SETPLAY_KINDS; ++kind)
      for (std::int32_t id = 0; id < 4; ++id)
        for (std::int32_t level = 0; level < 13; ++level) AI::SetPlayLibrary::Find(SETPLAY_code(kind, id), level);
  }
  AI::SetPlayLibrary::Release();
  return 0;
}
