// Competition scripts: one byte-coded file per country (and one for the
// European club competitions), each a list of competition blocks giving the
// stages, where their teams come from, how qualifiers move on, how ties are
// broken, and the dated fixture list.
//
// File: byte 0 the block count, bytes 1-3 unused, then a big-endian 16-bit
// offset per block at 4 + 2i. A block is a byte stream ending with 0xFF: header
// operations up to a 0 byte, then per stage its operations up to the byte 8
// and 8-byte match entries up to 0xFE. Every operand, count, offset and entry
// is checked against the bytes at hand and the season's capacities; a script
// that breaks one is refused with a message naming its file and block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace TM {

constexpr int SCRIPT_MAX_FILE = 32768;
constexpr int SCRIPT_MAX_BLOCK = 5003;
constexpr int SCRIPT_MAX_STAGES = 100;
constexpr int SCRIPT_MAX_MATCHES = 1000;
constexpr int STAGE_MAX_SLOTS = 64;
constexpr int STAGE_MAX_SOURCES = 10;
constexpr int STAGE_MAX_QUALIFIERS = 32;
constexpr int STAGE_MAX_TIEBREAKS = 10;
constexpr int SCRIPT_COUNT = 19;

// Script files by script index (0 has none).
const char* scriptFileName(int index);

// Stage kinds.
constexpr std::uint8_t STAGE_LEAGUE = 2;
constexpr std::uint8_t STAGE_GROUP = 3;
constexpr std::uint8_t STAGE_CUP = 4;
constexpr std::uint8_t STAGE_PAIRED = 5;
// Stage states.
constexpr std::uint8_t STAGE_BUILT = 0;
constexpr std::uint8_t STAGE_OPEN = 1;
constexpr std::uint8_t STAGE_COMPLETE = 4;

struct TableRow {
  std::int32_t teamId;
  std::uint8_t played;
  std::uint16_t points;
  std::uint8_t won, lost, drawn;
  std::uint16_t goalsFor, goalsAgainst;
};

struct Stage {
  std::uint8_t state;
  std::uint8_t kind, groupId, competition, stageNumber, roundNumber, teamCount, poolFlag, poolTarget;
  std::uint8_t sourceCount;
  std::uint8_t sourceLists[STAGE_MAX_SOURCES], sourceTypes[STAGE_MAX_SOURCES], sourceCounts[STAGE_MAX_SOURCES];
  std::uint8_t takeTeams, shuffle;
  std::uint8_t qualifierCount;
  std::uint8_t qualifierPositions[STAGE_MAX_QUALIFIERS], qualifierGroups[STAGE_MAX_QUALIFIERS],
      qualifierSlots[STAGE_MAX_QUALIFIERS];
  std::uint8_t meetings, reserved19, reserved11[3], tieMode;
  std::uint8_t tieBreakCount;
  std::uint8_t tieBreaks[STAGE_MAX_TIEBREAKS];
  std::int32_t poolComplete;
  std::uint8_t poolSize;
  std::int32_t pool[STAGE_MAX_SLOTS];
  std::int32_t taken;
  std::int32_t slots[STAGE_MAX_SLOTS];
  TableRow table[STAGE_MAX_SLOTS];
  std::uint8_t order[STAGE_MAX_SLOTS];
  std::uint8_t winners[STAGE_MAX_SLOTS];
  std::uint8_t teamsComplete;
  std::uint16_t matchTotal, matchesPlayed;
  std::int32_t pairCount;
  struct Pair {
    std::int32_t home, away, match;
  } pairs[32];

  // The sorted table order: points, then the tie-break rules in order.
  void sortTable();
  // For tie modes 2 and 3 the winner of the tie; else the team at the table position.
  std::int32_t teamAt(int position) const;
  // Slot s when its winner flag is set, else slot s + 1.
  std::int32_t pairWinner(int s) const;
  // Whether every slot holds a team; completes the slots from the pool when
  // pool plus taken make the team count.
  bool isFilled();
  // Draws a new slot order from stream 1 of the competition random source.
  void shuffleSlots();
  // Team ids into the table rows; state open.
  void open();
  bool contains(std::int32_t team) const;
};

// The end-of-season outcome triples and the op-1 byte of one competition.
struct CompetitionHeader {
  std::int32_t outcomeCount;
  struct Outcome {
    std::uint8_t position, code, type;
  } outcomes[12];
  std::uint8_t op1;
};

// An 8-byte match entry (day made 0-based).
struct ScriptMatch {
  std::int8_t homeSlot, awaySlot;
  std::uint8_t reserved[2];
  std::uint8_t weekday, day, month, yearOffset;
};

// The reader. It owns the file image (a 32768-byte buffer tagged "TM::script
// file") and a copy of the current block.
class Script {
 public:
  Script() = default;
  ~Script() { release(); }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  // Loads the script file of an index through the competitions' file
  // loader; false (message printed) when it is missing, too large or has no
  // sound block table.
  bool load(int index);
  // The same over bytes at hand (the name is used in messages).
  bool loadBytes(const std::uint8_t* bytes, std::size_t size, const char* name);
  void release();
  int blockCount() const { return blockCount_; }

  // Copies block i (up to and including its 0xFF) and starts reading it.
  bool selectBlock(int i);
  // Header operations up to 0.
  bool readHeader(CompetitionHeader* header);
  // 0 when no stage remains (or on a fault: see failed), else reads the
  // stage's operations up to op 8 into the stage.
  int readStage(Stage* stage);
  // 0 at 0xFE (the cursor stays) or on a fault; else copies an entry.
  int readMatch(ScriptMatch* entry);

  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  const char* name() const { return name_; }
  int block() const { return block_; }

 private:
  bool fail(const char* what);
  bool byte(std::uint8_t* out);

  std::uint8_t* file_ = nullptr;
  std::int32_t fileSize_ = 0;
  int blockCount_ = 0;
  std::uint8_t copy_[SCRIPT_MAX_BLOCK] = {};
  std::int32_t copySize_ = 0;
  std::int32_t cursor_ = 0;
  std::int32_t stagesLeft_ = 0;
  std::int32_t stagesRead_ = 0, matchesRead_ = 0;
  bool failed_ = false;
  std::string error_;
  char name_[64] = {};
  int block_ = -1;
};

// Checks a whole script over bytes at hand: every block's header, stages and
// match entries against the limits above. False with the reason (file and
// block named) in error. Used by the season build's reader and the tools.
bool checkScript(const std::uint8_t* bytes, std::size_t size, const char* name, std::string* error);

}  // namespace TM
