// Table database images from untrusted bytes: opening (the image check),
// lookups by name, key-range narrowing, reads of every column of every
// record, selections and a loaded table's update, dump and restore must all
// stay inside the image and the buffers, whole-image or paged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "db/image.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "db/tables.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace db = DB::PELUX;

namespace {

// True when no earlier sound table has the same name (a lookup finds the
// first) and the name has no zero byte (lookups take NUL-terminated names).
bool isFirstOfItsName(db::Database* d, const db::ImageTable& info, const db::String& name) {
  db::makeCurrent(d);
  return db::Directory::find(name.data(), name.length()) == info.block &&
         std::strlen(name.c_str()) == static_cast<std::size_t>(name.length());
}

void exercise(db::Database* d) {
  for (int t = 0; t < d->tableCount(); ++t) {
    db::makeCurrent(d);
    const db::ImageTable info = d->tableAt(t);
    const db::TableDef def(info.definition);
    const db::RecordBlock block(info.block);
    const db::String name = def.name();
    if (db::Directory::find(name.data(), name.length()) == db::NO_RECORD) std::abort();
    const int columns = def.columnCount();
    for (int c = 0; c < columns; ++c) {
      const db::ColumnDescriptor column = def.columnDescriptor(c);
      const db::String columnName = def.columnName(c);
      if (def.findColumn(columnName.data(), columnName.length()) < 0) std::abort();
      for (int r = 0; r < block.count(); ++r) {
        const db::Handle record = block.recordAt(r, true);
        (void)db::columnToDbString(record, column);
        (void)db::readColumnFloat(record, column);
      }
    }
    // Narrow by every key column with the first and last records' values.
    for (int r : {0, block.count() - 1}) {
      if (r < 0 || r >= block.count()) continue;
      db::IndexRange range(info.block);
      for (int k = 0; k < def.intCount(); ++k) {
        const std::int32_t key = db::readInt(block.recordAt(r, true) + 4 * static_cast<db::Handle>(k));
        if (!range.find(k, key, true)) std::abort();  // the record itself is always found
      }
    }
    db::RecordList all = d->findTable(d->whereTrue(), name.c_str()).selectAll();
    if (!d->loadedTableFor(info.definition) && isFirstOfItsName(d, info, name) && all.size() != block.count())
      std::abort();
    if (columns > 0) {
      const db::String first = def.columnName(columns - 1);
      all.sortBy(first.c_str(), true);
    }
    // A loaded table: change every record, dump, reset and restore.
    db::Table* table = db::Table::create(name.c_str(), d, 2, 64);
    if (!table) continue;
    db::String last = columns > 0 ? def.columnName(columns - 1) : db::String();
    db::AddInt add(last.c_str(), 1);
    db::SetString text(last.c_str(), "fuzz");
    db::AttributeOp* chain = db::Update::append(&add, &text);
    db::TableCursor cursor = table->cursorAll().update(chain);
    cursor.close();
    const std::int32_t size = table->imageSize();
    std::unique_ptr<std::uint8_t[]> dump(new std::uint8_t[static_cast<std::size_t>(size)]);
    if (table->dumpImage(dump.get(), size) != size) std::abort();
    table->reset();
    if (!table->restoreImage(dump.get(), size)) std::abort();
    db::TableEraser eraser = d->deletePass(table, db::Condition(), 1);
    eraser.close();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    PRINT_setChannel(PRINT_ALERT, false);
    return MEM_initDefault() != 0;
  }();
  if (!ready) std::abort();
  if (size > 0x100000) return 0;
  // An exact-size copy, so a read past the end is caught.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  const auto n = static_cast<std::int32_t>(size);

  for (bool paged : {false, true}) {
    db::DiskStream* stream = db::MemoryStream::create(copy.get(), n);
    const std::int32_t bufferSize = paged ? 256 : (n > 0 ? n : 1);
    std::int32_t page = 0x8000;
    while (page > bufferSize) page /= 2;
    if (paged) page = 32;
    void* buffer = MEM_alloc("fuzz image", bufferSize, 0);
    db::Database* d = db::Database::create(stream, db::defaultAllocator(), buffer, bufferSize, page);
    if (!d || !buffer) std::abort();
    d->checkImage();
    exercise(d);
    db::Database::destroy(d);
    stream->destroy();
    MEM_free(buffer);
  }
  db::ItemPool::destroy();
  if (!MEM_checkHeap(0)) std::abort();
  return 0;
}
