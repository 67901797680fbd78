// The keeper's tables of save moves, measured from the keeper clips of the
// data set and stored in "data/cmn/be/keeper.bin":
//   - the save-move table: 80 slots indexed by the ticks from the start of a
//     move (its step clip, when it has one) to the moment the hands reach the
//     ball, each a list of entries;
//   - the no-chance table: the dives a beaten keeper makes, chosen by name;
//   - the free-save table: the interception moves.
//
// File layout (little-endian, every record 4-byte aligned):
//   header, 32 bytes: "KSVT", u32 version (1), u32 slot count (80), u32 save
//     entries, u32 no-chance entries, u32 free-save rows, u32 name-block
//     bytes, u32 reserved (0);
//   slots: slot count x {u32 first entry, u32 entry count}, in slot order,
//     the entries of slot k following those of slot k - 1;
//   save entries, then no-chance entries, 52 bytes each: f32 reach heading
//     (turns, relative to the keeper's facing at the move's start), f32 reach
//     distance, f32 end heading, f32 end distance, f32 reach height (the
//     ball's lowest point between the hands), u32 clip name, u32 step-clip
//     name (0xFFFFFFFF: none), s32 stance mask (-1: any), s32 kind (0 catch,
//     1 deflect, 2 miss, 3 no chance), s32 end code, s32 get-up frame (ticks
//     from the save clip's start), u32 end-pose name, s32 contact tick (the
//     slot; for a no-chance entry the ticks from its start);
//   free-save rows, 40 bytes each: u32 clip name, f32 reach heading, f32
//     reach distance, f32 end heading, f32 end distance, f32 height, u32
//     flags, s32 contact frame, s32 end code, u32 reserved (0);
//   the name block: NUL-terminated names, referred to by byte offset.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KeeperTables {

constexpr const char* kPath = "data/cmn/be/keeper.bin";
constexpr std::uint32_t kVersion = 1;
constexpr int kSlots = 80;
constexpr int kMinContact = 3;  // contacts come 3 ticks or more after a move starts
constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kSaveEntryBytes = 52;
constexpr std::size_t kFreeSaveBytes = 40;
constexpr std::uint32_t kNoName = 0xFFFFFFFFu;

enum SaveKind : std::int32_t { kCatch = 0, kDeflect = 1, kMiss = 2, kNoChance = 3 };

struct SaveMove {
  float reachHeading;
  float reachDistance;
  float endHeading;
  float endDistance;
  float reachHeight;
  const char* clip;
  const char* stepClip;  // null: none
  std::int32_t stanceMask;
  std::int32_t kind;
  std::int32_t endCode;
  std::int32_t getUpFrame;
  const char* endPose;
  std::int32_t contact;
};

struct FreeSave {
  const char* clip;
  float reachHeading;
  float reachDistance;
  float endHeading;
  float endDistance;
  float height;
  std::uint32_t flags;
  std::int32_t contactFrame;
  std::int32_t endCode;
};

struct Slot {
  const SaveMove* entries;
  int count;
};

// The loaded tables (every pointer into one block).
struct Tables {
  Slot slots[kSlots];
  const SaveMove* saves;
  int saveCount;
  const SaveMove* noChance;
  int noChanceCount;
  const FreeSave* freeSaves;
  int freeSaveCount;

  // The no-chance entry of a clip name, or null.
  const SaveMove* FindNoChance(const char* clip) const;
};

// Reads the tables from a file image. Every count, offset and name is checked
// against the bytes, and a contact outside 3 to 79 ticks (or a save entry in
// another slot than its contact) refuses the file. Null with a message
// (LastError) on any fault; the result is one heap block freed by Release.
Tables* Load(const void* image, std::size_t size);
// Loads the file of the data set (kPath by default).
Tables* LoadFile(const char* path = kPath);
void Release(Tables* tables);
const char* LastError();

}  // namespace KeeperTables
