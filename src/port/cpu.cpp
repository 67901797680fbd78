/*
 * Answers questions about the processor from the cpuid instruction, sysconf, /proc/cpuinfo and the
 * monotonic clock, with fallbacks where x86 instructions do not exist. The lock-key flags and the
 * two replaceable functions are relaxed atomics. Both setters store the built-in function in place
 * of null, so the stored pointers can be called without a check.
 */
#include "port/cpu.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define KOVA_X86 1
#else
#define KOVA_X86 0
#endif

namespace port {
namespace {

// Parses line by line and stops at the first line that yields a nonzero rate.
std::uint32_t cpuInfoMHz() {
  std::FILE* f = std::fopen("/proc/cpuinfo", "r");
  if (!f) return 0;
  char line[512];
  std::uint32_t mhz = 0;
  while (std::fgets(line, sizeof line, f)) {
    mhz = parseCpuInfoMHz(line);
    if (mhz) break;
  }
  std::fclose(f);
  return mhz;
}

std::atomic<ClockRateSource> g_clockSource{cpuInfoMHz};

std::atomic<bool> g_lockOn[LOCK_KEYS];

void toggleStored(int key, bool) {
  if (key >= 0 && key < LOCK_KEYS) g_lockOn[key].store(!g_lockOn[key].load(std::memory_order_relaxed), std::memory_order_relaxed);
}

std::atomic<LockKeyPress> g_lockHook{toggleStored};

}  // namespace

bool cpuidAvailable() {
#if defined(__x86_64__)
  return true;  // every 64-bit processor has the instruction
#elif KOVA_X86
  return __get_cpuid_max(0, nullptr) != 0;
#else
  return false;
#endif
}

CpuidRegs cpuid(std::uint32_t leaf) {
  CpuidRegs r{0, 0, 0, 0};
#if KOVA_X86
  // Some leaves also take a subleaf in ECX, so it is set to 0 explicitly.
  __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
#else
  (void)leaf;
#endif
  return r;
}

int processorCount() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure, which also becomes 1.
  return n > 0 ? static_cast<int>(n) : 1;
}

// "cpu MHz : 2893.6" gives 2894. Blanks before the colon are skipped, and a match that is not at a
// line start or has no colon is passed over.
std::uint32_t parseCpuInfoMHz(const char* text) {
  static const char kKey[] = "cpu MHz";
  for (const char* p = std::strstr(text, kKey); p; p = std::strstr(p + 1, kKey)) {
    if (p != text && p[-1] != '\n') continue;  // the key starts a line
    const char* q = p + sizeof kKey - 1;
    while (*q == ' ' || *q == '\t') ++q;
    if (*q != ':') continue;
    char* end = nullptr;
    double v = std::strtod(q + 1, &end);
    // The negated comparison also rejects NaN. A bad value ends the search with 0 instead of
    // trying later lines. The upper bound keeps the rounded result within 32 bits.
    if (end == q + 1 || !(v > 0) || v >= 4294967295.0) return 0;
    return static_cast<std::uint32_t>(std::lround(v));
  }
  return 0;
}

std::uint32_t reportedMHz() { return g_clockSource.load(std::memory_order_relaxed)(); }

void setClockRateSource(ClockRateSource source) {
  g_clockSource.store(source ? source : cpuInfoMHz, std::memory_order_relaxed);
}

std::uint64_t performanceCount() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widened to 64 bits before the multiplication, so the seconds cannot overflow a narrower type.
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t performanceFrequency() { return 1000000000u; }

std::uint64_t timeStampCounter() {
#if KOVA_X86
  return __rdtsc();
#else
  return performanceCount();
#endif
}

bool lockKeyOn(int key) {
  return key >= 0 && key < LOCK_KEYS && g_lockOn[key].load(std::memory_order_relaxed);
}

void setLockKeyOn(int key, bool on) {
  if (key >= 0 && key < LOCK_KEYS) g_lockOn[key].store(on, std::memory_order_relaxed);
}

void pressLockKey(int key, bool extended) { g_lockHook.load(std::memory_order_relaxed)(key, extended); }

void setLockKeyHook(LockKeyPress hook) { g_lockHook.store(hook ? hook : toggleStored, std::memory_order_relaxed); }

}  // namespace port
