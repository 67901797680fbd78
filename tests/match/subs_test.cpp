// Substitutions: the position-fit cost (the line-up fitter's too), swaps on
// the pitch, a queued change applied at a stoppage, the refusals, the fit of a
// side to its formation, and a dismissal.
#include <algorithm>
#include <numeric>
#include <vector>

#include "db/lineup.h"
#include "match/matchevent.h"
#include "match/playerhelpers.h"
#include "match/stats.h"
#include "match/subs.h"
#include "match_fixture.h"
#include "teamai/team.h"

namespace matchtest {
namespace {

std::vector<int> g_events;
PlayerRecord* g_aheadOf = nullptr;
std::int32_t g_made[3] = {0, 0, 0};
void heardAhead(int, const void* payload) {
  g_events.push_back(119);
  std::memcpy(&g_aheadOf, payload, sizeof g_aheadOf);
}
void heardMade(int, const void* payload) {
  g_events.push_back(6);
  std::memcpy(g_made, payload, sizeof g_made);
}

class SubsTest : public MatchEnvironment {
 protected:
  void SetUp() override {
    MatchEnvironment::SetUp();
    startMatch();
    g_events.clear();
    g_aheadOf = nullptr;
    MATCHEVENT_register(119, static_cast<int>(sizeof(PlayerRecord*)), heardAhead);
    MATCHEVENT_register(6, static_cast<int>(sizeof g_made), heardMade);
  }
  // The fixture's ids: side x 100 + slot + 1; slots 11-15 are on the bench.
  static std::int32_t id(int side, int slot) { return side * 100 + slot + 1; }
  static std::int32_t sideCost(int side) {
    std::int32_t total = 0;
    const TeamRecord& t = g_teams[side];
    for (int i = 1; i < t.playerCount; ++i)
      total += SUBS_positionCost(MATCHROSTER_getPositionCode(side, t.players[i]->playerId), t.players[i]->role);
    return total;
  }
};

TEST_F(SubsTest, ThePositionFitCostIsTheLineUpFittersCost) {
  EXPECT_EQ(SUBS_positionCost(0, 29), 261);  // keeper code in a forward slot: 250 + 10 x 1 + 1
  EXPECT_EQ(SUBS_positionCost(12, 12), 0);
  EXPECT_EQ(SUBS_positionCost(2, 8), 1 + 10 * 1 + 1);  // one line, lanes 4 and 0
  for (std::int32_t d = -1; d <= 33; ++d)
    for (std::int32_t s = -1; s <= 33; ++s) ASSERT_EQ(SUBS_positionCost(d, s), ROSTER_defaultPlayingCost(d, s)) << d << " " << s;
  EXPECT_EQ(SUBS_positionGroup(20), 2);
  EXPECT_EQ(SUBS_positionLane(20), 0);
  EXPECT_EQ(SUBS_positionGroup(32), -1);
}

// Two players on the pitch swap roles and formation slots at once.
TEST_F(SubsTest, ARequestBetweenTwoPlayersOnThePitchSwapsThem) {
  PlayerRecord* a = PLAYER_findById(0, id(0, 3));
  PlayerRecord* b = PLAYER_findById(0, id(0, 9));
  const std::int32_t roleA = a->role, roleB = b->role, slotA = a->formationSlot, slotB = b->formationSlot;
  SUBS_request(0, id(0, 3), id(0, 9));
  EXPECT_EQ(a->role, roleB);
  EXPECT_EQ(b->role, roleA);
  EXPECT_EQ(a->formationSlot, slotB);
  EXPECT_EQ(b->formationSlot, slotA);
  EXPECT_EQ(MATCHROSTER_getPositionCode(0, id(0, 3)), roleB);
  EXPECT_FALSE(SUBS_isPending());
  EXPECT_EQ(SUBS_getRemaining(0), 3);
  SUBS_request(0, id(0, 3), id(0, 3));  // one and the same: nothing
  SUBS_request(0, 999, 998);            // neither on the pitch: nothing
  EXPECT_FALSE(SUBS_isPending());
}

// A substitution waits for a stoppage; then the record is reused for the new
// player, with events 119 then 6 and the statistics' entry.
TEST_F(SubsTest, AQueuedSubstitutionIsAppliedAtTheStoppage) {
  PlayerRecord* p = PLAYER_findById(1, id(1, 4));
  const std::int32_t role = p->role;
  SUBS_request(1, id(1, 13), id(1, 4));  // either order: the one on the pitch goes off
  EXPECT_TRUE(SUBS_isPending());
  EXPECT_EQ(SUBS_getRemaining(1), 2);
  EXPECT_EQ(MATCHROSTER_getSlot(1, 4)->bytes[1], 1);
  EXPECT_EQ(MATCHROSTER_getSlot(1, 13)->bytes[1], 1);
  EXPECT_EQ(p->playerId, id(1, 4));
  EXPECT_TRUE(g_events.empty());

  calllog::enable(true);
  calllog::clear();
  p->energy = 0.1f;
  SUBS_applyPending();
  EXPECT_EQ(g_events, (std::vector<int>{119, 6}));
  EXPECT_EQ(g_aheadOf, p);
  EXPECT_EQ(g_made[0], 1);
  EXPECT_EQ(g_made[1], id(1, 4));
  EXPECT_EQ(g_made[2], id(1, 13));
  EXPECT_EQ(p->playerId, id(1, 13));
  EXPECT_EQ(p->statistics, STATS_getEntry(1, 13));
  EXPECT_EQ(p->attributes, MATCHROSTER_getSlot(1, 13)->attributes);
  EXPECT_EQ(p->role, role);
  EXPECT_EQ(p->taskId, 0);
  EXPECT_EQ(p->energy, 1.0f);
  EXPECT_EQ(MATCHROSTER_getSlot(1, 13)->bytes[1], 0);
  EXPECT_EQ(MATCHROSTER_getPositionCode(1, id(1, 13)), role);
  EXPECT_EQ(MATCHROSTER_getSlot(1, 4)->matchPosition, ROSTER_SQUAD_SUBSTITUTE);
  EXPECT_EQ(g_statistics.substitutionCount, 1);
  EXPECT_EQ(g_statistics.substitutionLog[0].inId, id(1, 13));
  EXPECT_EQ(g_statistics.substitutionLog[0].sideAndSeconds >> 31, 1u);
  EXPECT_FALSE(SUBS_isPending());
  const std::vector<std::string> calls = calllog::take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "TEAM_rebuildCpuPlan 1"), calls.end());  // a CPU side
  calllog::enable(false);
  // Nothing is queued any more.
  g_events.clear();
  SUBS_applyPending();
  EXPECT_TRUE(g_events.empty());
}

// A cancel gives the substitution back; a side with none left and a full
// queue refuse further requests instead of going below 0 or overwriting.
TEST_F(SubsTest, CancelsAndRefusals) {
  SUBS_request(0, id(0, 2), id(0, 12));
  SUBS_cancel(0, id(0, 2));
  EXPECT_EQ(SUBS_getRemaining(0), 3);
  EXPECT_EQ(MATCHROSTER_getSlot(0, 12)->bytes[1], 0);
  for (int slot : {2, 3, 4}) SUBS_request(0, id(0, slot), id(0, slot + 9));
  EXPECT_EQ(SUBS_getRemaining(0), 0);
  SUBS_request(0, id(0, 5), id(0, 15));
  EXPECT_EQ(SUBS_getRemaining(0), 0);
  EXPECT_EQ(MATCHROSTER_getSlot(0, 15)->bytes[1], 0);
  int active = 0;
  for (const SubstitutionRequest& e : g_substitutions.queue) active += e.active;
  EXPECT_EQ(active, 3);

  // A full queue: every entry active, the away side with substitutions to spare.
  for (SubstitutionRequest& e : g_substitutions.queue) e = SubstitutionRequest{1, 0, 55, 56};
  SUBS_request(1, id(1, 2), id(1, 12));
  EXPECT_EQ(SUBS_getRemaining(1), 3);
  EXPECT_EQ(g_substitutions.queue[0].outId, 55);
  EXPECT_EQ(MATCHROSTER_getSlot(1, 12)->bytes[1], 0);
}

// The set-up fits each side to its shipped formation at the least cost; players
// whose codes are the slots' take their own slots; the keeper keeps slot 0.
TEST_F(SubsTest, TheRefitGivesEverySlotAtTheLeastCost) {
  for (int side = 0; side < 2; ++side) {
    const TeamRecord& t = g_teams[side];
    EXPECT_EQ(t.players[0]->role, 0);
    EXPECT_EQ(t.players[0]->formationSlot, 0);
    std::vector<int> slots;
    for (int i = 1; i < t.playerCount; ++i) slots.push_back(t.players[i]->formationSlot);
    std::sort(slots.begin(), slots.end());
    std::vector<int> want(10);
    std::iota(want.begin(), want.end(), 1);
    EXPECT_EQ(slots, want);
    // No exchange of two players' slots lowers the cost.
    const std::int32_t cost = sideCost(side);
    for (int i = 1; i < t.playerCount; ++i)
      for (int j = i + 1; j < t.playerCount; ++j) {
        std::swap(t.players[i]->role, t.players[j]->role);
        EXPECT_GE(sideCost(side), cost) << i << " " << j;
        std::swap(t.players[i]->role, t.players[j]->role);
      }
  }
  // Codes that are the formation's own, shuffled: each player takes his code's slot.
  FormationVariant v{};
  ASSERT_TRUE(FORMATION_getFitVariant(kFixtureFormation, 11, &v));
  const int order[10] = {7, 2, 9, 0, 5, 1, 8, 3, 6, 4};
  for (int i = 0; i < 10; ++i) MATCHROSTER_setMatchPosition(0, g_teams[0].players[i + 1]->playerId, v.codes[order[i]]);
  SUBS_refitFormation(0);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(g_teams[0].players[i + 1]->role, v.codes[order[i]]) << i;
    EXPECT_EQ(g_teams[0].players[i + 1]->formationSlot, order[i] + 1) << i;
  }
  EXPECT_EQ(sideCost(0), 0);
}

// A dismissed player moves behind the players in play before the count
// falls, so the first player-count entries are always those in play, also
// when the side falls below seven (false, no refit then).
TEST_F(SubsTest, ADismissedPlayerLeavesThePlayersInPlay) {
  TeamRecord& t = g_teams[0];
  PlayerRecord* gone = PLAYER_findById(0, id(0, 3));
  SUBS_request(0, id(0, 3), id(0, 14));
  EXPECT_TRUE(SUBS_removePlayer(0, id(0, 3)));
  EXPECT_EQ(t.playerCount, 10);
  EXPECT_EQ(t.players[10], gone);
  EXPECT_EQ(gone->teamSlot, 10);
  for (int i = 0; i < t.playerCount; ++i) {
    EXPECT_NE(t.players[i], gone);
    EXPECT_EQ(t.players[i]->teamSlot, i);
  }
  EXPECT_EQ(SUBS_getRemaining(0), 3);  // his queued substitution is withdrawn
  EXPECT_EQ(PLAYER_findById(0, id(0, 3)), nullptr);
  for (int slot : {4, 5, 6}) EXPECT_TRUE(SUBS_removePlayer(0, id(0, slot)));
  EXPECT_EQ(t.playerCount, 7);
  PlayerRecord* last = PLAYER_findById(0, id(0, 7));
  const std::int32_t role = last->role;
  EXPECT_FALSE(SUBS_removePlayer(0, id(0, 7)));
  EXPECT_EQ(t.playerCount, 6);
  for (int i = 0; i < t.playerCount; ++i) EXPECT_NE(t.players[i], last) << i;
  EXPECT_EQ(last->role, role);
}

}  // namespace
}  // namespace matchtest
