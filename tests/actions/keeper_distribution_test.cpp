// The keeper with the ball on the shipped data set: the choice between a
// throw and a kick, the throw kinds and their clips, the error of his aim,
// the shoot-out hold, and the release of the ball.
#include <cmath>
#include <cstring>

#include "actions/keeper_distribution.h"
#include "actions/keeper_geometry.h"
#include "actions/keeper_markers.h"
#include "actions/keeper_state.h"
#include "actions/task_fixture.h"
#include "anim/seq_bank.h"
#include "match/pitch.h"
#include "match/spacegrid.h"
#include "platform/mathutil.h"

namespace tasktest {
namespace {

class KeeperDistributionTest : public TaskTest {
 protected:
  void TearDown() override {
    for (int s = 0; s < 2; ++s)
      if (keeper(s)) keeper(s)->attributes = savedAttributes_[s];
    g_clock.periodKind = savedPeriod_;
    TaskTest::TearDown();
  }

  // The home keeper in play, a step off his line, holding the ball; every
  // other player far up in the opponents' half.
  PlayerRecord* keeperWithBall() {
    savedAttributes_[0] = keeper(0)->attributes;
    savedAttributes_[1] = keeper(1)->attributes;
    savedPeriod_ = g_clock.periodKind;
    g_matchState.phase = 9;
    PlayerRecord* k = keeper(0);
    own_ = KEEPER_ownGoalZ(k);
    out_ = own_ > 0.0f ? -1.0f : 1.0f;
    clearAway(k, own_);
    placeAt(k, 0.0f, own_ + out_ * 20.0f);
    k->actor->ResetToWalk(true);  // no clip left over from an earlier case
    ballAt(0.0f, own_ + out_ * 20.0f);
    BALL_setOwner(k, 1);
    KEEPER_setHolding(k, 1);
    PLAYER_setTask(k, TASK_KEEPER_HOLD, false, true, 0, 0);
    return k;
  }

  // A point `across` to his side and `up` the pitch from the keeper's goal line.
  void at(PlayerRecord* p, float across, float up) { placeAt(p, across, own_ + out_ * up); }
  // The space diagrams of the players where they stand now (the keeper's
  // throw asks them), as the match's space-grid tick builds them.
  static void rebuildDiagrams() { SPACEGRID_buildAll(); }

  static bool plays(const PlayerRecord* k, const char* name) {
    const Animation::Sequence* clip = KEEPER_findClip(k, name);
    const Animation::SequenceInstance* root = k->actor ? k->actor->root : nullptr;
    return clip && root && root->GetSequence() == clip;
  }

  const std::uint8_t* savedAttributes_[2] = {nullptr, nullptr};
  std::int32_t savedPeriod_ = 0;
  float own_ = 0.0f, out_ = 1.0f;
};

TEST_F(KeeperDistributionTest, AComputerKeeperThrowsOrKicksByWhoStandsInHisHalf) {
  struct Case {
    const char* what;
    bool mates, opponents;
    bool throws;  // every seed
    bool kicks;   // every seed
  };
  const Case cases[] = {
      {"nobody between his penalty line and halfway", false, false, false, true},
      {"only team-mates there", true, false, true, false},
  };
  for (const Case& c : cases) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(c.what);
      PlayerRecord* k = keeperWithBall();
      if (c.mates) {
        at(g_teams[0].players[3], -400.0f, 1000.0f);
        at(g_teams[0].players[4], 400.0f, 1100.0f);
      }
      rebuildDiagrams();
      MATH_seedSimRandom(seed);
      k->taskFrame = CONFIG_getInt("GOALIE_TIME_BEFORE_CPU_KICK") + 1;
      KEEPER_taskHoldBall(k);
      ASSERT_EQ(k->taskId, TASK_KEEPER_DISTRIBUTE) << "seed " << seed;
      const bool punt = KEEPER_getDistributionKind(k) == KEEPER_DIST_PUNT;
      if (c.kicks) {
        EXPECT_TRUE(punt) << "seed " << seed;
      }
      if (c.throws) {
        EXPECT_FALSE(punt) << "seed " << seed;
      }
      KeeperDistributionPlan plan{};
      KEEPER_getDistributionPlan(k, &plan);
      if (c.throws) {
        EXPECT_TRUE(plan.receiver == g_teams[0].players[3] || plan.receiver == g_teams[0].players[4]);
      }
      // Before his time he only stands: no distribution starts.
      PlayerRecord* again = keeperWithBall();
      again->taskFrame = 10;
      KEEPER_taskHoldBall(again);
      EXPECT_EQ(again->taskId, TASK_KEEPER_HOLD);
    }
  }
}

TEST_F(KeeperDistributionTest, ThrowKindsAndTheirClipsBySideLengthAndDepth) {
  struct Case {
    const char* what;
    float keeperUp;  // his distance from the goal line
    float across, up;  // the receiver
    std::int32_t kind;
    const char* clip;
  };
  const float left = 1.0f;  // x toward his left as he faces up the pitch (dx < 0 in his frame)
  const Case cases[] = {
      {"long sideways left", 20.0f, -left * 900.0f, 300.0f, KEEPER_DIST_LONG_LEFT, "KEEPER_TURN_RIGHT_THROW_FWD"},
      {"long sideways right", 20.0f, left * 900.0f, 300.0f, KEEPER_DIST_LONG_RIGHT, "KEEPER_TURN_RIGHT_THROW_FWD"},
      {"long forward", 20.0f, 0.0f, 1000.0f, KEEPER_DIST_LONG, "KEEPER_THROW_FWD"},
      {"short forward is rolled", 20.0f, 0.0f, 400.0f, KEEPER_DIST_ROLL, "KEEPER_ROLL_FWD"},
      {"short sideways is rolled", 20.0f, 400.0f, 100.0f, KEEPER_DIST_ROLL_RIGHT, "KEEPER_TURN_RIGHT_ROLL_FWD"},
      {"short from the top of the box", 800.0f, 0.0f, 1200.0f, KEEPER_DIST_ROLL, "KEEPER_THROW_FWD_LOW_TOP_OF_BOX"},
      {"long from the top of the box", 800.0f, 0.0f, 1900.0f, KEEPER_DIST_LONG, "KEEPER_THROW_HIGH_NO_TRANSLATION"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerRecord* k = keeperWithBall();
    at(k, 0.0f, c.keeperUp);
    // The home side's dx is negated when his goal is at positive z.
    const float sign = own_ > 0.0f ? -1.0f : 1.0f;
    at(g_teams[0].players[3], sign * c.across, c.up);
    rebuildDiagrams();
    MATH_seedSimRandom(5);
    KEEPER_startThrow(k);
    ASSERT_EQ(k->taskId, TASK_KEEPER_DISTRIBUTE);
    EXPECT_EQ(KEEPER_getDistributionKind(k), c.kind);
    EXPECT_TRUE(plays(k, c.clip));
  }
}

TEST_F(KeeperDistributionTest, TheAimErrorKeepsNearThrowsAndDrawsInOrder) {
  static std::uint8_t skilled[PLAYER_ATTRIBUTE_BYTES];
  std::memset(skilled, 100, sizeof skilled);
  PlayerRecord* k = keeperWithBall();
  k->attributes = skilled;  // m = 100: kept when r < 80; a scatter moves it by 0
  const float* p = PLAYER_getPosition(k);
  const float far[3] = {p[0] + 100.0f, 0.0f, p[2] + out_ * 2500.0f};
  const float near[3] = {p[0] + 100.0f, 0.0f, p[2] + out_ * 1500.0f};
  int kept = 0;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    MATH_seedSimRandom(seed);
    const std::int32_t r = MATH_simRandomRange(0, 100);
    const std::int32_t h = MATH_simRandomRange(0, 100);
    (void)h;
    MATH_simRandomRange(0, 0);
    const SimRandomState afterThree = MATH_getSimRandomState();
    MATH_seedSimRandom(seed);
    MATH_simRandomRange(0, 100);
    const SimRandomState afterOne = MATH_getSimRandomState();

    MATH_seedSimRandom(seed);
    float out[3];
    KEEPER_scatterThrowTarget(k, out, far);
    EXPECT_FLOAT_EQ(out[0], far[0]);
    EXPECT_FLOAT_EQ(out[2], far[2]);
    const SimRandomState got = MATH_getSimRandomState();
    const SimRandomState& want = r < 80 ? afterOne : afterThree;
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "seed " << seed << " r " << r;
    if (r < 80) ++kept;

    MATH_seedSimRandom(seed);
    KEEPER_scatterThrowTarget(k, out, near);  // under 1600: never scattered, one draw
    const SimRandomState gotNear = MATH_getSimRandomState();
    EXPECT_EQ(std::memcmp(&gotNear, &afterOne, sizeof gotNear), 0);
  }
  EXPECT_GT(kept, 200);
  EXPECT_LT(kept, 280);

  // A weak kicker's long kick moves by up to a tenth of the distance.
  static std::uint8_t weak[PLAYER_ATTRIBUTE_BYTES];
  std::memset(weak, 0, sizeof weak);
  k->attributes = weak;
  int moved = 0;
  for (std::uint32_t seed = 1; seed <= 50; ++seed) {
    MATH_seedSimRandom(seed);
    float out[3];
    KEEPER_scatterKickTarget(k, out, far);
    const float d = std::sqrt(KEEPER_distanceSquared(out, far));
    EXPECT_LE(d, 0.1f * std::sqrt(KEEPER_distanceSquared(p, far)) + 0.5f);
    if (d > 1.0f) ++moved;
  }
  EXPECT_GT(moved, 20);
}

TEST_F(KeeperDistributionTest, InAShootOutTheThrowClipPlaysAndHeIsBackInHisGuardTask) {
  PlayerRecord* k = keeperWithBall();
  at(g_teams[0].players[3], 0.0f, 500.0f);
  g_clock.periodKind = PERIOD_SHOOT_OUT;
  KEEPER_taskHoldBall(k);
  EXPECT_EQ(k->taskId, TASK_KEEPER_DEFAULT);
  EXPECT_TRUE(k->actor->IsStateFlagSet());
  EXPECT_EQ(g_ball.owner, k);
}

TEST_F(KeeperDistributionTest, TheReleaseSendsTheBallAndFreesIt) {
  struct Case {
    const char* what;
    std::int32_t kind;
    float targetUp;  // the plan's target from his goal line
    float minSpeed, maxSpeed;  // horizontal launch speed
    std::int32_t frame;  // the task frame when the task runs (the release frame is 0)
  };
  const Case cases[] = {
      // A target deeper than the keeper gets the floor speed.
      {"punt back behind him", KEEPER_DIST_PUNT, -300.0f, 19.9f, 20.1f, 0},
      {"punt up the pitch", KEEPER_DIST_PUNT, 3000.0f, 24.9f, 28.1f, 0},
      // A release frame already past still lets the ball go.
      {"punt with the release frame passed", KEEPER_DIST_PUNT, 3000.0f, 24.9f, 28.1f, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerRecord* k = keeperWithBall();
    KeeperDistributionPlan plan{};
    plan.receiver = g_teams[0].players[3];
    plan.targetX = 0.0f;
    plan.targetZ = own_ + out_ * c.targetUp;
    KEEPER_setDistributionPlan(k, plan);
    KEEPER_setDistributionKind(k, c.kind);
    PLAYER_setTask(k, TASK_KEEPER_DISTRIBUTE, false, true, 0, 0);
    k->taskFrame = c.frame;  // no clip: the release frame is 0
    KEEPER_taskDistribute(k);
    EXPECT_EQ(g_ball.owner, nullptr);
    EXPECT_EQ(KEEPER_getHolding(k), 0);
    EXPECT_EQ(k->taskId, TASK_KEEPER_DEFAULT);
    const float speed = std::sqrt(g_ball.velocity[0] * g_ball.velocity[0] + g_ball.velocity[2] * g_ball.velocity[2]);
    EXPECT_GE(speed, c.minSpeed);
    EXPECT_LE(speed, c.maxSpeed);
    EXPECT_GT(g_ball.velocity[1], 0.0f);
  }
}

TEST_F(KeeperDistributionTest, AKeeperWhoLostTheBallNeitherHoldsNorReleasesIt) {
  PlayerRecord* k = keeperWithBall();
  PlayerRecord* thief = g_teams[1].players[9];
  g_ball.owner = thief;
  k->taskFrame = CONFIG_getInt("GOALIE_TIME_BEFORE_CPU_KICK") + 1;
  KEEPER_taskHoldBall(k);
  EXPECT_EQ(k->taskId, TASK_KEEPER_DEFAULT);
  EXPECT_EQ(KEEPER_getHolding(k), 0);

  k = keeperWithBall();
  KEEPER_setDistributionKind(k, KEEPER_DIST_PUNT);
  PLAYER_setTask(k, TASK_KEEPER_DISTRIBUTE, false, true, 0, 0);
  g_ball.owner = thief;
  const std::int32_t launches = g_ball.launchCount;
  KEEPER_taskDistribute(k);
  EXPECT_EQ(g_ball.owner, thief);
  EXPECT_EQ(g_ball.launchCount, launches);
  EXPECT_NE(k->taskId, TASK_KEEPER_DISTRIBUTE);
  g_ball.owner = nullptr;
}

TEST_F(KeeperDistributionTest, AfterASmotherHeClearsAheadToATeamMate) {
  PlayerRecord* k = keeperWithBall();
  k->actor->SetHeading(out_ > 0.0f ? 0.0f : 0.5f);
  PlayerRecord* mate = g_teams[0].players[6];
  at(mate, 0.0f, 1940.0f);
  KEEPER_setDistributionKind(k, KEEPER_DIST_CLEARANCE);
  PLAYER_setTask(k, TASK_KEEPER_DISTRIBUTE, false, true, 0, 0);
  KEEPER_taskDistribute(k);
  EXPECT_EQ(g_ball.owner, nullptr);
  EXPECT_EQ(g_matchState.focusPlayer, mate);
  EXPECT_EQ(k->taskId, TASK_KEEPER_DEFAULT);
}

TEST_F(KeeperDistributionTest, ThePuntsHandToFootOffsetNeedsBothMarkers) {
  PlayerRecord* k = keeperWithBall();
  float d = 0.0f, h = 0.0f, y = 0.0f;
  const Animation::Sequence* punt = KEEPER_findClip(k, "KEEPER_STAND_SIDE_PUNT_FWD_HARD");
  ASSERT_NE(punt, nullptr);
  const int ticks = KEEPER_getHandToFootOffset(punt, false, &d, &h, &y);
  EXPECT_EQ(ticks, KEEPER_getReleaseFrame(punt) - KEEPER_getDropFrame(punt));
  EXPECT_GT(d, 0.0f);
  float dm = 0.0f, hm = 0.0f, ym = 0.0f;
  KEEPER_getHandToFootOffset(punt, true, &dm, &hm, &ym);
  EXPECT_NEAR(dm, d, 0.01f);
  EXPECT_NEAR(hm, -h, 0.001f);
  // A throw has no drop: no offset.
  EXPECT_EQ(KEEPER_getHandToFootOffset(KEEPER_findClip(k, "KEEPER_THROW_FWD"), false, &d, &h, &y), -1);
  EXPECT_EQ(KEEPER_getHandToFootOffset(nullptr, false, &d, &h, &y), -1);
}

TEST_F(KeeperDistributionTest, OpponentsNearByPlace) {
  struct Case {
    const char* what;
    float across, up;
    int expected;
  };
  const Case cases[] = {
      {"nobody near", 0.0f, 2000.0f, 0},
      {"right in front up the pitch", 100.0f, 300.0f, 1},
      {"close beside, behind his line of depth", 120.0f, 0.0f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerRecord* k = keeperWithBall();
    at(k, 0.0f, 50.0f);
    at(g_teams[1].players[9], c.across, c.up);
    EXPECT_EQ(KEEPER_opponentsNear(k), c.expected);
  }
}

// Through the real match loop: a computer keeper given the ball in play gets
// rid of it after his waiting time, is back in his guard task, and nobody is
// left in a keeper task; one seed twice plays the same.
TEST_F(KeeperDistributionTest, InTheMatchLoopTheKeeperLetsGoAndNoTaskIsStuck) {
  struct Outcome {
    int releaseTick;
    float ball[3];
  };
  const int wait = CONFIG_getInt("GOALIE_TIME_BEFORE_CPU_KICK");
  auto finish = [&] {
    MATCH_shutdown();
    matchUp_ = false;
    MEM_free(archive_);
    archive_ = nullptr;
    MATCHEVENT_clearAll();
  };
  finish();  // the fixture's match
  auto run = [&](std::uint32_t seed) {
    startMatch(seed);
    playUntilInPlay();
    PlayerRecord* k = keeper(0);
    const float own = KEEPER_ownGoalZ(k);
    placeAt(k, 0.0f, own + (own > 0.0f ? -120.0f : 120.0f));  // off his line, the ball in play
    const float* at = PLAYER_getPosition(k);
    const float hands[3] = {at[0], 60.0f, at[2]};
    BALL_place(hands, true);
    // Last played by an opponent: no back-pass to pick up.
    g_ball.lastKicker = g_ball.lastOwner = g_teams[1].players[9];
    BALL_setOwner(k, 1);
    BALL_markCarrier(k);
    KEEPER_setHolding(k, 1);
    PLAYER_setTask(k, TASK_KEEPER_HOLD, false, true, 0, 0);
    Outcome o{-1, {0.0f, 0.0f, 0.0f}};
    int inKeeperTask = 0;
    for (int t = 0; t < wait + 400; ++t) {
      play(1);
      const bool busy = k->taskId == TASK_KEEPER_HOLD || k->taskId == TASK_KEEPER_DISTRIBUTE;
      inKeeperTask = busy ? inKeeperTask + 1 : 0;
      EXPECT_LT(inKeeperTask, wait + 200) << "seed " << seed;
      if (o.releaseTick < 0 && g_ball.owner != k) {
        o.releaseTick = t;
        std::memcpy(o.ball, g_ball.position, sizeof o.ball);
      }
      if (o.releaseTick >= 0 && t > o.releaseTick + 5) break;
    }
    EXPECT_GE(o.releaseTick, wait) << "seed " << seed;
    EXPECT_NE(k->taskId, TASK_KEEPER_DISTRIBUTE) << "seed " << seed;
    EXPECT_NE(k->taskId, TASK_KEEPER_HOLD) << "seed " << seed;
    finish();
    return o;
  };
  for (std::uint32_t seed : {3u, 11u}) {
    const Outcome a = run(seed);
    const Outcome b = run(seed);
    EXPECT_EQ(a.releaseTick, b.releaseTick);
    EXPECT_EQ(std::memcmp(a.ball, b.ball, sizeof a.ball), 0);
  }
  startMatch();  // the fixture takes a running match down
}

}  // namespace
}  // namespace tasktest
