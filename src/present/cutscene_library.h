// The cut-scene script library: "data/cmn/be/script.bin" (descriptors, packed
// script trees and a string table), the expansion of a script's tree into a
// work buffer and its evaluation into a play list of transitions and shots.
//
// File layout (little-endian): header of four int16 (unused, script count,
// string count, unused); per script a 12-byte record header {name index, tag,
// kind, key, root count, stream bytes} and its token stream; then the string
// table, NUL-terminated strings back to back. Tokens are 32-bit codes: 0 a
// transition leaf {id, duration in 1/60 s, weight, unused}, 1 a shot leaf
// {shot name index, start frame, end frame, weight}, 100 + k a choice node of
// kind k {weight, child count} followed by its children, anything else an
// empty node.
//
// Every count, index and stream is checked against the bytes at hand: a file
// that does not hold its header or string table, or holds more than 256
// scripts, is refused; a script whose tokens run outside its record, nest too
// deep, name a string that does not exist or do not fit the work buffer is
// refused alone (the others stay available).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Pres {

constexpr int SCRIPT_MAX_SCRIPTS = 256;
constexpr int SCRIPT_PLAY_LIST = 32;
constexpr std::uint32_t SCRIPT_WORK_BUFFER = 0x8000;
constexpr int SCRIPT_MAX_DEPTH = 32;
constexpr int SCRIPT_STAR_PLAYERS = 55;
// The budget a tree takes in the work buffer: header and play list, a 4-byte
// pointer per root and child, seven words per node.
constexpr std::uint32_t SCRIPT_TREE_HEADER = 5 * 4 + SCRIPT_PLAY_LIST * 4 + 4;
constexpr std::uint32_t SCRIPT_NODE_BYTES = 7 * 4;

// A play-list item: a transition (id, duration) or a shot (name index, frames).
struct ScriptItem {
  std::int32_t type;  // 0 transition, 1 shot
  std::int16_t a;     // transition id / shot name index
  std::int16_t b;     // duration in 1/60 s / start frame
  std::int16_t c;     // weight / end frame
  std::int16_t d;     // unused / weight
  std::int32_t shotNumber;  // shots in stream order; -1 for a transition
};

struct ScriptNode {
  std::int32_t type;  // 0 transition, 1 shot, 2 choice, 3 empty
  ScriptItem item;
  std::int32_t choiceKind;
  std::int16_t choiceWeight;
  std::int32_t firstChild;  // index into the tree's child table
  std::int32_t childCount;
  std::int32_t weight() const;
};

// What the evaluation knows of the match.
struct ScriptContext {
  std::int32_t kind = 0;
  std::int32_t key = 0;
  bool night = false;
  std::int32_t stadium = 0;      // the "STADIUM" value
  bool hasFocus = false;         // a focus player exists
  std::int32_t focusSide = 0;
  std::int32_t focusStar = 0;    // 1..55 for a star player, else 0
  bool manOfMatchOnPitch = false;
  bool side0Trails = false;
  std::int32_t winningSide = 2;  // 0, 1, or 2 when level
};

class ScriptTree {
 public:
  std::int32_t kind = 0, key = 0, tag = 0;
  std::int32_t rootCount = 0;
  ScriptItem playList[SCRIPT_PLAY_LIST] = {};
  std::int32_t playCount = 0;

  // Fills the play list (at most 32 items; later ones are dropped).
  void evaluate(const ScriptContext& context);

  // Storage (filled by the expansion).
  ScriptNode* nodes = nullptr;  // roots first
  std::int32_t* children = nullptr;
  std::int32_t nodeCount = 0, childTotal = 0;

 private:
  void evaluateNode(const ScriptNode& node, const ScriptContext& context);
  void append(const ScriptItem& item);
  void chooseAmong(const ScriptNode& node, bool wantZero, const ScriptContext& context);
  const ScriptNode& child(const ScriptNode& node, int i) const { return nodes[children[node.firstChild + i]]; }
};

struct ScriptDescriptor {
  const std::uint8_t* record = nullptr;
  std::int32_t nameIndex = 0;
  std::int32_t tag = 0;
  std::int32_t kind = 0;
  std::int32_t key = 0;
  std::int32_t rootCount = 0;
  std::int32_t size = 0;
  std::int32_t playCount = 0;
  // Expands the record into the library's work buffer; the last expanded
  // descriptor's tree is returned again without counting a play. Null when
  // the record is refused.
  ScriptTree* expand();
};

class ScriptLibrary {
 public:
  // Parses a library image; false with a message (LastError) when the file
  // is refused. The image must outlive the library's use of it.
  static bool Parse(const void* data, std::size_t size);
  static const char* LastError();
  static void Shutdown();

  // 0 and null while "DISABLE_NIS" is 1.
  static std::int32_t count();
  static ScriptDescriptor* get(std::int32_t i);
  // The script's name, or "BAD VALUE" without one.
  static const char* name(std::int32_t i);
  // String i of the table (shot names), null out of range.
  static const char* string(std::int32_t i);
  // Scripts refused while parsing the last file.
  static std::int32_t refusedCount();
};

// Checks one record's token stream; false with a message when it is refused.
bool SCRIPT_checkRecord(const std::uint8_t* record, std::size_t size, std::int32_t stringCount, char* error,
                        std::size_t errorSize);

}  // namespace Pres

namespace Animation {
// The library as the engine knows it: created on first use from the installed
// file (NIS_setLibraryFile).
class ScriptLibrary {
 public:
  static ScriptLibrary* Instance();
  // Frees the parsed library; the next Instance parses the installed file again.
  static void Release();
};
}  // namespace Animation

// The loaded "script.bin" (the match's support files); null uninstalls it.
void NIS_setLibraryFile(const void* data, std::size_t size);
