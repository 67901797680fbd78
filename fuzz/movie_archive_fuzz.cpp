// Movie archives from untrusted bytes through the menu host's opening
// routine, with the graphics library on the recording device: an archive is
// refused with a message or opens into a record whose image and constant
// members are found; every shape id is looked up, the lookups of sounds
// and images are answered, and releasing the movie gives the record back.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ZymAuxVEXLKORV/zymaux.h"
#include "gfx_fuzz_setup.h"
#include "zym/host.h"

namespace {
void quiet(const char*, ...) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gfxfuzz::display();
  if (size == 0 || size > (1u << 20)) return 0;
  static const bool installed = [] {
    ZYMAUX_installDefaults();
    g_zymHost.print = quiet;
    return true;
  }();
  (void)installed;
  auto* archive = static_cast<std::uint8_t*>(MEM_alloc("fuzz archive", static_cast<std::int32_t>(size), 0));
  if (!archive) return 0;
  std::memcpy(archive, data, size);
  void *image = nullptr, *constFile = nullptr;
  std::uint32_t imageSize = 0, constSize = 0;
  char error[256];
  void* record = ZYMAUX_openArchive(archive, static_cast<std::uint32_t>(size), "fuzz", true, &image, &imageSize,
                                    &constFile, &constSize, error, sizeof error);
  if (record) {
    if (!image || !constFile) std::abort();
    for (std::int32_t id = 0; id < 8; ++id) {
      ZYMAUX_shapeForCharacter(record, id);
      ZYMAUX_imageForCharacter(record, id);
      ZYMAUX_soundForCharacter(record, id);
    }
    ZYMAUX_releaseMovie(record);
  }
  if (ZYMAUX_busyFileRecords() != 0) std::abort();
  return 0;
}
