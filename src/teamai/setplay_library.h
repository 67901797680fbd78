// The set-play library: the index of the set plays and the archive of their
// members, held for a match; one set play is loaded at a time on request
// (the last one loaded is the only valid one). Layout in setplay_format.h.
//
// Both files come from disk: every count and offset is checked against the
// bytes at hand. A damaged index or member gives one clear message on the
// alert channel and no set play (the caller then plays the plain restart).
#pragma once

#include <cstddef>
#include <cstdint>

#include "teamai/setplay_format.h"

namespace Animation {
class Sequence;
}

struct SetPlayElement {
  std::int32_t side;   // 0 the team taking the restart, else the other team
  std::int32_t skill;  // 2 pace, 3 strength, else none
  std::int32_t order;  // sort key of the roles of one side
  char name[SETPLAY_NAME_BYTES];
  const Animation::Sequence* sequence;  // the bank's entry of that name; null when absent
  std::int32_t bankIndex;               // its index in the global bank; -1 when absent
};

struct SetPlayGroup {
  std::int32_t roleType;
  float spot[3];  // y = 0
  float heading;  // turns
  bool flip;
  std::int32_t elementCount;
  SetPlayElement** elements;
};

struct SetPlay {
  std::int32_t kind, id, level;
  float point[2];  // loaded, unused
  std::int32_t groupCount;
  SetPlayGroup** groups;

  // Parses the unpacked member of size bytes into the store. False (the
  // message in why) when it does not hold the whole set play, names are not
  // ended in 32 bytes, or it holds more groups or elements than the store.
  static bool Read(const std::uint8_t* member, std::size_t size, struct SetPlayStore* store, const char** why);
};

// The data block a set play is built in, sized from the native types.
struct SetPlayStore {
  SetPlay play;
  SetPlayGroup* groupPointers[SETPLAY_MAX_GROUPS];
  SetPlayGroup groups[SETPLAY_MAX_GROUPS];
  SetPlayElement* elementPointers[SETPLAY_MAX_ELEMENTS];
  SetPlayElement elements[SETPLAY_MAX_ELEMENTS];
};

struct SetPlayIndexEntry {
  std::int32_t kind, id, level;
};

namespace AI {

class SetPlayLibrary {
 public:
  // Takes a copy of the index and keeps the archive (not owned). False with a
  // message once when the index is missing or damaged (then Find finds nothing).
  static bool Init(const void* index, std::size_t indexSize, const void* archive, std::size_t archiveSize);
  static const SetPlay* Find(std::int32_t code, std::int32_t level);
  static const SetPlay* Load(const SetPlayIndexEntry& entry);
  // "%sL%dI%d.FKS"; false when the kind is not 0-2.
  static bool MakeFileName(const SetPlayIndexEntry& entry, char* out, std::size_t capacity);
  static void Release();

  static int EntryCount();
  static int FirstOfKind(int kind);
  // The last message of a refused file ("" none).
  static const char* LastError();
};

}  // namespace AI
