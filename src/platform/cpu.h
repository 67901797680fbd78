// CPU features and memory-copy dispatch.
//
// Once per process the processor is identified (vendor, family, model, features,
// clock rate); from then on bulk copies, fills and clears go through the widest
// variant the processor supports. The environment variables ISMMX, ISK3D, ISSSE,
// ISSSE2 and ISMOVNT, read at detection, switch single features off or on.
#pragma once

#include <cstddef>
#include <cstdint>

struct CpuInfo {
  std::uint64_t clockHz;
  char name[16];
  std::uint32_t processors;
  char vendor[16];  // the 12 characters and a NUL
  std::uint32_t family;
  std::uint32_t model;
  std::uint32_t stepping;
  std::uint32_t family6;  // family 6 or later
  // One flag per vendor id the detection knows (see kVendorIds in cpu.cpp).
  std::uint32_t vendor1;
  std::uint32_t vendor2;
  std::uint32_t vendor3;
  std::uint32_t vendor4;
  std::uint32_t tsc;
  std::uint32_t cmov;
  std::uint32_t movnt;
  std::uint32_t mmx;
  std::uint32_t sse;
  std::uint32_t sse2;
  std::uint32_t k3d;
};

// Identifies the processor on the first call; later calls fill the record from
// the stored results. Returns the clock rate in Hz clamped to 0xFFFFFFFF, or 0
// when it cannot be found (the record is then all zero).
std::uint32_t CPU_detect();
// Only the feature part of the detection (no clock rate).
void CPU_detectFeatures();
const CpuInfo* CPU_getInfo();

std::uint64_t CPU_cycles();
// The clock rate in MHz the system reports, or 0.
std::uint32_t CPU_registryMHz();
std::uint64_t CPU_performanceCount();
std::uint64_t CPU_performanceFrequency();
// Time-stamp cycles per fifth of a second: the second smallest of four timed
// rounds after a discarded first one (about a second in all); 0 when it fails.
std::uint32_t CPU_measureClock();

// The processor name the flags give; `previous` is kept for unknown vendors.
const char* CPU_chooseName(const CpuInfo& flags, const char* previous);

// Forgets the detection, so that the next call detects (and reads the
// environment) again. For tests only.
void CPU_resetDetection();

// --- Copies and fills -------------------------------------------------------------

enum class MemVariant : int {
  Plain,  // 32-bit moves
  Mmx,    // 64-bit moves
  Sse,    // 128-bit non-temporal stores
  Movnt,  // 64-bit non-temporal stores
};

// Non-overlapping copy.
void MEM_copy(void* destination, const void* source, std::size_t length);
// Copy that allows overlap: a destination inside (source, source + length) is
// copied byte by byte from the end.
void MEM_move(void* destination, const void* source, std::size_t length);
// Fills with a 32-bit pattern: every aligned word of the destination takes the
// whole pattern, bytes before the first and after the last whole word take its
// low bytes.
void MEM_memset(void* destination, std::uint32_t pattern, std::size_t length);
void MEM_clear(void* destination, std::size_t length);

// The variants in use (plain until the processor has been detected).
MemVariant MEM_copyVariant();
MemVariant MEM_memsetVariant();
MemVariant MEM_clearVariant();
const char* MEM_variantName(MemVariant variant);
// One variant regardless of the detection; every variant gives the same bytes.
void MEM_copyWith(MemVariant variant, void* destination, const void* source, std::size_t length);
void MEM_memsetWith(MemVariant variant, void* destination, std::uint32_t pattern, std::size_t length);

// --- Machine utilities --------------------------------------------------------------

enum LockKey : int { KEYS_CAPS_LOCK = 0, KEYS_NUM_LOCK = 1, KEYS_SCROLL_LOCK = 2 };
// Presses and releases the key when its toggle state differs from on.
void KEYS_setLock(int key, bool on);
void KEYS_numLockOff();

// The unsigned big-endian value of 1 to 4 bytes; 0 for any other count.
std::uint32_t BYTES_readBE(const void* p, int count);
