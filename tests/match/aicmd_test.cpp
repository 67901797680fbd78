// The match command stream: what is stored, what a tick marker runs, foreign
// buffers, and the commands' effects on the controllers, the assignment and
// the generators.
#include <vector>

#include "common/aicmd_frames.h"
#include "match/ball.h"
#include "match/controller.h"
#include "match_fixture.h"
#include "platform/wstr.h"

namespace matchtest {
namespace {

class AicmdTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    aicmdframes::record();
  }
  void TearDown() override {
    aicmdframes::stop();
    MatchEnvironment::TearDown();
  }
  static std::vector<int> types(const aicmdframes::Frame& f) {
    std::vector<int> t;
    for (const aicmdframes::Command& c : f) t.push_back(c.type);
    return t;
  }
};

TEST_F(AicmdTest, OnlyCommandsOfTheirTypesSizeAreStoredAndTheOptionsNever) {
  const std::vector<std::uint8_t> bytes(4096, 0x11);
  struct Case {
    int type;
    std::uint32_t length;
    bool stored;
  };
  const Case cases[] = {
      {0, 96, true},  {19, 96, true},  {0, 95, false}, {3, 97, false}, {20, 16, true}, {20, 15, false},
      {24, 4, true},  {24, 3, false},  {24, 5, false}, {25, 4096, false}, {25, 0, false},
      {30, 0, true},  {30, 2, false},  {-1, 0, false}, {256, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.length));
    EXPECT_EQ(AICMD_push(c.type, bytes.data(), c.length), c.stored);
    AICMD_push(AICMD_TICK, nullptr, 0);
    EXPECT_EQ(aicmdframes::last().size(), c.stored ? 1u : 0u);
  }
  // A payload size with no payload is not stored either.
  EXPECT_FALSE(AICMD_push(24, nullptr, 4));
}

TEST_F(AicmdTest, AMarkerIntoAFullBufferStillRunsWhatIsStored) {
  const std::vector<std::uint8_t> pad(96, 0);
  int stored = 0;
  while (AICMD_push(0, pad.data(), 96)) ++stored;
  EXPECT_EQ(stored, static_cast<int>((AICMD_BUFFER_BYTES - 1) / 99));
  const std::int32_t markers = AICMD_markerCount();
  AICMD_push(AICMD_TICK, nullptr, 0);
  EXPECT_EQ(aicmdframes::last().size(), static_cast<std::size_t>(stored));
  EXPECT_EQ(AICMD_markerCount(), markers + 1);  // the marker itself had room
  // The buffer is empty again.
  EXPECT_TRUE(AICMD_push(30, nullptr, 0));
  AICMD_push(AICMD_TICK, nullptr, 0);
  EXPECT_EQ(types(aicmdframes::last()), (std::vector<int>{30}));
}

TEST_F(AicmdTest, AForeignBufferRunsOnlyAsFarAsItsRecordsAreWhole) {
  const std::uint8_t seed[4] = {7, 0, 0, 0};
  std::vector<std::uint8_t> buffer = {30, AICMD_SEED, 4, 0};
  buffer.insert(buffer.end(), seed, seed + 4);
  buffer.push_back(AICMD_TICK);
  const std::size_t whole = buffer.size();
  MATH_seedSimRandom(1);
  const std::int32_t markers = AICMD_markerCount();
  EXPECT_EQ(AICMD_executeBuffer(buffer.data(), buffer.size(), 3), whole);
  EXPECT_EQ(AICMD_markerCount(), markers + 1);
  MATH_seedSimRandom(7);
  const std::uint32_t afterSeven = MATH_simRandom();
  AICMD_executeBuffer(buffer.data(), buffer.size(), 3);
  EXPECT_EQ(MATH_simRandom(), afterSeven);  // the seed command ran
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::int32_t count;
    std::size_t consumed;
  };
  const Case cases[] = {
      {{AICMD_SEED, 4, 0, 7, 0}, 1, 0},                 // cut short
      {{AICMD_SEED, 3, 0, 7, 0, 0}, 1, 0},              // a length that is not the type's size
      {{AICMD_SEED, 0xFF, 0xFF, 7}, 1, 0},              // a length far past the bytes
      {{30, 31, AICMD_SEED}, 3, 2},                     // stops at the cut record
      {{30, 31}, 5, 2},                                 // more records asked for than given
      {{}, 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AICMD_executeBuffer(c.bytes.data(), c.bytes.size(), c.count), c.consumed);
}

// Command 24 then the marker before MATCH_start: the kick-off draw of the
// period table comes out the same on every machine that pushes the same seed.
TEST_F(AicmdTest, TheSeedBeforeTheStartFixesTheKickOffDraw) {
  // The table's sides, and the generator's next draw after the settings.
  auto kickOffs = [](std::uint32_t seed) {
    std::uint8_t bytes[4];
    BYTES_writeLE(bytes, seed, 4);
    MATH_seedSimRandom(12345);  // whatever the machine drew before
    AICMD_push(AICMD_SEED, bytes, 4);
    AICMD_push(AICMD_TICK, nullptr, 0);
    MATCH_applySettings(0);
    std::vector<std::uint32_t> out;
    for (const PeriodEntry& e : g_periods) out.push_back(static_cast<std::uint32_t>(e.kickOffSide));
    out.push_back(MATH_simRandom());
    return out;
  };
  const std::vector<std::uint32_t> a = kickOffs(7);
  EXPECT_EQ(kickOffs(7), a);
  EXPECT_NE(kickOffs(8).back(), a.back());
  EXPECT_EQ(a[6], 1u);
  for (int i = 0; i < 6; i += 2) EXPECT_NE(a[i], a[i + 1]);
}

TEST_F(AicmdTest, PadCommandsFlipTheHalfAndCopyBothHalves) {
  CONTROLLER_initAll();
  std::vector<std::uint8_t> block(96);
  for (int i = 0; i < 96; ++i) block[i] = static_cast<std::uint8_t>(i);
  AICMD_push(5, block.data(), 96);
  AICMD_push(AICMD_TICK, nullptr, 0);
  const ControllerRecord* c = CONTROLLER_get(5);
  EXPECT_EQ(c->currentHalf, 1);
  EXPECT_EQ(std::memcmp(c->pad, block.data(), 96), 0);
  EXPECT_EQ(CONTROLLER_padSlot(c, 0, 0), 0x3130);  // slot 0 of half 1: bytes 48, 49
  EXPECT_EQ(CONTROLLER_padSlot(c, 1, 1), 0x0302);  // slot 1 of the other half
  EXPECT_EQ(CONTROLLER_get(4)->currentHalf, 0);
}

// Command 20 attaches a controller to its side's CPU player nearest the ball,
// moves it on a second assignment and detaches it for side 2.
TEST_F(AicmdTest, ControllerAssignmentFollowsTheSideAndTheBall) {
  startMatch();
  auto assign = [](std::int32_t slot, std::int32_t side) {
    std::uint8_t bytes[16] = {};
    BYTES_writeLE(bytes, static_cast<std::uint32_t>(slot), 4);
    BYTES_writeLE(bytes + 4, static_cast<std::uint32_t>(side), 4);
    AICMD_push(AICMD_CONTROL_SLOT, bytes, 16);
    AICMD_push(AICMD_TICK, nullptr, 0);
  };
  g_matchState.flags &= ~MATCH_CONTROLLERS_CHANGED;
  assign(3, 1);
  ControllerRecord* c = CONTROLLER_get(3);
  ASSERT_NE(c->player, nullptr);
  EXPECT_EQ(c->player->controller, c);
  EXPECT_EQ(MATCH_playerSide(c->player), 1);
  EXPECT_NE(c->player->role, 0);  // an outfield player
  EXPECT_EQ(g_teams[1].humanCount, 1);
  EXPECT_NE(g_matchState.flags & MATCH_CONTROLLERS_CHANGED, 0u);
  // The nearest to the ball of the side's players without a controller.
  float best = 1e30f;
  for (int i = 0; i < TEAM_PLAYERS; ++i) {
    const PlayerRecord* p = g_teams[1].players[i];
    if (p->role == 0) continue;
    const float* at = PLAYER_getPosition(p);
    const float dx = at[0] - g_ball.position[0], dz = at[2] - g_ball.position[2];
    best = std::min(best, dx * dx + dz * dz);
  }
  const float* at = PLAYER_getPosition(c->player);
  const float dx = at[0] - g_ball.position[0], dz = at[2] - g_ball.position[2];
  EXPECT_FLOAT_EQ(dx * dx + dz * dz, best);
  PlayerRecord* first = c->player;
  assign(4, 1);  // a second controller takes the next nearest
  EXPECT_NE(CONTROLLER_get(4)->player, first);
  EXPECT_EQ(g_teams[1].humanCount, 2);
  assign(3, 2);
  EXPECT_EQ(c->player, nullptr);
  EXPECT_EQ(first->controller, nullptr);
  EXPECT_EQ(g_teams[1].humanCount, 1);
  EXPECT_EQ(MATCH_assignController(20, 0), 0);
  EXPECT_EQ(MATCH_assignController(-1, 0), 0);
}

}  // namespace
}  // namespace matchtest
