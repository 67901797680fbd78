/*
 * UDP devices are tested here at the level of single datagrams: the test plays the peer with plain
 * sockets, builds the replies by hand and compares what the device sends byte for byte. A datagram
 * starts with two little-endian words, a sequence or control word and an acknowledgement or id,
 * and may carry older packets behind the newest. Time is virtual and moves when a test advances
 * it, while waits on sockets use real time. The final test drops the hand-made peer and runs two
 * devices over a faulty link in real time.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net_fixture.h"
#include "online/netlib/packetdevice.h"
#include "online/netlib/packetlink.h"
#include "port/clock.h"
#include "port/net.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads four bytes, lowest first; at + 3 must lie inside the vector. The casts come before the
// shifts so that a high byte moved up by 24 stays unsigned.
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

// Builds the 8-byte head and appends the payload. For example, field 101 and ack 100 give 65 00 00
// 00 64 00 00 00.
Bytes datagram(std::uint32_t field, std::uint32_t ack, const Bytes& payload = {}) {
  Bytes d(8);
  for (int i = 0; i < 4; ++i) {
    d[i] = std::uint8_t(field >> (8 * i));
    d[4 + i] = std::uint8_t(ack >> (8 * i));
  }
  d.insert(d.end(), payload.begin(), payload.end());
  return d;
}

// The parentheses matter: they ask for a count and a value, where braces would be read as a list
// of bytes.
Bytes filled(int length, std::uint8_t value) { return Bytes(static_cast<std::size_t>(length), value); }

// UDP devices against plain datagram sockets the test speaks for, on a
// virtual clock; the receive routine runs when the test says.
class UdpDeviceTest : public NetLibTest {
 protected:
  void SetUp() override {
    NetLibTest::SetUp();
    // The clock is stopped before the device is made, so that its first time stamps already come
    // from the virtual clock.
    port::clockSetManual(true);
    ops_ = UDPDEVICE_ops();
    device_ = make();
    raw_ = openRaw(&rawPort_);
  }
  void TearDown() override {
    // Every device still listed is destroyed here, so a test that destroys one itself must also
    // take it off the list.
    for (Comm::PacketDevice* d : devices_) ops_->destroy(d);
    for (Comm::Socket* s : sockets_) NETLIB_socketClose(s);
    // Undoes the hidden sendto in case a test ended early, because that setting would outlast the
    // fixture.
    port::net::hideCall(nullptr, false);
    port::clockSetManual(false);
    NetLibTest::TearDown();
  }
  Comm::PacketDevice* make() {
    Comm::PacketDevice* d = ops_->create(254, 32, 32);
    // A failed creation is reported but does not stop the test, and the pointer is listed either
    // way.
    EXPECT_NE(d, nullptr);
    devices_.push_back(d);
    return d;
  }
  Comm::UdpDevice* udp(Comm::PacketDevice* d = nullptr) { return reinterpret_cast<Comm::UdpDevice*>(d ? d : device_); }
  // Binds to port 0, lets the system choose, then reads the chosen port back from the socket. The
  // socket is closed by TearDown.
  Comm::Socket* openRaw(int* port, const char* address = "127.0.0.1") {
    Comm::Socket* s = NETLIB_socketOpen(Comm::SOCKET_FAMILY_INET, Comm::SOCKET_DATAGRAM, 0);
    std::uint8_t a[16] = {};
    NETLIB_fillAddress(a, (std::string(address) + ":0").c_str());
    EXPECT_EQ(NETLIB_socketBind(s, a, sizeof a), 0);
    sockaddr_in bound{};
    NETLIB_socketInfo(s, netlibCode("bind"), &bound, sizeof bound);
    *port = ntohs(bound.sin_port);
    sockets_.push_back(s);
    return s;
  }
  // Finds a port by opening a socket and closing it again. The entry is taken off the list, or
  // TearDown would close the same socket twice.
  int freePort() {
    int port = 0;
    Comm::Socket* s = openRaw(&port);
    NETLIB_socketClose(s);
    sockets_.pop_back();
    return port;
  }
  // The next datagram the raw socket got; empty when none came within 300 ms.
  Bytes take(Comm::Socket* s = nullptr, int* fromPort = nullptr) {
    std::uint8_t b[600];
    sockaddr_in sender{};
    int length = sizeof sender;
    // The deadline uses the steady clock because the virtual one stands still while this loop
    // waits.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
      int n = NETLIB_socketRecv(s ? s : raw_, b, sizeof b, 0, &sender, &length);
      if (n > 0) {
        if (fromPort) *fromPort = ntohs(sender.sin_port);
        return Bytes(b, b + n);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
  }
  // Throws away what has already arrived, without waiting, so that a following take sees just the
  // answer to the next step.
  void drain(Comm::Socket* s = nullptr) {
    std::uint8_t b[600];
    while (NETLIB_socketRecv(s ? s : raw_, b, sizeof b, 0, nullptr, nullptr) > 0) {
    }
  }
  // Sends from the raw side and then runs the receive routine, so when put returns the device has
  // normally dealt with the datagram and its state can be checked directly.
  void put(const Bytes& d, int port, Comm::Socket* s = nullptr, const char* address = "127.0.0.1") {
    std::uint8_t to[16];
    NETLIB_fillAddress(to, (std::string(address) + ":" + std::to_string(port)).c_str());
    ASSERT_EQ(NETLIB_socketSend(s ? s : raw_, d.data(), static_cast<int>(d.size()), 0, to, sizeof to),
              static_cast<int>(d.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    UDPDEVICE_service();
  }
  // Connects the device to the raw socket: the raw side answers the connect request.
  void connectToRaw() {
    // Connecting merely sets the target and the opening state; the request leaves in the service
    // call that follows.
    ASSERT_EQ(ops_->connect(device_, ("127.0.0.1:" + std::to_string(rawPort_)).c_str()), 0);
    EXPECT_EQ(ops_->status(device_), Comm::DEVICE_STATUS_OPENING);
    UDPDEVICE_service();
    Bytes request = take(raw_, &devicePort_);
    ASSERT_EQ(request.size(), 8u);
    EXPECT_EQ(le32(request, 0), Comm::UDP_CONNECT);
    // The device chooses the id and the accept must repeat it. The sender's port is noted too,
    // since that is where later datagrams have to go.
    id_ = le32(request, 4);
    EXPECT_NE(id_, 0u);
    put(datagram(Comm::UDP_ACCEPT, id_), devicePort_);
    ASSERT_EQ(ops_->status(device_), Comm::DEVICE_STATUS_CONNECTED);
  }
  // Returns what recv returned, including negative codes. The output is changed only when a packet
  // came, so the caller has to check the result first.
  int received(Comm::PacketDevice* d, Bytes* out) {
    std::uint8_t b[300];
    int n = ops_->recv(d, b, sizeof b, nullptr);
    if (n > 0 && out) out->assign(b, b + n);
    return n;
  }

  const Comm::PacketDeviceOps* ops_ = nullptr;
  Comm::PacketDevice* device_ = nullptr;
  Comm::Socket* raw_ = nullptr;
  int rawPort_ = 0;
  // Both this port and id_ are learned from the latest connect request and are replaced when a
  // test connects again.
  int devicePort_ = 0;
  std::uint32_t id_ = 0;
  // Devices in order of creation: the one from SetUp is at the front.
  std::vector<Comm::PacketDevice*> devices_;
  std::vector<Comm::Socket*> sockets_;
};

TEST_F(UdpDeviceTest, HandshakeFirstSequenceAndEmptyAcknowledgements) {
  Bytes big(300, 1);
  EXPECT_EQ(ops_->send(device_, big.data(), 4, 0), Comm::DEVICE_WRONG_STATE);
  // A port without a host is enough for listening but not for connecting.
  EXPECT_EQ(ops_->connect(device_, ":1024"), Comm::DEVICE_BAD_TEXT);
  connectToRaw();
  EXPECT_EQ(devicePort_, rawPort_ + 1) << "a connecting device binds the port after its peer's";
  EXPECT_EQ(ops_->send(device_, big.data(), 257, 0), Comm::DEVICE_TOO_LONG);
  EXPECT_EQ(ops_->send(device_, big.data(), 0, 0), 1);

  ASSERT_EQ(ops_->send(device_, filled(10, 7).data(), 10, 0), 1);
  // The acknowledgement 100 means that nothing has come from the peer yet, because its first
  // packet will be 101 as well.
  EXPECT_EQ(take(), datagram(101, 100, filled(10, 7))) << "the first packet of a connection is 101";
  // The peer acknowledges with an empty datagram carrying its next sequence number.
  put(datagram(101, 101), devicePort_);
  // Acknowledging 101 releases that packet, and the send ring is empty again.
  EXPECT_EQ(DEVICE_ringCount(&device_->send), 0);
  // Just past 2500 ms without traffic, the device speaks up even though it has nothing queued.
  port::clockAdvance(2501);
  UDPDEVICE_service();
  EXPECT_EQ(take(), datagram(102, 100)) << "an idle device's empty datagram carries its next sequence number";
  // A peer that says it sent 101 and 102 while nothing came: a go-back request.
  put(datagram(103, 101), devicePort_);
  EXPECT_EQ(take(), datagram(Comm::UDP_GO_BACK, 101));

  // A new attempt has a new connection id.
  std::uint32_t first = id_;
  ops_->unconnect(device_);
  // The close carries the id of the attempt it ends, not a sequence number.
  EXPECT_EQ(take(), datagram(Comm::UDP_CLOSE, first));
  connectToRaw();
  // connectToRaw has overwritten id_ by now, which is why the earlier id was copied before the
  // disconnect.
  EXPECT_NE(id_, first);
}

TEST_F(UdpDeviceTest, QueuedPacketsGoOutAsOneBundleAndSmallOnesRideAgain) {
  connectToRaw();
  // The socket refuses for a moment: three packets queue up.
  auto reload = [](bool hidden) {
    // The hidden call takes effect through a reload. The library is unloaded as many times as it
    // was started and loaded again equally often, so the start count ends up where it was.
    port::net::hideCall("sendto", hidden);
    int loads = NETLIB_winsockStartCount();
    for (int i = 0; i < loads; ++i) NETLIB_unloadWinsock();
    port::net::StartData data{};
    for (int i = 0; i < loads; ++i) NETLIB_loadWinsock(port::net::makeVersion(2, 0), &data);
  };
  reload(true);
  // These become packets 101, 102 and 103. The results are not checked, as the packets are meant
  // to stay in the queue.
  for (int length : {20, 30, 40}) ops_->send(device_, filled(length, std::uint8_t(length)).data(), length, 0);
  reload(false);
  // The next pass of the routine (the poller's or this one) sends them together.
  UDPDEVICE_service();
  // The newest packet comes first and has no length of its own. Older ones follow from newer to
  // older, each with its length in a byte behind it, so a receiver can peel them off from the end.
  Bytes expected = filled(40, 40);
  for (int length : {30, 20}) {
    Bytes p = filled(length, std::uint8_t(length));
    expected.insert(expected.end(), p.begin(), p.end());
    expected.push_back(std::uint8_t(length));
  }
  // The top four bits count the older packets and the rest is the newest number: 0x20000067 is two
  // older ones and 103, so the bundle holds 103, 102 and 101.
  EXPECT_EQ(take(), datagram(0x20000067, 100, expected));
  // Unacknowledged, the 40-byte packet rides along with the next small one.
  ops_->send(device_, filled(10, 10).data(), 10, 0);
  Bytes next = filled(10, 10);
  Bytes old = filled(40, 40);
  next.insert(next.end(), old.begin(), old.end());
  next.push_back(40);
  // One older packet and number 104: the ten new bytes, then packet 103 with its length 40, 59
  // bytes in all with the head.
  EXPECT_EQ(take(), datagram(0x10000068, 100, next));

  // The peer asks to go back to 103: 101 and 102 are done, 103 and 104 come again.
  put(datagram(Comm::UDP_GO_BACK, 103), devicePort_);
  Bytes again = filled(10, 10);
  again.insert(again.end(), old.begin(), old.end());
  again.push_back(40);
  // The resend is the same datagram again, with the same numbers.
  EXPECT_EQ(take(), datagram(0x10000068, 100, again));
  // Asking for 103 also acknowledges what lies before it, so 101 and 102 have left the ring while
  // 103 and 104 wait on.
  EXPECT_EQ(DEVICE_ringCount(&device_->send), 2);
}

TEST_F(UdpDeviceTest, AGapIsAnsweredWithAGoBackAndNothingIsTaken) {
  connectToRaw();
  for (std::uint32_t s = 101; s <= 104; ++s) put(datagram(s, 100, {std::uint8_t(s)}), devicePort_);
  // Clears away whatever the device sent in reply to the first four, so that the go-back is the
  // next datagram seen.
  drain();
  // 105 is missing, so 106 comes too early. The device must name 105 and not keep 106.
  put(datagram(106, 100, {106}), devicePort_);
  EXPECT_EQ(take(), datagram(Comm::UDP_GO_BACK, 105));
  // A bundle of 104 (a repeat), 105 and 106: the repeat is ignored, the rest taken in order.
  put(datagram(0x20000000 | 106, 100, {106, 105, 1, 104, 1}), devicePort_);
  for (int s = 101; s <= 106; ++s) {
    Bytes p;
    ASSERT_EQ(received(device_, &p), 1) << s;
    EXPECT_EQ(p[0], s);
  }
  // An early 106 that had been stored would turn up here as a second copy.
  EXPECT_EQ(received(device_, nullptr), Comm::DEVICE_NONE);
}

TEST_F(UdpDeviceTest, TwoListenersShareOnePortAndEachTakesOneNewPeer) {
  // The game's port inside a test namespace of its own, else any free one.
  int port = std::getenv("NETNS_MACHINES") ? NETLIB_GAME_PORT : freePort();
  Comm::PacketDevice* second = make();
  std::string text = ":" + std::to_string(port);
  ASSERT_EQ(ops_->listen(device_, text.c_str()), 0);
  ASSERT_EQ(ops_->listen(second, text.c_str()), 0);
  // Listening twice on one port gives the two devices a common socket, so datagrams must be told
  // apart by their sender.
  EXPECT_EQ(device_->socket, second->socket);
  EXPECT_EQ(ops_->status(second), Comm::DEVICE_STATUS_OPENING);

  int otherPort = 0;
  Comm::Socket* other = openRaw(&otherPort);
  // The raw peer picks the id this time. The first waiting listener takes the first new peer, and
  // the second stays open for the next one.
  put(datagram(Comm::UDP_CONNECT, 7), port);
  EXPECT_EQ(take(), datagram(Comm::UDP_ACCEPT, 7));
  EXPECT_EQ(ops_->status(device_), Comm::DEVICE_STATUS_CONNECTED);
  EXPECT_EQ(ops_->status(second), Comm::DEVICE_STATUS_OPENING);
  put(datagram(Comm::UDP_CONNECT, 9), port, other);
  EXPECT_EQ(take(other), datagram(Comm::UDP_ACCEPT, 9));
  EXPECT_EQ(ops_->status(second), Comm::DEVICE_STATUS_CONNECTED);

  // Both peers use the same sequence number on the same port; only the sender's address decides
  // which device gets which byte.
  put(datagram(101, 100, {'a'}), port);
  put(datagram(101, 100, {'b'}), port, other);
  Bytes p;
  ASSERT_EQ(received(device_, &p), 1);
  EXPECT_EQ(p[0], 'a');
  ASSERT_EQ(received(second, &p), 1);
  EXPECT_EQ(p[0], 'b');
  // The first to go leaves the shared socket open for the other.
  ops_->destroy(device_);
  // device_ was made first, so it is the front entry; removing it keeps TearDown from destroying
  // it again.
  devices_.erase(devices_.begin());
  EXPECT_EQ(take(), datagram(Comm::UDP_CLOSE, 7));
  put(datagram(102, 100, {'c'}), port, other);
  ASSERT_EQ(received(second, &p), 1);
  EXPECT_EQ(p[0], 'c');

  // Port 0 is a port of its own, which a later listener on that port shares.
  Comm::PacketDevice* third = make();
  Comm::PacketDevice* fourth = make();
  ASSERT_EQ(ops_->listen(third, ":0"), 0);
  EXPECT_NE(third->socket, second->socket);
  sockaddr_in bound{};
  NETLIB_socketInfo(third->socket, netlibCode("bind"), &bound, sizeof bound);
  ASSERT_EQ(ops_->listen(fourth, (":" + std::to_string(ntohs(bound.sin_port))).c_str()), 0);
  EXPECT_EQ(fourth->socket, third->socket);
  // Leaving, a listener keeps the socket open for the other; the last closes it.
  int open = NETLIB_openSocketCount();
  // Two devices share this socket, so the first to leave must not change the count of open sockets
  // and the second lowers it by one.
  ops_->unconnect(third);
  EXPECT_EQ(NETLIB_openSocketCount(), open);
  ops_->unconnect(fourth);
  EXPECT_EQ(NETLIB_openSocketCount(), open - 1);
  EXPECT_EQ(ops_->status(fourth), Comm::DEVICE_STATUS_IDLE);
}

TEST_F(UdpDeviceTest, TwoMinutesOfSilenceWhileSendingCloses) {
  connectToRaw();
  // The clock moves in steps of a second with a service pass at each, as it would in running use.
  // A packet goes out every ten seconds and the peer answers none of them.
  for (int second = 1; second <= 121; ++second) {
    port::clockAdvance(1000);
    if (second % 10 == 0) ops_->send(device_, "x", 1, 0);
    UDPDEVICE_service();
    drain();
    // 118 s is still inside the limit and 121 s is past it, which leaves a little room on both
    // sides of two minutes.
    if (second == 118) {
      EXPECT_EQ(ops_->status(device_), Comm::DEVICE_STATUS_CONNECTED);
    }
  }
  EXPECT_EQ(ops_->status(device_), Comm::DEVICE_STATUS_IDLE);
}

TEST_F(UdpDeviceTest, MalformedDatagramsFromThePeerAreDroppedAndCounted) {
  connectToRaw();
  Bytes longPacket = filled(300, 3);
  Bytes tooLongNewest = filled(300, 3);
  tooLongNewest.insert(tooLongNewest.end(), {9, 1});
  const Bytes rows[] = {
      Bytes{1, 0, 0, 0, 0, 0, 0},                     // shorter than the head
      datagram(0x10000066, 100, {1, 2, 3, 9}),         // older packet's length beyond the bytes left
      datagram(0xF0000070, 100),                       // fifteen packets announced, none there
      datagram(0x10000066, 100, tooLongNewest),        // newest packet longer than a slot
      datagram(101, 100, longPacket),                  // one packet longer than a slot
      datagram(Comm::UDP_CLOSE, 0, {1}),               // a control message with a payload
  };
  for (const Bytes& row : rows) put(row, devicePort_);
  // Six rows, six drops: a bad datagram counts once, whatever is wrong with it.
  EXPECT_EQ(udp()->dropped, sizeof rows / sizeof *rows);
  EXPECT_EQ(ops_->status(device_), Comm::DEVICE_STATUS_CONNECTED);
  EXPECT_EQ(received(device_, nullptr), Comm::DEVICE_NONE);
  // 101 is still the number the device expects, which shows that none of the bad datagrams moved
  // the sequence on.
  put(datagram(101, 100, {'k'}), devicePort_);
  Bytes p;
  EXPECT_EQ(received(device_, &p), 1);

  // Another sender closes nothing and delivers nothing.
  int otherPort = 0;
  Comm::Socket* other = openRaw(&otherPort);
  // This counter is not tied to one device, so the test compares the difference.
  std::uint32_t stray = UDPDEVICE_strayDatagrams();
  // The id is right but the sender is not, and the sender alone is enough to reject it.
  put(datagram(Comm::UDP_CLOSE, id_), devicePort_, other);
  put(datagram(102, 101, {'z'}), devicePort_, other);
  EXPECT_EQ(UDPDEVICE_strayDatagrams(), stray + 2);
  EXPECT_EQ(ops_->status(device_), Comm::DEVICE_STATUS_CONNECTED);
  EXPECT_EQ(received(device_, nullptr), Comm::DEVICE_NONE);
}

TEST_F(UdpDeviceTest, APresenceMessageRetargetsOnlyFromTheGivenAddress) {
  int listenerPort = 0;
  Comm::Socket* listener = openRaw(&listenerPort, "127.0.0.2");
  // The address is right and port 9 is deliberately not the listener's, so the device needs the
  // presence message to find it.
  ASSERT_EQ(ops_->connect(device_, "127.0.0.2:9"), 0);
  UDPDEVICE_service();
  sockaddr_in bound{};
  // No request reaches a raw socket here, so the device's port is read from its own socket.
  NETLIB_socketInfo(device_->socket, netlibCode("bind"), &bound, sizeof bound);
  int port = ntohs(bound.sin_port);
  // From elsewhere: ignored.
  put(datagram(Comm::UDP_PRESENCE, 0), port);
  // Bytes 2 and 3 of a socket address hold the port, high byte first.
  EXPECT_EQ(device_->peer[2] << 8 | device_->peer[3], 9);
  // From the given address: the listener's port as seen here.
  put(datagram(Comm::UDP_PRESENCE, 0), port, listener, "127.0.0.1");
  EXPECT_EQ(device_->peer[2] << 8 | device_->peer[3], listenerPort);
  // A second later the connect request is repeated, now to the corrected port.
  port::clockAdvance(1001);
  UDPDEVICE_service();
  Bytes request = take(listener);
  ASSERT_EQ(request.size(), 8u);
  EXPECT_EQ(le32(request, 0), Comm::UDP_CONNECT);
}

TEST_F(UdpDeviceTest, TheLinkReadsTheDevicesDatagramCountersForItsWireRate) {
  connectToRaw();
  Comm::NetGameLink* link = NetGameLinkCreate(device_, 0, 4096);
  ASSERT_NE(link, nullptr);
  // The handshake has already been counted, so later checks work with differences from here.
  std::uint32_t datagrams = device_->datagramsSent, bytes = device_->bytesSent;
  std::uint8_t packets[3][16] = {};
  for (auto& p : packets) {
    p[2] = Comm::LINK_KIND_DATA;
    p[3] = 10;
    ASSERT_EQ(NETGAMELINK_send(link, p, 1), 1);
  }
  EXPECT_EQ(device_->datagramsSent - datagrams, 3u);
  // Each datagram: 8 bytes of head, the packets (the first with its trailer), repeats.
  std::uint32_t wire = device_->bytesSent - bytes;
  // A lower bound of 57 + 12 = 69 bytes, since packets riding along again add to it.
  EXPECT_GE(wire, 3u * 19 + 12);
  // All acknowledged: nothing more goes out in the next two seconds.
  put(datagram(101, 103), devicePort_);
  EXPECT_EQ(DEVICE_ringCount(&device_->send), 0);
  port::clockAdvance(2000);
  NETGAMELINK_service(link);
  // With the smallest possible wire, 69, this would be (123 + 69) * 1000 / 2000 = 96 bytes a
  // second.
  EXPECT_EQ(NETGAMELINK_stats(link).deviceRate, (3u * 41 + wire) * 1000 / 2000) << "41 bytes of overhead a datagram";
  // The link goes before the device it uses, which TearDown destroys.
  NETGAMELINK_destroy(link);
}

// Two devices through the fault layer, on real time and the service thread:
// every packet arrives once, in order, intact.
TEST(UdpDevicePair, KeepsALossyReorderingLinkWhole) {
  ensureNetHeap();
  NETLIB_start();
  port::net::Faults faults;
  faults.lossPercent = 20;
  faults.duplicatePercent = 5;
  faults.reorderPercent = 5;
  // A fixed seed keeps the random choices the same between runs, though thread timing still
  // varies.
  faults.seed = 93;
  port::net::setFaults(faults);
  const Comm::PacketDeviceOps* ops = UDPDEVICE_ops();
  Comm::PacketDevice* a = ops->create(254, 32, 32);
  Comm::PacketDevice* b = ops->create(254, 32, 32);
  ASSERT_EQ(ops->listen(a, ":0"), 0);
  sockaddr_in bound{};
  NETLIB_socketInfo(a->socket, netlibCode("bind"), &bound, sizeof bound);
  ASSERT_EQ(ops->connect(b, ("127.0.0.1:" + std::to_string(ntohs(bound.sin_port))).c_str()), 0);
  auto connected = [&] {
    return ops->status(a) == Comm::DEVICE_STATUS_CONNECTED && ops->status(b) == Comm::DEVICE_STATUS_CONNECTED;
  };
  ASSERT_TRUE(pollFor(connected, false));
  constexpr std::uint32_t kCount = 2000;
  // next[s] is the number side s sends next; expect[s] is the number the other side must receive
  // next from s.
  std::uint32_t next[2] = {0, 0}, expect[2] = {0, 0};
  Comm::PacketDevice* side[2] = {a, b};
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((expect[0] < kCount || expect[1] < kCount) && std::chrono::steady_clock::now() < until) {
    for (int s = 0; s < 2; ++s) {
      while (next[s] < kCount) {
        std::uint8_t p[200];
        // Lengths run from 4 to 193, so the four bytes of the number always fit.
        int length = 4 + static_cast<int>(next[s] % 190);
        for (int i = 0; i < length; ++i) p[i] = std::uint8_t(next[s] * 7 + i);
        // The number overwrites the first four pattern bytes, which is why the receiver checks the
        // pattern from byte 4 on.
        std::memcpy(p, &next[s], 4);
        // A refused send ends the burst without advancing next, so the same packet is built and
        // tried again in a later round.
        if (ops->send(side[s], p, length, 0) <= 0) break;
        ++next[s];
      }
      std::uint8_t p[300];
      int n;
      while ((n = ops->recv(side[1 - s], p, sizeof p, nullptr)) > 0) {
        std::uint32_t number;
        std::memcpy(&number, p, 4);
        ASSERT_EQ(number, expect[s]) << "in order, once";
        ASSERT_EQ(n, 4 + static_cast<int>(number % 190));
        for (int i = 4; i < n; ++i) ASSERT_EQ(p[i], std::uint8_t(number * 7 + i)) << "intact";
        ++expect[s];
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_EQ(expect[0], kCount);
  EXPECT_EQ(expect[1], kCount);
  // Guards against an empty success: without lost datagrams the run would prove nothing about
  // recovery.
  EXPECT_GT(port::net::faultCounts().lost, 0u);
  // The fault settings are shared by the process, so they are cleared for the tests that follow.
  port::net::setFaults(port::net::Faults{});
  ops->destroy(a);
  ops->destroy(b);
  NETLIB_stop();
}

}  // namespace
