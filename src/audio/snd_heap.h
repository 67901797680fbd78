// The sound library's own heap, its intrusive lists, its random generator and
// the fixed-point conversions of the voice code.
//
// The library allocates nothing from the platform after start-up: every table,
// node, unit and decoder comes from one block that the caller hands over. The
// heap keeps no header per block and no free list: a table of {offset, size}
// entries grows down from the end of the block, and the gaps between entries
// are the free space (first fit, lowest address first).
#pragma once

#include <cstddef>
#include <cstdint>

// Heap ---------------------------------------------------------------------

// Lays the heap over block (which lies below 4 GB: the header holds 32-bit
// addresses). The library keeps one heap.
void SND_heapInit(void* block, std::uint32_t size);
// Forgets the heap (the block itself belongs to the caller).
void SND_heapReset();
// Null when nothing fits (or no heap is set).
void* SND_heapAlloc(std::uint32_t size);
// An address that is not a live block changes nothing.
void SND_heapFree(void* block);
// (size - lowest free) x 100 / size, or -10 when no heap is set.
int SND_heapPeakUse();

// The header at the start of the block, for tests.
struct SndHeapHeader {
  std::uint32_t arenaBase;   // block + 24 rounded up to 16
  std::uint32_t entryTable;  // the last 8 bytes of the block (entry 0)
  std::uint32_t size;
  std::int32_t limit;        // bytes usable from the arena base
  std::int32_t lowestFree;   // the smallest room ever left above a new block
  std::int32_t count;        // 0 minus the number of live blocks
};
const SndHeapHeader* SND_heapHeader();

// Lists --------------------------------------------------------------------

struct SndNode {
  SndNode* next;
  SndNode* prev;
};
struct SndList {
  SndNode* head;
  SndNode* tail;
  std::int32_t count;
};
void SND_listInit(SndList* list);
void SND_listPushFront(SndList* list, SndNode* node);
void SND_listPushBack(SndList* list, SndNode* node);
SndNode* SND_listPopFront(SndList* list);
// The node must be on the list.
void SND_listRemove(SndList* list, SndNode* node);

// Random generator (six words) --------------------------------------------

void SND_randomSeed(std::int32_t seed);
std::uint32_t SND_random();
// amount clamped to 0..0x10000; a value in [-amount, amount).
int SND_randomSpread(int amount);

// Arithmetic ----------------------------------------------------------------

// Cents (1200 per octave) to a pitch factor (4096 = 1.0).
int SND_centsToPitch(int cents);
// Angle in 1024 steps per turn; result -65535..65535.
int SND_sineLookup(int angle);
// Series approximations used to build tables (radians).
float SND_cosine(float radians);
float SND_sine(float radians);
// Volume 0..127 to hundredths of a decibel (-10000 = silence); a float
// volume 0..1 is looked up at round(v x 127).
int SND_volumeToAttenuation(int volume);
int SND_volumeToAttenuationF(float volume);
// Bit 0 always, bit 1 SSE, bit 2 the other vendor's extension.
int SND_cpuFeatures();

// Millisecond positions: 32 x 32 -> 64-bit, and 64 / 32 -> 32-bit quotient by
// shift and subtract (a zero divisor gives 0xFFFFFFFF).
std::uint64_t SND_mul32(std::uint32_t a, std::uint32_t b);
std::uint32_t SND_div64(std::uint64_t n, std::uint32_t d);

void SND_zero(void* p, std::size_t bytes);
