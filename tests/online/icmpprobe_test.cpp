// The latency probe's echo requests and answers, and the session's pings over
// a real ICMP socket (inside a test namespace, or where the kernel lets users
// ping).
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <vector>
#include <map>
#include <thread>

#include "net_fixture.h"
#include "online/lobby/icmpprobe.h"
#include "online/lobby/keytable.h"
#include "online/lobby/lobby_constants.h"
#include "online/lobby/lobbyapi.h"
#include "online/lobby/lobbyframe.h"
#include "online/lobby/tagfield.h"

namespace {

TEST(IcmpProbeMessage, PayloadIsPaddedToFourBytesAndTheChecksumCoversIt) {
  std::uint8_t m[16 + 1028];
  // The total is a 16-byte header plus the payload rounded up to four bytes: 5 becomes 8, giving
  // 24. A payload over 1024 bytes is cut to 1024, so 2000 gives 1040.
  struct Case {
    int length, total;
  } cases[] = {{5, 24}, {0, 16}, {8, 24}, {1024, 1040}, {2000, 1040}};
  std::uint8_t payload[2000];
  // The source bytes right after a five-byte payload are 36, 43 and 50, so padding that copied on
  // instead of writing zeros would be noticed.
  for (int i = 0; i < 2000; ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    ASSERT_EQ(ICMPPROBE_build(m, sizeof m, 0x1234, 0xA0B0C0D0, payload, c.length), c.total);
    // Type 8 is the ICMP echo request.
    EXPECT_EQ(m[0], 8);
    EXPECT_EQ(ICMPPROBE_checksum(m, c.total), 0) << "a message with its checksum sums to zero";
    // For length 5 this checks bytes 21 to 23; for the other lengths there is no padding and the
    // loop does not run.
    for (int i = 16 + std::min(c.length, 1024); i < c.total; ++i) EXPECT_EQ(m[i], 0) << i;
    EXPECT_EQ(m[12], 0xD0) << "the send time is little-endian";
    // Byte 4 lies in the identifier field and byte 7 in the sequence number, so the high byte of
    // 0x1234 is checked in one and the low byte in the other.
    EXPECT_EQ(m[4], 0x12);
    EXPECT_EQ(m[7], 0x34);
  }
}

// An echo reply as a raw socket hands it over: an IPv4 header of ihl words.
std::vector<std::uint8_t> reply(int ihl, std::uint32_t marker, std::uint32_t sendTick, int type = 0) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(ihl * 4), 0);
  // Version 4 in the high half and the header length in 32-bit words in the low half: ihl 5 gives
  // 0x45, a 20-byte header.
  p[0] = static_cast<std::uint8_t>(0x40 | ihl);
  p[12] = 10, p[13] = 1, p[14] = 2, p[15] = 3;
  std::uint8_t m[24];
  // "NAME=x" with its terminator is 7 bytes, padded to 8, so the message fills the 24 bytes
  // exactly.
  ICMPPROBE_build(m, sizeof m, 7, sendTick, "NAME=x", 7);
  // Type and marker are overwritten after the build, so the checksum field still holds the value
  // computed for the echo request.
  m[0] = static_cast<std::uint8_t>(type);
  for (int i = 0; i < 4; ++i) m[8 + i] = static_cast<std::uint8_t>(marker >> (24 - 8 * i));
  p.insert(p.end(), m, m + 24);
  return p;
}

TEST(IcmpProbeMessage, AnswersAreReadWhereTheHeaderLengthSaysAndForeignOnesDropped) {
  // The current tick is 5000, so a send tick of 4900 gives a round trip of 100. An answer within
  // the same tick counts as 1, not 0. Time exceeded (type 11) is accepted without the marker and
  // reports no round trip.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> packet;
    bool accepted;
    int roundTrip, kind;
  } cases[] = {
      {"plain header", reply(5, LOBBY_ICMP_MARKER, 4900), true, 100, 0},
      {"header with options", reply(7, LOBBY_ICMP_MARKER, 4990), true, 10, 0},
      {"same tick", reply(5, LOBBY_ICMP_MARKER, 5000), true, 1, 0},
      {"another program's echo", reply(5, 0x12345678, 4900), false, 0, 0},
      {"time exceeded", reply(5, 0, 0, 11), true, 0, 11},
      {"echo request", reply(5, LOBBY_ICMP_MARKER, 4900, 8), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IcmpAnswer a;
    ASSERT_EQ(ICMPPROBE_parse(c.packet.data(), static_cast<int>(c.packet.size()), true, 0, 5000, &a), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(a.info.roundTrip, c.roundTrip);
    EXPECT_EQ(a.info.kind, c.kind);
    EXPECT_EQ(a.info.source, 0x0A010203u);
    if (c.kind == 0) {
      EXPECT_STREQ(reinterpret_cast<const char*>(a.payload), "NAME=x");
    }
  }
  // Header lengths that point outside the packet, and cut packets.
  std::vector<std::uint8_t> p = reply(5, LOBBY_ICMP_MARKER, 4900);
  IcmpAnswer a;
  // 0x44 claims a 16-byte header, below the minimum of 20; 0x4F claims 60 bytes in a packet cut to
  // 40; 0x65 has version 6.
  for (std::uint8_t first : {0x44, 0x4F, 0x65}) {
    std::vector<std::uint8_t> q = p;
    q[0] = first;
    q.resize(first == 0x4F ? 40 : q.size());
    EXPECT_FALSE(ICMPPROBE_parse(q.data(), static_cast<int>(q.size()), true, 0, 5000, &a)) << int(first);
  }
  // Cuts at 0 and 10 end inside the IPv4 header. 27 leaves 7 ICMP bytes and 35 leaves 15, one
  // short of the message header.
  for (int cut : {0, 10, 27, 35}) EXPECT_FALSE(ICMPPROBE_parse(p.data(), cut, true, 0, 5000, &a)) << cut;
}

class IcmpProbeLive : public NetLibTest {
 protected:
  void SetUp() override {
    NetLibTest::SetUp();
    probe_ = ICMPPROBE_create();
    // Skipping here leaves out the test body, but TearDown still runs and therefore has to cope
    // with a null probe.
    if (!probe_) GTEST_SKIP() << "no ICMP socket can be opened here";
  }
  void TearDown() override {
    // Once a test has created the session, the probe goes down with it; destroying both here would
    // free the probe twice.
    if (api_) LOBBYAPI_destroy(api_);  // destroys the probe it holds
    else if (probe_) ICMPPROBE_destroy(probe_);
    NetLibTest::TearDown();
  }
  IcmpProbe* probe_ = nullptr;
  LobbyApi* api_ = nullptr;
};

TEST_F(IcmpProbeLive, AFullQueueDropsTheNinthAnswer) {
  for (int i = 0; i < 9; ++i) ASSERT_GT(ICMPPROBE_send(probe_, 0x7F000001, "NAME=n", -1), 0);
  // Gives the loopback answers time to reach the socket, so that the drain below finds them
  // together.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ICMPPROBE_drain(nullptr, 0, probe_);
  int taken = 0;
  char payload[64];
  for (;;) {
    // The capacity is both input and output: it goes in as the buffer size and comes back as the
    // payload size, so it is set again on each turn. "NAME=n" with its terminator is 7 bytes,
    // padded to 8.
    int capacity = sizeof payload;
    IcmpAnswerInfo info{};
    if (ICMPPROBE_take(probe_, payload, &capacity, &info) <= 0) break;
    ++taken;
    EXPECT_EQ(info.source, 0x7F000001u);
    EXPECT_EQ(capacity, 8);
  }
  // Taking drains again, so at most 8 were queued at once: the ninth came
  // in only if the drain of the first take found it still waiting.
  EXPECT_GE(taken, 8);
  EXPECT_LE(taken, 9);
}

TEST_F(IcmpProbeLive, PingsToOneAddressAreMatchedByNameAndLatePingsReportZero) {
  api_ = LobbyApiCreate("PROD=test", nullptr, nullptr);
  ASSERT_NE(api_, nullptr);
  LOBBYAPI_setProbe(api_, probe_);
  EXPECT_EQ(LOBBYAPI_ping(api_, "ann", 0x7F000001, 3000, nullptr, nullptr), -1) << "no pings while offline";
  // Pings are refused with -1 until the session leaves the offline state.
  LOBBYAPI_setState(api_, LOBBY_code("idle"));
  // Maps the pinged name to its reported PING value and the event's second value.
  std::map<std::string, std::pair<int, std::uint32_t>> seen;
  auto note = [](LobbyApi*, const LobbyEvent* e, void* user) {
    char name[32] = "";
    // The name travels in the echo payload and comes back in the event text; it is what tells
    // apart pings to the same address. The default of -5 for PING separates a missing field from a
    // reported 0.
    TAGFIELD_getString(TAGFIELD_find(e->text, "NAME"), name, sizeof name, "");
    (*static_cast<std::map<std::string, std::pair<int, std::uint32_t>>*>(user))[name] = {
        TAGFIELD_getInt(TAGFIELD_find(e->text, "PING"), -5), e->second};
  };
  ASSERT_GE(LOBBYAPI_ping(api_, "ann", 0x7F000001, 3000, note, &seen), 0);
  // Sent to the same address as the first ping, so the source address alone cannot tell whose
  // answer it is.
  ASSERT_GE(LOBBYAPI_ping(api_, "bob", 0x7F000001, 3000, note, &seen), 0);
  // A ping to an address nobody answers on this machine's own network.
  ASSERT_GE(LOBBYAPI_ping(api_, "cid", 0x0A0A0A0A, 50, note, &seen), 0);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Polling delivers both answers and expired pings. The loop ends once all three names have
  // reported, or after three seconds.
  while (seen.size() < 3 && std::chrono::steady_clock::now() < until) {
    LOBBYAPI_pollPings(api_);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_GE(seen["ann"].first, 1);
  EXPECT_EQ(seen["ann"].second, 0u);
  EXPECT_GE(seen["bob"].first, 1);
  // An expired ping also calls back, with PING 0 and 0xFFFFFFFF as the second value, while an
  // answered one has at least 1 and 0.
  EXPECT_EQ(seen["cid"].first, 0);
  EXPECT_EQ(seen["cid"].second, 0xFFFFFFFFu);
}


TEST_F(IcmpProbeLive, AMeasuredPingBecomesThePingTextOfTheRoomAndTheUser) {
  api_ = LobbyApiCreate("PROD=test", nullptr, nullptr);
  ASSERT_NE(api_, nullptr);
  LOBBYAPI_setProbe(api_, probe_);
  ListView* rooms = LOBBYAPI_createList(api_, 0, nullptr, nullptr);
  ListView* users = LOBBYAPI_createList(api_, 1, nullptr, nullptr);
  LOBBYAPI_setState(api_, LOBBY_code("idle"));
  // Server messages are built as frames and injected into the connection, so dispatch handles them
  // as if they had been received. Room 3 and both users share the probed address; room 4 has
  // another.
  std::vector<std::uint8_t> bytes;
  LOBBYFRAME_append(&bytes, LOBBY_code("+rom"), 0, "I=3\nN=10_North_1\nA=127.0.0.1\nP=60", -1);
  LOBBYFRAME_append(&bytes, LOBBY_code("+rom"), 0, "I=4\nN=10_South_1\nA=10.1.1.1\nP=60", -1);
  LOBBYFRAME_append(&bytes, LOBBY_code("+usr"), 0, "I=7\nN=Ann\nP=---\nA=127.0.0.1", -1);
  LOBBYFRAME_append(&bytes, LOBBY_code("+usr"), 0, "I=8\nN=Bob\nP=---\nA=127.0.0.1", -1);
  LOBBYCONN_inject(LOBBYAPI_connection(api_), bytes.data(), static_cast<int>(bytes.size()));
  LOBBYAPI_dispatch(api_);
  ASSERT_EQ(LISTVIEW_count(users), 2);
  LISTVIEW_refresh(rooms);
  LISTVIEW_refresh(users);
  // The ping uses "ann" while the user is listed as "Ann", so the name must match without regard
  // to letter case.
  ASSERT_GE(LOBBYAPI_ping(api_, "ann", 0x7F000001, 3000, nullptr, nullptr), 0);
  // Looks a record up by id, because its position in the sorted view may change. A missing id
  // gives "(none)", which differs from "---" and so ends the wait below instead of running it to
  // the limit.
  auto pingOf = [](ListView* view, std::int32_t id, bool room) -> std::string {
    for (int i = 0; i < LISTVIEW_count(view); ++i) {
      const void* r = LISTVIEW_at(view, i);
      if (room && static_cast<const LobbyRoomRecord*>(r)->id == id) return static_cast<const LobbyRoomRecord*>(r)->ping;
      if (!room && static_cast<const LobbyUserEntry*>(r)->id == id) return static_cast<const LobbyUserEntry*>(r)->ping;
    }
    return "(none)";
  };
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (pingOf(users, 7, false) == "---" && std::chrono::steady_clock::now() < until) {
    LOBBYAPI_pollPings(api_);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string ann = pingOf(users, 7, false);
  ASSERT_NE(ann, "---");
  // The measured value has no fixed size, so only its form is checked: a digit first and "ms"
  // last, as in "1ms".
  EXPECT_TRUE(ann.size() >= 3 && ann.compare(ann.size() - 2, 2, "ms") == 0 && std::isdigit(ann[0])) << ann;
  EXPECT_EQ(pingOf(users, 8, false), "---") << "another name at the same address";
  EXPECT_EQ(pingOf(rooms, 3, true), ann) << "the room at the probed address";
  // This room's address was not probed, so it shows the server's P=60 as an estimate, marked with
  // a tilde.
  EXPECT_EQ(pingOf(rooms, 4, true), "~60ms");
  EXPECT_EQ(LISTVIEW_refresh(users), 2) << "the view sorts again";
  // A later server value for the room keeps the measured text.
  bytes.clear();
  // P=0 replaces the earlier 60 in the server's data, yet the text measured for room 3 must stay.
  LOBBYFRAME_append(&bytes, LOBBY_code("+rom"), 0, "I=3\nN=10_North_1\nA=127.0.0.1\nP=0", -1);
  LOBBYCONN_inject(LOBBYAPI_connection(api_), bytes.data(), static_cast<int>(bytes.size()));
  LOBBYAPI_dispatch(api_);
  EXPECT_EQ(pingOf(rooms, 3, true), ann);
}

}  // namespace
