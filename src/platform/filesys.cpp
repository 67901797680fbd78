/*
 * Runs file operations on one worker thread per device while other threads queue, await, cancel
 * and collect them. An op leaves the free pool in FILE_allocateop, waits in its device's pending
 * queue by priority, is current while the worker performs it, then stays in the completed queue
 * until FILESYS_completeop takes its result and returns it to the pool. The device lock guards
 * these moves and a counter wakes the waiters. Opened archives join a shared list that later
 * read-only opens search for members. FILESYS_init must succeed before ops are allocated.
 */
#include "platform/filesys.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/big.h"
#include "platform/exit.h"
#include "platform/fileio.h"
#include "platform/lock.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "platform/queue.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "port/fileio.h"

namespace {

// Sequence numbers have 24 bits. They sit above the 5 device bits in an op id and below the
// priority in a pending key.
constexpr std::uint32_t kSequenceMask = 0xFFFFFF;
// Priorities are cut to 8 bits when stored, so no pending op can exceed this limit.
constexpr int kNoLimit = 255;
// Mapping the whole archive gives its members an address, so they can be opened as memory files.
constexpr std::uint32_t kArchiveOpenFlags = FILEIO_READONLY | FILEIO_MAPPED;

// Counts finished ops so that a waiter that looked at its op before a count
// cannot miss the op finishing after it: it waits for the count to move on.
struct DoneSignal {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t count = 0;

  std::uint64_t snapshot() {
    std::lock_guard<std::mutex> hold(mutex);
    return count;
  }
  void signal() {
    {
      // The count moves under the mutex, so a waiter cannot miss the change between testing the
      // count and going to sleep.
      std::lock_guard<std::mutex> hold(mutex);
      ++count;
    }
    changed.notify_all();
  }
  // Waits until the count differs from seen; ms < 0 without limit.
  void waitPast(std::uint64_t seen, int ms) {
    std::unique_lock<std::mutex> hold(mutex);
    if (ms < 0)
      changed.wait(hold, [&] { return count != seen; });
    else
      changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return count != seen; });
  }
};

// One worker's state. startDevice prepares it when the device is first needed, and it lasts until
// shutdown.
struct FileDevice {
  std::atomic<bool> running{false};
  ThreadRecord thread{};
  FileOp* current = nullptr;  // guarded by the device lock
  LockedQueue pending;        // its lock is the device lock
  LockedQueue completed;      // shares the pending queue's lock
  EventRecord wake{};
  // Held for the whole of a FILESYS_atomic call, so one thread at a time decides servedLimit.
  LockRecord priorityLock{};
  DoneSignal done;
  // Guarded by the device lock. It skips 0, so even device 0 never produces the id 0, which stands
  // for no op.
  std::uint32_t nextSequence = 1;
  // The largest priority number the worker may take; pending ops above it stay queued until the
  // limit is raised again.
  std::atomic<int> servedLimit{kNoLimit};
  // Says that the queues, event and lock exist, which is a separate matter from the thread
  // running.
  bool setUp = false;
};

FileDevice* g_devices = nullptr;
FileOp* g_ops = nullptr;
int g_opCount = 0;
void* g_block = nullptr;
LockedQueue g_free;
LockedQueue g_archives;
LockRecord g_idLock;
// Counts down from -1, so archive ids are negative and 0 can mean failure.
std::int32_t g_nextArchiveId = -1;
std::atomic<bool> g_quit{false};
std::atomic<bool> g_initialised{false};

// The device whose thread this is (-1 on other threads).
thread_local int t_device = -1;

// Rounds up to the strictest fundamental alignment, a power of two. Where that is 16, 17 becomes
// 32 and 32 stays 32.
std::size_t roundUp(std::size_t n) {
  constexpr std::size_t a = alignof(std::max_align_t);
  return (n + a - 1) & ~(a - 1);
}

// The low five bits of an id are the device and the rest is the sequence: id 96 is sequence 3 on
// device 0.
int deviceOf(FileOpId id) { return static_cast<int>(static_cast<std::uint32_t>(id) & 31u); }

// The priority sits above the 24 sequence bits, so ops sort by priority and then by allocation
// order. Priority 100 with sequence 3 gives 0x64000003, which is below every key of priority 101.
QueueKey pendingKey(void* node, void*) {
  auto* op = static_cast<FileOp*>(node);
  auto sequence = (static_cast<std::uint32_t>(op->id.load(std::memory_order_relaxed)) >> 5) & kSequenceMask;
  return static_cast<QueueKey>(op->priority) << 24 | sequence;
}

int matchId(void* node, void* user) {
  return static_cast<FileOp*>(node)->id.load(std::memory_order_relaxed) == *static_cast<FileOpId*>(user);
}

enum class Where { None, Current, Pending, Completed };

// Where the op is; call with the device lock held.
Where locate(FileDevice* d, FileOpId id, FileOp** out) {
  *out = nullptr;
  if (id == 0) return Where::None;
  if (d->current && d->current->id.load(std::memory_order_relaxed) == id) {
    *out = d->current;
    return Where::Current;
  }
  if ((*out = static_cast<FileOp*>(QUEUE_find(&d->pending, matchId, &id)))) return Where::Pending;
  if ((*out = static_cast<FileOp*>(QUEUE_find(&d->completed, matchId, &id)))) return Where::Completed;
  return Where::None;
}

// The running device of an id, or null.
FileDevice* runningDevice(FileOpId id) {
  if (!g_devices || id == 0) return nullptr;
  FileDevice* d = &g_devices[deviceOf(id)];
  return d->running.load(std::memory_order_acquire) ? d : nullptr;
}

// The status a finished op reports.
int reportedStatus(const FileOp* op) {
  // The cancel flag outranks the stored status, so an op cancelled while it was running reports
  // cancelled even if its work succeeded.
  return (op->flags.load(std::memory_order_relaxed) & FILEOP_CANCELLED) ? FILESYS_CANCELLED
                                                                          : op->status.load(std::memory_order_relaxed);
}

// ---- archive look-up ----

// Looks a member up in the open archives and opens it as a memory file.
// archive is the archive part of an "archive|member" path, or null to look in
// every open archive.
bool openMember(const char* archive, std::size_t archiveLength, const char* member, std::int32_t* handle) {
  *handle = 0;
  // The list stays locked from the search to the opening of the member, so the walk along the next
  // pointers sees a stable list.
  QUEUE_lock(&g_archives);
  bool found = false;
  for (auto* a = static_cast<FileArchive*>(QUEUE_find(&g_archives, nullptr, nullptr)); a; a = a->next) {
    // The archive part ends at the bar and not at a zero byte, so the lengths are compared before
    // the bytes. For "a/b.big|c.txt" the length is 7.
    if (archive && (std::strlen(a->path) != archiveLength || std::memcmp(a->path, archive, archiveLength) != 0))
      continue;
    std::int32_t mapped = 0;
    if (!a->address || !FILEIO_info(a->handle, nullptr, &mapped) || mapped <= 0) {
      // A named archive that cannot serve the member ends the search; without a name the next
      // archive gets its turn.
      if (archive) break;
      continue;
    }
    std::uint32_t offset = 0, size = 0;
    // The check that follows tests the offset first, so its subtraction cannot wrap. With 1,000
    // mapped bytes, offset 900 and size 200, the size exceeds the 100 bytes left and the member is
    // refused.
    const char* entry = BIG_findEntry(a->address, static_cast<std::size_t>(mapped), member, 0, &offset, &size);
    // The member must lie inside the mapping, whatever the directory says.
    if (!entry || offset > static_cast<std::uint32_t>(mapped) || size > static_cast<std::uint32_t>(mapped) - offset) {
      if (archive) break;
      continue;
    }
    found = FILEIO_openmemory(static_cast<std::uint8_t*>(a->address) + offset, static_cast<std::int32_t>(size),
                              a->device, handle) != 0;
    break;
  }
  QUEUE_unlock(&g_archives);
  // A code already set, such as EMFILE from a full table, says more than ENOENT and is kept.
  if (!found && FILEIO_lasterror() == 0) FILEIO_seterror(ENOENT);
  return found;
}

// Opens a path through the back-end; read-only opens of archive members, and
// of paths that are not on disk, are looked up in the open archives. On
// failure *handle is 0 (a file opened but not mapped is closed again).
bool openWithArchives(const char* path, std::uint32_t flags, std::int32_t* handle) {
  *handle = 0;
  FILEIO_seterror(0);
  // The last bar splits the path, so the member name itself cannot contain one. Members can be
  // opened for reading only.
  if (const char* bar = std::strrchr(path, '|')) {
    if (!(flags & FILEIO_READONLY)) {
      FILEIO_seterror(EACCES);
      return false;
    }
    // "|member" (no archive part) is looked up in every open archive.
    return openMember(bar == path ? nullptr : path, static_cast<std::size_t>(bar - path), bar + 1, handle);
  }
  // The disk is tried first, so a loose file wins over an archive member with the same name.
  if (FILEIO_open(path, flags, handle)) return true;
  if (*handle) {
    // Open but the mapping failed: nothing would ever close this handle.
    int error = FILEIO_lasterror();
    FILEIO_close(*handle);
    *handle = 0;
    // The close may change the error code, so the mapping's own error is put back for the caller.
    FILEIO_seterror(error);
    return false;
  }
  if (!(flags & FILEIO_READONLY)) return false;
  int diskError = FILEIO_lasterror();
  FILEIO_seterror(0);
  if (openMember(nullptr, 0, path, handle)) return true;
  // When the archives do not have the path either, the caller gets the disk's error and not the
  // look-up's.
  FILEIO_seterror(diskError);
  return false;
}

// ---- the device thread ----

void finish(FileOp* op, bool ok) {
  // The error is read from the thread's last code, so a failing op must reach this before another
  // back-end call overwrites it.
  op->status.store(static_cast<std::int8_t>(ok ? FILESYS_DONE : FILESYS_FAILED), std::memory_order_relaxed);
  op->error = ok ? 0 : FILEIO_lasterror();
}

// Runs on the device thread without the device lock. Results go back into the op's own fields: a
// handle for an open, position for size and existence, length for transfers. FILESYS_completeop
// later reads the field that fits the type.
void perform(FileOp* op) {
  switch (op->type) {
    case FILEOP_OPEN: {
      std::int32_t h = 0;
      bool ok = openWithArchives(static_cast<const char*>(op->buffer), static_cast<std::uint32_t>(op->position), &h);
      op->handle = h;
      finish(op, ok);
      break;
    }
    case FILEOP_CLOSE:
      // Nothing is closed yet: the handle stays open until FILESYS_completeop collects this op.
      finish(op, true);
      break;
    case FILEOP_READ:
    case FILEOP_WRITE: {
      // Each transfer carries its own position, so ops on one handle do not depend on where the
      // previous one ended. The seek stops at the file's size.
      FILEIO_seek(op->handle, op->position);
      // A transfer of 0 bytes can be an error or simply the end of the file. With the code cleared
      // beforehand, a nonzero code afterwards marks the failure.
      FILEIO_seterror(0);
      op->length = op->type == FILEOP_READ ? FILEIO_read(op->handle, op->buffer, op->length)
                                           : FILEIO_write(op->handle, op->buffer, op->length);
      finish(op, FILEIO_lasterror() == 0);
      break;
    }
    case FILEOP_SIZE: {
      std::int32_t size = 0;
      bool ok = FILEIO_info(op->handle, nullptr, &size) != 0;
      op->position = ok ? size : 0;
      finish(op, ok);
      break;
    }
    case FILEOP_CUTSEEK:
      // For this type length holds the position to go to afterwards; the cut itself falls at the
      // file's current offset.
      finish(op, FILEIO_cutseek(op->handle, op->length) != 0);
      break;
    case FILEOP_EXISTS: {
      std::int32_t h = 0;
      openWithArchives(static_cast<const char*>(op->buffer), FILEIO_READONLY, &h);
      if (h) FILEIO_close(h);
      op->position = h ? 1 : 0;
      // The op succeeds even when the path is missing; the answer is the 0 or 1 in position.
      finish(op, true);
      break;
    }
    case FILEOP_DELETE:
      FILEIO_seterror(0);
      finish(op, FILEIO_delete(static_cast<const char*>(op->buffer)));
      break;
    case FILEOP_MARKER:
      finish(op, true);
      break;
    case FILEOP_OPENARCHIVE: {
      auto* a = static_cast<FileArchive*>(op->buffer);
      std::int32_t h = 0;
      bool ok = openWithArchives(a->path, kArchiveOpenFlags, &h);
      a->handle = h;
      // An archive found inside another open archive has a base too, a window in the outer
      // mapping, so the outer archive must stay open as long as the inner one.
      a->address = h ? FILEIO_base(h) : nullptr;
      if (ok && !a->address) FILEIO_seterror(EINVAL);
      finish(op, ok && a->address);
      break;
    }
    case FILEOP_CLOSEARCHIVE: {
      // A second close of the same archive finds it gone and fails.
      bool removed = QUEUE_remove(&g_archives, op->buffer) != 0;
      if (!removed) FILEIO_seterror(ENOENT);
      finish(op, removed);
      break;
    }
    default:
      PRINT_error("FILE_devicethread - UNKNOWN TYPE OF OPERATION %d.", op->type);
  }
}

// Each round takes the front op under the lock, performs it with the lock free so that others can
// queue, query and cancel, then moves it to the completed queue and signals.
void deviceThread(void* arg) {
  auto* d = static_cast<FileDevice*>(arg);
  t_device = static_cast<int>(d - g_devices);
  d->running.store(true, std::memory_order_release);
  d->done.signal();
  while (!g_quit.load(std::memory_order_acquire)) {
    QUEUE_lock(&d->pending);
    auto* op = static_cast<FileOp*>(QUEUE_popFront(&d->pending));
    // The queue is in key order, so if the front op is above the limit, those behind it are too.
    // It goes back and the thread sleeps.
    if (op && op->priority > d->servedLimit.load(std::memory_order_relaxed)) {
      QUEUE_insertOrdered(&d->pending, op);
      op = nullptr;
    }
    d->current = op;
    QUEUE_unlock(&d->pending);
    if (!op) {
      // Queueing, reprioritising and leaving an atomic section set this event after their change,
      // so the loop then looks at the queue again.
      EVENT_wait(&d->wake);
      continue;
    }

    // A cancel can arrive after the op became current but before this test. The op is then skipped
    // with its status still pending, which FILESYS_completeop reads as never run.
    if (!(op->flags.load(std::memory_order_relaxed) & FILEOP_CANCELLED)) perform(op);

    QUEUE_lock(&d->pending);
    QUEUE_pushFront(&d->completed, op);
    d->current = nullptr;
    // Taken under the lock: a callback installed from now on finds the op
    // completed and is called by the installer instead.
    FileOpCallback callback = nullptr;
    if (op->flags.load(std::memory_order_relaxed) & FILEOP_HAS_CALLBACK) {
      callback = op->callback;
      op->flags.fetch_or(FILEOP_CALLBACK_RAN, std::memory_order_relaxed);
    }
    // Copied while the lock is held: once it is released, another thread may complete the op and
    // the pool may hand it out again.
    const FileOpId id = op->id.load(std::memory_order_relaxed);
    const int status = reportedStatus(op);
    void* user = op->user;
    QUEUE_unlock(&d->pending);

    // The callback usually completes the op, so the op is not touched after it.
    if (callback) callback(id, status, user);
    d->done.signal();
  }
  d->running.store(false, std::memory_order_release);
}

void startDevice(int index) {
  FileDevice* d = &g_devices[index];
  // The pool's lock also serialises starting: a second thread that wants the same device waits
  // here and then finds it running.
  QUEUE_lock(&g_free);
  if (!d->running.load(std::memory_order_acquire)) {
    if (!d->setUp) {
      QUEUE_init(&d->pending, pendingKey, nullptr);
      // Sharing one lock lets an op move from pending to completed without a moment in which it is
      // in neither queue.
      QUEUE_initShared(&d->completed, nullptr, nullptr, &d->pending);
      EVENT_create(&d->wake);
      LOCK_init(&d->priorityLock);
      d->setUp = true;
    }
    d->current = nullptr;
    d->nextSequence = 1;
    d->servedLimit.store(kNoLimit, std::memory_order_relaxed);
    // Taken before the thread exists, so its first signal cannot slip by unseen.
    std::uint64_t seen = d->done.snapshot();
    if (!THREAD_createWithArg(&d->thread, deviceThread, d, nullptr, 0, THREAD_PRIORITY_ABOVE_NORMAL)) {
      QUEUE_unlock(&g_free);
      PRINT_error("FILE_startdevice - FAILED TO START THREAD FOR FILE SYSTEM DEVICE.");
    }
    // Returning earlier would break the callers, because runningDevice rejects ids of a device
    // that is not yet running. A wake-up for another reason just repeats the test.
    while (!d->running.load(std::memory_order_acquire)) {
      d->done.waitPast(seen, -1);
      seen = d->done.snapshot();
    }
  }
  QUEUE_unlock(&g_free);
}

// The op needs its own copy because the caller's string may be gone when the device thread reads
// it. A null path is treated as an empty one.
char* copyPath(const char* path) {
  if (!path) path = "";
  std::size_t n = std::strlen(path) + 1;
  if (n > static_cast<std::size_t>(INT32_MAX)) return nullptr;
  auto* copy = static_cast<char*>(FILEIO_allocate(path, static_cast<std::int32_t>(n), 0));
  if (copy) std::memcpy(copy, path, n);
  return copy;
}

// Gives an op that was never queued back to the pool.
void dropOp(FileOp* op) {
  op->id.store(0, std::memory_order_relaxed);
  QUEUE_pushBack(&g_free, op);
}

// Common path for ops that name a file. FILEOP_OWNS_PATH makes FILESYS_completeop release the
// copy; if copying fails, the op returns to the pool and the id is 0.
FileOpId queuePathOp(std::int32_t type, const char* path, int priority, void* user, std::int32_t position) {
  FileOp* op = FILE_allocateop(type, priority, user, FILE_devicepath(path ? path : ""));
  char* copy = copyPath(path);
  if (!copy) {
    dropOp(op);
    return 0;
  }
  op->buffer = copy;
  op->flags.fetch_or(FILEOP_OWNS_PATH, std::memory_order_relaxed);
  op->position = position;
  return FILE_queueop(op);
}

// Sends the op to the device that serves the handle, so one thread performs the ops on a file. A
// bad handle maps to device 0.
FileOp* handleOp(std::int32_t type, std::int32_t handle, int priority, void* user) {
  FileOp* op = FILE_allocateop(type, priority, user, FILEIO_drive(handle));
  op->handle = handle;
  return op;
}

// Closing the handle ends the mapping, so memory files opened on the archive's members must be
// closed before this. The handle is 0 when the open failed.
void releaseArchive(FileArchive* a) {
  if (a->handle) FILEIO_close(a->handle);
  FILEIO_release(a);
}

}  // namespace

// Adds up the three regions that FILESYS_init lays out in one block: devices, ops and the file
// table. Both functions must keep the same order and rounding, or the regions would overlap.
std::size_t FILESYS_blocksize(int fileCount, int opCount) {
  if (fileCount <= 0) fileCount = FILEIO_DEFAULT_FILES;
  if (opCount <= 0) opCount = FILESYS_DEFAULT_OPS;
  return roundUp(sizeof(FileDevice) * FILESYS_DEVICES) + roundUp(sizeof(FileOp) * static_cast<std::size_t>(opCount)) +
         FILEIO_tableBytes(fileCount);
}

bool FILESYS_initialised() { return g_initialised.load(std::memory_order_acquire); }

// On failure it returns quietly with the system uninitialised, so callers learn the outcome from
// FILESYS_initialised. Counts below 1 select the defaults, and a call on a running system does
// nothing.
void FILESYS_init(int fileCount, int opCount) {
  if (g_initialised.load(std::memory_order_acquire)) return;
  THREAD_initMain();
  if (fileCount <= 0) fileCount = FILEIO_DEFAULT_FILES;
  if (opCount <= 0) opCount = FILESYS_DEFAULT_OPS;

  FileSettings settings{};
  settings.size = sizeof settings;
  // The present settings are read first, so cache folders set earlier survive when the allocator
  // functions are replaced.
  FILEIO_getsettings(&settings);
  settings.allocate = MEM_alloc;
  settings.release = MEM_free;
  FILEIO_setsettings(&settings);

  const std::size_t bytes = FILESYS_blocksize(fileCount, opCount);
  if (bytes > static_cast<std::size_t>(INT32_MAX)) return;
  auto* block = static_cast<std::uint8_t*>(FILEIO_allocate("File System", static_cast<std::int32_t>(bytes), MEM_FROM_TOP));
  if (!block) return;
  std::memset(block, 0, bytes);
  g_block = block;
  g_devices = reinterpret_cast<FileDevice*>(block);
  // The zeroed bytes are not yet objects: the constructors create the atomics, the mutex and the
  // starting values.
  for (int i = 0; i < FILESYS_DEVICES; ++i) new (&g_devices[i]) FileDevice();
  std::uint8_t* at = block + roundUp(sizeof(FileDevice) * FILESYS_DEVICES);
  g_ops = reinterpret_cast<FileOp*>(at);
  g_opCount = opCount;
  QUEUE_init(&g_free, nullptr, nullptr);
  for (int i = 0; i < opCount; ++i) {
    new (&g_ops[i]) FileOp();
    QUEUE_pushBack(&g_free, &g_ops[i]);
  }
  at += roundUp(sizeof(FileOp) * static_cast<std::size_t>(opCount));
  QUEUE_init(&g_archives, nullptr, nullptr);
  LOCK_init(&g_idLock);
  g_nextArchiveId = -1;
  g_quit.store(false, std::memory_order_relaxed);
  FILEIO_init(at, fileCount);
  EXIT_addHandler(FILESYS_shutdown);
  // Published last, so a thread that sees true also sees the finished queues and tables.
  g_initialised.store(true, std::memory_order_release);
}

void FILESYS_shutdown() {
  // The exchange lets a single caller through, so the exit handler and a direct call cannot both
  // tear the system down.
  if (!g_initialised.exchange(false, std::memory_order_acq_rel)) return;
  while (auto* a = static_cast<FileArchive*>(QUEUE_popFront(&g_archives))) releaseArchive(a);

  g_quit.store(true, std::memory_order_release);
  for (int i = 0; i < FILESYS_DEVICES; ++i) {
    FileDevice* d = &g_devices[i];
    if (!d->setUp) continue;
    // A fatal error raised on a device thread ends the process from there:
    // that thread cannot wait for itself, and its records stay as they are.
    if (i == t_device) continue;
    // The worker may be asleep or busy with an op, so the event is set again and again until the
    // thread reports that it has left its loop.
    while (d->running.load(std::memory_order_acquire)) {
      EVENT_set(&d->wake);
      THREAD_sleep(0);
    }
    THREAD_closeHandle(&d->thread);
    EVENT_close(&d->wake);
    // The completed queue goes first because it borrows the lock that belongs to the pending
    // queue.
    QUEUE_destroy(&d->completed);
    QUEUE_destroy(&d->pending);
    LOCK_destroy(&d->priorityLock);
    d->setUp = false;
  }
  // The calling worker still stands on its device record and op, so the block that holds them must
  // not be released.
  if (t_device >= 0) return;
  FILEIO_closeall();
  QUEUE_destroy(&g_free);
  QUEUE_destroy(&g_archives);
  LOCK_destroy(&g_idLock);
  for (int i = 0; i < FILESYS_DEVICES; ++i) g_devices[i].~FileDevice();
  for (int i = 0; i < g_opCount; ++i) g_ops[i].~FileOp();
  void* block = g_block;
  g_block = nullptr;
  g_devices = nullptr;
  g_ops = nullptr;
  g_opCount = 0;
  FILEIO_release(block);
  g_quit.store(false, std::memory_order_relaxed);
}

// Takes an op from the pool, starts the device if needed, clears old state and assigns an id.
// Until FILE_queueop is called the op belongs to the caller, who must queue it or give it back.
FileOp* FILE_allocateop(std::int32_t type, int priority, void* user, int device) {
  if (device < 0 || device >= FILESYS_DEVICES)
    PRINT_error("FILE_queueop - ATTEMPT TO QUEUE FILEOP ON NON-EXISTANT DEVICE.");
  auto* op = g_initialised.load(std::memory_order_acquire) ? static_cast<FileOp*>(QUEUE_popFront(&g_free)) : nullptr;
  if (!op) PRINT_error("FILE_allocateop - NO FREE OPS LEFT TO ALLOCATE.");
  FileDevice* d = &g_devices[device];
  if (!d->running.load(std::memory_order_acquire)) startDevice(device);
  op->type = type;
  // Keeps the low 8 bits, so 300 would become 44; priorities belong in the range 0 to 255.
  op->priority = static_cast<std::uint8_t>(priority);
  op->user = user;
  op->flags.fetch_and(~(FILEOP_OWNS_PATH | FILEOP_CANCELLED | FILEOP_HAS_CALLBACK | FILEOP_CALLBACK_RAN),
                      std::memory_order_relaxed);
  op->status.store(FILESYS_PENDING, std::memory_order_relaxed);
  op->error = 0;
  op->handle = 0;
  op->callback = nullptr;
  op->position = 0;
  op->length = 0;
  op->buffer = nullptr;
  // The sequence is per device and changes under its lock, so two threads cannot draw the same id.
  // Device 2 with sequence 5 gives 2 + 160 = 162.
  QUEUE_lock(&d->pending);
  op->id.store(static_cast<FileOpId>(static_cast<std::uint32_t>(device) | d->nextSequence << 5),
               std::memory_order_relaxed);
  d->nextSequence = (d->nextSequence + 1) & kSequenceMask;
  if (d->nextSequence == 0) d->nextSequence = 1;
  QUEUE_unlock(&d->pending);
  return op;
}

FileOpId FILE_queueop(FileOp* op) {
  // Read before the insert: from then on the op may run, and a callback may complete it, so it is
  // not touched again.
  FileOpId id = op ? op->id.load(std::memory_order_relaxed) : 0;
  FileDevice* d = runningDevice(id);
  if (!d) PRINT_error("FILE_queueop - ATTEMPT TO QUEUE FILEOP ON NON-EXISTANT DEVICE.");
  QUEUE_insertOrdered(&d->pending, op);
  EVENT_set(&d->wake);
  return id;
}

FileOpId FILE_queueopen(const char* path, std::uint32_t openFlags, int priority, void* user) {
  // The open flags travel in the position field, where perform picks them up.
  return queuePathOp(FILEOP_OPEN, path, priority, user, static_cast<std::int32_t>(openFlags));
}

FileOpId FILE_queueclose(std::int32_t handle, int priority, void* user) {
  return FILE_queueop(handleOp(FILEOP_CLOSE, handle, priority, user));
}

// The buffer is not copied, so it must stay valid until the op has finished; the same holds for
// FILE_queuewrite.
FileOpId FILE_queueread(std::int32_t handle, std::int32_t position, void* buffer, std::int32_t length, int priority,
                        void* user) {
  FileOp* op = handleOp(FILEOP_READ, handle, priority, user);
  op->position = position;
  op->buffer = buffer;
  op->length = length;
  return FILE_queueop(op);
}

FileOpId FILE_queuewrite(std::int32_t handle, std::int32_t position, const void* buffer, std::int32_t length,
                         int priority, void* user) {
  FileOp* op = handleOp(FILEOP_WRITE, handle, priority, user);
  op->position = position;
  op->buffer = const_cast<void*>(buffer);
  op->length = length;
  return FILE_queueop(op);
}

FileOpId FILE_queuesize(std::int32_t handle, int priority, void* user) {
  return FILE_queueop(handleOp(FILEOP_SIZE, handle, priority, user));
}

FileOpId FILE_queueseek(std::int32_t handle, std::int32_t position, int priority, void* user) {
  FileOp* op = handleOp(FILEOP_CUTSEEK, handle, priority, user);
  op->length = position;
  return FILE_queueop(op);
}

FileOpId FILE_queueexists(const char* path, int priority, void* user) {
  return queuePathOp(FILEOP_EXISTS, path, priority, user, 0);
}

FileOpId FILE_queuedelete(const char* path, int priority, void* user) {
  return queuePathOp(FILEOP_DELETE, path, priority, user, 0);
}

// A marker does no work; its completion tells the caller that the device has got this far in its
// priority order.
FileOpId FILE_queuemarker(int device, int priority, void* user) {
  FileOp* op = FILE_allocateop(FILEOP_MARKER, priority, user, device);
  op->position = device;
  return FILE_queueop(op);
}

FileOpId FILE_queueopenarchive(const char* path, std::uint32_t allocFlags, int priority, void* user) {
  if (!path) path = "";
  const std::size_t n = std::strlen(path);
  if (n >= FILESYS_ARCHIVE_PATH) return 0;  // the record cannot hold it
  auto* a = static_cast<FileArchive*>(FILEIO_allocate("bigfile", sizeof(FileArchive), allocFlags));
  if (!a) return 0;
  std::memset(a, 0, sizeof *a);
  std::memcpy(a->path, path, n + 1);
  a->device = FILE_devicepath(path);
  FileOp* op = FILE_allocateop(FILEOP_OPENARCHIVE, priority, user, a->device);
  // The record is passed without FILEOP_OWNS_PATH because it outlives the op when the open
  // succeeds: FILESYS_completeop puts it on the archive list or releases it.
  op->buffer = a;
  return FILE_queueop(op);
}

// Archives are listed once their open op has been completed, so an id from elsewhere, or one
// already closed, gives 0.
FileOpId FILE_queueclosearchive(std::int32_t archiveId, int priority, void* user) {
  if (!g_initialised.load(std::memory_order_acquire)) return 0;
  QUEUE_lock(&g_archives);
  FileArchive* found = nullptr;
  for (auto* a = static_cast<FileArchive*>(QUEUE_find(&g_archives, nullptr, nullptr)); a; a = a->next)
    if (a->id == archiveId) {
      found = a;
      break;
    }
  QUEUE_unlock(&g_archives);
  if (!found) return 0;
  FileOp* op = FILE_allocateop(FILEOP_CLOSEARCHIVE, priority, user, found->device);
  op->buffer = found;
  return FILE_queueop(op);
}

int FILESYS_opstatus(FileOpId id) {
  FileDevice* d = runningDevice(id);
  if (!d) return FILESYS_UNKNOWN;
  QUEUE_lock(&d->pending);
  FileOp* op;
  Where where = locate(d, id, &op);
  // An op counts as pending until it is in the completed queue, even if its status has already
  // been written, because its callback decision is still to come.
  int status = where == Where::Completed ? reportedStatus(op)
               : where == Where::None    ? FILESYS_UNKNOWN
                                         : FILESYS_PENDING;
  QUEUE_unlock(&d->pending);
  return status;
}

int FILESYS_waitop(FileOpId id) {
  FileDevice* d = runningDevice(id);
  if (!d) return FILESYS_UNKNOWN;
  const bool mainThread = THREAD_isCurrent(nullptr);
  for (;;) {
    // The count is read before the op is looked up. If the op finishes in between, the count has
    // already moved and the wait returns at once.
    std::uint64_t seen = d->done.snapshot();
    QUEUE_lock(&d->pending);
    FileOp* op;
    Where where = locate(d, id, &op);
    QUEUE_unlock(&d->pending);
    if (where != Where::Current && where != Where::Pending) break;
    if (mainThread) {
      // The periodic tasks keep running while the main thread waits; the
      // round lasts 1 ms unless an op finishes sooner.
      SYNCTASK_run(0);
      d->done.waitPast(seen, 1);
    } else {
      d->done.waitPast(seen, -1);
    }
  }
  // Waiting does not collect the op; FILESYS_completeop still has to be called to free it. An op
  // collected meanwhile reads as unknown.
  return FILESYS_opstatus(id);
}

// Takes a finished op off the completed queue, turns its fields into a result and returns it to
// the pool. That can happen once per op, so callers wait first. Closing files and publishing
// archives take place here, on the calling thread.
std::int32_t FILESYS_completeop(FileOpId id) {
  FileDevice* d = runningDevice(id);
  FileOp* op = nullptr;
  if (d) {
    QUEUE_lock(&d->pending);
    if (locate(d, id, &op) == Where::Completed)
      QUEUE_remove(&d->completed, op);
    else
      op = nullptr;
    QUEUE_unlock(&d->pending);
  }
  if (!op) PRINT_error("FILESYS_completeop - OPERATION NOT FOUND IN COMPLETED LIST.");

  const bool cancelled = op->flags.load(std::memory_order_relaxed) & FILEOP_CANCELLED;
  const int status = op->status.load(std::memory_order_relaxed);
  // An op taken off the queue by a cancel never ran: it moved nothing.
  const bool ran = status != FILESYS_PENDING;
  std::int32_t result = 0;
  switch (op->type) {
    case FILEOP_OPEN:
      result = status == FILESYS_DONE ? op->handle : 0;
      // An open may succeed before its cancel is noticed. The caller gets 0 and could never close
      // the file, so it is closed here.
      if (cancelled && op->handle) {
        FILEIO_close(op->handle);
        result = 0;
      }
      break;
    case FILEOP_CLOSE:
      result = FILEIO_close(op->handle);
      break;
    case FILEOP_READ:
    case FILEOP_WRITE:
      // A stopped read reports the bytes it moved before the stop. If the op never ran, length
      // still holds the requested amount and must not be reported.
      result = ran ? op->length : 0;
      break;
    case FILEOP_SIZE:
    case FILEOP_EXISTS:
      result = ran ? op->position : 0;
      break;
    case FILEOP_CUTSEEK:
    case FILEOP_DELETE:
      result = status == FILESYS_DONE ? 1 : 0;
      break;
    case FILEOP_MARKER:
      result = 0;
      break;
    case FILEOP_OPENARCHIVE: {
      auto* a = static_cast<FileArchive*>(op->buffer);
      if (!cancelled && status == FILESYS_DONE) {
        {
          LockGuard hold(&g_idLock);
          a->id = g_nextArchiveId--;
        }
        // Members become findable from this point on, not from the moment the archive was mapped.
        QUEUE_pushBack(&g_archives, a);
        result = a->id;
      } else {
        releaseArchive(a);
      }
      break;
    }
    case FILEOP_CLOSEARCHIVE:
      // A failed close means that the record was no longer on the list, so releasing it here could
      // free it twice.
      if (status == FILESYS_DONE) releaseArchive(static_cast<FileArchive*>(op->buffer));
      result = status == FILESYS_DONE ? 1 : 0;
      break;
    default:
      break;
  }
  // Path copies belong to the op; transfer buffers belong to the caller and are left alone.
  if (op->flags.load(std::memory_order_relaxed) & FILEOP_OWNS_PATH) FILEIO_release(op->buffer);
  op->buffer = nullptr;
  // Cleared before the op rejoins the pool, so an old id cannot match it there.
  op->id.store(0, std::memory_order_relaxed);
  QUEUE_pushBack(&g_free, op);
  return result;
}

// Under the lock the op is either unfinished, and the callback is left for whoever finishes it, or
// already completed, and it is called here on the caller's thread. Either way it is not missed.
void FILESYS_callbackop(FileOpId id, FileOpCallback callback) {
  if (!callback) PRINT_error("FILESYS_callbackop - can not specify a NULL callback.");
  FileDevice* d = runningDevice(id);
  if (!d) PRINT_error("FILESYS_callbackop - UNKNOWN FILEOP.");
  QUEUE_lock(&d->pending);
  FileOp* op;
  Where where = locate(d, id, &op);
  if (where == Where::Current || where == Where::Pending) {
    op->callback = callback;
    op->flags.fetch_or(FILEOP_HAS_CALLBACK, std::memory_order_relaxed);
    QUEUE_unlock(&d->pending);
    return;
  }
  if (where == Where::None) {
    QUEUE_unlock(&d->pending);
    PRINT_error("FILESYS_callbackop - UNKNOWN FILEOP.");
  }
  op->flags.fetch_or(FILEOP_HAS_CALLBACK | FILEOP_CALLBACK_RAN, std::memory_order_relaxed);
  const int status = reportedStatus(op);
  void* user = op->user;
  // Unlocked before the call, because the callback may itself complete the op and needs the lock
  // for that.
  QUEUE_unlock(&d->pending);
  callback(id, status, user);
}

// A pending op moves straight to the completed queue without running; a current one is flagged and
// finishes on its own thread. Closes, cuts, deletes and archive closes are left to run, and ids
// that are unknown or finished are ignored.
void FILESYS_cancelop(FileOpId id) {
  FileDevice* d = runningDevice(id);
  if (!d) return;
  QUEUE_lock(&d->pending);
  FileOp* op;
  Where where = locate(d, id, &op);
  if ((where != Where::Current && where != Where::Pending) || op->type == FILEOP_CLOSE ||
      op->type == FILEOP_CUTSEEK || op->type == FILEOP_DELETE || op->type == FILEOP_CLOSEARCHIVE) {
    QUEUE_unlock(&d->pending);
    return;
  }
  if ((op->type == FILEOP_READ || op->type == FILEOP_WRITE) && where == Where::Current)
    FILEIO_stoptransfer(op->handle);
  op->flags.fetch_or(FILEOP_CANCELLED, std::memory_order_relaxed);
  if (where == Where::Current) {
    QUEUE_unlock(&d->pending);
    return;
  }
  QUEUE_remove(&d->pending, op);
  QUEUE_pushFront(&d->completed, op);
  FileOpCallback callback = nullptr;
  if (op->flags.load(std::memory_order_relaxed) & FILEOP_HAS_CALLBACK) {
    callback = op->callback;
    op->flags.fetch_or(FILEOP_CALLBACK_RAN, std::memory_order_relaxed);
  }
  void* user = op->user;
  QUEUE_unlock(&d->pending);
  // The device thread will never see this op, so the cancelling thread makes the callback and
  // wakes the waiters.
  if (callback) callback(id, FILESYS_CANCELLED, user);
  d->done.signal();
}

FileOpId FILESYS_reprioritise(FileOpId id, int priority) {
  FileDevice* d = runningDevice(id);
  if (!d) return 0;
  QUEUE_lock(&d->pending);
  FileOp* op;
  if (locate(d, id, &op) != Where::Pending) {
    QUEUE_unlock(&d->pending);
    return 0;
  }
  // The queue position follows from the priority, so the op is taken out before the change and
  // inserted again after it. Its sequence stays, so it keeps its age among ops of the new
  // priority.
  QUEUE_remove(&d->pending, op);
  op->priority = static_cast<std::uint8_t>(priority);
  QUEUE_insertOrdered(&d->pending, op);
  QUEUE_unlock(&d->pending);
  // The new priority may lie within the served limit, so a sleeping device thread has to look
  // again.
  EVENT_set(&d->wake);
  return id;
}

// Runs the function on the calling thread while the device serves only ops numbered at or below
// priority. From the open limit of 255 a call at 100 lowers it to 100; inside that, a call at 99
// is accepted and one at 101 is an error.
std::int32_t FILESYS_atomic(FileAtomicFunction function, int device, int priority, void* arguments) {
  if (!g_initialised.load(std::memory_order_acquire))
    PRINT_error("FILESYS_atomic - FILE SYSTEM NOT INITIALIZED, CALL FILESYS_init().");
  if (device < 0 || device >= FILESYS_DEVICES)
    PRINT_error("FILESYS_atomic - CALLED WITH ILLEGAL FILE DEVICE (%d).", device);
  FileDevice* d = &g_devices[device];
  if (!d->running.load(std::memory_order_acquire)) startDevice(device);
  LOCK_enter(&d->priorityLock);
  const int limit = d->servedLimit.load(std::memory_order_relaxed);
  if (priority > limit) {
    LOCK_leave(&d->priorityLock);
    PRINT_error("FILESYS_atomic - CALLED AT PRIORITY (%d) LOWER THAN CURRENT DEVICE PRIORITY (%d).", priority, limit);
  }
  d->servedLimit.store(priority, std::memory_order_relaxed);
  // Ops that the function queues and waits for need a number no higher than priority, or the
  // device would not serve them and the wait would not end.
  std::int32_t result = function(priority, arguments);
  // Restores the limit found on entry and not 255, so an enclosing atomic section keeps its own.
  d->servedLimit.store(limit, std::memory_order_relaxed);
  EVENT_set(&d->wake);
  LOCK_leave(&d->priorityLock);
  return result;
}

int FILE_devicepath(const char* path) {
  // Members are served by device 0 wherever their archive lies.
  if (!path || std::strchr(path, '|')) return 0;
  const int letter = FILEIO_drivepath(path);
  return letter ? letter - 64 : 0;
}

void setdirectory(const char* path) {
  if (!port::setCurrentDirectory(path)) PRINT_error("setdirectory - FAILED ON '%s'", path ? path : "");
}

void getdirectory(char* buffer) {
  std::size_t length = 0;
  if (!port::getCurrentDirectory(buffer, FILESYS_DIRECTORY_BUFFER, &length))
    PRINT_error("getdirectory - FAILED TO FETCH, OR WAS TOO LONG (%d CHAR).", static_cast<int>(length));
}

std::int32_t FILESYS_operror(FileOpId id) {
  FileDevice* d = runningDevice(id);
  if (!d) return 0;
  LockGuard hold(d->pending.lock);
  FileOp* op;
  // The device thread writes the code while the op is current.
  return locate(d, id, &op) == Where::Completed ? op->error : 0;
}

int FILESYS_opknown(FileOpId id) {
  FileDevice* d = runningDevice(id);
  if (!d) return -1;
  LockGuard hold(d->pending.lock);
  FileOp* op;
  // The result is a device number, so 0 means known on device 0 and -1 means unknown.
  return locate(d, id, &op) == Where::None ? -1 : deviceOf(id);
}

void* FILESYS_opuser(FileOpId id) {
  FileDevice* d = runningDevice(id);
  if (!d) return nullptr;
  LockGuard hold(d->pending.lock);
  FileOp* op;
  // Null can also mean that the op was queued with a null user value.
  return locate(d, id, &op) == Where::None ? nullptr : op->user;
}

// The address holds while the archive stays open; completing its close op ends the mapping behind
// it.
void* FILESYS_archiveaddress(std::int32_t archiveId) {
  if (!g_initialised.load(std::memory_order_acquire)) return nullptr;
  LockGuard hold(g_archives.lock);
  for (auto* a = static_cast<FileArchive*>(QUEUE_find(&g_archives, nullptr, nullptr)); a; a = a->next)
    if (a->id == archiveId) return a->address;
  return nullptr;
}

// Works on the calling thread without queueing an op, so it neither waits for the device nor obeys
// an atomic section's limit. It does need a free table entry for a moment, and a full table reads
// as a missing file.
bool FILESYS_existsize(const char* path, std::int32_t* size) {
  if (size) *size = 0;
  if (!g_initialised.load(std::memory_order_acquire)) return false;
  std::int32_t h = 0;
  if (!openWithArchives(path ? path : "", FILEIO_READONLY, &h)) return false;
  if (size) FILEIO_info(h, nullptr, size);
  FILEIO_close(h);
  return true;
}
