// Writer of the keeper tables file (layout in src/actions/keeper_tables.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct SaveMoveSource {
  float reachHeading = 0.0f, reachDistance = 0.0f;
  float endHeading = 0.0f, endDistance = 0.0f;
  float reachHeight = 0.0f;
  std::string clip;
  std::string stepClip;  // empty: none
  std::int32_t stanceMask = -1;
  std::int32_t kind = 0;
  std::int32_t endCode = 0;
  std::int32_t getUpFrame = 0;
  std::string endPose;
  std::int32_t contact = 0;  // ticks from the move's start to the contact (the slot)
};

struct FreeSaveSource {
  std::string clip;
  float reachHeading = 0.0f, reachDistance = 0.0f;
  float endHeading = 0.0f, endDistance = 0.0f;
  float height = 0.0f;
  std::uint32_t flags = 0;
  std::int32_t contactFrame = 0;
  std::int32_t endCode = 0;
};

struct KeeperTablesSource {
  std::vector<SaveMoveSource> saves;     // any order: written by slot
  std::vector<SaveMoveSource> noChance;
  std::vector<FreeSaveSource> freeSaves;  // in table order
};

// False with a message when a contact lies outside 3 to 79 ticks or a name is empty.
bool writeKeeperTables(const KeeperTablesSource& source, std::vector<std::uint8_t>* out, std::string* error);

}  // namespace tools
