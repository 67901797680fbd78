// The kick solvers and the ball tables on the shipped data: the tables the
// data builder ships equal the game's own rebuild, damaged files are refused,
// and each solver puts the ball where it was asked in the ticks it was given.
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ball_fixture.h"
#include "match/balltables.h"
#include "match/kicks.h"
#include "match/match.h"
#include "platform/asynchloader.h"
#include "match/services.h"
#include "match/statehash.h"
#include "platform/config.h"

namespace matchtest {
namespace {

class KickTest : public BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    startBallMatch();
  }
  void TearDown() override {
    // The next match loads the shipped tables again.
    BALL_forgetTables();
    BallTest::TearDown();
  }

  static std::vector<std::uint8_t> shipped(const char* name) {
    std::vector<std::uint8_t> bytes;
    void* buffer = System::AsynchLoader::loadNow(name, false, 0);
    if (!buffer) return bytes;
    const std::int32_t size = System::AsynchLoader::fileSize(name);
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    bytes.assign(p, p + (size > 0 ? size : 0));
    System::AsynchLoader::releaseBuffer(buffer);
    return bytes;
  }

  static void predicted(int ticks, float out[3]) { ASSERT_EQ(BALL_predictPosition(ticks, true, out), BALL_SAMPLE_READ); }

  static float flatMiss(const float a[3], const float b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[2] - b[2]) * (a[2] - b[2]));
  }

  static void placeAt(float x, float y, float z) {
    const float at[3] = {x, y, z};
    BALL_place(at, false);
  }
};

// The shipped files are the runtime rebuild byte for byte, in both weathers,
// and the match start loaded them.
TEST_F(KickTest, TheShippedTablesAreTheRuntimeRebuild) {
  for (int weather : {0, 1}) {
    CONFIG_setInt("OPTIONS/WEATHER", weather);
    BALL_init();
    ASSERT_EQ(BALL_tablesWeather(), weather);
    const std::vector<std::uint8_t> file = shipped(BALL_tableFileName(weather));
    ASSERT_EQ(file.size(), BALL_TABLE_BYTES) << weather;
    EXPECT_EQ(std::vector<std::uint8_t>(BALL_tableBytes(), BALL_tableBytes() + BALL_TABLE_BYTES), file)
        << "the match start loaded the file";
    std::vector<std::uint8_t> rebuilt(BALL_TABLE_BYTES);
    BALL_buildTables(BALL_currentTableTuning(), rebuilt.data());
    EXPECT_EQ(rebuilt, file) << "weather " << weather;
    EXPECT_EQ(BALL_speedEntry(0), 0xFFFF);
    EXPECT_EQ(BALL_curveEntry(0), 0);
    EXPECT_EQ(BALL_speedEntry(1), 65535) << "one frame covers the launch speed";
    EXPECT_LT(BALL_speedEntry(200), BALL_speedEntry(100)) << "drag asks more speed for longer flights";
    EXPECT_GT(BALL_curveEntry(100), 0);
    int filled = 0;
    for (int i = 0; i < BALL_LOB_ROWS; ++i) filled += BALL_lobRow(i).frame == i ? 1 : 0;
    EXPECT_GT(filled, 50) << "the lob table covers a range of settling frames";
  }
  // The rain pitch is faster: the same lob rolls further before it settles.
  CONFIG_setInt("OPTIONS/WEATHER", 0);
  BALL_init();
}

// A file of any other size is refused and the tables rebuilt; a missing one too.
TEST_F(KickTest, ADamagedTableFileIsRefusedAndRebuilt) {
  std::vector<std::uint8_t> rebuilt(BALL_TABLE_BYTES);
  BALL_buildTables(BALL_currentTableTuning(), rebuilt.data());
  std::vector<std::uint8_t> junk(BALL_TABLE_BYTES + 1, 0xAB);
  EXPECT_FALSE(BALL_takeTables(junk.data(), BALL_TABLE_BYTES - 1, 0));
  EXPECT_FALSE(BALL_takeTables(junk.data(), junk.size(), 0));
  // Through the loader's callback: a short file is rebuilt in memory.
  BALL_forgetTables();
  ASSERT_TRUE(System::AsynchLoader::open(10));
  BALL_requestTables();
  EXPECT_EQ(BALL_tablesWeather(), -1) << "requested, not arrived";
  System::AsynchLoader::close();
  BALL_settleTables();
  EXPECT_EQ(BALL_tablesWeather(), 0) << "not arrived by the first use: rebuilt";
  EXPECT_EQ(std::vector<std::uint8_t>(BALL_tableBytes(), BALL_tableBytes() + BALL_TABLE_BYTES), rebuilt);
  BALL_forgetTables();
  void* small = System::AsynchLoader::loadNow("balltab.bin", false, 0);
  ASSERT_NE(small, nullptr);
  BALL_onTablesLoaded(small, 100, 0, nullptr);  // not the request: not used
  EXPECT_EQ(BALL_tablesWeather(), -1);
  BALL_requestTables();  // loads at once (no batch)
  EXPECT_EQ(BALL_tablesWeather(), 0);
}

TEST_F(KickTest, EachSolverArrivesAtItsTargetInItsTicks) {
  struct Case {
    const char* name;
    float from[3], target[3];
    int ticks;
    float spin;
  };
  const Case cases[] = {
      {"driven", {0, 0, 0}, {300, 0, 900}, 40, 0.0f},
      {"high to head height", {-200, 0, -400}, {400, 110, 300}, 70, 0.0f},
      {"curled", {500, 0, 1500}, {-150, 80, 2500}, 45, 0.03f},
      {"from the hands", {0, 60, -2000}, {0, 0, -600}, 90, 0.0f},
  };
  for (const Case& c : cases) {
    placeAt(c.from[0], c.from[1], c.from[2]);
    BALL_passToPoint(nullptr, c.target, c.ticks, c.spin, 0, false, false);
    float at[3];
    predicted(c.ticks, at);
    EXPECT_LT(flatMiss(at, c.target), 3.0f) << c.name;
    EXPECT_NEAR(at[1], c.target[1], 1.0f) << c.name;
  }
  // A ground pass rolls to its point.
  placeAt(0, 0, 0);
  const float roll[3] = {200, 0, 300};
  BALL_kickToPoint(nullptr, roll, 60, 0);
  float at[3];
  predicted(60, at);
  EXPECT_LT(flatMiss(at, roll), 1.0f);
  EXPECT_EQ(g_ball.landingFrame, 60);
  EXPECT_EQ(BALL_getLaunchVelocity()[1], 0.0f);
}

TEST_F(KickTest, TheCorrectionRelaunchesOnlyPastItsToleranceAndNeverAfterAnEvent) {
  // A pass places the ball where it is (one launch) and launches it; a
  // correction is one launch more.
  // A pass across the whole pitch in 400 ticks misses by the speed table's
  // rounding (an entry near 430 at 400 frames): corrected once.
  placeAt(-1500, 0, -2400);
  const float far[3] = {1500, 0, 2400};
  std::int32_t before = g_ball.launchCount;
  BALL_passToPoint(nullptr, far, 400, 0.0f, 0, false, true);
  EXPECT_EQ(g_ball.launchCount, before + 3) << "missed by more than 1.6: launched again";
  // A pass that arrives does not relaunch.
  placeAt(0, 0, 0);
  const float near[3] = {100, 20, 400};
  before = g_ball.launchCount;
  BALL_passToPoint(nullptr, near, 30, 0.0f, 0, false, true);
  EXPECT_EQ(g_ball.launchCount, before + 2);
  // Into the boards: the object comes first, so no correction however large the miss.
  placeAt(1750, 0, 10);
  const float beyond[3] = {2400, 0, 40};
  before = g_ball.launchCount;
  BALL_passToPoint(nullptr, beyond, 10, 0.0f, 0, false, true);
  ASSERT_NE(g_ball.objectHitFrame, -1);
  EXPECT_EQ(g_ball.launchCount, before + 2);
}

TEST_F(KickTest, KickByTypeRollsUpTo14AndLoftsFrom15) {
  const float target[3] = {300, 0, 800};
  placeAt(0, 0, 0);
  BALL_kickByType(nullptr, target, 14, 0.0f, 0);
  EXPECT_EQ(BALL_getLaunchVelocity()[1], 0.0f);
  placeAt(0, 0, 0);
  BALL_kickByType(nullptr, target, 15, 0.0f, 0);
  EXPECT_GT(BALL_getLaunchVelocity()[1], 0.0f);
  // Settling times beyond the table take its last filled row, not empty memory.
  for (int t : {200, 599, 600, 5000}) {
    placeAt(0, 0, 0);
    BALL_kickByType(nullptr, target, t, 0.0f, 0);
    const float* v = BALL_getLaunchVelocity();
    EXPECT_GT(v[1], 0.0f) << t;
    EXPECT_GT(std::sqrt(v[0] * v[0] + v[2] * v[2]), 0.0f) << t;
  }
  // A lob by type stops bouncing near its target.
  placeAt(0, 0, 0);
  BALL_kickByType(nullptr, target, 90, 0.0f, 0);
  float at[3];
  predicted(90, at);
  EXPECT_LT(flatMiss(at, target), 40.0f);
}

TEST_F(KickTest, AGroundPassThatWouldNeedMoreThanTwiceTheMaximumLeavesAt35) {
  placeAt(0, 0, 0);
  const float far[3] = {0, 0, 2000};
  BALL_kickToPoint(nullptr, far, 3, 0);
  const float* v = BALL_getLaunchVelocity();
  EXPECT_FLOAT_EQ(std::sqrt(v[0] * v[0] + v[2] * v[2]), 35.0f);
}

TEST_F(KickTest, ABounceAwarePassReAimsAtItsFirstBounceOnly) {
  placeAt(-300, 0, -500);
  const float target[3] = {100, 0, 700};
  BALL_passToPoint(nullptr, target, 75, 0.02f, KICK_PASS, true, false);
  EXPECT_EQ(g_ball.sideSpin, 0.0f) << "a bounce-aware pass drops its spin";
  ASSERT_EQ(g_ball.reaimFrame, 75) << "the bounce-aware solver armed the re-aim";
  EXPECT_EQ(g_ball.reaimGuard, 0) << "spent at the first bounce";
  const int bounce = firstWith(SAMPLE_BOUNCE);
  ASSERT_GT(bounce, 0);
  float at[3];
  predicted(75, at);
  EXPECT_LT(flatMiss(at, target), 4.0f);
  // A new launch between the arming and the bounce cancels the re-aim.
  placeAt(0, 0, 0);
  g_ball.reaimTarget[0] = 1000.0f;
  g_ball.reaimTarget[2] = 0.0f;
  g_ball.reaimFrame = 100;
  g_ball.reaimGuard = g_ball.launchCount + 1;
  BALL_launch(0.0f, 4.0f, 8.0f, 0.0f, 0.0f, 10, BALL_NO_HEADING);  // the armed launch
  BALL_launch(0.0f, 4.0f, 8.0f, 0.0f, 0.0f, 200, BALL_NO_HEADING);  // a new one
  predicted(100, at);
  EXPECT_LT(std::fabs(at[0]), 1.0f) << "the new flight was not re-aimed";
}

TEST_F(KickTest, BackSpinFromLiftAndSolverFailures) {
  EXPECT_EQ(BALL_applyBackSpinFromLift(2.0f, 8.0f), 0.0f) << "a quarter of the ground speed";
  EXPECT_EQ(BALL_applyBackSpinFromLift(0.5f, 8.0f), 0.0f);
  EXPECT_FLOAT_EQ(BALL_applyBackSpinFromLift(3.0f, 10.0f), 0.3f);
  EXPECT_FLOAT_EQ(BALL_applyBackSpinFromLift(20.0f, 10.0f), 0.6f);
  placeAt(0, 0, 0);
  const float target[3] = {100, 0, 100};
  float v[3] = {1, 1, 1};
  for (int ticks : {-1, 480, 100000}) {
    EXPECT_FALSE(BALL_solveVelocity(target, 0.0f, ticks, v)) << ticks;
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 0.0f);
  }
  const float bad[3] = {NAN, 0, 100};
  EXPECT_FALSE(BALL_solveVelocity(bad, 0.0f, 30, v));
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_TRUE(BALL_solveVelocity(target, 0.0f, 30, v));
  // The kick at a speed takes its frames from the speed table.
  const float point[3] = {0, 0, 1200};
  placeAt(0, 0, 0);
  EXPECT_GE(BALL_kickAtSpeed(nullptr, point, 30.0f, 0.0f, 0), 0);
  EXPECT_NEAR(BALL_getLaunchVelocity()[2], 30.0f, 0.5f);
}

// Deflections and redirections: a ball moving off a surface is left alone; a
// ball moving into it comes off with the surface's restitution; a redirect
// predicts five frames; a push off a surface holds the body collisions.
TEST_F(KickTest, SurfaceContactsAndRedirects) {
  const float up[3] = {0.0f, 1.0f, 0.0f};
  placeAt(0, 40, 0);
  BALL_launch(5.0f, -6.0f, 0.0f, 0.02f, 0.0f, 20, BALL_NO_HEADING);
  ballTick();
  BallContact c{};
  std::memcpy(c.point, g_ball.position, sizeof c.point);
  std::memcpy(c.normal, up, sizeof c.normal);
  c.speedScale = 1.0f;
  c.friction = 0.8f;
  c.bounciness = 0.5f;
  c.targetHeading = BALL_NO_HEADING;
  const float into = g_ball.velocity[1];
  ASSERT_LT(into, 0.0f);
  ASSERT_TRUE(BALL_kickWithSpin(nullptr, c));
  EXPECT_NEAR(BALL_getLaunchVelocity()[1], -0.5f * into, 1e-4f);
  EXPECT_LT(std::fabs(g_ball.sideSpin), 0.04f + 1e-6f);
  std::int32_t launches = g_ball.launchCount;
  const float down[3] = {0.0f, -1.0f, 0.0f};
  ballTick();  // now moving up, away from a floor, toward a ceiling
  std::memcpy(c.normal, down, sizeof c.normal);
  EXPECT_TRUE(BALL_kickWithSpin(nullptr, c)) << "into the ceiling";
  launches = g_ball.launchCount;
  std::memcpy(c.normal, up, sizeof c.normal);
  ballTick();
  if (g_ball.velocity[1] > 0.0f) {
    EXPECT_FALSE(BALL_kickWithSpin(nullptr, c)) << "moving off the floor";
    EXPECT_EQ(g_ball.launchCount, launches);
  }
  // A redirect low down rolls; five frames predicted.
  placeAt(0, 3, 0);
  BALL_redirect(nullptr, 0.25f, 12.0f);
  EXPECT_EQ(g_ball.validFrames, 5);
  EXPECT_EQ(BALL_getLaunchVelocity()[1], 0.0f);
  EXPECT_NEAR(BALL_getLaunchVelocity()[0], 12.0f, 1e-4f);
  // A push off a surface: the body collisions wait five ticks.
  g_clock.busyUntilFrame = 0;
  placeAt(0, 0, 0);
  BALL_launch(0.0f, 0.0f, 10.0f, 0.0f, 0.0f, 20, BALL_NO_HEADING);
  ballTick();
  const float back[3] = {0.0f, 0.0f, -1.0f};
  std::memcpy(c.normal, back, sizeof c.normal);
  BALL_pushOffSurface(nullptr, c, 0.0f, 1.0f);
  EXPECT_EQ(g_clock.busyUntilFrame, g_clock.frameCounter + 5);
  EXPECT_LT(BALL_getLaunchVelocity()[2], 0.0f) << "reflected";
}

// A shot at goal is answered by the keeper facing it: until he reads shots
// he declines and the shot flies on; an answer re-kicks the shot through it.
TEST_F(KickTest, AShotIsReKickedThroughTheKeepersAnswer) {
  PlayerRecord* shooter = g_teams[0].players[9];
  TeamRecord* defending = g_teams[0].opponent;
  ASSERT_NE(defending, nullptr);
  ASSERT_NE(defending->goalkeeper, nullptr);
  defending->inPossession = 0;
  const float end = defending->direction == 1 ? 1.0f : -1.0f;
  const float goalZ = end * g_pitch.halfLength;
  placeAt(60, 0, goalZ - end * 700.0f);
  const float corner[3] = {-150, 80, goalZ + end * 40.0f};
  BALL_passToPoint(shooter, corner, 35, 0.0f, KICK_SHOT, false, false);
  ballTick();
  std::int32_t launches = g_ball.launchCount;
  BALL_shootAtGoal(shooter, 0.0f, 0);
  EXPECT_EQ(g_ball.launchCount, launches) << "the keeper declines: the shot flies on";
  // A keeper who answers: the shot goes through his point (he reads it
  // whatever his save roll would say).
  CONFIG_setInt("ABSOLUTELY_PERFECT_GOALIES", 1);
  static float answer[3];
  answer[0] = -100.0f;
  answer[1] = 50.0f;
  answer[2] = goalZ - end * 20.0f;
  MatchPlayerServices reading = MATCH_playerTasks();
  reading.keeperReadShot = [](PlayerRecord*, int kind, float target[3], int* ticks, bool) {
    EXPECT_EQ(kind, 0) << "under the bar";
    std::memcpy(target, answer, sizeof answer);
    *ticks = 25;
    return true;
  };
  MATCH_setPlayerServices(&reading);
  launches = g_ball.launchCount;
  BALL_shootAtGoal(shooter, 0.0f, 0);
  MATCH_setPlayerServices(PLAYER_matchServices());
  EXPECT_GT(g_ball.launchCount, launches);
  EXPECT_EQ(g_ball.lastKickFlags, KICK_SHOT);
  float at[3];
  predicted(25, at);
  EXPECT_LT(flatMiss(at, answer), 2.0f);
  // A shot far wide is nobody's business.
  placeAt(1500, 0, goalZ - end * 700.0f);
  const float wide[3] = {1700, 10, goalZ + end * 40.0f};
  BALL_passToPoint(shooter, wide, 35, 0.0f, KICK_SHOT, false, false);
  launches = g_ball.launchCount;
  MATCH_setPlayerServices(&reading);
  BALL_shootAtGoal(shooter, 0.0f, 0);
  MATCH_setPlayerServices(PLAYER_matchServices());
  EXPECT_EQ(g_ball.launchCount, launches);
  CONFIG_setInt("ABSOLUTELY_PERFECT_GOALIES", 0);
}

// A minute of play with scripted kicks (a pass, a lob by settling time, a
// curled shot, a clearance into the boards, a bounce-aware pass and a
// deflection off a body), twice from one seed: the same hash every tick.
class ScriptedKickTest : public BallTest {
 protected:
  std::vector<std::uint64_t> playScript() {
    startBallMatch(11);
    std::vector<std::uint64_t> hashes;
    for (int tick = 0; tick < 3000; ++tick) {
      PlayerRecord* kicker = g_teams[tick / 500 % 2].players[tick / 250 % 10 + 1];
      switch (tick % 500) {
        case 100: {
          const float to[3] = {300, 0, 600};
          BALL_passToPoint(kicker, to, 50, 0.0f, KICK_PASS, false, true);
          break;
        }
        case 180: {
          const float to[3] = {-400, 0, -200};
          BALL_kickByType(kicker, to, 80, 0.2f, KICK_PASS);
          break;
        }
        case 260: {
          const float to[3] = {-120, 90, 2760};
          BALL_passToPoint(kicker, to, 40, 0.03f, KICK_SHOT, false, true);
          break;
        }
        case 330: {
          const float v[3] = {30, 2, 4};
          BALL_kickWithVelocity(kicker, v, 0.0f, 3, 0);
          break;
        }
        case 400: {
          const float to[3] = {0, 0, -900};
          BALL_passToPoint(kicker, to, 70, 0.0f, KICK_PASS, true, false);
          break;
        }
        case 450: {
          const float up[3] = {0, 0.6f, -0.8f};
          BALL_deflectOffBody(kicker, g_ball.position, 0.5f, 1, up);
          break;
        }
        default:
          break;
      }
      play(1);
      hashes.push_back(MATCH_stateHash());
    }
    return hashes;
  }
};

TEST_F(ScriptedKickTest, AMinuteOfKicksReplaysWithTheSameHashes) {
  const std::vector<std::uint64_t> first = playScript();
  TearDown();
  SetUp();
  const std::vector<std::uint64_t> second = playScript();
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], second[i]) << "tick " << i;
  std::set<std::uint64_t> distinct(first.begin(), first.end());
  EXPECT_GT(distinct.size(), 2000u) << "the play moves on from tick to tick";
}

// The state hash in parts names what changed: one field of the ball or of one
// player changes that part alone, and the whole hash with it.
TEST_F(ScriptedKickTest, TheStateHashPartsNameWhatChanged) {
  playScript();
  auto parts = [] {
    StateHashPart p[MATCH_STATE_HASH_PARTS + 4];
    const int n = MATCH_stateHashParts(p, MATCH_STATE_HASH_PARTS + 4);
    EXPECT_EQ(n, MATCH_STATE_HASH_PARTS);
    std::map<std::string, std::uint64_t> out;
    for (int i = 0; i < n; ++i) out[p[i].name] = p[i].hash;
    EXPECT_EQ(static_cast<int>(out.size()), n) << "every part has its own name";
    return out;
  };
  auto changed = [](const std::map<std::string, std::uint64_t>& a, const std::map<std::string, std::uint64_t>& b) {
    std::string names;
    for (const auto& [name, hash] : a)
      if (b.at(name) != hash) names += (names.empty() ? "" : " ") + name;
    return names;
  };
  const std::map<std::string, std::uint64_t> before = parts();
  const std::uint64_t whole = MATCH_stateHash();
  g_ball.velocity[0] += 1.0f;
  EXPECT_EQ(changed(before, parts()), "ball");
  EXPECT_NE(MATCH_stateHash(), whole);
  g_ball.velocity[0] -= 1.0f;
  g_players[7].runState ^= 1;
  EXPECT_EQ(changed(before, parts()), "player7");
  g_players[7].runState ^= 1;
  EXPECT_EQ(MATCH_stateHash(), whole);
}

}  // namespace
}  // namespace matchtest
