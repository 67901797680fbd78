/*
 * Runs HTTP/1.0 HEAD and GET requests as a polled state machine, with a small download layer on
 * top. HTTPCLIENT_get parses the URL and builds the request; repeated HTTPCLIENT_service calls
 * then resolve, connect, send and receive. One buffer holds first the request text, then the
 * header and body, and HTTPCLIENT_read drains it to make room for more. Callers must therefore
 * keep servicing and reading until the state is done or failed. The download layer does both in
 * HTTPDL_poll and accepts only a body whose length is announced and fits.
 */
#include "online/netlib/httpclient.h"

#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "online/lobby/lobbyapi.h"
#include "online/lobby/lobbyconn.h"
#include "online/netlib/socket.h"
#include "platform/print.h"

namespace {

constexpr int kMinimumBuffer = 2048;
constexpr int kDownloadBuffer = 4096;
constexpr std::uint32_t kConnectMs = 30000;
constexpr std::uint32_t kHeaderMs = 30000;
constexpr int kTries = 3;

// The signed difference keeps this right when the millisecond counter wraps: with the deadline at
// 0xFFFFFFF0 and the clock at 0x10 the difference is 32, so it has passed. Deadlines must lie less
// than 2^31 ms ahead.
bool passed(std::uint32_t deadline) { return static_cast<std::int32_t>(LOBBYCONN_now() - deadline) >= 0; }

char lowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (lowerChar(*a) != lowerChar(*b)) return false;
  // The loop ends at the shorter text, so this is true only when both ended together; "ab" and
  // "abc" differ.
  return *a == *b;
}

// The first place of needle in the text (length bytes) without regard to case, or null.
const char* findNoCase(const char* text, int length, const char* needle) {
  int n = static_cast<int>(std::strlen(needle));
  for (int i = 0; i + n <= length; ++i) {
    int k = 0;
    while (k < n && lowerChar(text[i + k]) == lowerChar(needle[k])) ++k;
    if (k == n) return text + i;
  }
  return nullptr;
}

// Decimal digits after optional blanks, at most 9 of them; -1 when none or too many.
std::int32_t digitsAt(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  std::int32_t value = 0;
  int count = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    // Nine digits reach at most 999,999,999, which fits 32 signed bits, so the sum cannot
    // overflow.
    if (++count > 9) return -1;
    value = value * 10 + (*p++ - '0');
  }
  return count ? value : -1;
}

}  // namespace

struct HttpClient {
  Comm::Socket* socket = nullptr;
  Comm::HostLookup* lookup = nullptr;
  char host[256] = {};
  std::uint32_t address = 0;
  int port = 0;
  int state = HTTP_IDLE;
  int mode = 0;
  std::int32_t status = 0;
  // Set when the response header asks for closing; the next request then opens a new connection
  // even to the same server.
  bool close = false;
  int headerLength = 0;
  // Stays -1 while the length is unknown. A body that ends by the peer closing sets it to the
  // count received.
  std::int32_t contentLength = -1;
  int requests = 0;
  // Unread bytes lie from readPos up to fill, with 0 <= readPos <= fill <= size.
  char* buffer = nullptr;
  int size = 0;
  int readPos = 0;
  int fill = 0;
  int requestLength = 0;
  int sent = 0;
  // Counts body bytes as they arrive, including those already read out or discarded, so it can be
  // compared with contentLength.
  std::int32_t bodyReceived = 0;
  int triesLeft = 0;
  // Shared by two waits in turn: for the connection, then for the response header.
  std::uint32_t deadline = 0;
  // An injected response (tests, fuzzer).
  bool injected = false;
  std::vector<std::uint8_t> response;
  // Each entry is what remains of one simulated arrival and is counted down as bytes are taken.
  std::vector<int> cuts;
  std::size_t at = 0, cut = 0;
  // A separate copy of the request with its terminator, since the response overwrites the buffer.
  std::vector<char> request;
};

namespace {

void closeSocket(HttpClient* c) {
  if (!c->socket) return;
  NETLIB_socketShutdown(c->socket, 2);
  NETLIB_socketClose(c->socket);
  c->socket = nullptr;
}

// Ends the request from any state. The lookup and the buffer stay with the client until the next
// request or destroy.
void fail(HttpClient* c, const char* why) {
  PRINT_print(PRINT_CONNECTION, "http %s: %s\n", c->host, why);
  closeSocket(c);
  c->state = HTTP_FAILED;
}

// Bytes received into dst: the count, 0 none yet, -1 the peer closed, -2 failed.
int receive(HttpClient* c, void* dst, int count) {
  if (count <= 0) return 0;
  if (c->injected) {
    if (c->at >= c->response.size()) return -1;
    std::size_t piece = c->response.size() - c->at;
    // A piece is the smallest of what is left, the current cut and the space offered. Ten bytes
    // with cuts 3 and 4, read with ample space, arrive as 3, 4 and 3, and then as a close.
    if (c->cut < c->cuts.size()) {
      std::size_t limit = static_cast<std::size_t>(c->cuts[c->cut]);
      if (limit < piece) piece = limit;
    }
    if (piece > static_cast<std::size_t>(count)) piece = static_cast<std::size_t>(count);
    std::memcpy(dst, c->response.data() + c->at, piece);
    c->at += piece;
    if (c->cut < c->cuts.size()) {
      // A cut taken only in part keeps its remainder: asking for 1 byte of a 3-byte cut leaves 2
      // for the next call.
      c->cuts[c->cut] -= static_cast<int>(piece);
      if (c->cuts[c->cut] <= 0) ++c->cut;
    }
    return static_cast<int>(piece);
  }
  if (!c->socket) return -2;
  int r = NETLIB_socketRecv(c->socket, dst, count, 0, nullptr, nullptr);
  if (r > 0 || r == 0) return r;
  return r == NETLIB_CLOSED ? -1 : -2;
}

void parseHeader(HttpClient* c) {
  const char* text = c->buffer;
  const char* end = text + c->headerLength;
  // The length test comes first so that the comparison stays within the received header.
  if (c->headerLength < 4 || std::strncmp(text, "HTTP", 4) != 0) {
    fail(c, "the response does not begin with HTTP");
    return;
  }
  const char* p = text;
  while (p < end && *p > ' ') ++p;
  // The scan stopped at the first blank, so "HTTP/1.0 200 OK" gives 200. A status that cannot be
  // read becomes 0 and does not fail the request here.
  c->status = digitsAt(p, end);
  if (c->status < 0) c->status = 0;
  c->contentLength = -1;
  // The leading line feed ties the match to the start of a line, so "X-Content-Length:" is not
  // taken for it. The 16 below is the length of this search text.
  if (const char* f = findNoCase(text, c->headerLength, "\nContent-Length:")) {
    c->contentLength = digitsAt(f + 16, end);
    if (c->contentLength < 0) {
      fail(c, "an unreadable Content-Length");
      return;
    }
  }
  c->close = findNoCase(text, c->headerLength, "\nConnection: close") != nullptr;
  // Moving the read position past the header hides it from HTTPCLIENT_read, except in the mode
  // that delivers it with the body.
  if (c->mode != HTTP_MODE_GET_WITH_HEADER) c->readPos = c->headerLength;
  // The receive that completed the header may have brought body bytes too: with 300 bytes in the
  // buffer and a 180-byte header, 120 already count as body.
  c->bodyReceived = c->fill - c->headerLength;
  if (c->contentLength >= 0 && c->bodyReceived > c->contentLength) {
    fail(c, "more body than the Content-Length");
    return;
  }
  // HEAD ends here whatever length was announced. A GET without a length goes on to the body state
  // and lasts until the peer closes.
  if (c->mode == HTTP_MODE_HEAD || (c->contentLength >= 0 && c->bodyReceived == c->contentLength))
    c->state = HTTP_DONE;
  else
    c->state = HTTP_BODY;
}

void readHeader(HttpClient* c) {
  int got = receive(c, c->buffer + c->fill, c->size - c->fill);
  if (got == -2 || got == -1) {
    fail(c, got == -1 ? "the server closed inside the header" : "receive failed");
    return;
  }
  c->fill += got;
  if (c->fill > 4) {
    // The search restarts at the front each time, so a blank line split between two receives is
    // still found. It also precedes the size and time checks, so a header that exactly fills the
    // buffer is accepted.
    for (int i = 0; i + 4 <= c->fill; ++i)
      if (std::memcmp(c->buffer + i, "\r\n\r\n", 4) == 0) {
        c->headerLength = i + 4;
        parseHeader(c);
        return;
      }
  }
  if (c->fill >= c->size) fail(c, "the header does not fit the buffer");
  else if (passed(c->deadline)) fail(c, "the header did not arrive in time");
}

void readBody(HttpClient* c) {
  // Once everything is read out, the whole buffer becomes available again without moving bytes.
  if (c->readPos == c->fill && c->fill > 0) c->readPos = c->fill = 0;
  if (c->fill >= c->size) {
    // A full buffer stops receiving until the reader takes something out. Only the discarding mode
    // goes on, counting the surplus and dropping it.
    if (c->mode != HTTP_MODE_GET_DISCARD) return;
    char sink[256];
    int got;
    while ((got = receive(c, sink, sizeof sink)) > 0) c->bodyReceived += got;
    if (got == 0) return;
  }
  int got = c->fill < c->size ? receive(c, c->buffer + c->fill, c->size - c->fill) : -1;
  if (got == 0) return;
  if (got == -1) {
    // A close is a normal end only when no length was announced or exactly that many bytes came.
    if (c->contentLength >= 0 && c->contentLength != c->bodyReceived) {
      fail(c, "the body ended before its Content-Length");
      return;
    }
    c->contentLength = c->bodyReceived;
    closeSocket(c);
    c->state = HTTP_DONE;
    return;
  }
  if (got < 0) {
    fail(c, "receive failed");
    return;
  }
  c->fill += got;
  c->bodyReceived += got;
  if (c->contentLength >= 0 && c->bodyReceived > c->contentLength) {
    fail(c, "more body than the Content-Length");
    return;
  }
  if (c->contentLength >= 0 && c->bodyReceived == c->contentLength) c->state = HTTP_DONE;
}

}  // namespace

HttpClient* HTTPCLIENT_create(int bufferSize) {
  auto* c = new (std::nothrow) HttpClient;
  if (!c) return nullptr;
  c->size = bufferSize < kMinimumBuffer ? kMinimumBuffer : bufferSize;
  // The extra byte holds a terminator that receives never overwrite, as they are limited to size.
  c->buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(c->size) + 1));
  if (!c->buffer) {
    delete c;
    return nullptr;
  }
  c->buffer[c->size] = 0;
  return c;
}

void HTTPCLIENT_destroy(HttpClient* c) {
  if (!c) return;
  closeSocket(c);
  // The lookup goes through its own free function because its thread may still be using the
  // record.
  if (c->lookup) c->lookup->free(c->lookup);
  std::free(c->buffer);
  delete c;
}

void HTTPCLIENT_close(HttpClient* c) {
  if (c) closeSocket(c);
}

int HTTPCLIENT_get(HttpClient* c, const char* url, int mode) {
  if (!c || !url || mode < HTTP_MODE_HEAD || mode > HTTP_MODE_GET_DISCARD) return -1;
  const char* p = url;
  while (*p && static_cast<unsigned char>(*p) < '!') ++p;
  const char* scheme = p;
  while (*p >= 'a' && *p <= 'z') ++p;
  if (*p == ':') {
    if (p - scheme != 4 || std::strncmp(scheme, "http", 4) != 0) {
      c->state = HTTP_FAILED;
      return -1;
    }
    ++p;
  } else {
    // Without a ':' the letters were not a scheme, so parsing returns to where they began.
    p = scheme;
  }
  while (*p && static_cast<unsigned char>(*p) < '!') ++p;
  if (p[0] != '/' || p[1] != '/') return -2;
  p += 2;
  char host[256];
  int n = 0;
  while (*p && static_cast<unsigned char>(*p) > 0x20 && static_cast<unsigned char>(*p) < 0x80 && *p != '/' &&
         *p != ':' && *p != '?' && n < 255)
    host[n++] = *p++;
  host[n] = 0;
  int port = 80;
  if (*p == ':') {
    ++p;
    port = 0;
    while (*p >= '0' && *p <= '9') {
      port = port * 10 + (*p++ - '0');
      // Holding the value at 65536 keeps further digits from overflowing it, and the range test
      // below still refuses it.
      if (port > 65535) port = 0x10000;
    }
  }
  while (*p && static_cast<unsigned char>(*p) < '!') ++p;
  const char* path = *p ? p : "/";
  if (n == 0 || port == 0 || port > 65535) {
    c->state = HTTP_FAILED;
    return -1;
  }
  // Must be decided before the new host and port replace the stored ones.
  bool sameServer = sameNoCase(host, c->host) && port == c->port;
  // The connection is kept only after a completed response from the same server that did not ask
  // to close. Anything else drops to idle, which also makes reuse false further down.
  if (!sameServer || c->state != HTTP_DONE || c->close || (!c->socket && !c->injected)) {
    closeSocket(c);
    c->state = HTTP_IDLE;
  }
  const char* keepAlive = c->requests + 1 >= 3 ? "Connection: Keep-Alive\r\n" : "";
  // The first call only measures; the text is written once it is known to fit with 32 bytes to
  // spare.
  int need = std::snprintf(nullptr, 0,
                           "%s %s HTTP/1.0\r\nAccept: */*\r\n%sContent-Length: 0\r\nUser-Agent: Custom/1.0\r\n\r\n",
                           mode == HTTP_MODE_HEAD ? "HEAD" : "GET", path, keepAlive);
  if (need + 32 > c->size) return -2;
  std::snprintf(c->buffer, static_cast<std::size_t>(c->size),
                "%s %s HTTP/1.0\r\nAccept: */*\r\n%sContent-Length: 0\r\nUser-Agent: Custom/1.0\r\n\r\n",
                mode == HTTP_MODE_HEAD ? "HEAD" : "GET", path, keepAlive);
  c->requestLength = need;
  c->request.assign(c->buffer, c->buffer + need + 1);
  c->sent = 0;
  c->mode = mode;
  ++c->requests;
  c->triesLeft = kTries;
  c->status = 0;
  c->contentLength = -1;
  c->headerLength = 0;
  c->bodyReceived = 0;
  c->close = false;
  bool reuse = sameServer && c->state == HTTP_DONE;
  std::snprintf(c->host, sizeof c->host, "%s", host);
  c->port = port;
  // An injected response or a kept connection needs no lookup or connect and starts at sending.
  if (c->injected || reuse) {
    c->readPos = c->fill = 0;
    c->state = HTTP_SENDING;
    HTTPCLIENT_service(c);
    return 0;
  }
  if (c->lookup) c->lookup->free(c->lookup);
  c->lookup = NETLIB_lookupHost(c->host, 30000);
  c->address = 0;
  c->state = HTTP_RESOLVING;
  if (!c->lookup) {
    fail(c, "no host lookup");
    return 0;
  }
  HTTPCLIENT_service(c);
  return 0;
}

// One call can pass through several states, because each block falls into the next when its step
// completes. It returns where a step must wait, so it has to be called repeatedly.
void HTTPCLIENT_service(HttpClient* c) {
  if (!c) return;
  if (c->state == HTTP_RESOLVING && c->lookup) {
    std::int32_t status = c->lookup->getStatus(c->lookup);
    if (status == NETLIB_LOOKUP_PENDING) return;
    // The address is taken before the lookup is released, since the record may be gone afterwards.
    if (status == NETLIB_LOOKUP_DONE) c->address = c->lookup->address.load();
    c->lookup->free(c->lookup);
    c->lookup = nullptr;
    if (status != NETLIB_LOOKUP_DONE) {
      fail(c, "the host name was not found");
      return;
    }
  }
  // The address outlives the lookup, so a return to this state opens a new socket without
  // resolving again. triesLeft limits how often that happens for one request.
  if (c->state == HTTP_RESOLVING && c->address != 0) {
    closeSocket(c);
    if (c->triesLeft <= 0) {
      fail(c, "no connection");
      return;
    }
    --c->triesLeft;
    c->socket = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_STREAM, 0);
    if (!c->socket) {
      fail(c, "no socket");
      return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(c->port));
    to.sin_addr.s_addr = htonl(c->address);
    NETLIB_socketConnect(c->socket, &to, sizeof to);
    c->readPos = c->fill = 0;
    c->state = HTTP_CONNECTING;
    c->deadline = LOBBYCONN_now() + kConnectMs;
  }
  if (c->state == HTTP_CONNECTING) {
    if (NETLIB_socketInfo(c->socket, netlibCode("stat"), nullptr, 0) == 1)
      c->state = HTTP_SENDING;
    else if (passed(c->deadline))
      c->state = HTTP_RESOLVING;
    else
      return;
  }
  if (c->state == HTTP_SENDING) {
    if (!c->injected) {
      int r = NETLIB_socketSend(c->socket, c->request.data() + c->sent, c->requestLength - c->sent, 0, nullptr, 0);
      if (r < 0) {
        fail(c, "send failed");
        return;
      }
      // A send may accept only part of the request; the next call continues at this offset.
      c->sent += r;
      if (c->sent < c->requestLength) return;
    }
    c->readPos = c->fill = 0;
    c->state = HTTP_WAITING;
    c->deadline = LOBBYCONN_now() + kHeaderMs;
  }
  if (c->state == HTTP_WAITING) {
    int got = receive(c, c->buffer, 1);
    if (got == -1) {
      c->state = HTTP_RESOLVING;  // another try on a fresh connection
      if (c->injected) fail(c, "the server closed before answering");
      return;
    }
    if (got == -2) {
      fail(c, "receive failed");
      return;
    }
    if (got == 0) {
      if (passed(c->deadline)) fail(c, "no answer in time");
      return;
    }
    // The byte just received stays at the front of the buffer, and readHeader appends behind it.
    c->fill = 1;
    c->state = HTTP_HEADER;
  }
  if (c->state == HTTP_HEADER) {
    readHeader(c);
    return;
  }
  if (c->state == HTTP_BODY) readBody(c);
}

// "done", "data" and "mode" are answered in every state. The others give -2 until the header has
// been parsed and -1 after a failure; "body" also gives -1 while the length is unknown.
std::int32_t HTTPCLIENT_info(HttpClient* c, std::uint32_t selector) {
  if (!c) return -2;
  if (selector == netlibCode("done")) return c->state == HTTP_DONE ? 1 : c->state == HTTP_FAILED ? -1 : 0;
  if (selector == netlibCode("data"))
    return c->state == HTTP_BODY || c->state == HTTP_DONE ? 1 : c->state == HTTP_FAILED ? -1 : 0;
  if (selector == netlibCode("mode")) return c->mode;
  if (c->state == HTTP_FAILED) return -1;
  if (c->state != HTTP_BODY && c->state != HTTP_DONE) return -2;
  if (selector == netlibCode("body")) return c->contentLength;
  if (selector == netlibCode("code")) return c->status;
  if (selector == netlibCode("head")) return c->headerLength;
  return 0;
}

// Returns the bytes delivered, 0 when too few are waiting, -1 at the end of the body, -2 after a
// failure, -3 before the body and -4 for HEAD. A null out skips the bytes.
int HTTPCLIENT_read(HttpClient* c, void* out, int minimum, int maximum) {
  if (!c) return -3;
  if (c->state == HTTP_FAILED) return -2;
  if (c->state != HTTP_BODY && c->state != HTTP_DONE) return -3;
  if (c->mode == HTTP_MODE_HEAD) return -4;
  if (maximum <= 0) return 0;
  if (minimum < 1) minimum = 1;
  if (maximum < minimum) maximum = minimum;
  // A minimum larger than the buffer could never be met.
  if (minimum > c->size) minimum = c->size;
  if (maximum > c->size) maximum = c->size;
  // When the space from the read position to the buffer's end cannot hold the minimum, the unread
  // bytes move to the front and one more receive is tried. With size 4096, position 4000 and
  // minimum 200, only 96 bytes remain, so they move.
  if (c->size - c->readPos < minimum) {
    std::memmove(c->buffer, c->buffer + c->readPos, static_cast<std::size_t>(c->fill - c->readPos));
    c->fill -= c->readPos;
    c->readPos = 0;
    HTTPCLIENT_service(c);
    if (c->state == HTTP_FAILED) return -2;
  }
  int available = c->fill - c->readPos;
  if (available > maximum) available = maximum;
  if (available <= 0 && c->state == HTTP_DONE) return -1;
  if (available <= 0) return 0;
  // After the last byte has arrived, a remainder below the minimum is still delivered.
  if (available >= minimum || c->state == HTTP_DONE) {
    if (out) std::memcpy(out, c->buffer + c->readPos, static_cast<std::size_t>(available));
    c->readPos += available;
    return available;
  }
  return 0;
}

int HTTPCLIENT_state(const HttpClient* c) { return c ? c->state : HTTP_FAILED; }
const char* HTTPCLIENT_request(const HttpClient* c) { return c && !c->request.empty() ? c->request.data() : ""; }
const char* HTTPCLIENT_host(const HttpClient* c) { return c ? c->host : ""; }
int HTTPCLIENT_port(const HttpClient* c) { return c ? c->port : 0; }

// Copies the response and replays it instead of using a socket. Cuts of zero or less are dropped,
// and bytes beyond the last cut are limited only by the space offered. The client stays in this
// mode from then on.
void HTTPCLIENT_inject(HttpClient* c, const void* bytes, int length, const int* cuts, int cutCount) {
  if (!c || length < 0) return;
  closeSocket(c);
  c->injected = true;
  const auto* b = static_cast<const std::uint8_t*>(bytes);
  c->response.assign(b, b + length);
  c->cuts.clear();
  for (int i = 0; cuts && i < cutCount; ++i)
    if (cuts[i] > 0) c->cuts.push_back(cuts[i]);
  c->at = 0;
  c->cut = 0;
}

// ---------------------------------------------------------------------------
// The download module.

struct HttpDownload {
  HttpClient* client = nullptr;
  // Belongs to the caller and is never freed here.
  std::uint8_t* buffer = nullptr;
  int state = HTTPDL_WAITING;
  std::int32_t capacity = 0;
  std::int32_t value = 0;
  std::int32_t size = 0;
  std::int32_t received = 0;
};

HttpDownload* HTTPDL_create(const char* url, int capacity, void* buffer, std::int32_t value) {
  auto* d = new (std::nothrow) HttpDownload;
  if (!d) return nullptr;
  d->buffer = static_cast<std::uint8_t*>(buffer);
  d->capacity = capacity < 0 ? 0 : capacity;
  d->value = value;
  d->client = HTTPCLIENT_create(kDownloadBuffer);
  // A request that fails after it has begun still returns 0 here, and the first poll reports it.
  if (!d->client || HTTPCLIENT_get(d->client, url, HTTP_MODE_GET) != 0) {
    HTTPCLIENT_destroy(d->client);
    delete d;
    return nullptr;
  }
  d->state = HTTPDL_WAITING;
  return d;
}

// Completion has no state of its own here: the state stays at receiving, and the caller sees the
// end when received equals size or progress is 100.
int HTTPDL_poll(HttpDownload* d, void* buffer, std::int32_t* progress) {
  if (!d) return HTTPDL_CANNOT;
  NETIDLE_run();
  HTTPCLIENT_service(d->client);
  if (d->state == HTTPDL_WAITING) {
    std::int32_t body = HTTPCLIENT_info(d->client, netlibCode("body"));
    std::int32_t code = HTTPCLIENT_info(d->client, netlibCode("code"));
    // -1 covers both a failed client and a missing length. While the header is still on its way
    // the value is -2, which matches none of these branches and keeps the download waiting.
    if (body == -1) {
      PRINT_print(PRINT_CONNECTION, "http download: %s\n",
                  HTTPCLIENT_state(d->client) == HTTP_FAILED ? "failed" : "no Content-Length");
      d->state = HTTPDL_FAILED;
    } else if (body >= 0 && (code < 200 || code > 299)) {
      PRINT_print(PRINT_CONNECTION, "http download: the server answered %d\n", code);
      d->state = HTTPDL_FAILED;
    } else if (body > d->capacity) {
      PRINT_print(PRINT_CONNECTION, "http download: %d bytes do not fit the buffer of %d\n", body, d->capacity);
      d->state = HTTPDL_FAILED;
    } else if (body >= 0) {
      d->size = body;
      d->state = HTTPDL_RECEIVING;
    }
  }
  if (d->state == HTTPDL_RECEIVING) {
    // A buffer given at creation takes precedence. Otherwise the poll that first learns of a
    // nonempty body must already supply one, or the download fails in that same call.
    if (!d->buffer) d->buffer = static_cast<std::uint8_t*>(buffer);
    std::int32_t room = d->size - d->received;
    if (room > 0 && d->buffer) {
      int got = HTTPCLIENT_read(d->client, d->buffer + d->received, 1, room);
      if (got < 0) {
        d->state = HTTPDL_FAILED;
      } else {
        d->received += got;
      }
    } else if (room > 0) {
      d->state = HTTPDL_FAILED;
    }
  }
  // The product is formed in 64 bits because 30,000,000 received bytes times 100 already exceeds
  // 32 signed bits. An empty body counts as 100 once it is accepted.
  if (progress) {
    *progress = d->size > 0 ? static_cast<std::int32_t>(static_cast<std::int64_t>(d->received) * 100 / d->size)
                : d->state == HTTPDL_RECEIVING ? 100
                                               : 0;
  }
  return d->state;
}

void HTTPDL_destroy(HttpDownload* d) {
  if (!d) return;
  HTTPCLIENT_destroy(d->client);
  delete d;
}

std::int32_t HTTPDL_size(const HttpDownload* d) { return d ? d->size : 0; }
std::int32_t HTTPDL_received(const HttpDownload* d) { return d ? d->received : 0; }
HttpClient* HTTPDL_client(HttpDownload* d) { return d ? d->client : nullptr; }
