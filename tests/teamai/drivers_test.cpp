// The team AI's drivers on the shipped data and the real match set-up: the
// AI levels, the key players and the attacking flag, the tasks of each
// restart, the player queries' skip rules and ties, the CPU team management,
// and a whole match start walked twice from one seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "actions/tasks.h"
#include "anim/actor.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/kicks.h"
#include "match/difficulty.h"
#include "match/match_fixture.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/roster.h"
#include "match/stats.h"
#include "match/subs.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "teamai/formation.h"
#include "teamai/team.h"
#include "teamai/teammanager.h"
#include "teamai/teamqueries.h"

namespace matchtest {
namespace {

class DriversTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    startMatch();
    MATCH_setPhase(0, 0);
    MATCH_setPhase(9, 0);
  }

  // Everybody far away at the side's end, so that only the players a test places count.
  static void clearAway() {
    for (int s = 0; s < 2; ++s)
      for (int i = 0; i < g_teams[s].playerCount; ++i)
        place(g_teams[s].players[i], -1700.0f + 40.0f * i, s == 0 ? -2700.0f : 2700.0f);
  }
  // The ball put down at rest on the point (its aim point too), owned by nobody.
  static void ballAt(float x, float z) {
    const float at[3] = {x, 0.0f, z};
    BALL_place(at, false);
    g_ball.owner = nullptr;
  }
};

TEST_F(DriversTest, AiLevelsFollowTheDifficultyAndWhoHasHumans) {
  struct Case {
    int humans0, humans1, difficulty, level0, level1;
  };
  const Case cases[] = {{0, 0, 0, 2, 2}, {1, 1, 3, 2, 2}, {1, 0, 1, 3, 1}, {1, 0, 0, 3, 0},
                        {1, 0, 2, 2, 2}, {1, 0, 3, 1, 3}, {0, 1, 0, 0, 3}};
  for (const Case& c : cases) {
    g_teams[0].humanCount = c.humans0;
    g_teams[1].humanCount = c.humans1;
    CONFIG_setInt("OPTIONS/DIFFICULTY_LEVEL", c.difficulty);
    TEAM_setAiLevel(0);
    TEAM_setAiLevel(1);
    EXPECT_EQ(g_teams[0].aiLevel, c.level0) << c.humans0 << c.humans1 << c.difficulty;
    EXPECT_EQ(g_teams[1].aiLevel, c.level1) << c.humans0 << c.humans1 << c.difficulty;
  }
  // Outside 0-3 with one human side: the levels stay.
  CONFIG_setInt("OPTIONS/DIFFICULTY_LEVEL", 7);
  g_teams[0].aiLevel = 1;
  TEAM_setAiLevel(0);
  EXPECT_EQ(g_teams[0].aiLevel, 1);
  g_teams[0].humanCount = g_teams[1].humanCount = 0;
}

TEST_F(DriversTest, TheChaserKeepsWithin128AndAnOffParitySideKeepsItsPicks) {
  clearAway();
  TeamRecord& t = g_teams[0];
  ballAt(0.0f, 0.0f);
  PlayerRecord* a = t.players[5];
  PlayerRecord* b = t.players[6];
  place(a, -100.0f, 0.0f);
  place(b, 300.0f, 0.0f);
  g_matchState.tickParity = 0;
  ai::chaser(t) = nullptr;
  TEAM_updateKeyPlayers(0);
  EXPECT_EQ(ai::chaser(t), a);
  EXPECT_EQ(t.keyPlayer, a);  // nobody holds the ball: the chaser
  // b becomes the nearest, but stands only 128 (octagonal) from a: a stays.
  place(b, -100.0f + 128.0f, 0.0f);
  place(a, -100.0f, 0.0f);
  ballAt(40.0f, 0.0f);
  TEAM_updateKeyPlayers(0);
  EXPECT_EQ(ai::chaseCandidate(t), b);
  EXPECT_EQ(ai::chaser(t), a);
  // More than 128 apart: b takes over.
  place(b, 200.0f, 0.0f);
  ballAt(220.0f, 0.0f);
  // Off parity nothing is picked.
  g_matchState.tickParity = 1;
  TEAM_updateKeyPlayers(0);
  EXPECT_EQ(ai::chaser(t), a);
  g_matchState.tickParity = 0;
  TEAM_updateKeyPlayers(0);
  EXPECT_EQ(ai::chaser(t), b);
  // The goalkeeper is never the last defender or front player.
  EXPECT_NE(t.lastDefender, t.goalkeeper);
  EXPECT_NE(ai::frontPlayer(t), t.goalkeeper);
  // An owner of the other side makes the challenger the key player.
  g_ball.owner = g_teams[1].players[3];
  TEAM_updateKeyPlayers(0);
  EXPECT_EQ(t.keyPlayer, ai::challenger(t));
  g_ball.owner = nullptr;
}

TEST_F(DriversTest, TheAttackingFlagOnScriptedPositions) {
  clearAway();
  TeamRecord& home = g_teams[0];
  TeamRecord& away = g_teams[1];
  ASSERT_EQ(home.direction, 1);  // the first period: home defends +z
  // The picks both sides need.
  g_matchState.tickParity = 0;
  TEAM_updateKeyPlayers(0);
  g_matchState.tickParity = 1;
  TEAM_updateKeyPlayers(1);
  struct Case {
    const char* what;
    int ownerSide;  // -1 nobody
    float ownerX, ownerZ, ballX, ballZ, chaserZ;
    int want;
  };
  // Home attacks -z; its penalty area lies at +z beyond 2760 - 864.
  const Case cases[] = {
      {"home carrier in midfield", 0, 0, 0, 0, 0, 2000, 1},
      {"away carrier in midfield", 1, 0, 0, 0, 0, 2000, 0},
      {"home carrier in own area, pressed", 0, 0, 2500, 0, 2500, 2400, 0},
      {"home carrier deep in own half, pressed close", 0, 1200, 1500, 1200, 1500, 1450, 0},
      {"home carrier deep in own half, not pressed", 0, 1200, 1500, 1200, 1500, 0, 1},
      {"loose ball deep in home's attacking half", -1, 0, 0, 0, -1500, 0, 1},
  };
  for (const Case& c : cases) {
    PlayerRecord* owner = c.ownerSide < 0 ? nullptr : (c.ownerSide == 0 ? home.players[7] : away.players[7]);
    if (owner) place(owner, c.ownerX, c.ownerZ);
    place(ai::chaser(away), c.ballX, c.chaserZ);
    ballAt(c.ballX, c.ballZ);
    g_ball.owner = owner;
    EXPECT_EQ(TEAM_computeAttackingFlag(home), c.want) << c.what;
  }
  g_ball.owner = nullptr;
  // Without a chaser on either side: 0.
  PlayerRecord* keep = ai::chaser(away);
  ai::chaser(away) = nullptr;
  EXPECT_EQ(TEAM_computeAttackingFlag(home), 0);
  ai::chaser(away) = keep;
}

TEST_F(DriversTest, RestartsGiveTheTasksOfTheirPhase) {
  TeamRecord& home = g_teams[0];
  TeamRecord& away = g_teams[1];
  // A penalty for home: outfield players of both sides task 0, the taker of
  // roster taker slot 3 task 13.
  MATCHROSTER_getSide(0)->takers[3] = home.players[8]->playerId;
  MATCH_setPhase(4, 0);
  EXPECT_EQ(home.players[8]->taskId, 13);
  for (const TeamRecord* t : {&home, &away})
    for (int i = 0; i < t->playerCount; ++i)
      if (t->players[i] != home.players[8] && t->players[i]->role != 0) {
        EXPECT_EQ(t->players[i]->taskId, 0) << i;
      }
  // An unavailable designated taker: the available player with the highest index.
  home.players[8]->flags |= PLAYER_INJURED;
  EXPECT_EQ(TEAM_getSetPieceTaker(0, 3), home.players[10]);
  home.players[8]->flags &= ~PLAYER_INJURED;
  MATCHROSTER_getSide(0)->takers[3] = 0;
  // The end of a period: keepers keep their task, the rest task 33.
  const std::int32_t keeperTask = home.goalkeeper->taskId;
  MATCH_setPhase(8, 0);
  EXPECT_EQ(home.goalkeeper->taskId, keeperTask);
  EXPECT_EQ(home.players[3]->taskId, 33);
  // Another stoppage: everybody but a receiver task 33.
  MATCH_setPhase(0, 1);
  PLAYER_setTask(away.players[2], TASK_RECEIVE, false, true, 0, 0);
  MATCH_setPhase(14, 1);
  EXPECT_EQ(away.players[2]->taskId, TASK_RECEIVE);
  EXPECT_EQ(away.goalkeeper->taskId, 33);
  EXPECT_EQ(away.players[5]->taskId, 33);
  // A kick-off: the kicking side's pair at the centre spot get tasks 10 and 11.
  MATCH_setPhase(0, 1);
  PlayerRecord* taker = nullptr;
  PlayerRecord* partner = nullptr;
  FORMATION_findKickoffPair(&away, &taker, &partner);
  ASSERT_NE(taker, nullptr);
  ASSERT_NE(partner, nullptr);
  EXPECT_GE(FORMATION_positionClass(taker->role), 2);
  EXPECT_EQ(taker->taskId, 10);
  EXPECT_EQ(partner->taskId, 11);
  // The formation targets of a kick-off, kept off the restart spot but for
  // the kick-off pair, and the walk that puts every player on his target.
  g_matchState.restartTaker = nullptr;
  TEAM_setFormationTargets(1, 1, true);
  TEAM_startWalkToTargets(1);
  for (int i = 1; i < away.playerCount; ++i) {
    const PlayerRecord* p = away.players[i];
    const float* at = PLAYER_getPosition(p);
    EXPECT_EQ(at[0], p->actor->GetMoveTarget()[0]) << i;
    EXPECT_EQ(at[2], p->actor->GetMoveTarget()[2]) << i;
    if (p == taker || p == partner) {
      EXPECT_LT(std::hypot(at[0], at[2]), 479.0f) << i;
    } else {
      EXPECT_GE(std::hypot(at[0], at[2]), 479.0f) << i;
    }
  }
  // The restart hold: set on every player, cleared when play resumes.
  TEAM_setRestartHold(0, true);
  EXPECT_TRUE(TEAM_isRestartHeld(0));
  MATCH_setPhase(9, 1);
  EXPECT_FALSE(TEAM_isRestartHeld(0));
}

TEST_F(DriversTest, QueriesSkipAndBreakTiesAsStated) {
  clearAway();
  TeamRecord& t = g_teams[0];
  const float point[3] = {0.0f, 0.0f, 0.0f};
  place(t.players[4], 100.0f, 0.0f);
  place(t.players[6], -100.0f, 0.0f);
  EXPECT_EQ(TEAM_findNearestPlayer(point, &t, -1, nullptr), t.players[4]);  // equal: the lower index
  float d = 0.0f;
  t.players[4]->flags |= PLAYER_NOT_A_TEAMMATE_CHOICE;
  EXPECT_EQ(TEAM_findNearestPlayer(point, &t, -1, &d), t.players[6]);
  EXPECT_FLOAT_EQ(d, 100.0f);
  EXPECT_EQ(TEAM_findNearestToPoint(point, &t, -1, nullptr), t.players[6]);
  EXPECT_EQ(TEAM_findNearestMoveTargetAll(point, &t, -1, nullptr), t.players[6]);
  t.players[4]->flags = (t.players[4]->flags & ~PLAYER_NOT_A_TEAMMATE_CHOICE) | PLAYER_INJURED;
  // Bit 0 only: still returned by the bit-1-only searches.
  EXPECT_EQ(TEAM_findNearestPlayer(point, &t, -1, nullptr), t.players[6]);
  EXPECT_EQ(TEAM_findNearestToPoint(point, &t, -1, nullptr), t.players[4]);
  EXPECT_EQ(TEAM_findNearestMoveTargetAll(point, &t, -1, nullptr), t.players[4]);
  EXPECT_EQ(TEAM_findNearestMoveTargetLoose(point, &t, 255), t.players[4]);
  t.players[4]->flags &= ~PLAYER_INJURED;
  // The goalkeeper by role: -1 can return him, 0 cannot.
  place(t.goalkeeper, 0.0f, 10.0f);
  EXPECT_EQ(TEAM_findNearestPlayer(point, &t, -1, nullptr), t.goalkeeper);
  EXPECT_NE(TEAM_findNearestPlayer(point, &t, 0, nullptr), t.goalkeeper);
  // Depth: the nearest and second nearest to a line, the first set aside and restored.
  clearAway();
  place(t.players[2], 0.0f, 2000.0f);
  place(t.players[3], 0.0f, 1900.0f);
  EXPECT_EQ(TEAM_findNearestInDepth(2760.0f, &t, 0), t.players[2]);
  EXPECT_EQ(TEAM_findSecondNearestInDepth(2760.0f, &t, 0), t.players[3]);
  EXPECT_EQ(t.players[2]->flags & PLAYER_NOT_A_TEAMMATE_CHOICE, 0u);
  TeamRecord empty{};
  EXPECT_EQ(TEAM_findSecondNearestInDepth(0.0f, &empty, 0), nullptr);
  EXPECT_EQ(TEAM_getSetPieceTaker(0, 99), t.players[10]);
}

TEST_F(DriversTest, TheGoalSideChallengerIsTheNearestNearTheBallOrGoalSideOfIt) {
  clearAway();
  TeamRecord& t = g_teams[0];
  const float own = t.direction == 0 ? -1.0f : 1.0f;  // the side of the own goal line
  ballAt(0.0f, 0.0f);
  PlayerRecord* beyond = t.players[4];   // nearest, but on the far side of the ball
  PlayerRecord* goalSide = t.players[6];
  PlayerRecord* close = t.players[8];    // within reach of the ball, off the line
  place(beyond, 0.0f, -own * 300.0f);
  place(goalSide, 0.0f, own * 500.0f);
  place(close, 60.0f, -own * 50.0f);
  EXPECT_EQ(TEAM_findGoalSideChallenger(&t, -1), close);
  place(close, 60.0f, -own * 2000.0f);
  EXPECT_EQ(TEAM_findGoalSideChallenger(&t, -1), goalSide);
  // Met first, a farther goal-side player is the pick until a nearer one
  // passes the test: the one beyond the ball does not.
  place(t.players[2], 200.0f, own * 900.0f);
  EXPECT_EQ(TEAM_findGoalSideChallenger(&t, -1), goalSide);
  goalSide->flags |= PLAYER_INJURED;
  EXPECT_EQ(TEAM_findGoalSideChallenger(&t, -1), t.players[2]);
  goalSide->flags &= ~PLAYER_INJURED;
  EXPECT_EQ(TEAM_findGoalSideChallenger(nullptr, -1), nullptr);
}

TEST_F(DriversTest, LinesMoveToTheHalfwayLineWhenTheLastDefenderStandsInTheOwnHalf) {
  clearAway();
  TeamRecord& home = g_teams[0];  // defends +z: its own half is z >= 0
  TeamRecord& away = g_teams[1];
  ballAt(0.0f, 0.0f);
  away.lastDefender = away.players[2];
  place(away.players[2], 0.0f, 600.0f);  // in home's own half
  float z = 1.0f;
  EXPECT_TRUE(TEAM_getDefensiveLine(0, &z));
  EXPECT_EQ(z, 0.0f);
  EXPECT_TRUE(TEAM_getOffsideLine(0, &z));
  EXPECT_EQ(z, 0.0f);
  place(away.players[2], 0.0f, -1200.0f);
  EXPECT_TRUE(TEAM_getDefensiveLine(0, &z));
  EXPECT_EQ(z, -1200.0f);
  away.lastDefender = nullptr;
  EXPECT_FALSE(TEAM_getDefensiveLine(0, &z));
  EXPECT_EQ(z, 2760.0f);
  (void)home;
}

TEST_F(DriversTest, TheShapeTableByPhase) {
  clearAway();
  const float hw = g_pitch.halfWidth, hl = g_pitch.halfLength;
  // In play the table is not recomputed while the reference points move no
  // more than 8 and the attacking side stays.
  ballAt(0.0f, 0.0f);
  FORMATION_updateTeamShape(9, true);
  const float* entry = FORMATION_shapeTarget(0, 5);
  const float before[3] = {entry[0], entry[1], entry[2]};
  ballAt(600.0f, 5.0f);
  g_clock.frameCounter += 5000;
  FORMATION_updateTeamShape(9, false);  // the reference points are remembered from the forced update
  ballAt(5.0f, 5.0f);
  FORMATION_updateTeamShape(9, true);
  ballAt(9.0f, 8.0f);
  const float kept[3] = {entry[0], entry[1], entry[2]};
  FORMATION_updateTeamShape(9, false);
  EXPECT_EQ(entry[0], kept[0]);
  EXPECT_EQ(entry[2], kept[2]);
  ballAt(1200.0f, 1200.0f);
  FORMATION_updateTeamShape(9, false);
  EXPECT_NE(entry[0], before[0]);
  // Corners: every slot's corner pair, own or defending by the restart side
  // (the restart spot's x times z is not positive: x as stored).
  FORMATION_updateTeamShape(2, true);
  for (int s = 0; s < 2; ++s)
    for (int k = 1; k < 11; ++k) {
      const std::int8_t* b = FORMATION_getBlock(s, k);
      const int at = s == g_matchState.phaseSide ? BLOCK_CORNER_OWN : BLOCK_CORNER_DEFEND;
      EXPECT_EQ(FORMATION_shapeTarget(s, k)[0], b[at] * 32.0f);
      EXPECT_EQ(FORMATION_shapeTarget(s, k)[2], b[at + 1] * 32.0f);
    }
  // Throw-ins: inside the touch lines by 96.
  FORMATION_updateTeamShape(1, true);
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k < 11; ++k) EXPECT_LE(std::fabs(FORMATION_shapeTarget(s, k)[0]), hw - 96.0f);
  // A penalty at the +z end: the side defending it (home, direction 1) takes
  // the six fixed points 1-6 (x largest first), nobody stands in the area or
  // near the spot.
  ballAt(0.0f, hl - 576.0f);
  FORMATION_updateTeamShape(4, true);
  const float points[6] = {1107, 952, 430, -245, -750, -1107};
  for (float x : points) {
    bool found = false;
    for (int k = 1; k < 11; ++k) found = found || FORMATION_shapeTarget(0, k)[0] == x;
    EXPECT_TRUE(found) << x;
  }
  for (int s = 0; s < 2; ++s)
    for (int k = 1; k < 11; ++k) {
      const float* e = FORMATION_shapeTarget(s, k);
      EXPECT_FALSE(std::fabs(e[0]) < 1056.0f + 16.0f && e[2] > hl - 896.0f) << s << " " << k;
      if (std::fabs(e[0]) < 240.0f) {
        EXPECT_GE(std::hypot(e[0], e[2] - (hl - 576.0f)), 959.0f) << s << " " << k;
      }
    }
  // Kick-offs: the kicking side's own points, the other side's outside the circle.
  FORMATION_updateTeamShape(0, true);
  for (int k = 0; k < 11; ++k) {
    const float* e = FORMATION_shapeTarget(1 - g_matchState.phaseSide, k);
    EXPECT_GE(std::hypot(e[0], e[2]), 480.0f) << k;
  }
}

// The drop-off of a defending side: the end of its shape nearer its goal
// lands 864 + 240 x mentality in front of it, the other end on its third
// line (both ends start from the halfway line), the rest in between in order.
TEST_F(DriversTest, TheDropOffMapsTheShapeBetweenTheDeepEndAndTheThirdLine) {
  ballAt(0.0f, 0.0f);
  FORMATION_updateTeamShape(9, true);
  ASSERT_EQ(g_teams[1].direction, 0);
  TEAM_setCpuSettings(1, 2, 1, 1);
  std::vector<float> before;
  float nearEnd = 0.0f, farEnd = 0.0f;
  for (int k = 0; k < 11; ++k) {
    before.push_back(FORMATION_shapeTarget(1, k)[2]);
    if (k > 0) {
      nearEnd = std::fmin(nearEnd, before.back());
      farEnd = std::fmax(farEnd, before.back());
    }
  }
  ASSERT_LT(nearEnd, farEnd);
  FORMATION_dropOff(1);
  const float deep = -g_pitch.halfLength + 864.0f + 240.0f * 2.0f, front = g_pitch.length / 6.0f;
  for (int k = 1; k < 11; ++k) {
    const float z = before[static_cast<std::size_t>(k)];
    EXPECT_NEAR(FORMATION_shapeTarget(1, k)[2], deep + (z - nearEnd) / (farEnd - nearEnd) * (front - deep), 0.5f) << k;
    if (z == nearEnd) {
      EXPECT_NEAR(FORMATION_shapeTarget(1, k)[2], deep, 0.5f);
    }
  }
}

TEST_F(DriversTest, PossessionFollowsTouchesAndReleases) {
  TeamRecord& home = g_teams[0];
  TeamRecord& away = g_teams[1];
  g_matchState.lastTouchPlayer = nullptr;
  away.inPossession = 1;
  TEAM_updatePossession(home.players[4], 1);
  EXPECT_EQ(home.inPossession, 1);
  EXPECT_EQ(away.inPossession, 0);
  // A keeper's first touch (no last toucher) does not count; later he leaves it.
  TEAM_updatePossession(away.goalkeeper, 1);
  EXPECT_EQ(away.inPossession, 0);
  EXPECT_EQ(home.inPossession, 0);
  g_matchState.lastTouchPlayer = home.players[4];
  away.inPossession = 1;
  TEAM_updatePossession(away.goalkeeper, 1);
  EXPECT_EQ(away.inPossession, 1);
  // A keeper who has held the ball for more than 50 ticks lets go: in possession.
  away.inPossession = 0;
  away.goalkeeper->taskFrame = 51;
  TEAM_updatePossession(away.goalkeeper, 0);
  EXPECT_EQ(away.inPossession, 1);
  g_matchState.lastTouchPlayer = nullptr;
}

TEST_F(DriversTest, StrengthRatioAndCoverPointGuards) {
  for (int i = 0; i < ROSTER_SLOTS; ++i) std::memset(MATCHROSTER_getSlot(1, i)->attributes, 0, 32);
  TEAM_initCpuManager(1);
  EXPECT_EQ(TEAM_getStrength(1), 0);
  EXPECT_FLOAT_EQ(TEAM_getStrengthRatio(0, 1), 4.0f);
  EXPECT_FLOAT_EQ(TEAM_getStrengthRatio(1, 0), 0.0f);
  TEAM_initCpuManager(0);
  for (int i = 0; i < ROSTER_SLOTS; ++i) std::memset(MATCHROSTER_getSlot(0, i)->attributes, 0, 32);
  TEAM_initCpuManager(0);
  EXPECT_FLOAT_EQ(TEAM_getStrengthRatio(0, 1), 1.0f);
  // An attacker on the centre of the defender's goal line: Q is where he stands.
  clearAway();
  PlayerRecord* defender = g_teams[0].players[3];
  PlayerRecord* attacker = g_teams[1].players[9];
  const float goal = g_teams[0].direction == 0 ? -g_pitch.halfLength : g_pitch.halfLength;
  place(attacker, 0.0f, goal);
  float q[3];
  AI_findCoverPoint(defender, attacker, q);
  EXPECT_EQ(q[0], 0.0f);
  EXPECT_EQ(q[2], goal);
  EXPECT_EQ(q[1], 0.0f);
}

std::vector<std::int32_t> g_codes;
void onTriple(int, const void* payload) { g_codes.push_back(static_cast<const MatchEventTriple*>(payload)->code); }

TEST_F(DriversTest, CpuMentalityFormationSwitchesAndEffort) {
  g_codes.clear();
  MATCHEVENT_register(158, 0, onTriple);
  g_periods[0].playLength = 100;  // x = total seconds / 200
  auto at = [](float x, int home, int away) {
    g_clock.totalSeconds = static_cast<std::int32_t>(x * 200.0f);
    g_statistics.scores[0] = static_cast<std::uint32_t>(home);
    g_statistics.scores[1] = static_cast<std::uint32_t>(away);
  };
  // Level from all out: 3; at the next ball out 2, but in the last quarter
  // still 3 (one formation switch for a late equaliser, not two).
  for (const auto& [x, then] : {std::pair{0.5f, 2}, std::pair{0.8f, 3}}) {
    at(x, 1, 1);
    TEAM_setCpuSettings(1, 4, 1, 1);
    TEAM_reconsiderMentality(1);
    EXPECT_EQ(TEAM_getMentality(1), 3) << x;
    TEAM_reconsiderMentality(1);
    EXPECT_EQ(TEAM_getMentality(1), then) << x;
  }
  // One down at 0.8: 3 or 4; one down early: 2, then 3.
  at(0.2f, 1, 0);
  TEAM_reconsiderMentality(1);
  EXPECT_EQ(TEAM_getMentality(1), 2);
  at(0.5f, 1, 0);
  TEAM_reconsiderMentality(1);
  EXPECT_EQ(TEAM_getMentality(1), 3);
  at(0.8f, 1, 0);
  TEAM_reconsiderMentality(1);
  EXPECT_TRUE(TEAM_getMentality(1) == 3 || TEAM_getMentality(1) == 4);
  // Two up at 0.9: 1; three up: 2; at 0.96: 0 or 1.
  at(0.9f, 0, 2);
  TEAM_reconsiderMentality(1);
  EXPECT_EQ(TEAM_getMentality(1), 1);
  at(0.9f, 0, 3);
  TEAM_reconsiderMentality(1);
  EXPECT_EQ(TEAM_getMentality(1), 2);
  at(0.96f, 0, 2);
  TEAM_reconsiderMentality(1);
  EXPECT_TRUE(TEAM_getMentality(1) == 0 || TEAM_getMentality(1) == 1);
  // The events: 2 -> 3 (17), 2 -> 1 (18), -> 0 (22).
  ASSERT_GE(g_codes.size(), 2u);
  EXPECT_EQ(g_codes[0], 17);
  EXPECT_NE(std::find(g_codes.begin(), g_codes.end(), 18), g_codes.end());
  if (TEAM_getMentality(1) == 0) {
    EXPECT_EQ(g_codes.back(), 22);
  }
  // The formation follows the mentality: all-out and hold-the-lead by name,
  // the style formations by the first character of the side's formation.
  ASSERT_TRUE(TEAM_switchFormation(1, 4, 1));
  EXPECT_STREQ(reinterpret_cast<const char*>(FORMATION_getTeamRecord(1)), "2_3_5N");
  ASSERT_TRUE(TEAM_switchFormation(1, 0, 1));
  EXPECT_STREQ(reinterpret_cast<const char*>(FORMATION_getTeamRecord(1)), "5_4_1N");
  ASSERT_TRUE(TEAM_switchFormation(1, 3, 2));
  EXPECT_STREQ(reinterpret_cast<const char*>(FORMATION_getTeamRecord(1)), "Win_4A");
  ASSERT_TRUE(TEAM_switchFormation(1, 1, 0));
  EXPECT_STREQ(reinterpret_cast<const char*>(FORMATION_getTeamRecord(1)), "Lon_4D");
  ASSERT_TRUE(TEAM_switchFormation(1, 3, 1));
  EXPECT_STREQ(reinterpret_cast<const char*>(FORMATION_getTeamRecord(1)), "4_4_2A");
  // Every player of the side has a code of the installed formation.
  for (int i = 1; i < g_teams[1].playerCount; ++i) EXPECT_LE(g_teams[1].players[i]->role, 31);
  // With tactics icons on, nothing changes.
  CONFIG_setInt("RIRIZOVIV/TACTICS_ICON", 1);
  EXPECT_FALSE(TEAM_switchFormation(1, 4, 1));
  CONFIG_setInt("RIRIZOVIV/TACTICS_ICON", 0);
  // Strength ratios with a side of no strength; the effort factor.
  EXPECT_FLOAT_EQ(TEAM_getStrengthRatio(0, 1), 1.0f);  // equal squads
  at(0.0f, 0, 0);
  EXPECT_FLOAT_EQ(TEAM_cpuEffort(0), 0.25f);
  EXPECT_FLOAT_EQ(TEAM_cpuEffort(1), 0.2f);
  at(0.5f, 0, 3);  // three down at half time: m = 3, g x 1.25
  EXPECT_FLOAT_EQ(TEAM_cpuEffort(0), 0.3125f);
  MATCHEVENT_clearAll();
  g_statistics.scores[0] = g_statistics.scores[1] = 0;
}

// Defending a lead, a computer side takes off the forward without goals who
// shot least and brings on a defender; the match's own statistics decide, so
// the scorer stays on though he shot least of all.
TEST_F(DriversTest, ASubstitutionForDefenceKeepsTheScorerOn) {
  std::vector<PlayerRecord*> forwards;
  for (int i = 1; i < g_teams[1].playerCount; ++i)
    if (FORMATION_positionClass(g_teams[1].players[i]->role) == 3) forwards.push_back(g_teams[1].players[i]);
  ASSERT_GE(forwards.size(), 2u);
  PlayerRecord* scorer = forwards[0];
  for (PlayerRecord* f : forwards)
    if (f != scorer) {
      STATS_logShot(1, f->playerId, false);
      STATS_logShot(1, f->playerId, false);
    }
  STATS_logShot(1, scorer->playerId, true);
  g_matchState.scorer = scorer;
  STATS_recordGoal(1, scorer->playerId, false, false, 600, false);
  ASSERT_EQ(scorer->statistics->goals, 1);
  // The fixture's bench has no positions: its players take the starters' codes.
  for (int i = 11; i < ROSTER_SLOTS; ++i) MATCHROSTER_getSlot(1, i)->positionIndex = i - 10;
  const std::int32_t leaving = forwards[1]->playerId;  // the first of the goalless forwards, tied on shots
  const std::int32_t kept = scorer->playerId;
  ASSERT_TRUE(TEAM_subForDefence(1, 1));
  SUBS_applyPending();
  auto onPitch = [](std::int32_t id) {
    for (int i = 0; i < g_teams[1].playerCount; ++i)
      if (g_teams[1].players[i]->playerId == id) return true;
    return false;
  };
  EXPECT_TRUE(onPitch(kept)) << "the scorer was taken off";
  EXPECT_FALSE(onPitch(leaving));
  g_matchState.scorer = nullptr;
}

// Behind late, a computer side rolls for all-out attack while the ball is
// predicted out of play; the prediction holds for many ticks, and the side
// decides once for it (one formation switch at most), then again for the next
// flight's prediction, until it has gone all out: then it stays so.
TEST_F(DriversTest, TheMentalityIsReconsideredOncePerOutOfPlayPrediction) {
  const std::int32_t doSubs = CONFIG_getInt("DO_CPU_SUB");
  CONFIG_setInt("DO_CPU_SUB", 0);
  g_periods[0].playLength = 100;
  g_clock.totalSeconds = 160;  // x = 0.8
  g_statistics.scores[0] = 1;
  g_statistics.scores[1] = 0;
  ASSERT_EQ(g_teams[1].playerCount, 11);
  PlayerRecord* kicker = g_teams[0].players[5];
  auto kickOut = [&](float z) {
    place(kicker, g_pitch.halfWidth - 200.0f, z);
    ballAt(g_pitch.halfWidth - 150.0f, z);
    const float velocity[3] = {18.0f, 0.0f, 0.0f};
    BALL_kickWithVelocity(kicker, velocity, 0.0f, 4, 0);
    BALL_extendPrediction(200);
    return BALL_isOutOfPlayPredicted();
  };
  std::int32_t seen[2] = {0, 0};  // the mentalities 3 and 4 over many flights
  for (int flight = 0; flight < 12; ++flight) {
    ASSERT_TRUE(kickOut(-400.0f + 60.0f * flight));
    TEAM_setCpuSettings(1, 3, 1, 1);
    const std::int32_t before = TEAM_formationSwitches(1);
    std::int32_t first = -1;
    for (int tick = 0; tick < 60; ++tick) {
      g_clock.frameCounter = 7 + tick;
      TEAM_cpuSubstitutions(1);
      if (tick == 0) first = TEAM_getMentality(1);
      EXPECT_EQ(TEAM_getMentality(1), first) << "flight " << flight << " tick " << tick;
    }
    EXPECT_LE(TEAM_formationSwitches(1) - before, 1) << "flight " << flight;
    ++seen[first == 4 ? 1 : 0];
  }
  // Each flight rolled anew: with a chance of 30 in 100 for an equal side both answers came up.
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  // Once all out, the side stays so over the next flights: no more switches.
  TEAM_setCpuSettings(1, 4, 1, 1);
  const std::int32_t before = TEAM_formationSwitches(1);
  for (int flight = 0; flight < 8; ++flight) {
    ASSERT_TRUE(kickOut(-300.0f + 70.0f * flight));
    for (int tick = 0; tick < 5; ++tick) TEAM_cpuSubstitutions(1);
    EXPECT_EQ(TEAM_getMentality(1), 4) << "flight " << flight;
  }
  EXPECT_EQ(TEAM_formationSwitches(1), before);
  CONFIG_setInt("DO_CPU_SUB", doSubs);
  g_statistics.scores[0] = g_statistics.scores[1] = 0;
}

// A match start on the two generated teams walks every phase of a kick-off
// and play; one seed twice gives the same tasks, targets and draws.
TEST_F(DriversTest, OneSeedTwiceGivesTheSameTasksTargetsAndDraws) {
  auto run = [this]() {
    std::vector<float> trace;
    play(900);
    for (const PlayerRecord& p : g_players) {
      trace.push_back(static_cast<float>(p.taskId));
      trace.push_back(static_cast<float>(p.role));
      const float* target = p.actor->GetMoveTarget();
      trace.push_back(target[0]);
      trace.push_back(target[2]);
    }
    trace.push_back(static_cast<float>(MATH_lastSimRandom() & 0xFFFF));
    return trace;
  };
  // Every player has a formation code and a formation target.
  for (const TeamRecord& t : g_teams)
    for (int i = 0; i < t.playerCount; ++i) {
      EXPECT_LE(t.players[i]->role, 31);
      float target[3];
      EXPECT_TRUE(FORMATION_getShapeTarget(t.players[i], target));
    }
  const std::vector<float> first = run();
  TearDown();
  SetUp();
  const std::vector<float> second = run();
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace matchtest
