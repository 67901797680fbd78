// Writer of the set-play files (layout in src/teamai/setplay_format.h): the
// index "setplays.bin" and the archive "setplays.big" of LZ-packed ".FKS"
// members, from a readable source.
//
// The source (data-src/setplays/setplays.txt) holds, one statement a line,
// '#' starting a comment:
//   setplay <CRNR|DFK|IFK> <id> <level> [point <x> <z>]
//     group <role type> <flip 0|1> <heading in turns> <x> <z>
//       element <side 0|1> <skill selector> <order> <sequence name>
//   end
// Spots and headings are stated for a restart at non-negative x and z; side 0
// is the team taking the restart.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tools {

struct SetPlaySourceElement {
  std::int32_t side = 0, skill = 0, order = 0;
  std::string name;
  int line = 0;
};

struct SetPlaySourceGroup {
  std::int32_t roleType = 0, flip = 0;
  float heading = 0.0f, x = 0.0f, z = 0.0f;
  std::vector<SetPlaySourceElement> elements;
  int line = 0;
};

struct SetPlaySource {
  std::int32_t kind = 0, id = 0, level = 0;
  float pointX = 0.0f, pointZ = 0.0f;
  std::vector<SetPlaySourceGroup> groups;
  int line = 0;
};

// What the clip library says of a sequence name.
enum class SequenceCheck { Unknown, Sequence, WithContact };
using SequenceLookup = std::function<SequenceCheck(const std::string&)>;

// Parses the source; false with "<where>:<line>: why".
bool parseSetPlaySource(const std::string& text, const std::string& where, std::vector<SetPlaySource>* out,
                        std::string* error);
// False with a message naming the set play when one has not exactly ten
// elements a side, names a sequence the clip library lacks (or with 32 bytes
// or more), gives a taker a sequence without a contact point, or repeats a
// kind, id and level.
bool checkSetPlays(const std::vector<SetPlaySource>& plays, const SequenceLookup& lookup, std::string* error);
// The member's bytes before packing, and its name ("DFKL4I3.FKS").
void writeSetPlayMember(const SetPlaySource& play, std::vector<std::uint8_t>* out);
std::string setPlayMemberName(const SetPlaySource& play);
// The index: entries of one kind together.
void writeSetPlayIndex(const std::vector<SetPlaySource>& plays, std::vector<std::uint8_t>* out);
// The archive ("BIGF") of the packed members.
bool writeSetPlayArchive(const std::vector<SetPlaySource>& plays, std::vector<std::uint8_t>* out, std::string* error);
// Reads and checks the source below sourceFolder and writes the index (index
// true) or the archive.
bool buildSetPlayFile(const std::string& sourceFolder, const std::string& source, bool index,
                      const SequenceLookup& lookup, std::vector<std::uint8_t>* out, std::string* error);
// The lookup over the game's clip library.
SequenceLookup clipLibraryLookup();
// kova-data setplays write SRC INDEX ARCHIVE: 0 done, 1 refused, 2 bad arguments.
int setPlayCommand(const std::vector<std::string>& args);

}  // namespace tools
