// Helpers of the database tests: images from the project's writer, databases
// over images held in memory, and a capture of the alert channel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "db/image.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "db/tables.h"
#include "platform/exit.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "tools/db_writer.h"

namespace dbtest {

using Bytes = std::vector<std::uint8_t>;
using tools::DbColumn;
using tools::DbKind;
using tools::DbTable;
namespace db = DB::PELUX;

inline Bytes image(const std::vector<DbTable>& tables) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(tools::writeDbImage(tables, &out, &error)) << error;
  return out;
}

inline DbColumn intCol(const char* name) { return {name, DbKind::Int, 0, 0}; }
inline DbColumn floatCol(const char* name) { return {name, DbKind::Float, 0, 0}; }
inline DbColumn textCol(const char* name) { return {name, DbKind::Text, 0, 0}; }
inline DbColumn packedCol(const char* name, std::int32_t min, std::int32_t max) {
  return {name, DbKind::Packed, min, max};
}

// Everything printed on the alert channel while a test runs.
inline std::string& alerts() {
  static std::string text;
  return text;
}

// Heap 0 for each test; databases over images held in memory. The heap must
// be sound when the test ends.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(MEM_initDefault(), 0);
    alerts().clear();
    PRINT_setDevice(PRINT_DEVICE_CONSOLE, false);
    PRINT_defineDevice(5, "dbcapture", [](int, const char* text) {
      alerts() += text;
      return 0;
    });
    PRINT_setDevice(5, true);
  }

  void TearDown() override {
    if (HasFailure() && !alerts().empty()) std::fprintf(stderr, "alerts:\n%s", alerts().c_str());
    for (Open& o : open_) {
      db::Database::destroy(o.database);
      o.stream->destroy();
      if (o.buffer) MEM_free(o.buffer);
    }
    open_.clear();
    db::shutdown();
    EXPECT_TRUE(MEM_checkHeap(0));
    MEM_teardown();
    EXIT_removeHandler(MEM_teardown);
    PRINT_setDevice(5, false);
    PRINT_setDevice(PRINT_DEVICE_CONSOLE, true);
  }

  // A database over the bytes (kept by the test), checked and made the main
  // database. cacheBytes 0 holds the whole image.
  db::Database* openImage(const Bytes& bytes, std::int32_t cacheBytes = 0, std::int32_t pageSize = 0x1000,
                          bool check = true) {
    images_.push_back(bytes);
    const Bytes& kept = images_.back();
    Open o{};
    o.stream = db::MemoryStream::create(kept.data(), static_cast<std::int32_t>(kept.size()));
    const std::int32_t size = cacheBytes ? cacheBytes : static_cast<std::int32_t>(kept.size());
    while (!cacheBytes && size > 0 && pageSize > size) pageSize /= 2;
    o.buffer = size > 0 ? MEM_alloc("test image", size, 0) : nullptr;
    o.database = db::Database::create(o.stream, db::defaultAllocator(), o.buffer, size, pageSize);
    if (check) o.database->checkImage();
    db::setMainDatabase(o.database);
    db::selectMainDatabase();
    open_.push_back(o);
    return o.database;
  }

 private:
  struct Open {
    db::DiskStream* stream;
    void* buffer;
    db::Database* database;
  };
  std::vector<Open> open_;
  std::deque<Bytes> images_;
};

// A small squad: teams, players (packed attributes, texts) and the links
// between them keyed by (teamid, playerid).
inline std::vector<DbTable> squadTables() {
  DbTable teams{"teams", {intCol("teamid"), textCol("teamname"), packedCol("rating", 0, 100)}, {}};
  teams.rows = {{1, "Ravens", 70}, {2, "Herons", 55}, {3, "Kites", 81}};
  DbTable players{"players",
                  {intCol("playerid"), textCol("firstname"), textCol("surname"), packedCol("preferredposition1", 0, 31),
                   packedCol("passing", 0, 99), packedCol("injurydaysout", 0, 300), floatCol("height")},
                  {}};
  players.rows = {{10, "Ann", "Lind", 9, 90, 0, 1.75},  {11, "Bo", "Berg", 0, 60, 5, 1.9},
                  {12, "", "Dahl", 27, 70, 0, 1.8},     {13, "Cy", "Ek", 4, 65, 0, 1.85},
                  {14, "Di", "Falk", 21, 80, 12, 1.7}};
  DbTable links{"teamplayerlinks", {intCol("teamid"), intCol("playerid"), packedCol("jerseynumber", 1, 99)}, {}};
  links.rows = {{1, 10, 7}, {1, 11, 1}, {1, 99, 9}, {2, 12, 9}, {2, 13, 4}, {3, 14, 10}};
  return {teams, players, links};
}

}  // namespace dbtest
