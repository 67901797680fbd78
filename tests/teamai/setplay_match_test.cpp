// The set plays in a match set up on the shipped data (the generated set
// plays and clip library): the zones and the choice table, the roles built
// from a set play and mirrored into the ball's quarter, the matching of
// players to roles, the takers' arithmetic, the wall's triggers, and scripted
// restarts from the set-up to the kick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "actions/receive.h"
#include "actions/restarttasks.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "anim/seq_setup.h"
#include "db/profiles.h"
#include "match/ball.h"
#include "match/controller.h"
#include "match/kicks.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/roster.h"
#include "match/rules.h"
#include "match/services.h"
#include "platform/big.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "teamai/cpuai_saveroll.h"
#include "teamai/setplay_fixture.h"
#include "teamai/setplay_kick.h"
#include "teamai/setplay_manager.h"
#include "teamai/setplay_roles.h"
#include "teamai/setplay_state.h"
#include "teamai/setplay_taker.h"
#include "teamai/team.h"
#include "teamai/teamqueries.h"

namespace matchtest {
namespace {

TEST_F(SetPlayTest, ZonesGiveTheirSituationAndWeightInEveryQuarter) {
  struct Case {
    float x, z;
    int zone, situation;
    float weight;
  };
  // The situation depends on the wing as seen by the attacking side, so turning both signs keeps
  // it and turning one changes it. In these rows the two wings add up to seven: 1 and 6, 2 and 5,
  // 3 and 4. The weight stays the same on both wings, and the central zones 7 and 8 share
  // situation 8 with weight 0.
  const Case cases[] = {
      {W - 300.0f, L - 200.0f, 0, 1, 1.0f},       {-(W - 300.0f), L - 200.0f, 0, 6, 1.0f},
      {-(W - 300.0f), -(L - 200.0f), 0, 1, 1.0f}, {W - 800.0f, L - 600.0f, 4, 1, 0.8f},
      {W - 800.0f, -(L - 600.0f), 4, 6, 0.8f},    {W - 300.0f, L - 1000.0f, 2, 2, 0.8f},
      {-(W - 300.0f), L - 1000.0f, 2, 5, 0.8f},   {500.0f, L - 1400.0f, 9, 3, 0.5f},
      {-500.0f, L - 1400.0f, 9, 4, 0.5f},         {0.0f, L - 1400.0f, 10, 3, 0.5f},
      {300.0f, L - 1000.0f, 7, 8, 0.0f},          {0.0f, L - 1000.0f, 8, 8, 0.0f},
  };
  for (const Case& c : cases) {
    const float p[3] = {c.x, 0.0f, c.z};
    const SetPieceZone* z = SETPLAY_findZone(p);
    ASSERT_NE(z, nullptr) << c.x << " " << c.z;
    EXPECT_EQ(z->id, c.zone) << c.x << " " << c.z;
    EXPECT_EQ(SETPLAY_getZoneSituation(p), c.situation) << c.x << " " << c.z;
    EXPECT_FLOAT_EQ(SETPLAY_getZoneWeight(p), c.weight) << c.x << " " << c.z;
  }
  // Outside every zone the situation is 0, a value that no row above uses.
  const float midfield[3] = {0.0f, 0.0f, 0.0f};
  EXPECT_FALSE(SETPLAY_isInZone(midfield));
  EXPECT_EQ(SETPLAY_getZoneSituation(midfield), 0);
  float centre[3];
  const float p[3] = {-(W - 300.0f), 0.0f, -(L - 200.0f)};
  ASSERT_TRUE(SETPLAY_getZoneCentre(p, centre));
  // The centre is mirrored into the quarter of the point asked about: 1800 - 546 = 1254 becomes
  // -1254, and 2760 - 216 = 2544 becomes -2544.
  EXPECT_FLOAT_EQ(centre[0], -(W - 546.0f));
  EXPECT_FLOAT_EQ(centre[2], -(L - 216.0f));
  float minX, minZ, maxX, maxZ;
  SETPLAY_getZoneGroupBounds(8, &minX, &minZ, &maxX, &maxZ);
  // The central group spans x from -357.6 to 708 and z from 1512 to 1896, so it is not symmetrical
  // about the middle of the pitch.
  EXPECT_FLOAT_EQ(maxX, W - 1092.0f);
  EXPECT_NEAR(minX, W - 1620.0f - 537.6f, 1e-3f);
  EXPECT_FLOAT_EQ(minZ, L - 1248.0f);
  EXPECT_FLOAT_EQ(maxZ, L - 864.0f);
  SETPLAY_getZoneGroupBounds(6, &minX, &minZ, &maxX, &maxZ);  // group 1 on the other wing
  // Mirroring negates both ends without swapping them: maxX is -1800 and minX is -708. On this
  // wing minX is therefore the greater number, and a caller must not rely on their order.
  EXPECT_FLOAT_EQ(maxX, -W);
  EXPECT_FLOAT_EQ(minX, -(W - 1092.0f));
}

TEST_F(SetPlayTest, ChoicesComeFromTheProfileUnlessTheLinkIsUp) {
  GUI::Profile profile{};
  SETPLAY_setProfileDefaults(&profile);
  for (int r = 0; r < SETPLAY_SITUATIONS; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(profile.controlEntry(r, c), kSetPlayChoiceRows[r].defaultChoices[c]);
  // Changes only the first column of row 0. Slot 1 reads that column and sees the 9, while slot 0
  // goes to the row's own default and does not.
  profile.setControlEntry(0, 0, 9);
  EXPECT_EQ(SETPLAY_getChoiceCode(&profile, 0, 0), SETPLAY_code(0, 2)) << "slot 0: the row's default entry";
  EXPECT_EQ(SETPLAY_getChoiceCode(&profile, 0, 1), SETPLAY_code(0, 9));
  // Without a profile the table's default choices are used, so the 9 set above plays no part.
  EXPECT_EQ(SETPLAY_getChoiceCode(nullptr, 0, 1), SETPLAY_code(0, 0));
  EXPECT_EQ(SETPLAY_getChoiceTextId(&profile, 0, 1), 10751);
  EXPECT_EQ(SETPLAY_getChoiceCode(&profile, 1, 0), SETPLAY_code(1, 0));
  EXPECT_EQ(SETPLAY_getChoiceTextId(nullptr, 1, 0), 10757);
  // From here on the profile is ignored, even though it still holds the 9. The fixture's TearDown
  // removes the query again, so the link does not stay up for later tests.
  RESTART_setLinkQuery([] { return true; });
  EXPECT_EQ(SETPLAY_getChoiceCode(&profile, 0, 1), SETPLAY_code(0, 0)) << "a linked match plays the defaults";
}

TEST_F(SetPlayTest, CentralZonesAlwaysPlayTheFixedFreeKick) {
  for (float x : {300.0f, 0.0f}) {
    // At this depth x = 300 lies in zone 7 and x = 0 in zone 8; the level of the chosen set play
    // is the zone's number.
    spotAt(x, L - 1000.0f);
    // The phase is written directly instead of through MATCH_setPhase, so only the choice is
    // tested and no restart is set up.
    g_matchState.phase = PHASE_FREE_KICK;
    for (bool granted : {false, true}) {
      // Neither the grant nor the choice of slot 2 may change the outcome in these zones, so both
      // values of the grant must lead to the same set play.
      SETPLAY_setChosenSetPlayGranted(granted);
      SETPLAY_setChoice(2, nullptr);
      const SetPlay* play = SETPLAY_chooseSetPlay();
      ASSERT_NE(play, nullptr) << x;
      EXPECT_EQ(play->kind, SETPLAY_KIND_DIRECT);
      EXPECT_EQ(play->id, 3);
      EXPECT_EQ(play->level, x == 0.0f ? 8 : 7);
    }
  }
  // Every zone has the fixed free kick in the shipped data.
  for (int level = 0; level < SETPLAY_ZONES; ++level)
    EXPECT_NE(AI::SetPlayLibrary::Find(SETPLAY_FIXED_FREE_KICK, level), nullptr) << level;
  SETPLAY_setChosenSetPlayGranted(false);
}

struct BuiltRole {
  float x, z, heading;
  bool mirrored;
  int order;
};

// Copies the values out of the role table. The next SETPLAY_buildRoles fills that table anew, so
// pointers kept from an earlier build would not preserve the first layout for comparison.
std::vector<BuiltRole> rolesOf(int row) {
  std::vector<BuiltRole> out;
  for (int i = 0; i < SETPLAY_roleCount(row); ++i) {
    const SetPieceRole* r = SETPLAY_roleAt(row, i);
    out.push_back({r->spot[0], r->spot[2], r->heading, r->mirrored, r->element->order});
  }
  return out;
}

TEST_F(SetPlayTest, RolesAreMirroredIntoTheBallsQuarter) {
  const SetPlay* play = AI::SetPlayLibrary::Find(SETPLAY_FIXED_FREE_KICK, 0);
  ASSERT_NE(play, nullptr);
  // Both coordinates are positive, which makes this the reference quarter; the three others are
  // compared with it by sign.
  const float spot[3] = {1200.0f, 0.0f, 2500.0f};
  SETPLAY_buildRoles(play, spot);
  ASSERT_EQ(SETPLAY_roleCount(0), 10);
  ASSERT_EQ(SETPLAY_roleCount(1), 10);
  const std::vector<BuiltRole> base[2] = {rolesOf(0), rolesOf(1)};
  // The roles of a row come sorted by their element's order, which lets index i mean the same role
  // in each quarter below.
  for (int row = 0; row < 2; ++row)
    for (std::size_t i = 1; i < base[row].size(); ++i) EXPECT_LE(base[row][i - 1].order, base[row][i].order);
  struct Quarter {
    float sx, sz;
  };
  for (Quarter q : {Quarter{-1.0f, 1.0f}, Quarter{-1.0f, -1.0f}, Quarter{1.0f, -1.0f}}) {
    const float s[3] = {spot[0] * q.sx, 0.0f, spot[2] * q.sz};
    SETPLAY_buildRoles(play, s);
    for (int row = 0; row < 2; ++row) {
      const std::vector<BuiltRole> m = rolesOf(row);
      ASSERT_EQ(m.size(), base[row].size());
      for (std::size_t i = 0; i < m.size(); ++i) {
        const BuiltRole& b = base[row][i];
        EXPECT_NEAR(m[i].x, b.x * q.sx, 0.01f);
        EXPECT_NEAR(m[i].z, b.z * q.sz, 0.01f);
        // Headings are in turns. Mirroring x negates the heading, and mirroring z reflects it
        // about the quarter turn. A heading of 0.1 becomes -0.1 for x alone, 0.4 for z alone and
        // -0.4 for both.
        float h = b.heading;
        if (q.sx < 0.0f) h = -h;
        if (q.sz < 0.0f) h = h > 0.0f ? 0.5f - h : -0.5f - h;
        // The difference is wrapped before comparing, because 0.5 and -0.5 are the same direction.
        EXPECT_NEAR(Animation::WrapAngle(m[i].heading - h), 0.0f, 1e-4f) << row << " " << i;
        // Mirroring both axes is a half turn, which keeps left and right as they are. Only a
        // single mirrored axis swaps them and needs mirrored clips.
        EXPECT_EQ(m[i].mirrored, (q.sx < 0.0f) != (q.sz < 0.0f));
      }
    }
  }
}

TEST_F(SetPlayTest, PlayersTakeTheirRolesAtLeastCostAndTheTakerIsForced) {
  TeamRecord& home = g_teams[0];
  PlayerRecord* designated = home.players[7];
  // Entry 2 names the side's free-kick taker by player id. He must get the shooter's role whatever
  // his distance from it.
  MATCHROSTER_getSide(0)->takers[2] = designated->playerId;
  restartAt(PHASE_FREE_KICK, 0, W - 300.0f, L - 200.0f);
  ASSERT_NE(SETPLAY_currentSetPlay(), nullptr) << "a free kick in zone 0 is a set play";
  EXPECT_EQ(designated->taskId, SETPLAY_TASK_SHOOTER);
  EXPECT_EQ(g_matchState.restartTaker, designated);
  EXPECT_EQ(SETPLAY_getRole(home.goalkeeper), nullptr) << "a keeper has no role";
  // The unforced roles of each side went at the least total cost.
  for (int side = 0; side < 2; ++side) {
    TeamRecord& t = g_teams[side];
    // Adds up the costs only to show at the end that they are not all zero; with zero costs the
    // swap comparison would hold for any matching.
    std::int64_t chosen = 0;
    std::vector<const SetPieceRole*> roles;
    std::vector<PlayerRecord*> players;
    for (int i = 1; i < t.playerCount; ++i) {
      const SetPieceRole* r = SETPLAY_getRole(t.players[i]);
      ASSERT_NE(r, nullptr) << side << " " << i;
      // The designated taker was given his role by force, so it need not be his cheapest, and a
      // swap with him may well cost less.
      if (t.players[i] == designated) continue;
      roles.push_back(r);
      players.push_back(t.players[i]);
      chosen += SETPLAY_roleCost(t.players[i], r);
    }
    // No swap of two players' roles is cheaper.
    for (std::size_t a = 0; a < players.size(); ++a)
      for (std::size_t b = a + 1; b < players.size(); ++b) {
        // In a matching of least total cost no two players can gain by trading roles. The check
        // covers pairs, which is a necessary condition and needs no second solver to compare with.
        const std::int64_t now = SETPLAY_roleCost(players[a], roles[a]) + SETPLAY_roleCost(players[b], roles[b]);
        const std::int64_t swapped = SETPLAY_roleCost(players[a], roles[b]) + SETPLAY_roleCost(players[b], roles[a]);
        EXPECT_LE(now, swapped) << side << " " << a << " " << b;
      }
    EXPECT_GT(chosen, 0);
  }
  // The tasks by role type, and the wall stored.
  std::map<std::int32_t, int> tasks;
  // The four counts below add up to 1 + 4 + 6 + 9 = 20, the ten outfield roles of each side.
  for (PlayerRecord* p : SETPLAY_playersInPlay()) ++tasks[p->taskId];
  EXPECT_EQ(tasks[SETPLAY_TASK_SHOOTER], 1);
  EXPECT_EQ(tasks[SETPLAY_TASK_WALL], 4);
  EXPECT_EQ(tasks[SETPLAY_TASK_TIMED], 6);
  EXPECT_EQ(tasks[SETPLAY_TASK_STANDING], 9);
  const SetPieceWall& wall = SETPLAY_getWall();
  EXPECT_TRUE(wall.standing);
  EXPECT_LT(wall.leastX[0], wall.greatestX[0]);
  EXPECT_NEAR(wall.centre[0], (wall.leastX[0] + wall.greatestX[0]) / 2.0f, 1e-3f);
  EXPECT_NE(g_matchState.flags & MATCH_SET_PIECE_ARRANGED, 0u);
  EXPECT_TRUE(SETPLAY_isSetPieceInProgress());
  MATCHROSTER_getSide(0)->takers[2] = 0;
}

TEST_F(SetPlayTest, RoleCostWeighsDistanceSkillAndKeepsTheTakerOffSecondaryKicks) {
  PlayerRecord* p = g_teams[0].players[5];
  float target[3];
  ASSERT_TRUE(FORMATION_getShapeTarget(p, target));
  // The first element has skill 0 and order 0, the second skill 2 and order 1. Pointing the role
  // at one or the other switches the pace discount and the secondary-taker surcharge.
  SetPlayElement first{0, 0, 0, "A", nullptr, -1}, second{0, 2, 1, "B", nullptr, -1};
  SetPlayElement* elements[2] = {&first, &second};
  SetPlayGroup group{SETPLAY_ROLE_TIMED, {0.0f, 0.0f, 0.0f}, 0.0f, false, 2, elements};
  // The spot lies 300 to the side of the player's formation target and at height 0, so the
  // distance is 300 combined with the target's own height.
  SetPieceRole role{{target[0] + 300.0f, 0.0f, target[2]}, 0.0f, false, &second, &group};
  const std::int32_t pace = p->attributes[9];
  // Five times the pace comes off the distance, and the cost stops at zero. With a target at
  // height 0, pace 50 gives 300 - 250 = 50, while pace 70 would give -50 and counts as 0.
  EXPECT_EQ(SETPLAY_roleCost(p, &role),
            std::max(0, static_cast<std::int32_t>(std::hypot(300.0f, target[1]) - 5.0f * pace)));
  role.element = &first;
  EXPECT_EQ(SETPLAY_roleCost(p, &role), static_cast<std::int32_t>(std::hypot(300.0f, target[1])));
  // A secondary taker role costs the designated free-kick taker 2000 more.
  group.roleType = SETPLAY_ROLE_TAKER;
  role.element = &second;
  // Taken before the player is designated, so the next comparison differs by the surcharge alone.
  const std::int32_t plain = SETPLAY_roleCost(g_teams[0].players[4], &role);
  MATCHROSTER_getSide(0)->takers[2] = g_teams[0].players[4]->playerId;
  EXPECT_EQ(SETPLAY_roleCost(g_teams[0].players[4], &role), plain + 2000);
  // The first element is the kick itself, so the designated taker pays no surcharge there.
  role.element = &first;
  EXPECT_LT(SETPLAY_roleCost(g_teams[0].players[4], &role), 2000);
  MATCHROSTER_getSide(0)->takers[2] = 0;
}

TEST_F(SetPlayTest, RolesAreTimedToEndWhenTheBallArrives) {
  struct Case {
    float length;
    std::int32_t ticks, flight, delay;
    float rate;
  };
  // The time available is ticks plus flight. A clip of 90 in 160 ticks waits 160 - 90 = 70; a clip
  // of 200 does not fit, so it starts at once at 200 / 160 = 1.25 times its pace. With no time
  // available the answer is no wait and rate 1, which also avoids a division by zero.
  const Case cases[] = {
      {90.0f, 100, 60, 70, 1.0f},   // waits, then runs at its own pace
      {200.0f, 100, 60, 0, 1.25f},  // starts at once, faster
      {50.0f, 0, 0, 0, 1.0f},       // nothing to time against: no wait, rate 1
      {50.0f, -10, 0, 0, 1.0f},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that a delay of 0 proves the function wrote it.
    std::int32_t delay = -1;
    float rate = 1.0f;
    SETPLAY_timeToArrival(c.length, c.ticks, c.flight, &delay, &rate);
    EXPECT_EQ(delay, c.delay) << c.length << " " << c.ticks;
    EXPECT_FLOAT_EQ(rate, c.rate) << c.length << " " << c.ticks;
  }
  // The limit itself, 96, already counts as a mobile run.
  EXPECT_FALSE(SETPLAY_isMobileRun(95.0f));
  EXPECT_TRUE(SETPLAY_isMobileRun(96.0f));
}

TEST_F(SetPlayTest, TheShotsQualityScalesSpeedAndSpin) {
  struct Case {
    float k, speed, spin;
  };
  // Base speed 40, bend 0.05.
  const Case cases[] = {{0.0f, 20.0f, 0.055f}, {0.5f, 30.0f, 0.0525f}, {1.0f, 40.0f, 0.05f},
                        {1.5f, 48.0f, 0.035f}, {2.0f, 56.0f, 0.02f},   {3.0f, 56.0f, 0.02f}};
  for (const Case& c : cases) {
    EXPECT_NEAR(SETPLAY_speedForQuality(40.0f, c.k), c.speed, 1e-4f) << c.k;
    EXPECT_NEAR(SETPLAY_spinForQuality(0.05f, c.k), c.spin, 1e-4f) << c.k;
  }
  // A bend that is already smaller than the 0.02 reached above is kept as it is, neither reduced
  // nor raised.
  EXPECT_FLOAT_EQ(SETPLAY_spinForQuality(0.01f, 2.0f), 0.01f);
  // Of these three calls only quality 1 with the flag off gives 0.5. A quality of 0.8, or the flag
  // set, gives 10.
  EXPECT_FLOAT_EQ(SETPLAY_saveParameter(0.8f, false), 10.0f);
  EXPECT_FLOAT_EQ(SETPLAY_saveParameter(1.0f, true), 10.0f);
  EXPECT_FLOAT_EQ(SETPLAY_saveParameter(1.0f, false), 0.5f);
}

TEST_F(SetPlayTest, KeeperLuckFollowsTheDifficulty) {
  int lucky[4] = {0, 0, 0, 0};
  constexpr int kShots = 4000;
  for (int level = 0; level < 4; ++level) {
    // Each level starts from the same seed, so the counts are repeatable and the levels differ
    // only by their odds.
    MATH_seedSimRandom(1234);
    for (int i = 0; i < kShots; ++i) lucky[level] += SETPLAY_rollKeeperLucky(level) ? 1 : 0;
  }
  // 4000 / 500 = 8, so at most 7 lucky rolls pass. The tolerance of 0.03 in the next two checks is
  // 120 rolls.
  EXPECT_LT(lucky[0], kShots / 500) << "practically never at level 0";
  EXPECT_NEAR(lucky[3] / static_cast<double>(kShots), 0.88, 0.03);
  EXPECT_NEAR(lucky[1] / static_cast<double>(kShots), 0.5, 0.03);
}

TEST_F(SetPlayTest, ComputerShotsBendByTheFootAndMissByTheirSkill) {
  restartAt(PHASE_FREE_KICK, 0, W - 300.0f, L - 200.0f);
  PlayerRecord* taker = g_matchState.restartTaker;
  ASSERT_NE(taker, nullptr);
  ASSERT_EQ(taker->taskId, SETPLAY_TASK_SHOOTER);
  SetPlayState& s = SETPLAY_state(taker);
  for (int left = 0; left < 2; ++left) {
    // The foot is set by hand, so both sides of the choice are tested whatever clip the role came
    // with.
    s.mirrored = left;
    SETPLAY_chooseCpuShot(taker);
    EXPECT_FLOAT_EQ(g_freeKickShot.bendX, left ? -90.0f : 90.0f);
    SETPLAY_rateShot(taker);
    const std::int32_t cls = s.shotClass;
    EXPECT_EQ(cls, left ? 0 : 2) << "a low bent shot";
    // The rating spreads around 1, so a computer's strike can turn out a quarter weaker or
    // stronger than the plain one.
    EXPECT_GE(s.quality, 0.75f);
    EXPECT_LE(s.quality, 1.25f);
  }
  // The bend of each class, and the preferred foot's swap.
  s.zoneRow[3] = 0.05f;
  // With a bend of 0.05 the right foot gives half of it to one side, nothing in the middle and all
  // of it to the other. The left foot swaps the two sides, so the full bend goes the other way.
  // Classes 3 to 5 repeat 0 to 2.
  const float right[6] = {-0.025f, 0.0f, 0.05f, -0.025f, 0.0f, 0.05f};
  const float leftFoot[6] = {-0.05f, 0.0f, 0.025f, -0.05f, 0.0f, 0.025f};
  for (int c = 0; c < 6; ++c) {
    s.shotClass = c;
    s.mirrored = 0;
    EXPECT_FLOAT_EQ(SETPLAY_shotBend(taker), right[c]) << c;
    s.mirrored = 1;
    EXPECT_FLOAT_EQ(SETPLAY_shotBend(taker), leftFoot[c]) << c;
  }
  // A perfect striker (100, 100) keeps the aim near the corner; a poor one misses wide more often.
  int wide[2] = {0, 0};
  for (int skill = 0; skill < 2; ++skill) {
    // Both skills draw from the same seed, so the difference in misses comes from the attributes
    // and not from luck.
    MATH_seedSimRandom(99);
    for (int i = 0; i < 400; ++i) {
      // Set up anew for each shot, because SETPLAY_missCpuShot moves the aim in place and the
      // errors would otherwise add up.
      float aim[3] = {180.0f, 120.0f, L};
      const std::int32_t a = skill ? 100 : 20;
      SETPLAY_missCpuShot(aim, a, a);
      if (std::fabs(aim[0]) >= g_pitch.halfGoalWidth || aim[1] > 136.96f) ++wide[skill];
    }
  }
  EXPECT_GT(wide[0], wide[1]);
  EXPECT_GT(wide[1], 0) << "even the best misses at times (at least 10 in 100)";
}

TEST_F(SetPlayTest, AHumansPoorStrikeLiftsTheBallAndScoresOnePointFive) {
  restartAt(PHASE_FREE_KICK, 0, W - 300.0f, L - 200.0f);
  PlayerRecord* taker = g_matchState.restartTaker;
  ASSERT_NE(taker, nullptr);
  ControllerRecord* pad = CONTROLLER_get(0);
  // A controller is what makes the taker human for the shot code. It is taken away again at the
  // end of the test.
  taker->controller = pad;
  FreeKickShot& m = g_freeKickShot;
  SetPlayState& s = SETPLAY_state(taker);
  // The power meter runs to 100 on its own, the accuracy meter falls to 0.
  m.inputStep = 2;
  m.meterValue = 0.0f;
  s.press = 0;
  s.stateTimer = 10;
  // Each call advances the meters by one step. No button is pressed, so the power runs out at 100
  // and the accuracy at 0; the cap of 200 keeps a meter that never finishes from hanging the test.
  int steps = 0;
  while (!SETPLAY_readShotInput(taker) && steps < 200) ++steps;
  EXPECT_FLOAT_EQ(m.power, 100.0f);
  EXPECT_FLOAT_EQ(m.accuracy, 0.0f);
  SETPLAY_rateShot(taker);
  EXPECT_TRUE(s.poorStrike);
  float velocity[3], spin = 0.0f;
  // Must come before SETPLAY_computeShot, which takes its base speed from the row loaded here.
  SETPLAY_loadZoneKickRow(taker);
  SETPLAY_computeShot(taker, s.quality, true, velocity, &spin);
  // The poor strike counts as quality 1.5, so the ball leaves at 1.2 times the row's speed instead
  // of being slowed.
  EXPECT_FLOAT_EQ(s.kickSpeed, SETPLAY_speedForQuality(s.zoneRow[4], 1.5f));
  taker->controller = nullptr;
}

TEST_F(SetPlayTest, AHumanDeadBallTakerAimsWithinAFanOfTheGoal) {
  // No zone covers this spot, so there is no set play and the taker gets the plain dead-ball task.
  restartAt(PHASE_FREE_KICK, 0, 0.0f, -200.0f);  // in the own half: a plain free kick
  PlayerRecord* taker = g_matchState.restartTaker;
  ASSERT_NE(taker, nullptr);
  ASSERT_EQ(taker->taskId, SETPLAY_TASK_DEAD_BALL);
  SetPlayState& s = SETPLAY_state(taker);
  taker->controller = CONTROLLER_get(0);
  for (float turn : {0.5f, -0.5f}) {
    // The aim is turned half a turn from the base direction, far outside the fan. The decision
    // must pull it back to the edge, a twelfth of a turn or 30 degrees from the base.
    s.aim = Animation::WrapAngle(s.baseAim + turn);
    SETPLAY_decideDeadBallKick(taker);
    EXPECT_NEAR(std::fabs(Animation::WrapAngle(s.aim - s.baseAim)), 1.0f / 12.0f, 1e-5f);
  }
  taker->controller = nullptr;
}

TEST_F(SetPlayTest, TheWallJumpsByTheArrivalAndStepsAtMostFiveTimes) {
  restartAt(PHASE_FREE_KICK, 0, W - 300.0f, L - 200.0f);
  std::vector<PlayerRecord*> wall;
  for (PlayerRecord* p : SETPLAY_playersInPlay())
    if (p->taskId == SETPLAY_TASK_WALL) wall.push_back(p);
  ASSERT_EQ(wall.size(), 4u);
  PlayerRecord* w = wall[0];
  const float* at = PLAYER_getPosition(w);
  struct Case {
    float distance;
    std::int32_t ticksLeft;
    bool jumps;
  };
  // Each pair brackets the moment of the jump. At the arrival point itself it comes with 23 ticks
  // left, and 400 away with 13, so each distance is tested one tick on either side of the change.
  const Case cases[] = {{0.0f, 23, true}, {0.0f, 24, false}, {400.0f, 13, true}, {400.0f, 14, false}};
  for (const Case& c : cases) {
    // One player's trigger starts the whole wall, so all four are reset before each case, not just
    // the one being tested.
    for (PlayerRecord* p : wall) SETPLAY_state(p).action = 0;
    const float point[3] = {at[0] + c.distance, 0.0f, at[2]};
    // Feeds the wall a made-up arrival: the point and the tick at which the ball is due, counted
    // from the current frame. No kick is needed.
    RECEIVE_setPendingReceiver(g_teams[0].players[3], g_clock.frameCounter + c.ticksLeft, point);
    SETPLAY_checkWallTriggers(w);
    EXPECT_EQ(SETPLAY_state(w).action == 1, c.jumps) << c.distance << " " << c.ticksLeft;
  }
  // The one who jumps first goes at once, the others within five ticks.
  for (PlayerRecord* p : wall) SETPLAY_state(p).action = 0;
  RECEIVE_setPendingReceiver(g_teams[0].players[3], g_clock.frameCounter + 10, at);
  SETPLAY_checkWallTriggers(w);
  for (PlayerRecord* p : wall) {
    // The delay is read relative to the current frame, since actionTick holds an absolute one.
    const std::int32_t delay = SETPLAY_state(p).actionTick - g_clock.frameCounter;
    EXPECT_EQ(SETPLAY_state(p).action, 1);
    if (p == w) {
      EXPECT_EQ(delay, 0);
    }
    EXPECT_GE(delay, 0);
    EXPECT_LE(delay, 5);
  }
  // Steps to one side: five are played, the sixth refused.
  SetPlayState& s = SETPLAY_state(w);
  s.stepOffset = 0;
  int played = 0;
  // The same step is asked for six times without playing it. stepOffset counts each accepted step,
  // here downward, and at -5 the next request is refused.
  for (int i = 0; i < 6; ++i) played += SETPLAY_getWallActionAnimation(w, 2, nullptr) ? 1 : 0;
  EXPECT_EQ(played, 5);
  EXPECT_EQ(s.stepOffset, -5);
  // Takes the made-up arrival back, so that no receiver stays pending.
  RECEIVE_setPendingReceiver(nullptr, 0, at);
}

// The scripted restarts, through the match's own tick.
TEST_F(SetPlayTest, AGoalKickIsTakenByTheKeeperAsADeadBallTaker) {
  PlayerRecord* keeper = g_teams[1].goalkeeper;
  // Side 1 kicks from its own end, so z, measured toward the goal it attacks, is negative.
  restartAt(PHASE_GOAL_KICK, 1, 200.0f, -(L - 250.0f));
  ASSERT_EQ(keeper->taskId, SETPLAY_TASK_DEAD_BALL);
  EXPECT_EQ(g_ball.owner, keeper);
  onRunUpSpot(keeper);
  const int ticks = playUntilKicked(600);
  // The bound lies a little below the 60 + 30 = 90 ticks expected. A ball never kicked returns -1
  // and fails here as well.
  ASSERT_GT(ticks, 80) << "the computer decides after 60 ticks and walks up for 30 more";
  EXPECT_EQ(g_ball.lastKicker, keeper);
  EXPECT_EQ(g_matchState.phase, 9) << "the kick puts the ball in play";
}

TEST_F(SetPlayTest, APlainFreeKickIsPassedOrKickedToATeammate) {
  restartAt(PHASE_FREE_KICK, 0, 100.0f, -300.0f);
  PlayerRecord* taker = g_matchState.restartTaker;
  ASSERT_NE(taker, nullptr);
  EXPECT_EQ(taker->taskId, SETPLAY_TASK_DEAD_BALL);
  EXPECT_EQ(SETPLAY_currentSetPlay(), nullptr);
  onRunUpSpot(taker);
  // playUntilKicked returns -1 when the limit runs out, so a positive value means that the ball
  // was really played.
  ASSERT_GT(playUntilKicked(600), 0);
  EXPECT_EQ(g_ball.lastKicker, taker);
  EXPECT_EQ(g_matchState.phase, 9);
}

// What the keeper's save model is handed when he reads a shot, and the ball's
// flight constants when the strike is announced.
struct KeeperRead {
  int reads = 0;
  // The negative starting values cannot be mistaken for a reading: the test expects a power of 0
  // and a save parameter of 10 or 0.5.
  float power = -1.0f, saveParameter = -1.0f;
  float strikeGravity = 0.0f, strikeAirY = 0.0f, strikeAirXZ = 0.0f;
};
// Global because the two functions below are installed as plain function pointers and have no
// other way to reach the test.
KeeperRead g_read;

// Records the arguments and then passes the call on to the real roll, so that watching the keeper
// does not change the outcome.
bool spyOnSaveRoll(PlayerRecord* keeper, const float point[3], std::int32_t* margin, float a, float b) {
  ++g_read.reads;
  g_read.power = a;
  g_read.saveParameter = b;
  return CPUAI_rollSaveOutcome(keeper, point, margin, a, b);
}

// The constants are copied at the moment of the strike, because the ball goes back to its tuned
// flight on the next tick.
void onShotStruck(int, const void*) {
  g_read.strikeGravity = g_ball.gravity;
  g_read.strikeAirY = g_ball.airResistanceY;
  g_read.strikeAirXZ = g_ball.airResistanceXZ;
}

TEST_F(SetPlayTest, ADirectFreeKickSetPlayEndsInABentShotTheKeeperReads) {
  g_read = KeeperRead{};
  // The whole table is copied and a single entry replaced, so all the other queries keep working
  // as in a normal match.
  MatchTeamQueries spied = *TEAM_matchQueries();
  spied.rollSaveOutcome = spyOnSaveRoll;
  MATCH_setTeamQueries(&spied);
  MATCHEVENT_register(92, 0, onShotStruck);
  restartAt(PHASE_FREE_KICK, 0, W - 900.0f, L - 1100.0f);
  PlayerRecord* taker = g_matchState.restartTaker;
  ASSERT_NE(taker, nullptr);
  ASSERT_EQ(taker->taskId, SETPLAY_TASK_SHOOTER);
  // The runners wait for the taker's clock, then start.
  std::vector<PlayerRecord*> runners;
  for (PlayerRecord* p : SETPLAY_playersInPlay())
    if (p->taskId == SETPLAY_TASK_TIMED) runners.push_back(p);
  ASSERT_EQ(runners.size(), 6u);
  // Five ticks are enough for the taker's first one, in which he works out the runners' delays.
  play(5);
  for (PlayerRecord* p : runners) {
    EXPECT_EQ(p->taskState, 2) << "timed by the computer taker at his first tick";
    EXPECT_GT(SETPLAY_state(p).startDelay, 0);
  }
  // Position and gravity are copied before the kick, since g_ball changes under the test as the
  // match runs.
  const float from[3] = {g_ball.position[0], g_ball.position[1], g_ball.position[2]};
  const float tunedGravity = g_ball.gravity;
  const int ticks = playUntilKicked(900);
  ASSERT_GT(ticks, 150) << "a computer free kick is taken after more than 150 ticks";
  EXPECT_EQ(g_ball.lastKicker, taker);
  const SetPlayState& s = SETPLAY_state(taker);
  // The strike bends: it leaves with side spin and off the straight line to
  // the aim point, turned for the curl.
  EXPECT_NE(g_ball.sideSpin, 0.0f);
  // The arguments are x, then z, so an angle of 0 points along the pitch. The launch direction
  // below is measured the same way, which makes the two comparable.
  const float straight = std::atan2(s.aimPoint[0] - from[0], s.aimPoint[2] - from[2]);
  const float launched = std::atan2(g_ball.velocity[0], g_ball.velocity[2]);
  EXPECT_GT(std::fabs(launched - straight), 1e-3f) << "a bent kick is not aimed straight at its target";
  // It flies on the zone row's constants (until its first bounce or event).
  EXPECT_FLOAT_EQ(g_read.strikeAirXZ, s.zoneRow[0]);
  EXPECT_FLOAT_EQ(g_read.strikeAirY, s.zoneRow[1]);
  EXPECT_FLOAT_EQ(g_read.strikeGravity, s.zoneRow[2]);
  EXPECT_NE(s.zoneRow[2], tunedGravity);
  // The keeper's save model gets the strike's save parameter.
  ASSERT_EQ(g_read.reads, 1) << "the shot is on target and read once";
  EXPECT_TRUE(g_read.saveParameter == 10.0f || g_read.saveParameter == 0.5f) << g_read.saveParameter;
  EXPECT_EQ(g_read.saveParameter, s.lastSaveParameter);
  EXPECT_EQ(g_read.power, 0.0f);
  for (PlayerRecord* p : SETPLAY_playersInPlay())
    if (p->taskId >= SETPLAY_TASK_SHOOTER && p->taskId <= SETPLAY_TASK_ROLE_PLAYER) {
      // The roles remember which launch was theirs. A later launch has another tick, and that is
      // how they notice that the ball was played again.
      EXPECT_EQ(SETPLAY_state(p).kickTick, g_ball.launchTick);
    }
  // The override ends with the strike: the next ticks fly on the tuning.
  play(1);
  EXPECT_FLOAT_EQ(g_ball.gravity, tunedGravity);
  // Once somebody plays the ball again the roles hand everybody back to normal play.
  play(19);
  const float clear[3] = {0.0f, 0.0f, 0.0f};
  // A kick by the other side gives the ball a new launch, which must end the set piece within the
  // next ticks.
  BALL_kickToPoint(g_teams[1].players[4], clear, 40, 0);
  play(20);
  EXPECT_FALSE(SETPLAY_isSetPieceInProgress());
}

TEST_F(SetPlayTest, ACornerIsASetPlayKickedByTheDesignatedTaker) {
  TeamRecord& home = g_teams[0];
  // Corners have one designated taker for each side of the pitch: entry 0 for positive x, entry 1
  // for negative x. Two different players show that the side decides.
  MATCHROSTER_getSide(0)->takers[0] = home.players[9]->playerId;
  MATCHROSTER_getSide(0)->takers[1] = home.players[6]->playerId;
  struct Case {
    float x;
    PlayerRecord* taker;
  };
  for (const Case& c : {Case{W - 10.0f, home.players[9]}, Case{-(W - 10.0f), home.players[6]}}) {
    spotAt(c.x, L - 10.0f);
    // Cleared so that the rules set up this corner too, instead of treating the restart as already
    // prepared.
    g_matchState.flags &= ~MATCH_RESTART_SET_UP;
    MATCH_setPhase(PHASE_CORNER, 0);
    EXPECT_EQ(g_matchState.restartTaker, c.taker) << c.x;
    EXPECT_EQ(c.taker->taskId, SETPLAY_TASK_KICK_TAKER) << c.x;
    EXPECT_TRUE(SETPLAY_isSetPieceInProgress());
    // Puts the ball back in play, so the second corner starts as a new restart and not as a repeat
    // of the current phase.
    MATCH_setPhase(9, 0);
  }
  MATCHROSTER_getSide(0)->takers[0] = 0;
  MATCHROSTER_getSide(0)->takers[1] = 0;
}

}  // namespace
}  // namespace matchtest

namespace matchtest {

// A delivered ball that falls short and lies loose must not hold the standing
// roles for ever: nobody would go for it. After the wait they play on; a ball
// played again releases them at once.
TEST_F(SetPlayTest, StandingRolesPlayOnWhenTheDeliveredBallLiesUnplayed) {
  restartAt(PHASE_FREE_KICK, 0, W - 300.0f, L - 200.0f);
  std::vector<PlayerRecord*> standing;
  for (PlayerRecord* p : SETPLAY_playersInPlay())
    if (p->taskId == SETPLAY_TASK_STANDING) standing.push_back(p);
  ASSERT_GE(standing.size(), 2u);
  // The kick went, the ball lies still and nobody holds it.
  g_matchState.phase = PHASE_IN_PLAY;
  g_ball.owner = nullptr;
  for (PlayerRecord* p : standing) {
    // Puts the roles past the kick by hand: they are in the waiting state, and their kickTick
    // equals the ball's launch tick, which means nobody has touched the ball since.
    SETPLAY_setState(p, 2);
    SETPLAY_state(p).kickTick = g_ball.launchTick;
  }
  PlayerRecord* early = standing[0];
  int ticks = 0;
  // The task is called directly instead of through play(), so nothing else in the match moves
  // while the wait runs. The cap of 2000 turns an endless wait into a failure.
  while (early->taskId == SETPLAY_TASK_STANDING && ticks < 2000) {
    for (PlayerRecord* p : standing)
      if (p->taskId == SETPLAY_TASK_STANDING) SETPLAY_standingRoleTask(p);
    ++ticks;
  }
  EXPECT_NE(early->taskId, SETPLAY_TASK_STANDING) << "still waiting after " << ticks << " ticks";
  // The lower bound matters as well: releasing the roles too soon would break up the set piece
  // while a ball could still reach them.
  EXPECT_GE(ticks, 250) << "not before the wait is over";
  // The loop finishes its round after the first player is released, so the others must have been
  // let go in that same round at the latest.
  for (PlayerRecord* p : standing) EXPECT_NE(p->taskId, SETPLAY_TASK_STANDING);
}

}  // namespace matchtest
