// Two machines in their own network namespaces (tests/net/netns.sh -m 2)
// exchange datagrams on the game's port through 10% loss on each side, then
// a stream whose far end closes. Outside such a set-up the tests skip.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "net_fixture.h"
#include "port/clock.h"
#include "port/net.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t MACHINE_1 = 0x7F4D0001;  // 127.77.0.1
constexpr std::uint32_t MACHINE_2 = 0x7F4D0002;
// Datagrams carry a single number, and its range tells what it is: below ROUND it belongs to the
// counted round, from PROBE upward it is a probe, and STOP ends the echoing.
constexpr std::uint32_t STOP = 0xFFFFFFFF;
constexpr std::uint32_t PROBE = 0x10000000;
constexpr int ROUND = 200;

int machine() {
  const char* m = std::getenv("NETNS_MACHINE");
  const char* n = std::getenv("NETNS_MACHINES");
  // Gives 0 outside a set-up of at least two machines. That matches neither side, so both tests
  // skip.
  return m && n && std::atoi(n) >= 2 ? std::atoi(m) : 0;
}

sockaddr_in at(std::uint32_t address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(address);
  return a;
}

std::uint32_t addressOf(const std::uint8_t* sa) {
  return std::uint32_t(sa[4]) << 24 | std::uint32_t(sa[5]) << 16 | std::uint32_t(sa[6]) << 8 | sa[7];
}

Comm::Socket* boundSocket(int type, std::uint32_t address) {
  Comm::Socket* s = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, type, 0);
  sockaddr_in a = at(address, NETLIB_GAME_PORT);
  EXPECT_EQ(NETLIB_socketBind(s, &a, sizeof a), 0);
  return s;
}

// Calls f until it gives something other than `waiting` or the seconds are up.
template <typename F>
auto waitFor(F f, decltype(f()) waiting, int seconds) {
  auto until = Clock::now() + std::chrono::seconds(seconds);
  // f runs once before the clock is looked at, so a result that is already there is returned
  // without a wait.
  auto r = f();
  while (r == waiting && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    r = f();
  }
  return r;
}

int receiveWithin5s(Comm::Socket* s, char* buffer, int length) {
  // A result of 0 means nothing has come yet and is polled again; data and failures both end the
  // wait at once.
  return waitFor([&] { return NETLIB_socketRecv(s, buffer, length, 0, nullptr, nullptr); }, 0, 5);
}

void lossOf10(std::uint32_t seed) {
  port::net::Faults f;
  f.lossPercent = 10;
  f.seed = seed;
  port::net::setFaults(f);
}

// Machine 2: echoes datagrams until told to stop, then talks on a stream and hangs up.
TEST_F(NetLibTest, NetnsPeerEchoesAndHangsUp) {
  if (machine() != 2) GTEST_SKIP() << "runs on machine 2 of tests/net/netns.sh -m 2";
  // The two machines use different seeds, so their loss patterns are not the same.
  lossOf10(12);
  sockaddr_in self{}, toward = at(MACHINE_1, 9);
  ASSERT_EQ(NETLIB_localAddressFor(&self, sizeof self, &toward, sizeof toward), 0);
  EXPECT_EQ(ntohl(self.sin_addr.s_addr), MACHINE_2) << "the address that routes toward machine 1";

  Comm::Socket* udp = boundSocket(Comm::SOCKET_DATAGRAM, MACHINE_2);
  auto until = Clock::now() + std::chrono::seconds(20);
  bool stopped = false;
  while (!stopped && Clock::now() < until) {
    std::uint8_t from[16];
    // The length is passed in as the buffer's size and comes back as the address's, so it is set
    // afresh for each receive.
    int fromLength = sizeof from;
    std::uint32_t n;
    int r = NETLIB_socketRecv(udp, &n, 4, 0, from, &fromLength);
    if (r == 4) {
      stopped = n == STOP;
      // STOP is echoed like any other number, so the sender must not take it for a probe.
      NETLIB_socketSend(udp, &n, 4, 0, from, fromLength);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ASSERT_TRUE(stopped);

  Comm::Socket* tcp = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_STREAM, 0);
  sockaddr_in server = at(MACHINE_1, NETLIB_GAME_PORT);
  NETLIB_socketConnect(tcp, &server, sizeof server);
  // The connect may still be in progress, and its result shows up in the socket's status, which
  // stays 0 until it is decided.
  waitFor([&] { return NETLIB_socketInfo(tcp, netlibCode("stat"), nullptr, 0); }, 0, 5);
  ASSERT_EQ(NETLIB_socketSend(tcp, "hello", 5, 0, nullptr, 0), 5);
  // The zeroed buffer is longer than the five bytes received, so the text is terminated for the
  // comparison.
  char reply[8] = {};
  EXPECT_EQ(receiveWithin5s(tcp, reply, 5), 5);
  EXPECT_STREQ(reply, "reply");
  NETLIB_socketClose(tcp);  // hang up: machine 1 goes on sending into the closed stream
}

TEST_F(NetLibTest, NetnsPairAcrossTwoMachinesThroughTenPerCentLoss) {
  if (machine() != 1) GTEST_SKIP() << "runs on machine 1 of tests/net/netns.sh -m 2";
  lossOf10(11);
  Comm::Socket* udp = boundSocket(Comm::SOCKET_DATAGRAM, MACHINE_1);
  Comm::Socket* listener = boundSocket(Comm::SOCKET_STREAM, MACHINE_1);
  // The listener is ready before the peer is started, so the peer's connect cannot come too early.
  ASSERT_EQ(NETLIB_socketListen(listener, 1), 0);

  // The peer: this test program on machine 2.
  char exe[4096] = {};
  // readlink writes no terminator. The zeroed array and the one byte held back supply it.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  std::string command = std::string(std::getenv("NETNS_RUN")) + " 2 '" + exe +
                        "' --gtest_filter=NetLibTest.NetnsPeerEchoesAndHangsUp";
  pid_t peer = fork();
  ASSERT_GE(peer, 0);
  if (peer == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only when the shell could not be started. _exit leaves without running the parent's
    // exit handlers in the child, and 127 makes the status check at the end fail.
    _exit(127);
  }

  sockaddr_in to = at(MACHINE_2, NETLIB_GAME_PORT);
  std::set<std::uint32_t> echoed;
  bool answered = false;
  auto receive = [&] {
    std::uint8_t from[16];
    int fromLength = sizeof from;
    std::uint32_t n;
    while (NETLIB_socketRecv(udp, &n, 4, 0, from, &fromLength) == 4) {
      std::uint32_t now = port::tickCount();
      // The library puts the tick at which a datagram was received into bytes 8 to 11 of the
      // address, highest byte first.
      std::uint32_t stamp = std::uint32_t(from[8]) << 24 | std::uint32_t(from[9]) << 16 |
                            std::uint32_t(from[10]) << 8 | from[11];
      // The unsigned difference stays right even when the tick counter wraps between the two
      // readings.
      EXPECT_LE(now - stamp, 1000u) << "the receive tick";
      EXPECT_EQ(addressOf(from), MACHINE_2);
      EXPECT_EQ(from[2] << 8 | from[3], NETLIB_GAME_PORT);
      // STOP is numerically above PROBE, so it has to be excluded by name.
      if (n >= PROBE && n != STOP) answered = true;
      // A set counts each number once, and late probe echoes fall outside the range.
      if (n < ROUND) echoed.insert(n);
      fromLength = sizeof from;
    }
  };
  // Probe until the peer answers (probes may be lost too).
  auto until = Clock::now() + std::chrono::seconds(15);
  // Each probe has a new number and follows 20 ms after the last, so one lost probe or echo only
  // costs a short delay.
  for (std::uint32_t p = PROBE; !answered && Clock::now() < until; ++p) {
    NETLIB_socketSend(udp, &p, 4, 0, &to, sizeof to);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    receive();
  }
  ASSERT_TRUE(answered) << "machine 2 never answered";
  // Read after the probing, so the check below sees only losses from the round itself and not
  // those of the probes.
  std::uint64_t lostBefore = port::net::faultCounts().lost;
  for (std::uint32_t i = 0; i < ROUND; ++i) {
    ASSERT_EQ(NETLIB_socketSend(udp, &i, 4, 0, &to, sizeof to), 4) << "a lost datagram still counts as sent";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    receive();
  }
  // Half a second, 25 times 20 ms, for the last echoes to come in.
  for (int i = 0; i < 25; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    receive();
  }
  // Each way drops about one in ten: about 81% come back.
  EXPECT_GT(echoed.size(), ROUND * 6 / 10);
  EXPECT_LT(echoed.size(), static_cast<std::size_t>(ROUND));
  EXPECT_GT(port::net::faultCounts().lost, lostBefore);
  // A stop may be lost like any other datagram. The peer needs just one, and 20 in a row are
  // practically never all dropped.
  for (int i = 0; i < 20; ++i) {
    std::uint32_t stop = STOP;
    NETLIB_socketSend(udp, &stop, 4, 0, &to, sizeof to);
  }

  // The stream: the peer connects, says hello, takes the reply and hangs up.
  std::uint8_t from[16];
  int fromLength = sizeof from;
  // The peer connects only after it has seen a stop, so the accept gets a longer limit of 10 s.
  Comm::Socket* stream = waitFor([&] { return NETLIB_socketAccept(listener, from, &fromLength); },
                                 static_cast<Comm::Socket*>(nullptr), 10);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(addressOf(from), MACHINE_2);
  char hello[8] = {};
  ASSERT_EQ(receiveWithin5s(stream, hello, 5), 5);
  EXPECT_STREQ(hello, "hello");
  ASSERT_EQ(NETLIB_socketSend(stream, "reply", 5, 0, nullptr, 0), 5);
  EXPECT_EQ(receiveWithin5s(stream, hello, 1), -1) << "the peer closed";
  int r = 0;
  char block[512] = {};
  // Writing to a stream whose far end is closed can raise SIGPIPE, which by default ends the
  // process. The sends must instead return the full length, 0 or NETLIB_FAILED.
  for (int i = 0; i < 40; ++i) {
    r = NETLIB_socketSend(stream, block, sizeof block, 0, nullptr, 0);
    EXPECT_TRUE(r == static_cast<int>(sizeof block) || r == 0 || r == NETLIB_FAILED) << r;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  int status = 0;
  ASSERT_EQ(waitpid(peer, &status, 0), peer);
  // The exit status has a meaning only if the child exited normally, so that is tested first. A
  // failed check on machine 2 thereby fails this test too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "machine 2's side failed";
}

}  // namespace
