// The image is outside input: every fault of a corrupt image makes the load
// (or that table) fail with a message, and nothing reads outside the image.
#include <cstring>
#include <functional>

#include "db_fixture.h"

namespace {

using namespace dbtest;

// Reads the lowest byte first: bytes 10 20 00 00 (hex) give 0x2010. At size - 2, where only part
// of a word is left, the result is 0.
std::uint32_t word(const Bytes& b, std::uint32_t at) {
  return at + 4 <= b.size() ? static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24)
                            : 0;
}
// Writes in the byte order that word() reads. There is no bounds check, so at + 4 must not exceed
// b.size().
void setWord(Bytes& b, std::uint32_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Offsets of table i of an image written by the project's writer.
struct Layout {
  std::uint32_t block, definition, names, firstRecord, recordSize;
};
// Follows the image's own links: the directory entry (at 12 for table 0, 16 for table 1) gives the
// record block, and the block's second word gives the definition. The image must be undamaged,
// since none of these offsets is checked.
Layout layoutOf(const Bytes& b, int table) {
  Layout l;
  l.block = word(b, 12 + 4 * table);
  l.definition = word(b, l.block + 4);
  // The word at +20 counts the 8-byte minimum and maximum pairs that start at +24. With two pairs
  // the names begin at definition + 40.
  l.names = l.definition + 24 + 8 * word(b, l.definition + 20);
  l.firstRecord = l.block + 8;
  l.recordSize = word(b, l.definition + 4);
  return l;
}

// Reads everything a sound table offers: every column of every record, a
// narrowing per key column, a selection of all records.
void sweep(db::Database* d) {
  db::makeCurrent(d);
  for (int t = 0; t < d->tableCount(); ++t) {
    const db::ImageTable& info = d->tableAt(t);
    const db::TableDef def(info.definition);
    const db::RecordBlock block(info.block);
    for (int c = 0; c < def.columnCount(); ++c) {
      const db::ColumnDescriptor column = def.columnDescriptor(c);
      (void)def.columnName(c);
      // The values are dropped because those of a damaged image can't be predicted; the reads only
      // have to complete.
      for (int r = 0; r < block.count(); ++r) (void)db::columnToDbString(block.recordAt(r, true), column);
    }
    for (int k = 0; k < def.intCount(); ++k) {
      // A fresh range for each key column makes every search start from the whole block, not from
      // what an earlier find left.
      db::IndexRange range(info.block);
      range.find(k, 1, false);
    }
    db::String name = def.name();
    db::RecordList all = d->findTable(d->whereTrue(), name.c_str()).selectAll();
    // The selection found its table by name and the block was reached by index, so equal counts
    // tie the two routes together.
    EXPECT_EQ(all.size(), block.count());
  }
}

TEST_F(DbTest, FaultsOfTheImageFailTheLoadOrTheTable) {
  const Bytes good = image(squadTables());
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    bool teamsSound;  // table 0
    bool playersSound;  // table 1
    // Part of the expected alert, searched for as a substring.
    const char* message;
  };
  // Offsets come from the sound image, since damaged words may lead nowhere. The cases capture
  // them by reference, so both layouts must outlive the loop.
  const Layout teams = layoutOf(good, 0);
  const Layout players = layoutOf(good, 1);
  // The first two cases break the directory, so both tables fail. Each of the others harms one
  // table and expects the other to stay usable. In the last, the first player's key 10 becomes 12,
  // ahead of 11.
  const Case cases[] = {
      {"cut inside the directory", [](Bytes& b) { b.resize(10); }, false, false, "do not hold a database directory"},
      {"table count past the end", [](Bytes& b) { setWord(b, 8, 0x40000000); }, false, false, "passes the end"},
      {"record block past the end",
       [](Bytes& b) { setWord(b, 12, static_cast<std::uint32_t>(b.size()) - 4); }, false, true,
       "record block lies outside"},
      {"a handle with kind bits", [](Bytes& b) { setWord(b, 12, 0x10000010); }, false, true,
       "record block lies outside"},
      {"definition outside", [&](Bytes& b) { setWord(b, teams.block + 4, 0xFFFFFF00); }, false, true,
       "definition lies outside"},
      {"maximum below minimum",
       [&](Bytes& b) {
         setWord(b, teams.definition + 24, 10);
         setWord(b, teams.definition + 28, 5);
       },
       false, true, "impossible range"},
      {"wider than 31 bits",
       [&](Bytes& b) {
         // As signed words the range runs from -2147483648 to 2147483647, a span of 4294967295
         // that needs 32 bits.
         setWord(b, teams.definition + 24, 0x80000000);
         setWord(b, teams.definition + 28, 0x7FFFFFFF);
       },
       false, true, "impossible range"},
      {"counts pass the record size", [&](Bytes& b) { setWord(b, teams.definition + 4, 8); }, false, true,
       "pass the record size"},
      {"column count past the end", [&](Bytes& b) { setWord(b, teams.definition + 16, 0x10000000); }, false, true,
       "passes the end of the image"},
      {"record count past the end", [&](Bytes& b) { setWord(b, players.block, 5000); }, true, false,
       "records pass the end"},
      {"huge record count", [&](Bytes& b) { setWord(b, players.block, 0xFFFFFFFF); }, true, false,
       "records pass the end"},
      {"name text past the end", [&](Bytes& b) { setWord(b, teams.definition, 0x7FFFFF0); }, false, true,
       "name text lies outside"},
      {"column name too long",
       [&](Bytes& b) { setWord(b, word(b, players.names + 4), 0x01000000); }, true, false, "the name text of column"},
      {"record text past the end", [&](Bytes& b) { setWord(b, players.firstRecord + 8, 0x00FFFFF0); }, true, false,
       "a text outside the image"},
      {"records out of key order", [&](Bytes& b) { setWord(b, players.firstRecord, 12); }, true, false,
       "out of key order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new copy, so faults don't add up.
    Bytes bad = good;
    c.damage(bad);
    // Without this, a message left by an earlier case could satisfy the search below.
    alerts().clear();
    db::Database* d = openImage(bad);
    // Directory::find takes no database, so it relies on openImage having just selected this one.
    EXPECT_EQ(db::Directory::find("teams") != db::NO_RECORD, c.teamsSound);
    EXPECT_EQ(db::Directory::find("players") != db::NO_RECORD, c.playersSound);
    EXPECT_NE(alerts().find(c.message), std::string::npos) << alerts();
    EXPECT_EQ(db::Table::create("players", d, 1, 1) != nullptr, c.playersSound);
    sweep(d);
  }
}

TEST_F(DbTest, APagedCacheChecksTheImageAndStartsEmpty) {
  const Bytes good = image(squadTables());
  db::Database* d = openImage(good, 256, 32);
  EXPECT_EQ(d->tableCount(), 3);
  EXPECT_FALSE(d->cache().wholeImage());
  // openImage has already run checkImage, which must leave no misses on the cache's count.
  EXPECT_EQ(d->cache().missCount(), 0u);
  EXPECT_TRUE(alerts().empty()) << alerts();
  sweep(d);
  // Holding the image whole would cost a single miss, so a second one shows that pages were really
  // loaded on demand.
  EXPECT_GT(d->cache().missCount(), 1u);
}

// Bytes changed at random anywhere in an image never lead to a read outside it.
TEST_F(DbTest, RandomDamageIsSurvived) {
  const Bytes good = image(squadTables());
  // A fixed seed gives the same damage on every run, so a failing round can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of this kind of generator repeat quickly (the lowest just alternates), so they
    // are dropped before next() % 4 uses the result.
    return seed >> 8;
  };
  for (int round = 0; round < 150; ++round) {
    Bytes bad = good;
    const int flips = 1 + static_cast<int>(next() % 4);
    // A position can be drawn twice and a new byte can equal the old one, so a round may change
    // fewer bytes than flips, or none.
    for (int i = 0; i < flips; ++i) bad[next() % bad.size()] = static_cast<std::uint8_t>(next());
    // Odd rounds hold the image whole; even rounds read it through 128 / 16 = 8 page slots, so
    // both ways of resolving a handle meet damage.
    db::Database* d = openImage(bad, round % 2 ? 0 : 128, 16);
    sweep(d);
    db::Table* t = db::Table::create("teamplayerlinks", d, 2, 8);
    // Null means the damage cost this table its place, and the round ends with the sweep.
    if (t) {
      db::SetInt set("jerseynumber", 3);
      db::TableCursor cursor = t->cursorAll().update(&set);
      cursor.close();
      // The size is asked for after the update, and the dump must fill exactly that many bytes.
      Bytes dump(static_cast<std::size_t>(t->imageSize()));
      EXPECT_EQ(t->dumpImage(dump.data(), static_cast<std::int32_t>(dump.size())), t->imageSize());
    }
  }
}

}  // namespace
