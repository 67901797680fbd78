// The socket layer: a thin, non-blocking socket wrapper with the library's
// own result codes, the list of open sockets whose callbacks the service
// thread calls, the local-address query, the host-name lookup with one thread
// per name, the address texts (address:port:port) and the run-time loading of
// the socket library (port/net.h), through whose table every call goes.
//
// Result codes: 0 or more success (a byte count where the call gives one);
// 0 also when the call would block or the connection was reset; -1 the peer
// closed (receive) or a missing function or bad argument; -2 not connected;
// -3 not an IPv4 address; -5 network unreachable; -6 connection refused;
// -7 any other error or a closed socket.
#pragma once

#include <cstdint>

#include "online/netlib/netlib.h"

struct sockaddr;
struct sockaddr_in;
struct pollfd;

namespace port::net {
struct StartData;
}

namespace Comm {

constexpr int SOCKET_FAMILY_INET = 2;
constexpr int SOCKET_STREAM = 1;
constexpr int SOCKET_DATAGRAM = 2;
constexpr int SOCKET_RAW = 3;

struct Socket;
using SocketCallback = int (*)(Socket* socket, int reason, void* user);

struct Socket {
  Socket* next;      // open list
  Socket* nextFree;  // closed, waiting to be freed
  std::int32_t family, type, protocol;
  std::int32_t shutdownFlags;  // OR of every direction shut
  std::int32_t handle;         // the descriptor, -1 once closed
  std::int32_t callbackMask;   // stored, not used by the poller
  std::uint32_t lastCallback;  // tick when the callback last returned; ~0 while it runs
  std::uint32_t interval;      // ms between callback calls; 0 none
  void* user;
  SocketCallback callback;
};

struct HostLookup;
using HostLookupStatus = std::int32_t (*)(HostLookup* lookup);
using HostLookupFree = void (*)(HostLookup* lookup);

constexpr int HOSTLOOKUP_NAME_BYTES = 64;

// Status: 0 pending, 1 done, -1 failed, -2 not a valid dotted address.
struct HostLookup {
  std::atomic<std::int32_t> status;
  std::atomic<std::uint32_t> address;  // host order
  HostLookupStatus getStatus;
  HostLookupFree free;
  char name[HOSTLOOKUP_NAME_BYTES];
  std::atomic<std::int32_t> released;  // 1 once the first of owner and thread let go
  std::int32_t threaded;               // a lookup thread holds the record
};

}  // namespace Comm

// Result codes.
constexpr int NETLIB_OK = 0;
constexpr int NETLIB_CLOSED = -1;
constexpr int NETLIB_NOT_CONNECTED = -2;
constexpr int NETLIB_NOT_IPV4 = -3;
constexpr int NETLIB_UNREACHABLE = -5;
constexpr int NETLIB_REFUSED = -6;
constexpr int NETLIB_FAILED = -7;

// Receive flag: swaps "closed" (-1) and "nothing yet" (0).
constexpr int NETLIB_RECV_SWAP_CLOSED = 0x20;

// The well-known ports of the game link and LAN discovery.
constexpr int NETLIB_GAME_PORT = 3658;

// Four-character selector codes of NETLIB_socketInfo.
constexpr std::uint32_t netlibCode(const char (&c)[5]) {
  return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
         (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

// Library.
void NETLIB_start();
void NETLIB_stop();
// 0 or an error number (EINVAL when the library cannot be had).
int NETLIB_loadWinsock(std::uint16_t version, port::net::StartData* data);
int NETLIB_unloadWinsock();
// The version the last start granted (major << 8 | minor), 0 before.
int NETLIB_winsockVersion();
// Start calls counted now (tests).
int NETLIB_winsockStartCount();
// Maps a call's result for a socket of the given type.
int NETLIB_mapError(long result, int socketType);

// The bound calls (see port/net.h); -1 when missing.
int WINSOCK_socket(int family, int type, int protocol);
int WINSOCK_closesocket(int s);
int WINSOCK_ioctlsocket(int s, unsigned long command, unsigned long* argument);
int WINSOCK_bind(int s, const sockaddr* address, unsigned length);
int WINSOCK_connect(int s, const sockaddr* address, unsigned length);
int WINSOCK_listen(int s, int backlog);
int WINSOCK_accept(int s, sockaddr* address, unsigned* length);
int WINSOCK_shutdown(int s, int how);
long WINSOCK_send(int s, const void* data, unsigned long length, int flags);
long WINSOCK_sendto(int s, const void* data, unsigned long length, int flags, const sockaddr* to, unsigned toLength);
long WINSOCK_recv(int s, void* data, unsigned long length, int flags);
long WINSOCK_recvfrom(int s, void* data, unsigned long length, int flags, sockaddr* from, unsigned* fromLength);
int WINSOCK_select(pollfd* fds, unsigned long count, int timeoutMs);
int WINSOCK_getsockname(int s, sockaddr* address, unsigned* length);
int WINSOCK_getsockopt(int s, int level, int name, void* value, unsigned* length);
int WINSOCK_setsockopt(int s, int level, int name, const void* value, unsigned length);
int WINSOCK_getpeername(int s, sockaddr* address, unsigned* length);
// 0 and the address (host order) on success; -1 when missing or unresolved.
int WINSOCK_gethostbyname(const char* name, std::uint32_t* address);
int WINSOCK_WSAIoctl(int s, unsigned long code, const void* in, unsigned long inLength, void* out,
                     unsigned long outLength, unsigned long* returned);
// 0 when missing.
int WINSOCK_WSAGetLastError();
std::uint16_t WINSOCK_htons(std::uint16_t v);
std::uint16_t WINSOCK_ntohs(std::uint16_t v);
std::uint32_t WINSOCK_htonl(std::uint32_t v);
std::uint32_t WINSOCK_ntohl(std::uint32_t v);

// Sockets.
Comm::Socket* NETLIB_socketOpen(int family, int type, int protocol);
int NETLIB_socketClose(Comm::Socket* socket);
int NETLIB_socketShutdown(Comm::Socket* socket, int how);
int NETLIB_socketBind(Comm::Socket* socket, const void* address, int length);
int NETLIB_socketConnect(Comm::Socket* socket, const void* address, int length);
int NETLIB_socketListen(Comm::Socket* socket, int backlog);
Comm::Socket* NETLIB_socketAccept(Comm::Socket* socket, void* address, int* length);
int NETLIB_socketSend(Comm::Socket* socket, const void* buffer, int length, int flags, const void* address,
                      int addressLength);
int NETLIB_socketRecv(Comm::Socket* socket, void* buffer, int length, int flags, void* address, int* addressLength);
int NETLIB_socketInfo(Comm::Socket* socket, std::uint32_t selector, void* buffer, int length);
int NETLIB_socketSetCallback(Comm::Socket* socket, int mask, std::uint32_t intervalMs, void* user,
                             Comm::SocketCallback callback);
// The poller registered at start (context: the open list); one pass.
void NETLIB_socketPoller(void* context);
// Open sockets and sockets waiting to be freed (tests).
int NETLIB_openSocketCount();
int NETLIB_freeSocketCount();

int NETLIB_localAddressFor(void* result, int resultLength, const void* target, int targetLength);
std::uint32_t NETLIB_localAddress();

// Address texts.
constexpr int NETLIB_ADDR_ADDRESS = 1;
constexpr int NETLIB_ADDR_PORT = 2;
constexpr int NETLIB_ADDR_SECOND_PORT = 4;
int NETLIB_parseAddressText(const char* text, std::uint32_t* address, std::uint16_t* port, std::uint16_t* secondPort);
int NETLIB_fillAddress(void* socketAddress, const char* text);
int NETLIB_parseDotted(void* socketAddress, const char* text);
std::uint32_t NETLIB_dottedToInt(const char* text);
char* NETLIB_formatDotted(const void* socketAddress, char* out, int length);
const char* NETLIB_intToDotted(std::uint32_t address);
int NETLIB_compareAddress(const void* a, const void* b);

// Host-name lookup: poll getStatus, call free once when done or giving up.
constexpr int NETLIB_LOOKUP_PENDING = 0;
constexpr int NETLIB_LOOKUP_DONE = 1;
constexpr int NETLIB_LOOKUP_FAILED = -1;
constexpr int NETLIB_LOOKUP_NOT_DOTTED = -2;
Comm::HostLookup* NETLIB_lookupHost(const char* name, int timeLimit);
void NETLIB_freeLookup(Comm::HostLookup* lookup);
