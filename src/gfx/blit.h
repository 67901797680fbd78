// Scaled software blit of shapes into the draw target (gfx/drawtarget.h):
// nearest-pixel sampling in 16.16 fixed point, mirrored by negative sizes,
// clipped to the target's clip rectangle.
#pragma once

#include <cstdint>

// Draws the shape into the rectangle at (x, y) of |w| × |h| pixels; a negative
// w mirrors left to right, a negative h upside down. A source of another type
// than the target's, or a swizzled one, is drawn from a linear converted copy.
void SHAPE_blitScaled(const void* shape, int x, int y, int w, int h);
// SHAPE_blitScaled at the shape's own position (its header's x and y).
void SHAPE_blitAtPosition(const void* shape, int w, int h);
// Bit offset of a target pixel from the target's first pixel.
std::uint64_t SHAPE_targetPixelAddress(int x, int y);
