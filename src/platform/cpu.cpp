/*
 * Works out the processor's features and clock rate once and uses the features to choose among
 * several equivalent ways of copying and filling memory. Detection reads the identity leaves, lets
 * environment variables override single flags, caches the result and stores one variant each for
 * copies, pattern fills and clears. The copy and fill entry points load that choice on each call,
 * and they also work before detection because the choice starts as Plain. The public CpuInfo is
 * filled by CPU_detect, which needs a clock rate as well. Small helpers for lock keys and
 * big-endian reads close the code.
 */
#include "platform/cpu.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "port/cpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
// Streaming stores are used on x86-64 alone. Elsewhere the Sse and Movnt variants fall through to
// the Mmx code, which uses general registers, so each variant can be asked for on any platform.
#define KOVA_WIDE_STORES 1
#else
#define KOVA_WIDE_STORES 0
#endif

namespace {

// The vendor ids the detection tells apart, as the identity leaf reports them
// in EBX, EDX and ECX; compared as register words, in this order.
constexpr std::uint32_t kVendorIds[4][3] = {
    {0x756E6547, 0x49656E69, 0x6C65746E},
    {0x68747541, 0x69746E65, 0x444D4163},
    {0x69727943, 0x736E4978, 0x64616574},
    {0x746E6543, 0x48727561, 0x736C7561},
};

// --- Detection state ------------------------------------------------------------

struct Detection {
  bool features = false;  // the feature part has run
  // Set even when no rate was found, so a failed measurement is not repeated until
  // CPU_resetDetection.
  bool clock = false;     // the clock rate has been looked for
  std::uint64_t clockHz = 0;
  CpuInfo flags{};        // everything the feature part found
};

// Plain objects without a lock: detection and reset must not run on two threads at once. The
// variants below are atomics because copies may read them meanwhile.
Detection g_detection;
CpuInfo g_info{};
const char* g_lastName = "generic";

std::atomic<MemVariant> g_copyVariant{MemVariant::Plain};
std::atomic<MemVariant> g_memsetVariant{MemVariant::Plain};
std::atomic<MemVariant> g_clearVariant{MemVariant::Plain};

// An unset variable leaves the detected flag alone. Text that atoi reads as 0, such as "0" or
// "off", clears it; "1" sets it even when the processor did not report the feature.
void applyOverride(const char* name, std::uint32_t* flag) {
  const char* v = std::getenv(name);
  if (v) *flag = std::atoi(v) != 0 ? 1 : 0;
}

// Copies and pattern fills prefer Movnt, clears prefer Sse. A processor with SSE has both flags
// set by detection, so it copies with Movnt and clears with Sse. Relaxed order is enough: a thread
// that still sees the older choice writes the same bytes.
void chooseVariants(const CpuInfo& f) {
  auto pick = [](bool first, MemVariant a, bool second, MemVariant b, const CpuInfo& c) {
    if (first) return a;
    if (second) return b;
    return c.mmx ? MemVariant::Mmx : MemVariant::Plain;
  };
  g_copyVariant.store(pick(f.movnt, MemVariant::Movnt, f.sse, MemVariant::Sse, f), std::memory_order_relaxed);
  g_memsetVariant.store(pick(f.movnt, MemVariant::Movnt, f.sse, MemVariant::Sse, f), std::memory_order_relaxed);
  g_clearVariant.store(pick(f.sse, MemVariant::Sse, f.movnt, MemVariant::Movnt, f), std::memory_order_relaxed);
}

// When the processor cannot identify itself, the flags stay cleared and the environment overrides
// are not read either.
void detectFeatures(CpuInfo* f) {
  *f = CpuInfo{};
  // A processor that cannot identify itself would get the old division test for
  // one maker's parts here; every 64-bit processor identifies itself.
  if (!port::cpuidAvailable()) return;

  f->processors = static_cast<std::uint32_t>(port::processorCount());
  port::CpuidRegs leaf0 = port::cpuid(0);
  std::uint32_t highest = leaf0.eax;
  // The vendor text runs through EBX, EDX, ECX in that order, not in register-name order; twelve
  // characters and then the NUL.
  std::memcpy(f->vendor + 0, &leaf0.ebx, 4);
  std::memcpy(f->vendor + 4, &leaf0.edx, 4);
  std::memcpy(f->vendor + 8, &leaf0.ecx, 4);
  f->vendor[12] = '\0';
  std::uint32_t* vendorFlags[4] = {&f->vendor1, &f->vendor2, &f->vendor3, &f->vendor4};
  for (int v = 0; v < 4; ++v) {
    if (leaf0.ebx == kVendorIds[v][0] && leaf0.edx == kVendorIds[v][1] && leaf0.ecx == kVendorIds[v][2]) {
      *vendorFlags[v] = 1;
      // At most one vendor flag is ever set, which CPU_chooseName relies on when it tests them in
      // turn.
      break;
    }
  }

  port::CpuidRegs leaf1 = port::cpuid(1);
  // With eax = 0x6A5 this gives family 6, model 10, stepping 5. The extended family and model
  // fields are not added in, so newer families read as 15 and still count as family6.
  f->family = (leaf1.eax >> 8) & 15;
  f->model = (leaf1.eax >> 4) & 15;
  f->stepping = leaf1.eax & 15;
  f->family6 = f->family >= 6 ? 1 : 0;

  // Leaf 0x80000000 reports the highest extended leaf; 0x80000001 may be read only when that is
  // larger.
  if (f->vendor2 && port::cpuid(0x80000000u).eax > 0x80000000u) {
    std::uint32_t edx = port::cpuid(0x80000001u).edx;
    if (edx & (1u << 31)) f->k3d = 1;
    if (edx & (1u << 22)) f->movnt = 1;
  }

  std::uint32_t edx = leaf1.edx;
  if (edx & (1u << 26)) f->sse2 = 1;
  if (edx & (1u << 23)) f->mmx = 1;
  // SSE brings the non-temporal stores with it, so one bit sets both flags.
  if (edx & (1u << 25)) f->sse = f->movnt = 1;
  if (edx & (1u << 4)) f->tsc = 1;
  if (edx & (1u << 15)) f->cmov = 1;

  // Overrides come after all detection so that they win, and before chooseVariants sees the flags.
  // Each touches one flag: ISSSE=0 leaves movnt set, so copies stay on Movnt unless ISMOVNT=0 is
  // given too.
  applyOverride("ISMMX", &f->mmx);
  applyOverride("ISK3D", &f->k3d);
  // The original target cleared SSE and SSE2 on one old desktop system release
  // that did not save the SSE registers; every system this runs on saves them,
  // so nothing is cleared between the two groups of overrides.
  applyOverride("ISSSE", &f->sse);
  applyOverride("ISSSE2", &f->sse2);
  applyOverride("ISMOVNT", &f->movnt);

  if (highest >= 2) (void)port::cpuid(2);  // read as the processor expects; unused
}

void runFeatures() {
  if (g_detection.features) return;
  detectFeatures(&g_detection.flags);
  g_detection.features = true;
  chooseVariants(g_detection.flags);
}

// Waits until the counter has moved `step` past `start`; false after a million
// reads that still see `start`.
bool waitCounter(std::uint64_t start, std::uint64_t step, std::uint64_t* now) {
  // Counts all reads equal to start, so a counter that never moves ends the wait instead of
  // hanging it. Once the counter has moved, only reaching the step ends the loop.
  long unchanged = 0;
  for (;;) {
    std::uint64_t c = port::performanceCount();
    if (c - start >= step && c != start) {
      *now = c;
      return true;
    }
    if (c == start && ++unchanged >= 1000000) return false;
  }
}

// --- Copy and fill variants -------------------------------------------------------
//
// Every variant gives the same bytes. Loads and stores of a width go through
// memcpy so unaligned sources stay defined; the non-temporal variants fence
// their stores before returning. The 64-bit variants use general registers, so
// no x87/MMX register state is left to release.

using Byte = unsigned char;

// Loads before it stores, so a forward copy onto a source above it stays exact.
template <std::size_t N>
inline void move(Byte* d, const Byte* s) {
  Byte t[N];
  std::memcpy(t, s, N);
  std::memcpy(d, t, N);
}

// Takes at most one step of each width, so n must be below 16; 7 bytes go as 4 + 2 + 1.
void copyTail(Byte* d, const Byte* s, std::size_t n) {
  if (n >= 8) { move<8>(d, s); d += 8; s += 8; n -= 8; }
  if (n >= 4) { move<4>(d, s); d += 4; s += 4; n -= 4; }
  if (n >= 2) { move<2>(d, s); d += 2; s += 2; n -= 2; }
  if (n >= 1) *d = *s;
}

// Byte, 2-, 4-, 8- and 16-byte steps until d is aligned to `align`.
void copyHead(Byte*& d, const Byte*& s, std::size_t& n, std::uintptr_t align) {
  for (std::size_t step = 1; step < align; step <<= 1) {
    if (!(reinterpret_cast<std::uintptr_t>(d) & step) || n < step) continue;
    switch (step) {
      case 1: move<1>(d, s); break;
      case 2: move<2>(d, s); break;
      case 4: move<4>(d, s); break;
      case 8: move<8>(d, s); break;
      default: move<16>(d, s); break;
    }
    d += step;
    s += step;
    n -= step;
  }
}

void copyPlain(Byte* d, const Byte* s, std::size_t n) {
  copyHead(d, s, n, 4);
  for (; n >= 32; d += 32, s += 32, n -= 32)
    for (int i = 0; i < 32; i += 4) move<4>(d + i, s + i);
  while (n >= 8) { move<8>(d, s); d += 8; s += 8; n -= 8; }
  copyTail(d, s, n);
}

// Same shape as copyPlain with 8-byte moves, and the fallback for the wider variants.
void copyMmx(Byte* d, const Byte* s, std::size_t n) {
  copyHead(d, s, n, 8);
  for (; n >= 32; d += 32, s += 32, n -= 32)
    for (int i = 0; i < 32; i += 8) move<8>(d + i, s + i);
  while (n >= 8) { move<8>(d, s); d += 8; s += 8; n -= 8; }
  copyTail(d, s, n);
}

void copySse(Byte* d, const Byte* s, std::size_t n) {
#if KOVA_WIDE_STORES
  copyHead(d, s, n, 32);
  // The streaming store needs a 16-byte aligned destination and faults otherwise. Only d has been
  // aligned, hence the unaligned loads from s.
  if ((reinterpret_cast<std::uintptr_t>(d) & 31) == 0 && n >= 32) {
    for (; n >= 32; d += 32, s += 32, n -= 32) {
      // Both halves are loaded before either is stored, so a destination that overlaps from below
      // cannot overwrite source bytes not yet read.
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
      _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
    }
    // Streaming stores are weakly ordered. Without the fence another thread could see a later
    // "ready" flag before the copied bytes.
    _mm_sfence();
  }
  while (n >= 8) { move<8>(d, s); d += 8; s += 8; n -= 8; }
  copyTail(d, s, n);
#else
  copyMmx(d, s, n);
#endif
}

#if KOVA_WIDE_STORES
inline void stream8(Byte* d, const Byte* s) {
  long long v;
  std::memcpy(&v, s, 8);
  _mm_stream_si64(reinterpret_cast<long long*>(d), v);
}
#endif

void copyMovnt(Byte* d, const Byte* s, std::size_t n) {
#if KOVA_WIDE_STORES
  copyHead(d, s, n, 8);
  if ((reinterpret_cast<std::uintptr_t>(d) & 7) == 0 && n >= 32) {
    // An aligned copy of 300 bytes takes two blocks of 128, one of 32, one move of 8 and a tail of
    // 4.
    for (; n >= 128; d += 128, s += 128, n -= 128)
      for (int i = 0; i < 128; i += 8) stream8(d + i, s + i);
    for (; n >= 32; d += 32, s += 32, n -= 32)
      for (int i = 0; i < 32; i += 8) stream8(d + i, s + i);
    _mm_sfence();
  }
  while (n >= 8) { move<8>(d, s); d += 8; s += 8; n -= 8; }
  copyTail(d, s, n);
#else
  copyMmx(d, s, n);
#endif
}

// Fills: the bytes before d is aligned to 4 take the pattern's low byte (odd
// address) and low half (address 2 mod 4); from there every word is the whole
// pattern and the tail takes the low half and low byte again.
void store2(Byte* d, std::uint32_t p) { d[0] = static_cast<Byte>(p); d[1] = static_cast<Byte>(p >> 8); }
// Builds the word from bytes, low byte first, so the layout does not depend on alignment.
void store4(Byte* d, std::uint32_t p) { store2(d, p); store2(d + 2, p >> 16); }
void store8(Byte* d, std::uint32_t p) { store4(d, p); store4(d + 4, p); }

// With p = 0x11223344 and d at an address ending in 1, this writes 44, then 44 33, and whole words
// 44 33 22 11 follow. The pattern is thus tied to the address, not to the start of the fill.
void fillToWord(Byte*& d, std::uint32_t p, std::size_t& n) {
  if ((reinterpret_cast<std::uintptr_t>(d) & 1) && n >= 1) { *d++ = static_cast<Byte>(p); --n; }
  if ((reinterpret_cast<std::uintptr_t>(d) & 2) && n >= 2) { store2(d, p); d += 2; n -= 2; }
}

// From a word-aligned d: whole words until d is aligned to `align`.
void fillWordsTo(Byte*& d, std::uint32_t p, std::size_t& n, std::uintptr_t align) {
  // Still unaligned here means the fill ran out of bytes; fillTail writes what is left.
  if (reinterpret_cast<std::uintptr_t>(d) & 3) return;
  while ((reinterpret_cast<std::uintptr_t>(d) & (align - 1)) && n >= 4) { store4(d, p); d += 4; n -= 4; }
}

// Takes any length. Widths shrink in order, so the pattern restarts at its low byte in each piece
// and the variants agree on the last bytes.
void fillTail(Byte* d, std::uint32_t p, std::size_t n) {
  while (n >= 8) { store8(d, p); d += 8; n -= 8; }
  if (n >= 4) { store4(d, p); d += 4; n -= 4; }
  if (n >= 2) { store2(d, p); d += 2; n -= 2; }
  if (n >= 1) *d = static_cast<Byte>(p);
}

void fillPlain(Byte* d, std::uint32_t p, std::size_t n) {
  fillToWord(d, p, n);
  if ((reinterpret_cast<std::uintptr_t>(d) & 3) == 0)
    for (; n >= 32; d += 32, n -= 32)
      for (int i = 0; i < 32; i += 4) store4(d + i, p);
  fillTail(d, p, n);
}

void fillMmx(Byte* d, std::uint32_t p, std::size_t n) {
  fillToWord(d, p, n);
  fillWordsTo(d, p, n, 8);
  if ((reinterpret_cast<std::uintptr_t>(d) & 7) == 0) {
    std::uint64_t wide = std::uint64_t{p} << 32 | p;  // little-endian: two words of the pattern
    for (; n >= 32; d += 32, n -= 32)
      for (int i = 0; i < 32; i += 8) std::memcpy(d + i, &wide, 8);
  }
  fillTail(d, p, n);
}

void fillSse(Byte* d, std::uint32_t p, std::size_t n) {
#if KOVA_WIDE_STORES
  fillToWord(d, p, n);
  fillWordsTo(d, p, n, 32);
  // Alignment may have stopped early on a short fill, so it is tested before the aligned stores.
  if ((reinterpret_cast<std::uintptr_t>(d) & 31) == 0 && n >= 32) {
    __m128i wide = _mm_set1_epi32(static_cast<int>(p));
    for (; n >= 32; d += 32, n -= 32) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(d), wide);
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), wide);
    }
    _mm_sfence();
  }
  fillTail(d, p, n);
#else
  fillMmx(d, p, n);
#endif
}

void fillMovnt(Byte* d, std::uint32_t p, std::size_t n) {
#if KOVA_WIDE_STORES
  fillToWord(d, p, n);
  fillWordsTo(d, p, n, 8);
  if ((reinterpret_cast<std::uintptr_t>(d) & 7) == 0 && n >= 32) {
    auto wide = static_cast<long long>(std::uint64_t{p} << 32 | p);
    for (; n >= 32; d += 32, n -= 32)
      for (int i = 0; i < 32; i += 8) _mm_stream_si64(reinterpret_cast<long long*>(d + i), wide);
    // Orders the streamed words before any later store, as in the copies.
    _mm_sfence();
  }
  fillTail(d, p, n);
#else
  fillMmx(d, p, n);
#endif
}

}  // namespace

// --- Detection ----------------------------------------------------------------------

const char* CPU_chooseName(const CpuInfo& f, const char* previous) {
  if (f.vendor1) {
    if (f.sse2) return "sse2";
    if (f.family6 && f.mmx && f.sse) return "family6-sse";
    if (f.family6 && f.mmx) return "family6-mmx";
    if (f.family6) return "family6";
    return "generic";
  }
  if (f.vendor2) {
    if (!f.k3d) return "v2";
    if (!f.family6) return "v2-k3d";
    if (!f.sse) return "v2-k3d-f6";
    if (f.processors <= 1) return "v2-k3d-sse";
    return "v2-k3d-mp";
  }
  if (f.vendor3) return "v3";
  if (f.vendor4) return "v4";
  return previous;
}

// Chooses the variants without the clock measurement, and leaves the info behind CPU_getInfo as it
// was.
void CPU_detectFeatures() { runFeatures(); }

std::uint32_t CPU_detect() {
  runFeatures();
  if (!g_detection.clock) {
    std::uint64_t mhz = CPU_registryMHz();
    // A reported 3000 MHz becomes 3,000,000,000. Otherwise the cycles of a fifth of a second are
    // scaled by 5, in 64 bits because 1,000,000,000 * 5 no longer fits in 32.
    g_detection.clockHz = mhz != 0 ? mhz * 1000000u : std::uint64_t{CPU_measureClock()} * 5;
    g_detection.clock = true;
  }
  // Without a rate the public info is cleared, but the cached flags and the chosen variants stay
  // in force.
  if (g_detection.clockHz == 0) {
    g_info = CpuInfo{};
    return 0;
  }
  g_info = g_detection.flags;
  g_info.clockHz = g_detection.clockHz;
  g_lastName = CPU_chooseName(g_info, g_lastName);
  std::strncpy(g_info.name, g_lastName, sizeof g_info.name - 1);
  g_info.name[sizeof g_info.name - 1] = '\0';
  // Rates above 32 bits are capped in the return value; g_info.clockHz keeps the full one.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(g_detection.clockHz, 0xFFFFFFFFu));
}

// The pointer stays the same across calls; CPU_detect and CPU_resetDetection change what it shows.
const CpuInfo* CPU_getInfo() { return &g_info; }

// The next detection reads the processor and the environment again; until then copies and fills
// are back on Plain.
void CPU_resetDetection() {
  g_detection = Detection{};
  g_info = CpuInfo{};
  g_lastName = "generic";
  chooseVariants(CpuInfo{});
}

std::uint64_t CPU_cycles() { return port::timeStampCounter(); }
std::uint32_t CPU_registryMHz() { return port::reportedMHz(); }
std::uint64_t CPU_performanceCount() { return port::performanceCount(); }
std::uint64_t CPU_performanceFrequency() { return port::performanceFrequency(); }

// Counts processor cycles over a fifth of a second, five times, so a call takes about a second.
// Returns 0 when no round can be used.
std::uint32_t CPU_measureClock() {
  const std::uint64_t fifth = CPU_performanceFrequency() / 5;
  std::uint32_t kept[4];
  int count = 0;
  for (int round = 0; round < 5; ++round) {
    std::uint64_t start = CPU_performanceCount();
    std::uint64_t stepped, done;
    // Waiting for the counter to change first starts the interval on a tick, not somewhere inside
    // one.
    if (!waitCounter(start, 1, &stepped)) continue;
    std::uint64_t t0 = CPU_cycles();
    if (!waitCounter(stepped, fifth, &done)) continue;
    auto cycles = static_cast<std::uint32_t>(CPU_cycles() - t0);
    // The first round only warms up and is dropped, so at most four values are kept.
    if (round > 0) kept[count++] = cycles;
  }
  if (count == 0) return 0;
  // The second smallest (equal values count twice), or the only one.
  std::uint32_t smallest = 0xFFFFFFFFu, second = 0xFFFFFFFFu;
  // For 600, 610, 605, 700 the pair ends as 600 and 605, and 605 is returned. This ignores one
  // value that is too low as well as the slow rounds.
  for (int i = 0; i < count; ++i) {
    if (kept[i] < smallest) {
      second = smallest;
      smallest = kept[i];
    } else if (kept[i] < second) {
      second = kept[i];
    }
  }
  return count > 1 ? second : smallest;
}

// --- Copies and fills -----------------------------------------------------------------

void MEM_copyWith(MemVariant variant, void* destination, const void* source, std::size_t length) {
  auto d = static_cast<Byte*>(destination);
  auto s = static_cast<const Byte*>(source);
  switch (variant) {
    case MemVariant::Movnt: copyMovnt(d, s, length); break;
    case MemVariant::Sse: copySse(d, s, length); break;
    case MemVariant::Mmx: copyMmx(d, s, length); break;
    case MemVariant::Plain: copyPlain(d, s, length); break;
  }
}

void MEM_memsetWith(MemVariant variant, void* destination, std::uint32_t pattern, std::size_t length) {
  auto d = static_cast<Byte*>(destination);
  switch (variant) {
    case MemVariant::Movnt: fillMovnt(d, pattern, length); break;
    case MemVariant::Sse: fillSse(d, pattern, length); break;
    case MemVariant::Mmx: fillMmx(d, pattern, length); break;
    case MemVariant::Plain: fillPlain(d, pattern, length); break;
  }
}

// The ranges may overlap only when the destination lies below the source; use MEM_move for the
// other case.
void MEM_copy(void* destination, const void* source, std::size_t length) {
  MEM_copyWith(g_copyVariant.load(std::memory_order_relaxed), destination, source, length);
}

void MEM_move(void* destination, const void* source, std::size_t length) {
  auto d = reinterpret_cast<std::uintptr_t>(destination);
  auto s = reinterpret_cast<std::uintptr_t>(source);
  // A destination 4 bytes above the source with length 16 overlaps, and a forward copy would read
  // bytes it had already overwritten, so this goes backward byte by byte. In the other cases the
  // forward copy is exact.
  if (d > s && d - s < length) {
    auto dp = static_cast<Byte*>(destination);
    auto sp = static_cast<const Byte*>(source);
    for (std::size_t i = length; i-- > 0;) dp[i] = sp[i];
    return;
  }
  MEM_copy(destination, source, length);
}

// Unlike the C memset this repeats a 32-bit pattern: filling with bytes of 0x20 takes 0x20202020,
// while 0x20 alone gives 20 00 00 00.
void MEM_memset(void* destination, std::uint32_t pattern, std::size_t length) {
  MEM_memsetWith(g_memsetVariant.load(std::memory_order_relaxed), destination, pattern, length);
}

void MEM_clear(void* destination, std::size_t length) {
  MEM_memsetWith(g_clearVariant.load(std::memory_order_relaxed), destination, 0, length);
}

MemVariant MEM_copyVariant() { return g_copyVariant.load(std::memory_order_relaxed); }
MemVariant MEM_memsetVariant() { return g_memsetVariant.load(std::memory_order_relaxed); }
MemVariant MEM_clearVariant() { return g_clearVariant.load(std::memory_order_relaxed); }

const char* MEM_variantName(MemVariant variant) {
  switch (variant) {
    case MemVariant::Movnt: return "MOVNT";
    case MemVariant::Sse: return "SSE";
    case MemVariant::Mmx: return "MMX";
    case MemVariant::Plain: return "plain";
  }
  // Reached only by a value outside the enumerators.
  return "plain";
}

// --- Machine utilities ------------------------------------------------------------------

void KEYS_setLock(int key, bool on) {
  if (key < 0 || key >= port::LOCK_KEYS) return;
  // A press toggles the lock, so it is sent only when the state differs. Keys out of range were
  // ignored above.
  if (port::lockKeyOn(key) != on) port::pressLockKey(key, key == KEYS_NUM_LOCK);
}

void KEYS_numLockOff() { KEYS_setLock(KEYS_NUM_LOCK, false); }

std::uint32_t BYTES_readBE(const void* p, int count) {
  // An invalid count returns 0, which a caller cannot tell from a value of zero.
  if (count < 1 || count > 4) return 0;
  auto b = static_cast<const Byte*>(p);
  std::uint32_t v = 0;
  // Bytes 12 34 56 (hex) build up as 0x12, 0x1234, 0x123456. Reading by bytes lets p have any
  // alignment.
  for (int i = 0; i < count; ++i) v = v << 8 | b[i];
  return v;
}
