// YUV 4:2:0 frames to texture pixels: per pixel B = Y + 1.772 u,
// G = Y - 0.3441 u - 0.7141 v, R = Y + 1.402 v (u = U - 128, v = V - 128),
// each product rounded to the nearest integer with halves away from zero and
// the results clamped to 0..255; each 2 x 2 block of pixels shares its chroma.
#pragma once

#include <cstdint>

namespace AV {

// Conversion types: 0 packed YUY2 (Y0 U Y1 V), 1 A8R8G8B8, 2 X1R5G5B5,
// 3 R5G6B5 (both 16-bit types after a 2 x 2 ordered dither whose offsets
// alternate between lines).
enum YuvConversion : int { YUV_TO_YUY2 = 0, YUV_TO_ARGB8888 = 1, YUV_TO_XRGB1555 = 2, YUV_TO_RGB565 = 3 };

struct Rgb {
  std::uint8_t r, g, b;
};
Rgb yuvToRgb(int y, int u, int v);

// Converts a width x height frame (planes packed: Y of width, U and V of
// width / 2 per row) into rows of dest, pitch bytes apart. False, with
// nothing written, for an odd width or a pitch too small or not a multiple of
// the pixel size.
bool convertFrame(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int width, int height,
                  int type, std::uint8_t* dest, int pitch);
int bytesPerPixel(int type);

}  // namespace AV
