/*
 * Streams queued files and memory blocks through a ring of tagged chunks, inside one block of
 * memory given by the caller. pump starts the next step for the current item, onOp takes the
 * result of a file operation and pumps again, and parse stamps each complete chunk with the reader
 * its tag is routed to. Readers take chunks with STRM_nextChunk and give them back with
 * STRM_releaseChunk; reclaim then moves the read position on and makes room for more. The
 * positions, items and counts are guarded by the stream's lock, and at most one file operation is
 * in flight.
 */
#include "platform/stream.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/file.h"
#include "platform/fileio.h"
#include "platform/filesys.h"
#include "platform/lock.h"
#include "platform/print.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "platform/wstr.h"

namespace {

// Positions in the ring are kept as 64-bit stream positions that only grow:
// the ring offset is the position modulo the ring size, and a wrap moves a
// position on to the next lap. So "before" is a plain comparison.
using Pos = std::uint64_t;
constexpr Pos kNoChunk = ~Pos{0};
// The ring never exceeds this, so that a chunk stretched to 64-byte alignment
// still fits the 24-bit size field.
constexpr std::uint32_t kMaxRing = 0xFFFFC0;

// What the operation in flight is; onOp needs it to know whether the result is a handle or a byte
// count.
enum class Pending : std::uint8_t { None, Open, Read, Close };

// One stretch of a file or of memory to be read. A slot goes from free to queued, active, then
// read or cancelled, and back to free once the ring has moved past its data; a queued item that is
// cancelled is freed at once.
struct StreamItem {
  // The slot in the low 8 bits and a running number above them, so an old id does not fit a slot
  // that has been reused.
  std::uint32_t id;
  int state;
  int type;  // 0 file, 1 memory
  int next;  // the following item in the queue (or on the free list); -1 none
  char name[STRM_NAME_SIZE];
  std::int64_t offset;
  const std::uint8_t* address;
  std::int64_t size;
  std::uint32_t endTag;
  bool hasEndTag;
  Pos start;  // where its data starts in the ring
  Pos end;    // after its last chunk, once read or cancelled
};

// Tried in order; the first one with (tag & mask) == value decides the reader.
struct StreamFilter {
  std::uint32_t mask;
  std::uint32_t value;
  std::int32_t reader;
};

struct Stream;

}  // namespace

struct StreamReader {
  Stream* stream;
  int number;
  // Counts chunks until they are released, so those already taken are included.
  std::int64_t buffered;
  Pos next;
};

namespace {

struct Stream {
  std::uint32_t magic;
  LockRecord lock;
  int filterCount;
  StreamFilter* filters;
  int readerCount;
  StreamReader* readers;
  std::uint8_t* ring;
  std::uint32_t ringSize;
  // Between steps the three positions keep the order readPos <= fillPos <= writePos; between the
  // last two lies the start of a chunk still being gathered.
  Pos readPos;   // reclaim: everything before is free
  Pos fillPos;   // chunks before it are complete and counted
  Pos writePos;  // bytes before it have arrived
  int state;
  int priority;
  int urgentPriority;
  std::int64_t lowWater;
  bool urgent;
  std::int64_t buffered;
  int first;    // oldest item not yet reclaimed
  int current;  // the item being read; -1 none
  int last;
  int freeItems;
  StreamItem* items;
  int itemCount;
  std::uint32_t sequence;
  char openName[STRM_NAME_SIZE];
  std::int32_t handle;
  std::int64_t itemPos;  // bytes of the current item read so far
  // The length of a full file read, and the free space pump wants before it opens, reads or
  // copies.
  std::int32_t readSize;
  // The one file operation in flight.
  std::atomic<FileOpId> pendingOp;
  Pending pendingKind;
  std::uint32_t pendingItem;
  std::int32_t pendingLength;
  bool closing;
};

std::size_t roundUp(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

// Must add up the same records in the same order and with the same rounding as STRM_create lays
// them out.
std::size_t recordsSize(int items, int filters, int readers) {
  std::size_t n = roundUp(sizeof(Stream), alignof(std::max_align_t));
  n += roundUp(sizeof(StreamItem) * static_cast<std::size_t>(items), alignof(std::max_align_t));
  n += roundUp(sizeof(StreamFilter) * static_cast<std::size_t>(filters), alignof(std::max_align_t));
  n += sizeof(StreamReader) * static_cast<std::size_t>(readers);
  return n;
}

Stream* streamOf(const StreamReader* handle) {
  // STRM_close clears the magic, so calls made with an old handle end here while the block is
  // still in place.
  if (!handle || !handle->stream || handle->stream->magic != STRM_MAGIC) return nullptr;
  return handle->stream;
}

// A chunk begins with its tag and then a size word that includes these 8 bytes, both
// little-endian. Once parsed, the word's top byte holds the reader's number, or 0 when the chunk
// is taken or dropped.
std::uint8_t* at(Stream* s, Pos p) { return s->ring + p % s->ringSize; }
std::uint32_t tagAt(Stream* s, Pos p) { return BYTES_readLE(at(s, p), 4); }
std::uint32_t wordAt(Stream* s, Pos p) { return BYTES_readLE(at(s, p) + 4, 4); }
void setTag(Stream* s, Pos p, std::uint32_t tag) { BYTES_writeLE(at(s, p), tag, 4); }
void setWord(Stream* s, Pos p, std::uint32_t word) { BYTES_writeLE(at(s, p) + 4, word, 4); }

// Where a wrap marker at p sends a walk: the next lap's start, 64-aligned like p.
Pos afterWrap(const Stream* s, Pos p) {
  // In a ring of 4096 bytes aligned to 64, position 5000 has offset 904, which is 8 past a
  // multiple of 64, so the walk goes on at 8200, offset 8 of the next lap.
  const Pos offset = p % s->ringSize;
  return p - offset + s->ringSize + offset % STRM_RING_ALIGN;
}

// The chunk of the reader at or after from, before the fill position.
Pos findOwn(Stream* s, Pos from, int reader) {
  Pos p = from;
  while (p + 8 <= s->fillPos) {
    const std::uint32_t tag = tagAt(s, p);
    if (tag == STRM_TAG_WRAP) {
      p = afterWrap(s, p);
      continue;
    }
    const std::uint32_t word = wordAt(s, p);
    const std::uint32_t size = word & STRM_MAX_CHUNK;
    // A chunk already handed out carries reader 0 and is passed over.
    if (tag != STRM_TAG_CONSUMED && static_cast<int>(word >> 24) == reader) return p;
    if (size < 8) break;
    p += size;
  }
  return kNoChunk;
}

int currentPriority(const Stream* s) { return s->urgent ? s->urgentPriority : s->priority; }

void setUrgentLocked(Stream* s, bool on) {
  if (s->urgent == on) return;
  s->urgent = on;
  const FileOpId op = s->pendingOp.load(std::memory_order_relaxed);
  // Going urgent also lifts a read already in flight; going back leaves it as it is.
  if (on && op && s->pendingKind == Pending::Read) FILESYS_reprioritise(op, s->urgentPriority);
}

void updateUrgency(Stream* s) {
  // With a low-water mark of 0 the urgent state is left to STRM_setUrgent.
  if (s->lowWater > 0) setUrgentLocked(s, s->buffered < s->lowWater);
}

void uncount(Stream* s, StreamReader* r, std::uint32_t size) {
  r->buffered = r->buffered > size ? r->buffered - size : 0;
  s->buffered = s->buffered > size ? s->buffered - size : 0;
}

// ---- items ----

void freeItem(Stream* s, int slot) {
  StreamItem& it = s->items[slot];
  it.state = STRM_ITEM_FREE;
  it.next = s->freeItems;
  s->freeItems = slot;
}

// Unlinks a slot from the queue.
void unlinkItem(Stream* s, int slot) {
  int previous = -1;
  for (int i = s->first; i >= 0; previous = i, i = s->items[i].next) {
    if (i != slot) continue;
    if (previous >= 0)
      s->items[previous].next = s->items[i].next;
    else
      s->first = s->items[i].next;
    if (s->last == slot) s->last = previous;
    return;
  }
}

// The current item is done: anything gathered after its last complete chunk
// is dropped and the next queued item becomes current.
void finishItem(Stream* s, int state) {
  StreamItem& it = s->items[s->current];
  it.state = state;
  // Set before the next item's start is taken from it. After a stretched end chunk this can move
  // writePos forward over the padding.
  s->writePos = s->fillPos;
  it.end = s->fillPos;
  s->current = it.next;
  s->itemPos = 0;
  if (s->current >= 0) {
    StreamItem& next = s->items[s->current];
    next.state = STRM_ITEM_ACTIVE;
    next.start = s->writePos;
  }
}

// Moves the read position over consumed chunks and wrap markers and frees the
// items that lie wholly before it.
void reclaim(Stream* s) {
  while (s->readPos + 8 <= s->fillPos) {
    const std::uint32_t tag = tagAt(s, s->readPos);
    if (tag == STRM_TAG_WRAP) {
      s->readPos = afterWrap(s, s->readPos);
      continue;
    }
    const std::uint32_t size = wordAt(s, s->readPos) & STRM_MAX_CHUNK;
    // Chunks come free in ring order: one released early waits until those before it are released
    // too.
    if (tag != STRM_TAG_CONSUMED || size < 8) break;
    s->readPos += size;
  }
  if (s->readPos > s->fillPos) s->readPos = s->fillPos;
  while (s->first >= 0 && s->first != s->current) {
    StreamItem& it = s->items[s->first];
    if ((it.state != STRM_ITEM_READ && it.state != STRM_ITEM_CANCELLED) || it.end > s->readPos) break;
    const int slot = s->first;
    s->first = it.next;
    if (s->last == slot) s->last = -1;
    freeItem(s, slot);
  }
}

int route(const Stream* s, std::uint32_t tag) {
  if (tag == STRM_TAG_WRAP || tag == STRM_TAG_CONSUMED) return STRM_DROP;  // would read as a ring marker
  for (int i = 0; i < s->filterCount; ++i) {
    const StreamFilter& f = s->filters[i];
    if ((tag & f.mask) == f.value) return f.reader;
  }
  return STRM_DROP;
}

// Walks the complete chunks that have arrived, stamping each with its reader.
void parse(Stream* s) {
  while (s->current >= 0 && s->writePos - s->fillPos >= 8) {
    StreamItem& it = s->items[s->current];
    const Pos p = s->fillPos;
    const std::uint32_t tag = tagAt(s, p);
    const std::uint32_t word = wordAt(s, p);
    bool end = it.hasEndTag && tag == it.endTag;
    bool damaged = false;
    std::uint32_t size = word;
    // A size word too large for the field marks a bare header of 8 bytes that ends the item.
    if (word > STRM_MAX_CHUNK) {
      size = 8;
      end = true;
    } else if (word < 8) {
      // Cannot be walked past: the item ends here.
      PRINT_print(PRINT_FILE, "STRM: chunk of %u bytes in item %08X ends it\n", word, it.id);
      size = 8;
      end = damaged = true;
    }
    // The rest of the chunk has not arrived; the next call starts again at the same place.
    if (size > s->writePos - p) break;
    Pos chunkEnd = p + size;
    // The next item then starts aligned. An end chunk of 20 bytes at 128 ends at 148, is stretched
    // to 192 and is stored as 64 bytes, so its padding is released with it.
    if (end) chunkEnd = roundUp(chunkEnd, STRM_RING_ALIGN);
    const auto stored = static_cast<std::uint32_t>(chunkEnd - p);
    const int reader = damaged ? STRM_DROP : route(s, tag);
    if (reader >= 1 && reader <= s->readerCount) {
      StreamReader& r = s->readers[reader - 1];
      setWord(s, p, stored | static_cast<std::uint32_t>(reader) << 24);
      r.buffered += stored;
      s->buffered += stored;
      if (r.next == kNoChunk) r.next = p;
    } else {
      // A dropped chunk is marked consumed from the start, so reclaim passes it without a release.
      setTag(s, p, STRM_TAG_CONSUMED);
      setWord(s, p, stored);
    }
    // Must be set before finishItem, which sets writePos to it.
    s->fillPos = chunkEnd;
    if (end) {
      finishItem(s, STRM_ITEM_READ);
      break;
    }
  }
  updateUrgency(s);
}

// Moves the incomplete chunk at the fill position to the ring's start, leaving
// a wrap marker in its place; false when the start has no room for it and a read.
bool wrap(Stream* s) {
  const Pos from = s->fillPos;
  const Pos length = s->writePos - from;
  const Pos to = afterWrap(s, from);
  // With a ring of 4096 bytes, reads of 2048 and 32 bytes gathered at 3968, the chunk would move
  // to 4096 and need room up to 6176, so readPos must have reached 2080.
  if (to + length + static_cast<Pos>(s->readSize) > s->readPos + s->ringSize) return false;
  std::memmove(at(s, to), at(s, from), static_cast<std::size_t>(length));
  // Written after the copy, since it overwrites the old place of the chunk's header.
  setTag(s, from, STRM_TAG_WRAP);
  setWord(s, from, 8);
  // An item without a complete chunk so far moves along, so that its range still begins at its
  // first chunk.
  if (s->current >= 0 && s->items[s->current].start >= from) s->items[s->current].start += to - from;
  s->fillPos = to;
  s->writePos = to + length;
  return true;
}

// The smaller of the way to the ring's end, less STRM_RING_RESERVE, and the way to data not yet
// reclaimed. With readPos 1000, writePos 3000 and a ring of 4096 bytes the second is 2096.
std::int64_t contiguousFree(const Stream* s) {
  const std::int64_t toEnd =
      static_cast<std::int64_t>(s->ringSize - STRM_RING_RESERVE) - static_cast<std::int64_t>(s->writePos % s->ringSize);
  const std::int64_t toRead = static_cast<std::int64_t>(s->readPos + s->ringSize - s->writePos);
  return toEnd < toRead ? toEnd : toRead;
}

// Starts whatever reading can be done now; call with the lock held. Returns
// the file operation queued, whose callback the caller installs once it has
// let the lock go (0 when none).
FileOpId pump(Stream* s);
void onOp(FileOpId id, int status, void* user);

FileOpId pump(Stream* s) {
  // While an operation is in flight it may still write into the ring, even for a cancelled item,
  // so nothing else is started until onOp has run.
  if (s->pendingOp.load(std::memory_order_relaxed) || s->closing) return 0;
  for (;;) {
    reclaim(s);
    if (s->current < 0) {
      s->state = STRM_IDLE;
      return 0;
    }
    StreamItem& it = s->items[s->current];
    if (s->itemPos >= it.size) {
      finishItem(s, STRM_ITEM_READ);
      continue;
    }
    std::int64_t space = contiguousFree(s);
    // Wrapping helps only when the ring's end is what limits the space; when unreleased data does,
    // the stream has to wait.
    if (space < s->readSize && static_cast<std::int64_t>(s->ringSize - STRM_RING_RESERVE) -
                                       static_cast<std::int64_t>(s->writePos % s->ringSize) <
                                   s->readSize) {
      if (wrap(s)) {
        // The new marker may lie right at the read position, which can then move on to the new
        // lap.
        reclaim(s);
        space = contiguousFree(s);
      }
    }
    if (space < s->readSize) {
      if (s->readPos < s->fillPos) {
        s->state = STRM_WAITING;  // a release makes room
        return 0;
      }
      // Nothing is left for a reader to give back: the chunk being gathered
      // can never fit the ring.
      PRINT_print(PRINT_FILE, "STRM: a chunk of item %08X does not fit the ring of %u bytes; the item ends\n", it.id,
                  s->ringSize);
      finishItem(s, STRM_ITEM_READ);
      continue;
    }
    s->state = STRM_READING;
    const std::int64_t left = it.size - s->itemPos;
    // Memory is copied here under the lock with no file operation, as much as fits in one piece,
    // and the loop goes round again.
    if (it.type == 1) {
      const std::int64_t n = left < space ? left : space;
      std::memcpy(at(s, s->writePos), it.address + s->itemPos, static_cast<std::size_t>(n));
      s->writePos += static_cast<Pos>(n);
      s->itemPos += n;
      parse(s);
      continue;
    }
    FileOpId op;
    // An open file is kept for following items of the same name. Changing files takes a close and
    // an open, each its own operation, before the first read.
    if (!s->handle || std::strcmp(s->openName, it.name) != 0) {
      if (s->handle) {
        op = FILE_queueclose(s->handle, currentPriority(s), s);
        s->pendingKind = Pending::Close;
      } else {
        // The operation gets the stream's copy of the name, which stays in place if the item is
        // cancelled and its slot used again.
        std::memcpy(s->openName, it.name, sizeof s->openName);
        op = FILE_queueopen(s->openName, FILEIO_READONLY, currentPriority(s), s);
        s->pendingKind = Pending::Open;
      }
    } else {
      const std::int32_t n = static_cast<std::int32_t>(left < s->readSize ? left : s->readSize);
      op = FILE_queueread(s->handle, static_cast<std::int32_t>(it.offset + s->itemPos), at(s, s->writePos), n,
                          currentPriority(s), s);
      s->pendingKind = Pending::Read;
      s->pendingItem = it.id;
      s->pendingLength = n;
    }
    if (!op) {
      PRINT_print(PRINT_FILE, "STRM: cannot queue a file operation for '%s'\n", it.name);
      s->pendingKind = Pending::None;
      // The next release, cancel or queued item tries again.
      s->state = STRM_WAITING;
      return 0;
    }
    s->pendingOp.store(op, std::memory_order_relaxed);
    return op;
  }
}

void startPump(Stream* s) {
  FileOpId op;
  {
    LockGuard hold(&s->lock);
    op = pump(s);
  }
  // Installed with the lock free, because onOp takes that lock itself.
  if (op) FILESYS_callbackop(op, onOp);
}

void onOp(FileOpId id, int, void* user) {
  auto* s = static_cast<Stream*>(user);
  FileOpId next;
  {
    LockGuard hold(&s->lock);
    const std::int32_t result = FILESYS_completeop(id);
    const Pending kind = s->pendingKind;
    s->pendingKind = Pending::None;
    s->pendingOp.store(0, std::memory_order_relaxed);
    switch (kind) {
      case Pending::Open:
        s->handle = result;
        if (!result) {
          PRINT_print(PRINT_FILE, "STRM: cannot open '%s'\n", s->openName);
          s->openName[0] = 0;
          if (s->current >= 0) finishItem(s, STRM_ITEM_READ);
        }
        break;
      case Pending::Close:
        s->handle = 0;
        s->openName[0] = 0;
        break;
      case Pending::Read:
        // Data for an item cancelled meanwhile is dropped.
        if (s->current >= 0 && s->items[s->current].id == s->pendingItem) {
          s->writePos += static_cast<Pos>(result > 0 ? result : 0);
          s->itemPos += result > 0 ? result : 0;
          // A short read puts itemPos at the item's size, so pump ends the item instead of reading
          // again.
          if (result < s->pendingLength) s->itemPos = s->items[s->current].size;  // the file ends early
          parse(s);
        }
        break;
      case Pending::None:
        break;
    }
    next = pump(s);
  }
  if (next) FILESYS_callbackop(next, onOp);
}

// Consumes the chunks in [from, to) that no reader has taken yet.
void consumeRange(Stream* s, Pos from, Pos to) {
  if (from < s->readPos) from = s->readPos;
  if (to > s->fillPos) to = s->fillPos;
  Pos p = from;
  while (p + 8 <= to) {
    const std::uint32_t tag = tagAt(s, p);
    if (tag == STRM_TAG_WRAP) {
      p = afterWrap(s, p);
      continue;
    }
    const std::uint32_t word = wordAt(s, p);
    const std::uint32_t size = word & STRM_MAX_CHUNK;
    const int reader = static_cast<int>(word >> 24);
    // Chunks already taken carry reader 0 and are left alone; they stay in place until their
    // reader releases them.
    if (tag != STRM_TAG_CONSUMED && reader >= 1 && reader <= s->readerCount) {
      setTag(s, p, STRM_TAG_CONSUMED);
      setWord(s, p, size);
      uncount(s, &s->readers[reader - 1], size);
    }
    if (size < 8) break;
    p += size;
  }
  for (int i = 0; i < s->readerCount; ++i) {
    StreamReader& r = s->readers[i];
    if (r.next != kNoChunk && r.next >= from && r.next < to) r.next = findOwn(s, to, r.number);
  }
}

void cancelLocked(Stream* s, int slot) {
  StreamItem& it = s->items[slot];
  switch (it.state) {
    case STRM_ITEM_QUEUED:
      // Nothing of it is in the ring yet, so the slot can be freed at once.
      unlinkItem(s, slot);
      freeItem(s, slot);
      break;
    case STRM_ITEM_ACTIVE:
      consumeRange(s, it.start, s->fillPos);
      finishItem(s, STRM_ITEM_CANCELLED);
      break;
    case STRM_ITEM_READ:
      consumeRange(s, it.start, it.end);
      // The slot is freed later by reclaim, once the read position has passed the item's end.
      it.state = STRM_ITEM_CANCELLED;
      break;
    default:
      break;
  }
}

std::uint32_t queueItem(StreamReader* handle, int type, const char* name, std::int64_t offset,
                        const std::uint8_t* address, std::int64_t size, std::uint32_t endTag, bool hasEndTag) {
  Stream* s = streamOf(handle);
  if (!s) return 0;
  std::uint32_t id;
  {
    LockGuard hold(&s->lock);
    if (s->closing || s->freeItems < 0) return 0;
    const int slot = s->freeItems;
    StreamItem& it = s->items[slot];
    s->freeItems = it.next;
    s->sequence = (s->sequence + 1) & 0xFFFFFF;
    // Number 0 is left out so that slot 0 cannot produce id 0, which means failure. Slot 3 with
    // number 5 gives 0x503.
    if (s->sequence == 0) s->sequence = 1;
    id = static_cast<std::uint32_t>(slot) | s->sequence << 8;
    it.id = id;
    it.state = STRM_ITEM_QUEUED;
    it.type = type;
    it.next = -1;
    it.name[0] = 0;
    if (name) {
      std::strncpy(it.name, name, sizeof it.name - 1);
      it.name[sizeof it.name - 1] = 0;
    }
    it.offset = offset;
    it.address = address;
    // An item of size 0 is finished by pump without its file being opened.
    it.size = size > 0 ? size : 0;
    it.endTag = endTag;
    it.hasEndTag = hasEndTag;
    it.start = it.end = 0;
    if (s->last >= 0)
      s->items[s->last].next = slot;
    else
      s->first = slot;
    s->last = slot;
    // With nothing being read the item becomes current at once; otherwise finishItem promotes it
    // in its turn.
    if (s->current < 0) {
      s->current = slot;
      it.state = STRM_ITEM_ACTIVE;
      it.start = s->writePos;
      s->itemPos = 0;
    }
  }
  startPump(s);
  return id;
}

}  // namespace

std::size_t STRM_size(int items, int filters, int readers) {
  if (items < 0 || filters < 0 || readers < 0) return 0;
  // Covers the records alone; what the block has beyond them becomes the ring.
  return roundUp(recordsSize(items, filters, readers), STRM_RING_ALIGN);
}

StreamReader* STRM_create(int items, int filters, int readers, void* block, std::size_t blockSize) {
  if (!block || items < STRM_MIN_ITEMS || items > STRM_MAX_ITEMS || filters < 1 || filters > STRM_MAX_FILTERS ||
      readers < 1 || readers > filters)
    return nullptr;
  const auto base = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t records = roundUp(base, alignof(std::max_align_t));
  const std::uintptr_t ring = roundUp(records + recordsSize(items, filters, readers), STRM_RING_ALIGN);
  if (ring < base || ring - base > blockSize) return nullptr;
  std::size_t ringSize = (blockSize - (ring - base)) / STRM_RING_ALIGN * STRM_RING_ALIGN;
  if (ringSize > kMaxRing) ringSize = kMaxRing;
  if (ringSize < STRM_MIN_RING) return nullptr;

  auto* at = reinterpret_cast<std::uint8_t*>(records);
  auto* s = new (at) Stream();
  at += roundUp(sizeof(Stream), alignof(std::max_align_t));
  s->items = reinterpret_cast<StreamItem*>(at);
  at += roundUp(sizeof(StreamItem) * static_cast<std::size_t>(items), alignof(std::max_align_t));
  s->filters = reinterpret_cast<StreamFilter*>(at);
  at += roundUp(sizeof(StreamFilter) * static_cast<std::size_t>(filters), alignof(std::max_align_t));
  s->readers = reinterpret_cast<StreamReader*>(at);

  LOCK_init(&s->lock);
  s->filterCount = filters;
  s->readerCount = readers;
  s->ring = reinterpret_cast<std::uint8_t*>(ring);
  s->ringSize = static_cast<std::uint32_t>(ringSize);
  s->readPos = s->fillPos = s->writePos = 0;
  s->state = STRM_IDLE;
  s->priority = STRM_PRIORITY_NORMAL;
  s->urgentPriority = STRM_PRIORITY_URGENT;
  s->lowWater = 0;
  s->urgent = false;
  s->buffered = 0;
  s->first = s->current = s->last = -1;
  s->itemCount = items;
  s->freeItems = -1;
  for (int i = items - 1; i >= 0; --i) {
    StreamItem* it = new (&s->items[i]) StreamItem();
    it->next = s->freeItems;
    s->freeItems = i;
  }
  // Until STRM_setFilter changes it, each filter takes any tag and sends it to reader 1.
  for (int i = 0; i < filters; ++i) new (&s->filters[i]) StreamFilter{0, 0, 1};
  for (int i = 0; i < readers; ++i) new (&s->readers[i]) StreamReader{s, i + 1, 0, kNoChunk};
  s->sequence = 0;
  s->openName[0] = 0;
  s->handle = 0;
  s->itemPos = 0;
  s->readSize = ringSize >= 32768 ? 8192 : ringSize >= 16384 ? 4096 : 2048;
  s->pendingOp.store(0, std::memory_order_relaxed);
  s->pendingKind = Pending::None;
  s->closing = false;
  s->magic = STRM_MAGIC;
  return &s->readers[0];
}

bool STRM_setFilter(StreamReader* handle, int filter, std::uint32_t mask, std::uint32_t value, int reader) {
  Stream* s = streamOf(handle);
  if (!s) return false;
  LockGuard hold(&s->lock);
  // Refused unless the stream is idle, so the chunks of one item are routed by one table.
  if (s->state != STRM_IDLE || filter < 1 || filter > s->filterCount) return false;
  if (reader != STRM_DROP && reader != STRM_DROP_TOO && (reader < 1 || reader > s->readerCount)) return false;
  // The last filter stays a catch-all; only its reader can be chosen.
  if (filter == s->filterCount && (mask != 0 || value != 0)) return false;
  s->filters[filter - 1] = StreamFilter{mask, value, reader};
  return true;
}

void STRM_setPriorities(StreamReader* handle, int normal, int urgent) {
  Stream* s = streamOf(handle);
  if (!s) return;
  LockGuard hold(&s->lock);
  s->priority = normal < 0 ? 0 : normal > 255 ? 255 : normal;
  s->urgentPriority = urgent < 0 ? 0 : urgent > 255 ? 255 : urgent;
}

void STRM_setUrgent(StreamReader* handle, bool on) {
  Stream* s = streamOf(handle);
  if (!s) return;
  LockGuard hold(&s->lock);
  setUrgentLocked(s, on);
}

void STRM_setLowWater(StreamReader* handle, std::int32_t bytes) {
  Stream* s = streamOf(handle);
  if (!s) return;
  LockGuard hold(&s->lock);
  s->lowWater = bytes > 0 ? bytes : 0;
  updateUrgency(s);
}

StreamReader* STRM_reader(StreamReader* handle, int number) {
  Stream* s = streamOf(handle);
  if (!s || number < 1 || number > s->readerCount) return nullptr;
  return &s->readers[number - 1];
}

int STRM_readerNumber(const StreamReader* reader) { return streamOf(reader) ? reader->number : 0; }

std::uint32_t STRM_queueFile(StreamReader* handle, const char* name, std::int32_t offset, std::int32_t size) {
  if (!name || !name[0] || offset < 0 || std::strlen(name) >= STRM_NAME_SIZE) return 0;
  if (size > 0 && std::int64_t{offset} + size > 0x7FFFFFFF) return 0;  // file positions are 32-bit
  return queueItem(handle, 0, name, offset, nullptr, size, 0, false);
}

std::uint32_t STRM_queueMemory(StreamReader* handle, const void* address, std::int32_t size, std::uint32_t endTag) {
  if (!address || size < 0) return 0;
  // The bytes are copied only as ring space comes free, so the memory must stay valid until the
  // item has been read.
  const auto* bytes = static_cast<const std::uint8_t*>(address);
  std::int64_t total = size;
  // Size 0 asks for the length to be found by walking the chunks up to and including the one with
  // endTag: chunks of 16 and 24 bytes, the second tagged so, give 40.
  if (size == 0) {
    for (;;) {
      const std::uint32_t tag = BYTES_readLE(bytes + total, 4);
      const std::uint32_t word = BYTES_readLE(bytes + total + 4, 4);
      if (word > STRM_MAX_CHUNK) {
        total += 8;
        break;
      }
      if (word < 8) return 0;
      total += word;
      if (tag == endTag) break;
      if (total > 0x7FFFFFFF) return 0;
    }
  }
  return queueItem(handle, 1, nullptr, 0, bytes, total, endTag, true);
}

void* STRM_nextChunk(StreamReader* reader) {
  Stream* s = streamOf(reader);
  if (!s) return nullptr;
  LockGuard hold(&s->lock);
  if (reader->next == kNoChunk) return nullptr;
  const Pos p = reader->next;
  const std::uint32_t size = wordAt(s, p) & STRM_MAX_CHUNK;
  // Removing the reader's number marks the chunk as taken. It stays counted until
  // STRM_releaseChunk.
  setWord(s, p, size);
  reader->next = findOwn(s, p + size, reader->number);
  return at(s, p);
}

void STRM_releaseChunk(StreamReader* reader, void* chunk) {
  Stream* s = streamOf(reader);
  if (!s || !chunk) return;
  {
    LockGuard hold(&s->lock);
    auto* c = static_cast<std::uint8_t*>(chunk);
    if (c < s->ring || c + 8 > s->ring + s->ringSize) return;
    const auto offset = static_cast<Pos>(c - s->ring);
    // The position in the ring's unreclaimed stretch with this offset.
    Pos p = s->readPos - s->readPos % s->ringSize + offset;
    // In a ring of 4096 bytes with readPos 5000, a chunk at offset 100 first gives 4196, which is
    // already reclaimed, so it must be 8292.
    if (p < s->readPos) p += s->ringSize;
    if (p + 8 > s->fillPos) return;
    const std::uint32_t tag = tagAt(s, p);
    if (tag == STRM_TAG_CONSUMED || tag == STRM_TAG_WRAP) return;
    const std::uint32_t word = wordAt(s, p);
    const std::uint32_t size = word & STRM_MAX_CHUNK;
    const int owner = static_cast<int>(word >> 24);
    // A taken chunk no longer names its owner, so it is charged to the reader passed in, which
    // must be the one that took it.
    StreamReader* r = reader;
    if (owner >= 1 && owner <= s->readerCount) {
      // Released without being taken: its reader moves past it.
      r = &s->readers[owner - 1];
      if (r->next == p) r->next = findOwn(s, p + size, owner);
    }
    setTag(s, p, STRM_TAG_CONSUMED);
    setWord(s, p, size);
    uncount(s, r, size);
    updateUrgency(s);
    reclaim(s);
    // In other states either nothing is queued or the operation in flight pumps when it completes.
    if (s->state != STRM_WAITING) return;
  }
  startPump(s);
}

std::int32_t STRM_available(const StreamReader* reader) {
  Stream* s = streamOf(reader);
  if (!s) return 0;
  LockGuard hold(&s->lock);
  return static_cast<std::int32_t>(reader->buffered);
}

std::int32_t STRM_buffered(StreamReader* handle) {
  Stream* s = streamOf(handle);
  if (!s) return 0;
  LockGuard hold(&s->lock);
  return static_cast<std::int32_t>(s->buffered);
}

std::int32_t STRM_ringSize(StreamReader* handle) {
  Stream* s = streamOf(handle);
  return s ? static_cast<std::int32_t>(s->ringSize) : 0;
}

int STRM_state(StreamReader* handle) {
  Stream* s = streamOf(handle);
  if (!s) return STRM_IDLE;
  LockGuard hold(&s->lock);
  return s->state;
}

bool STRM_isDone(StreamReader* reader) {
  Stream* s = streamOf(reader);
  if (!s) return true;
  LockGuard hold(&s->lock);
  // A chunk taken but not released keeps its reader from being done.
  return s->state == STRM_IDLE && reader->buffered == 0;
}

int STRM_itemState(StreamReader* handle, std::uint32_t id) {
  Stream* s = streamOf(handle);
  if (!s) return STRM_ITEM_FREE;
  LockGuard hold(&s->lock);
  const int slot = static_cast<int>(id & 0xFF);
  if (slot >= s->itemCount || s->items[slot].id != id) return STRM_ITEM_FREE;
  return s->items[slot].state;
}

std::uint32_t STRM_currentItem(StreamReader* reader) {
  Stream* s = streamOf(reader);
  if (!s) return 0;
  LockGuard hold(&s->lock);
  const Pos p = reader->next;
  if (p == kNoChunk) return 0;
  for (int i = s->first; i >= 0; i = s->items[i].next) {
    const StreamItem& it = s->items[i];
    const bool open = it.state == STRM_ITEM_ACTIVE;
    // The active item has no end yet, so it covers all positions from its start.
    if (it.state != STRM_ITEM_FREE && it.state != STRM_ITEM_QUEUED && p >= it.start && (open || p < it.end))
      return it.id;
  }
  return 0;
}

bool STRM_cancelItem(StreamReader* handle, std::uint32_t id) {
  Stream* s = streamOf(handle);
  if (!s) return false;
  {
    LockGuard hold(&s->lock);
    const int slot = static_cast<int>(id & 0xFF);
    if (slot >= s->itemCount || s->items[slot].id != id || s->items[slot].state == STRM_ITEM_FREE) return false;
    cancelLocked(s, slot);
    reclaim(s);
  }
  startPump(s);
  return true;
}

void STRM_cancelAll(StreamReader* handle) {
  Stream* s = streamOf(handle);
  if (!s) return;
  {
    LockGuard hold(&s->lock);
    for (int i = s->first; i >= 0;) {
      // Read first, because freeing a slot reuses its link for the free list.
      const int next = s->items[i].next;
      cancelLocked(s, i);
      i = next;
    }
    for (int i = 0; i < s->readerCount; ++i) s->readers[i].next = kNoChunk;
    reclaim(s);
  }
  startPump(s);
}

void STRM_close(StreamReader* handle) {
  Stream* s = streamOf(handle);
  if (!s) return;
  {
    LockGuard hold(&s->lock);
    s->closing = true;
  }
  const bool mainThread = THREAD_isCurrent(nullptr);
  // The operation in flight may write into the ring and its callback uses the stream, so the block
  // cannot go until it has finished. The lock is let go between checks because onOp needs it.
  for (;;) {
    {
      LockGuard hold(&s->lock);
      if (!s->pendingOp.load(std::memory_order_relaxed)) break;
    }
    if (mainThread) SYNCTASK_run(0);
    THREAD_sleep(0);
  }
  if (s->handle) FILE_close(s->handle);
  s->handle = 0;
  // From here streamOf refuses handles to this stream; the block itself stays the caller's.
  s->magic = 0;
  LOCK_destroy(&s->lock);
}
