// The tactics-icon data: the archive "tacicon.big" (layout in
// teamai/tacicon_format.h), the position names and column tables, the
// readers of the scripted runs, the debug icon files and each side's data
// manager, which holds the runs of the side's four icons for a match.
//
// The members come from disk: every search is bounded by its member and every
// record must lie wholly inside it. A record the reader cannot find whole
// gives no steps, and a missing archive, member or record clears the icon
// (count 0); a one-player icon with no run for its player's column keeps
// the player without steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "teamai/tacicon_format.h"

struct PlayerRecord;

// One condition of a step.
struct TacticsIconCondition {
  std::int32_t type = 0;
  float value = 0.0f;                // the parameter as a float (not type 9)
  std::int32_t partnerColumn = -1;   // type 9
  std::int32_t partnerStep = -1;     // type 9
};

// One step of a scripted run.
struct TacticsIconStep {
  float x = 0.0f;
  float z = 0.0f;
  std::int32_t mode = 0;
  std::vector<TacticsIconCondition> conditions;

  bool has(std::int32_t type) const;
  const TacticsIconCondition* find(std::int32_t type) const;
};

using TacticsIconSteps = std::vector<TacticsIconStep>;

// Position code 0-31 of a four-character name (compared up to a space or four
// characters); -1 when none matches.
std::int32_t TACTICSICON_findPositionByName(const char* name);
// The column of a position code by the table of the formation name; -1 none.
bool TACTICSICON_isAlternativeFormation(const char* formationName);
std::int32_t TACTICSICON_getColumn(std::int32_t position, const char* formationName);
// The name "micndata.bin" files a formation under (the diamond formations
// "4_1_2_1_2N/A/D" as "4_D_2N/A/D"); the other names as they are.
const char* TACTICSICON_multiName(const char* formationName);

// The archive the match start reads ("tacicon.big" as loaded; null: none).
void TACTICSICON_setArchive(const void* archive, std::size_t size);
// A member of the archive; null (and size 0) when the archive or member is missing.
const std::uint8_t* TACTICSICON_findMember(const char* name, std::size_t* size);

// --- The bounded token readers ------------------------------------------------------

// A tag or name of the data at offset matches text (see the format): width is
// 4 for a tag, 8 for a name; false when the item does not lie inside the data.
bool TACTICSICON_tokenMatches(const std::uint8_t* data, std::size_t size, std::size_t offset, const char* text,
                              int width);
// The offset of the first item from `from` on (in steps of `stride`) matching
// text; -1 when none lies wholly inside the data.
std::int64_t TACTICSICON_findToken(const std::uint8_t* data, std::size_t size, std::size_t from, const char* text,
                                   int width, int stride);
// Reads one step record at offset (after its "PINT"); the offset past it, or
// -1 when the record does not lie wholly inside the data.
std::int64_t TACTICSICON_readStep(const std::uint8_t* data, std::size_t size, std::size_t offset,
                                  TacticsIconStep* out);

namespace AI {

// The runs of one icon direction of a side.
struct TacticsIconBlock {
  std::int32_t count = 0;
  std::int32_t position[TACICON_PARTICIPANTS] = {-1, -1, -1};
  std::int32_t column[TACICON_PARTICIPANTS] = {-1, -1, -1};
  std::int32_t iconId[TACICON_PARTICIPANTS] = {-1, -1, -1};
  PlayerRecord* player[TACICON_PARTICIPANTS] = {nullptr, nullptr, nullptr};
  TacticsIconSteps steps[TACICON_PARTICIPANTS];

  std::int32_t stepCount(int k) const { return static_cast<std::int32_t>(steps[k].size()); }
};

class TacticsIconDataManager {
 public:
  TacticsIconBlock blocks[TACICON_ICONS];

  // Fills count, position and iconId of every block; participants beyond
  // the count are unused.
  void Init(const std::int32_t counts[TACICON_ICONS], const std::int32_t positions[TACICON_ICONS][3],
            const std::int32_t iconIds[TACICON_ICONS][3]);
  // Resolves players and columns of the side and loads every block's runs
  // from the archive's "sicndata.bin" and "micndata.bin".
  void Load(int side);
  // Load with the formation name and the members given (tests and the fuzz target).
  void LoadFrom(int side, const char* formationName, const std::uint8_t* single, std::size_t singleSize,
                const std::uint8_t* multi, std::size_t multiSize);
  void Free();

  // The run of one-player icon k for a player in column c; false (no steps)
  // when the member holds no such run whole.
  static bool ParsePositions(std::int32_t iconId, std::int32_t column, const std::uint8_t* data, std::size_t size,
                             TacticsIconSteps* out);
  // The run of participant icon id a in the count-player combination of the
  // formation whose participants hold iconIds in columns.
  static bool ParseActions(const char* formationName, std::int32_t iconId, const std::int32_t iconIds[3],
                           const std::int32_t columns[3], std::int32_t count, const std::uint8_t* data,
                           std::size_t size, TacticsIconSteps* out);
  // ParsePositions with its outcome: 1 steps, 0 no run for the column (the
  // icon's record is there), -1 a member or record missing or cut short.
  static std::int32_t ReadPositions(std::int32_t iconId, std::int32_t column, const std::uint8_t* data,
                                    std::size_t size, TacticsIconSteps* out);
  static void ClearBlock(TacticsIconBlock* block);
  static void MarkUnused(TacticsIconBlock* block, int k);

 private:
  void LoadSingle(TacticsIconBlock* block, int side, const char* formation, const std::uint8_t* data,
                  std::size_t size);
  void LoadFormationSet(TacticsIconBlock* block, int side, const char* formation, const std::int32_t columns[3],
                        const std::uint8_t* data, std::size_t size);
};

// The side's data manager of the match (null before the icons are created).
TacticsIconDataManager* TACTICSICON_dataManager(int side);
void TACTICSICON_setDataManager(int side, TacticsIconDataManager* manager);

// Reads a debug icon file's four icons from its bytes; false when the bytes
// do not hold a formation name (the icons are then unused). Records missing
// or cut short leave their icon unused.
bool TACTICSICON_parseDebugData(const std::uint8_t* data, std::size_t size, std::int32_t counts[TACICON_ICONS],
                                std::int32_t positions[TACICON_ICONS][3], std::int32_t iconIds[TACICON_ICONS][3]);
// The formation name of a debug file's bytes (space or eight characters end
// it), the diamond names turned back into the database's; false when short.
bool TACTICSICON_debugFormationName(const std::uint8_t* data, std::size_t size, char out[16]);

}  // namespace AI
