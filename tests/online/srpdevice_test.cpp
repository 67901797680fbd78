/*
 * Drives an SRP device over real loopback datagrams while its timers run on a manual clock. The
 * test plays the peer by hand: put sends a datagram and runs one service pass, and take reads what
 * the device sent back. The first byte of a datagram is its kind, plus a sequence number for
 * reliable packets and acknowledgements. Timers move only when a test advances the clock, and a
 * service pass must follow for the device to act on it.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>
#include <thread>
#include <vector>

#include "device_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// An SRP device against a plain datagram socket the test speaks for, on a
// virtual clock.
class SrpDeviceTest : public NetLibTest {
 protected:
  void SetUp() override {
    NetLibTest::SetUp();
    // Set before the device is created, so that none of its timers can start from real time.
    port::clockSetManual(true);
    ops_ = SRPDEVICE_ops();
    device_ = ops_->create(254, 32, 4);
    ASSERT_NE(device_, nullptr);
    raw_ = openRaw(&rawPort_);
  }
  // The device goes before the sockets and the base fixture, and the clock returns to real time
  // for later tests.
  void TearDown() override {
    if (device_) ops_->destroy(device_);
    for (Comm::Socket* s : sockets_) NETLIB_socketClose(s);
    port::clockSetManual(false);
    NetLibTest::TearDown();
  }
  // With port 0 the system picks one, and the number actually bound comes back through port. The
  // socket joins sockets_ for TearDown to close, so a test that closes one itself must also take
  // it off the list.
  Comm::Socket* openRaw(int* port, int at = 0) {
    Comm::Socket* s = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_DATAGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(at));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(NETLIB_socketBind(s, &a, sizeof a), 0);
    NETLIB_socketInfo(s, netlibCode("bind"), &a, sizeof a);
    *port = ntohs(a.sin_port);
    sockets_.push_back(s);
    return s;
  }
  // The next datagram the raw socket got, and who sent it; empty after 1 s.
  Bytes take(Comm::Socket* s = nullptr, sockaddr_in* from = nullptr) {
    s = s ? s : raw_;
    std::uint8_t b[600];
    sockaddr_in sender{};
    int length = sizeof sender;
    // This limit uses real time because the virtual clock stands still. An empty result therefore
    // costs a full second, but no device timer moves meanwhile.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
      int n = NETLIB_socketRecv(s, b, sizeof b, 0, &sender, &length);
      if (n > 0) {
        if (from) *from = sender;
        return Bytes(b, b + n);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
  }
  void put(const Bytes& datagram, int port, Comm::Socket* s = nullptr) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(NETLIB_socketSend(s ? s : raw_, datagram.data(), static_cast<int>(datagram.size()), 0, &to, sizeof to),
              static_cast<int>(datagram.size()));
    // A real pause for the datagram to cross loopback, so that the service pass finds it and the
    // device has handled it when put returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SRPDEVICE_service(device_);
  }
  // A free port pair P, P+1 (P given to the raw socket).
  void connectToRaw() {
    std::string text = "127.0.0.1:" + std::to_string(rawPort_);
    ASSERT_EQ(ops_->connect(device_, text.c_str()), 0);
    SRPDEVICE_service(device_);
    sockaddr_in from{};
    EXPECT_EQ(take(raw_, &from), Bytes{Comm::SRP_HELLO});
    // The device's port is learned from the sender of its hello, and the accept has to go back
    // there.
    devicePort_ = ntohs(from.sin_port);
    put({Comm::SRP_ACCEPT}, devicePort_);
    ASSERT_EQ(ops_->status(device_), Comm::DEVICE_STATUS_CONNECTED);
  }
  const Comm::PacketDeviceOps* ops_ = nullptr;
  Comm::PacketDevice* device_ = nullptr;
  Comm::Socket* raw_ = nullptr;
  int rawPort_ = 0;
  int devicePort_ = 0;
  std::vector<Comm::Socket*> sockets_;
};

// With the raw socket on port 40000, for example, the hello must come from 40001.
TEST_F(SrpDeviceTest, AConnectingDeviceBindsThePortAfterItsPeersAndSaysHello) {
  connectToRaw();
  EXPECT_EQ(devicePort_, rawPort_ + 1);
}

// Sequence numbers have six bits: packet 63 carries 63 and packet 64 carries 64 & 63 = 0. A packet
// stays in the send ring until its acknowledgement comes, so the ring must be empty after each
// round.
TEST_F(SrpDeviceTest, ReliablePacketsWaitForTheirAcknowledgementAndSequence63WrapsTo0) {
  connectToRaw();
  for (int i = 0; i < 65; ++i) {
    std::uint8_t payload = static_cast<std::uint8_t>(i);
    ASSERT_GE(ops_->send(device_, &payload, 1, 0), 1);
    Bytes d = take();
    ASSERT_EQ(d.size(), 2u) << i;
    EXPECT_EQ(d[0], Comm::SRP_RELIABLE + (i & 63)) << i;
    if (i == 64) {
      // Unacknowledged: it comes again 250 ms later, not before.
      port::clockAdvance(249);
      SRPDEVICE_service(device_);
      EXPECT_TRUE(take().empty());
      port::clockAdvance(1);
      SRPDEVICE_service(device_);
      EXPECT_EQ(take(), d);
    }
    put({static_cast<std::uint8_t>(Comm::SRP_ACK + (i & 63))}, devicePort_);
    EXPECT_EQ(DEVICE_ringCount(&device_->send), 0) << i;
  }
}

TEST_F(SrpDeviceTest, ASilentListenerAnswersTheFirstHelloAndDeliversAResentPacketOnce) {
  int port = 0;
  Comm::Socket* probe = openRaw(&port);
  NETLIB_socketClose(probe);
  // The probe only found a free port. It is already closed, so it leaves the list before TearDown
  // would close it again.
  sockets_.pop_back();
  ASSERT_EQ(ops_->listen(device_, (":" + std::to_string(port)).c_str()), 0);
  port::clockAdvance(2000);
  SRPDEVICE_service(device_);
  EXPECT_TRUE(take().empty()) << "no peer known: silent";
  // The listener takes the sender of its first hello as its peer.
  put({Comm::SRP_HELLO}, port);
  EXPECT_EQ(take(), Bytes{Comm::SRP_ACCEPT});
  EXPECT_EQ(ops_->status(device_), Comm::DEVICE_STATUS_CONNECTED);

  put({Comm::SRP_RELIABLE + 0, 'a'}, port);
  EXPECT_EQ(take(), Bytes{Comm::SRP_ACK + 0});
  // The acknowledgement was lost: the resend is acknowledged again, delivered once.
  put({Comm::SRP_RELIABLE + 0, 'a'}, port);
  EXPECT_EQ(take(), Bytes{Comm::SRP_ACK + 0});
  // Sequence 1 is expected next, so 5 leaves a gap.
  put({Comm::SRP_RELIABLE + 5, 'z'}, port);
  EXPECT_TRUE(take().empty()) << "out of order: dropped without an answer";
  std::uint8_t out[8];
  EXPECT_EQ(ops_->recv(device_, out, sizeof out, nullptr), 1);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(ops_->recv(device_, out, sizeof out, nullptr), Comm::DEVICE_NONE);

  // Another sender cannot close, feed or take over the connection.
  int otherPort = 0;
  Comm::Socket* other = openRaw(&otherPort);
  // Sequence 1 is the very number the device expects, so only the wrong sender can be the reason
  // it is dropped.
  put({Comm::SRP_RELIABLE + 1, 'x'}, port, other);
  put({Comm::SRP_HELLO}, port, other);
  put({Comm::SRP_CLOSE}, port, other);
  EXPECT_EQ(ops_->status(device_), Comm::DEVICE_STATUS_CONNECTED);
  EXPECT_EQ(ops_->recv(device_, out, sizeof out, nullptr), Comm::DEVICE_NONE);
  EXPECT_EQ(reinterpret_cast<Comm::SrpDevice*>(device_)->foreign, 3u);
  EXPECT_TRUE(take(other).empty());

  // The same close that was ignored from the stranger ends the connection when the peer sends it.
  put({Comm::SRP_CLOSE}, port);
  EXPECT_EQ(ops_->status(device_), Comm::DEVICE_STATUS_IDLE);
}

TEST_F(SrpDeviceTest, SendChecksStateAndLengthAndUnreliablePacketsGoOutAtOnce) {
  std::uint8_t big[300] = {};
  EXPECT_EQ(ops_->send(device_, big, 1, 0), Comm::DEVICE_WRONG_STATE);
  connectToRaw();
  EXPECT_EQ(ops_->send(device_, big, 258, 0), Comm::DEVICE_TOO_LONG);
  // An empty packet reports 1 but puts nothing on the wire: the next datagram taken is the "u"
  // one.
  EXPECT_EQ(ops_->send(device_, big, 0, 0), 1);
  // The last argument 1 asks for unreliable sending. The packet goes out without a service pass
  // and is not kept, as no acknowledgement is awaited.
  EXPECT_EQ(ops_->send(device_, "u", 1, 1), 1);
  EXPECT_EQ(take(), (Bytes{Comm::SRP_UNRELIABLE + 0, 'u'}));
  EXPECT_EQ(DEVICE_ringCount(&device_->send), 0);
  // The clock has not moved since the last send, so this makes 5001 ms of silence, enough for a
  // keepalive.
  port::clockAdvance(5001);
  SRPDEVICE_service(device_);
  EXPECT_EQ(take(), Bytes{Comm::SRP_KEEPALIVE});
}

}  // namespace
