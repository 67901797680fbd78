// The link feature's database access (see the header).
#include "competitions/link_db.h"

#include <cstring>

#include "db/image.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/tables.h"

namespace Trelis::Db {

namespace db = DB::PELUX;

namespace {

// Turns short calls on a table name and a chain of key conditions into queries, inserts, updates
// and deletes on the game database. Each call that touches a table first goes through databaseOf,
// which picks the language or the main database and gives null when that one does not define the
// table. The callers turn this null into an empty list, false, zero or the fallback, so a missing
// table is not an error. setInt and setText build one operation and hand it to update.
bool isLanguage(const char* table) { return std::strcmp(table, "language") == 0; }

db::Database* databaseOf(const char* table) {
  db::Database* d = isLanguage(table) ? db::selectLanguageDatabase() : db::selectMainDatabase();
  if (!d || d->tableCount() == 0 || d->tableDefinition(table) == db::NO_RECORD) return nullptr;
  return d;
}

}  // namespace

Condition key(const char* column, int keyColumn, std::int32_t value) { return Condition(column, keyColumn, value); }

Condition keys(const char* c0, std::int32_t v0, const char* c1, std::int32_t v1) {
  return Condition::andAlso(Condition(c0, 0, v0), Condition(c1, 1, v1));
}

db::RecordList rows(const char* table, const Condition& chain) {
  db::Database* d = databaseOf(table);
  if (!d) return db::RecordList();
  return d->findTable(d->where(chain), table).selectAll();
}

std::int32_t firstInt(const char* table, const Condition& chain, const char* column, std::int32_t fallback) {
  db::RecordList list = rows(table, chain);
  return list.size() > 0 ? list[0].getInt(column) : fallback;
}

bool insert(const char* table, const Condition& chain) {
  // databaseOf is asked first, so openTable is reached only for a table that the selected database
  // defines.
  db::Table* t = databaseOf(table) ? db::openTable(table) : nullptr;
  return t && t->insertRecord(chain);
}

bool update(const char* table, const Condition& chain, db::AttributeOp* ops) {
  db::Table* t = databaseOf(table) ? db::openTable(table) : nullptr;
  if (!t) return false;
  db::TableCursor cursor = t->cursorWhere(chain).update(ops);
  return cursor.close();
}

bool setInt(const char* table, const Condition& chain, const char* column, std::int32_t value) {
  db::SetInt op(column, value);
  return update(table, chain, &op);
}

bool setText(const char* table, const Condition& chain, const char* column, const std::string& utf8) {
  db::SetString op(column, utf8.c_str());
  return update(table, chain, &op);
}

std::int32_t remove(const char* table, const Condition& chain) {
  db::Table* t = databaseOf(table) ? db::openTable(table) : nullptr;
  // TruePredicate turns no row away, so the chain alone decides what is deleted.
  return t ? t->deleteWhere(db::TruePredicate(), 1, chain) : 0;
}

std::int32_t countInRange(const char* table, const char* column, std::int32_t low, std::int32_t high) {
  db::Database* d = databaseOf(table);
  if (!d) return 0;
  const db::AndPredicate inRange(db::GreaterEqualPredicate(column, low), db::LessEqualPredicate(column, high));
  return d->findTable(d->whereTrue(), table).select(inRange).size();
}

std::int32_t freeId(const char* table, const char* column, std::int32_t first) {
  // Tries one id after another with a query for each: with 100 and 101 taken, a search from 100
  // gives 102. The bound keeps ++id from overflowing.
  std::int32_t id = first;
  while (id < INT32_MAX && rows(table, key(column, 0, id)).size() > 0) ++id;
  return id;
}

bool hasColumn(const char* table, const char* column) {
  db::Database* d = databaseOf(table);
  if (!d) return false;
  const db::TableDef def(d->tableDefinition(table));
  return def.findColumn(column, static_cast<int>(std::strlen(column))) >= 0;
}

}  // namespace Trelis::Db
