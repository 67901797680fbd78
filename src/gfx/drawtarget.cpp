/*
 * Holds one process-wide draw target together with the defaults that a reset reads. A target is
 * either copied whole from a caller's descriptor or derived from a shape's header, and null in
 * either setter ends in the reset. New defaults don't touch the current target; they show at the
 * next reset.
 */
#include "gfx/drawtarget.h"

#include <cstring>

#include "gfx/shape.h"

namespace {

struct Area {
  FONT_DrawTarget target;
  FONT_DrawTarget defaults;
};

Area g_area{};

}  // namespace

void FONT_resetDrawTarget() {
  std::memset(&g_area.target, 0, sizeof g_area.target);
  g_area.target.type = g_area.defaults.type;
  g_area.target.bits = g_area.defaults.bits;
}

void FONT_setDrawTarget(const FONT_DrawTarget* target) {
  if (!target) {
    FONT_resetDrawTarget();
    return;
  }
  g_area.target = *target;
}

void FONT_setDrawTargetShape(void* shape) {
  if (!shape) {
    FONT_resetDrawTarget();
    return;
  }
  const auto* s = static_cast<const std::uint8_t*>(shape);
  FONT_DrawTarget& t = g_area.target;
  std::memset(&t, 0, sizeof t);
  t.tag = FONT_DRAW_TARGET_TAG;
  t.width = static_cast<std::int16_t>(s[4] | s[5] << 8);
  t.height = static_cast<std::int16_t>(s[6] | s[7] << 8);
  t.type = s[0];
  t.bits = static_cast<std::uint8_t>(SHAPE_bitsOfKind(s[0]));
  // A 15-bit kind fills 16 bits in memory, so it gets addressBits 16 and sizeShift 1; 8 bits give
  // shift 0 and 32 bits give 2.
  t.addressBits = static_cast<std::uint8_t>(t.bits == 15 ? 16 : t.bits);
  t.sizeShift = static_cast<std::uint8_t>(t.addressBits >= 32 ? 2 : t.addressBits >= 16 ? 1 : 0);
  t.clipRight = t.width;
  t.clipBottom = t.height;
  t.rowBytes = SHAPE_getRowBytes(shape);
  t.shape = shape;
  t.pixels = SHAPE_pixelData(shape);
}

void FONT_saveDrawTarget(void* area) { std::memcpy(area, &g_area, sizeof g_area); }

void FONT_restoreDrawTarget(const void* area) { std::memcpy(&g_area, area, sizeof g_area); }

const FONT_DrawTarget* FONT_getDrawTarget() { return &g_area.target; }

void FONT_setDrawTargetDefaults(std::uint8_t type, std::uint8_t bits) {
  g_area.defaults.type = type;
  g_area.defaults.bits = bits;
}
