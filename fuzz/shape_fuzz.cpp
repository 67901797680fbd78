// Shape archives from disk: the check stays inside the bytes, and every
// entry it passes can be copied, swizzled, converted, halved, mip-mapped,
// packed and unpacked without a read or write outside a shape.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gfx/dxt.h"
#include "gfx/mipmap.h"
#include "gfx/pixelconv.h"
#include "gfx/shape.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace {

struct Release {
  void operator()(void* s) const { SHAPE_release(s); }
};
using ShapePtr = std::unique_ptr<void, Release>;

void exercise(const void* entry) {
  ShapePtr copy(SHAPE_duplicate(entry));
  if (!copy) return;
  ShapePtr linear(SHAPE_unswizzledCopy(entry));
  ShapePtr swizzled(SHAPE_swizzledCopy(entry));
  ShapePtr unpacked(SHAPE_unpack(entry));
  ShapePtr half(SHAPE_halfSize(entry));
  ShapePtr argb(SHAPE_converttype(entry, SHAPE_ARGB8888, 1, 0, -1));
  ShapePtr rgb(SHAPE_converttype(entry, SHAPE_RGB565, 0, 1, 0));
  ShapePtr yuv(SHAPE_converttype(entry, SHAPE_YUV, 1, 0, -1));
  if (argb) {
    ShapePtr mips(SHAPE_buildAllMips(argb.get()));
    ShapePtr dxt(SHAPE_dxtPack(mips ? mips.get() : argb.get(), 1, 100));
    if (dxt) ShapePtr back(SHAPE_unpack(dxt.get()));
  }
  std::uint32_t palette[256];
  SHAPE_getPaletteArgb(entry, palette);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    PRINT_init();
    PRINT_setChannel(PRINT_ALERT, false);
    return MEM_initDefault() != 0;
  }();
  if (!ready) std::abort();
  // An exact-size copy, so a read past it is caught.
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(buffer.get(), data, size);
  char why[256];
  if (!SHAPE_validateArchive(buffer.get(), size, why, sizeof why)) return 0;
  const std::uint32_t count = SHAPE_getEntryCount(buffer.get());
  for (std::uint32_t k = 0; k < count && k < 16; ++k) {
    const void* entry = SHAPE_getEntry(buffer.get(), static_cast<int>(k));
    const auto* b = static_cast<const std::uint8_t*>(entry);
    const int w = static_cast<std::int16_t>(b[4] | b[5] << 8), h = static_cast<std::int16_t>(b[6] | b[7] << 8);
    // Keep each run quick: packed data may stand for large images.
    if (static_cast<std::int64_t>(w) * h > (1 << 18)) continue;
    exercise(entry);
  }
  return 0;
}
