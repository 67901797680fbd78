/*
 * Drives one TCP connection with TLS on top as a state machine that moves on in LOBBYCONN_service,
 * which queueing and peeking call as well. Outgoing frames gather in plainOut, go through the TLS
 * channel into cipherOut and from there to the socket; incoming bytes take the opposite way and
 * end in the frame reader. The reader holds one frame at a time, so the next is not read until the
 * caller takes it. Connected, lost and refused events use that same slot.
 */
#include "online/lobby/lobbyconn.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "online/lobby/lobbytls.h"
#include "online/netlib/socket.h"
#include "port/clock.h"
#include "port/net.h"
#include "port/thread.h"

namespace {

std::uint32_t g_seed = 0;
bool g_seeded = false;
LobbyClock g_clock = nullptr;

// The signed difference keeps the test right when the tick wraps: now 5 against deadline
// 0xFFFFFFFB gives 10, so it has passed. It holds for distances below 2^31 ms.
bool passed(std::uint32_t now, std::uint32_t deadline) { return static_cast<std::int32_t>(now - deadline) >= 0; }

}  // namespace

struct LobbyConn {
  Comm::Socket* socket = nullptr;
  std::uint32_t peerAddress = 0;
  int peerPort = 0;
  std::uint32_t localAddress = 0;
  int localPort = 0;
  int state = 3;
  // Set when the trust rule fails. Queued data then no longer restarts the connection;
  // LOBBYCONN_setPeer clears it.
  bool refused = false;
  // In state 1 both the tick at which the next attempt starts and the limit of the attempt under
  // way.
  std::uint32_t deadline = 0;
  LobbyTls* tls = nullptr;
  bool secure = false;  // handshake done and the peer trusted
  std::vector<std::uint8_t> plainOut;
  std::vector<std::uint8_t> cipherOut;
  LobbyFrameReader reader;
  LobbyTrust trust;
  bool offline = false;  // injected text only, no socket
  std::vector<std::uint8_t> injected;
  std::size_t injectedAt = 0;
};

void LOBBYCONN_setClock(LobbyClock clock) { g_clock = clock; }
std::uint32_t LOBBYCONN_now() { return g_clock ? g_clock() : port::tickCount(); }

// The first rule that is configured decides alone: a peer that fails certFile is refused even if
// fingerprint would match, and the known-hosts file is read only when both are empty.
bool LOBBYTRUST_check(LobbyTls* tls, const LobbyTrust& trust, std::uint32_t address, int port, std::string* why) {
  std::string shown = LOBBYTLS_peerFingerprint(tls);
  char host[48];
  std::snprintf(host, sizeof host, "%s:%d", NETLIB_intToDotted(address), port);
  auto refuse = [&](const std::string& known) {
    if (why)
      *why = std::string("lobby: the certificate of ") + host + " is not trusted (expected " + known + ", shown " +
             (shown.empty() ? "none" : shown) + ")\n";
    return false;
  };
  if (shown.empty()) return refuse("a certificate");
  if (!trust.certFile.empty()) {
    if (LOBBYTLS_peerTrustedBy(tls, trust.certFile.c_str())) return true;
    std::string known = LOBBYTLS_fileFingerprint(trust.certFile.c_str());
    return refuse(known.empty() ? "one signed by " + trust.certFile : known);
  }
  if (!trust.fingerprint.empty())
    return LOBBYTLS_sameFingerprint(trust.fingerprint, shown) ? true : refuse(trust.fingerprint);
  if (trust.hostsFile.empty()) return true;
  // First use: the certificate a host shows first is kept and expected later.
  std::ifstream in(trust.hostsFile);
  std::string line;
  // The first line for this host:port decides. A changed certificate is therefore refused until
  // that line is edited or removed.
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name, print;
    if (!(words >> name >> print) || name != host) continue;
    return LOBBYTLS_sameFingerprint(print, shown) ? true : refuse(print);
  }
  std::ofstream out(trust.hostsFile, std::ios::app);
  out << host << ' ' << shown << '\n';
  return true;
}

LobbyConn* LOBBYCONN_create() {
  port::net::StartData data{};
  if (NETLIB_loadWinsock(port::net::makeVersion(2, 0), &data) != 0) {
    NETLIB_unloadWinsock();
    return nullptr;
  }
  if (!g_seeded) {
    g_seeded = true;
    g_seed = LOBBYCONN_now();
  }
  return new LobbyConn;
}

namespace {

// Leaves state and plainOut as they are. A socket closed in state 2 is thus noticed by the next
// service call, and frames queued during a failed attempt are still sent by a later one.
void closeSocket(LobbyConn* c) {
  if (c->socket) NETLIB_socketClose(c->socket);
  c->socket = nullptr;
  LOBBYTLS_close(c->tls);
  c->tls = nullptr;
  c->secure = false;
  c->cipherOut.clear();
}

// Waits 1000 to 5095 ms: a seed ending in 0x345 adds 837, giving 1837. The state stays 1, so the
// service call opens a new socket once the deadline passes.
void retryLater(LobbyConn* c, std::uint32_t now) {
  c->deadline = now + 1000 + (g_seed & 0xFFF);
  g_seed = g_seed * 1664525u + 1013904223u;
  closeSocket(c);
}

// Moves encrypted bytes both ways; false when the socket failed or ended.
bool pump(LobbyConn* c) {
  std::uint8_t block[16384];
  int n;
  while ((n = LOBBYTLS_drain(c->tls, block, sizeof block)) > 0) c->cipherOut.insert(c->cipherOut.end(), block, block + n);
  // The socket may take only part of the bytes; the rest stays at the front of cipherOut, in
  // order, for the next call.
  while (!c->cipherOut.empty()) {
    int sent = NETLIB_socketSend(c->socket, c->cipherOut.data(), static_cast<int>(c->cipherOut.size()), 0, nullptr, 0);
    if (sent < 0) return false;
    if (sent == 0) break;
    c->cipherOut.erase(c->cipherOut.begin(), c->cipherOut.begin() + sent);
  }
  for (;;) {
    int got = NETLIB_socketRecv(c->socket, block, sizeof block, 0, nullptr, nullptr);
    if (got == NETLIB_CLOSED || got < 0) return false;
    if (got == 0) break;
    if (!LOBBYTLS_feed(c->tls, block, got)) return false;
  }
  return true;
}

int tlsSource(void* user, void* dst, int count) { return LOBBYTLS_read(static_cast<LobbyTls*>(user), dst, count); }

void connected(LobbyConn* c) {
  sockaddr_in local{};
  NETLIB_socketInfo(c->socket, netlibCode("bind"), &local, sizeof local);
  c->localAddress = ntohl(local.sin_addr.s_addr);
  c->localPort = ntohs(local.sin_port);
  c->state = 2;
  c->reader.placeEvent(LOBBYFRAME_CONNECTED);
}

}  // namespace

void LOBBYCONN_destroy(LobbyConn* conn) {
  if (!conn) return;
  bool open = conn->socket != nullptr;
  closeSocket(conn);
  if (open) port::sleepMs(50);
  NETLIB_unloadWinsock();
  delete conn;
}

void LOBBYCONN_setTrust(LobbyConn* conn, const LobbyTrust& trust) {
  if (conn) conn->trust = trust;
}

int LOBBYCONN_setPeer(LobbyConn* conn, std::uint32_t address, int port) {
  if (!conn || conn->socket) return -1;
  conn->reader.release();
  conn->peerAddress = address;
  conn->peerPort = port;
  conn->state = 1;
  conn->refused = false;
  conn->deadline = LOBBYCONN_now();  // connect at the next service call
  return 0;
}

void LOBBYCONN_close(LobbyConn* conn) {
  if (!conn) return;
  closeSocket(conn);
  conn->plainOut.clear();
  // State 3 keeps the service call from reporting a loss that the caller asked for itself.
  conn->state = 3;
}

std::uint32_t LOBBYCONN_query(LobbyConn* conn, std::uint32_t code) {
  if (!conn) return 0;
  if (code == lobbyCode("addr")) return conn->peerAddress;
  if (code == lobbyCode("port")) return static_cast<std::uint32_t>(conn->peerPort);
  if (code == lobbyCode("ladr")) return conn->localAddress;
  if (code == lobbyCode("lprt")) return static_cast<std::uint32_t>(conn->localPort);
  if (code == lobbyCode("ibuf")) return static_cast<std::uint32_t>(conn->reader.missing());
  if (code == lobbyCode("obuf")) return static_cast<std::uint32_t>(conn->plainOut.size() + conn->cipherOut.size());
  if (code == lobbyCode("stat")) return static_cast<std::uint32_t>(conn->state);
  return 0;
}

namespace {

int injectedSource(void* user, void* dst, int count) {
  auto* c = static_cast<LobbyConn*>(user);
  int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(count), c->injected.size() - c->injectedAt));
  if (n <= 0) return 0;
  std::memcpy(dst, c->injected.data() + c->injectedAt, static_cast<std::size_t>(n));
  c->injectedAt += static_cast<std::size_t>(n);
  return n;
}

}  // namespace

void LOBBYCONN_inject(LobbyConn* conn, const void* bytes, int length) {
  if (!conn || length < 0) return;
  closeSocket(conn);
  conn->reader.release();
  conn->offline = true;
  conn->state = 2;
  const auto* b = static_cast<const std::uint8_t*>(bytes);
  conn->injected.assign(b, b + length);
  conn->injectedAt = 0;
}

void LOBBYCONN_service(LobbyConn* c) {
  if (!c) return;
  if (c->offline) {
    c->plainOut.clear();
    if (c->reader.complete() || c->state != 2) return;
    // A bad length field, or text that stops inside a frame, ends the session: 20 bytes whose
    // header says 32 leave 12 missing. Text that stops exactly at a frame's end leaves 0 missing,
    // and state 2 stays.
    if (c->reader.pull(injectedSource, c) == -1 ||
        (c->injectedAt == c->injected.size() && c->reader.missing() > 0)) {
      // As a socket that closed: one connection-lost event.
      c->reader.placeEvent(LOBBYFRAME_LOST);
      c->state = 3;
    }
    if (c->injectedAt == c->injected.size()) c->injected.clear(), c->injectedAt = 0;
    return;
  }
  std::uint32_t now = LOBBYCONN_now();
  // An earlier call closed the socket. The event would overwrite the reader's only frame, so it
  // waits until that frame has been taken.
  if (c->state == 2 && !c->socket) {
    if (c->reader.complete()) return;  // reported once the held frame is taken
    c->reader.placeEvent(LOBBYFRAME_LOST);
    c->state = 3;
    return;
  }
  // A frame queued while closed starts a new attempt to the same peer within this call.
  if (c->state == 3 && !c->plainOut.empty() && !c->refused) {
    c->state = 1;
    c->deadline = now;
  }
  if (c->state == 1) {
    if (passed(now, c->deadline)) {
      closeSocket(c);
      c->socket = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_STREAM, 0);
      // Covers connecting and the handshake together; past it the attempt is dropped and a new
      // socket opened at once. If no socket could be opened, the next try comes after these 30 s.
      c->deadline = now + 30000;
      if (c->socket) {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<std::uint16_t>(c->peerPort));
        peer.sin_addr.s_addr = htonl(c->peerAddress);
        if (NETLIB_socketConnect(c->socket, &peer, sizeof peer) < 0) {
          retryLater(c, now);
          return;
        }
      }
    }
    if (!c->socket) return;
    if (!c->tls) {
      // The zero time-out only asks whether the connect has ended. A failed connect can report as
      // writable too, so SO_ERROR has to tell the outcome.
      pollfd p{c->socket->handle, POLLOUT, 0};
      if (WINSOCK_select(&p, 1, 0) <= 0) return;
      int error = 0;
      unsigned n = sizeof error;
      if (!(p.revents & (POLLOUT | POLLERR | POLLHUP))) return;
      if (WINSOCK_getsockopt(c->socket->handle, SOL_SOCKET, SO_ERROR, &error, &n) != 0 || error != 0 ||
          (p.revents & (POLLERR | POLLHUP))) {
        retryLater(c, now);
        return;
      }
      c->tls = LOBBYTLS_open(LOBBYTLS_clientContext());
      if (!c->tls) {
        retryLater(c, now);
        return;
      }
    }
    // The first call produces bytes to send, pump exchanges them, and the second call uses what
    // just arrived instead of waiting for the next service call.
    int h = LOBBYTLS_handshake(c->tls);
    if (!pump(c) || h < 0) {
      retryLater(c, now);
      return;
    }
    if (h == 0) h = LOBBYTLS_handshake(c->tls);
    if (h <= 0) {
      if (h < 0) retryLater(c, now);
      return;
    }
    std::string why;
    // Queued frames are still in plainOut here and reach the channel only once secure is set, so a
    // refused peer gets none of them.
    if (!LOBBYTRUST_check(c->tls, c->trust, c->peerAddress, c->peerPort, &why)) {
      std::fputs(why.c_str(), stdout);
      std::fflush(stdout);
      closeSocket(c);
      c->plainOut.clear();
      c->refused = true;
      c->state = 3;
      c->reader.placeEvent(LOBBYFRAME_REFUSED);
      return;
    }
    c->secure = true;
    connected(c);
  }
  if (!c->socket || !c->secure) return;
  if (!c->plainOut.empty()) {
    // A result of 0 or more counts as the whole buffer taken. On failure state 2 stays without a
    // socket, which a later call reports as lost.
    if (LOBBYTLS_write(c->tls, c->plainOut.data(), static_cast<int>(c->plainOut.size())) < 0) {
      closeSocket(c);
      return;
    }
    c->plainOut.clear();
  }
  // What arrived before the stream ended is still read.
  bool ended = !pump(c);
  // While a frame is held, later bytes wait in the channel. After the stream has ended, the socket
  // is closed only when the reader finds no further whole frame.
  if (!c->reader.complete()) {
    int r = c->reader.pull(tlsSource, c->tls);
    if (r < 0 || (r == 0 && ended)) closeSocket(c);
  }
}

// The first service call moves older data on, the second tries to send the new frame at once. A
// frame that is too long leaves the queue unchanged.
int LOBBYCONN_queueFrame(LobbyConn* conn, std::uint32_t command, std::uint32_t code, const char* body, int length) {
  if (!conn) return -1;
  LOBBYCONN_service(conn);
  if (!LOBBYFRAME_append(&conn->plainOut, command, code, body, length)) return -1;
  LOBBYCONN_service(conn);
  return 0;
}

int LOBBYCONN_peekFrame(LobbyConn* conn, std::uint32_t* command, std::uint32_t* code, const char** body) {
  if (!conn) return -1;
  if (!conn->reader.complete() && (command || code || body)) LOBBYCONN_service(conn);
  if (!conn->reader.complete()) return -1;
  if (command) *command = conn->reader.command();
  if (code) *code = conn->reader.code();
  // Points into the reader's buffer and holds only until the frame is released or replaced.
  if (body) *body = conn->reader.body();
  return conn->reader.bodyLength();
}

int LOBBYCONN_takeFrame(LobbyConn* conn, std::uint32_t* command, std::uint32_t* code, char* dst, int capacity) {
  const char* body = nullptr;
  int length = LOBBYCONN_peekFrame(conn, command, code, &body);
  if (length < 0) return -1;
  if (dst && capacity > 0) {
    // The copy ends in a NUL even when cut: a 10-byte body with capacity 8 gives 7 bytes of text
    // and the NUL, yet 10 is returned.
    int n = length < capacity ? length : capacity;
    std::memcpy(dst, body, static_cast<std::size_t>(n));
    if (n < capacity) dst[n] = 0; else dst[capacity - 1] = 0;
  }
  conn->reader.release();
  return length;
}
