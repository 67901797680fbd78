// The manager mode's view of the game database: the tables it knows, keyed
// integer reads and writes, the per-player random source and the classifiers
// of positions, leagues and competitions.
#pragma once

#include <cstdint>

#include "db/query.h"

namespace LDM {

// One table the mode knows: its name, its first and second key column (the
// second empty for a one-key table) and whether the table belongs to the game
// ("ro") or to the mode ("rw"). Columns and their ranges are the database's
// own (the table definition of the image).
struct TableSchema {
  const char* name;
  const char* key1;
  const char* key2;
  const char* access;
};

class LdmDatabase {
 public:
  static constexpr int TABLES = 32;
  static LdmDatabase* instance();

  // The registry entry of that name (byte comparison), null when unknown.
  const TableSchema* tableSchema(const char* table) const;
  static const TableSchema& schemaAt(int i);

  // Adds one row: first key = key, every other column 0. False when the
  // table is unknown, has no database table or no room.
  bool createRecord(const char* table, std::int32_t key);
  // column = value on the rows whose first key equals key (a row is created
  // first when there is none). False when refused.
  bool setInt(const char* table, const char* column, std::int32_t value, std::int32_t key);
  // The column of the first row whose first key equals key; 0 without one.
  std::int32_t getInt(const char* table, const char* column, std::int32_t key);
  // key1 = -1: the first row whose second key equals key2; otherwise the row
  // of both keys; 0 without one.
  std::int32_t getInt2(const char* table, const char* column, std::int32_t key1, std::int32_t key2);
  // The column of the table's first row; 0 for an empty table.
  std::int32_t firstInt(const char* table, const char* column);
  DB::PELUX::RecordList selectAll(const char* table);
  DB::PELUX::RowList selectJoined(const char* table, const char* other, std::int32_t key);

 private:
  LdmDatabase() = default;
};

// Position category of a line-up position code (16: off the pitch or missing).
std::int32_t positionCategory(std::int32_t position);
// 0 league, 1 cup, 2 and 3 the two European competitions, -1 anything else.
std::int32_t competitionKind(std::int32_t competitionId);
// Index 0-16 of a league the mode plays; 17 for any other league.
std::int32_t leagueIndex(std::int32_t leagueId);
bool isManagerLeague(std::int32_t leagueId);
bool isManagerLeagueTeam(std::int32_t teamId);
bool isUserTeam(std::int32_t teamId);

}  // namespace LDM

// The per-player generator: MT19937 with the original (1998) seeding.
void MT_seed(std::uint32_t seed);
// The next output; seeds with 4357 first when never seeded.
std::uint32_t MT_next();
// Back to the state of a process that never seeded the generator.
void MT_unseed();
