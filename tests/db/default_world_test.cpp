// The database the build ships: "data/cmn/kova.db" of the generated world,
// read whole and through a small page cache, must give the same tables and the
// same values, and the language databases must name what the world holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "db_fixture.h"
#include "db/loaders.h"
#include "tools/fileutil.h"

namespace {

using namespace dbtest;

// A failed read is recorded as a test failure, but the function still returns, so a caller that
// depends on the content has to check the size itself.
Bytes shipped(const std::string& name) {
  Bytes bytes;
  std::string error;
  EXPECT_TRUE(tools::readFile(std::string(KOVA_GAME_DATA) + "/" + name, &bytes, &error)) << error;
  return bytes;
}

// Every table as text: its name, row count, and every value of every record.
std::vector<std::string> everyValue(db::Database* d) {
  std::vector<std::string> out;
  for (int i = 0; i < d->tableCount(); ++i) {
    // TableDef and RecordBlock take a bare handle, which is resolved in the current database.
    // Another database may be open, so d is selected before they are built.
    db::makeCurrent(d);
    const db::ImageTable& t = d->tableAt(i);
    const db::TableDef def(t.definition);
    const std::string name = def.name().c_str();
    const db::RecordBlock block(t.block);
    out.push_back(name + " " + std::to_string(block.count()));
    for (int r = 0; r < block.count(); ++r) {
      std::string row;
      const db::Handle record = block.recordAt(r, true);
      for (int c = 0; c < def.columnCount(); ++c) {
        const db::String value = db::columnToDbString(record, def.columnDescriptor(c));
        row.append(value.data(), static_cast<std::size_t>(value.length()));
        // Keeps neighbouring values apart: without the tab, values 1 and 23 would give the same
        // row as 12 and 3.
        row += '\t';
      }
      out.push_back(std::move(row));
    }
  }
  return out;
}

TEST_F(DbTest, TheShippedWorldReadsTheSameWholeAndPaged) {
  const Bytes bytes = shipped("cmn/kova.db");
  // The paged run below uses a buffer of 0x10000 bytes, which is 64 KB. An image that fits in it
  // would be held whole, and nothing would be evicted.
  ASSERT_GT(bytes.size(), 64u * 1024);

  db::Database* whole = openImage(bytes);
  ASSERT_GT(whole->tableCount(), 20);
  const std::vector<std::string> expected = everyValue(whole);
  EXPECT_TRUE(whole->cache().wholeImage());
  // The first read fills the buffer in one miss; later handles resolve by plain addition and count
  // nothing.
  EXPECT_EQ(whole->cache().missCount(), 1u);

  // 64 KB of 4 KB pages over an image many times larger: the reads go through
  // evictions and give the same values.
  db::Database* paged = openImage(bytes, 0x10000, 0x1000);
  ASSERT_EQ(paged->tableCount(), whole->tableCount());
  EXPECT_EQ(everyValue(paged), expected);
  EXPECT_FALSE(paged->cache().wholeImage());
  // 0x10000 / 0x1000 gives 16 slots. One miss fills them all, so a count above 16 means that at
  // least 16 further misses each replaced a page.
  EXPECT_GT(paged->cache().missCount(), static_cast<std::uint32_t>(paged->cache().slotCount()));
  EXPECT_TRUE(alerts().empty()) << alerts();
}

TEST_F(DbTest, TheShippedLanguagesNameEveryTeam) {
  const Bytes main = shipped("cmn/kova.db");
  db::Database* d = openImage(main);
  db::makeCurrent(d);
  const db::Handle definition = d->tableDefinition("teams");
  ASSERT_NE(definition, db::NO_RECORD);
  db::RecordList teams = d->findTable(d->whereTrue(), "teams").selectAll();
  ASSERT_GT(teams.size(), 400);
  const db::ColumnDescriptor id = db::TableDef(definition).columnByName("teamid");
  std::vector<std::int32_t> ids;
  // The ids are copied out as plain numbers because the loop below makes other databases current,
  // where these record handles would mean something else.
  for (int r = 0; r < teams.size(); ++r) ids.push_back(db::readColumnValue(teams.at(r), id));
  teams = db::RecordList();

  for (const char* language : {"cmn/fe/eng.db", "cmn/fe/fre.db"}) {
    db::Database* texts = openImage(shipped(language));
    db::makeCurrent(texts);
    const db::Handle langDef = texts->tableDefinition("language");
    ASSERT_NE(langDef, db::NO_RECORD) << language;
    const db::TableDef def(langDef);
    const db::ColumnDescriptor textId = def.columnByName("textid");
    const db::ColumnDescriptor string = def.columnByName("string");
    db::RecordList rows = texts->findTable(texts->whereTrue(), "language").selectAll();
    std::vector<std::int32_t> named;
    // Only rows with a non-empty text count, so a team whose name row exists but is blank still
    // fails.
    for (int r = 0; r < rows.size(); ++r)
      if (db::columnToDbString(rows.at(r), string).length() > 0) named.push_back(db::readColumnValue(rows.at(r), textId));
    rows = db::RecordList();
    std::sort(named.begin(), named.end());
    for (std::int32_t team : ids)
      for (std::int32_t textIdOfName : {team * 10 + 30000001, team * 10 + 30000002})
        EXPECT_TRUE(std::binary_search(named.begin(), named.end(), textIdOfName))
            << language << ": team " << team << " has no name text " << textIdOfName;
  }
}

}  // namespace
