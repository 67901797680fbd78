// What the front-end exchange takes from peers: version blocks (checked
// against the host's text), LAN machine lists (36-byte entries) and name
// tables. The first byte chooses; the rest is the block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "online/gamelink/fecomm.h"
#include "online/gamelink/localnet.h"
#include "platform/memory.h"

namespace {

Comm::LocalNet& machines() {
  static Comm::LocalNet* net = [] {
    if (!HEAP_get(0) && MEM_initDefault() <= 0) std::abort();
    auto* n = new Comm::LocalNet();
    n->star(2);
    return n;
  }();
  return *net;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Comm::LocalNet& net = machines();
  std::vector<std::uint8_t> block(data + 1, data + size);
  int length = static_cast<int>(block.size());
  switch (data[0] % 3) {
    case 0: {
      Comm::FrontEndExchange ex(net.at(0));
      std::int32_t sender = 0;
      ex.checkVersionBlock(block.data(), length, "1.0", 3, &sender);
      break;
    }
    case 1:
      net.at(data[0] & 4 ? 1 : 0).takeMachineList(static_cast<int>(data[0] >> 3) % COMM_SLOTS, block.data(), length);
      for (int i = 0; i < COMM_SLOTS; ++i) {
        volatile char c = net.at(0).displayName(i)[0];
        (void)c;
      }
      break;
    default: {
      // A name table or name record of any length through the exchange's table.
      Comm::FrontEndExchange ex(net.at(1));
      std::uint8_t record[FECOMM_NAME_RECORD] = {};
      for (int m = 0; m < COMM_MACHINES && (m + 1) * FECOMM_NAME_RECORD <= length; ++m)
        ex.control(5, block.data() + m * FECOMM_NAME_RECORD, m);
      ex.control(20, nullptr, (4 << 16) | (data[0] >> 2));
      ex.control(11, record, 0);
      break;
    }
  }
  return 0;
}
