// Discovery records and queries from four senders into a discovery table
// that has no socket (nothing is broadcast). The input is cut into pieces: a
// byte whose low two bits pick the sender and whose next bit says "cut the
// record one byte short", then a record of 224 bytes (padded with zeros).
// Between records the table is polled, listed into buffers of several sizes
// and searched; every list must stay inside its buffer and end in a NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net_fuzz_setup.h"
#include "online/netlib/landiscovery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  netfuzz::start();
  Comm::LanDiscovery* d = LANDISC_createOffline(4);
  LANDISC_advertise(d, "KOVA", "own game", "", "UDP:~1:0", 2);
  const char* senders[4] = {"127.0.0.1:9999", "127.0.0.2:9999", "127.0.0.3:5000", "0.0.0.0:0"};
  std::size_t at = 0;
  while (at < size) {
    int control = data[at++];
    std::uint8_t record[Comm::LANDISC_RECORD_BYTES] = {};
    std::size_t n = size - at < sizeof record ? size - at : sizeof record;
    std::memcpy(record, data + at, n);
    at += n;
    std::uint8_t from[16];
    NETLIB_fillAddress(from, senders[control & 3]);
    LANDISC_handleRecord(d, record, (control & 4) ? Comm::LANDISC_RECORD_BYTES - 1 : Comm::LANDISC_RECORD_BYTES, from);
    LANDISC_poll(d);
    for (int length : {5, 40, 600}) {
      char out[601];
      std::memset(out, 0x55, sizeof out);
      int lines = LANDISC_list(d, reinterpret_cast<const char*>(record + Comm::LANDISC_SERVICE)[0] ? "KOVA" : "GmUtil",
                               (control & 8) ? "UDP\tTCP" : "", out, length, control & 16);
      if (lines < 0 || !std::memchr(out, 0, static_cast<std::size_t>(length)) || out[length] != 0x55) std::abort();
    }
    std::uint32_t own = 0;
    LANDISC_locate(d, "KOVA", nullptr, &own, 0);
  }
  LANDISC_release(d);
  return 0;
}
