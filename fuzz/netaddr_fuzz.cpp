// Address texts from peers and users: the address:port:port parser, the
// socket-address filler, dotted parsing and formatting at every length, the
// address compare over raw sender addresses, and the host lookup of texts
// that are digits and dots (those never start a lookup thread).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "online/netlib/socket.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool heap = MEM_initDefault() > 0 || HEAP_get(0);
  if (!heap) std::abort();
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* t = text.c_str();  // stops at the first NUL, as a C text does

  std::uint32_t address = 0;
  std::uint16_t port = 0, second = 0;
  int flags = NETLIB_parseAddressText(t, &address, &port, &second);
  if (flags < 0 || flags > 7) std::abort();
  if (!(flags & NETLIB_ADDR_PORT) && port != 0) std::abort();
  if (NETLIB_parseAddressText(t, &address, &port, nullptr) & NETLIB_ADDR_SECOND_PORT) std::abort();

  std::vector<std::uint8_t> sa(16);
  NETLIB_fillAddress(sa.data(), t);
  int dotted = NETLIB_parseDotted(sa.data(), t);
  if (dotted != 0 && dotted != -1) std::abort();
  NETLIB_dottedToInt(t);

  // Formatting writes only within the length it is given.
  for (int length = 0; length <= 17; ++length) {
    std::vector<char> out(static_cast<std::size_t>(length ? length : 1));
    char* r = NETLIB_formatDotted(sa.data(), out.data(), length);
    if (r && std::strlen(r) >= static_cast<std::size_t>(length)) std::abort();
  }
  NETLIB_intToDotted(address);

  // Raw sender addresses: two 16-byte records cut from the input.
  if (size >= 32) {
    std::vector<std::uint8_t> a(data, data + 16), b(data + 16, data + 32);
    if ((NETLIB_compareAddress(a.data(), b.data()) == 0) != (NETLIB_compareAddress(b.data(), a.data()) == 0))
      std::abort();
    NETLIB_formatDotted(a.data(), reinterpret_cast<char*>(b.data()), 16);
  }

  if (std::strspn(t, "0123456789.") == std::strlen(t)) {
    Comm::HostLookup* l = NETLIB_lookupHost(t, 0);
    if (!l) std::abort();
    int status = l->getStatus(l);
    if (status != NETLIB_LOOKUP_DONE && status != NETLIB_LOOKUP_NOT_DOTTED) std::abort();
    l->free(l);
  }
  return 0;
}
