// The telephony layer's reading of modem responses, and the modem device
// over a pair of fake modems: dialling and answering, the line texts,
// a dropped call redialled with the numbering kept, and giving up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "net/fakemodem/fakemodem.h"
#include "online/netlib/netgameutil.h"
#include "platform/config.h"
#include "port/clock.h"
#include "port/telephony.h"
#include "serial_fixture.h"

namespace {

using Comm::PacketDevice;
namespace tel = port::telephony;

TEST(Telephony, ResponsesMakeCallStatesOnlyWhereTheyBelong) {
  struct Case {
    const char* name;
    tel::Phase phase;
    bool answering;
    std::string bytes;
    int state;  // 0: no message
  };
  // The noise cases fix how a line is matched: CONNEC and XRING are not near enough, text after
  // CONNECT is allowed, and CONN without a line end is still incomplete.
  const Case cases[] = {
      {"a ring on an answering line", tel::Phase::None, true, "\r\nRING\r\n", tel::CALL_OFFERING},
      {"a ring on a dialling-only line", tel::Phase::None, false, "\r\nRING\r\n", 0},
      {"a second ring while offered", tel::Phase::Offering, true, "RING\r", 0},
      {"connect while dialling", tel::Phase::Dialling, false, "\r\nCONNECT 33600\r\n", tel::CALL_CONNECTED},
      {"connect while answering", tel::Phase::Answering, true, "CONNECT\n", tel::CALL_CONNECTED},
      {"connect without a call", tel::Phase::None, true, "CONNECT\r\n", 0},
      {"busy while dialling", tel::Phase::Dialling, false, "BUSY\r\n", tel::CALL_DISCONNECTED},
      {"no carrier while answering", tel::Phase::Answering, true, "NO CARRIER\r\n", tel::CALL_DISCONNECTED},
      {"OK and noise", tel::Phase::Dialling, false, "OK\r\n\r\nCONNEC\r\nXRING\r\n", 0},
      {"a response cut in the middle of a line", tel::Phase::Dialling, false, "CONN", 0},
      {"an overlong response, then connect", tel::Phase::Dialling, false,
       std::string(300, 'C') + "\r\nCONNECT\r\n", tel::CALL_CONNECTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int lines = 0;
    // Neither path exists, yet both lines are counted: the responses are fed in directly, so no
    // modem has to be opened.
    tel::Service* s = tel::initialise("one=/nonexistent/a;two=/nonexistent/b", &lines);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(lines, 2);
    tel::setPhase(s, 1, c.phase, c.answering);
    tel::feedResponses(s, 1, c.bytes.data(), static_cast<int>(c.bytes.size()));
    tel::Message m{};
    bool got = tel::getMessage(s, &m, 0);
    EXPECT_EQ(got ? m.state : 0, c.state);
    if (got) {
      EXPECT_EQ(m.line, 1);
    }
    // The size of the whole input stands in for the length of one line. That holds because only
    // the case with 300 letters exceeds 256 bytes; a new case made of many short lines would break
    // it.
    EXPECT_EQ(tel::cutResponses(s), c.bytes.size() > 256 ? 1u : 0u);
    tel::shutdown(s);
  }
  EXPECT_EQ(tel::initialise("no lines here", nullptr), nullptr);
}

class ModemTest : public NetLibTest {
 protected:
  void SetUp() override {
    NetLibTest::SetUp();
    ASSERT_TRUE(CONFIG_create());
    // mkdtemp() writes the chosen name over the six X's, so this must be a writable array and not
    // a literal.
    char pattern[] = "/tmp/kova-modem-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    modems_ = std::make_unique<fakemodem::ModemPair>(dir_, "555", "556");
    ASSERT_TRUE(modems_->ok());
    // The lines must be configured before make() is called, since a device cannot be created
    // without them.
    CONFIG_setString("COMM_MODEM_LINES", modems_->linesText().c_str());
  }
  void TearDown() override {
    // Devices go before the modems they talk to, and the modems before the directory, because
    // rmdir() removes only an empty one.
    for (PacketDevice* d : devices_) d->ops->destroy(d);
    devices_.clear();
    modems_.reset();
    rmdir(dir_.c_str());
    CONFIG_setString("COMM_MODEM_LINES", "");
    port::clockSetManual(false);
    NetLibTest::TearDown();
  }
  PacketDevice* make() {
    PacketDevice* d = MODEMDEVICE_ops()->create(64, 128, 128);
    // An ASSERT cannot be used in a function that returns a value, so callers check the result for
    // null themselves.
    EXPECT_NE(d, nullptr);
    if (d) devices_.push_back(d);
    return d;
  }
  std::string dir_;
  std::unique_ptr<fakemodem::ModemPair> modems_;
  std::vector<PacketDevice*> devices_;
};

TEST_F(ModemTest, ResolveListsTheLinesAndFindsOneByName) {
  PacketDevice* d = make();
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->id, "TAPI");
  char out[64];
  EXPECT_EQ(d->ops->resolve(d, "localhost", out, sizeof out, '\t'), 1);
  EXPECT_STREQ(out, "Modem A\tModem B");
  // The name is matched without regard to case, and the answer is the line's index as text, in the
  // form that connect() and listen() take.
  EXPECT_EQ(d->ops->resolve(d, "modem b", out, sizeof out, '\t'), 1);
  EXPECT_STREQ(out, "1");
  EXPECT_EQ(d->ops->resolve(d, "", out, sizeof out, '\t'), -1);
  EXPECT_STREQ(out, "*");
  // The list has only 15 characters and would fit; the buffer is refused for being smaller than 64
  // bytes.
  EXPECT_EQ(d->ops->resolve(d, "localhost", out, 63, '\t'), Comm::DEVICE_TOO_LONG);
  CONFIG_setString("COMM_MODEM_LINES", "");
  EXPECT_EQ(MODEMDEVICE_ops()->create(64, 8, 8), nullptr) << "no lines, no device";
}

TEST_F(ModemTest, ConnectNeedsALineAndANumber) {
  PacketDevice* d = make();
  ASSERT_NE(d, nullptr);
  // The text is a line and a number joined by a colon. A line alone is refused before anything
  // starts, so the device stays idle.
  EXPECT_EQ(d->ops->connect(d, "0"), Comm::DEVICE_BAD_TEXT);
  EXPECT_EQ(d->ops->status(d), Comm::DEVICE_STATUS_IDLE);
  EXPECT_EQ(d->ops->listen(d, "no such line"), Comm::DEVICE_BAD_TEXT);
  EXPECT_EQ(d->ops->connect(d, "0:555"), 0);
  EXPECT_EQ(d->ops->status(d), Comm::DEVICE_STATUS_OPENING);
  EXPECT_EQ(d->ops->connect(d, "0:556"), Comm::DEVICE_WRONG_STATE);
  EXPECT_EQ(d->ops->listen(d, "1"), Comm::DEVICE_WRONG_STATE);
  EXPECT_EQ(d->ops->unconnect(d), 0);
  // A number that could steer the modem is never dialled: the dial fails and is retried, never sent.
  EXPECT_EQ(d->ops->connect(d, "0:556\rATH"), 0);
  EXPECT_TRUE(waitFor([&] { return MODEMDEVICE_attempts(d) >= 1; }));
}

// The number goes low byte first, with the complement of its low byte at index 6 as a check: 5
// becomes 05 00 00 00 A5 5A FA 13. False means the packet was not taken, and the caller offers the
// same number again.
bool sendNumbered(PacketDevice* d, std::uint32_t n) {
  std::uint8_t p[8] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
                       static_cast<std::uint8_t>(n >> 24), 0xA5, 0x5A, static_cast<std::uint8_t>(~n), 0x13};
  return d->ops->send(d, p, sizeof p, 0) > 0;
}

// Takes all that is waiting and insists on the next number each time, so a lost, repeated,
// reordered or damaged packet gives false. Nothing waiting is true.
bool takeNumbered(PacketDevice* d, std::uint32_t* next) {
  std::uint8_t p[64];
  int n;
  while ((n = d->ops->recv(d, p, sizeof p, nullptr)) > 0) {
    if (n != 8 || le32(p) != *next || p[6] != static_cast<std::uint8_t>(~*next)) return false;
    ++*next;
  }
  return true;
}

TEST_F(ModemTest, ADroppedCallIsDialledAgainAndTheNumberingCarriesOn) {
  PacketDevice* dialler = make();
  PacketDevice* answerer = make();
  ASSERT_TRUE(dialler && answerer);
  ASSERT_EQ(answerer->ops->listen(answerer, "Modem B"), 0);
  ASSERT_EQ(dialler->ops->connect(dialler, "0:556"), 0);
  auto bothUp = [&] {
    return dialler->ops->status(dialler) == Comm::DEVICE_STATUS_CONNECTED &&
           answerer->ops->status(answerer) == Comm::DEVICE_STATUS_CONNECTED;
  };
  ASSERT_TRUE(waitFor(bothUp, 10));
  EXPECT_EQ(modems_->calls(), 1);
  std::uint32_t sentD = 0, sentA = 0, nextD = 0, nextA = 0;
  // upTo is a running total and not an amount per call: after exchange(50), exchange(100) sends 50
  // to 99.
  auto exchange = [&](std::uint32_t upTo) {
    while (sentD < upTo && sendNumbered(dialler, sentD)) ++sentD;
    while (sentA < upTo && sendNumbered(answerer, sentA)) ++sentA;
    return takeNumbered(dialler, &nextD) && takeNumbered(answerer, &nextA);
  };
  ASSERT_TRUE(waitFor([&] { return exchange(50) && nextD == 50 && nextA == 50; }));

  modems_->drop();
  ASSERT_TRUE(waitFor([&] { return modems_->drops() == 1; }));
  // The dialling side redials and the link sees the connection up all along.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (modems_->calls() < 2 && std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(dialler->ops->status(dialler), Comm::DEVICE_STATUS_CONNECTED);
    ASSERT_EQ(answerer->ops->status(answerer), Comm::DEVICE_STATUS_CONNECTED);
    // Sending goes on while the line is down, so packets from before, during and after the break
    // must all come out in sequence.
    ASSERT_TRUE(exchange(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(modems_->calls(), 2);
  // Both sides reach 200 only if the redialled call carried on where the dropped one stopped,
  // since takeNumbered() accepts no gap and no repeat.
  ASSERT_TRUE(waitFor([&] { return exchange(200) && nextD == 200 && nextA == 200; }, 10));

  // A message about a call the device did not make changes nothing.
  MODEMDEVICE_message(dialler, 0, 999999, tel::CALL_DISCONNECTED);
  // 999999 stands for a call that neither device made, such as a late message about an earlier
  // one.
  MODEMDEVICE_message(answerer, 1, 999999, tel::CALL_DISCONNECTED);
  EXPECT_TRUE(bothUp());
  EXPECT_EQ(modems_->drops(), 1);

  EXPECT_EQ(dialler->ops->unconnect(dialler), 0);
  EXPECT_EQ(dialler->ops->status(dialler), Comm::DEVICE_STATUS_IDLE);
  // The device is idle at once, but the modems take a moment to hang up, hence the wait.
  EXPECT_TRUE(waitFor([&] { return !modems_->inCall(); }));
}

TEST_F(ModemTest, ALineNobodyAnswersIsDialledTenTimesFiveSecondsApartThenGivenUp) {
  // With the clock under the test's control, the pauses between ten attempts need no real waiting.
  // 999 is the number of neither modem.
  port::clockSetManual(true);
  PacketDevice* d = make();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->ops->connect(d, "0:999"), 0);
  for (int attempt = 1; attempt <= 10; ++attempt) {
    ASSERT_TRUE(waitFor([&] { return MODEMDEVICE_attempts(d) == attempt; })) << "attempt " << attempt;
    // After the last attempt the device may already have given up, so its status is no longer
    // expected to be opening.
    if (attempt == 10) break;
    EXPECT_EQ(d->ops->status(d), Comm::DEVICE_STATUS_OPENING);
    // Not before five seconds have passed.
    port::clockAdvance(4000);
    // This sleep is real time, which lets a redial that comes too early happen; the device's own
    // clock stands still meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(MODEMDEVICE_attempts(d), attempt);
    // Together with the 4000 above this makes 5001 ms, just past the five seconds.
    port::clockAdvance(1001);
  }
  ASSERT_TRUE(waitFor([&] { return d->ops->status(d) == Comm::DEVICE_STATUS_IDLE; }));
  EXPECT_EQ(MODEMDEVICE_attempts(d), 10);
}

}  // namespace

namespace {

TEST_F(ModemTest, TheFactoryAnswersAndDialsInModemMode) {
  Comm::NetGameUtil* answer = NetGameUtilCreate();
  Comm::NetGameUtil* dial = NetGameUtilCreate();
  ASSERT_EQ(NetGameUtilConnect(answer, Comm::NETUTIL_MODEM | Comm::NETUTIL_LISTEN, "1:"), 0);
  ASSERT_EQ(NetGameUtilConnect(dial, Comm::NETUTIL_MODEM | Comm::NETUTIL_CONNECT, "0:556"), 0);
  PacketDevice *x = nullptr, *y = nullptr;
  ASSERT_TRUE(waitFor([&] {
    // Each side is asked until it hands over its device, which is then kept and not asked for
    // again.
    if (!x) x = NetGameUtilComplete(dial);
    if (!y) y = NetGameUtilComplete(answer);
    return x && y;
  }, 10));
  EXPECT_STREQ(x->id, "TAPI");
  EXPECT_STREQ(y->id, "TAPI");
  EXPECT_GT(x->ops->send(x, "hi", 2, 0), 0);
  // Without a buffer, recv() reports the size of the waiting packet, here the two bytes of "hi".
  EXPECT_TRUE(waitFor([&] { return y->ops->recv(y, nullptr, 0, nullptr) == 2; }));
  NetGameUtilDestroy(dial);
  NetGameUtilDestroy(answer);
}

}  // namespace
