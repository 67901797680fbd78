// Challenges and defence through the real match: a slide from behind raises
// the foul and puts the victim into his reaction; organic defence is reached
// through the team AI's advice in play; a defender alongside a carrier
// jostles him and wins the ball; a human's tackle during the jostle plays a
// paired challenge, clean or foul by the angle he has won.
#include <cmath>
#include <cstring>
#include <optional>

#include "actions/defence.h"
#include "actions/jostle.h"
#include "actions/receive.h"
#include "actions/tackle.h"
#include "actions/task_fixture.h"
#include "match/census.h"
#include "match/controller.h"
#include "match/kicks.h"
#include "match/matchevent.h"
#include "match/playerhelpers.h"
#include "platform/config.h"

namespace tasktest {
namespace {

int g_fouls = 0;
void countFoul(int, const void*) { ++g_fouls; }

class DefenceTest : public TaskTest {
 protected:
  // The carrier runs on along +z with the ball at his feet.
  static void carrierAt(PlayerRecord* carrier, float z) {
    placeAt(carrier, 0.0f, z);
    const float ahead[3] = {0.0f, 0.0f, z + 2000.0f};
    carrier->actor->SetMoveTarget(ahead, false);
    carrier->actor->SetDesiredSpeed(4.0f);
    carrier->actor->SetHeading(0.0f);
    const float ball[3] = {0.0f, 0.0f, z + 24.0f};
    BALL_place(ball, false);
    BALL_setOwner(carrier, 0);
    BALL_setControllingPlayer(carrier);
  }

  // Both players of a jostle with every attribute 0 while it lives (equal
  // strength, poor tackling), their own attributes back afterwards.
  struct EqualAttributes {
    PlayerRecord* players[2];
    const std::uint8_t* kept[2];
    std::uint8_t zero[PLAYER_ATTRIBUTE_BYTES] = {};
    EqualAttributes(PlayerRecord* a, PlayerRecord* b) : players{a, b}, kept{a->attributes, b->attributes} {
      a->attributes = b->attributes = zero;
    }
    ~EqualAttributes() {
      for (int i = 0; i < 2; ++i) players[i]->attributes = kept[i];
    }
  };

  // The carrier dribbles on along +z from the centre; the defender jogs the
  // same way just behind his right shoulder.
  static void dribblerAndDefender(PlayerRecord* carrier, PlayerRecord* defender) {
    carrierAt(carrier, 0.0f);
    RECEIVE_startDribble(carrier, nullptr, true);
    placeAt(defender, 30.0f, -5.0f);
    defender->actor->SetHeading(0.0f);  // running the carrier's way
    defender->actor->moveHeading = 0.0f;
    defender->actor->ResetToWalk(true);
  }
};

TEST_F(DefenceTest, ASlideFromBehindIsReportedAsAFoulAndTheVictimReacts) {
  playUntilInPlay();
  ASSERT_EQ(g_matchState.phase, 9);
  // The away side stands where it is: the carrier waits with the ball ahead of him.
  const std::int32_t stupid = CONFIG_getInt("STUPID_TEAM");
  CONFIG_setInt("STUPID_TEAM", 2);
  PlayerRecord* carrier = outfield(1, 6);
  PlayerRecord* tackler = outfield(0, 6);
  carrierAt(carrier, 0.0f);
  const float ball[3] = {0.0f, 0.0f, 70.0f};
  BALL_place(ball, false);
  BALL_setOwner(carrier, 0);
  placeAt(tackler, 0.0f, -45.0f);
  tackler->actor->SetHeading(0.0f);
  tackler->challengeCooldown = 0;
  g_fouls = 0;
  ASSERT_EQ(MATCHEVENT_register(EVENT_FOUL, sizeof(FoulReport), countFoul), 1);
  ASSERT_TRUE(TACKLE_startChallenge(tackler, CHALLENGE_TACKLE));
  EXPECT_EQ(tackler->taskId, TASK_SLIDE_TACKLE);
  EXPECT_EQ(tackler->challengeTarget, carrier);
  bool reacted = false;
  for (int t = 0; t < 60 && !reacted; ++t) {
    // He stands his ground, the ball a stride beyond the tackler's reach; as
    // he would on the ball, he does not give way to the tackler coming in.
    if (carrier->taskId == TASK_DEFAULT) {
      placeAt(carrier, 0.0f, 0.0f);
      carrier->actor->speed = 0.0f;
    }
    carrier->positioningBytes[1] = 0;
    play(1);
    reacted = carrier->taskId == TASK_HOLD_QUIET;
  }
  CONFIG_setInt("STUPID_TEAM", stupid);
  EXPECT_TRUE(reacted);
  EXPECT_EQ(g_fouls, 1);
}

// In play the team AI's marking sends a CPU defender at the carrier: he
// enters organic defence through his base task and closes in.
TEST_F(DefenceTest, InPlayADefenderClosesTheCarrierDown) {
  playUntilInPlay();
  PlayerRecord* carrier = outfield(1, 6);
  carrierAt(carrier, 0.0f);
  float before[TEAM_PLAYERS] = {};
  for (int i = 0; i < g_teams[0].playerCount; ++i)
    before[i] = Animation::DistanceXZ(PLAYER_getPosition(g_teams[0].players[i]), PLAYER_getPosition(carrier));
  PlayerRecord* closing = nullptr;
  for (int t = 0; t < 150 && !closing; ++t) {
    play(1);
    if (carrier->closingDefender && carrier->closingDefender->taskId == TASK_ORGANIC_DEFENCE)
      closing = carrier->closingDefender;
  }
  ASSERT_NE(closing, nullptr) << "nobody closes the carrier down";
  EXPECT_EQ(closing->team, &g_teams[0]);
  EXPECT_EQ(closing->controller, nullptr);
  int index = 0;
  while (g_teams[0].players[index] != closing) ++index;
  for (int t = 0; t < 20; ++t) play(1);
  EXPECT_LT(Animation::DistanceXZ(PLAYER_getPosition(closing), PLAYER_getPosition(carrier)), before[index]);
}

// A defender who keeps to the carrier's shoulder engages, wins the angle (55
// ticks for equal strength) and takes the ball with the automatic tackle;
// when its clip ends he dribbles on with the ball.
TEST_F(DefenceTest, AJostleAtTheShoulderEndsInTheAutoTackleAndADribble) {
  playUntilInPlay();
  PlayerRecord* carrier = outfield(1, 6);
  PlayerRecord* defender = outfield(0, 6);
  std::optional<EqualAttributes> equal(std::in_place, carrier, defender);
  dribblerAndDefender(carrier, defender);
  ASSERT_TRUE(carrier->actor->IsDribbling());
  auto keepAlongside = [&] {
    float shoulder[3];
    DEFENCE_getShoulderPoint(defender, carrier, JOSTLE_getAngle(defender), shoulder);
    placeAt(defender, shoulder[0], shoulder[2]);
    g_ball.groundSpeed = 4.0f;
  };
  keepAlongside();
  JOSTLE_startJostleTackle(defender, carrier);
  ASSERT_EQ(defender->taskId, TASK_JOSTLE_TACKLE);
  int ticks = 0;
  while (defender->taskId == TASK_JOSTLE_TACKLE && defender->taskState == 0 && ticks < 200) {
    ++g_clock.frameCounter;
    ++ticks;
    keepAlongside();
    JOSTLE_jostleTackleTask(defender);
  }
  equal.reset();
  ASSERT_EQ(defender->taskId, TASK_JOSTLE_TACKLE);
  ASSERT_EQ(defender->taskState, 1);
  EXPECT_NEAR(ticks, 56, 1);  // the engaging tick, then 55 to win the angle
  EXPECT_EQ(g_ball.owner, defender);
  EXPECT_EQ(carrier->taskId, TASK_HOLD_QUIET);
  g_clock.frameCounter += 20;
  JOSTLE_jostleTackleTask(defender);
  EXPECT_EQ(g_ball.owner, defender);
  EXPECT_NE(defender->taskState, 1);
}

// A human defender who asks for a tackle once the jostle is engaged plays a
// paired challenge clip with the carrier: with the angle still wide (beyond
// the 60 degrees of a poor tackler) the foul pair, which stops the carrier and
// reports a foul of the pair; with the angle won, the clean pair, which takes
// the ball at its contact. The census counts each as a paired challenge.
TEST_F(DefenceTest, AHumansTackleInTheJostlePlaysAPairedChallengeByTheAngleWon) {
  struct Case {
    const char* name;
    int jostleTicks;  // engaged ticks before the request
    bool clean;
  };
  const Case cases[] = {{"after 45 ticks", 45, true}, {"at once: the angle is still wide", 1, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    playUntilInPlay();
    PlayerRecord* carrier = outfield(1, 6);
    PlayerRecord* defender = outfield(0, 6);
    const EqualAttributes equal(carrier, defender);
    ControllerRecord* pad = CONTROLLER_get(0);
    defender->controller = pad;
    pad->player = defender;
    dribblerAndDefender(carrier, defender);
    // He stays at the carrier's shoulder with his stick pushed toward him.
    auto keepAlongside = [&] {
      float shoulder[3];
      DEFENCE_getShoulderPoint(defender, carrier, JOSTLE_getAngle(defender), shoulder);
      placeAt(defender, shoulder[0], shoulder[2]);
      g_ball.groundSpeed = 4.0f;
      pad->stickMagnitude = 1.0f;
      pad->stickHeading = PLAYER_getHeadingToPoint(defender, PLAYER_getPosition(carrier));
    };
    defender->lastChallengeFrame = 0;
    keepAlongside();
    JOSTLE_startJostleTackle(defender, carrier);
    int engaged = 0;
    for (int t = 0; t < 200 && defender->taskId == TASK_JOSTLE_TACKLE && engaged < k.jostleTicks; ++t) {
      ++g_clock.frameCounter;
      keepAlongside();
      JOSTLE_jostleTackleTask(defender);
      if (carrier->taskId == TASK_RECEIVE && RECEIVE_state(carrier)->jostle) ++engaged;
    }
    ASSERT_EQ(engaged, k.jostleTicks);
    ASSERT_EQ(defender->taskId, TASK_JOSTLE_TACKLE);
    CENSUS_reset();
    // The carrier's last touch rolls the ball on ahead of him, 4 a tick.
    const float ahead[3] = {g_ball.position[0], 0.0f, g_ball.position[2] + 80.0f};
    BALL_passToPoint(carrier, ahead, 20, 0.0f, 0, false, false);
    BALL_setOwner(carrier, 0);
    BALL_setControllingPlayer(carrier);
    // The tackle button: a challenge of his less than 15 ticks ago counts as held.
    ++g_clock.frameCounter;
    defender->lastChallengeFrame = g_clock.frameCounter - 1;
    JOSTLE_jostleTackleTask(defender);
    EXPECT_EQ(CENSUS_get(0, CENSUS_PAIRED_TRIED), 1);
    EXPECT_EQ(carrier->taskId, TASK_HOLD_QUIET);
    if (k.clean) {
      ASSERT_EQ(defender->taskId, TASK_CLIP_CHALLENGE);
      for (int t = 0; t < 60 && defender->taskId == TASK_CLIP_CHALLENGE && g_ball.owner != defender; ++t) {
        ++g_clock.frameCounter;
        TACKLE_clipChallengeTask(defender);
      }
      EXPECT_EQ(g_ball.owner, defender);
      EXPECT_EQ(CENSUS_get(0, CENSUS_PAIRED_WON), 1);
      EXPECT_EQ(CENSUS_get(0, CENSUS_FOUL_PAIRED), 0);
    } else {
      EXPECT_EQ(defender->taskId, TASK_HOLD_QUIET);
      EXPECT_NE(g_ball.owner, carrier);
      EXPECT_EQ(CENSUS_get(0, CENSUS_FOUL_PAIRED), 1);
      EXPECT_EQ(CENSUS_get(0, CENSUS_FOUL_OTHER), 0);
    }
    defender->controller = nullptr;
    pad->player = nullptr;
    pad->stickMagnitude = 0.0f;
    for (PlayerRecord* p : {carrier, defender}) PLAYER_endTask(p);
  }
}

// A defender facing a dribbler with the ball between them reaches it with the
// standing sweep; a pass on its way holds him only when it arrives before his
// contact would.
TEST_F(DefenceTest, TheSweepReachesADribblersBallUnlessAPassArrivesFirst) {
  playUntilInPlay();
  PlayerRecord* carrier = outfield(1, 6);
  PlayerRecord* defender = outfield(0, 6);
  carrierAt(carrier, 0.0f);  // the ball 24 ahead of him
  placeAt(defender, 0.0f, 70.0f);
  defender->actor->SetHeading(0.5f);  // facing the carrier
  defender->actor->moveHeading = 0.5f;
  const std::int32_t now = g_clock.frameCounter;
  const float arrival[3] = {0.0f, 0.0f, 24.0f};
  struct Case {
    const char* name;
    std::int32_t passArrives;  // ticks from now; -1 none on its way
    bool reaches;
  };
  const Case cases[] = {{"no pass on its way", -1, true},
                        {"a pass arriving before the contact", 0, false},
                        {"a pass arriving long after", 200, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_matchState.pendingReceiver = PendingReceiver{};
    if (k.passArrives >= 0) RECEIVE_setPendingReceiver(carrier, now + k.passArrives, arrival);
    EXPECT_EQ(TACKLE_canReachWithSweep(defender), k.reaches);
  }
  g_matchState.pendingReceiver = PendingReceiver{};
  // Beyond his reach he never sweeps.
  placeAt(defender, 0.0f, 400.0f);
  EXPECT_FALSE(TACKLE_canReachWithSweep(defender));
}

}  // namespace
}  // namespace tasktest
