// Checks of shapes and archives that come from disk, before any other shape
// function reads them.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gfx/shape.h"
#include "gfx/shape_internal.h"
#include "platform/pack.h"

using namespace shapeimpl;

namespace {

// Walks the block chain of one entry at a time, with offsets counted from data_ and limit_ as the
// exclusive end. Each check returns false at its first failure and the callers pass that straight
// up, so the message describes the first fault met.
class Checker {
 public:
  Checker(const std::uint8_t* data, std::uint64_t limit, char* message, std::size_t messageSize)
      : data_(data), limit_(limit), message_(message), messageSize_(messageSize) {}

  void setEntry(const char* label) { std::snprintf(entry_, sizeof entry_, "%s", label); }

  // Returns false whatever happens, so a check can end with "return fail(...)"; without a message
  // buffer the verdict still stands. The format attribute counts this as argument 1, hence 2 and
  // 3.
  bool fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (!message_ || messageSize_ == 0) return false;
    char what[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    std::snprintf(message_, messageSize_, "%s%s", entry_, what);
    return false;
  }

  // The chain of the entry at offset start.
  bool entry(std::uint64_t start) {
    std::uint64_t pos = start;
    for (bool first = true;; first = false) {
      // Only the four-byte chain word is assured here; each kind checks the rest of its header
      // before reading it.
      if (pos + 4 > limit_) return fail("chain word at %llu runs past the end (%llu)", ull(pos), ull(limit_));
      const std::uint8_t* b = data_ + pos;
      std::uint64_t size = 0;
      if (!block(b, pos, limit_ - pos, first, &size)) return false;
      const std::int32_t next = nextOffset(b);
      if (next == 0) return true;
      // With backward links refused and 0 ending the chain, pos grows on every round, so the walk
      // cannot loop.
      if (next < 0)
        return fail("block at %llu: the chain goes back %d bytes", ull(pos), -next);
      // Gaps between blocks are allowed, overlaps are not: after a block of 28 bytes a link of +32
      // passes and one of +24 fails.
      if (static_cast<std::uint64_t>(next) < size)
        return fail("block at %llu: the next block (+%d) starts inside this one of %llu bytes", ull(pos), next,
                    ull(size));
      pos += static_cast<std::uint64_t>(next);
      // pos has already moved on, so the step is taken off again to name the block that holds the
      // link.
      if (pos >= limit_) return fail("block at %llu: the chain leaves the data", ull(pos - static_cast<std::uint64_t>(next)));
    }
  }

 private:
  static unsigned long long ull(std::uint64_t v) { return static_cast<unsigned long long>(v); }

  bool block(const std::uint8_t* b, std::uint64_t pos, std::uint64_t avail, bool first, std::uint64_t* size) {
    const std::uint8_t kind = b[0];
    // Compares the need with the bytes left instead of adding it to pos, so a huge size from the
    // file cannot wrap the sum.
    auto fits = [&](std::uint64_t need, const char* what) {
      if (need <= avail) return true;
      return fail("block at %llu: %s of %llu bytes runs past the end (%llu bytes left)", ull(pos), what, ull(need),
                  ull(avail));
    };
    // The packed bit is masked off for the palette test. Palettes are accepted further down the
    // chain, just not at its head.
    if (first && (SHAPE_bitsOfKind(kind) == 0 || SHAPE_isPaletteType(kind & 0x7F)))
      return fail("the first block (kind 0x%02x) is not an image", kind);
    switch (kind) {
      case SHAPE_BLOCK_FREE:
        if (!fits(8, "free-data header")) return false;
        *size = std::uint64_t{rd32(b + 4)} + 8;
        return fits(*size, "free data");
      case SHAPE_BLOCK_METAL:
        if (!fits(16, "metal bin header")) return false;
        *size = SHAPE_getBlockSize(b);
        return fits(*size, "metal bin");
      case SHAPE_BLOCK_NAME:
        // The search starts after the chain word and stays within the bytes left; with only four
        // left it covers nothing and the name is refused.
        if (!std::memchr(b + 4, 0, avail > 4 ? avail - 4 : 0)) return fail("block at %llu: the name has no end", ull(pos));
        *size = SHAPE_getBlockSize(b);
        return true;
      case SHAPE_BLOCK_RECORDS:
        if (!fits(8, "record-list header")) return false;
        *size = 8 * std::uint64_t{rd32(b + 4)} + 8;
        return fits(*size, "record list");
      default:
        break;
    }
    if (SHAPE_bitsOfKind(kind) == 0) return fail("block at %llu: unknown kind 0x%02x", ull(pos), kind);
    return image(b, pos, avail, size);
  }

  bool image(const std::uint8_t* b, std::uint64_t pos, std::uint64_t avail, std::uint64_t* size) {
    // Must come first, since the field readers below reach up to byte 15 of the block.
    if (avail < SHAPE_HEADER_SIZE)
      return fail("block at %llu: the image header runs past the end", ull(pos));
    const std::uint8_t type = typeOf(b);
    const bool palette = SHAPE_isPaletteType(type);
    const int w = widthOf(b), h = heightOf(b), mips = mipsOf(b);
    const std::uint32_t flags = flagsOf(b);
    // Sides are signed 16-bit values, so a stored 0xFFFF reads as -1 and is refused here, before
    // the products and shifts that need positive sides.
    if (w < 1 || h < 1) return fail("block at %llu: size %d x %d", ull(pos), w, h);
    // Even legal sides can exceed this: 32767 x 32767 is 1,073,676,289 pixels.
    if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > 1000000000u)
      return fail("block at %llu: %d x %d pixels is too large", ull(pos), w, h);
    // mips counts the levels after the first, so an 8 x 2 image may have at most 3 (4 x 1, 2 x 1,
    // 1 x 1); the message gives the total, one more.
    if (mips > mipsToOneByOne(w, h))
      return fail("block at %llu: %d levels for a %d x %d image", ull(pos), mips + 1, w, h);
    if (!palette && (flags & SHAPE_FLAG_SWIZZLED) && (!isPowerOfTwo(w) || !isPowerOfTwo(h)))
      return fail("block at %llu: swizzled %d x %d (sides must be powers of two)", ull(pos), w, h);
    if (palette && isPacked(b)) return fail("block at %llu: a packed palette", ull(pos));
    std::uint64_t dataAt = SHAPE_HEADER_SIZE;
    if (flags & SHAPE_FLAG_INDIRECT) {
      if (avail < SHAPE_HEADER_SIZE + 4) return fail("block at %llu: the data offset runs past the end", ull(pos));
      dataAt = rd32(b + 16);
      // The offset counts from the block's start and cannot point into the header or the offset
      // word itself, which ends at byte 20. The upper bound keeps avail - dataAt below from
      // wrapping.
      if (dataAt < SHAPE_HEADER_SIZE + 4 || dataAt > avail)
        return fail("block at %llu: data offset %llu outside 20..%llu", ull(pos), ull(dataAt), ull(avail));
    }
    // The computed size includes the header, which is taken off because the data may start
    // elsewhere than at byte 16.
    const std::uint64_t pixels = SHAPE_computeImageBytes(type, w, h, mips, (flags & SHAPE_FLAG_SWIZZLED) != 0) -
                                 SHAPE_HEADER_SIZE;
    if (!isPacked(b)) {
      *size = dataAt + pixels;
      if (*size > avail)
        return fail("block at %llu: %llu bytes of pixel data run past the end (%llu bytes left)", ull(pos),
                    ull(pixels), ull(avail - dataAt));
      return true;
    }
    const std::uint8_t* lz = b + dataAt;
    const std::uint64_t lzAvail = avail - dataAt;
    const std::uint32_t unpacked = PACK_unpackedSize(lz, lzAvail);
    // An unpacked size of 0 is taken as "not an LZ block" unless the image needs no bytes.
    if (unpacked == 0 && pixels != 0) return fail("block at %llu: the packed pixel data is not an LZ block", ull(pos));
    if (unpacked != pixels)
      return fail("block at %llu: the LZ block unpacks to %u bytes, the image needs %llu", ull(pos), unpacked,
                  ull(pixels));
    // The block's extent in the file depends on the packed length, not on the pixel count, so the
    // stream is measured; entry() then holds the next link against it.
    std::uint32_t packedLength = 0;
    if (!PACK_measure(lz, lzAvail, &packedLength))
      return fail("block at %llu: the LZ stream is damaged or runs past the end", ull(pos));
    *size = dataAt + packedLength;
    return true;
  }

  const std::uint8_t* data_;
  std::uint64_t limit_;
  char* message_;
  std::size_t messageSize_;
  char entry_[64] = "";
};

}  // namespace

bool SHAPE_validateEntry(const void* entry, std::size_t size, char* message, std::size_t messageSize) {
  if (message && messageSize) message[0] = 0;
  Checker c(static_cast<const std::uint8_t*>(entry), size, message, messageSize);
  if (!entry) return c.fail("no data");
  return c.entry(0);
}

bool SHAPE_validateArchive(const void* archive, std::size_t size, char* message, std::size_t messageSize) {
  if (message && messageSize) message[0] = 0;
  const auto* a = static_cast<const std::uint8_t*>(archive);
  Checker c(a, size, message, messageSize);
  // The tag, total, count and directory start all rely on these 16 bytes.
  if (!a || size < 16) return c.fail("not an archive: %zu bytes", a ? size : 0);
  if (std::memcmp(a, "SHPI", 4) != 0) return c.fail("not an archive: no \"SHPI\" tag");
  const std::uint64_t total = rd32(a + 4);
  if (total > size) return c.fail("the archive says %llu bytes, %zu are at hand", static_cast<unsigned long long>(total), size);
  const std::uint64_t count = rd32(a + 8);
  const std::uint64_t directoryEnd = 16 + 8 * count;
  // This also refuses a total below 16, since the directory ends at 16 even with no entries.
  if (directoryEnd > total)
    return c.fail("a directory of %llu entries runs past the archive's %llu bytes",
                  static_cast<unsigned long long>(count), static_cast<unsigned long long>(total));
  // From here the limit is the archive's own total, which may be smaller than the buffer; bytes
  // after it are out of reach for the entries.
  Checker inside(a, total, message, messageSize);
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint8_t* slot = a + 16 + 8 * k;
    char label[64];
    char name[5] = {};
    // Unprintable bytes become '?', so a zero inside the name does not cut the label short.
    for (int i = 0; i < 4; ++i) name[i] = (slot[i] >= 32 && slot[i] < 127) ? static_cast<char>(slot[i]) : '?';
    const std::uint64_t offset = rd32(slot + 4);
    std::snprintf(label, sizeof label, "entry %llu \"%s\" at %llu: ", static_cast<unsigned long long>(k), name,
                  static_cast<unsigned long long>(offset));
    inside.setEntry(label);
    // Entries start behind the directory: with 3 entries, the lowest offset accepted is 16 + 24 =
    // 40.
    if (offset < directoryEnd || offset >= total) return inside.fail("the offset lies outside the entries' area");
    if (!inside.entry(offset)) return false;
  }
  return true;
}
