/*
 * Builds, measures, copies, edits and swizzles shapes in place as chains of byte blocks, and looks
 * entries up in archives. Sizing and writing come in pairs that must stay in step: layoutOf serves
 * both SHAPE_computeSize and SHAPE_build, while placedSize and copyAttachments walk a source chain
 * with the same rounding. New shapes get their memory through the file-wide hooks and go back
 * through the release hook. The readers follow chain words and size fields as they stand, so
 * outside data has to pass the validation functions before it comes here.
 */
#include "gfx/shape.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

#include "gfx/shape_internal.h"
#include "platform/memory.h"
#include "platform/pack.h"

using namespace shapeimpl;

namespace {

// Bits per pixel of every kind (bit 7 masked off).
constexpr std::array<std::uint8_t, 128> kBits = [] {
  // Kinds that the pairs do not list stay at 0 bits, which the size functions take as a kind they
  // cannot measure.
  std::array<std::uint8_t, 128> t{};
  const std::uint8_t pairs[][2] = {
      {0x79, 4},  {0x7A, 4},  {0x7B, 8},  {0x7D, 32}, {0x7E, 15}, {0x78, 16}, {0x7F, 24}, {0x6D, 16},
      {0x6A, 32}, {0x68, 16}, {0x66, 24}, {0x65, 16}, {0x64, 8},  {0x60, 4},  {0x61, 8},  {0x62, 8},
      {0x2A, 32}, {0x24, 24}, {0x2D, 15}, {0x29, 16}, {0x22, 24}, {0x20, 15}, {0x21, 32}, {0x2C, 32},
      {0x2E, 32}, {0x30, 16}, {0x31, 16}, {0x32, 15}, {0x33, 32}, {0x38, 32}, {0x01, 4},  {0x02, 8},
      {0x03, 15}, {0x04, 24}, {0x05, 32}, {0x06, 16}, {0x10, 4},  {0x11, 8},  {0x12, 8},  {0x13, 16},
      {0x14, 16}, {0x15, 15}, {0x16, 32}, {0x18, 4},  {0x19, 8},  {0x1A, 16}, {0x1C, 12}, {0x1E, 4},
      {0x39, 15}, {0x40, 4},  {0x41, 8},  {0x42, 15}, {0x43, 24}, {0x58, 4},  {0x59, 8},  {0x5A, 15},
      {0x5B, 16}, {0x5C, 16}, {0x5D, 24}, {0x5E, 32}, {0x67, 16}, {0x6C, 12}};
  for (const auto& p : pairs) t[p[0]] = p[1];
  return t;
}();

// spread(v): bit k of a byte moved to bit 2k.
constexpr std::array<std::uint16_t, 256> kSpread = [] {
  std::array<std::uint16_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    std::uint16_t s = 0;
    // For v = 5, bits 0 and 2 move to bits 0 and 4, giving 0x11. Odd bits stay clear, and the
    // largest entry, 0x5555, fits 16 bits.
    for (int k = 0; k < 8; ++k)
      if (v & (1 << k)) s = static_cast<std::uint16_t>(s | (1 << (2 * k)));
    t[static_cast<std::size_t>(v)] = s;
  }
  return t;
}();

// Spreads the low 16 bits of v through two table lookups and drops anything above them. The clear
// odd bits leave room for the other coordinate, shifted up by one.
std::uint64_t spread(std::uint32_t v) {
  return kSpread[v & 0xFF] | (static_cast<std::uint64_t>(kSpread[(v >> 8) & 0xFF]) << 16);
}

// Rounds down, so 100 gives 6. Values below 1 give 0, which keeps the result usable as a shift
// count.
int log2Floor(int v) { return v < 1 ? 0 : std::bit_width(static_cast<unsigned>(v)) - 1; }

void* defaultAligned(const char* name, std::int32_t size, std::int32_t alignment, std::int32_t offset,
                     std::uint32_t flags) {
  return MEM_allocTagged(name, size, alignment, offset, flags);
}
void* defaultPlain(const char* name, std::int32_t size, std::uint32_t flags) { return MEM_alloc(name, size, flags); }
bool defaultRelease(void* block) { return MEM_free(block); }

// These are never null, because SHAPE_setAllocHooks puts the default in place of a null argument;
// the callers below therefore use them without a test.
ShapeAlignedAlloc g_aligned = defaultAligned;
ShapePlainAlloc g_plain = defaultPlain;
ShapeRelease g_release = defaultRelease;

// The largest forward distance that the signed upper 24 bits of a chain word can hold.
constexpr std::int64_t kMaxChainOffset = 0x7FFFFF;

// A copied metal bin must not claim the source's device texture.
void rewriteMetalBin(std::uint8_t* block) {
  // copyAttachments passes all the blocks it copies through here, so other kinds and bins without
  // data have to leave unchanged.
  if (block[0] != SHAPE_BLOCK_METAL || !(rd16(block + 6) & SHAPE_METAL_HAS_DATA)) return;
  const std::uint32_t field = rd16(block + 4);
  // A size field of 0 stands for 64 bytes. The text below prints the raw field, so such a bin
  // reads "VEXL0".
  const std::uint32_t size = field ? field : 64;
  if (size <= 4) return;
  char text[16];
  const int n = std::snprintf(text, sizeof text, "VEXL%u", field);
  std::size_t copy = static_cast<std::size_t>(n) + 1;
  // Small bins cut the text short: with a field of 5, "VEXL5" and its terminator need 6 bytes, so
  // only 5 are copied and the terminator is lost.
  if (copy > size) copy = size;
  std::memcpy(block + 16, text, copy);
}

// Calls perLevel with a level's index, sides and byte offset from the start of the pixel data.
// levels is a count, so callers pass the header's mip number plus one. The offsets add up
// levelBytes just as SHAPE_getPixelBitOffset does, and the two must agree.
void walkPixels(const std::uint8_t* shape, int levels, auto&& perLevel) {
  const std::uint8_t type = typeOf(shape);
  const int w = widthOf(shape), h = heightOf(shape);
  std::uint64_t offset = 0;
  for (int i = 0; i < levels; ++i) {
    const int wi = levelSide(w, i), hi = levelSide(h, i);
    perLevel(i, wi, hi, offset);
    offset += levelBytes(type, wi, hi);
  }
}

// Copies every level between the linear and the swizzled layout.
template <class Pixel>
void swizzleLevels(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* shape, bool toSwizzled) {
  const int bits = static_cast<int>(sizeof(Pixel) * 8);
  walkPixels(shape, mipsOf(shape) + 1, [&](int, int w, int h, std::uint64_t offset) {
    Pixel* d = reinterpret_cast<Pixel*>(dst + offset);
    const Pixel* s = reinterpret_cast<const Pixel*>(src + offset);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // SHAPE_swizzleOffset answers in bits, and dividing by the pixel size turns that into a
        // pixel index. The copy is a permutation, so dst and src must be separate buffers: in
        // place, pixels would be overwritten before they were read.
        const std::uint64_t z = SHAPE_swizzleOffset(x, y, w, h, bits) / static_cast<std::uint64_t>(bits);
        const std::uint64_t l = static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(w) + static_cast<std::uint64_t>(x);
        if (toSwizzled)
          std::memcpy(d + z, s + l, sizeof(Pixel));
        else
          std::memcpy(d + l, s + z, sizeof(Pixel));
      }
  });
}

// Runs the copy for the pixel size; false for sizes that are not swizzled.
bool swizzleBySize(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* shape, bool toSwizzled) {
  switch (storageBits(SHAPE_bitsOfKind(shape[0]))) {
    case 8:
      swizzleLevels<std::uint8_t>(dst, src, shape, toSwizzled);
      return true;
    case 16:
      swizzleLevels<std::uint16_t>(dst, src, shape, toSwizzled);
      return true;
    case 32:
      swizzleLevels<std::uint32_t>(dst, src, shape, toSwizzled);
      return true;
    default:
      return false;
  }
}

}  // namespace

// --- Internal helpers -------------------------------------------------------------------------

namespace shapeimpl {

// DXT levels are stored as whole 4 × 4 blocks, rounded up on both sides: a 5 × 5 level takes 2 × 2
// blocks, and a 1 × 1 level still takes a full one.
std::uint64_t levelBytes(std::uint8_t type, int w, int h) {
  if (isDxt(type))
    return static_cast<std::uint64_t>((w + 3) / 4) * static_cast<std::uint64_t>((h + 3) / 4) *
           static_cast<std::uint64_t>(dxtBlockBytes(type));
  return static_cast<std::uint64_t>(h) * rowBytes(w, SHAPE_bitsOfKind(type));
}

// The longer side decides: 256 × 64 needs 8 levels after the first, the last of them 1 × 1.
int mipsToOneByOne(int width, int height) { return log2Floor(width > height ? width : height); }

bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// The hooks take a signed 32-bit size, so anything larger is refused here instead of being cut by
// the cast. This also catches both failure values of the size functions: 0, and the 64-bit maximum
// from placedSize.
void* allocAligned(const char* name, std::uint64_t size, std::uint32_t flags) {
  if (size == 0 || size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return nullptr;
  return g_aligned(name, static_cast<std::int32_t>(size), 0, SHAPE_HEADER_SIZE, flags);
}

void* allocPlain(const char* name, std::uint64_t size) {
  if (size == 0 || size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return nullptr;
  return g_plain(name, static_cast<std::int32_t>(size), 0);
}

void release(void* block) {
  if (block) g_release(block);
}

// Adds up the chain behind entry as if its first block took firstSize bytes; entry's own first
// block is not measured. With firstSize 100 and one 24-byte attachment, the attachment starts at
// 112 and the total is 136.
std::uint64_t placedSize(std::uint64_t firstSize, const std::uint8_t* entry) {
  std::uint64_t total = firstSize, previous = 0;
  for (const std::uint8_t* b = entry; nextOffset(b) != 0;) {
    b += nextOffset(b);
    const std::uint64_t pos = roundUp16(total);
    // A block placed farther away than a chain word can express makes the copy impossible. The
    // maximum value returned here is refused by the allocation helpers.
    if (pos - previous > kMaxChainOffset) return std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t size = SHAPE_getBlockSize(b);
    // Size 0 means the block could not be measured, so neither its bytes nor the place of the
    // block after it is known.
    if (size == 0) return std::numeric_limits<std::uint64_t>::max();
    total = pos + size;
    previous = pos;
  }
  return total;
}

// The first block must already be in destination, since its chain word is rewritten here. The walk
// repeats placedSize's arithmetic without its checks, so call that first, with the same firstSize,
// and go on only if it succeeded.
void copyAttachments(std::uint8_t* destination, std::uint64_t firstSize, const std::uint8_t* entry) {
  std::uint64_t total = firstSize, previous = 0;
  for (const std::uint8_t* b = entry; nextOffset(b) != 0;) {
    b += nextOffset(b);
    const std::uint64_t pos = roundUp16(total);
    const std::uint64_t size = SHAPE_getBlockSize(b);
    std::memcpy(destination + pos, b, size);
    rewriteMetalBin(destination + pos);
    // The copied word still holds the distance from the source, where blocks may be spaced
    // differently. A block's new distance is known only once its successor has been placed, so the
    // word written here is the previous block's.
    setNextOffset(destination + previous, static_cast<std::int64_t>(pos - previous));
    total = pos + size;
    previous = pos;
  }
  // With no attachments, previous is still 0 and this ends the chain at the first block.
  setNextOffset(destination + previous, 0);
}

// Makes a shape with source's header and attachments but a new kind and room for pixelBytes of
// pixel data, which the caller has to fill. The mip count comes along in the copied flags, so
// pixelBytes must cover that many levels in the new kind.
std::uint8_t* makeShape(const std::uint8_t* source, std::uint8_t kind, std::uint64_t pixelBytes, const char* name,
                        bool aligned) {
  const std::uint64_t first = SHAPE_HEADER_SIZE + pixelBytes;
  const std::uint64_t total = placedSize(first, source);
  void* memory = aligned ? allocAligned(name, total, 0) : allocPlain(name, total);
  if (!memory) return nullptr;
  std::uint8_t* d = bytes(memory);
  std::memcpy(d, source, SHAPE_HEADER_SIZE);
  d[0] = kind;
  // The new pixel data follows the header directly. Left set, the flag would make readers take the
  // first pixel bytes as an offset.
  setFlags(d, flagsOf(d) & ~SHAPE_FLAG_INDIRECT);
  copyAttachments(d, first, source);
  return d;
}

}  // namespace shapeimpl

// --- Hooks ----------------------------------------------------------------------------------------

void SHAPE_setAllocHooks(ShapeAlignedAlloc aligned, ShapePlainAlloc plain, ShapeRelease release) {
  // A block is released by the hook installed at that moment, not by the one that was paired with
  // its allocation. Change hooks only when the new release can take the shapes still alive.
  g_aligned = aligned ? aligned : defaultAligned;
  g_plain = plain ? plain : defaultPlain;
  g_release = release ? release : defaultRelease;
}

// --- Sizes and types ------------------------------------------------------------------------------

int SHAPE_bitsOfKind(std::uint8_t kind) { return kBits[kind & 0x7F]; }

int SHAPE_getBitsPerPixel(const void* shape) { return SHAPE_bitsOfKind(bytes(shape)[0]); }

// Compares the whole byte, unlike SHAPE_bitsOfKind, so a palette kind with the packed bit set does
// not count as a palette.
bool SHAPE_isPaletteType(std::uint8_t kind) {
  switch (kind) {
    case 0x20: case 0x21: case 0x22: case 0x24: case 0x29: case 0x2A: case 0x2C:
    case 0x2D: case 0x2E: case 0x30: case 0x31: case 0x32: case 0x33: case 0x38:
      return true;
    default:
      return false;
  }
}

std::uint8_t SHAPE_typeFromBits(int bits) {
  switch (bits) {
    case 4: return SHAPE_P4;
    case 8: return SHAPE_P8;
    case 15: case 555: case 1555: return SHAPE_ARGB1555;
    case 16: case 565: return SHAPE_RGB565;
    case 24: case 888: return SHAPE_RGB888;
    case 32: case 8888: return SHAPE_ARGB8888;
    // From here on the numbers name channel layouts, not storage sizes: 484 and 4444 take 16 bits
    // per pixel in kBits, 6666 takes 24 and 2101010 takes 32.
    case 484: return SHAPE_YUV;
    case 4444: return SHAPE_ARGB4444;
    case 6666: return SHAPE_ARGB6666;
    case 2101010: return SHAPE_ARGB2101010;
    default: return 0;
  }
}

std::uint8_t SHAPE_paletteTypeFromBits(int bits) {
  switch (bits) {
    case 15: return SHAPE_PALETTE_1555;
    case 16: return SHAPE_PALETTE_565;
    // 18 names the format only; kBits gives this kind 24 bits, so an entry occupies 3 bytes.
    case 18: return SHAPE_PALETTE_RGB18;
    case 24: return SHAPE_PALETTE_RGB24;
    case 32: return SHAPE_PALETTE_ARGB32;
    default: return 0;
  }
}

std::uint64_t SHAPE_computePixelBytes(int typeBits, int width, int height, int mips) {
  const std::uint8_t type = SHAPE_typeFromBits(typeBits);
  if (!type || width < 1 || width > 65536 || height < 1 || height > 65536) return 0;
  // The sides can pass one by one and still fail together: 40000 × 40000 is 1.6 billion pixels.
  // The product is formed in 64 bits, so it cannot wrap before the test.
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > 1000000000u) return 0;
  std::uint64_t sum = 0;
  // A 4 × 4 shape of 32 bits with mips 2 sums 64 + 16 + 4 = 84 bytes. A larger mips gives the same
  // sum, because the loop ends at the 1 × 1 level.
  for (int i = 0; i <= mips; ++i) {
    const int w = levelSide(width, i), h = levelSide(height, i);
    sum += levelBytes(type, w, h);
    if (w == 1 && h == 1) break;
  }
  // A negative mips skips the loop altogether and counts as level 0 alone.
  if (mips < 0) sum = levelBytes(type, width, height);
  return sum;
}

namespace {

// Offsets count from the start of the shape. Since the image itself sits at 0, an offset of 0 can
// mean that the block is absent.
struct Layout {
  std::uint8_t type = 0, paletteType = 0;
  int mips = 0, entries = 0, entryBytes = 0;
  std::uint64_t pixelBytes = 0, paletteAt = 0, freeAt = 0, metalAt = 0, size = 0;
};

// Where SHAPE_build puts each block; size 0 when the request cannot be built.
Layout layoutOf(int width, int height, int typeBits, int paletteBits, int mips, int freeSize, int metalSize) {
  Layout l;
  if (typeBits == 0) typeBits = 32;
  if (width > 32767 || height > 32767 || metalSize > 65535) return l;
  l.mips = mips < 0 ? 0 : mips;
  // The header has four bits for the level count. The next step lowers it further to what the
  // sides allow, so a 16 × 4 shape asked for 10 levels gets 4.
  if (l.mips > SHAPE_MAX_MIPS) l.mips = SHAPE_MAX_MIPS;
  if (width >= 1 && height >= 1 && l.mips > mipsToOneByOne(width, height)) l.mips = mipsToOneByOne(width, height);
  l.pixelBytes = SHAPE_computePixelBytes(typeBits, width, height, l.mips);
  if (!l.pixelBytes) return l;
  l.type = SHAPE_typeFromBits(typeBits);
  std::uint64_t end = SHAPE_HEADER_SIZE + l.pixelBytes;
  // Palette bits are ignored for types deeper than 8 bits. For the others, an unknown palette
  // request fails the whole layout instead of dropping the palette.
  if (SHAPE_bitsOfKind(l.type) <= 8 && paletteBits) {
    l.paletteType = SHAPE_paletteTypeFromBits(paletteBits);
    if (!l.paletteType) return l;
    l.entries = SHAPE_bitsOfKind(l.type) == 4 ? 16 : 256;
    l.entryBytes = storageBits(SHAPE_bitsOfKind(l.paletteType)) / 8;
    // An 8-bit 16 × 16 image ends at 16 + 256 = 272, already a multiple of 16, so the palette
    // starts there. With 256 entries of 4 bytes it ends at 272 + 16 + 1024 = 1312.
    l.paletteAt = roundUp16(end);
    end = l.paletteAt + SHAPE_HEADER_SIZE + static_cast<std::uint64_t>(l.entries) * static_cast<std::uint64_t>(l.entryBytes);
  }
  // Free data and the metal bin start right where the previous block ends, without the rounding
  // that copies apply. A copy can thus be larger than the built shape: 1 × 1 at 32 bits with 4
  // free bytes is built in 32 bytes but copied into 44.
  if (freeSize > 0) {
    l.freeAt = end;
    end += static_cast<std::uint64_t>(freeSize) + 8;
  }
  if (metalSize > 0) {
    l.metalAt = end;
    end += static_cast<std::uint64_t>(metalSize) + 16;
  }
  // Every chain word must reach its block.
  if ((l.paletteAt | l.freeAt | l.metalAt) != 0 && roundUp16(SHAPE_HEADER_SIZE + l.pixelBytes) > kMaxChainOffset)
    return l;
  // Set last, so that the early returns above leave size at 0, the sign of failure.
  l.size = end;
  return l;
}

}  // namespace

std::uint64_t SHAPE_computeSize(int width, int height, int typeBits, int paletteBits, int mips, int freeSize,
                                int metalSize) {
  return layoutOf(width, height, typeBits, paletteBits, mips, freeSize, metalSize).size;
}

void* SHAPE_build(void* memory, int width, int height, int typeBits, int paletteBits, int mips, int freeSize,
                  int metalSize) {
  // The layout is worked out again from the arguments, so they must be the ones that memory was
  // sized with.
  const Layout l = layoutOf(width, height, typeBits, paletteBits, mips, freeSize, metalSize);
  if (!l.size || !memory) return nullptr;
  std::uint8_t* s = bytes(memory);
  std::memset(s, 0, SHAPE_HEADER_SIZE);
  s[0] = l.type;
  wr16(s + 4, static_cast<std::uint32_t>(width));
  wr16(s + 6, static_cast<std::uint32_t>(height));
  setFlags(s, static_cast<std::uint32_t>(l.mips) << 28);
  std::uint64_t last = 0;
  // Points the last linked block at the new one. A block has to be linked to and cleared before
  // the next link call, because its clearing also wipes its chain word; the block that is never
  // followed keeps that 0 and ends the chain.
  auto link = [&](std::uint64_t at) {
    setNextOffset(s + last, static_cast<std::int64_t>(at - last));
    last = at;
  };
  if (l.paletteAt) {
    std::uint8_t* p = s + l.paletteAt;
    link(l.paletteAt);
    std::memset(p, 0, SHAPE_HEADER_SIZE);
    p[0] = l.paletteType;
    // Entries as width and a height of 1 make the palette a one-row image, so SHAPE_getBlockSize
    // and the pixel functions work on it too.
    wr16(p + 4, static_cast<std::uint32_t>(l.entries));
    wr16(p + 6, 1);
    std::uint8_t* e = p + SHAPE_HEADER_SIZE;
    if (l.entryBytes < 4) {
      std::memset(e, 0xFF, static_cast<std::size_t>(l.entries * l.entryBytes));
    } else {
      // Entry i becomes grey level i with full alpha. A 16-entry palette therefore covers only
      // greys 0 to 15, the dark end of the range.
      for (int i = 0; i < l.entries; ++i) {
        const auto g = static_cast<std::uint8_t>(i);
        e[4 * i] = e[4 * i + 1] = e[4 * i + 2] = g;
        e[4 * i + 3] = 0xFF;
      }
    }
  }
  if (l.freeAt) {
    std::uint8_t* o = s + l.freeAt;
    link(l.freeAt);
    std::memset(o, 0, static_cast<std::size_t>(freeSize) + 8);
    o[0] = SHAPE_BLOCK_FREE;
    // The field counts the data alone; SHAPE_getBlockSize adds the 8 header bytes back.
    wr32(o + 4, static_cast<std::uint32_t>(freeSize));
  }
  if (l.metalAt) {
    std::uint8_t* m = s + l.metalAt;
    link(l.metalAt);
    std::memset(m, 0, static_cast<std::size_t>(metalSize) + 16);
    m[0] = SHAPE_BLOCK_METAL;
    // The size field 0 reads as the usual 64 bytes.
    wr16(m + 4, metalSize == 64 ? 0u : static_cast<std::uint32_t>(metalSize));
    // Without this flag SHAPE_getBlockSize would count only the 16 header bytes, and
    // SHAPE_findMetalBin would return null.
    wr16(m + 6, SHAPE_METAL_HAS_DATA);
  }
  return s;
}

void* SHAPE_create(int width, int height, int typeBits, int paletteBits, int mips, std::uint32_t allocFlags,
                   int freeSize, int metalSize) {
  const std::uint64_t size = SHAPE_computeSize(width, height, typeBits, paletteBits, mips, freeSize, metalSize);
  if (!size) return nullptr;
  char name[48];
  // The name shows the request as given, so type bits of 0 appear as 0 although the shape is built
  // with 32.
  std::snprintf(name, sizeof name, "SHP%dx%dx%d", width, height, typeBits);
  void* memory = allocAligned(name, size, allocFlags);
  if (!memory) return nullptr;
  return SHAPE_build(memory, width, height, typeBits, paletteBits, mips, freeSize, metalSize);
}

// The whole chain lies in one allocation, so palette and attachments go with the image. Pass only
// a shape that owns its allocation, not an entry inside an archive.
void SHAPE_release(void* shape) {
  if (!shape) return;
  bytes(shape)[0] = 0;
  release(shape);
}

std::uint64_t SHAPE_computeImageBytes(std::uint8_t kind, int width, int height, int mips, bool swizzled) {
  const std::uint8_t type = kind & 0x7F;
  if (!SHAPE_bitsOfKind(type) || width < 1 || height < 1 || mips < 0) return 0;
  if ((type == 0x20 || type == 0x21) && swizzled) {
    // Only widths with a remainder of 8 to 23 modulo 32 change: 16 to 23 become 24, and 8 to 15
    // grow by 8, so 12 becomes 20. A 256-entry palette keeps its width.
    const int m = width % 32;
    if (m >= 16 && m <= 23)
      width = (width & ~31) + 24;
    else if (m >= 8 && m <= 15)
      width += 8;
  }
  std::uint64_t sum = 0;
  // Counts all the levels asked for and, unlike SHAPE_computePixelBytes, does not stop at 1 × 1,
  // so surplus levels in a header still add their bytes.
  for (int i = 0; i <= mips; ++i) sum += levelBytes(type, levelSide(width, i), levelSide(height, i));
  return SHAPE_HEADER_SIZE + sum;
}

std::uint64_t SHAPE_getBlockSize(const void* block) {
  const std::uint8_t* b = bytes(block);
  switch (b[0]) {
    case SHAPE_BLOCK_FREE:
      return std::uint64_t{rd32(b + 4)} + 8;
    case SHAPE_BLOCK_METAL: {
      // A bin without data is only its header, whatever its size field says.
      if (!(rd16(b + 6) & SHAPE_METAL_HAS_DATA)) return 16;
      const std::uint32_t s = rd16(b + 4);
      return (s ? s : 64) + 16u;
    }
    case SHAPE_BLOCK_NAME:
      // The text follows the chain word directly and no length is stored, so it must be
      // terminated. "tree" gives 4 + 4 + 1 = 9.
      return 4 + std::strlen(reinterpret_cast<const char*>(b + 4)) + 1;
    case SHAPE_BLOCK_RECORDS:
      // The word at 4 counts records of 8 bytes, not bytes.
      return 8 * std::uint64_t{rd32(b + 4)} + 8;
    default:
      break;
  }
  const std::uint64_t dataAt = (flagsOf(b) & SHAPE_FLAG_INDIRECT) ? rd32(b + 16) : SHAPE_HEADER_SIZE;
  if (isPacked(b)) {
    if (!SHAPE_bitsOfKind(b[0])) return 0;
    std::uint32_t packed = 0;
    // The block does not store the length of its LZ stream, so it has to be worked out from the
    // stream itself.
    if (!PACK_measure(b + dataAt, std::numeric_limits<std::uint32_t>::max(), &packed)) return 0;
    return dataAt + packed;
  }
  const std::uint64_t image = SHAPE_computeImageBytes(b[0], widthOf(b), heightOf(b), mipsOf(b), isSwizzled(b));
  if (!image) return 0;
  // The image size includes a 16-byte header, which the real data offset replaces: 64 bytes of
  // pixels stored at offset 64 give a block of 128.
  return dataAt + (image - SHAPE_HEADER_SIZE);
}

std::uint64_t SHAPE_getEntrySize(const void* entry) {
  const std::uint8_t* e = bytes(entry);
  return placedSize(SHAPE_getBlockSize(e), e);
}

void* SHAPE_copyEntry(void* destination, const void* entry) {
  const std::uint8_t* e = bytes(entry);
  std::uint8_t* d = bytes(destination);
  // The first block is copied whole, including any gap between header and indirect data, so its
  // stored offset stays valid in the copy. Its chain word is put right afterwards by
  // copyAttachments.
  const std::uint64_t first = SHAPE_getBlockSize(e);
  std::memcpy(d, e, first);
  copyAttachments(d, first, e);
  return d;
}

void* SHAPE_duplicate(const void* entry) {
  const std::uint64_t size = SHAPE_getEntrySize(entry);
  // An entry without a name block hands the allocation hook a null name.
  void* copy = allocAligned(SHAPE_getName(entry), size, MEM_ALT_ALIGN);
  if (!copy) return nullptr;
  return SHAPE_copyEntry(copy, entry);
}

// --- Pixels ---------------------------------------------------------------------------------------

std::uint8_t* SHAPE_pixelData(const void* shape) {
  // Image and palette data come back writable even from a const shape; it is up to the caller not
  // to write where the shape must not change.
  const std::uint8_t* b = bytes(shape);
  const std::uint32_t at = (flagsOf(b) & SHAPE_FLAG_INDIRECT) ? rd32(b + 16) : SHAPE_HEADER_SIZE;
  return const_cast<std::uint8_t*>(b) + at;
}

std::uint64_t SHAPE_getPixelBitOffset(const void* shape, int x, int y, int level) {
  const std::uint8_t* b = bytes(shape);
  const std::uint8_t type = typeOf(b);
  const int w = widthOf(b), h = heightOf(b);
  std::uint64_t sum = 0;
  for (int i = 0; i < level; ++i) sum += levelBytes(type, levelSide(w, i), levelSide(h, i)) * 8;
  int wl = levelSide(w, level), hl = levelSide(h, level);
  int bits = storageBits(SHAPE_bitsOfKind(type));
  // Coordinates and sides change from pixels to 4 × 4 blocks, so one formula serves both cases.
  // Pixel (5, 2) lies in block (1, 0), one block's bits into the level.
  if (isDxt(type)) {
    bits = dxtBlockBytes(type) * 8;
    wl = (wl + 3) / 4;
    hl = (hl + 3) / 4;
    x /= 4;
    y /= 4;
  }
  if (isSwizzled(b)) return sum + SHAPE_swizzleOffset(x, y, wl, hl, bits);
  // Rows start on whole bytes. In a 4-bit level 5 pixels wide a row takes 3 bytes, so pixel (3, 1)
  // is at 24 + 12 = 36 bits, the upper half of byte 4.
  return sum + static_cast<std::uint64_t>(y) * rowBytes(wl, bits) * 8 +
         static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(bits);
}

// The division drops the bit within the byte, so two neighbouring 4-bit pixels can share one
// address.
std::uint8_t* SHAPE_getPixelAddress(const void* shape, int x, int y, int level) {
  return SHAPE_pixelData(shape) + SHAPE_getPixelBitOffset(shape, x, y, level) / 8;
}

std::int32_t SHAPE_getRowBytes(const void* shape) {
  const std::uint8_t* b = bytes(shape);
  // Based on bits per pixel even for DXT types: a 16-wide DXT1 shape gives 8, while a row of its
  // 8-byte blocks takes 32.
  return static_cast<std::int32_t>(rowBytes(widthOf(b), SHAPE_bitsOfKind(b[0])));
}

namespace {

// The pixel's address and the bit within its byte; null where the shape has
// no addressable pixel there.
std::uint8_t* pixelAt(const void* shape, int x, int y, int level, int* bit) {
  const std::uint8_t* b = bytes(shape);
  if (isPacked(b) || isDxt(typeOf(b)) || level < 0 || level > mipsOf(b)) return nullptr;
  // Checked against the sides of the requested level, not of level 0, so a coordinate valid in the
  // base image can fail in a smaller one.
  if (x < 0 || y < 0 || x >= levelSide(widthOf(b), level) || y >= levelSide(heightOf(b), level)) return nullptr;
  const std::uint64_t offset = SHAPE_getPixelBitOffset(shape, x, y, level);
  *bit = static_cast<int>(offset & 7);
  return SHAPE_pixelData(shape) + offset / 8;
}

}  // namespace

void SHAPE_setPixel(void* shape, int x, int y, int level, std::uint32_t value) {
  int bit = 0;
  std::uint8_t* p = pixelAt(shape, x, y, level, &bit);
  if (!p) return;
  switch (storageBits(SHAPE_getBitsPerPixel(shape))) {
    // The byte holds a second pixel, whose half has to be kept. A nonzero bit selects the upper
    // half, and value is cut to 4 bits so that it cannot spill over.
    case 4:
      *p = bit ? static_cast<std::uint8_t>((*p & 0x0F) | ((value & 0xF) << 4))
               : static_cast<std::uint8_t>((*p & 0xF0) | (value & 0xF));
      break;
    case 8: *p = static_cast<std::uint8_t>(value); break;
    case 16: wr16(p, value); break;
    case 24: wr24(p, value); break;
    case 32: wr32(p, value); break;
    default: break;
  }
}

// Gives the stored bits as they are, without palette lookup or channel conversion. A result of 0
// can be a real pixel value as well as a refused position.
std::uint32_t SHAPE_getPixel(const void* shape, int x, int y, int level) {
  int bit = 0;
  const std::uint8_t* p = pixelAt(shape, x, y, level, &bit);
  if (!p) return 0;
  switch (storageBits(SHAPE_getBitsPerPixel(shape))) {
    case 4: return bit ? static_cast<std::uint32_t>(*p >> 4) : static_cast<std::uint32_t>(*p & 0xF);
    case 8: return *p;
    case 16: return rd16(p);
    case 24: return rd24(p);
    case 32: return rd32(p);
    default: return 0;
  }
}

// --- Swizzling ------------------------------------------------------------------------------------

std::uint64_t SHAPE_swizzleOffset(int x, int y, int w, int h, int bits) {
  // Bits of x and y alternate, x lowest, as far as the shorter side reaches. In a 4 × 4 level, (3,
  // 1) spreads to 5 from x and 2 from y, giving pixel 7.
  const int lw = log2Floor(w), lh = log2Floor(h);
  const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
  std::uint64_t index;
  // What the longer side has beyond the shorter one goes above the mixed bits, so the level is a
  // run of square tiles. For w = 2, h = 8 and (1, 5), the mixed part is 1 + 2 and the rest is 2 <<
  // 2 = 8, giving 11. Both sides must be at least 1, as the shorter one is a divisor.
  if (lw < lh)
    index = spread(ux) | (spread(uy % static_cast<std::uint32_t>(w)) << 1) |
            (static_cast<std::uint64_t>(uy >> lw) << (2 * lw));
  else
    index = (spread(uy) << 1) | spread(ux % static_cast<std::uint32_t>(h)) |
            (static_cast<std::uint64_t>(ux >> lh) << (2 * lh));
  return index * static_cast<std::uint64_t>(storageBits(bits));
}

int SHAPE_swizzle(void* destination, const void* source) {
  if (!destination || !source) return 0;
  const std::uint8_t* s = bytes(source);
  std::uint8_t* d = bytes(destination);
  if (isPacked(s) || !isPowerOfTwo(widthOf(s)) || !isPowerOfTwo(heightOf(s))) return 0;
  setFlags(d, flagsOf(d) | SHAPE_FLAG_SWIZZLED);
  // Nothing is copied here, so destination must already hold the same pixels, as a fresh duplicate
  // does.
  if (SHAPE_getBitsPerPixel(s) == 4) return 1;
  return swizzleBySize(SHAPE_pixelData(d), SHAPE_pixelData(s), s, true) ? 1 : 0;
}

void* SHAPE_swizzledCopy(const void* entry) {
  void* copy = SHAPE_duplicate(entry);
  // The pixels are read from entry, not from the copy, because the reordering needs a source that
  // stays intact.
  if (copy && !isSwizzled(bytes(copy))) SHAPE_swizzle(copy, entry);
  return copy;
}

void* SHAPE_unswizzledCopy(const void* entry) {
  void* copy = SHAPE_duplicate(entry);
  if (!copy) return nullptr;
  std::uint8_t* c = bytes(copy);
  if (isSwizzled(c)) {
    setFlags(c, flagsOf(c) & ~SHAPE_FLAG_SWIZZLED);
    const std::uint8_t* s = bytes(entry);
    // These are the conditions under which SHAPE_swizzle moves pixels. Where no copy runs, as for
    // 4-bit data, the duplicated pixels stay as they are.
    if (!isPacked(s) && isPowerOfTwo(widthOf(s)) && isPowerOfTwo(heightOf(s)))
      swizzleBySize(SHAPE_pixelData(c), SHAPE_pixelData(s), s, false);
  }
  return copy;
}

// --- Archives and the chain -------------------------------------------------------------------------

std::uint32_t SHAPE_getEntryCount(const void* archive) { return rd32(bytes(archive) + 8); }

std::uint32_t SHAPE_getEntryName(const void* archive, int k) {
  if (k < 0 || static_cast<std::uint32_t>(k) >= SHAPE_getEntryCount(archive)) return 0;
  // The directory starts at 16 with 8 bytes per entry, name first: entry 2 has its name at 32 and
  // its offset at 36.
  return rd32(bytes(archive) + 16 + 8 * static_cast<std::size_t>(k));
}

void* SHAPE_getEntry(const void* archive, int k) {
  if (k < 0 || static_cast<std::uint32_t>(k) >= SHAPE_getEntryCount(archive)) return nullptr;
  const std::uint8_t* a = bytes(archive);
  return const_cast<std::uint8_t*>(a) + rd32(a + 20 + 8 * static_cast<std::size_t>(k));
}

void* SHAPE_findEntry(const void* archive, const char* name) {
  // Shorter names are filled up with zero bytes, so "ab" matches only an entry whose last two name
  // bytes are zero. Longer names are cut, so "grass" finds "gras".
  char want[4] = {};
  for (int i = 0; i < 4 && name[i]; ++i) want[i] = name[i];
  const std::uint32_t n = SHAPE_getEntryCount(archive);
  for (std::uint32_t k = 0; k < n; ++k)
    if (std::memcmp(bytes(archive) + 16 + 8 * static_cast<std::size_t>(k), want, 4) == 0)
      return SHAPE_getEntry(archive, static_cast<int>(k));
  return nullptr;
}

void* SHAPE_nextBlock(const void* block) {
  const std::uint8_t* b = bytes(block);
  // The distance is signed and counts from this block, not from the entry. Walks over the chain
  // end only at a distance of 0.
  const std::int32_t next = nextOffset(b);
  return next ? const_cast<std::uint8_t*>(b) + next : nullptr;
}

namespace {

// The search begins with entry itself, so a palette passed as entry is its own result.
std::uint8_t* findBlock(const void* entry, auto&& matches) {
  for (const void* b = entry; b; b = SHAPE_nextBlock(b))
    if (matches(bytes(b)[0])) return const_cast<std::uint8_t*>(bytes(b));
  return nullptr;
}

}  // namespace

void* SHAPE_findPalette(const void* entry) { return findBlock(entry, SHAPE_isPaletteType); }

void* SHAPE_findMetalBin(const void* entry) {
  std::uint8_t* b = findBlock(entry, [](std::uint8_t k) { return k == SHAPE_BLOCK_METAL; });
  // Only the first bin is looked at; if it has no data, later bins are not tried.
  return b && (rd16(b + 6) & SHAPE_METAL_HAS_DATA) ? b + 16 : nullptr;
}

const char* SHAPE_getName(const void* entry) {
  std::uint8_t* b = findBlock(entry, [](std::uint8_t k) { return k == SHAPE_BLOCK_NAME; });
  return b ? reinterpret_cast<const char*>(b + 4) : nullptr;
}

void* SHAPE_findFreeData(const void* entry) {
  std::uint8_t* b = findBlock(entry, [](std::uint8_t k) { return k == SHAPE_BLOCK_FREE; });
  // Skips the chain word and the size, which can be read from the 4 bytes just before the returned
  // pointer.
  return b ? b + 8 : nullptr;
}

void* SHAPE_findRecordList(const void* entry) {
  std::uint8_t* b = findBlock(entry, [](std::uint8_t k) { return k == SHAPE_BLOCK_RECORDS; });
  // The record count is in the 4 bytes just before the returned pointer.
  return b ? b + 8 : nullptr;
}

std::uint32_t SHAPE_readBigEndian(const void* p, int n) {
  if (n < 1 || n > 4) return 0;
  std::uint32_t v = 0;
  // Goes byte by byte, so p needs no alignment: the bytes 01 02 03 with n = 3 give 0x010203.
  for (int i = 0; i < n; ++i) v = (v << 8) | bytes(p)[i];
  return v;
}
