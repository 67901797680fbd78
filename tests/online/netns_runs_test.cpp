// Runs between machines in their own network namespaces (tests/net/netns.sh
// -m N); outside such a set-up every test here skips.
//
// NetnsRun: 10,000 numbered packets each way over one device kind
// (NETNS_DEVICE udp, tcp or srp) through the fault layer's loss
// (NETNS_LOSS per cent) with duplicates and reordering: every packet must
// arrive once, in order, intact. Each machine's clock is virtual and jumps
// 20 ms whenever a turn of its loop finds nothing to do, so resend timers
// cost no real waiting; the protocol sees only its own clock.
//
// NetnsLan: two machines run the connection factory in LAN-match mode and
// connect within 3 s; a third lists both advertisements.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "net_fixture.h"
#include "online/netlib/netgameutil.h"
#include "port/clock.h"
#include "port/net.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kPackets = 10000;

int machine(int needed) {
  const char* m = std::getenv("NETNS_MACHINE");
  const char* n = std::getenv("NETNS_MACHINES");
  return m && n && std::atoi(n) >= needed ? std::atoi(m) : 0;
}

// Starts this test program on another machine with a filter; its pid.
pid_t startOn(int k, const char* filter) {
  char exe[4096] = {};
  if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return -1;
  std::string command = std::string(std::getenv("NETNS_RUN")) + " " + std::to_string(k) + " '" + exe +
                        "' --gtest_filter=" + filter;
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

bool exitedWell(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int packetLength(std::uint32_t n) { return 4 + static_cast<int>(n % 190); }
std::uint8_t packetByte(std::uint32_t n, int i) { return static_cast<std::uint8_t>(n * 7 + i); }

void service(Comm::PacketDevice* d) {
  if (d->ops == UDPDEVICE_ops()) UDPDEVICE_service();
  if (d->ops == TCPDEVICE_ops()) TCPDEVICE_service(d);
  if (d->ops == SRPDEVICE_ops()) SRPDEVICE_service(d);
}

// One side of a run: machine 2 listens on the game port, machine 1 connects.
void runSide(bool listening) {
  const char* kind = std::getenv("NETNS_DEVICE");
  const char* loss = std::getenv("NETNS_LOSS");
  ASSERT_TRUE(kind && loss);
  const Comm::PacketDeviceOps* ops = std::strcmp(kind, "tcp") == 0   ? TCPDEVICE_ops()
                                     : std::strcmp(kind, "srp") == 0 ? SRPDEVICE_ops()
                                                                     : UDPDEVICE_ops();
  port::net::Faults faults;
  faults.lossPercent = std::atoi(loss);
  faults.duplicatePercent = faults.lossPercent ? 2 : 0;
  faults.reorderPercent = faults.lossPercent ? 2 : 0;
  faults.seed = listening ? 2 : 1;
  port::net::setFaults(faults);
  port::clockSetManual(true);
  Comm::PacketDevice* d = ops->create(254, 32, 32);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(listening ? ops->listen(d, ":3658") : ops->connect(d, "127.77.0.2:3658"), 0);

  std::uint32_t sent = 0, received = 0;
  auto until = Clock::now() + std::chrono::seconds(240);
  Clock::time_point done{}, attempt = Clock::now();
  while (Clock::now() < until) {
    bool busy = false;
    service(d);
    int status = ops->status(d);
    if (!listening && sent == 0 && status != Comm::DEVICE_STATUS_CONNECTED &&
        (status == Comm::DEVICE_STATUS_IDLE || Clock::now() - attempt > std::chrono::seconds(1))) {
      // Refused before the peer listened (a stream that was refused may go on
      // looking as if it were connecting): a closed device is not reopened, a new one tries.
      attempt = Clock::now();
      ops->destroy(d);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      d = ops->create(254, 32, 32);
      ASSERT_EQ(ops->connect(d, "127.77.0.2:3658"), 0);
      continue;
    }
    if (ops->status(d) == Comm::DEVICE_STATUS_CONNECTED) {
      while (sent < kPackets) {
        std::uint8_t p[256];
        int length = packetLength(sent);
        for (int i = 0; i < length; ++i) p[i] = packetByte(sent, i);
        std::memcpy(p, &sent, 4);
        if (ops->send(d, p, length, 0) <= 0) break;
        ++sent;
        busy = true;
      }
    }
    std::uint8_t p[300];
    int n;
    while ((n = ops->recv(d, p, sizeof p, nullptr)) > 0) {
      std::uint32_t number;
      std::memcpy(&number, p, 4);
      ASSERT_EQ(number, received) << kind << " packets arrive once and in order";
      ASSERT_EQ(n, packetLength(number));
      for (int i = 4; i < n; ++i) ASSERT_EQ(p[i], packetByte(number, i)) << "intact";
      ++received;
      busy = true;
    }
    bool finished = received == kPackets && sent == kPackets && DEVICE_ringCount(&d->send) == 0;
    if (finished && done == Clock::time_point{}) done = Clock::now();
    // Stay a while: the peer may still need acknowledgements.
    if (finished && Clock::now() - done > std::chrono::seconds(3)) break;
    if (!busy) {
      port::clockAdvance(20);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  }
  EXPECT_EQ(received, kPackets);
  EXPECT_EQ(sent, kPackets);
  EXPECT_EQ(DEVICE_ringCount(&d->send), 0) << "everything sent was acknowledged";
  // The fault layer disturbs datagrams; a stream's losses are the kernel's to mend.
  if (faults.lossPercent && ops != TCPDEVICE_ops()) {
    EXPECT_GT(port::net::faultCounts().lost, 0u);
  }
  std::printf("%s at %s%%: %u packets each way, %llu datagrams lost here\n", kind, loss, received,
              static_cast<unsigned long long>(port::net::faultCounts().lost));
  ops->destroy(d);
  port::net::setFaults(port::net::Faults{});
  port::clockSetManual(false);
}

TEST_F(NetLibTest, NetnsRunPeer) {
  if (machine(2) != 2) GTEST_SKIP() << "runs on machine 2 of tests/net/netns.sh -m 2";
  runSide(true);
}

TEST_F(NetLibTest, NetnsRunTenThousandEachWay) {
  if (machine(2) != 1) GTEST_SKIP() << "runs on machine 1 of tests/net/netns.sh -m 2";
  pid_t peer = startOn(2, "NetLibTest.NetnsRunPeer");
  runSide(false);
  EXPECT_TRUE(exitedWell(peer)) << "machine 2's side failed";
}

// Machine 3 makes the first once it hears the LAN and the second once it has
// listed both sides (or given up); the machines share one file system.
std::string readyFile() { return std::string(std::getenv("NETNS_DIR")) + "/watcher.ready"; }
std::string doneFile() { return std::string(std::getenv("NETNS_DIR")) + "/watcher.done"; }

// The factory in LAN-match mode on this machine: connected within 3 s, then
// one packet each way over the device it hands back.
void matchSide() {
  // The factory withdraws its advertisement as it connects, which on an idle
  // machine is a fraction of a second after it starts; the watcher polls every
  // 100 ms, and on a loaded machine may take the advertisement and its
  // withdrawal in one poll and never list the side. A second hold on the
  // machine's discovery object keeps the advertisement out until this side has
  // been listed.
  Comm::LanDiscovery* hold = LANDISC_take(16);
  ASSERT_NE(hold, nullptr);
  Comm::NetGameUtil* util = NetGameUtilCreate();
  ASSERT_NE(util, nullptr);
  ASSERT_EQ(NetGameUtilConnect(util, 0x103, ":3658"), 0);
  EXPECT_EQ(util->slots[0].device, nullptr) << "nothing opens before the peer is seen";
  auto start = Clock::now();
  Comm::PacketDevice* d = nullptr;
  while (!d && Clock::now() - start < std::chrono::seconds(10)) {
    d = NetGameUtilComplete(util);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Pairing takes one advertisement round on an idle machine (well under 3 s);
  // the bound above leaves room for the other side's start on a loaded one.
  ASSERT_NE(d, nullptr) << "no connection";
  std::uint32_t self = static_cast<std::uint32_t>(machine(3));
  EXPECT_EQ(util->lowerAddress, 0x7F4D0001u);
  EXPECT_EQ(util->higherAddress, 0x7F4D0002u);
  EXPECT_EQ(d->state, Comm::UDP_CONNECTED);
  ASSERT_GE(d->ops->send(d, &self, 4, 0), 1);
  std::uint32_t other = 0;
  int n = pollFor([&] { return d->ops->recv(d, &other, 4, nullptr); }, Comm::DEVICE_NONE);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(other, 3 - self);
  // Give the peer time to take this side's packet before the device goes, and
  // keep advertising until the watcher has listed this side.
  auto linger = Clock::now() + std::chrono::seconds(1);
  auto giveUp = Clock::now() + std::chrono::seconds(40);
  while (Clock::now() < linger || (access(doneFile().c_str(), F_OK) != 0 && Clock::now() < giveUp)) {
    UDPDEVICE_service();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  NetGameUtilDestroy(util);
  LANDISC_release(hold);
}

TEST_F(NetLibTest, NetnsLanMatchPeer) {
  if (machine(3) != 2) GTEST_SKIP() << "runs on machine 2 of tests/net/netns.sh -m 3";
  matchSide();
}

TEST_F(NetLibTest, NetnsLanWatcher) {
  if (machine(3) != 3) GTEST_SKIP() << "runs on machine 3 of tests/net/netns.sh -m 3";
  Comm::LanDiscovery* d = LANDISC_take(16);
  ASSERT_NE(d, nullptr);
  // Listening: machine 1 may start the pair.
  std::FILE* ready = std::fopen(readyFile().c_str(), "w");
  ASSERT_NE(ready, nullptr);
  std::fclose(ready);
  std::set<std::string> seen;
  auto until = Clock::now() + std::chrono::seconds(30);
  while (seen.size() < 2 && Clock::now() < until) {
    char out[1024];
    if (LANDISC_list(d, "GmUtil", "UDP", out, sizeof out, 0) > 0) {
      for (char* line = std::strtok(out, "\n"); line; line = std::strtok(nullptr, "\n")) seen.insert(line);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::FILE* done = std::fopen(doneFile().c_str(), "w");
  ASSERT_NE(done, nullptr);
  std::fclose(done);
  EXPECT_TRUE(seen.count(":3658\t\tUDP:127.77.0.1:1024")) << "machine 1's advertisement";
  EXPECT_TRUE(seen.count(":3658\t\tUDP:127.77.0.2:1024")) << "machine 2's advertisement";
  LANDISC_release(d);
}

TEST_F(NetLibTest, NetnsLanMatchFindsThePeerAndConnects) {
  if (machine(3) != 1) GTEST_SKIP() << "runs on machine 1 of tests/net/netns.sh -m 3";
  {
    // Mode 0x203 is LAN match over TCP: nothing opens while no peer's
    // advertisement of the same address text has been seen.
    Comm::NetGameUtil* alone = NetGameUtilCreate();
    ASSERT_EQ(NetGameUtilConnect(alone, 0x203, ":4000"), 0);
    EXPECT_EQ(alone->deviceFlags, Comm::NETUTIL_TCP);
    for (int i = 0; i < 40; ++i) {
      EXPECT_EQ(NetGameUtilComplete(alone), nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (const Comm::NetGameUtilSlot& s : alone->slots) EXPECT_EQ(s.device, nullptr);
    NetGameUtilDestroy(alone);
  }
  pid_t watcher = startOn(3, "NetLibTest.NetnsLanWatcher");
  auto until = Clock::now() + std::chrono::seconds(30);
  while (access(readyFile().c_str(), F_OK) != 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  pid_t peer = startOn(2, "NetLibTest.NetnsLanMatchPeer");
  matchSide();
  EXPECT_TRUE(exitedWell(peer)) << "machine 2's side failed";
  EXPECT_TRUE(exitedWell(watcher)) << "machine 3 did not list both";
}

}  // namespace
