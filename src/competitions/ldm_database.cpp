// The manager mode's database view, its per-player generator and its
// classifiers (see ldm_database.h).
#include "competitions/ldm_database.h"

#include <cstring>

#include "db/image.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/tables.h"
#include "platform/print.h"

namespace LDM {

namespace {
namespace db = DB::PELUX;

// Searched in this order.
const TableSchema kTables[LdmDatabase::TABLES] = {
    {"jtacticalicons", "iconboxid", "", "rw"},
    {"teamkits", "teamid", "kittype", "ro"},
    {"jcompanies", "companyid", "category", "rw"},
    {"stadiums", "stadiumid", "", "ro"},
    {"leagueteamlinks", "leagueid", "teamid", "ro"},
    {"jturngraph", "referenceid", "", "rw"},
    {"jteamplayerlinks", "teamid", "playerid", "rw"},
    {"jrentalplayers", "playerid", "", "rw"},
    {"playergrowth", "playerid", "", "ro"},
    {"jplayerstats", "playerid", "leagueid", "rw"},
    {"jcupteamstats", "leagueid", "legid", "rw"},
    {"teams", "teamid", "", "ro"},
    {"juserteamplayers", "playerid", "", "rw"},
    {"ludoleagueplayers", "playerid", "", "rw"},
    {"playerstats", "playerid", "", "ro"},
    {"coloridtorgb", "colorid", "", "ro"},
    {"players", "playerid", "", "ro"},
    {"specialteamplayers", "teamid", "", "ro"},
    {"juserleagueplayers", "playerid", "", "rw"},
    {"teamdelta", "teamid", "", "rw"},
    {"leagues", "leagueid", "", "ro"},
    {"jleagueteamstats", "leagueid", "teamid", "rw"},
    {"teamplayerlinks", "teamid", "playerid", "ro"},
    {"jusercomprecord", "leagueid", "yearid", "rw"},
    {"teamrivalry", "awayteamid", "hometeamid", "ro"},
    {"juserteam", "teamid", "", "rw"},
    {"japanspecific", "playerid", "", "ro"},
    {"jcomprecord", "leagueid", "yearid", "rw"},
    {"playerstasis", "playerid", "", "ro"},
    {"teamformationnames", "formationid", "", "ro"},
    {"jgamesystem", "turnno", "", "rw"},
    {"teamstats", "teamid", "leagueid", "ro"},
};

// Room for rows the mode adds or changes in a table it writes.
constexpr std::int32_t WRITE_ROOM = 6000;

// The writable overlay of a table: a preset table of the database layer, or
// one of the mode's own made on first write.
db::Table* writable(const char* name) {
  // A table already loaded is looked for before a new one is made, so that later writes reach the
  // rows added earlier. Null means that there is no database, that it has no tables or that it
  // does not define the name.
  db::Database* d = db::selectMainDatabase();
  if (!d || d->tableCount() == 0) return nullptr;
  if (db::Table* t = db::openTable(name)) return t;
  const db::Handle def = d->tableDefinition(name);
  if (def == db::NO_RECORD) return nullptr;
  if (db::Table* t = d->loadedTableFor(def)) return t;
  return db::Table::create(name, d, WRITE_ROOM, 0);
}

db::RecordList rowsWhere(const char* table, const char* key, std::int32_t value) {
  db::Database* d = db::selectMainDatabase();
  if (!d || d->tableDefinition(table) == db::NO_RECORD) return db::RecordList();
  return d->findTable(d->where(db::Condition(key, 0, value)), table).selectAll();
}

}  // namespace

LdmDatabase* LdmDatabase::instance() {
  static LdmDatabase* the = new LdmDatabase();
  return the;
}

const TableSchema& LdmDatabase::schemaAt(int i) { return kTables[i < 0 || i >= TABLES ? 0 : i]; }

const TableSchema* LdmDatabase::tableSchema(const char* table) const {
  if (!table) return nullptr;
  for (const TableSchema& s : kTables)
    if (std::strcmp(s.name, table) == 0) return &s;
  return nullptr;
}

// Adds a row without looking for one that already has the key; setInt makes that test before it
// calls this.
bool LdmDatabase::createRecord(const char* table, std::int32_t key) {
  const TableSchema* s = tableSchema(table);
  db::Table* t = s ? writable(table) : nullptr;
  if (!t) {
    PRINT_alert("LDM: no row can be added to \"%s\"\n", table ? table : "");
    return false;
  }
  // Every key column but the first starts at 0, like every other column.
  db::Condition full(s->key1, 0, key);
  const db::TableDef def(t->definition());
  // The key went in as column 0, so the loop starts at 1: with three integer columns and key 7 the
  // new row is 7, 0, 0.
  for (int c = 1; c < def.intCount(); ++c)
    full = db::Condition::andAlso(full, db::Condition(def.columnName(c).c_str(), c, 0));
  return t->insertRecord(full);
}

// Updates by key, adding a row first when none is found. Only the first key is matched, so in a
// table such as teamkits rows that differ only in kittype are not told apart.
bool LdmDatabase::setInt(const char* table, const char* column, std::int32_t value, std::int32_t key) {
  const TableSchema* s = tableSchema(table);
  if (!s) return false;
  if (rowsWhere(table, s->key1, key).size() == 0 && !createRecord(table, key)) return false;
  db::Table* t = writable(table);
  if (!t) return false;
  db::SetInt op(column, value);
  db::TableCursor cursor = t->cursorWhere(db::Condition(s->key1, 0, key)).update(&op);
  return cursor.close();
}

// The result 0 stands for an unknown table, a missing row and a stored 0 alike.
std::int32_t LdmDatabase::getInt(const char* table, const char* column, std::int32_t key) {
  const TableSchema* s = tableSchema(table);
  if (!s) return 0;
  db::RecordList rows = rowsWhere(table, s->key1, key);
  return rows.size() ? rows[0].getInt(column) : 0;
}

std::int32_t LdmDatabase::getInt2(const char* table, const char* column, std::int32_t key1, std::int32_t key2) {
  const TableSchema* s = tableSchema(table);
  if (!s || !s->key2[0]) return 0;
  db::Database* d = db::selectMainDatabase();
  if (!d || d->tableDefinition(table) == db::NO_RECORD) return 0;
  db::RecordList rows;
  // A first key of -1 leaves that key open, and the table's rows are filtered on the second key
  // alone; isManagerLeagueTeam finds a team's league this way. Other values search on both
  // columns.
  if (key1 == -1) {
    rows = d->findTable(d->whereTrue(), table).select(db::EqualPredicate(s->key2, key2));
  } else {
    const db::Condition both =
        db::Condition::andAlso(db::Condition(s->key1, 0, key1), db::Condition(s->key2, 1, key2));
    rows = d->findTable(d->where(both), table).selectAll();
  }
  return rows.size() ? rows[0].getInt(column) : 0;
}

// Takes whichever row the unfiltered selection puts first, so the answer is only definite for a
// table with one row.
std::int32_t LdmDatabase::firstInt(const char* table, const char* column) {
  db::Database* d = db::selectMainDatabase();
  if (!d || d->tableDefinition(table) == db::NO_RECORD) return 0;
  db::RecordList rows = d->findTable(d->whereTrue(), table).selectAll();
  return rows.size() ? rows[0].getInt(column) : 0;
}

db::RecordList LdmDatabase::selectAll(const char* table) {
  db::Database* d = db::selectMainDatabase();
  if (!d || d->tableDefinition(table) == db::NO_RECORD) return db::RecordList();
  return d->findTable(d->whereTrue(), table).selectAll();
}

// The rows of the first table are narrowed by its first key before the join, and the true
// predicate adds no further filter. Only the first table has to be in kTables, but both must be
// defined in the database.
db::RowList LdmDatabase::selectJoined(const char* table, const char* other, std::int32_t key) {
  const TableSchema* s = tableSchema(table);
  db::Database* d = db::selectMainDatabase();
  if (!s || !d || d->tableDefinition(table) == db::NO_RECORD || d->tableDefinition(other) == db::NO_RECORD)
    return db::RowList();
  db::TableQuery1 query = d->findTable(d->where(db::Condition(s->key1, 0, key)), table).join(other);
  return db::Selection::execute(query, db::TruePredicate());
}

std::int32_t positionCategory(std::int32_t position) {
  static const std::int8_t kCategory[36] = {0,  4,  5,  1,  3,  3,  3,  2,  6,  7,  7,  7,  7,  7,  11, 8,  10, 10,
                                            10, 9,  12, 13, 13, 13, 13, 13, 14, 14, 14, 15, 15, 15, 16, 16, 16, 16};
  // Positions outside 0..35, such as -1 or 36, get 16, which is also the value of the last four
  // entries.
  if (position < 0 || position > 35) return 16;
  return kCategory[position];
}

std::int32_t competitionKind(std::int32_t id) {
  static const std::int16_t kLeagues[] = {1,  4,  7,  10, 13, 14, 16, 17, 19, 20, 31, 32,  39,
                                          41, 50, 53, 54, 56, 60, 61, 76, 78, 80, 83, 189, 308};
  for (std::int16_t l : kLeagues)
    if (l == id) return 0;
  // The accepted ids have gaps: 224 gives 1, but 225 falls through to -1, as do 228 and 229.
  if ((id >= 201 && id <= 224) || id == 226 || id == 230) return 1;
  if (id == 227) return 2;
  if (id == 231) return 3;
  return -1;
}

// The result is the place in kOrder, so the order of the entries matters, and 17 means not listed:
// 13 gives 2, while 1 gives 17 although competitionKind returns 0 for it. isManagerLeague compares
// with the same 17, so a change of the table's length must reach both.
std::int32_t leagueIndex(std::int32_t leagueId) {
  static const std::int16_t kOrder[17] = {4, 10, 13, 16, 19, 31, 41, 308, 50, 53, 56, 80, 14, 17, 20, 32, 54};
  for (int i = 0; i < 17; ++i)
    if (kOrder[i] == leagueId) return i;
  return 17;
}

bool isManagerLeague(std::int32_t leagueId) { return leagueIndex(leagueId) != 17; }

// A team with no link row gets league 0, which is not in kOrder, so the answer is false.
bool isManagerLeagueTeam(std::int32_t teamId) {
  return isManagerLeague(LdmDatabase::instance()->getInt2("leagueteamlinks", "leagueid", -1, teamId));
}

bool isUserTeam(std::int32_t teamId) { return teamId == LdmDatabase::instance()->firstInt("juserteam", "teamid"); }

}  // namespace LDM

namespace {
// The index is the next word to hand out: 0 to 623 while words remain, 624 when the block must be
// renewed, 625 before any seeding.
struct MtState {
  std::uint32_t mt[624];
  int index = 625;  // not seeded yet
};
MtState g_mt;
}  // namespace

// Each word takes two steps of the 69069 generator, using the upper 16 bits first for its high
// half and then for its low half. Seed 1 gives a high half of 0, then steps to 69070 (0x10DCE),
// whose upper half is 1, so mt[0] is 1.
void MT_seed(std::uint32_t seed) {
  for (int i = 0; i < 624; ++i) {
    g_mt.mt[i] = seed & 0xFFFF0000u;
    seed = 69069u * seed + 1u;
    g_mt.mt[i] |= (seed & 0xFFFF0000u) >> 16;
    seed = 69069u * seed + 1u;
  }
  g_mt.index = 624;
}

// The old words stay in place; the next draw sees 625 and starts again from seed 4357.
void MT_unseed() { g_mt.index = 625; }

// The MT19937 Mersenne Twister: it renews all 624 words in one pass, then hands them out one per
// call.
std::uint32_t MT_next() {
  static const std::uint32_t kMag[2] = {0u, 0x9908B0DFu};
  if (g_mt.index >= 624) {
    if (g_mt.index == 625) MT_seed(4357);
    int k = 0;
    for (; k < 624 - 397; ++k) {
      const std::uint32_t y = (g_mt.mt[k] & 0x80000000u) | (g_mt.mt[k + 1] & 0x7FFFFFFFu);
      g_mt.mt[k] = g_mt.mt[k + 397] ^ (y >> 1) ^ kMag[y & 1u];
    }
    // From k = 227 on, k + 397 would pass the end, so the partner wraps to k - 227, a word this
    // pass has already renewed. The loops must therefore run in this order.
    for (; k < 623; ++k) {
      const std::uint32_t y = (g_mt.mt[k] & 0x80000000u) | (g_mt.mt[k + 1] & 0x7FFFFFFFu);
      g_mt.mt[k] = g_mt.mt[k + (397 - 624)] ^ (y >> 1) ^ kMag[y & 1u];
    }
    const std::uint32_t y = (g_mt.mt[623] & 0x80000000u) | (g_mt.mt[0] & 0x7FFFFFFFu);
    g_mt.mt[623] = g_mt.mt[396] ^ (y >> 1) ^ kMag[y & 1u];
    g_mt.index = 0;
  }
  std::uint32_t y = g_mt.mt[g_mt.index++];
  // Tempering changes only the returned copy; the stored word must stay raw, because the next
  // renewal reads it.
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}
