/*
 * Drives the connection factory over the loopback address and checks which device slots a mode
 * opens, which device wins and when. The fixture creates the util under a manual clock, and the
 * tests add peer devices of their own for it to connect with. NetGameUtilConnect fills the slots,
 * serviceUntilConnected runs both ends by hand until one slot's device is connected, and
 * NetGameUtilComplete then hands back the winner or null. Hold-back times pass only when a test
 * advances the clock, while waiting for a connection uses real time.
 */
#include "online/netlib/netgameutil.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "net_fixture.h"
#include "port/clock.h"

namespace {

// A free port pair P, P+1 (both protocols), a moment ago.
int freePort() {
  // Binding to port 0 lets the system choose, and the bound address tells which port it was. The
  // socket is closed before returning, so the port is free again but not reserved.
  for (;;) {
    Comm::Socket* s = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_DATAGRAM, 0);
    std::uint8_t any[16];
    NETLIB_fillAddress(any, "127.0.0.1:0");
    NETLIB_socketBind(s, any, sizeof any);
    sockaddr_in bound{};
    NETLIB_socketInfo(s, netlibCode("bind"), &bound, sizeof bound);
    NETLIB_socketClose(s);
    int port = ntohs(bound.sin_port);
    // A port near the top of the range is passed over, so that P+1 is still a valid port number.
    if (port < 65000) return port;
  }
}

class NetGameUtilTest : public NetLibTest {
 protected:
  void SetUp() override {
    NetLibTest::SetUp();
    port::clockSetManual(true);
    util_ = NetGameUtilCreate();
    ASSERT_NE(util_, nullptr);
    port_ = freePort();
  }
  void TearDown() override {
    // The util and the peers must go before the library is stopped, since their devices work on
    // its sockets.
    NetGameUtilDestroy(util_);
    for (Comm::PacketDevice* d : peers_) d->ops->destroy(d);
    port::clockSetManual(false);
    NetLibTest::TearDown();
  }
  Comm::PacketDevice* peer(const Comm::PacketDeviceOps* ops, const std::string& text) {
    Comm::PacketDevice* d = ops->create(254, 32, 32);
    EXPECT_EQ(ops->connect(d, text.c_str()), 0);
    // TearDown destroys whatever is listed here. A test that destroys peers itself must also clear
    // the list, or they would be destroyed twice.
    peers_.push_back(d);
    return d;
  }
  // Services every device until the util's slot device is connected.
  void serviceUntilConnected(Comm::PacketDevice* d) {
    pollFor(
        [&] {
          // One call serves the UDP devices together, whereas each TCP device has to be serviced
          // by itself.
          UDPDEVICE_service();
          for (Comm::NetGameUtilSlot& s : util_->slots)
            if (s.device && s.device->ops == TCPDEVICE_ops()) TCPDEVICE_service(s.device);
          for (Comm::PacketDevice* p : peers_)
            if (p->ops == TCPDEVICE_ops()) TCPDEVICE_service(p);
          return d->ops->status(d) == Comm::DEVICE_STATUS_CONNECTED;
        },
        false);
    // pollFor also returns when its 3 s are up, so the status is checked once more.
    ASSERT_EQ(d->ops->status(d), Comm::DEVICE_STATUS_CONNECTED);
  }
  std::string local() const { return "127.0.0.1:" + std::to_string(port_); }
  Comm::NetGameUtil* util_ = nullptr;
  int port_ = 0;
  std::vector<Comm::PacketDevice*> peers_;
};

TEST_F(NetGameUtilTest, ModesZeroAndOneOpenOneUdpDeviceThatListensOrConnects) {
  struct Row {
    int mode;
    // 0x101 shares its low byte with the connecting mode 1, yet its device must listen.
    int state;
  } rows[] = {{0, Comm::UDP_LISTENING}, {1, Comm::UDP_CONNECTING}, {0x101, Comm::UDP_LISTENING}};
  for (const Row& row : rows) {
    // The same util is connected again for each row without a reset. The state changes from row to
    // row, so a new connect must replace what the slot held.
    ASSERT_EQ(NetGameUtilConnect(util_, row.mode, local().c_str()), 0);
    ASSERT_NE(util_->slots[0].device, nullptr) << row.mode;
    EXPECT_STREQ(util_->slots[0].device->id, "UDP ");
    EXPECT_EQ(util_->slots[0].device->state, row.state) << row.mode;
    for (int i = 1; i < Comm::NETUTIL_SLOTS; ++i) EXPECT_EQ(util_->slots[i].device, nullptr) << row.mode;
  }
  // A listener and a joiner find each other; the winner stays in its slot.
  ASSERT_EQ(NetGameUtilConnect(util_, 0, (":" + std::to_string(port_)).c_str()), 0);
  Comm::PacketDevice* joiner = peer(UDPDEVICE_ops(), local());
  serviceUntilConnected(util_->slots[0].device);
  EXPECT_EQ(NetGameUtilComplete(util_), util_->slots[0].device);
  EXPECT_EQ(joiner->ops->status(joiner), Comm::DEVICE_STATUS_CONNECTED);
}

TEST_F(NetGameUtilTest, TcpConnectedFirstIsHeldBackFiveSecondsForTheDatagramDevice) {
  std::string text = ":" + std::to_string(port_);
  // UDP and TCP listen on the same port; a TCP peer connects first.
  ASSERT_EQ(NetGameUtilConnect(util_, 0x301, text.c_str()), 0);
  EXPECT_EQ(util_->slots[2].holdBack, 5000u);
  EXPECT_EQ(util_->slots[0].holdBack, 0u);
  peer(TCPDEVICE_ops(), local());
  serviceUntilConnected(util_->slots[2].device);
  // The TCP device is connected, but no time has passed on the manual clock, so it may not win
  // yet.
  EXPECT_EQ(NetGameUtilComplete(util_), nullptr);
  // 4999 ms is one short of the hold-back, so the answer must still be null.
  port::clockAdvance(4999);
  EXPECT_EQ(NetGameUtilComplete(util_), nullptr);
  // UDP connects within the hold-back: it wins at once and TCP goes.
  peer(UDPDEVICE_ops(), local());
  serviceUntilConnected(util_->slots[0].device);
  Comm::PacketDevice* winner = NetGameUtilComplete(util_);
  ASSERT_NE(winner, nullptr);
  EXPECT_STREQ(winner->id, "UDP ");
  // Choosing a winner empties the losing slot.
  EXPECT_EQ(util_->slots[2].device, nullptr);

  // Without the datagram device's answer TCP wins once 5000 ms have passed.
  for (Comm::PacketDevice* d : peers_) d->ops->destroy(d);
  // The list is cleared because these devices are already gone, and a new port keeps the second
  // round apart from the first.
  peers_.clear();
  port_ = freePort();
  text = ":" + std::to_string(port_);
  ASSERT_EQ(NetGameUtilConnect(util_, 0x301, text.c_str()), 0);
  peer(TCPDEVICE_ops(), local());
  serviceUntilConnected(util_->slots[2].device);
  EXPECT_EQ(NetGameUtilComplete(util_), nullptr);
  // Exactly 5000 ms is enough, so the limit itself counts as passed.
  port::clockAdvance(5000);
  winner = NetGameUtilComplete(util_);
  ASSERT_NE(winner, nullptr);
  EXPECT_STREQ(winner->id, "TCP");
  EXPECT_EQ(util_->slots[0].device, nullptr);

  // TCP alone is not held back.
  ASSERT_EQ(NetGameUtilConnect(util_, 0x201, text.c_str()), 0);
  // With no datagram device in the race there is nothing to wait for.
  EXPECT_EQ(util_->slots[2].holdBack, 0u);
}

// Discovery broadcasts: only inside a test namespace (tests/net/netns.sh).
TEST_F(NetGameUtilTest, AdvertisingWithoutADataTextNamesTheMachineByItsHardwareAddress) {
  if (!std::getenv("NETNS_MACHINES")) GTEST_SKIP() << "broadcasts: runs inside tests/net/netns.sh";
  ASSERT_EQ(NetGameUtilAdvertise(util_, "KOVA", nullptr), 0);
  ASSERT_NE(util_->advertiseHandle, nullptr);
  ASSERT_NE(util_->advertiseHandle->own, nullptr);
  const std::uint8_t* r = util_->advertiseHandle->own->record;
  EXPECT_STREQ(reinterpret_cast<const char*>(r + Comm::LANDISC_DATA), "00-00-00-00-00-00");
  EXPECT_STREQ(reinterpret_cast<const char*>(r + Comm::LANDISC_ADDRESSES), "TCP:~1:1024\tUDP:~1:1024");
  EXPECT_STREQ(util_->ownName, "KOVA");
  EXPECT_EQ(NetGameUtilAdvertise(util_, "", "x"), -1);
  // Each line pairs a hardware address with a name. The second line matches this machine's
  // address, so its name replaces the address as the data text; the last line has no colon and
  // must do no harm.
  util_->nameTable = "11-22-33-44-55-66:Other\n00-00-00-00-00-00:Kitchen PC\nzz";
  // An empty data text is treated like a null one: the machine's own name is filled in.
  ASSERT_EQ(NetGameUtilAdvertise(util_, "LOBBY", ""), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(util_->advertiseHandle->own->record + Comm::LANDISC_DATA), "Kitchen PC");
  EXPECT_EQ(NetGameUtilLocate(util_, nullptr, "Kitchen PC"), 0u) << "its own advertisement is never located";
  NetGameUtilReset(util_);
  EXPECT_EQ(util_->advertiseHandle, nullptr);
}

}  // namespace
