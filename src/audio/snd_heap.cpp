/*
 * Hands out 16-byte-aligned blocks from one region supplied by the caller, and holds the lists,
 * random generator and fixed-point helpers of the audio code. SND_heapInit puts a header at the
 * front; blocks fill the arena behind it while the entry table grows down from the end, so both
 * draw on the room that limit counts. SND_heapAlloc keeps the entries sorted by offset and
 * SND_heapFree closes up the table, so the gaps show between neighbouring entries. The heap
 * pointer and the generator state are file-wide, and nothing here locks them.
 */
#include "audio/snd_heap.h"

#include <cmath>
#include <cstring>

#include "audio/dsp_resample.h"
#include "port/addr32.h"

namespace {

SndHeapHeader* g_heap = nullptr;

std::uint8_t* arenaBase() { return port::fromAddr32<std::uint8_t>(g_heap->arenaBase); }

// Entry j (j <= 0) of the table that grows down from the end of the block.
std::uint32_t* entry(std::int32_t j) {
  return port::fromAddr32<std::uint32_t>(g_heap->entryTable) + 2 * static_cast<std::ptrdiff_t>(j);
}

}  // namespace

void SND_heapInit(void* block, std::uint32_t size) {
  g_heap = static_cast<SndHeapHeader*>(block);
  auto base = (reinterpret_cast<std::uintptr_t>(block) + 24 + 15) & ~std::uintptr_t{15};
  g_heap->arenaBase = port::toAddr32(reinterpret_cast<void*>(base));
  g_heap->entryTable = port::toAddr32(static_cast<std::uint8_t*>(block) + size - 8);
  g_heap->size = size;
  // 47 is the 24-byte header, up to 15 bytes of rounding and 8 bytes for the next entry. A size of
  // 1000 starts with a limit of 953; below 63 the limit is under 16 and no request fits.
  g_heap->limit = static_cast<std::int32_t>(size) - 47;
  g_heap->lowestFree = static_cast<std::int32_t>(size) - 15;
  g_heap->count = 0;
}

void SND_heapReset() { g_heap = nullptr; }

const SndHeapHeader* SND_heapHeader() { return g_heap; }

void* SND_heapAlloc(std::uint32_t size) {
  // A larger size would pass the signed 32-bit range once rounded up: 0x7FFFFFF1 would become
  // 0x80000000.
  if (!g_heap || size > 0x7FFFFFF0u) return nullptr;
  // A zero-byte request still takes 16 bytes: two live blocks never share an offset.
  std::int32_t n = static_cast<std::int32_t>((size + 15) & ~15u);
  if (n == 0) n = 16;
  const std::int32_t limit = g_heap->limit;
  std::int32_t offset = 0;
  std::int32_t index = 0;  // where the new entry goes
  bool found = false;
  if (g_heap->count == 0) {
    found = n <= limit;
  } else {
    for (std::int32_t j = 0; j > g_heap->count; --j) {
      // The gap before entry j runs from the end of its lower neighbour, entry j + 1, to its own
      // offset. Entry 0 has the lowest offset, so its gap starts at the arena base.
      std::int32_t start = j == 0 ? 0 : static_cast<std::int32_t>(entry(j + 1)[0] + entry(j + 1)[1]);
      std::int32_t end = static_cast<std::int32_t>(entry(j)[0]);
      if (end > limit) end = limit;
      if (end - start >= n) {
        offset = start;
        index = j;
        found = true;
        break;
      }
    }
    if (!found) {
      // With no gap wide enough, the block goes behind the highest one, whose entry is at count +
      // 1 because count is negative. The new index is then count itself and no entry has to move.
      const std::uint32_t* last = entry(g_heap->count + 1);
      offset = static_cast<std::int32_t>(last[0] + last[1]);
      index = g_heap->count;
      found = n <= limit - offset;
    }
  }
  if (!found) return nullptr;
  // Entries from the lowest up to index move one slot down.
  for (std::int32_t j = g_heap->count; j < index; ++j) {
    entry(j)[0] = entry(j + 1)[0];
    entry(j)[1] = entry(j + 1)[1];
  }
  entry(index)[0] = static_cast<std::uint32_t>(offset);
  entry(index)[1] = static_cast<std::uint32_t>(n);
  g_heap->count -= 1;
  // Each live block costs 8 bytes of table, so the usable room shrinks with it; SND_heapFree gives
  // the 8 bytes back.
  g_heap->limit -= 8;
  if (g_heap->limit - offset - n < g_heap->lowestFree) g_heap->lowestFree = g_heap->limit - offset - n;
  return arenaBase() + offset;
}

void SND_heapFree(void* block) {
  if (!g_heap || !block) return;
  auto p = static_cast<std::uint8_t*>(block);
  if (p < arenaBase()) return;
  std::uintptr_t delta = static_cast<std::uintptr_t>(p - arenaBase());
  if (delta > 0xFFFFFFFFu) return;
  auto offset = static_cast<std::uint32_t>(delta);
  for (std::int32_t j = 0; j > g_heap->count; --j) {
    // Only the exact start of a block matches, so an address inside a block falls through and
    // changes nothing.
    if (entry(j)[0] != offset) continue;
    // Entries with higher offsets move up one slot, which keeps the table sorted and without holes
    // for the gap search.
    for (std::int32_t k = j; k > g_heap->count + 1; --k) {
      entry(k)[0] = entry(k - 1)[0];
      entry(k)[1] = entry(k - 1)[1];
    }
    g_heap->count += 1;
    g_heap->limit += 8;
    return;
  }
}

int SND_heapPeakUse() {
  if (!g_heap) return -10;
  auto size = static_cast<std::int64_t>(g_heap->size);
  // For size 1000, one request of 100 bytes takes 112, lowestFree becomes 945 - 112 = 833 and the
  // result is 16. Freeing does not lower it, since lowestFree only ever falls after the start.
  return static_cast<int>((size - g_heap->lowestFree) * 100 / size);
}

// Lists ----------------------------------------------------------------------

void SND_listInit(SndList* list) {
  list->head = list->tail = nullptr;
  list->count = 0;
}

void SND_listPushFront(SndList* list, SndNode* node) {
  node->prev = nullptr;
  node->next = list->head;
  if (list->head)
    list->head->prev = node;
  else
    list->tail = node;
  list->head = node;
  ++list->count;
}

void SND_listPushBack(SndList* list, SndNode* node) {
  node->next = nullptr;
  node->prev = list->tail;
  if (list->tail)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
  ++list->count;
}

SndNode* SND_listPopFront(SndList* list) {
  SndNode* node = list->head;
  if (node) SND_listRemove(list, node);
  return node;
}

// A node without prev counts as the head and one without next as the tail, so passing a detached
// node would empty both ends of the list.
void SND_listRemove(SndList* list, SndNode* node) {
  if (node->prev)
    node->prev->next = node->next;
  else
    list->head = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    list->tail = node->prev;
  node->next = node->prev = nullptr;
  --list->count;
}

// Random generator ----------------------------------------------------------------

namespace {
std::uint32_t g_x[6];
}

void SND_randomSeed(std::int32_t seed) {
  auto s = static_cast<std::uint32_t>(seed);
  g_x[0] = s + 0xF22D0E56u;
  g_x[1] = s + 0x883126E9u;
  g_x[2] = s + 0xC624DD2Fu;
  g_x[3] = s + 0x0702C49Cu;
  g_x[4] = s + 0x9E353F7Du;
  g_x[5] = s + 0x6FDF3B64u;
}

std::uint32_t SND_random() {
  std::uint32_t t[5];
  t[4] = g_x[4] + g_x[5];
  // c carries the overflow of one word into the next sum, so the words have to be worked in this
  // order.
  std::uint32_t c = (t[4] < g_x[4] || t[4] < g_x[5]) ? 1 : 0;
  g_x[4] = t[4];
  for (int k = 3; k >= 1; --k) {
    std::uint32_t old = g_x[k];
    t[k] = t[k + 1] + old + c;
    c = t[k] < old ? 1 : 0;
    g_x[k] = t[k];
  }
  g_x[0] = g_x[0] + t[1] + c;
  // Counts the six words up as one long number with g_x[5] lowest: when it wraps to 0, g_x[4] goes
  // up too. Without this step an all-zero state would return 0 for ever.
  for (int k = 5; k >= 0; --k)
    if (++g_x[k] != 0 || k == 0) break;
  return g_x[0];
}

int SND_randomSpread(int amount) {
  if (amount < 0) amount = 0;
  if (amount > 0x10000) amount = 0x10000;
  // r runs from -0x4000 to 0x3FFF, and the clamp on amount keeps the product within 2^30. With
  // amount 100 the extremes are -100 and 99. A zero amount still draws a number and moves the
  // generator on.
  std::int32_t r = static_cast<std::int32_t>(SND_random() & 0x7FFF) - 0x4000;
  return (amount * r) >> 14;
}

// Arithmetic ---------------------------------------------------------------

namespace {

struct Tables {
  std::uint8_t octave[256];    // floor(256 x 2^((i + 1) / 256)) - 256
  // The 257th entry lets SND_sineLookup mirror with 256 - k when k is 0.
  std::uint16_t quarter[257];  // 65535 x sin(k x 90 / 256)
  Tables() {
    for (int i = 0; i < 256; ++i) {
      int v = static_cast<int>(std::floor(256.0 * std::exp2((i + 1) / 256.0))) - 256;
      octave[i] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
    }
    octave[255] = 255;
    for (int k = 0; k <= 256; ++k)
      quarter[k] = static_cast<std::uint16_t>(std::lround(65535.0 * std::sin(k * M_PI / 512.0)));
  }
};
// Filled by a constructor at program start, so static initialisers in other source files must not
// rely on the lookups.
const Tables g_tables;

constexpr std::int16_t kAttenuation[128] = {
    -10000, -4200, -3700, -3300, -3000, -2800, -2615, -2458, -2353, -2260, -2175, -2098, -2027, -1962, -1901, -1843,
    -1790,  -1739, -1691, -1646, -1602, -1561, -1522, -1484, -1448, -1413, -1380, -1347, -1316, -1286, -1257, -1229,
    -1202,  -1175, -1150, -1125, -1100, -1077, -1054, -1031, -1009, -988,  -967,  -947,  -927,  -907,  -888,  -870,
    -851,   -834,  -816,  -799,  -782,  -765,  -749,  -733,  -717,  -702,  -687,  -672,  -657,  -643,  -629,  -615,
    -601,   -588,  -574,  -561,  -548,  -535,  -523,  -510,  -498,  -486,  -474,  -462,  -451,  -439,  -428,  -417,
    -406,   -395,  -384,  -374,  -363,  -353,  -343,  -333,  -323,  -313,  -303,  -293,  -284,  -274,  -265,  -255,
    -246,   -237,  -228,  -219,  -210,  -202,  -193,  -185,  -176,  -168,  -159,  -151,  -143,  -135,  -127,  -119,
    -111,   -103,  -95,   -88,   -80,   -73,   -65,   -58,   -50,   -43,   -36,   -29,   -22,   -14,   -7,    0};

}  // namespace

// Whole octaves shift base and the rest goes through the octave table. 100 cents give i = 21 and
// 4096 x 271 / 256 = 4336; -100 give i = -22, entry 234 and 4096 x 483 / 512 = 3864.
int SND_centsToPitch(int cents) {
  std::int64_t base = 4096;
  std::int64_t x = cents;
  if (x >= 1200) {
    std::int64_t n = x / 1200;
    x -= 1200 * n;
    // The cap keeps the later product within 64 bits; results that large end at 0x7FFFFFFF anyway.
    base = n >= 40 ? (std::int64_t{1} << 52) : base << n;
  }
  if (x <= -1200) {
    std::uint64_t n = static_cast<std::uint64_t>(-1200 - x) / 1200 + 1;
    base = n >= 20 ? 0 : base >> n;
    x += 1200 * static_cast<std::int64_t>(n);
  }
  std::int64_t i = (x * 13981) >> 16;
  if (i < -255) i = -255;
  std::int64_t r = i >= 0 ? (base * (g_tables.octave[i] + 256)) >> 8 : (base * (g_tables.octave[256 + i] + 256)) >> 9;
  return r > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(r);
}

int SND_sineLookup(int angle) {
  int k = angle & 0xFF;
  // Bits 8 and 9 pick the quadrant and higher bits drop out, so angles beyond a turn wrap. Angle
  // 256 reads quarter[256], the peak of 65535.
  switch ((angle >> 8) & 3) {
    case 0: return g_tables.quarter[k];
    case 1: return g_tables.quarter[256 - k];
    case 2: return -g_tables.quarter[k];
    default: return -g_tables.quarter[256 - k];
  }
}

namespace {
constexpr float kTwoPi = 6.28318530718f;
}

float SND_cosine(float x) {
  while (x > kTwoPi) x -= kTwoPi;
  // 1 - x^2/2! + x^4/4! - ... to x^12.
  float sum = 1.0f, term = 1.0f;
  for (int n = 2; n <= 12; n += 2) {
    // Each term comes from the one before: n = 2 gives -x^2/2 and n = 4 turns that into x^4/24, so
    // no factorial is computed.
    term = -term * x * x / static_cast<float>(n * (n - 1));
    sum += term;
  }
  return sum;
}

float SND_sine(float x) {
  while (x > kTwoPi) x -= kTwoPi;
  float sum = x, term = x;
  for (int n = 3; n <= 13; n += 2) {
    term = -term * x * x / static_cast<float>(n * (n - 1));
    sum += term;
  }
  return sum;
}

int SND_volumeToAttenuation(int volume) {
  if (volume < 0) volume = 0;
  if (volume > 127) volume = 127;
  return kAttenuation[volume];
}

int SND_volumeToAttenuationF(float volume) {
  // Written as a negation so that NaN also gives silence.
  if (!(volume > 0.0f)) return kAttenuation[0];
  if (volume >= 1.0f) return kAttenuation[127];
  // 0.5 x 127 = 63.5 rounds to entry 64, which is -601.
  return kAttenuation[std::lround(volume * 127.0f)];
}

int SND_cpuFeatures() { return static_cast<int>(SND_detectProcessor()); }

std::uint64_t SND_mul32(std::uint32_t a, std::uint32_t b) { return static_cast<std::uint64_t>(a) * b; }

std::uint32_t SND_div64(std::uint64_t n, std::uint32_t d) {
  if (d == 0) return 0xFFFFFFFFu;
  // Long division in base 2: rem starts as the high half and takes in one low bit per step. It
  // needs 64 bits because doubling can pass 32. If the high half is already d or more, every step
  // subtracts and the result is 0xFFFFFFFF.
  std::uint64_t rem = n >> 32;
  auto low = static_cast<std::uint32_t>(n);
  std::uint32_t q = 0;
  for (int step = 0; step < 32; ++step) {
    rem = (rem << 1) | (low >> 31);
    low <<= 1;
    q <<= 1;
    if (rem >= d) {
      rem -= d;
      q |= 1;
    }
  }
  return q;
}

void SND_zero(void* p, std::size_t bytes) { std::memset(p, 0, bytes); }
