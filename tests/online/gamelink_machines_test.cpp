// Game links of two to four machines in one process, joined by in-memory
// packet devices and stepped on one manual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net_fixture.h"
#include "online/gamelink/fecomm.h"
#include "online/gamelink/localnet.h"
#include "online/netlib/memdevice.h"
#include "platform/checksum.h"

namespace {

using Comm::GameLink;
using Comm::LocalNet;

// The link's control command takes addresses as integers, so buffers and callbacks pass through
// this cast.
std::intptr_t ptr(const void* p) { return reinterpret_cast<std::intptr_t>(p); }

// Bytes count up from fill and wrap at 256, so record(200) ends in 1. Different fills make it
// visible whose record landed in which part of a frame.
std::vector<std::uint8_t> record(std::uint8_t fill) {
  std::vector<std::uint8_t> r(58);
  for (int i = 0; i < 58; ++i) r[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(fill + i);
  return r;
}

// A raw link packet: header fields and a payload.
std::vector<std::uint8_t> packet(int sender, int kind, int tag, const std::vector<std::uint8_t>& payload,
                                 int lengthByte = -1) {
  std::vector<std::uint8_t> p(8, 0);
  // The first byte holds the sender in bits 0 to 2, the kind in bits 3 to 5 and the tag in bits 6
  // and 7. Kind 7 from sender 1 with tag 0 gives 0x39.
  p[0] = static_cast<std::uint8_t>((tag << 6) | (kind << 3) | sender);
  // An explicit lengthByte lets a test announce a length that disagrees with the payload.
  p[4] = static_cast<std::uint8_t>(lengthByte >= 0 ? lengthByte : static_cast<int>(payload.size()));
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// The value goes low byte first after the code, and two zero bytes bring the payload to seven.
std::vector<std::uint8_t> control(int code, std::uint32_t value) {
  return {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24), 0, 0};
}

class Machines : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureNetHeap();
    net_ = std::make_unique<LocalNet>();
  }
  void TearDown() override { net_.reset(); }
  std::unique_ptr<LocalNet> net_;
};

// Command 28 copies out the next finished frame and answers its kind, or 0 when none is ready.
int fetchFrame(GameLink& l, std::uint8_t* frame) { return static_cast<int>(l.control(28, ptr(frame), 0)); }

TEST_F(Machines, LanFramesCarryEveryRecordAndReachEveryMachine) {
  net_->star(2);
  GameLink& host = net_->at(0);
  GameLink& client = net_->at(1);
  EXPECT_EQ(host.control(16, 0, 0), 1);
  EXPECT_EQ(client.control(11, 0, 0), 1);
  EXPECT_EQ(client.control(12, 0, 0), 0);
  auto a = record(1), b = record(100);
  // Command 27 hands the link this machine's 58-byte input record for one frame.
  ASSERT_NE(client.control(27, ptr(b.data()), 58), 0);
  net_->steps(3);
  // The client's record went to the host only: no frame without the host's own.
  EXPECT_EQ(host.queueLength(1), 1);
  EXPECT_EQ(client.counts().receive, 0);
  ASSERT_NE(host.control(27, ptr(a.data()), 58), 0);
  net_->steps(4);
  for (GameLink* l : {&host, &client}) {
    std::uint8_t frame[COMM_PACKET_BYTES];
    ASSERT_EQ(fetchFrame(*l, frame), COMM_KIND_FRAME);
    // A frame always has room for four records, 4 x 58 = 232, whatever the number of machines.
    // Machine m's record starts at byte 8 + 58 * m.
    EXPECT_EQ(frame[4], 232);
    EXPECT_EQ(frame[0] & 7, 0) << "the host's frame";
    EXPECT_EQ(std::memcmp(frame + 8, a.data(), 58), 0);
    EXPECT_EQ(std::memcmp(frame + 8 + 58, b.data(), 58), 0);
    // Byte 5 has one bit for each machine whose record is in the frame, so 1 + 2 = 3.
    EXPECT_EQ(frame[5], 3) << "machines 0 and 1";
  }
  EXPECT_EQ(client.control(18, 0, 0), 2);
  // Command 15 answers whether the machine with that number takes part; number 2 does not exist in
  // a game of two.
  EXPECT_EQ(client.control(15, 0, 1), 1);
  EXPECT_EQ(client.control(15, 0, 2), 0);
}

TEST_F(Machines, ALateRecordHoldsTheFrameForEveryMachineThenFramesResumeInOrder) {
  net_->star(3);
  GameLink& host = net_->at(0);
  for (std::uint8_t k = 0; k < 3; ++k) {
    auto h = record(k), c1 = record(static_cast<std::uint8_t>(50 + k));
    host.control(27, ptr(h.data()), 58);
    net_->at(1).control(27, ptr(c1.data()), 58);
  }
  net_->steps(20);
  std::uint8_t frame[COMM_PACKET_BYTES];
  // Two complete sets of records wait at the host, but no frame may go out with a gap, not even to
  // the machines that are on time.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fetchFrame(net_->at(i), frame), 0) << "machine 2 is late";
  for (std::uint8_t k = 0; k < 3; ++k) {
    auto c2 = record(static_cast<std::uint8_t>(200 + k));
    net_->at(2).control(27, ptr(c2.data()), 58);
  }
  net_->steps(20);
  for (int i = 0; i < 3; ++i) {
    // The three held frames come out oldest first, one for each late record, and the fetch after
    // them finds nothing more.
    for (std::uint8_t k = 0; k < 3; ++k) {
      ASSERT_EQ(fetchFrame(net_->at(i), frame), COMM_KIND_FRAME) << i;
      EXPECT_EQ(frame[8], k);
      EXPECT_EQ(frame[8 + 58], 50 + k);
      // Machine 2's quarter starts at 8 + 2 * 58 = 124.
      EXPECT_EQ(frame[8 + 116], static_cast<std::uint8_t>(200 + k));
    }
    EXPECT_EQ(fetchFrame(net_->at(i), frame), 0);
  }
}

TEST_F(Machines, PeersBuildTheSameFramesAndShortPayloadsArriveWhole) {
  // With this link type there is no combining host: both machines exchange records and each
  // assembles the frame itself, so the two payloads must match byte for byte.
  net_->star(2, COMM_TYPE_IP);
  GameLink& a = net_->at(0);
  GameLink& b = net_->at(1);
  std::vector<std::uint8_t> ra(58, 0), rb(58, 0);
  ra[0] = 7;
  rb[0] = 9;
  rb[3] = 4;  // the rest zero: sent shortened
  // The byte counts are taken after the star is set up, so traffic from connecting does not count
  // towards the limit.
  std::uint32_t before = a.slot(0).device->bytesSent + b.slot(0).device->bytesSent;
  a.control(27, ptr(ra.data()), 58);
  b.control(27, ptr(rb.data()), 58);
  net_->steps(2);
  std::uint32_t sent = a.slot(0).device->bytesSent + b.slot(0).device->bytesSent - before;
  EXPECT_LT(sent, 2u * (8 + 58)) << "trailing zero bytes stay home";
  net_->steps(3);
  std::uint8_t fa[COMM_PACKET_BYTES], fb[COMM_PACKET_BYTES];
  ASSERT_EQ(fetchFrame(a, fa), COMM_KIND_FRAME);
  ASSERT_EQ(fetchFrame(b, fb), COMM_KIND_FRAME);
  EXPECT_EQ(std::memcmp(fa + 8, fb + 8, COMM_PAYLOAD_BYTES), 0);
  EXPECT_EQ(std::memcmp(fa + 8, ra.data(), 58), 0);
  EXPECT_EQ(std::memcmp(fa + 8 + 58, rb.data(), 58), 0);
  EXPECT_EQ(a.control(18, 0, 0), 2);
}

std::intptr_t tagOne(std::int32_t, std::int32_t, std::intptr_t) { return 1; }

TEST_F(Machines, ARecordOfAnotherPhaseIsDropped) {
  net_->star(2);
  GameLink& host = net_->at(0);
  // Command 46 installs a callback and its last argument picks the event. Number 0 supplies the
  // phase tag, so the host now expects tag 1 while the client, with no callback, sends another.
  host.control(46, ptr(reinterpret_cast<void*>(tagOne)), 0);
  auto r = record(3);
  net_->at(1).control(27, ptr(r.data()), 58);
  net_->steps(4);
  EXPECT_EQ(host.queueLength(1), 0);
  EXPECT_EQ(host.drops().tag, 1u);
}

// Callbacks are plain functions without a context pointer, so they report through globals, which
// each test must reset before use.
int g_desyncCalls = 0;
std::intptr_t onDesync(std::int32_t code, std::int32_t, std::intptr_t) {
  if (code == 3) ++g_desyncCalls;
  return 0;
}

TEST_F(Machines, DifferentValuesAtOneStampAreReportedOnce) {
  net_->star(2, COMM_TYPE_IP);
  GameLink& a = net_->at(0);
  GameLink& b = net_->at(1);
  g_desyncCalls = 0;
  a.control(46, ptr(reinterpret_cast<void*>(onDesync)), 3);
  // Only call 30 gives the two machines different values, 5 and 6; call 31 agrees again. The
  // records sent below carry the values across for comparison.
  for (int call = 1; call <= 31; ++call) {
    a.control(26, 0, 5);
    b.control(26, 0, call == 30 ? 6 : 5);
  }
  auto r = record(0);
  for (int i = 0; i < 3; ++i) {
    a.control(27, ptr(r.data()), 58);
    b.control(27, ptr(r.data()), 58);
  }
  net_->steps(30);
  EXPECT_EQ(a.control(13, 0, 0), COMM_ERROR_DESYNC);
  EXPECT_EQ(a.control(49, 0, 0), 1);
  // Several records follow the mismatch, yet the callback must run only once.
  EXPECT_EQ(g_desyncCalls, 1);
}

std::vector<std::intptr_t> g_left;
// Code 2 reports a machine that left, and the parameter is its machine number.
std::intptr_t onLeft(std::int32_t code, std::int32_t, std::intptr_t parameter) {
  if (code == 2) g_left.push_back(parameter);
  return 0;
}

TEST_F(Machines, ASlotSilentForMoreThanSixtySecondsIsDropped) {
  net_->star(3);
  GameLink& host = net_->at(0);
  g_left.clear();
  host.control(46, ptr(reinterpret_cast<void*>(onLeft)), 2);
  net_->setSilent(net_->at(2), true);
  net_->steps(3);
  // Machine 2 sits on the host's slot 1; machine 1 keeps talking.
  std::uint32_t since = host.now() - host.slot(1).lastActivity;
  net_->steps(static_cast<int>((COMM_SILENCE_MS - since) / 10));
  EXPECT_EQ(host.now() - host.slot(1).lastActivity, COMM_SILENCE_MS);
  EXPECT_TRUE(g_left.empty());
  // Silence equal to the limit is still allowed; this one further step of 10 ms goes past it and
  // drops the slot.
  net_->step();
  ASSERT_EQ(g_left.size(), 1u);
  // The callback names machine 2, not slot 1 on which it sat.
  EXPECT_EQ(g_left[0], 2);
  EXPECT_EQ(host.control(16, 0, 0), 1);
  EXPECT_EQ(host.control(14, 0, 0), 1) << "a LAN host stays up while a client remains";
  EXPECT_EQ(host.slot(1).link, nullptr);
}

TEST_F(Machines, TheLastMachineLeavingEndsAPeerLink) {
  net_->star(2, COMM_TYPE_IP);
  GameLink& a = net_->at(0);
  g_left.clear();
  a.control(46, ptr(reinterpret_cast<void*>(onLeft)), 2);
  MEMDEVICE_cut(a.slot(0).device);  // the transport under machine 1 goes away
  net_->step();
  EXPECT_EQ(g_left, std::vector<std::intptr_t>{1});
  // Command 14 answers whether the link is up. With its only peer gone it is not, unlike a LAN
  // host that still has a client.
  EXPECT_EQ(a.control(14, 0, 0), 0);
  EXPECT_EQ(a.control(13, 0, 0), COMM_ERROR_DISCONNECTED);
}

// Bad packets from a connected client at the host: each is dropped and counted,
// and the link carries on.
TEST_F(Machines, BadPacketsAreDroppedAndCounted) {
  net_->star(2);
  GameLink& host = net_->at(0);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> block(232, 1);
  // In a first piece, bytes 3 to 6 announce the block's total, low byte first. The last case reads
  // 1 + 65536 = 65537, one byte above the limit. For direct packets the tag bits tell the piece's
  // position instead of a phase.
  const Case cases[] = {
      {"too short", {0x09, 0, 0, 0, 1, 0, 0, 0}},
      {"sender above 3", packet(5, COMM_KIND_INPUT, 0, record(1))},
      {"sender not on this slot", packet(2, COMM_KIND_INPUT, 0, record(1))},
      {"length byte beyond the payload room", packet(1, COMM_KIND_MARKER, 0, {1, 2, 3, 4}, 233)},
      {"bytes past the length byte", packet(1, COMM_KIND_MARKER, 0, {1, 2, 3, 4, 5}, 4)},
      {"record longer than a frame's quarter", packet(1, COMM_KIND_INPUT, 0, std::vector<std::uint8_t>(59, 1))},
      {"combined frame from a client", packet(1, COMM_KIND_FRAME, 0, record(1), 232)},
      {"control code 0", packet(1, COMM_KIND_CONTROL, 0, control(0, 1))},
      {"control code 8", packet(1, COMM_KIND_CONTROL, 0, control(8, 1))},
      {"checkpoint 0", packet(1, COMM_KIND_CONTROL, 0, control(3, 0))},
      {"checkpoint 32", packet(1, COMM_KIND_CONTROL, 0, control(3, 32))},
      {"pause from a client", packet(1, COMM_KIND_CONTROL, 0, control(6, 1))},
      {"kind 7", packet(1, 7, 0, {1})},
      {"piece without a first packet", packet(1, COMM_KIND_DIRECT, COMM_PIECE_LAST, {1, 2, 3})},
      {"block above 64 KB", packet(1, COMM_KIND_DIRECT, COMM_PIECE_FIRST, {0, 0, 0, 1, 0, 1, 0})},
  };
  std::uint32_t dropped = host.drops().total();
  for (const Case& c : cases) {
    host.receive(0, c.bytes.data(), static_cast<int>(c.bytes.size()));
    // The total must rise by exactly one for each case, so a packet that is counted twice or taken
    // silently shows up with its name.
    EXPECT_EQ(host.drops().total(), ++dropped) << c.what;
  }
  // None of the packets may leave a trace: no queued record, no stored block, no error and,
  // although one asked for it, no pause.
  EXPECT_EQ(host.queueLength(1), 0);
  EXPECT_EQ(host.counts().infos, 0);
  EXPECT_EQ(host.control(13, 0, 0), 0);
  EXPECT_EQ(host.control(22, 0, 0), 0);
  // A piece that runs past the announced total ends the block.
  auto first = packet(1, COMM_KIND_DIRECT, COMM_PIECE_FIRST, {0, 0, 0, 240, 0, 0, 0});
  auto middle = packet(1, COMM_KIND_DIRECT, COMM_PIECE_MIDDLE, block);
  // The pieces carry 232 + 9 = 241 bytes against an announced 240.
  auto last = packet(1, COMM_KIND_DIRECT, COMM_PIECE_LAST, std::vector<std::uint8_t>(9, 1));
  for (auto* p : {&first, &middle, &last}) host.receive(0, p->data(), static_cast<int>(p->size()));
  // The count of three is made up of the two direct pieces in the table and this overrun.
  EXPECT_EQ(host.drops().badBlock, 3u);
  EXPECT_EQ(host.counts().infos, 0);
  // A whole block with the wrong CRC is dropped; with the right one it is kept.
  std::vector<std::uint8_t> whole(240, 1);
  std::uint16_t crc = CRC_crc16(whole.data(), whole.size(), CRC_SEED);
  // The first round announces the CRC with its lowest bit flipped, the second the true one. Both
  // send the same 232 + 8 = 240 bytes, so only the CRC decides.
  for (std::uint16_t announced : {static_cast<std::uint16_t>(crc ^ 1), crc}) {
    auto f = packet(1, COMM_KIND_DIRECT, COMM_PIECE_FIRST,
                    {0, static_cast<std::uint8_t>(announced), static_cast<std::uint8_t>(announced >> 8), 240, 0, 0, 0});
    auto l = packet(1, COMM_KIND_DIRECT, COMM_PIECE_LAST, std::vector<std::uint8_t>(8, 1));
    for (auto* p : {&f, &middle, &l}) host.receive(0, p->data(), static_cast<int>(p->size()));
  }
  EXPECT_EQ(host.drops().badCrc, 1u);
  std::vector<std::uint8_t> out(300, 0);
  // Command 35 copies at most the 100 bytes asked for, while lastBlockLength still tells the
  // block's full 240.
  EXPECT_NE(host.control(35, ptr(out.data()), 100), 0);
  EXPECT_EQ(host.lastBlockLength(), 240);
  EXPECT_EQ(out[99], 1);
  EXPECT_EQ(out[100], 0) << "never more than the buffer's size";
}

TEST_F(Machines, BeforeTheHandshakeOnlyTheIdRequestIsTaken) {
  GameLink& host = net_->add(COMM_TYPE_LAN, 1);
  GameLink& client = net_->add(COMM_TYPE_LAN, 0);
  net_->join(host, 0, client, 0);
  host.control(2, 0, 0);
  // The packet is well formed, but the slot has no machine number yet, so it counts as coming from
  // a wrong sender. The same bytes are accepted further down, once the ids are settled.
  auto r = packet(1, COMM_KIND_INPUT, 0, record(1));
  host.receive(0, r.data(), static_cast<int>(r.size()));
  EXPECT_EQ(host.drops().badSender, 1u);
  EXPECT_EQ(host.queueLength(1), 0);
  // The host's first block reaches the joiner even before the joiner's id is settled.
  const char seed[4] = {1, 2, 3, 4};
  EXPECT_EQ(host.control(34, ptr(seed), 4), 1);
  // The client issues its own command 2 only now, after the host has already sent the block.
  client.control(2, 0, 0);
  net_->steps(3);
  host.receive(0, r.data(), static_cast<int>(r.size()));
  EXPECT_EQ(host.queueLength(1), 1);
  char got[4] = {};
  EXPECT_NE(client.control(35, ptr(got), 4), 0);
  EXPECT_EQ(std::memcmp(got, seed, 4), 0);
}

TEST_F(Machines, HostingAdvertisesTheNumberOfMachines) {
  GameLink& host = net_->add(COMM_TYPE_LAN, 1);
  host.setLocalMachineName("Host");
  EXPECT_EQ(host.hostLanGame("Foo"), 0);
  // N counts the host itself, so a game without clients shows 1.
  EXPECT_STREQ(host.advertisement(), ";G:Foo;N:1;P:3658;");
  // Hosting opens all eight slots at once, numbered 0 to 7 and listening on the same port.
  ASSERT_EQ(net_->opened().size(), 8u);
  EXPECT_EQ(net_->opened()[0], "0 257 0.0.0.0:3658:3658");
  EXPECT_EQ(net_->opened()[7], "7 257 0.0.0.0:3658:3658");
  for (int i = 0; i < 2; ++i) {
    GameLink& client = net_->add(COMM_TYPE_LAN, 0);
    client.setLocalMachineName(i ? "Second" : "First");
    net_->join(host, i, client, 0);
    host.control(2, 0, 0);
    client.control(2, 0, 0);
  }
  // The advertisement is renewed by polling: two clients and the host make N:3.
  host.pollLan();
  EXPECT_STREQ(host.advertisement(), ";G:Foo;N:3;P:3658;");
  std::vector<std::string> adverts;
  // Withdrawn adverts stay in the list for a while, so they are skipped; exactly one live advert,
  // the newest, must remain.
  for (Comm::LanOwnAdvert* a = net_->discovery()->own; a; a = a->next)
    if (!a->withdrawn) adverts.push_back(reinterpret_cast<const char*>(a->record + Comm::LANDISC_DATA));
  EXPECT_EQ(adverts, std::vector<std::string>{";G:Foo;N:3;P:3658;"});
  // The machine lists go round once a second: the host learns the clients' names.
  for (int i = 0; i < 6; ++i) {
    for (int m = 0; m < 3; ++m) net_->at(m).pollLan();
    // A hundred steps of 10 ms make the second after which the next lists are due.
    net_->steps(100);
  }
  host.pollLan();
  EXPECT_STREQ(host.slot(0).name, "First");
  EXPECT_STREQ(host.slot(1).name, "Second");
  EXPECT_STREQ(host.displayName(0), "Host");
}

TEST_F(Machines, AListedGameAndJoiningIt) {
  std::vector<std::uint8_t> r(Comm::LANDISC_RECORD_BYTES, 0);
  std::memcpy(r.data(), "gHV", 3);
  r[Comm::LANDISC_LIFETIME] = 30;
  r[Comm::LANDISC_STAMP + 3] = 1;
  std::strcpy(reinterpret_cast<char*>(&r[Comm::LANDISC_SERVICE]), "KOVA");
  std::strcpy(reinterpret_cast<char*>(&r[Comm::LANDISC_DATA]), ";G:Foo;N:2;P:3658;");
  std::strcpy(reinterpret_cast<char*>(&r[Comm::LANDISC_ADDRESSES]), "UDP:~1:0");
  std::uint8_t from[16];
  NETLIB_fillAddress(from, "192.168.0.7:9999");
  LANDISC_handleRecord(net_->discovery(), r.data(), static_cast<int>(r.size()), from);
  GameLink& joiner = net_->add(COMM_TYPE_LAN, 0);
  Comm::LanGameEntry games[4];
  ASSERT_EQ(joiner.listLanGames(games, 4), 1);
  EXPECT_STREQ(games[0].name, "Foo");
  EXPECT_EQ(games[0].players, 2);
  EXPECT_STREQ(games[0].port, "3658");
  EXPECT_STREQ(games[0].address, "192.168.0.7");
  // Name and address must both match. The wrong address answers 0 and opens no connection, as the
  // single opened entry below confirms.
  EXPECT_EQ(joiner.joinLanGameByName("Foo", "192.168.0.8"), 0);
  EXPECT_EQ(joiner.joinLanGameByName("Foo", "192.168.0.7"), 1);
  ASSERT_EQ(net_->opened().size(), 1u);
  EXPECT_EQ(net_->opened()[0], "0 258 192.168.0.7:3658:3658");
}

TEST_F(Machines, CheckpointsAndDirectBlocksMeetAcrossMachines) {
  net_->star(3);
  std::vector<std::uint8_t> big(1000);
  // The pattern repeats every 256 bytes, which does not line up with the 232-byte payload, so
  // swapped or lost pieces change the result.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::vector<std::uint8_t>> got(3, std::vector<std::uint8_t>(1000));
  std::vector<std::intptr_t> results(3);
  std::vector<std::thread> threads;
  // The checkpoint and the waiting fetch block until the other machines do their part, so each
  // machine needs its own thread.
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      GameLink& l = net_->at(i);
      results[static_cast<std::size_t>(i)] = l.control(24, 0, 0);
      if (i == 0) l.control(34, ptr(big.data()), 1000);
      else l.control(36, ptr(got[static_cast<std::size_t>(i)].data()), 1000);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(results, (std::vector<std::intptr_t>{1, 1, 1}));
  EXPECT_EQ(got[1], big);
  EXPECT_EQ(got[2], big);
  // Throughput: the host reports its own figure and the clients take it.
  std::vector<std::intptr_t> rates(3);
  threads.clear();
  // Command 48 also needs all machines at once. Each thread writes only its own element, and the
  // results are read after the joins.
  for (int i = 0; i < 3; ++i) threads.emplace_back([&, i] { rates[static_cast<std::size_t>(i)] = net_->at(i).control(48, 0, 0); });
  for (auto& t : threads) t.join();
  EXPECT_GT(rates[0], 0);
  EXPECT_EQ(rates[1], rates[0]);
  EXPECT_EQ(rates[2], rates[0]);
}

// Records a client sent before a checkpoint are drained on the host: the
// client must not wait for their frames afterwards.
TEST_F(Machines, ACheckpointLeavesNoFrameInFlight) {
  net_->star(2);
  GameLink& client = net_->at(1);
  auto r = record(5);
  // The host gives no record of its own, so these four can never become frames and stay
  // outstanding.
  for (int i = 0; i < 4; ++i) client.control(27, ptr(r.data()), 58);
  net_->steps(6);
  EXPECT_EQ(client.control(19, 0, 0), 1) << "four frames in flight hold the client back";
  // The host must reach the checkpoint at the same time, so it runs on a second thread while the
  // client waits here.
  std::thread other([&] { net_->at(0).control(24, 0, 0); });
  EXPECT_EQ(client.control(24, 0, 0), 1);
  other.join();
  EXPECT_EQ(client.control(19, 0, 0), 0);
  EXPECT_EQ(net_->at(0).queueLength(1), 0);
}

TEST_F(Machines, ThroughputOfALinkThatSentNothingIsZeroOnTheHost) {
  net_->star(2);
  // Starting from -1 shows that both answers of 0 were really returned.
  std::intptr_t host = -1, client = -1;
  std::thread t([&] { client = net_->at(1).control(48, 0, 0); });
  host = net_->at(0).control(48, 0, 0);
  t.join();
  EXPECT_EQ(host, 0);
  EXPECT_EQ(client, 0);
}

TEST_F(Machines, PostedBlocksAndPauseAndRoundTrip) {
  net_->star(2);
  GameLink& host = net_->at(0);
  GameLink& client = net_->at(1);
  const char text[] = "hello";
  // Six bytes take the NUL along, so the receiver can compare the block as a string.
  EXPECT_EQ(client.control(32, ptr(text), 6), 1);
  net_->steps(5);
  char out[16] = {};
  // Command 33 answers the slot number plus one, which leaves 0 free to mean that nothing has
  // arrived.
  EXPECT_EQ(host.control(33, ptr(out), sizeof out), 1) << "from the client's connection (slot 0 + 1)";
  EXPECT_STREQ(out, "hello");
  net_->steps(5);
  std::memset(out, 0, sizeof out);
  EXPECT_EQ(client.control(33, ptr(out), sizeof out), 1) << "the host sent it on";
  EXPECT_STREQ(out, "hello");
  // Command 21 sets the pause on the host, and command 22 reads it on the client once it has
  // travelled there.
  host.control(21, 0, 1);
  net_->steps(3);
  EXPECT_EQ(client.control(22, 0, 0), 1);
  EXPECT_EQ(client.control(19, 0, 0), 1) << "the host's pause holds the client back";
  std::intptr_t rtt = client.control(47, 0, 100);
  EXPECT_GT(rtt, 0);
  EXPECT_LT(rtt, 20);
}

TEST_F(Machines, CommandAnswersOnOneMachine) {
  GameLink& l = net_->add(COMM_TYPE_IP, 1);
  // A peer address from a text, then an index that replaces it.
  l.control(44, ptr("10.0.0.1"), 0);
  EXPECT_EQ(l.peerAddress(), 0x0A000001u);
  // A nonzero last argument wins over the text, so the address ends in 9 although the text says 1.
  l.control(44, ptr("10.0.0.1"), 0x0A000009);
  EXPECT_EQ(l.peerAddress(), 0x0A000009u);
  EXPECT_EQ(l.control(15, 0, 0), 1);
  EXPECT_EQ(l.control(15, 0, 2), 0);
  EXPECT_EQ(l.control(7, 0, 0), 1);
  std::uint8_t names[280];
  // The 0xEE filling makes sure that a zero found later was written by the command.
  std::memset(names, 0xEE, sizeof names);
  l.control(39, ptr(u"Ann"), 0);
  l.control(45, ptr(names), 0);
  EXPECT_EQ(names[0], 'A');
  // Name records are 70 bytes apart, 280 for four machines, so byte 70 starts machine 1's record,
  // which is empty.
  EXPECT_EQ(names[70], 0);
}

// The start-of-game exchange on every machine of a linked game.
struct Exchanges {
  std::vector<std::unique_ptr<Comm::FrontEndExchange>> list;
  static std::uint32_t seedDrawn() { return 4321; }
  static void noop() {}
};

const char* g_versions[4];
// Copies without a NUL and cuts the text to the capacity; the returned length is the only mark of
// its end.
std::int32_t readVersionOf(int i, char* out, std::int32_t capacity) {
  std::int32_t n = static_cast<std::int32_t>(std::strlen(g_versions[i]));
  if (n > capacity) n = capacity;
  std::memcpy(out, g_versions[i], static_cast<std::size_t>(n));
  return n;
}
// The reader callback has no argument for the machine, so each machine gets its own instance with
// the number built in.
template <int I>
std::int32_t readVersion(char* out, std::int32_t capacity) {
  return readVersionOf(I, out, capacity);
}
using VersionReader = std::int32_t (*)(char*, std::int32_t);
const VersionReader kReaders[4] = {readVersion<0>, readVersion<1>, readVersion<2>, readVersion<3>};
std::uint32_t fixedSeed() { return 4321; }
void ignoreSeed(std::uint32_t) {}
void nothing() {}

// Runs command 8 on all machines together. The caller must set g_versions for each machine first,
// and keeps the exchanges in ex to query them afterwards.
void runStartOfGame(LocalNet& net, std::vector<std::unique_ptr<Comm::FrontEndExchange>>& ex) {
  std::vector<std::thread> threads;
  for (int i = 0; i < net.size(); ++i) {
    ex.push_back(std::make_unique<Comm::FrontEndExchange>(net.at(i)));
    Comm::FecommServices s;
    s.readVersion = kReaders[i];
    s.drawSeed = fixedSeed;
    s.applySeed = ignoreSeed;
    s.resetTables = nothing;
    s.removeAllPads = nothing;
    ex.back()->setServicesOf(s);
  }
  // Threads start only after the list is complete, because a push_back could move the elements
  // while a running exchange is being looked up.
  for (int i = 0; i < net.size(); ++i) threads.emplace_back([&, i] { ex[static_cast<std::size_t>(i)]->control(8, nullptr, 0); });
  for (auto& t : threads) t.join();
}

TEST_F(Machines, AnotherVersionTextIsReportedOnBothMachines) {
  net_->star(2, COMM_TYPE_IP);
  g_versions[0] = "1.0";
  g_versions[1] = "1.1";
  std::vector<std::unique_ptr<Comm::FrontEndExchange>> ex;
  runStartOfGame(*net_, ex);
  // Command 24 answers whether the versions matched. Both sides must find the difference, not only
  // the one that compares first.
  EXPECT_EQ(ex[0]->control(24, nullptr, 0), 0);
  EXPECT_EQ(ex[1]->control(24, nullptr, 0), 0);
  EXPECT_EQ(ex[0]->control(18, nullptr, 0), 1) << "the mismatch notice was posted";
  // The two-machine name exchange: "my name" when the menus set none.
  EXPECT_EQ(ex[0]->nameRecord(1)[0], 'm');
  EXPECT_EQ(ex[1]->nameRecord(0)[0], 'm');
  EXPECT_EQ(net_->at(0).control(14, 0, 0), 1) << "play goes on";
}

TEST_F(Machines, EqualVersionsMatchAndALanTableHoldsOnlyTheHostsName) {
  net_->star(3);
  for (int i = 0; i < 3; ++i) {
    g_versions[i] = "2.5";
    net_->at(i).control(39, ptr(i == 0 ? u"Boss" : u"Other"), 0);
  }
  std::vector<std::unique_ptr<Comm::FrontEndExchange>> ex;
  runStartOfGame(*net_, ex);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ex[static_cast<std::size_t>(i)]->control(24, nullptr, 0), 1) << i;
    EXPECT_EQ(ex[static_cast<std::size_t>(i)]->nameRecord(0)[0], 'B') << i;
    // Records 1 to 3 stay empty although the clients set names too; on a LAN link only the host's
    // name is spread.
    for (int m = 1; m < 4; ++m) EXPECT_EQ(ex[static_cast<std::size_t>(i)]->nameRecord(m)[0], 0) << i << " " << m;
  }
}

TEST_F(Machines, VersionBlocksAreChecked) {
  GameLink& l = net_->add(COMM_TYPE_IP, 1);
  Comm::FrontEndExchange ex(l);
  // Builds a 12-byte header of tag, sender id and text length, each low byte first, followed by
  // the text without a NUL.
  auto block = [](std::uint32_t id, std::uint32_t length, const char* text) {
    std::vector<std::uint8_t> b(12, 0);
    for (int i = 0; i < 4; ++i) {
      b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(FECOMM_VERSION_TAG >> (8 * i));
      b[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(id >> (8 * i));
      b[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    b.insert(b.end(), text, text + std::strlen(text));
    return b;
  };
  struct Case {
    std::vector<std::uint8_t> bytes;
    int result;
  };
  // 1 means equal text, 0 a different one and -1 a malformed block: a length of 9 or 1024 with
  // three bytes present, an id of 4 where 3 is the highest, or fewer bytes than the header.
  const Case cases[] = {
      {block(1, 3, "1.0"), 1},    {block(1, 3, "1.1"), 0},  {block(1, 9, "1.0"), -1},
      {block(1, 1024, "1.0"), -1}, {block(4, 3, "1.0"), -1}, {std::vector<std::uint8_t>(8, 0), -1},
  };
  for (const Case& c : cases) {
    std::int32_t sender = -1;
    EXPECT_EQ(ex.checkVersionBlock(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()), "1.0", 3, &sender),
              c.result);
  }
}

TEST_F(Machines, SyncValueIsZeroUntilSet) {
  GameLink& l = net_->add(COMM_TYPE_IP, 1);
  Comm::FrontEndExchange ex(l);
  // These 31 calls pass stamp 30 before the value 77 is set, so the value kept for that stamp is
  // still 0.
  for (int i = 0; i < 31; ++i) ex.control(16, nullptr, 0);
  ex.control(13, nullptr, 77);
  ex.control(16, nullptr, 0);
  auto r = record(1);
  // On a link with no other machine, its own record is enough to complete a frame.
  l.control(27, ptr(r.data()), 58);
  net_->steps(2);
  std::uint8_t frame[COMM_PACKET_BYTES];
  ASSERT_EQ(fetchFrame(l, frame), COMM_KIND_FRAME);
  // Byte 2 of the frame carries the stamp and byte 3 the value taken at it.
  EXPECT_EQ(frame[2], 30);
  EXPECT_EQ(frame[3], 0);
}

}  // namespace
