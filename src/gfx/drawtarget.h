// The draw target: the destination of the software blit (and of text drawn
// in software), a process-wide descriptor of a shape or of caller memory.
// Behind it the module keeps a second descriptor of the display's defaults,
// whose pixel type and bits a reset puts into the target; save and restore
// take both.
#pragma once

#include <cstddef>
#include <cstdint>

struct FONT_DrawTarget {
  std::uint32_t tag;  // FONT_DRAW_TARGET_TAG while the target is a shape, 0 after a reset
  std::int32_t width, height;
  std::uint8_t type;         // pixel type
  std::uint8_t bits;         // bits per pixel
  std::uint8_t addressBits;  // bits per pixel for addressing (15 counts as 16)
  std::uint8_t sizeShift;    // log2 of the bytes per pixel (0, 1 or 2)
  std::uint8_t flag;
  std::int32_t clipLeft, clipTop, clipRight, clipBottom;
  std::int32_t rowBytes;
  void* shape;              // the target shape, or null
  std::uint8_t* pixels;     // its first pixel byte
};

constexpr std::uint32_t FONT_DRAW_TARGET_TAG = 0x57494E44;
// Bytes FONT_saveDrawTarget writes: the target and the display's defaults.
constexpr std::size_t FONT_DRAW_TARGET_SAVE_SIZE = 2 * sizeof(FONT_DrawTarget);

// Clears the target and takes type and bits from the display's defaults.
void FONT_resetDrawTarget();
// Copies the descriptor into the target; null resets it.
void FONT_setDrawTarget(const FONT_DrawTarget* target);
// Makes the shape's level 0 the target: its size, type and rows, the clip
// rectangle (0, 0, width, height); null resets it.
void FONT_setDrawTargetShape(void* shape);
// Save and restore the target together with the display's defaults
// (FONT_DRAW_TARGET_SAVE_SIZE bytes).
void FONT_saveDrawTarget(void* area);
void FONT_restoreDrawTarget(const void* area);
const FONT_DrawTarget* FONT_getDrawTarget();
// The display's default pixel type and bits, which a reset puts into the target.
void FONT_setDrawTargetDefaults(std::uint8_t type, std::uint8_t bits);
