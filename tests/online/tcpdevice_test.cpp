/*
 * The ops table and TCPDEVICE_service are driven here against a TCP stream, and the bytes and
 * return codes are checked. Most tests link one device to a raw peer, so the wire form is visible:
 * a two-byte length, low byte first, then the payload, with length 0 as a keep-alive. Bytes move
 * when the device is serviced, so a test writes, gives the socket a moment, services, then looks.
 * One test joins two devices instead, and the name test needs no connection.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device_fixture.h"

namespace {

// A TCP device made for 254-byte packets.
class TcpDeviceTest : public RawPeerTest {
 protected:
  // The base part runs first, because ops_ is inherited and is needed to create the device.
  // TearDown goes the other way round: device first, then the base.
  void SetUp() override {
    RawPeerTest::SetUp();
    device_ = ops_->create(254, 4, 4);
    ASSERT_NE(device_, nullptr);
  }
  // The pointer may be null here, either because creation failed or because a test destroyed the
  // device itself and cleared it.
  void TearDown() override {
    if (device_) ops_->destroy(device_);
    RawPeerTest::TearDown();
  }
  // Hides the base function of the same name and also takes the keep-alive off the stream. Without
  // that read, the next rawRead of a test would begin with two zero bytes that the test did not
  // cause.
  void connectToRaw() {
    RawPeerTest::connectToRaw(device_);
    // Connected after a reset whose last send lies 5 s back: the first pass sends a keep-alive.
    ASSERT_EQ(rawRead(2), (std::vector<std::uint8_t>{0, 0}));
  }
  // Receives one packet, servicing the device until it comes.
  int receive(std::uint8_t* out, int maximum, std::uint32_t* tick) {
    // DEVICE_NONE is the result to go on waiting for, so a packet length ends the wait.
    return pollFor([&] { return ops_->recv(device_, out, maximum, tick); }, Comm::DEVICE_NONE);
  }
  Comm::PacketDevice* device_ = nullptr;
};

TEST_F(TcpDeviceTest, APacketGoesOnTheStreamAsItsLittleEndianLengthThenItsBytes) {
  connectToRaw();
  const char payload[] = "0123456789";
  EXPECT_EQ(ops_->send(device_, payload, 10, 0), 1) << "the packet is taken at once; at least 1 is reported";
  // Twelve bytes are two of length and ten of payload. Length 10 is 0x000A, sent as 0A 00.
  std::vector<std::uint8_t> bytes = rawRead(12);
  ASSERT_EQ(bytes.size(), 12u);
  EXPECT_EQ(bytes[0], 0x0A);
  EXPECT_EQ(bytes[1], 0x00);
  EXPECT_EQ(std::string(bytes.begin() + 2, bytes.end()), "0123456789");
  EXPECT_EQ(ops_->send(device_, payload, 0, 0), 1) << "length 0 only counts the queue, plus one";
}

TEST_F(TcpDeviceTest, AnIdleDeviceSendsKeepAlivesThatThePeerNeverDelivers) {
  connectToRaw();
  TCPDEVICE_service(device_);
  port::clockAdvance(30);
  TCPDEVICE_service(device_);
  std::uint8_t b[4];
  EXPECT_EQ(NETLIB_socketRecv(raw_, b, sizeof b, 0, nullptr, nullptr), 0) << "not within 50 ms of the last send";
  // Together with the 30 ms before, 60 ms have now passed since the last send, which is beyond the
  // 50 ms limit, so the next pass sends a keep-alive.
  port::clockAdvance(30);
  TCPDEVICE_service(device_);
  EXPECT_EQ(rawRead(2), (std::vector<std::uint8_t>{0, 0}));

  // Four zero bytes are two keep-alives in a row. The device must swallow both: no empty packet
  // may reach recv, and the connection must stay up.
  rawWrite({0, 0, 0, 0});
  // This wait is real time for the bytes to cross the socket; port::clockAdvance moves the test's
  // clock without waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  TCPDEVICE_service(device_);
  EXPECT_EQ(ops_->recv(device_, b, sizeof b, nullptr), Comm::DEVICE_NONE);
  EXPECT_EQ(ops_->status(device_), Comm::DEVICE_STATUS_CONNECTED);
}

TEST_F(TcpDeviceTest, APacketArrivingInPiecesIsOnePacketStampedWithItsFirstByte) {
  connectToRaw();
  std::uint32_t first = port::tickCount();
  // The first piece is just the low half of the length, so the device has to remember even a split
  // length between passes.
  rawWrite({5});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  TCPDEVICE_service(device_);
  port::clockAdvance(7);
  rawWrite({0, 'h', 'e'});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  TCPDEVICE_service(device_);
  std::uint8_t out[8] = {};
  // By now the length 5 is complete but two of the five payload bytes are there, and a partial
  // packet must not show up in peek.
  EXPECT_EQ(ops_->peek(device_, out, sizeof out, nullptr), Comm::DEVICE_NONE);
  port::clockAdvance(7);
  rawWrite({'l', 'l', 'o'});
  std::uint32_t tick = 0;
  ASSERT_EQ(receive(out, 3, &tick), 5) << "the full length, though only 3 bytes were asked for";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "hel");
  // The clock stood at first + 14 when the last piece came, so a stamp taken on completion would
  // fail here.
  EXPECT_EQ(tick, first);
  // A short read uses up the whole packet: the remaining "lo" is dropped and does not come back as
  // another packet.
  EXPECT_EQ(ops_->recv(device_, out, sizeof out, nullptr), Comm::DEVICE_NONE);
}

TEST_F(TcpDeviceTest, SendRefusesTooLongPacketsAndAnyBeforeTheConnection) {
  std::uint8_t big[300] = {};
  EXPECT_EQ(ops_->send(device_, big, 10, 0), Comm::DEVICE_WRONG_STATE);
  connectToRaw();
  // The limit is what a slot can hold, not the 254 given to create: 264 less 8 is 256, so 256
  // bytes pass and 257 are refused.
  EXPECT_EQ(ops_->send(device_, big, 257, 0), Comm::DEVICE_TOO_LONG);
  EXPECT_GE(ops_->send(device_, big, 256, 0), 1) << "slot 264 holds 256 bytes";
}

TEST_F(TcpDeviceTest, AStreamLengthAboveThePacketSizeClosesTheConnection) {
  connectToRaw();
  // Low byte 1 plus high byte 1 times 256 gives 257, one more than a slot holds. The length alone
  // is enough for the device to give up; no payload follows.
  rawWrite({0x01, 0x01});  // 257
  EXPECT_EQ(pollFor(
                [&] {
                  TCPDEVICE_service(device_);
                  return ops_->status(device_);
                },
                Comm::DEVICE_STATUS_CONNECTED),
            Comm::DEVICE_STATUS_IDLE);
  // The counter belongs to the TCP device and not to the common part, hence the cast from the
  // common pointer.
  EXPECT_EQ(reinterpret_cast<Comm::TcpDevice*>(device_)->badLengths, 1);
  std::uint8_t out[8];
  EXPECT_EQ(ops_->recv(device_, out, sizeof out, nullptr), Comm::DEVICE_NONE);
}

TEST_F(TcpDeviceTest, AFullReceiveRingStopsReadingUntilAPacketIsTaken) {
  connectToRaw();
  for (int i = 0; i < 6; ++i) rawWrite({1, 0, static_cast<std::uint8_t>('a' + i)});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // One pass finds six packets waiting but has four receive slots. It must leave 'e' and 'f'
  // unread in the stream and not drop them.
  TCPDEVICE_service(device_);
  EXPECT_EQ(DEVICE_ringCount(&device_->receive), 4);
  std::string got;
  for (int i = 0; i < 6; ++i) {
    std::uint8_t c = 0;
    // Taking a packet frees a slot, so the later passes can fetch the two that were left, still in
    // order.
    ASSERT_EQ(receive(&c, 1, nullptr), 1);
    got += static_cast<char>(c);
  }
  EXPECT_EQ(got, "abcdef");
}

TEST_F(TcpDeviceTest, TwoDevicesConnectTradePacketsAndSeeTheHangUp) {
  Comm::PacketDevice* server = ops_->create(254, 4, 4);
  ASSERT_EQ(ops_->listen(server, "127.0.0.1"), Comm::DEVICE_BAD_TEXT) << "no port";
  // A port that is free now.
  Comm::Socket* probe = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_STREAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is still zero, so the system picks a free one. Its text has to be read
  // before the socket is closed, and the socket has to be closed before the server can listen
  // there.
  ASSERT_EQ(NETLIB_socketBind(probe, &any, sizeof any), 0);
  std::string at = portText(probe);
  NETLIB_socketClose(probe);
  ASSERT_EQ(ops_->listen(server, at.c_str()), 0);
  EXPECT_EQ(ops_->listen(server, at.c_str()), Comm::DEVICE_WRONG_STATE);
  EXPECT_EQ(ops_->connect(device_, "127.0.0.1"), Comm::DEVICE_BAD_TEXT) << "no port";
  ASSERT_EQ(ops_->connect(device_, at.c_str()), 0);
  int events = 0;
  // The callback is a plain function pointer, so its lambda cannot capture. It reaches the local
  // counter through this static pointer, which must be set before setNotify.
  static int* seen;
  seen = &events;
  ops_->setNotify(server, [](Comm::PacketDevice*, int bits) { *seen |= bits; });
  // Both ends need servicing in the same loop, since the handshake takes work from the two of
  // them.
  pollFor(
      [&] {
        TCPDEVICE_service(server);
        TCPDEVICE_service(device_);
        return ops_->status(server) == Comm::DEVICE_STATUS_CONNECTED &&
               ops_->status(device_) == Comm::DEVICE_STATUS_CONNECTED;
      },
      false);
  ASSERT_EQ(ops_->status(server), Comm::DEVICE_STATUS_CONNECTED);
  EXPECT_EQ(events & Comm::DEVICE_EVENT_NOTIFY_SET, Comm::DEVICE_EVENT_NOTIFY_SET);
  ASSERT_GE(ops_->send(device_, "ping", 4, 0), 1);
  char out[8] = {};
  EXPECT_EQ(pollFor([&] { return ops_->recv(server, out, sizeof out, nullptr); }, Comm::DEVICE_NONE), 4);
  EXPECT_EQ(std::string(out, 4), "ping");
  EXPECT_EQ(events & Comm::DEVICE_EVENT_RECEIVED, Comm::DEVICE_EVENT_RECEIVED);

  // Destroying one end is the hang-up that the server must notice. The pointer is cleared so that
  // TearDown does not destroy the device again.
  ops_->destroy(device_);
  device_ = nullptr;
  EXPECT_EQ(pollFor(
                [&] {
                  TCPDEVICE_service(server);
                  return ops_->status(server);
                },
                Comm::DEVICE_STATUS_CONNECTED),
            Comm::DEVICE_STATUS_IDLE);
  EXPECT_EQ(ops_->send(server, "x", 1, 0), Comm::DEVICE_WRONG_STATE) << "a closed device stays closed";
  // TearDown knows device_ alone, so the server is released by hand.
  ops_->destroy(server);
}

// Without a fixture the test sets up the heap and starts the library itself, and the start is
// paired with a stop at the end.
TEST(DeviceResolve, DottedNamesAndLocalhostResolveOthersGiveAStar) {
  ensureNetHeap();
  NETLIB_start();
  const Comm::PacketDeviceOps* ops = TCPDEVICE_ops();
  struct Case {
    const char* name;
    int result;
    const char* text;
  } cases[] = {{"10.1.2.3", 1, "10.1.2.3"}, {"internet", 0, "*"}, {"some.host", 0, "*"}, {"10.1.2", 0, "*"}};
  for (const Case& c : cases) {
    char out[32];
    // The buffer is filled with non-zero bytes so that the comparison passes only if resolve
    // writes the text and its terminator, also when it fails.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(ops->resolve(nullptr, c.name, out, sizeof out, 0), c.result) << c.name;
    EXPECT_STREQ(out, c.text) << c.name;
  }
  char out[32] = {};
  EXPECT_EQ(ops->resolve(nullptr, "localhost", out, sizeof out, 0), 1);
  // The exact address of localhost is left open; it must merely parse to something other than
  // zero.
  EXPECT_NE(NETLIB_dottedToInt(out), 0u) << out;
  NETLIB_stop();
}

}  // namespace
