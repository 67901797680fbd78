/*
 * Reads the table database's file image and turns record handles into bytes. A stream supplies the
 * file, PageCache keeps pages of it in a buffer, and resolve(), readBytes() and readWord() send a
 * handle to that cache, the scratch buffer or a loaded table. All of them work through g_current,
 * so methods of Database that read their own image make themselves current first and restore the
 * former database afterwards. checkImage() walks the directory and lists the tables that pass
 * checkTable(); findBlock() searches only that list.
 */
#include "db/image.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "db/loaded.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "platform/wstr.h"

namespace DB::PELUX {

namespace {

PathResolver g_resolver = nullptr;
Database* g_current = nullptr;
Database* g_main = nullptr;
Database* g_language = nullptr;

constexpr std::uint32_t FILE_OPEN_READ = 1;
constexpr int FILE_OPEN_PRIORITY = 0;
constexpr int FILE_PRIORITY = 100;

std::uint32_t le32(const std::uint8_t* p) { return BYTES_readLE(p, 4); }

// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, but 12 & 11 is 8.
// The cache needs this because it splits offsets with a shift and a mask.
bool isPowerOfTwo(std::int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// Copies what lies inside [0, length) of a buffer and zeroes the rest.
bool copyFromBuffer(const String& buffer, std::uint32_t offset, void* destination, std::uint32_t n) {
  const auto length = static_cast<std::uint32_t>(buffer.length());
  // Written as a subtraction so that offset + n cannot wrap. With length 100, offset 98 and n 4,
  // the test fails, 2 bytes are copied and 2 are zeroed.
  if (offset <= length && n <= length - offset) {
    std::memcpy(destination, buffer.bytes() + offset, n);
    return true;
  }
  const std::uint32_t have = offset < length ? length - offset : 0;
  if (have) std::memcpy(destination, buffer.bytes() + offset, have);
  std::memset(static_cast<std::uint8_t*>(destination) + have, 0, n - have);
  return false;
}

}  // namespace

void setPathResolver(PathResolver resolver) { g_resolver = resolver; }
PathResolver pathResolver() { return g_resolver; }

// ---- streams ----

DiskStream* DiskStream::open(const char* path) {
  // Null means only that the block was refused. A file that does not open still gives a stream
  // object, with open_ not set to true.
  void* block = defaultAllocator()->allocTagged(TAG, static_cast<std::int32_t>(sizeof(DiskStream)));
  if (!block) return nullptr;
  auto* s = new (block) DiskStream();
  std::snprintf(s->path_, sizeof s->path_, "%s", path ? path : "");
  // The resolver rewrites the path in place, so it must run before the open and stay within the
  // size it is given.
  if (g_resolver) g_resolver(s->path_, sizeof s->path_);
  std::int32_t handle = 0;
  if (s->path_[0] && FILE_open(s->path_, FILE_OPEN_READ, FILE_OPEN_PRIORITY, &handle)) {
    s->handle_ = handle;
    s->open_ = true;
    const std::int32_t size = FILE_getsize(handle, FILE_PRIORITY);
    s->size_ = size > 0 ? size : 0;
  }
  return s;
}

std::int32_t DiskStream::read(std::int32_t offset, std::int32_t length, void* destination) {
  if (!open_ || offset < 0 || length <= 0 || offset >= size_ || !destination) return 0;
  // Clips to the end of the file without adding offset and length: with size 1000, offset 900 and
  // length 512, 100 bytes are asked for.
  if (length > size_ - offset) length = size_ - offset;
  const std::int32_t n = FILE_read(handle_, offset, destination, length, FILE_PRIORITY);
  return n > 0 ? n : 0;
}

void DiskStream::destroy() {
  if (open_) FILE_close(handle_, FILE_PRIORITY);
  open_ = false;
  // The object ends itself, so the caller's pointer is dead after this call.
  this->~DiskStream();
  MEM_free(this);
}

MemoryStream* MemoryStream::create(const void* bytes, std::int32_t size) {
  void* block = defaultAllocator()->allocTagged(TAG, static_cast<std::int32_t>(sizeof(MemoryStream)));
  if (!block) return nullptr;
  auto* s = new (block) MemoryStream();
  // The bytes are referenced, not copied, so they must outlive the last read from this stream.
  s->bytes_ = static_cast<const std::uint8_t*>(bytes);
  s->size_ = bytes && size > 0 ? size : 0;
  s->open_ = s->size_ > 0;
  std::snprintf(s->path_, sizeof s->path_, "(memory)");
  return s;
}

std::int32_t MemoryStream::read(std::int32_t offset, std::int32_t length, void* destination) {
  if (offset < 0 || length <= 0 || offset >= size_ || !destination) return 0;
  if (length > size_ - offset) length = size_ - offset;
  std::memcpy(destination, bytes_ + offset, static_cast<std::size_t>(length));
  return length;
}

void MemoryStream::destroy() {
  this->~MemoryStream();
  MEM_free(this);
}

// ---- page cache ----

PageCache::PageCache(DiskStream* stream, Allocator* allocator, void* buffer, std::int32_t bufferSize,
                     std::int32_t pageSize)
    : stream_(stream), allocator_(allocator ? allocator : defaultAllocator()) {
  setBuffer(buffer, bufferSize, pageSize);
}

PageCache::~PageCache() { release(); }

// Frees the two tables but not buffer_, which the creator passed in and still has to manage.
void PageCache::release() {
  if (pages_) allocator_->free(pages_);
  if (slots_) allocator_->free(slots_);
  pages_ = nullptr;
  slots_ = nullptr;
}

// Restarts the cache from nothing, so pointers that resolveImage() gave out earlier must not be
// used afterwards. checkImage() also calls it with the same buffer just to empty the cache.
bool PageCache::setBuffer(void* buffer, std::int32_t bufferSize, std::int32_t pageSize) {
  release();
  useClock_ = 0;
  missCount_ = 0;
  wholeImage_ = false;
  buffer_ = static_cast<std::uint8_t*>(buffer);
  bufferSize_ = buffer && bufferSize > 0 ? bufferSize : 0;
  imageSize_ = stream_ ? stream_->size() : 0;
  if (imageSize_ < 0) imageSize_ = 0;
  if (!isPowerOfTwo(pageSize)) {
    pageSize_ = 0;
    pageShift_ = 0;
    offsetMask_ = 0;
    slotCount_ = 0;
    pageCount_ = 0;
    PRINT_alert("DB::PELUX: page size %d is not a power of two\n", pageSize);
    return false;
  }
  pageSize_ = pageSize;
  pageShift_ = 0;
  while ((1 << pageShift_) < pageSize) ++pageShift_;
  offsetMask_ = static_cast<std::uint32_t>(pageSize - 1);
  // Slots are rounded down and pages up: with 4096-byte pages, a buffer of 10000 bytes has 2 slots
  // and an image of 10000 bytes has 3 pages. The 64-bit sum keeps the rounding up from overflowing
  // near the largest image size.
  slotCount_ = bufferSize_ / pageSize;
  pageCount_ = static_cast<std::int32_t>((static_cast<std::int64_t>(imageSize_) + pageSize - 1) / pageSize);
  bool ok = true;
  if (pageCount_ > 0) {
    const std::int64_t bytes = static_cast<std::int64_t>(pageCount_) * static_cast<std::int64_t>(sizeof(PageEntry));
    pages_ = bytes <= 0x7FFFFFFF ? static_cast<PageEntry*>(allocator_->alloc(static_cast<std::int32_t>(bytes)))
                                 : nullptr;
    // Zeroed entries have a null address, which marks the page as absent.
    if (pages_) std::memset(pages_, 0, static_cast<std::size_t>(bytes));
    ok = pages_ != nullptr;
  }
  if (ok && slotCount_ > 0) {
    const std::int64_t bytes = static_cast<std::int64_t>(slotCount_) * 4;
    slots_ = static_cast<std::uint32_t*>(allocator_->alloc(static_cast<std::int32_t>(bytes)));
    if (slots_) std::memset(slots_, 0, static_cast<std::size_t>(bytes));
    ok = slots_ != nullptr;
  }
  if (!ok) {
    // Drops whichever of the two tables was obtained. With pageCount_ at 0, resolveImage() then
    // returns null before it touches pages_.
    release();
    slotCount_ = 0;
    pageCount_ = 0;
    PRINT_alert("DB::PELUX: no memory for the page tables of %s\n", stream_ ? stream_->path() : "(none)");
  } else if (buffer_ && slotCount_ == 0 && imageSize_ > 0) {
    PRINT_alert("DB::PELUX: a cache of %d bytes holds no page of %d bytes\n", bufferSize_, pageSize_);
  }
  return ok;
}

bool PageCache::pagePresent(std::int32_t page) const {
  return page >= 0 && page < pageCount_ && pages_ && pages_[page].address != nullptr;
}

std::uint32_t PageCache::pageStamp(std::int32_t page) const {
  return page >= 0 && page < pageCount_ && pages_ ? pages_[page].stamp : 0;
}

std::uint32_t PageCache::slotOffset(std::int32_t slot) const {
  return slot >= 0 && slot < slotCount_ && slots_ ? slots_[slot] : 0;
}

std::int32_t PageCache::fill(std::uint32_t offset, std::uint8_t* destination, std::int32_t length) {
  std::int32_t expected = 0;
  if (static_cast<std::int64_t>(offset) < imageSize_) {
    // What the image really has from this offset: a 4096-byte page at 8192 of a 10000-byte image
    // expects 1808 bytes. Ending there is normal and raises no alert.
    expected = imageSize_ - static_cast<std::int32_t>(offset);
    if (expected > length) expected = length;
  }
  std::int32_t n = stream_ ? stream_->read(static_cast<std::int32_t>(offset), length, destination) : 0;
  if (n < 0) n = 0;
  if (n > expected) n = expected;
  if (n < expected) {
    // The file gave less than its size promised: the missing bytes read as zero.
    std::memset(destination + n, 0, static_cast<std::size_t>(expected - n));
    PRINT_alert("DB::PELUX: %s: short read of %d bytes at %u\n", stream_ ? stream_->path() : "(none)", expected,
                offset);
  }
  return n;
}

// The returned pointer is good only up to the end of its page, and in paged mode only until that
// page is evicted. Reads that may cross a page go through copyImage().
const std::uint8_t* PageCache::resolveImage(Handle h) {
  // Once the whole image is in the buffer, the handle is a plain index and no page bookkeeping
  // takes place.
  if (wholeImage_) return static_cast<std::int64_t>(h) < imageSize_ ? buffer_ + h : nullptr;
  ++useClock_;
  const std::uint32_t page = h >> pageShift_;
  if (page >= static_cast<std::uint32_t>(pageCount_)) return nullptr;
  PageEntry& e = pages_[page];
  if (e.address) {
    e.stamp = useClock_;
    return e.address + (h & offsetMask_);
  }
  return loadPage(h);
}

const std::uint8_t* PageCache::loadPage(Handle h) {
  ++missCount_;
  if (slotCount_ == 0 || !buffer_) return nullptr;
  if (missCount_ == 1) {
    // The first miss reads as much of the file as the buffer holds.
    fill(0, buffer_, bufferSize_);
    const std::int32_t mapped = slotCount_ < pageCount_ ? slotCount_ : pageCount_;
    for (std::int32_t i = 0; i < mapped; ++i) {
      // Page i lands in slot i, since the buffer was filled from the start of the file.
      slots_[i] = static_cast<std::uint32_t>(i) * static_cast<std::uint32_t>(pageSize_);
      pages_[i].loaded = 1;
      pages_[i].address = buffer_ + static_cast<std::size_t>(i) * static_cast<std::size_t>(pageSize_);
    }
    if (imageSize_ <= bufferSize_) wholeImage_ = true;
    // The wanted page may lie beyond those just mapped. The call then comes back here with
    // missCount_ at 2 and takes the eviction path below.
    return resolveImage(h);
  }
  // The slot whose page was used longest ago; the first on ties.
  std::int32_t victim = 0;
  std::uint32_t oldest = 0;
  for (std::int32_t i = 0; i < slotCount_; ++i) {
    const std::uint32_t page = slots_[i] >> pageShift_;
    const std::uint32_t stamp = page < static_cast<std::uint32_t>(pageCount_) ? pages_[page].stamp : 0;
    // Unsigned subtraction keeps the age right when the clock wraps: clock 5 and stamp 0xFFFFFFFE
    // give 7. With clock 9 and stamps 7, 3 and 5 the ages are 2, 6 and 4, so the second slot is
    // chosen. Pages mapped by the first miss and not used since have stamp 0 and rank by the clock
    // itself.
    const std::uint32_t age = useClock_ - stamp;
    if (age > oldest) {
      oldest = age;
      victim = i;
    }
  }
  const std::uint32_t oldPage = slots_[victim] >> pageShift_;
  // The old page must lose its address before the slot is refilled, or its entry would lead to
  // another page's bytes.
  if (oldPage < static_cast<std::uint32_t>(pageCount_) && pages_[oldPage].address) {
    pages_[oldPage].loaded = 0;
    pages_[oldPage].address = nullptr;
  }
  // Clears the offset within the page: with 4096-byte pages, 9000 becomes 8192.
  const std::uint32_t start = h & ~offsetMask_;
  std::uint8_t* slot = buffer_ + static_cast<std::size_t>(victim) * static_cast<std::size_t>(pageSize_);
  fill(start, slot, pageSize_);
  PageEntry& e = pages_[h >> pageShift_];
  e.loaded = 1;
  e.address = slot;
  // Records the slot's new page, so that a later eviction finds the entry to clear.
  slots_[victim] = start;
  return resolveImage(h);
}

// Fills all n bytes whatever happens, with zeros for what cannot be read, and returns false if
// there were such bytes.
bool PageCache::copyImage(Handle h, void* destination, std::uint32_t n) {
  auto* out = static_cast<std::uint8_t*>(destination);
  if (wholeImage_ && static_cast<std::uint64_t>(h) + n <= static_cast<std::uint64_t>(imageSize_)) {
    std::memcpy(out, buffer_ + h, n);
    return true;
  }
  bool ok = true;
  while (n) {
    // A page size of 0, left by a rejected setBuffer(), would make the chunk below 0 and the loop
    // endless.
    if (static_cast<std::int64_t>(h) >= imageSize_ || pageSize_ == 0) {
      std::memset(out, 0, n);
      return false;
    }
    // Stops at the page border because neighbouring pages need not be neighbours in the buffer: 10
    // bytes from 4090 with 4096-byte pages are copied as 6 and 4.
    std::uint32_t chunk = static_cast<std::uint32_t>(pageSize_) - (h & offsetMask_);
    const auto left = static_cast<std::uint32_t>(imageSize_ - static_cast<std::int64_t>(h));
    if (chunk > left) chunk = left;
    if (chunk > n) chunk = n;
    const std::uint8_t* p = resolveImage(h);
    if (p) {
      std::memcpy(out, p, chunk);
    } else {
      std::memset(out, 0, chunk);
      // The loop goes on, so later pages are still copied although the result is already false.
      ok = false;
    }
    out += chunk;
    h += chunk;
    n -= chunk;
  }
  return ok;
}

// ---- database ----

Database::Database(DiskStream* stream, Allocator* allocator, void* buffer, std::int32_t bufferSize,
                   std::int32_t pageSize)
    : cache_(stream, allocator, buffer, bufferSize, pageSize), allocator_(allocator ? allocator : defaultAllocator()) {
  // allocator_ is set by now and create() has made this object current, so the scratch block comes
  // from its own allocator. If it is refused, the scratch length stays 0 and reads from it give
  // zeros.
  scratch_.resize(SCRATCH_SIZE);
}

Database::~Database() {
  forgetLoadedTables();
  if (tables_) allocator_->free(tables_);
}

Database* Database::create(DiskStream* stream, Allocator* allocator, void* buffer, std::int32_t bufferSize,
                           std::int32_t pageSize) {
  // The new database is still current on return. When the block is refused, the former one stays
  // current.
  void* block = allocItem(static_cast<std::int32_t>(sizeof(Database)));
  if (!block) return nullptr;
  // Current before it is built, so its own blocks come from its allocator.
  auto* db = static_cast<Database*>(block);
  g_current = db;
  new (block) Database(stream, allocator, buffer, bufferSize, pageSize);
  return db;
}

void Database::destroy(Database* database) {
  if (!database) return;
  Database* previous = g_current;
  // The strings in the database free their blocks through the current database's allocator, so it
  // has to be current while it is taken down.
  g_current = database;
  database->~Database();
  // Restores the former database, unless that is the one just destroyed; then no database is
  // current.
  g_current = previous == database ? nullptr : previous;
  if (g_main == database) g_main = nullptr;
  if (g_language == database) g_language = nullptr;
  freeItem(database);
}

void Database::forgetLoadedTables() {
  for (int i = loadedCount_ - 1; i >= 0; --i) {
    Table::destroy(loaded_[i]);
    loaded_[i] = nullptr;
  }
  loadedCount_ = 0;
}

Table* Database::loadedTable(int number) const {
  return number >= 0 && number < loadedCount_ ? loaded_[number] : nullptr;
}

// Returns the number that goes into the table's handles: number 0 has base (0 + 2) << 27 =
// 0x10000000. The limit of 14 follows from four kind bits, two values of which mean the scratch
// buffer. An added table is destroyed by forgetLoadedTables(); after -1 it still belongs to the
// caller.
int Database::addLoadedTable(Table* table) {
  if (loadedCount_ >= MAX_LOADED_TABLES) return -1;
  loaded_[loadedCount_] = table;
  return loadedCount_++;
}

Table* Database::loadedTableFor(Handle definition) {
  if (definition == NO_RECORD || loadedCount_ == 0) return nullptr;
  Database* previous = g_current;
  g_current = this;
  // Tables are matched by the handle of their name, the first word of the definition, and not by
  // the text. The same name stored at another offset does not match.
  const Handle name = readWord(definition);
  Table* found = nullptr;
  for (int i = 0; i < loadedCount_ && !found; ++i)
    if (loaded_[i] && readWord(loaded_[i]->definition()) == name) found = loaded_[i];
  g_current = previous;
  return found;
}

bool Database::isImageText(Handle h) {
  if (!isImageHandle(h)) return false;
  const auto size = static_cast<std::uint64_t>(cache_.imageSize());
  if (static_cast<std::uint64_t>(h) + 4 > size) return false;
  Database* previous = g_current;
  g_current = this;
  const std::uint32_t n = readWord(h);
  g_current = previous;
  // The length word can be as large as 0xFFFFFFFF, so the sum is made in 64 bits. In a 100-byte
  // image a text at 90 may have 6 bytes but not 7.
  return static_cast<std::uint64_t>(h) + 4 + n <= size;
}

namespace {

// Compares an image text with the bytes of a name.
bool imageTextEquals(Handle text, const char* name, int length) {
  // Compares in pieces to avoid allocating: 150 bytes go as 64, 64 and 22. The caller must have
  // compared the lengths already, or a longer text starting with the name would match.
  std::uint8_t chunk[64];
  for (int done = 0; done < length;) {
    const int n = length - done < 64 ? length - done : 64;
    readBytes(text + 4 + static_cast<Handle>(done), chunk, static_cast<std::uint32_t>(n));
    if (std::memcmp(chunk, name + done, static_cast<std::size_t>(n)) != 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

Handle Database::findBlock(const char* name, int length) const {
  if (!name || length < 0) return NO_RECORD;
  for (int i = 0; i < tableCount_; ++i) {
    const ImageTable& t = tables_[i];
    // Lengths are held in memory, so most mismatches can be ruled out without reading the image.
    if (t.nameLength != static_cast<std::uint32_t>(length)) continue;
    Database* previous = g_current;
    g_current = const_cast<Database*>(this);
    const bool same = imageTextEquals(t.name, name, length);
    g_current = previous;
    if (same) return t.block;
  }
  return NO_RECORD;
}

bool Database::isSoundDefinition(Handle definition) const {
  for (int i = 0; i < tableCount_; ++i)
    if (tables_[i].definition == definition) return true;
  return false;
}

// Expects this database to be current, as checkImage() arranges. A block holds the record count,
// the definition's handle and, from byte 8, the records. A definition holds the name, the record
// size and four column counts, then 8 bytes of range for each packed column and a name handle for
// each column. out is written only when all tests pass.
bool Database::checkTable(Handle block, ImageTable* out) {
  const auto size = static_cast<std::uint64_t>(cache_.imageSize());
  const std::uint64_t reach = size < IMAGE_REACH ? size : IMAGE_REACH;
  const char* path = cache_.stream() ? cache_.stream()->path() : "(none)";
  auto fail = [&](const char* why, std::uint64_t detail) {
    PRINT_alert("DB::PELUX: %s: the table at %u is unusable: %s %llu\n", path, block, why,
                static_cast<unsigned long long>(detail));
    return false;
  };
  auto textFits = [&](Handle h) {
    if (!isImageHandle(h) || static_cast<std::uint64_t>(h) + 4 > size) return false;
    return static_cast<std::uint64_t>(h) + 4 + readWord(h) <= size;
  };
  if (!isImageHandle(block) || static_cast<std::uint64_t>(block) + 8 > size)
    return fail("its record block lies outside the image at", block);
  const std::uint64_t count = readWord(block);
  const Handle definition = readWord(block + 4);
  if (!isImageHandle(definition) || static_cast<std::uint64_t>(definition) + 24 > size)
    return fail("its definition lies outside the image at", definition);
  const Handle name = readWord(definition);
  const std::uint64_t recordSize = readWord(definition + 4);
  std::uint64_t counts[4];
  std::uint64_t columns = 0;
  for (int k = 0; k < 4; ++k) {
    counts[k] = readWord(definition + 8 + 4 * static_cast<Handle>(k));
    columns += counts[k];
  }
  // With a definition at 100 and counts 2, 1, 1 and 2, the name handles start at 100 + 24 + 16 =
  // 140 and the six of them end at 164.
  const std::uint64_t namesAt = definition + 24 + 8 * counts[3];
  // Must come before the loops: it bounds the column counts by the image size, which also keeps
  // the offsets cast to Handle below from wrapping.
  if (namesAt + 4 * columns > size) return fail("its definition passes the end of the image; columns", columns);
  if (!textFits(name)) return fail("its name text lies outside the image at", name);
  std::uint64_t bits = 0;
  for (std::uint64_t k = 0; k < counts[3]; ++k) {
    const auto lo = static_cast<std::int32_t>(readWord(static_cast<Handle>(definition + 24 + 8 * k)));
    const auto hi = static_cast<std::int32_t>(readWord(static_cast<Handle>(definition + 28 + 8 * k)));
    const int width = packedWidth(lo, hi);
    if (width == 0) return fail("impossible range (maximum below minimum, or wider than 31 bits) of packed column", k);
    bits += static_cast<std::uint64_t>(width);
  }
  const std::uint64_t fullWidth = 4 * (counts[0] + counts[1] + counts[2]);
  // Packed bits are rounded up to whole bytes: four full columns and packed widths of 5 and 7 need
  // 16 + 2 = 18 bytes.
  if (fullWidth + (bits + 7) / 8 > recordSize) return fail("its columns pass the record size", recordSize);
  // Records of zero bytes would pass the extent test below with any count.
  if (recordSize == 0 && count > 1) return fail("records of no bytes; count", count);
  if (static_cast<std::uint64_t>(block) + 8 + count * recordSize > reach)
    return fail("its records pass the end of the image; count", count);
  for (std::uint64_t c = 0; c < columns; ++c)
    if (!textFits(readWord(static_cast<Handle>(namesAt + 4 * c)))) return fail("the name text of column", c);
  const std::uint64_t textsAt = 4 * (counts[0] + counts[1]);
  for (std::uint64_t r = 0; r < count; ++r) {
    const std::uint64_t record = block + 8 + r * recordSize;
    for (std::uint64_t t = 0; t < counts[2]; ++t)
      if (!textFits(readWord(static_cast<Handle>(record + textsAt + 4 * t))))
        return fail("a text outside the image in record", r);
    if (r == 0) continue;
    // Strictly ascending keys: the searches rely on the order.
    int order = 0;
    for (std::uint64_t k = 0; k < counts[0] && order == 0; ++k) {
      const auto a = static_cast<std::int32_t>(readWord(static_cast<Handle>(record - recordSize + 4 * k)));
      const auto b = static_cast<std::int32_t>(readWord(static_cast<Handle>(record + 4 * k)));
      order = a < b ? -1 : (a > b ? 1 : 0);
    }
    // The first differing key column decides: (1, 5) before (1, 7) is accepted, a second (1, 7) is
    // not. A table without key columns leaves order at 0, so it passes only with at most one
    // record.
    if (order >= 0) return fail("records out of key order (or sharing a key) at record", r);
  }
  out->block = block;
  out->definition = definition;
  out->name = name;
  out->nameLength = readWord(name);
  return true;
}

// False means the directory or the memory for the list failed. A single unusable table is reported
// and left out, and the result can still be true. Calling it again frees the old list and builds a
// new one.
bool Database::checkImage() {
  Database* previous = g_current;
  g_current = this;
  if (tables_) allocator_->free(tables_);
  tables_ = nullptr;
  tableCount_ = 0;
  checked_ = true;
  const char* path = cache_.stream() ? cache_.stream()->path() : "(none)";
  const auto size = static_cast<std::uint64_t>(cache_.imageSize());
  bool ok = true;
  std::uint64_t count = 0;
  if (size < 12) {
    PRINT_alert("DB::PELUX: %s: %llu bytes do not hold a database directory\n", path,
                static_cast<unsigned long long>(size));
    ok = false;
  } else {
    count = readWord(8);
    // The directory is a count at byte 8 and one block handle per table from byte 12, so 3 tables
    // need 24 bytes.
    if (12 + 4 * count > size) {
      PRINT_alert("DB::PELUX: %s: the directory of %llu tables passes the end of the image\n", path,
                  static_cast<unsigned long long>(count));
      ok = false;
    }
  }
  if (ok && count) {
    tables_ = static_cast<ImageTable*>(allocator_->alloc(static_cast<std::int32_t>(count * sizeof(ImageTable))));
    if (!tables_) {
      PRINT_alert("DB::PELUX: %s: no memory for the list of %llu tables\n", path,
                  static_cast<unsigned long long>(count));
      ok = false;
    }
  }
  if (ok)
    for (std::uint64_t i = 0; i < count; ++i) {
      ImageTable t;
      // Only accepted tables take an entry, so positions in tables_ can differ from positions in
      // the directory.
      if (checkTable(readWord(static_cast<Handle>(12 + 4 * i)), &t)) tables_[tableCount_++] = t;
    }
  // In paged mode the walk filled the cache; it starts empty again.
  if (!cache_.wholeImage() && cache_.missCount())
    cache_.setBuffer(cache_.buffer(), cache_.bufferSize(), cache_.pageSize());
  // Failures above go through ok instead of returning early, so that this line runs in each case.
  g_current = previous;
  return ok;
}

Handle Database::tableDefinition(const char* name) {
  Database* previous = g_current;
  g_current = this;
  const Handle block = Directory::find(name);
  const Handle definition = block == NO_RECORD ? NO_RECORD : readWord(block + 4);
  g_current = previous;
  return definition;
}

String Database::columnName(const char* table, int index) {
  Database* previous = g_current;
  g_current = this;
  const Handle definition = tableDefinition(table);
  // The name is read before the caller's database is restored, because the text is fetched through
  // the current one.
  String name = definition == NO_RECORD ? String() : TableDef(definition).columnName(index);
  g_current = previous;
  return name;
}

// ---- current database and resolution ----

Database* currentDatabase() { return g_current; }
void makeCurrent(Database* database) { g_current = database; }
void setMainDatabase(Database* database) { g_main = database; }
void setLanguageDatabase(Database* database) { g_language = database; }
Database* mainDatabase() { return g_main; }
Database* languageDatabase() { return g_language; }

// If no main database is set, none is current afterwards: reads then give zeros and alloc() uses
// the shared allocator.
Database* selectMainDatabase() {
  g_current = g_main;
  return g_main;
}

Database* selectLanguageDatabase() {
  g_current = g_language;
  return g_language;
}

namespace {

// The buffer a handle that is not an image offset reaches (making a loaded
// table's database current), or null.
const String* bufferOf(Handle h) {
  Database* db = g_current;
  db->cache().tick();
  // 0x18000010 has kind 3 and reaches byte 16 of the record buffer of table 1; 0x98000010 reaches
  // the same offset in its string buffer.
  const int t = handleKind(h);
  if (t < 2) return &db->scratch();
  Table* table = db->loadedTable(t - 2);
  if (!table) return nullptr;
  // This outlasts the call: after reading a loaded table's handle, that table's database is the
  // current one.
  g_current = table->database();
  return (h & HANDLE_STRING_BIT) ? &table->stringBuffer() : &table->recordBuffer();
}

}  // namespace

const std::uint8_t* Database::resolveLoadedTable(int number, Handle h) {
  Table* table = loadedTable(number);
  if (!table) return nullptr;
  g_current = table->database();
  const String& buffer = (h & HANDLE_STRING_BIT) ? table->stringBuffer() : table->recordBuffer();
  const std::uint32_t offset = h & HANDLE_OFFSET_MASK;
  // An offset equal to the length is accepted and points at the buffer's terminating zero.
  return offset <= static_cast<std::uint32_t>(buffer.length()) ? buffer.bytes() + offset : nullptr;
}

const std::uint8_t* resolve(Handle h) {
  Database* db = g_current;
  // NO_RECORD must be caught first, since its bits would otherwise read as an offset in the string
  // buffer of table 13.
  if (!db || h == NO_RECORD) return nullptr;
  if (isImageHandle(h)) return db->cache().resolveImage(h);
  db->cache().tick();
  const int t = handleKind(h);
  if (t >= 2) return db->resolveLoadedTable(t - 2, h);
  const std::uint32_t offset = h & HANDLE_OFFSET_MASK;
  return offset <= static_cast<std::uint32_t>(db->scratch().length()) ? db->scratch().bytes() + offset : nullptr;
}

// The destination is filled even on failure, so a caller that ignores the result sees zeros and
// not leftover bytes.
bool readBytes(Handle h, void* destination, std::uint32_t n) {
  if (n == 0) return true;
  Database* db = g_current;
  if (!db || h == NO_RECORD) {
    std::memset(destination, 0, n);
    return false;
  }
  if (isImageHandle(h)) return db->cache().copyImage(h, destination, n);
  const String* buffer = bufferOf(h);
  if (!buffer) {
    std::memset(destination, 0, n);
    return false;
  }
  return copyFromBuffer(*buffer, h & HANDLE_OFFSET_MASK, destination, n);
}

// Gives no sign of failure: an unreachable handle reads as 0, like a stored zero. Where the
// difference matters, the range has to be tested first, as checkTable() does.
std::uint32_t readWord(Handle h) {
  std::uint8_t b[4];
  readBytes(h, b, 4);
  return le32(b);
}

}  // namespace DB::PELUX
