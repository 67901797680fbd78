// HUD layouts from untrusted files: the loader reads only inside the file's
// block, every element it keeps has at most 32 primitives with finite sizes
// and fonts inside the table, and the behaviours run on them without fault.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "port/addr32.h"
#include "scene/effects/hud_layout.h"

namespace {

constexpr std::size_t kCapacity = 64 * 1024;

unsigned char* lowBlock() {
  static unsigned char* block = static_cast<unsigned char*>(port::lowAlloc(kCapacity));
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kCapacity) return 0;
  unsigned char* block = lowBlock();
  std::memcpy(block, data, size);
  static HudLayout layout;
  HUD_loadLayout(block, size, 0.0f, &layout);
  HudInputs in;
  HudState state;
  const float args[4] = {1, 1, 2, 1};
  for (int slot = 0; slot < HUD_ELEMENTS; ++slot) {
    HudElement& e = layout.elements[slot];
    if (e.count < 0 || e.count > HUD_MAX_PRIMITIVES) __builtin_trap();
    for (int n = 0; n < e.count; ++n) {
      HudPrimitive copy = e.primitives[n];
      if (!std::isfinite(copy.width) || (copy.pointSize != 0.0f && (copy.font < 0 || copy.font >= HUD_FONTS)))
        __builtin_trap();
      HUD_runBehaviour(slot, &copy, args, in, &state);
    }
  }
  return 0;
}
