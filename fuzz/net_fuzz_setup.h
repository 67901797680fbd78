// The net library once for a fuzz target (the platform heap, the library and
// its service thread; never torn down), and loopback datagram senders.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <cstdlib>

#include "online/netlib/socket.h"
#include "platform/memory.h"

namespace netfuzz {

inline void start() {
  static bool started = false;
  if (started) return;
  if (!HEAP_get(0) && MEM_initDefault() <= 0) std::abort();
  NETLIB_start();
  started = true;
}

// A datagram socket on 127.0.0.1 and a port of its own.
inline Comm::Socket* openSender() {
  Comm::Socket* s = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_DATAGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!s || NETLIB_socketBind(s, &a, sizeof a) != 0) std::abort();
  return s;
}

inline int portOf(Comm::Socket* s) {
  sockaddr_in a{};
  NETLIB_socketInfo(s, netlibCode("bind"), &a, sizeof a);
  return ntohs(a.sin_port);
}

// A port free a moment ago.
inline int freePort() {
  Comm::Socket* s = openSender();
  int port = portOf(s);
  NETLIB_socketClose(s);
  return port;
}

inline void sendTo(Comm::Socket* s, const std::uint8_t* data, int length, int port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  NETLIB_socketSend(s, data, length, 0, &to, sizeof to);
}

// Reads and forgets whatever waits on the socket.
inline void drain(Comm::Socket* s) {
  std::uint8_t sink[600];
  while (NETLIB_socketRecv(s, sink, sizeof sink, 0, nullptr, nullptr) > 0) {
  }
}

}  // namespace netfuzz
