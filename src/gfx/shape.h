// FSH shapes: the in-memory form of every texture, glyph sheet, video frame
// and screen grab, and the "SHPI" archives they are stored in.
//
// A shape is a chain of blocks. Every block starts with a 32-bit chain word:
// the low byte is the block's kind, the upper 24 bits (signed) the distance to
// the next block, 0 ending the chain. The first block is the image:
//
//   0   chain word (kind = pixel type; bit 7 set: the pixel data is one LZ block)
//   4   width, height (signed 16-bit each)
//   8   4 bytes the library copies and never reads
//   12  flags: bits 0-11 x position (signed), 0x1000 the pixel data lies at
//       the offset stored at 16, 0x2000 swizzled, 0x4000 carried along,
//       bits 16-27 y position (signed), bits 28-31 mip levels after the first
//   16  pixel data (levels one after the other, level 0 first)
//
// Later blocks are palettes (same header, width = entries, height 1), free
// data 'o', the metal bin 'i', the name 'p' and the record list 0x7C.
// Every number is little-endian; shapes are used in place.
//
// Archive: "SHPI", total size, entry count n, a 4-character directory id,
// then n pairs {4-character name, offset of the entry from the archive start}.
//
// Sizes are computed in 64 bits. Shapes made here come from replaceable
// allocation hooks (by default the platform heap); every operation that makes a
// shape returns null when memory cannot be had.
#pragma once

#include <cstddef>
#include <cstdint>

// --- Kinds --------------------------------------------------------------------------------

constexpr std::uint8_t SHAPE_DXT1 = 0x60;
constexpr std::uint8_t SHAPE_DXT3 = 0x61;
constexpr std::uint8_t SHAPE_DXT5 = 0x62;
constexpr std::uint8_t SHAPE_A8 = 0x64;
constexpr std::uint8_t SHAPE_V8U8 = 0x65;
constexpr std::uint8_t SHAPE_ARGB6666 = 0x66;
constexpr std::uint8_t SHAPE_YUV = 0x68;
constexpr std::uint8_t SHAPE_ARGB2101010 = 0x6A;
constexpr std::uint8_t SHAPE_ARGB4444 = 0x6D;
constexpr std::uint8_t SHAPE_RGB565 = 0x78;
constexpr std::uint8_t SHAPE_P4 = 0x79;
constexpr std::uint8_t SHAPE_P4_SWAPPED = 0x7A;  // pixel 0 in the high nibble
constexpr std::uint8_t SHAPE_P8 = 0x7B;
constexpr std::uint8_t SHAPE_ARGB8888 = 0x7D;
constexpr std::uint8_t SHAPE_ARGB1555 = 0x7E;
constexpr std::uint8_t SHAPE_RGB888 = 0x7F;

constexpr std::uint8_t SHAPE_PALETTE_RGB18 = 0x22;
constexpr std::uint8_t SHAPE_PALETTE_RGB24 = 0x24;
constexpr std::uint8_t SHAPE_PALETTE_565 = 0x29;
constexpr std::uint8_t SHAPE_PALETTE_ARGB32 = 0x2A;
constexpr std::uint8_t SHAPE_PALETTE_1555 = 0x2D;

constexpr std::uint8_t SHAPE_BLOCK_FREE = 0x6F;     // 'o'
constexpr std::uint8_t SHAPE_BLOCK_METAL = 0x69;    // 'i'
constexpr std::uint8_t SHAPE_BLOCK_NAME = 0x70;     // 'p'
constexpr std::uint8_t SHAPE_BLOCK_RECORDS = 0x7C;  // '|'

constexpr std::uint8_t SHAPE_KIND_PACKED = 0x80;
constexpr std::uint32_t SHAPE_FLAG_INDIRECT = 0x1000;
constexpr std::uint32_t SHAPE_FLAG_SWIZZLED = 0x2000;
constexpr std::uint32_t SHAPE_FLAG_CARRIED = 0x4000;
constexpr int SHAPE_HEADER_SIZE = 16;
constexpr int SHAPE_MAX_MIPS = 15;
// The metal bin's data-present flag and the text of the built-in archives.
constexpr std::uint16_t SHAPE_METAL_HAS_DATA = 0x10;
constexpr const char* SHAPE_METAL_TEXT = "VEXL64 metal bin attachment for runtime texture management";

// --- Allocation hooks ----------------------------------------------------------------------

using ShapeAlignedAlloc = void* (*)(const char* name, std::int32_t size, std::int32_t alignment, std::int32_t offset,
                                     std::uint32_t flags);
using ShapePlainAlloc = void* (*)(const char* name, std::int32_t size, std::uint32_t flags);
using ShapeRelease = bool (*)(void* block);

// Installs the hooks; a null hook puts back its default (MEM_allocTagged,
// MEM_alloc, MEM_free).
void SHAPE_setAllocHooks(ShapeAlignedAlloc aligned, ShapePlainAlloc plain, ShapeRelease release);

// --- Sizes and types --------------------------------------------------------------------------

// Bits per pixel of a kind (bit 7 ignored); 0 for kinds that are not images
// or palettes.
int SHAPE_bitsOfKind(std::uint8_t kind);
int SHAPE_getBitsPerPixel(const void* shape);
bool SHAPE_isPaletteType(std::uint8_t kind);
// The type made for a bit request: 4, 8, 15/555/1555, 16/565, 24/888,
// 32/8888, 484, 4444, 6666, 2101010; else 0.
std::uint8_t SHAPE_typeFromBits(int bits);
// The palette kind for palette entry bits 15, 16, 18, 24, 32; else 0.
std::uint8_t SHAPE_paletteTypeFromBits(int bits);

// Pixel bytes of all levels of a shape of the requested bits (rows rounded to
// bytes), stopping after the 1 × 1 level; 0 when a side lies outside
// 1..65536, width × height exceeds 10^9 or the request names no type.
std::uint64_t SHAPE_computePixelBytes(int typeBits, int width, int height, int mips);
// Bytes SHAPE_build needs: the image (type bits 0 meaning 32), the palette
// of a type of 8 bits or fewer when palette bits are given, an 'o' block when
// freeSize > 0 and an 'i' block when metalSize > 0. 0 when the image has no
// pixel bytes, a side exceeds 32767 (the header holds 16 bits), the palette
// bits name no palette kind or the metal bin exceeds 65535 bytes.
std::uint64_t SHAPE_computeSize(int width, int height, int typeBits, int paletteBits, int mips, int freeSize,
                                int metalSize);
// Writes a shape into memory (SHAPE_computeSize bytes): the header, a palette
// (entries white and opaque, 32-bit entries a grey ramp), a zeroed 'o' block
// and a zeroed 'i' block flagged as holding data. The pixel data is left as
// it is. Mip levels past the 1 × 1 level are not made. Returns memory, or null
// when SHAPE_computeSize is 0.
void* SHAPE_build(void* memory, int width, int height, int typeBits, int paletteBits, int mips, int freeSize,
                  int metalSize);
// Allocates and builds a shape under the name "SHP<w>x<h>x<bits>".
void* SHAPE_create(int width, int height, int typeBits, int paletteBits, int mips, std::uint32_t allocFlags,
                   int freeSize, int metalSize);
// Clears the kind byte and frees the shape through the release hook.
void SHAPE_release(void* shape);

// Bytes of an image or palette block (16 + pixel bytes of levels 0..mips; a
// palette of kind 0x20 or 0x21 with the swizzle flag has its width padded);
// 0 for a kind without bits or a side below 1.
std::uint64_t SHAPE_computeImageBytes(std::uint8_t kind, int width, int height, int mips, bool swizzled);
// Size of one block by its kind. An image with indirect data spans up to the
// end of its pixel data; a packed image is 16 (or its data offset) plus the
// LZ stream's length. 0 for a kind of unknown size or a damaged LZ stream.
std::uint64_t SHAPE_getBlockSize(const void* block);
// Bytes of the whole chain when every block after the first starts at the
// next 16-byte boundary from the entry's start.
std::uint64_t SHAPE_getEntrySize(const void* entry);
// Copies the entry into destination (SHAPE_getEntrySize bytes) with that
// placement and rewrites the chain words; a copied metal bin of more than 4
// data bytes gets the text "VEXL<size field>" so the copy never shares the
// source's device texture. Returns destination.
void* SHAPE_copyEntry(void* destination, const void* entry);
// A new copy of the entry, allocated under its name block's text.
void* SHAPE_duplicate(const void* entry);

// --- Pixels -------------------------------------------------------------------------------------

// The pixel data of an image or palette block (at 16, or at its indirect offset).
std::uint8_t* SHAPE_pixelData(const void* shape);
// Bit offset of pixel (x, y) of a level from the start of the pixel data;
// for DXT types the offset of the 4 × 4 block holding it.
std::uint64_t SHAPE_getPixelBitOffset(const void* shape, int x, int y, int level);
std::uint8_t* SHAPE_getPixelAddress(const void* shape, int x, int y, int level);
// Bytes per row of level 0.
std::int32_t SHAPE_getRowBytes(const void* shape);
// Stores a pixel value; ignored outside the level's size, for levels outside
// 0..mips, and for packed and DXT shapes.
void SHAPE_setPixel(void* shape, int x, int y, int level, std::uint32_t value);
// The value stored by SHAPE_setPixel; 0 where it would ignore the call.
std::uint32_t SHAPE_getPixel(const void* shape, int x, int y, int level);

// --- Swizzling ----------------------------------------------------------------------------------

// Bit offset of (x, y) in the swizzled layout of a w × h level (powers of two).
std::uint64_t SHAPE_swizzleOffset(int x, int y, int w, int h, int bits);
// Writes each level of source swizzled into destination (same size and type)
// and flags destination as swizzled. 4-bit data passes unchanged. Returns 0
// for a type that cannot be swizzled (24-bit and others; levels left as they
// were, flag set all the same), and 0 without touching destination for a
// packed shape or one whose sides are not powers of two; 1 otherwise.
int SHAPE_swizzle(void* destination, const void* source);
// Duplicates; unless the copy is already swizzled, swizzles the source into it.
void* SHAPE_swizzledCopy(const void* entry);
// Duplicates; if the copy is swizzled, clears the flag and writes the source's
// levels into it linear.
void* SHAPE_unswizzledCopy(const void* entry);

// --- Archives and the chain ---------------------------------------------------------------------

std::uint32_t SHAPE_getEntryCount(const void* archive);
// The 4 name bytes of entry k as one word (the bytes in memory order); 0 when
// k is not below the entry count.
std::uint32_t SHAPE_getEntryName(const void* archive, int k);
inline std::uint32_t SHAPE_getEntryOffset(const void* archive, int k) { return SHAPE_getEntryName(archive, k); }
// Entry k itself; null when k is not below the entry count.
void* SHAPE_getEntry(const void* archive, int k);
// The first entry whose 4-character name equals name (compared up to 4
// characters); null when there is none.
void* SHAPE_findEntry(const void* archive, const char* name);

// The first block of the chain whose kind is a palette kind, or null.
void* SHAPE_findPalette(const void* entry);
inline void* SHAPE_findImage(const void* entry) { return SHAPE_findPalette(entry); }
// Data of the first metal bin when it holds data, else null.
void* SHAPE_findMetalBin(const void* entry);
// Text of the first name block, or null.
const char* SHAPE_getName(const void* entry);
// Data of the first 'o' block, or null.
void* SHAPE_findFreeData(const void* entry);
// Records of the first 0x7C block, or null.
void* SHAPE_findRecordList(const void* entry);
// The next block of the chain, or null at its end.
void* SHAPE_nextBlock(const void* block);

// The n-byte big-endian number (n 1..4); 0 for other n.
std::uint32_t SHAPE_readBigEndian(const void* bytes, int n);

// --- Checking outside data ----------------------------------------------------------------------

// Checks an archive of size bytes before anything reads it: header, directory,
// entry offsets, every chain word (forward, inside the archive), every
// block's kind and size, image sides and levels, indirect offsets, palette and
// attachment sizes, swizzled sides (powers of two) and the LZ data of packed
// images (whose unpacked size must be the image's). False with a message in
// message (when given) naming the entry and the fault; nothing is read
// outside the size bytes.
bool SHAPE_validateArchive(const void* archive, std::size_t size, char* message = nullptr,
                           std::size_t messageSize = 0);
// The same checks for one entry of size bytes (a shape that is not in an archive).
bool SHAPE_validateEntry(const void* entry, std::size_t size, char* message = nullptr, std::size_t messageSize = 0);
