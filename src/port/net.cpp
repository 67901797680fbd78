/*
 * Serves POSIX socket calls by name: loadLibrary gives a handle, and findCall matches a name in
 * CALL_NAMES and returns the entry at the same index of CALLS. Both send calls go through
 * faultySend, which may drop, double or queue a datagram; queued ones are sent by a flusher thread
 * that the first held datagram starts. The mutex in FaultLayer guards the fault state and
 * g_loadMutex guards the load count. loadLibrary takes the fault mutex while holding g_loadMutex,
 * so code holding the fault mutex must not take the other. The last unload stops the thread and
 * sends what is still queued.
 */
#include "port/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace port::net {

// The index ties three arrays together: this one, CALLS and g_hidden. A name that moves here must
// move in CALLS too; index 24, "WSAEventSelect", for example, lines up with a nullptr there.
const char* const CALL_NAMES[CALL_COUNT] = {
    "WSAStartup",  "WSACleanup",     "connect",        "socket",        "closesocket",
    "ioctlsocket", "shutdown",       "send",           "sendto",        "recv",
    "recvfrom",    "select",         "getsockname",    "getsockopt",    "setsockopt",
    "gethostbyname", "gethostbyaddr", "gethostname",   "getpeername",   "WSAGetLastError",
    "WSAIoctl",    "WSACreateEvent", "WSAResetEvent",  "WSACloseEvent", "WSAEventSelect",
    "WSAWaitForMultipleEvents", "WSASetEvent", "bind", "listen",        "accept",
    "WSAAsyncSelect", "WSAFDIsSet"};

namespace {

// A call that succeeds leaves the old value in place, so it means something only right after a
// failure on the same thread.
thread_local int t_lastError = 0;

int fail(int error) {
  t_lastError = error;
  return -1;
}
// Keeps errno of a failed call as the thread's last error.
template <typename T>
T kept(T result) {
  // errno is read before any other library call can overwrite it. T has to be signed, or the test
  // could not see -1.
  if (result < 0) t_lastError = errno;
  return result;
}

// ---------------------------------------------------------------------------
// The fault layer.

using Clock = std::chrono::steady_clock;

// Owns a copy of the bytes, since the sender may reuse its buffer once faultySend returns. The
// socket is kept by number alone, which is why callClose purges the queue before closing.
struct Held {
  int fd;
  std::vector<std::uint8_t> data;
  sockaddr_storage to;
  socklen_t toLength;  // 0: a connected socket's send
  Clock::time_point due;
  bool behindNext;  // reordered: goes out after the socket's next datagram
};

// A reordered datagram with no successor goes out after this long.
constexpr auto REORDER_LIMIT = std::chrono::milliseconds(100);

struct FaultLayer {
  std::mutex mutex;
  std::condition_variable wake;
  Faults faults;
  bool active = false;
  // Must not be 0, because xorshift maps 0 to 0 for ever; setFaults turns a zero seed into 1.
  std::uint32_t random = 1;
  FaultCounts counts{};
  std::deque<Held> held;
  std::thread flusher;
  bool stopping = false;

  // A program that ends with datagrams held still joins the flusher.
  ~FaultLayer() {
    {
      // Set under the mutex, so the flusher cannot test the flag, miss the change and then sleep
      // through the notify. The block ends before the join because the flusher needs the mutex to
      // leave its loop.
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    if (flusher.joinable()) flusher.join();
  }

  // The caller holds the mutex. From state 1 the three steps give 8193, 8193 and 270369, so one
  // seed repeats one sequence.
  std::uint32_t next() {  // xorshift32
    std::uint32_t x = random;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    random = x;
    return x;
  }
  // A fault set to 0 draws no number, so switching one on or off shifts the draws of the others.
  // With seed 1 the first draw ends in 69: a 5 per cent roll misses, a 70 per cent one hits.
  bool roll(int percent) { return percent > 0 && static_cast<int>(next() % 100) < percent; }
};

FaultLayer& layer() {
  static FaultLayer l;
  return l;
}

// Results are dropped, since the send that queued the datagram has already returned. MSG_DONTWAIT
// keeps one full socket from stalling the rest. Runs without the mutex.
void rawSend(const Held& h) {
  if (h.toLength)
    ::sendto(h.fd, h.data.data(), h.data.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(&h.to), h.toLength);
  else
    ::send(h.fd, h.data.data(), h.data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Takes out the held datagrams that are due (and, for fd >= 0, those held
// behind that socket's next datagram); the caller sends them unlocked.
std::vector<Held> takeDue(FaultLayer& l, Clock::time_point now, int fd) {
  std::vector<Held> out;
  for (auto it = l.held.begin(); it != l.held.end();) {
    // The due test takes datagrams of any socket; only the second half looks at fd. The flusher
    // passes -1, which matches no real descriptor, so reordered ones wait for their time limit
    // there.
    if (it->due <= now || (it->behindNext && it->fd == fd)) {
      out.push_back(std::move(*it));
      it = l.held.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

void flusherLoop() {
  FaultLayer& l = layer();
  std::unique_lock<std::mutex> lock(l.mutex);
  while (!l.stopping) {
    if (l.held.empty()) {
      // A wake without cause does no harm: the loop tests stopping and the queue again.
      l.wake.wait(lock);
      continue;
    }
    // The queue is in order of sending, not of due time: a datagram delayed 80 ms may stand before
    // one delayed 20 ms, so all are scanned.
    Clock::time_point first = l.held.front().due;
    for (const Held& h : l.held) first = std::min(first, h.due);
    // A notify may also mean that an earlier datagram was queued. takeDue may then find nothing,
    // and the next round works out a new wake time.
    if (l.wake.wait_until(lock, first) == std::cv_status::no_timeout && l.stopping) break;
    std::vector<Held> due = takeDue(l, Clock::now(), -1);
    // Sending unlocked lets other threads queue meanwhile. The datagrams in due have left the
    // queue already, so flushHeld cannot send them a second time.
    lock.unlock();
    for (const Held& h : due) rawSend(h);
    lock.lock();
  }
}

// A failed query counts as "no datagram", so a bad descriptor reaches the plain send and reports
// its real error. Streams skip the faults as well.
bool isDatagram(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
}

// Sends one datagram through the faults; returns what the send returns.
long faultySend(int fd, const void* data, std::size_t length, const sockaddr* to, socklen_t toLength) {
  FaultLayer& l = layer();
  // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE result instead of a SIGPIPE that
  // would end the process.
  auto plain = [&]() -> long {
    long r = to ? ::sendto(fd, data, length, MSG_NOSIGNAL, to, toLength) : ::send(fd, data, length, MSG_NOSIGNAL);
    return kept(r);
  };
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    if (!l.active) return plain();
  }
  if (!isDatagram(fd)) return plain();

  std::vector<Held> release;
  bool sendNow = true;
  int copies = 1;
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    // Counts datagrams sent while some fault is set; the plain paths above do not touch the
    // counters. The rolls below run in the order loss, duplicate, reorder, delay, and changing
    // that order changes what a given seed produces.
    ++l.counts.sent;
    if (l.roll(l.faults.lossPercent)) {
      ++l.counts.lost;
      // A lost datagram reports its full length, as a network that drops it later would. It
      // returns before takeDue and so does not release one held behind it.
      return static_cast<long>(length);
    }
    if (l.roll(l.faults.duplicatePercent)) {
      ++l.counts.duplicated;
      copies = 2;
    }
    Held h{fd, {}, {}, 0, Clock::now(), false};
    bool hold = false;
    if (l.roll(l.faults.reorderPercent)) {
      ++l.counts.reordered;
      h.behindNext = true;
      h.due += REORDER_LIMIT;
      hold = true;
    } else if (l.faults.delayMaxMs > 0) {
      // Both ends are included: 20-80 gives a span of 61, and a draw of 270369 leaves 17, so the
      // delay is 37 ms. A reordered datagram never gets here and takes no delay draw.
      int span = l.faults.delayMaxMs - l.faults.delayMinMs + 1;
      int ms = l.faults.delayMinMs + static_cast<int>(l.next() % static_cast<std::uint32_t>(span));
      if (ms > 0) {
        ++l.counts.delayed;
        h.due += std::chrono::milliseconds(ms);
        hold = true;
      }
    }
    // Datagrams held behind this socket's next one go out after it.
    release = takeDue(l, Clock::now(), fd);
    // takeDue has run before this datagram joins the queue; the other way round, a reordered one
    // would match its own socket and be released at once.
    if (hold) {
      h.data.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + length);
      if (to) {
        std::memcpy(&h.to, to, std::min<std::size_t>(toLength, sizeof h.to));
        h.toLength = toLength;
      }
      for (int i = 0; i < copies; ++i) l.held.push_back(h);
      // Not joinable before the first start and again after stopFlusher has moved the thread out.
      // stopping has to be cleared first, or the new loop would end at once.
      if (!l.flusher.joinable()) {
        l.stopping = false;
        l.flusher = std::thread(flusherLoop);
      }
      l.wake.notify_all();
      sendNow = false;
    }
  }
  long result = static_cast<long>(length);
  // The caller gets the first copy's result, and a failed first copy is not followed by a second.
  if (sendNow) {
    result = plain();
    if (result >= 0 && copies == 2) plain();
  }
  // Sent after the newer datagram, which is what swaps them: with A held and B sent now, the order
  // on the wire is B, A.
  for (const Held& h : release) rawSend(h);
  return result;
}

// Without this, a datagram still held could go out on an unrelated socket that was given the same
// descriptor number after the close.
void purgeHeld(int fd) {
  FaultLayer& l = layer();
  std::lock_guard<std::mutex> lock(l.mutex);
  l.held.erase(std::remove_if(l.held.begin(), l.held.end(), [fd](const Held& h) { return h.fd == fd; }),
               l.held.end());
}

void stopFlusher() {
  FaultLayer& l = layer();
  std::thread t;
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    l.stopping = true;
    // Moving the thread out lets the join run unlocked and leaves the member free for a later
    // faultySend to start a new one.
    t = std::move(l.flusher);
  }
  l.wake.notify_all();
  if (t.joinable()) t.join();
  flushHeld();
}

// ---------------------------------------------------------------------------
// The calls.

std::atomic<int> g_started{0};

// Returns the error code itself, not -1, and leaves the last error alone. Major is the low byte:
// 0x0101 (1.1) is granted as asked, 0x0202 (2.2) is granted as 2.0, and 0x0001 (1.0) is refused.
int callStartup(std::uint16_t version, StartData* data) {
  if (!data) return EFAULT;
  int major = version & 0xFF, minor = version >> 8;
  if (major < 1 || (major == 1 && minor < 1)) return EINVAL;
  std::memset(data, 0, sizeof *data);
  data->version = major >= 2 ? makeVersion(2, 0) : version;
  data->highVersion = makeVersion(2, 0);
  std::snprintf(data->description, sizeof data->description, "POSIX sockets");
  g_started.fetch_add(1);
  return 0;
}
int callCleanup() {
  if (g_started.load() <= 0) return fail(EINVAL);
  g_started.fetch_sub(1);
  return 0;
}
int callConnect(int s, const sockaddr* a, socklen_t n) { return kept(::connect(s, a, n)); }
int callSocket(int family, int type, int protocol) { return kept(::socket(family, type | SOCK_CLOEXEC, protocol)); }
int callClose(int s) {
  purgeHeld(s);
  return kept(::close(s));
}
int callIoctl(int s, unsigned long command, unsigned long* argument) {
  if (!argument) return fail(EFAULT);
  if (command == FIONBIO) {
    // The flags are read first so that changing O_NONBLOCK keeps the others.
    int flags = ::fcntl(s, F_GETFL);
    if (flags < 0) return kept(flags);
    flags = *argument ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return kept(::fcntl(s, F_SETFL, flags));
  }
  if (command == FIONREAD) {
    // The kernel writes an int, while the caller's variable is an unsigned long, so the value goes
    // through a local of the right size.
    int waiting = 0;
    if (kept(::ioctl(s, FIONREAD, &waiting)) < 0) return -1;
    *argument = static_cast<unsigned long>(waiting);
    return 0;
  }
  return fail(EINVAL);
}
int callShutdown(int s, int how) { return kept(::shutdown(s, how)); }
long callSend(int s, const void* d, std::size_t n, int) { return faultySend(s, d, n, nullptr, 0); }
long callSendTo(int s, const void* d, std::size_t n, int, const sockaddr* to, socklen_t tn) {
  return faultySend(s, d, n, to, tn);
}
long callRecv(int s, void* d, std::size_t n, int flags) { return kept(::recv(s, d, n, flags | MSG_NOSIGNAL)); }
long callRecvFrom(int s, void* d, std::size_t n, int flags, sockaddr* from, socklen_t* fn) {
  return kept(::recvfrom(s, d, n, flags, from, fn));
}
int callSelect(pollfd* fds, nfds_t count, int timeoutMs) { return kept(::poll(fds, count, timeoutMs)); }
int callSockName(int s, sockaddr* a, socklen_t* n) { return kept(::getsockname(s, a, n)); }
int callPeerName(int s, sockaddr* a, socklen_t* n) { return kept(::getpeername(s, a, n)); }
int callGetOpt(int s, int level, int name, void* v, socklen_t* n) { return kept(::getsockopt(s, level, name, v, n)); }
int callSetOpt(int s, int level, int name, const void* v, socklen_t n) {
  return kept(::setsockopt(s, level, name, v, n));
}

// Errors are getaddrinfo's own codes, apart from EINVAL for a null argument, and do not reach the
// last error. The AF_INET hint is what makes the cast to sockaddr_in valid.
int resolveByAddrinfo(const char* name, std::uint32_t* address) {
  if (!name || !address) return EINVAL;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  int r = ::getaddrinfo(name, nullptr, &hints, &list);
  if (r != 0 || !list) return r ? r : EAI_NONAME;
  *address = ntohl(reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr);
  ::freeaddrinfo(list);
  return 0;
}
std::atomic<FnHostByName> g_resolver{resolveByAddrinfo};
int callHostByName(const char* name, std::uint32_t* address) { return g_resolver.load()(name, address); }
int callHostByAddr(std::uint32_t address, char* name, std::size_t size) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  return ::getnameinfo(reinterpret_cast<sockaddr*>(&a), sizeof a, name, static_cast<socklen_t>(size), nullptr, 0,
                       NI_NAMEREQD);
}
int callHostName(char* name, std::size_t size) { return kept(::gethostname(name, size)); }
int callLastError() { return t_lastError; }
int callWsaIoctl(int, unsigned long, const void*, std::size_t, void*, std::size_t, std::size_t*) {
  return fail(EOPNOTSUPP);
}
// EFD_NONBLOCK matters to callResetEvent: its loop ends when a read of the emptied counter fails,
// where a blocking descriptor would hang.
int callCreateEvent() { return kept(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)); }
int callResetEvent(int e) {
  std::uint64_t v;
  while (::read(e, &v, sizeof v) > 0) {
  }
  return 0;
}
int callCloseEvent(int e) { return kept(::close(e)); }
int callSetEvent(int e) {
  std::uint64_t one = 1;
  return ::write(e, &one, sizeof one) == sizeof one ? 0 : fail(errno);
}
int callWaitEvents(int count, const int* events, int waitAll, int timeoutMs) {
  if (count <= 0 || count > 64 || !events) return fail(EINVAL);
  std::array<pollfd, 64> fds{};
  for (int i = 0; i < count; ++i) fds[i] = pollfd{events[i], POLLIN, 0};
  int r = kept(::poll(fds.data(), static_cast<nfds_t>(count), timeoutMs));
  if (r <= 0) return -1;
  if (waitAll && r < count) return -1;
  // The lowest set index wins. The wait does not reset the event, which stays readable until
  // callResetEvent.
  for (int i = 0; i < count; ++i)
    if (fds[i].revents & POLLIN) return i;
  return -1;
}
int callBind(int s, const sockaddr* a, socklen_t n) { return kept(::bind(s, a, n)); }
int callListen(int s, int backlog) { return kept(::listen(s, backlog)); }
int callAccept(int s, sockaddr* a, socklen_t* n) { return kept(::accept4(s, a, n, SOCK_CLOEXEC)); }
// The range test comes first because FD_ISSET on a descriptor outside the set reads foreign
// memory.
int callFdIsSet(int s, fd_set* set) { return set && s >= 0 && s < FD_SETSIZE && FD_ISSET(s, set) ? 1 : 0; }

// Table order; event selection on sockets and window-message selection have
// no counterpart here and are not offered.
const std::array<void*, CALL_COUNT> CALLS = {
    reinterpret_cast<void*>(&callStartup),    reinterpret_cast<void*>(&callCleanup),
    reinterpret_cast<void*>(&callConnect),    reinterpret_cast<void*>(&callSocket),
    reinterpret_cast<void*>(&callClose),      reinterpret_cast<void*>(&callIoctl),
    reinterpret_cast<void*>(&callShutdown),   reinterpret_cast<void*>(&callSend),
    reinterpret_cast<void*>(&callSendTo),     reinterpret_cast<void*>(&callRecv),
    reinterpret_cast<void*>(&callRecvFrom),   reinterpret_cast<void*>(&callSelect),
    reinterpret_cast<void*>(&callSockName),   reinterpret_cast<void*>(&callGetOpt),
    reinterpret_cast<void*>(&callSetOpt),     reinterpret_cast<void*>(&callHostByName),
    reinterpret_cast<void*>(&callHostByAddr), reinterpret_cast<void*>(&callHostName),
    reinterpret_cast<void*>(&callPeerName),   reinterpret_cast<void*>(&callLastError),
    reinterpret_cast<void*>(&callWsaIoctl),   reinterpret_cast<void*>(&callCreateEvent),
    reinterpret_cast<void*>(&callResetEvent), reinterpret_cast<void*>(&callCloseEvent),
    nullptr,                                  reinterpret_cast<void*>(&callWaitEvents),
    reinterpret_cast<void*>(&callSetEvent),   reinterpret_cast<void*>(&callBind),
    reinterpret_cast<void*>(&callListen),     reinterpret_cast<void*>(&callAccept),
    nullptr,                                  reinterpret_cast<void*>(&callFdIsSet)};

std::mutex g_loadMutex;
int g_loads = 0;
bool g_unavailable = false;
std::array<std::atomic<bool>, CALL_COUNT> g_hidden{};

}  // namespace

struct Library {};
namespace {
Library g_library;
}  // namespace

Library* loadLibrary() {
  std::lock_guard<std::mutex> lock(g_loadMutex);
  if (g_unavailable) return nullptr;
  // The variable is read again whenever the count leaves 0. If it is unset, faults from an earlier
  // setFaults stay in force; if it cannot be read, the load still succeeds.
  if (g_loads++ == 0) {
    const char* env = std::getenv("NET_FAULTS");
    Faults f;
    if (env && *env) {
      if (parseFaults(env, &f))
        setFaults(f);
      else
        std::fprintf(stderr, "NET_FAULTS: cannot read \"%s\"; no faults\n", env);
    }
  }
  return &g_library;
}

void unloadLibrary(Library* library) {
  if (!library) return;
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(g_loadMutex);
    if (g_loads > 0) last = --g_loads == 0;
  }
  // Runs after g_loadMutex is released, as it joins a thread and sends.
  if (last) stopFlusher();
}

// The pointer carries no signature, so the caller must cast it to the Fn type of that name. Null
// covers unknown names, hidden ones and the empty table entries.
void* findCall(Library* library, const char* name) {
  if (!library || !name) return nullptr;
  for (int i = 0; i < CALL_COUNT; ++i)
    if (std::strcmp(name, CALL_NAMES[i]) == 0) return g_hidden[i].load() ? nullptr : CALLS[i];
  return nullptr;
}

int loadCount() {
  std::lock_guard<std::mutex> lock(g_loadMutex);
  return g_loads;
}

void setUnavailable(bool unavailable) {
  std::lock_guard<std::mutex> lock(g_loadMutex);
  g_unavailable = unavailable;
}

void hideCall(const char* name, bool hidden) {
  for (int i = 0; i < CALL_COUNT; ++i)
    if (!name || std::strcmp(name, CALL_NAMES[i]) == 0) g_hidden[i].store(name ? hidden : false);
}

void setResolver(FnHostByName resolver) { g_resolver.store(resolver ? resolver : resolveByAddrinfo); }

namespace {
// Reads a decimal number of at most 9 digits; advances the text.
bool readNumber(const char*& p, int* out) {
  int v = 0, digits = 0;
  while (*p >= '0' && *p <= '9') {
    // Nine digits reach 999,999,999, which fits an int, so the sum below cannot overflow.
    if (++digits > 9) return false;
    v = v * 10 + (*p++ - '0');
  }
  *out = v;
  return digits > 0;
}
}  // namespace

bool parseFaults(const char* text, Faults* faults) {
  if (!text || !faults) return false;
  // Filled apart from the caller's struct and copied at the end, so a refused text changes
  // nothing. Keys left out take their defaults, an empty text is accepted, and of a repeated key
  // the last counts.
  Faults f;
  const char* p = text;
  while (*p) {
    const char* eq = std::strchr(p, '=');
    if (!eq) return false;
    std::size_t keyLength = static_cast<std::size_t>(eq - p);
    // The key is not terminated, so the length is compared too; otherwise "los" would pass for
    // "loss".
    auto is = [&](const char* key) { return std::strlen(key) == keyLength && std::strncmp(p, key, keyLength) == 0; };
    const char* v = eq + 1;
    int n = 0;
    if (!readNumber(v, &n)) return false;
    if (is("loss") || is("dup") || is("reorder")) {
      if (n > 100) return false;
      (is("loss") ? f.lossPercent : is("dup") ? f.duplicatePercent : f.reorderPercent) = n;
    } else if (is("delay")) {
      // A single number is a fixed delay: "delay=50" gives 50 to 50.
      int high = n;
      if (*v == '-') {
        ++v;
        if (!readNumber(v, &high)) return false;
      }
      if (n > 10000 || high > 10000 || high < n) return false;
      f.delayMinMs = n;
      f.delayMaxMs = high;
    } else if (is("seed")) {
      f.seed = static_cast<std::uint32_t>(n);
    } else {
      return false;
    }
    if (*v == ',')
      ++v;
    else if (*v)
      return false;
    p = v;
  }
  *faults = f;
  return true;
}

void setFaults(const Faults& faults) {
  FaultLayer& l = layer();
  std::lock_guard<std::mutex> lock(l.mutex);
  l.faults = faults;
  l.random = faults.seed ? faults.seed : 1;
  l.active = faults.lossPercent || faults.duplicatePercent || faults.reorderPercent || faults.delayMaxMs;
}

Faults faults() {
  FaultLayer& l = layer();
  std::lock_guard<std::mutex> lock(l.mutex);
  return l.faults;
}

FaultCounts faultCounts() {
  FaultLayer& l = layer();
  std::lock_guard<std::mutex> lock(l.mutex);
  return l.counts;
}

void flushHeld() {
  FaultLayer& l = layer();
  std::deque<Held> all;
  {
    std::lock_guard<std::mutex> lock(l.mutex);
    // The swap empties the queue under the lock, and the sends follow unlocked in queue order,
    // whatever their due times.
    all.swap(l.held);
  }
  for (const Held& h : all) rawSend(h);
}

}  // namespace port::net
