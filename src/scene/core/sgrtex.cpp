/*
 * Builds texture pages from shape archives: shapes whose layout text names the same page id are
 * gathered, converted if the settings ask for it, then placed on a blank page, copied whole, or
 * used where they lie. Placed and copied pages live in one pool, which must exist before the
 * build. Freeing a page closes the hole it leaves, so a page's shape address can change while its
 * SgrPage stays put. Pages are counted by use and shared between sets whose entries match. Runtime
 * textures are made on first request and dropped when their shape moves or goes.
 */
#include "scene/core/sgrtex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gfx/dxt.h"
#include "gfx/mipmap.h"
#include "gfx/pixelconv.h"
#include "gfx/shape.h"
#include "gfx/tar.h"
#include "platform/memory.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_model.h"
#include "scene/core/sgr_textlog.h"

namespace {

// Read while shapes are converted, so a change affects later builds and leaves finished pages as
// they are.
std::int32_t g_decodeDxt = 1, g_halfSize = 0, g_no32Bit = 0;

constexpr std::size_t kPoolSizes[2] = {1048576u, 10485760u};
constexpr int kConversions = 64;
constexpr int kTemporaries = 256;
constexpr int kMetalBytes = 64;

// New shapes go in at cursor, the offset of the first free byte. There is no free list: freePage
// closes a hole by moving down what follows it.
struct Pool {
  std::uint8_t* start = nullptr;
  std::size_t size = 0, cursor = 0, used = 0;
};
Pool g_pool;

SgrPage g_pages[SGRTEX_PAGES];
SgrPageSet g_sets[SGRTEX_SETS];
int g_setCount = 0;

// What a conversion made of its source.
enum class Made : std::uint8_t { Decoded, Halved, Narrowed };

// With a nonzero key, the key, page id and kind of conversion identify a result, so a key must
// stand for the same pixels within its page id. With key 0 the source's address and checksum must
// match as well. The kind is part of the match because one shape can have several results.
struct Conversion {
  std::uint32_t key, pageId;
  Made made;
  const void* source;
  std::uint64_t sum;  // of the source's bytes: a file loaded where another was is not the same source
  void* shape;
};
Conversion g_conversions[kConversions];
int g_conversionCount = 0;
void* g_temporaries[kTemporaries];
int g_temporaryCount = 0;

// Put together byte by byte, low byte first, so the address needs no alignment. The top byte is
// widened before its shift, because an int would overflow from 128 on.
std::uint32_t rd32(const void* p) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<std::uint32_t>(b[3]) << 24;
}
std::uint32_t rd16(const void* p) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return static_cast<std::uint32_t>(b[0] | b[1] << 8);
}
std::uint8_t kindOf(const void* shape) { return *static_cast<const std::uint8_t*>(shape); }
int widthOf(const void* shape) { return static_cast<std::int16_t>(rd16(static_cast<const std::uint8_t*>(shape) + 4)); }
int heightOf(const void* shape) { return static_cast<std::int16_t>(rd16(static_cast<const std::uint8_t*>(shape) + 6)); }
// The level count sits in the top 4 bits of the word whose upper half also holds y, which is why
// yOf masks that half to 12 bits.
int mipsOf(const void* shape) { return static_cast<int>(rd32(static_cast<const std::uint8_t*>(shape) + 12) >> 28); }
// The standard position fields: the low 12 bits of the words at 12 and 14.
int xOf(const void* shape) { return static_cast<int>(rd16(static_cast<const std::uint8_t*>(shape) + 12) & 0xFFFu); }
int yOf(const void* shape) { return static_cast<int>(rd16(static_cast<const std::uint8_t*>(shape) + 14) & 0xFFFu); }

// Undoes SGRTEX_packId, first character from the top byte: 0x666F6E74 becomes "font".
void idText(std::uint32_t id, char out[5]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(id >> (24 - 8 * i));
  out[4] = 0;
}

// The bit request that SHAPE_build takes for a page type (A8 is built as
// 8-bit and its kind put back), and the palette bits of indexed types.
int bitsRequest(std::uint8_t type, int* paletteBits) {
  *paletteBits = 0;
  // The mask drops the kind byte's top bit. A result of 0 means that no blank page can be built of
  // the type, and makePoolShape then gives up.
  switch (type & 0x7F) {
    case SHAPE_ARGB1555: return 1555;
    case SHAPE_ARGB8888: return 8888;
    case SHAPE_ARGB4444: return 4444;
    case SHAPE_RGB565: return 565;
    case SHAPE_A8: return 8;
    case SHAPE_P4: *paletteBits = 32; return 4;
    case SHAPE_P8: *paletteBits = 32; return 8;
    default: return 0;
  }
}

// Where a shape placed in the pool starts: its pixel data (16 bytes in) on a
// 128-byte boundary. Null when the pool cannot hold it.
std::uint8_t* poolPlace(std::size_t bytes, std::size_t* taken) {
  if (!g_pool.start) return nullptr;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(g_pool.start) + g_pool.cursor;
  // If the free place is on a 128-byte boundary, the padding is 112: the shape starts at 112 and
  // its pixels at 128. If it is already 112 past a boundary, the padding is 0.
  const std::size_t padding = (128u - (at + 16u) % 128u) % 128u;
  if (g_pool.cursor + padding + bytes > g_pool.size) {
    SGR_print("SGRTEX: the texture pool cannot hold a page of %zu bytes\n", bytes);
    return nullptr;
  }
  std::uint8_t* start = g_pool.start + g_pool.cursor + padding;
  g_pool.cursor += padding + bytes;
  g_pool.used += padding + bytes;
  *taken = padding + bytes;
  return start;
}

// Has to run before the page's shape moves or goes, because the runtime texture was made from that
// address. SGRTEX_pageTexture makes a new one when next asked.
void releaseShared(SgrPage& page) {
  if (page.shared) {
    VEXL::TAR::DestroyRuntime(page.shared);
    page.shared = nullptr;
  }
  if (page.shape) SGR_forgetTexture(page.shape);
}

// Frees a page whose use count reached 0. Pool memory after it moves down by
// whole 128-byte steps (so every pixel block stays aligned); what is left of
// the hole becomes padding of the page that follows.
void freePage(SgrPage& page) {
  releaseShared(page);
  if (page.inPool && page.shape) {
    const std::size_t off = page.poolOffset, bytes = page.poolBytes;
    // The last block needs no move; the cursor falls back to its start.
    if (off + bytes >= g_pool.cursor) {
      g_pool.cursor = off;
      g_pool.used -= bytes;
    } else {
      // A block of 1,000 bytes is closed by 896, which leaves 104. The next page, once at off +
      // 1000, lands at off + 104 and takes the 104 bytes as padding, so its block begins at off.
      const std::size_t shift = bytes / 128u * 128u;
      SgrPage* next = nullptr;
      // Before the memory moves, textures made from the old addresses are dropped and the page
      // nearest behind the hole is found.
      for (SgrPage& p : g_pages)
        if (p.used && p.inPool && p.poolOffset > off) {
          releaseShared(p);
          if (!next || p.poolOffset < next->poolOffset) next = &p;
        }
      std::memmove(g_pool.start + off + bytes - shift, g_pool.start + off + bytes, g_pool.cursor - off - bytes);
      for (SgrPage& p : g_pages)
        if (p.used && p.inPool && p.poolOffset > off) {
          p.poolOffset -= shift;
          p.shape = static_cast<std::uint8_t*>(p.shape) - shift;
        }
      if (next) {
        next->poolBytes += next->poolOffset - off;
        next->poolOffset = off;
      }
      g_pool.cursor -= shift;
      g_pool.used -= shift;
      page = SgrPage{};
      // The models bound the moved pages at their old places.
      SGR_reapplyTexturePages();
      return;
    }
  }
  page = SgrPage{};
}

// The entry counts as used from here on, so a caller that fails afterwards must reset it to give
// it back.
SgrPage* newPage() {
  for (SgrPage& p : g_pages)
    if (!p.used) {
      p = SgrPage{};
      p.used = true;
      return &p;
    }
  SGR_print("SGRTEX: all %d pages are in use\n", SGRTEX_PAGES);
  return nullptr;
}

// A checksum of a shape's entry bytes but its metal bin (which texture
// records write into).
std::uint64_t entrySum(const void* shape) {
  const auto* at = static_cast<const std::uint8_t*>(shape);
  const std::uint8_t* end = at + SHAPE_getEntrySize(shape);
  std::uint64_t h = 14695981039346656037ull;
  for (const std::uint8_t* block = at; block && block < end;) {
    const auto* next = static_cast<const std::uint8_t*>(SHAPE_nextBlock(block));
    // A next block that is missing, not further on, or past the end makes this block run to the
    // end of the entry and stops the loop, so a bad chain cannot repeat.
    const std::uint8_t* stop = next && next > block && next <= end ? next : end;
    if (block == at || *block != SHAPE_BLOCK_METAL)
      for (const std::uint8_t* p = block; p < stop; ++p) h = (h ^ *p) * 1099511628211ull;
    block = stop == end ? nullptr : stop;
  }
  return h;
}

// A shape made for a page (conversion or half size): cached by key and page
// id when asked, else freed at the end of the build.
void* keepConversion(void* shape, bool temporary, const SgrLayout& layout, const void* source, Made made) {
  if (!shape) return nullptr;
  if (temporary) {
    if (g_temporaryCount < kTemporaries) {
      g_temporaries[g_temporaryCount++] = shape;
      return shape;
    }
  } else if (g_conversionCount < kConversions) {
    g_conversions[g_conversionCount++] = {layout.key, layout.pageId, made, source, layout.key ? 0 : entrySum(source),
                                          shape};
    return shape;
  }
  SGR_print("SGRTEX: no room to keep a converted shape\n");
  SHAPE_release(shape);
  return nullptr;
}

const void* cachedConversion(const SgrLayout& layout, const void* source, Made made) {
  // The checksum reads through the entry, so it is worked out only when the key cannot identify
  // the source.
  const std::uint64_t sum = layout.key ? 0 : entrySum(source);
  for (int i = 0; i < g_conversionCount; ++i)
    if (g_conversions[i].made == made && g_conversions[i].key == layout.key && g_conversions[i].pageId == layout.pageId &&
        (layout.key != 0 || (g_conversions[i].source == source && g_conversions[i].sum == sum)))
      return g_conversions[i].shape;
  return nullptr;
}

// The shape as it goes on its page: DXT1 decoded to 16-bit 1555, halved when
// asked (copied pages only), 32-bit made 16-bit 4444 where the device lacks 32.
// Each step takes its cached result when there is one, so building the same
// pages again (every figure's set, a reload) neither fills the cache nor
// skips a later step.
const void* convertForPage(const void* shape, const SgrLayout& layout) {
  // Built pages copy the pixels into the pool, so their halved or narrowed shapes can go when the
  // build ends. A mode 2 page goes on pointing at its shape, which therefore has to stay in the
  // cache. Decoded shapes are cached in either case.
  const bool temporary = layout.build != 0;
  const std::uint8_t type = kindOf(shape) & 0x7F;
  if (g_decodeDxt && type == SHAPE_DXT1) {
    const void* c = cachedConversion(layout, shape, Made::Decoded);
    if (!c) {
      void* unpacked = SHAPE_unpack(shape);
      void* converted = unpacked ? SHAPE_convertTo(unpacked, SHAPE_ARGB1555) : nullptr;
      if (unpacked) SHAPE_release(unpacked);
      c = keepConversion(converted, false, layout, shape, Made::Decoded);
    }
    if (!c) return nullptr;
    shape = c;
  }
  if (g_halfSize && layout.copy) {
    // The source may now be the cached decoded shape. Its address stays the same from build to
    // build, so a lookup with key 0 still matches.
    const void* c = cachedConversion(layout, shape, Made::Halved);
    if (!c) c = keepConversion(SHAPE_halfSize(shape), temporary, layout, shape, Made::Halved);
    if (!c) return nullptr;
    shape = c;
  }
  if (g_no32Bit && (kindOf(shape) & 0x7F) == SHAPE_ARGB8888) {
    const void* c = cachedConversion(layout, shape, Made::Narrowed);
    if (!c) c = keepConversion(SHAPE_convertTo(shape, SHAPE_ARGB4444), temporary, layout, shape, Made::Narrowed);
    // A failed conversion returns null here too, and buildPages then leaves the shape out of its
    // page.
    shape = c;
  }
  return shape;
}

// Compares position by position, so both lists must be in the same order; buildPages sorts them
// for this. A key of 0 identifies nothing, so the shape's address has to match as well.
bool sameEntries(const SgrPage& page, const SgrPageEntry* entries, int count) {
  if (page.entryCount != count) return false;
  for (int i = 0; i < count; ++i) {
    const SgrPageEntry& a = page.entries[i];
    if (a.name != entries[i].name || a.key != entries[i].key) return false;
    if (a.key == 0 && a.shape != entries[i].shape) return false;
  }
  return true;
}

// Does not raise the use count; the caller does that when it takes the page.
SgrPage* findSharedPage(const SgrPageEntry* entries, int count, std::uint32_t id) {
  for (SgrPage& p : g_pages)
    if (p.used && p.id == id && sameEntries(p, entries, count)) return &p;
  return nullptr;
}

// Copies level 0 of source into the page at the source's position.
bool placeShape(void* page, const void* source) {
  const int x = xOf(source), y = yOf(source), w = widthOf(source), h = heightOf(source);
  const int bits = SHAPE_getBitsPerPixel(source);
  if ((kindOf(source) & 0x7F) != (kindOf(page) & 0x7F) || bits < 4) return false;
  if (x + w > widthOf(page) || y + h > heightOf(page)) return false;
  // Two 4-bit pixels share a byte, so copying whole bytes needs an even start and width: x 6 with
  // width 10 copies 5 bytes a row, while x 5 would begin in the middle of a byte.
  if (bits == 4 && (x % 2 != 0 || w % 2 != 0)) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(bits) / 8u;
  for (int row = 0; row < h; ++row)
    std::memcpy(SHAPE_getPixelAddress(page, x, y + row, 0), SHAPE_getPixelAddress(source, 0, row, 0), rowBytes);
  return true;
}

// A new page shape in the pool: a copy of the source (mode 1) or a blank
// shape of the layout's size and the source's type (mode 0).
void* makePoolShape(const SgrLayout& layout, const void* first, SgrPage* page) {
  std::size_t taken = 0;
  std::uint8_t* at = nullptr;
  void* shape = nullptr;
  // Noted before poolPlace moves the cursor, so the page's block includes the padding in front of
  // its shape and freeing gives back both.
  const std::size_t offset = g_pool.cursor;
  if (!layout.build || layout.copy) {
    const std::uint64_t bytes = SHAPE_getEntrySize(first);
    at = poolPlace(static_cast<std::size_t>(bytes), &taken);
    if (!at) return nullptr;
    shape = SHAPE_copyEntry(at, first);
  } else {
    int paletteBits = 0;
    const int request = bitsRequest(kindOf(first), &paletteBits);
    if (request == 0) {
      SGR_print("error: unknown shape type '%d'\n", kindOf(first) & 0x7F);
      return nullptr;
    }
    int mips = 0;
    // One level for each halving of the shorter side down to 1: 256 x 64 gives 6 (sides 32, 16, 8,
    // 4, 2, 1), cut to SHAPE_MAX_MIPS.
    if (layout.mips)
      for (int side = std::min(layout.width, layout.height); side > 1; side >>= 1) ++mips;
    mips = std::min(mips, SHAPE_MAX_MIPS);
    const std::uint64_t bytes = SHAPE_computeSize(layout.width, layout.height, request, paletteBits, mips, 0, kMetalBytes);
    if (bytes == 0) return nullptr;
    at = poolPlace(static_cast<std::size_t>(bytes), &taken);
    if (!at) return nullptr;
    // Pool memory is used again after pages are freed, so it is cleared; parts of the page that no
    // shape covers are then 0.
    std::memset(at, 0, static_cast<std::size_t>(bytes));
    shape = SHAPE_build(at, layout.width, layout.height, request, paletteBits, mips, 0, kMetalBytes);
    if (shape && (kindOf(first) & 0x7F) == SHAPE_A8) *static_cast<std::uint8_t*>(shape) = SHAPE_A8;
  }
  page->inPool = shape != nullptr;
  page->poolOffset = offset;
  page->poolBytes = taken;
  return shape;
}

// On false the set is unchanged, and the caller still holds the use it took and must drop it.
bool addToSet(SgrPageSet* set, SgrPage* page) {
  char id[5];
  idText(page->id, id);
  for (int i = 0; i < set->count; ++i)
    if (set->pages[i]->id == page->id) {
      SGR_print("SGRTEX: page '%s' is in set '%s' already; the first one stays\n", id, set->name);
      return false;
    }
  if (set->count >= SGRTEX_SET_PAGES) {
    SGR_print("SGRTEX: set '%s' holds %d pages; page '%s' is left out\n", set->name, SGRTEX_SET_PAGES, id);
    return false;
  }
  set->pages[set->count++] = page;
  return true;
}

// Can free the page and so move others in the pool: shape addresses read before this call have to
// be read again from their pages.
void dropUse(SgrPage* page) {
  if (page && --page->useCount <= 0) freePage(*page);
}

// One build over the files: every page id once, in the order the files name them.
void buildPages(SgrPageSet* set, std::int32_t count, const SgrShapeFile* files, bool reload) {
  std::vector<bool> valid(static_cast<std::size_t>(std::max(count, 0)), false);
  for (int f = 0; f < count; ++f) {
    if (!files[f].data) continue;
    char message[256] = "";
    // Checked once in advance; the passes below walk the entries of files marked valid and skip
    // the others.
    valid[static_cast<std::size_t>(f)] = SHAPE_validateArchive(files[f].data, files[f].size, message, sizeof message);
    if (!valid[static_cast<std::size_t>(f)]) SGR_print("SGRTEX: shape file %d of '%s' is refused: %s\n", f, set->name, message);
  }
  std::vector<std::uint32_t> handled;
  // Each pass gathers one page. The first shape whose page id is not yet handled opens it and sets
  // its layout, and later shapes with the same id join. Shapes with ids A, B, A give a pass with
  // two entries, one with a single entry and an empty pass, which ends the build.
  for (;;) {
    bool open = false;
    SgrLayout layout{};
    SgrPageEntry entries[SGRTEX_PAGE_ENTRIES];
    int entryCount = 0;
    for (int f = 0; f < count; ++f) {
      if (!valid[static_cast<std::size_t>(f)]) continue;
      const void* archive = files[f].data;
      const int shapes = static_cast<int>(SHAPE_getEntryCount(archive));
      for (int k = 0; k < shapes; ++k) {
        const void* shape = SHAPE_getEntry(archive, k);
        const auto* free = static_cast<const std::uint8_t*>(SHAPE_findFreeData(shape));
        if (!free) continue;
        SgrLayout mine{};
        // The four bytes before the free data hold its length. Data that is no layout at all is
        // skipped silently; data that starts like one but does not parse is logged.
        if (!SGRTEX_parseLayout(reinterpret_cast<const char*>(free), rd32(free - 4), &mine)) {
          if (rd32(free - 4) >= 4 && std::memcmp(free, "TXLY", 4) == 0)
            SGR_print("SGRTEX: shape %d of file %d has a layout that does not read\n", k, f);
          continue;
        }
        if (!open) {
          if (std::find(handled.begin(), handled.end(), mine.pageId) != handled.end()) continue;
          open = true;
          layout = mine;
        } else if (mine.pageId != layout.pageId) {
          continue;
        }
        char id[5];
        idText(layout.pageId, id);
        // A shape placed on a built page must lie inside it.
        if (layout.build && !layout.copy &&
            (xOf(shape) + widthOf(shape) > layout.width || yOf(shape) + heightOf(shape) > layout.height)) {
          SGR_print("SGRTEX: shape %d of file %d lies outside page '%s'\n", k, f, id);
          continue;
        }
        if (entryCount >= SGRTEX_PAGE_ENTRIES) {
          SGR_print("SGRTEX: page '%s' holds %d shapes; the rest are left out\n", id, SGRTEX_PAGE_ENTRIES);
          continue;
        }
        const void* converted = convertForPage(shape, mine);
        if (!converted) continue;
        // The name comes from the archive's directory, 8-byte records after a 16-byte header:
        // entry 2 has its name at byte 32.
        entries[entryCount++] = {SGRTEX_packId(static_cast<const char*>(static_cast<const void*>(
                                     static_cast<const std::uint8_t*>(archive) + 16 + 8 * k))),
                                 mine.key, converted};
      }
    }
    if (entryCount == 0) break;
    // Marked before the page is made, so an id whose page fails is not opened again by the next
    // pass.
    handled.push_back(layout.pageId);
    // Taken before the sort below: the first shape in file order gives a blank page its type, or
    // is the one copied in mode 1.
    const void* first = entries[0].shape;
    SgrPage* old = nullptr;
    int oldIndex = -1;
    if (reload)
      for (int i = 0; i < set->count; ++i)
        if (set->pages[i]->id == layout.pageId) old = set->pages[i], oldIndex = i;
    SgrPage* page = nullptr;
    if (layout.build || !layout.copy) {
      // A reload may bring just some of a placed page's shapes. The old page's other entries are
      // carried over, and for equal names the newly loaded shape wins.
      if (old && !layout.copy)
        for (int i = 0; i < old->entryCount && entryCount < SGRTEX_PAGE_ENTRIES; ++i) {
          bool present = false;
          for (int e = 0; e < entryCount; ++e) present |= entries[e].name == old->entries[i].name;
          if (!present) entries[entryCount++] = old->entries[i];
        }
      // Sorting by name lets the same shapes from files in another order match a page that exists.
      // A stable sort keeps file order among equal names, so the later one is placed on top.
      std::stable_sort(entries, entries + entryCount,
                       [](const SgrPageEntry& a, const SgrPageEntry& b) { return a.name > b.name; });
      page = findSharedPage(entries, entryCount, layout.pageId);
      if (page) {
        ++page->useCount;
      } else if ((page = newPage())) {
        page->id = layout.pageId;
        page->useCount = 1;
        // The page that keeps the old one's content: a shared old page is copied first.
        const void* base = old && !layout.copy ? old->shape : nullptr;
        page->shape = makePoolShape(layout, first, page);
        if (!page->shape) {
          *page = SgrPage{};
          page = nullptr;
        } else if (!layout.copy) {
          // The old pixels are taken over only when size and kind agree. The entries are then
          // placed over them, and the mip levels come last because they are made from the finished
          // level 0.
          if (base && widthOf(base) == layout.width && heightOf(base) == layout.height &&
              kindOf(base) == kindOf(page->shape))
            std::memcpy(SHAPE_pixelData(page->shape), SHAPE_pixelData(base),
                        static_cast<std::size_t>(SHAPE_getRowBytes(base)) * static_cast<std::size_t>(layout.height));
          for (int e = 0; e < entryCount; ++e)
            if (!placeShape(page->shape, entries[e].shape)) {
              char id[5];
              idText(layout.pageId, id);
              SGR_print("SGRTEX: a shape of page '%s' does not fit it or is of another type\n", id);
            }
          if (layout.mips) SGRTEX_buildMips(page->shape);
        }
        if (page) {
          std::copy(entries, entries + entryCount, page->entries);
          page->entryCount = entryCount;
        }
      }
    } else {
      // Mode 2: the first shape is the page itself.
      page = findSharedPage(entries, 1, layout.pageId);
      if (page) {
        ++page->useCount;
      } else if ((page = newPage())) {
        page->id = layout.pageId;
        page->useCount = 1;
        // The page points into the file or the conversion cache and takes no pool space, so that
        // memory has to stay in place while the page is used.
        page->shape = const_cast<void*>(entries[0].shape);
        page->entries[0] = entries[0];
        page->entryCount = 1;
      }
    }
    if (!page) continue;
    if (old) {
      // The new page takes over the old one's place in the set. The old use is dropped only now,
      // after its pixels were copied, since that can free the page and shift the pool.
      if (old != page) {
        set->pages[oldIndex] = page;
        dropUse(old);
      } else {
        --page->useCount;  // the same page again
      }
    } else if (!addToSet(set, page)) {
      dropUse(page);
    }
  }
  // Temporaries are made for built pages only, and their pixels have been copied into the pool by
  // now.
  for (int i = 0; i < g_temporaryCount; ++i) SHAPE_release(g_temporaries[i]);
  g_temporaryCount = 0;
}

}  // namespace

// --- Layout text ------------------------------------------------------------------------------------

std::uint32_t SGRTEX_packId(const char* s) {
  // The first character goes into the top byte, so ids sort like their text. Four bytes are read,
  // whatever they hold.
  std::uint32_t id = 0;
  for (int i = 0; i < 4; ++i) id = id << 8 | static_cast<std::uint8_t>(s[i]);
  return id;
}

// Reads a text such as "TXLY,font,1,0,256,128,0x1F", which gives build 1, copy 1, mips 0, a size
// of 256 x 128 and key 31. The result is written only after the needed fields have passed, so a
// false return leaves it untouched.
bool SGRTEX_parseLayout(const char* text, std::size_t n, SgrLayout* out) {
  if (!text) return false;
  // The text ends at its first zero or after n bytes, whichever comes first, so it needs no
  // terminator.
  const std::size_t length = std::find(text, text + n, '\0') - text;
  const char* fields[8];
  std::size_t sizes[8];
  int count = 0;
  // Splits off up to eight fields; seven are needed and what follows them is ignored. Testing with
  // <= lets a text that ends in a comma yield an empty last field, which number then refuses.
  for (std::size_t start = 0; start <= length && count < 8;) {
    std::size_t end = start;
    while (end < length && text[end] != ',') ++end;
    fields[count] = text + start;
    sizes[count++] = end - start;
    start = end + 1;
  }
  if (count < 7) return false;
  if (sizes[0] != 4 || std::memcmp(fields[0], "TXLY", 4) != 0 || sizes[1] != 4) return false;
  const auto number = [&](int f, std::uint64_t limit, std::uint32_t* value) {
    const char* p = fields[f];
    std::size_t size = sizes[f];
    while (size > 0 && *p == ' ') ++p, --size;
    while (size > 0 && p[size - 1] == ' ') --size;
    int base = 10;
    if (size > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) base = 16, p += 2, size -= 2;
    // At most ten digits are taken, so the 64-bit value cannot overflow before it meets its limit:
    // ten hexadecimal digits are 40 bits.
    if (size == 0 || size > 10) return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const char c = p[i];
      int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
    if (v > limit) return false;
    *value = static_cast<std::uint32_t>(v);
    return true;
  };
  std::uint32_t mode = 0, mips = 0, width = 0, height = 0, key = 0;
  if (!number(2, 2, &mode) || !number(3, 0xFFFFFFFFu, &mips) || !number(4, 4096, &width) ||
      !number(5, 4096, &height) || !number(6, 0xFFFFFFFFu, &key) || width == 0 || height == 0)
    return false;
  out->pageId = SGRTEX_packId(fields[1]);
  out->width = static_cast<std::int32_t>(width);
  out->height = static_cast<std::int32_t>(height);
  out->mips = mips != 0 ? 1 : 0;
  // Mode 0 places shapes on a blank page (build 1, copy 0), mode 1 copies the first shape (1, 1),
  // and mode 2 uses the shape where it lies (0, 1).
  out->copy = mode != 0 ? 1 : 0;
  out->build = mode != 2 ? 1 : 0;
  out->key = key;
  return true;
}

// --- Settings -------------------------------------------------------------------------------------------

void SGRTEX_setDecodeDxt(std::int32_t on) { g_decodeDxt = on; }
void SGRTEX_setHalfSize(std::int32_t on) { g_halfSize = on; }
void SGRTEX_setNo32Bit(std::int32_t on) { g_no32Bit = on; }
std::int32_t SGRTEX_decodeDxt() { return g_decodeDxt; }
std::int32_t SGRTEX_halfSize() { return g_halfSize; }
std::int32_t SGRTEX_no32Bit() { return g_no32Bit; }

// --- Pool, sets and pages -----------------------------------------------------------------------------------

bool SGRTEX_createPool(std::int32_t index) {
  if (index < 0 || index > 1) return false;
  // An existing pool is kept whatever size the index asks for; SGRTEX_freePool has to come first
  // to change it.
  if (g_pool.start) return true;
  g_pool.start = static_cast<std::uint8_t*>(MEM_alloc("SGSM::sgr memory pool", static_cast<std::int32_t>(kPoolSizes[index]), 0));
  if (!g_pool.start) return false;
  g_pool.size = kPoolSizes[index];
  g_pool.cursor = g_pool.used = 0;
  return true;
}

std::size_t SGRTEX_poolUsed() { return g_pool.used; }

// Sets are handed out in order and given back by SGRTEX_freeAll, not one by one. A set that got no
// pages is still returned, with an error in the log; null means that no set was left.
SgrPageSet* SGRTEX_createPages(const char* description, std::int32_t count, const SgrShapeFile* files) {
  if (g_setCount >= SGRTEX_SETS) {
    SGR_print("SGRTEX: all %d page sets are in use\n", SGRTEX_SETS);
    return nullptr;
  }
  SgrPageSet* set = &g_sets[g_setCount++];
  *set = SgrPageSet{};
  std::snprintf(set->name, sizeof set->name, "%.3s", description ? description : "");
  buildPages(set, count, files, false);
  if (set->count == 0) SGR_print("ERROR: no texture pages created in '%s'\n", description ? description : "");
  return set;
}

// Pages whose ids the files do not name stay as they are, and ids new to the set are added to it.
void SGRTEX_reloadPages(SgrPageSet* set, std::int32_t count, const SgrShapeFile* files) {
  if (set) buildPages(set, count, files, true);
}

SgrPage* SGRTEX_getTexture(SgrPageSet* set, std::uint32_t id) {
  if (set)
    for (int i = 0; i < set->count; ++i)
      if (set->pages[i]->id == id) return set->pages[i];
  char text[5];
  idText(id, text);
  SGR_print("couldn't SGRTEX_getTexture on '%s'\n", text);
  return nullptr;
}

// Without a page or shape both outputs keep their values, so callers should set them beforehand.
void SGRTEX_getShapeSize(const SgrPage* page, std::int32_t* width, std::int32_t* height) {
  if (!page || !page->shape) return;
  *width = widthOf(page->shape);
  *height = heightOf(page->shape);
}

bool SGRTEX_findSubShape(const SgrPage* page, const char* name, std::int32_t* x, std::int32_t* y, std::int32_t* width,
                         std::int32_t* height) {
  char id[5] = "";
  if (page) idText(page->id, id);
  const auto* list = page && page->shape ? static_cast<const std::uint8_t*>(SHAPE_findRecordList(page->shape)) : nullptr;
  if (list && name) {
    // Records of 8 bytes; a sub-shape takes three of them (six words).
    const std::uint32_t entries = rd32(list - 4) * 8u / 24u;
    // The word before the list counts 8-byte records: 6 records are 48 bytes, or 2 sub-shapes.
    // Each holds its name at 0 and x, y, width and height from byte 8 on.
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::uint8_t* e = list + 24u * i;
      if (std::strncmp(reinterpret_cast<const char*>(e), name, 4) != 0) continue;
      *x = static_cast<std::int32_t>(rd32(e + 8));
      *y = static_cast<std::int32_t>(rd32(e + 12));
      *width = static_cast<std::int32_t>(rd32(e + 16));
      *height = static_cast<std::int32_t>(rd32(e + 20));
      return true;
    }
  }
  SGR_print("warning: couldn't find shape '%s' in texture '%s'\n", name ? name : "", id);
  return false;
}

// The texture is made on first request and kept with the page. Freeing another page can destroy
// it, so ask again rather than hold the pointer.
VEXL::TAR* SGRTEX_pageTexture(SgrPage* page) {
  if (!page || !page->shape) return nullptr;
  if (!page->shared) page->shared = VEXL::TAR::CreateRuntime(page->shape);
  return page->shared;
}

void SGRTEX_releasePage(SgrPage* page) { dropUse(page); }

// --- Mip levels ---------------------------------------------------------------------------------------------

bool SGRTEX_reduceLevel(std::uint8_t type, const std::uint8_t* src, std::int32_t width, std::int32_t height,
                        std::uint8_t* dst) {
  type &= 0x7F;
  // Odd sides round down: a width of 5 gives 2 texels, made from columns 0 to 3.
  const int w2 = std::max(width / 2, 1), h2 = std::max(height / 2, 1);
  // The four source texels of a destination texel (a side of 1 repeats its texel).
  const auto corners = [&](int x, int y, int out[4][2]) {
    const int x0 = std::min(2 * x, width - 1), x1 = std::min(2 * x + 1, width - 1);
    const int y0 = std::min(2 * y, height - 1), y1 = std::min(2 * y + 1, height - 1);
    const int c[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    std::memcpy(out, c, sizeof c);
  };
  // Each bit field is averaged by itself, so no carry runs into its neighbour. Adding 2 rounds to
  // the nearest: 4, 5, 5 and 5 sum to 19 and give 21 / 4 = 5.
  const auto average16 = [&](const int shifts[4], const int bits[4]) {
    for (int y = 0; y < h2; ++y)
      for (int x = 0; x < w2; ++x) {
        int c[4][2];
        corners(x, y, c);
        std::uint32_t out = 0;
        for (int ch = 0; ch < 4; ++ch) {
          if (bits[ch] == 0) continue;
          const std::uint32_t mask = (1u << bits[ch]) - 1u;
          std::uint32_t sum = 0;
          for (auto& p : c) sum += (rd16(src + 2 * (p[1] * width + p[0])) >> shifts[ch]) & mask;
          // A one-bit alpha is set when at least two of the four are set.
          const std::uint32_t v = bits[ch] == 1 ? (sum >= 2 ? 1u : 0u) : (sum + 2) / 4;
          out |= v << shifts[ch];
        }
        dst[2 * (y * w2 + x)] = static_cast<std::uint8_t>(out);
        dst[2 * (y * w2 + x) + 1] = static_cast<std::uint8_t>(out >> 8);
      }
  };
  switch (type) {
    case 3:
    case 126: {
      const int shifts[4] = {0, 5, 10, 15}, bits[4] = {5, 5, 5, 1};
      average16(shifts, bits);
      return true;
    }
    case 109: {
      const int shifts[4] = {0, 4, 8, 12}, bits[4] = {4, 4, 4, 4};
      average16(shifts, bits);
      return true;
    }
    case 20:
    case 120: {
      // This layout has three fields; the bit count of 0 makes the loop skip the fourth.
      const int shifts[4] = {0, 5, 11, 0}, bits[4] = {5, 6, 5, 0};
      average16(shifts, bits);
      return true;
    }
    case 5:
    case 22:
    case 125:
    case 100: {
      const int bytes = type == 100 ? 1 : 4;
      for (int y = 0; y < h2; ++y)
        for (int x = 0; x < w2; ++x) {
          int c[4][2];
          corners(x, y, c);
          // Bytes are averaged one by one, so the order of the channels does not matter.
          for (int b = 0; b < bytes; ++b) {
            unsigned sum = 0;
            for (auto& p : c) sum += src[bytes * (p[1] * width + p[0]) + b];
            dst[bytes * (y * w2 + x) + b] = static_cast<std::uint8_t>((sum + 2) / 4);
          }
        }
      return true;
    }
    case 1:
    case 24:
    case 121: {
      // Two indices a byte, the first in the low nibble; rows of whole bytes.
      const int srcRow = (width + 1) / 2, dstRow = (w2 + 1) / 2;
      // Cleared first because the two texels of a byte are ORed in separately.
      std::memset(dst, 0, static_cast<std::size_t>(dstRow) * static_cast<std::size_t>(h2));
      const auto at = [&](int x, int y) {
        const std::uint8_t v = src[y * srcRow + x / 2];
        return x % 2 ? v >> 4 : v & 15;
      };
      for (int y = 0; y < h2; ++y)
        for (int x = 0; x < w2; ++x) {
          int c[4][2];
          corners(x, y, c);
          // The indices themselves are averaged, which suits a palette whose neighbouring entries
          // are alike, such as an alpha ramp.
          unsigned sum = 0;
          for (auto& p : c) sum += static_cast<unsigned>(at(p[0], p[1]));
          const unsigned v = (sum + 2) / 4;
          dst[y * dstRow + x / 2] |= static_cast<std::uint8_t>(x % 2 ? v << 4 : v);
        }
      return true;
    }
    case 2:
    case 25:
    case 123:
      SGR_print("warning: mipmapping paletted shape, results probably wont be very good\n");
      // Takes the top left index of each four unchanged, since the mean of two indices can name an
      // unrelated colour.
      for (int y = 0; y < h2; ++y)
        for (int x = 0; x < w2; ++x) dst[y * w2 + x] = src[std::min(2 * y, height - 1) * width + std::min(2 * x, width - 1)];
      return true;
    default:
      return false;
  }
}

// Each level is made from the one before it, so level 0 must be complete. A 64 x 16 shape goes 32
// x 8, 16 x 4, 8 x 2, 4 x 1, 2 x 1, 1 x 1, as far as it has levels. A type that cannot be reduced
// ends the work and leaves its levels untouched.
void SGRTEX_buildMips(void* shape) {
  if (!shape) return;
  const int levels = mipsOf(shape);
  int w = widthOf(shape), h = heightOf(shape);
  for (int level = 0; level < levels; ++level) {
    if (!SGRTEX_reduceLevel(kindOf(shape), SHAPE_getPixelAddress(shape, 0, 0, level), w, h,
                            SHAPE_getPixelAddress(shape, 0, 0, level + 1)))
      return;
    w = std::max(w / 2, 1);
    h = std::max(h / 2, 1);
  }
}

// Makes a blank page in the pool with one use. It has no entries, so a build, which looks for at
// least one, does not share it.
SgrPage* SGR_createFontTexture(SgrPageSet* set, std::int32_t width, std::int32_t height, std::uint32_t,
                               std::int32_t mips) {
  if (!set || width < 1 || height < 1 || width > 4096 || height > 4096) return nullptr;
  SgrPage* page = newPage();
  if (!page) return nullptr;
  SgrLayout layout{};
  layout.pageId = SGRTEX_packId("font");
  layout.width = width;
  layout.height = height;
  layout.mips = mips != 0 ? 1 : 0;
  layout.build = 1;
  // A 16-bit 4444 shape of the size stands for the page's first shape.
  std::uint8_t first[16] = {SHAPE_ARGB4444};
  // The layout asks for a blank page, so just the kind byte of first is read.
  page->shape = makePoolShape(layout, first, page);
  if (!page->shape) {
    *page = SgrPage{};
    return nullptr;
  }
  page->id = layout.pageId;
  page->useCount = 1;
  // A full set does not fail the call: the page is returned but cannot be found through the set.
  if (set->count >= SGRTEX_SET_PAGES) {
    SGR_print("SGRTEX: set '%s' holds %d pages; page 'font' is left out\n", set->name, SGRTEX_SET_PAGES);
  } else {
    set->pages[set->count++] = page;
  }
  return page;
}

// Ends pages whatever their use counts, so page and set pointers held elsewhere are no longer
// valid. The pool's memory is kept for the next build.
void SGRTEX_freeAll() {
  for (SgrPage& p : g_pages) {
    if (p.used) releaseShared(p);
    p = SgrPage{};
  }
  for (int i = 0; i < g_setCount; ++i) g_sets[i] = SgrPageSet{};
  g_setCount = 0;
  g_pool.cursor = g_pool.used = 0;
  // Released after the pages, because a mode 2 page can point at a cached shape.
  for (int i = 0; i < g_conversionCount; ++i) SHAPE_release(g_conversions[i].shape);
  g_conversionCount = 0;
}

// The pages go first because their shapes lie in this memory. With the record reset,
// SGRTEX_createPool can make a pool of either size again.
void SGRTEX_freePool() {
  SGRTEX_freeAll();
  if (g_pool.start) MEM_free(g_pool.start);
  g_pool = Pool{};
}

std::int32_t SGRTEX_pagesInUse() {
  return static_cast<std::int32_t>(std::count_if(std::begin(g_pages), std::end(g_pages), [](const SgrPage& p) { return p.used; }));
}
std::int32_t SGRTEX_conversionsCached() { return g_conversionCount; }
