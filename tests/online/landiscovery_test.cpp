/*
 * Drives a LAN discovery table with hand-built records and a manual clock, so that expiry and
 * repeat times can be checked to the millisecond. Records go in through hear() with a chosen
 * sender, and list() reads the table back as text. Time moves by port::clockAdvance, and the tests
 * call LANDISC_poll afterwards to let the table act on what has fallen due.
 */
#include "online/netlib/landiscovery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net_fixture.h"
#include "port/clock.h"

namespace {

using Record = std::vector<std::uint8_t>;

// The record starts zeroed, so each copied text ends inside its field. strcpy does not check
// lengths: the first three texts must fit 32 bytes and the addresses 120, terminator included.
Record record(const char* service, const char* data, const char* third, const char* addresses, int lifetime = 30,
              std::uint32_t stamp = 1) {
  Record r(Comm::LANDISC_RECORD_BYTES, 0);
  r[0] = 'g', r[1] = 'H', r[2] = 'V';
  r[Comm::LANDISC_LIFETIME] = static_cast<std::uint8_t>(lifetime);
  // The stamp goes in high byte first: 0x01020304 is stored as 1, 2, 3, 4.
  for (int i = 0; i < 4; ++i) r[Comm::LANDISC_STAMP + i] = static_cast<std::uint8_t>(stamp >> (24 - 8 * i));
  std::strcpy(reinterpret_cast<char*>(&r[Comm::LANDISC_SERVICE]), service);
  std::strcpy(reinterpret_cast<char*>(&r[Comm::LANDISC_DATA]), data);
  std::strcpy(reinterpret_cast<char*>(&r[Comm::LANDISC_THIRD]), third);
  std::strcpy(reinterpret_cast<char*>(&r[Comm::LANDISC_ADDRESSES]), addresses);
  return r;
}

// A discovery table on a virtual clock that hears records from made-up senders.
class LanDiscoveryTest : public NetLibTest {
 protected:
  void SetUp() override {
    NetLibTest::SetUp();
    // The clock turns manual before the table exists and back only after its release, so the table
    // sees one clock for its whole life.
    port::clockSetManual(true);
    d_ = LANDISC_createOffline(4);
    ASSERT_NE(d_, nullptr);
  }
  void TearDown() override {
    LANDISC_release(d_);
    port::clockSetManual(false);
    NetLibTest::TearDown();
  }
  void hear(const Record& r, const char* sender = "192.168.0.7:9999") {
    std::uint8_t from[16];
    NETLIB_fillAddress(from, sender);
    LANDISC_handleRecord(d_, r.data(), static_cast<int>(r.size()), from);
  }
  std::string list(const char* service, const char* filter = "", int length = 512) {
    // Filled with x so that a listing without a terminator is not hidden by zeroed memory.
    std::vector<char> out(static_cast<std::size_t>(length), 'x');
    lines_ = LANDISC_list(d_, service, filter, out.data(), length, 1);
    return lines_ < 0 ? "" : std::string(out.data());
  }
  Comm::LanDiscovery* d_ = nullptr;
  int lines_ = 0;
};

TEST_F(LanDiscoveryTest, ListingBuildsOneLinePerMatchingAddressItem) {
  hear(record("KOVA", "Host game", "4-4-2", "UDP:~1:0"));
  EXPECT_EQ(list("kova", "TCP\tUDP\tSER"), "Host game\t4-4-2\tUDP:192.168.0.7:0\n");
  EXPECT_EQ(lines_, 1);

  hear(record("GmUtil", "x", "", "TCP:~1:1024\tUDP:~1:1024\tIPX:~1:5\tSER:~2:1\tUDP:\tTCP:10.1.1.1:80"), "127.0.0.9:9999");
  EXPECT_EQ(list("GMUTIL", "TCP\tUDP"), "x\t\tTCP:127.0.0.9:1024\nx\t\tUDP:127.0.0.9:1024\nx\t\tTCP:10.1.1.1:80\n");
  EXPECT_EQ(lines_, 3);
  // An empty filter lets IPX through as well, yet the ~2 item and the UDP item without an address
  // still give no line.
  EXPECT_EQ(list("GmUtil", ""), "x\t\tTCP:127.0.0.9:1024\nx\t\tUDP:127.0.0.9:1024\nx\t\tIPX:127.0.0.9:5\nx\t\tTCP:10.1.1.1:80\n");
  // What does not fit ends the list with "...".
  EXPECT_EQ(list("GmUtil", "", 30), "x\t\tTCP:127.0.0.9:1024\n...\n");
  // A line takes 22 bytes here, so two would need 44 of the 30 available. One line, the four bytes
  // of the end mark and the terminator take 27, and the mark is not counted.
  EXPECT_EQ(lines_, 1);
  std::vector<char> tiny(4);
  EXPECT_EQ(LANDISC_list(d_, "KOVA", "", tiny.data(), 4, 1), -1);

  std::uint32_t own = 0;
  EXPECT_EQ(LANDISC_locate(d_, "gmutil", "X", &own, 77), 0x7F000009u);
  EXPECT_EQ(own, 0x7F000001u) << "this machine's address toward the sender";
  EXPECT_EQ(LANDISC_locate(d_, "GmUtil", "other", nullptr, 77), 77u);
}

TEST_F(LanDiscoveryTest, AdvertisementsExpireAfterTwoMissedRepeatsAndAWithdrawalAtOnce) {
  std::uint32_t start = port::tickCount();
  hear(record("KOVA", "Game", "", "UDP:~1:0", 250));
  // The lifetime is 250 seconds and the entry lasts twice that plus one second, 501000 ms. One
  // millisecond earlier it is still listed.
  port::clockAdvance(500999);
  LANDISC_poll(d_);
  EXPECT_EQ(list("KOVA"), "Game\t\tUDP:192.168.0.7:0\n");
  port::clockAdvance(1);
  LANDISC_poll(d_);
  EXPECT_EQ(list("KOVA"), "") << "501 s after the last copy: " << port::tickCount() - start;

  std::uint32_t changes = d_->changes;
  hear(record("KOVA", "Game", "", "UDP:~1:0", 30, 2));
  EXPECT_GT(d_->changes, changes);
  // An empty address list withdraws the entry, with no clock advance needed.
  hear(record("KOVA", "Game", "", "", 30, 2));
  LANDISC_poll(d_);
  EXPECT_EQ(list("KOVA"), "") << "withdrawn";
}

TEST_F(LanDiscoveryTest, OwnAdvertisementsRepeatByLifetimeAndAnswerAQueryOnceASecond) {
  EXPECT_EQ(LANDISC_advertise(d_, "", "d", "", "UDP:~1:0", 0), -1);
  EXPECT_EQ(LANDISC_advertise(d_, "KOVA", "", "", "UDP:~1:0", 0), -2);
  std::uint32_t t = port::tickCount();
  ASSERT_EQ(LANDISC_advertise(d_, "KOVA", "Game", "", "UDP:~1:0", 250), 0);
  Comm::LanOwnAdvert* a = d_->own;
  ASSERT_NE(a, nullptr);
  // This 250 is a delay in milliseconds; the lifetime passed above is 250 seconds.
  EXPECT_EQ(a->nextSend, t + 250);
  // The same again changes nothing; another list goes out at the next poll.
  ASSERT_EQ(LANDISC_advertise(d_, "kova", "GAME", "", "UDP:~1:0", 250), 0);
  EXPECT_EQ(d_->own, a);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(a->nextSend, t + 250);
  port::clockAdvance(250);
  LANDISC_poll(d_);
  EXPECT_EQ(a->nextSend, t + 250 + 250000) << "repeated every lifetime seconds";

  Record query(Comm::LANDISC_RECORD_BYTES, 0);
  query[0] = 'g', query[1] = 'H', query[2] = 'V', query[Comm::LANDISC_SERVICE] = '?';
  hear(query);
  EXPECT_EQ(a->nextSend, port::tickCount() + 1000) << "answered within a second";
  // As if the answer had gone out at once: a second query within the second is not answered.
  a->nextSend = port::tickCount() + 250000;
  port::clockAdvance(999);
  hear(query);
  // nextSend was set 999 ms ago, so subtracting 999 recovers that moment: the value is unchanged.
  EXPECT_EQ(a->nextSend, port::tickCount() - 999 + 250000) << "one answer a second per sender";
  hear(query, "192.168.0.8:9999");
  EXPECT_EQ(a->nextSend, port::tickCount() + 1000);

  ASSERT_EQ(LANDISC_advertise(d_, "KOVA", "Game", "", "TCP:~1:1", 250), 0);
  EXPECT_EQ(a->nextSend, port::tickCount());
  EXPECT_EQ(LANDISC_withdraw(d_, "KOVA", "nothing"), -1);
  EXPECT_EQ(LANDISC_withdraw(d_, nullptr, "game"), 0);
  LANDISC_poll(d_);
  EXPECT_EQ(d_->own, nullptr);
}

TEST_F(LanDiscoveryTest, MalformedRecordsAreDroppedAndAFullTableTakesNothingNew) {
  Record unterminated[4];
  const int fields[4] = {Comm::LANDISC_SERVICE, Comm::LANDISC_DATA, Comm::LANDISC_THIRD, Comm::LANDISC_ADDRESSES};
  const int sizes[4] = {32, 32, 32, 120};
  for (int i = 0; i < 4; ++i) {
    unterminated[i] = record("KOVA", "Game", "", "UDP:~1:0", 30, 10 + i);
    // Overwrites the whole field, terminator included, so the text does not end within its bounds.
    std::memset(&unterminated[i][static_cast<std::size_t>(fields[i])], 'A', static_cast<std::size_t>(sizes[i]));
    hear(unterminated[i]);
  }
  Record shortOne = record("KOVA", "Game", "", "UDP:~1:0");
  shortOne.pop_back();
  hear(shortOne);
  Record longOne = record("KOVA", "Game", "", "UDP:~1:0");
  longOne.push_back(0);
  hear(longOne);
  EXPECT_EQ(d_->dropped, 6u);
  // Heard after the dropped count was checked, so only the empty listing speaks for this record.
  Record foreign = record("KOVA", "Game", "", "UDP:~1:0");
  foreign[0] = 'X';
  hear(foreign);
  EXPECT_EQ(list("KOVA"), "");

  for (int i = 0; i < 5; ++i) hear(record("KOVA", ("G" + std::to_string(i)).c_str(), "", "UDP:~1:0", 30, 100 + i));
  // Compares lengths, not contents: the lines are equally long, so the order of the four does not
  // matter.
  EXPECT_EQ(list("KOVA", "", 512).size(), 4 * std::string("G0\t\tUDP:192.168.0.7:0\n").size());
  EXPECT_EQ(lines_, 4) << "a table of four";
}

}  // namespace
