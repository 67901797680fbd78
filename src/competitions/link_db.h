// The link feature's reads and writes of the game database: keyed rows of the
// modifiable tables, by a chain of key conditions, in the main database or,
// for "language", the language database.
#pragma once

#include <cstdint>
#include <string>

#include "db/query.h"

namespace DB::PELUX {
class AttributeOp;
}

namespace Trelis::Db {

using DB::PELUX::Condition;

// One key condition, or two joined.
Condition key(const char* column, int keyColumn, std::int32_t value);
Condition keys(const char* c0, std::int32_t v0, const char* c1, std::int32_t v1);

// The rows of the table that the chain selects.
DB::PELUX::RecordList rows(const char* table, const Condition& chain);
// The integer column of the first such row; fallback without one.
std::int32_t firstInt(const char* table, const Condition& chain, const char* column, std::int32_t fallback = 0);
// A new row keyed by the chain (every key column given); false when the
// table cannot be written, the key exists or there is no room.
bool insert(const char* table, const Condition& chain);
// Runs the update chain over the selected rows; false when a change was
// refused or the table cannot be written.
bool update(const char* table, const Condition& chain, DB::PELUX::AttributeOp* ops);
bool setInt(const char* table, const Condition& chain, const char* column, std::int32_t value);
bool setText(const char* table, const Condition& chain, const char* column, const std::string& utf8);
// Deletes the selected rows; the number deleted.
std::int32_t remove(const char* table, const Condition& chain);
// The number of rows of the table whose integer column lies in [low, high].
std::int32_t countInRange(const char* table, const char* column, std::int32_t low, std::int32_t high);
// The first id from first upward that no row of the table has in its key column.
std::int32_t freeId(const char* table, const char* column, std::int32_t first);
// True when the table has a column of that name.
bool hasColumn(const char* table, const char* column);

}  // namespace Trelis::Db
