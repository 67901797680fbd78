// The delivery of corners and indirect free kicks on the shipped data: the
// kick taker's choice and clock, the faults of an empty or out-of-range
// option, the lay-off, the chosen pair's jostle or duel and the finish; and
// the arithmetic of the jostle, the curve search and the finish.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/actor_runturn.h"
#include "anim/seq_bank.h"
#include "match/ball.h"
#include "match/fouls.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/rules.h"
#include "match/rulesblock.h"
#include "match/stats.h"
#include "match/subs.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "present/director.h"
#include "teamai/setplay_delivery.h"
#include "teamai/setplay_feint.h"
#include "teamai/setplay_fixture.h"
#include "teamai/setplay_kick.h"
#include "teamai/setplay_pair.h"
#include "teamai/setplay_roles.h"
#include "teamai/setplay_state.h"

namespace matchtest {
namespace {

// --- Arithmetic ------------------------------------------------------------------------------

TEST(SetPlayJostleArithmetic, OnePushMovesTheBalanceByItsShare) {
  struct Case {
    float balance, kA, sA, bonusA, kB, sB, bonusB, diff, want;
  };
  const Case cases[] = {
      {5.0f, 0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 5.0f},   // nobody touches his stick
      {5.0f, 0.5f, 1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 5.5f},   // one full push straight into the partner
      {5.0f, 0.5f, 0.0f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 4.5f},   // the partner's push
      {5.0f, 0.5f, 1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.2f, 5.55f},  // the stronger player pushes harder
      {9.8f, 0.5f, 1.0f, 0.4f, 0.5f, 0.0f, 0.0f, 0.0f, 10.0f},  // limited to 10
      {0.1f, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f},   // and to 0
  };
  for (const Case& c : cases)
    EXPECT_NEAR(SETPLAY_jostleBalanceStep(c.balance, c.kA, c.sA, c.bonusA, c.kB, c.sB, c.bonusB, c.diff, 0.5f), c.want,
                1e-5f)
        << c.balance << " " << c.sA << " " << c.sB << " " << c.diff;
}

TEST(SetPlayJostleArithmetic, TheCurveSearchGivesUpAfterTwentyFiveLaunches) {
  int tries = 0;
  // Every launch leaves the pitch: a straight corner.
  auto outward = [](float, float v[3]) {
    v[2] = 1.0f;
    return true;
  };
  EXPECT_EQ(SETPLAY_searchCornerCurve(-0.05f, 2750.0f, outward, &tries), 0.0f);
  EXPECT_EQ(tries, 25);
  // The third launch (the curve shrunk twice) points into the pitch.
  int n = 0;
  auto third = [&n](float, float v[3]) {
    v[2] = ++n >= 3 ? -1.0f : 1.0f;
    return true;
  };
  EXPECT_NEAR(SETPLAY_searchCornerCurve(-0.05f, 2750.0f, third, &tries), -0.05f * 0.8333333f * 0.8333333f, 1e-7f);
  EXPECT_EQ(tries, 3);
  // From the other end the middle lies toward +z; a failed solve counts as a miss.
  auto solverFails = [](float, float v[3]) {
    v[2] = 1.0f;
    return false;
  };
  EXPECT_EQ(SETPLAY_searchCornerCurve(0.05f, -2750.0f, solverFails, &tries), 0.0f);
  auto inward = [](float, float v[3]) {
    v[2] = 1.0f;
    return true;
  };
  EXPECT_EQ(SETPLAY_searchCornerCurve(0.05f, -2750.0f, inward, &tries), 0.05f);
  EXPECT_EQ(tries, 1);
}

TEST(SetPlayJostleArithmetic, RunTestsFollowTheBestFirstTable) {
  // Level 0 is the best column.
  EXPECT_FALSE(SETPLAY_markerLostAt(0, 60.0f));
  EXPECT_TRUE(SETPLAY_markerLostAt(2, 60.0f));
  EXPECT_FALSE(SETPLAY_markerLostAt(1, 48.0f));
  EXPECT_TRUE(SETPLAY_markerLostAt(3, 0.0f));
  EXPECT_TRUE(SETPLAY_markerLostAt(7, 0.0f)) << "a level outside 0-3 loses the man at once";
  EXPECT_FALSE(SETPLAY_attackerMarkedAt(0, 0.0f)) << "an excellent attacker is never flagged";
  EXPECT_TRUE(SETPLAY_attackerMarkedAt(3, 15.0f));
  EXPECT_FALSE(SETPLAY_attackerMarkedAt(3, 15.84f));
  EXPECT_TRUE(SETPLAY_attackerMarkedAt(2, 31.0f));
  EXPECT_TRUE(SETPLAY_attackerMarkedAt(1, 47.0f));
  EXPECT_FALSE(SETPLAY_attackerMarkedAt(-1, 0.0f));
}

TEST(SetPlayJostleArithmetic, TicksRoundHalvesUpAndCorrectionsSpreadOverOneTickAtLeast) {
  EXPECT_EQ(SETPLAY_roundTicks(20.4f), 20);
  EXPECT_EQ(SETPLAY_roundTicks(20.5f), 21);
  EXPECT_EQ(SETPLAY_correctionTicks(100, 100), 1.0f);
  EXPECT_EQ(SETPLAY_correctionTicks(90, 100), 1.0f);
  EXPECT_EQ(SETPLAY_correctionTicks(105, 100), 5.0f);
}

TEST(SetPlayJostleArithmetic, OutcomeClassesAndHeaderMasks) {
  struct Class {
    std::uint32_t flags;
    std::int32_t want;
  };
  for (const Class& c : {Class{2, 2}, Class{6, 2}, Class{4, 4}, Class{12, 4}, Class{8, 1}, Class{16, 3}, Class{0, 3}})
    EXPECT_EQ(SETPLAY_getOutcomeClass(c.flags), c.want) << c.flags;
  EXPECT_EQ(SETPLAY_headerDuelMask(true, true, true), 8);
  EXPECT_EQ(SETPLAY_headerDuelMask(false, true, true), 5);
  EXPECT_EQ(SETPLAY_headerDuelMask(false, true, false), 6);
  EXPECT_EQ(SETPLAY_headerDuelMask(false, false, true), 16) << "the marker takes the ball";
  EXPECT_EQ(SETPLAY_headerDuelMask(false, false, false), 8);
}

TEST(SetPlayJostleArithmetic, AHumanPressesHisMarkerWithTheStickAtHim) {
  struct Case {
    std::int32_t mode;
    bool stick;
    float off, magnitude;
    std::int32_t want;
  };
  const Case cases[] = {
      {9, true, 0.15f, 0.9f, 8},  {9, true, 0.16f, 0.9f, 9},   {9, true, 0.1f, 0.85f, 9}, {8, false, 0.0f, 0.0f, 10},
      {8, true, 0.2f, 0.8f, 9},   {8, true, 0.2f, 0.9f, 8},    {8, true, 0.1f, 0.5f, 8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SETPLAY_pressMode(c.mode, c.stick, 0.3f + c.off, 0.3f, c.magnitude), c.want)
        << c.mode << " " << c.off << " " << c.magnitude;
}

TEST(SetPlayJostleArithmetic, ASteeredRunIsCutAtTheConeAroundItsLine) {
  const float spot[3] = {0.0f, 0.0f, 0.0f}, end[3] = {0.0f, 0.0f, 1000.0f}, from[3] = {0.0f, 0.0f, 500.0f};
  float inside[3] = {40.0f, 0.0f, 700.0f};
  SETPLAY_steerAroundPartner(spot, end, from, inside);
  EXPECT_EQ(inside[0], 40.0f);
  EXPECT_EQ(inside[2], 700.0f);
  float outside[3] = {600.0f, 0.0f, 800.0f};
  SETPLAY_steerAroundPartner(spot, end, from, outside);
  EXPECT_NEAR(outside[0], 1000.0f / 3.0f, 0.05f);
  EXPECT_NEAR(outside[2], 2000.0f / 3.0f, 0.05f);
}

TEST(SetPlayJostleArithmetic, FeintDirectionsKeepTheFirstWithinTheCapOrFloor) {
  const float q = 0.25f, t = 1.0f / 12.0f;
  struct Case {
    std::int32_t classes[7];
    std::int32_t code;
    bool attacker;
    float want;
  };
  const Case cases[] = {
      // Equal classes: the first direction, or 0.25 kept when none qualifies.
      {{3, 3, 3, 3, 3, 3, 3}, 2, true, q},
      {{3, 3, 3, 3, 3, 3, 3}, 3, true, q},
      {{3, 3, 3, 3, 3, 3, 3}, 1, false, q},
      // The attacker takes the best class his cap allows, the first of them.
      {{4, 4, 4, 3, 2, 2, 2}, 1, true, q},
      {{4, 4, 4, 3, 2, 2, 2}, 0, true, -t},
      {{4, 4, 4, 3, 2, 2, 2}, 2, true, 0.0f},
      {{4, 4, 4, 3, 2, 2, 2}, 9, true, q},
      // The marker the lowest class his floor allows.
      {{4, 4, 4, 3, 2, 2, 2}, 0, false, q},
      {{4, 4, 4, 3, 2, 2, 2}, 1, false, -t},
      {{4, 4, 2, 3, 2, 2, 2}, 1, false, t},
      {{4, 4, 4, 3, 2, 2, 2}, 9, false, q},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(SETPLAY_pickFeintHeading(c.classes, c.code, c.attacker), c.want) << c.code << " " << c.attacker;
}

// --- In a match --------------------------------------------------------------------------------

// Draws of the simulation generator between two of its states (up to 20).
int drawsBetween(const SimRandomState& before, const SimRandomState& after) {
  const SimRandomState keep = MATH_getSimRandomState();
  MATH_setSimRandomState(before);
  int n = 0;
  for (SimRandomState now = MATH_getSimRandomState(); n < 20 && std::memcmp(&now, &after, sizeof after) != 0;
       now = MATH_getSimRandomState()) {
    MATH_simRandom();
    ++n;
  }
  MATH_setSimRandomState(keep);
  return n;
}

class SetPlayDeliveryTest : public SetPlayTest {
 protected:
  void TearDown() override {
    CONFIG_remove("KICKTAKERRECEIVER");
    CONFIG_remove("FORCE_ONLINE_BE_MODE");
    g_teams[0].humanCount = g_teams[1].humanCount = 0;
    SetPlayTest::TearDown();
  }

  // A corner for side 0; returns its kick taker once he waits for the choice.
  PlayerRecord* cornerUntilChoice() {
    restartAt(PHASE_CORNER, 0, W - 10.0f, L - 10.0f);
    PlayerRecord* taker = SETPLAY_findKickTaker();
    for (int i = 0; i < 400 && taker && !SETPLAY_isKickTakerWaiting(taker); ++i) play(1);
    return taker && SETPLAY_isKickTakerWaiting(taker) ? taker : nullptr;
  }

  // A corner to option i (chosen by the test key): its taker, the receiver and his marker.
  bool cornerToOption(int i, bool mobile, PlayerRecord** taker, PlayerRecord** R, PlayerRecord** M) {
    CONFIG_setInt("KICKTAKERRECEIVER", i);
    *taker = cornerUntilChoice();
    *R = *taker ? option(*taker, i) : nullptr;
    *M = *R ? partner(*R) : nullptr;
    return *M && SETPLAY_state(*R).mobile == (mobile ? 1 : 0);
  }
  // Plays until the taker's delivery leaves (at most 500 ticks), watching every tick.
  template <class Watch>
  bool playUntilDelivered(PlayerRecord* taker, Watch watch) {
    const std::int32_t launches = g_ball.launchCount;
    for (int i = 0; i < 500 && g_ball.launchCount == launches; ++i) {
      play(1);
      watch();
    }
    return g_ball.lastKicker == taker;
  }
  // Plays to two ticks past the arrival or to the next kick, watching every tick.
  template <class Watch>
  void playToArrival(std::int32_t arrival, Watch watch) {
    const std::int32_t delivered = g_ball.launchCount;
    while (g_clock.frameCounter < arrival + 2 && g_ball.launchCount == delivered) {
      play(1);
      watch();
    }
  }
  static std::int32_t mode(const PlayerRecord* p) { return SETPLAY_state(p).mode; }
  static PlayerRecord* option(PlayerRecord* taker, int i) {
    return SETPLAY_playerByCode(SETPLAY_state(taker).options[i]);
  }
  static PlayerRecord* partner(PlayerRecord* p) { return SETPLAY_playerByCode(SETPLAY_state(p).partner); }
  static std::string rootName(const PlayerRecord* p) {
    const Animation::SequenceBankEntry* e = p->actor && p->actor->root ? p->actor->root->GetSequence() : nullptr;
    return e && e->name ? e->name : "";
  }
};

TEST_F(SetPlayDeliveryTest, TheComputerChoosesAtTick100AndCountsDownAt180WithOneDraw) {
  PlayerRecord* taker = cornerUntilChoice();
  ASSERT_NE(taker, nullptr);
  SetPlayState& s = SETPLAY_state(taker);
  for (int i = 0; i < 3; ++i) ASSERT_NE(option(taker, i), nullptr) << "every corner fills its three options";
  // Ticks of sub-state 2 before 100: nothing is chosen and nothing drawn.
  s.stateTimer = 99;
  SimRandomState before = MATH_getSimRandomState();
  EXPECT_FALSE(SETPLAY_isKickDecided(taker));
  EXPECT_EQ(s.choiceMade, 0);
  EXPECT_EQ(drawsBetween(before, MATH_getSimRandomState()), 0);
  s.stateTimer = 100;
  before = MATH_getSimRandomState();
  EXPECT_FALSE(SETPLAY_isKickDecided(taker));
  EXPECT_EQ(s.choiceMade, 1);
  EXPECT_EQ(drawsBetween(before, MATH_getSimRandomState()), 1);
  PlayerRecord* R = SETPLAY_getChosenReceiver();
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(SETPLAY_state(R).chosen, 1);
  ASSERT_NE(partner(R), nullptr);
  EXPECT_EQ(SETPLAY_state(partner(R)).chosen, 1);
  EXPECT_EQ(s.countdown, SETPLAY_state(R).mobile ? 50 : 120);
  s.stateTimer = 179;
  EXPECT_FALSE(SETPLAY_isKickDecided(taker));
  s.stateTimer = 180;
  EXPECT_TRUE(SETPLAY_isKickDecided(taker));
  EXPECT_EQ(SETPLAY_getChosenReceiver(), R) << "the first choice stands";
}

TEST_F(SetPlayDeliveryTest, AHumanTeamHasItsDeadlineOfflineAndLinked) {
  PlayerRecord* taker = cornerUntilChoice();
  ASSERT_NE(taker, nullptr);
  g_teams[0].humanCount = 1;
  SetPlayState& s = SETPLAY_state(taker);
  struct Case {
    bool online;
    std::int32_t ticks;
    bool decided;
  };
  for (const Case& c : {Case{false, 499, false}, Case{false, 1499, false}, Case{true, 499, false},
                        Case{true, 500, true}, Case{false, 1500, true}}) {
    if (c.online)
      CONFIG_setInt("FORCE_ONLINE_BE_MODE", 1);
    else
      CONFIG_remove("FORCE_ONLINE_BE_MODE");
    s.choiceMade = 0;
    s.chosenReceiver = -1;
    s.stateTimer = c.ticks;
    EXPECT_EQ(SETPLAY_isKickDecided(taker), c.decided) << c.online << " " << c.ticks;
    EXPECT_EQ(s.choiceMade, c.decided ? 1 : 0);
  }
  // A button decides at once.
  s.choiceMade = 0;
  s.stateTimer = 3;
  SETPLAY_takeKickToReceiver(2);
  EXPECT_TRUE(SETPLAY_isKickDecided(taker));
  EXPECT_EQ(SETPLAY_getChosenReceiver(), option(taker, 2));
}

TEST_F(SetPlayDeliveryTest, TheTestKeyChoosesItsOptionForButtonsAndComputer) {
  PlayerRecord* taker = cornerUntilChoice();
  ASSERT_NE(taker, nullptr);
  SetPlayState& s = SETPLAY_state(taker);
  CONFIG_setInt("KICKTAKERRECEIVER", 1);
  for (int button : {0, 2}) {
    s.choiceMade = 0;
    SETPLAY_takeKickToReceiver(button);
    EXPECT_EQ(SETPLAY_getChosenReceiver(), option(taker, 1)) << button;
  }
  s.choiceMade = 0;
  SETPLAY_takeKickByDraw(0);
  EXPECT_EQ(SETPLAY_getChosenReceiver(), option(taker, 1));
}

TEST_F(SetPlayDeliveryTest, EmptyAndOutOfRangeOptionsAreNeverChosen) {
  PlayerRecord* taker = cornerUntilChoice();
  ASSERT_NE(taker, nullptr);
  SetPlayState& s = SETPLAY_state(taker);
  const std::int32_t kept[3] = {s.options[0], s.options[1], s.options[2]};
  // A set play without option 1.
  s.options[1] = -1;
  for (int button : {-1, 3, 7, 1}) {
    SETPLAY_takeKickToReceiver(button);
    EXPECT_EQ(s.choiceMade, 0) << button;
  }
  CONFIG_setInt("KICKTAKERRECEIVER", 9);
  SETPLAY_takeKickToReceiver(0);
  EXPECT_EQ(s.choiceMade, 0) << "the test key out of range is ignored as well";
  CONFIG_remove("KICKTAKERRECEIVER");
  // The computer draws among the filled options only.
  for (std::uint32_t draw = 0; draw < 4; ++draw) {
    s.choiceMade = 0;
    SETPLAY_takeKickByDraw(draw);
    EXPECT_EQ(s.chosenReceiver, kept[draw % 2 == 0 ? 0 : 2]) << draw;
  }
  // With none filled the delivery goes to the stored target.
  s.options[0] = s.options[2] = -1;
  s.choiceMade = 0;
  const float target[3] = {s.target[0], s.target[1], s.target[2]};
  SETPLAY_takeKickByDraw(5);
  EXPECT_EQ(s.choiceMade, 1);
  EXPECT_EQ(s.chosenReceiver, -1);
  EXPECT_EQ(s.target[2], target[2]);
  EXPECT_EQ(s.countdown, 120);
  // The kick still goes, to the penalty spot.
  const std::int32_t launches = g_ball.launchCount;
  for (int i = 0; i < 400 && g_ball.launchCount == launches; ++i) play(1);
  EXPECT_EQ(g_ball.lastKicker, taker);
  float P[3] = {1.0f, 2.0f, 3.0f};
  std::int32_t F = 40;
  EXPECT_FALSE(SETPLAY_receiverContactPoint(nullptr, P, &F));
  EXPECT_EQ(F, 40);
}

TEST_F(SetPlayDeliveryTest, ACornerToAStandingPairEndsInAJostleFinish) {
  PlayerRecord *taker = nullptr, *R = nullptr, *M = nullptr;
  ASSERT_TRUE(cornerToOption(0, false, &taker, &R, &M));
  // Before the kick the pair walks together and leans on each other.
  bool contact = false;
  ASSERT_TRUE(playUntilDelivered(taker, [&] { contact = contact || (mode(R) == 2 && mode(M) == 2); }));
  EXPECT_TRUE(contact);
  EXPECT_EQ(SETPLAY_state(R).kickMade, 1);
  PlayerRecord* Wn = SETPLAY_state(R).ballWinner ? R : M;
  PlayerRecord* Ls = Wn == R ? M : R;
  ASSERT_EQ(mode(Wn), 4);
  EXPECT_EQ(mode(Ls), 7);
  const std::int32_t arrival = SETPLAY_state(Wn).arrivalTick;
  // The winner plays his finish so that its contact comes on the arrival tick,
  // the loser the linked reaction, and the winner kicks on that tick.
  bool finish = false, reaction = false;
  const int side = Wn->team->side;
  const std::int32_t shots = g_statistics.sides[side].shots;
  playToArrival(arrival, [&] {
    finish = finish || rootName(Wn).rfind("B_JOSTLE_", 0) == 0;
    reaction = reaction || (rootName(Ls).rfind("B_JOSTLE_", 0) == 0 && rootName(Ls).find("_2") != std::string::npos);
  });
  EXPECT_TRUE(finish);
  EXPECT_TRUE(reaction);
  EXPECT_EQ(g_ball.lastKicker, Wn);
  EXPECT_EQ(g_ball.launchTick, arrival);
  EXPECT_EQ(SETPLAY_state(Wn).shotTaken, 1);
  // The attacker's finish is his side's shot; the marker's clearance in his own half is none.
  EXPECT_EQ(g_statistics.sides[side].shots, shots + (SETPLAY_state(Wn).defender ? 0 : 1));
}

TEST_F(SetPlayDeliveryTest, ACornerToAMobilePairEndsInAFinishOnTheArrivalTick) {
  PlayerRecord *taker = nullptr, *R = nullptr, *M = nullptr;
  ASSERT_TRUE(cornerToOption(1, true, &taker, &R, &M));
  bool approached = false;
  ASSERT_TRUE(playUntilDelivered(taker, [&] { approached = approached || (mode(R) == 10 && mode(M) == 11); }));
  EXPECT_TRUE(approached);
  // The final runs are planned before the delivery: running them (16), or
  // playing out a feint's continuation first (12), the run following it.
  ASSERT_TRUE(mode(R) == 16 || mode(R) == 12) << mode(R);
  EXPECT_EQ(SETPLAY_state(R).cancelled, 0);
  PlayerRecord* Wn = SETPLAY_state(R).ballWinner ? R : M;
  const std::int32_t arrival = SETPLAY_state(Wn).arrivalTick;
  // Both reach their finish and challenge on planned run/turn runs.
  bool finish = false, ran[2] = {false, false};
  playToArrival(arrival, [&] {
    finish = finish || rootName(Wn).rfind("SP_B_", 0) == 0;
    for (int i = 0; i < 2; ++i) {
      const Animation::SequenceInstance* root = (i ? M : R)->actor->root;
      ran[i] = ran[i] || (root && root->GetType() == Animation::kInstanceRunTurn);
    }
  });
  EXPECT_TRUE(finish);
  EXPECT_TRUE(ran[0]);
  EXPECT_TRUE(ran[1]);
  EXPECT_EQ(g_ball.lastKicker, Wn);
  EXPECT_EQ(g_ball.launchTick, arrival);
}

TEST_F(SetPlayDeliveryTest, AFlightCorrectedByMoreThan25CancelsTheFinish) {
  CONFIG_setInt("KICKTAKERRECEIVER", 1);
  PlayerRecord* taker = cornerUntilChoice();
  ASSERT_NE(taker, nullptr);
  PlayerRecord* R = option(taker, 1);
  ASSERT_NE(R, nullptr);
  for (int i = 0; i < 500 && SETPLAY_state(R).mode != 16; ++i) play(1);
  ASSERT_EQ(SETPLAY_state(R).mode, 16);
  const std::int32_t left = SETPLAY_state(R).arrivalTick - g_clock.frameCounter;
  struct Case {
    std::int32_t flight;
    bool cancelled;
  };
  // Within 25 ticks the flight takes the pair's arrival; beyond, the finish goes.
  for (const Case& c : {Case{left - 25, false}, Case{left - 26, true}}) {
    SetPlayState& r = SETPLAY_state(R);
    SetPlayState& m = SETPLAY_state(partner(R));
    const std::int32_t modes[2] = {r.mode, m.mode};
    float P[3];
    std::int32_t F = c.flight;
    ASSERT_TRUE(SETPLAY_receiverContactPoint(R, P, &F));
    EXPECT_EQ(r.cancelled != 0, c.cancelled) << c.flight;
    EXPECT_EQ(F, c.cancelled ? c.flight : left) << c.flight;
    EXPECT_EQ(P[0], r.contactPoint[0]);
    if (!c.cancelled) {
      r.mode = modes[0];
      m.mode = modes[1];
      r.arrivalTick = m.arrivalTick = g_clock.frameCounter + left;
    }
  }
  EXPECT_EQ(SETPLAY_state(R).mode, 17);
  EXPECT_EQ(SETPLAY_state(partner(R)).mode, 17);
}

TEST_F(SetPlayDeliveryTest, AnIndirectFreeKickIsLaidOffToTheKickTakersBallPoint) {
  SETPLAY_setChosenSetPlayGranted(true);
  SETPLAY_setChoice(1, nullptr);
  restartAt(PHASE_FREE_KICK, 0, W - 300.0f, L - 200.0f);
  SETPLAY_setChosenSetPlayGranted(false);
  SETPLAY_setChoice(0, nullptr);
  ASSERT_NE(SETPLAY_currentSetPlay(), nullptr);
  ASSERT_EQ(SETPLAY_currentSetPlay()->kind, SETPLAY_KIND_INDIRECT);
  PlayerRecord* taker = SETPLAY_findKickTaker();
  ASSERT_NE(taker, nullptr);
  PlayerRecord* layOff = nullptr;
  for (PlayerRecord* p : SETPLAY_playersInPlay())
    if (p->taskId == SETPLAY_TASK_LAY_OFF) layOff = p;
  ASSERT_NE(layOff, nullptr);
  float ballPoint[3];
  SETPLAY_getKickBallPoint(ballPoint);
  EXPECT_GT(std::hypot(ballPoint[0] - g_ball.restartSpot[0], ballPoint[2] - g_ball.restartSpot[2]), 16.0f);
  // The lay-off is played first; the taker meets the ball at his ball point on his contact tick.
  std::int32_t launches = g_ball.launchCount;
  for (int i = 0; i < 600 && g_ball.launchCount == launches; ++i) play(1);
  ASSERT_EQ(g_ball.lastKicker, layOff);
  launches = g_ball.launchCount;
  float before[3] = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 200 && g_ball.launchCount == launches; ++i) {
    std::memcpy(before, g_ball.position, sizeof before);
    play(1);
  }
  EXPECT_EQ(g_ball.lastKicker, taker);
  EXPECT_LT(std::hypot(before[0] - ballPoint[0], before[2] - ballPoint[2]), 24.0f)
      << before[0] << " " << before[2] << " / " << ballPoint[0] << " " << ballPoint[2];
}

TEST_F(SetPlayDeliveryTest, TheFinishAimsIntoTheGoalMouthAndTheKeeperReadsIt) {
  PlayerRecord* p = g_teams[0].players[5];
  const float at[3] = {0.0f, 0.0f, L - 600.0f};
  p->actor->SetPosition(at);
  SetPlayState& s = SETPLAY_state(p);
  float T[3];
  struct Case {
    float heading;
    std::int32_t defender;
    bool hits;
    float height;
  };
  const float bar = g_pitch.goalHeight;
  for (const Case& c : {Case{0.0f, 0, true, bar + 32.0f}, Case{0.0f, 1, true, bar + 96.0f},
                        Case{0.25f, 0, false, 0.0f}, Case{0.5f, 0, false, 0.0f}, Case{0.1f, 0, false, 0.0f}}) {
    s.defender = c.defender;
    EXPECT_EQ(SETPLAY_getGoalMouthTarget(p, c.heading, T), c.hits) << c.heading;
    if (c.hits) {
      EXPECT_EQ(T[1], c.height);
      EXPECT_EQ(T[2], L);
    }
  }
  // The keeper's read of a computer finisher.
  float f = 0.0f, g = 0.0f;
  s.p2 = 0.5f;
  s.aimMode = 0;
  SETPLAY_finishReadFactors(p, &f, &g);
  EXPECT_NEAR(g, 0.9f, 1e-6f);
  EXPECT_EQ(f, 0.99f);
  s.aimMode = 2;
  SETPLAY_finishReadFactors(p, &f, &g);
  EXPECT_EQ(f, 1.0f);
  std::memset(p->taskScratch, 0, sizeof p->taskScratch);
}

TEST_F(SetPlayDeliveryTest, AComputerIsLateWhenChosenOnTheKickTick) {
  PlayerRecord* p = g_teams[0].players[5];
  SetPlayState& s = SETPLAY_state(p);
  s.kickTick = s.chosenTick = g_clock.frameCounter;
  s.p1 = 0.5f;
  s.rollResult = 0;
  EXPECT_TRUE(SETPLAY_isCpuJostleLate(p));
  s.rollResult = 1;
  EXPECT_FALSE(SETPLAY_isCpuJostleLate(p));
  // Long before the kick he is not late.
  s.rollResult = 0;
  s.chosenTick = g_clock.frameCounter;
  s.kickTick = g_clock.frameCounter + 100;
  EXPECT_FALSE(SETPLAY_isCpuJostleLate(p));
  // The fulcrum: a balance of exactly 7 does not lead the push.
  EXPECT_FALSE(SETPLAY_isJostleWinning(7.0f));
  EXPECT_TRUE(SETPLAY_isJostleWinning(7.01f));
  std::memset(p->taskScratch, 0, sizeof p->taskScratch);
}

TEST_F(SetPlayDeliveryTest, DuelVariantsMatchTheClassMaskAndTheNearestWindow) {
  const Animation::Sequence* F = SETPLAY_findSequence("SP_B_JUMP_HEADER_FINISH");
  ASSERT_NE(F, nullptr);
  struct Case {
    std::uint32_t mask;
    float wanted;
    const char* want;  // null: none
  };
  for (const Case& c : {Case{5, 0.1f, "SP_DUEL_VARIANT"}, Case{6, -0.2f, "SP_DUEL_VARIANT"},
                        Case{8, 0.1f, "SP_DUEL_VARIANT_WIDE"}, Case{16, 0.3f, "SP_DUEL_VARIANT_TAKEN"},
                        Case{32, 0.0f, nullptr}, Case{2, 0.5f, nullptr}, Case{2, 0.49f, "SP_DUEL_VARIANT"}}) {
    const Animation::Sequence* V = SETPLAY_chooseDuelVariant(F, c.mask, 0.0f, c.wanted, 1.0f);
    if (!c.want) {
      EXPECT_EQ(V, nullptr) << c.mask << " " << c.wanted;
      continue;
    }
    ASSERT_NE(V, nullptr) << c.mask;
    EXPECT_STREQ(V->name, c.want) << c.mask;
    EXPECT_NE(V->FindProperty(51), nullptr) << "a variant plays the ball on";
  }
  // The window is seen from the current heading.
  EXPECT_EQ(SETPLAY_chooseDuelVariant(F, 5, 0.3f, -0.2f, -1.0f), nullptr);
  EXPECT_NE(SETPLAY_chooseDuelVariant(F, 5, 0.3f, -0.1f, -1.0f), nullptr);
}

TEST_F(SetPlayDeliveryTest, FeintContinuationsFollowTheWantedDirections) {
  const Animation::Sequence* feint = SETPLAY_findSequence("SP_FEINT_OVER_BALL");
  ASSERT_NE(feint, nullptr);
  struct Case {
    float a, b;
    const char* receiver;  // null: no continuation
  };
  for (const Case& c : {Case{0.25f, 0.0f, "SP_FEINT_BREAK"}, Case{1.0f / 12.0f, 0.3f, "SP_FEINT_BREAK"},
                        Case{-1.0f / 6.0f, -0.4f, "SP_FEINT_CHECK"}, Case{0.0f, 0.0f, nullptr},
                        Case{0.3f, 0.0f, nullptr}}) {
    const Animation::Sequence *ra = nullptr, *rb = nullptr;
    const bool found = SETPLAY_chooseFeintBranches(c.a, c.b, feint, &ra, &rb);
    EXPECT_EQ(found, c.receiver != nullptr) << c.a;
    if (!found) continue;
    EXPECT_STREQ(ra->name, c.receiver);
    EXPECT_STREQ(rb->name, "SP_FEINT_FOLLOW");
  }
  // Breaking beats the marker, checking back leaves him the lead.
  EXPECT_EQ(SETPLAY_getOutcomeClass(SETPLAY_findSequence("SP_FEINT_BREAK")->flags), 4);
  EXPECT_EQ(SETPLAY_getOutcomeClass(SETPLAY_findSequence("SP_FEINT_CHECK")->flags), 2);
}

// The mobile pair of a corner once both approach (receiver in 10, marker in 11).
class SetPlayDuelTest : public SetPlayDeliveryTest {
 protected:
  bool approachOf(int option) {
    if (!cornerToOption(option, true, &taker_, &R_, &M_)) return false;
    for (int i = 0; i < 400 && !(mode(R_) == 10 && mode(M_) == 11); ++i) play(1);
    return mode(R_) == 10 && mode(M_) == 11;
  }
  static void put(PlayerRecord* p, float x, float z) {
    const float at[3] = {x, 0.0f, z};
    p->actor->SetPosition(at);
  }
  // The receiver's skill roll draws from the match stream; fix its outcome
  // (code 2: he wants to feint straight on, which no continuation window
  // holds, so the run evaluation times the feint by its own first branch).
  void pinFeintCode() { SETPLAY_state(R_).feintCode = 2; }
  PlayerRecord *taker_ = nullptr, *R_ = nullptr, *M_ = nullptr;
};

TEST_F(SetPlayDuelTest, APushOffStartsBelow48AndPlanningWithin192OfTheRunEnd) {
  ASSERT_TRUE(approachOf(1));
  const float* E = SETPLAY_state(R_).runEnd;
  // Far from the run end, side by side across the pitch.
  const float x = E[0] > 0.0f ? E[0] - 600.0f : E[0] + 600.0f;
  for (float gap : {48.0f, 47.0f}) {
    SETPLAY_setMode(R_, 10);
    SETPLAY_setMode(M_, 11);
    put(R_, x, E[2]);
    put(M_, x + gap, E[2]);
    SETPLAY_updateMarker(M_);
    EXPECT_EQ(mode(M_), gap < 48.0f ? 12 : 11) << gap;
    EXPECT_EQ(mode(R_), gap < 48.0f ? 12 : 10) << gap;
    if (gap < 48.0f) {
      const std::string push = rootName(M_);
      EXPECT_EQ(push.rfind("RUN_PUSHOFF", 0), 0u) << push;
    }
  }
  // The marker 100 from the run end, the receiver 150: the final runs are
  // planned, and with neither busy with a clip both set off on them at once.
  for (PlayerRecord* p : {R_, M_}) p->actor->ResetToWalk(true);
  SETPLAY_setMode(R_, 10);
  SETPLAY_setMode(M_, 11);
  put(M_, E[0] + 100.0f, E[2]);
  put(R_, E[0] - 150.0f, E[2]);
  SETPLAY_updateMarker(M_);
  ASSERT_EQ(SETPLAY_state(R_).cancelled, 0);
  for (PlayerRecord* p : {R_, M_}) {
    EXPECT_EQ(mode(p), 16) << SETPLAY_state(p).defender;
    ASSERT_NE(p->actor->root, nullptr);
    EXPECT_EQ(p->actor->root->GetType(), Animation::kInstanceRunTurn) << rootName(p);
  }
  EXPECT_EQ(SETPLAY_state(M_).ballWinner, 1) << "the nearer leads";
  EXPECT_EQ(SETPLAY_state(R_).arrivalTick, SETPLAY_state(M_).arrivalTick);
  // The run turns its runner toward the ball by at most 0.03 turn a call.
  auto* run = static_cast<Animation::RunTurnInstance*>(M_->actor->root);
  const float toBall = std::atan2(g_ball.position[0] - run->position[0], g_ball.position[2] - run->position[2]) /
                       6.2831853f;
  for (float from : {toBall, toBall + 0.2f, toBall - 0.2f}) {
    run->bodyHeading = Animation::WrapAngle(from);
    const float turned = Animation::WrapAngle(SETPLAY_turnToBall(run, 0) - run->bodyHeading);
    EXPECT_LE(std::fabs(turned), 0.03f + 1e-5f) << from;
    if (from != toBall) {
      EXPECT_NEAR(std::fabs(turned), 0.03f, 1e-5f) << from;
    }
  }
}

// Final runs planned before the kick wait for the delivery; when the restart
// is taken without it (the taker shot or played someone else) the pair gives
// the finish up and both go back to play, where they once stood in their
// finish for the rest of the match.
TEST_F(SetPlayDuelTest, FinalRunsWhoseDeliveryNeverComesEndOnceTheBallIsInPlay) {
  ASSERT_TRUE(approachOf(1));
  const float* E = SETPLAY_state(R_).runEnd;
  for (PlayerRecord* p : {R_, M_}) p->actor->ResetToWalk(true);
  put(M_, E[0] + 100.0f, E[2]);
  put(R_, E[0] - 150.0f, E[2]);
  SETPLAY_updateMarker(M_);
  ASSERT_EQ(mode(R_), 16);
  ASSERT_EQ(mode(M_), 16);
  PlayerRecord* W = SETPLAY_state(M_).ballWinner ? M_ : R_;
  ASSERT_EQ(SETPLAY_state(W).kickMade, 0);
  // Before the kick the runs wait, however late it comes.
  for (int i = 0; i < 3; ++i) {
    SETPLAY_updateFinish(W);
    ++g_clock.frameCounter;
  }
  EXPECT_EQ(mode(W), 16);
  EXPECT_EQ(SETPLAY_state(W).cancelled, 0);
  // The ball is played without a delivery to the pair.
  g_matchState.phase = PHASE_IN_PLAY;
  SETPLAY_updateFinish(W);
  for (PlayerRecord* p : {R_, M_}) {
    EXPECT_EQ(mode(p), 17) << SETPLAY_state(p).defender;
    EXPECT_EQ(SETPLAY_state(p).cancelled, 1) << SETPLAY_state(p).defender;
  }
  ++g_clock.frameCounter;
  for (PlayerRecord* p : {R_, M_}) {
    SETPLAY_updateRolePlayer(p);
    EXPECT_NE(p->taskId, SETPLAY_TASK_ROLE_PLAYER) << SETPLAY_state(p).defender;
  }
}

TEST_F(SetPlayDuelTest, AFeintResolvedLongBeforeTheKickSkipsTheKeepersReaction) {
  ASSERT_TRUE(approachOf(1));
  const Animation::Sequence* feint = SETPLAY_findSequence("SP_FEINT_OVER_BALL");
  ASSERT_NE(feint, nullptr);
  for (std::int32_t ahead : {51, 50}) {
    for (PlayerRecord* p : {R_, M_}) {
      SetPlayState& s = SETPLAY_state(p);
      SETPLAY_setMode(p, 13);
      s.kickMade = 0;
      s.skipReaction = 0;
      s.kickTick = g_clock.frameCounter + ahead;
      s.currentSequence = SETPLAY_sequenceCode(p == R_ ? feint : SETPLAY_linkedSequence(feint, 1));
    }
    SETPLAY_resolveFeint(R_);
    EXPECT_EQ(SETPLAY_state(R_).skipReaction, ahead > 50 ? 1 : 0) << ahead;
    EXPECT_NE(mode(R_), 13) << "the feint is over";
  }
}

TEST_F(SetPlayDuelTest, NoTimeLeftGivesNoComputerFeint) {
  ASSERT_TRUE(approachOf(1));
  SetPlayState& r = SETPLAY_state(R_);
  pinFeintCode();
  r.feintTick = 5;
  r.kickTick = g_clock.frameCounter;
  r.flight = 0;
  SETPLAY_planCpuApproach(R_);
  EXPECT_EQ(r.feintTick, -1);
}

TEST_F(SetPlayDuelTest, AMobilePairFeintsDuelsAndFinishesOnTheArrivalTick) {
  ASSERT_TRUE(approachOf(1));
  pinFeintCode();
  bool feint = false, duel = false;
  std::int32_t duelTick = -1;
  auto watch = [&] {
    for (PlayerRecord* p : {R_, M_}) {
      feint = feint || mode(p) == 13 || mode(p) == 18;
      if (mode(p) == 15) {
        duel = true;
        duelTick = SETPLAY_state(p).duelTick;
      }
    }
  };
  ASSERT_TRUE(playUntilDelivered(taker_, watch));
  EXPECT_TRUE(feint) << "the receiver feints before the final runs";
  ASSERT_EQ(SETPLAY_state(R_).cancelled, 0);
  PlayerRecord* Wn = SETPLAY_state(R_).ballWinner ? R_ : M_;
  const std::int32_t arrival = SETPLAY_state(Wn).arrivalTick;
  playToArrival(arrival, watch);
  EXPECT_TRUE(duel) << "the winner waits for the duel tick in his finish";
  EXPECT_LT(duelTick, arrival);
  Wn = SETPLAY_state(R_).ballWinner ? R_ : M_;
  EXPECT_EQ(g_ball.lastKicker, Wn);
  EXPECT_EQ(g_ball.launchTick, arrival);
  EXPECT_EQ(Wn->lastKickTick, arrival);
  EXPECT_EQ(taker_->lastKickTick, SETPLAY_state(R_).kickTick);
}

TEST_F(SetPlayDeliveryTest, TheRulesFlagGrantsTheChosenSetPlayOfAFreeKick) {
  struct Case {
    std::uint8_t granted;
    std::int32_t kind;
  };
  for (const Case& c : {Case{0, SETPLAY_KIND_DIRECT}, Case{1, SETPLAY_KIND_INDIRECT}}) {
    g_rules.dangerousFreeKick = c.granted;
    SETPLAY_setChoice(1, nullptr);
    restartAt(PHASE_FREE_KICK, 0, W - 300.0f, L - 200.0f);
    ASSERT_NE(SETPLAY_currentSetPlay(), nullptr);
    EXPECT_EQ(SETPLAY_currentSetPlay()->kind, c.kind) << int(c.granted);
    play(2);
  }
  g_rules.dangerousFreeKick = 0;
}

// The choice handed for a restart is spent by that restart whatever it became:
// a penalty leaves nothing for the next foul to find (the director queues no
// scene while a choice is held, and the rules would wait for it for ever).
// A side down to ten after a sending-off is not short of players: its free
// kick in a zone is still a set play.
TEST_F(SetPlayDeliveryTest, AHandedChoiceLastsOneRestartAndTenPlayersStillPlaySetPlays) {
  SETPLAY_setChoice(1, nullptr);
  restartAt(PHASE_PENALTY, 0, 0.0f, L - 576.0f);
  EXPECT_FALSE(SETPLAY_isSetPlayChosen());
  MATCH_setPhase(PHASE_IN_PLAY, 0);
  play(2);
  PlayerRecord* sentOff = g_teams[1].players[7];
  ASSERT_TRUE(SUBS_removePlayer(1, sentOff->playerId));
  PLAYER_parkOffPitch(sentOff);
  ASSERT_EQ(g_teams[1].playerCount, TEAM_PLAYERS - 1);
  ASSERT_FALSE(STATS_isSideShort(1));
  SETPLAY_setChoice(1, nullptr);
  restartAt(PHASE_FREE_KICK, 0, W - 300.0f, L - 200.0f);
  EXPECT_FALSE(SETPLAY_isSetPlayChosen());
  EXPECT_NE(SETPLAY_currentSetPlay(), nullptr);
  EXPECT_TRUE(SETPLAY_isSetPieceInProgress());
}

// A foul's grant must not outlive it: every other award drops the flag, so
// the free kick of an offside is never granted the chosen set play.
TEST_F(SetPlayDeliveryTest, AwardsOtherThanFoulsDropTheRulesSetPlayFlag) {
  PlayerRecord* forward = g_teams[1].players[9];
  const float at[3] = {W - 300.0f, 0.0f, 0.0f};
  struct Case {
    const char* award;
    void (*make)(PlayerRecord*, const float*);
  };
  const Case cases[] = {
      {"offside", [](PlayerRecord* p, const float* a) { RULES_callOffside(FOUL_KIND_OFFSIDE, p, a); }},
      {"corner", [](PlayerRecord*, const float*) { RULES_awardCorner(); }},
      {"goal kick", [](PlayerRecord*, const float*) { RULES_awardGoalKick(); }},
      {"throw-in", [](PlayerRecord*, const float*) { RULES_awardThrowIn(); }},
  };
  for (const Case& c : cases) {
    g_rules.dangerousFreeKick = 1;
    c.make(forward, at);
    EXPECT_EQ(g_rules.dangerousFreeKick, 0) << c.award;
  }
  // The offside's free kick in a set-play zone is the fixed free kick.
  g_rules.dangerousFreeKick = 1;
  RULES_callOffside(FOUL_KIND_OFFSIDE, forward, at);
  SETPLAY_setChoice(1, nullptr);
  restartAt(PHASE_FREE_KICK, 0, W - 300.0f, L - 200.0f);
  ASSERT_NE(SETPLAY_currentSetPlay(), nullptr);
  EXPECT_EQ(SETPLAY_currentSetPlay()->kind, SETPLAY_KIND_DIRECT);
  SETPLAY_setChoice(0, nullptr);
}

// A foul near the box awarded by the rules to a computer side: the referee's
// call, the restart set-up and the set-piece manager turn it into the granted
// indirect set play, whose taker delivers (after his lay-off) to the chosen
// pair, and the pair's finish or the ball's first touch ends it.
constexpr std::uint32_t kIndirectDrawSeed = 1;
TEST_F(SetPlayDeliveryTest, AnIndirectFreeKickAwardedByTheRulesIsPlayedAsASetPlay) {
  PlayerRecord* victim = g_teams[0].players[9];
  PlayerRecord* offender = g_teams[1].players[4];
  ASSERT_EQ(g_teams[0].humanCount, 0);
  const float end = g_teams[0].direction == 0 ? 1.0f : -1.0f;
  const float at[3] = {W - 300.0f, 0.0f, (L - 200.0f) * end};
  FoulRecord& f = g_foulRecord;
  f = FoulRecord{};
  f.offender = offender;
  f.victim = victim;
  std::memcpy(f.spot, at, sizeof at);
  f.dangerous = 1;
  f.frame = g_clock.frameCounter;
  RULES_awardFoul(nullptr);
  EXPECT_EQ(g_rules.dangerousFreeKick, 1);
  // The referee's call queues the director's free-kick set-up, whose draw for
  // the computer taker picks the set play; the restart then plays the slot it
  // handed. The simulation random numbers are re-seeded when the set-up is
  // queued, so the draw is the same whatever play led to the foul: this seed
  // draws an indirect set play.
  static bool setUpQueued;
  setUpQueued = false;
  CHOREO_setQueueHook([](std::int32_t, std::int32_t channel, std::int32_t sequence) {
    if (channel == 0 && sequence == 12 && !setUpQueued) {
      setUpQueued = true;
      MATH_seedSimRandom(kIndirectDrawSeed);
    }
  });
  for (int i = 0; i < 2000 && !SETPLAY_isSetPieceInProgress(); ++i) play(1);
  CHOREO_setQueueHook(nullptr);
  EXPECT_TRUE(setUpQueued) << "the foul queued no free-kick set-up";
  EXPECT_FALSE(SETPLAY_isSetPlayChosen()) << "the restart used the handed choice";
  ASSERT_TRUE(SETPLAY_isSetPieceInProgress());
  EXPECT_EQ(g_matchState.phase, PHASE_FREE_KICK);
  ASSERT_NE(SETPLAY_currentSetPlay(), nullptr);
  const std::int32_t code =
      SETPLAY_getChoiceCode(nullptr, SETPLAY_getZoneSituation(at), CHOREO_getSetPlayChoice()->choice);
  EXPECT_EQ(SETPLAY_currentSetPlay()->kind, code >> 16);
  EXPECT_EQ(SETPLAY_currentSetPlay()->id, code & 0xFFFF);
  ASSERT_EQ(SETPLAY_currentSetPlay()->kind, SETPLAY_KIND_INDIRECT) << "the draw of seed " << kIndirectDrawSeed;
  PlayerRecord* taker = SETPLAY_findKickTaker();
  ASSERT_NE(taker, nullptr);
  EXPECT_EQ(taker->team, &g_teams[0]);
  // The taker's delivery (after the lay-off when the set play has one) goes to the chosen pair.
  std::int32_t tasks[60] = {};
  PlayerRecord* chosen = nullptr;
  for (int i = 0; i < 1500 && g_ball.lastKicker != taker; ++i) {
    play(1);
    for (PlayerRecord* p : SETPLAY_playersInPlay()) {
      if (p->taskId >= 0 && p->taskId < 60) tasks[p->taskId] = 1;
      if (p->taskId == SETPLAY_TASK_ROLE_PLAYER && SETPLAY_state(p).chosen && !SETPLAY_state(p).defender) chosen = p;
    }
  }
  ASSERT_EQ(g_ball.lastKicker, taker);
  EXPECT_EQ(tasks[SETPLAY_TASK_LAY_OFF], 1);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->taskId, SETPLAY_TASK_ROLE_PLAYER);
  EXPECT_EQ(SETPLAY_state(chosen).kickMade, 1);
  // The pair finishes on the arrival tick, or a cancelled finish hands the
  // ball to a normal reception; either way the set piece ends.
  const std::int32_t arrival = SETPLAY_state(chosen).arrivalTick;
  PlayerRecord* pair[2] = {chosen, partner(chosen)};
  bool finished = false, cancelled = false;
  std::int32_t finishTick = -1;
  for (int i = 0; i < 400 && SETPLAY_isSetPieceInProgress(); ++i) {
    play(1);
    for (PlayerRecord* p : pair) {
      if (!p || p->taskId != SETPLAY_TASK_ROLE_PLAYER) continue;
      cancelled = cancelled || SETPLAY_state(p).cancelled;
      if (SETPLAY_state(p).shotTaken && !finished) {
        finished = true;
        finishTick = g_ball.launchTick;
      }
    }
  }
  EXPECT_TRUE(finished || cancelled);
  if (finished) {
    EXPECT_EQ(finishTick, arrival);
  }
  EXPECT_FALSE(SETPLAY_isSetPieceInProgress());
}

}  // namespace
}  // namespace matchtest
