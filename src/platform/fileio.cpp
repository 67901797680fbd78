/*
 * Keeps a fixed table of open files and moves bytes between them and caller memory. Both kinds of
 * open claim an entry under the table lock and hand out its inverted index; later calls turn that
 * handle back into the entry and pick system calls or memcpy by whether it has a base pointer. The
 * 32-bit position and size in the entry steer seeks and limit transfers, and failures leave a code
 * in the port layer. FILEIO_init has to lay out the table first: without one, opens fail with
 * EMFILE.
 */
#include "platform/fileio.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>

#include "platform/lock.h"
#include "port/fileio.h"

namespace {

// One open file. in use, drive and the transfer flag are read by other threads
// (the callers that queue ops on a handle, a cancelling thread); the rest is
// used only by the device thread that serves the handle.
struct FileEntry {
  std::atomic<std::uint8_t> inUse{0};
  std::atomic<std::uint8_t> drive{0};
  std::atomic<std::uint8_t> transferRunning{0};
  int systemHandle = -1;  // descriptor; -1 for a memory file
  // FILEIO_MAPPED is cleared here when the mapping fails, so FILEIO_info reports the state the
  // file really has.
  std::uint32_t openFlags = 0;
  std::int32_t transferUnit = 0;
  std::size_t mappedLength = 0;  // 0 when not mapped
  std::uint8_t* base = nullptr;  // mapped view or memory file; null for a plain disk file
  std::int32_t position = 0;
  std::int32_t size = 0;
  // 1 cuts a read at size before it starts; a raw open stores 0 and lets the system decide where a
  // disk read ends.
  std::int32_t bounded = 0;
};

FileEntry* g_table = nullptr;
int g_count = 0;
LockRecord g_tableLock;
// Keeps a repeated FILEIO_init from initialising the lock twice; FILEIO_closeall resets it.
bool g_lockReady = false;
FileSettings g_settings = {sizeof(FileSettings), nullptr, nullptr, {}, {}};

// Inverts the bits to get the index: handle -1 gives entry 0 and -3 gives entry 2. Zero, positive,
// out-of-range and closed handles give null with EBADF.
FileEntry* entryOf(std::int32_t handle) {
  if (handle >= 0 || !g_table) {
    port::setFileError(EBADF);
    return nullptr;
  }
  std::int32_t index = ~handle;
  if (index >= g_count || !g_table[index].inUse.load(std::memory_order_acquire)) {
    port::setFileError(EBADF);
    return nullptr;
  }
  return &g_table[index];
}

// Takes the first free entry, cleared and marked in use; -1 when none is free.
int takeEntry() {
  if (!g_table) return -1;
  LockGuard guard(&g_tableLock);
  for (int i = 0; i < g_count; ++i) {
    FileEntry& e = g_table[i];
    if (e.inUse.load(std::memory_order_relaxed)) continue;
    e.drive.store(0, std::memory_order_relaxed);
    e.transferRunning.store(0, std::memory_order_relaxed);
    e.systemHandle = -1;
    e.openFlags = 0;
    e.transferUnit = 0;
    e.mappedLength = 0;
    e.base = nullptr;
    e.position = 0;
    e.size = 0;
    e.bounded = 0;
    // Stored last with release order, so a thread that finds the entry in use also sees the
    // cleared fields.
    e.inUse.store(1, std::memory_order_release);
    return i;
  }
  return -1;
}

// The entry is marked free last, so takeEntry cannot hand it out while its view or descriptor is
// still being let go. A memory file has mappedLength 0, so its bytes stay with their owner.
void freeEntry(FileEntry* e) {
  if (e->mappedLength) port::fileUnmap(e->base, e->mappedLength);
  if (e->systemHandle >= 0) port::fileClose(e->systemHandle);
  e->mappedLength = 0;
  e->base = nullptr;
  e->systemHandle = -1;
  e->inUse.store(0, std::memory_order_release);
}

// True where the system's own file offset has to follow the entry; mapped and memory files keep
// their position in the entry alone.
bool isDiskUnmapped(const FileEntry* e) { return e->systemHandle >= 0 && !e->base; }

void pauseForPendingIo() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

void upperFirst(char* folder) {
  if (folder[0] >= 'a' && folder[0] <= 'z') folder[0] = static_cast<char>(folder[0] - 'a' + 'A');
}

// Copies the fields of from that lie wholly within the first bytes bytes.
void copyFields(FileSettings* to, const FileSettings* from, std::size_t bytes) {
  // A field is copied when its last byte is inside the limit. With 8-byte pointers allocate ends
  // at byte 16 and release at 24, so a size of 16 copies allocate alone.
  auto fits = [bytes](std::size_t offset, std::size_t size) { return offset + size <= bytes; };
  if (fits(offsetof(FileSettings, allocate), sizeof from->allocate)) to->allocate = from->allocate;
  if (fits(offsetof(FileSettings, release), sizeof from->release)) to->release = from->release;
  if (fits(offsetof(FileSettings, cacheFolder), sizeof from->cacheFolder)) {
    std::memcpy(to->cacheFolder, from->cacheFolder, sizeof to->cacheFolder);
    // The whole array is copied as it stands, so the last byte is forced to zero in case the
    // source had no terminator.
    to->cacheFolder[FILEIO_FOLDER_MAX - 1] = 0;
  }
  if (fits(offsetof(FileSettings, cacheSecondFolder), sizeof from->cacheSecondFolder)) {
    std::memcpy(to->cacheSecondFolder, from->cacheSecondFolder, sizeof to->cacheSecondFolder);
    to->cacheSecondFolder[FILEIO_FOLDER_MAX - 1] = 0;
  }
}

}  // namespace

std::size_t FILEIO_tableBytes(int count) { return count > 0 ? sizeof(FileEntry) * static_cast<std::size_t>(count) : 0; }

// Files open in an earlier table are not closed here, so FILEIO_closeall must run before a second
// init. A null table or a count below 1 leaves no table at all.
void FILEIO_init(void* table, int count) {
  if (!g_lockReady) LOCK_init(&g_tableLock);
  g_lockReady = true;
  g_count = 0;
  g_table = nullptr;
  if (!table || count <= 0) return;
  auto* entries = static_cast<FileEntry*>(table);
  for (int i = 0; i < count; ++i) new (&entries[i]) FileEntry();
  g_table = entries;
  g_count = count;
}

// Ends the entries' lifetimes but leaves their memory to the caller. With no table it returns at
// once, so a second call does nothing.
void FILEIO_closeall() {
  if (!g_table) return;
  for (int i = 0; i < g_count; ++i) {
    if (g_table[i].inUse.load(std::memory_order_acquire)) freeEntry(&g_table[i]);
    g_table[i].~FileEntry();
  }
  g_table = nullptr;
  g_count = 0;
  LOCK_destroy(&g_tableLock);
  g_lockReady = false;
}

// The entry is claimed before the file is opened, so later failures have to give it back through
// freeEntry. A failed mapping is the exception: the entry stays claimed for the caller.
bool FILEIO_open(const char* path, std::uint32_t flags, std::int32_t* handle) {
  if (handle) *handle = 0;
  int index = takeEntry();
  if (index < 0) {
    port::setFileError(EMFILE);
    return false;
  }
  FileEntry* e = &g_table[index];
  e->openFlags = flags;
  port::setFileError(0);
  const int letter = FILEIO_drivepath(path);
  e->drive.store(static_cast<std::uint8_t>(letter ? letter - 64 : 0), std::memory_order_relaxed);
  // The file cache is never switched on, so no open is redirected to a cached copy.

  const bool readOnly = flags & FILEIO_READONLY;
  port::OpenMode mode = port::OpenMode::Existing;
  if ((flags & FILEIO_CREATE) && (flags & FILEIO_TRUNCATE))
    mode = port::OpenMode::CreateAlways;
  else if (flags & FILEIO_CREATE)
    mode = port::OpenMode::CreateNew;
  else if (flags & FILEIO_TRUNCATE)
    mode = port::OpenMode::TruncateExisting;
  e->systemHandle = port::fileOpen(path, !readOnly, mode, flags & FILEIO_SEQUENTIAL);
  if (e->systemHandle < 0) {
    freeEntry(e);
    return false;
  }
  e->transferUnit = FILEIO_TRANSFER_UNIT;
  std::int64_t size = port::fileSize(e->systemHandle);
  if (size < 0 || size > INT32_MAX) {
    // Positions and sizes are 32-bit: a larger file cannot be served.
    if (size > INT32_MAX) port::setFileError(EFBIG);
    freeEntry(e);
    return false;
  }
  e->size = static_cast<std::int32_t>(size);
  e->bounded = (flags & FILEIO_RAW) ? 0 : 1;
  *handle = ~index;

  if (flags & FILEIO_MAPPED) {
    // The handle has already been stored, so false together with a nonzero handle tells the caller
    // that the mapping alone failed.
    void* view = port::fileMap(e->systemHandle, static_cast<std::size_t>(e->size), !readOnly);
    if (!view) {
      e->openFlags &= ~FILEIO_MAPPED;
      return false;
    }
    e->base = static_cast<std::uint8_t*>(view);
    e->mappedLength = static_cast<std::size_t>(e->size);
  }
  return true;
}

// The bytes are borrowed: closing the handle neither frees nor unmaps them, and they must stay
// valid while it is open. A negative size becomes 0.
int FILEIO_openmemory(const void* base, std::int32_t size, int drive, std::int32_t* handle) {
  if (handle) *handle = 0;
  int index = takeEntry();
  if (index < 0) {
    port::setFileError(EMFILE);
    return 0;
  }
  FileEntry* e = &g_table[index];
  e->drive.store(static_cast<std::uint8_t>(drive), std::memory_order_relaxed);
  e->systemHandle = -1;
  e->transferUnit = FILEIO_TRANSFER_UNIT;
  e->base = static_cast<std::uint8_t*>(const_cast<void*>(base));
  e->size = size > 0 ? size : 0;
  e->bounded = 1;
  *handle = ~index;
  return 1;
}

// Starts at the entry's position and returns the bytes moved. A 20,000-byte read well inside a
// file runs as units of 8,192, 8,192 and 3,616. A system error returns 0 even if earlier units
// arrived; a null buffer or a length below 1 moves nothing.
std::int32_t FILEIO_read(std::int32_t handle, void* buffer, std::int32_t length) {
  FileEntry* e = entryOf(handle);
  if (!e) return 0;
  bool moved = false;
  if (e->position > e->size) {
    e->position = e->size;
    moved = true;
  }
  if (isDiskUnmapped(e) && moved) port::fileSeek(e->systemHandle, e->position);
  std::int32_t n = length > 0 && buffer ? length : 0;
  // With size 10,000 and position 9,000, a request for 4,000 bytes shrinks to 1,000.
  if (e->bounded && n > e->size - e->position) n = e->size - e->position;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int32_t total = 0;
  e->transferRunning.store(1, std::memory_order_relaxed);
  // The flag is tested between units, so a stop request lets the current unit finish and its bytes
  // still count.
  while (n > 0 && e->transferRunning.load(std::memory_order_relaxed)) {
    std::int32_t unit = n < e->transferUnit ? n : e->transferUnit;
    std::int32_t count;
    if (e->base) {
      // A raw (unbounded) read of a view still stops at its end.
      count = unit;
      if (count > e->size - e->position) count = e->size - e->position;
      if (count > 0) std::memcpy(out + total, e->base + e->position, static_cast<std::size_t>(count));
      std::this_thread::yield();
    } else {
      std::int64_t r;
      while ((r = port::fileRead(e->systemHandle, out + total, static_cast<std::size_t>(unit))) == port::kIoPending)
        pauseForPendingIo();
      if (r < 0) {
        e->transferRunning.store(0, std::memory_order_relaxed);
        return 0;
      }
      count = static_cast<std::int32_t>(r);
    }
    e->position += count;
    if (e->position > e->size) e->position = e->size;
    total += count;
    n -= count;
    // A short unit means that the data ran out, so asking again would gain nothing.
    if (count < unit) break;
  }
  e->transferRunning.store(0, std::memory_order_relaxed);
  return total;
}

// Mapped and memory files cannot grow, so a write to them is cut at their size, while a plain disk
// file is extended. A system error returns 0 even if earlier units were written.
std::int32_t FILEIO_write(std::int32_t handle, const void* buffer, std::int32_t length) {
  FileEntry* e = entryOf(handle);
  if (!e) return 0;
  if (e->position > e->size) {
    e->position = e->size;
    if (isDiskUnmapped(e)) port::fileSeek(e->systemHandle, e->position);
  }
  // A file opened read-only is not written, least of all through a read-only view.
  if (e->openFlags & FILEIO_READONLY) {
    port::setFileError(EBADF);
    return 0;
  }
  std::int32_t n = length > 0 && buffer ? length : 0;
  if (e->base && n > e->size - e->position) n = e->size - e->position;  // views do not grow
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::int32_t total = 0;
  while (n > 0) {
    std::int32_t unit = n < e->transferUnit ? n : e->transferUnit;
    std::int32_t count;
    if (e->base) {
      std::memcpy(e->base + e->position, in + total, static_cast<std::size_t>(unit));
      count = unit;
      std::this_thread::yield();
    } else {
      std::int64_t r;
      while ((r = port::fileWrite(e->systemHandle, in + total, static_cast<std::size_t>(unit))) == port::kIoPending)
        pauseForPendingIo();
      if (r < 0) return 0;
      count = static_cast<std::int32_t>(r);
    }
    e->position += count;
    // Appending 8,192 bytes to an empty disk file moves position to 8,192, and size follows it.
    if (e->position > e->size) e->size = e->position;
    total += count;
    n -= count;
    if (count < unit) break;
  }
  return total;
}

// The target is held between 0 and size, so a write after seeking too far appends at the end and
// leaves no gap.
int FILEIO_seek(std::int32_t handle, std::int32_t position) {
  FileEntry* e = entryOf(handle);
  if (!e) return 0;
  if (position < 0) position = 0;
  if (position > e->size) position = e->size;
  e->position = position;
  if (isDiskUnmapped(e)) {
    std::int64_t r = port::fileSeek(e->systemHandle, position);
    if (r >= 0) e->position = static_cast<std::int32_t>(r);
  }
  return 1;
}

std::int32_t FILEIO_tell(std::int32_t handle) {
  FileEntry* e = entryOf(handle);
  if (!e) return 0;
  if (isDiskUnmapped(e)) {
    std::int64_t r = port::fileTell(e->systemHandle);
    if (r >= 0 && r <= INT32_MAX) e->position = static_cast<std::int32_t>(r);
  }
  return e->position;
}

// Cuts at the file's present system offset, not at position, which is where the file is left
// afterwards. At offset 500 of 1,000 bytes with position 0, the size becomes 500 and the position
// 0. Mapped and memory files are refused.
int FILEIO_cutseek(std::int32_t handle, std::int32_t position) {
  FileEntry* e = entryOf(handle);
  if (!e) return 0;
  if (!isDiskUnmapped(e)) return 0;
  if (!port::fileTruncateHere(e->systemHandle)) return 0;
  std::int64_t here = port::fileTell(e->systemHandle);
  if (here >= 0 && here <= INT32_MAX) e->size = static_cast<std::int32_t>(here);
  return FILEIO_seek(handle, position);
}

// Entries are reused, so a closed handle's value can come back for another file; callers must
// forget it after this call.
int FILEIO_close(std::int32_t handle) {
  FileEntry* e = entryOf(handle);
  if (!e) return 0;
  freeEntry(e);
  return 1;
}

int FILEIO_info(std::int32_t handle, std::uint32_t* flags, std::int32_t* size) {
  FileEntry* e = entryOf(handle);
  if (!e) return 0;
  if (flags) *flags = e->openFlags;
  if (size) *size = e->size;
  return 1;
}

void* FILEIO_base(std::int32_t handle) {
  FileEntry* e = entryOf(handle);
  return e ? e->base : nullptr;
}

int FILEIO_drive(std::int32_t handle) {
  FileEntry* e = entryOf(handle);
  return e ? e->drive.load(std::memory_order_relaxed) : 0;
}

bool FILEIO_ismemory(std::int32_t handle) {
  FileEntry* e = entryOf(handle);
  return e && e->systemHandle < 0;
}

int FILEIO_stoptransfer(std::int32_t handle) {
  FileEntry* e = entryOf(handle);
  if (!e) return 0;
  return e->transferRunning.exchange(0, std::memory_order_relaxed);
}

// Linux paths have no drive letters, so every path lies on drive 0 and is
// served by file-system device 0.
int FILEIO_drivepath(const char*) { return 0; }

bool FILEIO_delete(const char* path) { return port::fileDelete(path); }

std::uint64_t FILEIO_freespace(const char* root) { return port::freeSpace(root); }

int FILEIO_lasterror() { return port::fileError(); }
void FILEIO_seterror(int code) { port::setFileError(code); }

void FILEIO_getsettings(FileSettings* block) {
  if (!block) return;
  copyFields(block, &g_settings, block->size);
}

// A block shorter than the full record first resets everything, so fields it does not cover end up
// null or empty instead of keeping older values.
void FILEIO_setsettings(const FileSettings* block) {
  if (!block) return;
  if (block->size < sizeof(FileSettings)) {
    g_settings = FileSettings{sizeof(FileSettings), nullptr, nullptr, {}, {}};
  }
  copyFields(&g_settings, block, block->size);
  char* folder = g_settings.cacheFolder;
  if (folder[0]) {
    upperFirst(folder);
    std::size_t n = std::strlen(folder);
    // Room is needed for the backslash and a new terminator; a folder name that already fills the
    // buffer is left as it is.
    if (folder[n - 1] != '\\' && n + 1 < FILEIO_FOLDER_MAX) {
      folder[n] = '\\';
      folder[n + 1] = 0;
    }
  }
  if (block->size >= sizeof(FileSettings)) upperFirst(g_settings.cacheSecondFolder);
}

void* FILEIO_allocate(const char* tag, std::int32_t size, std::uint32_t flags) {
  FileAllocFunction f = g_settings.allocate;
  return f ? f(tag, size, flags) : nullptr;
}

void FILEIO_release(void* block) {
  FileReleaseFunction f = g_settings.release;
  if (f && block) f(block);
}
