// The machine below the platform's processor services: the identification
// instruction, the clock rate the system reports, the high-resolution counter,
// the time-stamp counter and the keyboard's lock-key states.
#pragma once

#include <cstdint>

namespace port {

struct CpuidRegs {
  std::uint32_t eax, ebx, ecx, edx;
};

// True when the processor can report its identity.
bool cpuidAvailable();
// The identification leaf (all zero where there is no such instruction).
CpuidRegs cpuid(std::uint32_t leaf);

// The processors the system has online (at least 1).
int processorCount();

// The clock rate in MHz the system reports (the "cpu MHz" line of /proc/cpuinfo),
// 0 when it reports none. Tests may replace the source; null restores it.
using ClockRateSource = std::uint32_t (*)();
std::uint32_t reportedMHz();
void setClockRateSource(ClockRateSource source);
// The first "cpu MHz" value of a /proc/cpuinfo text, rounded; 0 when absent.
std::uint32_t parseCpuInfoMHz(const char* text);

// The monotonic counter in nanoseconds, and its frequency (1e9).
std::uint64_t performanceCount();
std::uint64_t performanceFrequency();
// The processor's time-stamp counter.
std::uint64_t timeStampCounter();

// Lock keys: 0 Caps Lock, 1 Num Lock, 2 Scroll Lock. The states live here until
// a keyboard reports them; pressing a key goes through a replaceable hook that
// the window layer sets to inject a real press and release.
constexpr int LOCK_KEYS = 3;
using LockKeyPress = void (*)(int key, bool extended);
bool lockKeyOn(int key);
void setLockKeyOn(int key, bool on);
// Presses and releases the key; the default hook toggles the stored state.
void pressLockKey(int key, bool extended);
// null restores the default hook.
void setLockKeyHook(LockKeyPress hook);

}  // namespace port
