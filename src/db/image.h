// The database image: its file stream, the page cache that maps handle offsets
// to memory, the database object and the current-database selection.
//
// A database reads its file through a page cache: either the whole image in
// one buffer (every resolution is one addition), or a small buffer of
// fixed-size pages replaced least-recently-used first. The image is outside
// input: Database::checkImage walks it once (directory, record blocks,
// definitions, column names, every record's texts) and only the tables that
// pass are found by name, so later reads stay inside the image. Reads through
// readBytes and readWord are also safe across page boundaries and against the
// lengths of the in-memory buffers.
//
// Every resolution and every allocation uses the current database; callers
// make the main database current before they build a query. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/dballoc.h"
#include "db/dbstring.h"
#include "db/dbtypes.h"

namespace DB::PELUX {

class Condition;
class Selection;
class TableRef;
class TableEraser;

// Turns a data path into the path to open, in place; the default leaves it as
// given. The shell points this at its data-root search.
using PathResolver = bool (*)(char* path, std::size_t capacity);
void setPathResolver(PathResolver resolver);
PathResolver pathResolver();

// The file under a database.
class DiskStream {
 public:
  static constexpr int PATH_CAPACITY = 512;
  static constexpr const char* TAG = "DB::PELUX Database On Disk";

  // Opens the file (resolved through the path resolver) for reading. The
  // stream exists also when the file did not open: isOpen is then false and
  // its size 0. Null only when the stream object cannot be allocated.
  static DiskStream* open(const char* path);

  // The size fixed when the file was opened.
  virtual std::int32_t size() const { return size_; }
  // Reads length bytes at offset into destination, clipped at the end of the
  // file; returns the number of bytes read.
  virtual std::int32_t read(std::int32_t offset, std::int32_t length, void* destination);
  // Closes the file and frees the stream.
  virtual void destroy();

  bool isOpen() const { return open_; }
  const char* path() const { return path_; }

 protected:
  DiskStream() = default;
  virtual ~DiskStream() = default;

  char path_[PATH_CAPACITY] = {};
  std::int32_t handle_ = 0;
  std::int32_t size_ = 0;
  bool open_ = false;
};

// A stream over bytes held by the caller (they must outlive the stream).
class MemoryStream : public DiskStream {
 public:
  static MemoryStream* create(const void* bytes, std::int32_t size);
  std::int32_t read(std::int32_t offset, std::int32_t length, void* destination) override;
  void destroy() override;

 private:
  MemoryStream() = default;
  const std::uint8_t* bytes_ = nullptr;
};

class PageCache {
 public:
  PageCache(DiskStream* stream, Allocator* allocator, void* buffer, std::int32_t bufferSize, std::int32_t pageSize);
  ~PageCache();
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // (Re)configures the cache over a buffer the caller keeps: page size (a
  // power of two), shift, mask, slot and page counts from the stream's size;
  // clock, misses and the whole-image flag cleared; new page and slot tables,
  // no page present. False (and an empty cache) when the page size is not a
  // power of two or the tables cannot be allocated.
  bool setBuffer(void* buffer, std::int32_t bufferSize, std::int32_t pageSize);
  // A new stream (the language switch); setBuffer must follow.
  void setStream(DiskStream* stream) { stream_ = stream; }
  DiskStream* stream() const { return stream_; }

  // The memory of an image offset. In paged mode the pointer stays valid only
  // until the next resolution. An offset past the image gives null (readers
  // that must not fail use copyImage, which reads such bytes as zero).
  const std::uint8_t* resolveImage(Handle h);
  // Copies n bytes of the image at h (page by page in paged mode); bytes past
  // the image read as zero. False when any byte lay past the image.
  bool copyImage(Handle h, void* destination, std::uint32_t n);

  std::int32_t imageSize() const { return imageSize_; }
  void* buffer() const { return buffer_; }
  std::int32_t bufferSize() const { return bufferSize_; }
  std::int32_t pageSize() const { return pageSize_; }
  int pageShift() const { return pageShift_; }
  std::uint32_t offsetMask() const { return offsetMask_; }
  std::int32_t slotCount() const { return slotCount_; }
  std::int32_t pageCount() const { return pageCount_; }
  std::uint32_t useClock() const { return useClock_; }
  std::uint32_t missCount() const { return missCount_; }
  bool wholeImage() const { return wholeImage_; }
  bool pagePresent(std::int32_t page) const;
  std::uint32_t pageStamp(std::int32_t page) const;
  // The file offset of the page a slot holds.
  std::uint32_t slotOffset(std::int32_t slot) const;
  // Counts a use of a handle that is not an image offset.
  void tick() { ++useClock_; }

 private:
  struct PageEntry {
    std::uint8_t loaded;
    std::uint8_t* address;
    std::uint32_t stamp;
  };
  const std::uint8_t* loadPage(Handle h);
  void release();
  std::int32_t fill(std::uint32_t offset, std::uint8_t* destination, std::int32_t length);

  DiskStream* stream_;
  Allocator* allocator_;
  std::uint8_t* buffer_ = nullptr;
  std::int32_t bufferSize_ = 0;
  std::int32_t pageSize_ = 0;
  int pageShift_ = 0;
  std::uint32_t offsetMask_ = 0;
  std::int32_t slotCount_ = 0;
  std::int32_t pageCount_ = 0;
  std::int32_t imageSize_ = 0;
  PageEntry* pages_ = nullptr;
  std::uint32_t* slots_ = nullptr;
  std::uint32_t useClock_ = 0;
  std::uint32_t missCount_ = 0;
  bool wholeImage_ = false;
};

// A table of the image that passed the check.
struct ImageTable {
  Handle block;
  Handle definition;
  Handle name;
  std::uint32_t nameLength;
};

class Database {
 public:
  static constexpr int SCRATCH_SIZE = 512;

  // A database over the stream, built in the item pool and made current; null
  // when it cannot be allocated. No table is found by name until checkImage.
  static Database* create(DiskStream* stream, Allocator* allocator, void* buffer, std::int32_t bufferSize,
                          std::int32_t pageSize);
  // Frees the scratch buffer, the cache's tables, the loaded tables and the
  // object (not the stream nor the buffer). A current database stops being current.
  static void destroy(Database* database);

  PageCache& cache() { return cache_; }
  Allocator* allocator() const { return allocator_; }
  Handle root() const { return 0; }

  // Walks the image and keeps the tables that are sound; faults are printed
  // on the alert channel. False when the directory itself is unusable (no
  // table is found then). Runs again whenever the image may have changed.
  bool checkImage();
  bool imageChecked() const { return checked_; }
  int tableCount() const { return tableCount_; }
  const ImageTable& tableAt(int i) const { return tables_[i]; }
  // The record block of a sound table, NO_RECORD when none has the name.
  Handle findBlock(const char* name, int length) const;
  bool isSoundDefinition(Handle definition) const;
  // True when h is an image text that lies wholly inside the image.
  bool isImageText(Handle h);

  // Loaded tables (Part of the loaded-table layer): number in handles = position.
  int loadedTableCount() const { return loadedCount_; }
  Table* loadedTable(int number) const;
  // Appends a table; its number, or -1 when the list is full.
  int addLoadedTable(Table* table);
  // The start of loaded table number's record buffer (or string buffer, when
  // bit 31 of the handle is set) plus the handle's offset, making the table's
  // database current; null when there is no such table or offset.
  const std::uint8_t* resolveLoadedTable(int number, Handle h);
  // The loaded table made from the definition's table (matched by name text).
  Table* loadedTableFor(Handle definition);
  void forgetLoadedTables();

  // Handles 0x08000000 + offset reach it.
  String& scratch() { return scratch_; }

  // The definition handle of a named table, NO_RECORD when there is none.
  Handle tableDefinition(const char* name);
  // The name of column index of the named table (empty when there is none).
  String columnName(const char* table, int index);

  // Query building (the query layer).
  Selection where(const Condition& chain);
  Selection whereTrue();
  TableRef findTable(const Selection& selection, const char* name);
  // A deletion pass (mode 1 hides the records, mode 0 brings them back).
  TableEraser deletePass(Table* table, const Condition& chain, int mode);

 private:
  Database(DiskStream* stream, Allocator* allocator, void* buffer, std::int32_t bufferSize, std::int32_t pageSize);
  ~Database();
  bool checkTable(Handle block, ImageTable* out);

  PageCache cache_;
  Allocator* allocator_;
  Table* loaded_[MAX_LOADED_TABLES] = {};
  int loadedCount_ = 0;
  String scratch_;
  ImageTable* tables_ = nullptr;
  int tableCount_ = 0;
  bool checked_ = false;
};

// The current pair {database, its cache}.
Database* currentDatabase();
void makeCurrent(Database* database);

// The two databases of the process (set by the loaders).
void setMainDatabase(Database* database);
void setLanguageDatabase(Database* database);
Database* mainDatabase();
Database* languageDatabase();
// Make the main or the language database current and return it.
Database* selectMainDatabase();
Database* selectLanguageDatabase();

// Resolution through the current database: an image offset, the scratch
// buffer, or a loaded table's record or string buffer (making that table's
// database current). Null for NO_RECORD and for a handle that reaches nothing.
const std::uint8_t* resolve(Handle h);
// Copies n bytes at h, page by page and within the buffers' lengths; bytes
// that are not there read as zero and make the result false.
bool readBytes(Handle h, void* destination, std::uint32_t n);
// A 32-bit little-endian word at h (0 when it is not there).
std::uint32_t readWord(Handle h);
inline std::int32_t readInt(Handle h) { return static_cast<std::int32_t>(readWord(h)); }

}  // namespace DB::PELUX
