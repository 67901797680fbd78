// The movie player on random movie images and constant files: the input is
// split into an image and a constant file (a 4-byte length first), attached on
// the recording host, stepped for a few frames, drawn and unloaded. Every
// fault must be refused by the check before attach, never crash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/movie_host.h"
#include "zym/player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint32_t imageSize = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                                  static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
  const std::uint8_t* rest = data + 4;
  const std::size_t restSize = size - 4;
  const std::size_t split = imageSize <= restSize ? imageSize : restSize;
  std::vector<std::uint8_t> image(rest, rest + split), constFile(rest + split, rest + restSize);
  tools::MovieHost host;
  host.logDrawing = false;
  host.addMovie("fuzz", image, constFile);
  if (!ZYM_init()) return 0;
  ZYM_loadMovie("fuzz", "_level0");
  for (int i = 0; i < 4; ++i) {
    ZYM_update(40);
    ZYM_render();
  }
  ZYM_loadMovie("", "_level0");
  ZYM_update(0);
  ZYM_shutdown();
  return 0;
}
