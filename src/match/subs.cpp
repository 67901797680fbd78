/*
 * Turns player changes asked for during a match into changes of the team records and the roster. A
 * request for two men on the pitch takes effect at once; one that brings a man in is charged to
 * the side and waits in a fixed queue until the pending entries are applied, when the leaving
 * man's record is rewritten for the newcomer. A second part matches outfield players to formation
 * slots by least total cost, and runs again when a dismissal shortens the side.
 */
#include "match/subs.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "match/matchevent.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/services.h"
#include "match/stats.h"

SubstitutionState g_substitutions;

namespace {

constexpr int kEventSubstitutionMade = 6;
constexpr int kEventSubstitutionAhead = 119;
constexpr std::int32_t kRestartKindSubstitution = 8;
constexpr std::int32_t kMinimumPlayers = 7;
constexpr std::int32_t kAssignBudget = 5000;

constexpr std::int32_t kGroupOf[32] = {0, 0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3,
                                       3, 3, 3, 3, 2, 4, 4, 4, 4, 4, 5, 5, 5, 6, 6, 6};
constexpr std::int32_t kLaneOf[32] = {2, 2, 4, 3, 3, 2, 1, 1, 0, 3, 3, 2, 1, 1, 4, 3,
                                      3, 2, 1, 1, 0, 3, 3, 2, 1, 1, 3, 2, 1, 3, 2, 1};
constexpr std::int32_t kGroupCost[7] = {1, 10, 30, 60, 100, 150, 250};
// Indexed by the difference of two lanes. A difference of 4 costs no more than a difference of 1,
// so lanes 0 and 4 count as near neighbours.
constexpr std::int32_t kLaneCost[5] = {0, 1, 2, 2, 1};

bool validSide(int side) { return side == 0 || side == 1; }
bool validCode(std::int32_t code) { return code >= 0 && code < 32; }

void setInSubstitutionByte(int side, std::int32_t id, std::uint8_t value) {
  if (MatchRoster::Slot* s = MATCHROSTER_findSlotOrNull(side, id)) s->bytes[1] = value;
}

}  // namespace

std::int32_t SUBS_positionGroup(std::int32_t code) { return validCode(code) ? kGroupOf[code] : -1; }
std::int32_t SUBS_positionLane(std::int32_t code) { return validCode(code) ? kLaneOf[code] : -1; }

std::int32_t SUBS_positionCost(std::int32_t d, std::int32_t s) {
  // Equal codes cost nothing, even outside the table, because this test comes first.
  if (s == d) return 0;
  // A code outside the table counts as far apart as codes can be.
  if (!validCode(d) || !validCode(s)) return kGroupCost[6] + 10 * kLaneCost[2] + 1;
  // The final 1 keeps a different code dearer than an exact match. Codes 2 and 8 share group 1 but
  // have lanes 4 and 0, which gives 1 + 10 * 1 + 1 = 12.
  return kGroupCost[std::abs(kGroupOf[s] - kGroupOf[d])] + 10 * kLaneCost[std::abs(kLaneOf[s] - kLaneOf[d])] + 1;
}

void SUBS_reset() {
  g_substitutions = SubstitutionState{};
  g_substitutions.remaining[0] = g_substitutions.remaining[1] = SUBS_PER_SIDE;
}

std::int32_t SUBS_getRemaining(int side) { return validSide(side) ? g_substitutions.remaining[side] : 0; }
bool SUBS_isPending() { return g_substitutions.pending != 0; }

void SUBS_request(int side, std::int32_t a, std::int32_t b) {
  if (!validSide(side)) return;
  PlayerRecord* pa = PLAYER_findById(side, a);
  PlayerRecord* pb = PLAYER_findById(side, b);
  // Equal pointers mean the same man twice or two ids that are both off the pitch; neither is a
  // change.
  if (pa == pb) return;
  if (pa && pb) {
    std::swap(pa->role, pb->role);
    std::swap(pa->formationSlot, pb->formationSlot);
    MATCHROSTER_setMatchPosition(side, pa->playerId, pa->role);
    MATCHROSTER_setMatchPosition(side, pb->playerId, pb->role);
    return;
  }
  // A substitution: refused when the queue is full or the side has none left.
  if (g_substitutions.remaining[side] <= 0) return;
  SubstitutionRequest* entry = nullptr;
  for (SubstitutionRequest& e : g_substitutions.queue)
    if (!e.active) {
      entry = &e;
      break;
    }
  if (!entry) return;
  // The ids may come in either order: whichever one has a player record is the man going out.
  const std::int32_t out = pa ? a : b;
  const std::int32_t in = pa ? b : a;
  *entry = SubstitutionRequest{1, side, out, in};
  // The substitution is charged when it is queued, not when it is applied, so a side cannot queue
  // more than it has left. SUBS_cancel gives it back.
  g_substitutions.remaining[side] -= 1;
  g_substitutions.pending = 1;
  setInSubstitutionByte(side, out, 1);
  setInSubstitutionByte(side, in, 1);
}

void SUBS_cancel(int side, std::int32_t outId) {
  for (SubstitutionRequest& e : g_substitutions.queue) {
    if (!e.active || e.side != side || e.outId != outId) continue;
    setInSubstitutionByte(side, e.outId, 0);
    setInSubstitutionByte(side, e.inId, 0);
    // The pending flag stays set, which is harmless: SUBS_applyPending skips inactive entries and
    // then clears it.
    e.active = 0;
    g_substitutions.remaining[side] += 1;
    return;
  }
}

void SUBS_applyPending() {
  if (!g_substitutions.pending) return;
  for (SubstitutionRequest& e : g_substitutions.queue) {
    if (!e.active) continue;
    // The out player may have left the pitch since the request, so he is looked up again before
    // anything is applied.
    if (validSide(e.side) && PLAYER_findById(e.side, e.outId)) {
      SUBS_apply(e.side, e.outId, e.inId);
      if (g_teams[e.side].humanCount == 0) MATCH_teamQueries().rebuildCpuPlan(e.side);
    }
    e.active = 0;
  }
  g_substitutions.pending = 0;
}

void SUBS_apply(int side, std::int32_t outId, std::int32_t inId) {
  PlayerRecord* p = validSide(side) ? PLAYER_findById(side, outId) : nullptr;
  if (!p) return;
  PlayerRecord* payload = p;
  // Sent before the record changes, so a receiver that follows the pointer during the call still
  // finds the outgoing player's id, statistics and attributes.
  MATCHEVENT_broadcast(kEventSubstitutionAhead, &payload, static_cast<int>(sizeof payload));
  const int slot = MATCHROSTER_findSlotIndex(side, inId);
  // Role and formation slot are left alone, so the newcomer inherits both from the man he
  // replaces.
  p->playerId = inId;
  p->statistics = STATS_getEntry(side, slot);
  p->attributes = MATCHROSTER_getSlot(side, slot)->attributes;
  const MatchTaskServices& tasks = MATCH_tasks();
  tasks.refreshSpeeds(p);
  tasks.resetForRestart(p, nullptr, kRestartKindSubstitution, true);
  // A fresh player: his own stamina and no stick run or hand-over of the one he replaces.
  PLAYER_initStamina(p);
  p->stickRunVelocity[0] = p->stickRunVelocity[1] = p->stickRunVelocity[2] = 0.0f;
  p->stickIdleTicks = 0;
  p->handOverFrame = 0;
  p->handOverByte = 0;
  setInSubstitutionByte(side, inId, 0);
  MATCHROSTER_setMatchPosition(side, inId, p->role);
  MATCHROSTER_setMatchPosition(side, outId, ROSTER_SQUAD_SUBSTITUTE);
  STATS_logSubstitution(side, inId, outId);
  const std::int32_t made[3] = {side, outId, inId};
  MATCHEVENT_broadcast(kEventSubstitutionMade, made, static_cast<int>(sizeof made));
}

void SUBS_fitFormation(int side, std::int32_t formationId) {
  if (!validSide(side)) return;
  TeamRecord& t = g_teams[side];
  const int n = t.playerCount;
  FormationVariant v{};
  if (n <= 0 || !MATCH_teamQueries().formationVariant(formationId, n, &v)) return;
  // The cap of 10 keeps the cost matrix and the assignment inside their fixed arrays.
  const int slots = v.slotCount < 0 ? 0 : (v.slotCount > 10 ? 10 : v.slotCount);
  if (!t.players[0]) return;
  t.players[0]->role = 0;
  t.players[0]->formationSlot = 0;
  // The square problem covers the smaller of slots and outfield players: 10 players with a 10-slot
  // variant give k = 9.
  const int k = slots < n - 1 ? slots : n - 1;
  std::int32_t cost[10 * 10];
  std::int32_t assigned[10];
  for (int i = 0; i < k; ++i) {
    const PlayerRecord* p = t.players[1 + i];
    const std::int32_t d = p ? MATCHROSTER_getPositionCode(side, p->playerId) : 0;
    for (int j = 0; j < k; ++j) cost[i * k + j] = SUBS_positionCost(d, v.codes[j]);
  }
  const bool solved = k > 0 && MATCH_teamQueries().assign(cost, k, assigned, kAssignBudget);
  for (int i = 0; i < k; ++i) {
    PlayerRecord* p = t.players[1 + i];
    if (!p) continue;
    // Without a usable assignment, player i simply takes slot i, so the side still gets a full set
    // of roles.
    const int j = solved && assigned[i] >= 0 && assigned[i] < k ? assigned[i] : i;
    p->role = v.codes[j];
    // Formation slot 0 belongs to the first player, so outfield slots start at 1.
    p->formationSlot = j + 1;
  }
  MATCH_teamQueries().setTeamFormation(side, v.formationId);
  MATCH_team().mirrorFormation(side);
}

void SUBS_refitFormation(int side) {
  if (!validSide(side)) return;
  SUBS_fitFormation(side, MATCHROSTER_getSide(side)->current.formationId);
}

bool SUBS_removePlayer(int side, std::int32_t playerId) {
  if (!validSide(side)) return false;
  TeamRecord& t = g_teams[side];
  // The dismissed player moves behind the others first, so the players in
  // play stay the first player-count entries whatever the count becomes.
  int at = -1;
  for (int i = 0; i < t.playerCount && i < TEAM_PLAYERS; ++i)
    if (t.players[i] && t.players[i]->playerId == playerId) at = i;
  if (at >= 0) {
    SUBS_cancel(side, playerId);
    PlayerRecord* gone = t.players[at];
    // With 11 players and the dismissed man at index 3, entries 4 to 10 move down to 3 to 9 and he
    // goes to 10, just past the new count of 10. If index 0 is removed, the next man moves there
    // and a refit gives him role 0.
    for (int i = at; i + 1 < t.playerCount; ++i) {
      t.players[i] = t.players[i + 1];
      if (t.players[i]) t.players[i]->teamSlot = i;
    }
    t.players[t.playerCount - 1] = gone;
    gone->teamSlot = t.playerCount - 1;
  }
  t.playerCount -= 1;
  // Going from 8 to 7 players still refits the side; going from 7 to 6 stops here.
  if (t.playerCount < kMinimumPlayers) return false;
  SUBS_refitFormation(side);
  return true;
}
