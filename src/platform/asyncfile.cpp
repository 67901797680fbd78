/*
 * Runs file loads and reads as chains of queued file-system ops, where the completion step of one
 * op collects its result and queues the next until finish ends the request. Requests come from a
 * pool that ASYNCFILE_init must set up first, and callers know them by handle. g_lock guards the
 * free list and the marks that callers and steps share, while pendingOp tells both sides whether a
 * chain is still running. User callbacks are called with the lock released, so they may call back
 * into this interface.
 */
#include "platform/asyncfile.h"

#include <atomic>
#include <new>

#include "platform/file.h"
#include "platform/filesys.h"
#include "platform/fileio.h"
#include "platform/lock.h"
#include "platform/print.h"
#include "platform/thread.h"
#include "platform/timer.h"

namespace {

constexpr int kFirstPriority = 100;
constexpr int kNextPriority = 99;

// Load allocates its own block, LoadAt opens and closes the file but fills the caller's buffer,
// and Read uses a file that is already open and leaves it open.
enum class Kind : std::uint8_t { Load, LoadAt, Read };

struct AsyncRequest {
  AsyncRequest* next;
  std::int32_t handle;
  // Bytes read so far. writePointer moves on by the same amounts, so writePointer - done is the
  // start of the data.
  std::int32_t done;
  // Set once ASYNCFILE_release has claimed the request; from then on that call frees the entry,
  // and finish and ASYNCFILE_cancel leave it alone.
  std::int32_t released;
  std::int32_t cancelled;
  void* buffer;  // whole-file loads: the sizing mark, then the block
  AsyncFileCallback callback;
  // Zero means that no op is in flight. It stays non-zero from one op to the next, because a step
  // overwrites the old id with the new one and only finish stores zero.
  std::atomic<FileOpId> pendingOp;
  std::int32_t file;
  std::int32_t position;
  std::int32_t remaining;  // whole-file loads: the allocation flags until the size is known
  std::uint8_t* writePointer;
  Kind kind;
  bool inUse;
};

// What a whole-file load's buffer holds until its size is known.
void* const kSizing = reinterpret_cast<void*>(std::uintptr_t{1});

AsyncRequest* g_pool = nullptr;
int g_count = 0;
AsyncRequest* g_freeHead = nullptr;
AsyncRequest* g_freeTail = nullptr;
std::int32_t g_sequence = 0;
LockRecord g_lock;

// The kSizing mark is not null but is no block either, so it must not reach FILEIO_release.
bool ownsBlock(const AsyncRequest* r) { return r->kind == Kind::Load && r->buffer && r->buffer != kSizing; }

// The request of a live handle, or null; call with the lock held.
AsyncRequest* find(std::int32_t handle) {
  // Free entries keep only their slot number, 0 to 255, as handle, so values below 256 never name
  // a live request.
  if (!g_pool || handle < 256) return nullptr;
  int slot = handle & 0xFF;
  if (slot >= g_count) return nullptr;
  AsyncRequest* r = &g_pool[slot];
  return r->inUse && r->handle == handle ? r : nullptr;
}

// Back to the end of the free list; call with the lock held.
void freeRequest(AsyncRequest* r) {
  // Only a cancelled whole-file load still owns its block here; a normal release has already
  // handed it to the caller.
  if (r->cancelled && ownsBlock(r)) FILEIO_release(r->buffer);
  r->buffer = nullptr;
  // Stripping the sequence makes old copies of the handle fail in find.
  r->handle &= 0xFF;
  r->pendingOp.store(0, std::memory_order_relaxed);
  r->inUse = false;
  r->next = nullptr;
  if (g_freeTail)
    g_freeTail->next = r;
  else
    g_freeHead = r;
  // Entries are freed to the tail and taken from the head, so a slot rests as long as possible
  // before it is used again.
  g_freeTail = r;
}

AsyncRequest* takeRequest(Kind kind) {
  LockGuard hold(&g_lock);
  AsyncRequest* r = g_freeHead;
  if (!r) return nullptr;
  g_freeHead = r->next;
  if (!g_freeHead) g_freeTail = nullptr;
  g_sequence = static_cast<std::int32_t>(static_cast<std::uint32_t>(g_sequence) + 256u);
  if (g_sequence == 0) g_sequence = 256;
  const int slot = static_cast<int>(r - g_pool);
  r->next = nullptr;
  // The slot fills the low eight bits, which the sequence leaves clear. After ASYNCFILE_init the
  // first request gets 256 | 0 = 256 and the second 512 | 1 = 513; find gets slot 1 back from 513
  // & 0xFF.
  r->handle = g_sequence | slot;
  r->done = 0;
  r->released = 0;
  r->cancelled = 0;
  r->buffer = nullptr;
  r->callback = nullptr;
  r->pendingOp.store(0, std::memory_order_relaxed);
  r->file = 0;
  r->position = 0;
  r->remaining = 0;
  r->writePointer = nullptr;
  r->kind = kind;
  r->inUse = true;
  return r;
}

// Ends a chain. A cancelled request that nobody is releasing goes back to the pool without its
// callback; otherwise the entry stays until it is released or cancelled.
void finish(AsyncRequest* r) {
  AsyncFileCallback callback;
  std::int32_t handle;
  {
    // Clearing pendingOp and reading the callback under one lock pairs with ASYNCFILE_setcallback:
    // a callback installed earlier is called here, one installed later finds the op gone and is
    // called there. The handle is copied too, since a waiting release may free the entry as soon
    // as the lock is dropped.
    LockGuard hold(&g_lock);
    r->pendingOp.store(0, std::memory_order_release);
    callback = r->callback;
    handle = r->handle;
    if (r->cancelled && !r->released) {
      freeRequest(r);
      return;
    }
  }
  if (callback) callback(handle);
}

void onOpened(FileOpId id, int status, void* user);
void onSized(FileOpId id, int status, void* user);
void onRead(FileOpId id, int status, void* user);
void onClosed(FileOpId id, int status, void* user);

// Queues the next op of the chain and installs its step; fatal with message
// when it cannot be queued.
void chain(AsyncRequest* r, FileOpId id, FileOpCallback step, const char* message) {
  if (!id) PRINT_error("%s", message);
  // The id must be stored before the step is installed. The step may run at once and store the
  // next id, or zero at the end, and a late store here would overwrite that and make the request
  // look busy for good.
  r->pendingOp.store(id, std::memory_order_release);
  FILESYS_callbackop(id, step);
}

bool isCancelled(AsyncRequest* r) {
  LockGuard hold(&g_lock);
  return r->cancelled != 0;
}

// Queues the next piece of at most FILE_CHUNK bytes. With 8 KB chunks, 20000 bytes are read as
// 8192, 8192 and 3616. A negative size becomes a read of zero bytes, which ends the chain as a
// short read.
void readChunk(AsyncRequest* r, const char* message) {
  std::int32_t chunk = r->remaining < FILE_CHUNK ? r->remaining : FILE_CHUNK;
  if (chunk < 0) chunk = 0;
  chain(r, FILE_queueread(r->file, r->position, r->writePointer, chunk, kNextPriority, r), onRead, message);
}

void onOpened(FileOpId id, int, void* user) {
  auto* r = static_cast<AsyncRequest*>(user);
  r->file = FILESYS_completeop(id);
  if (!r->file) {
    // The open failed, so there is no file to close; the request finishes with done at 0.
    finish(r);
    return;
  }
  // A cancelled request still has to close the file it has just opened, so it goes on to onClosed
  // rather than straight to finish.
  if (isCancelled(r)) {
    chain(r, FILE_queueclose(r->file, kNextPriority, r), onClosed, "ASYNCFILE_load - unable to initiate file close\n");
    return;
  }
  if (r->kind == Kind::Load)
    chain(r, FILE_queuesize(r->file, kNextPriority, r), onSized, "ASYNCFILE_load - unable to initiate file size get\n");
  else
    readChunk(r, "ASYNCFILE_loadat - unable to initiate file read\n");
}

void onSized(FileOpId id, int, void* user) {
  auto* r = static_cast<AsyncRequest*>(user);
  const std::int32_t size = FILESYS_completeop(id);
  void* block = nullptr;
  if (!isCancelled(r)) {
    // Until this step remaining holds the allocation flags that startOpen put there; they are read
    // before the size replaces them below.
    const auto flags = static_cast<std::uint32_t>(r->remaining);
    block = FILEIO_allocate("ASYNCFILEBUF", size, flags);
  }
  {
    // If a cancel arrives after the check above, the block is stored all the same; the read step
    // then sees the mark, closes the file, and freeRequest releases the block.
    LockGuard hold(&g_lock);
    r->buffer = block;
    r->writePointer = static_cast<std::uint8_t*>(block);
    r->remaining = size;
  }
  // Cancelled, or no room for the data: the request ends with nothing read.
  if (!block) {
    chain(r, FILE_queueclose(r->file, kNextPriority, r), onClosed, "ASYNCFILE_load - unable to initiate file close\n");
    return;
  }
  readChunk(r, "ASYNCFILE_load - unable to initiate file read\n");
}

void onRead(FileOpId id, int, void* user) {
  auto* r = static_cast<AsyncRequest*>(user);
  const std::int32_t count = FILESYS_completeop(id);
  bool cancelled;
  {
    LockGuard hold(&g_lock);
    r->done += count;
    r->writePointer += count;
    cancelled = r->cancelled != 0;
  }
  // A short read marks the end of the data. A size that is an exact multiple of FILE_CHUNK
  // therefore takes one more read of zero bytes: 16384 is read as 8192, 8192 and 0.
  if (count < FILE_CHUNK || cancelled) {
    // The file of a Read belongs to the caller, so there is no close op.
    if (r->kind == Kind::Read)
      finish(r);
    else
      chain(r, FILE_queueclose(r->file, kNextPriority, r), onClosed,
            "ASYNCFILE_load[at] - unable to initiate file close\n");
    return;
  }
  // Once the chain has started only its steps use remaining and position, one step at a time, so
  // they need no lock.
  r->remaining -= count;
  r->position += count;
  readChunk(r, r->kind == Kind::Read ? "ASYNCFILE_read - unable to initiate file read\n"
                                     : "ASYNCFILE_load[at] - unable to initiate file read\n");
}

void onClosed(FileOpId id, int, void* user) {
  FILESYS_completeop(id);
  finish(static_cast<AsyncRequest*>(user));
}

// Waits, running the periodic tasks on the main thread, until the request has
// no op in flight.
void waitIdle(AsyncRequest* r) {
  // Each wait covers one op only, so pendingOp is read again until finish has stored zero. The
  // lock must not be held here, because the steps take it.
  while (FileOpId id = r->pendingOp.load(std::memory_order_acquire)) {
    // An op already completed by its step gives -3 at once; the next one
    // shows up in pendingOp shortly.
    if (FILESYS_waitop(id) == FILESYS_UNKNOWN) THREAD_sleep(0);
  }
}

std::int32_t startOpen(Kind kind, const char* path, const char* noRequest, const char* noOpen, std::uint32_t flags,
                       void* buffer, std::int32_t size) {
  AsyncRequest* r = takeRequest(kind);
  if (!r) PRINT_error("%s", noRequest);
  if (kind == Kind::Load) {
    r->buffer = kSizing;
    r->remaining = static_cast<std::int32_t>(flags);
  } else {
    r->writePointer = static_cast<std::uint8_t*>(buffer);
    r->remaining = size;
  }
  const std::int32_t handle = r->handle;
  FileOpId id = FILE_queueopen(path, FILEIO_READONLY, kFirstPriority, r);
  if (!id) PRINT_error("%s", noOpen);
  chain(r, id, onOpened, noOpen);
  return handle;
}

}  // namespace

void ASYNCFILE_init(int count, std::uint32_t allocFlags) {
  if (g_pool) PRINT_error("ASYNCFILE_init - already initialized\n");
  // A slot has to fit in the low eight bits of a handle.
  if (count > ASYNCFILE_MAX_REQUESTS) PRINT_error("ASYNCFILE_init - too many async requests specified (max 256)\n");
  if (count <= 0) return;
  auto* pool = static_cast<AsyncRequest*>(
      FILEIO_allocate("ASYNCFILE", static_cast<std::int32_t>(sizeof(AsyncRequest)) * count, allocFlags));
  if (!pool) return;
  LOCK_init(&g_lock);
  g_pool = pool;
  g_count = count;
  g_freeHead = g_freeTail = nullptr;
  g_sequence = 0;
  for (int i = 0; i < count; ++i) {
    // The block is raw memory, and the atomic member has to be constructed before freeRequest
    // stores to it.
    AsyncRequest* r = new (&pool[i]) AsyncRequest();
    r->handle = i;
    r->inUse = true;  // freeRequest marks it free
    freeRequest(r);
  }
}

void ASYNCFILE_shutdown() {
  if (!g_pool) return;
  for (int i = 0; i < g_count; ++i) {
    bool live;
    std::int32_t handle;
    {
      LockGuard hold(&g_lock);
      live = g_pool[i].inUse;
      handle = g_pool[i].handle;
    }
    // This also frees requests that finished but were never released, along with their blocks. The
    // cancel goes by handle and runs outside the lock it takes itself, so an entry freed in the
    // meantime is just not found.
    if (live) ASYNCFILE_cancel(handle);
  }
  const bool mainThread = THREAD_isCurrent(nullptr);
  for (;;) {
    bool busy = false;
    for (int i = 0; i < g_count; ++i) busy = busy || g_pool[i].pendingOp.load(std::memory_order_acquire) != 0;
    if (!busy) break;
    if (mainThread) SYNCTASK_run(0);
    THREAD_sleep(0);
  }
  for (int i = 0; i < g_count; ++i) g_pool[i].~AsyncRequest();
  FILEIO_release(g_pool);
  g_pool = nullptr;
  g_count = 0;
  g_freeHead = g_freeTail = nullptr;
  LOCK_destroy(&g_lock);
}

std::int32_t ASYNCFILE_load(const char* path, std::uint32_t allocFlags) {
  return startOpen(Kind::Load, path, "ASYNCFILE_load - out of async request blocks\n",
                   "ASYNCFILE_load - unable to initiate file open\n", allocFlags, nullptr, 0);
}

std::int32_t ASYNCFILE_loadat(const char* path, void* buffer, std::int32_t size) {
  return startOpen(Kind::LoadAt, path, "ASYNCFILE_loadat - out of async request blocks\n",
                   "ASYNCFILE_loadat - unable to initiate file open\n", 0, buffer, size);
}

// Starts the chain at the read step, as the file is open already. The buffer must stay valid until
// the request has finished.
std::int32_t ASYNCFILE_read(std::int32_t file, std::int32_t position, void* buffer, std::int32_t size) {
  AsyncRequest* r = takeRequest(Kind::Read);
  if (!r) PRINT_error("ASYNCFILE_read - out of async request blocks\n");
  r->file = file;
  r->position = position;
  r->writePointer = static_cast<std::uint8_t*>(buffer);
  r->remaining = size;
  const std::int32_t handle = r->handle;
  std::int32_t chunk = size < FILE_CHUNK ? size : FILE_CHUNK;
  if (chunk < 0) chunk = 0;
  FileOpId id = FILE_queueread(file, position, buffer, chunk, kFirstPriority, r);
  chain(r, id, onRead, "ASYNCFILE_read - unable to initiate file read\n");
  return handle;
}

void ASYNCFILE_setcallback(std::int32_t handle, AsyncFileCallback callback) {
  // The outcome is noted under the lock and acted on after it is dropped, so neither PRINT_error
  // nor the callback runs with the lock held.
  enum { Installed, Unknown, Twice } outcome = Unknown;
  bool finished = false;
  if (g_pool) {
    LockGuard hold(&g_lock);
    if (AsyncRequest* r = find(handle)) {
      outcome = r->callback ? Twice : Installed;
      if (outcome == Installed) {
        r->callback = callback;
        finished = r->pendingOp.load(std::memory_order_acquire) == 0;
      }
    }
  }
  if (outcome == Unknown) PRINT_error("ASYNCFILE_setcallback - unknown request handle\n");
  if (outcome == Twice) PRINT_error("ASYNCFILE_setcallback - callback already installed\n");
  if (finished && callback) callback(handle);
}

int ASYNCFILE_status(std::int32_t handle) {
  if (!g_pool) return -1;
  LockGuard hold(&g_lock);
  AsyncRequest* r = find(handle);
  if (!r) return -1;
  // Finished does not mean successful: a file that could not be opened also gives 1, and only the
  // size of 0 from ASYNCFILE_release shows it.
  return r->pendingOp.load(std::memory_order_acquire) ? 0 : 1;
}

int ASYNCFILE_release(std::int32_t handle, void** data, std::int32_t* size) {
  if (data) *data = nullptr;
  if (size) *size = 0;
  if (!g_pool) return -1;
  AsyncRequest* r;
  bool twice = false;
  {
    LockGuard hold(&g_lock);
    r = find(handle);
    if (!r) return -1;
    twice = r->released != 0;
    // Marking the request before the wait keeps the entry valid, since neither finish nor a cancel
    // on another thread frees a released request.
    r->released = 1;
  }
  if (twice) PRINT_error("ASYNCFILE_release - release called more than once for this request\n");
  waitIdle(r);
  LockGuard hold(&g_lock);
  // A cancel may have come in during the wait; freeRequest then releases any block and the caller
  // gets nothing.
  if (r->cancelled) {
    freeRequest(r);
    return -1;
  }
  if (data) *data = r->writePointer ? r->writePointer - r->done : nullptr;
  if (size) *size = r->done;
  r->buffer = nullptr;  // the block is the caller's now
  freeRequest(r);
  return 1;
}

int ASYNCFILE_cancel(std::int32_t handle) {
  if (!g_pool) return -1;
  FileOpId op;
  {
    LockGuard hold(&g_lock);
    AsyncRequest* r = find(handle);
    if (!r || r->cancelled) return -1;
    r->cancelled = 1;
    op = r->pendingOp.load(std::memory_order_acquire);
    // No op is left to end the request, so it is freed here, unless a release is under way and
    // will do so.
    if (!op) {
      if (!r->released) freeRequest(r);
      return 1;
    }
  }
  // The chain sees the mark and ends the request (the op's step may run on
  // this thread right away).
  FILESYS_cancelop(op);
  return 1;
}
