// DXT block compression of shapes and the undoing of every compression.
#pragma once

#include <cstdint>

// New shape "dxtpacked" of DXT blocks: type 0x60 for mode 1 (pixels whose
// alpha is below 0x60 become transparent), else 0x61 with 4-bit explicit
// alpha (mode 5 too: there is no interpolated-alpha encoder). The source is
// converted to 32-bit pixels and made linear first; the header's width and
// height are rounded up to multiples of 4. Null when memory cannot be had or
// the source cannot be converted.
void* SHAPE_dxtPack(const void* shape, int mode, int quality);
// A packed shape: its unpacked copy "unShp". A DXT shape: a 0x7D copy "undxt"
// whose sides are rounded up to multiples of 4, with the same levels. Any
// other shape: SHAPE_duplicate. Null when memory cannot be had or the LZ data
// is damaged.
void* SHAPE_unpack(const void* shape);

// The block encoder: 16 A8R8G8B8 pixels in rows of 4, of which those whose
// bit is set in present are read; writes 8 bytes (mode 1) or 16 (modes 3 and
// 5) to out.
void SHAPE_dxtEncodeBlock(const std::uint32_t pixels[16], std::uint32_t present, int mode, int quality,
                          std::uint8_t* out);
// The decoder: one block of a DXT type into 16 pixels; colourOnly skips the
// alpha part of DXT3 and DXT5 blocks.
void SHAPE_dxtDecodeBlock(const std::uint8_t* block, std::uint8_t type, bool colourOnly, std::uint32_t pixels[16]);
