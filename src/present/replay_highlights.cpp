// The highlight store and replay file payloads (see replay_highlights.h).
#include "present/replay_highlights.h"
#include "platform/wstr.h"

#include <bit>
#include <algorithm>
#include <cstring>
#include <vector>

#include "match/ball.h"
#include "match/match.h"
#include "match/records.h"
#include "match/stats.h"
#include "platform/calllog.h"
#include "platform/memory.h"
#include "platform/pack.h"
#include "platform/print.h"
#include "present/replay_internal.h"
#include "scene/setup/wv_setup.h"

namespace Pres {

namespace {

// Cuts spans of recorded ticks out of the recorder's ring into a memory pool and plays them back,
// and turns a whole recording into a replay payload and back. A highlight is an index entry plus
// two pool blocks, one for its records and one for its state record, linked by pool offset.
// REP_saveHighlight makes them, REP_packHighlights shrinks them, and REPH_startHighlight expands
// the cursor's entry into a heap buffer that REPH_restoreLive frees. g_store holds the pool, lists
// and index; g_rep is shared with the recorder. REPH_tidy moves blocks, so offsets held outside
// the index go stale.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// REPH_allocate stops at REP_POOL_BLOCKS used blocks, so the used list stays below this size. The
// free list can fill all 24 places, which is why REPH_free tests for room before it inserts.
constexpr int kListRoom = REP_POOL_BLOCKS + 2;
static_assert(REP_STATE_SETUP_AT + kSceneVarsBytes == REP_STATE_BYTES, "the scene block fills the state record");

// Both block lists stay sorted by address, which REPH_merge and REPH_tidy rely on. cursor has to
// equal the address of some free block, or REPH_allocate finds no starting point. The first count
// entries of index are in use, in the order they were saved; liveMud holds the figures' own mud
// while a highlight plays.
struct Store {
  std::uint8_t* pool = nullptr;
  std::uint32_t poolSize = 0;
  PoolBlock used[kListRoom];
  int usedCount = 0;
  PoolBlock freeList[kListRoom];
  int freeCount = 0;
  std::uint32_t cursor = 0;
  HighlightEntry index[REP_HIGHLIGHTS];
  int count = 0;
  int current = -1;  // the highlight cursor
  MudBlock liveMud[REP_FIGURES];
};

Store g_store;

std::uint32_t readLe(const std::uint8_t* p) { return BYTES_readLE(p, 4); }
void writeLe(std::uint8_t* p, std::uint32_t v) { BYTES_writeLE(p, v, 4); }
std::uint32_t floatBits(float f) { return std::bit_cast<std::uint32_t>(f); }
float bitsFloat(std::uint32_t u) { return std::bit_cast<float>(u); }
// A record begins with its total length as 16 bits, low byte first, so adding it to at gives the
// next record. The same length stands in the record's last two bytes, so a call with at - 2 gives
// the length of the record that ends at at.
std::int32_t recordLength(const std::uint8_t* area, std::int32_t at) {
  return static_cast<std::int32_t>(area[at] | area[at + 1] << 8);
}

// The caller makes sure that the list has a free place. A block with the same address as an
// existing one goes in front of it.
void insertSorted(PoolBlock* list, int* count, PoolBlock block) {
  int at = 0;
  while (at < *count && list[at].address < block.address) ++at;
  std::memmove(list + at + 1, list + at, static_cast<std::size_t>(*count - at) * sizeof *list);
  list[at] = block;
  ++*count;
}
void removeAt(PoolBlock* list, int* count, int at) {
  std::memmove(list + at, list + at + 1, static_cast<std::size_t>(*count - at - 1) * sizeof *list);
  --*count;
}

void writeStateHeader(std::uint8_t* out, std::uint32_t bytes, std::int32_t count, const Snapshot& newest) {
  writeLe(out, REP_FIGURES);
  writeLe(out + 4, bytes);
  writeLe(out + 8, static_cast<std::uint32_t>(count));
  REP_writeSnapshotBytes(newest, out + REP_STATE_SNAPSHOT_AT);
}

// Frees both blocks of an entry and removes it from the index.
void dropEntry(int i) {
  // Freeing leaves the pool's bytes in place and does not compact it; callers run REPH_tidy
  // afterwards.
  Store& s = g_store;
  if (s.index[i].stateBlock >= 0) REPH_free(static_cast<std::uint32_t>(s.index[i].stateBlock));
  if (s.index[i].recordsBlock >= 0) REPH_free(static_cast<std::uint32_t>(s.index[i].recordsBlock));
  std::memmove(s.index + i, s.index + i + 1, static_cast<std::size_t>(s.count - i - 1) * sizeof *s.index);
  --s.count;
  // Later entries have moved down one place, so the cursor follows its own entry. With the cursor
  // at 4, dropping entry 2 makes it 3, and dropping entry 4 leaves no current highlight.
  if (s.current == i) s.current = -1;
  else if (s.current > i) --s.current;
}

// Makes room by removing one entry, false when none may go. An unplayable entry goes first
// whatever its importance, the last such one in the index. Otherwise the least important entry
// below threshold goes, and the earliest on a tie: with threshold 5 and importances 5, 3, 3 the
// entry at index 1 is dropped. An entry as important as the new one stays.
bool evict(int threshold) {
  Store& s = g_store;
  int victim = -1;
  for (int i = 0; i < s.count; ++i)
    if (!REP_isHighlightPlayable(&s.index[i])) victim = i;
  if (victim < 0)
    for (int i = 0; i < s.count; ++i)
      if (s.index[i].importance < threshold && (victim < 0 || s.index[i].importance < s.index[victim].importance))
        victim = i;
  if (victim < 0) return false;
  dropEntry(victim);
  REPH_tidy();
  return true;
}

// Picks the player by kind: the restart taker for 0 and 1, the side's last kicker for 2 to 4, the
// scorer for 5. The result is 0 for another kind, a side out of range or a player who is not set.
std::uint32_t subjectOf(int kind, int side) {
  const PlayerRecord* p = nullptr;
  if (kind == 0 || kind == 1) p = g_matchState.restartTaker;
  else if (kind >= 2 && kind <= 4 && side >= 0 && side < MATCH_SIDES) p = g_ball.lastKickerBySide[side];
  else if (kind == 5) p = g_matchState.scorer;
  return p ? static_cast<std::uint32_t>(p->teamSlot) : 0u;
}

}  // namespace

// --- Snapshot bytes -----------------------------------------------------------------

void REP_writeSnapshotBytes(const Snapshot& s, std::uint8_t out[REP_SNAPSHOT_BYTES]) {
  // Floats are stored as their bit patterns, low byte first, so a value survives the round trip
  // exactly. REP_readSnapshotBytes walks the same fields in the same order; a change to one has to
  // be made in both.
  std::uint8_t* p = out;
  std::memcpy(p, s.anim, sizeof s.anim);
  p += sizeof s.anim;
  for (int f = 0; f < REP_FIGURES; ++f)
    for (int i = 0; i < 4; ++i, p += 4) writeLe(p, floatBits(s.placement[f][i]));
  for (int i = 0; i < 3; ++i, p += 4) writeLe(p, floatBits(s.ball[i]));
  writeLe(p, s.flags);
  p += 4;
  for (int i = 0; i < 4; ++i, p += 4) writeLe(p, floatBits(s.ballOrientation[i]));
  writeLe(p, s.tick);
  p += 4;
  for (int i = 0; i < 7; ++i, p += 4) writeLe(p, s.net[i]);
}

void REP_readSnapshotBytes(const std::uint8_t in[REP_SNAPSHOT_BYTES], Snapshot* s) {
  const std::uint8_t* p = in;
  std::memcpy(s->anim, p, sizeof s->anim);
  p += sizeof s->anim;
  for (int f = 0; f < REP_FIGURES; ++f)
    for (int i = 0; i < 4; ++i, p += 4) s->placement[f][i] = bitsFloat(readLe(p));
  for (int i = 0; i < 3; ++i, p += 4) s->ball[i] = bitsFloat(readLe(p));
  s->flags = readLe(p);
  p += 4;
  for (int i = 0; i < 4; ++i, p += 4) s->ballOrientation[i] = bitsFloat(readLe(p));
  s->tick = readLe(p);
  p += 4;
  for (int i = 0; i < 7; ++i, p += 4) s->net[i] = readLe(p);
}

// --- The pool ------------------------------------------------------------------------

void REPH_create() {
  // Releases an earlier pool first, so that creating twice does not leak it.
  REPH_destroy();
  Store& s = g_store;
  s.pool = static_cast<std::uint8_t*>(MEM_alloc("Pres::REP-HighlightPool", REP_POOL_BYTES, 0));
  s.poolSize = s.pool ? REP_POOL_BYTES : 0;
  if (!s.pool) PRINT_alert("Replay: no highlight pool; highlights are not kept\n");
  // One free block spans the pool and starts at 0, where the fresh cursor also stands. Without a
  // pool its size is 0, and saving and allocation refuse on the null pointer.
  s.freeList[0] = {0, s.poolSize};
  s.freeCount = 1;
}

void REPH_destroy() {
  Store& s = g_store;
  if (s.pool) MEM_free(s.pool);
  // Resetting the whole store also empties the index and the cursor, whose offsets mean nothing
  // without the pool.
  s = Store{};
}

std::uint8_t* REPH_pool() { return g_store.pool; }

// Next-fit allocation: the search starts at the free block under the cursor and goes round the
// list once. The bytes come off the front of the block found, so from a free block at 1000 of size
// 500 a request for 200 returns 1000 and leaves 300 bytes at 1200, with the cursor on 1200. A
// failed request changes nothing.
std::uint32_t REPH_allocate(std::uint32_t bytes) {
  Store& s = g_store;
  if (!s.pool || s.usedCount >= REP_POOL_BLOCKS) return kNone;
  int start = -1;
  for (int i = 0; i < s.freeCount; ++i)
    if (s.freeList[i].address == s.cursor) start = i;
  if (start < 0) return kNone;
  int i = start;
  while (s.freeList[i].size < bytes) {
    i = (i + 1) % s.freeCount;
    if (i == start) return kNone;
  }
  const std::uint32_t address = s.freeList[i].address;
  insertSorted(s.used, &s.usedCount, {address, bytes});
  // A block used up exactly stays in the list with size 0, so the cursor still points at an entry.
  s.freeList[i].address += bytes;
  s.freeList[i].size -= bytes;
  s.cursor = s.freeList[i].address;
  return address;
}

// Takes the exact start address of a used block; any other address is ignored.
void REPH_free(std::uint32_t address) {
  Store& s = g_store;
  for (int i = 0; i < s.usedCount; ++i) {
    if (s.used[i].address != address) continue;
    const PoolBlock block = s.used[i];
    removeAt(s.used, &s.usedCount, i);
    // If merging makes no place, the block ends up in neither list. Its space comes back with the
    // next REPH_tidy, which derives the free space from the used blocks alone.
    if (s.freeCount >= kListRoom) REPH_merge();
    if (s.freeCount < kListRoom) insertSorted(s.freeList, &s.freeCount, block);
    return;
  }
}

// Joins free blocks that touch, so {0, 100} and {100, 50} become {0, 150}. The joined block takes
// the place of the first one and i stays put, so it is tried against its new neighbour as well.
void REPH_merge() {
  Store& s = g_store;
  for (int i = 0; i + 1 < s.freeCount;) {
    PoolBlock& a = s.freeList[i];
    PoolBlock& b = s.freeList[i + 1];
    if (a.address + a.size != b.address) {
      ++i;
      continue;
    }
    // The start of b is about to vanish as a free address, and the cursor has to keep naming a
    // listed block.
    if (s.cursor == b.address) s.cursor = a.address;
    b.size += a.size;
    b.address = a.address;
    removeAt(s.freeList, &s.freeCount, i);
  }
}

// Slides the used blocks down to the start of the pool, leaving one free block behind them. Index
// entries are corrected as their blocks move; a caller's own copy of an offset is not, so
// REP_saveHighlight does its tidying and evicting before its first allocation.
void REPH_tidy() {
  Store& s = g_store;
  if (!s.pool) return;
  REPH_merge();
  std::uint32_t next = 0;
  for (int i = 0; i < s.usedCount; ++i) {
    PoolBlock& b = s.used[i];
    if (b.address != next) {
      // Old and new place may overlap, hence memmove.
      std::memmove(s.pool + next, s.pool + b.address, b.size);
      // Blocks are visited in ascending order, so the old address of a later block lies above the
      // new addresses already given out. An offset corrected earlier is therefore not matched a
      // second time.
      for (int e = 0; e < s.count; ++e) {
        if (s.index[e].stateBlock == static_cast<std::int32_t>(b.address))
          s.index[e].stateBlock = static_cast<std::int32_t>(next);
        if (s.index[e].recordsBlock == static_cast<std::int32_t>(b.address))
          s.index[e].recordsBlock = static_cast<std::int32_t>(next);
      }
      b.address = next;
    }
    next += b.size;
  }
  s.freeList[0] = {next, s.poolSize - next};
  s.freeCount = 1;
  s.cursor = next;
  REPH_merge();
}

std::uint32_t REPH_largestFree() {
  std::uint32_t best = 0;
  for (int i = 0; i < g_store.freeCount; ++i) best = std::max(best, g_store.freeList[i].size);
  return best;
}

int REPH_freeBlocks(PoolBlock* out, int capacity) {
  // Copies at most capacity blocks but returns the full number, so a caller can tell that its
  // array was too small.
  const int n = std::min(capacity, g_store.freeCount);
  std::copy(g_store.freeList, g_store.freeList + n, out);
  return g_store.freeCount;
}
int REPH_allocBlocks(PoolBlock* out, int capacity) {
  const int n = std::min(capacity, g_store.usedCount);
  std::copy(g_store.used, g_store.used + n, out);
  return g_store.usedCount;
}
std::uint32_t REPH_cursorAddress() { return g_store.cursor; }
int REPH_count() { return g_store.count; }
const HighlightEntry* REPH_entry(int i) { return i >= 0 && i < g_store.count ? &g_store.index[i] : nullptr; }
const HighlightEntry* REPH_cursor() { return REPH_entry(g_store.current); }

namespace {
// The allocated size of the block that starts at address, which for a packed entry is the packed
// size. It is 0 when no used block starts there.
std::uint32_t blockSize(std::int32_t address) {
  for (int i = 0; i < g_store.usedCount; ++i)
    if (g_store.used[i].address == static_cast<std::uint32_t>(address)) return g_store.used[i].size;
  return 0;
}
}  // namespace

// --- Playing a highlight -------------------------------------------------------------

std::int32_t REPH_startHighlight(std::int32_t replayId) {
  Store& s = g_store;
  RecorderState& r = g_rep;
  const HighlightEntry* e = REPH_cursor();
  if (!e || !s.pool) return 0;
  const std::uint8_t* stateBlock = s.pool + e->stateBlock;
  const std::uint8_t* recordsBlock = s.pool + e->recordsBlock;
  const std::uint32_t stateSize = blockSize(e->stateBlock);
  const std::uint32_t recordsSize = blockSize(e->recordsBlock);
  auto* state = static_cast<std::uint8_t*>(MEM_alloc("Pres::REP-highlight state", REP_STATE_BYTES, 0));
  if (!state) return 0;
  bool ok = e->packed ? PACK_unpack(stateBlock, stateSize, state, REP_STATE_BYTES) == REP_STATE_BYTES
                      : (std::memcpy(state, stateBlock, REP_STATE_BYTES), true);
  const std::uint32_t bufferSize =
      e->packed ? PACK_unpackedSize(recordsBlock, recordsSize) : e->spanBytes + REP_HEADER_BYTES;
  // The state header holds the figure count, the byte count and the record count, four bytes each,
  // so the record count is at offset 8.
  const auto count = static_cast<std::int32_t>(readLe(state + 8));
  std::uint8_t* buffer = nullptr;
  // The upper bound keeps the size positive when it is cast to the signed type that MEM_alloc is
  // given.
  if (ok && count >= 1 && bufferSize > 0 && bufferSize < 0x7FFFFFFF)
    buffer = static_cast<std::uint8_t*>(
        MEM_alloc("Pres::REP-highlight buffer", static_cast<std::int32_t>(bufferSize), 0x100));
  if (!buffer) {
    MEM_free(state);
    return 0;
  }
  // The unpacked length has to match the span noted at saving, since the rebuild is told to expect
  // that many bytes.
  if (e->packed) ok = PACK_unpack(recordsBlock, recordsSize, buffer, bufferSize) == e->spanBytes;
  else std::memcpy(buffer, recordsBlock, e->spanBytes);
  Snapshot newest;
  REP_readSnapshotBytes(state + REP_STATE_SNAPSHOT_AT, &newest);
  MEM_free(state);
  if (!ok) {
    MEM_free(buffer);
    return 0;
  }
  // In play the live recording is dropped; a halted match keeps it, and so
  // does a match that is over (period outcome 2): the full-time reel plays
  // before the full-time page, whose Instant replay shows that recording and
  // whose save writes it.
  if ((g_matchState.flags & MATCH_PRESENTATION_HOLD) == 0 && g_matchState.periodOutcome != 2) REP_reset();
  for (int f = 0; f < REP_FIGURES; ++f) {
    RMPLAYER_getMudBlock(f, &s.liveMud[f]);
    RMPLAYER_setMudBlock(f, e->mud[f]);
  }
  // These positions are taken after the reset above, so when that ran, REPH_restoreLive brings
  // back the emptied recording and not the dropped one.
  r.savedWrite = r.write;
  r.savedOldest = r.oldest;
  r.savedCurrent = r.currentRecord;
  r.savedNewest = r.newestRecord;
  r.savedCount = r.count;
  *r.savedPrevious = *r.previous;
  *r.savedCurrentSnap = *r.current;
  if (!REP_rebuildFromArea(buffer, static_cast<std::int32_t>(e->spanBytes), static_cast<std::int32_t>(e->spanBytes),
                           count, newest)) {
    // A failed rebuild leaves the recorder's state as it was, so the mud is the one thing to put
    // back here.
    for (int f = 0; f < REP_FIGURES; ++f) RMPLAYER_setMudBlock(f, s.liveMud[f]);
    MEM_free(buffer);
    return 0;
  }
  // From here the recorder state owns the buffer, and REPH_restoreLive frees it.
  r.fromHighlight = true;
  r.highlightBuffer = buffer;
  return REP_beginPlayback(replayId);
}

// Undoes REPH_startHighlight: mud, area, positions and the two snapshots go back to what was set
// aside. No ring bytes are copied, because the highlight had a buffer of its own and the saved
// positions are offsets into the ring.
void REPH_restoreLive() {
  Store& s = g_store;
  RecorderState& r = g_rep;
  for (int f = 0; f < REP_FIGURES; ++f) RMPLAYER_setMudBlock(f, s.liveMud[f]);
  if (r.highlightBuffer) MEM_free(r.highlightBuffer);
  r.highlightBuffer = nullptr;
  r.fromHighlight = false;
  r.area = r.ring;
  r.areaSize = r.ringSize;
  r.write = r.savedWrite;
  r.oldest = r.savedOldest;
  r.currentRecord = r.savedCurrent;
  r.newestRecord = r.savedNewest;
  r.count = r.savedCount;
  *r.previous = *r.savedPrevious;
  *r.current = *r.savedCurrentSnap;
}

// --- Payloads ------------------------------------------------------------------------

bool REP_checkPayload(const std::uint8_t* payload, std::size_t size, std::uint32_t ringBytes, const char** reason,
                      std::int32_t* frames, std::int32_t* firstTick, std::int32_t* lastTick) {
  const char* why = nullptr;
  auto fail = [&](const char* text) {
    why = text;
    return false;
  };
  auto check = [&]() -> bool {
    // The size test comes first because the header reads below need those bytes, and because size
    // - REP_STATE_BYTES would otherwise wrap round.
    if (!payload || size < REP_STATE_BYTES) return fail("shorter than its state record");
    if (readLe(payload) != REP_FIGURES) return fail("the figure count is not 25");
    const std::uint32_t bytes = readLe(payload + 4);
    if (bytes > ringBytes) return fail("its records are larger than the ring");
    if (bytes > size - REP_STATE_BYTES) return fail("its records run past the payload");
    const std::uint32_t count = readLe(payload + 8);
    // Allows one record per 8 bytes at most, so 80 bytes of records can claim no more than 10.
    // This also bounds the loops below.
    if (count < 1 || count > bytes / 8) return fail("its record count does not fit its records");
    const std::uint8_t* area = payload + REP_STATE_BYTES;
    Snapshot newest, scratch;
    REP_readSnapshotBytes(payload + REP_STATE_SNAPSHOT_AT, &newest);
    std::uint32_t at = 0;
    // Every record decodes inside itself; walking back from the newest snapshot
    // also gives the first tick.
    std::uint32_t last = 0;
    // The record count ends this walk, not the byte count: REP_jumpForFrontEnd gives the whole
    // ring as the byte count, so unused bytes may follow the last record.
    for (std::uint32_t n = 0; n < count; ++n) {
      if (at >= bytes || !REP_checkRecordFrame(area + at, bytes - at)) return fail("a record is malformed");
      if (!REP_applyRecord(area + at, bytes - at, newest, &scratch, true)) return fail("a record does not decode");
      // After the loop, last is the start of the newest record, where the walk back begins.
      last = at;
      at += static_cast<std::uint32_t>(recordLength(area, static_cast<std::int32_t>(at)));
    }
    // A recording continues after a loaded file: its records end before the wrap limit.
    if (ringBytes < static_cast<std::uint32_t>(REP_RING_MARGIN) || at > ringBytes - REP_RING_MARGIN)
      return fail("its records run past the ring's wrap limit");
    // Each record leads from one snapshot to its neighbour, so 3 records give 4 frames. The
    // outputs are written once all checks have passed.
    if (frames) *frames = static_cast<std::int32_t>(count) + 1;
    if (lastTick) *lastTick = static_cast<std::int32_t>(newest.tick);
    if (firstTick) {
      // Walk back record by record from the newest.
      Snapshot walk = newest;
      std::uint32_t pos = last;
      for (std::uint32_t n = 0; n < count; ++n) {
        REP_applyRecord(area + pos, bytes - pos, walk, &walk, false);
        if (pos == 0) break;
        // The two bytes before pos are the end of the previous record and repeat its length, so
        // the walk can step backwards without a table of starts.
        pos -= static_cast<std::uint32_t>(recordLength(area, static_cast<std::int32_t>(pos) - 2));
      }
      *firstTick = static_cast<std::int32_t>(walk.tick);
    }
    return true;
  };
  const bool ok = check();
  if (reason) *reason = ok ? "" : why;
  return ok;
}

}  // namespace Pres

using namespace Pres;

// --- Saving, evicting, packing -------------------------------------------------------

std::int32_t REP_saveHighlight(std::int32_t records, std::int32_t importance, std::int32_t kind, std::int32_t side,
                               std::int32_t pitchEnd) {
  Store& s = g_store;
  RecorderState& r = g_rep;
  if (r.playing || !r.buffer || !s.pool || r.count < 1) return 0;
  // Leaves out the oldest records: with 300 recorded and 200 wanted the first 100 are skipped.
  // Asking for more than there are keeps them all.
  const std::int32_t skip = std::max(0, r.count - records);
  std::int32_t start = r.oldest;
  for (std::int32_t n = 0; n < skip; ++n) {
    start += recordLength(r.ring, start);
    // A record may start at the wrap limit or below it and run past it; the next one then starts
    // at 0. With the limit at 1000, a record of 30 bytes at 990 ends at 1020, so the walk goes on
    // from 0.
    if (start > r.wrapLimit) start = 0;
  }
  std::int32_t firstEnd = r.write;
  // The span wraps when its start lies above the write position. The first part then runs to the
  // end of the last record before the wrap, and the second from 0 to the write position. With
  // start 900, that end at 1020 and write 200, the parts are 120 and 200 bytes, joined into 320
  // contiguous bytes in the pool.
  if (start > r.write) {
    firstEnd = start;
    do firstEnd += recordLength(r.ring, firstEnd);
    while (firstEnd <= r.wrapLimit);
  }
  const std::uint32_t firstPart = static_cast<std::uint32_t>(firstEnd - start);
  const std::uint32_t secondPart = start > r.write ? static_cast<std::uint32_t>(r.write) : 0u;
  const std::uint32_t span = firstPart + secondPart;
  const std::uint32_t need = span + REP_STATE_BYTES;
  if (REPH_largestFree() < need) REPH_tidy();
  // Evicts until one free block is larger than both parts together and the index has a place. Each
  // eviction also compacts the pool. When nothing more may be evicted the new highlight is given
  // up.
  while (REPH_largestFree() <= need || s.count >= REP_HIGHLIGHTS)
    if (!evict(importance)) return 0;
  const std::uint32_t recordsAt = REPH_allocate(span);
  if (recordsAt == 0xFFFFFFFFu) return 0;
  std::memcpy(s.pool + recordsAt, r.ring + start, firstPart);
  if (secondPart) std::memcpy(s.pool + recordsAt + firstPart, r.ring, secondPart);
  const std::uint32_t stateAt = REPH_allocate(REP_STATE_BYTES);
  if (stateAt == 0xFFFFFFFFu) {
    // The records block belongs to no index entry yet, so it has to be freed by hand.
    REPH_free(recordsAt);
    REPH_tidy();
    return 0;
  }
  std::uint8_t* state = s.pool + stateAt;
  // The scene block stays zero: a highlight carries no scene setup, unlike the payload from
  // REP_jumpForFrontEnd.
  std::memset(state, 0, REP_STATE_BYTES);
  writeStateHeader(state, span, r.count - skip, *r.current);
  HighlightEntry& e = s.index[s.count];
  e = HighlightEntry{};
  e.importance = static_cast<std::uint8_t>(importance);
  e.kind = static_cast<std::uint8_t>(kind);
  e.minute = static_cast<std::uint16_t>(MATCH_clock());
  e.goals[0] = static_cast<std::uint8_t>(g_statistics.scores[0]);
  e.goals[1] = static_cast<std::uint8_t>(g_statistics.scores[1]);
  // The mud as it is now, which REPH_startHighlight puts on the figures while the highlight plays.
  for (int f = 0; f < REP_FIGURES; ++f) RMPLAYER_getMudBlock(f, &e.mud[f]);
  e.subject = subjectOf(kind, side);
  e.pitchEnd = static_cast<std::uint8_t>(pitchEnd);
  e.side = static_cast<std::uint8_t>(side);
  // The entry keeps its own copy of the events, and REP_isHighlightPlayable later judges it by
  // them.
  HIGHLIGHTLOG_findByKind(&g_highlightLog, side, 1, &e.selection);
  e.spanBytes = span;
  e.stateBlock = static_cast<std::int32_t>(stateAt);
  e.recordsBlock = static_cast<std::int32_t>(recordsAt);
  ++s.count;
  return 1;
}

// Tries one unpacked entry per call, the first in the index, and then compacts the pool. An entry
// that finds no room stays unpacked and is tried again on the next call.
void REP_packHighlights() {
  Store& s = g_store;
  for (int i = 0; i < s.count; ++i) {
    HighlightEntry& e = s.index[i];
    if (e.packed) continue;
    const std::uint8_t* records = s.pool + e.recordsBlock;
    const std::uint8_t* state = s.pool + e.stateBlock;
    // Each block is packed once, into scratch space, and copied into the pool
    // once its packed size has been allocated there.
    std::vector<std::uint8_t> recordsScratch(PACK_bound(e.spanBytes)), stateScratch(PACK_bound(REP_STATE_BYTES));
    const std::uint32_t recordsPacked =
        PACK_pack(records, e.spanBytes, recordsScratch.data(), recordsScratch.size(), true);
    const std::uint32_t statePacked = PACK_pack(state, REP_STATE_BYTES, stateScratch.data(), stateScratch.size(), true);
    // The old blocks stay allocated until both new ones exist, so a failure leaves the entry
    // whole. Ten highlights use 20 blocks and these two make 22, just what REP_POOL_BLOCKS allows.
    const std::uint32_t recordsAt = recordsPacked ? REPH_allocate(recordsPacked) : 0xFFFFFFFFu;
    const std::uint32_t stateAt = statePacked ? REPH_allocate(statePacked) : 0xFFFFFFFFu;
    // One packed flag covers both blocks, so they change over together or not at all.
    if (recordsAt != 0xFFFFFFFFu && stateAt != 0xFFFFFFFFu) {
      std::memcpy(s.pool + recordsAt, recordsScratch.data(), recordsPacked);
      std::memcpy(s.pool + stateAt, stateScratch.data(), statePacked);
      REPH_free(static_cast<std::uint32_t>(e.recordsBlock));
      REPH_free(static_cast<std::uint32_t>(e.stateBlock));
      e.recordsBlock = static_cast<std::int32_t>(recordsAt);
      e.stateBlock = static_cast<std::int32_t>(stateAt);
      e.packed = 1;
    } else {
      if (recordsAt != 0xFFFFFFFFu) REPH_free(recordsAt);
      if (stateAt != 0xFFFFFFFFu) REPH_free(stateAt);
    }
    break;
  }
  REPH_tidy();
}

void REP_clearHighlights() {
  calllog::record("REP_clearHighlights");
  // Dropping from the end means that no entries have to be shifted.
  Store& s = g_store;
  while (s.count > 0) dropEntry(s.count - 1);
  s.current = -1;
  REPH_tidy();
}

// A highlight is playable while the players named in its saved events can still be found. One
// without events has nothing to fail on and counts as playable.
bool REP_isHighlightPlayable(const HighlightEntry* e) {
  if (!e) return false;
  const HighlightLog& log = e->selection;
  if (log.count <= 0) return true;
  // The log functions take a log that is not const, so the walk runs over a copy.
  HighlightLog copy = log;
  for (HighlightLogEntry* x = HIGHLIGHTLOG_getOldest(&copy); x; x = HIGHLIGHTLOG_newer(&copy, x)) {
    if (!HIGHLIGHTLOG_entryPlayer(x)) return false;
    // An id of -1 means that the event has no second player.
    if (x->secondPlayerId != -1 && !HIGHLIGHTLOG_entrySecondPlayer(x)) return false;
  }
  return true;
}

// Moves the cursor to the next playable entry. Past the last one it becomes -1 and the result is
// false, so a further call starts again from entry 0.
bool REP_nextHighlight() {
  Store& s = g_store;
  int i = s.current + 1;
  while (i < s.count && !REP_isHighlightPlayable(&s.index[i])) ++i;
  s.current = i < s.count ? i : -1;
  return s.current >= 0;
}

bool REP_firstHighlight() {
  Store& s = g_store;
  s.current = s.count > 0 ? 0 : -1;
  if (s.current < 0) return false;
  if (REP_isHighlightPlayable(&s.index[0])) return true;
  return REP_nextHighlight();
}

bool REP_hasCurrentHighlight() { return g_store.current >= 0; }
// Returns the entry's pitchEnd value. 0 also comes back when no highlight is current;
// REP_hasCurrentHighlight tells the two apart.
std::int32_t REP_getCurrentHighlightKind() {
  const HighlightEntry* e = REPH_cursor();
  return e ? e->pitchEnd : 0;
}

bool REP_currentHighlightLog(std::int32_t* side, std::int32_t* pitchEnd, HighlightLog* out) {
  const HighlightEntry* e = REPH_cursor();
  if (!e) return false;
  *side = e->side;
  *pitchEnd = e->pitchEnd;
  *out = e->selection;
  return true;
}

// --- Replay files --------------------------------------------------------------------

std::uint32_t REP_getHighlightBufferSize() {
  return static_cast<std::uint32_t>(g_rep.ringSize) + REP_STATE_BYTES;
}

void REP_jumpForFrontEnd(std::uint8_t* out, std::uint32_t) {
  RecorderState& r = g_rep;
  if (!r.buffer || !out) return;
  // The state record needs the newest snapshot in r.current, so playback is first moved to the
  // end. 0x7FFF0000 is 32767 whole frames in 16.16 fixed point.
  REP_setPlayPosition(0x7FFF0000);
  const std::int32_t stepped = r.stepped;
  // A payload's records have to run contiguously from offset 0, which a wrapped ring does not
  // give.
  REP_unwrapRing();
  std::memset(out, 0, REP_STATE_BYTES);
  writeStateHeader(out, static_cast<std::uint32_t>(r.ringSize), std::max(r.count, 0), *r.current);
  WV_saveSnapshot(out + REP_STATE_SETUP_AT);
  std::memcpy(out + REP_STATE_BYTES, r.ring, static_cast<std::size_t>(r.ringSize));
  // Goes back by the frames stepped over, so that the viewer's place is kept: 12 frames are
  // -786432 in 16.16.
  if (stepped > 0) REP_setPlayPosition(-stepped * 0x10000);
}

std::uint32_t REP_getHighlightSize(const std::uint8_t* payload, std::size_t size) {
  const char* reason = nullptr;
  if (!REP_checkPayload(payload, size, static_cast<std::uint32_t>(g_rep.ringSize), &reason)) return 0;
  return readLe(payload + 4) + REP_STATE_BYTES;
}

// The result points into the payload and lasts no longer than it. The size is not tested here, so
// the payload has to have passed REP_checkPayload.
const std::uint8_t* REP_getSavedSceneSetup(const std::uint8_t* payload) {
  return payload ? payload + REP_STATE_SETUP_AT : nullptr;
}

bool REP_seekForFrontEnd(const std::uint8_t* payload, std::size_t size) {
  RecorderState& r = g_rep;
  const char* reason = nullptr;
  // The check runs before playback is stopped, so a refused payload leaves the current recording
  // alone. Without a recorder the check is not reached and reason stays null, which the alert
  // covers.
  if (!r.buffer || !REP_checkPayload(payload, size, static_cast<std::uint32_t>(r.ringSize), &reason)) {
    PRINT_alert("Replay: the replay file is refused: %s\n", reason ? reason : "no recorder");
    return false;
  }
  REP_stopReplay(-1);
  const std::uint32_t bytes = readLe(payload + 4);
  const auto count = static_cast<std::int32_t>(readLe(payload + 8));
  Snapshot newest;
  REP_readSnapshotBytes(payload + REP_STATE_SNAPSHOT_AT, &newest);
  std::memset(r.ring, 0, static_cast<std::size_t>(r.ringSize));
  // The check has shown that bytes fits both the ring and the payload.
  std::memcpy(r.ring, payload + REP_STATE_BYTES, bytes);
  return REP_rebuildFromArea(r.ring, r.ringSize, static_cast<std::int32_t>(bytes), count, newest);
}

bool REP_loadReplayPayload(const std::uint8_t* payload, std::uint32_t size) {
  // The scene is touched after the recording has loaded, so a refused payload leaves it unchanged.
  if (!REP_seekForFrontEnd(payload, size)) return false;
  // The scene of the saved match comes back with it.
  SCENE_loadReplayState(REP_getSavedSceneSetup(payload));
  return true;
}

std::uint32_t REP_replayFileSize() { return g_rep.buffer ? REP_getHighlightBufferSize() : 0u; }

bool REP_writeReplayFile(std::uint8_t* block, std::uint32_t size) {
  // The size has to match exactly because REP_jumpForFrontEnd fills that many bytes without
  // looking at the size it is given.
  if (!g_rep.buffer || size != REP_getHighlightBufferSize() || g_rep.count < 1) return false;
  REP_jumpForFrontEnd(block, size);
  return true;
}
