// The receiving task: pass timing, first-time plans and the pending
// receiver, the trap choices, the first-time clip choice, the preparation of
// the next receiver, the steering, and a pass played through on the shipped
// data set.
#include <cmath>
#include <cstring>
#include <vector>

#include "actions/receive.h"
#include "actions/receive_cpu.h"
#include "actions/receive_internal.h"
#include "teamai/cpuai_receive.h"
#include "actions/task_fixture.h"
#include "match/ballpredict.h"
#include "match/kicks.h"
#include "match/pitch.h"
#include "match/stats.h"
#include "teamai/cpuai_execute.h"
#include "teamai/cpuai_decision.h"
#include "match/playerhelpers.h"
#include "match/fouls.h"
#include "platform/config.h"
#include "platform/mathutil.h"

namespace tasktest {
namespace {

class ReceiveTest : public TaskTest {
 protected:
  // Puts the player into task 35 with a clean scratch (start tick now).
  static ReceiveState& receiving(PlayerRecord* p) {
    RECEIVE_enterTask(p);
    return *RECEIVE_state(p);
  }
  static void rollBall(float x, float z, float vx, float vz) {
    ballAt(x, z);
    BALL_place(g_ball.position, false);
    BALL_launch(vx, 0.0f, vz, 0.0f, 0.0f, -1, BALL_NO_HEADING);
  }
};

// The shipped tuning has PASS_SPEED 1.
TEST_F(ReceiveTest, PassFramesOfGroundAndAirPasses) {
  const float ground[3] = {0.0f, 0.0f, 0.0f};
  const float high[3] = {0.0f, 20.0f, 0.0f};
  ASSERT_EQ(CONFIG_getFloat("PASS_SPEED"), 1.0f);
  const struct {
    float d;
    const float* p;
    int frames;
  } cases[] = {{200, ground, 20}, {280, ground, 28}, {400, ground, 27}, {560, ground, 28}, {800, ground, 40},
               {800, high, 53}};
  for (const auto& c : cases) EXPECT_EQ(RECEIVE_passFrames(c.d, c.p), c.frames) << c.d << " " << c.p[1];
}

// The lob stops at the ring whatever the tuning, and its peak reaches a
// fifth of the distance.
TEST_F(ReceiveTest, LobFramesReachTheWantedPeakAndStayInsideTheRing) {
  const float from[3] = {0.0f, 0.0f, 0.0f};
  for (float d : {400.0f, 1600.0f, 3000.0f}) {
    const float to[3] = {0.0f, 0.0f, d};
    const int n = RECEIVE_lobFrames(from, to);
    EXPECT_GT(n, 0) << d;
    EXPECT_LT(n, BALL_RING_SIZE) << d;
    EXPECT_LE(BALL_lobPeakHeight(0.0f, 0.0f, n), 0.2f * d + 1e-3f) << d;
  }
  const float saved = g_ball.gravity;
  g_ball.gravity = 0.0f;  // no peak ever grows: the loop must still end
  BALL_updateDragConstants();
  const float far[3] = {0.0f, 0.0f, 2000.0f};
  EXPECT_LT(RECEIVE_lobFrames(from, far), BALL_RING_SIZE);
  g_ball.gravity = saved;
  BALL_updateDragConstants();
}

TEST_F(ReceiveTest, PlansAreReplacedOnlyByTheSameKindAndNeverOnceLocked) {
  PlayerRecord* p = outfield(0, 5);
  ReceiveState& s = receiving(p);
  const float a[3] = {100.0f, 0.0f, 100.0f}, b[3] = {-200.0f, 0.0f, 300.0f};
  RECEIVE_notifyPass(p, a, 30, nullptr, 0);
  ASSERT_EQ(s.planKind, PLAN_KICK_BY_TYPE);
  RECEIVE_expectPass(p, b, 40, 0, nullptr, 0);
  EXPECT_EQ(s.planKind, PLAN_KICK_BY_TYPE);
  EXPECT_EQ(s.target[0], a[0]);
  RECEIVE_notifyPass(p, b, 40, nullptr, 0);
  EXPECT_EQ(s.target[0], b[0]);
  EXPECT_EQ(s.frames, 40);
  s.planLocked = 1;
  RECEIVE_notifyPass(p, a, 50, nullptr, 0);
  EXPECT_EQ(s.frames, 40);
}

// A player outside task 35 gets no plan, and his task's scratch is not written.
TEST_F(ReceiveTest, NoPlanOutsideTheReceivingTask) {
  PlayerRecord* p = outfield(0, 5);
  PLAYER_setTask(p, TASK_BASE, false, false, 0, 0);
  std::uint8_t before[PLAYER_SCRATCH_BYTES];
  std::memcpy(before, p->taskScratch, sizeof before);
  const float a[3] = {100.0f, 0.0f, 100.0f};
  RECEIVE_notifyPass(p, a, 30, nullptr, 0);
  RECEIVE_expectPass(p, a, 30, 0, nullptr, 0);
  RECEIVE_expectThroughBall(p, 0.0f, 0.5f);
  EXPECT_EQ(std::memcmp(before, p->taskScratch, sizeof before), 0);
  EXPECT_EQ(p->taskId, TASK_BASE);
}

TEST_F(ReceiveTest, ThroughBallAcceptance) {
  PlayerRecord* p = outfield(0, 5);
  PlayerRecord* mate = outfield(0, 6);
  PlayerRecord* foe = outfield(1, 6);
  const struct {
    float distance;
    int ticksIn;
    PlayerRecord* lastOwner;
    bool accepted;
  } cases[] = {{1500, 30, mate, true}, {1500, 30, p, true},   {1500, 30, foe, false}, {1500, 30, nullptr, false},
               {1500, 40, foe, true},  {1500, 40, nullptr, true}, {1200, 0, foe, true},  {2000, 30, mate, false}};
  for (const auto& c : cases) {
    ReceiveState& s = receiving(p);
    const float goalZ = g_pitch.goalLineZ[g_teams[1].direction != 0 ? 1 : 0];
    placeAt(p, 0.0f, goalZ > 0.0f ? goalZ - c.distance : goalZ + c.distance);
    s.startTick = g_clock.frameCounter - c.ticksIn;
    g_ball.lastOwner = c.lastOwner;
    RECEIVE_expectThroughBall(p, 0.1f, 0.7f);
    EXPECT_EQ(s.planSet != 0, c.accepted) << c.distance << " " << c.ticksIn;
    if (c.accepted) {
      EXPECT_EQ(s.planKind, PLAN_SHOT);
    }
  }
  g_ball.lastOwner = nullptr;
}

TEST_F(ReceiveTest, PendingReceiverTakesTheEarliestAndLapsesAfterItsFrame) {
  PlayerRecord* home = outfield(0, 5);
  PlayerRecord* away = outfield(1, 5);
  receiving(home);
  receiving(away);
  const float ph[3] = {10.0f, 0.0f, 10.0f}, pa[3] = {20.0f, 0.0f, 20.0f};
  const int now = g_clock.frameCounter;
  RECEIVE_setPendingReceiver(away, now + 100, pa);
  RECEIVE_setPendingReceiver(home, now + 120, ph);
  PlayerRecord* who = nullptr;
  std::int32_t frame = 0;
  ASSERT_TRUE(RECEIVE_getPendingReceiver(&who, &frame, nullptr));
  EXPECT_EQ(who, away);
  EXPECT_EQ(frame, now + 100);
  EXPECT_EQ(g_ball.controllingPlayer, away);
  // Equal frames keep the caller.
  RECEIVE_setPendingReceiver(home, now + 100, ph);
  ASSERT_TRUE(RECEIVE_getPendingReceiver(&who, nullptr, nullptr));
  EXPECT_EQ(who, home);
  // True in the arrival frame, false one later.
  g_clock.frameCounter = now + 100;
  EXPECT_TRUE(RECEIVE_getPendingReceiver(nullptr, nullptr, nullptr));
  g_clock.frameCounter = now + 101;
  EXPECT_FALSE(RECEIVE_getPendingReceiver(nullptr, nullptr, nullptr));
  g_clock.frameCounter = now;
  // Abandoning someone else keeps it active but withdraws its stamp.
  RECEIVE_abandon(away, 0);
  std::uint32_t stamp = 0;
  EXPECT_TRUE(RECEIVE_getPendingStamp(&stamp));
  EXPECT_EQ(stamp, 0xff000000u);
  EXPECT_EQ(away->taskId, TASK_BASE);
}

// A high ball that never climbs above 80 gets no high-ball trap: the trap on the move.
TEST_F(ReceiveTest, LowBallGetsTheTrapOnTheMove) {
  playUntilInPlay();
  PlayerRecord* p = outfield(0, 5);
  placeAt(p, 0.0f, 400.0f);
  rollBall(0.0f, 0.0f, 0.0f, 8.0f);
  g_ball.velocity[1] = 3.0f;
  RECEIVE_start(p, 0);
  ASSERT_EQ(p->taskId, TASK_RECEIVE);
  const ReceiveState& s = *RECEIVE_state(p);
  EXPECT_EQ(s.receptionKind, 1);
  EXPECT_EQ(p->taskSubState, RECEIVE_APPROACH);
  EXPECT_EQ(s.launchStamp, g_ball.launchCount);
  EXPECT_EQ(g_ball.controllingPlayer, p);
}

// A high ball met later than the run can make it: no high-ball trap.
TEST_F(ReceiveTest, HighBallOutOfReachGetsNoHighBallTrap) {
  playUntilInPlay();
  PlayerRecord* p = outfield(0, 5);
  placeAt(p, 0.0f, 2400.0f);
  rollBall(0.0f, 0.0f, 0.0f, 1.0f);
  BALL_launch(0.0f, 9.0f, 1.0f, 0.0f, 0.0f, -1, BALL_NO_HEADING);
  EXPECT_EQ(RECEIVE_tryHighBallTrap(p, 20), nullptr);
}

TEST_F(ReceiveTest, FirstTimeCategoryAndShotSearchesFollowThePlan) {
  playUntilInPlay();
  PlayerRecord* p = outfield(0, 5);
  PlayerRecord* mate = outfield(0, 6);
  placeAt(p, 0.0f, 0.0f);
  // The library search order is seen through the request's choice: a clip
  // found for a kind-1 pass to 700 is of category 16, at 800 of category 4.
  for (const auto& [d, bits] : {std::pair{700.0f, 16u}, {800.0f, 4u}}) {
    ReceiveState& s = receiving(p);
    placeAt(mate, 0.0f, d);
    const float at[3] = {0.0f, 0.0f, d};
    RECEIVE_expectPass(p, at, 30, 0, mate, 0);
    FirstTimeRequest r{};
    if (RECEIVE_chooseFirstTimeClip(p, &r) && r.clip) {
      EXPECT_NE(r.clip->flags & bits, 0u) << d;
    }
    EXPECT_EQ(s.planKind, PLAN_PASS_TO_POINT);
  }
}

TEST_F(ReceiveTest, TouchAndShotFlags) {
  struct Clip {
    std::uint16_t category;
    std::uint32_t flags;
    int touchKind;
    int touchFlags;
  };
  // Plan kind 2; no bank, so no membership bits.
  const Clip cases[] = {{6, 0x10, 1, 2 | 8}, {6, 0x40, 30, 2 | 0x20}, {7, 0x10, 1, 2 | 8}, {20, 0x2, 30, 2}};
  for (const Clip& c : cases) {
    Animation::Sequence s;
    s.category = c.category;
    s.flags = c.flags;
    EXPECT_EQ(RECEIVE_touchKind(&s), c.touchKind) << c.category << " " << c.flags;
    EXPECT_EQ(RECEIVE_getTouchFlags(&s, 2), c.touchFlags) << c.category << " " << c.flags;
  }
  EXPECT_EQ(RECEIVE_touchKind(nullptr), 1024);
  EXPECT_EQ(RECEIVE_getTouchFlags(nullptr, 4), 4);
}

TEST_F(ReceiveTest, MarkingRunIsRefusedForAPassToAPoint) {
  PlayerRecord* p = outfield(0, 5);
  ReceiveState P{};
  P.planKind = PLAN_PASS_TO_POINT;
  P.target[2] = 300.0f;
  P.contactTick = g_clock.frameCounter;
  P.nextReceiver = RECEIVE_ref(outfield(0, 6));
  EXPECT_FALSE(RECEIVE_startMarkingRun(p, &P, true));
}

TEST_F(ReceiveTest, NoDivingHeaderOutsideTheAttackedPenaltyArea) {
  PlayerRecord* p = outfield(0, 5);
  ReceiveState P{};
  P.planKind = PLAN_PASS_TO_POINT;
  P.nextReceiver = RECEIVE_ref(outfield(0, 6));
  P.contactTick = g_clock.frameCounter + 10;
  const float K[3] = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(RECEIVE_tryDiveHeader(p, &P, K));
}

TEST_F(ReceiveTest, FootTrapChoiceIsSkippedForANamedReceiver) {
  PlayerRecord* p = outfield(0, 5);
  ReceiveState P{};
  P.planKind = PLAN_KICK_BY_TYPE;
  P.nextReceiver = RECEIVE_ref(outfield(0, 6));
  P.nextReceiverKind = 2;
  P.target[2] = 300.0f;
  P.frames = 30;
  const float K[3] = {0.0f, 0.0f, 0.0f};
  const std::uint32_t before = MATH_lastSimRandom();
  RECEIVE_planFootTrap(p, &P, K);
  EXPECT_EQ(P.nextReceiverKind, 2);
  EXPECT_EQ(P.target[2], 300.0f);
  EXPECT_EQ(MATH_lastSimRandom(), before);  // nothing was drawn
}

// During a jostle a wanted turn of 0.1 is taken 0.0277778 a tick, and never
// past 0.375 on the jostle side.
TEST_F(ReceiveTest, JostleTurnsAStepATickOnItsSide) {
  PlayerRecord* p = outfield(0, 5);
  ReceiveState& s = receiving(p);
  s.jostle = 1;
  s.jostleSide = -1;
  s.launchStamp = g_ball.launchCount;
  const float face = p->actor->GetFacing();
  s.desiredHeading = face + 0.1f;
  ASSERT_TRUE(RECEIVE_steer(p));
  EXPECT_NEAR(Animation::WrapAngle(s.desiredHeading - face), 0.0277778f, 1e-5f);
  s.jostleSide = 1;
  s.desiredHeading = face + 0.1f;
  ASSERT_TRUE(RECEIVE_steer(p));
  EXPECT_NEAR(Animation::WrapAngle(s.desiredHeading - face), 0.0f, 1e-6f);
  EXPECT_EQ(s.desiredSpeed, 5.0f);
}

// The trap end with a wanted turn of 0.2 turn takes the 90-degree foot trap
// (mirrored for a turn to the right), 0.05 no turning trap.
TEST_F(ReceiveTest, TrapEndTurnChoosesTheFootTrapByTheTurn) {
  PlayerRecord* p = outfield(0, 5);
  const auto* e90 = receive::entry(p, "J_FOOT_TRAP_90");
  ASSERT_NE(e90, nullptr);
  const Animation::Sequence* base = receive::firstSequence(e90);
  const Animation::Sequence* mirrored = receive::linked(p, e90, 1);
  EXPECT_EQ(receive::turningTrap(p, -0.2f, 0.0f), base);
  EXPECT_EQ(receive::turningTrap(p, 0.2f, 0.0f), mirrored ? mirrored : base);
  EXPECT_EQ(receive::turningTrap(p, 0.05f, 0.0f), nullptr);
  EXPECT_EQ(receive::turningTrap(p, -0.1f, 0.0f), receive::firstSequence(receive::entry(p, "J_FOOT_TRAP_45")));
  EXPECT_EQ(receive::turningTrap(p, -0.4f, 0.0f), receive::firstSequence(receive::entry(p, "J_FOOT_TRAP_135")));
  // A member turning the other way keeps the member unless the turn is large.
  EXPECT_EQ(receive::turningTrap(p, 0.2f, -0.2f), nullptr);
}

TEST(ReceiveClipSpeed, AStandingPlayerTakesSlowClipsAtAnyHeading) {
  const struct {
    float needed, heading, body;
    bool accepted;
  } cases[] = {{2.9f, 0.4f, 0.0f, true},  {3.0f, 0.4f, 0.0f, false}, {6.0f, 0.0f, 5.0f, true},
               {6.0f, 0.2f, 5.0f, false}, {11.5f, 0.0f, 10.0f, false}, {9.0f, 0.1f, 4.0f, false}};
  for (const auto& c : cases)
    EXPECT_EQ(receive::speedMeetsBall(c.needed, c.heading, c.body), c.accepted) << c.needed << " " << c.body;
}

TEST_F(ReceiveTest, ShotSearchesByDistanceAndPower) {
  PlayerRecord* p = outfield(0, 5);
  const float goalZ = g_pitch.goalLineZ[g_teams[1].direction != 0 ? 1 : 0];
  const float sign = goalZ > 0.0f ? 1.0f : -1.0f;
  const struct {
    float distance, power;
    std::vector<std::uint32_t> order;
  } cases[] = {{1300.0f, 0.6f, {0x148, 0x108, 8}},
               {1300.0f, 0.4f, {0x48, 8}},
               {500.0f, 0.9f, {0x248, 0x208, 8}},
               {1000.0f, 0.7f, {0x48, 8}},
               {1000.0f, 0.5f, {0x248, 0x208, 8}}};
  for (const auto& c : cases) {
    placeAt(p, 0.0f, goalZ - sign * c.distance);
    std::uint32_t out[3];
    const int n = receive::shotCategories(p, c.power, out);
    EXPECT_EQ(std::vector<std::uint32_t>(out, out + n), c.order) << c.distance << " " << c.power;
  }
}

// In front of his own goal an outfield receiver clears first time; a keeper never does.
TEST_F(ReceiveTest, ClearanceFromTheGoalMouthButNeverByTheKeeper) {
  const float ownZ = g_pitch.goalLineZ[g_teams[0].direction != 0 ? 1 : 0];
  const float in = ownZ > 0.0f ? -1.0f : 1.0f;
  for (PlayerRecord* p : {outfield(0, 5), keeper(0)}) {
    ReceiveState& s = receiving(p);
    placeAt(p, 0.0f, ownZ + in * 60.0f);
    ballAt(0.0f, ownZ + in * 50.0f);
    BALL_place(g_ball.position, false);
    RECEIVE_autoFirstTime(p, false);
    if (p->role == 0) {
      EXPECT_EQ(s.planSet, 0);
    } else {
      EXPECT_EQ(s.planSet, 1);
      EXPECT_EQ(s.planKind, PLAN_PASS_TO_POINT);
      EXPECT_GT(s.frames, 0);
    }
    PLAYER_endTask(p);
  }
}

// A CPU receiver without a plan, before his first touch, makes no carrier
// decision until 20 frames before his contact.
TEST_F(ReceiveTest, NoCarrierDecisionLongBeforeTheContact) {
  playUntilInPlay();
  static int calls;
  calls = 0;
  ReceiveCpuServices counting{};
  counting.updateBallCarrier = [](PlayerRecord*, bool, std::int32_t, PlayerRecord*) {
    ++calls;
    return true;
  };
  RECEIVE_setCpuServices(&counting);
  PlayerRecord* p = outfield(1, 5);
  g_teams[1].humanCount = 0;
  ReceiveState& s = receiving(p);
  g_ball.ticksSinceLaunch = 10;
  s.contactTick = g_clock.frameCounter + 30;
  RECEIVE_steer(p);
  EXPECT_EQ(calls, 0);
  s.contactTick = g_clock.frameCounter + 20;
  RECEIVE_steer(p);
  EXPECT_EQ(calls, 1);
  CPUAI_installReceiveServices();
}

// A CPU carrier's ordered kick stands until its touch: a later decision that
// refuses (a dribble carried out, or a held carrier) steers him along the
// virtual stick but leaves the plan; without a plan a refusal clears it.
TEST_F(ReceiveTest, ARefusedDecisionLeavesTheOrderedKick) {
  playUntilInPlay();
  ReceiveCpuServices refusing{};
  refusing.updateBallCarrier = [](PlayerRecord*, bool, std::int32_t, PlayerRecord*) { return false; };
  refusing.dribbleHeading = [](PlayerRecord*) { return 0.25f; };
  RECEIVE_setCpuServices(&refusing);
  PlayerRecord* p = outfield(1, 5);
  g_teams[1].humanCount = 0;
  ReceiveState& s = receiving(p);
  g_ball.ticksSinceLaunch = 10;
  s.touches = 1;
  s.planSet = 1;
  s.planKind = PLAN_SHOT;
  s.heading = -0.1f;
  RECEIVE_steer(p);
  EXPECT_EQ(s.planSet, 1);
  EXPECT_EQ(s.planKind, PLAN_SHOT);
  EXPECT_FLOAT_EQ(s.desiredHeading, 0.25f);
  CPUAI_installReceiveServices();
}

// A new launch (a third player's touch) ends the reception at the next tick.
TEST_F(ReceiveTest, ANewLaunchEndsTheReception) {
  playUntilInPlay();
  PlayerRecord* b = outfield(0, 5);
  placeAt(b, 0.0f, 300.0f);
  rollBall(0.0f, 0.0f, 0.0f, 6.0f);
  RECEIVE_start(b, 0);
  ASSERT_EQ(b->taskId, TASK_RECEIVE);
  RECEIVE_task(b);
  ASSERT_EQ(b->taskId, TASK_RECEIVE);
  BALL_kickToPoint(outfield(1, 5), g_ball.position, 20, 0);  // somebody else plays the ball
  RECEIVE_task(b);
  EXPECT_TRUE(b->taskId == TASK_HOLD || b->taskId == TASK_BASE) << b->taskId;
  EXPECT_NE(g_ball.controllingPlayer, b);
}

// A first-time pass with a named receiver prepares him before the ball
// leaves: he is in task 35 running to his spot, timed on the flight, and the
// kicker's contact re-times and names him the pending receiver.
TEST_F(ReceiveTest, AFirstTimeKickPreparesTheNamedReceiver) {
  playUntilInPlay();
  PlayerRecord* a = outfield(0, 5);
  PlayerRecord* c = outfield(0, 6);
  placeAt(a, 0.0f, 0.0f);
  placeAt(c, 100.0f, 500.0f);
  ballAt(0.0f, 20.0f);
  BALL_place(g_ball.position, false);
  const int launches = g_ball.launchCount;
  const float target[3] = {100.0f, 0.0f, 480.0f};
  RECEIVE_kickFirstTime(a, target, RECEIVE_passFrames(460.0f, target), c, PLAN_KICK_BY_TYPE);
  EXPECT_GT(g_ball.launchCount, launches);
  ASSERT_EQ(c->taskId, TASK_RECEIVE);
  const ReceiveState& cs = *RECEIVE_state(c);
  EXPECT_EQ(cs.launchStamp, g_ball.launchCount);
  EXPECT_GT(cs.contactTick, g_clock.frameCounter);
  PlayerRecord* pending = nullptr;
  EXPECT_TRUE(RECEIVE_getPendingReceiver(&pending, nullptr, nullptr));
  EXPECT_EQ(pending, c);
  EXPECT_EQ(g_ball.controllingPlayer, c);
  // He keeps receiving while the flight goes on.
  play(5);
  EXPECT_EQ(c->taskId, TASK_RECEIVE);
}

// A first-time volley is a pass: it is recorded with the pass flag, so the
// team-mate who takes it completes a pass for the volleyer.
TEST_F(ReceiveTest, AFirstTimeVolleyCountsAsAPass) {
  playUntilInPlay();
  PlayerRecord* a = outfield(0, 5);
  PlayerRecord* c = outfield(0, 6);
  placeAt(a, 0.0f, 0.0f);
  placeAt(c, 0.0f, 600.0f);
  ballAt(0.0f, 20.0f);
  BALL_place(g_ball.position, false);
  ReceiveState& s = receiving(a);
  s.planKind = PLAN_PASS_TO_POINT;
  s.heading = 0.0f;
  RECEIVE_planVolleyKick(a, &s);
  ASSERT_EQ(s.useKickSpec, 1);
  const int launches = g_ball.launchCount;
  const SideStatistics before = g_statistics.sides[0];
  RECEIVE_contact(a, &s);
  ASSERT_GT(g_ball.launchCount, launches) << "the volley is solved and launched";
  EXPECT_EQ(g_ball.lastKicker, a);
  EXPECT_NE(g_ball.lastKickFlags & KICK_PASS, 0u);
  BALL_setOwner(c, 0);
  EXPECT_EQ(g_statistics.sides[0].passesAttempted, before.passesAttempted + 1);
  EXPECT_EQ(g_statistics.sides[0].passesCompleted, before.passesCompleted + 1);
}

// A first-time pass keeps its intended receiver until the ball leaves: the
// stick push of the first-time execution and the kicker's own touch do not
// forget him, so the offside snapshot at the kick records a receiver standing
// beyond the last defender.
TEST_F(ReceiveTest, AFirstTimePassKeepsItsReceiverForTheOffsideSnapshot) {
  playUntilInPlay();
  const float s = g_teams[0].direction == 0 ? 1.0f : -1.0f;  // toward the goal side 0 attacks
  PlayerRecord* a = outfield(0, 5);
  PlayerRecord* c = outfield(0, 9);
  TeamRecord& them = g_teams[1];
  for (int i = 0; i < g_teams[0].playerCount; ++i)
    if (g_teams[0].players[i] != a && g_teams[0].players[i] != c) placeAt(g_teams[0].players[i], -1500.0f + 150.0f * i, -s * 600.0f);
  for (int i = 1; i < them.playerCount; ++i) placeAt(them.players[i], -1500.0f + 300.0f * i, s * 800.0f);
  placeAt(them.goalkeeper, 0.0f, s * (g_pitch.halfLength - 100.0f));
  them.lastDefender = them.players[1];
  placeAt(a, 0.0f, s * 400.0f);
  placeAt(c, 600.0f, s * (g_pitch.halfLength - 500.0f));
  ASSERT_GT(PLAYER_getOffsideMargin(c), 32.0f) << "c stands well beyond the last defender";
  ballAt(0.0f, s * 420.0f);
  BALL_place(g_ball.position, false);

  ReceiveState& st = receiving(a);
  CpuOption o{};
  o.kind = CPUOPT_PASS;
  o.receiver = c;
  o.targetX = PLAYER_getPosition(c)[0];
  o.targetZ = PLAYER_getPosition(c)[2];
  ASSERT_EQ(CPUAI_executeFirstTime(a, &o), 1);
  EXPECT_EQ(g_teams[0].ballTouchPlayer, c) << "the stick push keeps the pass's receiver";

  st.planKind = PLAN_PASS_TO_POINT;
  st.useKickSpec = 0;
  std::memcpy(st.target, PLAYER_getPosition(c), sizeof st.target);
  st.frames = 60;
  RECEIVE_contact(a, &st);
  EXPECT_EQ(g_ball.lastKicker, a);
  EXPECT_NE(g_teams[0].offsideWatch, 0) << "the snapshot at the kick found the receiver";
  EXPECT_TRUE(RULES_isRecordedOffside(c));

  // The reception ends after the kick. The ball is still at the kicker's feet
  // a tick or two later; it must not come back off his follow-through, which
  // would make him the toucher again and wipe the snapshot.
  RECEIVE_end(a);
  EXPECT_EQ(a->touchLaunchCount, g_ball.launchCount) << "the pass stays his own launch";
  play(2);
  const std::int32_t launches = g_ball.launchCount;
  const float* at = PLAYER_getPosition(a);
  const float back[3] = {at[0], 20.0f, at[2]};
  std::memcpy(g_ball.position, back, sizeof back);  // as if the ball met his shin again
  play(1);
  EXPECT_EQ(g_ball.launchCount, launches) << "no touch off the kicker";
  EXPECT_EQ(g_ball.lastOwner, a);
  EXPECT_NE(g_teams[0].offsideWatch, 0);
  EXPECT_TRUE(RULES_isRecordedOffside(c));
}

// A reception that ends without a kick of the player's own forgets his last
// touch, so the ball he let go of may play off him again.
TEST_F(ReceiveTest, AnEndedReceptionForgetsOnlyAnEarlierTouch) {
  playUntilInPlay();
  PlayerRecord* a = outfield(0, 5);
  placeAt(a, 0.0f, 0.0f);
  receiving(a);
  a->touchLaunchCount = g_ball.launchCount - 1;
  RECEIVE_end(a);
  EXPECT_EQ(a->touchLaunchCount, 0);
  EXPECT_GT(a->noTouchFrame, g_clock.frameCounter);
}

// A passes first time to B with a plan for C: B is prepared before the ball
// leaves A, keeps the plan for C while the ball comes and plays it on to C at
// the first occasion (at his spot, or out of the dribble he takes it into).
TEST_F(ReceiveTest, APreparedReceiverPlaysHisPlanOnToTheNextReceiver) {
  playUntilInPlay();
  g_teams[0].humanCount = 1;  // no CPU carrier decision drops the plan
  PlayerRecord* a = outfield(0, 5);
  PlayerRecord* b = outfield(0, 6);
  PlayerRecord* c = outfield(0, 7);
  placeAt(a, 0.0f, -200.0f);
  placeAt(b, 0.0f, 200.0f);
  // B is on the move upfield: the pass reaches him running, too fast for a
  // first-time touch (standing, he would play the plan first time at once).
  b->actor->SetHeading(0.0f);
  b->actor->speed = 7.4f;
  placeAt(c, 300.0f, 600.0f);
  // The kick-off pair still stands on the centre spot as play resumes: out of
  // the pass's way, by the others on the touchline.
  for (PlayerRecord& q : g_players) {
    const float* at = q.team && q.actor ? PLAYER_getPosition(&q) : nullptr;
    if (at && &q != a && &q != b && &q != c && std::fabs(at[0]) < 400.0f && std::fabs(at[2]) < 700.0f)
      placeAt(&q, 1400.0f, at[2]);
  }
  ballAt(0.0f, -180.0f);
  BALL_place(g_ball.position, false);
  const float toB[3] = {0.0f, 0.0f, 180.0f};
  RECEIVE_kickFirstTime(a, toB, RECEIVE_passFrames(360.0f, toB), b, PLAN_KICK_BY_TYPE);
  ASSERT_EQ(b->taskId, TASK_RECEIVE);
  EXPECT_EQ(b->taskSubState, RECEIVE_RUN_TO_SPOT);
  const float toC[3] = {300.0f, 0.0f, 580.0f};
  RECEIVE_notifyPass(b, toC, RECEIVE_passFrames(450.0f, toC), c, 2);
  const std::int32_t arrival = RECEIVE_state(b)->arrivalTick;
  bool played = false;
  for (int t = 0; t < 240 && !played; ++t) {
    play(1);
    if (b->taskId == TASK_RECEIVE) {
      EXPECT_EQ(RECEIVE_state(b)->planSet, 1) << t;
      continue;
    }
    played = true;
    EXPECT_GE(g_clock.frameCounter, arrival);
  }
  ASSERT_TRUE(played);
  EXPECT_EQ(g_ball.lastOwner, b);
  EXPECT_EQ(c->taskId, TASK_RECEIVE);
  PlayerRecord* pending = nullptr;
  EXPECT_TRUE(RECEIVE_getPendingReceiver(&pending, nullptr, nullptr));
  EXPECT_EQ(pending, c);
  g_teams[0].humanCount = 0;
}

// The shipped data set, played: players in task 35 keep the match moving and
// one seed gives the same ticks twice.
TEST_F(ReceiveTest, PlayIsDeterministicWithReceivers) {
  auto run = [&] {
    startMatch(11);
    play(1500);
    std::vector<float> out;
    for (const PlayerRecord& p : g_players) {
      out.push_back(PLAYER_getPosition(&p)[0]);
      out.push_back(PLAYER_getPosition(&p)[2]);
      out.push_back(static_cast<float>(p.taskId));
    }
    out.push_back(g_ball.position[0]);
    out.push_back(g_ball.position[2]);
    out.push_back(static_cast<float>(g_ball.launchCount));
    return out;
  };
  const std::vector<float> a = run();
  const std::vector<float> b = run();
  EXPECT_EQ(a, b);
  EXPECT_GT(a.back(), 1.0f);  // the ball was played on
}

}  // namespace
}  // namespace tasktest
