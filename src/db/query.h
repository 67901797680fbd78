// Conditions, predicates, selections, joins, result lists and sorting.
//
// A query is built in steps: a condition chain on the first table's key
// (turned into key-range searches), the first table by name, up to three
// further tables joined by their keys, a predicate that tests each candidate
// row, then execution into a list of record handles (one table) or of rows of
// record handles (two to four tables). Image records that a loaded table
// hides are skipped, its stored records follow the image records. Names that
// begin with "_" are virtual attributes (db/loaders.h).
#pragma once

#include <cstdint>

#include "db/dbstring.h"
#include "db/dbtypes.h"
#include "db/tables.h"
#include "platform/kstring.h"

namespace DB::PELUX {

// A node of a chain "key column a = v and key column b = w ...". A chain whose
// first node is not valid selects everything; a chain is applied in order up
// to its first node that is not valid.
class Condition {
 public:
  // An empty (not valid) condition.
  Condition();
  Condition(const char* name, int keyColumn, std::int32_t value);
  Condition(const Condition& other);
  Condition& operator=(Condition other);
  ~Condition();

  // A copy of chain a followed by a copy of chain b (just b when a is not valid).
  static Condition andAlso(const Condition& a, const Condition& b);

  bool isValid() const { return valid_; }
  const String& name() const { return name_; }
  int keyColumn() const { return keyColumn_; }
  std::int32_t value() const { return value_; }
  const Condition* next() const { return next_; }
  // The number of nodes in force (up to the first one that is not valid).
  int validLength() const;
  void swap(Condition& other) noexcept;

 private:
  void appendCopy(const Condition& chain);
  String name_;
  int keyColumn_ = 0;
  bool valid_ = false;
  std::int32_t value_ = 0;
  Condition* next_ = nullptr;
};

// Makes conditions on one key column.
class KeyColumn {
 public:
  explicit KeyColumn(const char* name, int keyColumn = 0) : name_(name), keyColumn_(keyColumn) {}
  Condition is(std::int32_t value) const { return Condition(name_, keyColumn_, value); }

 private:
  const char* name_;
  int keyColumn_;
};

// The tables of a row: each table's definition and the row's record in it
// (NO_RECORD for a table that an outer join left empty).
struct RowArrays {
  const Handle* definitions;
  const Handle* records;
  int count;
};

class Predicate {
 public:
  virtual ~Predicate() = default;
  virtual bool test(const Handle* definitions, const Handle* records, int count) const = 0;
  // A copy in a block of the current database's allocator (null when refused).
  virtual Predicate* clone() const = 0;
  // Destroys a clone and frees its block.
  virtual void destroy();
  // A selection skips the test of a predicate that answers true.
  virtual bool triviallyTrue() const { return false; }
  bool test(const RowArrays& row) const { return test(row.definitions, row.records, row.count); }
};

class TruePredicate : public Predicate {
 public:
  bool test(const Handle*, const Handle*, int) const override { return true; }
  Predicate* clone() const override;
};

// a and then, only when a passed, b.
class AndPredicate : public Predicate {
 public:
  AndPredicate(const Predicate& a, const Predicate& b);
  AndPredicate(const AndPredicate& other);
  AndPredicate& operator=(const AndPredicate&) = delete;
  ~AndPredicate() override;
  bool test(const Handle* definitions, const Handle* records, int count) const override;
  Predicate* clone() const override;

 private:
  Predicate* a_;
  Predicate* b_;
};

// a, and only when a failed, b.
class OrPredicate : public Predicate {
 public:
  OrPredicate(const Predicate& a, const Predicate& b);
  OrPredicate(const OrPredicate& other);
  OrPredicate& operator=(const OrPredicate&) = delete;
  ~OrPredicate() override;
  bool test(const Handle* definitions, const Handle* records, int count) const override;
  Predicate* clone() const override;

 private:
  Predicate* a_;
  Predicate* b_;
};

// A comparison of one column (or virtual attribute) of the row with a value.
// The first table of the row that has the column is found on first use and
// kept, so one predicate object serves one query shape.
class ComparisonPredicate : public Predicate {
 public:
  bool test(const Handle* definitions, const Handle* records, int count) const override;

 protected:
  ComparisonPredicate(const char* name, std::int32_t value) : name_(name), value_(value) {}
  virtual bool compare(std::int32_t columnValue) const = 0;
  virtual bool compareText(const String& text) const;
  virtual bool isTextTest() const { return false; }

  String name_;
  std::int32_t value_;
  mutable int position_ = -1;
  mutable Handle definition_ = NO_RECORD;
  mutable ColumnDescriptor column_;
};

#define KOVA_DB_COMPARISON(Class, op)                                                        \
  class Class : public ComparisonPredicate {                                                 \
   public:                                                                                   \
    Class(const char* name, std::int32_t value) : ComparisonPredicate(name, value) {}        \
    Predicate* clone() const override;                                                       \
                                                                                             \
   protected:                                                                                \
    bool compare(std::int32_t columnValue) const override { return columnValue op value_; } \
  };
KOVA_DB_COMPARISON(EqualPredicate, ==)
KOVA_DB_COMPARISON(NotEqualPredicate, !=)
KOVA_DB_COMPARISON(GreaterPredicate, >)
KOVA_DB_COMPARISON(GreaterEqualPredicate, >=)
KOVA_DB_COMPARISON(LessPredicate, <)
KOVA_DB_COMPARISON(LessEqualPredicate, <=)
#undef KOVA_DB_COMPARISON

// The column's value as text (a number column as its decimal text) equals the text.
class StringEqualPredicate : public ComparisonPredicate {
 public:
  StringEqualPredicate(const char* name, const char* text) : ComparisonPredicate(name, 0), text_(text) {}
  Predicate* clone() const override;

 protected:
  bool compare(std::int32_t) const override { return false; }
  bool compareText(const String& text) const override { return text == text_; }
  bool isTextTest() const override { return true; }

 private:
  String text_;
};

// Owns a clone of any predicate.
class PredicateHolder {
 public:
  explicit PredicateHolder(const Predicate& predicate);
  PredicateHolder(const PredicateHolder& other);
  PredicateHolder& operator=(const PredicateHolder&) = delete;
  ~PredicateHolder();
  // Null when the clone could not be allocated.
  const Predicate* get() const { return predicate_; }

 private:
  Predicate* predicate_;
};

// Reading a row given as arrays: the first table of the row that has the
// column is read; an integer read gives 0 and a text read empty text when no
// table has it. A null test answers whether that table's record is NO_RECORD
// (false when no table has the column). Names are column names only here.
std::int32_t rowIntByName(const RowArrays& row, const char* name);
float rowFloatByName(const RowArrays& row, const char* name);
String rowStringByName(const RowArrays& row, const char* name);
bool rowIsNullByName(const RowArrays& row, const char* name);

// The column index of a name over the tables of a row: the column counts of
// the tables before the first table that has it, plus its index there; 0 when
// no table has it.
int columnIndexOf(const Handle* definitions, int count, const char* name);

// One row of a result (N record handles and the list's N definitions).
// Columns are numbered over the tables in row order. An index beyond the
// row's columns reads 0, 0.0 or empty text; a record of NO_RECORD must not be
// read (test isNull first).
template <int N>
class RowView {
 public:
  RowView(const Handle* definitions, const Handle* records) : definitions_(definitions), records_(records) {}

  Handle record(int table = 0) const { return records_[table]; }
  RowArrays arrays() const { return RowArrays{definitions_, records_, N}; }

  std::int32_t intAt(int index) const;
  float floatAt(int index) const;
  System::KovaString stringAt(int index) const;
  String dbStringAt(int index) const;
  bool isNull(int index) const;

  // Names beginning with "_" are virtual attributes (a float read gives 0.0,
  // never null); other names go through the column index.
  std::int32_t getInt(const char* name) const;
  std::int32_t getIntByName(const char* name) const { return getInt(name); }
  float getFloat(const char* name) const;
  System::KovaString getString(const char* name) const;
  String getDbString(const char* name) const;
  bool isNullByName(const char* name) const;
  int columnIndex(const char* name) const { return columnIndexOf(definitions_, N, name); }

 private:
  // The table holding a row column index and the index within it; false when beyond.
  bool locate(int index, int* table, int* column) const;
  const Handle* definitions_;
  const Handle* records_;
};

using Record = RowView<1>;
using Row = RowView<2>;
using Row3 = RowView<3>;
using Row4 = RowView<4>;

// A result list. Copies share one storage and are linked in a ring; releasing
// a copy unlinks it and the last one frees the storage. The storage starts
// with room for 127 elements and doubles; one element of NO_RECORD values
// follows the last.
template <int N>
class HandleList {
 public:
  static constexpr std::int32_t INITIAL_CAPACITY = 127;

  HandleList();
  explicit HandleList(const Handle* definitions);
  HandleList(const HandleList& other);
  HandleList& operator=(const HandleList& other);
  ~HandleList() { release(); }

  // Leaves the ring (freeing the storage when this was the last copy); the
  // list is then empty.
  void release();
  std::int32_t size() const;
  Handle at(std::int32_t element, int table = 0) const;
  const Handle* element(std::int32_t i) const;
  Handle definition(int table = 0) const { return definitions_[table]; }
  const Handle* definitions() const { return definitions_; }
  RowView<N> operator[](std::int32_t i) const { return RowView<N>(definitions_, element(i)); }
  // The number of lists sharing this one's storage (1 for a lone list).
  int copyCount() const;

  // Appends one row of N handles; false (and a warning) when the storage cannot grow.
  bool append(const Handle* row);
  void setDefinitions(const Handle* definitions);

  // Sorts in place by a column or virtual attribute (ascending unless
  // descending); a key column or a name no table has leaves the order.
  void sortBy(const char* attribute, bool descending = false);

 private:
  struct Storage {
    std::int32_t count;
    std::int32_t capacity;
    Handle* elements;  // (capacity + 1) x N handles
  };
  bool ensure(std::int32_t needed);

  Handle definitions_[N];
  Storage* storage_ = nullptr;
  mutable const HandleList* prev_;
  mutable const HandleList* next_;
};

using RecordList = HandleList<1>;
using RowList = HandleList<2>;
using RowList3 = HandleList<3>;
using RowList4 = HandleList<4>;

int findColumnIndex(const RecordList& list, const char* name);
int findJoinColumnIndex(const RowList& list, const char* name);
int findColumnIndex3(const RowList3& list, const char* name);
int findColumnIndex4(const RowList4& list, const char* name);

class TableRef;
template <int M>
class TableQueryN;
using TableQuery1 = TableQueryN<1>;
using TableQuery2 = TableQueryN<2>;
using TableQuery3 = TableQueryN<3>;

// A selection under construction: a copy of the condition chain and the root
// of the current database.
class Selection {
 public:
  Selection(const Condition& chain, Handle root) : chain_(chain), root_(root) {}
  const Condition& condition() const { return chain_; }
  Handle root() const { return root_; }

  // The records of the table that the chain and the predicate select: the
  // matching image records in key order, then the matching stored records.
  static RecordList select(const TableRef& table, const Predicate& predicate);
  // Two tables.
  static RowList execute(const TableQuery1& query, const Predicate& predicate);
  static RowList execute(const TableQuery1& query);

 private:
  Condition chain_;
  Handle root_;
};

// The first table of a query.
class TableRef {
 public:
  TableRef(const Selection& selection, Handle block, Handle root)
      : selection_(selection), block_(block), root_(root) {}
  const Selection& selection() const { return selection_; }
  Handle block() const { return block_; }
  Handle root() const { return root_; }

  TableQuery1 join(const char* name) const;
  TableQuery1 outerJoin(const char* name) const;
  TableQuery2 join3(const char* name2, const char* name3) const;
  TableQuery2 outerJoin3(const char* name2, const char* name3) const;
  TableQuery3 join3Keyed(const char* name2, const char* name3, const char* name4) const;
  TableQuery3 outerJoin3Keyed(const char* name2, const char* name3, const char* name4) const;

  RecordList selectAll() const;
  RecordList select(const Predicate& predicate) const;

 private:
  Selection selection_;
  Handle block_;
  Handle root_;
};

// A join of the first table with M further tables (each matched on the first
// table's record by its own key columns).
template <int M>
class TableQueryN {
 public:
  TableQueryN(bool outer, const Condition& chain, Handle root, Handle firstBlock, const char* const* names);
  bool outer() const { return outer_; }
  const Condition& condition() const { return chain_; }
  Handle root() const { return root_; }
  Handle firstBlock() const { return firstBlock_; }
  const String& name(int k) const { return names_[k]; }

 private:
  bool outer_;
  Condition chain_;
  Handle root_;
  Handle firstBlock_;
  String names_[M];
};

class Selection3 {
 public:
  static RowList3 execute(const TableQuery2& query, const Predicate& predicate);
};
class Selection4 {
 public:
  static RowList4 execute(const TableQuery3& query, const Predicate& predicate);
};

}  // namespace DB::PELUX
