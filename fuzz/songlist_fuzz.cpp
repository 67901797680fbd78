// Song lists from untrusted files: only whole 148-byte records inside the
// image are read and every text is cut at its field's end.
#include <cstdint>
#include <cstring>
#include <memory>

#include "audio/music.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!HEAP_get(0)) MEM_initDefault();
  if (size > (1u << 20)) return 0;
  // An exact-size copy, so that a read past the image is caught.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  MUSIC_loadSongList(copy.get(), static_cast<std::int32_t>(size));
  MUSIC_freeSongs();
  return 0;
}
