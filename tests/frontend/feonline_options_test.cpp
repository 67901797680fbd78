/*
 * Checks FEONLINE_xferOptions over a local net. One test scripts the host's end on a second thread
 * while the joiner's exchange runs on the test thread, so the scripted sends and receives must
 * keep the exchange's order. The other runs the exchange on a net with a single link. Results are
 * read from the OPTIONS settings and FEONLINE_teams(), both of which outlive a test.
 */
#include "frontend/feonline_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "online/gamelink/fecomm.h"
#include "online/gamelink/localnet.h"
#include "platform/config.h"
#include "platform/memory.h"

namespace {

std::intptr_t ptr(const void* p) { return reinterpret_cast<std::intptr_t>(p); }

void configStore() {
  // The static runs CONFIG_create once per process, whichever test comes first.
  static bool made = CONFIG_create();
  (void)made;
}

// The joiner's side against a host that sends what the test says, in the
// exchange's order: each value from outside its range keeps the joiner's own.
TEST(FeOnlineOptions, TheJoinerTakesTheHostsValuesInRangeOnly) {
  if (!HEAP_get(0)) {
    ASSERT_GT(MEM_initDefault(), 0);
  }
  configStore();
  CONFIG_setInt("OPTIONS/POWERUPSPEED", 50);
  CONFIG_setInt("OPTIONS/HOME_AUTO_SWITCH_LEVEL", 5);
  CONFIG_setInt("OPTIONS/AWAY_AUTO_SWITCH_LEVEL", 4);
  CONFIG_setString("OPTIONS/TEXT_LANGUAGE", "eng");
  Comm::LocalNet net;
  net.star(2, COMM_TYPE_IP);
  Comm::GameLink& host = net.at(0);
  std::uint32_t fromJoiner[3] = {};
  std::thread hostSide([&] {
    auto send = [&](std::uint32_t v) { host.control(34, ptr(&v), 4); };
    send(500);  // power-up speed: outside 0..100
    // In range, so it replaces the joiner's 5, while the 500 before it leaves the joiner's 50.
    send(3);    // home auto-switch level
    // Receives the joiner's away level, the 4 set above.
    host.control(36, ptr(&fromJoiner[0]), 4);
    send(12);  // home league
    send(70000);  // home team: not a 16-bit id
    host.control(36, ptr(&fromJoiner[1]), 4);
    host.control(36, ptr(&fromJoiner[2]), 4);
    char language[16];
    // With all 16 bytes filled, the joiner has to cut the text to 15 characters and a terminator.
    std::memset(language, 'x', sizeof language);  // no terminator
    host.control(34, ptr(language), sizeof language);
  });
  Comm::FrontEndExchange joiner(net.at(1));
  FEONLINE_xferOptions(joiner);
  // Joined before the checks because the host thread writes fromJoiner.
  hostSide.join();
  EXPECT_EQ(CONFIG_getInt("OPTIONS/POWERUPSPEED"), 50);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/HOME_AUTO_SWITCH_LEVEL"), 3);
  EXPECT_EQ(fromJoiner[0], 4u);
  EXPECT_EQ(FEONLINE_teams().homeLeague, 12);
  EXPECT_EQ(FEONLINE_teams().homeTeam, FEONLINE_teams().awayTeam) << "the joiner's own team kept";
  EXPECT_EQ(std::strlen(FEONLINE_teams().language), 15u);
}

TEST(FeOnlineOptions, NothingChangesWithoutALink) {
  if (!HEAP_get(0)) {
    ASSERT_GT(MEM_initDefault(), 0);
  }
  configStore();
  CONFIG_setInt("OPTIONS/POWERUPSPEED", 61);
  CONFIG_setString("OPTIONS/TEXT_LANGUAGE", "fre");
  Comm::LocalNet net;
  Comm::GameLink& lone = net.add(COMM_TYPE_IP, 1);
  Comm::FrontEndExchange ex(lone);
  FEONLINE_xferOptions(ex);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/POWERUPSPEED"), 61);
  EXPECT_STREQ(FEONLINE_teams().language, "fre");
}

}  // namespace
