/*
 * Builds the game's world from its text sources with the tools library, writes it out as table
 * database images and checks what can be read back from those bytes. A small image reader here
 * turns each image into named tables of rows, so the tests ask for values by table and column
 * name. Tests of the shipped data share one world, which is built when first asked for and then
 * kept for the process. Tests that need changed sources copy the source folder into the scratch
 * folder, edit a file there and build from the copy, so the shipped sources stay as they are.
 */
#include "tools/world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/db_writer.h"
#include "tools_fixture.h"

namespace {

namespace fs = std::filesystem;
using tooltest::Bytes;

// ---- A small reader of table database images, for these tests only. ----

struct Value {
  // The column's kind decides which member is filled: i for integers and packed values, f for
  // floats, s for text. The others keep their defaults.
  std::int64_t i = 0;
  float f = 0.0f;
  std::string s;
};

// The columns, their kinds and the values of each row run in parallel, so one index from column()
// serves all three.
struct ImageTable {
  std::string name;
  std::uint32_t recordSize = 0;
  // These columns come first in a record, and the key order test compares them from left to right
  // as the table's key.
  int keys = 0;  // integer columns
  std::vector<std::string> columns;
  std::vector<int> kinds;  // 0 int, 1 float, 2 text, 3 packed
  std::vector<std::vector<Value>> rows;

  // An unknown name is recorded as a test failure and answered with column 0, so the calling test
  // runs on with the first column's values instead of reading outside the row.
  int column(const std::string& n) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i] == n) return static_cast<int>(i);
    ADD_FAILURE() << name << " has no column " << n;
    return 0;
  }
  // Serves integer and packed columns alike. On a float or text column it gives 0 without any
  // failure, and the row number is not checked.
  std::int64_t get(std::size_t row, const std::string& n) const { return rows[row][column(n)].i; }
  std::string text(std::size_t row, const std::string& n) const { return rows[row][column(n)].s; }
};

// Offsets count from the start of the image. The word at 8 is the number of tables and from 12 on
// comes one offset per table, leading to its record block: record count, definition offset, then
// the records. The definition holds the name's offset, the record size, four column counts in the
// order integer, float, text, packed, then the packed ranges and the offsets of the column names.
class ImageReader {
 public:
  explicit ImageReader(const Bytes& b) : b_(b) {}

  // Every offset and count is checked against the image; false on the first
  // fault, with its description in error.
  bool read(std::map<std::string, ImageTable>* out, std::string* error) {
    std::uint32_t count;
    if (!word(8, &count)) return fail(error, "no root directory");
    for (std::uint32_t t = 0; t < count; ++t) {
      std::uint32_t block, records, def;
      if (!word(12 + 4 * t, &block) || !word(block, &records) || !word(block + 4, &def))
        return fail(error, "table " + std::to_string(t) + ": record block out of the image");
      ImageTable table;
      std::uint32_t nameHandle, counts[4];
      if (!word(def, &nameHandle) || !text(nameHandle, &table.name) || !word(def + 4, &table.recordSize))
        return fail(error, "table " + std::to_string(t) + ": bad definition");
      for (int k = 0; k < 4; ++k)
        if (!word(def + 8 + 4 * k, &counts[k])) return fail(error, table.name + ": bad counts");
      const std::uint32_t total = counts[0] + counts[1] + counts[2] + counts[3];
      if (total > 1000) return fail(error, table.name + ": too many columns");
      std::vector<std::pair<std::int32_t, std::int32_t>> ranges(counts[3]);
      for (std::uint32_t k = 0; k < counts[3]; ++k) {
        std::uint32_t lo, hi;
        if (!word(def + 24 + 8 * k, &lo) || !word(def + 28 + 8 * k, &hi)) return fail(error, table.name + ": ranges");
        ranges[k] = {static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi)};
      }
      // The fixed part of the definition is 24 bytes: name, record size and four counts. Each
      // packed column adds a range of 8, so with two packed columns the names start at def + 40.
      const std::uint32_t names = def + 24 + 8 * counts[3];
      for (std::uint32_t k = 0; k < total; ++k) {
        std::uint32_t h;
        std::string n;
        if (!word(names + 4 * k, &h) || !text(h, &n)) return fail(error, table.name + ": column names");
        table.columns.push_back(n);
        // The kind follows from the position alone. With counts 1, 1, 2, 1 the total is 5: column
        // 0 is an integer, 1 a float, 2 and 3 are texts, and 4 is packed because it is not below 5
        // - 1.
        table.kinds.push_back(k < counts[0] ? 0 : k < counts[0] + counts[1] ? 1 : k < total - counts[3] ? 2 : 3);
      }
      table.keys = static_cast<int>(counts[0]);
      // Computed in 64 bits so that a large record count cannot wrap around to a small end. The
      // packed bytes below are read straight from the image and rely on this check together with
      // their own against the record size.
      const std::uint64_t end = std::uint64_t{block} + 8 + std::uint64_t{records} * table.recordSize;
      if (end > b_.size()) return fail(error, table.name + ": records pass the end of the image");
      for (std::uint32_t r = 0; r < records; ++r) {
        const std::uint32_t rec = block + 8 + r * table.recordSize;
        std::vector<Value> row(total);
        // Packed bits start right after the whole words: three word columns put the first packed
        // bit at 96, the top bit of byte 12. The counter then runs on from one packed column to
        // the next without alignment.
        std::uint32_t bit = (counts[0] + counts[1] + counts[2]) * 32;
        for (std::uint32_t k = 0; k < total; ++k) {
          std::uint32_t v = 0;
          if (table.kinds[k] != 3) {
            // The word must lie inside its own record as well as inside the image, otherwise a
            // short record would quietly give values of the record after it.
            if (4 * k + 4 > table.recordSize || !word(rec + 4 * k, &v)) return fail(error, table.name + ": record");
          }
          switch (table.kinds[k]) {
            case 0:
              // The cast to a signed type comes before the widening, so 0xFFFFFFFF is read as -1
              // and not as 4294967295.
              row[k].i = static_cast<std::int32_t>(v);
              break;
            case 1:
              std::memcpy(&row[k].f, &v, 4);
              break;
            case 2:
              // The record holds only the offset of the text; its length and bytes are stored at
              // that offset.
              if (!text(v, &row[k].s)) return fail(error, table.name + ": text handle out of the image");
              break;
            default: {
              // Ranges exist for the packed columns only, so the index counts from the first of
              // them.
              const auto [lo, hi] = ranges[k - (total - counts[3])];
              const int width = tools::dbPackedWidth(lo, hi);
              std::uint32_t raw = 0;
              for (int w = 0; w < width; ++w, ++bit) {
                if (bit / 8 >= table.recordSize) return fail(error, table.name + ": packed bits pass the record");
                // Bits come highest first, within a byte and within a value. With a width of 3 and
                // the bits 1, 0, 1, raw goes 1, 2, 5.
                raw = raw << 1 | ((b_[rec + bit / 8] >> (7 - bit % 8)) & 1u);
              }
              // What is stored is the distance from the low end of the range: raw 5 in a column
              // starting at 10 means 15. The sum is signed and 64 bits wide, so a low end of -5
              // with raw 3 gives -2.
              row[k].i = static_cast<std::int64_t>(lo) + raw;
            }
          }
        }
        table.rows.push_back(std::move(row));
      }
      // Copied beforehand because the table is moved away in the next call, while the name is
      // still needed as the key and in the message.
      const std::string name = table.name;
      if (!out->emplace(name, std::move(table)).second) return fail(error, name + " appears twice");
    }
    return true;
  }

 private:
  // Always returns false, so that a check can store its message and leave in a single return
  // statement.
  static bool fail(std::string* error, const std::string& what) {
    *error = what;
    return false;
  }
  // Puts four bytes together with the lowest first: 01 02 00 00 is 513. The position is 64 bits
  // wide so that adding 4 to a 32-bit offset near the limit cannot wrap past the size check.
  bool word(std::uint64_t at, std::uint32_t* v) const {
    if (at + 4 > b_.size()) return false;
    *v = b_[at] | b_[at + 1] << 8 | b_[at + 2] << 16 | static_cast<std::uint32_t>(b_[at + 3]) << 24;
    return true;
  }
  // A text is a length word followed by that many bytes, with no terminator expected. On failure s
  // is left unchanged.
  bool text(std::uint32_t at, std::string* s) const {
    std::uint32_t n;
    // The sum is made in 64 bits, so even a length near 4 GB is seen to pass the end of the image.
    if (!word(at, &n) || std::uint64_t{at} + 4 + n > b_.size()) return false;
    s->assign(b_.begin() + at + 4, b_.begin() + at + 4 + n);
    return true;
  }
  // Held by reference, so the image must outlive the reader. The tests make a reader for a single
  // read() of bytes they keep.
  const Bytes& b_;
};

// ---- The default world, built once and read back from its images. ----

struct Images {
  // makeImages fills only the two members that hold bytes. The tables and texts are added by
  // defaultWorld, so they stay empty in an Images that a test makes for itself.
  Bytes main;
  std::map<std::string, Bytes> languages;
  std::map<std::string, ImageTable> tables;                       // main database
  std::map<std::string, std::map<std::int64_t, std::string>> texts;  // language -> id -> text
};

// The folder comes from a macro set by the build, so the tests do not depend on the working
// directory.
std::string sourceFolder() { return std::string(KOVA_DATA_SRC) + "/db"; }

// Stops at the first step that fails and leaves its message in error. By then out may already hold
// some of the images, so it is of use only after a return of true.
bool makeImages(const std::string& folder, Images* out, std::string* error) {
  tools::World world;
  if (!tools::buildWorld(folder, &world, error)) return false;
  if (!tools::writeDbImage(world.main, &out->main, error)) return false;
  for (const auto& [code, tables] : world.languages)
    if (!tools::writeDbImage(tables, &out->languages[code], error)) return false;
  return true;
}

// Built by the first caller and handed to all later ones by reference. The checks are EXPECT ones
// because gtest's ASSERT macros need a function that returns void.
const Images& defaultWorld() {
  static Images images;
  static bool built = false;
  if (!built) {
    // Set before the work, so a failed build is reported once, in the test that asked first. Later
    // tests then get whatever was filled instead of building again.
    built = true;
    std::string error;
    EXPECT_TRUE(makeImages(sourceFolder(), &images, &error)) << error;
    EXPECT_TRUE(ImageReader(images.main).read(&images.tables, &error)) << error;
    for (const auto& [code, bytes] : images.languages) {
      std::map<std::string, ImageTable> tables;
      EXPECT_TRUE(ImageReader(bytes).read(&tables, &error)) << code << ": " << error;
      // If the image has no such table, the index makes an empty one and no texts are stored for
      // that language. The language test then notices that there are fewer than two.
      const ImageTable& language = tables["language"];
      for (std::size_t r = 0; r < language.rows.size(); ++r)
        images.texts[code][language.get(r, "textid")] = language.text(r, "string");
    }
  }
  return images;
}

// For an unknown name the failure is recorded and an empty table returned. It is static so that
// the reference stays valid, and loops over its rows simply do nothing.
const ImageTable& table(const char* name) {
  const auto& tables = defaultWorld().tables;
  auto it = tables.find(name);
  if (it == tables.end()) {
    ADD_FAILURE() << "no table " << name;
    static ImageTable empty;
    return empty;
  }
  return it->second;
}

// Counts the bytes that do not continue a character, that is, those whose top bits are not 10.
// "Français" has 9 bytes in UTF-8 but counts as 8, which is what the length limits of the texts
// are about.
int chars(const std::string& utf8) {
  int n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

class WorldTest : public tooltest::ScratchTest {};

// Whole images are compared byte by byte, so anything that differs between two runs, such as an
// unsettled order of rows, would show here.
TEST_F(WorldTest, SameSourcesGiveTheSameBytesAndTheSeedChangesThem) {
  Images a, b;
  std::string error;
  ASSERT_TRUE(makeImages(sourceFolder(), &a, &error)) << error;
  ASSERT_TRUE(makeImages(sourceFolder(), &b, &error)) << error;
  EXPECT_EQ(a.main, b.main);
  EXPECT_EQ(a.languages, b.languages);
  ASSERT_EQ(a.languages.size(), 2u);
  EXPECT_TRUE(a.languages.count("eng") && a.languages.count("fre"));

  // Another seed: other players, the same structure.
  fs::copy(sourceFolder(), dir_ / "db");
  const Bytes raw = tooltest::readAll(dir_ / "db/world.txt");
  std::string text(raw.begin(), raw.end());
  // The newline in the pattern ties the match to the start of a line, so the word inside a comment
  // is passed over. Its length is the 6 used below, which puts the 7 in front of the number:
  // 20030901 becomes 720030901.
  const std::size_t at = text.find("\nseed ");
  ASSERT_NE(at, std::string::npos);
  text.insert(at + 6, "7");
  tooltest::writeAll(dir_ / "db/world.txt", tooltest::text(text));
  Images c;
  ASSERT_TRUE(makeImages((dir_ / "db").string(), &c, &error)) << error;
  EXPECT_NE(a.main, c.main);
  std::map<std::string, ImageTable> ta, tc;
  ASSERT_TRUE(ImageReader(a.main).read(&ta, &error)) << error;
  ASSERT_TRUE(ImageReader(c.main).read(&tc, &error)) << error;
  EXPECT_EQ(ta["leagues"].rows.size(), tc["leagues"].rows.size());
  EXPECT_EQ(ta["teams"].rows.size(), tc["teams"].rows.size());
}

TEST_F(WorldTest, EveryTableIsInKeyOrderWithoutDuplicateKeys) {
  const auto& tables = defaultWorld().tables;
  EXPECT_EQ(tables.size(), 33u);
  for (const auto& [name, image] : tables) {
    SCOPED_TRACE(name);
    ASSERT_GE(image.keys, 1);
    for (std::size_t r = 1; r < image.rows.size(); ++r) {
      // Stays false when all key columns are equal, so a duplicate key fails in the same way as a
      // descending one.
      bool ascending = false;
      for (int k = 0; k < image.keys; ++k) {
        // The first column that differs decides. After (13, 5) the key (13, 7) is in order through
        // its second column, while (12, 9) is not because of its first.
        if (image.rows[r - 1][k].i != image.rows[r][k].i) {
          ascending = image.rows[r - 1][k].i < image.rows[r][k].i;
          break;
        }
      }
      ASSERT_TRUE(ascending) << "row " << r;
    }
  }
}

TEST_F(WorldTest, LeaguesAndTeamsThatTheCompetitionsNameExist) {
  const ImageTable& leagues = table("leagues");
  const ImageTable& links = table("leagueteamlinks");
  std::map<std::int64_t, std::int64_t> level;
  for (std::size_t r = 0; r < leagues.rows.size(); ++r) level[leagues.get(r, "leagueid")] = leagues.get(r, "level");
  std::map<std::int64_t, std::set<std::int64_t>> members;
  for (std::size_t r = 0; r < links.rows.size(); ++r) members[links.get(r, "leagueid")].insert(links.get(r, "teamid"));

  for (int id : {13, 14, 60, 61, 16, 17, 19, 20, 53, 54, 31, 32, 80, 4, 7, 1, 10, 41, 308, 50, 56, 39, 83, 189, 78, 76})
    EXPECT_GE(members[id].size(), 8u) << "league " << id;
  // count() is used because indexing would add a missing league with level 0 and hide its absence.
  // These two must be listed but, by the next line, have no teams.
  EXPECT_TRUE(level.count(402) && level.count(403));
  EXPECT_TRUE(members[402].empty() && members[403].empty());
  for (int id : {13, 16, 19, 53, 31, 80, 4, 7, 1, 10, 41, 308, 50, 56, 39, 83, 189}) EXPECT_EQ(level[id], 0) << id;
  EXPECT_GE(level[78], 6);

  const std::map<int, std::vector<int>> defaults = {
      {13, {1, 11, 9, 13, 7, 5, 3, 17}},           {16, {66, 59, 69, 57, 219, 66, 64, 73}},
      {19, {166, 21, 34, 22, 38, 28, 36, 33}},     {53, {457, 243, 242, 241, 450, 240, 461, 453}},
      {31, {47, 50, 52, 44, 45, 46, 55, 189}},     {80, {1266, 1253, 1787, 256, 2015, 209, 254, 191}},
      {4, {231, 229, 2007, 680, 673, 669, 681, 239}}, {1, {820, 818, 1788, 272, 269, 1445, 819, 1516}},
      {10, {245, 1904, 1910, 1908, 1903, 1913, 246, 247}}, {41, {918, 299, 417, 298, 919, 917, 1465, 920}},
      {308, {236, 718, 234, 237, 1889, 1898, 1887, 744}}, {50, {77, 78, 82, 181, 182, 86, 80, 81}},
      {56, {708, 710, 321, 432, 706, 319, 320, 705}}, {189, {900, 894, 896, 898, 322, 435, 324, 1712}},
      {76, {325, 280, 1884, 393, 2022, 1871, 267, 330}},
      {78, {696, 568, 1876, 1877, 695, 1879, 688, 1881, 1882, 1041, 1043, 1053, 691, 698, 693, 697}}};
  // Only membership is asked, so an id that stands twice in a list, as 66 does under league 16,
  // adds no further condition.
  for (const auto& [league, ids] : defaults)
    for (int id : ids) EXPECT_TRUE(members[league].count(id)) << "team " << id << " in league " << league;

  // Every team is in exactly one league; the competitions keep at most 500
  // teams of their leagues and at most 40 per league.
  const ImageTable& teams = table("teams");
  std::map<std::int64_t, int> leaguesOf;
  for (std::size_t r = 0; r < links.rows.size(); ++r) ++leaguesOf[links.get(r, "teamid")];
  // Compared before the loop below, whose index would add an entry for a team without a link.
  // Equal sizes and a count of 1 for each team together also rule out links to teams that are not
  // in the table.
  EXPECT_EQ(leaguesOf.size(), teams.rows.size());
  for (std::size_t r = 0; r < teams.rows.size(); ++r) EXPECT_EQ(leaguesOf[teams.get(r, "teamid")], 1);
  EXPECT_LE(links.rows.size(), 500u);
  // Tighter than the 40 allowed: no league may pass 24, a number that league 78 must reach
  // exactly.
  for (const auto& [league, ids] : members) EXPECT_LE(ids.size(), 24u) << league;
  EXPECT_EQ(members[78].size(), 24u);
}

TEST_F(WorldTest, SquadsLinesUpAndTakersAreFull) {
  const ImageTable& links = table("teamplayerlinks");
  const ImageTable& players = table("players");
  const ImageTable& leagueLinks = table("leagueteamlinks");
  std::set<std::int64_t> nationals, playerIds, linked;
  for (std::size_t r = 0; r < leagueLinks.rows.size(); ++r)
    if (leagueLinks.get(r, "leagueid") == 78) nationals.insert(leagueLinks.get(r, "teamid"));
  std::map<std::int64_t, std::int64_t> pos1;
  for (std::size_t r = 0; r < players.rows.size(); ++r) {
    playerIds.insert(players.get(r, "playerid"));
    pos1[players.get(r, "playerid")] = players.get(r, "preferredposition1");
  }
  // Positions below 32 are starters, with 0 the goalkeeper, and 32 is the bench. Anything higher
  // counts only towards the size, so a squad of 23 is 11 starters, 5 on the bench and 7 others.
  struct Squad {
    int size = 0, starters = 0, keepers = 0, bench = 0;
    std::set<std::int64_t> numbers, members;
  };
  std::map<std::int64_t, Squad> squads;
  for (std::size_t r = 0; r < links.rows.size(); ++r) {
    Squad& s = squads[links.get(r, "teamid")];
    const std::int64_t player = links.get(r, "playerid"), position = links.get(r, "position");
    EXPECT_TRUE(playerIds.count(player)) << "link to a missing player " << player;
    linked.insert(player);
    ++s.size;
    s.members.insert(player);
    // insert() reports false in its second part when the number is already taken within this team.
    EXPECT_TRUE(s.numbers.insert(links.get(r, "jerseynumber")).second) << "shirt number twice in team " << links.get(r, "teamid");
    EXPECT_GE(links.get(r, "jerseynumber"), 1);
    s.starters += position < 32;
    s.keepers += position == 0;
    s.bench += position == 32;
    if (position < 32) {
      // Holds in both directions: whoever starts in goal must prefer position 0, and a player who
      // prefers it may not start elsewhere.
      EXPECT_EQ(position == 0, pos1[player] == 0) << "player " << player;
    }
  }
  // Both are sets, so a player linked to a club and to a national team counts once. A player
  // without any link makes them differ.
  EXPECT_EQ(linked, playerIds) << "every player plays for a team";
  for (const auto& [team, s] : squads) {
    SCOPED_TRACE(team);
    // The teams of league 78 have a fixed squad size, the others a range.
    if (nationals.count(team)) {
      EXPECT_EQ(s.size, 23);
    } else {
      EXPECT_GE(s.size, 20);
      EXPECT_LE(s.size, 26);
    }
    EXPECT_EQ(s.starters, 11);
    EXPECT_EQ(s.keepers, 1);
    EXPECT_EQ(s.bench, 5);
  }

  const ImageTable& special = table("specialteamplayers");
  EXPECT_EQ(special.rows.size(), squads.size());
  for (std::size_t r = 0; r < special.rows.size(); ++r) {
    // An unknown team gets an empty squad here, so all five of its takers fail the membership
    // check.
    const Squad& s = squads[special.get(r, "teamid")];
    for (const char* c : {"captain", "penaltytakerid", "kicktakerid", "leftcornerkicktakerid", "rightcornerkicktakerid"})
      EXPECT_TRUE(s.members.count(special.get(r, c))) << c << " of team " << special.get(r, "teamid");
  }
}

TEST_F(WorldTest, PlayersHaveEveryColumnInRangeAndBetterLeaguesHaveBetterPlayers) {
  const ImageTable& players = table("players");
  // The results are not used: column() itself records a failure for each name that is missing.
  for (const char* c : {"firstname", "surname", "handling", "reflexes", "awareness", "punching", "rushing", "tackling",
                        "marking", "heading", "passing", "ballcontrol", "longballs", "dribbling", "shotaccuracy",
                        "shotpower", "aggression", "balance", "pace", "stamina", "strength", "throwing", "crossing",
                        "acceleration", "jumping", "anticipation", "determination", "creativity", "kicking",
                        "gkpositioning", "preferredposition1", "preferredposition2", "preferredposition3",
                        "preferredfoot", "birthdate", "height", "weight", "agerate1", "agerate2", "starplayer",
                        "leadership", "clinicalfinisher", "speedking", "reckless", "ballwinner", "workrate", "diver",
                        "injuryprone", "greed", "facetypeid", "hairtypeid", "haircolorid", "facialhairstyleid",
                        "specificfaceid", "legtypeid", "shoecolor", "sleevelength", "accessoryid1", "accessorycolor1",
                        "accessoryid5", "accessorycolor5"})
    players.column(c);
  // Career saves keep a player in 60 bytes at most.
  EXPECT_LE(players.recordSize, 60u);

  // Ages as the database computes them, from 1 September 2003.
  const int today = 153724;
  int young = 99, old = 0;
  for (std::size_t r = 0; r < players.rows.size(); ++r) {
    // The age is the number of days times a factor of about 1/365.25, cut to whole years: 7400
    // days give 20.26, so 20. The arithmetic stays in float because another precision could round
    // differently near a birthday.
    const int age = static_cast<int>(static_cast<float>(today - players.get(r, "birthdate")) * 0.0027378509f);
    young = std::min(young, age);
    old = std::max(old, age);
    EXPECT_FALSE(players.text(r, "surname").empty());
  }
  EXPECT_GE(young, 16);
  EXPECT_LE(old, 38);

  // Goalkeepers of the top English division against the fourth's, by handling.
  const ImageTable& links = table("teamplayerlinks");
  const ImageTable& leagueLinks = table("leagueteamlinks");
  std::map<std::int64_t, std::int64_t> leagueOf;
  // League 78 is left out so that a player's club decides, not the national team he may also play
  // for.
  for (std::size_t r = 0; r < leagueLinks.rows.size(); ++r)
    if (leagueLinks.get(r, "leagueid") != 78) leagueOf[leagueLinks.get(r, "teamid")] = leagueLinks.get(r, "leagueid");
  std::map<std::int64_t, std::size_t> row;
  for (std::size_t r = 0; r < players.rows.size(); ++r) row[players.get(r, "playerid")] = r;
  // Index 0 is league 13 and index 1 is league 61, chosen below by the comparison itself.
  double sum[2] = {0, 0};
  int n[2] = {0, 0};
  for (std::size_t r = 0; r < links.rows.size(); ++r) {
    // Teams left out above come back as league 0 and are skipped by the next line.
    const std::int64_t league = leagueOf[links.get(r, "teamid")];
    if ((league != 13 && league != 61) || links.get(r, "position") >= 32) continue;
    const std::size_t p = row[links.get(r, "playerid")];
    // The measure is passing plus tackling, summed over everyone who starts, whatever his
    // position.
    sum[league == 61] += static_cast<double>(players.get(p, "passing") + players.get(p, "tackling"));
    ++n[league == 61];
  }
  // Both counts must be positive before they are used as divisors.
  ASSERT_GT(n[0], 0);
  ASSERT_GT(n[1], 0);
  // The averages must be more than 10 points apart: 130 against 119 passes, 130 against 120 does
  // not.
  EXPECT_GT(sum[0] / n[0], sum[1] / n[1] + 10);
}

TEST_F(WorldTest, KitsStadiumsFormationsAndColoursTheGameLooksUp) {
  const ImageTable& kits = table("teamkits");
  // Pairs of team id and kit type, since a kit is looked up by both together.
  std::set<std::pair<std::int64_t, std::int64_t>> kitKeys;
  for (std::size_t r = 0; r < kits.rows.size(); ++r) kitKeys.insert({kits.get(r, "teamid"), kits.get(r, "kittype")});
  // Team 1's home and away kits are the template of imported teams.
  EXPECT_TRUE(kitKeys.count({1, 0}) && kitKeys.count({1, 1}));
  const ImageTable& teams = table("teams");
  std::set<std::int64_t> teamIds;
  for (std::size_t r = 0; r < teams.rows.size(); ++r) {
    const std::int64_t id = teams.get(r, "teamid");
    teamIds.insert(id);
    // Looked up through the generic kit id and not the team's own, so several teams may share one
    // pair of kits.
    EXPECT_TRUE(kitKeys.count({teams.get(r, "generickitid"), 0})) << id;
    EXPECT_TRUE(kitKeys.count({teams.get(r, "generickitid"), 1})) << id;
  }
  EXPECT_TRUE(teamIds.count(11));  // the default rival

  const ImageTable& colours = table("coloridtorgb");
  EXPECT_EQ(colours.rows.size(), 63u);
  for (std::size_t r = 0; r < kits.rows.size(); ++r)
    for (const char* c : {"jerseycolor1", "shortcolor1", "sockcolor1", "numbercolor"}) {
      EXPECT_GE(kits.get(r, c), 1);
      EXPECT_LE(kits.get(r, c), 63);
    }

  const ImageTable& stadiums = table("stadiums");
  // From stadium id to row number. The map is ordered, so its last key is the highest id, which is
  // used below.
  std::map<std::int64_t, std::size_t> stadium;
  for (std::size_t r = 0; r < stadiums.rows.size(); ++r) stadium[stadiums.get(r, "stadiumid")] = r;
  EXPECT_TRUE(stadium.count(26));                          // imported teams play there
  ASSERT_TRUE(stadium.count(38));                          // the default practice pitch
  EXPECT_EQ(stadiums.get(stadium[38], "stadiumtype"), 1);
  EXPECT_EQ(stadium.rbegin()->first, 43);                  // the soak test wraps after 43
  for (std::size_t r = 0; r < teams.rows.size(); ++r) {
    EXPECT_TRUE(stadium.count(teams.get(r, "stadiumid")));
    const std::int64_t training = teams.get(r, "trainingstadiumid");
    // The test for -1, no training ground, comes first so that -1 is never looked up as a stadium.
    EXPECT_TRUE(training == -1 || stadiums.get(stadium[training], "stadiumtype") == 1);
  }
  // Only home teams above 0 are checked; other values do not name a club.
  for (std::size_t r = 0; r < stadiums.rows.size(); ++r)
    if (const std::int64_t home = stadiums.get(r, "hometeamid"); home > 0) {
      EXPECT_TRUE(teamIds.count(home));
    }

  const ImageTable& formations = table("teamformationnames");
  std::map<std::string, std::int64_t> formationIds;
  for (std::size_t r = 0; r < formations.rows.size(); ++r)
    formationIds[formations.text(r, "formationname")] = formations.get(r, "formationid");
  for (const char* name : {"4_4_2N", "4_4_2A", "4_4_1_1D", "4_1_2_1_2N", "4_1_2_1_2A", "4_1_2_1_2D", "4_2_3_1N",
                           "4_3_1_2N", "5_4_1N", "3_6_1D", "4_4_1_1A", "3_4_3D", "2_3_5N", "4_2_0N"})
    EXPECT_TRUE(formationIds.count(name)) << name;
  EXPECT_EQ(formationIds["4_2_0N"], 0);  // id 0 is not offered, and is no eleven-a-side formation
  for (std::size_t r = 0; r < teams.rows.size(); ++r) EXPECT_NE(teams.get(r, "formationid"), 0);
}

TEST_F(WorldTest, EveryLanguageHasTheNamesTheVirtualAttributesReadAndTheLanguageNames) {
  const Images& images = defaultWorld();
  ASSERT_EQ(images.texts.size(), 2u);
  const ImageTable& teams = table("teams");
  const ImageTable& leagues = table("leagues");
  const ImageTable& stadiums = table("stadiums");
  for (const auto& language : images.texts) {
    SCOPED_TRACE(language.first);
    const std::map<std::int64_t, std::string>& texts = language.second;
    // Checks that a text exists, is not empty and keeps to maxChars, counted in characters and not
    // bytes. A maxChars of 0 means no limit. The result carries the reason, so EXPECT_TRUE prints
    // which text is at fault.
    auto has = [&](std::int64_t id, int maxChars) {
      auto it = texts.find(id);
      if (it == texts.end()) return ::testing::AssertionFailure() << "no text " << id;
      if (it->second.empty()) return ::testing::AssertionFailure() << "text " << id << " is empty";
      if (maxChars && chars(it->second) > maxChars)
        return ::testing::AssertionFailure() << "text " << id << " \"" << it->second << "\" is too long";
      return ::testing::AssertionSuccess();
    };
    for (std::size_t r = 0; r < teams.rows.size(); ++r) {
      const std::int64_t id = teams.get(r, "teamid");
      // Text ids are the team id times ten plus a base. Team 11 has its name of at most 5
      // characters at 30000111 and the one of at most 15 at 30000112.
      EXPECT_TRUE(has(id * 10 + 30000001, 5));
      EXPECT_TRUE(has(id * 10 + 30000002, 15));
    }
    for (std::size_t r = 0; r < leagues.rows.size(); ++r) {
      const std::int64_t id = leagues.get(r, "leagueid");
      // The same scheme with another base: league 13 uses 10000130, without a limit, and 10000132
      // for the name of at most 15.
      EXPECT_TRUE(has(id * 10 + 10000000, 0));
      EXPECT_TRUE(has(id * 10 + 10000002, 15));
    }
    for (std::size_t r = 0; r < stadiums.rows.size(); ++r)
      EXPECT_TRUE(has(stadiums.get(r, "stadiumid") * 10 + 20000000, 0));
    for (int id : {10548, 10549, 10550, 10551, 10552, 10553, 10554, 10555, 10556, 10557, 10558, 6616, 6561})
      EXPECT_TRUE(has(id, 0));
    for (int id = 600; id <= 633; ++id) EXPECT_TRUE(has(id, 0));
    for (int id : {4057, 4058, 8295, 8934, 7999}) EXPECT_TRUE(has(id, 0));
    EXPECT_LE(texts.size(), 6900u);  // the language table's room in career saves
  }
  // Localized: the language names and the national teams differ between languages.
  EXPECT_EQ(images.texts.at("eng").at(10549), "French");
  // The literal is split because a hex escape takes in every hex digit that follows, and the "a"
  // of "ais" is one.
  EXPECT_EQ(images.texts.at("fre").at(10549), "Fran\xC3\xA7" "ais");
  EXPECT_NE(images.texts.at("eng").at(1876 * 10 + 30000002), images.texts.at("fre").at(1876 * 10 + 30000002));
  // No two teams share a name in the lists.
  std::set<std::string> names;
  for (std::size_t r = 0; r < teams.rows.size(); ++r) {
    // The English names of up to 15 characters are the ones compared, for clubs and national teams
    // together.
    const std::string& name = images.texts.at("eng").at(teams.get(r, "teamid") * 10 + 30000002);
    EXPECT_TRUE(names.insert(name).second) << name;
  }
}

// The modifiable tables are saved whole in career saves: each must fit its
// room there with the records and text bytes reserved for changes.
TEST_F(WorldTest, ModifiableTablesFitTheirRoomInCareerSaves) {
  // extraRecords and extraBytes are what is reserved for changes, and room is the most bytes the
  // saved table may take.
  struct Room {
    const char* name;
    std::uint32_t extraRecords, extraBytes, room;
  } rooms[] = {{"teams", 478, 0, 17396},           {"players", 250, 10000, 26504},
               {"teamplayerlinks", 11250, 0, 136504}, {"playerstats", 2240, 0, 53888},
               {"playerstasis", 2240, 0, 27008},  {"playergrowth", 30, 0, 368},
               {"leagueteamlinks", 10, 0, 268},   {"specialteamplayers", 478, 0, 7836},
               {"teamstats", 140, 0, 3488},       {"teamkits", 20, 0, 944},
               {"language", 20, 350, 1428}};
  // Rounds up to a multiple of four: 13 becomes 16, and 16 stays 16.
  auto pad = [](std::uint64_t n) { return (n + 3) / 4 * 4; };
  const Images& images = defaultWorld();
  // Read again here because the shared world keeps only the texts of the language images, not
  // their tables.
  std::map<std::string, ImageTable> fre;
  std::string error;
  ASSERT_TRUE(ImageReader(images.languages.at("fre")).read(&fre, &error)) << error;
  for (const Room& r : rooms) {
    SCOPED_TRACE(r.name);
    const ImageTable& t = std::string(r.name) == "language" ? fre["language"] : table(r.name);
    const std::uint64_t name = std::strlen(r.name);
    const std::uint64_t records = 8 + std::uint64_t{t.recordSize} * r.extraRecords;
    const std::uint64_t strings = pad(4 + name) + r.extraBytes;
    // Records already in the table cost one bit each, and only the reserved ones count in full.
    // For playergrowth, if a record had 8 bytes, the sum would be 8 + 12 + 4 + 248 + 4 + 16 + 4 =
    // 296, leaving 72 of the 368 bytes for the bits of 576 rows.
    const std::uint64_t size = 8 + pad(name) + 4 + pad(records) + 4 + pad(strings) + 4 + (t.rows.size() + 7) / 8;
    EXPECT_LE(size, r.room) << t.rows.size() << " records of " << t.recordSize << " bytes";
  }
}

// Each case puts a single fault into a fresh copy of the sources and expects the build to fail
// with a message that contains the given part.
TEST_F(WorldTest, SourceFaultsNameTheirFileAndLine) {
  struct Case {
    const char* file;
    const char* find;     // replaced in the file ...
    const char* replace;  // ... by this
    const char* expect;   // part of the message
  };
  // The line numbers are those of the shipped sources, so adding or removing a line above such an
  // entry means changing the number here too. Trailing spaces in the search texts matter: "home=1
  // " does not match home=11.
  const Case cases[] = {
      {"leagues.txt", "league 14  country=1 ", "league 14  country=99 ", "leagues.txt:19: country 99 is not in countries.txt"},
      {"leagues.txt", "league 14 ", "league 13 ", "leagues.txt:19: league 13 is listed twice"},
      {"leagues.txt", "fixed=66,59", "fixed=1,59", "team 1 is fixed twice"},
      {"leagues.txt", "eng15=\"English Div 2\"", "eng15=\"English Second Division\"", "leagues.txt:19: eng15=\"English Second Division\" is longer than 15"},
      {"texts.txt", "text 10549 eng=\"French\"", "text 10548 eng=\"French\"", "texts.txt:12: text 10548 is listed twice"},
      {"texts.txt", "fre=\"Anglais\"", "", "texts.txt:11: missing fre="},
      {"texts.txt", "eng=\"English\" ", "eng=\"English ", "texts.txt:11: a quoted text has no closing quote"},
      {"schema.txt", "packed 0 100", "packed 100 0", "cannot be packed"},
      {"schema.txt", "    kittype             int", "    kittype             text\n    other int",
       "key column other must come before"},
      {"schema.txt", "table teamrivalry main", "table teams main", "table teams is defined twice"},
      {"schema.txt", "    surname             text\n", "", "table players has no column surname"},
      {"schema.txt", "    surname             text\n", "    surname             text\n    nickname text\n",
       "the world gives column nickname no value"},
      {"names.txt", "\"{town} United\"", "\"United\"", "names.txt:24: club pattern \"United\" has no {town}"},
      {"players.txt", "tackling=14", "tacking=14", "tacking is not a skill column"},
      {"countries.txt", "style=anglo    national=696", "style=celtic   national=696", "countries.txt:8: style celtic is not in names.txt"},
      {"stadiums.txt", "home=1 ", "home=5000 ", "stadiums.txt:11: home team 5000 is not a club"},
      {"world.txt", "seed 20030901", "seed x", "world.txt:17: seed: expected a number"},
      {"formations.txt", "formation 1  4_4_2N", "formation 0  4_4_2N", "formation id 0 is used twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.replace);
    // The copy of the previous case has to go first, both because its fault must not carry over
    // and because fs::copy reports an error for files that already exist.
    fs::remove_all(dir_ / "db");
    fs::copy(sourceFolder(), dir_ / "db");
    const Bytes raw = tooltest::readAll(dir_ / "db" / c.file);
    std::string text(raw.begin(), raw.end());
    const std::size_t at = text.find(c.find);
    // If the sources no longer contain the text, the test stops here rather than building an
    // unchanged copy.
    ASSERT_NE(at, std::string::npos);
    // Only the first occurrence is replaced, so the search text has to be specific enough to hit
    // the intended entry first.
    text.replace(at, std::strlen(c.find), c.replace);
    tooltest::writeAll(dir_ / "db" / c.file, tooltest::text(text));
    tools::World world;
    std::string error;
    EXPECT_FALSE(tools::buildWorld((dir_ / "db").string(), &world, &error));
    EXPECT_NE(error.find(c.expect), std::string::npos) << "message: " << error;
  }
  tools::World world;
  std::string error;
  // With no folder at all, the message must name world.txt as the file that cannot be read.
  EXPECT_FALSE(tools::buildWorld((dir_ / "nothing").string(), &world, &error));
  EXPECT_NE(error.find("world.txt: cannot be read"), std::string::npos) << error;
}

}  // namespace
