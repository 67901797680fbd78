// Sockets of the port layer: the run-time socket library the net library
// loads, as a table of 32 named calls filled with POSIX ones, and a fault
// layer between that table and the kernel for tests.
//
// "Loading" is counted: every load adds one, every unload takes one away, and
// the calls are found by name in a loaded library (a name the library does not
// offer has no function). Start-up reports version 2.0.
//
// Error numbers are the kernel's (errno): a failed call returns -1 and
// "WSAGetLastError" gives the calling thread's errno of that failure.
//
// The fault layer works on datagrams sent through "sendto" and "send": each
// one may be lost, doubled, held back behind the next one (reordered) or
// delayed, per cent and milliseconds, from a seeded generator. It is set from
// the environment (NET_FAULTS="loss=5,dup=1,reorder=2,delay=20-80,seed=7")
// when the library is first loaded, or by setFaults.
#pragma once

#include <cstddef>
#include <cstdint>

#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>

namespace port::net {

constexpr int CALL_COUNT = 32;

// The names of the calls in table order.
extern const char* const CALL_NAMES[CALL_COUNT];

// What "WSAStartup" fills (400 bytes: the version asked for and granted, the
// highest version, a description).
struct StartData {
  std::uint16_t version;      // granted (major in the low byte, minor in the high byte)
  std::uint16_t highVersion;  // highest offered, same layout
  char description[396];
};
static_assert(sizeof(StartData) == 400);

// Version words: major in the low byte, minor in the high byte (2.0 is 0x0002).
constexpr std::uint16_t makeVersion(int major, int minor) {
  return static_cast<std::uint16_t>((major & 0xFF) | ((minor & 0xFF) << 8));
}

// The calls, with POSIX arguments. A socket is a file descriptor (-1 none).
using FnStartup = int (*)(std::uint16_t version, StartData* data);
using FnCleanup = int (*)();
using FnConnect = int (*)(int s, const sockaddr* address, socklen_t length);
using FnSocket = int (*)(int family, int type, int protocol);
using FnClose = int (*)(int s);
// FIONBIO sets or clears non-blocking mode (fcntl O_NONBLOCK); FIONREAD reads
// the bytes waiting. Other commands fail with EINVAL.
using FnIoctl = int (*)(int s, unsigned long command, unsigned long* argument);
using FnShutdown = int (*)(int s, int how);
using FnSend = long (*)(int s, const void* data, std::size_t length, int flags);
using FnSendTo = long (*)(int s, const void* data, std::size_t length, int flags, const sockaddr* to,
                          socklen_t toLength);
using FnRecv = long (*)(int s, void* data, std::size_t length, int flags);
using FnRecvFrom = long (*)(int s, void* data, std::size_t length, int flags, sockaddr* from,
                            socklen_t* fromLength);
// The readiness test: poll on the given descriptors.
using FnSelect = int (*)(pollfd* fds, nfds_t count, int timeoutMs);
using FnSockName = int (*)(int s, sockaddr* address, socklen_t* length);
using FnGetOpt = int (*)(int s, int level, int name, void* value, socklen_t* length);
using FnSetOpt = int (*)(int s, int level, int name, const void* value, socklen_t length);
// Name to the first IPv4 address (host order); 0 on success, else an error.
using FnHostByName = int (*)(const char* name, std::uint32_t* address);
// IPv4 address (host order) to a name; 0 on success.
using FnHostByAddr = int (*)(std::uint32_t address, char* name, std::size_t size);
using FnHostName = int (*)(char* name, std::size_t size);
using FnLastError = int (*)();
// Control codes: none is offered here (fails with EOPNOTSUPP).
using FnWsaIoctl = int (*)(int s, unsigned long code, const void* in, std::size_t inLength, void* out,
                           std::size_t outLength, std::size_t* returned);
// Events: file descriptors that are readable while set.
using FnCreateEvent = int (*)();
using FnEvent = int (*)(int event);
using FnEventSelect = int (*)(int s, int event, long mask);
// Waits for any (or all) of the events; the index of a set one, or -1 on time-out.
using FnWaitEvents = int (*)(int count, const int* events, int waitAll, int timeoutMs);
using FnBind = int (*)(int s, const sockaddr* address, socklen_t length);
using FnListen = int (*)(int s, int backlog);
using FnAccept = int (*)(int s, sockaddr* address, socklen_t* length);
using FnAsyncSelect = int (*)(int s, void* window, unsigned message, long mask);
using FnFdIsSet = int (*)(int s, fd_set* set);

// A loaded library: a handle for lookups.
struct Library;

// Loads the library (counted); null when it cannot be had (see setUnavailable).
Library* loadLibrary();
// Drops one load; the library goes with the last.
void unloadLibrary(Library* library);
// The library's function of that name, or null when it offers none.
void* findCall(Library* library, const char* name);
// Loads that are held now.
int loadCount();

// Test aids.
// Makes loadLibrary fail (true) or work again (false).
void setUnavailable(bool unavailable);
// Hides a call from lookups (true) or shows it again (false); a null name shows every call.
void hideCall(const char* name, bool hidden);
// Replaces the resolver behind "gethostbyname" (null puts getaddrinfo back).
void setResolver(FnHostByName resolver);

struct Faults {
  int lossPercent = 0;
  int duplicatePercent = 0;
  int reorderPercent = 0;
  int delayMinMs = 0;
  int delayMaxMs = 0;
  std::uint32_t seed = 1;
};
// Reads "loss=5,dup=1,reorder=2,delay=20-80,seed=7" (any subset, any order);
// false (faults untouched) for an unknown key, a malformed number, a per cent
// above 100 or a delay above 10,000 ms or with its ends reversed.
bool parseFaults(const char* text, Faults* faults);
// Sets the faults of every later datagram and reseeds the generator; held
// datagrams still go out when due.
void setFaults(const Faults& faults);
Faults faults();
// Datagrams the fault layer has dropped, doubled, reordered and delayed so far.
struct FaultCounts {
  std::uint64_t sent, lost, duplicated, reordered, delayed;
};
FaultCounts faultCounts();
// Sends every held datagram now (tests that wait on a delay call it too).
void flushHeld();

}  // namespace port::net
