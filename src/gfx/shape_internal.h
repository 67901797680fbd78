// Shared by the shape library's files: little-endian field access, level
// geometry, the allocation hooks and the building of a new shape from an
// image block and the source's attachments.
#pragma once

#include <cstdint>
#include <cstring>

#include "gfx/shape.h"

namespace shapeimpl {

inline std::uint32_t rd16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t rd24(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16);
}
inline std::uint32_t rd32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void wr16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void wr24(std::uint8_t* p, std::uint32_t v) {
  wr16(p, v);
  p[2] = static_cast<std::uint8_t>(v >> 16);
}
inline void wr32(std::uint8_t* p, std::uint32_t v) {
  wr16(p, v);
  wr16(p + 2, v >> 16);
}

inline const std::uint8_t* bytes(const void* p) { return static_cast<const std::uint8_t*>(p); }
inline std::uint8_t* bytes(void* p) { return static_cast<std::uint8_t*>(p); }

// Header fields of an image or palette block.
inline std::uint8_t kindOf(const std::uint8_t* b) { return b[0]; }
inline std::uint8_t typeOf(const std::uint8_t* b) { return b[0] & 0x7F; }
inline bool isPacked(const std::uint8_t* b) { return (b[0] & SHAPE_KIND_PACKED) != 0; }
// The signed distance to the next block (0: the chain ends).
inline std::int32_t nextOffset(const std::uint8_t* b) { return static_cast<std::int32_t>(rd32(b)) >> 8; }
inline void setNextOffset(std::uint8_t* b, std::int64_t offset) {
  wr32(b, (static_cast<std::uint32_t>(offset) << 8) | b[0]);
}
inline int widthOf(const std::uint8_t* b) { return static_cast<std::int16_t>(rd16(b + 4)); }
inline int heightOf(const std::uint8_t* b) { return static_cast<std::int16_t>(rd16(b + 6)); }
inline std::uint32_t flagsOf(const std::uint8_t* b) { return rd32(b + 12); }
inline void setFlags(std::uint8_t* b, std::uint32_t f) { wr32(b + 12, f); }
inline int mipsOf(const std::uint8_t* b) { return static_cast<int>(flagsOf(b) >> 28); }
inline bool isSwizzled(const std::uint8_t* b) { return (flagsOf(b) & SHAPE_FLAG_SWIZZLED) != 0; }
inline bool isDxt(std::uint8_t type) { return type >= SHAPE_DXT1 && type <= SHAPE_DXT5; }

inline std::uint64_t roundUp16(std::uint64_t v) { return (v + 15) & ~std::uint64_t{15}; }
// Storage bits of a pixel: 15-bit types take 16.
inline int storageBits(int bits) { return bits == 15 ? 16 : bits; }
inline std::uint64_t rowBytes(int width, int bits) {
  return (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(storageBits(bits)) + 7) / 8;
}
inline int levelSide(int side, int level) {
  int s = side >> level;
  return s < 1 ? 1 : s;
}
// Bytes of one 4 × 4 block of a DXT type.
inline int dxtBlockBytes(std::uint8_t type) { return type == SHAPE_DXT1 ? 8 : 16; }
// Bytes of one level of w × h pixels of the type.
std::uint64_t levelBytes(std::uint8_t type, int w, int h);
// Levels after the first down to the 1 × 1 level.
int mipsToOneByOne(int width, int height);
bool isPowerOfTwo(int v);

// The allocation hooks in force.
void* allocAligned(const char* name, std::uint64_t size, std::uint32_t flags);
void* allocPlain(const char* name, std::uint64_t size);
void release(void* block);

// Bytes the blocks after the first of entry take when placed behind a first
// block of firstSize bytes (each at the next 16-byte boundary); the result
// includes firstSize.
std::uint64_t placedSize(std::uint64_t firstSize, const std::uint8_t* entry);
// Copies the blocks after the first of entry behind the first block of
// destination (firstSize bytes, already written) and links the chain.
void copyAttachments(std::uint8_t* destination, std::uint64_t firstSize, const std::uint8_t* entry);

// A new shape: the header of source with the kind replaced (keeping bytes
// 8-15 except the indirect flag), room for pixelBytes of pixel data at 16,
// then source's attachments. The pixel data is not written. Null when memory
// cannot be had.
std::uint8_t* makeShape(const std::uint8_t* source, std::uint8_t kind, std::uint64_t pixelBytes, const char* name,
                        bool aligned);

}  // namespace shapeimpl
