// The off-ball positioning on the shipped data and the real match set-up:
// the driver's cycles, the separation push, control switching, the attacking
// shape and runs in behind, the marking assignment, the marking jobs, zone
// holding, doubling, the high press and a short match played through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "match/ball.h"
#include "match/match_fixture.h"
#include "match/pitch.h"
#include "match/services.h"
#include "match/stats.h"
#include "match/controller.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "teamai/aigeometry.h"
#include "teamai/formation.h"
#include "teamai/offball.h"
#include "teamai/offball_runs.h"
#include "teamai/offball_switch.h"
#include "teamai/teammanager.h"
#include "teamai/teamqueries.h"

namespace matchtest {
namespace {

// Measures on the ground plane only; the height in element 1 is left out.
float dist(const float* a, const float* b) { return std::hypot(a[0] - b[0], a[2] - b[2]); }

// Puts a started match straight into phase 9, the phase the last test counts as in play, so that a
// test can place players and call single steps of the positioning without playing a kick-off.
class OffBallTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    startMatch();
    MATCH_setPhase(0, 0);
    MATCH_setPhase(9, 0);
    IDCPOS_init();
    hl_ = g_pitch.halfLength;
    hw_ = g_pitch.halfWidth;
  }
  void TearDown() override {
    // The stick reader, the controllers and the human counts are globals. They are taken back
    // before the base class ends the match, so that no later test finds a player still under a
    // pad.
    IDCPOS_setControlReaders(nullptr, nullptr);
    for (auto& p : g_players) p.controller = nullptr;
    g_teams[0].humanCount = g_teams[1].humanCount = 0;
    MatchEnvironment::TearDown();
  }

  // Everybody spread along the touch line, far from each other and the centre.
  static void clearAway() {
    // The line is 60 inside the touch line at negative x. Side 0 goes down from z = -300 and side
    // 1 up from z = 300 in steps of 200, so everyone stays well outside the 40 within which
    // players push each other.
    for (int s = 0; s < 2; ++s)
      for (int i = 0; i < g_teams[s].playerCount; ++i) {
        place(g_teams[s].players[i], -g_pitch.halfWidth + 60.0f, (s == 0 ? -1.0f : 1.0f) * (300.0f + 200.0f * i));
        g_teams[s].players[i]->taskId = 9;  // an action: nobody yields
        // This byte is the yield flag that IDCPOS_separatePlayer goes by. Tests that want a player
        // to give way set it to 1 again.
        g_teams[s].players[i]->positioningBytes[1] = 0;
      }
  }
  static void ballAt(float x, float z) {
    const float at[3] = {x, 0.0f, z};
    BALL_place(at, false);
    g_ball.owner = nullptr;
    g_ball.controllingPlayer = nullptr;
  }
  // The player owns and controls the ball where he stands.
  static void giveBall(PlayerRecord* p) {
    // The ball has to be placed first, because ballAt clears the owner and the controlling player
    // that are set next.
    ballAt(PLAYER_getPosition(p)[0], PLAYER_getPosition(p)[2]);
    g_ball.owner = p;
    g_ball.controllingPlayer = p;
    g_ball.possessionStartTick = g_clock.frameCounter;
  }
  float hl_ = 0.0f, hw_ = 0.0f;
};

// --- The driver ---------------------------------------------------------------------------

TEST_F(OffBallTest, CyclesRunInOpenPlayOnlyAndStandStillOutside) {
  IDCPOS_init();
  struct Step {
    int attack, defend;
  };
  // The attacking side works in two cycles and the defending side in three, so the pair repeats
  // after six updates. After IDCPOS_init both stand at 0, and the getters name the cycle the next
  // update will run.
  const Step expected[] = {{1, 1}, {0, 2}, {1, 0}, {0, 1}, {1, 2}, {0, 0}};
  for (const Step& e : expected) {
    IDCPOS_update();
    EXPECT_EQ(IDCPOS_attackingCycle(), e.attack);
    EXPECT_EQ(IDCPOS_defendingCycle(), e.defend);
  }
  MATCH_setPhase(1, 0);  // a throw-in: nothing runs
  // Both cycles stood at 0 before this. Four running updates would leave the defending cycle at 1,
  // so the zeros below show that nothing moved on.
  for (int i = 0; i < 4; ++i) IDCPOS_update();
  EXPECT_EQ(IDCPOS_attackingCycle(), 0);
  EXPECT_EQ(IDCPOS_defendingCycle(), 0);
}

TEST_F(OffBallTest, WithoutACarrierZoneRunsAndMarkingStillRun) {
  ballAt(0.0f, 0.0f);
  IDCPOS_init();
  // Three updates run each of the three defending cycles once and both attacking cycles, which is
  // what it takes for every outfield player to get a target.
  for (int i = 0; i < 3; ++i) IDCPOS_update();
  const int A = IDCPOS_attackingSide(), D = 1 - A;
  // Every outfield player of both sides has been placed by an evaluator.
  for (int s : {A, D})
    for (int i = 1; i < g_teams[s].playerCount; ++i) {
      PositioningAdvice advice{};
      EXPECT_TRUE(IDCPOS_getAdvice(g_teams[s].players[i], &advice)) << s << " " << i;
      EXPECT_TRUE(std::isfinite(advice.target[0]) && std::isfinite(advice.target[2]));
    }
  // No carrier: no support points were laid out.
  for (int i = 0; i < 3; ++i) {
    // The point starts at 1 so that the zeros checked below must have been written by the call.
    float p[3] = {1.0f, 1.0f, 1.0f};
    bool taken = false;
    IDCPOS_getSupportPoint(i, p, &taken);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[2], 0.0f);
  }
}

TEST_F(OffBallTest, AShortSideFillsTheSpareRowsWith100000AndNeverAssignsThem) {
  ballAt(0.0f, 0.0f);
  const int D = 1 - IDCPOS_attackingSide();
  const int saved = g_teams[D].playerCount;
  // The count includes the keeper, so 8 leaves seven outfield defenders in slots 1 to 7. The real
  // count is put back at the end.
  g_teams[D].playerCount = 8;  // three sent off: seven outfield defenders
  IDCPOS_init();
  IDCPOS_update();  // defending cycle 0: the lists
  ASSERT_EQ(IDCPOS_getDefenderCount(), 7);
  IDCPOS_update();  // cycle 1: the costs and the solve
  // The rows of the cost table are defenders and the columns are jobs. Rows from 7 on have nobody
  // behind them and are filled with 100000, which is also the highest cost a real row may hold.
  for (int i = 7; i < IDCPOS_JOBS; ++i)
    for (int j = 0; j < IDCPOS_JOBS; ++j) EXPECT_EQ(IDCPOS_getCostCell(i, j), 100000);
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < IDCPOS_JOBS; ++j) {
      const std::int32_t c = IDCPOS_getCostCell(i, j);
      EXPECT_GE(c, -100000);
      EXPECT_LE(c, 100000);
    }
  IDCPOS_update();  // cycle 2: applied; the slots past the count hold no job
  for (int s = g_teams[D].playerCount; s < TEAM_PLAYERS; ++s) EXPECT_EQ(IDCPOS_getAssignment(D, s).kind, 0);
  g_teams[D].playerCount = saved;
}

// --- Separation ----------------------------------------------------------------------------

TEST_F(OffBallTest, TwoYieldingPlayersOnOneSpotStand40ApartAfterOneTick) {
  clearAway();
  PlayerRecord* a = g_teams[0].players[5];
  PlayerRecord* b = g_teams[1].players[5];
  for (PlayerRecord* p : {a, b}) {
    place(p, 100.0f, 100.0f);
    p->positioningBytes[1] = 1;
    // A countdown of 0 means the push is not limited; the next test sets 10 to bring in the limit
    // of 15.
    p->tenTickByte = 0;
  }
  IDCPOS_separatePlayer(a);
  IDCPOS_separatePlayer(b);
  EXPECT_NEAR(dist(PLAYER_getPosition(a), PLAYER_getPosition(b)), 40.0f, 1.0f);
  const float mid[3] = {100.0f, 0.0f, 100.0f};
  EXPECT_NEAR(dist(PLAYER_getPosition(a), mid), 20.0f, 1.0f);
  EXPECT_NEAR(dist(PLAYER_getPosition(b), mid), 20.0f, 1.0f);
}

TEST_F(OffBallTest, UnderTheRestartCountdownAPushMovesAtMost15) {
  clearAway();
  PlayerRecord* a = g_teams[0].players[5];
  PlayerRecord* b = g_teams[1].players[5];
  for (PlayerRecord* p : {a, b}) {
    place(p, 0.0f, 500.0f);
    p->positioningBytes[1] = 1;
    p->tenTickByte = 10;
    p->teamAiRestartWord = -1;  // not yet measured this tick
  }
  const float start[3] = {0.0f, 0.0f, 500.0f};
  IDCPOS_separatePlayer(a);
  IDCPOS_separatePlayer(b);
  EXPECT_LE(dist(PLAYER_getPosition(a), start), 15.5f);
  EXPECT_LE(dist(PLAYER_getPosition(b), start), 15.5f);
  // Two pushes of up to 15 can part them by about 30, so more than 20 shows that both moved, in
  // different directions.
  EXPECT_GT(dist(PLAYER_getPosition(a), PLAYER_getPosition(b)), 20.0f);
  // The call itself counts the player's countdown down by one, so it must run once a tick for each
  // player.
  EXPECT_EQ(a->tenTickByte, 9);
}

TEST_F(OffBallTest, ANonYieldingPlayerIsNeverMovedAndSeveralNeighboursPushBySummedWeights) {
  clearAway();
  PlayerRecord* rock = g_teams[0].players[3];
  PlayerRecord* mover = g_teams[0].players[4];
  place(rock, 0.0f, 0.0f);
  place(mover, 10.0f, 0.0f);
  mover->positioningBytes[1] = 1;
  mover->tenTickByte = 0;
  IDCPOS_separatePlayer(rock);
  IDCPOS_separatePlayer(mover);
  EXPECT_FLOAT_EQ(PLAYER_getPosition(rock)[0], 0.0f);
  EXPECT_FLOAT_EQ(PLAYER_getPosition(rock)[2], 0.0f);
  // When only one of a pair yields he takes the whole push: from 10 away he goes to 40, while the
  // other stays at 0.
  EXPECT_NEAR(PLAYER_getPosition(mover)[0], 40.0f, 1.0f);  // pushed out to the radius
  // Three around one yielding player: the sum of the weighted offsets, and
  // the pair rule does not apply.
  clearAway();
  PlayerRecord* c = g_teams[1].players[2];
  PlayerRecord* n1 = g_teams[1].players[3];
  PlayerRecord* n2 = g_teams[1].players[4];
  place(c, 0.0f, 0.0f);
  place(n1, -20.0f, 0.0f);
  place(n2, 0.0f, -30.0f);
  c->positioningBytes[1] = 1;
  c->tenTickByte = 0;
  IDCPOS_separatePlayer(c);
  // A neighbour's weight is (40 - distance) / (distance + 0.01). At 20 away it is 20 / 20.01 and
  // at 30 away 10 / 30.01. Multiplied by the offsets, this takes the player to about (19.99,
  // 10.00).
  const float w1 = 20.0f / 20.01f, w2 = 10.0f / 30.01f;
  EXPECT_NEAR(PLAYER_getPosition(c)[0], 20.0f * w1, 0.05f);
  EXPECT_NEAR(PLAYER_getPosition(c)[2], 30.0f * w2, 0.05f);
  // A non-yielding player among several is left alone.
  c->positioningBytes[1] = 0;
  // The flags are now the other way round: the neighbours would yield but the player passed in
  // would not, and so he stays put.
  n1->positioningBytes[1] = n2->positioningBytes[1] = 1;
  place(c, 0.0f, 0.0f);
  IDCPOS_separatePlayer(c);
  EXPECT_FLOAT_EQ(PLAYER_getPosition(c)[0], 0.0f);
}

TEST_F(OffBallTest, ClampToRadiusTruncatesTheOffsetToWholeUnits) {
  const float centre[3] = {10.0f, 0.0f, 10.0f};
  float far[3] = {110.0f, 0.0f, 110.0f};  // 28.28 units along each axis, truncated to 28
  IDCPOS_clampToRadius(centre, far, 40.0f);
  EXPECT_FLOAT_EQ(far[0], 38.0f);
  EXPECT_FLOAT_EQ(far[2], 38.0f);
  // This point lies 10.5 from the centre, inside the radius, so it keeps its fraction. Only a
  // point that is pulled in gets whole units.
  float near[3] = {20.5f, 0.0f, 10.0f};
  IDCPOS_clampToRadius(centre, near, 40.0f);
  EXPECT_FLOAT_EQ(near[0], 20.5f);
}

// --- Control switching ------------------------------------------------------------------------

class SwitchTest : public OffBallTest {
 protected:
  // Sets the scene for a clear choice: the carrier is 1000 into the defenders' half, best_ stands
  // 150 goal-side of him and human_ is 2500 farther upfield and 900 to the side. The tests count
  // on best_ being picked whenever control leaves human_.
  void SetUp() override {
    OffBallTest::SetUp();
    clearAway();
    A_ = IDCPOS_attackingSide();
    D_ = 1 - A_;
    carrier_ = g_teams[A_].players[9];
    const float dir = g_teams[D_].direction == 0 ? -1.0f : 1.0f;  // toward the defenders' goal
    place(carrier_, 0.0f, dir * 1000.0f);
    giveBall(carrier_);
    human_ = g_teams[D_].players[8];
    best_ = g_teams[D_].players[4];
    place(human_, 900.0f, -dir * 1500.0f);           // far away, upfield
    place(best_, 0.0f, dir * 1150.0f);               // goal-side of the ball
    // The link goes both ways: the player holds his controller and the controller names its
    // player. The team's human count has to agree with them.
    human_->controller = CONTROLLER_get(0);
    human_->controller->player = human_;
    g_teams[D_].humanCount = 1;
  }
  // The defending side's player under the first pad.
  PlayerRecord* controlled() const {
    for (int i = 0; i < g_teams[D_].playerCount; ++i)
      if (g_teams[D_].players[i]->controller == CONTROLLER_get(0)) return g_teams[D_].players[i];
    return nullptr;
  }
  int A_ = 0, D_ = 1;
  PlayerRecord* carrier_ = nullptr;
  PlayerRecord* human_ = nullptr;
  PlayerRecord* best_ = nullptr;
};

TEST_F(SwitchTest, AtScaleZeroTheAutomaticSwitchNeverFiresButARequestDoes) {
  // Moves the clock on so that no earlier switch counts as recent and holds this one back. The
  // second argument is 1 for an automatic switch and 0 for a request by the user.
  g_clock.frameCounter += 100;
  EXPECT_FALSE(IDCPOS_switchControlToBest(human_, 1, 0.0f));
  EXPECT_EQ(human_->controller, CONTROLLER_get(0));
  EXPECT_TRUE(IDCPOS_switchControlToBest(human_, 0, 1.0f));
  EXPECT_EQ(best_->controller, CONTROLLER_get(0));
  EXPECT_EQ(human_->controller, nullptr);
  // A switch leaves its tick behind; the refusal of early requests tested next is measured from a
  // switch like this one.
  EXPECT_EQ(IDCPOS_lastSwitchTick(), g_clock.frameCounter);
}

TEST_F(SwitchTest, ARequest19TicksAfterAnAutomaticSwitchIsRefusedAnd20Granted) {
  g_clock.frameCounter += 100;
  ASSERT_TRUE(IDCPOS_switchControlToBest(human_, 1, 1.0f));  // automatic: he scores worst
  ASSERT_EQ(best_->controller, CONTROLLER_get(0));
  // The new player is now the best placed: a request soon after is refused.
  g_clock.frameCounter += 19;
  // 19 ticks after the automatic switch the request is still refused, and one tick later it is
  // granted. This keeps a button press meant for the old player from taking control away again at
  // once.
  EXPECT_FALSE(IDCPOS_switchControlToBest(best_, 0, 1.0f));
  g_clock.frameCounter += 1;
  EXPECT_TRUE(IDCPOS_switchControlToBest(best_, 0, 1.0f));
}

TEST_F(SwitchTest, NoCandidateWhenEveryTeammateIsControlled) {
  g_clock.frameCounter += 100;
  std::vector<PlayerRecord*> marked;
  // Starts at 1, so the keeper is left without a controller. The switch still finds nobody, which
  // means the keeper is not a candidate.
  for (int i = 1; i < g_teams[D_].playerCount; ++i)
    if (g_teams[D_].players[i] != human_) {
      g_teams[D_].players[i]->controller = CONTROLLER_get(1);
      marked.push_back(g_teams[D_].players[i]);
    }
  EXPECT_FALSE(IDCPOS_switchControlToBest(human_, 0, 1.0f));
  for (PlayerRecord* p : marked) p->controller = nullptr;
}

float g_stick = 0.0f;
bool g_stickHeld = false;
// The reader is a plain function and cannot hold state, so the test steers it through these two
// globals. Headings are in whole turns, 20 degrees being 20 / 360, and a false return stands for
// an idle stick.
bool scriptedStick(const PlayerRecord*, float* h) {
  *h = g_stick;
  return g_stickHeld;
}

TEST_F(SwitchTest, RecentSwitchHoldsWhileTheStickStaysWithin22Degrees) {
  IDCPOS_setControlReaders(scriptedStick, nullptr);
  g_clock.frameCounter += 100;
  g_stick = 0.25f;
  g_stickHeld = true;
  ASSERT_TRUE(IDCPOS_switchControlToBest(human_, 0, 1.0f));
  // 20 degrees off for 25 ticks: recent; tick 26: no longer.
  g_stick = 0.25f + 20.0f / 360.0f;
  // The checks run at ticks 0 to 25 after the switch and all hold; the one after the loop is at
  // tick 26. The stick stays 20 degrees from its heading at the switch, inside the 22 allowed.
  for (int e = 0; e <= 25; ++e) {
    EXPECT_TRUE(IDCPOS_isRecentSwitch(best_)) << e;
    ++g_clock.frameCounter;
  }
  EXPECT_FALSE(IDCPOS_isRecentSwitch(best_));
  // Leaving the cone ends it for good.
  g_clock.frameCounter += 100;
  g_stick = 0.25f;
  ASSERT_TRUE(IDCPOS_switchControlToBest(controlled(), 0, 1.0f));
  PlayerRecord* holder = controlled();
  g_stick = 0.25f + 23.0f / 360.0f;
  EXPECT_FALSE(IDCPOS_isRecentSwitch(holder));
  g_stick = 0.25f;
  // The stick is back on the old heading, but the earlier look outside the cone has already ended
  // the hold, so asking IDCPOS_isRecentSwitch changes state.
  EXPECT_FALSE(IDCPOS_isRecentSwitch(holder));
  // With an idle stick: recent from 1 to 9 ticks after the switch.
  g_stickHeld = false;
  g_clock.frameCounter += 100;
  ASSERT_TRUE(IDCPOS_switchControlToBest(holder, 0, 1.0f));
  PlayerRecord* after = controlled();
  // With an idle stick the tick of the switch itself does not count, unlike with a held stick,
  // where tick 0 did. Here ticks 1 to 9 hold and tick 10 does not.
  EXPECT_FALSE(IDCPOS_isRecentSwitch(after));  // the tick of the switch
  g_clock.frameCounter += 9;
  EXPECT_TRUE(IDCPOS_isRecentSwitch(after));
  g_clock.frameCounter += 1;
  EXPECT_FALSE(IDCPOS_isRecentSwitch(after));
}

TEST_F(SwitchTest, TheChallengeLimiterIsSharedByBothSides) {
  g_clock.frameCounter += 1000;
  const int before = g_clock.frameCounter;
  // The answer is of no interest here, only the stamp. The refusal on the next line is for a
  // player of the other side, which shows that both sides use one stamp.
  IDCPOS_mayTackle(best_, carrier_);  // takes the stamp whatever it answers
  EXPECT_FALSE(IDCPOS_mayTackle(g_teams[A_].players[3], best_));
  g_clock.frameCounter = before + 99;
  EXPECT_FALSE(IDCPOS_mayTackle(g_teams[A_].players[3], best_));
  // After 100 ticks the limiter lets a judgement through again (the stamp moves).
  g_clock.frameCounter = before + 100;
  IDCPOS_mayTackle(g_teams[A_].players[3], best_);
  g_clock.frameCounter = before + 150;
  // Only 50 ticks after the call at 100. If that call had not moved the stamp, 150 ticks would
  // have passed and this request could get through.
  EXPECT_FALSE(IDCPOS_mayTackle(best_, carrier_));
}

// --- Attacking shape --------------------------------------------------------------------

TEST_F(OffBallTest, ZoneRunSpeedAndTiredness) {
  PlayerRecord* p = g_teams[0].players[9];
  const float zone[3] = {0.0f, 0.0f, 0.0f};
  place(p, 50.0f, 0.0f);
  ballAt(2000.0f, 0.0f);
  // A CPU player within 100 of his zone point never goes above 3.
  EXPECT_LE(IDCPOS_zoneRunSpeed(p, zone, 0.0f, 9.0f, 2000.0f, 50.0f), 3.0f);
  struct Case {
    float fitness, speed, maxv, expected;
  };
  // At stamina 0.5 a speed of 4 or 4.6 is cut to 1.5, but 6 is let through and 1 is kept because
  // it is already slower. At 0.2 the player is stopped, and at 0.9 nothing is cut.
  const Case cases[] = {{0.9f, 4.0f, 9.0f, 4.0f}, {0.5f, 4.0f, 4.0f, 1.5f}, {0.5f, 4.6f, 9.0f, 1.5f},
                        {0.5f, 6.0f, 9.0f, 6.0f}, {0.2f, 4.0f, 4.5f, 0.0f}, {0.5f, 1.0f, 3.0f, 1.0f}};
  const float saved = p->stamina;
  for (const Case& c : cases) {
    p->stamina = c.fitness;
    EXPECT_FLOAT_EQ(IDCPOS_capTiredSpeed(p, c.speed, c.maxv), c.expected) << c.fitness << " " << c.speed;
  }
  p->stamina = saved;
}

TEST_F(OffBallTest, SupportPointsSurroundALoneCarrierAndNoneIsTakenBeyondTheOffsideLine) {
  clearAway();
  const int A = IDCPOS_attackingSide();
  PlayerRecord* k = g_teams[A].players[9];
  place(k, 0.0f, 0.0f);
  giveBall(k);
  float pts[3][3];
  const int n = IDCPOS_findSupportPoints(k, pts);
  ASSERT_GE(n, 1);  // nobody near: a point toward the goal attacked
  const float G = g_teams[A].direction == 0 ? hl_ : -hl_;
  // The point lies more than 700 along the pitch from the carrier at z = 0, and the next check
  // places it in the half he attacks.
  EXPECT_GT(std::fabs(pts[0][2] - 0.0f), 700.0f);
  EXPECT_LT(std::fabs(pts[0][2] - G), hl_);
  // Opponents around: the points lie in the gaps, inside the pitch.
  const float ring[4][2] = {{500.0f, 0.0f}, {-500.0f, 0.0f}, {0.0f, 600.0f}, {0.0f, -600.0f}};
  for (int i = 0; i < 4; ++i) place(g_teams[1 - A].players[2 + i], ring[i][0], ring[i][1]);
  const int m = IDCPOS_findSupportPoints(k, pts);
  ASSERT_GE(m, 1);
  for (int i = 0; i < m; ++i) {
    EXPECT_TRUE(std::fabs(pts[i][0]) < hw_ - 100.0f && std::fabs(pts[i][2]) < hl_ - 100.0f);
    for (int j = 0; j < 4; ++j) {
      const float o[3] = {ring[j][0], 0.0f, ring[j][1]};
      // The opponents stand 500 and 600 from the carrier, and a support point has to keep more
      // than 200 from each of these four.
      EXPECT_GT(dist(pts[i], o), 200.0f);
    }
  }
  // Over a few driver cycles nobody is sent to a point beyond the offside line.
  for (int i = 0; i < 6; ++i) {
    IDCPOS_update();
    // The line is read again after each update, since it can move with the players. Claim 1 marks
    // a player sent to a support point, and only those are checked.
    const float line = IDCPOS_offsideLine();
    for (int s = 1; s < g_teams[A].playerCount; ++s) {
      if (IDCPOS_getRunClaim(A, s) != 1) continue;
      float t[3];
      IDCPOS_getMoveTarget(A, s, t);
      // Beyond the line means farther from the half-way line than it is and also at the same end
      // of the pitch. Without the sign test a player deep in his own half would count as offside.
      EXPECT_FALSE(std::fabs(t[2]) > std::fabs(line) && (t[2] > 0.0f) == (line > 0.0f)) << s;
    }
  }
}

TEST_F(OffBallTest, ZonePointsAreHeldOnsideAndCentralDefendersStayInTheirHalf) {
  ballAt(0.0f, 0.0f);
  IDCPOS_init();
  IDCPOS_update();  // attacking cycle 0
  const int A = IDCPOS_attackingSide();
  const float G = g_teams[A].direction == 0 ? hl_ : -hl_;
  const float line = IDCPOS_offsideLine();
  for (int s = 1; s < g_teams[A].playerCount; ++s) {
    float z[3];
    IDCPOS_getZonePoint(A, s, z);
    // Compares distances to the goal attacked, so the same check works for either direction; 0.01
    // allows for rounding.
    EXPECT_GE(std::fabs(z[2] - G) + 0.01f, std::fabs(line - G)) << s;
    const PlayerRecord* p = g_teams[A].players[s];
    const int lane = AI_lateralZone(p->role);
    // Class 1 in lanes 1 to 3 means the central defenders; lanes 0 and 4 are the wide ones and may
    // go farther. The central ones must stay at least 240 on their own side of the half-way line.
    if (FORMATION_positionClass(p->role) == 1 && lane >= 1 && lane <= 3) {
      EXPECT_GE(std::fabs(z[2] - G), hl_ + 240.0f - 0.01f) << s;
    }
  }
}

// --- Runs in behind -----------------------------------------------------------------------

TEST_F(OffBallTest, OneRunAtATimeAndNoRunToATargetWithin48) {
  clearAway();
  const int A = IDCPOS_attackingSide();
  PlayerRecord* k = g_teams[A].players[9];
  place(k, 0.0f, 0.0f);
  giveBall(k);
  PlayerRecord* runner = g_teams[A].players[10];
  place(runner, 300.0f, 0.0f);
  runner->taskId = 4;
  // From (300, 0) to (330, 20) is about 36, less than the 48 a run needs, so the task stays at 4.
  const float close[3] = {330.0f, 0.0f, 20.0f};
  IDCPOS_decideOffsideRun(runner, close);
  EXPECT_EQ(runner->taskId, 4);
  // A team-mate already running: no random run starts, whatever the draws.
  g_teams[A].players[8]->taskId = 2;
  // Task 2 is a run in behind. Player 8 holds it, and the others are set to 4 because clearAway
  // left them with an action. The decision draws random numbers, so it is repeated 200 times.
  for (int i = 1; i < g_teams[A].playerCount; ++i)
    if (i != 8 && i != 9) g_teams[A].players[i]->taskId = 4;
  for (int i = 0; i < 200; ++i) IDCPOS_runsInBehind();
  for (int i = 1; i < g_teams[A].playerCount; ++i)
    if (i != 8) {
      EXPECT_NE(g_teams[A].players[i]->taskId, 2) << i;
    }
  g_teams[A].players[8]->taskId = 9;
}

TEST_F(OffBallTest, AOneTwoRunnerOfAttribute50KeepsOnside60TimesIn101) {
  clearAway();
  const int A = IDCPOS_attackingSide();
  PlayerRecord* k = g_teams[A].players[9];
  place(k, 0.0f, 0.0f);
  giveBall(k);
  PlayerRecord* runner = g_teams[A].players[10];
  // The runner's attributes are only a pointer, so a changed copy is put in its place. The old
  // pointer has to go back before this array goes out of scope.
  std::uint8_t attributes[PLAYER_ATTRIBUTE_BYTES];
  std::memcpy(attributes, runner->attributes, sizeof attributes);
  attributes[2] = 50;
  const std::uint8_t* saved = runner->attributes;
  runner->attributes = attributes;
  const float G = g_teams[A].direction == 0 ? hl_ : -hl_;
  const float beyond[3] = {0.0f, 0.0f, G + std::copysign(500.0f, G)};  // past every line
  int onside = 0;
  constexpr int kTrials = 4000;
  for (int i = 0; i < kTrials; ++i) {
    // Each trial needs the runner back on his spot with task 5, because the decision before it
    // changed his task to 2.
    place(runner, 0.0f, 0.0f);
    runner->taskId = 5;
    IDCPOS_decideOffsideRun(runner, beyond);
    ASSERT_EQ(runner->taskId, 2);
    if (std::fabs(runner->runTarget[2]) < std::fabs(beyond[2]) - 1.0f) ++onside;
  }
  // 60 / 101 is about 0.594. With 4000 trials the share strays by about 0.008 as a rule, so 0.03
  // is almost four times that and rarely fails by chance.
  EXPECT_NEAR(static_cast<double>(onside) / kTrials, 60.0 / 101.0, 0.03);
  // Without the tuning key every run is kept 96 short of the line.
  const std::int32_t key = CONFIG_getInt("CPURUNOFFSIDE");
  CONFIG_setInt("CPURUNOFFSIDE", 0);
  for (int i = 0; i < 20; ++i) {
    place(runner, 0.0f, 0.0f);
    runner->taskId = 5;
    float line = 0.0f;
    TEAM_getOffsideLine(A, &line);
    IDCPOS_decideOffsideRun(runner, beyond);
    // The target is 96 nearer the half-way line than the offside line at either end: a line at
    // 2000 gives 1904 and one at -2000 gives -1904.
    EXPECT_NEAR(runner->runTarget[2], std::copysign(std::fabs(line) - 96.0f, line), 0.01f);
  }
  CONFIG_setInt("CPURUNOFFSIDE", key);
  runner->attributes = saved;
  runner->taskId = 4;
}

TEST_F(OffBallTest, TheBestPointOnTheLineStaysInsideThePitchLess400) {
  PlayerRecord* p = g_teams[0].players[7];
  for (float x : {-hw_, -hw_ + 100.0f, 0.0f, hw_ - 50.0f, hw_})
    for (float lineZ : {-hl_, 0.0f, hl_}) {
      place(p, x, 0.0f);
      // The point starts at the player's x on the line asked for, which for the touch lines and
      // goal lines is already outside the limit, so the call has to pull it in.
      float out[3] = {x, 0.0f, lineZ};
      IDCPOS_bestPointOnLine(p, out, 2000.0f, lineZ);
      EXPECT_LE(std::fabs(out[0]), hw_ - 400.0f + 0.01f);
      EXPECT_LE(std::fabs(out[2]), hl_ - 400.0f + 0.01f);
    }
}

// --- Marking assignment ---------------------------------------------------------------------

TEST_F(OffBallTest, TheJobsOfferedFollowTheLevelAndTheScore) {
  ballAt(0.0f, 0.0f);
  const int A = IDCPOS_attackingSide(), D = 1 - A;
  const std::int32_t level = CONFIG_getInt("OPTIONS/DIFFICULTY_LEVEL");
  struct Case {
    int level;
    std::uint32_t goalsD, goalsA;
    int jobs;
  };
  // Level for level a drawn match offers 4, 5, 7 and 10 jobs. A lead of two goals lowers that,
  // from 10 to 8 at level 3 and from 5 to 4 at level 1, but never below 4 in these cases. A lead
  // of one changes nothing at level 3.
  const Case cases[] = {{0, 0, 0, 4}, {1, 0, 0, 5}, {2, 0, 0, 7}, {3, 0, 0, 10},
                        {3, 2, 0, 8}, {0, 2, 0, 4}, {1, 3, 1, 4}, {3, 1, 0, 10}};
  for (const Case& c : cases) {
    CONFIG_setInt("OPTIONS/DIFFICULTY_LEVEL", c.level);
    g_statistics.scores[D] = c.goalsD;
    g_statistics.scores[A] = c.goalsA;
    IDCPOS_MarkRecord records[IDCPOS_JOBS];
    IDCPOS_buildMarkRecords(records);
    int real = 0;
    for (const IDCPOS_MarkRecord& r : records)
      if (r.side >= 0) ++real;
    EXPECT_EQ(real, c.jobs) << c.level << " " << c.goalsD;
    // The remaining records are fillers with a negative side, kind 5 and weight 1. They keep the
    // table square for the solve, and the real records before them are sorted by rising weight.
    for (int j = c.jobs; j < IDCPOS_JOBS; ++j) {
      EXPECT_EQ(records[j].kind, 5);
      EXPECT_FLOAT_EQ(records[j].weight, 1.0f);
    }
    for (int j = 1; j < c.jobs; ++j) EXPECT_LE(records[j - 1].weight, records[j].weight);
  }
  g_statistics.scores[0] = g_statistics.scores[1] = 0;
  CONFIG_setInt("OPTIONS/DIFFICULTY_LEVEL", level);
}

TEST_F(OffBallTest, CoverAndSpaceJobsAlwaysCost100000AndAFarCarrierIsNeverDoubled) {
  const int A = IDCPOS_attackingSide(), D = 1 - A;
  IDCPOS_DefenderEntry d{D, 3, 0.0f};
  for (std::int32_t kind : {3, 5}) {
    IDCPOS_MarkRecord r{kind, 1.0f, {0.0f, 0.0f, 0.0f}, A, 9};
    // 100000 is the same value that fills the rows without a defender, so these two kinds are as
    // costly as having nobody there.
    EXPECT_GE(IDCPOS_markCost(d, &r, 100), 100000) << kind;
  }
  // A carrier in his own half is out of shooting range: no kind-2 job.
  PlayerRecord* k = g_teams[A].players[9];
  const float own = g_teams[A].direction == 0 ? -1.0f : 1.0f;
  place(k, 0.0f, own * 1000.0f);
  giveBall(k);
  EXPECT_FALSE(IDCPOS_isInShootingRange(k));
  IDCPOS_MarkRecord records[IDCPOS_JOBS];
  IDCPOS_buildMarkRecords(records);
  for (const IDCPOS_MarkRecord& r : records) EXPECT_NE(r.kind, 2);
}

// --- Marking jobs ------------------------------------------------------------------------

TEST_F(OffBallTest, APresserRunsAt7AtTheThirdsEdgeDownTo3OnTheGoalLineAtBothEnds) {
  for (int A : {0, 1}) {
    clearAway();
    const int D = 1 - A;
    PlayerRecord* k = g_teams[A].players[9];
    PlayerRecord* p = g_teams[D].players[4];
    const float own = g_teams[A].direction == 0 ? -1.0f : 1.0f;  // the carrier's own goal end
    struct Case {
      float z, speed;
    };
    // Each case stands 1 unit inside an end of the range, so the speed is not quite 7 or 3 and the
    // 0.01 covers the difference. Both sides take a turn as the carrier's, to catch a sign that is
    // right at one end only.
    const Case cases[] = {{hl_ / 3.0f + 1.0f, 7.0f}, {hl_ - 1.0f, 3.0f}};
    for (const Case& c : cases) {
      place(k, 0.0f, own * c.z);
      giveBall(k);
      place(p, 300.0f, own * c.z * 0.5f);
      IDCPOS_MarkRecord r{1, 0.5f, {0.0f, 0.0f, own * c.z}, A, 9};
      IDCPOS_runMarkingJob(IDCPOS_DefenderEntry{D, 4, 0.0f}, &r, 0.0f);
      EXPECT_NEAR(IDCPOS_getDesiredSpeed(D, 4), c.speed, 0.01f) << A << " " << c.z;
      float look[3];
      IDCPOS_getLookPoint(D, 4, look);
      EXPECT_FLOAT_EQ(look[2], g_ball.position[2]);
    }
  }
}

TEST_F(OffBallTest, AHumanSidesDefenderNeverEngagesAndItsPresserHasNoCloseDown) {
  clearAway();
  const int A = IDCPOS_attackingSide(), D = 1 - A;
  PlayerRecord* k = g_teams[A].players[9];
  PlayerRecord* p = g_teams[D].players[4];
  place(k, 0.0f, 0.0f);
  giveBall(k);
  place(p, 10.0f, 10.0f);
  g_teams[D].humanCount = 1;
  for (int i = 0; i < 50; ++i) {
    // The flags are set before each run, the close-down one to 1, so the job must clear that one
    // itself. The repeats are there because a single run could miss a result that depends on a
    // random draw.
    IDCPOS_setEngageFlag(p, 0);
    IDCPOS_setCloseDownFlag(p, 1);
    IDCPOS_MarkRecord r{1, 0.5f, {0.0f, 0.0f, 0.0f}, A, 9};
    IDCPOS_runMarkingJob(IDCPOS_DefenderEntry{D, 4, 0.0f}, &r, 0.0f);
    EXPECT_EQ(IDCPOS_getEngageFlag(D, 4), 0);
    EXPECT_EQ(IDCPOS_getCloseDownFlag(D, 4), 0);
  }
}

TEST_F(OffBallTest, WithPressingHighAnAttacker2000FromTheBallIsMarked80GoalSide) {
  clearAway();
  const int A = IDCPOS_attackingSide(), D = 1 - A;
  const float G = g_teams[D].direction == 0 ? -hl_ : hl_;
  const float up = -std::copysign(1.0f, G);  // away from D's goal
  PlayerRecord* a = g_teams[A].players[10];
  PlayerRecord* p = g_teams[D].players[5];
  place(a, 0.0f, G + up * 3000.0f);
  place(p, 1000.0f, G + up * 3000.0f);
  ballAt(0.0f, G + up * 5000.0f);
  // The third argument sets the pressing, and 2 is high. The attacker is 3000 from goal and the
  // ball 5000, so they are 2000 apart, and a mark 80 goal-side of him lies at 2920.
  TEAM_setCpuSettings(D, TEAM_getMentality(D), 2, 0);
  IDCPOS_MarkRecord r{4, 0.5f, {0.0f, 0.0f, 0.0f}, A, 10};
  IDCPOS_runMarkingJob(IDCPOS_DefenderEntry{D, 5, 0.0f}, &r, G);
  float m[3];
  IDCPOS_getMoveTarget(D, 5, m);
  EXPECT_NEAR(m[0], 0.0f, 0.01f);
  EXPECT_NEAR(m[2], G + up * 2920.0f, 0.05f);
  // Marking him again keeps the tight-marking draw.
  const std::uint8_t tight = p->restartByte;
  // Shows that no random number was used: the draw after the job must equal the first draw from
  // the same seed. A new draw on each marking would change the defender's tightness from one cycle
  // to the next.
  MATH_seedSimRandom(123);
  IDCPOS_runMarkingJob(IDCPOS_DefenderEntry{D, 5, 0.0f}, &r, G);
  const std::uint32_t next = MATH_simRandom();
  MATH_seedSimRandom(123);
  EXPECT_EQ(MATH_simRandom(), next);  // no draw was taken
  EXPECT_EQ(p->restartByte, tight);
}

TEST_F(OffBallTest, TheMarkingPointNeverLiesNearerGoalThanTheLines) {
  clearAway();
  const int A = IDCPOS_attackingSide(), D = 1 - A;
  const float G = g_teams[D].direction == 0 ? -hl_ : hl_;
  const float up = -std::copysign(1.0f, G);
  PlayerRecord* a = g_teams[A].players[10];
  PlayerRecord* p = g_teams[D].players[5];
  place(a, 0.0f, G + up * 1500.0f);
  place(p, 600.0f, G + up * 1000.0f);
  ballAt(0.0f, G + up * 3000.0f);
  const float line = G + up * 1800.0f;  // a defensive line upfield of the attacker
  IDCPOS_MarkRecord r{4, 0.5f, {0.0f, 0.0f, 0.0f}, A, 10};
  IDCPOS_runMarkingJob(IDCPOS_DefenderEntry{D, 5, 0.0f}, &r, line);
  float m[3];
  IDCPOS_getMoveTarget(D, 5, m);
  EXPECT_GE(std::fabs(m[2] - G) + 0.01f, std::fabs(line - G));
}

TEST_F(OffBallTest, GoalRateIsZeroAtTheFirstTick) {
  const std::int32_t frame = g_clock.frameCounter;
  g_statistics.scores[0] = 3;
  // A rate per tick at tick 0 would divide by zero. The call must return false and still write 0,
  // which is why the rate starts at -1.
  g_clock.frameCounter = 0;
  float rate = -1.0f;
  EXPECT_FALSE(IDCPOS_goalRate(&rate));
  EXPECT_FLOAT_EQ(rate, 0.0f);
  g_clock.frameCounter = frame;
  g_statistics.scores[0] = 0;
}

// --- Zone holding, doubling, high press and shape ------------------------------------------------

TEST_F(OffBallTest, ThreeUpBehindTheBallADefenderWalksBackAtMost45) {
  clearAway();
  const int A = IDCPOS_attackingSide(), D = 1 - A;
  const float G = g_teams[D].direction == 0 ? -hl_ : hl_;
  const float up = -std::copysign(1.0f, G);
  ballAt(0.0f, G + up * 1500.0f);
  // Four defenders goal-side of the ball (ahead of it toward the goal A attacks), one attacker.
  for (int i = 1; i < g_teams[A].playerCount; ++i)  // the attackers behind the ball
    place(g_teams[A].players[i], -1000.0f + 100.0f * i, G + up * 2500.0f);
  for (int i = 1; i < g_teams[D].playerCount; ++i)
    place(g_teams[D].players[i], -1000.0f + 100.0f * i, G + up * (i <= 4 ? 600.0f : 2500.0f));
  // Moved only after the loop that put every attacker behind the ball. Defenders 1 to 4 are at 600
  // and this attacker at 700, all nearer goal than the ball at 1500, which gives the lead of
  // three.
  place(g_teams[A].players[9], 0.0f, G + up * 700.0f);
  IDCPOS_countAheadOfBall(A);
  ASSERT_GE(IDCPOS_getDefendersAhead(), IDCPOS_getAttackersAhead() + 3);
  PlayerRecord* p = g_teams[D].players[6];
  place(p, 0.0f, G + up * 2500.0f);  // farther from goal than the ball
  const float zone[3] = {0.0f, 0.0f, G + up * 800.0f};
  // The last two arguments are his distances to the ball, 2500 - 1500 = 1000, and to his zone,
  // 2500 - 800 = 1700. The cap of 4.5 must hold although 9 is allowed.
  EXPECT_LE(IDCPOS_holdZoneSpeed(p, zone, 0.0f, 9.0f, 1000.0f, 1700.0f), 4.5f);
}

TEST_F(OffBallTest, ALineDepthFromTheMentalityIsCappedAlikeAtBothEnds) {
  for (int D : {0, 1}) {
    clearAway();
    PlayerRecord* p = g_teams[D].players[9];
    p->taskId = 4;
    // clearAway gave everyone task 9, an action; task 4 puts the whole side back to positioning
    // before the line is measured.
    for (int i = 0; i < g_teams[D].playerCount; ++i) g_teams[D].players[i]->taskId = 4;
    const float G = g_teams[D].direction == 0 ? -hl_ : hl_;
    ballAt(0.0f, -G * 0.9f);  // far up the other end
    const float dz = IDCPOS_getLineDepthZ(p);
    EXPECT_LE(std::fabs(dz), 0.75f * hl_ + 0.01f) << D;
    // The line must also lie on the side of the defenders' own goal, so a mistaken sign at one end
    // fails even when the size is right.
    EXPECT_EQ(dz < 0.0f, G < 0.0f) << D;
  }
}

TEST_F(OffBallTest, AByLineCarrierIsDoubledAt09OfHisX) {
  clearAway();
  const int A = IDCPOS_attackingSide(), D = 1 - A;
  const float G = g_teams[D].direction == 0 ? -hl_ : hl_;
  const float up = -std::copysign(1.0f, G);
  PlayerRecord* k = g_teams[A].players[9];
  place(k, 1000.0f, G + up * 100.0f);  // |x| = 1000 > 9 x 100
  giveBall(k);
  PlayerRecord* p = g_teams[D].players[4];
  place(p, 600.0f, G + up * 50.0f);
  IDCPOS_MarkRecord r{2, 0.3f, {800.0f, 0.0f, G + up * 50.0f}, A, 9};
  IDCPOS_doubleCarrier(IDCPOS_DefenderEntry{D, 4, 0.0f}, nullptr, &r, G);
  float t[3];
  IDCPOS_getMoveTarget(D, 4, t);
  // The x comes from the carrier, 0.9 * 1000 = 900, and not from the 800 in the mark record.
  EXPECT_FLOAT_EQ(t[0], 900.0f);
  EXPECT_FLOAT_EQ(IDCPOS_getSpeedFactor(D, 4), 0.4f);
}

TEST_F(OffBallTest, AHumanSidesDoublingPointLies200To400FromItsBase) {
  clearAway();
  const int A = IDCPOS_attackingSide(), D = 1 - A;
  const float G = g_teams[D].direction == 0 ? -hl_ : hl_;
  const float up = -std::copysign(1.0f, G);
  PlayerRecord* k = g_teams[A].players[9];
  place(k, 0.0f, G + up * 2000.0f);
  giveBall(k);
  PlayerRecord* human = g_teams[D].players[7];
  place(human, 2000.0f, G + up * 4000.0f);  // far away: the base is the carrier
  human->controller = CONTROLLER_get(0);
  g_teams[D].humanCount = 1;
  PlayerRecord* p = g_teams[D].players[4];
  // The carrier is 2000 from goal and this defender about 540 from him. The limits of 200 and 400
  // are measured from the carrier, because the human player is too far away to serve as the base.
  place(p, 200.0f, G + up * 1500.0f);
  IDCPOS_MarkRecord r{2, 0.3f, {0.0f, 0.0f, G + up * 1700.0f}, A, 9};
  IDCPOS_doubleCarrier(IDCPOS_DefenderEntry{D, 4, 0.0f}, nullptr, &r, G);
  float t[3];
  IDCPOS_getMoveTarget(D, 4, t);
  const float d = dist(t, PLAYER_getPosition(k));
  EXPECT_GE(d, 200.0f - 0.01f);
  EXPECT_LE(d, 400.0f + 0.01f);
}

TEST_F(OffBallTest, TheHighPressMeetsTheCarrier48AwayOnThePressersSide) {
  for (float side : {-1.0f, 1.0f}) {
    clearAway();
    const int A = IDCPOS_attackingSide(), D = 1 - A;
    const float ownA = g_teams[A].direction == 0 ? -hl_ : hl_;  // the carrier's own goal line
    PlayerRecord* k = g_teams[A].players[9];
    place(k, 0.0f, ownA * 0.8f);
    giveBall(k);
    TEAM_setCpuSettings(D, TEAM_getMentality(D), 2, 0);
    ASSERT_TRUE(IDCPOS_shouldPressHigh(D));
    PlayerRecord* n = g_teams[D].players[6];
    place(n, side * 300.0f, ownA * 0.8f);
    // The player passed in is number 2, yet number 6 gets the target: the press goes to the
    // defender who stands 300 from the carrier, while the others are out on the touch line.
    IDCPOS_pressHigh(g_teams[D].players[2]);
    float t[3];
    IDCPOS_getMoveTarget(D, 6, t);
    EXPECT_NEAR(dist(t, PLAYER_getPosition(k)), 48.0f, 0.01f);
    EXPECT_NEAR(t[0], side * 48.0f, 0.01f);
    EXPECT_FLOAT_EQ(IDCPOS_getDesiredSpeed(D, 6), 7.5f);
    EXPECT_EQ(IDCPOS_getCloseDownFlag(D, 6), 0);
  }
}

TEST_F(OffBallTest, TwoCpuDefendersOnOneSpotAreSetSideBySideInX) {
  clearAway();
  const int D = 1 - IDCPOS_attackingSide();
  PlayerRecord* a = g_teams[D].players[2];
  PlayerRecord* b = g_teams[D].players[3];
  place(a, 100.0f, 0.0f);
  place(b, 0.0f, 50.0f);
  a->taskId = b->taskId = 4;
  a->teamAiRestartFloat = 100.0f;  // his nearest neighbour
  // The targets start at the players' own places, because spacing moves targets and not the
  // players themselves.
  IDCPOS_setMoveTarget(a, PLAYER_getPosition(a));
  IDCPOS_setMoveTarget(b, PLAYER_getPosition(b));
  IDCPOS_spaceDefenders(D);
  float ta[3], tb[3];
  IDCPOS_getMoveTarget(D, 2, ta);
  IDCPOS_getMoveTarget(D, 3, tb);
  // The two are 100 apart in x, and the first is sent to 0 + 200 because he is on the positive
  // side; the other keeps his target.
  EXPECT_FLOAT_EQ(ta[0], 200.0f);  // beside the other, on his own side
  EXPECT_FLOAT_EQ(tb[0], 0.0f);
  // Exactly equal x: left where they are.
  place(a, 0.0f, 0.0f);
  // The target has to be set again, since the call before left it at 200. With equal x there is no
  // side to choose, and the target stays at 0.
  IDCPOS_setMoveTarget(a, PLAYER_getPosition(a));
  IDCPOS_spaceDefenders(D);
  IDCPOS_getMoveTarget(D, 2, ta);
  EXPECT_FLOAT_EQ(ta[0], 0.0f);
}

// --- A short match played through ----------------------------------------------------------------

TEST_F(OffBallTest, AShortMatchMovesEveryOutfieldPlayerAndStaysOnThePitch) {
  // From the kick-off the match sets up itself (the players walk out first).
  MATCH_setPhase(0, 0);
  std::vector<float> first(2 * MATCH_PLAYERS, 0.0f);
  std::vector<float> moved(MATCH_PLAYERS, 0.0f);
  bool seen = false;
  int inPlay = 0;
  for (int t = 0; t < 3000; ++t) {
    play(1);
    if (g_matchState.phase != 9) continue;
    ++inPlay;
    for (int i = 0; i < MATCH_PLAYERS; ++i) {
      const float* at = PLAYER_getPosition(&g_players[i]);
      if (!seen) {
        first[2 * i] = at[0];
        first[2 * i + 1] = at[2];
      }
      // Keeps the greatest distance from where the player stood on the first tick in play, so one
      // who runs out and comes back still counts as having moved.
      moved[i] = std::max(moved[i], std::hypot(at[0] - first[2 * i], at[2] - first[2 * i + 1]));
      if (inPlay < 250) continue;  // the keepers may still be walking out
      ASSERT_LE(std::fabs(at[0]), hw_ + 100.0f) << i << " tick " << t;
      ASSERT_LE(std::fabs(at[2]), hl_ + 100.0f) << i << " tick " << t;
    }
    // Set only after the loop over the players, so that all of them get their starting place on
    // that first tick.
    seen = true;
  }
  // Guards against a match that hardly gets going: with over 500 ticks in play, the pitch limits
  // were checked on more than 250 of them.
  ASSERT_GT(inPlay, 500);
  for (int s = 0; s < 2; ++s)
    for (int i = 1; i < g_teams[s].playerCount; ++i) {
      // The players of side 0 come first in g_players and those of side 1 follow after
      // TEAM_PLAYERS places. The loop starts at 1 because a keeper may stay where he is.
      const int index = s * TEAM_PLAYERS + i;
      EXPECT_GT(moved[index], 50.0f) << s << " " << i;
    }
}

}  // namespace
}  // namespace matchtest
