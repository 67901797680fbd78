// The speech banks: the sorted bank table, checked bank headers, use-once
// partitions, item histories and locations; and the library's random
// generator with its anti-repeat pick and the weighted order of alternatives.
#include <cstdio>
#include <cstring>

#include "audio/spch_internal.h"

namespace spch {
namespace {

// Keeps the caller's bank headers in a table sorted by key pair, so that a lookup is a binary
// search, and works on state that lives inside those headers. A table must be set before banks are
// added; SPCH_addBank checks a header's layout once, and from then on bankView decodes it at each
// use without checks. Handles stay fixed while table indexes move as banks come and go. The
// table's seed decides which use-once bits are marked when a bank is added or reseeded, and is
// separate from the generator state behind the draws, the anti-repeat pick and the weighted order.
struct BankTable {
  BankEntry* entries = nullptr;
  int capacity = 0;
  int count = 0;
  int nextHandle = 0;
  std::uint32_t seed = 0;
};
BankTable g_table;

// The generator's six words form one 192-bit number with w[0] the highest. The history ring is
// shared by all keys of SPCH_pick, and its cursor stands on the newest entry.
struct Random {
  std::uint32_t w[6] = {static_cast<std::uint32_t>(-231928234),  static_cast<std::uint32_t>(-2010044695),
                        static_cast<std::uint32_t>(-970662609),  117621916u,
                        static_cast<std::uint32_t>(-1640677507), 1876900708u};
  struct Entry {
    std::int16_t value, key;
  } history[32];
  int cursor = 0;
};
Random g_random;

// Each word takes in its lower neighbour, already updated in this pass except for w[5], and the
// carry from it. The carry out of w[0] is dropped.
std::uint32_t step() {
  std::uint32_t* w = g_random.w;
  std::uint32_t carry = 0;
  for (int i = 4; i >= 0; --i) {
    const std::uint32_t before = w[i];
    const std::uint64_t sum = static_cast<std::uint64_t>(before) + w[i + 1] + carry;
    w[i] = static_cast<std::uint32_t>(sum);
    carry = static_cast<std::uint32_t>(sum >> 32);
  }
  // Adds one to the whole 192-bit number, moving to the next higher word only when a word wraps to
  // 0.
  for (int i = 5; i >= 0; --i)
    if (++w[i] != 0) break;
  return w[0];
}

// Compares (key, second key) with an entry's header.
int comparePair(std::uint16_t key, std::uint16_t second, const BankEntry& e) {
  const BankView v = bankView(e.header);
  if (key != v.key) return key < v.key ? -1 : 1;
  if (second != v.secondKey) return second < v.secondKey ? -1 : 1;
  return 0;
}

// Marks one contiguous slice of the items in the use-once bitmap, chosen by the seed. With 10
// items, 3 partitions and seed 7, c is 1 and items 3 to 5 are marked. Neighbouring slices share
// their boundary value, so together they cover every item once. Bits already set are kept, so a
// caller wanting a clean choice clears them first.
void fillPartition(const BankView& b, std::uint32_t seed) {
  if (!b.bitmap || !b.partitionCount) return;
  const std::uint32_t p = *b.partitionCount;
  if (p == 0) return;
  const std::uint32_t c = seed % p;
  const std::uint32_t from = static_cast<std::uint32_t>(b.items) * c / p;
  const std::uint32_t to = static_cast<std::uint32_t>(b.items) * (c + 1) / p;
  std::uint8_t* bits = b.partitionCount + 1;
  for (std::uint32_t i = from; i < to; ++i) bits[i / 8] = static_cast<std::uint8_t>(bits[i / 8] | 1u << (i % 8));
}

// Holds the text of the latest refusal; a later success does not clear it.
char g_bankError[160];

bool refuse(const char* why) {
  std::snprintf(g_bankError, sizeof g_bankError, "speech bank refused: %s", why);
  return false;
}

// Checks every count and offset of a header against its size.
bool checkHeader(const std::uint8_t* h, std::uint32_t size) {
  if (size < 12) return refuse("shorter than its 12-byte head");
  const std::uint32_t n = h[4] & 0x7F, m = h[5], hist = h[6];
  const bool bitmap = (h[4] & 0x80) != 0;
  const std::uint32_t length = rd16(h + 8), copies = rd16(h + 10);
  // Adds up the sections in the same order as bankView walks them, so a layout change must be made
  // in both. The total is compared with the size before the item loop reads beyond the 12-byte
  // head.
  std::uint64_t at = align4(12 + m * (n + 2)) + 4 * n;
  if (bitmap) at += 1 + (m + 7) / 8;
  if (hist) at += 1 + hist;
  if (copies != 0xFFFF) at += (static_cast<std::uint64_t>(copies) * m + 7) / 8;
  if (at > size) return refuse("its items, masks, bitmap, history and copies run past its size");
  std::uint32_t previous = 0;
  for (std::uint32_t i = 0; i < m; ++i) {
    const std::uint32_t start = rdBe16(h + 12 + i * (n + 2));
    // Ordered starts keep itemLocation's end minus start from wrapping below zero. Equal starts
    // pass and give an item of length 0.
    if (start < previous || start > length) return refuse("an item starts before the one before it or past the end");
    previous = start;
  }
  return true;
}

}  // namespace

// Trusts the counts in the header, so it is meant for headers that checkHeader has accepted. The
// view points into the caller's block, and writes through it change the header itself.
BankView bankView(void* header) {
  BankView b;
  auto* h = static_cast<std::uint8_t*>(header);
  b.base = h;
  b.key = rd16(h);
  b.secondKey = rd16(h + 2);
  b.bitmap = (h[4] & 0x80) != 0;
  b.attributes = h[4] & 0x7F;
  b.items = h[5];
  b.history = h[6];
  b.unit = (static_cast<std::uint32_t>(h[7]) + 1) * 256;
  b.length = rd16(h + 8);
  b.copies = rd16(h + 10);
  b.itemTable = h + 12;
  std::uint32_t at = align4(12 + static_cast<std::uint32_t>(b.items) * (b.attributes + 2));
  b.masks = h + at;
  at += 4 * b.attributes;
  if (b.bitmap) {
    b.partitionCount = h + at;
    at += 1 + (b.items + 7) / 8;
  }
  if (b.history) {
    b.historyCursor = h + at;
    at += 1 + b.history;
  }
  // The existence bits come last, so nothing after them needs the offset advanced.
  if (b.copies != 0xFFFF) b.existence = h + at;
  return b;
}

// Scans linearly because the table is ordered by key pair, not by handle.
int bankIndexOfHandle(int handle) {
  for (int i = 0; i < g_table.count; ++i)
    if (g_table.entries[i].handle == handle) return i;
  return -1;
}

// The pointer is good only until a bank is added or removed, since both shift entries in place.
BankEntry* bankEntry(int index) {
  return index >= 0 && index < g_table.count ? &g_table.entries[index] : nullptr;
}

bool lookupBank(std::uint16_t key, int mode, std::int32_t argument, SlotLookup* out) {
  if (mode < 0 || mode > 2 || g_table.count == 0) return false;
  // Only the low 16 bits of the argument are compared with a second key, while the copy check in
  // mode 2 uses the full value.
  const std::uint16_t second = static_cast<std::uint16_t>(argument);
  int low = 0, high = g_table.count - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const BankView v = bankView(g_table.entries[mid].header);
    int c = key == v.key ? 0 : (key < v.key ? -1 : 1);
    // Modes 0 and 2 ignore the second key, so among banks sharing a first key they take whichever
    // the search meets first, not necessarily the lowest.
    if (c == 0 && mode == 1) c = second == v.secondKey ? 0 : (second < v.secondKey ? -1 : 1);
    if (c < 0) {
      high = mid - 1;
    } else if (c > 0) {
      low = mid + 1;
    } else {
      out->handle = static_cast<std::int16_t>(g_table.entries[mid].handle);
      out->tableIndex = static_cast<std::int16_t>(mid);
      out->copy = -1;
      if (mode == 2) {
        // A copy number must lie in 0 to copies - 1. On this failure the handle and index are
        // already written to out, so callers must go by the return value.
        if (v.copies == 0xFFFF || argument < 0 || static_cast<std::uint32_t>(argument) >= v.copies) return false;
        out->copy = static_cast<std::int16_t>(argument & 0xFFFF);
      }
      return true;
    }
  }
  return false;
}

// Each item row is a 2-byte start followed by its attribute bytes; the result points past the
// start.
const std::uint8_t* itemAttributes(const BankView& b, int item) {
  if (item < 0 || item >= b.items) return nullptr;
  return b.itemTable + item * (b.attributes + 2) + 2;
}

bool itemLocation(const BankView& b, int item, int copy, std::uint32_t* offset, std::uint32_t* length) {
  if (item < 0 || item >= b.items) return false;
  const std::uint32_t start = rdBe16(b.itemTable + item * (b.attributes + 2));
  // The last item has no following start, so the bank's length closes it.
  const std::uint32_t end = item + 1 < b.items ? rdBe16(b.itemTable + (item + 1) * (b.attributes + 2)) : b.length;
  *offset = start * b.unit;
  *length = (end - start) * b.unit;
  // Copies lie one whole bank length apart. With 256-byte units, length 10 and an item from 2 to
  // 5, copy 1 begins at 512 + 2560 = 3072 and is 768 bytes long. Copy 0 and -1 (no copy) both use
  // the first.
  if (copy > 0) *offset += static_cast<std::uint32_t>(copy) * b.length * b.unit;
  return true;
}

// Returns 1 for the item written last, 2 for the one before it, and so on; 0 means not in the
// history. The cursor marks the next slot to write, so the walk steps back before it reads. With 4
// slots and cursor 1 the order is 0, 3, 2, 1.
int itemRecency(const BankView& b, int item) {
  if (b.history == 0) return 0;
  int at = *b.historyCursor % b.history;
  for (int r = 1; r <= b.history; ++r) {
    at = at == 0 ? b.history - 1 : at - 1;
    if (b.historyCursor[1 + at] == item) return r;
  }
  return 0;
}

void historyWrite(const BankView& b, int item) {
  if (b.history == 0) return;
  const int at = *b.historyCursor % b.history;
  b.historyCursor[1 + at] = static_cast<std::uint8_t>(item);
  *b.historyCursor = static_cast<std::uint8_t>((at + 1) % b.history);
}

// Drops the entries, count and handle numbering but keeps the seed for banks added to a later
// table. The headers are not touched.
void forgetBankTable() { g_table = BankTable{0, 0, 0, 0, g_table.seed}; }

void setPartitionSeed(std::uint32_t seed) { g_table.seed = seed; }

}  // namespace spch

using namespace spch;

const char* spchBankError() { return g_bankError; }

int SPCH_bankTableBytes(int n) { return n * static_cast<int>(sizeof(BankEntry)); }

// The entries stay the caller's memory and must outlive their use as the table. Handle numbering
// restarts at 0, so handles from an earlier table can match new banks.
int SPCH_setBankTable(int capacity, void* entries) {
  Guard guard;
  g_table.entries = static_cast<BankEntry*>(entries);
  g_table.capacity = entries ? capacity : 0;
  g_table.count = 0;
  g_table.nextHandle = 0;
  if (entries && capacity > 0) std::memset(entries, 0, static_cast<std::size_t>(capacity) * sizeof(BankEntry));
  return capacity;
}

int SPCH_addBank(void* header, std::uint32_t size) {
  Guard guard;
  if (!g_table.entries || !header) return -1;
  if (g_table.count >= g_table.capacity) {
    refuse("the bank table is full");
    return -1;
  }
  auto* h = static_cast<std::uint8_t*>(header);
  if (!checkHeader(h, size)) return -1;
  const BankView b = bankView(header);
  if (b.history) {
    bool fresh = *b.historyCursor == 0;
    // The value 255 can stand for an empty slot because a bank has at most 255 items, whose
    // indexes end at 254.
    for (int i = 0; i < b.history; ++i) fresh = fresh && b.historyCursor[1 + i] == 255;
    if (!fresh) {
      refuse("its history is not fresh");
      return -1;
    }
  }
  // Finds the insertion point that keeps the order lookupBank searches by: first key, then second
  // key.
  int low = 0, high = g_table.count;
  while (low < high) {
    const int mid = (low + high) / 2;
    const int c = comparePair(b.key, b.secondKey, g_table.entries[mid]);
    if (c == 0) {
      refuse("its key pair is already in the table");
      return -1;
    }
    if (c < 0) high = mid;
    else low = mid + 1;
  }
  // Done after the last refusal, so a refused header is left unwritten.
  fillPartition(b, g_table.seed);
  std::memmove(&g_table.entries[low + 1], &g_table.entries[low],
               static_cast<std::size_t>(g_table.count - low) * sizeof(BankEntry));
  g_table.entries[low] = BankEntry{static_cast<std::uint16_t>(g_table.nextHandle), 0, header};
  ++g_table.count;
  // Numbers keep rising after removals, so a removed bank's handle is not handed out again while
  // this table stays set.
  return g_table.nextHandle++;
}

// Closes the gap to keep the sort order. The header keeps its history, so a bank whose items were
// recorded is refused if added again before that history is reset.
void SPCH_removeBank(int handle) {
  Guard guard;
  const int i = bankIndexOfHandle(handle);
  if (i < 0) return;
  std::memmove(&g_table.entries[i], &g_table.entries[i + 1],
               static_cast<std::size_t>(g_table.count - i - 1) * sizeof(BankEntry));
  --g_table.count;
}

void SPCH_releaseBankTable() {
  Guard guard;
  forgetBankTable();
}

void SPCH_reseed(std::uint32_t seed) {
  Guard guard;
  if (!SPCH_initialised()) return;
  g_table.seed = seed;
  for (int i = 0; i < g_table.count; ++i) {
    const BankView b = bankView(g_table.entries[i].header);
    if (!b.bitmap || !b.partitionCount || *b.partitionCount == 0) continue;
    // Clears all use-once marks, including those made since the last fill, before the new slice is
    // set.
    std::memset(b.partitionCount + 1, 0, static_cast<std::size_t>((b.items + 7) / 8));
    fillPartition(b, seed);
  }
}

const void* SPCH_getBank(int handle) {
  Guard guard;
  if (!SPCH_initialised()) return nullptr;
  const int i = bankIndexOfHandle(handle);
  return i < 0 ? nullptr : g_table.entries[i].header;
}

int SPCH_bankCount() { return g_table.count; }

std::uint32_t SPCH_randomStep() { return step(); }

// Scales the top 16 bits of a step to 0 to n - 1: for n = 10 and a top half of 32768, 327680 >> 16
// gives 5. The product fits 32 bits for n up to 65536, and n = 0 gives 0.
std::uint16_t SPCH_draw(std::uint32_t n) {
  const std::uint32_t r = step();
  return static_cast<std::uint16_t>((n * (r >> 16)) >> 16);
}

void SPCH_seedRandom(std::uint32_t seed) {
  const std::uint32_t x = seed * 65537u;
  const std::int32_t offsets[6] = {-231928234, -2010044695, -970662609, 117621916, -1640677507, 1876900708};
  for (int i = 0; i < 6; ++i) g_random.w[i] = x + static_cast<std::uint32_t>(offsets[i]);
  // Key -1 marks an empty entry; SPCH_pick never searches for that key.
  for (auto& e : g_random.history) e = {-1, -1};
  g_random.cursor = 0;
  // The remainder takes the sign of x, so the warm-up runs from 1 to 63 steps. Seed 5 gives x =
  // 327685, remainder 5 and 27 steps.
  const int r = static_cast<std::int32_t>(x) % 32;
  for (int i = 0; i < 32 - r; ++i) step();
}

// Draws until a value is absent from the key's recent picks, giving up after 32 tries. Key -1 is a
// plain draw that neither reads nor changes the history.
std::int32_t SPCH_pick(std::int32_t n, std::int32_t key) {
  if (key == -1) return SPCH_draw(static_cast<std::uint32_t>(n));
  // Looks back over at most half the values, so at least half are free to be taken: 4 picks for n
  // = 8, none for n = 1, never more than 10.
  const int look = n / 2 < 10 ? n / 2 : 10;
  int best = -1, bestDepth = -1;
  std::int32_t taken = -1;
  for (int attempt = 0; attempt < 32 && taken < 0; ++attempt) {
    const std::int32_t c = SPCH_draw(static_cast<std::uint32_t>(n));
    int seen = 0, depth = -1;
    int at = g_random.cursor;
    // Entries of other keys are passed over without counting towards look, so the walk may go
    // round the whole ring.
    for (int k = 0; k < 33 && seen < look; ++k) {
      const Random::Entry& e = g_random.history[at];
      if (e.key == key) {
        if (e.value == c) {
          depth = seen;
          break;
        }
        ++seen;
      }
      at = at == 0 ? 31 : at - 1;
    }
    if (depth < 0) {
      // Remembers the candidate picked longest ago, used if all the tries hit recent values.
      taken = c;
    } else if (depth > bestDepth) {
      bestDepth = depth;
      best = c;
    }
  }
  if (taken < 0) taken = best;
  // Advances before writing, unlike a bank's history, so the cursor rests on the newest entry
  // where the next search starts.
  g_random.cursor = (g_random.cursor + 1) % 32;
  g_random.history[g_random.cursor] = {static_cast<std::int16_t>(taken), static_cast<std::int16_t>(key)};
  return taken;
}

// Draws without replacement, so heavier alternatives tend to come first, then appends the
// zero-weight ones in their own order. Every index appears once and the result equals count; order
// needs room for that many, and count may not exceed 256.
int SPCH_weightedOrder(const std::uint8_t* weightBytes, int count, std::uint8_t* order) {
  std::uint32_t weight[256];
  std::uint32_t sum = 0;
  for (int i = 0; i < count; ++i) {
    // Byte 0x43 has low bits 3 and high bits 2, giving 3 << 4 = 48.
    weight[i] = static_cast<std::uint32_t>(weightBytes[i] & 0x1F) << (2 * (weightBytes[i] >> 5));
    sum += weight[i];
  }
  int n = 0;
  while (sum > 0) {
    const std::uint32_t r = SPCH_draw(sum);
    std::uint32_t running = 0;
    for (int i = 0; i < count; ++i) {
      if (weight[i] == 0) continue;
      running += weight[i];
      // The draw is below sum, so each round takes exactly one alternative and the loop ends. With
      // weights 3 and 1, draws 0 to 2 take the first and 3 takes the second.
      if (running > r) {
        order[n++] = static_cast<std::uint8_t>(i);
        sum -= weight[i];
        weight[i] = 0;
        break;
      }
    }
  }
  for (int i = 0; i < count; ++i)
    if ((weightBytes[i] & 0x1F) == 0) order[n++] = static_cast<std::uint8_t>(i);
  return n;
}
