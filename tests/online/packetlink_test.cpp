/*
 * Drives a game link from both ends: the test calls the link directly and plays its peer through a
 * raw stream socket. Outgoing packets pass from the link through its TCP device and are read back
 * with frame(); incoming ones are built by hand, written by deliver() and then show in the link's
 * fields, statistics or reader. Each test must call open() first. Timing rules are exercised by
 * advancing the virtual clock, so exact latencies can be expected.
 */
#include "online/netlib/packetlink.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Most significant byte first, as the trailer's clocks are laid out; the frame length in front of
// a packet goes low byte first.
void putBig32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

// A link over a TCP device whose peer is a plain stream socket that the test
// reads and writes frame by frame, on a virtual clock.
class PacketLinkTest : public RawPeerTest {
 protected:
  void TearDown() override {
    if (link_) NETGAMELINK_destroy(link_);
    RawPeerTest::TearDown();
  }
  void open(int maxPacket = 254) {
    Comm::PacketDevice* device = ops_->create(maxPacket, 8, 8);
    ASSERT_NE(device, nullptr);
    link_ = NetGameLinkCreate(device, 1, 4096);
    ASSERT_NE(link_, nullptr);
    connectToRaw(device);
  }
  // The next non-empty frame the device wrote, or an empty one after 3 s.
  Bytes frame() {
    for (;;) {
      Bytes head = rawRead(2);
      if (head.size() < 2) return {};
      // The length leaves out its own two bytes: 11, 0 means 11 more bytes follow.
      int n = head[0] | (head[1] << 8);
      if (n) return rawRead(static_cast<std::size_t>(n));
    }
  }
  // Writes one frame to the device and lets the link take it in.
  void deliver(const Bytes& packet) {
    Bytes wire = {std::uint8_t(packet.size()), std::uint8_t(packet.size() >> 8)};
    wire.insert(wire.end(), packet.begin(), packet.end());
    rawWrite(wire);
    // Real time for the socket to carry the bytes; the virtual clock stands still. The device is
    // serviced before the link so that the packet is there for the link to take.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    TCPDEVICE_service(link_->device);
    NETGAMELINK_service(link_);
  }
  // A packet of the given kind whose trailer echoes our clock `ago` ms back.
  Bytes timed(int kind, std::uint32_t ago, Bytes payload = {}) {
    std::uint8_t trailer[12] = {};
    std::uint32_t now = port::tickCount();
    // The link subtracts this echo from its clock, so an `ago` of 80 gives an 80 ms round trip.
    putBig32(trailer, now - ago);
    putBig32(trailer + 4, 777);
    // High byte first: 0, 42 is the latency the peer reports, read back as peerLatency.
    trailer[8] = 0;
    trailer[9] = 42;
    payload.insert(payload.end(), trailer, trailer + 12);
    payload.push_back(std::uint8_t(kind | Comm::LINK_KIND_TIMING));
    return payload;
  }
  Comm::NetGameLink* link_ = nullptr;
};

TEST_F(PacketLinkTest, DataGoesOutAsPayloadAndKindWithATrailerOnlyEveryQuarterSecond) {
  open();
  std::uint8_t packet[32] = {0, 0, Comm::LINK_KIND_DATA, 10, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
  EXPECT_EQ(NETGAMELINK_send(link_, packet, 1), 1);
  Bytes plain = frame();
  ASSERT_EQ(plain.size(), 11u);
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 10), "abcdefghij");
  EXPECT_EQ(plain[10], 0x05);
  EXPECT_EQ(packet[0] | (packet[1] << 8), 32) << "slot length (10 + 23) rounded down to 4";

  port::clockAdvance(251);
  std::uint32_t now = port::tickCount();
  EXPECT_EQ(NETGAMELINK_send(link_, packet, 1), 1);
  Bytes timedOut = frame();
  // 10 payload bytes, the 12-byte trailer and the kind, which stays last. The sender's clock is at
  // trailer offset 4, hence bytes 14 to 17.
  ASSERT_EQ(timedOut.size(), 23u);
  EXPECT_EQ(timedOut[22], 0x45);
  EXPECT_EQ(timedOut[14] << 24 | timedOut[15] << 16 | timedOut[16] << 8 | timedOut[17], static_cast<int>(now));
  EXPECT_EQ(packet[2], Comm::LINK_KIND_DATA) << "the caller's packet is unchanged";

  std::uint8_t big[4 + 241] = {0, 0, Comm::LINK_KIND_DATA, 241};
  EXPECT_EQ(NETGAMELINK_send(link_, big, 1), 0) << "above 240 bytes nothing is consumed";
}

TEST_F(PacketLinkTest, AnIdleLinkSendsATimingOnlyPacketAfterHalfASecond) {
  open();
  port::clockAdvance(500);
  NETGAMELINK_service(link_);
  port::clockAdvance(1);
  NETGAMELINK_service(link_);
  Bytes f = frame();
  ASSERT_EQ(f.size(), 13u);
  EXPECT_EQ(f[12], Comm::LINK_KIND_TIMING);
}

TEST_F(PacketLinkTest, RoundTripsSmoothTheAverageIgnoreOutliersAndResetAfterSilence) {
  open();
  port::clockAdvance(2000);
  deliver(timed(Comm::LINK_KIND_NOTHING, 80));
  EXPECT_EQ(link_->average, 80) << "the first sample after more than 1024 ms replaces the average";
  EXPECT_EQ(link_->deviation, 0);
  EXPECT_EQ(link_->stats.peerLatency, 42u);
  port::clockAdvance(100);
  deliver(timed(Comm::LINK_KIND_NOTHING, 3000));
  EXPECT_EQ(link_->average, 80) << "a 3000 ms sample is ignored";
  port::clockAdvance(100);
  deliver(timed(Comm::LINK_KIND_NOTHING, 180));
  // The weight matches the 100 ms since the ignored sample, not the 200 since the accepted one.
  // Deviation becomes 10000 / 1024 = 9 and the average 91920 / 1024 = 89, both truncated.
  EXPECT_EQ(link_->deviation, 100 * 100 / 1024);
  EXPECT_EQ(link_->average, (80 * 924 + 100 * 180) / 1024);
  EXPECT_EQ(NETGAMELINK_stats(link_).latency, static_cast<std::uint32_t>(link_->average + link_->deviation));
  port::clockAdvance(1100);
  deliver(timed(Comm::LINK_KIND_NOTHING, 50));
  EXPECT_EQ(link_->average, 50);
  EXPECT_EQ(link_->deviation, 0);
}

TEST_F(PacketLinkTest, DataIsBufferedForTheReaderPingsComeBackAndCloseHangsUp) {
  open();
  deliver({'x', 'y', 'z', Comm::LINK_KIND_DATA});
  deliver(timed(Comm::LINK_KIND_DATA, 10, {'h', 'i'}));
  std::uint8_t out[64] = {};
  // Each slot is a 4-byte header plus payload, rounded up to 4: 7 and 6 bytes both take 8. The
  // second packet's trailer is stripped, leaving length 2.
  ASSERT_EQ(NETGAMELINK_read(link_, out, sizeof out), 16);
  EXPECT_EQ(out[0], 8);
  EXPECT_EQ(out[2], Comm::LINK_KIND_DATA);
  EXPECT_EQ(out[3], 3);
  EXPECT_EQ(std::string(out + 4, out + 7), "xyz");
  EXPECT_EQ(out[8 + 3], 2);
  EXPECT_EQ(std::string(out + 12, out + 14), "hi");

  deliver({2, 0, 'p', Comm::LINK_KIND_PING});
  Bytes echo = frame();
  // Only a minimum, since the echo may carry a trailer; the mask below removes the timing bit for
  // the same reason.
  ASSERT_GE(echo.size(), 4u);
  EXPECT_EQ(echo[0], 1) << "the first word counts down";
  EXPECT_EQ(echo[2], 'p');
  EXPECT_EQ(echo.back() & 0x3F, Comm::LINK_KIND_PING);

  deliver({Comm::LINK_KIND_CLOSE});
  EXPECT_EQ(NETGAMELINK_stats(link_).up, 0);
}

TEST_F(PacketLinkTest, PacketsTooLongOrTooShortForTheirTrailerAreDroppedAndCounted) {
  // Larger than the default 254, so that the 300-byte packet gets through the device and it is the
  // link that drops it.
  open(600);
  Bytes longOne(300, 'q');
  longOne.back() = Comm::LINK_KIND_DATA;
  deliver(longOne);
  deliver({1, 2, 3, Comm::LINK_KIND_DATA | Comm::LINK_KIND_TIMING});
  // One byte short: a trailer and its kind need 13.
  Bytes twelve(12, 0);
  twelve.back() = Comm::LINK_KIND_TIMING;
  deliver(twelve);
  EXPECT_EQ(link_->dropped, 3);
  std::uint8_t out[64];
  EXPECT_EQ(NETGAMELINK_read(link_, out, sizeof out), 0);
  deliver({'o', 'k', Comm::LINK_KIND_DATA});
  EXPECT_EQ(NETGAMELINK_read(link_, out, sizeof out), 8) << "the link goes on after bad packets";
}

}  // namespace
