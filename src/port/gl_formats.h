// Pixel formats of the device interface turned into what OpenGL samples.
//
// Every uncompressed format is expanded on the processor into 8-bit RGBA
// (bytes R, G, B, A in memory); the block formats go to the driver as S3TC.
// Components a format lacks read as 1 (colour of alpha-only and luminance
// formats, alpha of formats without one). Signed (bump) formats are biased by
// half so that 0 reads as the middle grey. P8 and A8P8 take their colours from
// a palette given at the expansion.
#pragma once

#include <cstdint>

#include "port/gfxdevice.h"

namespace port::gfx::gl {

// Whether expandToRgba can read the format (block formats excluded).
bool expandable(Format format);
// Whether the format is one of the S3TC block formats (DXT1-5).
bool blockCompressed(Format format);

// Expands width x height pixels of `format` (rows `pitch` bytes apart) into
// out (width * height * 4 bytes, rows packed, top row first). palette: 256
// entries for P8 and A8P8 (null reads as opaque white). False for a format
// expandable() refuses.
bool expandToRgba(Format format, const std::uint8_t* pixels, std::uint32_t pitch, std::uint32_t width,
                  std::uint32_t height, const PaletteEntry* palette, std::uint8_t* out);

// Packs RGBA bytes into a back-buffer format (X8R8G8B8, A8R8G8B8, R5G6B5,
// X1R5G5B5, A1R5G5B5, R8G8B8); false for any other format.
bool packFromRgba(Format format, const std::uint8_t* rgba, std::uint32_t width, std::uint8_t* out);

}  // namespace port::gfx::gl
