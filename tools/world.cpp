/*
 * Invents a whole football world from a folder of text sources and turns it into database tables.
 * buildWorld reads the sources and hands them to a Generator, whose run method goes from skills to
 * clubs, players, national teams, grounds and kits, rivals and lastly rows. The stages share two
 * growing lists, players and teams, and refer to their entries by index, while teams also point at
 * leagues inside the sources. One seeded random generator feeds the stages in turn, so adding,
 * dropping or moving a draw changes what comes after it. The first failure leaves its message and
 * stops the run.
 */
#include "tools/world.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>

#include "competitions/ldm_database.h"
#include "tools/world_sources.h"

namespace tools {

// Searches in stored order and returns a pointer into this World, so the result holds only while
// the languages list is neither changed nor destroyed. An unknown code gives null.
const std::vector<DbTable>* World::languageTables(const std::string& code) const {
  for (const auto& [c, tables] : languages)
    if (c == code) return &tables;
  return nullptr;
}

namespace world {
namespace {

// The world's own generator (splitmix64): the same seed gives the same draws
// on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A value in [low, high].
  int range(int low, int high) {
    // The width is worked out in 64 bits so that a wide range cannot overflow an int. It needs low
    // <= high: with high one below low the span is 0 and the remainder divides by zero. Example:
    // range(-2, 2) has span 5, and a draw of 13 leaves 3, giving 1.
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low) + 1;
    return static_cast<int>(low + static_cast<std::int64_t>(next() % span));
  }
  // Uses one draw whatever the percentage; 0 is never true and 100 is always true.
  bool chance(int percent) { return range(0, 99) < percent; }
  // Returns a reference into the list, which must not be empty, because range(0, -1) has a span of
  // zero.
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(range(0, static_cast<int>(v.size()) - 1))];
  }
  template <class T>
  void shuffle(std::vector<T>* v) {
    // Fisher-Yates from the back: each place swaps with a random place at or before it. A list of
    // n entries costs n - 1 draws, and an empty or single-entry list costs none.
    for (int i = static_cast<int>(v->size()) - 1; i > 0; --i) std::swap((*v)[i], (*v)[range(0, i)]);
  }

 private:
  std::uint64_t state_;
};

int clampInt(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

// Day numbers: the Julian day number minus 2299160 (15 October 1582 is day 1).
int dayNumber(int y, int m, int d) {
  // All divisions truncate, and (m - 14) / 12 is -1 for January and February and 0 otherwise,
  // which counts those two months with the year before. For 15 October 1582 the terms are 2331025
  // + 244 - 48 + 15 - 2331235 = 1.
  return (y + 4800 + (m - 14) / 12) * 1461 / 4 + (367 * ((m - 14) % 12 + 12)) / 12 -
         ((y + 4900 + (m - 14) / 12) / 100) * 3 / 4 + d - 2331235;
}

// Joins two syllables, never writing a letter three times in a row.
std::string join(const std::string& a, const std::string& b) {
  // Compares bytes, so case matters. "Hall" and "ley" give "Halley", since the second part loses
  // its first letter when the first part already ends in that letter twice.
  if (a.size() >= 2 && !b.empty() && a[a.size() - 1] == a[a.size() - 2] && a.back() == b[0]) return a + b.substr(1);
  return a + b;
}

// Replaces the first {town} only, 6 being the length of that marker; a pattern without it comes
// back unchanged.
std::string replaceTown(std::string pattern, const std::string& town) {
  const std::size_t at = pattern.find("{town}");
  if (at != std::string::npos) pattern.replace(at, 6, town);
  return pattern;
}

// The first characters of a UTF-8 text, at most n.
std::string cutUtf8(const std::string& text, int n) {
  std::size_t i = 0;
  int count = 0;
  while (i < text.size()) {
    // Bytes of the form 10xxxxxx continue a character, so only the others are counted. The loop
    // stops at the start of character n + 1, which keeps the last character whole: "Åland" cut to
    // 1 returns two bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == n) break;
      ++count;
    }
    ++i;
  }
  return text.substr(0, i);
}

// These are the column names written to the players table, in the order of the Trait enum below.
// The enum values index both this list and Player::traits, so all three must change together.
const char* const kTraits[] = {"leadership", "clinicalfinisher", "speedking", "reckless", "ballwinner",
                               "workrate",   "diver",            "injuryprone", "greed"};
constexpr int TRAITS = 9;
enum Trait { LEADERSHIP, CLINICAL, SPEED, RECKLESS, BALLWINNER, WORKRATE, DIVER, INJURYPRONE, GREED };

// The defaults are the "none" values: -1 for a missing second or third position, 0 for an empty
// accessory slot. In foot, 0 is kept off left corners and 1 off right corners, while 2 may take
// either (see lineUp).
struct Player {
  int id = 0;
  int nation = 0;
  Group group = Group::Keeper;
  int pos1 = 0, pos2 = -1, pos3 = -1, foot = 0;
  std::string first, last;
  // Runs parallel to Generator::skillNames_; use Generator::skill to read a value by name.
  std::vector<int> skills;
  int birthdate = 0, height = 0, weight = 0, agerate1 = 1, agerate2 = 1;
  int star = 0;
  int traits[TRAITS] = {};
  int face = 0, hair = 0, hairColour = 0, facialHair = 0, leg = 1, shoe = 0, sleeve = 1;
  int accessory[5] = {}, accessoryColour[5] = {};
  int overall = 0;
};

// The colour fields hold colour ids, not RGB values. The keys of choices are used directly as
// column names of the teamkits table.
struct Kit {
  int jersey[3] = {}, shorts[3] = {}, socks[3] = {};
  int number = 0, name = 0, shortNumber = 0;
  std::map<std::string, int> choices;
};

struct Team {
  int id = 0;
  // Points into the leagues of the sources and is compared by address to find a league's members,
  // so the sources must outlive the teams and their league list must not move.
  const League* league = nullptr;
  int nation = 0;
  bool national = false;
  std::string town;
  Names name15, name5;
  int strength = 0;
  // squad, position and jersey are parallel: entry i of each describes the same man. Places 0 to
  // 10 are the starters once lineUp has run, given a line-up rule of ten outfield players.
  std::vector<int> squad;     // indexes into the players, in line-up order
  std::vector<int> position;  // per squad member
  std::vector<int> jersey;
  // These are player ids, not indexes into the player list; 0 means that nobody was found.
  int captain = 0, penalty = 0, freeKick = 0, leftCorner = 0, rightCorner = 0;
  int formation = 0;
  int tactics[8] = {};
  int prestige = 1, opponent = 0, stadium = 0, training = -1, banner = 1, ball = 0, adboard = 0, sortOrder = 0;
  Kit kits[2];
};

// Fills the rows of one schema table by column name; a row must give every
// column a value.
class TableFill {
 public:
  // Keeps a reference to the schema, which must outlive this object. The map takes names to column
  // places, so callers may set columns in any order.
  explicit TableFill(const SchemaTable& schema) : schema_(schema) {
    for (std::size_t i = 0; i < schema.columns.size(); ++i) index_[schema.columns[i].name] = static_cast<int>(i);
  }
  // Starts a new row with all columns unset; the set methods then write to this last row, so row()
  // has to come before them.
  void row() {
    rows_.emplace_back(schema_.columns.size());
    given_.emplace_back(schema_.columns.size(), false);
  }
  void set(const std::string& column, DbCell cell) {
    auto it = index_.find(column);
    // An unknown column is remembered rather than reported here, so callers need no check after
    // each set. Only the first such name is kept, and finish turns it into a failure.
    if (it == index_.end()) {
      if (error_.empty()) error_ = "schema.txt: table " + schema_.name + " has no column " + column;
      return;
    }
    rows_.back()[it->second] = std::move(cell);
    given_.back()[it->second] = true;
  }
  void setInt(const std::string& column, int v) { set(column, DbCell(v)); }
  bool has(const std::string& column) const { return index_.count(column) != 0; }
  // Call it once, at the end, because it moves the rows out. A table without rows passes, as there
  // is no cell left to miss.
  bool finish(DbTable* out, std::string* error) {
    if (!error_.empty()) {
      *error = error_;
      return false;
    }
    // This check is what catches a column added to the schema that the code here does not fill
    // yet.
    for (std::size_t r = 0; r < rows_.size(); ++r)
      for (std::size_t c = 0; c < schema_.columns.size(); ++c)
        if (!given_[r][c]) {
          *error = "schema.txt: table " + schema_.name + ": the world gives column " + schema_.columns[c].name +
                   " no value";
          return false;
        }
    out->name = schema_.name;
    out->columns = schema_.columns;
    out->rows = std::move(rows_);
    return true;
  }

 private:
  const SchemaTable& schema_;
  std::unordered_map<std::string, int> index_;
  std::vector<std::vector<DbCell>> rows_;
  std::vector<std::vector<bool>> given_;
  std::string error_;
};

// The overall rating of a player at his first position, as the database's
// virtual attribute computes it (single precision, truncated).
struct Weight {
  const char* skill;
  float weight;
};

// Covers the position codes first to last inclusive. Rows with fewer than six weights end in a
// null skill, so loops over pairs must test for null. The weights of a row add up to 1, which
// keeps the rating on the scale of the skills.
struct RatingRow {
  int first, last;
  Weight pairs[6];
};

// The rows cover codes 0 to 31 once each. Codes 32 and 33, which lineUp gives to substitutes and
// reserves, have no row, so ratings go by a player's own first position and not by his place in
// the team.
const RatingRow kRatings[] = {
    {0, 0, {{"handling", 0.4f}, {"reflexes", 0.2f}, {"awareness", 0.2f}, {"punching", 0.1f}, {"rushing", 0.1f}}},
    {1, 1, {{"tackling", 0.3f}, {"marking", 0.3f}, {"heading", 0.1f}, {"passing", 0.1f}, {"ballcontrol", 0.2f}}},
    {2, 2, {{"tackling", 0.3f}, {"marking", 0.3f}, {"ballcontrol", 0.2f}, {"passing", 0.1f}, {"longballs", 0.1f}}},
    {8, 8, {{"tackling", 0.3f}, {"marking", 0.3f}, {"ballcontrol", 0.2f}, {"passing", 0.1f}, {"longballs", 0.1f}}},
    {3, 3, {{"tackling", 0.3f}, {"marking", 0.3f}, {"heading", 0.1f}, {"ballcontrol", 0.2f}, {"passing", 0.1f}}},
    {7, 7, {{"tackling", 0.3f}, {"marking", 0.3f}, {"heading", 0.1f}, {"ballcontrol", 0.2f}, {"passing", 0.1f}}},
    {4, 6, {{"tackling", 0.3f}, {"marking", 0.3f}, {"heading", 0.2f}, {"ballcontrol", 0.1f}, {"passing", 0.1f}}},
    {9,
     20,
     {{"ballcontrol", 0.2f},
      {"dribbling", 0.1f},
      {"longballs", 0.1f},
      {"passing", 0.3f},
      {"heading", 0.1f},
      {"tackling", 0.2f}}},
    {21,
     25,
     {{"ballcontrol", 0.2f},
      {"dribbling", 0.2f},
      {"longballs", 0.1f},
      {"passing", 0.3f},
      {"shotaccuracy", 0.1f},
      {"heading", 0.1f}}},
    {26,
     28,
     {{"ballcontrol", 0.2f}, {"dribbling", 0.1f}, {"shotaccuracy", 0.3f}, {"shotpower", 0.3f}, {"heading", 0.1f}}},
    {29,
     31,
     {{"ballcontrol", 0.1f}, {"dribbling", 0.1f}, {"shotaccuracy", 0.3f}, {"shotpower", 0.3f}, {"heading", 0.2f}}},
};

const char* const kGroupNames[GROUPS] = {"keeper", "defender", "midfielder", "forward"};

class Generator {
 public:
  // The sources are held by reference, and the error string must be a valid, empty string, since
  // fail writes only into an empty one.
  Generator(const Sources& src, std::string* error) : src_(src), rng_(src.settings.seed), error_(error) {}

  bool run(World* out);

 private:
  // Keeps an earlier message if there is one, and returns false so that callers can write "return
  // fail(...)".
  bool fail(const std::string& what) {
    if (error_->empty()) *error_ = what;
    return false;
  }
  const SchemaTable* schemaTable(const std::string& name) {
    for (const SchemaTable& t : src_.schema)
      if (t.name == name) return &t;
    return nullptr;
  }
  // An unknown id falls back to the first country, so the country list must not be empty; style
  // does the same with the name styles.
  const Country& country(int id) const {
    for (const Country& c : src_.countries)
      if (c.id == id) return c;
    return src_.countries.front();
  }
  const NameStyle& style(const std::string& name) const {
    for (const NameStyle& s : src_.styles)
      if (s.name == name) return s;
    return src_.styles.front();
  }
  // A skill the schema does not have reads as 0. A trait that asks for a high value of such a
  // skill is then simply never given.
  int skill(const Player& p, const char* name) const {
    auto it = skillIndex_.find(name);
    return it == skillIndex_.end() ? 0 : p.skills[it->second];
  }

  bool prepareSkills();
  bool allocateTeams();
  bool nameClubs();
  void makeClubSquads();
  Player makePlayer(Group g, int nation, int strength);
  int overallOf(const Player& p) const;
  void groupCounts(int size, int counts[GROUPS]) const;
  void lineUp(Team* t);
  bool makeNationalTeams();
  bool placeTeams();
  void makeKits(Team* t);
  void makeRivals();
  bool fillTables(World* out);
  bool fillLanguage(const std::string& code, const SchemaTable& schema, DbTable* out);

  const Sources& src_;
  Random rng_;
  std::string* error_;
  std::vector<std::string> skillNames_;
  std::unordered_map<std::string, int> skillIndex_;
  std::vector<Player> players_;
  std::vector<Team> teams_;
  // Filled by allocateTeams for clubs and by makeNationalTeams for nations; it also shows which
  // ids are taken.
  std::map<int, int> teamIndex_;  // team id -> index
  // Pairs of team ids for mutual rivalries; fillTables writes each pair in both directions.
  std::vector<std::pair<int, int>> derbies_;
  int today_ = 0;
};

// Skills are not listed in the code: each packed players column with the range 0 to 100 becomes
// one. Their order follows the schema, and makePlayer draws in that order, so reordering these
// columns changes the world for a given seed.
bool Generator::prepareSkills() {
  const SchemaTable* players = schemaTable("players");
  if (!players) return fail("schema.txt: the world needs a players table");
  for (const DbColumn& c : players->columns)
    if (c.kind == DbKind::Packed && c.min == 0 && c.max == 100) {
      skillIndex_[c.name] = static_cast<int>(skillNames_.size());
      skillNames_.push_back(c.name);
    }
  // makePlayer looks offsets up by skill name and would pass over a misspelt one without a word,
  // so unknown names stop the run here.
  for (int g = 0; g < GROUPS; ++g)
    for (const auto& [name, offset] : src_.squads.profiles[g])
      if (!skillIndex_.count(name))
        return fail("players.txt: profile " + std::string(kGroupNames[g]) + ": " + name +
                    " is not a skill column (packed 0 100) of the players table");
  // The rating needs all its skills too, because a missing one would count as 0 and pull ratings
  // down.
  for (const RatingRow& row : kRatings)
    for (const Weight& w : row.pairs)
      if (w.skill && !skillIndex_.count(w.skill))
        return fail(std::string("schema.txt: the players table lacks the skill ") + w.skill);
  return true;
}

// Team ids: the fixed ids of each league, then the lowest ids that no league,
// national team or earlier club holds.
bool Generator::allocateTeams() {
  // All fixed and national ids are reserved before any free id is handed out. Otherwise an early
  // league could take a number that a later league has fixed.
  std::set<int> reserved;
  for (const Country& c : src_.countries) reserved.insert(c.nationalTeam);
  for (const League& l : src_.leagues)
    for (int id : l.fixed)
      if (!reserved.insert(id).second)
        return fail(l.where + ": team " + std::to_string(id) + " is fixed twice, or is a national team");
  int next = 1;
  for (const League& l : src_.leagues) {
    // Such leagues get no clubs of their own here; a national league receives its teams in
    // makeNationalTeams.
    if (l.kind == League::Kind::Link || l.national) continue;
    std::vector<int> nations;
    if (l.kind == League::Kind::International) {
      nations = l.nations;
      rng_.shuffle(&nations);
    }
    // The first places go to the fixed ids in their listed order. The counter for free ids runs on
    // across leagues, so an id is not given out twice.
    for (int i = 0; i < l.teams; ++i) {
      Team t;
      if (i < static_cast<int>(l.fixed.size())) {
        t.id = l.fixed[i];
      } else {
        while (reserved.count(next)) ++next;
        t.id = next++;
      }
      t.league = &l;
      // An international league deals its shuffled nations out in turn and starts again when they
      // run out: 5 teams over 3 nations take places 0, 1, 2, 0, 1. Its nation list must therefore
      // not be empty.
      t.nation = l.kind == League::Kind::International ? nations[i % nations.size()] : l.country;
      teamIndex_[t.id] = static_cast<int>(teams_.size());
      teams_.push_back(t);
    }
    // Strengths from the top of the range down; the fixed teams are the strongest.
    const int n = l.teams;
    std::vector<int> strengths;
    for (int i = 0; i < n; ++i) {
      // Spreads the teams evenly over the range, then shifts each by up to 2. With a range of 60
      // to 80 and 5 teams the steps are 80, 75, 70, 65 and 60 before the shift. A league of one
      // divides by 1 instead of 0. The clamp then keeps shifted values inside the range.
      const int s = l.qualityHigh - (l.qualityHigh - l.qualityLow) * i / (n > 1 ? n - 1 : 1) + rng_.range(-2, 2);
      strengths.push_back(clampInt(s, l.qualityLow, l.qualityHigh));
    }
    // Sorting through reverse iterators puts the highest first. It is needed because the shifts
    // can put neighbours out of order.
    std::sort(strengths.rbegin(), strengths.rend());
    // Fixed teams take the top strengths in their listed order, and the others are shuffled so
    // that a low id does not mean a strong team. This relies on a league having no more fixed ids
    // than teams.
    std::vector<int> rest(strengths.begin() + static_cast<long>(l.fixed.size()), strengths.end());
    rng_.shuffle(&rest);
    // The league's teams are the last n entries, since they were appended just above.
    const std::size_t first = teams_.size() - static_cast<std::size_t>(n);
    for (int i = 0; i < n; ++i)
      teams_[first + i].strength =
          i < static_cast<int>(l.fixed.size()) ? strengths[i] : rest[i - static_cast<int>(l.fixed.size())];
  }
  return true;
}

// Works for clubs only, as national teams do not exist yet at this stage. Names are unique over
// all leagues, short names are tracked per league, and the same invented name serves all
// languages.
bool Generator::nameClubs() {
  std::set<std::string> used;
  std::map<const League*, std::set<std::string>> shortNames;
  for (Team& t : teams_) {
    const NameStyle& st = style(country(t.nation).style);
    // A club name and its fifteen-character form (the town when the name is
    // longer), both unlike any other team's.
    std::string name15;
    bool found = false;
    // A failed attempt still uses up its draws. The limit turns a style with too few syllables or
    // patterns into an error instead of an endless loop.
    for (int attempt = 0; attempt < 500 && !found; ++attempt) {
      t.town = join(rng_.pick(st.town), rng_.pick(st.townEnd));
      const std::string name = replaceTown(rng_.pick(st.clubs), t.town);
      // "Kelborough United" has 17 characters, so its short form is "Kelborough". Both strings are
      // then blocked, and no later club can be called plain "Kelborough" either.
      name15 = utf8Length(name) <= 15 ? name : t.town;
      found = utf8Length(t.town) <= 15 && !used.count(name) && !used.count(name15);
      if (found) {
        used.insert(name);
        used.insert(name15);
      }
    }
    if (!found) return fail("names.txt: style " + st.name + " cannot make enough different club names");
    // The five-character name: three letters of the town, unique in the league.
    std::string letters;
    // Keeps only ASCII letters and clears bit 0x20 to make them capitals; bytes of accented
    // letters are dropped. Padding with X guarantees the five letters that the picks below index.
    for (char c : t.town)
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) letters += static_cast<char>(c & ~0x20);
    while (letters.size() < 5) letters += 'X';
    static const int kPicks[][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {0, 1, 4}, {0, 2, 4}, {0, 3, 4}};
    std::set<std::string>& taken = shortNames[t.league];
    std::string name5 = letters.substr(0, 3);
    // For "Kelborough" the candidates are KEL, KEB, KLB, KEO, KLO and KBO, in that order. If all
    // six are taken, the first three letters stay.
    for (const auto& p : kPicks) {
      const std::string candidate{letters[p[0]], letters[p[1]], letters[p[2]]};
      if (!taken.count(candidate)) {
        name5 = candidate;
        break;
      }
    }
    taken.insert(name5);
    for (const std::string& code : src_.settings.languages) {
      t.name15[code] = name15;
      t.name5[code] = name5;
    }
  }
  return true;
}

int Generator::overallOf(const Player& p) const {
  for (const RatingRow& row : kRatings) {
    if (p.pos1 < row.first || p.pos1 > row.last) continue;
    // The sum stays in float and the end is truncated, not rounded, so changing the type or the
    // order of the weights could shift a rating by one. Position 26 with ball control 70,
    // dribbling 60, accuracy 80, power 75 and heading 60 gives 14 + 6 + 24 + 22.5 + 6 = 72.5,
    // hence 72.
    float sum = 0.0f;
    for (const Weight& w : row.pairs)
      if (w.skill) sum = sum + static_cast<float>(skill(p, w.skill)) * w.weight;
    return static_cast<int>(sum);
  }
  return 0;
}

// Returns a player who is not yet in the list. The caller must append him before making another,
// because his id is taken from the list's present size.
Player Generator::makePlayer(Group g, int nation, int strength) {
  Player p;
  p.nation = nation;
  p.group = g;
  const SquadRules& rules = src_.squads;
  int total = 0;
  // The group needs at least one role with a positive weight, or the draw below has an empty
  // range.
  for (const Role& r : rules.roles)
    if (r.group == g) total += r.weight;
  int draw = rng_.range(0, total - 1);
  const Role* role = nullptr;
  // Weighted choice: with weights 3, 5 and 2 a draw of 6 passes the first role, leaving 3, and
  // stops at the second because 3 < 5.
  for (const Role& r : rules.roles) {
    if (r.group != g) continue;
    role = &r;
    if (draw < r.weight) break;
    draw -= r.weight;
  }
  p.pos1 = role->code;
  std::vector<int> also = role->also;
  rng_.shuffle(&also);
  // Three in five get a second position if the role offers one, and 35% of those get a third when
  // there are two to choose from, about 21% overall.
  if (!also.empty() && rng_.chance(60)) {
    p.pos2 = also[0];
    if (also.size() > 1 && rng_.chance(35)) p.pos3 = also[1];
  }
  // On a left-sided role the feet come out as 80% value 1 and 10% each for 2 and 0. Elsewhere they
  // are 82% value 0, about 11% value 1 and 7% value 2.
  if (role->left)
    p.foot = rng_.chance(80) ? 1 : rng_.chance(50) ? 2 : 0;
  else
    p.foot = rng_.chance(82) ? 0 : rng_.chance(60) ? 1 : 2;

  const NameStyle& st = style(country(nation).style);
  p.first = join(rng_.pick(st.first), rng_.pick(st.firstEnd));
  p.last = join(join(rng_.pick(st.last), rng_.pick(st.lastMid)), rng_.pick(st.lastEnd));

  // The sum of three draws gives ages from 17 to 35 that crowd around 26, where a single draw
  // would make all ages equally common.
  const int age = 17 + rng_.range(0, 6) + rng_.range(0, 6) + rng_.range(0, 6);
  int level = strength + rng_.range(-6, 6);
  if (age < 21) level -= 4;
  if (age > 32) level -= 3;
  p.skills.resize(skillNames_.size());
  const auto& profile = rules.profiles[static_cast<int>(g)];
  // The level is shared by all skills of the player, the offset shapes them for his group, and the
  // last draw varies each one by up to 8. The limits 5 and 99 stay within the 0 to 100 columns
  // that prepareSkills selects.
  for (std::size_t k = 0; k < skillNames_.size(); ++k) {
    auto it = profile.find(skillNames_[k]);
    const int offset = it == profile.end() ? 0 : it->second;
    p.skills[k] = clampInt(level + offset + rng_.range(-8, 8), 5, 99);
  }
  // age / 4 allows for leap days: 24 years are 24 * 365 + 6 = 8766 days. The last draw puts the
  // birthday somewhere in the year before that day.
  p.birthdate = today_ - age * 365 - age / 4 - rng_.range(0, 364);
  // One pair of limits per group, in the order of the Group values.
  static const int kHeights[GROUPS][2] = {{184, 197}, {176, 194}, {167, 188}, {170, 192}};
  p.height = rng_.range(kHeights[static_cast<int>(g)][0], kHeights[static_cast<int>(g)][1]);
  // Weight follows height: 184 gives 79, moved by -4 to 8, so 75 to 87 before the limits apply.
  p.weight = clampInt(p.height - 105 + rng_.range(-4, 8), 55, 100);
  p.agerate1 = rng_.range(1, 7);
  p.agerate2 = rng_.range(1, 5);

  const bool forward = g == Group::Forward;
  // The conditions stand before the chance, so a player who does not qualify uses no draw.
  // Swapping them would leave the odds alone but change all later draws.
  p.traits[CLINICAL] = forward && skill(p, "shotaccuracy") >= 80 && rng_.chance(40);
  p.traits[SPEED] = skill(p, "pace") >= 85 && rng_.chance(50);
  p.traits[RECKLESS] = skill(p, "aggression") >= 75 && rng_.chance(30);
  p.traits[BALLWINNER] = skill(p, "tackling") >= 78 && rng_.chance(35);
  p.traits[WORKRATE] = skill(p, "stamina") >= 78 && rng_.chance(35);
  p.traits[DIVER] = forward && rng_.chance(4);
  p.traits[INJURYPRONE] = rng_.chance(4);
  p.traits[GREED] = forward && rng_.chance(8);
  // A base chance of 3%; lineUp also gives this trait to the captain of each team.
  p.traits[LEADERSHIP] = rng_.chance(3);

  p.face = rng_.range(1, 120);
  p.hair = rng_.range(0, 40);
  p.hairColour = rng_.range(0, 9);
  p.facialHair = rng_.chance(30) ? rng_.range(1, 9) : 0;
  p.leg = rng_.chance(80) ? 1 : rng_.range(2, 6);
  p.shoe = rng_.range(0, 9);
  // Keepers get 0 without a draw; 15% of the others get it too.
  p.sleeve = g == Group::Keeper || rng_.chance(15) ? 0 : 1;
  // 80% wear nothing, 14% one accessory and 6% two. The remaining slots of the five stay 0.
  const int accessories = rng_.chance(80) ? 0 : rng_.chance(70) ? 1 : 2;
  for (int a = 0; a < accessories; ++a) {
    p.accessory[a] = rng_.range(1, 14);
    p.accessoryColour[a] = rng_.range(0, 15);
  }
  // Has to come after the skills and the first position are set, since both go into the rating.
  p.overall = overallOf(p);
  // Ids start at 1 and equal the index plus one, which keeps 0 free to mean "no player".
  p.id = static_cast<int>(players_.size()) + 1;
  return p;
}

// Squad make-up: the keepers, then the rest shared out by the weights
// (largest remainders first), each group at least one more than it starts.
void Generator::groupCounts(int size, int counts[GROUPS]) const {
  const SquadRules& rules = src_.squads;
  counts[0] = rules.keepers;
  const int rest = size - rules.keepers;
  const int sum = rules.shares[1] + rules.shares[2] + rules.shares[3];
  int given = 0;
  int remainders[GROUPS] = {};
  // With 22 outfield places and shares 7, 8 and 5, the whole parts are 7, 8 and 5 with remainders
  // 14, 16 and 10. The two places left over go to midfield and then defence, giving 8, 9 and 5.
  for (int g = 1; g < GROUPS; ++g) {
    counts[g] = rest * rules.shares[g] / sum;
    remainders[g] = rest * rules.shares[g] % sum;
    given += counts[g];
  }
  while (given < rest) {
    int best = 1;
    for (int g = 2; g < GROUPS; ++g)
      if (remainders[g] > remainders[best]) best = g;
    ++counts[best];
    // A remainder of -1 takes the group out of the running, so no group gets two of the leftover
    // places.
    remainders[best] = -1;
    ++given;
  }
  // Moves places one at a time from the group with the most spare men beyond its line-up number.
  // It relies on at least three more outfield places than the line-up uses; then the giver still
  // keeps a spare man and the loop ends.
  for (int g = 1; g < GROUPS; ++g)
    while (counts[g] < rules.lineup[g] + 1) {
      int most = 1;
      for (int h = 2; h < GROUPS; ++h)
        if (counts[h] - rules.lineup[h] > counts[most] - rules.lineup[most]) most = h;
      --counts[most];
      ++counts[g];
    }
}

// Creates new players for each club, so no two clubs share a man. lineUp runs once the squad is
// complete, because it ranks all of it.
void Generator::makeClubSquads() {
  const Settings& s = src_.settings;
  for (Team& t : teams_) {
    const int size = rng_.range(s.clubSquadMin, s.clubSquadMax);
    int counts[GROUPS];
    groupCounts(size, counts);
    for (int g = 0; g < GROUPS; ++g)
      for (int i = 0; i < counts[g]; ++i) {
        // Most players are of the club's nation; the others come from anywhere.
        const int nation = rng_.chance(85) ? t.nation : rng_.pick(src_.countries).id;
        players_.push_back(makePlayer(static_cast<Group>(g), nation, t.strength));
        t.squad.push_back(static_cast<int>(players_.size()) - 1);
      }
    lineUp(&t);
  }
}

// Starting eleven (a keeper and the groups of the line-up rule, the best of
// each), five substitutes (a keeper and the best four others) and reserves;
// shirt numbers by line-up place; captain and set-piece takers.
void Generator::lineUp(Team* t) {
  std::vector<int> pool = t->squad;
  // Sorting a copy best first lets takeBest simply take the first men that fit. The stable sort
  // keeps equal ratings in squad order, so the result does not depend on the library's sort.
  std::stable_sort(pool.begin(), pool.end(), [&](int a, int b) { return players_[a].overall > players_[b].overall; });
  std::vector<int> order, positions;
  std::vector<bool> taken(pool.size(), false);
  // Takes up to n free men of a group, or of any group but keepers when group is -1. They get the
  // given position code, or their own first position when it is -1. Returns how many could not be
  // found.
  auto takeBest = [&](int group, int n, int position) {
    for (std::size_t i = 0; i < pool.size() && n > 0; ++i) {
      if (taken[i] || (group >= 0 && static_cast<int>(players_[pool[i]].group) != group)) continue;
      if (group < 0 && players_[pool[i]].group == Group::Keeper) continue;
      taken[i] = true;
      order.push_back(pool[i]);
      positions.push_back(position >= 0 ? position : players_[pool[i]].pos1);
      --n;
    }
    return n;
  };
  takeBest(0, 1, 0);
  for (int g = 1; g < GROUPS; ++g) {
    // A group that is too small is filled up with the best free outfield players, so the team
    // still gets its full number when the squad has enough of them.
    const int missing = takeBest(g, src_.squads.lineup[g], -1);
    takeBest(-1, missing, -1);
  }
  // Code 32 marks the substitutes and 33, further down, the reserves. The second keeper is taken
  // first and the four others may come from any outfield group.
  takeBest(0, 1, 32);
  takeBest(-1, 4, 32);
  for (std::size_t i = 0; i < pool.size(); ++i)
    if (!taken[i]) {
      order.push_back(pool[i]);
      positions.push_back(33);
    }
  t->squad = order;
  t->position = positions;

  // Preferred numbers per group, best first. Some numbers stand in several lists, and the man
  // earlier in the line-up gets them: after four midfielders have taken 7, 8, 10 and 11, two
  // forwards wear 9 and 19.
  static const std::vector<int> kNumbers[GROUPS] = {
      {1, 13, 22, 12, 30, 25},
      {2, 3, 4, 5, 6, 12, 14, 15, 16, 17, 24, 26},
      {7, 8, 10, 11, 14, 16, 18, 20, 21, 6, 19, 23, 25},
      {9, 11, 10, 19, 20, 21, 29, 18, 27, 28}};
  std::set<int> used;
  t->jersey.assign(order.size(), 0);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Player& p = players_[order[i]];
    int number = 0;
    for (int n : kNumbers[static_cast<int>(p.group)])
      if (!used.count(n)) {
        number = n;
        break;
      }
    // When the list is used up he gets the lowest free number from 1 to 99.
    for (int n = 1; number == 0 && n <= 99; ++n)
      if (!used.count(n)) number = n;
    used.insert(number);
    t->jersey[i] = number;
  }

  // Captain: the most experienced of the best starters; takers by skill.
  auto best = [&](auto score, bool footLeft, bool anyFoot) {
    int who = 0, top = -1;
    for (std::size_t i = 1; i < order.size() && i < 11; ++i) {
      const Player& p = players_[order[i]];
      if (!anyFoot && (footLeft ? p.foot == 0 : p.foot == 1)) continue;
      const int v = score(p);
      if (v > top) {
        top = v;
        who = p.id;
      }
    }
    return who;
  };
  auto value = [&](const char* a, const char* b) { return [this, a, b](const Player& p) { return skill(p, a) + skill(p, b); }; };
  // Adds years of age to the rating: a 70 aged 31 scores 101 and beats a 74 aged 25 with 99.
  t->captain = best([&](const Player& p) { return p.overall + (today_ - p.birthdate) / 365; }, false, true);
  t->penalty = best(value("shotaccuracy", "shotpower"), false, true);
  t->freeKick = best(value("passing", "shotaccuracy"), false, true);
  t->leftCorner = best(value("crossing", "longballs"), true, false);
  t->rightCorner = best(value("crossing", "longballs"), false, false);
  // If no starter has the right foot for a corner, the foot is ignored and the best crosser takes
  // it.
  if (!t->leftCorner) t->leftCorner = best(value("crossing", "longballs"), false, true);
  if (!t->rightCorner) t->rightCorner = best(value("crossing", "longballs"), false, true);
  // The player list is shared, so a man made captain of his country carries the trait in his club
  // as well.
  for (int i : order)
    if (players_[i].id == t->captain) players_[i].traits[LEADERSHIP] = 1;
}

// National squads: the nation's best players of each group; a nation short of
// players gets new ones who play for it alone.
bool Generator::makeNationalTeams() {
  // Stays null when no league is marked national; with several, the last one counts.
  const League* league = nullptr;
  for (const League& l : src_.leagues)
    if (l.national) league = &l;
  // Nation ids are used as places, so they must lie between 0 and 255. The lists hold indexes
  // rather than pointers because the player list grows further down, which may move its elements.
  std::vector<std::vector<int>> byNation(256);
  for (std::size_t i = 0; i < players_.size(); ++i) byNation[players_[i].nation].push_back(static_cast<int>(i));
  for (const Country& c : src_.countries) {
    Team t;
    t.id = c.nationalTeam;
    if (teamIndex_.count(t.id)) return fail("countries.txt: national team " + std::to_string(t.id) + " is a club's id");
    t.league = league;
    t.nation = c.id;
    t.national = true;
    // Strength: the level of the nation's clubs, or a middling level.
    int sum = 0, n = 0;
    // Only used to set the level of newly made players. Top-division clubs of 70, 74 and 78 give
    // 74 + 4 = 78; without any such club it is 62.
    for (const Team& club : teams_)
      if (club.nation == c.id && club.league->level == 0) {
        sum += club.strength;
        ++n;
      }
    t.strength = n ? sum / n + 4 : 62;
    int counts[GROUPS];
    groupCounts(src_.settings.nationalSquad, counts);
    std::vector<int> pool = byNation[c.id];
    std::stable_sort(pool.begin(), pool.end(), [&](int a, int b) { return players_[a].overall > players_[b].overall; });
    for (int g = 0; g < GROUPS; ++g) {
      int need = counts[g];
      // The pool is sorted best first, so this takes the best men of the group. Those taken stay
      // in their club squads, and a player can belong to a club and a national team at once.
      for (int i : pool)
        if (need > 0 && static_cast<int>(players_[i].group) == g) {
          t.squad.push_back(i);
          --need;
        }
      // New players are not added to any club, which is why they appear in the national squad
      // alone.
      while (need-- > 0) {
        players_.push_back(makePlayer(static_cast<Group>(g), c.id, t.strength));
        t.squad.push_back(static_cast<int>(players_.size()) - 1);
      }
    }
    for (const std::string& code : src_.settings.languages) {
      const std::string& name = c.names.at(code);
      t.name15[code] = utf8Length(name) <= 15 ? name : cutUtf8(name, 15);
      t.name5[code] = c.code;
    }
    lineUp(&t);
    // Replaces the first estimate with the average rating of the chosen eleven; prestige and sort
    // order are later worked out from this figure.
    int total = 0;
    for (std::size_t i = 0; i < 11 && i < t.squad.size(); ++i) total += players_[t.squad[i]].overall;
    t.strength = total / 11;
    teamIndex_[t.id] = static_cast<int>(teams_.size());
    teams_.push_back(t);
  }
  return true;
}

// Formation, tactics, prestige, stadium, kits and sort order of every team.
bool Generator::placeTeams() {
  std::map<int, int> homeOf;  // team id -> stadium id
  std::vector<const Stadium*> venues, pitches;
  // A ground with a home team is kept for that club. Only type 0 grounds without one are shared
  // venues, whereas any type 1 ground can serve for training.
  for (const Stadium& s : src_.stadiums) {
    if (s.home) {
      auto it = teamIndex_.find(s.home);
      // fillLanguage later looks the home team up without a check and uses its town, which only
      // clubs have, so both cases must be refused here.
      if (it == teamIndex_.end() || teams_[it->second].national)
        return fail(s.where + ": home team " + std::to_string(s.home) + " is not a club of the world");
      if (!homeOf.emplace(s.home, s.id).second) return fail(s.where + ": a club with two grounds");
    } else if (s.type == 0) {
      venues.push_back(&s);
    }
    if (s.type == 1) pitches.push_back(&s);
  }
  if (venues.empty()) return fail("stadiums.txt: no venue without a home team");
  int weights = 0;
  for (const Formation& f : src_.formations) weights += f.weight;

  for (Team& t : teams_) {
    // The same weighted choice as for roles in makePlayer; the weights must add up to more than 0.
    int draw = rng_.range(0, weights - 1);
    for (const Formation& f : src_.formations) {
      if (draw < f.weight) {
        t.formation = f.id;
        break;
      }
      draw -= f.weight;
    }
    static const int kTactics[8] = {2, 2, 1, 1, 2, 1, 4, 2};  // the largest setting of each
    for (int i = 0; i < 8; ++i) t.tactics[i] = rng_.range(0, kTactics[i]);
    // Overwrites the value just drawn in the loop. That earlier draw still moves the generator on,
    // so leaving it out would change the rest of the world.
    t.tactics[6] = rng_.range(1, 3);  // mentality: balanced settings
    // One step for every 4 points: 72 gives 8, anything up to 47 gives 1 and 80 or more gives 10.
    t.prestige = clampInt((t.strength - 40) / 4, 1, 10);
    const int level = t.national ? 0 : t.league->level;
    auto home = homeOf.find(t.id);
    if (home != homeOf.end()) {
      t.stadium = home->second;
    } else {
      std::vector<const Stadium*> fit;
      for (const Stadium* s : venues) {
        // The capacity bands overlap on purpose of the conditions: 30000 to 45000 suits the top
        // two levels, and 15000 to 24999 suits the second level and those below. If nothing fits,
        // any venue will do, and several teams may share one.
        const bool ok = level == 0 ? s->capacity >= 30000 : level == 1 ? s->capacity >= 15000 && s->capacity <= 45000
                                                                       : s->capacity < 25000;
        if (ok) fit.push_back(s);
      }
      t.stadium = (fit.empty() ? rng_.pick(venues) : rng_.pick(fit))->id;
    }
    // Only top-division clubs get a training ground, and -1 stands for none.
    t.training = !t.national && level == 0 && !pitches.empty() ? rng_.pick(pitches)->id : -1;
    t.banner = level == 0 && !t.national ? 0 : 1;
    t.ball = t.nation % 4;
    t.adboard = t.nation;
    makeKits(&t);
  }
  // Sort order: by strength within each league.
  for (const League& l : src_.leagues) {
    // Pointers into the team list are fine here because no team is added any more. Number 1 is the
    // strongest, and equal teams keep their order in the list.
    std::vector<Team*> members;
    for (Team& t : teams_)
      if (t.league == &l) members.push_back(&t);
    std::stable_sort(members.begin(), members.end(), [](const Team* a, const Team* b) { return a->strength > b->strength; });
    for (std::size_t i = 0; i < members.size(); ++i) members[i]->sortOrder = static_cast<int>(i) + 1;
  }
  // Star players: the best player of each top-division club, when he is good enough.
  for (const Team& t : teams_) {
    if (t.national || t.league->level != 0) continue;
    // The search starts from the first man, so a squad must not be empty. On equal ratings the one
    // earlier in the line-up wins.
    int best = t.squad.front();
    for (int i : t.squad)
      if (players_[i].overall > players_[best].overall) best = i;
    if (players_[best].overall >= 70) players_[best].star = 1;
  }
  return true;
}

void Generator::makeKits(Team* t) {
  const KitRules& rules = src_.kits;
  // An id missing from the colour list counts as light.
  auto dark = [&](int id) {
    for (const Colour& c : rules.colours)
      if (c.id == id) return c.dark;
    return false;
  };
  auto contrast = [&](int id) { return dark(id) ? 1 : 2; };  // white on dark cloth, black on light
  // Draws until the colour differs from the one to avoid. After 50 tries, as with a list holding
  // just that colour, it settles for colour 1 or 2.
  auto other = [&](const std::vector<int>& from, int avoid) {
    for (int tries = 0; tries < 50; ++tries) {
      const int c = rng_.pick(from);
      if (c != avoid) return c;
    }
    return avoid == 1 ? 2 : 1;
  };
  const int main = rng_.pick(rules.teamColours);
  int second = other(rules.teamColours, main);
  // Two dark or two light colours are hard to tell apart, so in 70% of such cases the second
  // becomes 1 on a dark shirt or 2 on a light one. The next line covers the case where this lands
  // on the main colour itself.
  if (dark(main) == dark(second) && rng_.chance(70)) second = dark(main) ? 1 : 2;
  if (second == main) second = main == 1 ? 2 : 1;
  int away = other(rules.awayColours, main);
  // An away shirt too near the home shirt gives way to the away colour
  // farthest from it (no draw, so the rest of the world stays as it was).
  auto distance = [&](int a, int b) {
    const Colour* ca = nullptr;
    const Colour* cb = nullptr;
    for (const Colour& c : rules.colours) {
      if (c.id == a) ca = &c;
      if (c.id == b) cb = &c;
    }
    // An unknown colour counts as distance 0, which makes it too near under any positive limit.
    // Otherwise this is the straight-line distance in RGB: (200, 0, 0) and (220, 30, 0) are about
    // 36 apart.
    if (!ca || !cb) return 0.0;
    const double dr = ca->red - cb->red, dg = ca->green - cb->green, db = ca->blue - cb->blue;
    return std::sqrt(dr * dr + dg * dg + db * db);
  };
  if (distance(main, away) < rules.awayContrast)
    for (int c : rules.awayColours)
      if (distance(main, c) > distance(main, away)) away = c;
  // If the away shirt differs from the home shirt in darkness, the home colour makes a good trim;
  // if not, the home team's second colour is used. A trim equal to the away shirt itself is
  // replaced by 1 or 2 below.
  const int awaySecond = dark(away) == dark(main) ? second : main;
  const int colours[2][2] = {{main, second}, {away, awaySecond == away ? (away == 1 ? 2 : 1) : awaySecond}};
  for (int k = 0; k < 2; ++k) {
    Kit& kit = t->kits[k];
    const int a = colours[k][0], b = colours[k][1];
    kit.jersey[0] = a;
    kit.jersey[1] = b;
    kit.jersey[2] = rng_.chance(50) ? a : b;
    // Shorts match the shirt in 55% of kits, take its second colour in 31.5% and are plain 1 or 2
    // in the remaining 13.5%.
    const int shorts = rng_.chance(55) ? a : rng_.chance(70) ? b : (dark(a) ? 1 : 2);
    kit.shorts[0] = shorts;
    kit.shorts[1] = shorts == a ? b : a;
    kit.shorts[2] = kit.shorts[1];
    const int socks = rng_.chance(60) ? a : b;
    kit.socks[0] = socks;
    kit.socks[1] = socks == a ? b : a;
    kit.socks[2] = kit.socks[1];
    kit.number = contrast(a);
    kit.name = kit.number;
    kit.shortNumber = contrast(shorts);
    // Both limits of a choice are included. Each setting takes one draw per kit, so adding a
    // setting to the rules changes the teams that follow.
    for (const auto& [setting, range] : rules.choices) kit.choices[setting] = rng_.range(range.first, range.second);
  }
}

// Derbies: two pairs of each league (both directions are rivalries); every
// other team names a rival of its league.
void Generator::makeRivals() {
  for (const League& l : src_.leagues) {
    std::vector<int> members;
    for (std::size_t i = 0; i < teams_.size(); ++i)
      if (teams_[i].league == &l) members.push_back(static_cast<int>(i));
    // A league with fewer than two teams has no rivals, and its team keeps opponent 0.
    if (members.size() < 2) continue;
    rng_.shuffle(&members);
    const std::size_t pairs = members.size() >= 4 ? 2 : 1;
    for (std::size_t p = 0; p < pairs; ++p) {
      Team& a = teams_[members[2 * p]];
      Team& b = teams_[members[2 * p + 1]];
      a.opponent = b.id;
      b.opponent = a.id;
      derbies_.emplace_back(a.id, b.id);
    }
    for (std::size_t i = 2 * pairs; i < members.size(); ++i) {
      // Any other team of the league.
      std::size_t k = static_cast<std::size_t>(rng_.range(0, static_cast<int>(members.size()) - 2));
      if (k >= i) ++k;
      teams_[members[i]].opponent = teams_[members[k]].id;
    }
  }
}

// Walks the schema rather than a fixed list, so the tables come out in schema order. A table known
// here gets rows and any other is written empty; required tables are checked after the loop.
bool Generator::fillTables(World* out) {
  const std::string& firstLanguage = src_.settings.languages.front();
  std::set<std::string> filled;
  for (const SchemaTable& schema : src_.schema) {
    if (schema.language) continue;
    TableFill f(schema);
    const std::string& name = schema.name;
    filled.insert(name);
    if (name == "players") {
      for (const Player& p : players_) {
        f.row();
        f.setInt("playerid", p.id);
        f.set("firstname", p.first);
        f.set("surname", p.last);
        // The skill columns come from prepareSkills, so a new 0 to 100 column needs no change
        // here. Any other new column of this table makes finish fail until it is set.
        for (std::size_t k = 0; k < skillNames_.size(); ++k) f.setInt(skillNames_[k], p.skills[k]);
        f.setInt("preferredposition1", p.pos1);
        f.setInt("preferredposition2", p.pos2);
        f.setInt("preferredposition3", p.pos3);
        f.setInt("preferredfoot", p.foot);
        f.setInt("birthdate", p.birthdate);
        f.setInt("height", p.height);
        f.setInt("weight", p.weight);
        f.setInt("agerate1", p.agerate1);
        f.setInt("agerate2", p.agerate2);
        f.setInt("starplayer", p.star);
        for (int i = 0; i < TRAITS; ++i) f.setInt(kTraits[i], p.traits[i]);
        f.setInt("facetypeid", p.face);
        f.setInt("hairtypeid", p.hair);
        f.setInt("haircolorid", p.hairColour);
        f.setInt("facialhairstyleid", p.facialHair);
        f.setInt("specificfaceid", 0);
        f.setInt("legtypeid", p.leg);
        f.setInt("shoecolor", p.shoe);
        f.setInt("sleevelength", p.sleeve);
        for (int a = 0; a < 5; ++a) {
          f.setInt("accessoryid" + std::to_string(a + 1), p.accessory[a]);
          f.setInt("accessorycolor" + std::to_string(a + 1), p.accessoryColour[a]);
        }
      }
    } else if (name == "teams") {
      static const char* const kTacticNames[8] = {"withoutball", "attack",    "offsidetrap",   "counterattack",
                                                  "direction",   "marking",   "teammentality", "withball"};
      for (const Team& t : teams_) {
        f.row();
        f.setInt("teamid", t.id);
        f.setInt("formationid", t.formation);
        for (int i = 0; i < 8; ++i) f.setInt(kTacticNames[i], t.tactics[i]);
        f.setInt("teamprestige", t.prestige);
        f.setInt("opponent", t.opponent);
        f.setInt("stadiumid", t.stadium);
        f.setInt("trainingstadiumid", t.training);
        f.setInt("generickitid", t.id);
        f.setInt("genericbanner", t.banner);
        f.setInt("wetkit", 0);
        f.setInt("speechcountryid", t.nation);
        f.setInt("balltype", t.ball);
        f.setInt("adboardid", t.adboard);
        f.setInt("kovasortorder", t.sortOrder);
      }
    } else if (name == "leagues") {
      for (const League& l : src_.leagues) {
        f.row();
        f.setInt("leagueid", l.id);
        // This table has room for one name only, so it takes the first language; the others are
        // found in the language tables.
        f.set("leaguenamefull", l.names.at(firstLanguage));
        f.setInt("level", l.level);
        f.setInt("kovasortorder", l.order);
      }
    } else if (name == "teamplayerlinks" || name == "playertransfer") {
      // Both tables list squads, but transfers leave national teams out. The position is called
      // position1 in one and position in the other.
      const bool transfer = name == "playertransfer";
      for (const Team& t : teams_) {
        if (transfer && t.national) continue;
        for (std::size_t i = 0; i < t.squad.size(); ++i) {
          f.row();
          f.setInt("teamid", t.id);
          f.setInt("playerid", players_[t.squad[i]].id);
          if (transfer) {
            f.setInt("position1", t.position[i]);
            f.setInt("injurydaysout", 0);
          } else {
            f.setInt("jerseynumber", t.jersey[i]);
            f.setInt("position", t.position[i]);
          }
        }
      }
    } else if (name == "leagueteamlinks") {
      for (const Team& t : teams_) {
        f.row();
        f.setInt("leagueid", t.league->id);
        f.setInt("teamid", t.id);
      }
    } else if (name == "specialteamplayers") {
      for (const Team& t : teams_) {
        f.row();
        f.setInt("teamid", t.id);
        f.setInt("captain", t.captain);
        f.setInt("penaltytakerid", t.penalty);
        f.setInt("kicktakerid", t.freeKick);
        f.setInt("leftcornerkicktakerid", t.leftCorner);
        f.setInt("rightcornerkicktakerid", t.rightCorner);
      }
    } else if (name == "teamkits") {
      for (const Team& t : teams_)
        for (int k = 0; k < 2; ++k) {
          const Kit& kit = t.kits[k];
          f.row();
          f.setInt("teamid", t.id);
          f.setInt("kittype", k);
          for (int c = 0; c < 3; ++c) {
            const std::string n = std::to_string(c + 1);
            f.setInt("jerseycolor" + n, kit.jersey[c]);
            f.setInt("shortcolor" + n, kit.shorts[c]);
            f.setInt("sockcolor" + n, kit.socks[c]);
          }
          f.setInt("numbercolor", kit.number);
          f.setInt("namecolor", kit.name);
          f.setInt("shortnumbercolor", kit.shortNumber);
          // Choices and fixed settings name their own columns, so a setting without a matching
          // teamkits column ends the run in finish.
          for (const auto& [setting, v] : kit.choices) f.setInt(setting, v);
          for (const auto& [setting, v] : src_.kits.fixedInts) f.setInt(setting, v);
          for (const auto& [setting, v] : src_.kits.fixedFloats) f.set(setting, DbCell(v));
        }
      // The officials' kits, one row of kit type 5 for each referee kit id.
      for (const RefereeKit& k : src_.kits.refereeKits) {
        f.row();
        f.setInt("teamid", k.id);
        f.setInt("kittype", 5);
        for (int c = 0; c < 3; ++c) {
          const std::string n = std::to_string(c + 1);
          // The second shirt colour comes from the second entry, and the first and third share the
          // first entry.
          f.setInt("jerseycolor" + n, c == 1 ? k.colours[1] : k.colours[0]);
          f.setInt("shortcolor" + n, k.colours[2]);
          f.setInt("sockcolor" + n, k.colours[3]);
        }
        // Numbers in white on dark cloth, in black on light cloth.
        auto contrast = [&](int id) {
          for (const Colour& c : src_.kits.colours)
            if (c.id == id) return c.dark ? 1 : 2;
          return 1;
        };
        f.setInt("numbercolor", contrast(k.colours[0]));
        f.setInt("namecolor", contrast(k.colours[0]));
        f.setInt("shortnumbercolor", contrast(k.colours[2]));
        // The officials' cut: the first of every kit choice.
        for (const auto& [setting, range] : src_.kits.choices) f.setInt(setting, range.first);
        for (const auto& [setting, v] : src_.kits.fixedInts) f.setInt(setting, v);
        for (const auto& [setting, v] : src_.kits.fixedFloats) f.set(setting, DbCell(v));
      }
    } else if (name == "coloridtorgb") {
      for (const Colour& c : src_.kits.colours) {
        f.row();
        f.setInt("colorid", c.id);
        f.setInt("red", c.red);
        f.setInt("green", c.green);
        f.setInt("blue", c.blue);
      }
    } else if (name == "stadiums") {
      for (const Stadium& s : src_.stadiums) {
        f.row();
        f.setInt("stadiumid", s.id);
        f.setInt("stadiumtype", s.type);
        f.setInt("capacity", s.capacity);
        f.setInt("yearbuilt", s.built);
        f.setInt("hometeamid", s.home);
      }
    } else if (name == "teamformationnames") {
      for (const Formation& fm : src_.formations) {
        f.row();
        f.setInt("formationid", fm.id);
        f.set("formationname", fm.name);
      }
    } else if (name == "teamrivalry") {
      for (const auto& [a, b] : derbies_) {
        f.row();
        f.setInt("awayteamid", a);
        f.setInt("hometeamid", b);
        f.row();
        f.setInt("awayteamid", b);
        f.setInt("hometeamid", a);
      }
    } else if (name == "jgamesystem") {
      // The manager mode's clock starts at turn 0.
      f.row();
      f.setInt("turnno", 0);
    } else if (name == "juserteam") {
      // The club a new manager mode starts with: the first club of the first
      // league the mode plays, with a starting budget.
      const Team* user = nullptr;
      for (const League& l : src_.leagues) {
        if (!LDM::isManagerLeague(l.id)) continue;
        for (const Team& t : teams_)
          if (!t.national && t.league && t.league->id == l.id) {
            user = &t;
            break;
          }
        if (user) break;
      }
      if (user) {
        f.row();
        // Zeroing all columns first satisfies the check in finish whatever else the schema holds.
        // The real values must come afterwards or they would be wiped out; the manager tables
        // below do the same.
        for (const auto& column : schema.columns) f.setInt(column.name, 0);
        f.setInt("teamid", user->id);
        f.setInt("budget", 15000000);
        f.setInt("budgetmax", 15000000);
        f.setInt("supporters", 20000);
      }
    } else if (name == "jleagueteamstats") {
      // A new mode's league tables: every club of the leagues it plays, this
      // year, on nothing.
      for (const League& l : src_.leagues) {
        if (!LDM::isManagerLeague(l.id)) continue;
        for (const Team& t : teams_) {
          if (t.national || !t.league || t.league->id != l.id) continue;
          f.row();
          for (const auto& column : schema.columns) f.setInt(column.name, 0);
          f.setInt("leagueid", l.id);
          f.setInt("teamid", t.id);
        }
      }
    } else if (name == "juserleagueplayers") {
      // Every player of the leagues the mode plays: fit, not injured, not
      // suspended (the values a missing row reads as).
      std::set<int> seen;
      // National squads are left out, since they would bring in men from leagues the mode does not
      // play. The set keeps each id to a single row.
      for (const Team& t : teams_) {
        if (t.national || !t.league || !LDM::isManagerLeague(t.league->id)) continue;
        for (const int index : t.squad) {
          const Player& p = players_[index];
          if (!seen.insert(p.id).second) continue;
          f.row();
          for (const auto& column : schema.columns) f.setInt(column.name, 0);
          f.setInt("playerid", p.id);
        }
      }
    } else if (name == "jteamplayerlinks" || name == "ludoleagueplayers") {
      // The squads of the leagues the mode plays, as the mode keeps them, and
      // each of their players' stored values: a market value in thousands
      // growing with the cube of his skill above 40, and a contract of 1-5
      // years by his id.
      const bool links = name == "jteamplayerlinks";
      std::set<int> seen;
      for (const Team& t : teams_) {
        if (t.national || !t.league || !LDM::isManagerLeague(t.league->id)) continue;
        for (std::size_t i = 0; i < t.squad.size(); ++i) {
          const Player& p = players_[t.squad[i]];
          // Links may repeat a player for another team, but the value table has one row per
          // player.
          if (!links && !seen.insert(p.id).second) continue;
          f.row();
          if (links) {
            f.setInt("teamid", t.id);
            f.setInt("playerid", p.id);
            f.setInt("tacticaliconstatus", 0);
            f.setInt("playernumber", t.jersey[i]);
            f.setInt("position", t.position[i]);
            f.setInt("transferflag", 0);
            f.setInt("teamwork", 0);
            f.setInt("transferstatus", 0);
          } else {
            // Averages all skills, not just those of his position. A mean of 60 gives 0.5 cubed
            // times 12000 = 1500, a mean of 80 gives 12000, and 40 or less gives 0.
            double mean = 0;
            for (int v : p.skills) mean += v;
            mean = p.skills.empty() ? 0 : mean / static_cast<double>(p.skills.size());
            const double above = std::max(0.0, (mean - 40.0) / 40.0);
            const int actual = static_cast<int>(std::min(65535.0, above * above * above * 12000.0));
            f.setInt("playerid", p.id);
            f.setInt("movehistory", 0);
            f.setInt("retireflag", 0);
            f.setInt("actual", actual);
            // Id 7 gives 1 + 2 = 3 years, so no random draw is needed.
            f.setInt("contractyear", 1 + p.id % 5);
            f.setInt("formavg", 0);
          }
        }
      }
    } else {
      // Taking the name out again lets the check after the loop tell tables with a branch here
      // from the rest.
      filled.erase(name);  // a table that starts empty
    }
    DbTable table;
    if (!f.finish(&table, error_)) return false;
    out->main.push_back(std::move(table));
  }
  // A schema without one of these tables fails here by name. Tables that have a branch above but
  // are not on this list are optional.
  for (const char* need : {"players", "teams", "leagues", "teamplayerlinks", "leagueteamlinks", "specialteamplayers",
                           "teamkits", "coloridtorgb", "stadiums", "teamformationnames", "teamrivalry"})
    if (!filled.count(need)) return fail(std::string("schema.txt: the world needs a main table ") + need);

  bool languageTable = false;
  // Each language gets its own copy of all language tables, in the order of the settings. Only the
  // table "language" receives rows.
  for (const std::string& code : src_.settings.languages) {
    std::vector<DbTable> tables;
    for (const SchemaTable& schema : src_.schema) {
      if (!schema.language) continue;
      DbTable table;
      if (schema.name == "language") {
        languageTable = true;
        if (!fillLanguage(code, schema, &table)) return false;
      } else {
        TableFill f(schema);
        if (!f.finish(&table, error_)) return false;
      }
      tables.push_back(std::move(table));
    }
    out->languages.emplace_back(code, std::move(tables));
  }
  if (!languageTable) return fail("schema.txt: the world needs a language table \"language\"");
  return true;
}

// Texts by id: the texts of texts.txt, then the names of leagues (10000000 +
// 10 x id full, + 2 short), stadiums (20000000 + 10 x id) and teams
// (30000001 + 10 x id five characters, 30000002 + 10 x id fifteen).
bool Generator::fillLanguage(const std::string& code, const SchemaTable& schema, DbTable* out) {
  TableFill f(schema);
  // Ids are built in 64 bits before multiplying. League 13 has 10000130 and 10000132, stadium 5
  // has 20000050, and team 7 has 30000071 and 30000072.
  auto text = [&](std::int64_t id, const std::string& s) {
    f.row();
    f.set("textid", DbCell(id));
    f.set("string", s);
  };
  for (const Text& t : src_.texts) text(t.id, t.texts.at(code));
  for (const League& l : src_.leagues) {
    text(10000000 + 10 * static_cast<std::int64_t>(l.id), l.names.at(code));
    text(10000002 + 10 * static_cast<std::int64_t>(l.id), l.shortNames.at(code));
  }
  for (const Stadium& s : src_.stadiums) {
    std::string name = s.names.at(code);
    // Only a club's own ground takes the town's name. The lookup cannot miss, because placeTeams
    // has already refused home teams that are not clubs.
    if (s.home) name = replaceTown(name, teams_[teamIndex_.at(s.home)].town);
    text(20000000 + 10 * static_cast<std::int64_t>(s.id), name);
  }
  for (const Team& t : teams_) {
    text(30000001 + 10 * static_cast<std::int64_t>(t.id), t.name5.at(code));
    text(30000002 + 10 * static_cast<std::int64_t>(t.id), t.name15.at(code));
  }
  return f.finish(out, error_);
}

// The order matters. The date is needed for birthdays and for choosing captains, skills must exist
// before players, national squads pick from finished club squads, and grounds need all teams in
// place. Rivals come last before the rows are written, and out stays untouched until then.
bool Generator::run(World* out) {
  const Settings& s = src_.settings;
  today_ = dayNumber(s.year, s.month, s.day);
  if (!prepareSkills() || !allocateTeams() || !nameClubs()) return false;
  makeClubSquads();
  if (!makeNationalTeams() || !placeTeams()) return false;
  makeRivals();
  return fillTables(out);
}

}  // namespace
}  // namespace world

bool buildWorld(const std::string& sourceFolder, World* out, std::string* error) {
  // Stands in when the caller passes no error string, so the code below can write to it without a
  // check.
  std::string local;
  std::string* why = error ? error : &local;
  // An old message would stop fail from storing the new one. The result is emptied as well, so
  // nothing from an earlier call remains in it.
  why->clear();
  *out = World();
  // Declared before the generator, which keeps a reference to it and pointers into its leagues.
  world::Sources sources;
  if (!world::readSources(sourceFolder, &sources, why)) return false;
  world::Generator generator(sources, why);
  // On failure out may already hold some tables, so callers should use it only when this returns
  // true.
  return generator.run(out);
}

}  // namespace tools
