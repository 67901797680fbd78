// The conversion rules over arbitrary bytes: parsed as a rules file and
// applied to a fixed player, team and match record. The list stays within its
// capacity and every output is one of the rules' targets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "competitions/link_rules.h"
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
  Trelis::RuleList rules;
  TRELIS_loadRules(reader, rules);
  if (rules.count() > Trelis::RuleList::CAPACITY) std::abort();

  Trelis::Reader record;
  record.init(
      u"id\t1001\r\nname\t\"Ilo Venn\"\r\nrating\t15\r\nborn\t05/11/1979\r\nfoot\tleft\r\n"
      u"big\t99999999999999999999\r\nminus\t-2147483648\r\nEND\r\n");
  Trelis::FieldList in;
  TRELIS_readRecord(record, in);
  for (const char16_t* kind : {u"player", u"team", u"match"}) {
    Trelis::FieldList out;
    rules.apply(kind, in, out);
    for (int i = 0; i < out.count(); ++i) {
      bool named = false;
      for (int r = 0; r < rules.count() && !named; ++r) named = rules.at(r).target == out.nameAt(i);
      if (!named) std::abort();
      (void)out.intValueAt(i);
    }
  }
  return 0;
}
