// Responses into the HTTP client in random cuts: the first byte picks the
// request mode and the buffer size, the next four the sizes of the first
// pieces; the rest is the response, read back through the client's reader.
#include <cstddef>
#include <cstdint>

#include "online/netlib/httpclient.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    if (!HEAP_get(0)) MEM_initDefault();
    return true;
  }();
  if (!ready || size < 5) return 0;
  int mode = 1 + data[0] % 4;
  HttpClient* client = HTTPCLIENT_create((data[0] & 0x10) ? 2048 : 4096);
  if (!client) return 0;
  int cuts[4];
  for (int i = 0; i < 4; ++i) cuts[i] = 1 + data[1 + i];
  HTTPCLIENT_inject(client, data + 5, static_cast<int>(size - 5), cuts, 4);
  if (HTTPCLIENT_get(client, "http://files.test:10480/news/eng1.txt", mode) == 0) {
    std::uint8_t out[300];
    for (int i = 0; i < 100000 && HTTPCLIENT_state(client) != HTTP_FAILED; ++i) {
      HTTPCLIENT_service(client);
      HTTPCLIENT_info(client, 0x626F6479);  // "body"
      int got = HTTPCLIENT_read(client, (i & 1) ? out : nullptr, 1 + (i % 7) * 40, static_cast<int>(sizeof out));
      if (got == -1 || got == -4 || got == -2) break;
    }
  }
  HTTPCLIENT_destroy(client);
  return 0;
}
