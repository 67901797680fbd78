// Writer of the formation archive "formdata.big" (layout in
// src/teamai/formation_format.h) from a readable source.
//
// The source (data-src/ai/formations.txt) holds, one statement a line, '#'
// starting a comment:
//   pitch <width> <length>          the pitch the shapes are drawn for
//   names <file below data-src/>    the database's formation names (its
//                                   "formation <id> <name> ..." lines): each
//                                   needs a record here
//   position <code> <x> <z>         where a player of that position code
//                                   stands with the ball on the centre spot,
//                                   in a normal formation, for a team
//                                   defending the goal at -z
//   formation <name> <fewer|-> <position codes of the outfield slots>
//
// Every block of a slot is drawn from its code's position: the variant
// letter moves it up (A) or back (D), the attacking and defending grids
// follow the ball across and along the pitch, and the set-piece points come
// from the code's position class (see formation_writer.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tools {

struct FormationSource {
  std::string name;
  std::string fewer;  // empty: none
  std::vector<std::int32_t> codes;
  int line = 0;
};

struct FormationSet {
  float width = 0.0f, length = 0.0f;
  std::string namesFile;
  std::map<std::int32_t, std::pair<float, float>> positions;
  std::vector<FormationSource> formations;
};

// Parses the source text; false with "<where>:<line>: why" in error.
bool parseFormationSource(const std::string& text, const std::string& where, FormationSet* set, std::string* error);
// The names of a database formation list ("formation <id> <name> ..." lines), by id.
bool parseFormationNames(const std::string& text, const std::string& where, std::vector<std::string>* names,
                         std::string* error);
// The archive: the index and one record member per formation. False with a
// message when a required name has no record, a name does not resolve to its
// own record by the lookup rules, a one-player-fewer name is unknown or does
// not have one slot fewer, a code is outside 0-31, the style formations
// ("Win_"/"Lon_" with N, A and D for every first character of the required
// names) are missing, or the index or the lists would overflow.
bool writeFormationArchive(const FormationSet& set, const std::vector<std::string>& requiredNames,
                           std::vector<std::uint8_t>* out, std::string* error);
// Reads the source below sourceFolder, its names file, and writes the archive.
bool buildFormationArchive(const std::string& sourceFolder, const std::string& source, std::vector<std::uint8_t>* out,
                           std::string* error);

// The split the game's lookup makes of a name: base, variant and outfield count.
void splitFormationName(const std::string& name, std::string* base, std::int32_t* variant, std::int32_t* count);

}  // namespace tools
