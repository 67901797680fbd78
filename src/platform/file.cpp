/*
 * Offers blocking file calls on top of the queued FILESYS operations: a basic call queues one
 * operation, waits for it, reads its status and completes it. Reads and writes are split into
 * chunks, where the completion callback queues the next chunk while the caller waits. Whole-file
 * loads and saves pack their arguments into a struct and pass it with a body function to
 * FILESYS_atomic; the body leaves blocks and sizes in that struct. The packed-file calls build on
 * those loads, and the directory listing at the end goes straight to the port layer without the
 * queue.
 */
#include "platform/file.h"

#include <atomic>
#include <cstring>

#include "platform/big.h"
#include "platform/cpu.h"
#include "platform/filecache.h"
#include "platform/fileio.h"
#include "platform/pack.h"
#include "platform/print.h"
#include "platform/thread.h"
#include "port/fileio.h"

namespace {

constexpr int kHighPriority = FILE_DEFAULT_PRIORITY;
// These bits are meant for loadBody; heapFlags removes them before the flags reach the allocator.
constexpr std::uint32_t kInterpreted = FILE_LOAD_RAW | FILE_LOAD_CACHE;

// queue, wait, status, complete.
std::int32_t runOp(FileOpId id, int* status) {
  // A zero id means nothing was queued, so there is nothing to wait for or to complete.
  if (!id) {
    *status = FILESYS_UNKNOWN;
    return 0;
  }
  FILESYS_waitop(id);
  *status = FILESYS_opstatus(id);
  // Completing gives up the id, which is why the status is fetched before it.
  return FILESYS_completeop(id);
}

// ---- chunked transfer ----

using QueueTransfer = FileOpId (*)(std::int32_t handle, std::int32_t position, void* buffer, std::int32_t length,
                                   int priority, void* user);

// Gives the write call the QueueTransfer signature, whose buffer is not const, so that transfer()
// can drive reads and writes alike.
FileOpId queueWriteChunk(std::int32_t handle, std::int32_t position, void* buffer, std::int32_t length, int priority,
                         void* user) {
  return FILE_queuewrite(handle, position, buffer, length, priority, user);
}

// The state of one chunked transfer. It lives on the stack of transfer(), and the callback works
// on it through the user pointer. While inFlight is nonzero the callback may still use it, so
// transfer() must not return before it reads 0.
struct Transfer {
  int priority;
  std::int32_t handle;
  std::int32_t position;
  std::int32_t remaining;
  std::uint8_t* cursor;
  std::int32_t chunk;
  std::int32_t total;
  QueueTransfer queue;
  std::atomic<FileOpId> inFlight;
};

// Books one finished chunk and either starts the next or ends the chain. If FILE_CHUNK were 1000,
// a request for 2500 bytes would run as chunks of 1000, 1000 and 500.
void transferDone(FileOpId id, int status, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // Done whatever the status, so a failed operation gives up its id too. Its count is then
  // ignored, and total keeps what the earlier chunks moved.
  const std::int32_t count = FILESYS_completeop(id);
  if (status == FILESYS_DONE) {
    t->position += count;
    t->cursor += count;
    t->total += count;
    // A short chunk means there is no more to move, as at the end of a file: 300 bytes out of a
    // chunk of 1000 end the chain even if more was asked for.
    t->remaining = count < t->chunk ? 0 : t->remaining - count;
    if (t->remaining > 0) {
      t->chunk = t->remaining < FILE_CHUNK ? t->remaining : FILE_CHUNK;
      FileOpId next = t->queue(t->handle, t->position, t->cursor, t->chunk, t->priority, t);
      if (next) {
        // The new id is published before the callback is attached. The other way round, the
        // callback could finish first and this store would overwrite its 0 with a stale id,
        // leaving the caller waiting on a chain that has ended.
        t->inFlight.store(next, std::memory_order_release);
        FILESYS_callbackop(next, transferDone);
        return;
      }
    }
  }
  // The caller may return as soon as it sees this: t is not touched after it.
  t->inFlight.store(0, std::memory_order_release);
}

// Returns the bytes actually moved, which may be fewer than length after an error or at the end of
// the file; callers that need all of them compare the count themselves.
std::int32_t transfer(QueueTransfer queue, std::int32_t handle, std::int32_t position, void* buffer,
                      std::int32_t length, int priority) {
  if (length <= 0 || !buffer) return 0;
  Transfer t;
  t.priority = priority;
  t.handle = handle;
  t.position = position;
  t.remaining = length;
  t.cursor = static_cast<std::uint8_t*>(buffer);
  t.chunk = length < FILE_CHUNK ? length : FILE_CHUNK;
  t.total = 0;
  t.queue = queue;
  FileOpId first = queue(handle, position, buffer, t.chunk, priority, &t);
  if (!first) return 0;
  // Same order as in transferDone: the id is stored first, then the callback is attached.
  t.inFlight.store(first, std::memory_order_release);
  FILESYS_callbackop(first, transferDone);
  // The loop ends on inFlight and not on the wait, because a finished chunk may already have been
  // followed by another. The acquire load pairs with the release store in transferDone, so total
  // is up to date once 0 is seen.
  while (FileOpId id = t.inFlight.load(std::memory_order_acquire)) {
    // An id that has already gone (completed by the callback) returns at once.
    if (FILESYS_waitop(id) == FILESYS_UNKNOWN) THREAD_sleep(0);
  }
  return t.total;
}

// ---- atomic bodies of the high-level calls ----

std::uint32_t heapFlags(std::uint32_t flags) { return flags & ~kInterpreted; }

// Arguments and results of the single-file bodies. The use of size and buffer depends on the body:
// loadBody fills both, loadheaderBody fills buffer, saveBody reads both, and loadatBody writes
// into the caller's buffer.
struct LoadArgs {
  const char* path;
  std::uint32_t flags;
  bool report;
  std::int32_t size;
  void* buffer;
  std::int32_t maximum;
};

// Returns 0 for a file that cannot be opened as well as for an empty one; only the optional
// message tells them apart.
std::int32_t sizeBody(int priority, void* arguments) {
  auto* a = static_cast<LoadArgs*>(arguments);
  std::int32_t h = 0;
  if (!FILE_open(a->path, FILEIO_READONLY, priority - 1, &h)) {
    if (a->report) PRINT_error("FILE_size - unable to open file %s\n", a->path);
    return 0;
  }
  std::int32_t size = FILE_getsize(h, priority - 1);
  FILE_close(h, priority - 1);
  return size;
}

std::int32_t loadBody(int priority, void* arguments) {
  auto* a = static_cast<LoadArgs*>(arguments);
  const int p = priority - 1;
  const bool raw = a->flags & FILE_LOAD_RAW;
  std::int32_t h = 0;
  a->buffer = nullptr;
  a->size = 0;
  if (!FILE_open(a->path, raw ? (FILEIO_READONLY | FILEIO_RAW) : FILEIO_READONLY, p, &h)) {
    if (a->report) PRINT_error("FILE_load - unable to open file %s\n", a->path);
    return 0;
  }
  const std::int32_t size = FILE_getsize(h, p);
  std::int32_t room = size;
  // Raw loads round the block up to a multiple of 2048: 5000 + 2047 = 7047, masked to 6144. Sizes
  // for which the addition would overflow give -1, which is treated as a failed allocation.
  if (raw) room = size > INT32_MAX - 2047 ? -1 : (size + 2047) & ~2047;
  void* block = room >= 0 ? FILEIO_allocate(a->path, room, heapFlags(a->flags)) : nullptr;
  if (!block) {
    FILE_close(h, p);
    if (a->report) PRINT_error("FILE_load - unable to reserve memory for file %s\n", a->path);
    return 0;
  }
  // Asks for the whole room, but the load succeeds only if exactly size bytes arrive: a raw load
  // of 5000 bytes requests 6144 and must get 5000.
  const std::int32_t got = FILE_read(h, 0, block, room, p);
  // Asked before the close, while the handle is still valid.
  const bool member = FILEIO_ismemory(h);
  FILE_close(h, p);
  if (got != size) {
    // A block with bytes missing is no copy of the file.
    FILEIO_release(block);
    if (a->report) PRINT_error("FILE_load - unable to read file %s\n", a->path);
    return 0;
  }
  // Only complete blocks get this far, so a partial read never enters the cache.
  if ((a->flags & FILE_LOAD_CACHE) && !member) CacheDataFile(a->path, block, size, 200);
  a->buffer = block;
  a->size = size;
  return 1;
}

std::int32_t loadatBody(int priority, void* arguments) {
  auto* a = static_cast<LoadArgs*>(arguments);
  std::int32_t h = 0;
  if (!FILE_open(a->path, FILEIO_READONLY, priority - 1, &h)) return 0;
  std::int32_t size = FILE_getsize(h, priority - 1);
  // A maximum of 0 or less means the whole file, so the buffer must then have room for all of it.
  std::int32_t n = a->maximum > 0 && a->maximum < size ? a->maximum : size;
  std::int32_t got = FILE_read(h, 0, a->buffer, n, priority - 1);
  FILE_close(h, priority - 1);
  return got;
}

// Reads a fixed first part, takes the header length from it and, if the header is longer, copies
// that part into a larger block and reads the rest. The block returned belongs to the caller; on
// each failure path the blocks allocated here are released.
std::int32_t loadheaderBody(int priority, void* arguments) {
  auto* a = static_cast<LoadArgs*>(arguments);
  const int p = priority - 1;
  a->buffer = nullptr;
  std::int32_t h = 0;
  if (!FILE_open(a->path, FILEIO_READONLY, p, &h)) return 0;
  auto* first = static_cast<std::uint8_t*>(FILEIO_allocate(a->path, FILE_HEADER_BYTES, heapFlags(a->flags)));
  if (!first) {
    FILE_close(h, p);
    return 0;
  }
  const std::int32_t got = FILE_read(h, 0, first, FILE_HEADER_BYTES, p);
  // Only the bytes really read are offered for recognition, since a short file leaves the end of
  // the block unfilled.
  const int kind = BIG_kind(first, static_cast<std::size_t>(got));
  std::uint32_t headerLength = 0;
  // The header length field itself: the directory may run past the first read.
  if (kind == 1)
    headerLength = BYTES_readBE(first + 2, 2) + 4;
  else if (kind >= 2)
    headerLength = BYTES_readBE(first + 12, 4);
  if (kind == 0) {
    FILEIO_release(first);
    FILE_close(h, p);
    return 0;
  }
  if (headerLength <= static_cast<std::uint32_t>(FILE_HEADER_BYTES)) {
    FILE_close(h, p);
    a->buffer = first;
    return 1;
  }
  auto* whole = headerLength <= static_cast<std::uint32_t>(INT32_MAX)
                    ? static_cast<std::uint8_t*>(FILEIO_allocate(a->path, static_cast<std::int32_t>(headerLength),
                                                                 heapFlags(a->flags)))
                    : nullptr;
  std::int32_t rest = static_cast<std::int32_t>(headerLength) - FILE_HEADER_BYTES;
  // A short first read means the file ended before FILE_HEADER_BYTES, so a longer header cannot be
  // complete.
  bool ok = whole && got == FILE_HEADER_BYTES;
  if (ok) {
    std::memcpy(whole, first, FILE_HEADER_BYTES);
    // A directory that runs past the end of the file is damaged: no header.
    ok = FILE_read(h, FILE_HEADER_BYTES, whole + FILE_HEADER_BYTES, rest, p) == rest;
  }
  FILEIO_release(first);
  FILE_close(h, p);
  if (!ok) {
    FILEIO_release(whole);
    return 0;
  }
  a->buffer = whole;
  return 1;
}

std::int32_t saveBody(int priority, void* arguments) {
  auto* a = static_cast<LoadArgs*>(arguments);
  std::int32_t h = 0;
  if (!FILE_open(a->path, FILEIO_CREATE | FILEIO_TRUNCATE, priority - 1, &h)) return 0;
  std::int32_t written = FILE_write(h, 0, a->buffer, a->size, priority - 1);
  FILE_close(h, priority - 1);
  // A short write counts as failure, although the old contents are already gone through the
  // truncation. Length 0 succeeds and leaves an empty file.
  return written == a->size;
}

struct ManyArgs {
  int count;
  const char* const* paths;
  void** blocks;
  std::uint32_t flags;
};

std::int32_t manyBody(int, void* arguments) {
  auto* m = static_cast<ManyArgs*>(arguments);
  bool all = true;
  // Goes on after a failure, so each entry of blocks is set, to null where the load failed. Blocks
  // that did load stay with the caller even when the result is false.
  for (int i = 0; i < m->count; ++i) {
    m->blocks[i] = FILE_load(m->paths[i], m->flags, false);
    if (!m->blocks[i]) all = false;
  }
  return all;
}

const char* orEmpty(const char* path) { return path ? path : ""; }

}  // namespace

// ---- basic calls ----

bool FILE_open(const char* path, std::uint32_t openFlags, int priority, std::int32_t* handle) {
  int status;
  std::int32_t h = runOp(FILE_queueopen(path, openFlags, priority, nullptr), &status);
  // The handle is set to 0 on failure, so the caller never sees a leftover value.
  if (handle) *handle = status == FILESYS_DONE ? h : 0;
  return status == FILESYS_DONE;
}

int FILE_close(std::int32_t handle, int priority) {
  int status;
  return runOp(FILE_queueclose(handle, priority, nullptr), &status);
}

std::int32_t FILE_getsize(std::int32_t handle, int priority) {
  int status;
  return runOp(FILE_queuesize(handle, priority, nullptr), &status);
}

std::int32_t FILE_read(std::int32_t handle, std::int32_t position, void* buffer, std::int32_t length, int priority) {
  return transfer(FILE_queueread, handle, position, buffer, length, priority);
}

std::int32_t FILE_write(std::int32_t handle, std::int32_t position, const void* buffer, std::int32_t length,
                        int priority) {
  return transfer(queueWriteChunk, handle, position, const_cast<void*>(buffer), length, priority);
}

int FILE_exists(const char* path, int priority) {
  int status;
  return runOp(FILE_queueexists(path, priority, nullptr), &status);
}

bool FILE_delete(const char* path, int priority) {
  int status;
  return runOp(FILE_queuedelete(path, priority, nullptr), &status) != 0;
}

bool FILE_openarchive(const char* path, std::uint32_t allocFlags, int priority, std::int32_t* archiveId) {
  int status;
  std::int32_t id = runOp(FILE_queueopenarchive(path, allocFlags, priority, nullptr), &status);
  if (archiveId) *archiveId = id;
  return status == FILESYS_DONE && id != 0;
}

bool FILE_closearchive(std::int32_t archiveId, int priority) {
  int status;
  return runOp(FILE_queueclosearchive(archiveId, priority, nullptr), &status) != 0;
}

bool FILE_seekcut(std::int32_t handle, std::int32_t position, int priority) {
  int status;
  return runOp(FILE_queueseek(handle, position, priority, nullptr), &status) != 0;
}

// ---- high-level calls ----

std::int32_t FILE_size(const char* path, bool report) {
  LoadArgs a{orEmpty(path), 0, report, 0, nullptr, 0};
  return FILESYS_atomic(sizeBody, FILE_devicepath(a.path), kHighPriority, &a);
}

void* FILE_load(const char* path, std::uint32_t allocFlags, bool report, std::int32_t* size) {
  LoadArgs a{orEmpty(path), allocFlags, report, 0, nullptr, 0};
  FILESYS_atomic(loadBody, FILE_devicepath(a.path), kHighPriority, &a);
  if (size) *size = a.size;
  return a.buffer;
}

std::int32_t FILE_loadat(const char* path, void* buffer, std::int32_t maximum) {
  LoadArgs a{orEmpty(path), 0, false, 0, buffer, maximum};
  return FILESYS_atomic(loadatBody, FILE_devicepath(a.path), kHighPriority, &a);
}

void* FILE_loadheader(const char* path, std::uint32_t allocFlags) {
  LoadArgs a{orEmpty(path), allocFlags, false, 0, nullptr, 0};
  FILESYS_atomic(loadheaderBody, FILE_devicepath(a.path), kHighPriority, &a);
  return a.buffer;
}

bool FILE_save(const char* path, const void* buffer, std::int32_t length) {
  LoadArgs a{orEmpty(path), 0, false, length, const_cast<void*>(buffer), 0};
  return FILESYS_atomic(saveBody, FILE_devicepath(a.path), kHighPriority, &a) != 0;
}

bool FILE_loadmany(int count, const char* const* paths, void** blocks, std::uint32_t allocFlags) {
  // An empty list counts as success; a positive count with a null array is a failure.
  if (count <= 0 || !paths || !blocks) return count <= 0;
  ManyArgs m{count, paths, blocks, allocFlags};
  // One atomic call spans the list, and its device is taken from the first path alone.
  return FILESYS_atomic(manyBody, FILE_devicepath(orEmpty(paths[0])), kHighPriority, &m) != 0;
}

std::int32_t FILE_unpacksize(const char* path, bool report) {
  std::uint8_t head[128];
  // The unpacked size is worked out from the start of the file, so at most 128 bytes are read.
  std::int32_t got = FILE_loadat(path, head, sizeof head);
  if (got <= 0) {
    if (report) PRINT_error("FILE_unpacksize - unable to open file %s\n", orEmpty(path));
    return 0;
  }
  return static_cast<std::int32_t>(PACK_unpackedSize(head, static_cast<std::size_t>(got)));
}

void* FILE_loadpack(const char* path, std::uint32_t allocFlags, bool report) {
  std::int32_t size = 0;
  // Flipping the bit requests the packed block with the opposite FILE_LOAD_FROM_TOP setting to the
  // unpacked one, as both exist at once. Reporting is off here so that a failure prints a single
  // message below.
  void* block = FILE_load(path, allocFlags ^ FILE_LOAD_FROM_TOP, false, &size);
  void* result = block;
  if (block && size > 0) {
    const std::uint32_t unpacked = PACK_unpackedSize(block, static_cast<std::size_t>(size));
    // An unpacked size of 0 means the data is not packed, and the loaded block itself becomes the
    // result.
    if (unpacked > 0) {
      result = unpacked <= static_cast<std::uint32_t>(INT32_MAX)
                   ? FILEIO_allocate(orEmpty(path), static_cast<std::int32_t>(unpacked), heapFlags(allocFlags))
                   : nullptr;
      // Anything but the full unpacked length is a failure, and the partly filled block is
      // released.
      if (result &&
          PACK_unpack(block, static_cast<std::size_t>(size), result, unpacked, nullptr) != unpacked) {
        FILEIO_release(result);
        result = nullptr;
      }
      FILEIO_release(block);
    }
  }
  if (!result && report) PRINT_error("FILE_loadpack - unable to unpack file %s\n", orEmpty(path));
  return result;
}

// Unpacks into a temporary block and copies at most maximum bytes from it, so the caller's buffer
// may be smaller than the unpacked data and stays untouched when unpacking fails.
std::int32_t FILE_loadpackat(const char* path, void* buffer, std::int32_t maximum) {
  std::int32_t size = 0;
  void* block = FILE_load(path, FILE_LOAD_FROM_TOP, false, &size);
  if (block && size > 0) {
    const std::uint32_t unpacked = PACK_unpackedSize(block, static_cast<std::size_t>(size));
    if (unpacked > 0) {
      void* plain = unpacked <= static_cast<std::uint32_t>(INT32_MAX)
                        ? FILEIO_allocate(orEmpty(path), static_cast<std::int32_t>(unpacked), FILE_LOAD_FROM_TOP)
                        : nullptr;
      if (plain && PACK_unpack(block, static_cast<std::size_t>(size), plain, unpacked, nullptr) != unpacked) {
        FILEIO_release(plain);
        plain = nullptr;
      }
      FILEIO_release(block);
      // From here block and size describe the plain data, so packed and unpacked files share the
      // copy below.
      block = plain;
      size = plain ? static_cast<std::int32_t>(unpacked) : 0;
    }
  }
  std::int32_t n = 0;
  if (block) {
    n = maximum > 0 && maximum < size ? maximum : size;
    if (n > 0) std::memcpy(buffer, block, static_cast<std::size_t>(n));
    FILEIO_release(block);
  }
  if (n == 0) PRINT_error("FILE_loadpackat - unable to unpack file %s\n", orEmpty(path));
  return n;
}

// ---- directory listing ----

namespace {

void fillFind(FileFind* find, const port::FindData& d) {
  find->attributes = d.attributes;
  find->size = static_cast<std::uint32_t>(d.size);
  // Copies the full width of find->name, so d.name must be at least as large.
  std::memcpy(find->name, d.name, sizeof find->name);
}

}  // namespace

bool FILE_findFirst(const char* pattern, FileFind* find) {
  if (!find) return false;
  port::FindData d;
  port::DirectorySearch* search = port::findFirst(pattern, &d);
  if (!search) {
    // Marks the record as holding no search, which turns later FILE_findNext and FILE_findClose
    // calls on it into no-ops.
    find->handle = FILE_FIND_NONE;
    return false;
  }
  find->handle = reinterpret_cast<std::intptr_t>(search);
  fillFind(find, d);
  return true;
}

bool FILE_findNext(FileFind* find) {
  if (!find || find->handle == FILE_FIND_NONE) return false;
  port::FindData d;
  // At the end of the listing the search stays open and the last entry stays in the record;
  // FILE_findClose is still needed.
  if (!port::findNext(reinterpret_cast<port::DirectorySearch*>(find->handle), &d)) return false;
  fillFind(find, d);
  return true;
}

void FILE_findClose(FileFind* find) {
  if (!find || find->handle == FILE_FIND_NONE) return;
  port::findClose(reinterpret_cast<port::DirectorySearch*>(find->handle));
  // Resetting the handle makes a second close do nothing.
  find->handle = FILE_FIND_NONE;
}
