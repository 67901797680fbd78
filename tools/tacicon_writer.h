// Writer of the tactics-icon archive "tacicon.big" (layout in
// src/teamai/tacicon_format.h) and of the debug icon files, from a readable
// source.
//
// The source (data-src/tacicon/tacicon.txt) holds one statement a line, '#'
// starting a comment:
//   run <name>                      a scripted run: its steps, then "end"
//     step <x> <z> <mode> [<condition> ...]
//   end
//   single <id>                     one-player icon <id> (ids 0, 1, 2 ... in order)
//     column <c>[,<c>...] | all  <run>
//   end
//   formation <name> [<name> ...]   two- and three-player icons of formations
//     pair   <column>:<icon id>:<run> <column>:<icon id>:<run>
//     triple <column>:<icon id>:<run> (three of them)
//   end
//
// x is a fraction across the pitch (0 the left touchline, 1 the right, for a
// team attacking +z) or relative to the running player's column: "lane", its
// own lane; "in+d" / "in-d", d toward (away from) the middle; "out+d", d
// toward the touchline. z is a fraction from the side's last defender (0) to
// just past the opponents' last defender (1). Modes: advance, when, end,
// hold, stay. Conditions: ball=<feet> (the carrier comes toward him within
// that distance), line=<units> (ahead of the ball by less than that),
// timer=<seconds>, nohold, endonball, first, onside, noback=<z>,
// partner=@<participant>/<step> (wait for that participant of the
// combination to reach a step), fixed (full speed, not timed with the group).
// Every shipped formation needs at least one pair and one triple; the
// "4_1_2_1_2" names are filed as "4_D_2".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct TacticsIconConditionSource {
  std::int32_t type = 0;
  float value = 0.0f;
  std::int32_t participant = -1;  // partner: index in the combination (resolved to a column)
  std::int32_t step = -1;
};

struct TacticsIconStepSource {
  // x: the value, or relative to the column's lane (xKind 1 lane + d, 2 toward the middle, 3 toward the touchline).
  int xKind = 0;
  float x = 0.0f;
  float z = 0.0f;
  std::int32_t mode = 0;
  std::vector<TacticsIconConditionSource> conditions;
};

struct TacticsIconRunSource {
  std::string name;
  std::vector<TacticsIconStepSource> steps;
};

struct TacticsIconParticipantSource {
  std::int32_t column = -1;
  std::int32_t iconId = -1;
  std::string run;
};

struct TacticsIconComboSource {
  std::vector<TacticsIconParticipantSource> members;  // 2 or 3
  int line = 0;
};

struct TacticsIconFormationSource {
  std::vector<std::string> names;
  std::vector<TacticsIconComboSource> pairs, triples;
  int line = 0;
};

struct TacticsIconSet {
  std::vector<TacticsIconRunSource> runs;
  std::vector<std::vector<std::pair<std::int32_t, std::string>>> singles;  // per icon id: (column, run)
  std::vector<TacticsIconFormationSource> formations;
  bool requireGroups = true;  // every formation has a pair and a triple
};

// Parses the source text; false with "<where>:<line>: why" in error.
bool parseTacticsIconSource(const std::string& text, const std::string& where, TacticsIconSet* set,
                            std::string* error);
// The four members, each alone.
bool writeTacticsIconMembers(const TacticsIconSet& set, std::vector<std::uint8_t>* single,
                             std::vector<std::uint8_t>* multi, std::vector<std::uint8_t>* relations,
                             std::vector<std::uint8_t>* permissions, std::string* error);
// The archive "tacicon.big" ("BIGF") of the four members. False with a message
// when a run is unknown or has no steps, an id or column is out of range, a
// combination repeats a column or an icon id or names a partner outside it,
// a name does not fit eight characters, or a combination would be read as an
// earlier one of its group.
bool writeTacticsIconArchive(const TacticsIconSet& set, std::vector<std::uint8_t>* out, std::string* error);
// Reads the source below sourceFolder and writes the archive.
bool buildTacticsIconArchive(const std::string& sourceFolder, const std::string& source,
                             std::vector<std::uint8_t>* out, std::string* error);

// A debug icon file: the formation name and, per direction (up, right, down,
// left), its participants as (position name, icon id).
struct TacticsIconDebugIcon {
  std::vector<std::pair<std::string, std::int32_t>> participants;
};
std::vector<std::uint8_t> writeTacticsIconDebugFile(const std::string& formation,
                                                    const TacticsIconDebugIcon icons[4]);

// The x fraction of a step for a player in column.
float tacticsIconStepX(const TacticsIconStepSource& step, std::int32_t column);

}  // namespace tools
