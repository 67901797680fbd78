// Shielding: the marker's pokes by strength, the refused turn clip, a
// foreign touch ending the shield, the marker giving up into organic
// defence, the orbit of the jostle test, the trap out of the jostle test into
// the shield, and a carrier shielding in a match on the shipped data.
#include <cmath>
#include <cstring>

#include "actions/defence.h"
#include "actions/receive.h"
#include "actions/receive_internal.h"
#include "actions/shield.h"
#include "actions/task_fixture.h"
#include "anim/actor_tables.h"
#include "match/census.h"
#include "match/kicks.h"
#include "match/playerhelpers.h"
#include "match/services.h"

namespace tasktest {
namespace {

constexpr std::int32_t kCarrierJostle = 5, kCarrierHolding = 3;
constexpr std::int32_t kMarkerLean = 2, kMarkerPoke = 4, kMarkerWait = 5;

class ShieldTest : public TaskTest {
 protected:
  // Puts the player into task 47 in the role and state (the task not run).
  static ShieldState& shielding(PlayerRecord* p, std::int32_t role, std::int32_t state, PlayerRecord* other) {
    PLAYER_endTask(p);
    PLAYER_setTask(p, TASK_SHIELD, false, false, 0, 0);
    ShieldState& s = *SHIELD_state(p);
    s.role = static_cast<std::uint8_t>(role);
    s.other = RECEIVE_ref(other);
    s.ballSerial = g_ball.launchCount;
    p->taskSubState = state;
    return s;
  }
  static std::uint8_t levelByte(int level) {
    const AttributeThresholds& t = g_attributeThresholds;
    return static_cast<std::uint8_t>(level == 3 ? 255 : level == 2 ? t.good : level == 1 ? t.average : 0);
  }
};

// A poke fails while the tries are fewer than the carrier's level of
// attribute 16 less the marker's, plus 3: an equal marker fails three times
// before "SHIELD_TACKLE_5", one two levels weaker five times.
TEST_F(ShieldTest, TheMarkerNeedsMorePokesTheWeakerHeIs) {
  PlayerRecord* marker = outfield(0, 5);
  PlayerRecord* carrier = outfield(1, 5);
  placeAt(carrier, 0.0f, 0.0f);
  placeAt(marker, 0.0f, -32.0f);
  ballAt(0.0f, 30.0f);
  const std::uint8_t* kept[2] = {marker->attributes, carrier->attributes};
  const struct {
    int markerLevel, carrierLevel, fails;
  } cases[] = {{0, 0, 3}, {2, 2, 3}, {1, 3, 5}, {3, 1, 1}, {3, 0, 0}};
  for (const auto& c : cases) {
    std::uint8_t ma[PLAYER_ATTRIBUTE_BYTES] = {}, ca[PLAYER_ATTRIBUTE_BYTES] = {};
    ma[16] = levelByte(c.markerLevel);
    ca[16] = levelByte(c.carrierLevel);
    marker->attributes = ma;
    carrier->attributes = ca;
    BALL_setOwner(carrier, 0);
    shielding(carrier, SHIELD_CARRIER, kCarrierJostle, marker);
    ShieldState& m = shielding(marker, SHIELD_MARKER, kMarkerLean, carrier);
    int fails = 0;
    for (int poke = 0; poke < 10 && marker->taskSubState != kMarkerPoke; ++poke) {
      SHIELD_tryTackle(marker);
      if (marker->taskSubState == kMarkerWait) {
        ++fails;
        EXPECT_EQ(carrier->taskSubState, 6);
        EXPECT_EQ(m.tackleTries, fails);
        marker->taskSubState = kMarkerLean;
        carrier->taskSubState = kCarrierJostle;
      }
    }
    EXPECT_EQ(fails, c.fails) << c.markerLevel << " " << c.carrierLevel;
    EXPECT_EQ(marker->taskSubState, kMarkerPoke);
    EXPECT_EQ(carrier->taskId, TASK_HOLD);  // he plays "SHIELD_TACKLE_5_2"
    EXPECT_EQ(m.tackleTries, 0);
    PLAYER_endTask(marker);
    PLAYER_endTask(carrier);
  }
  marker->attributes = kept[0];
  carrier->attributes = kept[1];
}

// A poke only comes from a leaning marker at a carrier in his jostle.
TEST_F(ShieldTest, NoPokeOutsideTheJostle) {
  PlayerRecord* marker = outfield(0, 5);
  PlayerRecord* carrier = outfield(1, 5);
  shielding(carrier, SHIELD_CARRIER, kCarrierHolding, marker);
  shielding(marker, SHIELD_MARKER, kMarkerLean, carrier);
  SHIELD_tryTackle(marker);
  EXPECT_EQ(marker->taskSubState, kMarkerLean);
  EXPECT_EQ(SHIELD_state(marker)->tackleTries, 0);
  PLAYER_endTask(marker);
  PLAYER_endTask(carrier);
}

// A turn clip plays only when the ball will be less than 48 from its contact.
TEST_F(ShieldTest, ATurnClipIsRefusedWhenTheBallIsTooFarFromItsContact) {
  PlayerRecord* p = outfield(0, 5);
  placeAt(p, 0.0f, 0.0f);
  p->actor->SetHeading(0.0f);
  const Animation::Sequence* turn = receive::sequence(p, "SHIELD_TURN_90R");
  ASSERT_NE(turn, nullptr);
  Animation::ContactRecord cr{};
  ASSERT_TRUE(Animation::ReadContact(turn, &cr));
  float K[3];
  receive::along(PLAYER_getPosition(p), p->actor->GetFacing() + cr.angle, cr.distance, K);
  const struct {
    float off;
    bool plays;
  } cases[] = {{0.0f, true}, {47.0f, true}, {48.5f, false}, {120.0f, false}};
  for (const auto& c : cases) {
    ballAt(K[0] + c.off, K[2]);
    BALL_place(g_ball.position, false);
    shielding(p, SHIELD_CARRIER, kCarrierHolding, nullptr);
    EXPECT_EQ(SHIELD_playMove(p, turn, nullptr), c.plays) << c.off;
    EXPECT_EQ(SHIELD_state(p)->clipPlaying != 0, c.plays) << c.off;
    placeAt(p, 0.0f, 0.0f);
  }
  PLAYER_endTask(p);
}

// Another player's kick during the shield ends task 47 at once.
TEST_F(ShieldTest, AForeignKickEndsTheShieldAtOnce) {
  PlayerRecord* p = outfield(0, 5);
  PlayerRecord* other = outfield(1, 5);
  placeAt(p, 0.0f, 0.0f);
  placeAt(other, 100.0f, 0.0f);
  ballAt(0.0f, 30.0f);
  BALL_place(g_ball.position, false);
  shielding(p, SHIELD_CARRIER, kCarrierHolding, nullptr);
  const float away[3] = {600.0f, 0.0f, 600.0f};
  BALL_kickToPoint(other, away, 30, 0);
  SHIELD_shieldTask(p);
  EXPECT_NE(p->taskId, TASK_SHIELD);
}

// A leaning marker whose still-carrier test fails (the ball rolls) lets the
// carrier start over and goes to organic defence.
TEST_F(ShieldTest, AMarkerWhoCannotHoldTurnsToOrganicDefence) {
  playUntilInPlay();
  PlayerRecord* marker = outfield(0, 5);
  PlayerRecord* carrier = outfield(1, 5);
  placeAt(carrier, 0.0f, 0.0f);
  carrier->actor->SetHeading(0.0f);
  placeAt(marker, 0.0f, -32.0f);
  ballAt(0.0f, 30.0f);
  BALL_place(g_ball.position, false);
  shielding(carrier, SHIELD_CARRIER, kCarrierJostle, marker);
  ShieldState& m = shielding(marker, SHIELD_MARKER, kMarkerLean, carrier);
  BALL_setOwner(carrier, 0);
  BALL_setControllingPlayer(carrier);
  m.nextPokeTick = g_clock.frameCounter + 1000;
  ASSERT_TRUE(DEFENCE_canApproachStillCarrier(marker, carrier));
  g_ball.groundSpeed = 3.0f;  // no longer still
  SHIELD_shieldTask(marker);
  EXPECT_EQ(marker->taskId, TASK_ORGANIC_DEFENCE);
  EXPECT_EQ(carrier->taskId, TASK_SHIELD);
  EXPECT_EQ(carrier->taskSubState, 0);
}

// The orbit pushes a wanted heading out of the cone about the heading to
// the ball, whose half-width lies between 1/6 and 1/3 turn.
TEST_F(ShieldTest, TheOrbitAngleLeavesTheConeAboutTheBall) {
  for (float A : {10.0f, 32.0f, 64.0f, 300.0f, 3000.0f}) {
    for (float B : {0.0f, 0.3f, -0.45f}) {
      const float inside = SHIELD_orbitAngle(A, B, 1.0f / 6.0f, 32.0f, B + 0.01f);
      const float half = std::fabs(Animation::WrapAngle(inside - B));
      EXPECT_GE(half, 1.0f / 6.0f - 1e-4f) << A;
      EXPECT_LE(half, 1.0f / 3.0f + 1e-4f) << A;
      EXPECT_GT(Animation::WrapAngle(inside - B), 0.0f) << "the nearer side";
      const float outside = Animation::WrapAngle(B + 0.45f);
      EXPECT_FLOAT_EQ(SHIELD_orbitAngle(A, B, 1.0f / 6.0f, 32.0f, outside), outside) << A;
    }
  }
}

// The jostle test's end reads one angle for both players: the start test's,
// the starter's heading to the ball against his marker's goal. With the ball
// behind the attacker (he has his back to the goal) the test holds until 100
// ticks, then ends with a cool-down of 400, whichever of the two asks; with
// the ball between him and the goal it ends at once. (Read from the marker's
// own place, the angle ended it at once with the ball behind the attacker,
// where the start test held, and the two began again the same tick and leaned
// on each other for the rest of the match.)
TEST_F(ShieldTest, TheJostleTestEndsOnTheStartersAngleWhoeverAsks) {
  PlayerRecord* attacker = outfield(1, 5);
  PlayerRecord* marker = outfield(0, 5);
  PlayerRecord* carrier = outfield(1, 8);
  const float s = receive::ownGoalZ(marker) > 0.0f ? 1.0f : -1.0f;  // toward the goal the attacker attacks
  static float line = 0.0f;
  line = 500.0f * s;
  const MatchTeamQueries kept = MATCH_teamQueries();
  MatchTeamQueries queries = kept;
  queries.attackingSide = [] { return 1; };
  queries.offsideLine = [](int) { return line; };
  MATCH_setTeamQueries(&queries);
  const struct {
    float ballZ;
    std::int32_t ticks;
    bool over;
    std::int32_t coolDown;
  } cases[] = {
      {-400.0f, 50, false, 0},    // ball behind him: holds
      {-400.0f, 101, true, 400},  // ... until 100 ticks
      {1200.0f, 50, true, 0},     // ball toward the goal: over at once
  };
  for (const auto& c : cases) {
    for (PlayerRecord* asker : {marker, attacker}) {
      SCOPED_TRACE(testing::Message() << "ball " << c.ballZ << " ticks " << c.ticks << " asker "
                                      << (asker == marker ? "marker" : "attacker"));
      placeAt(attacker, 0.0f, 0.0f);
      placeAt(marker, 0.0f, 32.0f * s);
      placeAt(carrier, 0.0f, (c.ballZ - 30.0f) * s);
      ballAt(0.0f, c.ballZ * s);
      g_ball.controllingPlayer = carrier;
      for (PlayerRecord* p : {attacker, marker}) {
        PLAYER_endTask(p);
        PLAYER_setTask(p, TASK_JOSTLE_TEST, false, false, 0, 0);
        JostleTestState& t = *SHIELD_testState(p);
        t.role = p == attacker ? 0 : 1;
        t.partner = RECEIVE_ref(p == attacker ? marker : attacker);
        t.stateTick = g_clock.frameCounter - c.ticks;
        p->taskSubState = 2;
        p->controller = nullptr;
        p->jostleCooldownFrame = 0;
      }
      attacker->lookTarget[0] = marker;
      marker->lookTarget[1] = attacker;
      EXPECT_EQ(SHIELD_isJostleTestOver(asker, asker == marker ? attacker : marker), c.over);
      EXPECT_EQ(asker->jostleCooldownFrame, c.coolDown ? g_clock.frameCounter + c.coolDown : 0);
    }
  }
  MATCH_setTeamQueries(&kept);
  for (PlayerRecord* p : {attacker, marker}) PLAYER_endTask(p);
}

// A ball that reaches the attacker of a jostle test is trapped with
// "SHIELD_TRAP": he then shields it, his partner leans on him as the marker,
// and the census counts the shield as one, as it counts a shield started
// from the reception.
TEST_F(ShieldTest, TheJostleTestTrapsIntoAShieldTheCensusCounts) {
  playUntilInPlay();
  PlayerRecord* attacker = outfield(1, 5);
  PlayerRecord* marker = outfield(0, 5);
  PlayerRecord* passer = outfield(1, 8);
  clearAway(attacker, -3000.0f);
  const float s = receive::ownGoalZ(marker) > 0.0f ? 1.0f : -1.0f;  // toward the goal the attacker attacks
  placeAt(attacker, 0.0f, 0.0f);
  placeAt(marker, 0.0f, 32.0f * s);
  placeAt(passer, 0.0f, -600.0f * s);
  ballAt(0.0f, -60.0f * s);
  BALL_place(g_ball.position, false);
  BALL_setControllingPlayer(passer);
  SHIELD_startJostleTest(attacker, marker);
  for (PlayerRecord* p : {attacker, marker}) ASSERT_EQ(p->taskId, TASK_JOSTLE_TEST);
  for (int t = 0; t < 5; ++t) {
    ++g_clock.frameCounter;
    for (PlayerRecord* p : {attacker, marker}) SHIELD_jostleTestTask(p);
  }
  ASSERT_EQ(attacker->taskSubState, 2);  // leaning on each other
  CENSUS_reset();
  SHIELD_startTrap(attacker, g_ball.position, 10);
  for (int t = 0; t < 200 && attacker->taskId == TASK_JOSTLE_TEST; ++t) {
    ++g_clock.frameCounter;
    for (PlayerRecord* p : {attacker, marker}) {
      if (p->taskId == TASK_JOSTLE_TEST) SHIELD_jostleTestTask(p);
    }
  }
  ASSERT_EQ(attacker->taskId, TASK_SHIELD);
  EXPECT_EQ(SHIELD_state(attacker)->role, SHIELD_CARRIER);
  EXPECT_EQ(g_ball.owner, attacker);
  ASSERT_EQ(marker->taskId, TASK_SHIELD);
  EXPECT_EQ(SHIELD_state(marker)->role, SHIELD_MARKER);
  EXPECT_EQ(CENSUS_get(1, CENSUS_SHIELD), 1);
  EXPECT_EQ(CENSUS_get(0, CENSUS_SHIELD), 0);
  for (PlayerRecord* p : {attacker, marker}) PLAYER_endTask(p);
}

// The carrier keeps 32 from the ball, moving at most 0.2 a tick, and edges
// round toward the marker's side.
TEST_F(ShieldTest, TheCarrierKeepsHisBodyBetweenBallAndMarker) {
  PlayerRecord* carrier = outfield(1, 5);
  PlayerRecord* marker = outfield(0, 5);
  ballAt(0.0f, 0.0f);
  placeAt(carrier, 0.0f, -40.0f);
  placeAt(marker, 60.0f, -60.0f);
  SHIELD_placeCarrier(carrier, marker);
  const float* at = PLAYER_getPosition(carrier);
  EXPECT_NEAR(std::hypot(at[0], at[2]), 39.8f, 1e-3f);
  EXPECT_GT(at[0], 0.0f);  // toward the marker
  EXPECT_NEAR(std::atan2(at[0], -at[2]) / 6.2831853f, 0.005f, 1e-4f);
}

// Right-stick flicks fill the carrier's input history; the skill clip whose
// four gesture steps they match (forward, back, then two more ticks) plays
// out of the shield, and a clip's start clears the history.
TEST_F(ShieldTest, StickFlicksPlayTheSkillWhoseGestureTheyMatch) {
  PlayerRecord* p = outfield(0, 5);
  placeAt(p, 0.0f, 0.0f);
  p->actor->SetHeading(0.0f);
  const Animation::Sequence* skill = receive::sequence(p, "SHIELD_DRAGBACK");
  ASSERT_NE(skill, nullptr);
  Animation::ContactRecord cr{};
  ASSERT_TRUE(Animation::ReadContact(skill, &cr));
  float K[3];
  receive::along(PLAYER_getPosition(p), 0.0f + cr.angle, cr.distance, K);
  ballAt(K[0], K[2]);
  BALL_place(g_ball.position, false);
  ShieldState& s = shielding(p, SHIELD_CARRIER, kCarrierHolding, nullptr);
  s.facingAtStart = 0.0f;
  const float flicks[4] = {0.0f, 0.5f, 0.25f, -0.25f};
  std::int32_t start = -2;
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(SHIELD_matchGesture(p, skill, &start)) << i;
    EXPECT_EQ(s.clipPlaying, 0) << i;
    SHIELD_onRightStick(p, flicks[i]);
    ++g_clock.frameCounter;
  }
  EXPECT_EQ(s.clipPlaying, 1);
  EXPECT_EQ(SHIELD_state(p)->historyCount, 0);
  EXPECT_EQ(p->taskSubState, 1);  // its touch is scheduled
  PLAYER_endTask(p);
}

// In a match on the shipped data a computer carrier put into the shield
// holds the ball, plays a stick move out of it (its touch moves the ball)
// and carries on dribbling with it.
TEST_F(ShieldTest, AComputerCarrierShieldsAndBreaksOutInAMatch) {
  playUntilInPlay();
  PlayerRecord* c = outfield(1, 6);
  clearAway(c, -3000.0f);
  placeAt(c, 0.0f, 0.0f);
  c->actor->SetHeading(0.0f);
  ballAt(0.0f, 28.0f);
  BALL_place(g_ball.position, false);
  BALL_setControllingPlayer(c);
  ASSERT_TRUE(SHIELD_startShield(c, 0));
  ASSERT_EQ(c->taskId, TASK_SHIELD);
  EXPECT_EQ(g_ball.owner, c);
  const std::int32_t launches = g_ball.launchCount;
  bool touched = false, left = false;
  for (int t = 0; t < 200 && !left; ++t) {
    play(1);
    touched = touched || (c->taskId == TASK_SHIELD && g_ball.launchCount != launches);
    left = c->taskId != TASK_SHIELD;
  }
  EXPECT_TRUE(touched);
  EXPECT_TRUE(left);
  EXPECT_EQ(c->taskId, TASK_RECEIVE);
}

}  // namespace
}  // namespace tasktest
