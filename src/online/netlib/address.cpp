// Address texts, dotted addresses and the host-name lookup.

#include <cstdio>
#include <cstring>

#include "online/netlib/socket.h"
#include "platform/print.h"
#include "platform/thread.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads decimal digits as a port: more than five digits or a value above
// 65535 is no port (false), never a wrapped one. The text moves past every digit.
bool readPort(const char*& p, std::uint16_t* port) {
  // With no digits at all the loop does not run, so the port is 0 and the result is true.
  std::uint32_t v = 0;
  int digits = 0;
  bool fits = true;
  while (isDigit(*p)) {
    // Accumulation stops at the sixth digit, so v never exceeds 99999 and cannot wrap. The loop
    // still consumes the rest, which leaves the caller's text on the ':' that may introduce a
    // second port.
    if (++digits > 5) fits = false;
    if (fits) v = v * 10 + static_cast<std::uint32_t>(*p - '0');
    ++p;
  }
  if (!fits || v > 65535) return false;
  *port = static_cast<std::uint16_t>(v);
  return true;
}

std::uint32_t addressOf(const void* socketAddress) {
  const auto* a = static_cast<const std::uint8_t*>(socketAddress);
  return std::uint32_t(a[4]) << 24 | std::uint32_t(a[5]) << 16 | std::uint32_t(a[6]) << 8 | a[7];
}

}  // namespace

int NETLIB_parseAddressText(const char* text, std::uint32_t* address, std::uint16_t* port,
                            std::uint16_t* secondPort) {
  std::uint32_t a = 0;
  std::uint16_t p = 0, p2 = 0;
  int flags = 0;
  if (text) {
    const char* s = text;
    while (*s >= 1 && *s <= 32) ++s;
    for (;; ++s) {
      if (*s == '.') {
        a <<= 8;
      } else if (isDigit(*s)) {
        // A digit changes only the lowest byte, modulo 256, and the dot shifts that byte up. For
        // "1.25" the value goes 1, 0x100, 0x102, 0x119.
        std::uint32_t low = ((a & 0xFF) * 10 + static_cast<std::uint32_t>(*s - '0')) & 0xFF;
        a = (a & ~0xFFu) | low;
      } else {
        break;
      }
    }
    while (*s && *s != ':') ++s;
    if (*s == ':') {
      ++s;
      if (readPort(s, &p)) flags = NETLIB_ADDR_PORT;
      if (a) flags |= NETLIB_ADDR_ADDRESS;
      if (secondPort && *s == ':') {
        ++s;
        if (readPort(s, &p2)) flags |= NETLIB_ADDR_SECOND_PORT;
      }
    } else if (a) {
      flags = NETLIB_ADDR_ADDRESS;
    }
  }
  if (address) *address = a;
  if (port) *port = p;
  if (secondPort) *secondPort = p2;
  return flags;
}

// Builds a 16-byte record: family in host byte order, then port and address high byte first, then
// eight zero bytes. The record is filled even when the text yields no flags, so callers must check
// the result to tell a zero address from unread text.
int NETLIB_fillAddress(void* socketAddress, const char* text) {
  std::uint32_t a = 0;
  std::uint16_t p = 0;
  int flags = NETLIB_parseAddressText(text, &a, &p, nullptr);
  if (socketAddress) {
    auto* out = static_cast<std::uint8_t*>(socketAddress);
    std::memset(out, 0, 16);
    std::uint16_t family = Comm::SOCKET_FAMILY_INET;
    std::memcpy(out, &family, 2);
    out[2] = static_cast<std::uint8_t>(p >> 8);
    out[3] = static_cast<std::uint8_t>(p);
    out[4] = static_cast<std::uint8_t>(a >> 24);
    out[5] = static_cast<std::uint8_t>(a >> 16);
    out[6] = static_cast<std::uint8_t>(a >> 8);
    out[7] = static_cast<std::uint8_t>(a);
  }
  return flags;
}

// Writes only bytes 4 to 7 of the record; family and port stay as they were. Failure writes four
// zero bytes there and returns -1.
int NETLIB_parseDotted(void* socketAddress, const char* text) {
  std::uint8_t bytes[4] = {};
  bool ok = text != nullptr;
  const char* s = text;
  for (int i = 0; ok && i < 4; ++i) {
    unsigned v = 0;
    int digits = 0;
    for (; isDigit(*s); ++s, ++digits) v = (v * 10 + static_cast<unsigned>(*s - '0')) & 0xFF;
    bytes[i] = static_cast<std::uint8_t>(v);
    // Each number needs at least one digit and its exact follower: a dot after the first three,
    // the terminator after the fourth. The loop ends as soon as this fails, so the step past a
    // terminator is never followed by a read.
    ok = digits > 0 && *s == (i < 3 ? '.' : '\0');
    ++s;
  }
  if (!ok) std::memset(bytes, 0, 4);
  if (socketAddress) std::memcpy(static_cast<std::uint8_t*>(socketAddress) + 4, bytes, 4);
  return ok ? 0 : -1;
}

std::uint32_t NETLIB_dottedToInt(const char* text) {
  std::uint8_t a[16] = {};
  NETLIB_parseDotted(a, text);
  return addressOf(a);
}

char* NETLIB_formatDotted(const void* socketAddress, char* out, int length) {
  if (!out || length <= 0) return nullptr;
  out[0] = '\0';
  if (length <= 15 || !socketAddress) return nullptr;
  const auto* a = static_cast<const std::uint8_t*>(socketAddress);
  std::snprintf(out, static_cast<std::size_t>(length), "%u.%u.%u.%u", a[4], a[5], a[6], a[7]);
  return out;
}

const char* NETLIB_intToDotted(std::uint32_t address) {
  // One buffer serves all callers and each call overwrites it, so copy the text before the next
  // call.
  static char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                address & 0xFF);
  return text;
}

int NETLIB_compareAddress(const void* a, const void* b) {
  const auto* x = static_cast<const std::uint8_t*>(a);
  const auto* y = static_cast<const std::uint8_t*>(b);
  // The two family bytes are compared first. Only when they match does the family of the first
  // record choose the remaining length: 6 bytes, port and address, for the internet family, which
  // keeps the padding out of the comparison, or 14 otherwise.
  int d = NETLIB_compareText(reinterpret_cast<const char*>(x), reinterpret_cast<const char*>(y), 2);
  if (d) return d;
  std::uint16_t family;
  std::memcpy(&family, x, 2);
  return NETLIB_compareText(reinterpret_cast<const char*>(x + 2), reinterpret_cast<const char*>(y + 2),
                            family == Comm::SOCKET_FAMILY_INET ? 6 : 14);
}

// ---------------------------------------------------------------------------
// Host-name lookup.

namespace {

std::int32_t lookupStatus(Comm::HostLookup* lookup) { return lookup ? lookup->status.load() : NETLIB_LOOKUP_FAILED; }

// Four decimal numbers of at most 255, dot-separated, ended by the terminator.
bool strictDotted(const char* name, std::uint32_t* address) {
  std::uint32_t a = 0;
  const char* s = name;
  for (int i = 0; i < 4; ++i) {
    unsigned v = 0;
    int digits = 0;
    for (; isDigit(*s); ++s) {
      // Refusing a fourth digit keeps v at 999 or below until the range test.
      if (++digits > 3) return false;
      v = v * 10 + static_cast<unsigned>(*s - '0');
    }
    if (!digits || v > 255 || *s != (i < 3 ? '.' : '\0')) return false;
    a = a << 8 | v;
    ++s;
  }
  *address = a;
  return true;
}

void lookupThread(void* arg) {
  auto* lookup = static_cast<Comm::HostLookup*>(arg);
  std::uint32_t address = 0;
  if (WINSOCK_gethostbyname(lookup->name, &address) == 0) {
    // The address is stored before the status, so a poller that sees the done status also finds
    // the address.
    lookup->address.store(address);
    lookup->status.store(NETLIB_LOOKUP_DONE);
  } else {
    lookup->status.store(NETLIB_LOOKUP_FAILED);
  }
  // The record is ours only until we let go of it; the second to let go frees it.
  if (lookup->released.exchange(1) == 1) NETLIB_free(lookup);
}

}  // namespace

// Returns a record to poll through getStatus and release through free. The time limit is only
// tested for being negative; ending the wait is left to the caller.
Comm::HostLookup* NETLIB_lookupHost(const char* name, int timeLimit) {
  if (timeLimit < 0 || !name) return nullptr;
  auto* lookup = static_cast<Comm::HostLookup*>(NETLIB_alloc(sizeof(Comm::HostLookup)));
  if (!lookup) return nullptr;
  lookup->getStatus = lookupStatus;
  lookup->free = NETLIB_freeLookup;
  // Names made only of digits and dots are settled here without a thread. An empty name also takes
  // this path and ends as not dotted.
  if (std::strspn(name, "0123456789.") == std::strlen(name)) {
    std::uint32_t address = 0;
    bool ok = strictDotted(name, &address);
    lookup->address.store(ok ? address : 0);
    lookup->status.store(ok ? NETLIB_LOOKUP_DONE : NETLIB_LOOKUP_NOT_DOTTED);
    return lookup;
  }
  std::size_t n = std::strlen(name);
  if (n >= sizeof lookup->name) {
    n = sizeof lookup->name - 1;
    PRINT_print(PRINT_CONNECTION, "NETLIB_lookupHost - name longer than %d characters, cut short\n",
                static_cast<int>(n));
  }
  // The name must be complete before the thread starts, because the thread reads it from the
  // record.
  std::memcpy(lookup->name, name, n);
  lookup->name[n] = '\0';
  lookup->threaded = 1;
  ThreadRecord record{};
  // A thread that cannot be started leaves the lookup pending; the caller's
  // deadline ends the wait, and its free then takes the record.
  if (THREAD_createWithArg(&record, lookupThread, lookup, nullptr, 0, THREAD_PRIORITY_NORMAL))
    THREAD_closeHandle(&record);
  else
    lookup->threaded = 0;
  return lookup;
}

void NETLIB_freeLookup(Comm::HostLookup* lookup) {
  if (!lookup) return;
  // Read before letting go: once released, the thread may free the record.
  bool threaded = lookup->threaded != 0;
  // Both sides exchange 1 into released, so exactly one of them finds 1 already there and frees
  // the record. Without a thread there is no second side, and the record is freed at once.
  if (lookup->released.exchange(1) == 1 || !threaded) NETLIB_free(lookup);
}
