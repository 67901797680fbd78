// Loaded tables: the in-memory overlay of a modifiable table.
//
// The file image never changes. A loaded table holds new and changed records
// (the record buffer, laid out like a record block and kept in key order),
// their new texts (the string buffer: u32 length and bytes, each padded to a
// multiple of 4) and one bit per image record that hides image records which
// were changed or deleted. Queries see the image records that are not hidden,
// then the stored records. The room for changes is reserved once; a change
// that does not fit is refused (the pass reports it and a warning is printed).
//
// Stored-record handles are base + offset in the record buffer; stored-text
// handles are base | offset in the string buffer | 0x80000000, where the base
// is (number + 2) << 27. Every operation makes the table's own database current.
#pragma once

#include <cstdint>

#include "db/dbstring.h"
#include "db/dbtypes.h"
#include "db/query.h"
#include "db/tables.h"

namespace DB::PELUX {

// An update operation on one column; operations form a chain.
class AttributeOp {
 public:
  explicit AttributeOp(const char* column) : column_(column) {}
  virtual ~AttributeOp() = default;
  AttributeOp(const AttributeOp&) = delete;
  AttributeOp& operator=(const AttributeOp&) = delete;

  // Resolves the column in the definition on first use, reads the record's
  // current value and sets the new value.
  virtual void compute(Handle definition, Handle record) = 0;
  // Writes the new value into the record bytes (length bytes) and, for a
  // text, the text at the string destination under the string handle.
  virtual void write(std::uint8_t* record, std::int32_t length, std::uint8_t* stringDestination,
                     Handle stringHandle) = 0;
  // The bytes a text operation appends to the string buffer.
  virtual std::int32_t extraStringBytes() const { return 0; }

  const String& column() const { return column_; }
  AttributeOp* next() const { return next_; }
  const ColumnDescriptor& descriptor() const { return descriptor_; }

 protected:
  friend class Update;
  // Resolves the descriptor against the definition when it changed.
  void resolve(Handle definition);

  String column_;
  AttributeOp* next_ = nullptr;
  Handle definition_ = NO_RECORD;
  ColumnDescriptor descriptor_;
};

class Update {
 public:
  // Adds op at the end of the chain starting at head; returns head (op when head is null).
  static AttributeOp* append(AttributeOp* head, AttributeOp* op);
};

// Integer operations apply to key and packed columns (writing clamps packed values).
class IntUpdate : public AttributeOp {
 public:
  IntUpdate(const char* column, std::int32_t operand) : AttributeOp(column), operand_(operand) {}
  void write(std::uint8_t* record, std::int32_t length, std::uint8_t*, Handle) override;
  std::int32_t newValue() const { return newValue_; }

 protected:
  bool applies() const { return descriptor_.kind == KIND_INT || descriptor_.kind == KIND_PACKED; }
  std::int32_t operand_;
  std::int32_t newValue_ = 0;
};

class SetInt : public IntUpdate {
 public:
  using IntUpdate::IntUpdate;
  void compute(Handle definition, Handle record) override;
};

class SubtractInt : public IntUpdate {
 public:
  using IntUpdate::IntUpdate;
  void compute(Handle definition, Handle record) override;
};

class AddInt : public IntUpdate {
 public:
  using IntUpdate::IntUpdate;
  void compute(Handle definition, Handle record) override;
};

// Sets a floating-point column to a value.
class SetFloat : public AttributeOp {
 public:
  SetFloat(const char* column, float value) : AttributeOp(column), value_(value) {}
  void compute(Handle definition, Handle record) override;
  void write(std::uint8_t* record, std::int32_t length, std::uint8_t*, Handle) override;

 private:
  float value_;
};

// Text operations apply to text columns: the new text goes to the string buffer.
class StringUpdate : public AttributeOp {
 public:
  StringUpdate(const char* column, const char* value) : AttributeOp(column), value_(value) {}
  void write(std::uint8_t* record, std::int32_t length, std::uint8_t* stringDestination,
             Handle stringHandle) override;
  std::int32_t extraStringBytes() const override;
  const String& newText() const { return newText_; }

 protected:
  bool applies() const { return descriptor_.kind == KIND_TEXT; }
  String value_;
  String newText_;
};

class SetString : public StringUpdate {
 public:
  using StringUpdate::StringUpdate;
  void compute(Handle definition, Handle record) override;
};

class TableCursor;
class TableEraser;

// The records of one loaded table that a condition chain selects.
class TableSelection {
 public:
  TableSelection(const String& name, Table* table, Database* database, const Condition& chain)
      : name_(name), table_(table), database_(database), chain_(chain) {}
  // An update pass of the chain over these records.
  TableCursor update(AttributeOp* updates) const;
  Table* table() const { return table_; }
  const Condition& condition() const { return chain_; }
  const String& name() const { return name_; }

 private:
  String name_;
  Table* table_;
  Database* database_;
  Condition chain_;
};

class Table {
 public:
  // A loaded table over the image table of that name in the database (made
  // current); null when the image has no sound table of that name, the list
  // of loaded tables is full or the room cannot be allocated.
  static Table* create(const char* name, Database* database, std::int32_t extraRecords, std::int32_t extraBytes);
  static void destroy(Table* table);

  Database* database() const { return database_; }
  int number() const { return number_; }
  Handle baseHandle() const { return base_; }
  Handle definition() const;
  String name() const;
  std::int32_t recordSize() const { return recordSize_; }
  Handle imageBlock() const { return imageBlock_; }
  std::int32_t storedCount() const;
  std::int32_t imageRecordCount() const { return imageCount_; }
  bool isRemoved(std::int32_t imagePosition) const;
  const String& recordBuffer() const { return records_; }
  const String& stringBuffer() const { return strings_; }
  // The handle of stored record k.
  Handle storedRecord(std::int32_t k) const;

  // True when the record buffer holds at least k more records.
  bool hasRoom(std::int32_t k) const;

  TableSelection cursorAll();
  TableSelection cursorWhere(const Condition& chain);
  // Inserts a record keyed by the chain's values, then selects that chain.
  TableSelection cursorWhereFiltered(const Condition& chain);

  // A new record whose key columns take the chain's values; false (nothing
  // changed) when there is no room, the chain does not give every key column
  // or the key is already present.
  bool insertRecord(const Condition& chain);
  // Applies the update chain to one record (image or stored); false when the
  // change did not fit (the table keeps its state, except texts already
  // appended by earlier operations of the chain).
  bool updateRecord(Handle record, AttributeOp* updates);
  // Updates every record of the chain's ranges that passes the predicate
  // exactly once. The number of records changed; refused counts those that
  // did not fit.
  std::int32_t updateWhere(const Predicate& predicate, AttributeOp* updates, const Condition& chain,
                           std::int32_t* refused = nullptr);
  // Removes the stored copies of the selected records; mode 1 also hides
  // their image records, mode 0 shows them again. The number of records affected.
  std::int32_t deleteWhere(const Predicate& predicate, int mode, const Condition& chain);
  void deleteStoredRecord(std::int32_t k);
  // Marks the image records of the chain's key ranges removed (hidden from
  // queries, their values kept) or clears their marks. Stored records are left
  // as they are: a stored copy stays visible, and the mark of an image record
  // whose key has a stored copy stays set (the copy stands for it). The number
  // of records whose mark changed.
  std::int32_t markRemoved(const Condition& chain, bool removed);

  // Drops every change: no stored record or text, no hidden record.
  void reset();
  // Stands the table over its database's present image (after the image file
  // changed): definition, image block and removed bits are taken anew and
  // every change is dropped, since the changes belong to the previous image.
  // False when that image has no table of the name.
  bool rebind();

  // The byte length of the dump image (by the buffers' capacities when asked).
  std::int32_t imageSize(bool byCapacity = false) const;
  // Writes the dump image; the bytes written, 0 when capacity is too small.
  std::int32_t dumpImage(void* destination, std::int32_t capacity) const;
  // Reads a dump image back; false (and the table unchanged) when it is not
  // a sound image of this table.
  bool restoreImage(const void* source, std::int32_t length);

 private:
  Table() = default;
  ~Table();
  void select() const;
  // Full-key searches; key holds the integer columns at 4 x index.
  bool findStored(const std::uint8_t* key, std::int32_t* position) const;
  bool findImage(const std::uint8_t* key, bool includeRemoved, std::int32_t* position) const;
  // Deletes stored record k; texts it held that no other record (nor the
  // extra record bytes, when given) uses are removed.
  void deleteStored(std::int32_t k, std::uint8_t* extra);
  void removeStoredText(std::uint32_t offset, std::uint8_t* extra);
  bool textReferenced(Handle text, const std::uint8_t* extra) const;
  bool isOwnText(Handle h) const { return (h & HANDLE_KIND_MASK) == (base_ | HANDLE_STRING_BIT); }
  void setRemoved(std::int32_t imagePosition, bool removed);
  void warnRefused(const char* what) const;

  Database* database_ = nullptr;
  Handle base_ = 0;
  Handle imageBlock_ = NO_RECORD;
  std::int32_t recordSize_ = 0;
  std::int32_t extraRecords_ = 0;
  std::int32_t extraBytes_ = 0;
  String name_;
  String records_;
  String strings_;
  std::int32_t imageCount_ = 0;
  std::uint8_t* removed_ = nullptr;
  std::int32_t removedLength_ = 0;
  int number_ = -1;
};

// An update pass, run at most once (step or close).
class TableCursor {
 public:
  TableCursor(const TableSelection& selection, Table* table, AttributeOp* updates, Database* database,
              const Condition& chain);
  // Runs the pass with the predicate; false when any change was refused.
  bool step(const Predicate& predicate);
  // Runs the pass with the always-true predicate when it has not run; false
  // when any change was refused.
  bool close();
  bool done() const { return done_; }
  std::int32_t changed() const { return changed_; }
  std::int32_t refused() const { return refused_; }

 private:
  String name_;
  Table* table_;
  AttributeOp* updates_;
  Database* database_;
  Condition chain_;
  bool done_ = false;
  std::int32_t changed_ = 0;
  std::int32_t refused_ = 0;
};

// A deletion pass, run at most once (step or close).
class TableEraser {
 public:
  TableEraser(Table* table, Database* database, const Condition& chain, int mode);
  // The number of records affected.
  std::int32_t step(const Predicate& predicate);
  std::int32_t close();
  bool done() const { return done_; }

 private:
  String name_;
  Table* table_;
  Database* database_;
  Condition chain_;
  bool done_ = false;
  int mode_;
};

}  // namespace DB::PELUX
