// The readable sources of the default world (data-src/db) as the generator
// sees them. Internal to the world generator (tools/world*.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/db_writer.h"

namespace tools::world {

// One statement of a source file: a keyword, positional words and key=value
// pairs, with the file and line it came from.
struct Statement {
  std::string file;
  int line = 0;
  bool indented = false;  // the line began with white space
  std::string keyword;
  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::string>> values;

  const std::string* find(const std::string& key) const;
  std::string where() const { return file + ":" + std::to_string(line); }
};

// Splits a source into statements. Words are separated by white space; a word
// or a value in double quotes may hold blanks (\" and \\ escape). With
// continuations an indented line continues the statement before it; without,
// every line is a statement of its own and keeps its indented flag.
bool parseStatements(const std::string& text, const std::string& file, bool continuations,
                     std::vector<Statement>* out, std::string* error);

struct SchemaTable {
  std::string name;
  bool language = false;  // a table of the language databases
  std::vector<DbColumn> columns;
  int line = 0;
};

struct Settings {
  std::uint64_t seed = 0;
  int day = 1, month = 1, year = 2003;
  int clubSquadMin = 0, clubSquadMax = 0;
  int nationalSquad = 0;
  std::vector<std::string> languages;
};

using Names = std::map<std::string, std::string>;  // by language code

struct Country {
  int id = 0;
  std::string code;
  std::string style;
  int nationalTeam = 0;
  Names names;
};

struct League {
  int id = 0;
  enum class Kind { Country, International, Link } kind = Kind::Country;
  int country = 0;  // Kind::Country
  int level = 0;
  int order = 0;
  int teams = 0;
  int qualityLow = 0, qualityHigh = 0;
  std::vector<int> fixed;
  std::vector<int> nations;  // International: the nations of its clubs
  bool national = false;     // International: the national teams
  Names names, shortNames;
  std::string where;
};

struct NameStyle {
  std::string name;
  std::vector<std::string> first, firstEnd, last, lastMid, lastEnd, town, townEnd, clubs;
};

enum class Group { Keeper = 0, Defender = 1, Midfielder = 2, Forward = 3 };
constexpr int GROUPS = 4;

struct Role {
  int code = 0;
  Group group = Group::Keeper;
  int weight = 0;
  bool left = false;
  std::vector<int> also;
};

struct SquadRules {
  int keepers = 0;
  int shares[GROUPS] = {0, 0, 0, 0};  // defenders, midfielders, forwards (keeper unused)
  int lineup[GROUPS] = {1, 0, 0, 0};  // starters per group
  std::vector<Role> roles;
  std::map<std::string, int> profiles[GROUPS];  // skill -> offset
};

struct Colour {
  int id = 0;
  int red = 0, green = 0, blue = 0;
  bool dark = false;
};

// The officials' kit of one referee kit id: shirt, shirt's second colour,
// shorts and socks.
struct RefereeKit {
  int id = 0;
  int colours[4] = {};
};

struct KitRules {
  std::vector<Colour> colours;
  std::vector<int> teamColours, awayColours;
  // The least distance (red, green, blue) between a team's home and away shirts; 0 for none.
  int awayContrast = 0;
  std::vector<RefereeKit> refereeKits;
  std::map<std::string, int> fixedInts;                     // setting -> value
  std::map<std::string, float> fixedFloats;
  std::map<std::string, std::pair<int, int>> choices;       // setting -> range
};

struct Formation {
  int id = 0;
  std::string name;
  int weight = 0;
};

struct Stadium {
  int id = 0;
  int type = 0;
  int capacity = 0;
  int built = 0;
  int home = 0;  // team id, 0 for none
  Names names;   // may hold {town}
  std::string where;
};

struct Text {
  std::int32_t id = 0;
  Names texts;
};

struct Sources {
  Settings settings;
  std::vector<SchemaTable> schema;
  std::vector<Country> countries;
  std::vector<League> leagues;
  std::vector<NameStyle> styles;
  SquadRules squads;
  KitRules kits;
  std::vector<Formation> formations;
  std::vector<Stadium> stadiums;
  std::vector<Text> texts;
};

// Reads every source of the folder; false with "<file>:<line>: <what>" in
// error at the first fault.
bool readSources(const std::string& folder, Sources* out, std::string* error);

// The number of characters of a UTF-8 text.
int utf8Length(const std::string& text);

}  // namespace tools::world
