// The serial device: its frames, the search for them in a damaged byte
// stream, the handshake, suspending and reopening on a new line, and a long
// numbered run over pseudo-terminals through damaged bytes.
#include <gtest/gtest.h>

#include <random>

#include "platform/config.h"
#include "serial_fixture.h"

namespace {

using Comm::PacketDevice;

std::uint16_t referenceCheck(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t h = 0;
  for (std::uint8_t b : bytes) h = (h * 13 + b) & 0xFFFF;
  return static_cast<std::uint16_t>(h);
}

TEST(SerialFrame, AFiveBytePayloadMakesATwentyOneByteFrame) {
  std::vector<std::uint8_t> payload = {1, 2, 3, 4, 5};
  std::vector<std::uint8_t> f = serialFrame(0x01020304, 0xA0B0C0D0, payload);
  ASSERT_EQ(f.size(), 21u);
  EXPECT_EQ(f[0], 'G');
  EXPECT_EQ(f[1], 'S');
  EXPECT_EQ(f[2], 0x05);
  EXPECT_EQ(f[3], 0xFA);
  EXPECT_EQ(le32(&f[4]), 0x01020304u);
  EXPECT_EQ(le32(&f[8]), 0xA0B0C0D0u);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), f.begin() + 12));
  std::uint16_t check = referenceCheck(std::vector<std::uint8_t>(f.begin() + 4, f.begin() + 17));
  EXPECT_EQ(f[17], check & 0xFF);
  EXPECT_EQ(f[18], check >> 8);
  EXPECT_EQ(f[19], '\r');
  EXPECT_EQ(f[20], '\n');
  std::uint8_t small[20];
  EXPECT_EQ(SERIALDEVICE_frame(small, sizeof small, 101, 100, payload.data(), 5), -1);
}

class SerialDeviceTest : public NetLibTest {
 protected:
  void TearDown() override {
    for (PacketDevice* d : devices_) d->ops->destroy(d);
    devices_.clear();
    NetLibTest::TearDown();
  }
  PacketDevice* make(int maxPacket = 64, int slots = 64) {
    PacketDevice* d = SERIALDEVICE_ops()->create(maxPacket, slots, slots);
    EXPECT_NE(d, nullptr);
    if (d) devices_.push_back(d);
    return d;
  }
  static std::vector<std::uint8_t> received(PacketDevice* d) {
    std::vector<std::uint8_t> out(256);
    int n = d->ops->recv(d, out.data(), static_cast<int>(out.size()), nullptr);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
  }
  std::vector<PacketDevice*> devices_;
};

// Feeds bytes in pieces of random sizes, as reads of a line would bring them.
void feedInPieces(PacketDevice* d, const std::vector<std::uint8_t>& bytes, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t n = 1 + random() % 9;
    if (n > bytes.size() - at) n = bytes.size() - at;
    SERIALDEVICE_feed(d, bytes.data() + at, static_cast<int>(n));
    at += n;
  }
}

TEST_F(SerialDeviceTest, DamagedFramesAreSkippedAndTheNextGoodFrameIsFound) {
  const std::vector<std::uint8_t> good = serialFrame(101, 100, {'g', 'o', 'o', 'd'});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> before;
  };
  std::vector<std::uint8_t> badCheck = serialFrame(101, 100, {'b', 'a', 'd', '!'});
  badCheck[16] ^= 0x40;
  std::vector<std::uint8_t> badComplement = serialFrame(101, 100, {'b', 'a', 'd', '!'});
  badComplement[3] ^= 1;
  std::vector<std::uint8_t> noLineEnd = serialFrame(101, 100, {'b', 'a', 'd', '!'});
  noLineEnd[noLineEnd.size() - 1] = '\r';
  // Well formed, but longer than the device's packets (64 bytes).
  std::vector<std::uint8_t> tooLong = serialFrame(101, 100, std::vector<std::uint8_t>(100, 'x'));
  std::vector<std::uint8_t> cutShort = serialFrame(101, 100, {'b', 'a', 'd', '!'});
  cutShort.resize(10);
  const Case cases[] = {
      {"wrong check value", badCheck},
      {"wrong length complement", badComplement},
      {"no line feed", noLineEnd},
      {"length above the packet size", tooLong},
      {"a frame cut short", cutShort},
      {"noise with frame starts", {'G', 'x', 'G', 'G', 'S', 7, 'S', 'G', 0, 0xFF, 'G'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketDevice* d = make();
    SERIALDEVICE_setState(d, Comm::SERIAL_CONNECTED, 7);
    std::vector<std::uint8_t> stream = c.before;
    stream.insert(stream.end(), good.begin(), good.end());
    feedInPieces(d, stream, 11);
    EXPECT_EQ(received(d), (std::vector<std::uint8_t>{'g', 'o', 'o', 'd'}));
    EXPECT_EQ(d->ops->recv(d, nullptr, 0, nullptr), Comm::DEVICE_NONE) << "exactly one packet";
    EXPECT_EQ(SERIALDEVICE_expected(d), 102u);
  }
}

TEST_F(SerialDeviceTest, ADamagedFrameLeavesAGapThatTheNumberingReports) {
  PacketDevice* d = make();
  SERIALDEVICE_setState(d, Comm::SERIAL_CONNECTED, 7);
  std::vector<std::uint8_t> first = serialFrame(101, 100, {1});
  first[12] ^= 0xFF;  // the check value no longer matches
  std::vector<std::uint8_t> stream = first;
  for (std::uint32_t seq : {102u, 101u, 102u}) {
    std::vector<std::uint8_t> f = serialFrame(seq, 100, {static_cast<std::uint8_t>(seq - 100)});
    stream.insert(stream.end(), f.begin(), f.end());
  }
  SERIALDEVICE_feed(d, stream.data(), static_cast<int>(stream.size()));
  // 102 came before 101 was good: skipped; the resent 101 and 102 are taken in order.
  EXPECT_EQ(received(d), std::vector<std::uint8_t>{1});
  EXPECT_EQ(received(d), std::vector<std::uint8_t>{2});
  EXPECT_EQ(d->ops->recv(d, nullptr, 0, nullptr), Comm::DEVICE_NONE);
  EXPECT_GE(SERIALDEVICE_counters(d).dropped, 1u);
}

TEST_F(SerialDeviceTest, AListeningDeviceTakesOnlyAnEmptyConnectRequestWithAnId) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> frame;
    int status;
  };
  const Case cases[] = {
      {"payload on the request", serialFrame(1, 99, {1, 2}), Comm::DEVICE_STATUS_OPENING},
      {"connection id 0", serialFrame(1, 0), Comm::DEVICE_STATUS_OPENING},
      {"an accept, not a request", serialFrame(2, 99), Comm::DEVICE_STATUS_OPENING},
      {"data", serialFrame(101, 99, {1}), Comm::DEVICE_STATUS_OPENING},
      {"a good request", serialFrame(1, 99), Comm::DEVICE_STATUS_CONNECTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacketDevice* d = make();
    SERIALDEVICE_setState(d, Comm::SERIAL_LISTENING, 0);
    SERIALDEVICE_feed(d, c.frame.data(), static_cast<int>(c.frame.size()));
    EXPECT_EQ(d->ops->status(d), c.status);
    EXPECT_EQ(d->ops->recv(d, nullptr, 0, nullptr), Comm::DEVICE_NONE);
  }
}

// Reads what the device wrote on the other side of its line until a whole
// frame is there; its bytes.
std::vector<std::uint8_t> readFrame(int master, std::vector<std::uint8_t>* pending) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    while (pending->size() >= 2 && !((*pending)[0] == 'G' && (*pending)[1] == 'S')) pending->erase(pending->begin());
    if (pending->size() >= 4) {
      std::size_t size = (*pending)[2] + 16u;
      if (pending->size() >= size) {
        std::vector<std::uint8_t> f(pending->begin(), pending->begin() + static_cast<long>(size));
        pending->erase(pending->begin(), pending->begin() + static_cast<long>(size));
        return f;
      }
    }
    if (std::chrono::steady_clock::now() > until) return {};
    std::uint8_t b[512];
    int n = port::serial::read(master, b, sizeof b);
    if (n > 0) pending->insert(pending->end(), b, b + n);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(SerialDeviceTest, ConnectsOverALineAndFramesItsPackets) {
  port::serial::Pty pty;
  ASSERT_TRUE(port::serial::openPty(&pty));
  PacketDevice* d = make();
  EXPECT_EQ(d->ops->connect(d, ""), Comm::DEVICE_WRONG_STATE);
  ASSERT_EQ(d->ops->connect(d, (std::string(pty.slavePath) + ":115200,+CTS").c_str()), 0);
  EXPECT_EQ(d->ops->connect(d, pty.slavePath), Comm::DEVICE_WRONG_STATE);
  std::vector<std::uint8_t> pending;
  std::vector<std::uint8_t> request = readFrame(pty.master, &pending);
  ASSERT_EQ(request.size(), 16u);
  EXPECT_EQ(le32(&request[4]), 1u);
  std::uint32_t id = le32(&request[8]);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(d->ops->send(d, "x", 1, 0), Comm::DEVICE_WRONG_STATE);
  std::vector<std::uint8_t> accept = serialFrame(2, id);
  ASSERT_EQ(port::serial::write(pty.master, accept.data(), accept.size()), 16);
  ASSERT_TRUE(waitFor([&] { return d->ops->status(d) == Comm::DEVICE_STATUS_CONNECTED; }));

  EXPECT_EQ(d->ops->send(d, "hello", 5, 0), 1);
  EXPECT_EQ(d->ops->send(d, std::string(65, 'x').data(), 65, 0), Comm::DEVICE_TOO_LONG);
  EXPECT_EQ(d->ops->send(d, nullptr, 0, 0), 2) << "queued plus one";
  std::vector<std::uint8_t> data = readFrame(pty.master, &pending);
  ASSERT_EQ(data.size(), 21u);
  EXPECT_EQ(le32(&data[4]), 101u);
  EXPECT_EQ(le32(&data[8]), 100u);
  EXPECT_EQ(std::string(data.begin() + 12, data.begin() + 17), "hello");

  std::vector<std::uint8_t> reply = serialFrame(101, 101, {'o', 'k'});
  port::serial::write(pty.master, reply.data(), reply.size());
  ASSERT_TRUE(waitFor([&] { return d->ops->peek(d, nullptr, 0, nullptr) == 2; }));
  EXPECT_EQ(received(d), (std::vector<std::uint8_t>{'o', 'k'}));
  // Acknowledged: the next empty frame carries the next sequence and acknowledges 101.
  std::vector<std::uint8_t> keepAlive = readFrame(pty.master, &pending);
  ASSERT_EQ(keepAlive.size(), 16u);
  EXPECT_EQ(le32(&keepAlive[4]), 102u);
  EXPECT_EQ(le32(&keepAlive[8]), 101u);

  // Closing sends the close frame with the connection id.
  EXPECT_EQ(d->ops->unconnect(d), 0);
  EXPECT_EQ(d->ops->status(d), Comm::DEVICE_STATUS_IDLE);
  std::vector<std::uint8_t> close = readFrame(pty.master, &pending);
  ASSERT_EQ(close.size(), 16u);
  EXPECT_EQ(le32(&close[4]), 3u);
  EXPECT_EQ(le32(&close[8]), id);
  port::serial::close(pty.master);
}

// A damaged frame that slips past the check value may acknowledge packets the
// peer never had; the peer then asks for them again and again. One request
// for a freed packet is taken as possibly damaged itself; a peer still asking
// a second later has lost them, and the device closes instead of sending the
// same too-new packets for ever.
TEST_F(SerialDeviceTest, APeerAskingForAFreedPacketForASecondClosesTheConnection) {
  port::serial::Pty pty;
  ASSERT_TRUE(port::serial::openPty(&pty));
  PacketDevice* d = make();
  ASSERT_EQ(d->ops->connect(d, pty.slavePath), 0);
  std::vector<std::uint8_t> pending;
  std::vector<std::uint8_t> request = readFrame(pty.master, &pending);
  ASSERT_EQ(request.size(), 16u);
  std::uint32_t id = le32(&request[8]);
  std::vector<std::uint8_t> accept = serialFrame(2, id);
  port::serial::write(pty.master, accept.data(), accept.size());
  ASSERT_TRUE(waitFor([&] { return d->ops->status(d) == Comm::DEVICE_STATUS_CONNECTED; }));
  auto peerSends = [&](std::uint32_t field, std::uint32_t ack) {
    std::vector<std::uint8_t> f = serialFrame(field, ack);
    port::serial::write(pty.master, f.data(), f.size());
  };
  // Packets 101 to 103 go out; the peer acknowledges all three, then sends
  // the go-back a damaged acknowledgement would bring: packet 102 again.
  for (const char* text : {"a", "b", "c"}) ASSERT_GT(d->ops->send(d, text, 1, 0), 0);
  peerSends(101, 103);
  ASSERT_TRUE(waitFor([&] { return d->ops->send(d, nullptr, 0, 0) == 1; })) << "all three freed";
  peerSends(4, 102);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(d->ops->status(d), Comm::DEVICE_STATUS_CONNECTED) << "one request may be a damaged frame";
  // A request the device can serve ends the doubt: packet 104 is held, and
  // asking for it is an ordinary go-back.
  ASSERT_GT(d->ops->send(d, "d", 1, 0), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  peerSends(4, 104);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(d->ops->status(d), Comm::DEVICE_STATUS_CONNECTED) << "the doubt's clock started again";
  // Asking for 102 for over a second closes the connection with the close frame.
  peerSends(4, 102);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  peerSends(4, 102);
  EXPECT_EQ(d->ops->status(d), Comm::DEVICE_STATUS_CONNECTED);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  peerSends(4, 102);
  ASSERT_TRUE(waitFor([&] { return d->ops->status(d) == Comm::DEVICE_STATUS_IDLE; }));
  std::vector<std::uint8_t> frame;
  do frame = readFrame(pty.master, &pending);
  while (!frame.empty() && le32(&frame[4]) != 3u);
  ASSERT_EQ(frame.size(), 16u) << "no close frame";
  EXPECT_EQ(le32(&frame[8]), id);
  port::serial::close(pty.master);
}

// Sends packet n (its number first) when the ring takes it; true when sent.
bool sendNumbered(PacketDevice* d, std::uint32_t n) {
  std::uint8_t p[40];
  int length = 4 + static_cast<int>(n % 29);
  for (int i = 0; i < length; ++i) p[i] = static_cast<std::uint8_t>(n * 7 + static_cast<std::uint32_t>(i));
  p[0] = static_cast<std::uint8_t>(n);
  p[1] = static_cast<std::uint8_t>(n >> 8);
  p[2] = static_cast<std::uint8_t>(n >> 16);
  p[3] = static_cast<std::uint8_t>(n >> 24);
  return d->ops->send(d, p, length, 0) > 0;
}

// Whether a received packet is packet `number` as sent.
bool isNumbered(const std::uint8_t* p, int n, std::uint32_t number) {
  if (n != 4 + static_cast<int>(number % 29) || le32(p) != number) return false;
  for (int i = 4; i < n; ++i)
    if (p[i] != static_cast<std::uint8_t>(number * 7 + static_cast<std::uint32_t>(i))) return false;
  return true;
}

// Takes every waiting packet; false when one is out of order or damaged.
// With `damaged`, a packet whose bytes differ is counted there instead (the
// 16-bit check value lets a rare frame with two damaged bytes through) and
// still counts as the next packet.
bool takeNumbered(PacketDevice* d, std::uint32_t* next, std::uint32_t* damaged = nullptr) {
  std::uint8_t p[64];
  int n;
  while ((n = d->ops->recv(d, p, sizeof p, nullptr)) > 0) {
    if (!isNumbered(p, n, *next)) {
      if (!damaged) return false;
      ++*damaged;
    }
    ++*next;
  }
  return true;
}

void connectPair(PacketDevice* a, PacketDevice* b, const char* lineA, const char* lineB) {
  ASSERT_EQ(b->ops->listen(b, lineB), 0);
  ASSERT_EQ(a->ops->connect(a, lineA), 0);
  ASSERT_TRUE(waitFor([&] {
    return a->ops->status(a) == Comm::DEVICE_STATUS_CONNECTED && b->ops->status(b) == Comm::DEVICE_STATUS_CONNECTED;
  }));
}

TEST_F(SerialDeviceTest, SuspendingAndReopeningOnANewLineKeepsTheNumbering) {
  auto first = std::make_unique<PtyCable>();
  ASSERT_TRUE(first->ok());
  PacketDevice* a = make();
  PacketDevice* b = make();
  connectPair(a, b, first->end(0), first->end(1));
  std::uint32_t nextA = 0, nextB = 0;
  for (std::uint32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(sendNumbered(a, i));
    ASSERT_TRUE(sendNumbered(b, i));
  }
  ASSERT_TRUE(waitFor([&] { return takeNumbered(b, &nextB) && takeNumbered(a, &nextA) && nextA == 3 && nextB == 3; }));

  EXPECT_EQ(a->ops->connect(a, ""), 0);
  EXPECT_EQ(b->ops->listen(b, ""), 0);
  EXPECT_EQ(a->ops->status(a), Comm::DEVICE_STATUS_CONNECTED) << "a suspended device still counts as connected";
  first.reset();  // the old line is gone
  ASSERT_TRUE(sendNumbered(a, 3)) << "packets queue while suspended";

  PtyCable second;
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(a->ops->connect(a, second.end(0)), 0);
  EXPECT_EQ(b->ops->listen(b, second.end(1)), 0);
  ASSERT_TRUE(sendNumbered(b, 3));
  ASSERT_TRUE(waitFor([&] { return takeNumbered(b, &nextB) && takeNumbered(a, &nextA) && nextA == 4 && nextB == 4; }));
  EXPECT_EQ(SERIALDEVICE_expected(a), 105u);
  EXPECT_EQ(SERIALDEVICE_expected(b), 105u);
}

// One byte in 500 damaged: about one frame in fifteen. The 16-bit check value
// misses some frames with two damaged bytes (about one in 4,000 when the two
// sit side by side), and a missed frame whose acknowledgement field was
// damaged frees packets the peer never had (the connection then closes). At
// one byte in 100 a run met such a frame about once in ten: with a quarter of
// the frames damaged the go-backs cost about 30 frames per packet. Here it is
// some hundred times rarer.
TEST_F(SerialDeviceTest, TenThousandNumberedPacketsEachWayThroughDamagedBytes) {
  PtyCable cable;
  ASSERT_TRUE(cable.ok());
  PacketDevice* a = make(64, 128);
  PacketDevice* b = make(64, 128);
  connectPair(a, b, cable.end(0), cable.end(1));
  cable.corrupt(0.002, 5);
  constexpr std::uint32_t kCount = 10000;
  std::uint32_t sentA = 0, sentB = 0, nextA = 0, nextB = 0, damaged = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(6);
  while ((nextA < kCount || nextB < kCount) && std::chrono::steady_clock::now() < until) {
    while (sentA < kCount && sendNumbered(a, sentA)) ++sentA;
    while (sentB < kCount && sendNumbered(b, sentB)) ++sentB;
    takeNumbered(a, &nextA, &damaged);
    takeNumbered(b, &nextB, &damaged);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Every packet once, in order: nothing lost, nothing doubled (the last
  // ones checked whole), and only the check value's rare misses damaged.
  EXPECT_EQ(nextA, kCount);
  EXPECT_EQ(nextB, kCount);
  EXPECT_LE(damaged, 40u) << "of " << 2 * kCount;
  ASSERT_TRUE(sendNumbered(a, kCount));
  ASSERT_TRUE(sendNumbered(b, kCount));
  std::uint8_t p[64];
  int n = 0;
  ASSERT_TRUE(waitFor([&] { return (n = b->ops->recv(b, p, sizeof p, nullptr)) > 0; }, 10));
  EXPECT_TRUE(isNumbered(p, n, kCount) || damaged > 0);
  EXPECT_EQ(b->ops->recv(b, p, sizeof p, nullptr), Comm::DEVICE_NONE);
  EXPECT_GT(cable.damaged(), 1000u);
  EXPECT_GT(SERIALDEVICE_counters(a).dropped + SERIALDEVICE_counters(b).dropped, 0u);
}

TEST_F(SerialDeviceTest, ResolveListsThePortsThatOpenAndCopiesOtherNames) {
  ASSERT_TRUE(CONFIG_create());
  port::serial::Pty one, three;
  ASSERT_TRUE(port::serial::openPty(&one));
  ASSERT_TRUE(port::serial::openPty(&three));
  CONFIG_setString("COMM_SERIAL_COM1", one.slavePath);
  CONFIG_setString("COMM_SERIAL_COM2", "/nonexistent/line");
  CONFIG_setString("COMM_SERIAL_COM3", three.slavePath);
  CONFIG_setString("COMM_SERIAL_COM4", "/dev/null");  // not a terminal
  PacketDevice* d = make();
  char out[64];
  EXPECT_EQ(d->ops->resolve(d, "localhost", out, sizeof out, ';'), 1);
  EXPECT_STREQ(out, "COM1;COM3");
  EXPECT_EQ(d->ops->resolve(d, "COM7", out, sizeof out, ';'), 1);
  EXPECT_STREQ(out, "COM7");
  EXPECT_EQ(out[5], '\0');
  EXPECT_EQ(d->ops->resolve(d, "", out, sizeof out, ';'), -1);
  EXPECT_EQ(d->ops->resolve(d, "COM1", out, 63, ';'), Comm::DEVICE_TOO_LONG);
  // A named port opens through its setting, with its options checked.
  EXPECT_EQ(d->ops->listen(d, "COM1:9600,-RTS"), 0);
  EXPECT_EQ(d->ops->status(d), Comm::DEVICE_STATUS_OPENING);
  EXPECT_EQ(d->ops->unlisten(d), 0);
  EXPECT_EQ(d->ops->listen(d, "COM1:fast"), Comm::DEVICE_BAD_TEXT);
  EXPECT_EQ(d->ops->listen(d, "COM2"), Comm::DEVICE_NO_SOCKET);
  EXPECT_EQ(d->ops->listen(d, "COM4"), Comm::DEVICE_NO_SOCKET);
  for (const char* key : {"COMM_SERIAL_COM1", "COMM_SERIAL_COM2", "COMM_SERIAL_COM3", "COMM_SERIAL_COM4"})
    CONFIG_setString(key, "");
  port::serial::close(one.master);
  port::serial::close(three.master);
}

}  // namespace
