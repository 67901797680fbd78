/*
 * Exercises the NETLIB socket calls over real loopback sockets, then the loading of the library
 * beneath them and the host-name lookup that runs on a thread. The calls return at once, so the
 * tests wait with pollFor, whose last argument is the value that means "not yet". StreamPair
 * builds a connected stream for the tests that need one, and HostLookup puts in a resolver that
 * the test can hold back. The NetLibLoading tests use no fixture, because they count loads and
 * starts themselves. Hidden calls, the resolver and the unavailable state are process-wide, so
 * each test or fixture that sets one puts it back.
 */
#include "online/netlib/socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "net_fixture.h"
#include "port/clock.h"
#include "port/net.h"

namespace {

using Clock = std::chrono::steady_clock;

// Port and address go in network byte order. Port 0 lets the system pick a free port at bind,
// which boundTo then reads back.
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// The address a socket is bound to.
sockaddr_in boundTo(Comm::Socket* s) {
  sockaddr_in a{};
  EXPECT_EQ(NETLIB_socketInfo(s, netlibCode("bind"), &a, sizeof a), 0);
  return a;
}

// Gives each test a connected loopback stream, with client_ as the connecting end and server_ as
// the accepted one. The order is fixed: the listener must be bound and listening before its
// address is read and the client connects to it.
class StreamPair : public NetLibTest {
 protected:
  void SetUp() override {
    NetLibTest::SetUp();
    listener_ = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_STREAM, 0);
    ASSERT_NE(listener_, nullptr);
    sockaddr_in any = loopback(0);
    ASSERT_EQ(NETLIB_socketBind(listener_, &any, sizeof any), 0);
    ASSERT_EQ(NETLIB_socketListen(listener_, 4), 0);
    sockaddr_in at = boundTo(listener_);
    client_ = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_STREAM, 0);
    ASSERT_NE(client_, nullptr);
    // The connect does not wait for the handshake. The accept and the state poll below find out
    // when each end is ready.
    EXPECT_EQ(NETLIB_socketConnect(client_, &at, sizeof at), 0) << "in progress reads as nothing yet";
    sockaddr_in from{};
    // Goes in as the room offered and comes back as the size of the address, 16 bytes for IPv4.
    int fromLength = sizeof from;
    server_ = pollFor([&] { return NETLIB_socketAccept(listener_, &from, &fromLength); },
                      static_cast<Comm::Socket*>(nullptr));
    ASSERT_NE(server_, nullptr);
    EXPECT_EQ(fromLength, 16);
    // The client's state turns from 0 to 1 once it is connected. Without this wait a test could
    // send on a stream that is still connecting.
    EXPECT_EQ(pollFor([&] { return NETLIB_socketInfo(client_, netlibCode("stat"), nullptr, 0); }, 0), 1);
  }
  Comm::Socket* listener_ = nullptr;
  Comm::Socket* client_ = nullptr;
  Comm::Socket* server_ = nullptr;
};

// A receive gives a byte count, 0 for nothing yet or -1 for closed. The swap flag exchanges the
// last two, so an open but quiet stream reads as -1 and a closed one as 0.
TEST_F(StreamPair, ReceiveSaysNothingYetThenDataThenClosedAndTheSwapFlagTurnsItAround) {
  char buffer[16];
  EXPECT_EQ(NETLIB_socketRecv(server_, buffer, sizeof buffer, 0, nullptr, nullptr), 0);
  EXPECT_EQ(NETLIB_socketRecv(server_, buffer, sizeof buffer, NETLIB_RECV_SWAP_CLOSED, nullptr, nullptr), -1);
  ASSERT_EQ(NETLIB_socketSend(client_, "abc", 3, 0, nullptr, 0), 3);
  int n = pollFor([&] { return NETLIB_socketRecv(server_, buffer, sizeof buffer, 0, nullptr, nullptr); }, 0);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");

  NETLIB_socketClose(client_);
  // The close takes a moment to cross, hence the poll. Once seen it stays, so the swapped receive
  // after it needs no poll.
  EXPECT_EQ(pollFor([&] { return NETLIB_socketRecv(server_, buffer, sizeof buffer, 0, nullptr, nullptr); }, 0), -1);
  EXPECT_EQ(NETLIB_socketRecv(server_, buffer, sizeof buffer, NETLIB_RECV_SWAP_CLOSED, nullptr, nullptr), 0);
}

// On POSIX systems a write to a reset stream raises SIGPIPE, whose default action ends the
// process. The pauses between the 50 sends give the reset time to arrive while sends are still
// being made.
TEST_F(StreamPair, SendingToAPeerThatClosedNeverEndsTheProcess) {
  NETLIB_socketClose(client_);
  char buffer[1024] = {};
  // The first sends may still be taken; later ones meet the reset. No signal may end us.
  for (int i = 0; i < 50; ++i) {
    int r = NETLIB_socketSend(server_, buffer, sizeof buffer, 0, nullptr, 0);
    // A send takes the whole buffer, nothing, or fails; a partial count would fail the test.
    EXPECT_TRUE(r == static_cast<int>(sizeof buffer) || r == 0 || r == NETLIB_FAILED) << r;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(NETLIB_socketInfo(server_, netlibCode("stat"), nullptr, 0) >= 0, true);
}

TEST_F(StreamPair, InfoGivesThePeerAndLocalAddressesAndRefusesUnknownSelectors) {
  sockaddr_in peer{}, local{};
  EXPECT_EQ(NETLIB_socketInfo(server_, netlibCode("peer"), &peer, sizeof peer), 0);
  // The server's peer and the client's local address name the same end, so they must compare
  // equal.
  local = boundTo(client_);
  EXPECT_EQ(NETLIB_compareAddress(&peer, &local), 0);
  // An unknown selector fails but still clears the buffer, so the peer address read above must be
  // gone afterwards.
  EXPECT_EQ(NETLIB_socketInfo(server_, netlibCode("what"), &peer, sizeof peer), -1);
  EXPECT_EQ(peer.sin_family, 0) << "the buffer is cleared first";
  Comm::Socket* fresh = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_STREAM, 0);
  EXPECT_EQ(NETLIB_socketInfo(fresh, netlibCode("stat"), nullptr, 0), 0) << "not connected";
}

TEST_F(NetLibTest, AStreamToAClosedPortIsRefusedAndADatagramToOneReadsAsNothing) {
  // A port nobody listens on: bind one, note it, close it.
  Comm::Socket* probe = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_STREAM, 0);
  sockaddr_in any = loopback(0);
  ASSERT_EQ(NETLIB_socketBind(probe, &any, sizeof any), 0);
  sockaddr_in dead = boundTo(probe);
  NETLIB_socketClose(probe);

  Comm::Socket* stream = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_STREAM, 0);
  int r = NETLIB_socketConnect(stream, &dead, sizeof dead);
  // The refusal may come during the first connect or after it. A result of 0 is followed by
  // connecting again on the same socket until the outcome is reported.
  if (r == 0) r = pollFor([&] { return NETLIB_socketConnect(stream, &dead, sizeof dead); }, 0);
  EXPECT_EQ(r, NETLIB_REFUSED);

  Comm::Socket* datagram = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_DATAGRAM, 0);
  // Connecting a datagram socket only fixes its peer and sends nothing, so it succeeds even toward
  // a dead port. The refusal can come back only after the send.
  ASSERT_EQ(NETLIB_socketConnect(datagram, &dead, sizeof dead), 0);
  ASSERT_EQ(NETLIB_socketSend(datagram, "x", 1, 0, nullptr, 0), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  char buffer[8];
  EXPECT_EQ(NETLIB_socketRecv(datagram, buffer, sizeof buffer, 0, nullptr, nullptr), 0)
      << "the refusal of a datagram is a reset: nothing now";
}

TEST_F(NetLibTest, AReceivedDatagramCarriesTheReceiveTickInBytes8To11OfItsSender) {
  Comm::Socket* a = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_DATAGRAM, 0);
  Comm::Socket* b = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_DATAGRAM, 0);
  sockaddr_in any = loopback(0);
  ASSERT_EQ(NETLIB_socketBind(a, &any, sizeof any), 0);
  ASSERT_EQ(NETLIB_socketBind(b, &any, sizeof any), 0);
  sockaddr_in at = boundTo(b);
  ASSERT_EQ(NETLIB_socketSend(a, "ping", 4, 0, &at, sizeof at), 4);

  // Read as raw bytes of an IPv4 socket address: port in bytes 2 and 3, address in 4 to 7, then
  // padding, whose first four bytes carry the tick.
  std::uint8_t from[16];
  int fromLength = sizeof from;
  char buffer[16];
  std::uint32_t before = port::tickCount();
  int n = pollFor(
      [&] {
        // The length is both input and output, so it is set again before each try.
        fromLength = sizeof from;
        return NETLIB_socketRecv(b, buffer, sizeof buffer, 0, from, &fromLength);
      },
      0);
  std::uint32_t after = port::tickCount();
  ASSERT_EQ(n, 4);
  // The tick is stored with its high byte first, whatever the byte order of the machine.
  std::uint32_t stamp = std::uint32_t(from[8]) << 24 | std::uint32_t(from[9]) << 16 | std::uint32_t(from[10]) << 8 |
                        from[11];
  EXPECT_GE(stamp - before, 0u);
  // Unsigned differences keep this right when the tick count wraps: with before 0xFFFFFFFE, stamp
  // 1 and after 3, it compares 3 with 5.
  EXPECT_LE(stamp - before, after - before);
  sockaddr_in sender = boundTo(a);
  EXPECT_EQ(std::memcmp(from + 2, reinterpret_cast<std::uint8_t*>(&sender) + 2, 6), 0) << "port and address";
}

TEST_F(NetLibTest, SocketCallbacksRunOnTheServiceThreadAtTheirInterval) {
  Comm::Socket* s = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_DATAGRAM, 0);
  // Static because a lambda passed as a plain function pointer cannot capture locals, and atomic
  // because the service thread writes them while the test reads.
  static std::atomic<int> calls;
  static std::atomic<void*> seenUser;
  calls = 0;
  int user = 7;
  NETLIB_socketSetCallback(s, 0, 10, &user, [](Comm::Socket*, int reason, void* u) {
    EXPECT_EQ(reason, 0);
    seenUser = u;
    ++calls;
    return 0;
  });
  EXPECT_TRUE(pollFor([&] { return calls.load() >= 2; }, false));
  EXPECT_EQ(seenUser.load(), &user);
  NETLIB_socketClose(s);
  // Without this wait a callback already running at the close could raise the count after it is
  // read below.
  NETLIB_waitPollers();
  int after = calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(calls.load(), after) << "a closed socket's callback is not called again";
  EXPECT_EQ(NETLIB_freeSocketCount(), 0) << "closed records go at the next pass";
}

TEST_F(NetLibTest, ThePeerOfAnAcceptMustOfferRoomForAnIPv4Address) {
  Comm::Socket* l = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_STREAM, 0);
  std::uint8_t small[8];
  // Eight bytes are offered where an IPv4 address needs 16, so the accept gives null.
  int length = sizeof small;
  EXPECT_EQ(NETLIB_socketAccept(l, small, &length), nullptr);
  EXPECT_EQ(NETLIB_socketAccept(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(NetLibTest, TheLocalAddressTowardLoopbackIsLoopbackWithTheTargetsPort) {
  sockaddr_in target = loopback(5000), result{};
  ASSERT_EQ(NETLIB_localAddressFor(&result, sizeof result, &target, sizeof target), 0);
  EXPECT_EQ(ntohl(result.sin_addr.s_addr), 0x7F000001u);
  EXPECT_EQ(ntohs(result.sin_port), 5000);
  EXPECT_EQ(NETLIB_localAddressFor(&result, 16, &target, 12), -1);
  // The first two bytes, 10 and 0, do not form the IPv4 family. The 0xAA fill below shows that the
  // result is cleared even when the call fails with -3.
  std::uint8_t other[16] = {10, 0, 1, 2, 3, 4, 5, 6};
  std::memset(&result, 0xAA, sizeof result);
  EXPECT_EQ(NETLIB_localAddressFor(&result, 16, other, 16), -3);
  EXPECT_EQ(result.sin_addr.s_addr, 0u);
}

// Loading.

TEST(NetLibLoading, TheLibraryLoadsOnceAndUnloadsAfterAsManyUnloadsAndReportsVersion2) {
  // The count is process-wide, so this test needs every earlier load to have been released.
  ASSERT_EQ(port::net::loadCount(), 0);
  port::net::StartData data{};
  ASSERT_EQ(NETLIB_loadWinsock(port::net::makeVersion(2, 0), &data), 0);
  ASSERT_EQ(NETLIB_loadWinsock(port::net::makeVersion(2, 0), &data), 0);
  EXPECT_EQ(port::net::loadCount(), 1) << "the second start does not load again";
  EXPECT_EQ(NETLIB_winsockStartCount(), 2);
  EXPECT_EQ(NETLIB_winsockVersion(), 0x0200);
  // The first unload only lowers the start count from 2 to 1; the second brings it to 0 and lets
  // the library go.
  NETLIB_unloadWinsock();
  EXPECT_EQ(port::net::loadCount(), 1);
  NETLIB_unloadWinsock();
  EXPECT_EQ(port::net::loadCount(), 0);
  EXPECT_EQ(NETLIB_winsockStartCount(), 0);
}

TEST(NetLibLoading, WithoutEventCallsTheVersionIs11AndAMissingCallFailsWithMinusOne) {
  ensureNetHeap();
  // Calls are hidden before the start, so that the start already finds them missing and settles on
  // version 1.1.
  port::net::hideCall("WSACreateEvent", true);
  port::net::hideCall("sendto", true);
  NETLIB_start();
  EXPECT_EQ(NETLIB_winsockVersion(), 0x0101);
  Comm::Socket* s = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_DATAGRAM, 0);
  // A missing sendto does not stop the socket from opening; only the send that needs it fails.
  ASSERT_NE(s, nullptr);
  sockaddr_in to = loopback(9);
  EXPECT_EQ(NETLIB_socketSend(s, "x", 1, 0, &to, sizeof to), -1);
  NETLIB_stop();
  port::net::hideCall(nullptr, false);
}

TEST(NetLibLoading, WithoutTheLibraryStartStillReturnsAndEverySocketCallFails) {
  ensureNetHeap();
  port::net::setUnavailable(true);
  port::net::StartData data{};
  EXPECT_NE(NETLIB_loadWinsock(port::net::makeVersion(2, 0), &data), 0);
  EXPECT_EQ(NETLIB_winsockStartCount(), 0) << "a library that cannot load counts nothing";
  NETLIB_start();
  EXPECT_EQ(NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_DATAGRAM, 0), nullptr);
  NETLIB_stop();
  port::net::setUnavailable(false);
}

// Host-name lookup.

std::atomic<bool> g_gate{false};
std::mutex g_resolvedMutex;
std::string g_resolvedName;
std::int32_t heapFree() { return MEM_totalFree(0); }
std::string resolved() {
  std::lock_guard<std::mutex> lock(g_resolvedMutex);
  return g_resolvedName;
}
// Runs on the lookup thread and holds it until the test opens g_gate, so the test decides how long
// a lookup stays pending. "nowhere" fails with 1, and other names give 127.0.1.2.
int gatedResolver(const char* name, std::uint32_t* address) {
  {
    // The lock ends before the wait below. Held longer, it would block resolved() in the test
    // until the gate opened.
    std::lock_guard<std::mutex> lock(g_resolvedMutex);
    g_resolvedName = name;
  }
  while (!g_gate.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (std::strcmp(name, "nowhere") == 0) return 1;
  *address = 0x7F000102;
  return 0;
}

class HostLookup : public NetLibTest {
 protected:
  void SetUp() override {
    NetLibTest::SetUp();
    g_gate = false;
    port::net::setResolver(gatedResolver);
  }
  void TearDown() override {
    // The gate opens first so that a lookup thread still waiting in the resolver can finish;
    // otherwise it would loop there for good.
    g_gate = true;
    port::net::setResolver(nullptr);
    NetLibTest::TearDown();
  }
};

TEST_F(HostLookup, DottedNamesAreDoneAtOnceAndMalformedOnesGiveMinusTwo) {
  struct Case {
    const char* name;
    int status;
    std::uint32_t address;
  };
  const Case cases[] = {{"10.1.2.3", 1, 0x0A010203}, {"10.1.2.300", -2, 0}, {"1.2.3", -2, 0},
                        {"1.2.3.4.5", -2, 0},       {"", -2, 0},           {"1..2.3", -2, 0}};
  for (const Case& c : cases) {
    Comm::HostLookup* l = NETLIB_lookupHost(c.name, 1000);
    ASSERT_NE(l, nullptr) << c.name;
    EXPECT_EQ(l->getStatus(l), c.status) << c.name;
    EXPECT_EQ(l->address.load(), c.address) << c.name;
    // A malformed name still yields a record, with its status in it, that the caller has to free.
    l->free(l);
  }
  EXPECT_EQ(NETLIB_lookupHost("10.1.2.3", -1), nullptr) << "a negative time limit";
  EXPECT_EQ(resolved(), "") << "no thread was started";
}

TEST_F(HostLookup, ANameIsPendingUntilItsThreadEnds) {
  Comm::HostLookup* l = NETLIB_lookupHost("server.lan", 1000);
  ASSERT_NE(l, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(l->getStatus(l), 0);
  g_gate = true;
  EXPECT_EQ(pollFor([&] { return l->getStatus(l); }, 0), 1);
  EXPECT_EQ(l->address.load(), 0x7F000102u);
  l->free(l);

  // The gate is still open from above, so this lookup runs through and the resolver's failure
  // shows as -1.
  Comm::HostLookup* bad = NETLIB_lookupHost("nowhere", 0);
  EXPECT_EQ(pollFor([&] { return bad->getStatus(bad); }, 0), -1);
  bad->free(bad);
}

TEST_F(HostLookup, AnOwnerThatGivesUpFirstLeavesTheRecordToTheThreadAndLongNamesAreCut) {
  std::string longName(80, 'h');
  Comm::HostLookup* l = NETLIB_lookupHost(longName.c_str(), 0);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(std::string(l->name), std::string(63, 'h'));
  // Waits until the thread is inside the resolver, so that the free below comes while the lookup
  // is still running.
  auto until = Clock::now() + std::chrono::seconds(3);
  while (resolved().size() != 63 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(resolved(), std::string(63, 'h')) << "the thread looks up the cut name";
  l->free(l);  // the thread still waits: it frees the record once it has its answer
  // Taken after the owner's free and before the gate opens, so a later rise comes from the
  // thread's own free.
  std::int32_t freeBefore = heapFree();
  g_gate = true;
  until = Clock::now() + std::chrono::seconds(3);
  while (heapFree() == freeBefore && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GT(heapFree(), freeBefore) << "the lookup thread freed the record";
}

}  // namespace
