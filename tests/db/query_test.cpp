// Conditions, predicates, selections, joins, result lists and sorting.
#include <algorithm>
#include <cstring>

#include "db_fixture.h"

namespace {

using namespace dbtest;

// Reads one integer column in list order, so comparing the result with a literal vector checks
// which records were selected as well as their order.
std::vector<std::int32_t> column(const db::RecordList& list, const char* name) {
  std::vector<std::int32_t> out;
  for (int i = 0; i < list.size(); ++i) out.push_back(list[i].getInt(name));
  return out;
}

// Opens one image per test holding the squad tables plus two small ones. The expected ids, row
// counts and column indexes in the tests depend on these rows and on the column order, so an extra
// column or row here shifts literals further down.
class QueryTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    std::vector<DbTable> tables = squadTables();
    // Season statistics keyed by (playerid, season): player 10 has two seasons.
    DbTable stats{"playerstats", {intCol("playerid"), intCol("season"), packedCol("goals", 0, 63)}, {}};
    // Players 11 and 14 have no row at all, while player 13 has a row with 0 goals. The join test
    // needs both cases to tell a stored zero from a missing partner.
    stats.rows = {{10, 2002, 4}, {10, 2003, 9}, {12, 2003, 1}, {13, 2003, 0}};
    DbTable kits{"teamkits", {intCol("teamid"), packedCol("colour", 0, 15)}, {}};
    kits.rows = {{1, 3}, {2, 7}};
    // push_back copies the table, so its rows have to be filled in before this point to reach the
    // image.
    tables.push_back(stats);
    tables.push_back(kits);
    d_ = openImage(image(tables));
  }
  db::Database* d_ = nullptr;
};

TEST_F(QueryTest, ConditionsSelectByAKeyPrefixAndSelectionsAddStoredRecords) {
  db::RecordList all = d_->findTable(d_->whereTrue(), "teamplayerlinks").selectAll();
  EXPECT_EQ(column(all, "playerid"), (std::vector<std::int32_t>{10, 11, 99, 12, 13, 14}));
  db::RecordList team = d_->findTable(d_->where(db::Condition("teamid", 0, 1)), "teamplayerlinks").selectAll();
  EXPECT_EQ(column(team, "playerid"), (std::vector<std::int32_t>{10, 11, 99}));
  // The chain fixes both key columns, position 0 and position 1, so it narrows the table to the
  // single link 1/11, whose jersey number is 1.
  const db::Condition both = db::Condition::andAlso(db::KeyColumn("teamid").is(1), db::KeyColumn("playerid", 1).is(11));
  EXPECT_EQ(both.validLength(), 2);
  db::RecordList one = d_->findTable(d_->where(both), "teamplayerlinks").selectAll();
  EXPECT_EQ(column(one, "jerseynumber"), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(d_->findTable(d_->whereTrue(), "nothing").selectAll().size(), 0);
  // andAlso of a chain that is not in force gives the other chain.
  EXPECT_EQ(db::Condition::andAlso(db::Condition(), db::Condition("teamid", 0, 2)).validLength(), 1);

  // Hidden image records drop out; stored records follow the image records.
  db::Table* links = db::Table::create("teamplayerlinks", d_, 4, 0);
  ASSERT_NE(links, nullptr);
  db::TableEraser erase = d_->deletePass(links, db::Condition("teamid", 0, 2), 1);
  erase.close();
  ASSERT_TRUE(links->insertRecord(db::Condition::andAlso(db::Condition("teamid", 0, 1), db::Condition("playerid", 1, 5))));
  // This record goes in after 1/5 but is expected before it: stored records come out in key order
  // (0/1, then 1/5), not in order of insertion. They are not merged into the image records either,
  // since 0/1 still follows player 14.
  ASSERT_TRUE(links->insertRecord(db::Condition::andAlso(db::Condition("teamid", 0, 0), db::Condition("playerid", 1, 1))));
  db::selectMainDatabase();
  all = d_->findTable(d_->whereTrue(), "teamplayerlinks").selectAll();
  EXPECT_EQ(column(all, "playerid"), (std::vector<std::int32_t>{10, 11, 99, 14, 1, 5}));
  team = d_->findTable(d_->where(db::Condition("teamid", 0, 1)), "teamplayerlinks").selectAll();
  EXPECT_EQ(column(team, "playerid"), (std::vector<std::int32_t>{10, 11, 99, 5}));
}

TEST_F(QueryTest, JoinsFindPartnersByTheirKeys) {
  // The reference carries its condition into the joins built from it below, so they start from the
  // same three links: 10, 11 and 99.
  const db::TableRef links = d_->findTable(d_->where(db::Condition("teamid", 0, 1)), "teamplayerlinks");
  db::RowList inner = db::Selection::execute(links.join("players"));
  ASSERT_EQ(inner.size(), 2);  // link 1/99 has no player
  EXPECT_EQ(inner[0].getInt("playerid"), 10);
  EXPECT_STREQ(inner[0].getString("surname").c_str(), "Lind");
  EXPECT_STREQ(inner[1].getString("firstname").c_str(), "Bo");
  db::RowList outer = db::Selection::execute(links.outerJoin("players"), db::TruePredicate());
  ASSERT_EQ(outer.size(), 3);
  // The arguments are row and table: row 2 is link 1/99 and table 1 is players. The checks that
  // follow show that only the partner's columns are null, while the link's own columns stay
  // readable.
  EXPECT_EQ(outer.at(2, 1), db::NO_RECORD);
  EXPECT_TRUE(outer[2].isNullByName("surname"));
  EXPECT_FALSE(outer[2].isNullByName("jerseynumber"));
  EXPECT_FALSE(outer[0].isNullByName("surname"));
  EXPECT_TRUE(outer[2].getString("surname").length() == 0);
  EXPECT_EQ(outer[2].getInt("jerseynumber"), 9);
  // Column indexes run on across the joined tables. The links table has 3 columns, so surname, at
  // index 3 within players, becomes 6.
  EXPECT_EQ(findJoinColumnIndex(outer, "surname"), 3 + 3);  // playerid, height, firstname, surname
  EXPECT_EQ(findJoinColumnIndex(outer, "teamid"), 0);
  // An unknown name gives 0, which is also the index of the first column, teamid. A result of 0
  // therefore does not prove that the column was found.
  EXPECT_EQ(findJoinColumnIndex(outer, "missing"), 0);
  // With 3 link columns and 7 player columns the last valid index is 9. Index 10 is the first one
  // past the row, and it reads as 0 and null.
  EXPECT_EQ(outer[0].intAt(3 + 7), 0);  // beyond the row's columns
  EXPECT_TRUE(outer[0].isNull(3 + 7));

  // A two-column key whose first value is unique matches on that value alone;
  // player 10 has two seasons, so that player's row finds no partner.
  const db::TableRef players = d_->findTable(d_->whereTrue(), "players");
  db::RowList stats = db::Selection::execute(players.outerJoin("playerstats"));
  // One row per player, in the order 10 to 14. Row 2 is player 12 with 1 goal and row 3 is player
  // 13, whose 0 is a stored value; the null check on row 3 is what separates it from a missing
  // partner.
  ASSERT_EQ(stats.size(), 5);
  EXPECT_EQ(stats[0].getInt("playerid"), 10);
  EXPECT_TRUE(stats[0].isNullByName("goals"));
  EXPECT_EQ(stats[2].getInt("goals"), 1);
  EXPECT_EQ(stats[3].getInt("goals"), 0);
  EXPECT_FALSE(stats[3].isNullByName("goals"));
  // A further table the directory does not list gives no partners.
  EXPECT_EQ(db::Selection::execute(players.join("nothing")).size(), 0);

  // Three and four tables, each matched on the first table's record.
  db::RowList3 three = db::Selection3::execute(links.join3("players", "teams"), db::TruePredicate());
  // The inner join drops link 1/99 because one of its partners, the player, is missing, although
  // its team exists.
  ASSERT_EQ(three.size(), 2);
  EXPECT_STREQ(three[1].getString("teamname").c_str(), "Ravens");
  EXPECT_EQ(findColumnIndex3(three, "rating"), 3 + 7 + 2);
  db::RowList4 four =
      db::Selection4::execute(links.outerJoin3Keyed("players", "teams", "teamkits"), db::TruePredicate());
  ASSERT_EQ(four.size(), 3);
  // Row 2 is link 1/99. Its kit is still found through team 1 (colour 3) although its player is
  // missing, so one absent partner does not stop the later lookups.
  EXPECT_EQ(four[2].getInt("colour"), 3);
  EXPECT_TRUE(four[2].isNullByName("surname"));
  // Links, players and teams take 3, 7 and 3 columns, and colour is the second column of teamkits:
  // 3 + 7 + 3 + 1 = 14.
  EXPECT_EQ(findColumnIndex4(four, "colour"), 3 + 7 + 3 + 1);
}

TEST_F(QueryTest, PredicatesReadTheFirstTableThatHasTheColumn) {
  const db::TableRef links = d_->findTable(d_->whereTrue(), "teamplayerlinks");
  // "passing" only exists in the second table.
  db::RowList good = db::Selection::execute(links.join("players"), db::GreaterEqualPredicate("passing", 70));
  ASSERT_EQ(good.size(), 3);
  EXPECT_EQ(good[0].getInt("playerid"), 10);
  // The value compared with is 0 on purpose: a column that neither table has must fail the test,
  // not pass by reading as a default 0.
  EXPECT_EQ(db::Selection::execute(links.join("players"), db::EqualPredicate("nothing", 0)).size(), 0);
  // An outer join's missing record fails every test on its table.
  EXPECT_EQ(db::Selection::execute(links.outerJoin("players"), db::LessPredicate("passing", 1000)).size(), 5);

  // The predicate is held by reference. The temporaries in the table below live as long as the
  // array only because the braces initialise an aggregate; giving this struct a constructor would
  // leave those references dangling.
  struct Case {
    const char* name;
    const db::Predicate& predicate;
    // Expected ids stand in link order, not sorted by id, which is why 99 comes before 12.
    std::vector<std::int32_t> players;
  };
  const db::EqualPredicate team1("teamid", 1);
  const db::GreaterPredicate high("jerseynumber", 7);
  const db::LessEqualPredicate low("jerseynumber", 4);
  const Case cases[] = {
      {"equal", team1, {10, 11, 99}},
      {"not equal", db::NotEqualPredicate("teamid", 1), {12, 13, 14}},
      {"greater", high, {99, 12, 14}},
      {"less", db::LessPredicate("jerseynumber", 4), {11}},
      {"and", db::AndPredicate(team1, high), {99}},
      {"or", db::OrPredicate(low, high), {11, 99, 12, 13, 14}},
      {"text of a number", db::StringEqualPredicate("jerseynumber", "10"), {14}},
      {"true", db::TruePredicate(), {10, 11, 99, 12, 13, 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(column(links.select(c.predicate), "playerid"), c.players);
    // The holder's predicate has to pick the same rows as the one it was built from, including the
    // "and" and "or" cases that combine two others.
    db::PredicateHolder held(c.predicate);
    ASSERT_NE(held.get(), nullptr);
    EXPECT_EQ(column(links.select(*held.get()), "playerid"), c.players);
  }
  db::RecordList named = d_->findTable(d_->whereTrue(), "players").select(db::StringEqualPredicate("surname", "Ek"));
  EXPECT_EQ(column(named, "playerid"), (std::vector<std::int32_t>{13}));
}

TEST_F(QueryTest, ListCopiesShareStorageUntilTheLastIsReleased) {
  db::RecordList a = d_->findTable(d_->whereTrue(), "players").selectAll();
  EXPECT_EQ(a.copyCount(), 1);
  db::RecordList b(a);
  db::RecordList c;
  c = b;
  // The lists a, b and c now count as three holders of one storage, and the next check confirms
  // that they return the same element address. Releasing a empties only a and lowers the count to
  // 2.
  EXPECT_EQ(a.copyCount(), 3);
  EXPECT_EQ(c.element(0), a.element(0));
  a.release();
  EXPECT_EQ(a.size(), 0);
  EXPECT_EQ(b.copyCount(), 2);
  EXPECT_EQ(column(c, "playerid"), (std::vector<std::int32_t>{10, 11, 12, 13, 14}));
  // Sorting through b reorders the rows c sees as well, because the order belongs to the shared
  // storage and not to each list.
  b.sortBy("passing", true);
  EXPECT_EQ(column(c, "playerid"), (std::vector<std::int32_t>{10, 14, 12, 13, 11}));
  // Self-assignment must leave the count at 2, neither dropping the list's own hold nor adding
  // another.
  c = c;
  EXPECT_EQ(c.copyCount(), 2);
  // Growth past the first storage keeps every copy on the same rows.
  db::RecordList big;
  for (db::Handle h = 0; h < 300; ++h) ASSERT_TRUE(big.append(&h));
  db::RecordList bigCopy = big;
  EXPECT_EQ(bigCopy.size(), 300);
  EXPECT_EQ(bigCopy.at(299), 299u);
  // Index 300 is one past the last row and must still give a readable element holding NO_RECORD.
  EXPECT_EQ(bigCopy.element(300)[0], db::NO_RECORD);
  // A row of the list itself appended while the storage grows.
  db::RowList pairs;
  const db::Handle row[2] = {1, 2};
  for (int i = 0; i < 127; ++i) pairs.append(row);
  // The source pointer lies inside the list's own storage. If growing freed the old block before
  // the row was copied, the new row would be read from released memory; row 127 must come out as
  // {1, 2}.
  ASSERT_TRUE(pairs.append(pairs.element(5)));
  EXPECT_EQ(pairs.at(127, 1), 2u);
}

class SortTest : public DbTest {
 protected:
  // n records with key id (0..n-1) and the given values.
  db::RecordList records(const std::vector<int>& values) {
    DbTable t{"sorted", {intCol("id"), packedCol("value", -50, 50), textCol("name"), floatCol("size")}, {}};
    for (std::size_t i = 0; i < values.size(); ++i) {
      // The remainder keeps the sign, so letters run below 'a' for negative values and wrap for
      // large ones: 25 gives 'z' but 26 gives 'a'. Sorting by name is thus a different order from
      // sorting by value.
      std::string name(1, static_cast<char>('a' + values[i] % 26));
      t.rows.push_back({static_cast<int>(i), values[i], name, values[i] * 0.5});
    }
    db::Database* d = openImage(image({t}));
    return d->findTable(d->whereTrue(), "sorted").selectAll();
  }
};

TEST_F(SortTest, ExchangeSortBelowSixteenElementsQuicksortFromSixteen) {
  // Equal values: the exchange sort keeps the order, the quicksort moves its pivot first.
  for (int n : {10, 15, 16, 40}) {
    SCOPED_TRACE(n);
    db::RecordList list = records(std::vector<int>(static_cast<std::size_t>(n), 7));
    list.sortBy("value", false);
    std::vector<std::int32_t> ids = column(list, "id");
    std::vector<std::int32_t> inOrder(ids.size());
    for (int i = 0; i < n; ++i) inOrder[static_cast<std::size_t>(i)] = i;
    // The ids start out equal to the positions, so the first id after sorting shows which position
    // the pivot came from: 82139 % 16 = 11 and 82139 % 40 = 19.
    if (n < 16)
      EXPECT_EQ(ids, inOrder);
    else
      EXPECT_EQ(ids[0], 82139 % n);
    // Sorting the ids and comparing again proves that no record was lost or duplicated, whichever
    // sort ran.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, inOrder);
  }
  // A fixed seed makes failures repeatable, and it carries on from one size to the next so that
  // the lists differ.
  std::uint32_t seed = 7;
  for (int n : {2, 5, 15, 16, 17, 100, 257}) {
    SCOPED_TRACE(n);
    std::vector<int> values;
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      // The remainder 0 to 100 minus 50 gives -50 to 50, exactly the range of the packed column.
      // With 101 possible values, the list of 257 is certain to contain duplicates.
      values.push_back(static_cast<int>((seed >> 16) % 101) - 50);
    }
    db::RecordList list = records(values);
    for (const char* attribute : {"value", "size", "name"}) {
      SCOPED_TRACE(attribute);
      for (bool descending : {false, true}) {
        // The list is not reset between sorts, so each one starts from the order the previous one
        // left, including an already ascending list that has to be reversed.
        list.sortBy(attribute, descending);
        for (int i = 1; i < n; ++i) {
          const db::Record a = list[i - 1], b = list[i];
          if (std::strcmp(attribute, "name") == 0) {
            const int c = std::strcmp(a.getString("name").c_str(), b.getString("name").c_str());
            EXPECT_TRUE(descending ? c >= 0 : c <= 0) << i;
          } else {
            // Size is half the value, which a float holds exactly, so this one comparison checks
            // the sorts by "value" and by "size". Equal neighbours are allowed in both directions.
            EXPECT_TRUE(descending ? a.getFloat("size") >= b.getFloat("size") : a.getFloat("size") <= b.getFloat("size"))
                << i;
          }
        }
      }
    }
  }
  // A key column, a name no table has, and an unknown virtual attribute leave the order.
  db::RecordList list = records({3, 1, 2});
  for (const char* attribute : {"id", "nothing", "_nothing"}) {
    list.sortBy(attribute, true);
    EXPECT_EQ(column(list, "id"), (std::vector<std::int32_t>{0, 1, 2})) << attribute;
  }
  // The same list does move for a sortable column, so the unchanged order above came from the
  // attribute names. Values 3, 1, 2 in ascending order give ids 1, 2, 0.
  list.sortBy("value", false);
  EXPECT_EQ(column(list, "id"), (std::vector<std::int32_t>{1, 2, 0}));
}

}  // namespace
