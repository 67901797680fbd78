// The goalkeeper in a match set up on the shipped data set: his state block,
// the reading of a shot against the save-move table (small tables made with
// the data set's writer where a test needs a fitting move), the guard task
// and its positioning, and the saves and interceptions.
#include <cmath>
#include <tuple>
#include <string>
#include <vector>

#include "actions/keeper_geometry.h"
#include "actions/keeper_guard.h"
#include "actions/keeper_read.h"
#include "actions/keeper_save.h"
#include "actions/keeper_state.h"
#include "actions/task_fixture.h"
#include "match/ballpredict.h"
#include "match/kicks.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "tools/keeper_tables_writer.h"

namespace tasktest {
namespace {

using Bytes = std::vector<std::uint8_t>;

class KeeperTest : public TaskTest {
 protected:
  void TearDown() override {
    KEEPER_setTables(nullptr);
    if (small_) KeeperTables::Release(small_);
    small_ = nullptr;
    TaskTest::TearDown();
  }

  // Installs tables made from the source (they live until the test ends).
  void install(const tools::KeeperTablesSource& source) {
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(tools::writeKeeperTables(source, &bytes, &error)) << error;
    if (small_) KeeperTables::Release(small_);
    small_ = KeeperTables::Load(bytes.data(), bytes.size());
    ASSERT_NE(small_, nullptr) << KeeperTables::LastError();
    KEEPER_setTables(small_);
  }

  static tools::SaveMoveSource move(const char* clip, int contact, int kind, float distance, float height) {
    tools::SaveMoveSource m;
    m.clip = clip;
    m.contact = contact;
    m.kind = kind;
    m.reachDistance = distance;
    m.reachHeight = height;
    m.endDistance = 60.0f;  // a catch must leave him in front of his line
    m.endPose = "STANDING";
    m.getUpFrame = 40;
    m.endCode = 2;
    return m;
  }

  // Every no-chance dive, so that a pick always finds its entry.
  static void addNoChance(tools::KeeperTablesSource* s) {
    for (const char* side : {"LEFT_SL", "RIGHT_SR"}) {
      for (int n : {1, 2, 3, 4, 6, 7}) {
        tools::SaveMoveSource m = move(("KEEPER_NOCHANCE" + std::to_string(n) + "_" + side).c_str(), 20, 3, 60.0f, 30.0f);
        s->noChance.push_back(m);
      }
      s->noChance.push_back(move((std::string("KEEPER_DEFLECT_1_") + side).c_str(), 20, 3, 60.0f, 30.0f));
    }
    s->noChance.push_back(move("KEEPER_NOCHANCE8_F", 20, 3, 10.0f, 30.0f));
    s->noChance.push_back(move("KEEPER_NOCHANCE9_F", 20, 3, 10.0f, 30.0f));
  }

  // The home keeper, in play, standing a step off his line facing up the pitch.
  PlayerRecord* keeperInPlay() {
    g_matchState.phase = 9;
    PlayerRecord* k = keeper(0);
    own_ = KEEPER_ownGoalZ(k);
    out_ = own_ > 0.0f ? -1.0f : 1.0f;  // up the pitch from his goal
    placeAt(k, 0.0f, own_ + out_ * 20.0f);
    KEEPER_setFacing(k, out_ > 0.0f ? 0.0f : 0.5f);
    return k;
  }

  // A shot from `distance` out to a point `ahead` in front of the keeper at
  // `height`, arriving in `ticks`.
  void shoot(float distance, float ahead, float height, int ticks, float x = 0.0f) {
    ballAt(x, own_ + out_ * distance);
    g_ball.owner = nullptr;
    const float* k = PLAYER_getPosition(keeper(0));
    const float to[3] = {k[0], height, k[2] + out_ * ahead};
    BALL_passToPoint(g_teams[1].players[9], to, ticks, 0.0f, KICK_SHOT, false, true);
  }

  // An interception under way: the keeper in task 17, running at `runSpeed`
  // to `point`, his clip of `frames` contact frames meeting the ball `contactIn`
  // ticks from now.
  static void approach(PlayerRecord* k, int frames, int contactIn, const float point[3], float runSpeed) {
    PLAYER_setTask(k, 17, false, true, 0, 0);
    KEEPER_setApproachActive(k, 1);
    KEEPER_setSaveActive(k, 1);
    KEEPER_setPlanLaunch(k, g_ball.launchCount);
    KEEPER_setInterceptFrames(k, frames);
    KEEPER_setContactTick(k, g_clock.frameCounter + contactIn);
    KEEPER_setApproachPoint(k, point[0], 0.0f, point[2]);
    KEEPER_setRunSpeed(k, runSpeed);
  }

  KeeperTables::Tables* small_ = nullptr;
  float own_ = 0.0f, out_ = 1.0f;
};

// --- State ---------------------------------------------------------------------------------

TEST_F(KeeperTest, AStanceCountsOnlyOnItsNinthSettingAndNeverInPenaltyPhases) {
  PlayerRecord* k = keeper(0);
  g_matchState.phase = 9;
  for (int i = 1; i <= 9; ++i) {
    KEEPER_setStance(k, 4);
    EXPECT_EQ(KEEPER_getStance(k), i == 9 ? 4 : 1) << i;
  }
  for (std::int32_t phase : {4, 6}) {
    g_matchState.phase = phase;
    EXPECT_EQ(KEEPER_getStance(k), 1) << phase;
  }
  // Another code restarts the count.
  g_matchState.phase = 9;
  KEEPER_setStance(k, 8);
  EXPECT_EQ(KEEPER_getStance(k), 1);
}

TEST_F(KeeperTest, NoChanceZeroClearsItsTickAndTheSideSharesOneRecord) {
  PlayerRecord* k = keeper(1);
  KEEPER_setNoChanceTick(k, 77);
  KEEPER_setNoChance(k, 0);
  EXPECT_EQ(KEEPER_getNoChanceTick(k), -1);
  KEEPER_setNoChance(k, 1);
  EXPECT_EQ(KEEPER_getNoChanceTick(k), -1);
  KEEPER_setNoChanceTick(k, 90);
  EXPECT_EQ(KEEPER_getNoChanceTick(k), 90);
  // A substitute keeper of the same side sees the same record; the other side does not.
  PlayerRecord* other = g_teams[1].players[4];
  KEEPER_setContactTick(k, 1234);
  EXPECT_EQ(KEEPER_getContactTick(other), 1234);
  EXPECT_EQ(KEEPER_getContactTick(keeper(0)), 0);
  KEEPER_resetState();
  EXPECT_EQ(KEEPER_getContactTick(other), 0);
  EXPECT_EQ(KEEPER_getNoChanceTick(k), 0);
}

// --- Reading ---------------------------------------------------------------------------------

TEST_F(KeeperTest, TheQualityRuleByCrossingAndSkill) {
  struct Case {
    float speed;
    int tick;
    bool direct, penalty;
    int expected;  // 0: the draw decides
  };
  const Case cases[] = {
      {30.0f, 20, false, false, 1},  // fast
      {25.0f, 14, false, false, 1},  // too soon
      {21.0f, 20, false, false, 2},  // slow
      {25.0f, 26, false, false, 2},  // late
      {25.0f, 20, false, false, 0},  // the middle band: a failed crossing reads so
      {40.0f, 36, false, false, 2},  // far off: always a catch
      {40.0f, 36, true, false, 1},   // unless a direct free kick
      {23.0f, 21, false, true, 1},   // the penalty thresholds
      {14.0f, 21, false, true, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(KEEPER_qualityFor(c.speed, c.tick, c.direct, c.penalty, 0, -1), c.expected) << c.speed << " " << c.tick;
  // Attribute byte 11 at 0 catches on 20 of the 101 draws; at 100 on 80.
  for (const auto& [skill, catches] : {std::pair{0, 20}, {100, 80}}) {
    int n = 0;
    for (int draw = 0; draw <= 100; ++draw) n += KEEPER_qualityFor(25.0f, 20, false, false, skill, draw) == 2 ? 1 : 0;
    EXPECT_EQ(n, catches) << skill;
  }
}

TEST_F(KeeperTest, ToleranceBandsOfTheScoring) {
  struct Case {
    int slot, forced;
    bool high, direct;
    float ballHeight;
    KeeperTolerances expected;
  };
  const Case cases[] = {
      {20, 0, false, true, 50.0f, {5.0f, 1.0f / 60.0f, 9.0f}},
      {10, 1, false, false, 50.0f, {25.0f, 1.0f / 18.0f, 24.0f}},
      {16, 1, false, false, 50.0f, {50.0f, 1.0f / 9.0f, 48.0f}},
      {16, 1, true, false, 50.0f, {50.0f, 1.0f / 9.0f, 9.0f}},
      {10, 0, false, false, 50.0f, {25.0f, 1.0f / 18.0f, 24.0f}},
      {11, 0, false, false, 50.0f, {25.0f, 1.0f / 18.0f, 48.0f}},
      {11, 0, false, false, 8.0f, {25.0f, 1.0f / 18.0f, 9.0f}},
  };
  for (const Case& c : cases) {
    const KeeperTolerances t = KEEPER_saveTolerances(c.slot, c.forced, c.high, c.direct, c.ballHeight);
    EXPECT_FLOAT_EQ(t.distance, c.expected.distance) << c.slot << " " << c.forced;
    EXPECT_FLOAT_EQ(t.angle, c.expected.angle) << c.slot << " " << c.forced;
    EXPECT_FLOAT_EQ(t.height, c.expected.height) << c.slot << " " << c.forced;
  }
}

TEST_F(KeeperTest, ALineCrossingNeedsTheBallComingAtTheKeepersLine) {
  PlayerRecord* k = keeperInPlay();
  float speed = 0.0f;
  int tick = 0;
  shoot(1200.0f, 40.0f, 40.0f, 40);
  ASSERT_TRUE(KEEPER_findLineCrossing(k, &speed, &tick));
  EXPECT_NEAR(tick, 40, 2);
  EXPECT_GT(speed, 20.0f) << "the ball's speed over its last five ticks before the line";
  EXPECT_LT(speed, 1160.0f / 40.0f + 3.0f);
  // Played away from his goal, or with the keeper behind the ball: no crossing.
  ballAt(0.0f, own_ + out_ * 600.0f);
  const float away[3] = {0.0f, 0.0f, 0.0f};
  BALL_passToPoint(g_teams[1].players[9], away, 40, 0.0f, KICK_PASS, false, true);
  EXPECT_FALSE(KEEPER_findLineCrossing(k, &speed, &tick));
  placeAt(k, 0.0f, own_ + out_ * 900.0f);
  shoot(600.0f, -500.0f, 10.0f, 60);
  EXPECT_FALSE(KEEPER_findLineCrossing(k, &speed, &tick));
}

// A catch and a miss entry fit the same shot: the reading takes the catch,
// a forced reading the miss; at a penalty a forced reading takes the catch
// but stores a miss.
TEST_F(KeeperTest, ForcedReadingsTakeMissesAndPenaltyReadingsStoreThem) {
  tools::KeeperTablesSource s;
  s.saves.push_back(move("KEEPER_SAVE_2_S", 38, 0, 40.0f, 40.0f));
  s.saves.push_back(move("KEEPER_MISS1_LEFT_NOSCORE_SL", 38, 2, 40.0f, 40.0f));
  addNoChance(&s);
  install(s);
  struct Case {
    int forced, phase;
    const char* clip;
    std::int32_t kind;
    bool result;
  };
  const Case cases[] = {
      {0, 9, "KEEPER_SAVE_2_S", 0, true},
      {1, 9, "KEEPER_MISS1_LEFT_NOSCORE_SL", 2, true},
      {2, 4, "KEEPER_SAVE_2_S", 2, true},
  };
  for (const Case& c : cases) {
    PlayerRecord* k = keeperInPlay();
    g_matchState.phase = c.phase;
    KEEPER_resetState();
    KEEPER_setFacing(k, out_ > 0.0f ? 0.0f : 0.5f);
    shoot(1200.0f, 40.0f, 40.0f, 40);
    float point[3];
    int ticks = 0;
    EXPECT_EQ(KEEPER_readShot(k, point, &ticks, c.forced, c.forced ? 0 : 2, false), c.result) << c.forced;
    EXPECT_STREQ(KEEPER_getSaveClip(k), c.clip) << c.forced;
    EXPECT_EQ(KEEPER_getSaveKind(k), c.kind) << c.forced;
    EXPECT_EQ(KEEPER_getSavePlanned(k), 1);
    EXPECT_NEAR(ticks, 40, 3);
    EXPECT_EQ(KEEPER_getContactTick(k), g_clock.frameCounter + ticks);
    EXPECT_EQ(KEEPER_getSaveStartTick(k), g_clock.frameCounter + ticks - 38) << "the move starts its contact time early";
  }
}

// No move fits: a deflecting keeper with a long window plans nothing; a
// beaten keeper dives without a chance five ticks before the ball passes.
TEST_F(KeeperTest, WithoutAFittingMoveAKeeperPlansNothingOrDivesWithoutAChance) {
  tools::KeeperTablesSource s;
  s.saves.push_back(move("KEEPER_SAVE_2_S", 12, 0, 300.0f, 140.0f));  // never near the ball
  addNoChance(&s);
  install(s);
  PlayerRecord* k = keeperInPlay();
  shoot(1200.0f, -30.0f, 30.0f, 70);  // slow: the ball leaves after 70 ticks
  float point[3] = {1.0f, 2.0f, 3.0f};
  int ticks = -7;
  EXPECT_FALSE(KEEPER_readShot(k, point, &ticks, 0, 1, false));
  EXPECT_EQ(KEEPER_getSavePlanned(k), 0);
  EXPECT_EQ(KEEPER_getNoChance(k), 0);
  EXPECT_EQ(ticks, -7) << "nothing to re-aim through";
  // Forced: the no-chance dive.
  const std::int32_t launch = g_ball.launchCount;
  EXPECT_FALSE(KEEPER_readShot(k, point, &ticks, 1, 0, false));
  EXPECT_EQ(KEEPER_getNoChance(k), 1);
  EXPECT_EQ(KEEPER_getNoChanceLaunch(k), launch);
  int crossing = 0;
  KEEPER_noChanceName(k, &crossing);
  EXPECT_LT(crossing, 120);
  EXPECT_EQ(KEEPER_getNoChanceTick(k), g_clock.frameCounter + crossing - 5);
  EXPECT_EQ(KEEPER_getSaveKind(k), KEEPER_SAVE_MISS);
  EXPECT_EQ(std::string(KEEPER_getSaveClip(k)).rfind("KEEPER_NOCHANCE", 0), 0u);
}

TEST_F(KeeperTest, ReachTests) {
  PlayerRecord* k = keeperInPlay();
  const float* at = PLAYER_getPosition(k);
  const float near[3] = {at[0] + 174.0f, 0.0f, at[2]};
  const float far[3] = {at[0] + 174.0f + 7.5f * 4.0f + 1.0f, 0.0f, at[2]};
  EXPECT_TRUE(KEEPER_isOutOfReach(k, near, 7)) << "no time to react";
  EXPECT_FALSE(KEEPER_isOutOfReach(k, near, 8));
  EXPECT_TRUE(KEEPER_isOutOfReach(k, far, 12));
  EXPECT_FALSE(KEEPER_isOutOfReach(k, far, 13));
  EXPECT_GT(KEEPER_timeToReach(k, far, 8.0f), KEEPER_timeToReach(k, near, 8.0f));
}

// --- Guard -----------------------------------------------------------------------------------

TEST_F(KeeperTest, TheStanceFollowsTheDirectionToTheTarget) {
  const float at[3] = {0.0f, 0.0f, 0.0f};
  struct Case {
    float x, z;
    std::int32_t stance;
  };
  const Case cases[] = {{0.0f, 31.9f, 1}, {0.0f, 32.0f, 8}, {32.0f, 0.0f, 4}, {0.0f, -32.0f, 16}, {-32.0f, 0.0f, 2}};
  for (const Case& c : cases) {
    const float to[3] = {c.x, 0.0f, c.z};
    EXPECT_EQ(KEEPER_stanceFor(at, 0.0f, to), c.stance) << c.x << " " << c.z;
  }
}

TEST_F(KeeperTest, AgainstAFreeKickHeStandsOffTheWallsShadow) {
  const float p = 201.408f;
  struct Case {
    float lo, hi, ballX;
    int members;
    float x;
  };
  const Case cases[] = {
      {-300.0f, 300.0f, 0.0f, 3, 0.0f},           // both posts covered
      {-300.0f, 0.0f, 0.0f, 3, p / 3.0f},         // the near post covered: (0 + p) / 2 kept within p / 3
      {-100.0f, 50.0f, 200.0f, 3, -p / 3.0f},     // the middle covered, ball on the right
      {500.0f, 700.0f, 0.0f, 3, 0.0f},            // wide of the goal
      {-300.0f, 0.0f, 0.0f, 5, 0.0f},             // five in the wall: the middle
  };
  for (const Case& c : cases) EXPECT_NEAR(KEEPER_freeKickX(c.lo, c.hi, c.ballX, c.members), c.x, 1e-3f) << c.lo;
  // Five wall members in the real guard task: 48 in front of the goal centre on its line to the ball.
  PlayerRecord* k = keeperInPlay();
  g_matchState.phase = 5;
  g_matchState.flags |= MATCH_SET_PIECE_ARRANGED;
  PLAYER_setTask(k, TASK_KEEPER_DEFAULT, false, true, 0, 0);
  ballAt(300.0f, own_ + out_ * 700.0f);
  for (int i = 1; i <= 5; ++i) k->team->players[i]->taskId = 55;
  KEEPER_taskGuard(k);
  const float centre[3] = {0.0f, 0.0f, own_};
  float expected[3];
  KEEPER_pointToward(g_ball.position, centre, 48.0f, 1, expected);
  EXPECT_NEAR(k->actor->GetMoveTarget()[0], expected[0], 0.01f);
  EXPECT_NEAR(k->actor->GetMoveTarget()[2], expected[2], 0.01f);
  EXPECT_NEAR(KEEPER_groundDistance(k->actor->GetMoveTarget(), centre), 48.0f, 0.01f);
}

TEST_F(KeeperTest, APlannedStepClipStartsExactlyAtItsTick) {
  PlayerRecord* k = keeperInPlay();
  PLAYER_setTask(k, TASK_KEEPER_DEFAULT, false, true, 0, 0);
  ballAt(0.0f, own_ + out_ * 900.0f);
  const std::int32_t now = g_clock.frameCounter;
  KEEPER_setSavePlanned(k, 1);
  KEEPER_setPreMoveClip(k, "KEEPER_MV_SS");
  KEEPER_setSaveClip(k, "KEEPER_SAVE_2_S");
  KEEPER_setSaveStartTick(k, now + 2);
  KEEPER_setContactTick(k, now + 30);
  KEEPER_setPlanLaunch(k, g_ball.launchCount);
  KEEPER_setHoldPosition(k, 40.0f, 0.0f, own_ + out_ * 30.0f);
  for (int tick = 0; tick < 3; ++tick) {
    g_clock.frameCounter = now + tick;
    KEEPER_taskGuard(k);
    if (tick < 2) {
      EXPECT_EQ(KEEPER_getPreMoveActive(k), 0) << tick;
      EXPECT_FLOAT_EQ(PLAYER_getPosition(k)[0], 40.0f) << "held";
    } else {
      EXPECT_EQ(KEEPER_getPreMoveActive(k), 1);
      EXPECT_EQ(KEEPER_getSaveActive(k), 1);
      EXPECT_TRUE(k->actor->IsStateFlagSet()) << "the step clip plays";
    }
  }
}

TEST_F(KeeperTest, AnAttentionPointBehindTheLineCountsAs160InFront) {
  PlayerRecord* k = keeperInPlay();
  PLAYER_setTask(k, TASK_KEEPER_DEFAULT, false, true, 0, 0);
  // An attacker this close would be charged; the guard point is the question here.
  CONFIG_setInt("CHARGE_ALWAYS_BOX_WIDTH", 0);
  CONFIG_setInt("CHARGE_MAX_BOX_WIDTH", 0);
  g_ball.owner = g_teams[1].players[9];
  ballAt(300.0f, own_ - out_ * 40.0f);  // behind his goal line
  KEEPER_taskGuard(k);
  float behind[3];
  std::memcpy(behind, k->actor->GetMoveTarget(), sizeof behind);
  KeeperAttention a{};
  a.player = g_ball.owner;
  a.point[0] = 300.0f;
  a.point[2] = own_ + out_ * 160.0f;
  float expected[3];
  ballAt(300.0f, own_ + out_ * 160.0f);
  KEEPER_choosePosition(k, a, expected);
  EXPECT_NEAR(behind[0], expected[0], 0.5f);
  EXPECT_NEAR(behind[2], expected[2], 0.5f);
  g_ball.owner = nullptr;
}

// --- Saves -----------------------------------------------------------------------------------

int g_saveEvents = 0;
KeeperSaveEvent g_lastSave;

TEST_F(KeeperTest, ADeflectionComesATickBeforeTheContactTickACatchAtIt) {
  MATCHEVENT_register(EVENT_KEEPER_SAVE, sizeof(KeeperSaveEvent), [](int, const void* p) {
    ++g_saveEvents;
    std::memcpy(&g_lastSave, p, sizeof g_lastSave);
  });
  struct Case {
    std::int32_t kind;
    int early;  // ticks before the contact tick at which it happens
  };
  for (const Case c : {Case{KEEPER_SAVE_DEFLECT, 1}, Case{KEEPER_SAVE_CATCH, 0}}) {
    PlayerRecord* k = keeperInPlay();
    shoot(600.0f, 40.0f, 40.0f, 30);
    PLAYER_setTask(k, 18, false, true, 0, 0);
    const std::int32_t now = g_clock.frameCounter;
    for (int before = 2; before >= 0; --before) {
      g_saveEvents = 0;
      KEEPER_setSaveActive(k, 1);
      KEEPER_setSavePlanned(k, 1);
      KEEPER_setSaveKind(k, c.kind);
      KEEPER_setPlanLaunch(k, g_ball.launchCount);
      KEEPER_setContactPoint(k, g_ball.position);
      KEEPER_setContactTick(k, now + before);
      KEEPER_setSaveClip(k, "KEEPER_SAVE_2_S");
      KEEPER_setEndKind(k, 7);
      KEEPER_runSave(k);
      EXPECT_EQ(g_saveEvents, before == c.early ? 1 : 0) << c.kind << " " << before;
      if (before == c.early) break;
    }
    EXPECT_EQ(KEEPER_getSaveActive(k), 0);
    EXPECT_EQ(g_lastSave.keeper, k);
    EXPECT_EQ(g_lastSave.endKind, 7);
    if (c.kind == KEEPER_SAVE_CATCH) {
      EXPECT_EQ(g_ball.owner, k);
      EXPECT_EQ(KEEPER_getHolding(k), 1);
    }
  }
}

// A parry turns a goal-bound shot away from the net, whichever way the keeper
// dives and on either hand (a kick record facing the goal met every shot from
// behind, did nothing, and the ball went on in).
TEST_F(KeeperTest, AParryTurnsAGoalBoundShotAwayFromTheNet) {
  for (const char* clip : {"KEEPER_DEFLECT_2_LEFT_L", "KEEPER_DEFLECT_2_RIGHT_R", "KEEPER_DEFLECT_14_LEFT_S",
                           "KEEPER_DEFLECT_5_RIGHT_FR"}) {
    for (const bool mirror : {false, true}) {
      PlayerRecord* k = keeperInPlay();
      shoot(600.0f, -40.0f, 40.0f, 30);
      ASSERT_TRUE(BALL_isGoalPredicted()) << clip;
      const std::int32_t launches = g_ball.launchCount;
      const float facing = out_ > 0.0f ? 0.0f : 0.5f;
      ASSERT_TRUE(KEEPER_playClip(k, clip, facing, 1.0f, 0.0f, 0.0f, mirror, nullptr)) << clip;
      KEEPER_setSaveClip(k, clip);
      KEEPER_deflectBall(k);
      EXPECT_GT(g_ball.launchCount, launches) << clip << " mirrored " << mirror;
      EXPECT_FALSE(BALL_isGoalPredicted()) << clip << " mirrored " << mirror;
    }
  }
}

TEST_F(KeeperTest, ASaveWhoseBallWasDeflected80AwayAborts) {
  for (const auto& [offset, aborts] : {std::pair{79.0f, false}, {81.0f, true}}) {
    PlayerRecord* k = keeperInPlay();
    shoot(600.0f, 40.0f, 40.0f, 30);
    PLAYER_setTask(k, 18, false, true, 0, 0);
    float at[3];
    BALL_predictPosition(20, true, at);
    at[0] += offset;
    KEEPER_setSaveActive(k, 1);
    KEEPER_setSavePlanned(k, 1);
    KEEPER_setPlanLaunch(k, g_ball.launchCount - 1);  // kicked again since
    KEEPER_setContactPoint(k, at);
    KEEPER_setContactTick(k, g_clock.frameCounter + 20);
    KEEPER_runSave(k);
    EXPECT_EQ(KEEPER_getSaveActive(k), aborts ? 0 : 1) << offset;
  }
}

TEST_F(KeeperTest, AnUnreachableInterceptionIsDropped) {
  PlayerRecord* k = keeperInPlay();
  shoot(900.0f, 300.0f, 0.0f, 40);
  const float point[3] = {900.0f, 0.0f, own_ + out_ * 400.0f};
  approach(k, 10, 10, point, 8.0f);
  KEEPER_taskApproach(k);
  EXPECT_EQ(KEEPER_getSaveActive(k), 0);
  EXPECT_EQ(k->taskId, TASK_KEEPER_DEFAULT);
}

// The run to an interception's start point is paced to the tick the clip must
// start, its contact frames before the contact: behind that pace the keeper
// speeds up, ahead of it he eases off.
TEST_F(KeeperTest, AnInterceptionRunIsPacedToTheStartOfItsClip) {
  struct Case {
    int startIn;  // ticks from now to the clip's start
    float change;
  };
  for (const Case& c : {Case{10, 0.5f}, Case{50, -0.5f}}) {
    PlayerRecord* k = keeperInPlay();
    shoot(900.0f, 300.0f, 0.0f, 60);
    const float* at = PLAYER_getPosition(k);
    const float point[3] = {at[0] + 200.0f, 0.0f, at[2]};  // about 35 ticks of running
    approach(k, 30, c.startIn + 30, point, 8.0f);
    KEEPER_taskApproach(k);
    EXPECT_FLOAT_EQ(KEEPER_getRunSpeed(k), 8.0f + c.change) << c.startIn;
    EXPECT_EQ(k->taskId, 17) << c.startIn << ": still running";
  }
}

// Standing on the start point, or a short step from it, at the clip's start
// the keeper dives, however his run was heading.
TEST_F(KeeperTest, AKeeperAStepFromHisStartPointDives) {
  for (float behind : {0.0f, 10.0f, 30.0f}) {
    PlayerRecord* k = keeperInPlay();
    shoot(900.0f, 300.0f, 0.0f, 60);
    const float* at = PLAYER_getPosition(k);
    const float move = k->actor->GetMoveDirection();
    k->actor->speed = 5.0f;  // running on, away from the point
    const float point[3] = {at[0] - behind * std::sin(6.2831853f * move), 0.0f,
                            at[2] - behind * std::cos(6.2831853f * move)};
    EXPECT_LT(KEEPER_timeToReach(k, point, 8.0f), 9.0f) << behind;
    approach(k, 14, 14, point, 8.0f);
    KEEPER_setSaveClip(k, "KEEPER_FREESAVE7_LEFT_L");
    KEEPER_setClipHeading(k, 0.0f);
    KEEPER_taskApproach(k);
    EXPECT_EQ(k->taskId, 19) << behind << ": the dive";
    EXPECT_EQ(KEEPER_getSaveActive(k), 1) << behind;
  }
}

// A ball a team-mate played back rolls into the goal area: only the move
// without hands meets it; the same ball from an opponent is met with hands.
TEST_F(KeeperTest, ABackPassIsMetOnlyWithoutHands) {
  for (const bool back : {true, false}) {
    PlayerRecord* k = keeperInPlay();
    KEEPER_resetState();
    PLAYER_setTask(k, TASK_KEEPER_DEFAULT, false, true, 0, 0);
    PlayerRecord* from = back ? g_teams[0].players[4] : g_teams[1].players[9];
    ballAt(30.0f, own_ + out_ * 500.0f);
    const float to[3] = {0.0f, 0.0f, own_ + out_ * 60.0f};
    BALL_passToPoint(from, to, 60, 0.0f, KICK_PASS, false, true);
    g_ball.lastTouchKind = TOUCH_ANIMATION;
    g_ball.lastKicker = from;
    g_teams[0].inPossession = back ? 1 : 0;
    g_matchState.pendingReceiver = PendingReceiver{};
    KEEPER_react(k, 1);
    ASSERT_EQ(KEEPER_getSaveActive(k), 1) << back;
    const std::string clip = KEEPER_getSaveClip(k);
    if (back) {
      EXPECT_EQ(clip, "GOALIE_FREE_NOHANDS");
      EXPECT_EQ(KEEPER_getSaveKind(k), KEEPER_SAVE_FEET);
    } else {
      EXPECT_NE(clip, "GOALIE_FREE_NOHANDS");
    }
  }
}

TEST_F(KeeperTest, GetUpNamesAndTheirFallback) {
  PlayerRecord* k = keeperInPlay();
  ballAt(0.0f, own_ + out_ * 900.0f);
  g_ball.owner = g_teams[0].players[4];
  char name[64];
  KEEPER_setEndPose(k, "ON_LEFTSIDE");
  k->actor->SetHeading(KEEPER_headingBetween(PLAYER_getPosition(k), g_ball.position));
  KEEPER_getUpName(k, name, sizeof name);
  EXPECT_STREQ(name, "GETUP_ON_LEFTSIDE_STAND");
  KEEPER_setEndPose(k, nullptr);
  g_matchState.phase = 13;
  KEEPER_getUpName(k, name, sizeof name);
  EXPECT_STREQ(name, "GETUP_STANDING_UPSET");
  // A pose the bank lacks: the standing get-up, then the finishing task.
  g_matchState.phase = 9;
  g_ball.owner = nullptr;
  KEEPER_setEndPose(k, "NO_SUCH_POSE");
  KEEPER_setSaveActive(k, 0);
  KEEPER_setHolding(k, 0);
  KEEPER_setGetUpFrame(k, 5);
  PLAYER_setTask(k, 19, false, true, 0, 0);
  k->taskFrame = 5;
  KEEPER_runSave(k);
  EXPECT_EQ(k->taskId, 25);
  EXPECT_EQ(KEEPER_getGetUpFrame(k), 0);
  EXPECT_TRUE(k->actor->IsStateFlagSet());
}

TEST_F(KeeperTest, AHighCrossIsLetGoByAggressionAndTheFrame) {
  PlayerRecord* k = keeper(0);
  std::uint8_t attributes[PLAYER_ATTRIBUTE_BYTES] = {};
  const std::uint8_t* saved = k->attributes;
  k->attributes = attributes;
  for (const auto& [aggression, frame, ignores] :
       {std::tuple{0, 0, true}, {50, 49, false}, {50, 50, true}, {50, 149, false}, {100, 99, false}}) {
    attributes[1] = static_cast<std::uint8_t>(aggression);
    EXPECT_EQ(KEEPER_ignoresHighCross(k, frame), ignores) << aggression << " " << frame;
  }
  k->attributes = saved;
}

// The whole answer on the shipped tables: a shot from 1200 is read at the
// strike, re-aimed through the reach point and met at the contact tick.
TEST_F(KeeperTest, AScriptedShotIsReadReAimedAndMetAtTheContactTick) {
  playUntilInPlay();
  PlayerRecord* k = keeperInPlay();
  PLAYER_setTask(k, TASK_KEEPER_DEFAULT, false, true, 0, 0);
  MATCHEVENT_register(EVENT_KEEPER_SAVE, sizeof(KeeperSaveEvent), [](int, const void* p) {
    ++g_saveEvents;
    std::memcpy(&g_lastSave, p, sizeof g_lastSave);
  });
  g_saveEvents = 0;
  PlayerRecord* shooter = g_teams[1].players[9];
  shoot(1200.0f, -40.0f, 60.0f, 45, 80.0f);
  g_teams[0].inPossession = 0;
  const std::int32_t launch = g_ball.launchCount;
  BALL_shootAtGoal(shooter, 0.0f, 0);
  ASSERT_EQ(KEEPER_getSavePlanned(k), 1);
  EXPECT_GT(g_ball.launchCount, launch) << "re-aimed";
  EXPECT_EQ(KEEPER_getPlanLaunch(k), g_ball.launchCount);
  const std::int32_t contact = KEEPER_getContactTick(k);
  const std::int32_t kind = KEEPER_getSaveKind(k);
  float at[3];
  BALL_predictPosition(contact - g_clock.frameCounter - (kind == KEEPER_SAVE_DEFLECT ? 1 : 0), true, at);
  float reach[3];
  std::memcpy(reach, KEEPER_getContactPoint(k), sizeof reach);
  EXPECT_LT(KEEPER_groundDistance(at, reach), 8.0f);
  for (int i = 0; i < 200 && g_saveEvents == 0; ++i) play(1);
  ASSERT_EQ(g_saveEvents, 1);
  EXPECT_EQ(g_clock.frameCounter, contact - (kind == KEEPER_SAVE_DEFLECT ? 1 : 0));
  if (kind == KEEPER_SAVE_CATCH) {
    EXPECT_EQ(g_ball.owner, k);
  }
}

}  // namespace
}  // namespace tasktest
