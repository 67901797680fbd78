/*
 * Loads batches of named files, from archives listed in an index or loose from disk, and passes
 * each result to a callback. The order of calls is create, loadIndex, open, the requests, loadAll
 * and close, and the state in the single instance g enforces it. Requests for one name share a
 * FileStatus, found by hash and kept alive by its use count. The request list is sorted by pass,
 * archive and offset, and loadAll walks it with one read in flight, starting the next file before
 * the callback of the current one runs. Loaded blocks outlive the batch until their uses are
 * released.
 */
#include "platform/asynchloader.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "platform/asyncfile.h"
#include "platform/containers.h"
#include "platform/file.h"
#include "platform/fileio.h"
#include "platform/filesys.h"
#include "platform/hashlist.h"
#include "platform/memory.h"
#include "platform/pack.h"
#include "platform/print.h"

namespace System {

namespace {

using Loader = AsynchLoader;

// Block sizes are added up in 64 bits and checked against this limit before they are narrowed to
// the 32-bit sizes that MEM_alloc and the file calls are given.
constexpr std::int64_t kMaxBlock = std::numeric_limits<std::int32_t>::max();

// One per distinct name in flight or loaded.
struct FileStatus {
  char path[Loader::kPathSize];  // "data/<archive>|<name>" for members, else the loose path
  char tag[Loader::kTagSize];
  FatHash key;
  std::int32_t pass;
  // Never below queued; the difference is the number of uses already handed to callers.
  std::int32_t refs;  // uses: one per request made, until released
  std::int64_t size;  // index size (+ slack when packed), or the size on disk
  std::int32_t loadedSize;
  bool external;  // the block is the caller's: the last release does not free it
  std::uint8_t* data;
  std::uint8_t* readAt;  // where the stored bytes are read to
  std::int32_t kind;     // 1: the caller's buffer, 0: a block of the loader's
  std::uint32_t flags;
  bool loaded;
  bool unpackAllowed;
  // Working state of a load.
  bool unpack;  // the stored bytes are an LZ block to unpack
  const FatEntry* entry;
  std::int32_t queued;  // requests in the list that use this entry
  std::int32_t handle;  // the read in flight, 0 when none
  std::uint8_t* scratch;  // stored bytes that could not be unpacked where they lie
};

// One call to request or requestInto. It lives in the request pool and holds one use of its status
// entry, which passes to the requester on delivery.
struct Request {
  std::int32_t id;
  std::int32_t pass;
  Loader::Callback callback;
  void* user;
  FileStatus* status;
  const FatEntry* entry;
  std::uint8_t* destination;
  std::int32_t capacity;
  bool delivered;  // the destination was filled from a shared entry
  List::Link* link;
};

struct Instance {
  int mode = Loader::kNormal;
  List requests;
  Hash statuses;
  FAT fat;
  std::int32_t archiveId = 0;  // of the open archive; 0 none
  int archive = -1;            // its number in the index
  int pass = 0;
  int state = Loader::kNone;
  bool provided = false;  // the request pools are the caller's memory
  AsynchLoaderTracker tracker{};
  bool hasTracker = false;
  int statusTableSize = 0;
  Loader::Progress progress = nullptr;
  void* requestMemory = nullptr;  // the heap block of the request pool, when not provided
  FreeList requestPool{};
  void* statusMemory = nullptr;
  FreeList statusPool{};
  int statusCapacity = 0;
  void* raw = nullptr;  // the index file
  // Ids start at 1, because 0 is what a refused request returns.
  std::int32_t lastId = 0;
};

Instance* g = nullptr;
// Kept outside the instance, so it can be set before create and survives destroy.
Loader::Resolver g_resolver = nullptr;


// Rounds n up to a multiple of a: with a = 8, 10 becomes (10 + 7) / 8 * 8 = 16, and 16 stays 16.
std::size_t roundUp(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

// Opens the file on disk (not in an open archive) and gives its size.
bool diskFile(const char* path, std::int32_t* size) {
  if (size) *size = 0;
  std::int32_t h = 0;
  if (!FILEIO_open(path, FILEIO_READONLY, &h)) {
    if (h) FILEIO_close(h);
    return false;
  }
  if (size) FILEIO_info(h, nullptr, size);
  FILEIO_close(h);
  return true;
}

bool defaultResolve(char* out, const char* path, std::size_t capacity) {
  const std::size_t n = std::strlen(path);
  // A name as long as the capacity is refused too, as its terminating zero would not fit.
  if (n >= capacity) {
    if (capacity) out[0] = 0;
    return false;
  }
  std::memcpy(out, path, n + 1);
  return diskFile(out, nullptr);
}

// Ends the path with a zero at both ends of the buffer, so out is a valid string even when a
// resolver writes nothing or fills it completely.
bool resolve(const char* name, char* out) {
  out[0] = 0;
  const bool found = (g_resolver ? g_resolver : defaultResolve)(out, name, Loader::kPathSize);
  out[Loader::kPathSize - 1] = 0;
  return found;
}

// ASCII lower case; false when the name does not fit a path.
bool lowerName(const char* name, char* out) {
  std::size_t i = 0;
  for (; name[i]; ++i) {
    // Leaves room for the zero, so the longest accepted name has kPathSize - 1 characters.
    if (i + 1 >= Loader::kPathSize) return false;
    const char c = name[i];
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  out[i] = 0;
  return true;
}

// Where a lower-cased name is read from: its index entry, or a loose path.
struct Source {
  const FatEntry* entry = nullptr;
  bool onDisk = false;
  char path[Loader::kPathSize];
};

// Loose-first mode asks the disk and then the index, normal mode the index and then the disk. If
// neither has the name, entry stays null and onDisk false.
void locate(const char* lower, Source* s) {
  s->entry = nullptr;
  s->onDisk = false;
  s->path[0] = 0;
  if (g->mode == Loader::kLooseFirst) {
    s->onDisk = resolve(lower, s->path);
    if (s->onDisk) return;
  }
  s->entry = g->fat.find(lower);
  // In loose-first mode the disk has already been asked above.
  if (!s->entry && g->mode != Loader::kLooseFirst) s->onDisk = resolve(lower, s->path);
}

void callProgress() {
  if (g->progress) g->progress();
}

// ---- status entries ----

void freeScratch(FileStatus* st) {
  if (st->scratch) MEM_free(st->scratch);
  st->scratch = nullptr;
}

void freeStatus(FileStatus* st) {
  // The entry leaves the table before its memory goes back to the pool, so no lookup can reach it.
  g->statuses.remove(st->key, st);
  // Only blocks the loader allocated and still owns are freed; a caller's buffer (kind 1) or a
  // block handed over as external stays.
  if (st->kind == 0 && st->data && !st->external) MEM_free(st->data);
  freeScratch(st);
  st->data = nullptr;
  FREELIST_give(&g->statusPool, st);
}

// One use less; the entry goes with its last use. Uses still held by queued
// requests cannot be released from outside.
void dropUse(FileStatus* st) {
  // With two requests for a file, one delivered and one queued, refs is 2 and queued 1: one
  // release is accepted and a second is refused. This keeps an entry alive while the list still
  // points to it.
  if (st->refs <= st->queued) {
    PRINT_print(PRINT_FILE, "AsynchLoader: '%s' released more often than it was requested\n", st->path);
    return;
  }
  if (--st->refs == 0) freeStatus(st);
}

FileStatus* statusOf(const char* name) {
  char lower[Loader::kPathSize];
  if (!name || !lowerName(name, lower)) return nullptr;
  return static_cast<FileStatus*>(g->statuses.find(g->statuses.key(lower)));
}

// Unpacks the n stored bytes at readAt into the entry's buffer.
bool unpackStored(FileStatus* st, std::int32_t n) {
  const std::uint32_t expected = st->entry->size;
  const std::uint8_t* in = st->readAt;
  const auto length = static_cast<std::size_t>(n);
  const std::uint32_t stated = PACK_unpackedSize(in, length);
  // The buffer was sized from the index, so a block that states another size is refused before
  // anything is written.
  if (stated != expected) {
    PRINT_print(PRINT_FILE, "AsynchLoader: '%s' unpacks to %u bytes, the index says %u\n", st->path, stated, expected);
    return false;
  }
  // The stored bytes normally lie at the end of the buffer they unpack into, so output written
  // from the front may catch up with input not yet read. Bytes already in scratch lie apart and
  // need no such test.
  if (in >= st->data && !st->scratch && !PACK_unpacksInPlace(in, length, static_cast<std::size_t>(in - st->data))) {
    // The output would overrun input still to be read: unpack from a copy.
    st->scratch = static_cast<std::uint8_t*>(MEM_alloc("System::AsynchLoader::stored", n, MEM_FROM_TOP));
    if (!st->scratch) {
      PRINT_print(PRINT_FILE, "AsynchLoader: no room to unpack '%s'\n", st->path);
      return false;
    }
    std::memcpy(st->scratch, in, length);
    in = st->scratch;
  }
  if (PACK_unpack(in, length, st->data, expected, nullptr) != expected) {
    PRINT_print(PRINT_FILE, "AsynchLoader: '%s' does not unpack\n", st->path);
    return false;
  }
  st->loadedSize = static_cast<std::int32_t>(expected);
  return true;
}

// ---- archives ----

void closeArchive() {
  if (g->archiveId) FILE_closearchive(g->archiveId, Loader::kArchivePriority);
  g->archiveId = 0;
  // No archive has the number -1, so the next indexed file opens its archive again.
  g->archive = -1;
}

void openArchive(int number) {
  closeArchive();
  // The number is kept even when the open fails, so startLoad does not try again for each further
  // file of the same archive.
  g->archive = number;
  const char* name = g->fat.archiveName(number);
  char path[Loader::kPathSize];
  // snprintf returns the length the full path would need; a path that would be cut short is not
  // opened.
  if (!name || std::snprintf(path, sizeof path, "data/%s", name) >= static_cast<int>(sizeof path)) return;
  std::int32_t id = 0;
  if (FILE_openarchive(path, 0, Loader::kArchivePriority, &id))
    g->archiveId = id;
  else
    PRINT_print(PRINT_FILE, "AsynchLoader: cannot open the archive '%s'\n", path);
}

// ---- loads ----

void failLoad(FileStatus* st) {
  // Puts the entry back to not loaded but leaves it in the table with its uses, so a later request
  // for the same file can try again.
  if (st->kind == 0 && st->data && !st->external) MEM_free(st->data);
  st->data = nullptr;
  st->readAt = nullptr;
  st->loadedSize = 0;
  st->loaded = false;
  st->unpack = false;
  freeScratch(st);
}

// Fills a request's own destination from an entry loaded elsewhere.
void fillDestination(Request* r) {
  FileStatus* st = r->status;
  // There is nothing to copy when the request has no destination, when its destination is the
  // buffer the file was loaded into, when it was filled before, or when no data is loaded.
  if (!r->destination || r->destination == st->data || r->delivered || !st->loaded || !st->data) return;
  // delivered stays false, so the callback of this request gets null and size 0 even though the
  // file itself was loaded.
  if (r->capacity < st->loadedSize) {
    PRINT_print(PRINT_FILE, "AsynchLoader: '%s' (%d bytes) does not fit a destination of %d bytes\n", st->path,
                st->loadedSize, r->capacity);
    return;
  }
  std::memcpy(r->destination, st->data, static_cast<std::size_t>(st->loadedSize));
  r->delivered = true;
}

// The data reaches every queued request of the file with a destination of its
// own before any callback can change it.
void shareLoaded(FileStatus* st) {
  for (List::Link* l = g->requests.first(); l; l = List::next(l)) {
    auto* r = static_cast<Request*>(l->item);
    if (r->status == st) fillDestination(r);
  }
}

// Starts the read for a request. On success the entry's handle is set; on the paths that give up
// it stays 0, so runPass skips finishLoad and the callback gets null with size 0.
void startLoad(Request* r) {
  FileStatus* st = r->status;
  // An earlier request has already loaded the file, so at most a copy into this request's
  // destination is needed.
  if (st->loaded) {
    fillDestination(r);
    return;
  }
  if (st->handle) return;
  const FatEntry* e = st->entry;
  // The list order groups files by archive within a pass, so this switches seldom. No read is in
  // flight at this point, because runPass finishes the current file before it starts the next, and
  // the old archive can be closed.
  if (e && e->archive != g->archive) openArchive(e->archive);
  if (g->hasTracker) {
    auto told = e ? g->tracker.archiveFile : g->tracker.looseFile;
    if (told) told(g->tracker.user, st->path);
  }
  if (st->size == 0) return;  // missing or empty: nothing to load

  const bool packed = e && e->packed;
  std::int64_t size = st->size;
  std::int32_t stored = 0;
  // The index gives the unpacked size, so the number of bytes to read has to come from the file
  // system.
  if (packed) {
    if (!FILESYS_existsize(st->path, &stored)) {
      PRINT_print(PRINT_FILE, "AsynchLoader: '%s' is not in its archive\n", st->path);
      return;
    }
    // A raw request gets the stored bytes as they are, so its block needs only their size.
    if (!st->unpackAllowed) size = stored;
  }
  const bool unpack = packed && st->unpackAllowed;
  if (size <= 0 || size > kMaxBlock) {
    if (size > kMaxBlock) PRINT_print(PRINT_FILE, "AsynchLoader: '%s' is too large to load\n", st->path);
    return;
  }

  std::uint8_t* buffer;
  std::int64_t room = size;
  // The request that starts the load decides where it goes (a shared entry
  // may be retried by a request of the other kind after a failed load).
  st->kind = r->destination ? 1 : 0;
  if (st->kind == 1) {
    buffer = r->destination;
    // A caller's buffer has to hold just the unpacked data; the slack in size is extra room for
    // the loader's own blocks.
    const std::int64_t need = unpack ? std::int64_t{e->size} : size;
    if (r->capacity < need) {
      PRINT_print(PRINT_FILE, "AsynchLoader: '%s' needs %lld bytes, the destination holds %d\n", st->path,
                  static_cast<long long>(need), r->capacity);
      return;
    }
    if (r->capacity < room) room = r->capacity;
  } else {
    buffer = static_cast<std::uint8_t*>(MEM_alloc(st->tag, static_cast<std::int32_t>(size), st->flags));
    if (!buffer) {
      PRINT_print(PRINT_FILE, "AsynchLoader: no room for '%s' (%lld bytes)\n", st->path, static_cast<long long>(size));
      return;
    }
  }
  // From here on a failure has to go through failLoad, which frees the loader's block and clears
  // the pointer.
  st->data = buffer;

  std::int32_t length = static_cast<std::int32_t>(room);
  if (unpack) {
    st->unpack = true;
    length = stored;
    if (stored <= room) {
      // The stored bytes go to the very end of the room, so that unpacking can write from the
      // front. With a room of 1000 bytes and 600 stored, they are read to offset 400.
      st->readAt = buffer + (room - stored);
    } else {
      // Stored bytes larger than the room: they are read aside and unpacked from there.
      st->scratch = static_cast<std::uint8_t*>(MEM_alloc("System::AsynchLoader::stored", stored, MEM_FROM_TOP));
      if (!st->scratch) {
        PRINT_print(PRINT_FILE, "AsynchLoader: no room to read '%s'\n", st->path);
        failLoad(st);
        return;
      }
      st->readAt = st->scratch;
    }
  } else {
    st->unpack = false;
    st->readAt = buffer;
  }
  st->handle = ASYNCFILE_loadat(st->path, st->readAt, length);
}

// Ends the read started by startLoad and unpacks the data if needed. ASYNCFILE_release waits for a
// read still running, so this is where the loader blocks.
void finishLoad(FileStatus* st) {
  void* data = nullptr;
  std::int32_t n = 0;
  ASYNCFILE_release(st->handle, &data, &n);
  st->handle = 0;
  // A missing file, a failed read and an empty one look the same here: zero bytes.
  if (n <= 0) {
    failLoad(st);
    return;
  }
  if (st->unpack) {
    if (!unpackStored(st, n)) {
      failLoad(st);
      return;
    }
  } else {
    // The count really read, which may be less than the size the buffer was made for.
    st->loadedSize = n;
  }
  st->unpack = false;
  freeScratch(st);
  st->loaded = true;
  // This must come before any callback for the file, since a callback may change or release the
  // data.
  shareLoaded(st);
}

void deliver(const Request* r) {
  FileStatus* st = r->status;
  void* data = nullptr;
  std::int32_t size = 0;
  if (st->loaded && st->data && st->loadedSize > 0) {
    // A request with a destination of its own reports that buffer, never the shared one, and only
    // if the copy into it was made.
    if (r->destination && r->destination != st->data) {
      if (r->delivered) {
        data = r->destination;
        size = st->loadedSize;
      }
    } else {
      data = st->data;
      size = st->loadedSize;
    }
  }
  if (r->callback) r->callback(data, size, r->id, r->user);
}

// Takes a request off the list; its use of the entry stays with the caller
// unless drop is set.
void removeRequest(Request* r, bool drop) {
  FileStatus* st = r->status;
  g->requests.remove(r->link);
  FREELIST_give(&g->requestPool, r);
  --st->queued;
  // Without drop the use stays counted and belongs to the requester, who gives it back through
  // release or releaseBuffer.
  if (drop && --st->refs <= 0) freeStatus(st);
}

Request* requestAt(List::Link* l) { return l ? static_cast<Request*>(l->item) : nullptr; }

// The list is sorted by pass, so requests below the limit are all at its head. They are dropped
// without a callback.
void dropHeadBelow(int pass) {
  while (Request* r = requestAt(g->requests.first())) {
    if (r->pass >= pass) break;
    removeRequest(r, true);
  }
}

// Loads the queued requests up to the given pass. Finish the current file, start the next, then
// deliver the current one: the next read runs while the callback works on its data.
void runPass(int pass) {
  dropHeadBelow(Loader::kFirstPass);
  Request* current = requestAt(g->requests.first());
  // Requests queued by callbacks for passes already run are taken now.
  if (!current || current->pass > pass) return;
  callProgress();
  startLoad(current);
  while (current) {
    FileStatus* st = current->status;
    if (st->handle) finishLoad(st);
    // Taken before the callback runs, while current still has its link. A request that the
    // callback queues ahead of next is not seen by this loop; the next pass to run starts from the
    // head again.
    Request* next = requestAt(List::next(current->link));
    if (next && next->pass > pass) next = nullptr;
    if (next) startLoad(next);
    // The request leaves the list before its callback, which may release its
    // use at once or queue further requests.
    const Request done = *current;
    // The use is kept, so the status entry that deliver reads is still alive although the request
    // has gone back to the pool.
    removeRequest(current, false);
    deliver(&done);
    callProgress();
    current = next;
  }
}

// a sorts after b.
bool after(const Request* a, const Request* b) {
  if (a->pass != b->pass) return a->pass > b->pass;
  // Within a pass, files without an index entry come after the archived ones. Two of them compare
  // as equal and keep the order in which they were requested.
  if (!a->entry || !b->entry) return !a->entry && b->entry;
  if (a->entry->archive != b->entry->archive) return a->entry->archive > b->entry->archive;
  return a->entry->offset > b->entry->offset;
}

// Tells the tracker about pairs that make an archive read backwards. If pass 1 wants offset 9000
// and pass 2 offset 1000 of the same archive, the earlier pass reads the later data, and the pair
// is reported.
void reportConflicts(const Request* r) {
  if (!g->hasTracker || !g->tracker.orderConflict || !r->entry) return;
  for (List::Link* l = g->requests.first(); l; l = List::next(l)) {
    const Request* x = requestAt(l);
    if (x == r || !x->entry || x->entry->archive != r->entry->archive || x->pass == r->pass) continue;
    const Request* early = x->pass < r->pass ? x : r;
    const Request* late = x->pass < r->pass ? r : x;
    if (early->entry->offset > late->entry->offset)
      g->tracker.orderConflict(g->tracker.user, early->status->path, late->status->path);
  }
}

// Common path of request and requestInto: finds or makes the status entry, then puts the request
// in its sorted place. It returns the id, or 0 if refused. It also works while loading, so
// callbacks can queue more files.
std::int32_t addRequest(const char* tag, const char* name, int pass, std::uint32_t flags, Loader::Callback callback,
                        void* user, bool raw, std::uint8_t* destination, std::int32_t capacity) {
  if (!g || (g->state != Loader::kCollecting && g->state != Loader::kLoading)) {
    PRINT_print(PRINT_FILE, "AsynchLoader: request for '%s' without an open batch\n", name ? name : "");
    return 0;
  }
  if (!name) return 0;
  char lower[Loader::kPathSize];
  if (!lowerName(name, lower)) {
    PRINT_print(PRINT_FILE, "AsynchLoader: name too long: '%.64s...'\n", name);
    return 0;
  }
  // Checked before a status entry is made, so a refusal here has nothing to undo.
  if (!g->requestPool.head) {
    PRINT_print(PRINT_FILE, "AsynchLoader: the batch is full, '%s' refused\n", lower);
    return 0;
  }
  const FatHash key = g->statuses.key(lower);
  auto* st = static_cast<FileStatus*>(g->statuses.find(key));
  // When the entry exists, the tag, flags and raw setting of this request are ignored; those of
  // the request that made the entry stay in force.
  if (!st) {
    Source src;
    locate(lower, &src);
    if (!g->statusPool.head || g->statuses.count() >= g->statuses.capacity()) {
      PRINT_print(PRINT_FILE, "AsynchLoader: no file-status entry left, '%s' refused\n", lower);
      return 0;
    }
    auto* fresh = static_cast<FileStatus*>(FREELIST_take(&g->statusPool));
    // Zeroing sets the uses, the queue count, the read handle and the data pointers to their empty
    // state.
    std::memset(static_cast<void*>(fresh), 0, sizeof *fresh);
    if (src.entry) {
      const char* archive = g->fat.archiveName(src.entry->archive);
      const int n = std::snprintf(fresh->path, sizeof fresh->path, "data/%s|%s", archive ? archive : "", lower);
      if (n < 0 || n >= static_cast<int>(sizeof fresh->path)) {
        FREELIST_give(&g->statusPool, fresh);
        PRINT_print(PRINT_FILE, "AsynchLoader: path too long for '%s'\n", lower);
        return 0;
      }
      // A packed file gets kPackedSlack extra bytes, which push the stored bytes further behind
      // the output when they are unpacked in the same block.
      fresh->size = std::int64_t{src.entry->size} + (src.entry->packed ? Loader::kPackedSlack : 0);
    } else {
      std::memcpy(fresh->path, src.path, sizeof fresh->path);
      std::int32_t onDisk = 0;
      if (src.onDisk) diskFile(fresh->path, &onDisk);
      // A name found nowhere is accepted with size 0: startLoad skips it, and its callback still
      // comes, with null and size 0.
      fresh->size = onDisk > 0 ? onDisk : 0;
    }
    if (tag) {
      std::strncpy(fresh->tag, tag, sizeof fresh->tag - 1);
      fresh->tag[sizeof fresh->tag - 1] = 0;
    }
    fresh->key = key;
    fresh->pass = pass;
    fresh->kind = destination ? 1 : 0;
    fresh->flags = flags;
    // Raw has no effect for a caller's buffer, which gets unpacked data.
    fresh->unpackAllowed = destination || !raw;
    fresh->entry = src.entry;
    if (!g->statuses.insert(key, fresh)) {
      FREELIST_give(&g->statusPool, fresh);
      PRINT_print(PRINT_FILE, "AsynchLoader: the status table is full, '%s' refused\n", lower);
      return 0;
    }
    st = fresh;
  }

  auto* r = static_cast<Request*>(FREELIST_take(&g->requestPool));
  if (++g->lastId == 0) g->lastId = 1;
  *r = Request{g->lastId, pass, callback, user, st, st->entry, destination, capacity, false, nullptr};
  // Looks for the first request that sorts after the new one and inserts in front of it, so
  // requests that compare as equal stay in the order they were made.
  List::Link* at = g->requests.first();
  while (at && !after(requestAt(at), r)) at = List::next(at);
  r->link = g->requests.insertBefore(at, r);
  if (!r->link) {
    FREELIST_give(&g->requestPool, r);
    // Only an entry made by this call has no uses yet; one shared with earlier requests must stay.
    if (st->refs == 0) freeStatus(st);
    PRINT_print(PRINT_FILE, "AsynchLoader: the request list is full, '%s' refused\n", lower);
    return 0;
  }
  // The use is counted only once the request is in the list, so the refusals above have no count
  // to take back.
  ++st->refs;
  ++st->queued;
  reportConflicts(r);
  return r->id;
}

void dropAllRequests() {
  while (Request* r = requestAt(g->requests.first())) removeRequest(r, true);
}

// Frees entries whatever their use count, so blocks that the loader still owns become invalid for
// anyone holding a pointer to them.
void freeAllStatuses() {
  for (const Hash::Node* n = g->statuses.first(); n;) {
    // Fetched first, because freeStatus removes the node being visited.
    const Hash::Node* following = g->statuses.next(n);
    freeStatus(static_cast<FileStatus*>(n->value));
    n = following;
  }
}

}  // namespace

bool AsynchLoader::create(const AsynchLoaderTracker* tracker, int statusTableSize) {
  if (g) return false;
  void* memory = MEM_alloc("System::AsynchLoader::instance", sizeof(Instance), 0);
  if (!memory) return false;
  auto* instance = new (memory) Instance();
  // This is the one step that can fail after the instance is built, so it is undone here, and g is
  // set only when everything is in place.
  if (!instance->statuses.create(kStatusSeed, kStatusBuckets, statusTableSize, "System::AsynchLoader::FileStatus hash",
                                 "System::Hash::HashEntry pool")) {
    instance->~Instance();
    MEM_free(memory);
    return false;
  }
  if (tracker) {
    instance->tracker = *tracker;
    instance->hasTracker = true;
  }
  instance->statusTableSize = statusTableSize;
  g = instance;
  return true;
}

void AsynchLoader::destroy() {
  if (!g) return;
  if (g->state == kLoading) {
    PRINT_print(PRINT_FILE, "AsynchLoader: destroy refused while loading\n");
    return;
  }
  // close drops the queued requests and their uses, so no request is left pointing to an entry
  // when the entries are freed.
  if (g->state == kCollecting) close();
  // The order matters: freeing an entry removes it from the table and gives it to the status pool,
  // so the table and the pool memory must still exist. Likewise the index is cleared before the
  // raw file it points into is freed.
  freeAllStatuses();
  g->statuses.destroy();
  g->fat.clear();
  if (g->raw) MEM_free(g->raw);
  if (g->statusMemory) MEM_free(g->statusMemory);
  Instance* instance = g;
  g = nullptr;
  instance->~Instance();
  MEM_free(instance);
}

bool AsynchLoader::created() { return g != nullptr; }

// Works once per instance, in the state that create leaves. It makes the status pool and then
// reads the index, and it moves the loader to idle, without which open refuses.
bool AsynchLoader::loadIndex(const char* path, int statusEntries) {
  if (!g || g->state != kNone || statusEntries <= 0 ||
      static_cast<std::size_t>(statusEntries) > static_cast<std::size_t>(kMaxBlock) / sizeof(FileStatus))
    return false;
  const auto poolBytes = static_cast<std::int32_t>(sizeof(FileStatus) * static_cast<std::size_t>(statusEntries));
  g->statusMemory = MEM_alloc("System::AsynchLoader::FileStatusPool", poolBytes, 0);
  if (!g->statusMemory) return false;
  FREELIST_init(&g->statusPool, g->statusMemory, static_cast<std::uint32_t>(poolBytes), sizeof(FileStatus));
  g->statusCapacity = statusEntries;

  char resolved[kPathSize];
  std::int32_t size = 0;
  // A missing or unusable index is no failure: the index stays empty, the function still returns
  // true, and names are looked up on disk.
  if (path && resolve(path, resolved) && diskFile(resolved, &size) && size > 0) {
    g->raw = MEM_alloc("System::FAT::Raw info", size, 0);
    if (g->raw && FILE_loadat(resolved, g->raw, size) == size && g->fat.load(g->raw, static_cast<std::size_t>(size))) {
      // The index keeps pointing into the raw file.
    } else {
      PRINT_print(PRINT_FILE, "AsynchLoader: the index '%s' cannot be used\n", resolved);
      g->fat.clear();
      if (g->raw) MEM_free(g->raw);
      g->raw = nullptr;
    }
  }
  g->state = kIdle;
  return true;
}

// Bytes a caller must provide to open for count requests: the request records, padding up to the
// alignment of a link, and then the list links.
std::size_t AsynchLoader::poolBytes(int count) {
  if (count <= 0) return 0;
  return roundUp(sizeof(Request) * static_cast<std::size_t>(count), alignof(List::Link)) + List::bytesFor(count);
}

bool AsynchLoader::open(int count, void* memory, std::size_t memoryBytes) {
  if (!g || g->state != kIdle) {
    PRINT_print(PRINT_FILE, "AsynchLoader: open needs an idle loader\n");
    return false;
  }
  // Keeps the byte count of the records well inside 32 bits, since it is narrowed for MEM_alloc
  // and FREELIST_init.
  if (count <= 0 || static_cast<std::size_t>(count) > static_cast<std::size_t>(kMaxBlock) / (sizeof(Request) * 2))
    return false;
  const std::size_t requestBytes = sizeof(Request) * static_cast<std::size_t>(count);
  void* records;
  if (memory) {
    if (memoryBytes < poolBytes(count) || reinterpret_cast<std::uintptr_t>(memory) % alignof(Request) != 0) return false;
    records = memory;
    // The links start behind the records, at the offset that poolBytes allowed for. requestMemory
    // stays null on this path, so close does not free the caller's memory.
    if (!g->requests.attach(static_cast<std::uint8_t*>(memory) + roundUp(requestBytes, alignof(List::Link)),
                            List::bytesFor(count)))
      return false;
    g->provided = true;
  } else {
    records = MEM_alloc("System::AsynchLoader::File Request Pool", static_cast<std::int32_t>(requestBytes), 0);
    if (!records) return false;
    if (!g->requests.create(count, "System::AsynchLoader::Request list links")) {
      MEM_free(records);
      return false;
    }
    g->requestMemory = records;
    g->provided = false;
  }
  FREELIST_init(&g->requestPool, records, static_cast<std::uint32_t>(requestBytes), sizeof(Request));
  g->state = kCollecting;
  return true;
}

// Ends a batch and drops what is still queued without callbacks. Status entries are left alone, so
// files already loaded stay available by name.
void AsynchLoader::close() {
  if (!g || g->state != kCollecting) {
    if (g && g->state == kLoading) PRINT_print(PRINT_FILE, "AsynchLoader: close refused while loading\n");
    return;
  }
  dropAllRequests();
  g->requests.destroy();
  if (g->requestMemory) MEM_free(g->requestMemory);
  g->requestMemory = nullptr;
  g->requestPool = FreeList{};
  g->provided = false;
  g->state = kIdle;
}

std::int32_t AsynchLoader::request(const char* tag, const char* name, int pass, std::uint32_t flags, Callback callback,
                                   void* user, bool raw) {
  return addRequest(tag, name, pass, flags, callback, user, raw, nullptr, 0);
}

// A negative size counts as 0. The capacity is checked only when the load starts, so a buffer that
// is too small shows up as null in the callback, not as a refused request.
std::int32_t AsynchLoader::requestInto(const char* name, void* destination, std::int32_t size, int pass,
                                       Callback callback, void* user) {
  if (!destination) {
    PRINT_print(PRINT_FILE, "AsynchLoader: requestInto without a destination\n");
    return 0;
  }
  return addRequest(nullptr, name, pass, 0, callback, user, false, static_cast<std::uint8_t*>(destination),
                    size > 0 ? size : 0);
}

void AsynchLoader::loadAll(Progress progress) {
  if (!g) return;
  if (g->state != kCollecting) {
    PRINT_print(PRINT_FILE, "AsynchLoader: loadAll needs an open batch\n");
    return;
  }
  if (!g->requests.first()) return;
  // In this state callbacks may add requests, while close, destroy, loadNow and another loadAll
  // are refused.
  g->state = kLoading;
  g->progress = progress;

  // The file layer is switched to the MEM allocator for the duration of the load, and the caller's
  // settings are put back afterwards.
  FileSettings saved{};
  saved.size = sizeof saved;
  FILEIO_getsettings(&saved);
  FileSettings ours = saved;
  ours.allocate = MEM_alloc;
  ours.release = MEM_free;
  FILEIO_setsettings(&ours);

  for (int pass = kFirstPass; pass <= kLastPass && g->requests.first(); ++pass) {
    g->pass = pass;
    runPass(pass);
  }
  dropAllRequests();  // passes outside 1-15 are never loaded
  // The archive is closed while the allocator settings it was opened under are still in force.
  closeArchive();
  FILEIO_setsettings(&saved);

  // Entries of callers' buffers, and entries with nothing loaded, end here.
  for (const Hash::Node* n = g->statuses.first(); n;) {
    const Hash::Node* following = g->statuses.next(n);
    auto* st = static_cast<FileStatus*>(n->value);
    // Callers already have the data of kind 1 entries in their own buffers, and an entry without
    // data holds nothing to release, so both go whatever their use count.
    if (st->kind == 1 || !st->data) freeStatus(st);
    n = following;
  }
  g->progress = nullptr;
  g->pass = 0;
  g->state = kCollecting;
}

// Loads one file and returns its data at once, using a batch of its own if none is open. Unless
// external is set, the entry keeps this use until the caller releases it.
void* AsynchLoader::loadNow(const char* name, bool external, std::uint32_t flags) {
  // Queued requests are not allowed, as loadAll would run them together with this one.
  if (!g || (g->state != kIdle && g->state != kCollecting) || g->requests.first()) {
    PRINT_print(PRINT_FILE, "AsynchLoader: loadNow('%s') needs a loader with no requests\n", name ? name : "");
    return nullptr;
  }
  const bool ownBatch = g->state == kIdle;
  if (ownBatch && !open(1)) return nullptr;
  void* data = nullptr;
  if (request("UNKNOWN", name, kLoadNowPass, flags, nullptr, nullptr, false)) {
    loadAll(nullptr);
    // loadAll has already removed the entry if nothing was loaded, so the lookup may give null.
    if (FileStatus* st = statusOf(name)) {
      data = st->loaded ? st->data : nullptr;
      if (data && external) {
        // The mark must be set before the use is dropped: if that was the last use the entry goes,
        // and the mark keeps its block for the caller.
        st->external = true;
        dropUse(st);
      }
    }
  }
  if (ownBatch) close();
  return data;
}

// Adds no use, so the pointer is good only until the last use of the file is released.
void* AsynchLoader::buffer(const char* name) {
  if (!g) return nullptr;
  FileStatus* st = statusOf(name);
  return st && st->loaded ? st->data : nullptr;
}

bool AsynchLoader::exists(const char* name) {
  char lower[kPathSize];
  if (!g || !name || !lowerName(name, lower)) return false;
  if (g->fat.find(lower)) return true;
  char path[kPathSize];
  return resolve(lower, path);
}

// For a packed file this is the unpacked size plus the slack, the size of the block the loader
// would allocate, and not the exact length of the data. A missing file gives 0.
std::int32_t AsynchLoader::fileSize(const char* name) {
  char lower[kPathSize];
  if (!g || !name || !lowerName(name, lower)) return 0;
  Source src;
  locate(lower, &src);
  if (src.entry) {
    const std::int64_t size = std::int64_t{src.entry->size} + (src.entry->packed ? kPackedSlack : 0);
    return size > kMaxBlock ? static_cast<std::int32_t>(kMaxBlock) : static_cast<std::int32_t>(size);
  }
  std::int32_t size = 0;
  if (src.onDisk) diskFile(src.path, &size);
  return size;
}

void AsynchLoader::releaseBuffer(const void* buffer) {
  if (!g || !buffer) return;
  for (const Hash::Node* n = g->statuses.first(); n; n = g->statuses.next(n)) {
    auto* st = static_cast<FileStatus*>(n->value);
    // Only the start address of a block matches; a pointer into its middle is ignored.
    if (st->data == buffer) {
      dropUse(st);
      return;
    }
  }
}

void AsynchLoader::release(const char* name) {
  if (!g) return;
  if (FileStatus* st = statusOf(name)) dropUse(st);
}

void AsynchLoader::setMode(int mode) {
  // Affects only names looked up from now on; files that already have an entry keep their source.
  if (g) g->mode = mode == kLooseFirst ? kLooseFirst : kNormal;
}

int AsynchLoader::mode() { return g ? g->mode : kNormal; }

int AsynchLoader::state() { return g ? g->state : kNone; }

// Null brings back defaultResolve.
void AsynchLoader::setResolver(Resolver resolver) { g_resolver = resolver; }

int AsynchLoader::pendingRequests() { return g ? g->requests.count() : 0; }

int AsynchLoader::statusEntries() { return g ? g->statuses.count() : 0; }

const FAT* AsynchLoader::index() { return g ? &g->fat : nullptr; }

}  // namespace System
