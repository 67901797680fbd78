/*
 * Layers changes over a table of the database image: new and changed records go into a record
 * buffer in key order, their texts into a string buffer, and a bit per image record hides those
 * deleted or replaced. A cursor or eraser runs one pass through updateWhere or deleteWhere, which
 * collect their matches before changing anything. Handles and allocations depend on the current
 * database, so the table's own is selected before its data is touched. The whole layer can be
 * dumped to one block of bytes and restored from it after checks.
 */
#include "db/loaded.h"

#include <cstring>
#include <new>

#include "db/dballoc.h"
#include "db/image.h"
#include "platform/print.h"
#include "platform/wstr.h"

namespace DB::PELUX {

namespace {

// Rounds up to a multiple of four: 5 becomes 8 and 8 stays 8. It works in 64 bits so that sums can
// be compared with a limit before they are narrowed.
constexpr std::int64_t pad4(std::int64_t n) { return (n + 3) & ~std::int64_t{3}; }

std::uint32_t wordAt(const std::uint8_t* p) { return BYTES_readLE(p, 4); }
void putWord(std::uint8_t* p, std::uint32_t v) { BYTES_writeLE(p, v, 4); }

// A list of 32-bit values from the current database's allocator.
class ValueList {
 public:
  ValueList() = default;
  ~ValueList() { DB::PELUX::free(values_); }
  // A copy would free the same block a second time in its destructor.
  ValueList(const ValueList&) = delete;
  ValueList& operator=(const ValueList&) = delete;
  bool reserve(std::int64_t n) {
    if (n <= capacity_) return true;
    // Up to this limit n * 4 is at most 0x7FFFFFFC, which still fits the signed 32-bit size passed
    // to alloc.
    if (n > 0x1FFFFFFF) return false;
    auto* v = static_cast<std::uint32_t*>(DB::PELUX::alloc(static_cast<std::int32_t>(n * 4)));
    if (!v) return false;
    // The old values are copied before their block is freed, and a failed allocation returns
    // earlier, so the list is intact after a refusal.
    if (count_) std::memcpy(v, values_, static_cast<std::size_t>(count_) * 4);
    DB::PELUX::free(values_);
    values_ = v;
    capacity_ = static_cast<std::int32_t>(n);
    return true;
  }
  bool push(std::uint32_t value) {
    // Room grows 16, 32, 64 and so on, unless reserve was called first with the final size. On
    // false the value was not added.
    if (count_ == capacity_ && !reserve(capacity_ ? 2 * static_cast<std::int64_t>(capacity_) : 16)) return false;
    values_[count_++] = value;
    return true;
  }
  std::int32_t size() const { return count_; }
  std::uint32_t operator[](std::int32_t i) const { return values_[i]; }
  std::uint32_t* data() { return values_; }

 private:
  std::uint32_t* values_ = nullptr;
  std::int32_t count_ = 0;
  std::int32_t capacity_ = 0;
};

// Sorts descending and drops repeats.
std::int32_t sortDescendingUnique(std::uint32_t* v, std::int32_t n) {
  // An insertion sort, comparing unsigned: 3, 7, 3 becomes 7, 3, 3. The loops do nothing for an
  // empty list, whose data pointer is null.
  for (std::int32_t i = 1; i < n; ++i) {
    const std::uint32_t x = v[i];
    std::int32_t j = i;
    while (j > 0 && v[j - 1] < x) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = x;
  }
  // Equal values are neighbours now, so comparing with the last one kept is enough: 7, 3, 3
  // becomes 7, 3 and the result is 2.
  std::int32_t m = 0;
  for (std::int32_t i = 0; i < n; ++i)
    if (m == 0 || v[m - 1] != v[i]) v[m++] = v[i];
  return m;
}

// Narrows a range by the nodes of a chain in force.
void narrow(IndexRange* range, const Condition& chain) {
  // The walk ends at the first condition that is not valid, so an empty chain leaves the range as
  // wide as it was.
  for (const Condition* c = &chain; c && c->isValid(); c = c->next()) range->find(c->keyColumn(), c->value(), false);
}

}  // namespace

// ---- update operations ----

void AttributeOp::resolve(Handle definition) {
  // The column lookup is kept for as long as the definition stays the same, so a pass over many
  // records searches for the name once. NO_RECORD is never taken as a match for the kept lookup.
  if (definition == definition_ && definition_ != NO_RECORD) return;
  definition_ = definition;
  const int index = TableDef(definition).findColumn(column_.data(), column_.length());
  descriptor_ = index < 0 ? ColumnDescriptor::none() : TableDef(definition).columnDescriptor(index);
}

// Joins op, with whatever already follows it, to the end of the list and returns the head to use
// from now on. A null op changes nothing, and a null head makes op the list.
AttributeOp* Update::append(AttributeOp* head, AttributeOp* op) {
  if (!op) return head;
  if (!head) return op;
  AttributeOp* last = head;
  while (last->next_) last = last->next_;
  last->next_ = op;
  return head;
}

// Stores the value that compute left in newValue_, so compute must have run for this record first.
void IntUpdate::write(std::uint8_t* record, std::int32_t length, std::uint8_t*, Handle) {
  if (applies()) writeColumnValue(record, length, descriptor_, newValue_);
}

void SetInt::compute(Handle definition, Handle) {
  resolve(definition);
  newValue_ = operand_;
}

void SubtractInt::compute(Handle definition, Handle record) {
  resolve(definition);
  // The subtraction is done unsigned because signed overflow is undefined; it wraps instead, so
  // -2147483648 minus 1 gives 2147483647. AddInt does the same.
  newValue_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(readColumnValue(record, descriptor_)) -
                                        static_cast<std::uint32_t>(operand_));
}

// The old value comes from the record's handle, not from the working copy that write changes. Two
// additions of 5 and 3 to the same column holding 10 therefore leave 13, not 18, as both start
// from 10.
void AddInt::compute(Handle definition, Handle record) {
  resolve(definition);
  newValue_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(readColumnValue(record, descriptor_)) +
                                        static_cast<std::uint32_t>(operand_));
}

void SetFloat::compute(Handle definition, Handle) { resolve(definition); }

void SetFloat::write(std::uint8_t* record, std::int32_t length, std::uint8_t*, Handle) {
  // The four bytes must lie wholly inside the record: with a length of 20 the last offset accepted
  // is 16.
  if (descriptor_.kind != KIND_FLOAT || descriptor_.byteOffset < 0 || descriptor_.byteOffset > length - 4) return;
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value_, sizeof bits);
  putWord(record + descriptor_.byteOffset, bits);
}

// A text needs a length word and its bytes, so even an empty text asks for 4. Zero thus tells
// updateRecord that no string room is needed.
std::int32_t StringUpdate::extraStringBytes() const { return applies() ? newText_.length() + 4 : 0; }

void StringUpdate::write(std::uint8_t* record, std::int32_t length, std::uint8_t* stringDestination,
                         Handle stringHandle) {
  if (!applies() || !stringDestination || descriptor_.byteOffset > length - 4) return;
  // The record holds just the handle; the length word and the characters, without a terminator, go
  // to the string buffer at the place that handle names.
  putWord(record + descriptor_.byteOffset, stringHandle);
  putWord(stringDestination, static_cast<std::uint32_t>(newText_.length()));
  if (newText_.length())
    std::memcpy(stringDestination + 4, newText_.data(), static_cast<std::size_t>(newText_.length()));
}

void SetString::compute(Handle definition, Handle) {
  resolve(definition);
  newText_ = value_;
}

// ---- loaded tables ----

Table* Table::create(const char* name, Database* database, std::int32_t extraRecords, std::int32_t extraBytes) {
  if (!database || !name) return nullptr;
  makeCurrent(database);
  const Handle block = Directory::find(name);
  if (block == NO_RECORD) {
    PRINT_alert("DB::PELUX: no table \"%s\" to load\n", name);
    return nullptr;
  }
  // The table's number is its place among the loaded tables and fixes the base of its handles, so
  // it is taken before the table is registered.
  const int number = database->loadedTableCount();
  if (number >= MAX_LOADED_TABLES) {
    PRINT_alert("DB::PELUX: table \"%s\": no room for another loaded table\n", name);
    return nullptr;
  }
  if (extraRecords < 0) extraRecords = 0;
  if (extraBytes < 0) extraBytes = 0;
  const Handle definition = readWord(block + 4);
  const TableDef def(definition);
  const std::int32_t recordSize = def.recordSize();
  const std::int32_t imageCount = readInt(block);
  const String tableName = def.name();
  // The record buffer starts with the stored count and the definition handle, 8 bytes in all, and
  // the string buffer with the table's name. With records of 20 bytes and 10 extra records the
  // room is 208 bytes.
  const std::int64_t recordRoom = 8 + static_cast<std::int64_t>(recordSize) * extraRecords;
  const std::int64_t stringRoom = 4 + pad4(tableName.length()) + extraBytes;
  // Offsets into both buffers are packed into handles, so neither buffer may be larger than the
  // offset bits can express.
  if (recordRoom > HANDLE_OFFSET_MASK || stringRoom > HANDLE_OFFSET_MASK) {
    PRINT_alert("DB::PELUX: table \"%s\": the room asked for passes the handles' reach\n", name);
    return nullptr;
  }
  void* block0 = DB::PELUX::alloc(static_cast<std::int32_t>(sizeof(Table)));
  if (!block0) return nullptr;
  auto* t = new (block0) Table();
  t->database_ = database;
  t->number_ = number;
  t->base_ = tableBaseHandle(number);
  t->imageBlock_ = block;
  t->recordSize_ = recordSize;
  t->extraRecords_ = extraRecords;
  t->extraBytes_ = extraBytes;
  t->imageCount_ = imageCount;
  // One bit per image record, rounded up to whole bytes: 17 records take 3 bytes.
  t->removedLength_ = (imageCount + 7) / 8;
  // The room is reserved up front; hasRoom and updateRecord later measure against this capacity
  // and refuse a change that does not fit.
  bool ok = t->name_.assign(tableName.data(), tableName.length()) && t->records_.resize(8) && t->records_.reserve(static_cast<int>(recordRoom));
  if (ok) {
    putWord(t->records_.bytes() + 4, definition);
    std::uint8_t length[4];
    putWord(length, static_cast<std::uint32_t>(tableName.length()));
    ok = t->strings_.append(length, 4) && t->strings_.append(tableName.data(), tableName.length()) &&
         t->strings_.resize(static_cast<int>(pad4(t->strings_.length()))) &&
         t->strings_.reserve(t->strings_.length() + extraBytes);
  }
  if (ok && t->removedLength_) {
    t->removed_ = static_cast<std::uint8_t*>(DB::PELUX::alloc(t->removedLength_));
    ok = t->removed_ != nullptr;
    if (ok) std::memset(t->removed_, 0, static_cast<std::size_t>(t->removedLength_));
  }
  // The table is registered only after everything succeeded, so a failure here can destroy and
  // free it without leaving a pointer in the database.
  if (!ok) {
    PRINT_alert("DB::PELUX: table \"%s\": no memory for its room\n", name);
    t->~Table();
    DB::PELUX::free(t);
    return nullptr;
  }
  database->addLoadedTable(t);
  return t;
}

Table::~Table() {
  if (removed_) DB::PELUX::free(removed_);
}

void Table::destroy(Table* table) {
  if (!table) return;
  // Freeing goes through the current database, so the table's own is made current for the
  // destructor and the free, and the caller's is put back afterwards.
  Database* previous = currentDatabase();
  makeCurrent(table->database_);
  table->~Table();
  DB::PELUX::free(table);
  makeCurrent(previous);
}

void Table::select() const { makeCurrent(database_); }

Handle Table::definition() const { return wordAt(records_.bytes() + 4); }

String Table::name() const {
  select();
  return TableDef(definition()).name();
}

std::int32_t Table::storedCount() const { return static_cast<std::int32_t>(wordAt(records_.bytes())); }

bool Table::isRemoved(std::int32_t imagePosition) const {
  if (imagePosition < 0 || imagePosition >= imageCount_ || !removed_) return false;
  // Position 10 is bit 2 of byte 1. A position outside the image counts as not removed.
  return (removed_[imagePosition / 8] >> (imagePosition % 8)) & 1;
}

void Table::setRemoved(std::int32_t imagePosition, bool removed) {
  if (imagePosition < 0 || imagePosition >= imageCount_ || !removed_) return;
  const auto bit = static_cast<std::uint8_t>(1u << (imagePosition % 8));
  if (removed)
    removed_[imagePosition / 8] = static_cast<std::uint8_t>(removed_[imagePosition / 8] | bit);
  else
    removed_[imagePosition / 8] = static_cast<std::uint8_t>(removed_[imagePosition / 8] & ~bit);
}

Handle Table::storedRecord(std::int32_t k) const {
  if (k < 0 || k >= storedCount()) return NO_RECORD;
  // Records follow the 8-byte header without gaps: with records of 20 bytes, record 3 lies at
  // offset 68. The handle is good only until an insertion or deletion shifts the records.
  return base_ + 8 + static_cast<Handle>(k) * static_cast<Handle>(recordSize_);
}

bool Table::hasRoom(std::int32_t k) const {
  // Counts unused capacity, in 64 bits so that the product cannot overflow.
  return static_cast<std::int64_t>(records_.capacity()) - records_.length() >=
         static_cast<std::int64_t>(recordSize_) * k;
}

void Table::warnRefused(const char* what) const {
  const String n = name();
  PRINT_alert("DB::PELUX: table \"%s\": %s refused: the reserved room (%d records, %d text bytes) is used up\n",
              n.c_str(), what, extraRecords_, extraBytes_);
}

TableSelection Table::cursorAll() { return TableSelection(name(), this, database_, Condition()); }

TableSelection Table::cursorWhere(const Condition& chain) { return TableSelection(name(), this, database_, chain); }

TableSelection Table::cursorWhereFiltered(const Condition& chain) {
  // The result is ignored on purpose of the call: when the key already exists, the cursor simply
  // covers the record that holds it.
  insertRecord(chain);
  return cursorWhere(chain);
}

bool Table::findStored(const std::uint8_t* key, std::int32_t* position) const {
  // Narrows by one key column after another until the range is empty or the key is used up. The
  // key is laid out like the start of a record, its integer columns first at 4 bytes each. When
  // nothing matches, position is where updateRecord will insert the record, so it matters on false
  // as well.
  select();
  const int nInt = TableDef(definition()).intCount();
  IndexRange range(base_);
  for (int c = 0; c < nInt && range.size() > 0; ++c)
    range.find(c, static_cast<std::int32_t>(wordAt(key + 4 * c)), true);
  *position = range.first < 0 ? 0 : range.first;
  return range.size() > 0;
}

bool Table::findImage(const std::uint8_t* key, bool includeRemoved, std::int32_t* position) const {
  select();
  const int nInt = TableDef(definition()).intCount();
  IndexRange range(imageBlock_);
  for (int c = 0; c < nInt && range.size() > 0; ++c)
    range.find(c, static_cast<std::int32_t>(wordAt(key + 4 * c)), includeRemoved);
  *position = range.first;
  // A range can still cover a record whose removed bit is set, so the record itself is asked for
  // too. On false the position must not be used.
  return range.size() > 0 && range.recordAt(0, includeRemoved) != NO_RECORD;
}

// Adds a record that has only its key columns set from the chain, at its place in key order.
// Nothing is changed when the room is used up, the key is incomplete or the key is already
// visible.
bool Table::insertRecord(const Condition& chain) {
  select();
  const Handle def = definition();
  const int nInt = TableDef(def).intCount();
  if (!hasRoom(1)) {
    warnRefused("a new record");
    return false;
  }
  // Without a value for every key column the record's place in the order would be undefined.
  if (chain.validLength() < nInt) {
    PRINT_alert("DB::PELUX: a new record needs a value for each of the %d key columns\n", nInt);
    return false;
  }
  IndexRange stored(base_), image(imageBlock_);
  const Condition* c = &chain;
  for (int i = 0; i < nInt; ++i, c = c->next()) {
    stored.find(c->keyColumn(), c->value(), false);
    image.find(c->keyColumn(), c->value(), false);
  }
  // An image record hidden by its removed bit does not count as a repeat, so a deleted key can be
  // added again as a stored record.
  if (stored.size() > 0 || (image.size() > 0 && image.recordAt(0, false) != NO_RECORD)) {
    PRINT_alert("DB::PELUX: a new record would repeat a key the table holds\n");
    return false;
  }
  // The search above left the stored range at the place where the key belongs; a table without
  // stored records starts at 0.
  const std::int32_t position = storedCount() == 0 || stored.first < 0 ? 0 : stored.first;
  const std::int32_t offset = 8 + position * recordSize_;
  if (!records_.insert(offset, nullptr, recordSize_)) return false;
  putWord(records_.bytes(), static_cast<std::uint32_t>(storedCount() + 1));
  c = &chain;
  for (int i = 0; i < nInt; ++i, c = c->next()) {
    SetInt op(c->name().c_str(), c->value());
    op.compute(def, base_ + static_cast<Handle>(offset));
    // The bytes pointer is fetched here, after the insertion, since inserting may change where the
    // buffer's contents lie.
    op.write(records_.bytes() + offset, recordSize_, nullptr, 0);
  }
  return true;
}

// Looks through the text columns of the stored records, and of the extra record if there is one,
// because several records may share one text. The text columns come after the integer and float
// columns.
bool Table::textReferenced(Handle text, const std::uint8_t* extra) const {
  const TableDef def(definition());
  const int first = def.intCount() + def.floatCount();
  const int nText = def.textCount();
  const std::int32_t count = storedCount();
  for (std::int32_t k = 0; k < count; ++k) {
    const std::uint8_t* r = records_.bytes() + 8 + static_cast<std::int64_t>(k) * recordSize_;
    for (int t = 0; t < nText; ++t)
      if (wordAt(r + 4 * (first + t)) == text) return true;
  }
  if (extra)
    for (int t = 0; t < nText; ++t)
      if (wordAt(extra + 4 * (first + t)) == text) return true;
  return false;
}

// Cuts one text out of the string buffer and lowers the handles of the texts behind it. The caller
// must have made sure that nothing refers to the text any more.
void Table::removeStoredText(std::uint32_t offset, std::uint8_t* extra) {
  const auto length = static_cast<std::uint32_t>(strings_.length());
  // This check and the next make sure that the length word and the text lie inside the buffer;
  // otherwise nothing is cut.
  if (offset > length || length - offset < 4) return;
  const std::uint32_t n = wordAt(strings_.bytes() + offset);
  if (n > length - offset - 4) return;
  // The padding goes with the text, so the rest stays aligned to 4. A text of 5 bytes at offset 12
  // ends at 21, padded to 24, so 12 bytes are cut and a handle to offset 24 becomes one to offset
  // 12.
  std::int64_t cut = pad4(static_cast<std::int64_t>(offset) + 4 + n) - offset;
  if (cut > length - offset) cut = length - offset;
  strings_.erase(static_cast<int>(offset), static_cast<int>(cut));
  const Handle removed = base_ | offset | HANDLE_STRING_BIT;
  const TableDef def(definition());
  const int first = def.intCount() + def.floatCount();
  const int nText = def.textCount();
  auto lower = [&](std::uint8_t* r) {
    for (int t = 0; t < nText; ++t) {
      std::uint8_t* p = r + 4 * (first + t);
      const Handle h = wordAt(p);
      // Only handles into this table's own string buffer move; handles to texts of the image keep
      // their value.
      if (isOwnText(h) && static_cast<std::int32_t>(h) > static_cast<std::int32_t>(removed))
        putWord(p, h - static_cast<Handle>(cut));
    }
  };
  const std::int32_t count = storedCount();
  for (std::int32_t k = 0; k < count; ++k) lower(records_.bytes() + 8 + static_cast<std::int64_t>(k) * recordSize_);
  if (extra) lower(extra);
}

// Removes stored record k and those of its texts that no one else uses. The extra record is one
// that is not in the buffer at the moment, such as updateRecord's working copy: its texts are kept
// and its handles are adjusted along with the stored ones.
void Table::deleteStored(std::int32_t k, std::uint8_t* extra) {
  const std::int32_t count = storedCount();
  if (k < 0 || k >= count) return;
  const TableDef def(definition());
  const int first = def.intCount() + def.floatCount();
  const int nText = def.textCount();
  // The handles are gathered before the record is erased, and tested for use after it, so that the
  // record's own references do not keep its texts alive.
  ValueList texts;
  const std::uint8_t* r = records_.bytes() + 8 + static_cast<std::int64_t>(k) * recordSize_;
  for (int t = 0; t < nText; ++t) {
    const Handle h = wordAt(r + 4 * (first + t));
    if (isOwnText(h)) texts.push(h);
  }
  records_.erase(8 + k * recordSize_, recordSize_);
  putWord(records_.bytes(), static_cast<std::uint32_t>(count - 1));
  // Highest first, so each removal leaves the offsets still to come unchanged.
  const std::int32_t n = sortDescendingUnique(texts.data(), texts.size());
  for (std::int32_t i = 0; i < n; ++i)
    if (!textReferenced(texts[i], extra)) removeStoredText(texts[i] & HANDLE_OFFSET_MASK, extra);
}

void Table::deleteStoredRecord(std::int32_t k) {
  select();
  deleteStored(k, nullptr);
}

// Applies the list of operations to a copy of the record and then files the copy in the stored
// records. The source may be an image record, which is hidden and replaced by its copy, or a
// stored one, which is overwritten or moved to its new place when its key changed.
bool Table::updateRecord(Handle record, AttributeOp* updates) {
  select();
  if (record == NO_RECORD) return false;
  const Handle def = definition();
  const int nInt = TableDef(def).intCount();
  const std::int32_t R = recordSize_;
  String& scratch = database_->scratch();
  // The working copy at 0, the record's original key after it.
  if (scratch.length() < 2 * R && !scratch.resize(2 * R)) {
    warnRefused("an update (no scratch memory)");
    return false;
  }
  std::uint8_t* copy = scratch.bytes();
  // The handle is used only up to the end of the operations loop. The deletion and insertion
  // further down may shift the record it names, so the work continues on the copy.
  readBytes(record, copy, static_cast<std::uint32_t>(R));
  select();
  // The original key is kept behind the copy because an operation may change key columns, and the
  // old record must still be found to be retired.
  std::memcpy(copy + R, copy, static_cast<std::size_t>(4 * nInt));
  for (AttributeOp* op = updates; op; op = op->next()) {
    op->compute(def, record);
    // Computing may leave another database current, so the table's own is selected again before
    // its buffers are used.
    select();
    const std::int64_t d = op->extraStringBytes();
    if (d == 0) {
      op->write(copy, R, nullptr, 0);
      continue;
    }
    const std::int64_t n = strings_.length();
    // The end is padded so that the next text starts aligned: a text of 5 bytes added at 12 needs
    // 9 bytes and ends at 21, so the buffer grows to 24.
    const std::int64_t grown = pad4(n + d);
    if (grown - n > strings_.capacity() - n) {
      warnRefused("a text update");
      return false;
    }
    strings_.resize(static_cast<int>(grown));
    // The pointer is taken after the resize, and the handle names the same spot: the old end of
    // the buffer.
    op->write(copy, R, strings_.bytes() + n, base_ | static_cast<Handle>(n) | HANDLE_STRING_BIT);
  }
  std::int32_t newPosition = 0;
  // A record already stored under the copy's key is overwritten in place, which takes no record
  // room and leaves the order alone.
  if (findStored(copy, &newPosition)) {
    std::memcpy(records_.bytes() + 8 + static_cast<std::int64_t>(newPosition) * R, copy, static_cast<std::size_t>(R));
    return true;
  }
  if (!hasRoom(1)) {
    warnRefused("an update");
    return false;
  }
  std::int32_t oldPosition = 0;
  if (findStored(copy + R, &oldPosition)) {
    // The copy is passed along so that texts it still shares with the old record survive, and its
    // handles follow when others are cut out.
    deleteStored(oldPosition, copy);
    // Deleting an earlier record shifts the insertion place down by one: with the old record at 2
    // and the new place at 5, the copy goes in at 4.
    if (oldPosition < newPosition) --newPosition;
  } else if (findImage(copy + R, false, &oldPosition)) {
    // The image record stays as it is and only its bit is set, so that its key is not seen twice
    // beside the stored copy.
    setRemoved(oldPosition, true);
  }
  records_.insert(8 + newPosition * R, copy, R);
  putWord(records_.bytes(), static_cast<std::uint32_t>(storedCount() + 1));
  return true;
}

// Updates the records that match the predicate within the chain and returns how many succeeded;
// refused receives how many did not. A refusal does not stop the pass, so the result can be a
// partial update.
std::int32_t Table::updateWhere(const Predicate& predicate, AttributeOp* updates, const Condition& chain,
                                std::int32_t* refused) {
  select();
  if (refused) *refused = 0;
  const Handle def = definition();
  const int nInt = TableDef(def).intCount();
  IndexRange image(imageBlock_), stored(base_);
  narrow(&image, chain);
  narrow(&stored, chain);
  // The records that match at the start: image positions, and the keys of stored records.
  ValueList images, keys;
  // Matches are collected first because an updated image record becomes a stored one; a pass that
  // changed records while walking would meet it a second time.
  bool ok = images.reserve(image.size() > 0 ? image.size() : 1) &&
            keys.reserve(stored.size() > 0 ? static_cast<std::int64_t>(stored.size()) * (nInt ? nInt : 1) : 1);
  if (!ok) {
    PRINT_alert("DB::PELUX: no memory for an update pass\n");
    if (refused) *refused = 1;
    return 0;
  }
  const bool always = predicate.triviallyTrue();
  for (std::int32_t i = 0; i < image.size(); ++i) {
    // Hidden image records come back as NO_RECORD and are passed over; their replacements are met
    // among the stored records.
    Handle r = image.recordAt(i, false);
    if (r == NO_RECORD) continue;
    if (always || predicate.test(&def, &r, 1)) images.push(static_cast<std::uint32_t>(image.first + i));
    select();
  }
  std::int32_t storedMatches = 0;
  for (std::int32_t i = 0; i < stored.size(); ++i) {
    Handle r = stored.recordAt(i, false);
    if (!(always || predicate.test(&def, &r, 1))) continue;
    select();
    const std::uint8_t* bytes = records_.bytes() + (r & HANDLE_OFFSET_MASK);
    // Keys are laid out one after another, nInt words per record, so key m starts at m * nInt.
    for (int c = 0; c < nInt; ++c) keys.push(wordAt(bytes + 4 * c));
    ++storedMatches;
  }
  std::int32_t changed = 0, failed = 0;
  for (std::int32_t i = 0; i < images.size(); ++i) {
    // Image positions can be kept as numbers because an update only sets bits there and never
    // moves an image record.
    const Handle r = imageBlock_ + 8 + images[i] * static_cast<Handle>(recordSize_);
    if (updateRecord(r, updates))
      ++changed;
    else
      ++failed;
  }
  String key;
  if (!key.resize(4 * nInt)) storedMatches = 0;
  for (std::int32_t m = 0; m < storedMatches; ++m) {
    // Stored records move while the pass runs: each is found again by its key.
    for (int c = 0; c < nInt; ++c) putWord(key.bytes() + 4 * c, keys[m * nInt + c]);
    std::int32_t position = 0;
    // An earlier update in this pass may have changed which keys are stored; a key that is gone
    // counts neither as changed nor as refused.
    if (!findStored(key.bytes(), &position)) continue;
    if (updateRecord(storedRecord(position), updates))
      ++changed;
    else
      ++failed;
  }
  select();
  if (refused) *refused = failed;
  return changed;
}

// Deletes the matches among the visible image records and the stored ones, and returns how many
// matched. Mode 1 hides the image records involved; any other mode clears their bits, so that a
// stored record's deletion brings back the image record with the same key.
std::int32_t Table::deleteWhere(const Predicate& predicate, int mode, const Condition& chain) {
  select();
  const Handle def = definition();
  const int nInt = TableDef(def).intCount();
  IndexRange image(imageBlock_), stored(base_);
  narrow(&image, chain);
  narrow(&stored, chain);
  // The change set: stored records to delete, image records to hide or bring back.
  ValueList deletions, images;
  const bool always = predicate.triviallyTrue();
  std::int32_t affected = 0;
  String& scratch = database_->scratch();
  if (scratch.length() < 4 * nInt && !scratch.resize(4 * nInt)) return 0;
  bool ok = true;
  for (std::int32_t i = 0; i < image.size() && ok; ++i) {
    Handle r = image.recordAt(i, false);
    if (r == NO_RECORD) continue;
    if (!(always || predicate.test(&def, &r, 1))) continue;
    select();
    ++affected;
    readBytes(r, scratch.bytes(), static_cast<std::uint32_t>(4 * nInt));
    std::int32_t position;
    // If a stored record has the same key as this image record, it is deleted with it.
    if (findStored(scratch.bytes(), &position)) ok = deletions.push(static_cast<std::uint32_t>(position));
    ok = ok && images.push(static_cast<std::uint32_t>(image.first + i));
  }
  for (std::int32_t i = 0; i < stored.size() && ok; ++i) {
    Handle r = stored.recordAt(i, false);
    // Stored matches are looked up in the image with removed ones included, since the image record
    // they replaced is normally hidden.
    if (!(always || predicate.test(&def, &r, 1))) continue;
    select();
    ++affected;
    ok = deletions.push(static_cast<std::uint32_t>(stored.first + i));
    readBytes(r, scratch.bytes(), static_cast<std::uint32_t>(4 * nInt));
    std::int32_t position;
    if (ok && findImage(scratch.bytes(), true, &position)) ok = images.push(static_cast<std::uint32_t>(position));
  }
  select();
  // Up to here only lists were filled, so running out of memory leaves the table unchanged.
  if (!ok) {
    PRINT_alert("DB::PELUX: no memory for a deletion pass; nothing was deleted\n");
    return 0;
  }
  // Highest position first, each once, so no deletion moves another onto a different record.
  const std::int32_t n = sortDescendingUnique(deletions.data(), deletions.size());
  for (std::int32_t i = 0; i < n; ++i) deleteStored(static_cast<std::int32_t>(deletions[i]), nullptr);
  // Repeats in this list do no harm, as setting or clearing the same bit twice gives the same
  // result.
  for (std::int32_t i = 0; i < images.size(); ++i) setRemoved(static_cast<std::int32_t>(images[i]), mode == 1);
  return affected;
}

// Hides or brings back the image records the chain selects, without touching stored ones, and
// returns how many bits changed. The range is narrowed with removed records included, or there
// would be nothing to bring back.
std::int32_t Table::markRemoved(const Condition& chain, bool removed) {
  select();
  const int nInt = TableDef(definition()).intCount();
  IndexRange image(imageBlock_);
  for (const Condition* c = &chain; c && c->isValid() && image.size() > 0; c = c->next())
    image.find(c->keyColumn(), c->value(), true);
  String& scratch = database_->scratch();
  if (scratch.length() < 4 * nInt && !scratch.resize(4 * nInt)) return 0;
  std::int32_t changed = 0;
  for (std::int32_t i = 0; i < image.size(); ++i) {
    const std::int32_t position = image.first + i;
    // A record already in the wanted state is not counted.
    if (isRemoved(position) == removed) continue;
    if (!removed) {
      select();
      readBytes(image.recordAt(i, true), scratch.bytes(), static_cast<std::uint32_t>(4 * nInt));
      std::int32_t stored;
      // An image record stays hidden while a stored record has its key; otherwise the table would
      // show that key twice.
      if (findStored(scratch.bytes(), &stored)) continue;
    }
    setRemoved(position, removed);
    ++changed;
  }
  select();
  return changed;
}

// Drops the whole layer, so the table shows the plain image again: no stored records, no texts of
// its own, no hidden image records. The definition handle at byte 4 is kept.
void Table::reset() {
  select();
  // The string buffer starts with the table's name, as when it was created,
  // so that a reset table dumps the same image as a fresh one.
  strings_.clear();
  std::uint8_t length[4];
  putWord(length, static_cast<std::uint32_t>(name_.length()));
  if (strings_.append(length, 4) && strings_.append(name_.data(), name_.length()))
    strings_.resize(static_cast<int>(pad4(strings_.length())));
  records_.resize(8);
  putWord(records_.bytes(), 0);
  if (removed_) std::memset(removed_, 0, static_cast<std::size_t>(removedLength_));
}

// Attaches the table to a newly loaded image and discards its changes. It returns false when
// memory runs out, with the old state untouched, or when the new image lacks the table, which then
// has no records.
bool Table::rebind() {
  select();
  // The lookup uses the table's own copy of the name, because name() would read it through the
  // definition handle of the previous image.
  const Handle block = Directory::find(name_.data(), name_.length());
  const Handle definition = block == NO_RECORD ? NO_RECORD : readWord(block + 4);
  const std::int32_t count = block == NO_RECORD ? 0 : readInt(block);
  const std::int32_t bits = (count + 7) / 8;
  // The bit array is replaced only when its size in bytes differs. The new one is allocated before
  // the old is freed, and reset clears it in both cases.
  if (bits != removedLength_) {
    auto* removed = bits ? static_cast<std::uint8_t*>(DB::PELUX::alloc(bits)) : nullptr;
    if (bits && !removed) {
      PRINT_alert("DB::PELUX: table \"%s\": no memory for its removed-record bits\n", name_.c_str());
      return false;
    }
    DB::PELUX::free(removed_);
    removed_ = removed;
    removedLength_ = bits;
  }
  imageBlock_ = block;
  imageCount_ = count;
  recordSize_ = block == NO_RECORD ? 0 : TableDef(definition).recordSize();
  reset();
  // This must follow the changes above: reset leaves the definition word alone, and name() and the
  // lookups depend on it.
  putWord(records_.bytes() + 4, definition);
  // The record size may differ in the new image, so room for the same number of extra records is
  // worked out again.
  const std::int64_t room = 8 + static_cast<std::int64_t>(recordSize_) * extraRecords_;
  if (room <= HANDLE_OFFSET_MASK) records_.reserve(static_cast<int>(room));
  if (block == NO_RECORD) PRINT_alert("DB::PELUX: the new image has no table \"%s\"\n", name_.c_str());
  return block != NO_RECORD;
}

std::int32_t Table::imageSize(bool byCapacity) const {
  const String n = name();
  const std::int64_t records = byCapacity ? records_.capacity() : records_.length();
  const std::int64_t strings = byCapacity ? strings_.capacity() : strings_.length();
  // The 8 covers the leading word and the name's length; the other three blocks bring a length
  // word each, and the removed bits are not padded. A reset table with a 5-letter name and 3 bytes
  // of bits takes 8 + 8 + 4 + 8 + 4 + 12 + 4 + 3 = 51 bytes.
  return static_cast<std::int32_t>(8 + pad4(n.length()) + 4 + pad4(records) + 4 + pad4(strings) + 4 + removedLength_);
}

// Writes a leading word and then the name, records, strings and removed bits, each behind its
// length. It returns the bytes written, or 0 when there is no destination or it is too small.
std::int32_t Table::dumpImage(void* destination, std::int32_t capacity) const {
  const std::int32_t size = imageSize(false);
  if (!destination || capacity < size) return 0;
  auto* out = static_cast<std::uint8_t*>(destination);
  // Clearing first gives the padding a fixed value, so equal tables give equal images.
  std::memset(out, 0, static_cast<std::size_t>(size));
  std::int64_t at = 0;
  auto block = [&](const void* bytes, std::int32_t n, bool pad) {
    putWord(out + at, static_cast<std::uint32_t>(n));
    at += 4;
    if (n) std::memcpy(out + at, bytes, static_cast<std::size_t>(n));
    at += pad ? pad4(n) : n;
  };
  const String n = name();
  putWord(out, 2);
  at = 4;
  block(n.data(), n.length(), true);
  block(records_.data(), records_.length(), true);
  block(strings_.data(), strings_.length(), true);
  block(removed_, removedLength_, false);
  return size;
}

// Replaces the table's changes by a dumped image. The input is checked completely and the buffers
// are reserved before anything is overwritten, so a refused image leaves the table's contents as
// they were.
bool Table::restoreImage(const void* source, std::int32_t length) {
  select();
  if (!source || length < 8) return false;
  const auto* in = static_cast<const std::uint8_t*>(source);
  const auto total = static_cast<std::uint64_t>(length);
  std::uint64_t at = 4;
  // Reads one length word and its block, and moves on past the padding. The size is compared with
  // what is left rather than added to the position, so a huge length cannot pass.
  auto take = [&](std::uint64_t* size, const std::uint8_t** bytes, bool pad) {
    if (at + 4 > total) return false;
    *size = wordAt(in + at);
    at += 4;
    if (*size > total - at) return false;
    *bytes = in + at;
    at += pad ? static_cast<std::uint64_t>(pad4(static_cast<std::int64_t>(*size))) : *size;
    return at <= total || !pad;
  };
  std::uint64_t nameLength = 0, recordLength = 0, stringLength = 0, bitsLength = 0;
  const std::uint8_t *nameBytes = nullptr, *recordBytes = nullptr, *stringBytes = nullptr, *bits = nullptr;
  const char* fault = nullptr;
  if (!take(&nameLength, &nameBytes, true) || !take(&recordLength, &recordBytes, true) ||
      !take(&stringLength, &stringBytes, true) || !take(&bitsLength, &bits, false))
    fault = "it is cut short";
  const Handle def = definition();
  const TableDef tableDef(def);
  if (!fault) {
    const Handle block = Directory::find(reinterpret_cast<const char*>(nameBytes), static_cast<int>(nameLength));
    // Names are compared by the definition they lead to in the current image, not letter by
    // letter.
    if (block == NO_RECORD || readWord(block + 4) != def) fault = "it names another table";
  }
  const std::uint64_t R = static_cast<std::uint64_t>(recordSize_);
  std::uint64_t count = 0;
  if (!fault) {
    if (recordLength < 8 || recordLength > HANDLE_OFFSET_MASK || stringLength > HANDLE_OFFSET_MASK)
      fault = "its buffers have impossible lengths";
    else {
      count = wordAt(recordBytes);
      // The count must explain the length exactly: 3 records of 20 bytes need 68 bytes with the
      // header.
      const bool fits = R ? recordLength - 8 == count * R : recordLength == 8 && count <= 1;
      if (!fits) fault = "its record count does not match its records";
    }
  }
  // The texts of the string buffer, back to back; a bit per 4-byte offset where one starts.
  String starts;
  if (!fault && !starts.resize(static_cast<int>((stringLength / 4 + 8) / 8))) fault = "no memory to check it";
  for (std::uint64_t p = 0; !fault && p < stringLength;) {
    if (stringLength - p < 4 || wordAt(stringBytes + p) > stringLength - p - 4) {
      fault = "its string buffer is damaged";
      break;
    }
    // The text at offset 40 is the tenth 4-byte step, so it sets bit 2 of byte 1. The record check
    // below uses these bits to refuse a handle that points into the middle of a text.
    starts.bytes()[p / 32] = static_cast<std::uint8_t>(starts.bytes()[p / 32] | (1u << (p / 4 % 8)));
    p = static_cast<std::uint64_t>(pad4(static_cast<std::int64_t>(p + 4 + wordAt(stringBytes + p))));
    if (p > stringLength) fault = "its string buffer is damaged";
  }
  const int nInt = tableDef.intCount();
  const int firstText = nInt + tableDef.floatCount();
  const int nText = tableDef.textCount();
  for (std::uint64_t k = 0; !fault && k < count; ++k) {
    const std::uint8_t* r = recordBytes + 8 + k * R;
    for (int t = 0; t < nText && !fault; ++t) {
      const Handle h = wordAt(r + 4 * (firstText + t));
      if (h & HANDLE_STRING_BIT) {
        const std::uint32_t offset = h & HANDLE_OFFSET_MASK;
        if (offset % 4 || offset >= stringLength || !((starts.bytes()[offset / 32] >> (offset / 4 % 8)) & 1))
          fault = "a record names a text its string buffer does not hold";
      } else if (!database_->isImageText(h)) {
        fault = "a record names a text outside the image";
      }
    }
    if (k == 0 || fault) continue;
    // Each key must be greater than the one before it, compared column by column as signed
    // numbers, because the searches narrow ranges in key order. Equal keys are refused too.
    int order = 0;
    for (int c = 0; c < nInt && order == 0; ++c) {
      const auto a = static_cast<std::int32_t>(wordAt(r - R + 4 * c));
      const auto b = static_cast<std::int32_t>(wordAt(r + 4 * c));
      order = a < b ? -1 : (a > b ? 1 : 0);
    }
    if (order >= 0) fault = "its records are out of key order";
  }
  select();
  // Reserving here is the last step that can refuse the image; the copying that follows fits the
  // room.
  if (!fault && (!records_.reserve(static_cast<int>(recordLength)) || !strings_.reserve(static_cast<int>(stringLength))))
    fault = "no memory for its buffers";
  if (fault) {
    const String n = name();
    PRINT_alert("DB::PELUX: table \"%s\": a saved image is refused: %s\n", n.c_str(), fault);
    return false;
  }
  records_.assign(reinterpret_cast<const char*>(recordBytes), static_cast<int>(recordLength));
  strings_.assign(reinterpret_cast<const char*>(stringBytes), static_cast<int>(stringLength));
  if (bitsLength == static_cast<std::uint64_t>(removedLength_) && removed_)
    std::memcpy(removed_, bits, static_cast<std::size_t>(removedLength_));
  // The saved definition handle is replaced by the current one, which the name check tied to this
  // table.
  putWord(records_.bytes() + 4, def);
  for (std::uint64_t k = 0; k < count; ++k) {
    std::uint8_t* r = records_.bytes() + 8 + k * R;
    for (int t = 0; t < nText; ++t) {
      std::uint8_t* p = r + 4 * (firstText + t);
      const Handle h = wordAt(p);
      // Own text handles are rebuilt on this table's base, since the table may have had another
      // number when it was dumped. The offset stays the same, and handles to image texts are left
      // alone.
      if (h & HANDLE_STRING_BIT) putWord(p, base_ | (h & HANDLE_OFFSET_MASK) | HANDLE_STRING_BIT);
    }
  }
  return true;
}

// ---- passes ----

TableCursor TableSelection::update(AttributeOp* updates) const {
  // This only packs the parameters; records change when the cursor is stepped or closed.
  return TableCursor(*this, table_, updates, database_, chain_);
}

TableCursor::TableCursor(const TableSelection& selection, Table* table, AttributeOp* updates, Database* database,
                         const Condition& chain)
    : name_(selection.name()), table_(table), updates_(updates), database_(database), chain_(chain) {}

// The first call does the whole pass; later calls change nothing and just report whether any
// update was refused. The changes are therefore made once even if step is followed by close.
bool TableCursor::step(const Predicate& predicate) {
  if (done_) return refused_ == 0;
  done_ = true;
  if (!table_) return false;
  changed_ = table_->updateWhere(predicate, updates_, chain_, &refused_);
  return refused_ == 0;
}

// Closing without a step before it runs the pass for the whole chain, with no further filter.
bool TableCursor::close() {
  bool ok = step(TruePredicate());
  chain_ = Condition();
  name_ = String();
  return ok;
}

TableEraser::TableEraser(Table* table, Database* database, const Condition& chain, int mode)
    : name_(table ? table->name() : String()), table_(table), database_(database), chain_(chain), mode_(mode) {}

// Like the cursor, it deletes once: a second call, or an eraser without a table, returns 0.
std::int32_t TableEraser::step(const Predicate& predicate) {
  if (done_ || !table_) {
    done_ = true;
    return 0;
  }
  done_ = true;
  return table_->deleteWhere(predicate, mode_, chain_);
}

std::int32_t TableEraser::close() {
  // An eraser closed without a step deletes everything its chain selects. After a step this
  // returns 0, so the count has to be taken from step.
  const std::int32_t n = done_ ? 0 : step(TruePredicate());
  chain_ = Condition();
  name_ = String();
  return n;
}

TableEraser Database::deletePass(Table* table, const Condition& chain, int mode) {
  return TableEraser(table, this, chain, mode);
}

}  // namespace DB::PELUX
