// The fault layer under the socket table: loss, doubles, reordering and
// delay of datagrams, seeded, through the net library's own sockets.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "net_fixture.h"
#include "port/net.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(NetFaults, TheSettingTextIsReadWhole) {
  port::net::Faults f;
  ASSERT_TRUE(port::net::parseFaults("loss=5,dup=1,reorder=2,delay=20-80,seed=7", &f));
  EXPECT_EQ(f.lossPercent, 5);
  EXPECT_EQ(f.duplicatePercent, 1);
  EXPECT_EQ(f.reorderPercent, 2);
  EXPECT_EQ(f.delayMinMs, 20);
  EXPECT_EQ(f.delayMaxMs, 80);
  EXPECT_EQ(f.seed, 7u);
  ASSERT_TRUE(port::net::parseFaults("delay=30", &f));
  EXPECT_EQ(f.delayMinMs, 30);
  EXPECT_EQ(f.delayMaxMs, 30);
  EXPECT_EQ(f.lossPercent, 0) << "keys left out are off";
  // Each of these texts must be refused, among them a loss above 100, a missing value, an unknown
  // key, a range whose start is above its end and a wrong separator.
  for (const char* bad : {"loss=101", "loss=", "loss", "speed=3", "delay=80-20", "loss=5;dup=1", "loss=-1",
                          "delay=20000", "loss=1234567890"}) {
    port::net::Faults g;
    // The value 77 marks the struct beforehand, so the check below shows that a refused text
    // leaves the caller's settings untouched.
    g.lossPercent = 77;
    EXPECT_FALSE(port::net::parseFaults(bad, &g)) << bad;
    EXPECT_EQ(g.lossPercent, 77) << bad;
  }
}

// Two bound datagram sockets on 127.0.0.1 and numbered datagrams between them.
class FaultyPair : public NetLibTest {
 protected:
  void SetUp() override {
    NetLibTest::SetUp();
    for (Comm::Socket** s : {&a_, &b_}) {
      *s = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_DATAGRAM, 0);
      ASSERT_NE(*s, nullptr);
      // The port stays 0, so the system picks a free one for each socket. The address b_ really
      // got is therefore read back into to_ below.
      sockaddr_in any{};
      any.sin_family = AF_INET;
      any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(NETLIB_socketBind(*s, &any, sizeof any), 0);
    }
    ASSERT_EQ(NETLIB_socketInfo(b_, netlibCode("bind"), &to_, sizeof to_), 0);
  }
  void TearDown() override {
    // Faults are set for the whole process, not per socket, so they are switched off here or the
    // next test would inherit them.
    port::net::setFaults(port::net::Faults{});
    NetLibTest::TearDown();
  }
  void send(std::uint32_t n) { ASSERT_EQ(NETLIB_socketSend(a_, &n, 4, 0, &to_, sizeof to_), 4); }
  // Everything waiting now.
  void drain(std::vector<std::uint32_t>* got) {
    std::uint32_t n;
    while (NETLIB_socketRecv(b_, &n, 4, 0, nullptr, nullptr) == 4) got->push_back(n);
  }
  // Waits until count datagrams came or the time is up.
  std::vector<std::uint32_t> collect(std::size_t count, int ms) {
    std::vector<std::uint32_t> got;
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < count && Clock::now() < until) {
      drain(&got);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The last drain takes whatever arrived during the final sleep, after the loop had already
    // decided to end.
    drain(&got);
    return got;
  }
  Comm::Socket* a_ = nullptr;
  Comm::Socket* b_ = nullptr;
  sockaddr_in to_{};
};

TEST_F(FaultyPair, TenPerCentLossDropsAboutOneInTenAndTheSameSeedDropsTheSameOnes) {
  auto run = [&] {
    port::net::Faults f;
    f.lossPercent = 10;
    f.seed = 7;
    port::net::setFaults(f);
    // The counter is compared with its value at the start of the run, so losses counted earlier do
    // not matter.
    std::uint64_t lostBefore = port::net::faultCounts().lost;
    std::vector<std::uint32_t> got;
    for (std::uint32_t i = 0; i < 1000; ++i) {
      send(i);
      // Draining after each send keeps the receive queue short. A full queue would drop datagrams
      // that the fault layer never counted, and the sum below would no longer be 1000.
      drain(&got);
    }
    auto rest = collect(0, 50);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got.size() + (port::net::faultCounts().lost - lostBefore), 1000u);
    return got;
  };
  std::vector<std::uint32_t> first = run();
  EXPECT_GT(first.size(), 850u);
  EXPECT_LT(first.size(), 950u);
  for (std::size_t i = 1; i < first.size(); ++i) ASSERT_LT(first[i - 1], first[i]) << "loss alone keeps the order";
  // Setting the faults again with the same seed restarts the sequence, so the second run must lose
  // exactly the same numbers.
  EXPECT_EQ(run(), first);
}

TEST_F(FaultyPair, DoublesReorderingAndDelayAreSeededAndLoseNothing) {
  port::net::Faults f;
  f.duplicatePercent = 100;
  port::net::setFaults(f);
  send(1);
  send(2);
  // At 100 per cent each datagram is doubled, and the copy comes directly after its original.
  EXPECT_EQ(collect(4, 1000), (std::vector<std::uint32_t>{1, 1, 2, 2}));

  f = port::net::Faults{};
  f.reorderPercent = 30;
  f.seed = 3;
  port::net::setFaults(f);
  for (std::uint32_t i = 0; i < 40; ++i) send(i);
  std::vector<std::uint32_t> got = collect(40, 2000);
  // The size must be asserted first, because the loop below indexes 40 elements.
  ASSERT_EQ(got.size(), 40u);
  EXPECT_FALSE(std::is_sorted(got.begin(), got.end())) << "some datagrams overtook others";
  std::vector<std::uint32_t> sorted = got;
  std::sort(sorted.begin(), sorted.end());
  // Once sorted, the list must be exactly 0 to 39, which rules out both a loss and a double.
  for (std::uint32_t i = 0; i < 40; ++i) EXPECT_EQ(sorted[i], i);

  f = port::net::Faults{};
  f.delayMinMs = f.delayMaxMs = 150;
  port::net::setFaults(f);
  // The time is taken before the send, so the measured span cannot come out shorter than the real
  // delay.
  auto start = Clock::now();
  send(99);
  EXPECT_TRUE(collect(1, 50).empty()) << "not before its delay";
  EXPECT_EQ(collect(1, 3000), std::vector<std::uint32_t>{99});
  // The bound lies 10 ms below the set 150 ms to leave room for timer rounding.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(140));
}

}  // namespace
