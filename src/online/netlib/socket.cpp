/*
 * Keeps a table of socket functions looked up by name in a loaded library and builds nonblocking
 * socket records on top of it. NETLIB_start loads the table and registers a poller; the WINSOCK_
 * calls go through its slots, with a fixed fallback when a slot is empty, and the NETLIB_socket
 * calls turn their results into library codes. Open records sit on a list that the poller walks
 * for timed callbacks. Closing moves a record to a second list, emptied by a poller pass or by
 * NETLIB_stop. Both lists change under the global lock, while the table has its own mutex and
 * atomic slots.
 */
#include "online/netlib/socket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "port/clock.h"
#include "port/net.h"

namespace {

// Slots of the call table, in the order of port::net::CALL_NAMES.
enum Call {
  // Position is the only link between a slot and its function: loading stores the function found
  // for CALL_NAMES[i] in calls[i]. A slot added or moved here without the same change there would
  // cast one function to another's type.
  kStartup, kCleanup, kConnect, kSocket, kClose, kIoctl, kShutdown, kSend, kSendTo, kRecv, kRecvFrom, kSelect,
  kSockName, kGetOpt, kSetOpt, kHostByName, kHostByAddr, kHostName, kPeerName, kLastError, kWsaIoctl,
  kCreateEvent, kResetEvent, kCloseEvent, kEventSelect, kWaitEvents, kSetEvent, kBind, kListen, kAccept,
  kAsyncSelect, kFdIsSet
};

// The mutex covers loading, unloading and the two counters. The slots and the version are atomic
// so that the bound calls and NETLIB_winsockVersion can read them without it.
struct Winsock {
  std::mutex mutex;
  port::net::Library* library = nullptr;
  std::atomic<void*> calls[port::net::CALL_COUNT] = {};
  // Counts startups tried, failed ones included; startSuccesses counts those the library itself
  // accepted. The difference is the number of unloads that must not reach the library's cleanup.
  int startCalls = 0;
  int startSuccesses = 0;
  // What the last successful startup reported, handed out again when a later startup fails.
  port::net::StartData saved{};
  std::atomic<int> version{0};
};
Winsock& winsock() {
  static Winsock w;
  return w;
}

// F has to be the pointer type that belongs to the slot, as nothing checks the cast. The result is
// null before loading, after the last unload and for a name the library does not have.
template <typename F>
F call(Call c) {
  return reinterpret_cast<F>(winsock().calls[c].load());
}

// Set when the last bound call of this thread found no function: its -1 is
// then the result as it stands, not an error number to map.
thread_local bool t_missing = false;

// The library's lists, under the global lock.
Comm::Socket* g_open = nullptr;
// Closed records, chained through nextFree rather than next, which belongs to the open list.
Comm::Socket* g_free = nullptr;
bool g_started = false;

std::uint32_t tick() { return port::tickCount(); }

// The caller holds the global lock. Walking the links instead of the records lets the head be
// removed like any other entry; a record that is not on the list is left as it is, which a second
// close relies on.
void unlinkOpen(Comm::Socket* s) {
  for (Comm::Socket** p = &g_open; *p; p = &(*p)->next) {
    if (*p == s) {
      *p = s->next;
      s->next = nullptr;
      return;
    }
  }
}

// Takes the global lock itself, unlike unlinkOpen and freeWaiting, whose callers hold it.
void linkOpen(Comm::Socket* s) {
  NetLibLockGuard guard(nullptr);
  s->next = g_open;
  g_open = s;
}

void freeWaiting() {
  while (g_free) {
    Comm::Socket* s = g_free;
    g_free = s->nextFree;
    NETLIB_free(s);
  }
}

bool closed(const Comm::Socket* s) { return !s || s->handle < 0; }

// Owns the handle from the moment it is called: if no record can be allocated the handle is closed
// here, so callers need no cleanup of their own. Fields not set below stay as NETLIB_alloc
// returned them.
Comm::Socket* wrap(int handle, int family, int type, int protocol) {
  auto* s = static_cast<Comm::Socket*>(NETLIB_alloc(sizeof(Comm::Socket)));
  if (!s) {
    WINSOCK_closesocket(handle);
    return nullptr;
  }
  s->handle = handle;
  s->family = family;
  s->type = type;
  s->protocol = protocol;
  unsigned long on = 1;
  WINSOCK_ioctlsocket(handle, FIONBIO, &on);
  // Linked last, so that the poller cannot meet a record that is only half filled in.
  linkOpen(s);
  return s;
}

}  // namespace

// Results of 0 and above pass through unchanged, so byte counts survive. An error that only means
// "not yet" becomes 0; a nonblocking connect under way therefore returns 0 just as a finished one
// does, and the "stat" selector of NETLIB_socketInfo tells them apart.
int NETLIB_mapError(long result, int socketType) {
  if (result >= 0) return static_cast<int>(result);
  // Has to be read before the error number is asked for, because WINSOCK_WSAGetLastError is a
  // bound call too and overwrites the flag.
  if (t_missing) return NETLIB_CLOSED;
  switch (WINSOCK_WSAGetLastError()) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
    case EINTR:
    case ECONNRESET:
      return 0;
    case ECONNREFUSED:
      // A datagram refused by the peer's port is a reset: nothing now.
      return socketType == Comm::SOCKET_STREAM ? NETLIB_REFUSED : 0;
    case ENETUNREACH:
      return NETLIB_UNREACHABLE;
    case ENOTCONN:
      return NETLIB_NOT_CONNECTED;
    default:
      return NETLIB_FAILED;
  }
}

// ---------------------------------------------------------------------------
// Loading.

int NETLIB_loadWinsock(std::uint16_t version, port::net::StartData* data) {
  Winsock& w = winsock();
  std::lock_guard<std::mutex> lock(w.mutex);
  port::net::StartData local{};
  if (!data) data = &local;
  // Only the first start looks the functions up; later ones reuse the table. A library that cannot
  // be loaded returns before startCalls is raised, so that attempt needs no unload.
  if (w.startCalls == 0) {
    w.library = port::net::loadLibrary();
    if (!w.library) return EINVAL;
    for (int i = 0; i < port::net::CALL_COUNT; ++i)
      w.calls[i].store(port::net::findCall(w.library, port::net::CALL_NAMES[i]));
  }
  // Raised before the outcome is known: a startup that fails from here on still has to be matched
  // by an unload.
  ++w.startCalls;
  auto startup = call<port::net::FnStartup>(kStartup);
  // A library without a startup function counts as a failed startup.
  int result = startup ? startup(version, data) : EINVAL;
  if (result == 0) {
    w.saved = *data;
    // After an earlier success a failing startup is reported as success with the saved data, but
    // startSuccesses stays put, so unloading knows that the library owes no cleanup for it.
    ++w.startSuccesses;
  } else if (w.startSuccesses > 0) {
    *data = w.saved;
    result = 0;
  }
  if (result == 0) {
    // The library reports the major version in the low byte and the minor in the high byte; it is
    // stored the other way round so that versions compare as numbers. A reported 0x0002 is stored
    // as 0x0200.
    int major = data->version & 0xFF, minor = data->version >> 8;
    // Without the event functions a version 2 library is treated as 1.1 and stored as 0x0101,
    // which also turns off the routing query in NETLIB_localAddressFor.
    if (major > 1 && !w.calls[kCreateEvent].load()) major = 1, minor = 1;
    w.version.store(major << 8 | minor);
  }
  return result;
}

int NETLIB_unloadWinsock() {
  Winsock& w = winsock();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.startCalls <= 0) return 0;
  int result = 0;
  // Cleanup runs only when each remaining start was a real success. With 3 starts of which 2
  // succeeded, the first unload skips it (2 against 3), and the next two call it once each.
  if (w.startSuccesses == w.startCalls) {
    auto cleanup = call<port::net::FnCleanup>(kCleanup);
    if (cleanup) result = cleanup();
    --w.startSuccesses;
  }
  if (--w.startCalls == 0) {
    // The slots are emptied before the library goes, so that a call made afterwards finds null and
    // takes its fallback instead of jumping into unloaded code.
    for (auto& c : w.calls) c.store(nullptr);
    port::net::unloadLibrary(w.library);
    w.library = nullptr;
    w.startSuccesses = 0;
    w.version.store(0);
  }
  return result;
}

int NETLIB_winsockVersion() { return winsock().version.load(); }

int NETLIB_winsockStartCount() {
  Winsock& w = winsock();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.startCalls;
}

// ---------------------------------------------------------------------------
// The bound calls.

#define NETLIB_BOUND(slot, type, fallback, ...) \
  auto f = call<port::net::type>(slot);         \
  t_missing = !f;                               \
  return f ? f(__VA_ARGS__) : (fallback)

// Each bound call reads its slot once into a local, tests that and calls through it, so the test
// and the call see the same pointer. It also sets t_missing afresh, which is why NETLIB_mapError
// must come directly after the call whose result it maps.
int WINSOCK_socket(int family, int type, int protocol) { NETLIB_BOUND(kSocket, FnSocket, -1, family, type, protocol); }
int WINSOCK_closesocket(int s) { NETLIB_BOUND(kClose, FnClose, -1, s); }
int WINSOCK_ioctlsocket(int s, unsigned long command, unsigned long* argument) {
  NETLIB_BOUND(kIoctl, FnIoctl, -1, s, command, argument);
}
int WINSOCK_bind(int s, const sockaddr* address, unsigned length) {
  NETLIB_BOUND(kBind, FnBind, -1, s, address, length);
}
int WINSOCK_connect(int s, const sockaddr* address, unsigned length) {
  NETLIB_BOUND(kConnect, FnConnect, -1, s, address, length);
}
int WINSOCK_listen(int s, int backlog) { NETLIB_BOUND(kListen, FnListen, -1, s, backlog); }
int WINSOCK_accept(int s, sockaddr* address, unsigned* length) {
  NETLIB_BOUND(kAccept, FnAccept, -1, s, address, length);
}
int WINSOCK_shutdown(int s, int how) { NETLIB_BOUND(kShutdown, FnShutdown, -1, s, how); }
long WINSOCK_send(int s, const void* data, unsigned long length, int flags) {
  NETLIB_BOUND(kSend, FnSend, -1, s, data, length, flags);
}
long WINSOCK_sendto(int s, const void* data, unsigned long length, int flags, const sockaddr* to, unsigned toLength) {
  NETLIB_BOUND(kSendTo, FnSendTo, -1, s, data, length, flags, to, toLength);
}
long WINSOCK_recv(int s, void* data, unsigned long length, int flags) {
  NETLIB_BOUND(kRecv, FnRecv, -1, s, data, length, flags);
}
long WINSOCK_recvfrom(int s, void* data, unsigned long length, int flags, sockaddr* from, unsigned* fromLength) {
  NETLIB_BOUND(kRecvFrom, FnRecvFrom, -1, s, data, length, flags, from, fromLength);
}
// Takes poll's arguments, an array of pollfd and a timeout in milliseconds, not the descriptor
// sets of select.
int WINSOCK_select(pollfd* fds, unsigned long count, int timeoutMs) {
  NETLIB_BOUND(kSelect, FnSelect, -1, fds, count, timeoutMs);
}
int WINSOCK_getsockname(int s, sockaddr* address, unsigned* length) {
  NETLIB_BOUND(kSockName, FnSockName, -1, s, address, length);
}
int WINSOCK_getsockopt(int s, int level, int name, void* value, unsigned* length) {
  NETLIB_BOUND(kGetOpt, FnGetOpt, -1, s, level, name, value, length);
}
int WINSOCK_setsockopt(int s, int level, int name, const void* value, unsigned length) {
  NETLIB_BOUND(kSetOpt, FnSetOpt, -1, s, level, name, value, length);
}
int WINSOCK_getpeername(int s, sockaddr* address, unsigned* length) {
  NETLIB_BOUND(kPeerName, FnSockName, -1, s, address, length);
}
// Folds a missing function and a failed lookup into the same -1 and leaves t_missing alone, so its
// result is not one for NETLIB_mapError.
int WINSOCK_gethostbyname(const char* name, std::uint32_t* address) {
  auto f = call<port::net::FnHostByName>(kHostByName);
  return f && f(name, address) == 0 ? 0 : -1;
}
int WINSOCK_WSAIoctl(int s, unsigned long code, const void* in, unsigned long inLength, void* out,
                     unsigned long outLength, unsigned long* returned) {
  NETLIB_BOUND(kWsaIoctl, FnWsaIoctl, -1, s, code, in, inLength, out, outLength, returned);
}
// With no function to ask, the answer is 0, which NETLIB_mapError turns into NETLIB_FAILED.
int WINSOCK_WSAGetLastError() { NETLIB_BOUND(kLastError, FnLastError, 0); }
#undef NETLIB_BOUND

// Host to network order and back are the same swap.
std::uint16_t WINSOCK_htons(std::uint16_t v) {
  // Writing the high byte first gives network order whatever the host's own order is. 0x1234
  // becomes the bytes 12 34, which a little-endian machine reads back as 0x3412 and a big-endian
  // one as 0x1234.
  std::uint8_t b[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  std::uint16_t out;
  std::memcpy(&out, b, 2);
  return out;
}
std::uint16_t WINSOCK_ntohs(std::uint16_t v) { return WINSOCK_htons(v); }
std::uint32_t WINSOCK_htonl(std::uint32_t v) {
  std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                       static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  std::uint32_t out;
  std::memcpy(&out, b, 4);
  return out;
}
std::uint32_t WINSOCK_ntohl(std::uint32_t v) { return WINSOCK_htonl(v); }

// ---------------------------------------------------------------------------
// The library.

void NETLIB_start() {
  // Starts do not nest: a second one does nothing, and a single NETLIB_stop undoes them.
  if (g_started) return;
  g_started = true;
  NETLIB_startServiceThread();
  NETLIB_addPoller(NETLIB_socketPoller, &g_open);
  port::net::StartData data{};
  // The result is not passed on. If loading fails the slots stay empty, and NETLIB_socketOpen then
  // returns null.
  NETLIB_loadWinsock(port::net::makeVersion(2, 0), &data);
}

// Takes things down in the order they depend on each other: the poller first, then the sockets,
// whose closing needs the bound calls, then the service thread, and the socket library last.
void NETLIB_stop() {
  if (!g_started) return;
  g_started = false;
  NETLIB_removePoller(NETLIB_socketPoller, &g_open);
  NETLIB_waitPollers();
  // The head is read again on each round, since NETLIB_socketClose takes the lock itself and
  // removes the record. The lock is not held across that call.
  for (;;) {
    Comm::Socket* s;
    {
      NetLibLockGuard guard(nullptr);
      s = g_open;
    }
    if (!s) break;
    NETLIB_socketClose(s);
  }
  NETLIB_stopServiceThread();
  {
    // No pass follows the last one: the closed records go now.
    NetLibLockGuard guard(nullptr);
    freeWaiting();
  }
  NETLIB_unloadWinsock();
}

// ---------------------------------------------------------------------------
// Sockets.

Comm::Socket* NETLIB_socketOpen(int family, int type, int protocol) {
  int handle = WINSOCK_socket(family, type, protocol);
  if (handle < 0) return nullptr;
  Comm::Socket* s = wrap(handle, family, type, protocol);
  if (s && type == Comm::SOCKET_DATAGRAM) {
    // Without this option the system refuses to send a datagram to a broadcast address.
    int on = 1;
    WINSOCK_setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  }
  return s;
}

// The record is not freed here but put on g_free, because the poller may be inside this very
// socket's callback and still writes to the record afterwards. The pointer stays valid only until
// a poller pass, or NETLIB_stop, empties that list.
int NETLIB_socketClose(Comm::Socket* s) {
  if (!s) return 0;
  {
    NetLibLockGuard guard(nullptr);
    // Unlinked before the wait, so that a pass starting later cannot find the socket. The lock is
    // released in between because the poller needs it for its own pass.
    unlinkOpen(s);
  }
  NETLIB_waitPollers();
  if (s->handle >= 0) {
    WINSOCK_shutdown(s->handle, SHUT_RDWR);
    WINSOCK_closesocket(s->handle);
    // The negative handle is what the other calls test to see that a socket is closed, and it
    // keeps a second close from closing a descriptor number that may since have been reused.
    s->handle = -1;
  }
  NetLibLockGuard guard(nullptr);
  // Adding a record that is already on the list would link it to itself or into a loop and have it
  // freed twice.
  for (Comm::Socket* f = g_free; f; f = f->nextFree)
    if (f == s) return 0;  // closed before
  s->nextFree = g_free;
  g_free = s;
  return 0;
}

int NETLIB_socketShutdown(Comm::Socket* s, int how) {
  if (closed(s)) return 0;
  s->shutdownFlags |= how;
  WINSOCK_shutdown(s->handle, how);
  return 0;
}

int NETLIB_socketBind(Comm::Socket* s, const void* address, int length) {
  // Throughout the socket calls a closed or null socket gives NETLIB_FAILED, while an unusable
  // argument gives NETLIB_CLOSED.
  if (closed(s)) return NETLIB_FAILED;
  if (!address || length <= 0) return NETLIB_CLOSED;
  return NETLIB_mapError(
      WINSOCK_bind(s->handle, static_cast<const sockaddr*>(address), static_cast<unsigned>(length)), s->type);
}

int NETLIB_socketConnect(Comm::Socket* s, const void* address, int length) {
  if (closed(s)) return NETLIB_FAILED;
  if (!address || length <= 0) return NETLIB_CLOSED;
  return NETLIB_mapError(
      WINSOCK_connect(s->handle, static_cast<const sockaddr*>(address), static_cast<unsigned>(length)), s->type);
}

int NETLIB_socketListen(Comm::Socket* s, int backlog) {
  if (closed(s)) return NETLIB_FAILED;
  return NETLIB_mapError(WINSOCK_listen(s->handle, backlog), s->type);
}

// Null covers a bad argument, a failed accept, no connection waiting yet, and no memory for the
// record; in the last case the accepted connection is closed again. With an address, length is the
// room on entry, at least 16 bytes, and the size written on return.
Comm::Socket* NETLIB_socketAccept(Comm::Socket* s, void* address, int* length) {
  if (closed(s) || s->family != Comm::SOCKET_FAMILY_INET) return nullptr;
  if (address && (!length || *length < 16)) return nullptr;
  unsigned n = address ? static_cast<unsigned>(*length) : 0;
  int handle = WINSOCK_accept(s->handle, static_cast<sockaddr*>(address), address ? &n : nullptr);
  if (handle < 0) return nullptr;
  if (address) *length = static_cast<int>(n);
  return wrap(handle, s->family, s->type, s->protocol);
}

int NETLIB_socketSend(Comm::Socket* s, const void* buffer, int length, int, const void* address,
                      int addressLength) {
  if (closed(s)) return NETLIB_FAILED;
  if (!buffer || length < 0) return NETLIB_CLOSED;
  const auto* data = static_cast<const std::uint8_t*>(buffer);
  if (s->type == Comm::SOCKET_RAW && length > 0) {
    // The buffer begins with an IPv4 header: its time-to-live goes on the
    // socket and the header itself is left out.
    if (length > 8) {
      int ttl = data[8];
      WINSOCK_setsockopt(s->handle, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    }
    // The low four bits of the first byte give the header length in 32-bit words: 0x45 gives 5 * 4
    // = 20 bytes, so a 28-byte buffer sends its last 8. A header claiming more than the buffer
    // holds is cut to it, leaving an empty payload rather than a negative length.
    int header = (data[0] & 0x0F) * 4;
    if (header > length) header = length;
    data += header;
    length -= header;
  }
  long r = address ? WINSOCK_sendto(s->handle, data, static_cast<unsigned long>(length), 0,
                                    static_cast<const sockaddr*>(address), static_cast<unsigned>(addressLength))
                   : WINSOCK_send(s->handle, data, static_cast<unsigned long>(length), 0);
  return NETLIB_mapError(r, s->type);
}

// Returns the number of bytes, 0 when nothing has arrived yet, or a negative code.
// NETLIB_RECV_SWAP_CLOSED exchanges the meanings of 0 and NETLIB_CLOSED for callers that expect 0
// at the end of a stream.
int NETLIB_socketRecv(Comm::Socket* s, void* buffer, int length, int flags, void* address, int* addressLength) {
  if (closed(s)) return NETLIB_FAILED;
  if (!buffer || length < 0) return NETLIB_CLOSED;
  long r;
  bool from = address && addressLength && *addressLength > 0;
  if (from) {
    unsigned n = static_cast<unsigned>(*addressLength);
    r = WINSOCK_recvfrom(s->handle, buffer, static_cast<unsigned long>(length), 0, static_cast<sockaddr*>(address),
                         &n);
    if (r >= 0) {
      *addressLength = static_cast<int>(n);
      // The receive tick, big-endian, in the zero tail of the IPv4 address.
      if (n >= 12 && static_cast<int>(n) <= *addressLength) {
        std::uint32_t t = tick();
        auto* a = static_cast<std::uint8_t*>(address);
        a[8] = static_cast<std::uint8_t>(t >> 24);
        a[9] = static_cast<std::uint8_t>(t >> 16);
        a[10] = static_cast<std::uint8_t>(t >> 8);
        a[11] = static_cast<std::uint8_t>(t);
      }
    }
  } else {
    r = WINSOCK_recv(s->handle, buffer, static_cast<unsigned long>(length), 0);
  }
  // A raw 0 is caught before mapping, since NETLIB_mapError would pass it through and make a
  // closed stream look like one with no data yet.
  int result = r == 0 ? NETLIB_CLOSED : NETLIB_mapError(r, s->type);
  if (flags & NETLIB_RECV_SWAP_CLOSED) {
    if (result == NETLIB_CLOSED)
      result = 0;
    else if (result == 0)
      result = NETLIB_CLOSED;
  }
  return result;
}

int NETLIB_socketInfo(Comm::Socket* s, std::uint32_t selector, void* buffer, int length) {
  // Cleared before anything can fail, so a closed socket, an unknown selector or a failed name
  // query leaves zeros and not old contents. The name queries still return 0 when they fail; only
  // the zeros show it.
  if (buffer && length > 0) std::memset(buffer, 0, static_cast<std::size_t>(length));
  if (closed(s)) return NETLIB_FAILED;
  unsigned n = buffer && length > 0 ? static_cast<unsigned>(length) : 0;
  auto* out = n ? static_cast<sockaddr*>(buffer) : nullptr;
  if (selector == netlibCode("conn") || selector == netlibCode("peer")) {
    if (out) WINSOCK_getpeername(s->handle, out, &n);
    return 0;
  }
  if (selector == netlibCode("bind")) {
    if (out) WINSOCK_getsockname(s->handle, out, &n);
    return 0;
  }
  if (selector == netlibCode("stat")) {
    std::uint8_t scratch[16];
    unsigned sn = sizeof scratch;
    int peer = NETLIB_mapError(WINSOCK_getpeername(s->handle, reinterpret_cast<sockaddr*>(scratch), &sn), s->type);
    if (peer == NETLIB_NOT_CONNECTED) return 0;
    // A zero timeout makes this a test and not a wait. A nonblocking connect that has finished,
    // well or badly, shows as writable, so SO_ERROR has to be read as well to tell success from
    // failure. Reading it also clears the pending error.
    pollfd p{s->handle, POLLOUT, 0};
    if (WINSOCK_select(&p, 1, 0) <= 0 || !(p.revents & POLLOUT)) return 0;
    int error = 0;
    unsigned en = sizeof error;
    if (WINSOCK_getsockopt(s->handle, SOL_SOCKET, SO_ERROR, &error, &en) != 0 || error != 0) return 0;
    return 1;
  }
  return NETLIB_CLOSED;
}

// The fields change together under the lock that the poller holds for its pass. An interval of 0
// or a null callback turns the timed calls off.
int NETLIB_socketSetCallback(Comm::Socket* s, int mask, std::uint32_t intervalMs, void* user,
                             Comm::SocketCallback callback) {
  if (!s) return 0;
  NetLibLockGuard guard(nullptr);
  s->callbackMask = mask;
  s->interval = intervalMs;
  s->user = user;
  s->callback = callback;
  return 0;
}

void NETLIB_socketPoller(void* context) {
  auto** list = static_cast<Comm::Socket**>(context);
  std::uint32_t now = tick();
  NetLibLockGuard guard(nullptr);
  for (Comm::Socket* s = *list; s; s = s->next) {
    if (!s->interval || !s->callback || s->lastCallback == ~0u) continue;
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 0x20, or 32 ms. The interval must be exceeded, not just reached, so 100 fires at 101.
    if (now - s->lastCallback <= s->interval) continue;
    // Marks a callback in progress, so that a pass entered from inside it skips this socket
    // instead of calling it again.
    s->lastCallback = ~0u;
    s->callback(s, 0, s->user);
    // Writing here is still valid when the callback closed the socket, because closing only moves
    // the record to g_free, which is emptied after the loop.
    s->lastCallback = tick();
    // A socket its own callback closed has left the list; the sockets after
    // it wait for the next pass.
    if (s->handle < 0) break;
  }
  freeWaiting();
}

int NETLIB_openSocketCount() {
  NetLibLockGuard guard(nullptr);
  int n = 0;
  for (Comm::Socket* s = g_open; s; s = s->next) ++n;
  return n;
}

// Counts records that are closed but not yet freed; a completed poller pass brings it back to 0.
int NETLIB_freeSocketCount() {
  NetLibLockGuard guard(nullptr);
  int n = 0;
  for (Comm::Socket* s = g_free; s; s = s->nextFree) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// The local address toward a target.

int NETLIB_localAddressFor(void* result, int resultLength, const void* target, int targetLength) {
  // Both buffers hold an IPv4 socket address of at least 16 bytes and must be the same size.
  // Except for a refused argument or another address family, the result is 0 even when no address
  // was found, and the address bytes are then zero.
  if (!result || !target || resultLength != targetLength || resultLength < 16) return NETLIB_CLOSED;
  std::uint8_t t[16];
  std::memcpy(t, target, sizeof t);
  std::uint16_t family;
  std::memcpy(&family, t, 2);
  if (family != Comm::SOCKET_FAMILY_INET) {
    std::memset(result, 0, static_cast<std::size_t>(resultLength));
    return NETLIB_NOT_IPV4;
  }
  auto* r = static_cast<std::uint8_t*>(result);
  // Starting from a copy keeps the target's family and port; only the four address bytes are
  // replaced.
  std::memcpy(r, target, static_cast<std::size_t>(resultLength));
  std::memset(r + 4, 0, 4);
  int s = WINSOCK_socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return 0;
  std::uint32_t found = 0;
  if (NETLIB_winsockVersion() >= 0x0200) {
    // The routing-interface query, where the library offers one.
    constexpr unsigned long kRoutingInterfaceQuery = 0xC8000014;
    sockaddr_in answer{};
    unsigned long returned = 0;
    if (WINSOCK_WSAIoctl(s, kRoutingInterfaceQuery, t, sizeof t, &answer, sizeof answer, &returned) == 0) {
      std::memcpy(&found, &answer.sin_addr, 4);
      // A loopback answer means the target is this machine, so the target's own address is given
      // instead.
      if (WINSOCK_ntohl(found) == 0x7F000001) std::memcpy(&found, t + 4, 4);
    }
  }
  if (found == 0) {
    // Connecting a datagram socket routes it and sends nothing.
    if (WINSOCK_connect(s, reinterpret_cast<const sockaddr*>(t), sizeof t) == 0) {
      sockaddr_in local{};
      unsigned n = sizeof local;
      if (WINSOCK_getsockname(s, reinterpret_cast<sockaddr*>(&local), &n) == 0) std::memcpy(&found, &local.sin_addr, 4);
    }
  }
  WINSOCK_closesocket(s);
  std::memcpy(r + 4, &found, 4);
  return 0;
}

// Asks for the route to a fixed private address, to which nothing is sent. The result is in host
// order with the first byte on top, so the bytes 10, 0, 0, 5 give 0x0A000005; 0 means that no
// address was found.
std::uint32_t NETLIB_localAddress() {
  std::uint8_t target[16] = {};
  std::uint16_t family = Comm::SOCKET_FAMILY_INET;
  std::memcpy(target, &family, 2);
  target[2] = 0;
  target[3] = 79;
  target[4] = 192, target[5] = 168, target[6] = 1, target[7] = 1;
  std::uint8_t result[16];
  if (NETLIB_localAddressFor(result, 16, target, 16) != 0) return 0;
  return std::uint32_t(result[4]) << 24 | std::uint32_t(result[5]) << 16 | std::uint32_t(result[6]) << 8 | result[7];
}
