// The off-ball positioning's tables, driver and separation step.
#include "teamai/offball.h"

#include <cstring>

#include "actions/receive.h"
#include "anim/actor.h"
#include "platform/config.h"
#include "match/services.h"
#include "platform/mathutil.h"
#include "teamai/aigeometry.h"
#include "teamai/assign.h"
#include "teamai/cpuai_attitude.h"
#include "teamai/cpuai_decision.h"
#include "teamai/formation.h"
#include "teamai/offball_internal.h"
#include "teamai/offball_runs.h"
#include "teamai/setplay_manager.h"
#include "teamai/teammanager.h"
#include "teamai/teamqueries.h"

namespace offball {

// Runs the positioning cycles over one shared state object, g, which the attacking code uses as
// well. Each tick IDCPOS_updateTeam measures the defensive and offside lines, runs one phase of
// the attacking cycle and one of the defending cycle, then advances both counters. The phases hand
// data on through g, so the defender list, the cost matrix, the solved columns and the jobs must
// follow in that order. Setters write per-slot entries, which the getters and advice calls read
// back. Separation works outside the cycles: it moves actors directly and records neighbour
// measurements that the attackers' spacing consults.
State g;

// Headings are in turns, with 0 toward +z and 0.25 toward +x, which is why the x difference goes
// in first.
float heading(const float* from, const float* to) { return MATH_atan2Rev(to[0] - from[0], to[2] - from[2]); }
// The inverse of heading: 100 units at heading 0.25 adds 100 to x and leaves z alone. The result
// is put on the ground, whatever the height of the start point.
void along(const float* from, float distance, float h, float* out) {
  const float a = h * 6.28318530718f;
  out[0] = from[0] + distance * std::sin(a);
  out[1] = 0.0f;
  out[2] = from[2] + distance * std::cos(a);
}

int lineOf(const PlayerRecord* p) { return FORMATION_positionClass(p->role); }
int laneOf(const PlayerRecord* p) { return AI_lateralZone(p->role); }

PlayerRecord* carrier() { return g_ball.controllingPlayer; }
PlayerRecord* playerAt(int side, int slot) {
  if (!validEntry(side, slot)) return nullptr;
  return g_teams[side].players[slot];
}
// The outputs are written only on success, so IDCPOS_getBallPoint can pass its caller's buffer and
// still fall back to the ball's position. Either pointer may be null.
bool pendingPass(std::int32_t* frame, float point[3]) {
  PlayerRecord* receiver = nullptr;
  std::int32_t f = 0;
  float at[3] = {0.0f, 0.0f, 0.0f};
  if (!RECEIVE_getPendingReceiver(&receiver, &f, at) || !receiver) return false;
  if (frame) *frame = f;
  if (point) copy3(point, at);
  return true;
}
float ballSpeed() {
  const float* v = g_ball.velocity;
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
std::int32_t possessionTicks() { return now() - g_ball.possessionStartTick; }

}  // namespace offball

using namespace offball;

namespace {

constexpr std::int32_t kOpenPlay = 9;
constexpr std::int32_t kSolverBudget = 50;

void clearRecord(IDCPOS_MarkRecord& r) { r = IDCPOS_MarkRecord{0, 1.0f, {0.0f, 0.0f, 0.0f}, -1, -1}; }

bool isInTask4(const PlayerRecord* p) { return p->taskId == 4; }

// Step 8 of the driver: carry out the assignment.
void applyAssignment(int D) {
  // Both sides are wiped, not just the defenders, so flags raised before possession changed do not
  // linger on the side that now attacks.
  for (int s = 0; s < 2; ++s)
    for (int i = 1; i < TEAM_PLAYERS; ++i) {
      g.table[s][i].engage = 0;
      g.table[s][i].closeDown = 0;
    }
  TeamRecord& team = g_teams[D];
  const int n = g.defenderCount;
  int presser = -1, doubler = -1;
  for (int i = 0; i <= playerCount(&team) - 2 && i < IDCPOS_JOBS; ++i) {
    const bool inList = i < n;
    const int column = inList ? g.assigned[i] : -1;
    // A cost of 10000 or more turns the pairing down unless the candidate's weight is under 0.2.
    // An empty column costs a listed defender 100, so he passes this test and his job runs with a
    // record of kind 0.
    const bool assigned = inList && column >= 0 && column < IDCPOS_JOBS &&
                          (g.cost[i * IDCPOS_JOBS + column] < 10000 || g.candidates[column].weight < 0.2f);
    if (!inList) continue;
    const IDCPOS_DefenderEntry& d = g.defenders[i];
    // Clearing the record along with the zone order stops IDCPOS_isPlayerAssigned from reporting
    // the job he held in the previous cycle.
    if (!assigned) {
      IDCPOS_holdZone(d, g.defensiveLine);
      clearRecord(g.current[d.slot]);
      continue;
    }
    // Taken by reference because the job receives a writable record; the copy into g.current has
    // to come after the call to pick up any change.
    IDCPOS_MarkRecord& r = g.candidates[column];
    // The doubling job waits until the loop has ended, since the presser it is given may sit in a
    // later row.
    if (r.kind == 2) {
      doubler = i;
      continue;
    }
    if (r.kind == 1) {
      presser = i;
      // The presser runs his job too (press carrier).
    }
    IDCPOS_runMarkingJob(d, &r, g.defensiveLine);
    g.current[d.slot] = r;
  }
  if (doubler >= 0) {
    const IDCPOS_DefenderEntry& d = g.defenders[doubler];
    IDCPOS_MarkRecord& r = g.candidates[g.assigned[doubler]];
    IDCPOS_doubleCarrier(d, presser >= 0 ? &g.defenders[presser] : nullptr, &r, g.defensiveLine);
    g.current[d.slot] = r;
  }
  IDCPOS_checkVacatedZones(D);
  IDCPOS_spaceDefenders(D);
  if (g_matchState.phase == kOpenPlay)
    IDCPOS_pressHigh(presser >= 0 ? playerAt(D, g.defenders[presser].slot) : nullptr);
}

}  // namespace

// --- Life cycle -------------------------------------------------------------------------

void IDCPOS_init() {
  std::memset(static_cast<void*>(&g), 0, sizeof g);
  // Zero bytes are not neutral here: a weight of 0 would rank as most dangerous, and 0 is a valid
  // side, slot and column. These fields therefore get 1.0 and -1 after the wipe.
  for (auto& r : g.current) clearRecord(r);
  for (auto& r : g.candidates) clearRecord(r);
  for (auto& c : g.assigned) c = -1;
  g.autoSwitchScale = CONFIG_getFloat("AUTO_SWITCH_SCALE");
}

int IDCPOS_attackingSide() {
  // Every answer other than 1 becomes side 0, so this value and 1 minus it are both valid indices
  // into g_teams.
  const int a = FORMATION_attackingSide();
  return a == 1 ? 1 : 0;
}
int IDCPOS_attackingCycle() { return g.attackCycle; }
int IDCPOS_defendingCycle() { return g.defendCycle; }

void IDCPOS_update() {
  if (g_matchState.phase != kOpenPlay) return;
  IDCPOS_updateTeam();
}

void IDCPOS_updateTeam() {
  // 1.
  if (PlayerRecord* k = carrier(); k && k->team) {
    CPUAI_selectDecisionTables(k, k->team->side);
    CPUAI_buildDecisionTables(k);
  }
  // 2.
  const int A = IDCPOS_attackingSide(), D = 1 - A;
  // This reads the defenders' zone points before they are refreshed further down, so the line
  // rests on the points of an earlier tick.
  g.defensiveLine = IDCPOS_getDefensiveLineZ();
  float line = 0.0f;
  TEAM_getOffsideLine(A, &line);
  g.offsideLine = line;
  TeamRecord& attack = g_teams[A];
  // 3.
  if (g.attackCycle == 0) {
    IDCPOS_refreshZonePoints(A);
    IDCPOS_holdZonesOnside(A);
    IDCPOS_countAheadOfBall(A);
    for (int s = 1; s < playerCount(&attack); ++s) {
      // A slot claimed in the support phase keeps that run and gets no zone run over it. A claim
      // tagged with the other side does not count.
      if (g.runClaim[s] != 0 && g.runClaimSide[s] == A) continue;
      if (PlayerRecord* p = attack.players[s]) IDCPOS_zoneRun(p);
    }
  } else {
    // 4.
    for (int s = 1; s < playerCount(&attack); ++s) {
      // Claims are dropped before new ones are made, so a player who is not chosen again falls
      // back to his zone run in the next phase.
      g.runClaim[s] = 0;
      g.runClaimSide[s] = A;
    }
    IDCPOS_placeSupportRuns(A);
    IDCPOS_runToReceiverPoint();
    IDCPOS_runsInBehind();
  }
  // 5.
  IDCPOS_spaceAttackers(A);
  // 6-8.
  if (g.defendCycle == 0) {
    IDCPOS_refreshZonePoints(D);
    g.defenderCount = IDCPOS_buildDefenderList(g.defenders);
    IDCPOS_buildMarkRecords(g.candidates);
  } else if (g.defendCycle == 1) {
    const int n = g.defenderCount;
    // Rows are defenders and columns are candidates, stored row by row: defender 3 and candidate 7
    // meet in cell 37. Rows past the defender count cost 100000 throughout; they only fill the
    // square matrix the solver is given.
    for (int i = 0; i < IDCPOS_JOBS; ++i)
      for (int j = 0; j < IDCPOS_JOBS; ++j) {
        std::int64_t c;
        if (i < n && g.candidates[j].kind != 0) {
          c = IDCPOS_markCost(g.defenders[i], &g.candidates[j], 100);
        } else {
          c = i < n ? 100 : 100000;
        }
        if (c < -100000) c = -100000;
        if (c > 100000) c = 100000;
        g.cost[i * IDCPOS_JOBS + j] = static_cast<std::int32_t>(c);
      }
    ASSIGN_solve(g.cost, IDCPOS_JOBS, g.assigned, kSolverBudget);
    // Returning here skips the counters and the automatic switch, so the next tick repeats the
    // attacking phase as well as this one.
    for (int i = 0; i < n; ++i)
      if (g.assigned[i] < 0 || g.assigned[i] > 9) return;  // computed again next tick
  } else {
    applyAssignment(D);
  }
  // 9.
  if (g_matchState.phase == kOpenPlay && !SETPLAY_isSetPieceInProgress()) IDCPOS_autoSwitch();
  // 10.
  g.attackCycle = (g.attackCycle + 1) % 2;
  // With periods of 2 and 3, the pairing of attacking and defending phases repeats every six ticks
  // unless the solver step returned early.
  g.defendCycle = (g.defendCycle + 1) % 3;
}

// --- Tables -----------------------------------------------------------------------------

#define IDCPOS_ENTRY_OR(value)            \
  if (!validEntry(side, slot)) return value; \
  const Entry& e = g.table[side][slot];

// The empty macro argument turns into a bare return, so a bad side or slot leaves the caller's
// buffer as it was. Callers should initialise it if the index may be invalid.
void IDCPOS_getMoveTarget(int side, int slot, float out[3]) {
  IDCPOS_ENTRY_OR()
  copy3(out, e.moveTarget);
}
void IDCPOS_getLookPoint(int side, int slot, float out[3]) {
  IDCPOS_ENTRY_OR()
  copy3(out, e.lookPoint);
}
void IDCPOS_getCarrierOffset(int side, int slot, float out[3]) {
  IDCPOS_ENTRY_OR()
  copy3(out, e.carrierOffset);
}
void IDCPOS_getZonePoint(int side, int slot, float out[3]) {
  IDCPOS_ENTRY_OR()
  copy3(out, e.zonePoint);
}
float IDCPOS_getDesiredSpeed(int side, int slot) {
  IDCPOS_ENTRY_OR(0.0f)
  return e.desiredSpeed;
}
float IDCPOS_getSpeedFactor(int side, int slot) {
  IDCPOS_ENTRY_OR(0.0f)
  return e.speedFactor;
}
std::uint8_t IDCPOS_getTargetMode(int side, int slot) {
  IDCPOS_ENTRY_OR(0)
  return e.targetMode;
}
std::int32_t IDCPOS_getEngageFlag(int side, int slot) {
  IDCPOS_ENTRY_OR(0)
  return e.engage;
}
std::uint8_t IDCPOS_getCloseDownFlag(int side, int slot) {
  IDCPOS_ENTRY_OR(0)
  return e.closeDown;
}
#undef IDCPOS_ENTRY_OR

// There is one record per slot, not per side, and it belongs to whichever side was defending when
// the jobs were last applied. The side argument makes no difference.
IDCPOS_MarkRecord IDCPOS_getAssignment(int /*side*/, int slot) {
  IDCPOS_MarkRecord none{0, 1.0f, {0.0f, 0.0f, 0.0f}, -1, -1};
  return slot >= 0 && slot < TEAM_PLAYERS ? g.current[slot] : none;
}

bool IDCPOS_isPlayerAssigned(const PlayerRecord* player) {
  if (!player || !player->team || player->teamSlot < 0 || player->teamSlot >= TEAM_PLAYERS) return false;
  // Needed because the records are indexed by slot alone: without it an attacker would be reported
  // with the job of the defender who shares his slot number.
  if (player->team->side == IDCPOS_attackingSide()) return false;
  const std::int32_t k = g.current[player->teamSlot].kind;
  return k == 1 || k == 2;
}

void IDCPOS_getStoredPoints(float a[3], float b[3], std::int32_t* value) {
  if (a) copy3(a, g.storedA);
  if (b) copy3(b, g.storedB);
  if (value) *value = g.storedValue;
}

namespace {
// The setters share this guard, so a call for a player without a team or with a bad slot is
// silently dropped.
bool writable(const PlayerRecord* p) {
  return p && p->team && p->team->side >= 0 && p->team->side < 2 && p->teamSlot >= 0 && p->teamSlot < TEAM_PLAYERS;
}
}  // namespace

void IDCPOS_setMoveTarget(const PlayerRecord* player, const float point[3]) {
  if (!writable(player)) return;
  Entry& e = entry(player);
  copy3(e.moveTarget, point);
  // IDCPOS_getAdvice refuses an entry until this is set. The other setters leave it alone, so a
  // speed or look point on its own does not make a player count as placed.
  e.written = true;
  // Without a carrier the previous offset stays in place; it is not reset to zero.
  if (const PlayerRecord* k = carrier()) {
    e.carrierOffset[0] = point[0] - pos(k)[0];
    e.carrierOffset[2] = point[2] - pos(k)[2];
  }
}
void IDCPOS_setLookPoint(const PlayerRecord* player, const float point[3]) {
  if (writable(player)) copy3(entry(player).lookPoint, point);
}
void IDCPOS_setDesiredSpeed(const PlayerRecord* player, float speed) {
  if (writable(player)) entry(player).desiredSpeed = speed;
}
void IDCPOS_raiseDesiredSpeed(const PlayerRecord* player, float atLeast) {
  if (writable(player) && entry(player).desiredSpeed < atLeast) entry(player).desiredSpeed = atLeast;
}
void IDCPOS_setSpeedFactor(const PlayerRecord* player, float factor) {
  if (writable(player)) entry(player).speedFactor = factor;
}
void IDCPOS_setTargetMode(const PlayerRecord* player, std::uint8_t mode) {
  if (writable(player)) entry(player).targetMode = mode;
}
void IDCPOS_setEngageFlag(const PlayerRecord* player, std::int32_t flag) {
  if (writable(player)) entry(player).engage = flag;
}
void IDCPOS_setCloseDownFlag(const PlayerRecord* player, std::uint8_t flag) {
  if (writable(player)) entry(player).closeDown = flag;
}
void IDCPOS_setCarrierOffset(const PlayerRecord* player, const float offset[3]) {
  if (!writable(player)) return;
  entry(player).carrierOffset[0] = offset[0];
  entry(player).carrierOffset[2] = offset[2];
}

bool IDCPOS_getAdvice(const PlayerRecord* player, PositioningAdvice* out) {
  if (!out || !writable(player)) return false;
  const Entry& e = entry(player);
  if (!e.written) return false;
  copy3(out->target, e.moveTarget);
  copy3(out->facing, e.lookPoint);
  out->urgency = e.desiredSpeed;
  out->speed = e.desiredSpeed;
  out->speedFactor = e.speedFactor;
  out->arrive = e.targetMode != 0;
  // Every player the tables place counts as placed: the base task's stop
  // before a turn back to a near target stays off (with it on, a corner
  // taker can be kept from his spot; see the set-piece flow).
  out->assigned = true;
  // A player under a user's control is not told to defend, even when his engage or close-down flag
  // is up.
  out->defend = player->controller == nullptr && (e.engage != 0 || e.closeDown != 0);
  return true;
}

bool IDCPOS_getCloseDownAdvice(const PlayerRecord* player, CloseDownAdvice* out) {
  if (!out || !writable(player)) return false;
  *out = CloseDownAdvice{};
  // Unlike IDCPOS_getAdvice this does not test the written mark, so an untouched entry yields its
  // cleared values and still returns true. The point handed out is an offset from the carrier, not
  // a place on the pitch.
  const Entry& e = entry(player);
  out->mark = e.engage != 0;
  out->moveClass = e.closeDown;
  out->hurry = e.desiredSpeed > 6.0f;
  out->point[0] = e.carrierOffset[0];
  out->point[2] = e.carrierOffset[2];
  return true;
}

// --- Shared measures ------------------------------------------------------------------

float IDCPOS_goalLineZ(const TeamRecord* team) { return goalZ(team); }
float IDCPOS_offsideLine() { return g.offsideLine; }

void IDCPOS_getBallPoint(float out[3]) {
  if (!pendingPass(nullptr, out)) copy3(out, g_ball.position);
}

void IDCPOS_refreshZonePoints(int side) {
  TeamRecord& team = g_teams[side];
  for (int s = 1; s < playerCount(&team); ++s) {
    PlayerRecord* p = team.players[s];
    if (!p) continue;
    Entry& e = g.table[side][s];
    if (now() < e.zoneRefreshTick) continue;
    float target[3];
    // On failure the old point and its refresh tick both stay, so the next call tries again at
    // once.
    if (!FORMATION_getShapeTarget(p, target)) continue;
    copy3(e.zonePoint, target);
    // Players far from the ball are refreshed less often: 1600 units away means a wait of 10
    // ticks, while under 160 units the wait truncates to 0.
    e.zoneRefreshTick = now() + static_cast<std::int32_t>(AI_planarDistance(pos(p), g_ball.position) * 0.00625f);
  }
}

float IDCPOS_getDefensiveLineZ() {
  const int D = 1 - IDCPOS_attackingSide();
  TeamRecord& team = g_teams[D];
  const float G = goalZ(&team);
  float ball[3];
  IDCPOS_getBallPoint(ball);
  // Both places start at the ball, so the line does not end up farther from the goal than the ball
  // point, and with no deeper candidate the ball's z is returned.
  float bestZ = ball[2], secondZ = ball[2];
  bool bestIsZone = true;  // the ball point counts as a zone candidate
  for (int s = 1; s < playerCount(&team); ++s) {
    const PlayerRecord* p = team.players[s];
    if (!p) continue;
    float z;
    bool zone = false;
    // A player steered by a user or busy with another task counts where he really stands; the rest
    // count at their zone point, as that is where they are headed.
    if (isHuman(p) || !isInTask4(p)) {
      z = pos(p)[2];
    } else {
      const int lane = laneOf(p);
      if (lane == 0 || lane == 4) continue;
      z = g.table[D][s].zonePoint[2];
      zone = true;
    }
    if (nearerGoal(z, bestZ, G)) {
      secondZ = bestZ;
      bestZ = z;
      bestIsZone = zone;
    } else if (nearerGoal(z, secondZ, G)) {
      secondZ = z;
    }
  }
  // Two zone candidates are averaged, but a real position is taken as it is. With the goal at
  // -3000 and the deepest zones at -2000 and -1600 the line is -1800; a user's player at -2200
  // makes it -2200.
  return bestIsZone ? (bestZ + secondZ) * 0.5f : bestZ;
}

bool IDCPOS_shouldDropOff(int side) {
  if (side != 1 - IDCPOS_attackingSide() || side < 0 || side > 1) return false;
  const float z = g_ball.position[2], l = g_pitch.halfLength / 3.0f;
  const float Ga = goalZ(&g_teams[1 - side]);  // the possessing side's own goal line
  // The ball must be in the third nearest the possessing side's own goal and not past the goal
  // line. With a half length of 3000 and that goal at -3000, z from -3000 up to but not including
  // -1000 qualifies.
  const bool inThird = Ga < 0.0f ? (z < -l && z >= Ga) : (z > l && z <= Ga);
  return inThird && TEAM_getPressing(side) == 0;
}

bool IDCPOS_shouldPressHigh(int side) {
  if (side != 1 - IDCPOS_attackingSide() || side < 0 || side > 1) return false;
  // A carrier of role 0 is not pressed high, whatever the pressing setting; with no carrier at all
  // the test goes on to the ball's position.
  if (const PlayerRecord* k = carrier(); k && k->role == 0) return false;
  const float z = g_ball.position[2], l = g_pitch.halfLength / 3.0f;
  const float Ga = goalZ(&g_teams[1 - side]);
  const bool inThird = Ga < 0.0f ? (z < -l && z >= Ga) : (z > l && z <= Ga);
  return inThird && TEAM_getPressing(side) == 2;
}

// --- Separation -------------------------------------------------------------------------

bool IDCPOS_yields(const PlayerRecord* player) { return player && yields(player); }

float IDCPOS_findPlayersWithinRadius(const PlayerRecord* player, float radius, PlayerRecord** out, float* distances,
                                     int* count, bool onlyYielding) {
  // Returned when nobody qualifies, so callers see a large distance and not 0. The nearest
  // distance ignores the radius but does respect the onlyYielding filter.
  float nearest = 2.0f * g_pitch.halfLength;
  int n = 0;
  const float* at = pos(player);
  for (int s = 0; s < 2; ++s) {
    TeamRecord& team = g_teams[s];
    for (int i = 0; i < playerCount(&team); ++i) {
      PlayerRecord* q = team.players[i];
      if (!q || q == player || !q->actor) continue;
      if (onlyYielding && !IDCPOS_yields(q)) continue;
      const float d = AI_planarDistance(at, pos(q));
      if (d < nearest) nearest = d;
      // The cap on n lets callers pass arrays of MATCH_PLAYERS entries without overrun.
      if (d < radius && n < MATCH_PLAYERS - 1) {
        if (out) out[n] = q;
        if (distances) distances[n] = d;
        ++n;
      }
    }
  }
  if (count) *count = n;
  return nearest;
}

void IDCPOS_clampToRadius(const float centre[3], float point[3], float radius) {
  const float d = AI_planarDistance(centre, point);
  // Leaving here also covers a point lying on the centre, where the division below would be by
  // zero.
  if (d <= radius) return;
  const float f = radius / d;
  // Truncation drops the fraction toward zero, so rounding shortens the offset. From the origin,
  // (50, 50) with radius 15 becomes (10, 10).
  point[0] = centre[0] + std::trunc((point[0] - centre[0]) * f);
  point[2] = centre[2] + std::trunc((point[2] - centre[2]) * f);
}

namespace {

void placeActor(PlayerRecord* p, float to[3]) {
  to[1] = 0.0f;
  // Limits one step to 40 units, or to 15 while the player's countdown is running, so a correction
  // does not throw him across the pitch.
  IDCPOS_clampToRadius(pos(p), to, separationCountdown(p) != 0 ? 15.0f : IDCPOS_SEPARATION_RADIUS);
  if (p->actor) p->actor->SetPosition(to);
}

void urgent(const PlayerRecord* p) {
  IDCPOS_setTargetMode(p, 0);
  IDCPOS_raiseDesiredSpeed(p, 6.0f);
  IDCPOS_setSpeedFactor(p, 0.4f);
}

void moveTargetBy(PlayerRecord* p, float dx, float dz) {
  if (!p->actor) return;
  const float* t = p->actor->GetMoveTarget();
  const float moved[3] = {t[0] + dx, 0.0f, t[2] + dz};
  // The actor and the table get the same shifted target; changing one alone would leave them
  // disagreeing about where he is going.
  p->actor->SetMoveTarget(moved, g_matchState.phase != 9);
  IDCPOS_setMoveTarget(p, moved);
}

}  // namespace

void IDCPOS_separatePlayer(PlayerRecord* player) {
  if (!player || !player->team || !player->actor) return;
  // A player without a task (task 0: switched off) is not moved by anyone.
  if (player->taskId == 0) return;
  constexpr float R = IDCPOS_SEPARATION_RADIUS;
  PlayerRecord* list[MATCH_PLAYERS];
  float dist[MATCH_PLAYERS];
  int n = 0;
  const bool yielding = IDCPOS_yields(player);
  // 1-2.
  nearestNeighbour(player) = IDCPOS_findPlayersWithinRadius(player, R, list, dist, &n, !yielding);
  separationStamp(player) = now();
  neighbourCount(player) = static_cast<std::uint8_t>(n);
  if (separationCountdown(player) != 0) --separationCountdown(player);
  // 3.
  if (n == 0) {
    separationCountdown(player) = 0;
    return;
  }
  const float* at = pos(player);
  if (n == 1) {
    PlayerRecord* q = list[0];
    const bool qYields = IDCPOS_yields(q);
    // A neighbour not yet measured this tick handles the pair on his own step.
    if (separationStamp(q) != now()) return;
    // The pair is settled here only if each is the other's single neighbour; a player in a larger
    // cluster is moved by the weighted push at the end of his own step.
    if (neighbourCount(q) != 1 || (!yielding && !qYields)) {
      separationCountdown(player) = 0;
      return;
    }
    const float* qt = q->actor->GetMoveTarget();
    const float* pt = player->actor->GetMoveTarget();
    float push[2] = {0.0f, 0.0f};
    const float dTx = qt[0] - pt[0], dTz = qt[2] - pt[2];
    const float dT2 = dTx * dTx + dTz * dTz;
    // Targets closer than 40 units get a push that would bring them to 40: a gap of 10 along x
    // gives a push of 30. The lower bound avoids dividing by zero when the targets coincide.
    if (dT2 < 1600.0f && dT2 > 0.0001f) {
      const float l = std::sqrt(dT2);
      push[0] = dTx * (R / l) - dTx;
      push[1] = dTz * (R / l) - dTz;
    }
    const float* qp = pos(q);
    const float h = heading(at, qp);
    const float dv[3] = {q->actor->velocity[0] - player->actor->velocity[0], 0.0f,
                         q->actor->velocity[2] - player->actor->velocity[2]};
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    // The sign tells to which side the neighbour is moving relative to this player, so the small
    // turn applied below follows their motion.
    const float s = AI_wrapTurns(heading(zero, dv) - h) >= 0.0f ? 1.0f : -1.0f;
    const float d = dist[0];
    const bool bigPush = push[0] > 1.0f || push[1] > 1.0f;
    if (yielding && qYields) {
      // The deeper the overlap, the larger the turn: at a distance of 20 it is about 0.01 of a
      // turn. Each player is then set 20 units from the midpoint on opposite sides, 40 apart
      // before the step limit.
      const float off = (R - d) * s * 0.0004973592f;
      const float mid[3] = {(at[0] + qp[0]) * 0.5f, 0.0f, (at[2] + qp[2]) * 0.5f};
      float mine[3], theirs[3];
      // This player goes to the far side of the midpoint from Q, Q to the near side.
      along(mid, 20.0f, h + off + 0.5f, mine);
      along(mid, 20.0f, h + off, theirs);
      placeActor(player, mine);
      placeActor(q, theirs);
      if (bigPush) {
        moveTargetBy(player, -push[0] * 0.5f, -push[1] * 0.5f);
        moveTargetBy(q, push[0] * 0.5f, push[1] * 0.5f);
      }
      urgent(player);
      urgent(q);
    } else if (yielding) {
      float mine[3];
      // With one player fixed, the other takes the full 40 units measured from him, and half the
      // turn rate is used because he alone moves.
      along(qp, R, h + (R - d) * s * 0.0002486796f + 0.5f, mine);
      placeActor(player, mine);
      if (bigPush) moveTargetBy(player, -push[0], -push[1]);
      urgent(player);
    } else {
      float theirs[3];
      along(at, R, h + (R - d) * s * 0.0002486796f, theirs);
      placeActor(q, theirs);
      if (bigPush) moveTargetBy(q, push[0], push[1]);
      urgent(q);
    }
    return;
  }
  // 5.
  if (!yielding) return;
  float px = 0.0f, pz = 0.0f;
  for (int i = 0; i < n; ++i) {
    // The weight restores the 40-unit gap to a single neighbour: at 10 units it is about 3, a push
    // of 30; at 30 units about a third, a push of 10. The 0.01 keeps it finite at distance 0, and
    // a yielding neighbour counts half as he can give ground himself.
    float w = (R - dist[i]) / (dist[i] + 0.01f);
    if (IDCPOS_yields(list[i])) w *= 0.5f;
    px += (at[0] - pos(list[i])[0]) * w;
    pz += (at[2] - pos(list[i])[2]) * w;
  }
  float to[3] = {at[0] + px, 0.0f, at[2] + pz};
  placeActor(player, to);
}

// --- The defending cycle's working lists ---------------------------------------------------

int IDCPOS_getDefenderCount() { return g.defenderCount; }
IDCPOS_DefenderEntry IDCPOS_getDefender(int i) {
  return i >= 0 && i < IDCPOS_JOBS ? g.defenders[i] : IDCPOS_DefenderEntry{-1, -1, 0.0f};
}
IDCPOS_MarkRecord IDCPOS_getCandidate(int j) {
  return j >= 0 && j < IDCPOS_JOBS ? g.candidates[j] : IDCPOS_MarkRecord{0, 1.0f, {0.0f, 0.0f, 0.0f}, -1, -1};
}
// Cells are read row by row as the driver fills them, and an index outside the matrix gives 0,
// which is also a possible cost.
std::int32_t IDCPOS_getCostCell(int i, int j) {
  return i >= 0 && i < IDCPOS_JOBS && j >= 0 && j < IDCPOS_JOBS ? g.cost[i * IDCPOS_JOBS + j] : 0;
}
std::int32_t IDCPOS_getAssignedColumn(int i) { return i >= 0 && i < IDCPOS_JOBS ? g.assigned[i] : -1; }
