// Challenges: the start and its cool-downs, the approach classes of the clip
// tables, the slide clip choice, the jostle angle, and the defence geometry.
#include <cmath>

#include "actions/defence.h"
#include "actions/jostle.h"
#include "actions/tackle.h"
#include "actions/task_fixture.h"
#include "match/playerhelpers.h"
#include "platform/config.h"
#include "platform/mathutil.h"

namespace tasktest {
namespace {

using TackleTest = TaskTest;

// The expected waits are 230 frames at levels 0 and 1, 175 at 2, and 132 from 3 up; level 7 shows
// that higher levels keep the last value. The human side has to be tested with the count of
// humans, since the cool-down depends on it and not on the player.
TEST_F(TackleTest, ACpuSideSlidesAgainAfterTheCooldownOfItsLevelAHumanSideAtOnce) {
  struct Case {
    std::int32_t level;
    std::int32_t cooldown;
  } cases[] = {{0, 230}, {1, 230}, {2, 175}, {3, 132}, {7, 132}};
  for (const Case& c : cases) EXPECT_EQ(TACKLE_slideCooldown(c.level), c.cooldown) << c.level;

  // Challenges start in phase 9; the next test is refused one in phase 8.
  g_matchState.phase = 9;
  PlayerRecord* p = outfield(0, 5);
  g_teams[0].humanCount = 0;
  g_teams[0].aiLevel = 3;
  p->challengeCooldown = 0;
  ASSERT_TRUE(TACKLE_startChallenge(p, CHALLENGE_TACKLE));
  // The field holds the frame at which the wait ends, not the frames left, so it is compared with
  // the clock and never counted down.
  EXPECT_EQ(p->challengeCooldown, g_clock.frameCounter + 132);
  // Refused while sliding and while the cool-down runs.
  EXPECT_FALSE(TACKLE_startChallenge(p, CHALLENGE_TACKLE));
  // The slide itself also refuses a new challenge. Dropping the task and the clip leaves the
  // cool-down as the only reason for the next refusal.
  PLAYER_setTask(p, TASK_BASE, false, false, 0, 0);
  p->actor->clipPlaying = false;
  EXPECT_FALSE(TACKLE_startChallenge(p, CHALLENGE_TACKLE));
  // The end frame itself is already free: a challenge is refused only while the stored frame lies
  // ahead of the clock.
  p->challengeCooldown = g_clock.frameCounter;
  EXPECT_TRUE(TACKLE_startChallenge(p, CHALLENGE_TACKLE));
  // A human side sets none.
  // A strip clears it (another player: this one plays his slide clip).
  PlayerRecord* k = outfield(0, 7);
  // One frame in the past lets the strip start, yet differs from the 0 expected afterwards, so the
  // clearing can be seen.
  k->challengeCooldown = g_clock.frameCounter - 1;
  ASSERT_TRUE(TACKLE_startChallenge(k, CHALLENGE_STRIP));
  EXPECT_EQ(k->challengeCooldown, 0);
  PlayerRecord* q = outfield(1, 5);
  g_teams[1].humanCount = 1;
  q->challengeCooldown = 0;
  ASSERT_TRUE(TACKLE_startChallenge(q, CHALLENGE_TACKLE));
  EXPECT_EQ(q->challengeCooldown, 0);
  // The teams are global, so the side goes back to having no human.
  g_teams[1].humanCount = 0;
}

TEST_F(TackleTest, TheOwnerAndAnInjuredPlayerAreRefusedAChallenge) {
  g_matchState.phase = 9;
  PlayerRecord* p = outfield(0, 6);
  p->challengeCooldown = 0;
  g_ball.owner = p;
  EXPECT_FALSE(TACKLE_startChallenge(p, CHALLENGE_TACKLE));
  // Without an owner and with no cool-down, only the task can cause the refusals in the loop.
  g_ball.owner = nullptr;
  for (std::int32_t task : {TASK_KNOCK_DOWN, TASK_HOLD}) {
    PLAYER_setTask(p, task, false, false, 50, 0);
    EXPECT_FALSE(TACKLE_startChallenge(p, CHALLENGE_TACKLE)) << task;
  }
  // The phase changes before the task, because in phase 9 a hold whose countdown runs would refuse
  // the switch to the base task.
  g_matchState.phase = 8;
  PLAYER_setTask(p, TASK_BASE, false, false, 0, 0);
  EXPECT_FALSE(TACKLE_startChallenge(p, CHALLENGE_TACKLE));
}

TEST_F(TackleTest, AStandingTackleNeedsTwentyFiveTicksSinceTheLast) {
  PlayerRecord* p = outfield();
  // This field looks back to the last challenge, while challengeCooldown looks ahead. With the
  // clock at 1000, a last challenge at 976 still refuses and one at 975 allows.
  p->lastChallengeFrame = g_clock.frameCounter - 24;
  EXPECT_FALSE(TACKLE_canChallenge(p));
  p->lastChallengeFrame = g_clock.frameCounter - 25;
  EXPECT_TRUE(TACKLE_canChallenge(p));
}

// Headings are in turns. Sectors rise from 0 to 4 on the positive side and go on from 5 to 9 on
// the negative side, so a mirrored heading gets 9 minus the sector: 0.1 gives 1 and -0.1 gives 8.
// The bands change exactly at 78 and 166, each limit belonging to the farther band.
TEST_F(TackleTest, ApproachSectorsAndDistanceBands) {
  struct Case {
    float heading, distance;
    int sector, band;
  } cases[] = {{-0.02f, 10.0f, 9, 0}, {0.02f, 10.0f, 0, 0},  {0.1f, 78.0f, 1, 1},  {-0.1f, 77.9f, 8, 0},
               {0.3f, 166.0f, 2, 2},  {0.4f, 165.9f, 3, 1},  {0.45f, 0.0f, 4, 0}, {-0.45f, 0.0f, 5, 0}};
  for (const Case& c : cases) {
    int sector = -1, band = -1;
    TACKLE_classifyApproach(c.heading, c.distance, &sector, &band);
    EXPECT_EQ(sector, c.sector) << c.heading;
    EXPECT_EQ(band, c.band) << c.distance;
  }
}

// The shipped bank files its category-22 clips; a target beyond 208 gets none.
TEST_F(TackleTest, TheShippedChallengeClipsAreFiledAndReadOnlyWithinReach) {
  int filed = 0;
  // Without this count the null clip below could come from an empty table instead of from the
  // distance.
  for (int e = 0; e < CHALLENGE_ENTRIES; ++e) filed += TACKLE_getChallengeTableEntry(0, e) ? 1 : 0;
  EXPECT_GT(filed, 0);
  PlayerRecord* ch = outfield(0, 5);
  PlayerRecord* target = outfield(1, 5);
  placeAt(target, 0.0f, 0.0f);
  ballAt(0.0f, 10.0f);
  // The target stands at the origin, so z is the distance between the two, just past the reach of
  // 208.
  placeAt(ch, 0.0f, 208.5f);
  const Animation::Sequence* clip = nullptr;
  const Animation::Sequence* partner = nullptr;
  TACKLE_pickChallengeClip(ch, target, &clip, &partner, 0);
  EXPECT_EQ(clip, nullptr);
  EXPECT_EQ(TACKLE_judgeJostle(ch, nullptr, 0), 3);
}

// The ball lies at heading 0, so a travel heading of 0.5 brings it straight at him. A deviation of
// 0.1 keeps the 0 clip, 0.125 already takes the 90 clip and 0.375 the 180 clip.
TEST_F(TackleTest, TheSlideClipFollowsTheApproachAngle) {
  PlayerRecord* p = outfield();
  placeAt(p, 0.0f, 0.0f);
  ballAt(0.0f, 100.0f);  // heading to the ball 0
  struct Case {
    float travel;
    const char* clip;
    float sign;
  } cases[] = {{0.5f, "SLIDETACKLE_0L", 0.0f},      {0.5f - 0.125f, "SLIDETACKLE_90L", -1.0f},
               {0.5f - 0.375f, "SLIDETACKLE_180L", -1.0f}, {0.5f + 0.1f, "SLIDETACKLE_0L", -1.0f},
               {0.5f - 0.1f, "SLIDETACKLE_0L", 1.0f}};
  for (const Case& c : cases) {
    g_ball.travelHeading = c.travel;
    // No case expects 9, so a sign that is left unwritten fails even where 0 is right.
    float sign = 9.0f;
    EXPECT_STREQ(TACKLE_chooseSlideClip(p, false, &sign), c.clip) << c.travel;
    EXPECT_EQ(sign, c.sign) << c.travel;
  }
}

TEST_F(TackleTest, AFoulChanceOfZeroStillFoulsOnTheDrawZero) {
  PlayerRecord* p = outfield();
  // All four grades are set to 0, so the result does not hang on the tackling skill of the player
  // picked.
  const char* keys[] = {"POOR_TACKLING_FOUL_BEHIND_CHANCE", "AVERAGE_TACKLING_FOUL_BEHIND_CHANCE",
                        "GOOD_TACKLING_FOUL_BEHIND_CHANCE", "VERY_GOOD_TACKLING_FOUL_BEHIND_CHANCE"};
  std::int32_t saved[4];
  for (int i = 0; i < 4; ++i) {
    saved[i] = CONFIG_getInt(keys[i]);
    CONFIG_setInt(keys[i], 0);
  }
  int fouls = 0;
  for (int i = 0; i < 1000; ++i) fouls += TACKLE_rollFoul(p, true) ? 1 : 0;
  // The draw 0 must count as a foul at chance 0, which a strict comparison would miss; the upper
  // limit keeps such fouls below 4 in 100.
  EXPECT_GT(fouls, 0);
  EXPECT_LT(fouls, 40);
  // The settings outlive the test. The checks above are EXPECT and not ASSERT, which would return
  // before this line and leave the zeros in place.
  for (int i = 0; i < 4; ++i) CONFIG_setInt(keys[i], saved[i]);
}

TEST_F(TackleTest, TheJostleAngleStepFollowsTheStrengthDifference) {
  // The records only point at these arrays, which must outlive the calls. Byte 16 is the one that
  // differs.
  std::uint8_t weak[PLAYER_ATTRIBUTE_BYTES] = {}, strong[PLAYER_ATTRIBUTE_BYTES] = {};
  weak[16] = 0;
  strong[16] = 100;
  PlayerRecord a{}, b{};
  a.attributes = weak;
  b.attributes = weak;
  auto ticksTo = [](float step) {
    float angle = JOSTLE_START_ANGLE;
    int n = 0;
    // The margin keeps accumulated rounding from adding a tick at the end. The loop needs a
    // positive step to finish.
    while (angle > JOSTLE_MIN_ANGLE + 1e-6f) {
      angle -= step;
      ++n;
    }
    return n;
  };
  EXPECT_EQ(ticksTo(JOSTLE_angleStep(&a, &b)), 55);
  // An advantage of 100 cuts 55 ticks to about 37, a step roughly one and a half times as large.
  a.attributes = strong;
  EXPECT_NEAR(ticksTo(JOSTLE_angleStep(&a, &b)), 37, 1);
}

// On the first segment the circle is crossed at z -10 and 10, a quarter and three quarters of the
// way along; the later crossing is returned first. A start inside leaves one crossing, a segment
// wholly outside none, and a tangent counts once.
TEST_F(TackleTest, ASegmentMeetsACircleAtItsLargerRootFirst) {
  const float o[3] = {0.0f, 0.0f, 0.0f};
  struct Case {
    float m[3], e[3];
    int count;
    float firstZ;
  } cases[] = {{{0, 0, -20}, {0, 0, 20}, 2, 10.0f},
               {{0, 0, 0}, {0, 0, 20}, 1, 10.0f},
               {{0, 0, 30}, {0, 0, 40}, 0, 0.0f},
               {{10, 0, -20}, {10, 0, 20}, 1, 0.0f}};
  for (const Case& c : cases) {
    float first[3] = {}, second[3] = {};
    EXPECT_EQ(DEFENCE_intersectSegmentCircle(c.m, c.e, o, 10.0f, first, second), c.count);
    if (c.count > 0) {
      EXPECT_NEAR(first[2], c.firstZ, 1e-3f);
    }
  }
}

}  // namespace
}  // namespace tasktest

namespace tasktest {
namespace {

// The defender stands at the origin facing heading 0. A ball at 240 is still near enough; the side
// clips begin at 40 from the centre, and 96 is out of reach. Kinds 0 and 1 choose between the low
// and high centre clips, and a kick along his own facing is not blocked.
TEST(TackleBlockTest, TheBlockNeedsTheBallNearTheFacingAcrossTheKickAndTheLineWithinReach) {
  const float at[3] = {0.0f, 0.0f, 0.0f};
  struct Case {
    float ballZ;       // the ball straight ahead
    float kickX;       // the kick line crosses the defender's line at x = kickX
    float kickHeading;
    std::int32_t kind;
    const char* clip;  // null: no block
  } cases[] = {
      {240.0f, 60.0f, 0.5f, 0, "DEFEND_BLOCK_LEFT"},   {240.1f, 60.0f, 0.5f, 0, nullptr},
      {100.0f, 40.0f, 0.5f, 0, "DEFEND_BLOCK_LEFT"},   {100.0f, 39.9f, 0.5f, 0, "DEFEND_BLOCK_CENTER_LOW"},
      {100.0f, -39.9f, 0.5f, 1, "DEFEND_BLOCK_CENTER_HIGH"}, {100.0f, -50.0f, 0.5f, 4, "DEFEND_BLOCK_RIGHT"},
      {100.0f, 96.0f, 0.5f, 0, nullptr},               {100.0f, 10.0f, 0.0f, 0, nullptr},
      {100.0f, 10.0f, 0.3f, 0, "DEFEND_BLOCK_CENTER_LOW"},
  };
  for (const Case& c : cases) {
    // For heading 0.5 the start is (kickX, 0, 200), so the kick runs toward negative z and crosses
    // his line at kickX.
    const float ball[3] = {0.0f, 0.0f, c.ballZ};
    // The kick starts 200 back along its heading from (kickX, 0, 0).
    const float from[3] = {c.kickX - 200.0f * MATH_sinRev(c.kickHeading), 0.0f,
                           -200.0f * MATH_cosRev(c.kickHeading)};
    const char* clip = TACKLE_chooseBlockClip(at, 0.0f, ball, from, c.kickHeading, c.kind);
    SCOPED_TRACE(testing::Message() << c.ballZ << " " << c.kickX << " " << c.kickHeading);
    if (c.clip) {
      EXPECT_STREQ(clip, c.clip);
    } else {
      EXPECT_EQ(clip, nullptr);
    }
  }
}

// Property four alone passes at 48 and fails at 49. Property five reaches to just under 64 and
// wants the other clearly to one side: a relative heading of -0.17 passes, 0.1 does not. With a
// facing difference of 0.3 the sign of sideDiff decides, while at 0.1 a sideDiff of -0.2 passes
// too.
TEST(TackleJostleTest, CloseEnoughOnPropertyFourAloneBeyondThatOnlyBesideHim) {
  struct Case {
    float distance, relative, facingDiff, sideDiff;
    bool has4, has5, jostle;
  } cases[] = {
      {48.0f, 0.0f, 0.3f, -0.3f, true, false, true},    {49.0f, 0.0f, 0.3f, -0.3f, true, false, false},
      {49.0f, 0.2f, 0.3f, 0.2f, false, true, true},     {49.0f, 0.2f, 0.3f, -0.2f, false, true, false},
      {49.0f, 0.2f, 0.1f, -0.2f, false, true, true},    {63.9f, -0.17f, -0.3f, -0.1f, false, true, true},
      {64.0f, 0.2f, 0.1f, 0.2f, false, true, false},    {49.0f, 0.1f, 0.1f, 0.1f, false, true, false},
      {30.0f, 0.0f, 0.0f, 0.0f, false, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TACKLE_jostleOpportunity(c.distance, c.relative, c.facingDiff, c.sideDiff, c.has4, c.has5), c.jostle)
        << c.distance << " " << c.relative << " " << c.facingDiff;
}

}  // namespace
}  // namespace tasktest
