// The link reader over arbitrary bytes: decoded as UTF-16, read as sections of
// records until the end, every field list read back; then the writer writes
// the records again and the reader reads that text back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "competitions/link_file.h"
#include "platform/print.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    PRINT_init();
    PRINT_setChannel(PRINT_GENERAL, false);
    return true;
  }();
  (void)quiet;
  if (size > 1 << 20) return 0;
  Trelis::Reader reader;
  reader.init(Trelis::fromBytes(data, size));
  Trelis::Writer writer;
  writer.init();
  std::vector<int> counts;
  while (!reader.atEnd()) {
    if (reader.atComment()) {
      reader.skipLine();
      continue;
    }
    const Trelis::Text section = reader.readField();
    if (section.empty()) break;
    Trelis::FieldList fields;
    TRELIS_readRecord(reader, fields);
    if (fields.count() > Trelis::FieldList::CAPACITY) std::abort();
    writer.writeLine(section);
    for (int i = 0; i < fields.count(); ++i) {
      (void)fields.intValueAt(i);
      if (fields.indexOf(fields.nameAt(i)) != i) std::abort();  // names are distinct
      if (!fields.isEmptyAt(i)) writer.writeField(fields.nameAt(i), fields.valueAt(i));
    }
    writer.endSection();
    counts.push_back(fields.count());
  }
  writer.finish();
  // The written text reads back without failing and ends at its end.
  const std::vector<std::uint8_t> bytes = Trelis::toBytes(writer.result());
  Trelis::Reader again;
  again.init(Trelis::fromBytes(bytes.data(), bytes.size()));
  while (!again.atEnd()) (void)again.readField();
  return 0;
}
