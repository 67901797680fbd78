// The shot strike's pieces on the real set-up: the full-power roll of a
// human's shot, the first-time strike as a collision, the shot's class and the
// event bits it gives, the linked shooting range, on-target counting, and the
// save roll's goal-spot recall, save class and striking foot.
#include <gtest/gtest.h>

#include <cmath>

#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "match/link_tactics.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/difficulty.h"
#include "match/match_fixture.h"
#include "match/pitch.h"
#include "match/roster.h"
#include "match/stats.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "teamai/cpuai_decision.h"
#include "teamai/cpuai_options.h"
#include "teamai/cpuai_saveroll.h"
#include "teamai/cpuai_shot.h"

namespace matchtest {
namespace {

class CpuShotTest : public MatchEnvironment {
 public:
  void SetUp() override {
    MatchEnvironment::SetUp();
    startMatch();
    playUntilInPlay();
  }
  void TearDown() override {
    CPUAI_clearShotState();
    (void)CPUAI_takeSaveClass();
    MatchEnvironment::TearDown();
  }

  // The goal line the side of the player attacks.
  static float goalLine(const PlayerRecord* p) { return CPUAI_attackedGoalZ(p); }
  // z at the distance from that goal line, on the pitch.
  static float fromGoal(const PlayerRecord* p, float d) {
    const float g = goalLine(p);
    return g > 0.0f ? g - d : g + d;
  }
};

// The worse his balance, the likelier a human's shot becomes a full-power
// strike; near the goal (within 1200) 20 points likelier.
TEST_F(CpuShotTest, FullPowerRollFollowsBalanceAndDistance) {
  PlayerRecord* p = g_teams[0].players[9];
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->attributes, nullptr);
  // The roster's attribute bytes, changed here and put back.
  std::uint8_t* attributes = const_cast<std::uint8_t*>(p->attributes);
  const std::uint8_t balance = attributes[3];
  struct Case {
    std::int32_t balance;
    float distance;
    int chance;  // percent
  };
  const Case cases[] = {{100, 2000.0f, 10}, {100, 800.0f, 30}, {60, 2000.0f, 40}, {10, 2000.0f, 60}, {10, 800.0f, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "balance " << c.balance << " distance " << c.distance);
    attributes[3] = static_cast<std::uint8_t>(c.balance);
    place(p, 0.0f, fromGoal(p, c.distance));
    MATH_seedSimRandom(11);
    int hits = 0;
    for (int i = 0; i < 400; ++i) hits += CPUAI_rollFullPowerShot(p) ? 1 : 0;
    // chance >= a roll 0..100: (chance + 1) in 101.
    const double expected = (c.chance + 1) * 400.0 / 101.0;
    EXPECT_NEAR(hits, expected, 40.0);
  }
  attributes[3] = balance;
}

// A foot meeting a still ball leaves it at the foot's speed times one plus the
// restitution, along the foot; a ball already running away faster is not struck.
TEST_F(CpuShotTest, CollisionStrikeOfAFirstTimeBall) {
  PlayerRecord* p = g_teams[0].players[9];
  const float n[3] = {0.6f, 0.0f, 0.8f};
  for (float& v : g_ball.velocity) v = 0.0f;
  const std::int32_t busy = g_clock.busyUntilFrame;
  ASSERT_TRUE(CPUAI_strikeAsCollision(p, n, 30.0f, 0.25f, 0.4f));
  float v[3];
  ASSERT_TRUE(BALL_predictVelocity(1, true, v));
  const float speed = std::hypot(v[0], v[2]);
  EXPECT_NEAR(speed, 30.0f * 1.25f, 30.0f * 1.25f * 0.05f);
  EXPECT_NEAR(std::atan2(v[0], v[2]), std::atan2(n[0], n[2]), 0.01f);
  EXPECT_GE(g_clock.busyUntilFrame, std::max(busy, g_clock.frameCounter + 3));
  EXPECT_EQ(g_ball.lastKicker, p);

  // Away from the foot faster than it moves: no strike, the ball keeps its flight.
  const float away[3] = {40.0f * n[0], 0.0f, 40.0f * n[2]};
  for (int i = 0; i < 3; ++i) g_ball.velocity[i] = away[i];
  const std::int32_t launches = g_ball.launchCount;
  EXPECT_FALSE(CPUAI_strikeAsCollision(p, n, 30.0f, 0.1f, 0.15f));
  EXPECT_EQ(g_ball.launchCount, launches);
}

// The class of a shot by where it is struck from, and the event bits of class
// and save class; the save class is read once.
TEST_F(CpuShotTest, ShotClassAndEventBits) {
  PlayerRecord* p = g_teams[0].players[9];
  // Clear the opponents out of the way so that the sight of goal is open.
  TeamRecord& other = *p->team->opponent;
  for (int i = 0; i < other.playerCount; ++i) place(other.players[i], -1500.0f + 100.0f * i, 0.0f);
  struct Case {
    float x, distance;
    std::int32_t cls;
  };
  const Case cases[] = {
      {0.0f, 2100.0f, 2},    // far
      {1500.0f, 300.0f, 2},  // wide: beyond 800 and x more than three times the depth
      {100.0f, 600.0f, 1},   // close and central
      {700.0f, 600.0f, 3},   // neither, with a free lane
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.distance);
    place(p, c.x, fromGoal(p, c.distance));
    EXPECT_EQ(CPUAI_classifyShot(p), c.cls);
  }
  // With an opponent right in front the lane is shut: no class.
  place(p, 700.0f, fromGoal(p, 600.0f));
  const float g = goalLine(p);
  place(other.players[3], 690.0f, g > 0.0f ? g - 560.0f : g + 560.0f);
  EXPECT_EQ(CPUAI_classifyShot(p), 0);

  // A save roll's class wide of the goal gives 0x200, once.
  const float wide[3] = {g_pitch.goalWidth / 2.0f + 250.0f, 0.0f, g};
  CPUAI_setSaveClass(wide);
  place(p, 100.0f, fromGoal(p, 600.0f));
  std::uint32_t flags = 0x10;
  CPUAI_setDecisionFlags(&flags, p);
  EXPECT_EQ(flags, 0x10u | SHOT_EVENT_CENTRAL | SHOT_EVENT_WIDE);
  flags = 0;
  CPUAI_setDecisionFlags(&flags, p);
  EXPECT_EQ(flags, SHOT_EVENT_CENTRAL) << "the save class was not cleared";
}

// A linked shooting range shorter than the goal distance takes the shot away,
// only while the linked instructions apply; looking a player up selects his entry.
TEST_F(CpuShotTest, LinkedShootingRange) {
  PlayerRecord* p = g_teams[0].players[9];
  TeamRecord& other = *p->team->opponent;
  for (int i = 1; i < other.playerCount; ++i) place(other.players[i], -1500.0f + 100.0f * i, 0.0f);
  place(p, 0.0f, fromGoal(p, 350.0f));  // 350 out, central: the top score
  CPUAI_selectDecisionTables(p, p->team->side);
  CPUAI_buildDecisionTables(p);
  const std::int32_t open = CPUAI_scoreShot(p, nullptr, 0, 0);
  ASSERT_GT(open, 0);
  ASSERT_TRUE(TRELIS_TacticsTable::add(p->playerId));
  TRELIS_TacticsEntry* mine = nullptr;
  for (int i = 0; i < TRELIS_TacticsTable::count(); ++i)
    if (TRELIS_TacticsTable::entry(i)->playerId == p->playerId) mine = TRELIS_TacticsTable::entry(i);
  ASSERT_NE(mine, nullptr);
  mine->values[0] = 5;  // yards; the goal is about 7 away
  (void)TRELIS_TacticsTable::select(0);
  const std::int32_t enabled = CONFIG_getInt("QEL_TACTICS_ENABLED");
  EXPECT_EQ(CPUAI_scoreShot(p, nullptr, 0, 0), open) << "applied while switched off";
  EXPECT_FALSE(mine->selected);
  CONFIG_setInt("QEL_TACTICS_ENABLED", 1);
  EXPECT_EQ(CPUAI_scoreShot(p, nullptr, 0, 0), 0);
  EXPECT_TRUE(mine->selected);
  EXPECT_FALSE(TRELIS_TacticsTable::entry(0)->selected) << "the whole team's entry";
  mine->values[0] = TRELIS_TacticsTable::DEFAULT_VALUE;
  EXPECT_EQ(CPUAI_scoreShot(p, nullptr, 0, 0), open);
  CONFIG_setInt("QEL_TACTICS_ENABLED", enabled);
}

// A shot from near the spot of an earlier goal, more than 720 from the keeper,
// is read within 50 ticks a period minute of that goal; the save class says
// into the goal only while the prediction holds the goal frame.
TEST_F(CpuShotTest, GoalSpotRecallAndSaveClass) {
  PlayerRecord* keeper = g_teams[1].goalkeeper;
  ASSERT_NE(keeper, nullptr);
  const std::int32_t minutes = g_periods[g_clock.periodIndex].nominalMinutes;
  ASSERT_GT(minutes, 0);
  g_statistics.goalCount = 1;
  GoalEntry& e = g_statistics.goalLog[0];
  e = GoalEntry{};
  e.position[0] = 300.0f;
  e.position[2] = 500.0f;
  e.tick = g_clock.frameCounter - 50 * minutes + 1;
  g_ball.position[0] = 300.0f + 143.0f;
  g_ball.position[2] = 500.0f - 239.0f;
  EXPECT_TRUE(CPUAI_recallGoalSpot());
  g_ball.position[0] = 300.0f + 145.0f;
  EXPECT_FALSE(CPUAI_recallGoalSpot()) << "recalled from beyond the spot";
  // Older than that: a coin toss over many shots.
  g_ball.position[0] = 300.0f;
  e.tick = g_clock.frameCounter - 50 * minutes - 1;
  int read = 0;
  for (int i = 0; i < 200; ++i) read += CPUAI_recallGoalSpot() ? 1 : 0;
  EXPECT_GT(read, 60);
  EXPECT_LT(read, 140);
  g_statistics.goalCount = 0;

  const float inside[3] = {0.0f, 0.0f, g_pitch.halfLength};
  CPUAI_setSaveClass(inside);
  EXPECT_EQ(CPUAI_takeSaveClass(), BALL_isGoalPredicted() ? 2 : 0);
}

// The striking foot of the save roll: 1 unless the stand sequence's chain
// starts with the sequence itself.
TEST_F(CpuShotTest, StandFootOfTheShooter) {
  PlayerRecord* p = g_teams[0].players[9];
  const Animation::Sequence* stand = p->actor->GetStandSequence();
  ASSERT_NE(stand, nullptr);
  ASSERT_NE(stand->bank, nullptr);
  const std::uint32_t first = stand->bank->GetFirstLink(stand->handle);
  EXPECT_EQ(CPUAI_standFoot(p), first != stand->handle ? 1 : 0);
  EXPECT_EQ(CPUAI_standFoot(nullptr), 1);
}

// A computer shot counts on target when its flight ends in the goal it
// attacks: from the penalty spot it does; aimed badly (the
// level's bad-shot share at 100 while the side is behind: wide of a post) it
// does not.
TEST_F(CpuShotTest, OnTargetFollowsTheFlightIntoTheGoal) {
  PlayerRecord* p = g_teams[0].players[9];
  TeamRecord& other = *p->team->opponent;
  const int row = DIFFICULTY_currentRow();
  const std::int32_t badShare = g_difficulty.rows[row][2];
  const std::uint32_t score = g_statistics.scores[1];
  g_statistics.scores[1] = 1;  // behind: the bad-shot chance is the level's share alone
  // The keeper guards the goal, one defender stands in the corridor to it
  // (no breakaway; the flight's prediction passes players by), the others
  // far away.
  for (int i = 2; i < other.playerCount; ++i) place(other.players[i], -1500.0f + 100.0f * i, 0.0f);
  place(other.players[0], 0.0f, fromGoal(p, 30.0f));
  place(other.players[1], 20.0f, fromGoal(p, 400.0f));
  // Nobody reads the shot (a keeper's read re-aims it at his hands): the flight alone decides.
  PlayerRecord* const goalkeeper = other.goalkeeper;
  other.goalkeeper = nullptr;
  struct Case {
    std::int32_t badShare;
    bool onTarget;
  };
  for (const Case c : {Case{0, true}, Case{100, false}}) {
    SCOPED_TRACE(testing::Message() << "bad-shot share " << c.badShare);
    g_difficulty.rows[row][2] = c.badShare;
    place(p, 0.0f, fromGoal(p, 576.0f));
    const float at[3] = {0.0f, 0.0f, fromGoal(p, 560.0f)};
    BALL_place(at, false);
    CPUAI_buildDecisionTables(p);
    ASSERT_EQ(CPUAI_decisionTables()->guardingKeeper, other.players[0]);
    ASSERT_FALSE(CPUAI_decisionTables()->breakaway);
    MATH_seedSimRandom(5);
    const SideStatistics before = g_statistics.sides[0];
    CPUAI_decideShot(p, 0.0f, 0.8f, 0, goalLine(p) > 0.0f ? 0.0f : 0.5f);
    EXPECT_EQ(g_statistics.sides[0].shots, before.shots + 1);
    EXPECT_EQ(g_statistics.sides[0].shotsOnTarget, before.shotsOnTarget + (c.onTarget ? 1 : 0));
  }
  g_difficulty.rows[row][2] = badShare;
  g_statistics.scores[1] = score;
  other.goalkeeper = goalkeeper;
}

}  // namespace
}  // namespace matchtest
