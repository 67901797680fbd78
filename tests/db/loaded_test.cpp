// Loaded tables: inserts, updates, deletions, reset, dump and restore.
#include <cstring>
#include <functional>
#include <map>

#include "db_fixture.h"

namespace {

using namespace dbtest;

// Every record the query layer sees, each as "value,value,...".
std::vector<std::string> rows(db::Database* d, const char* table, std::initializer_list<const char*> columns) {
  // The expected lists in these tests rely on the order seen here: image records that are not
  // hidden come first, in image order, and the table's stored records follow in key order.
  std::vector<std::string> out;
  db::RecordList list = d->findTable(d->whereTrue(), table).selectAll();
  for (int i = 0; i < list.size(); ++i) {
    std::string line;
    for (const char* c : columns) line += std::string(line.empty() ? "" : ",") + list[i].getString(c).c_str();
    out.push_back(line);
  }
  return out;
}

db::Condition key(const char* name, std::int32_t value) { return db::Condition(name, 0, value); }
db::Condition key2(const char* a, std::int32_t va, const char* b, std::int32_t vb) {
  return db::Condition::andAlso(db::Condition(a, 0, va), db::Condition(b, 1, vb));
}

// Opens the squad image afresh for each test. Tests load a table over it with open(), which
// reserves room for a number of records and of text bytes; changes then go to the loaded table
// while queries through d_ see both parts together.
class LoadedTableTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    d_ = openImage(image(squadTables()));
  }
  db::Table* open(const char* name, std::int32_t records, std::int32_t bytes) {
    db::Table* t = db::Table::create(name, d_, records, bytes);
    EXPECT_NE(t, nullptr);
    return t;
  }
  // An update pass of one operation over the chain's records.
  bool update(db::Table* t, const db::Condition& chain, db::AttributeOp* op) {
    // No step() is called, so close() runs the pass. It returns false when a change was refused.
    db::TableCursor cursor = t->cursorWhere(chain).update(op);
    return cursor.close();
  }
  db::Database* d_ = nullptr;
};

TEST_F(LoadedTableTest, UpdatingAnImageRecordStoresOneCopyThatLaterUpdatesOverwrite) {
  db::Table* players = open("players", 3, 0);
  db::SetInt passing("passing", 75);
  ASSERT_TRUE(update(players, key("playerid", 12), &passing));
  EXPECT_EQ(players->storedCount(), 1);
  // Player 12 is image record 2. Its mark hides the image record once the stored copy stands for
  // it, so a query shows the player once, now at the end of the list.
  EXPECT_TRUE(players->isRemoved(2));
  EXPECT_EQ(rows(d_, "players", {"playerid", "passing"}),
            (std::vector<std::string>{"10,90", "11,60", "13,65", "14,80", "12,75"}));
  // Three records were reserved and one is used. The second update must find and overwrite that
  // copy, so the free room stays at two.
  EXPECT_TRUE(players->hasRoom(2));
  db::AddInt more("passing", 3);
  ASSERT_TRUE(update(players, key("playerid", 12), &more));
  EXPECT_EQ(players->storedCount(), 1);
  EXPECT_TRUE(players->hasRoom(2));
  EXPECT_EQ(rows(d_, "players", {"playerid", "passing"}).back(), "12,78");
  // Packed writes clamp to the column's bits.
  db::SetInt tooMuch("passing", 500);
  ASSERT_TRUE(update(players, key("playerid", 12), &tooMuch));
  EXPECT_EQ(rows(d_, "players", {"playerid", "passing"}).back(), "12,127");
}

TEST_F(LoadedTableTest, UpdatingAKeyMovesTheRecord) {
  db::Table* links = open("teamplayerlinks", 4, 0);
  db::SetInt move("playerid", 15);
  // The record 2/12 is in the image, so the new key 2/15 is written to a stored copy and the image
  // record is hidden. The copy keeps the other columns, which is why jersey 9 shows up again under
  // the last key.
  ASSERT_TRUE(update(links, key2("teamid", 2, "playerid", 12), &move));
  EXPECT_EQ(links->storedCount(), 1);
  db::SetInt back("playerid", 5);
  ASSERT_TRUE(update(links, key2("teamid", 2, "playerid", 15), &back));
  // The stored copy under the old key went; the new one sits at its key's place.
  EXPECT_EQ(links->storedCount(), 1);
  db::SetInt other("playerid", 3);
  // This copy is stored second but its key 1/3 sorts before 2/5, so it must be placed in front of
  // the older one.
  ASSERT_TRUE(update(links, key2("teamid", 1, "playerid", 99), &other));
  EXPECT_EQ(rows(d_, "teamplayerlinks", {"teamid", "playerid", "jerseynumber"}),
            (std::vector<std::string>{"1,10,7", "1,11,1", "2,13,4", "3,14,10", "1,3,9", "2,5,9"}));
}

TEST_F(LoadedTableTest, ChangesBeyondTheReservedRoomAreRefused) {
  db::Table* links = open("teamplayerlinks", 1, 0);
  db::SetInt jersey("jerseynumber", 20);
  ASSERT_TRUE(update(links, key2("teamid", 1, "playerid", 10), &jersey));
  // The only reserved record is now taken by 1/10, so the next image record to be changed has
  // nowhere to go.
  EXPECT_FALSE(links->hasRoom(1));
  alerts().clear();
  db::TableCursor cursor = links->cursorWhere(key2("teamid", 2, "playerid", 13)).update(&jersey);
  EXPECT_FALSE(cursor.close());
  // A refusal is counted apart from the changes, and it must leave the image record visible:
  // record 4, which is 2/13, is not marked as removed, or the player would vanish without a copy.
  EXPECT_EQ(cursor.refused(), 1);
  EXPECT_EQ(cursor.changed(), 0);
  EXPECT_NE(alerts().find("refused"), std::string::npos);
  EXPECT_EQ(links->storedCount(), 1);
  EXPECT_FALSE(links->isRemoved(4));
  // The stored record itself can still change: it needs no more room.
  db::SetInt again("jerseynumber", 21);
  EXPECT_TRUE(update(links, key2("teamid", 1, "playerid", 10), &again));
  // An insert draws on the same reserved room as an update, so it is refused as well.
  EXPECT_FALSE(links->insertRecord(key2("teamid", 4, "playerid", 1)));
  EXPECT_EQ(links->storedCount(), 1);
}

TEST_F(LoadedTableTest, APassChangesEveryRecordOnceWhateverMoves) {
  db::Table* links = open("teamplayerlinks", 20, 0);
  // A stored record whose key sorts after those copied from the image.
  db::SetInt jersey("jerseynumber", 50);
  // No image record has the key 3/99, yet the pass stores one for it. This gives the table a
  // seventh record beside the six of the image, as the counts further down confirm.
  db::TableCursor created = links->cursorWhereFiltered(key2("teamid", 3, "playerid", 99)).update(&jersey);
  ASSERT_TRUE(created.close());
  db::SetInt early("jerseynumber", 30);
  ASSERT_TRUE(update(links, key2("teamid", 1, "playerid", 11), &early));
  const std::vector<std::string> before = rows(d_, "teamplayerlinks", {"teamid", "playerid", "jerseynumber"});
  db::SubtractInt down("jerseynumber", 1);
  // The pass itself moves records: each image record it changes gets a stored copy, inserted among
  // those the cursor has still to visit. A copy met again would be lowered twice, and a skipped
  // record not at all, so both the count of 7 and the individual values are checked.
  db::TableCursor pass = links->cursorAll().update(&down);
  EXPECT_TRUE(pass.close());
  EXPECT_EQ(pass.changed(), 7);
  std::vector<std::string> after = rows(d_, "teamplayerlinks", {"teamid", "playerid", "jerseynumber"});
  ASSERT_EQ(after.size(), before.size());
  // Every record once one lower, the image part now all stored.
  std::map<std::string, int> was, now;
  // The order differs between the two lists because the image records have moved to the stored
  // part, so values are matched by key. The text up to the last comma is the key, and the jersey
  // number follows it.
  for (const std::string& r : before) was[r.substr(0, r.rfind(','))] = std::stoi(r.substr(r.rfind(',') + 1));
  for (const std::string& r : after) now[r.substr(0, r.rfind(','))] = std::stoi(r.substr(r.rfind(',') + 1));
  for (const auto& [k, v] : was) EXPECT_EQ(now[k], v - 1) << k;
  EXPECT_EQ(links->storedCount(), 7);
  // A predicate limits the pass; a cursor runs once.
  db::AddInt up("jerseynumber", 10);
  db::TableCursor some = links->cursorWhere(key("teamid", 1)).update(&up);
  // Of team 1, players 11 and 99 pass the predicate and 10 does not. The step has done the work,
  // so the close that follows adds no further change and the count stays at 2.
  EXPECT_TRUE(some.step(db::GreaterPredicate("playerid", 10)));
  EXPECT_EQ(some.changed(), 2);
  EXPECT_TRUE(some.close());
  EXPECT_EQ(some.changed(), 2);
}

TEST_F(LoadedTableTest, DeletionsHideAndBringBackImageRecords) {
  db::Table* links = open("teamplayerlinks", 4, 0);
  db::SetInt jersey("jerseynumber", 77);
  ASSERT_TRUE(update(links, key2("teamid", 1, "playerid", 10), &jersey));
  ASSERT_TRUE(update(links, key2("teamid", 1, "playerid", 11), &jersey));
  // Mode 1 on a record with a stored copy: the copy goes, the image record stays hidden.
  db::TableEraser erase = d_->deletePass(links, key2("teamid", 1, "playerid", 10), 1);
  EXPECT_EQ(erase.close(), 1);
  EXPECT_EQ(links->storedCount(), 1);
  EXPECT_TRUE(links->isRemoved(0));
  // Mode 0 over a changed record: the copy goes and the image values return.
  db::TableEraser restore = d_->deletePass(links, key("teamid", 1), 0);
  EXPECT_EQ(restore.close(), 2);  // 1/11 (stored) and 1/99 (image); 1/10 is visited by no pass
  EXPECT_EQ(links->storedCount(), 0);
  EXPECT_EQ(rows(d_, "teamplayerlinks", {"teamid", "playerid", "jerseynumber"}),
            (std::vector<std::string>{"1,11,1", "1,99,9", "2,12,9", "2,13,4", "3,14,10"}));
  // Mode 1 with a predicate, then a reset brings everything back.
  db::TableEraser some = d_->deletePass(links, db::Condition(), 1);
  // Jersey 9 belongs to 1/99 and 2/12. The empty condition puts no key limit on the pass, so
  // records of both teams are reached.
  EXPECT_EQ(some.step(db::EqualPredicate("jerseynumber", 9)), 2);
  EXPECT_EQ(rows(d_, "teamplayerlinks", {"playerid"}), (std::vector<std::string>{"11", "13", "14"}));
  links->reset();
  EXPECT_EQ(rows(d_, "teamplayerlinks", {"playerid"}).size(), 6u);
}

TEST_F(LoadedTableTest, RemovedMarksHideImageRecordsWithoutLosingAnyValue) {
  db::Table* links = open("teamplayerlinks", 4, 0);
  db::Table* players = open("players", 4, 0);
  // A mark over one key, then over a part key: the records keep their values.
  EXPECT_EQ(links->markRemoved(key2("teamid", 1, "playerid", 11), true), 1);
  EXPECT_EQ(links->markRemoved(key("teamid", 2), true), 2);
  EXPECT_EQ(links->markRemoved(key("teamid", 2), true), 0);  // already marked
  EXPECT_EQ(rows(d_, "teamplayerlinks", {"playerid"}), (std::vector<std::string>{"10", "99", "14"}));
  EXPECT_EQ(links->storedCount(), 0);
  EXPECT_EQ(links->markRemoved(key("teamid", 2), false), 2);
  EXPECT_EQ(links->markRemoved(key2("teamid", 1, "playerid", 11), false), 1);
  EXPECT_EQ(rows(d_, "teamplayerlinks", {"teamid", "playerid", "jerseynumber"}),
            (std::vector<std::string>{"1,10,7", "1,11,1", "1,99,9", "2,12,9", "2,13,4", "3,14,10"}));
  // A changed record: its stored copy stays, and clearing the marks never
  // shows the image record beside the copy.
  db::SetInt passing("passing", 75);
  ASSERT_TRUE(update(players, key("playerid", 12), &passing));
  // The mark on player 12 is what hides the image record behind its stored copy. Clearing it would
  // show the player twice, so the call leaves it alone and returns 0.
  EXPECT_EQ(players->markRemoved(key("playerid", 12), false), 0);
  EXPECT_EQ(players->markRemoved(key("playerid", 13), true), 1);
  EXPECT_EQ(players->markRemoved(key("playerid", 77), true), 0);  // no such key
  EXPECT_EQ(rows(d_, "players", {"playerid", "passing"}),
            (std::vector<std::string>{"10,90", "11,60", "14,80", "12,75"}));
  // The marks travel with the table's dump.
  std::vector<std::uint8_t> dump(static_cast<std::size_t>(players->imageSize()));
  ASSERT_GT(players->dumpImage(dump.data(), static_cast<std::int32_t>(dump.size())), 0);
  // The reset clears both the mark on 13 and the copy of 12, so whatever shows up after the
  // restore must have come from the dump.
  players->reset();
  ASSERT_TRUE(players->restoreImage(dump.data(), static_cast<std::int32_t>(dump.size())));
  EXPECT_TRUE(players->isRemoved(3));
  EXPECT_EQ(rows(d_, "players", {"playerid", "passing"}),
            (std::vector<std::string>{"10,90", "11,60", "14,80", "12,75"}));
}

TEST_F(LoadedTableTest, NewRecordsTakeTheirKeyAndRepeatedKeysAreRefused) {
  db::Table* links = open("teamplayerlinks", 4, 0);
  EXPECT_TRUE(links->insertRecord(key2("teamid", 2, "playerid", 20)));
  EXPECT_TRUE(links->insertRecord(key2("teamid", 1, "playerid", 20)));
  // Inserted out of key order on purpose: 2/20, 1/20, 2/1 are read back as 1/20, 2/1, 2/20 after
  // the six image records, so index 6 is 1/20.
  EXPECT_TRUE(links->insertRecord(key2("teamid", 2, "playerid", 1)));
  alerts().clear();
  // One of the four reserved records is still free, so these refusals come from the keys and not
  // from a lack of room.
  EXPECT_FALSE(links->insertRecord(key2("teamid", 2, "playerid", 20)));  // stored already
  EXPECT_FALSE(links->insertRecord(key2("teamid", 2, "playerid", 13)));  // in the image
  EXPECT_FALSE(links->insertRecord(key("teamid", 5)));                   // half a key
  EXPECT_NE(alerts().find("key"), std::string::npos);
  EXPECT_EQ(links->storedCount(), 3);
  EXPECT_EQ(rows(d_, "teamplayerlinks", {"teamid", "playerid"}).back(), "2,20");
  EXPECT_EQ(rows(d_, "teamplayerlinks", {"teamid", "playerid"})[6], "1,20");
  // A raw 0 reads as 1 here because a packed column stores its values relative to its lowest one.
  EXPECT_EQ(rows(d_, "teamplayerlinks", {"jerseynumber"})[6], "1");  // the other columns read as raw 0
}

TEST_F(LoadedTableTest, TextsGoToTheStringBufferAndLeaveItWithTheirRecords) {
  db::Table* players = open("players", 5, 64);
  db::SetString ann("firstname", "Annika");
  db::SetString cy("firstname", "Cyrus");
  db::SetString di("surname", "Falkenberg");
  ASSERT_TRUE(update(players, key("playerid", 10), &ann));
  ASSERT_TRUE(update(players, key("playerid", 13), &cy));
  ASSERT_TRUE(update(players, key("playerid", 14), &di));
  const int length = players->stringBuffer().length();
  // An entry takes 4 bytes plus its text, rounded up to a multiple of 4: "Annika" needs 10 and
  // takes 12, "Cyrus" needs 9 and takes 12, "Falkenberg" needs 14 and takes 16.
  EXPECT_EQ(length, 12 + 12 + 12 + 16);  // name "players", then three padded texts
  db::TableEraser erase = d_->deletePass(players, key("playerid", 10), 1);
  EXPECT_EQ(erase.close(), 1);
  // Erasing player 10 gives back the 12 bytes of "Annika". The other texts must still read
  // correctly afterwards, which the rows below check.
  EXPECT_EQ(players->stringBuffer().length(), length - 12);
  EXPECT_EQ(rows(d_, "players", {"playerid", "firstname", "surname"}),
            (std::vector<std::string>{"11,Bo,Berg", "12,,Dahl", "13,Cyrus,Ek", "14,Di,Falkenberg"}));
  // A text that does not fit is refused; texts of earlier operations of the chain stay.
  db::SetString fits("firstname", "Bob");
  db::SetString tooLong("surname", std::string(40, 's').c_str());
  // The order of the chain matters: the short name is stored before the long one fails. "Bob"
  // takes 8 bytes, while 40 letters need 44, more than is left.
  db::AttributeOp* chain = db::Update::append(&fits, &tooLong);
  const int before = players->stringBuffer().length();
  EXPECT_FALSE(update(players, key("playerid", 11), chain));
  EXPECT_EQ(players->stringBuffer().length(), before + 8);
  // The buffer keeps the 8 bytes, but the record as a whole is not changed, so player 11 still has
  // the image's name.
  EXPECT_EQ(rows(d_, "players", {"firstname"})[0], "Bo");
}

TEST_F(LoadedTableTest, ATextNeedsRoomForItsPaddingToo) {
  db::Table* teams = open("teams", 4, 7);
  const int capacity = teams->stringBuffer().capacity();
  db::SetString two("teamname", "ab");  // 4 + 2 bytes, padded to 8: more than the 7 reserved
  EXPECT_FALSE(update(teams, key("teamid", 1), &two));
  db::SetString none("teamname", "");
  EXPECT_TRUE(update(teams, key("teamid", 1), &none));
  // An empty text is accepted within the same small reserve, and the buffer has not grown to make
  // this possible.
  EXPECT_EQ(teams->stringBuffer().capacity(), capacity);
  EXPECT_EQ(rows(d_, "teams", {"teamid", "teamname"}).back(), "1,");
}

TEST_F(LoadedTableTest, ATextSharedByTwoStoredRecordsStaysWhileEitherHoldsIt) {
  db::Table* players = open("players", 5, 64);
  db::SetInt touch("passing", 1);
  // This harmless change is only there to give player 13 a stored copy, so that the key change
  // below runs into a stored record.
  ASSERT_TRUE(update(players, key("playerid", 13), &touch));
  db::SetString name("firstname", "Xavier");
  ASSERT_TRUE(update(players, key("playerid", 10), &name));
  // 10 takes the key 13, which is stored: 13 is overwritten and shares 10's text.
  db::SetInt to13("playerid", 13);
  ASSERT_TRUE(update(players, key("playerid", 10), &to13));
  // The erase still finds a record under key 10, so until now two stored records referred to
  // "Xavier". Taking the text out with the first of them would leave player 13 with a broken name.
  db::TableEraser erase = d_->deletePass(players, key("playerid", 10), 1);
  EXPECT_EQ(erase.close(), 1);
  EXPECT_EQ(rows(d_, "players", {"playerid", "firstname"}),
            (std::vector<std::string>{"11,Bo", "12,", "14,Di", "13,Xavier"}));
  // A stored record that moves to a new key keeps its texts.
  db::SetInt to20("playerid", 20);
  ASSERT_TRUE(update(players, key("playerid", 13), &to20));
  EXPECT_EQ(rows(d_, "players", {"playerid", "firstname"}).back(), "20,Xavier");
  EXPECT_EQ(players->storedCount(), 1);
}

TEST_F(LoadedTableTest, DumpResetAndRestoreReproduceTheTableUnderAnotherNumber) {
  // Opened first so that "players" becomes loaded table 1; further down the same dump is restored
  // into a table numbered 0.
  db::Table* teams = open("teams", 2, 0);
  db::Table* players = open("players", 5, 64);
  ASSERT_EQ(players->number(), 1);
  db::SetString ann("firstname", "Annika");
  db::SetString cy("surname", "Cyrusson");
  // The dump gets one of each kind of change: replaced texts, a record with a new key and a hidden
  // image record.
  ASSERT_TRUE(update(players, key("playerid", 10), &ann));
  ASSERT_TRUE(update(players, key("playerid", 13), &cy));
  ASSERT_TRUE(players->insertRecord(key("playerid", 30)));
  db::TableEraser erase = d_->deletePass(players, key("playerid", 11), 1);
  erase.close();
  const std::vector<std::string> expected = rows(d_, "players", {"playerid", "firstname", "surname", "passing"});

  EXPECT_GE(players->imageSize(true), players->imageSize(false));
  EXPECT_GE(teams->imageSize(true), teams->imageSize(false));
  Bytes dump(static_cast<std::size_t>(players->imageSize()));
  // A buffer one byte too small yields 0; otherwise the result is the number of bytes written,
  // equal to imageSize().
  EXPECT_EQ(players->dumpImage(dump.data(), static_cast<std::int32_t>(dump.size()) - 1), 0);
  ASSERT_EQ(players->dumpImage(dump.data(), static_cast<std::int32_t>(dump.size())), players->imageSize());
  EXPECT_EQ(dump[0], 2);
  // The word at 4 is the length of the table name, and the name itself starts at 8.
  EXPECT_EQ(dump[4], 7);
  EXPECT_EQ(std::memcmp(dump.data() + 8, "players", 7), 0);

  players->reset();
  EXPECT_EQ(rows(d_, "players", {"playerid"}).size(), 5u);
  ASSERT_TRUE(players->restoreImage(dump.data(), static_cast<std::int32_t>(dump.size())));
  EXPECT_EQ(rows(d_, "players", {"playerid", "firstname", "surname", "passing"}), expected);

  // The same image in a database where "players" is loaded table 0.
  db::Database* other = openImage(image(squadTables()));
  db::Table* first = db::Table::create("players", other, 5, 64);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->number(), 0);
  ASSERT_TRUE(first->restoreImage(dump.data(), static_cast<std::int32_t>(dump.size())));
  EXPECT_EQ(rows(other, "players", {"playerid", "firstname", "surname", "passing"}), expected);
  // The dump was taken from table 1, but the restored record has to carry the marking of the table
  // that now owns it. In table 0 the top five bits read 2.
  EXPECT_EQ(first->storedRecord(0) >> 27, 2u);
}

// A reset drops every change and leaves the table as it was created: its
// dump (which saves compare byte for byte) is the fresh table's.
TEST_F(LoadedTableTest, AResetTableDumpsTheImageOfAFreshOne) {
  db::Table* players = open("players", 5, 64);
  // The buffer starts out zeroed, so two dumps can be compared byte for byte even where nothing is
  // written.
  auto dump = [&] {
    Bytes out(static_cast<std::size_t>(players->imageSize()));
    players->dumpImage(out.data(), static_cast<std::int32_t>(out.size()));
    return out;
  };
  const Bytes fresh = dump();
  db::SetString ann("firstname", "Annika");
  ASSERT_TRUE(update(players, key("playerid", 10), &ann));
  // Without this check the comparison after the reset would also pass if the dump missed the
  // change altogether.
  ASSERT_NE(dump(), fresh);
  players->reset();
  EXPECT_EQ(dump(), fresh);
  // Texts stored after the reset still read back.
  ASSERT_TRUE(update(players, key("playerid", 10), &ann));
  EXPECT_EQ(rows(d_, "players", {"playerid", "firstname"}).back(), "10,Annika");
}

TEST_F(LoadedTableTest, DamagedOrForeignImagesAreRefused) {
  db::Table* players = open("players", 5, 64);
  db::Table* teams = open("teams", 2, 0);
  db::SetString ann("firstname", "Annika");
  ASSERT_TRUE(update(players, key("playerid", 10), &ann));
  ASSERT_TRUE(players->insertRecord(key("playerid", 30)));
  Bytes good(static_cast<std::size_t>(players->imageSize()));
  players->dumpImage(good.data(), static_cast<std::int32_t>(good.size()));
  Bytes teamImage(static_cast<std::size_t>(teams->imageSize()));
  teams->dumpImage(teamImage.data(), static_cast<std::int32_t>(teamImage.size()));
  // Offsets in the players image: name at 8 (7 bytes, padded to 8), record buffer at 16.
  const std::uint32_t records = 16, first = records + 4 + 8;
  auto setWord = [](Bytes& b, std::size_t at, std::uint32_t v) {
    // Words in the image are little-endian, lowest byte first.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const std::uint32_t recordSize = static_cast<std::uint32_t>(players->recordSize());
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* message;
  };
  // Each case breaks one thing in a good image. A text word with the top bit set refers to the
  // table's own string buffer, and one without it to the image. Offset 6 falls inside the first
  // entry, the table name, which fills bytes 0 to 11. For the key order, player 30 becomes 1 and
  // so follows 10.
  const Case cases[] = {
      {"cut short", [](Bytes& b) { b.resize(b.size() / 2); }, "cut short"},
      {"record count", [&](Bytes& b) { setWord(b, records + 4, 3); }, "record count"},
      {"record length", [&](Bytes& b) { setWord(b, records, 0x7FFFFFF0); }, "cut short"},
      {"text inside another", [&](Bytes& b) { setWord(b, first + 8, 0x80000006); }, "does not hold"},
      {"text past the buffer", [&](Bytes& b) { setWord(b, first + 8, 0x800FFFF0); }, "does not hold"},
      {"image text outside", [&](Bytes& b) { setWord(b, first + recordSize + 12, 0x07FFFFF0); }, "outside the image"},
      {"key order", [&](Bytes& b) { setWord(b, first + recordSize, 1); }, "key order"},
  };
  const std::vector<std::string> before = rows(d_, "players", {"playerid", "firstname"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    c.damage(bad);
    alerts().clear();
    EXPECT_FALSE(players->restoreImage(bad.data(), static_cast<std::int32_t>(bad.size())));
    EXPECT_NE(alerts().find(c.message), std::string::npos) << alerts();
    // A refused image must leave the table as it was, so the checks have to be finished before
    // anything is replaced.
    EXPECT_EQ(rows(d_, "players", {"playerid", "firstname"}), before);
  }
  EXPECT_FALSE(players->restoreImage(teamImage.data(), static_cast<std::int32_t>(teamImage.size())));
  EXPECT_NE(alerts().find("another table"), std::string::npos);
  EXPECT_FALSE(players->restoreImage(nullptr, 0));
  // Removed bits of another length are left as they were; the buffers are taken.
  Bytes shortBits = good;
  // Five players need one byte of removed bits, preceded by a length word. That word starts five
  // bytes from the end; it is set to 0 and the byte of bits is cut off.
  setWord(shortBits, shortBits.size() - 5, 0);
  shortBits.resize(shortBits.size() - 1);
  EXPECT_TRUE(players->restoreImage(shortBits.data(), static_cast<std::int32_t>(shortBits.size())));
}

}  // namespace
