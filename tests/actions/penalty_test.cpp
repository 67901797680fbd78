// Penalties: the fixed keeper and taker tables entry by entry, the stick
// zones, the result rule and its override, and a penalty played out on the
// shipped data set: the ball arrives where and when the keeper's clip says.
#include <cmath>
#include <cstring>
#include <string>

#include "actions/keeper_geometry.h"
#include "actions/keeper_save.h"
#include "actions/keeper_state.h"
#include "actions/penalty.h"
#include "actions/task_fixture.h"
#include "match/ballpredict.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/roster.h"
#include "match/rules.h"
#include "match/stats.h"
#include "platform/config.h"

namespace tasktest {
namespace {

using PenaltyTest = TaskTest;

// Every (aim, keeper) pair: the clips of results 0, 1, 2 and 3 and the
// outcome (B blocked, S scored, O off target).
struct PairRow {
  int aim, keeper;
  const char* clips[4];
  const char* outcomes;
};
const PairRow kPairs[] = {
    {0, 0, {"PK_AA_BLOCK_1", "PK_AA_BLOCK", "PK_AA_MISS", "PK_AA_MISS"}, "BBSO"},
    {0, 1, {"PK_AA_BLOCK_2", "PK_AB_MISS", "PK_AB_MISS", "PK_AB_MISS"}, "BSSO"},
    {0, 2, {"PK_LC_MISS", "PK_LC_MISS", "PK_LC_MISS", "PK_LC_MISS"}, "SSSO"},
    {0, 3, {"PK_LR_MISS", "PK_LR_MISS", "PK_LR_MISS", "PK_LR_MISS"}, "SSSO"},
    {0, 4, {"PK_LR_MISS", "PK_LR_MISS", "PK_LR_MISS", "PK_LR_MISS"}, "SSSO"},
    {1, 0, {"PK_BB_BLOCK_1", "PK_BA_MISS", "PK_BA_MISS", "PK_BA_MISS"}, "BSSO"},
    {1, 1, {"PK_BB_BLOCK_2", "PK_BB_BLOCK", "PK_BB_MISS", "PK_BB_MISS"}, "BBSO"},
    {1, 2, {"PK_LC_MISS", "PK_LC_MISS", "PK_LC_MISS", "PK_LC_MISS"}, "SSSO"},
    {1, 3, {"PK_LR_MISS", "PK_LR_MISS", "PK_LR_MISS", "PK_LR_MISS"}, "SSSO"},
    {1, 4, {"PK_LR_MISS", "PK_LR_MISS", "PK_LR_MISS", "PK_LR_MISS"}, "SSSO"},
    {2, 0, {"PK_CL_MISS", "PK_CL_MISS", "PK_CL_MISS", "PK_CL_MISS"}, "SSSO"},
    {2, 1, {"PK_CL_MISS", "PK_CL_MISS", "PK_CL_MISS", "PK_CL_MISS"}, "SSSO"},
    {2, 2, {"PK_CC_BLOCK", "PK_CC_BLOCK_1", "PK_CC_BLOCK_2", "PK_CC_MISS"}, "BBBO"},
    {2, 3, {"PK_CR_MISS", "PK_CR_MISS", "PK_CR_MISS", "PK_CR_MISS"}, "SSSO"},
    {2, 4, {"PK_CR_MISS", "PK_CR_MISS", "PK_CR_MISS", "PK_CR_MISS"}, "SSSO"},
    {3, 0, {"PK_RL_MISS", "PK_RL_MISS", "PK_RL_MISS", "PK_RL_MISS"}, "SSSO"},
    {3, 1, {"PK_RL_MISS", "PK_RL_MISS", "PK_RL_MISS", "PK_RL_MISS"}, "SSSO"},
    {3, 2, {"PK_RC_MISS", "PK_RC_MISS", "PK_RC_MISS", "PK_RC_MISS"}, "SSSO"},
    {3, 3, {"PK_DD_BLOCK_1", "PK_DD_BLOCK", "PK_DD_MISS", "PK_DD_MISS"}, "BBSO"},
    {3, 4, {"PK_DD_BLOCK_2", "PK_DE_MISS", "PK_DE_MISS", "PK_DE_MISS"}, "BSSO"},
    {4, 0, {"PK_RL_MISS", "PK_RL_MISS", "PK_RL_MISS", "PK_RL_MISS"}, "SSSO"},
    {4, 1, {"PK_RL_MISS", "PK_RL_MISS", "PK_RL_MISS", "PK_RL_MISS"}, "SSSO"},
    {4, 2, {"PK_RC_MISS", "PK_RC_MISS", "PK_RC_MISS", "PK_RC_MISS"}, "SSSO"},
    {4, 3, {"PK_EE_BLOCK_2", "PK_ED_MISS", "PK_ED_MISS", "PK_ED_MISS"}, "BSSO"},
    {4, 4, {"PK_EE_BLOCK_1", "PK_EE_BLOCK", "PK_EE_MISS", "PK_EE_MISS"}, "BBSO"},
};

TEST_F(PenaltyTest, TheKeeperTableEntryByEntry) {
  struct Code {
    int aim, keeper, result, code;
  };
  const Code codes[] = {{0, 0, 0, 3}, {0, 0, 1, 5}, {1, 1, 0, 5}, {1, 1, 1, 0}, {2, 2, 0, 5}, {2, 2, 2, 5},
                        {3, 3, 0, 1}, {3, 3, 1, 1}, {4, 4, 0, 5}, {4, 4, 1, 0}, {0, 1, 0, 1}, {1, 0, 0, 0},
                        {3, 4, 0, 0}, {4, 3, 0, 0}};
  for (const PairRow& r : kPairs)
    for (int result = 0; result < 4; ++result) {
      const PenaltyKeeperRow row = PENALTY_keeperRow(result, r.keeper, r.aim);
      const char o = r.outcomes[result];
      EXPECT_STREQ(row.clip, r.clips[result]) << r.aim << r.keeper << result;
      EXPECT_EQ(row.outcome, o == 'B' ? PENALTY_BLOCKED : (o == 'O' ? PENALTY_OFF_TARGET : PENALTY_BEATEN))
          << r.aim << r.keeper << result;
      if (o != 'B') {
        EXPECT_EQ(row.contactCode, 13) << r.aim << r.keeper << result;
      }
    }
  for (const Code& c : codes) EXPECT_EQ(PENALTY_keeperRow(c.result, c.keeper, c.aim).contactCode, c.code);
  // Every clip the table names is in the shipped bank.
  for (const PairRow& r : kPairs)
    for (const char* clip : r.clips) EXPECT_NE(KEEPER_findClip(keeper(0), clip), nullptr) << clip;
}

TEST_F(PenaltyTest, TheTakerClipByAimResultAndFoot) {
  struct Case {
    int aim, result, foot;
    const char* clip;
    bool mirrored;
  };
  const Case cases[] = {
      {0, 1, 1, "PK_HARD_LF_L", false}, {1, 2, 0, "PK_HARD_LF_R", true},  {3, 1, 1, "PK_HARD_LF_R", false},
      {4, 3, 0, "PK_HARD_LF_L", true},  {0, 0, 1, "PK_SOFT_LF_L", false}, {1, 0, 0, "PK_SOFT_LF_R", true},
      {3, 0, 1, "PK_SOFT_LF_R", false}, {4, 0, 0, "PK_SOFT_LF_L", true},  {2, 1, 1, "PK_HARD_LF_L", false},
      {2, 1, 0, "PK_HARD_LF_L", true},  {2, 0, 0, "PK_SOFT_LF_L", true},
  };
  for (const Case& c : cases) {
    const PenaltyTakerRow row = PENALTY_takerRow(c.aim, c.result, static_cast<std::uint8_t>(c.foot));
    EXPECT_STREQ(row.clip, c.clip) << c.aim << c.result << c.foot;
    EXPECT_EQ(row.mirrored, c.mirrored) << c.aim << c.result << c.foot;
  }
}

TEST_F(PenaltyTest, StickZones) {
  struct Case {
    float magnitude, heading;
    int zone;
  };
  const Case cases[] = {{0.4f, 0.6f, 2}, {1.0f, 0.25f, 2},  {1.0f, 0.31f, 0}, {1.0f, 0.5f, 0},  {1.0f, 0.51f, 1},
                        {1.0f, 0.69f, 1}, {1.0f, 0.71f, 2}, {1.0f, 0.15f, 3},  {1.0f, 0.0f, 3},  {1.0f, -0.01f, 4},
                        {1.0f, -0.19f, 4}, {1.0f, -0.21f, 2}};
  for (const Case& c : cases) EXPECT_EQ(PENALTY_zoneFromStick(c.magnitude, c.heading), c.zone) << c.heading;
}

// A human taker's stored aim picks the zone: the middle third of the width is
// the centre, the sides split at half the crossbar's height, and zones 0-1 lie
// at positive x of the goal at positive z (negative x at the other goal).
TEST_F(PenaltyTest, StoredAimZones) {
  const float w = g_pitch.halfGoalWidth, h = g_pitch.goalHeight;
  struct Case {
    float x, y, goalZ;
    int zone;
  };
  const Case cases[] = {{0.0f, h, 1.0f, 2},         {w * 0.3f, 0.0f, 1.0f, 2},  {w * 0.9f, h * 0.9f, 1.0f, 0},
                        {w * 0.9f, h * 0.1f, 1.0f, 1}, {-w * 0.9f, h * 0.9f, 1.0f, 3}, {-w * 0.9f, h * 0.1f, 1.0f, 4},
                        {w * 0.9f, h * 0.9f, -1.0f, 3}, {-w * 0.9f, h * 0.1f, -1.0f, 1}};
  for (const Case& c : cases) {
    const float aim[2] = {c.x, c.y};
    EXPECT_EQ(PENALTY_zoneFromAim(aim, c.goalZ), c.zone) << c.x << " " << c.y << " " << c.goalZ;
  }
  // Stored on a taker, his zone follows it; nothing stored, his stick decides (none: the centre).
  PlayerRecord* taker = outfield(1, 9);
  const float stored[2] = {w * 0.9f, h * 0.9f};
  USERACTION_storePenaltyAim(taker, stored);
  EXPECT_EQ(PENALTY_humanZone(taker), PENALTY_zoneFromAim(stored, g_ball.restartSpot[2]));
  const float none[2] = {0.0f, 0.0f};
  USERACTION_storePenaltyAim(taker, none);
  EXPECT_EQ(PENALTY_humanZone(taker), 2);
}

TEST_F(PenaltyTest, PkResultFixesEveryResult) {
  PlayerRecord* taker = outfield(1, 9);
  for (int r = 0; r < 4; ++r) {
    CONFIG_setInt("PK_RESULT", r);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(PENALTY_decideResult(taker), r);
  }
}

// Off-target and blocked placements of the keeper's reaction.
TEST_F(PenaltyTest, TheReactionFixesWhereAndWhenTheBallArrives) {
  PlayerRecord* k = keeper(0);
  const float own = KEEPER_ownGoalZ(k);
  placeAt(k, 0.0f, own);
  ballAt(0.0f, own > 0.0f ? own - 576.0f : own + 576.0f);
  g_matchState.phase = 4;
  PENALTY_clearRecord();
  g_penalty.aimZone = 2;
  g_penalty.keeperZone = 2;
  g_penalty.keeperStartFrame = 100;
  g_clock.frameCounter = 100;
  for (int result = 0; result < 3; ++result) {
    g_penalty.shotResult = result;
    PENALTY_startKeeperReaction(k);
    EXPECT_EQ(g_penalty.outcome, PENALTY_BLOCKED) << result;
    EXPECT_GT(g_penalty.arrivalFrame, 100) << result;
    EXPECT_LT(std::fabs(g_penalty.target[2] - own), 100.0f) << "at the keeper";
  }
  g_penalty.shotResult = 3;
  PENALTY_startKeeperReaction(k);
  EXPECT_EQ(g_penalty.outcome, PENALTY_OFF_TARGET);
  EXPECT_EQ(g_penalty.arrivalFrame, 175);
  EXPECT_FLOAT_EQ(g_penalty.target[0], 0.0f);
  EXPECT_FLOAT_EQ(g_penalty.target[1], 160.0f) << "over the bar";
  // Wide of a post for the side aims.
  g_penalty.aimZone = 0;
  PENALTY_startKeeperReaction(k);
  EXPECT_FLOAT_EQ(std::fabs(g_penalty.target[0]), g_pitch.halfGoalWidth + 32.0f);
}

struct Seen {
  int saves = 0;
  int kicks = 0;
  KeeperSaveEvent save{};
} g_seen;

// A penalty through the real set-up: the taker runs up and kicks, the keeper
// dives; a block deflects the ball at the arrival frame, a goal goes in.
TEST_F(PenaltyTest, APenaltyIsPlayedOutAsTheTablesSay) {
  MATCHEVENT_register(EVENT_KEEPER_SAVE, sizeof(KeeperSaveEvent), [](int, const void* p) {
    ++g_seen.saves;
    std::memcpy(&g_seen.save, p, sizeof g_seen.save);
  });
  MATCHEVENT_register(78, 0, [](int, const void*) { ++g_seen.kicks; });
  g_seen = Seen{};
  playUntilInPlay();
  CONFIG_setInt("PK_RESULT", 0);
  PlayerRecord* k = keeper(0);
  // Award a penalty to side 1 and let the restart set-up hand the tasks out.
  float spot[3];
  std::memcpy(spot, g_pitch.penaltySpot[KEEPER_ownGoalZ(k) > 0.0f ? 1 : 0], sizeof spot);
  std::memcpy(g_ball.restartSpot, spot, sizeof spot);
  BALL_place(spot, false);
  g_matchState.subPhase = 4;
  MATCH_setPhase(4, 1);  // the restart set-up hands the taker his task
  for (int i = 0; i < 600 && g_seen.kicks == 0; ++i) play(1);
  ASSERT_EQ(g_seen.kicks, 1);
  EXPECT_EQ(g_penalty.shotResult, 0);
  EXPECT_EQ(k->taskId, 27);
  const PenaltyKeeperRow row = PENALTY_keeperRow(0, g_penalty.keeperZone, g_penalty.aimZone);
  EXPECT_EQ(g_penalty.outcome, row.outcome);
  const std::int32_t arrival = g_penalty.arrivalFrame;
  EXPECT_GE(arrival - g_clock.frameCounter, 10) << "the ball flies to the keeper";
  float at[3];
  BALL_predictPosition(arrival - g_clock.frameCounter, true, at);
  EXPECT_LT(std::fabs(at[0] - g_penalty.target[0]), 4.0f);
  EXPECT_LT(std::fabs(at[1] - g_penalty.target[1]), 4.0f);
  for (int i = 0; i < 200 && g_clock.frameCounter <= arrival; ++i) play(1);
  EXPECT_EQ(g_seen.saves, row.outcome == PENALTY_BLOCKED ? 1 : 0);
  if (g_seen.saves) {
    EXPECT_EQ(g_seen.save.keeper, k);
    EXPECT_EQ(g_seen.save.keeperAgain, nullptr) << "unset words are 0";
    EXPECT_EQ(g_seen.save.flags, 0x2000);
    EXPECT_EQ(g_seen.save.endKind, row.contactCode);
  }
}

}  // namespace
}  // namespace tasktest

namespace tasktest {
namespace {

// A drawn match goes to a shoot-out played by the penalty tasks, its
// results fixed per side: the away side kicks first and always misses; the
// home side scores or misses as asked. Plays until 16 kicks or the end.
class ShootOutTest : public matchtest::MatchEnvironment {
 protected:
  int playShootOut(bool homeScores) {
    CONFIG_setInt("OPTIONS/TIEMODE", 3);
    CONFIG_setInt("HALF_SECONDS", 20);
    // Both sides switched off until the shoot-out: nobody plays the ball, so
    // the match is a draw when it begins; then they play it as usual.
    CONFIG_setInt("STUPID_TEAM", 3);
    for (int side = 0; side < 2; ++side)
      MATCHROSTER_getSide(side)->goalTargets[0] = MATCHROSTER_getSide(side)->goalTargets[1] = 0;
    startMatch();
    int kicks = 0;
    for (int tick = 0; tick < 60000 && kicks < 16; ++tick) {
      if ((g_clock.flags & CLOCK_MATCH_STOPPED) != 0) {
        if ((g_clock.flags & CLOCK_PERIOD_END) != 0) break;
        MATCH_startPeriod();
      }
      if (g_clock.periodKind == PERIOD_SHOOT_OUT) CONFIG_setInt("STUPID_TEAM", 0);
      const PlayerRecord* taker = g_matchState.shootOutTaker;
      CONFIG_setInt("PK_RESULT", homeScores && taker && taker->team == &g_teams[0] ? 1 : 3);
      const std::int32_t before = g_matchState.phase;
      play(1);
      if (before != PHASE_SHOOT_OUT_FLIGHT && g_matchState.phase == PHASE_SHOOT_OUT_FLIGHT) {
        ++kicks;
        // The taker's own keeper, who may have just defended this goal, waits
        // aside: he neither blocks nor takes his side's kick.
        const PlayerRecord* own = taker && taker->team ? taker->team->goalkeeper : nullptr;
        if (own) {
          EXPECT_GT(std::fabs(PLAYER_getPosition(own)[0]), g_pitch.halfGoalAreaWidth) << "kick " << kicks;
        }
      }
    }
    for (int side = 0; side < 2; ++side)
      MATCHROSTER_getSide(side)->goalTargets[0] = MATCHROSTER_getSide(side)->goalTargets[1] = -1;
    return kicks;
  }
};

// The home side wins the moment the away side can no longer catch up.
TEST_F(ShootOutTest, TheScoringSideWinsAsSoonAsTheOtherCannotCatchUp) {
  const int kicks = playShootOut(true);
  ASSERT_EQ(g_clock.periodKind, PERIOD_SHOOT_OUT);
  const ShootOutRecord& so = g_statistics.shootOut;
  ASSERT_NE(so.flags & SHOOTOUT_DECIDED, 0);
  EXPECT_EQ(so.resultSide, 0);
  EXPECT_EQ(so.goals[1], 0);
  EXPECT_EQ(so.goals[0], so.remaining[1] + 1);
  EXPECT_LE(kicks, 12);
}

// Every kick off target: 0:0 after five rounds, then sudden death goes on.
TEST_F(ShootOutTest, ADrawnShootOutGoesOnInSuddenDeath) {
  const int kicks = playShootOut(false);
  ASSERT_EQ(g_clock.periodKind, PERIOD_SHOOT_OUT);
  const ShootOutRecord& so = g_statistics.shootOut;
  EXPECT_EQ(kicks, 16);
  EXPECT_EQ(so.flags & SHOOTOUT_DECIDED, 0);
  EXPECT_EQ(so.goals[0] + so.goals[1], 0);
  EXPECT_GE(so.round, 7);
  EXPECT_LE(so.remaining[0], 1);
  EXPECT_LE(so.remaining[1], 1);
}

}  // namespace
}  // namespace tasktest
