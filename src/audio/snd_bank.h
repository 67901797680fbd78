// Sample banks: blocks of numbered sounds that their owners load and the
// library registers by slot. A bank holds offsets only:
//   bytes 6-7    sound count (little-endian 16-bit)
//   bytes 8-15   two little-endian 32-bit sizes whose sum is the bank's size
//   from byte 20 one little-endian 32-bit offset per sound, relative to its
//                own table entry; 0 means no sound
//   a sound      four unread bytes, then patches in the tagged encoding, each
//                ended by 0xFE, the last by 0xFF
// The patches' channel data offsets count from the bank's first byte. Every
// offset is checked against the bank's size: a sound whose entry, patches or
// sample data lie outside the bank answers -8, and the other sounds play.
#pragma once

#include <cstdint>

#include "audio/snd_library.h"
#include "audio/snd_tags.h"

struct SndBankSlot {
  const std::uint8_t* bank;  // null: free
  std::int32_t busy;         // 1 while the slot is being registered
};

constexpr int SND_BANK_HEADER_BYTES = 20;

// Event records of patches are offered to this handler with a kind (0 at
// registration, 1 at play, 2 at unregistration); none is installed by default.
using SndBankEventFn = void (*)(int kind, const std::uint8_t* record, std::uint32_t length);
void SND_bankSetEventHandler(SndBankEventFn handler);

// Registers the bank in the first free slot: writes the index, parses every
// sound, preloads static hardware sounds and offers events (kind 0). 8, or
// -10 (not started) or -9 (no slot free).
int SND_bankRegister(int* outIndex, const void* bank);
// -1 unregisters every slot (0). Otherwise -10, -8 (bad index, empty or busy
// slot); stops the voices playing the bank, releases its static sounds,
// offers events (kind 2) and frees the slot: 0.
int SND_bankUnregister(int index);
// The handle of the last layer started (the group leader when several play),
// -10, -8 (bad slot or sound, or a sound that does not fit in its bank) or -9.
int SND_bankPlay(int index, int sound, const SND_PLAYPARAMS* params);
// The bank's size in bytes, or -10 / -8.
int SND_bankSize(int index);
// Copies the registered bank to newAddress and re-points the slot: 0, -10, -8.
int SND_bankMove(void* newAddress, int index);

// The bank table's part of the library start and stop.
bool SND_bankTableCreate();
void SND_bankTableFree();
