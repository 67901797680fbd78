// Shape archives with texture-page layouts from a scene's files: the page
// builder checks the archive, reads every layout text within its block and
// places only shapes that lie inside their page, so nothing is read or
// written outside the archive, its shapes or the page pool.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/memory.h"
#include "platform/print.h"
#include "scene/core/sgrtex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    PRINT_init();
    PRINT_setChannel(PRINT_ALERT, false);
    return MEM_initDefault() != 0 && SGRTEX_createPool(0);
  }();
  if (!ready) std::abort();
  // The archive in the platform heap at its exact size, so a read past it is caught.
  auto* buffer = static_cast<std::uint8_t*>(MEM_alloc("fuzz archive", static_cast<std::int32_t>(size ? size : 1), 0));
  if (!buffer) return 0;
  if (size) std::memcpy(buffer, data, size);
  const SgrShapeFile files[2] = {{buffer, size}, {nullptr, 0}};
  for (int flags = 0; flags < 2; ++flags) {
    SGRTEX_setHalfSize(flags);
    SGRTEX_setNo32Bit(flags);
    SgrPageSet* set = SGRTEX_createPages("fuzz", 2, files);
    if (set && set->count > 0) {
      std::int32_t x = 0, y = 0, w = 0, h = 0;
      SGRTEX_findSubShape(set->pages[0], "sub0", &x, &y, &w, &h);
      SGRTEX_reloadPages(set, 2, files);
      SGRTEX_releasePage(set->pages[0]);
    }
    SGRTEX_freeAll();
  }
  MEM_free(buffer);
  return 0;
}
