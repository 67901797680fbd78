// The asynchronous loader: batches of data files for the match and the scene.
//
// Callers queue requests (a name, where the data goes, a pass and a callback)
// into an open batch, then one call loads the whole batch. Names are looked up
// in the archive index ("data/kova.fat"), so archive members are read straight
// out of their archive; requests are sorted by pass, archive and position so
// that each archive is opened once and read front to back, and one read stays
// in flight while the previous file's callback runs. Packed members are read
// into the end of their buffer and unpacked to its start. A name requested
// twice is loaded once: both requests share one file-status entry, which
// counts its uses until they are released.
//
// Names that are not in the index are loose files, found through the resolver
// (the data roots in the game; by default the name as given, relative to the
// current directory).
//
// Everything runs on the main thread; only the reads run on the file system's
// device threads. Needs the platform heap, FILESYS_init and ASYNCFILE_init.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/big.h"

namespace System {

// An observer of the loader; none is created in the game. Any function may be
// null.
struct AsynchLoaderTracker {
  void (*archiveFile)(void* user, const char* name);  // a member is read out of its archive
  void (*looseFile)(void* user, const char* name);    // a loose file is read
  // Two requests of one archive whose pass order contradicts their disk order.
  void (*orderConflict)(void* user, const char* earlier, const char* later);
  void* user;
};

class AsynchLoader {
 public:
  // data is the request's destination or the loaded block (null when nothing
  // was loaded), size the loaded (unpacked) size, 0 for a missing, empty or
  // damaged file.
  using Callback = void (*)(void* data, std::int32_t size, std::int32_t requestId, void* user);
  using Progress = void (*)();
  // Writes the path to open for a loose file (at most capacity bytes, NUL
  // included) and returns whether that file exists.
  using Resolver = bool (*)(char* out, const char* path, std::size_t capacity);

  static constexpr std::uint32_t kStatusSeed = 846668641;
  static constexpr int kStatusBuckets = 256;
  static constexpr int kDefaultStatusTable = 500;
  static constexpr int kDefaultStatusEntries = 300;
  static constexpr int kDefaultRequests = 100;
  static constexpr std::size_t kPathSize = 520;
  static constexpr std::size_t kTagSize = 12;
  static constexpr int kFirstPass = 1;
  static constexpr int kLastPass = 15;
  static constexpr int kLoadNowPass = 10;
  // Packed members get this much room beyond their unpacked size.
  static constexpr std::int32_t kPackedSlack = 1024;
  static constexpr int kArchivePriority = 100;

  enum State : int { kNone = 0, kIdle = 1, kCollecting = 2, kLoading = 3 };
  enum Mode : int { kNormal = 0, kLooseFirst = 2 };

  // Creates the one instance with a status table of statusTableSize entries.
  // False when it exists already or the memory cannot be had.
  static bool create(const AsynchLoaderTracker* tracker, int statusTableSize = kDefaultStatusTable);
  // Closes the batch, frees every entry and block the loader owns, the index
  // and the instance.
  static void destroy();
  static bool created();

  // Loads the index file whole when it exists (an empty index otherwise) and
  // sets up a pool of statusEntries file-status entries; idle afterwards.
  static bool loadIndex(const char* path, int statusEntries = kDefaultStatusEntries);

  // Opens a batch for count requests (state collecting). With memory the
  // request records and links are laid over it (at least poolBytes(count)
  // bytes, aligned for pointers) and stay the caller's.
  static bool open(int count, void* memory = nullptr, std::size_t memoryBytes = 0);
  static std::size_t poolBytes(int count);
  // Drops requests never loaded and lets the batch's pools go; idle.
  static void close();

  // Loads into a new block allocated with the tag (at most 11 characters are
  // kept) and flags. raw: a packed member is delivered as its stored bytes.
  // Returns the request id, or 0 (with a message) when the request is refused:
  // no open batch, a full pool or table, a name too long for a path.
  static std::int32_t request(const char* tag, const char* name, int pass, std::uint32_t flags, Callback callback,
                              void* user, bool raw = false);
  // Loads into the caller's buffer of size bytes; packed members are always
  // unpacked. A file (or packed member with its slack) that does not fit size
  // is a failed load.
  static std::int32_t requestInto(const char* name, void* destination, std::int32_t size, int pass,
                                  Callback callback, void* user);

  // Loads every queued request, pass 1 to 15; requests of other passes are
  // dropped without a callback. Back to collecting afterwards.
  static void loadAll(Progress progress);

  // For a loader with no requests queued: loads one file (pass 10, tag
  // "UNKNOWN") and returns its block, or null. With external set the block
  // becomes the caller's (free it with MEM_free); otherwise give it back with
  // releaseBuffer.
  static void* loadNow(const char* name, bool external, std::uint32_t flags);

  // The loaded buffer of a name, or null.
  static void* buffer(const char* name);
  static bool exists(const char* name);
  static std::int32_t fileSize(const char* name);
  // Drops one use of the entry owning the buffer (or the name). At no uses
  // left the entry is freed, with its block when the loader allocated it.
  static void releaseBuffer(const void* buffer);
  static void release(const char* name);

  static void setMode(int mode);
  static int mode();
  static int state();
  // Null restores the default (the name as given).
  static void setResolver(Resolver resolver);

  // Inspection.
  static int pendingRequests();
  static int statusEntries();
  static const FAT* index();
};

}  // namespace System
