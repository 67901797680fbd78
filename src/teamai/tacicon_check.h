// The tactics-icon checker of the team screens: which icons a player may take
// by his position, and which two- and three-player combinations the icons of
// the line-up form in the chosen formation. It reads the archive's members
// "iconrela.bin" and "iconperm.bin" (layout in teamai/tacicon_format.h);
// a missing archive, member or formation record leaves its lists empty.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "teamai/tacicon_format.h"

namespace AI {

class TacticsIconDataCheck {
 public:
  static constexpr int SLOTS = 10;

  struct Member {
    std::int32_t column = -1;  // a relation entry: column; a formed entry: slot
    std::int32_t iconId = -1;
  };
  struct Slot {
    std::int32_t column = -1;
    std::int32_t iconIds[4] = {-1, -1, -1, -1};
  };

  // The instance, created on first call; Destroy frees it.
  static TacticsIconDataCheck* Instance();
  static void Destroy();

  // The archive's members (through the archive TACTICSICON_setArchive gave).
  void LoadTables();
  // The same with the members' bytes given (tests, the fuzz target).
  void SetTables(const std::uint8_t* relations, std::size_t relationsSize, const std::uint8_t* permissions,
                 std::size_t permissionsSize);
  // Parses "iconperm.bin"; a member cut short leaves no permission records.
  bool ParsePermissions();
  // Copies the formation's pair and triple entries (none when it is absent
  // or its entries run past the member).
  void SelectFormation(const char* name);
  void SetSlot(int slot, std::int32_t position, const std::int32_t iconIds[4], std::int32_t formationId);
  // The position's column may take the icon (0 for no column, a position
  // outside 0-35 or an icon id not below the permission count).
  std::int32_t IsPermitted(std::int32_t position, std::int32_t iconId, std::int32_t formationId) const;
  void BuildCombinations();

  std::int32_t GetPairCount() const { return static_cast<std::int32_t>(formedPairs_.size() / 2); }
  std::int32_t GetPairSlot(std::int32_t pair, std::int32_t member) const;
  std::int32_t GetPairIcon(std::int32_t pair, std::int32_t member) const;
  std::int32_t GetTripleCount() const { return static_cast<std::int32_t>(formedTriples_.size() / 3); }
  std::int32_t GetTripleSlot(std::int32_t triple, std::int32_t member) const;
  std::int32_t GetTripleIcon(std::int32_t triple, std::int32_t member) const;
  std::int32_t GetPermissionCount() const { return static_cast<std::int32_t>(permRecords_.size()); }
  std::int32_t GetRelationPairCount() const { return static_cast<std::int32_t>(pairs_.size() / 2); }
  std::int32_t GetRelationTripleCount() const { return static_cast<std::int32_t>(triples_.size() / 3); }
  // Frees the formation's copies and the formed lists.
  void Release();

 private:
  const std::uint8_t* relations_ = nullptr;
  std::size_t relationsSize_ = 0;
  const std::uint8_t* permissions_ = nullptr;
  std::size_t permissionsSize_ = 0;
  std::vector<Member> pairs_, triples_;  // entries of 2 and 3 members, flattened
  std::vector<std::array<std::uint8_t, TACICON_COLUMNS>> permRecords_;
  Slot slots_[SLOTS];
  std::vector<Member> formedPairs_, formedTriples_;

  static void Build(const std::vector<Member>& entries, int width, const Slot* slots, std::vector<Member>* out);
  static std::int32_t Get(const std::vector<Member>& list, int width, std::int32_t index, std::int32_t member,
                          bool slot);
};

}  // namespace AI
