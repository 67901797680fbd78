// Two game links in one process over serial lines: serial devices on a
// pseudo-terminal cable, and modem devices calling each other through the
// fake modem pair, with the call dropped and made again mid-exchange.
#include <gtest/gtest.h>

#include <cstdlib>

#include "net/fakemodem/fakemodem.h"
#include "online/gamelink/localnet.h"
#include "platform/config.h"
#include "serial_fixture.h"

namespace {

using Comm::GameLink;
using Comm::LocalNet;
using Comm::PacketDevice;

std::intptr_t ptr(const void* p) { return reinterpret_cast<std::intptr_t>(p); }

class SerialLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureNetHeap();
    ASSERT_TRUE(CONFIG_create());
    net_ = std::make_unique<LocalNet>();
  }
  void TearDown() override {
    net_.reset();
    for (PacketDevice* d : devices_) d->ops->destroy(d);
  }
  // Steps both links (on the manual clock) until f() holds or `seconds` of real time pass.
  template <typename F>
  bool stepUntil(F f, int seconds = 10) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!f()) {
      if (std::chrono::steady_clock::now() > until) return false;
      net_->step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Both machines put a record in; true once both fetched the same frame holding both.
  bool exchangeFrame(GameLink& a, GameLink& b, std::uint8_t tag) {
    std::vector<std::uint8_t> ra(58, tag), rb(58, static_cast<std::uint8_t>(tag + 1));
    if (!a.control(27, ptr(ra.data()), 58) || !b.control(27, ptr(rb.data()), 58)) return false;
    std::uint8_t fa[COMM_PACKET_BYTES], fb[COMM_PACKET_BYTES];
    bool gotA = false, gotB = false;
    bool ok = stepUntil([&] {
      if (!gotA) gotA = a.control(28, ptr(fa), 0) == COMM_KIND_FRAME;
      if (!gotB) gotB = b.control(28, ptr(fb), 0) == COMM_KIND_FRAME;
      return gotA && gotB;
    }, 30);
    if (!ok) return false;
    return std::memcmp(fa + 8, fb + 8, 116) == 0 && fa[8] == tag && fa[8 + 58] == tag + 1;
  }
  void join(PacketDevice* x, PacketDevice* y, GameLink** a, GameLink** b) {
    *a = &net_->add(COMM_TYPE_IP, 1);
    *b = &net_->add(COMM_TYPE_IP, 0);
    (*a)->attachDevice(0, x);
    (*b)->attachDevice(0, y);
  }
  std::unique_ptr<LocalNet> net_;
  std::vector<PacketDevice*> devices_;
};

TEST_F(SerialLinks, TwoGameLinksPlayOverAPseudoTerminalCable) {
  PtyCable cable;
  ASSERT_TRUE(cable.ok());
  PacketDevice* x = SERIALDEVICE_ops()->create(254, 32, 32);
  PacketDevice* y = SERIALDEVICE_ops()->create(254, 32, 32);
  ASSERT_TRUE(x && y);
  devices_ = {x, y};
  ASSERT_EQ(y->ops->listen(y, cable.end(1)), 0);
  ASSERT_EQ(x->ops->connect(x, cable.end(0)), 0);
  GameLink *a, *b;
  join(x, y, &a, &b);
  ASSERT_TRUE(stepUntil([&] { return a->control(2, 0, 0) && b->control(2, 0, 0); }));
  EXPECT_EQ(a->control(18, 0, 0), 2);
  for (std::uint8_t tag = 1; tag <= 20; ++tag) ASSERT_TRUE(exchangeFrame(*a, *b, static_cast<std::uint8_t>(tag * 2)));
  // Damaged bytes on the cable: the frames still come whole and in order.
  cable.corrupt(0.002, 3);
  for (std::uint8_t tag = 21; tag <= 60; ++tag) ASSERT_TRUE(exchangeFrame(*a, *b, static_cast<std::uint8_t>(tag * 2)));
  a->control(9, 0, 0);
  b->control(9, 0, 0);
}

TEST_F(SerialLinks, TwoGameLinksOverModemsSurviveADroppedCall) {
  char pattern[] = "/tmp/kova-modemlink-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  {
    fakemodem::ModemPair modems(dir, "555", "556");
    ASSERT_TRUE(modems.ok());
    CONFIG_setString("COMM_MODEM_LINES", modems.linesText().c_str());
    PacketDevice* x = MODEMDEVICE_ops()->create(254, 32, 32);
    PacketDevice* y = MODEMDEVICE_ops()->create(254, 32, 32);
    ASSERT_TRUE(x && y);
    devices_ = {x, y};
    ASSERT_EQ(y->ops->listen(y, "1"), 0);
    ASSERT_EQ(x->ops->connect(x, "0:556"), 0);
    GameLink *a, *b;
    join(x, y, &a, &b);
    ASSERT_TRUE(stepUntil([&] { return a->control(2, 0, 0) && b->control(2, 0, 0); }, 20));
    for (std::uint8_t tag = 1; tag <= 10; ++tag) ASSERT_TRUE(exchangeFrame(*a, *b, static_cast<std::uint8_t>(tag * 2)));
    modems.drop();
    // The call comes back (redialled and answered) and the frames go on where they were.
    for (std::uint8_t tag = 11; tag <= 30; ++tag) ASSERT_TRUE(exchangeFrame(*a, *b, static_cast<std::uint8_t>(tag * 2)));
    EXPECT_EQ(modems.drops(), 1);
    EXPECT_EQ(modems.calls(), 2);
    EXPECT_EQ(a->control(18, 0, 0), 2) << "no machine was lost";
    a->control(9, 0, 0);
    b->control(9, 0, 0);
    net_.reset();
    for (PacketDevice* d : devices_) d->ops->destroy(d);
    devices_.clear();
    CONFIG_setString("COMM_MODEM_LINES", "");
  }
  rmdir(dir.c_str());
}

}  // namespace

namespace {

TEST_F(SerialLinks, ModemPlayListsTheLinesAndOpensSlotZeroToDialOrAnswer) {
  CONFIG_setString("COMM_MODEM_LINES", "Left=/dev/null;Right=/dev/null");
  // /dev/null can be reached but is no terminal: listed, and no call ever connects.
  GameLink& l = net_->add(COMM_TYPE_MODEM, 0);
  const char* first = reinterpret_cast<const char*>(l.control(37, 0, 0));
  const char* second = reinterpret_cast<const char*>(l.control(37, 0, 1));
  ASSERT_TRUE(first && second);
  EXPECT_STREQ(first, "Left");
  EXPECT_STREQ(second, "Right");
  EXPECT_EQ(l.control(37, 0, 2), 0);
  EXPECT_EQ(l.control(37, 0, 8), 0);
  ASSERT_EQ(net_->opened().size(), 1u);
  EXPECT_EQ(net_->opened()[0], "0 2049 0:") << "no number: line 0 answers";
  l.control(9, 0, 0);
  const char number[] = "5550123";
  EXPECT_EQ(l.control(38, reinterpret_cast<std::intptr_t>(number), 1), 1);
  l.control(8, 0, 0);
  ASSERT_EQ(net_->opened().size(), 2u);
  EXPECT_EQ(net_->opened()[1], "0 2050 1:5550123");
  CONFIG_setString("COMM_MODEM_LINES", "");
}

}  // namespace
