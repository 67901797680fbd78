#include "db/query.h"

#include <cstring>
#include <new>
#include <utility>

#include "db/dballoc.h"
#include "db/dbsort.h"
#include "db/image.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "platform/print.h"

namespace DB::PELUX {

// ---- conditions ----

Condition::Condition() = default;

Condition::Condition(const char* name, int keyColumn, std::int32_t value)
    : name_(name), keyColumn_(keyColumn), valid_(true), value_(value) {}

Condition::Condition(const Condition& other)
    : name_(other.name_), keyColumn_(other.keyColumn_), valid_(other.valid_), value_(other.value_) {
  if (other.next_) appendCopy(*other.next_);
}

Condition& Condition::operator=(Condition other) {
  swap(other);
  return *this;
}

Condition::~Condition() {
  Condition* node = next_;
  next_ = nullptr;
  while (node) {
    Condition* after = node->next_;
    node->next_ = nullptr;
    destroyObject(node);
    node = after;
  }
}

void Condition::swap(Condition& other) noexcept {
  name_.swap(other.name_);
  std::swap(keyColumn_, other.keyColumn_);
  std::swap(valid_, other.valid_);
  std::swap(value_, other.value_);
  std::swap(next_, other.next_);
}

void Condition::appendCopy(const Condition& chain) {
  Condition** link = &next_;
  while (*link) link = &(*link)->next_;
  for (const Condition* c = &chain; c; c = c->next_) {
    Condition* node = makeObject<Condition>();
    if (!node) {
      PRINT_alert("DB::PELUX: no memory to copy a condition; the chain is cut short\n");
      return;
    }
    node->name_ = c->name_;
    node->keyColumn_ = c->keyColumn_;
    node->valid_ = c->valid_;
    node->value_ = c->value_;
    *link = node;
    link = &node->next_;
  }
}

Condition Condition::andAlso(const Condition& a, const Condition& b) {
  if (!a.valid_) return b;
  Condition chain(a);
  chain.appendCopy(b);
  return chain;
}

int Condition::validLength() const {
  int n = 0;
  for (const Condition* c = this; c && c->valid_; c = c->next_) ++n;
  return n;
}

// ---- predicates ----

void Predicate::destroy() {
  this->~Predicate();
  DB::PELUX::free(this);
}

Predicate* TruePredicate::clone() const { return makeObject<TruePredicate>(*this); }

AndPredicate::AndPredicate(const Predicate& a, const Predicate& b) : a_(a.clone()), b_(b.clone()) {}
AndPredicate::AndPredicate(const AndPredicate& other)
    : Predicate(), a_(other.a_ ? other.a_->clone() : nullptr), b_(other.b_ ? other.b_->clone() : nullptr) {}
AndPredicate::~AndPredicate() {
  if (a_) a_->destroy();
  if (b_) b_->destroy();
}
bool AndPredicate::test(const Handle* definitions, const Handle* records, int count) const {
  return a_ && a_->test(definitions, records, count) && b_ && b_->test(definitions, records, count);
}
Predicate* AndPredicate::clone() const { return makeObject<AndPredicate>(*this); }

OrPredicate::OrPredicate(const Predicate& a, const Predicate& b) : a_(a.clone()), b_(b.clone()) {}
OrPredicate::OrPredicate(const OrPredicate& other)
    : Predicate(), a_(other.a_ ? other.a_->clone() : nullptr), b_(other.b_ ? other.b_->clone() : nullptr) {}
OrPredicate::~OrPredicate() {
  if (a_) a_->destroy();
  if (b_) b_->destroy();
}
bool OrPredicate::test(const Handle* definitions, const Handle* records, int count) const {
  return (a_ && a_->test(definitions, records, count)) || (b_ && b_->test(definitions, records, count));
}
Predicate* OrPredicate::clone() const { return makeObject<OrPredicate>(*this); }

bool ComparisonPredicate::compareText(const String&) const { return false; }

bool ComparisonPredicate::test(const Handle* definitions, const Handle* records, int count) const {
  if (name_.length() > 0 && name_.data()[0] == '_') {
    const RowArrays row{definitions, records, count};
    if (isTextTest()) {
      String text;
      evalVirtualString(name_.c_str(), row, &text);
      return compareText(text);
    }
    return compare(evalVirtualInt(name_.c_str(), row));
  }
  if (definition_ == NO_RECORD || position_ < 0 || position_ >= count || definitions[position_] != definition_) {
    definition_ = NO_RECORD;
    for (int i = 0; i < count; ++i) {
      const TableDef def(definitions[i]);
      const int index = def.findColumn(name_.data(), name_.length());
      if (index < 0) continue;
      position_ = i;
      definition_ = definitions[i];
      column_ = def.columnDescriptor(index);
      break;
    }
    if (definition_ == NO_RECORD) return false;
  }
  const Handle record = records[position_];
  if (record == NO_RECORD) return false;
  if (isTextTest()) return compareText(columnToDbString(record, column_));
  return compare(readColumnValue(record, column_));
}

#define KOVA_DB_CLONE(Class) \
  Predicate* Class::clone() const { return makeObject<Class>(*this); }
KOVA_DB_CLONE(EqualPredicate)
KOVA_DB_CLONE(NotEqualPredicate)
KOVA_DB_CLONE(GreaterPredicate)
KOVA_DB_CLONE(GreaterEqualPredicate)
KOVA_DB_CLONE(LessPredicate)
KOVA_DB_CLONE(LessEqualPredicate)
KOVA_DB_CLONE(StringEqualPredicate)
#undef KOVA_DB_CLONE

PredicateHolder::PredicateHolder(const Predicate& predicate) : predicate_(predicate.clone()) {}
PredicateHolder::PredicateHolder(const PredicateHolder& other)
    : predicate_(other.predicate_ ? other.predicate_->clone() : nullptr) {}
PredicateHolder::~PredicateHolder() {
  if (predicate_) predicate_->destroy();
}

// ---- reading rows ----

namespace {

bool isVirtual(const char* name) { return name && name[0] == '_'; }

// The first table of the row with a column of that name.
bool locateName(const RowArrays& row, const char* name, int* table, ColumnDescriptor* column) {
  if (!name) return false;
  const int length = static_cast<int>(std::strlen(name));
  for (int i = 0; i < row.count; ++i) {
    const TableDef def(row.definitions[i]);
    const int index = def.findColumn(name, length);
    if (index < 0) continue;
    *table = i;
    *column = def.columnDescriptor(index);
    return true;
  }
  return false;
}

const Handle kNoRow[4] = {NO_RECORD, NO_RECORD, NO_RECORD, NO_RECORD};

}  // namespace

std::int32_t rowIntByName(const RowArrays& row, const char* name) {
  int t;
  ColumnDescriptor c;
  if (!locateName(row, name, &t, &c)) return 0;
  return readColumnValue(row.records[t], c);
}

float rowFloatByName(const RowArrays& row, const char* name) {
  int t;
  ColumnDescriptor c;
  if (!locateName(row, name, &t, &c)) return 0.0f;
  return readColumnFloat(row.records[t], c);
}

String rowStringByName(const RowArrays& row, const char* name) {
  int t;
  ColumnDescriptor c;
  if (!locateName(row, name, &t, &c)) return String();
  return columnToDbString(row.records[t], c);
}

bool rowIsNullByName(const RowArrays& row, const char* name) {
  int t;
  ColumnDescriptor c;
  if (!locateName(row, name, &t, &c)) return false;
  return row.records[t] == NO_RECORD;
}

int columnIndexOf(const Handle* definitions, int count, const char* name) {
  if (!name) return 0;
  const int length = static_cast<int>(std::strlen(name));
  int base = 0;
  for (int i = 0; i < count; ++i) {
    const TableDef def(definitions[i]);
    const int index = def.findColumn(name, length);
    if (index >= 0) return base + index;
    if (def.isValid()) base += def.columnCount();
  }
  return 0;
}

template <int N>
bool RowView<N>::locate(int index, int* table, int* column) const {
  if (index < 0) return false;
  for (int t = 0; t < N; ++t) {
    const TableDef def(definitions_[t]);
    const int n = def.isValid() ? def.columnCount() : 0;
    if (index < n) {
      *table = t;
      *column = index;
      return true;
    }
    index -= n;
  }
  return false;
}

template <int N>
std::int32_t RowView<N>::intAt(int index) const {
  int t, c;
  if (!locate(index, &t, &c) || records_[t] == NO_RECORD) return 0;
  return readColumnValue(records_[t], TableDef(definitions_[t]).columnDescriptor(c));
}

template <int N>
float RowView<N>::floatAt(int index) const {
  int t, c;
  if (!locate(index, &t, &c) || records_[t] == NO_RECORD) return 0.0f;
  return readColumnFloat(records_[t], TableDef(definitions_[t]).columnDescriptor(c));
}

template <int N>
String RowView<N>::dbStringAt(int index) const {
  int t, c;
  if (!locate(index, &t, &c) || records_[t] == NO_RECORD) return String();
  return columnToDbString(records_[t], TableDef(definitions_[t]).columnDescriptor(c));
}

template <int N>
System::KovaString RowView<N>::stringAt(int index) const {
  return dbStringAt(index).toKovaString();
}

template <int N>
bool RowView<N>::isNull(int index) const {
  int t, c;
  return !locate(index, &t, &c) || records_[t] == NO_RECORD;
}

template <int N>
std::int32_t RowView<N>::getInt(const char* name) const {
  if (isVirtual(name)) return evalVirtualInt(name, arrays());
  return intAt(columnIndex(name));
}

template <int N>
float RowView<N>::getFloat(const char* name) const {
  if (isVirtual(name)) return 0.0f;
  return floatAt(columnIndex(name));
}

template <int N>
String RowView<N>::getDbString(const char* name) const {
  if (isVirtual(name)) {
    String s;
    evalVirtualString(name, arrays(), &s);
    return s;
  }
  return dbStringAt(columnIndex(name));
}

template <int N>
System::KovaString RowView<N>::getString(const char* name) const {
  if (isVirtual(name)) return evalVirtualString(name, arrays());
  return stringAt(columnIndex(name));
}

template <int N>
bool RowView<N>::isNullByName(const char* name) const {
  if (isVirtual(name)) return false;
  return isNull(columnIndex(name));
}

template class RowView<1>;
template class RowView<2>;
template class RowView<3>;
template class RowView<4>;

// ---- result lists ----

template <int N>
HandleList<N>::HandleList() : prev_(this), next_(this) {
  for (int i = 0; i < N; ++i) definitions_[i] = NO_RECORD;
}

template <int N>
HandleList<N>::HandleList(const Handle* definitions) : HandleList() {
  setDefinitions(definitions);
}

template <int N>
HandleList<N>::HandleList(const HandleList& other) : storage_(other.storage_), prev_(&other), next_(other.next_) {
  for (int i = 0; i < N; ++i) definitions_[i] = other.definitions_[i];
  other.next_->prev_ = this;
  other.next_ = this;
}

template <int N>
HandleList<N>& HandleList<N>::operator=(const HandleList& other) {
  if (this == &other) return *this;
  release();
  for (int i = 0; i < N; ++i) definitions_[i] = other.definitions_[i];
  storage_ = other.storage_;
  prev_ = &other;
  next_ = other.next_;
  other.next_->prev_ = this;
  other.next_ = this;
  return *this;
}

template <int N>
void HandleList<N>::release() {
  if (next_ == this) {
    if (storage_) {
      freeItem(storage_->elements);
      freeItem(storage_);
    }
  } else {
    prev_->next_ = next_;
    next_->prev_ = prev_;
  }
  storage_ = nullptr;
  prev_ = next_ = this;
}

template <int N>
int HandleList<N>::copyCount() const {
  int n = 1;
  for (const HandleList* l = next_; l != this; l = l->next_) ++n;
  return n;
}

template <int N>
std::int32_t HandleList<N>::size() const {
  return storage_ ? storage_->count : 0;
}

template <int N>
const Handle* HandleList<N>::element(std::int32_t i) const {
  if (!storage_ || i < 0 || i >= storage_->count) return kNoRow;
  return storage_->elements + static_cast<std::size_t>(i) * N;
}

template <int N>
Handle HandleList<N>::at(std::int32_t element, int table) const {
  return table >= 0 && table < N ? this->element(element)[table] : NO_RECORD;
}

template <int N>
void HandleList<N>::setDefinitions(const Handle* definitions) {
  for (int i = 0; i < N; ++i) definitions_[i] = definitions ? definitions[i] : NO_RECORD;
}

template <int N>
bool HandleList<N>::ensure(std::int32_t needed) {
  if (!storage_) {
    auto* s = static_cast<Storage*>(allocItem(static_cast<std::int32_t>(sizeof(Storage))));
    if (!s) return false;
    const std::int32_t capacity = needed > INITIAL_CAPACITY ? needed : INITIAL_CAPACITY;
    s->elements = static_cast<Handle*>(allocItem((capacity + 1) * N * 4));
    if (!s->elements) {
      freeItem(s);
      return false;
    }
    s->count = 0;
    s->capacity = capacity;
    for (int i = 0; i < N; ++i) s->elements[i] = NO_RECORD;
    // Every copy in the ring shares the new storage.
    const HandleList* l = this;
    do {
      const_cast<HandleList*>(l)->storage_ = s;
      l = l->next_;
    } while (l != this);
    return true;
  }
  if (needed <= storage_->capacity) return true;
  const std::int64_t twice = 2 * static_cast<std::int64_t>(storage_->capacity);
  const std::int64_t capacity = twice > needed ? twice : needed;
  if ((capacity + 1) * N * 4 > 0x7FFFFFFF) return false;
  auto* elements = static_cast<Handle*>(allocItem(static_cast<std::int32_t>((capacity + 1) * N * 4)));
  if (!elements) return false;
  std::memcpy(elements, storage_->elements, static_cast<std::size_t>(storage_->count + 1) * N * 4);
  freeItem(storage_->elements);
  storage_->elements = elements;
  storage_->capacity = static_cast<std::int32_t>(capacity);
  return true;
}

template <int N>
bool HandleList<N>::append(const Handle* source) {
  Handle row[N];  // the source may lie in the storage that grows
  for (int i = 0; i < N; ++i) row[i] = source[i];
  const std::int32_t count = size();
  if (!ensure(count + 1)) {
    PRINT_alert("DB::PELUX: no memory for a result of %d rows; the rest is dropped\n", count + 1);
    return false;
  }
  Handle* e = storage_->elements + static_cast<std::size_t>(count) * N;
  for (int i = 0; i < N; ++i) {
    e[i] = row[i];
    e[N + i] = NO_RECORD;
  }
  storage_->count = count + 1;
  return true;
}

// ---- sorting ----

namespace {

enum class SortKind { None, Int, Float, Text };

int orderOf(bool less, bool equal, bool descending) {
  if (less) return descending ? 1 : -1;
  if (equal) return 0;
  return descending ? -1 : 1;
}

}  // namespace

template <int N>
void HandleList<N>::sortBy(const char* attribute, bool descending) {
  const std::int32_t n = size();
  if (n < 2 || !attribute) return;
  SortKind kind = SortKind::None;
  int table = 0;
  ColumnDescriptor column;
  const bool virtualName = attribute[0] == '_';
  if (virtualName) {
    const int k = virtualSortKind(attribute);
    kind = k == KIND_PACKED ? SortKind::Int : (k == KIND_TEXT ? SortKind::Text : SortKind::None);
  } else if (locateName(RowArrays{definitions_, kNoRow, N}, attribute, &table, &column)) {
    kind = column.kind == KIND_PACKED ? SortKind::Int
           : column.kind == KIND_TEXT ? SortKind::Text
           : column.kind == KIND_FLOAT ? SortKind::Float
                                       : SortKind::None;
  }
  if (kind == SortKind::None) return;

  // Each element's value once, then the elements' order by those values.
  auto* perm = static_cast<std::int32_t*>(alloc(n * 4));
  void* values = alloc(kind == SortKind::Text ? n * static_cast<std::int32_t>(sizeof(String)) : n * 4);
  if (!perm || !values) {
    DB::PELUX::free(perm);
    DB::PELUX::free(values);
    PRINT_alert("DB::PELUX: no memory to sort %d rows\n", n);
    return;
  }
  auto* ints = static_cast<std::int32_t*>(values);
  auto* floats = static_cast<float*>(values);
  auto* texts = static_cast<String*>(values);
  for (std::int32_t i = 0; i < n; ++i) {
    perm[i] = i;
    const Handle* e = storage_->elements + static_cast<std::size_t>(i) * N;
    const RowArrays row{definitions_, e, N};
    switch (kind) {
      case SortKind::Int:
        ints[i] = virtualName ? evalVirtualInt(attribute, row) : readColumnValue(e[table], column);
        break;
      case SortKind::Float:
        floats[i] = readColumnFloat(e[table], column);
        break;
      case SortKind::Text:
        new (&texts[i]) String();
        if (virtualName)
          evalVirtualString(attribute, row, &texts[i]);
        else
          texts[i] = columnToDbString(e[table], column);
        break;
      case SortKind::None:
        break;
    }
  }
  switch (kind) {
    case SortKind::Int:
      sortRange(perm, n, [&](std::int32_t a, std::int32_t b) {
        return orderOf(ints[a] < ints[b], ints[a] == ints[b], descending);
      });
      break;
    case SortKind::Float:
      sortRange(perm, n, [&](std::int32_t a, std::int32_t b) {
        return orderOf(floats[a] < floats[b], floats[a] == floats[b], descending);
      });
      break;
    case SortKind::Text:
      sortRange(perm, n, [&](std::int32_t a, std::int32_t b) {
        const int c = texts[a].compare(texts[b]);
        return orderOf(c < 0, c == 0, descending);
      });
      for (std::int32_t i = 0; i < n; ++i) texts[i].~String();
      break;
    case SortKind::None:
      break;
  }
  // Rearranges the elements by the permutation, through a copy.
  auto* sorted = static_cast<Handle*>(alloc(n * N * 4));
  if (sorted) {
    for (std::int32_t i = 0; i < n; ++i)
      std::memcpy(sorted + static_cast<std::size_t>(i) * N,
                  storage_->elements + static_cast<std::size_t>(perm[i]) * N, N * 4);
    std::memcpy(storage_->elements, sorted, static_cast<std::size_t>(n) * N * 4);
    DB::PELUX::free(sorted);
  } else {
    PRINT_alert("DB::PELUX: no memory to sort %d rows\n", n);
  }
  DB::PELUX::free(perm);
  DB::PELUX::free(values);
}

template class HandleList<1>;
template class HandleList<2>;
template class HandleList<3>;
template class HandleList<4>;

int findColumnIndex(const RecordList& list, const char* name) { return columnIndexOf(list.definitions(), 1, name); }
int findJoinColumnIndex(const RowList& list, const char* name) { return columnIndexOf(list.definitions(), 2, name); }
int findColumnIndex3(const RowList3& list, const char* name) { return columnIndexOf(list.definitions(), 3, name); }
int findColumnIndex4(const RowList4& list, const char* name) { return columnIndexOf(list.definitions(), 4, name); }

// ---- selections and joins ----

namespace {

void narrowBy(IndexRange* range, const Condition& chain) {
  for (const Condition* c = &chain; c && c->isValid(); c = c->next()) range->find(c->keyColumn(), c->value(), false);
}

// Visits the records of the first table that the chain selects: the image
// records that are not hidden, then the stored records.
template <class Visit>
void visitFirstTable(Handle block, const Condition& chain, const Visit& visit) {
  Database* db = currentDatabase();
  if (!db || block == NO_RECORD) return;
  IndexRange image(block);
  Table* loaded = db->loadedTableFor(image.definition());
  IndexRange stored(loaded ? loaded->baseHandle() : NO_RECORD);
  narrowBy(&image, chain);
  narrowBy(&stored, chain);
  for (std::int32_t i = 0; i < image.size(); ++i) {
    const Handle r = image.recordAt(i, false);
    if (r != NO_RECORD) visit(r);
  }
  for (std::int32_t i = 0; i < stored.size(); ++i) visit(stored.recordAt(i, false));
}

template <int M>
HandleList<M + 1> runJoin(const TableQueryN<M>& query, const Predicate& predicate) {
  constexpr int N = M + 1;
  HandleList<N> list;
  Database* db = currentDatabase();
  if (!db || query.firstBlock() == NO_RECORD) return list;
  Handle definitions[N];
  definitions[0] = readWord(query.firstBlock() + 4);
  const TableDef first(definitions[0]);
  // Each further table: its blocks, and for each of its key columns the
  // first table's column of the same name.
  constexpr int kMaxKeys = 16;
  struct Further {
    Handle block;
    Handle stored;
    int keys;
    ColumnDescriptor columns[kMaxKeys];
  } further[M];
  for (int k = 0; k < M; ++k) {
    Further& f = further[k];
    f.block = Directory::find(query.name(k).data(), query.name(k).length());
    definitions[k + 1] = f.block == NO_RECORD ? NO_RECORD : readWord(f.block + 4);
    Table* loaded = db->loadedTableFor(definitions[k + 1]);
    f.stored = loaded ? loaded->baseHandle() : NO_RECORD;
    const TableDef def(definitions[k + 1]);
    f.keys = def.isValid() ? def.intCount() : 0;
    if (f.keys > kMaxKeys) f.keys = kMaxKeys;
    for (int j = 0; j < f.keys; ++j) {
      const String name = def.columnName(j);
      const int index = first.findColumn(name.data(), name.length());
      f.columns[j] = index < 0 ? ColumnDescriptor::none() : first.columnDescriptor(index);
    }
  }
  list.setDefinitions(definitions);
  const bool always = predicate.triviallyTrue();
  visitFirstTable(query.firstBlock(), query.condition(), [&](Handle r1) {
    Handle row[N];
    row[0] = r1;
    for (int k = 0; k < M; ++k) {
      const Further& f = further[k];
      Handle partner = NO_RECORD;
      if (f.block != NO_RECORD) {
        IndexRange image(f.block), stored(f.stored);
        for (int j = 0; j < f.keys && partner == NO_RECORD; ++j) {
          if (!f.columns[j].exists()) break;
          const std::int32_t v = readColumnValue(r1, f.columns[j]);
          stored.find(j, v, false);
          if (stored.size() == 1) {
            partner = stored.recordAt(0, false);
            break;
          }
          image.find(j, v, false);
          if (image.size() == 1) partner = image.recordAt(0, false);
        }
      }
      if (partner == NO_RECORD && !query.outer()) return;
      row[k + 1] = partner;
    }
    if (!always && !predicate.test(definitions, row, N)) return;
    list.append(row);
  });
  return list;
}

}  // namespace

RecordList Selection::select(const TableRef& table, const Predicate& predicate) {
  RecordList list;
  if (!currentDatabase() || table.block() == NO_RECORD) return list;
  Handle definition = readWord(table.block() + 4);
  list.setDefinitions(&definition);
  const bool always = predicate.triviallyTrue();
  visitFirstTable(table.block(), table.selection().condition(), [&](Handle r) {
    if (always || predicate.test(&definition, &r, 1)) list.append(&r);
  });
  return list;
}

RowList Selection::execute(const TableQuery1& query, const Predicate& predicate) { return runJoin(query, predicate); }
RowList Selection::execute(const TableQuery1& query) { return runJoin(query, TruePredicate()); }
RowList3 Selection3::execute(const TableQuery2& query, const Predicate& predicate) {
  return runJoin(query, predicate);
}
RowList4 Selection4::execute(const TableQuery3& query, const Predicate& predicate) {
  return runJoin(query, predicate);
}

template <int M>
TableQueryN<M>::TableQueryN(bool outer, const Condition& chain, Handle root, Handle firstBlock,
                            const char* const* names)
    : outer_(outer), chain_(chain), root_(root), firstBlock_(firstBlock) {
  for (int k = 0; k < M; ++k) names_[k].assign(names[k]);
}

template class TableQueryN<1>;
template class TableQueryN<2>;
template class TableQueryN<3>;

TableQuery1 TableRef::join(const char* name) const {
  const char* names[1] = {name};
  return TableQuery1(false, selection_.condition(), root_, block_, names);
}
TableQuery1 TableRef::outerJoin(const char* name) const {
  const char* names[1] = {name};
  return TableQuery1(true, selection_.condition(), root_, block_, names);
}
TableQuery2 TableRef::join3(const char* name2, const char* name3) const {
  const char* names[2] = {name2, name3};
  return TableQuery2(false, selection_.condition(), root_, block_, names);
}
TableQuery2 TableRef::outerJoin3(const char* name2, const char* name3) const {
  const char* names[2] = {name2, name3};
  return TableQuery2(true, selection_.condition(), root_, block_, names);
}
TableQuery3 TableRef::join3Keyed(const char* name2, const char* name3, const char* name4) const {
  const char* names[3] = {name2, name3, name4};
  return TableQuery3(false, selection_.condition(), root_, block_, names);
}
TableQuery3 TableRef::outerJoin3Keyed(const char* name2, const char* name3, const char* name4) const {
  const char* names[3] = {name2, name3, name4};
  return TableQuery3(true, selection_.condition(), root_, block_, names);
}

RecordList TableRef::selectAll() const { return Selection::select(*this, TruePredicate()); }
RecordList TableRef::select(const Predicate& predicate) const { return Selection::select(*this, predicate); }

Selection Database::where(const Condition& chain) { return Selection(chain, root()); }
Selection Database::whereTrue() { return Selection(Condition(), root()); }

TableRef Database::findTable(const Selection& selection, const char* name) {
  makeCurrent(this);
  return TableRef(selection, Directory::find(name), root());
}

}  // namespace DB::PELUX
