// Received datagrams into the latency probe's answer reader, with and without
// the IPv4 header a raw socket hands over.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "online/lobby/icmpprobe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  IcmpAnswer answer;
  for (bool header : {true, false})
    if (ICMPPROBE_parse(data, static_cast<int>(size), header, 0x7F000001, 5000, &answer)) {
      volatile int sink = answer.info.roundTrip + answer.payloadLength;
      (void)sink;
    }
  return 0;
}
