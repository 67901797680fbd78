/*
 * Picks players, lines and points for the team logic by scanning a team's player array. The
 * nearest-player searches feed one template with a skip rule, a measure and a starting bound; the
 * goal-side challenger keeps a loop of its own because its angle test depends on the distance. The
 * lines build on each other: the offside line starts from the defensive line, which starts from
 * the opponents' last defender. The code writes to player records itself only in the
 * second-nearest depth search, which borrows a flag for one call. The last two functions move a
 * controller between team-mates.
 */
#include "teamai/teamqueries.h"

#include <cmath>

#include "actions/tasks.h"
#include "anim/actor.h"
#include "match/ball.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/roster.h"
#include "platform/mathutil.h"
#include "teamai/aigeometry.h"
#include "teamai/team.h"

namespace {

constexpr std::uint32_t kUnavailable = PLAYER_INJURED | PLAYER_NOT_A_TEAMMATE_CHOICE;
constexpr float kChallengeNear = 96.0f;
// Headings count in turns, so this is 60 degrees to either side of the goal-to-ball line.
constexpr float kChallengeCone = 1.0f / 6.0f;
constexpr float kDefenderNear = 160.0f;
// Cost factor by angle off the goal-to-ball line, one entry per 1/64 turn; the last entry serves
// half a turn. At the far end a distance weighs 27500 / 7500, about 3.7 times what it does on the
// line.
constexpr std::int32_t kDefenderWeight[33] = {
    7500,  7521,  7583,  7688,  7838,  8034,  8280,  8580,  8937,  9356,  9843,  10401, 11036, 11749, 12542, 13415, 14361,
    15375, 16444, 17555, 18689, 19829, 20954, 22044, 23079, 24040, 24909, 25672, 26315, 26827, 27199, 27424, 27500};
// Ten halvings bring the step down to 1/2048 of the way from the goal to the attacker, since it
// starts at half of it.
constexpr int kCoverSteps = 10;

bool skipsRole(const PlayerRecord* p, int role) { return role != 255 && role != -1 && p->role == role; }
bool unavailable(const PlayerRecord* p) { return (p->flags & kUnavailable) != 0; }
bool excluded(const PlayerRecord* p) { return (p->flags & PLAYER_NOT_A_TEAMMATE_CHOICE) != 0; }

// Height is left out, so a ball in the air is measured to the spot beneath it.
float planar(const float* a, const float* b) {
  const float dx = a[0] - b[0], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dz * dz);
}

// A player without an actor has no move target; his position stands in so that he still competes
// in the move-target searches.
const float* moveTarget(const PlayerRecord* p) {
  return p->actor ? p->actor->GetMoveTarget() : PLAYER_getPosition(p);
}

// The search every query shares: skip(p) leaves a player out, measure(p)
// gives his measure; strictly below the best from the bound.
template <typename Skip, typename Measure>
PlayerRecord* nearest(TeamRecord* team, int role, float bound, Skip skip, Measure measure, float* out = nullptr) {
  PlayerRecord* best = nullptr;
  float bestMeasure = bound;
  // The loop stops at TEAM_PLAYERS even if playerCount is larger. A null team goes past the loop
  // and reports nobody.
  if (team)
    for (int i = 0; i < team->playerCount && i < TEAM_PLAYERS; ++i) {
      PlayerRecord* p = team->players[i];
      // The skip test runs before the measure, so measures may be costly or assume a player who
      // passed it.
      if (!p || skipsRole(p, role) || skip(p)) continue;
      const float m = measure(p);
      if (m < bestMeasure) {
        best = p;
        bestMeasure = m;
      }
    }
  // Written on every path: when nobody is found the caller reads the bound itself, for example
  // 1e15 from TEAM_findNearestPlayer, not a real distance.
  if (out) *out = bestMeasure;
  return best;
}

// The heading from the centre of the team's own goal line to the ball.
float goalToBallHeading(const TeamRecord* team) {
  const float goalZ = team->direction == 0 ? -g_pitch.halfLength : g_pitch.halfLength;
  return MATH_atan2Rev(g_ball.position[0], g_ball.position[2] - goalZ);
}

// Direction 0 defends the end at negative z, any other value the end at positive z.
float ownGoalLineZ(const TeamRecord& t) { return t.direction == 0 ? -g_pitch.halfLength : g_pitch.halfLength; }

// Zero gives 0, so a ball exactly on the halfway line matches neither goal line's sign in
// TEAM_getOffsideLine.
float sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

}  // namespace

PlayerRecord* TEAM_findNearestPlayer(const float point[3], TeamRecord* team, int role, float* outDistance) {
  return nearest(
      team, role, TEAM_NEAREST_NONE, unavailable, [&](const PlayerRecord* p) { return planar(PLAYER_getPosition(p), point); },
      outDistance);
}

PlayerRecord* TEAM_findNearestPlayerToBall(TeamRecord* team, int role) {
  return TEAM_findNearestPlayer(g_ball.position, team, role, nullptr);
}

PlayerRecord* TEAM_findNearestToPoint(const float point[3], TeamRecord* team, int role, float* outDistance) {
  return nearest(
      team, role, TEAM_NEAREST_NONE, excluded, [&](const PlayerRecord* p) { return planar(PLAYER_getPosition(p), point); },
      outDistance);
}

PlayerRecord* TEAM_findNearestCpuOutfieldPlayer(const float point[3], TeamRecord* team, int role) {
  return nearest(
      team, role, 1e15f, [](const PlayerRecord* p) { return unavailable(p) || p->controller || p->role == 0; },
      [&](const PlayerRecord* p) { return planar(PLAYER_getPosition(p), point); });
}

PlayerRecord* TEAM_findNearestCpuPlayerAnyRole(const float point[3], TeamRecord* team, int role) {
  return nearest(
      team, role, 1e18f, [](const PlayerRecord* p) { return unavailable(p) || p->controller; },
      [&](const PlayerRecord* p) { return planar(PLAYER_getPosition(p), point); });
}

// A goalkeeper can come back only when the outfield search finds nobody, however near he stands.
PlayerRecord* TEAM_findNearestCpuPlayer(const float point[3], TeamRecord* team, int role) {
  if (PlayerRecord* p = TEAM_findNearestCpuOutfieldPlayer(point, team, role)) return p;
  return TEAM_findNearestCpuPlayerAnyRole(point, team, role);
}

// role takes a position out, while keepRole lets controlled players of that position stay in. With
// keepRole 0 a controlled goalkeeper remains a target, unless outfieldOnly removes him after all.
PlayerRecord* TEAM_findNearestSwitchTarget(const float point[3], TeamRecord* team, int role, int keepRole,
                                           int outfieldOnly) {
  return nearest(
      team, role, 1e17f,
      [&](const PlayerRecord* p) {
        return unavailable(p) || (p->controller && p->role != keepRole) || (outfieldOnly != 0 && p->role == 0);
      },
      [&](const PlayerRecord* p) { return planar(PLAYER_getPosition(p), point); });
}

PlayerRecord* TEAM_findNearestSwitchTargetAnyRole(const float point[3], TeamRecord* team, int keepRole,
                                                  int outfieldOnly) {
  return TEAM_findNearestSwitchTarget(point, team, 255, keepRole, outfieldOnly);
}

PlayerRecord* TEAM_findNearestFreePlayer(const float point[3], TeamRecord* team, int role, int outfieldOnly) {
  // No position code is 255, so every controlled player is left out.
  return TEAM_findNearestSwitchTarget(point, team, role, 255, outfieldOnly);
}

PlayerRecord* TEAM_findChaseCandidate(const float point[3], TeamRecord* team, int role) {
  return nearest(
      team, role, 1e14f,
      [](const PlayerRecord* p) {
        // Candidates are never null here, so an unset restart kicker bars nobody.
        return unavailable(p) || p == g_matchState.restartKicker ||
               (TASK_entry(p->taskId).flags & TASKF_TEAM_SKIPS) != 0;
      },
      [&](const PlayerRecord* p) { return planar(PLAYER_getPosition(p), point); });
}

// Ranks players by where they are heading. One standing 10 from the point but bound for a spot 300
// away loses to one 200 away whose target lies 20 from it.
PlayerRecord* TEAM_findNearestMoveTarget(const float point[3], TeamRecord* team, int role, float* outDistance) {
  return nearest(
      team, role, TEAM_MOVE_TARGET_NONE, unavailable,
      [&](const PlayerRecord* p) { return planar(moveTarget(p), point); }, outDistance);
}

PlayerRecord* TEAM_findNearestMoveTargetAll(const float point[3], TeamRecord* team, int role, float* outDistance) {
  return nearest(
      team, role, TEAM_MOVE_TARGET_NONE, excluded, [&](const PlayerRecord* p) { return planar(moveTarget(p), point); },
      outDistance);
}

PlayerRecord* TEAM_findNearestMoveTargetLoose(const float point[3], TeamRecord* team, int role) {
  return nearest(team, role, 1e13f, excluded, [&](const PlayerRecord* p) { return planar(moveTarget(p), point); });
}

// Sideways distance does not count: a man on the far touchline wins if his z is closest.
PlayerRecord* TEAM_findNearestInDepth(float z, TeamRecord* team, int role) {
  return nearest(team, role, 1e15f, excluded,
                 [&](const PlayerRecord* p) { return std::fabs(z - PLAYER_getPosition(p)[2]); });
}

PlayerRecord* TEAM_findSecondNearestInDepth(float z, TeamRecord* team, int role) {
  PlayerRecord* first = TEAM_findNearestInDepth(z, team, role);
  // Nobody to set aside: nobody is second either.
  if (!first) return nullptr;
  // The search takes no single player to leave out, so the first one is barred by flag during the
  // second call. The whole flag word must be put back before leaving, or he would stay shut out of
  // later searches.
  const std::uint32_t kept = first->flags;
  first->flags |= PLAYER_NOT_A_TEAMMATE_CHOICE;
  PlayerRecord* second = TEAM_findNearestInDepth(z, team, role);
  first->flags = kept;
  return second;
}

PlayerRecord* TEAM_findSecondNearestToLine(float z, TeamRecord* team, int role) {
  return TEAM_findSecondNearestInDepth(z, team, role);
}

PlayerRecord* TEAM_findGoalSideChallenger(TeamRecord* team, int role) {
  if (!team) return nullptr;
  const float m = goalToBallHeading(team);
  // The nearest to the ball of those near it or goal side of it: a player no
  // nearer than the best so far cannot be chosen, so his heading is not asked.
  PlayerRecord* best = nullptr;
  float bestDistance = 1e16f;
  for (int i = 0; i < team->playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* p = team->players[i];
    if (!p || skipsRole(p, role) || unavailable(p)) continue;
    const float d = planar(PLAYER_getPosition(p), g_ball.position);
    // Written as a negated comparison so that a distance that is not a number is passed over too.
    if (!(d < bestDistance)) continue;
    // A man 50 from the ball qualifies at any angle, one 200 away only within 60 degrees. A man
    // rejected here leaves bestDistance alone, so he does not block a farther one who passes.
    if (d > kChallengeNear && AI_headingDelta(PLAYER_getHeadingToBall(p) - m) > kChallengeCone) continue;
    best = p;
    bestDistance = d;
  }
  return best;
}

PlayerRecord* TEAM_findBestGoalSideDefender(TeamRecord* team, int role) {
  if (!team) return nullptr;
  const float m = goalToBallHeading(team);
  return nearest(
      team, role, 1e9f, [](const PlayerRecord* p) { return unavailable(p) || p->controller || p->role == 0; },
      [&](const PlayerRecord* p) {
        const float d = planar(PLAYER_getPosition(p), g_ball.position);
        // The first 160 units cost 0.3 each and those beyond cost 1. On the line, 100 away gives
        // 30 * 7500 = 225000 and 260 away gives (48 + 100) * 7500 = 1110000. Even straight behind
        // the ball the nearer man, at 30 * 27500 = 825000, still wins.
        const float near = d < kDefenderNear ? d : kDefenderNear;
        const float far = d - kDefenderNear > 0.0f ? d - kDefenderNear : 0.0f;
        const float delta = AI_headingDelta(PLAYER_getHeadingToBall(p) - m);
        // A quarter turn gives 256, shifted down to 16, which picks the factor 14361. The clamp
        // keeps the index inside the 33 entries.
        int index = static_cast<int>(delta * 1024.0f) >> 4;
        index = index < 0 ? 0 : (index > 32 ? 32 : index);
        return static_cast<float>(kDefenderWeight[index]) * (0.3f * near + far);
      });
}

// Takes the first player with role 0 in index order and does not look at his flags, so an injured
// goalkeeper is returned as well.
PlayerRecord* TEAM_getGoalkeeper(const TeamRecord* team) {
  if (!team) return nullptr;
  for (int i = 0; i < team->playerCount && i < TEAM_PLAYERS; ++i)
    if (team->players[i] && team->players[i]->role == 0) return team->players[i];
  return nullptr;
}

PlayerRecord* TEAM_getFirstHumanPlayer(const TeamRecord* team) {
  if (!team) return nullptr;
  for (int i = 0; i < team->playerCount && i < TEAM_PLAYERS; ++i)
    if (team->players[i] && team->players[i]->controller) return team->players[i];
  return nullptr;
}

PlayerRecord* TEAM_findPlayerByRosterSlot(int side, int slot) {
  if (side != 0 && side != 1) return nullptr;
  const TeamRecord& t = g_teams[side];
  for (int i = 0; i < t.playerCount && i < TEAM_PLAYERS; ++i)
    if (PlayerRecord* p = t.players[i]; p && MATCHROSTER_findSlotIndex(side, p->playerId) == slot) return p;
  return nullptr;
}

PlayerRecord* TEAM_getSetPieceTaker(int side, int takerSlot) {
  if (side != 0 && side != 1) return nullptr;
  const TeamRecord& t = g_teams[side];
  const MatchRoster::Side* roster = MATCHROSTER_getSide(side);
  // An id of 0 means no designated taker. A missing roster or a takerSlot out of range ends up
  // there too, and the fallback below then decides.
  const std::int32_t id =
      roster && takerSlot >= 0 && takerSlot < ROSTER_TAKER_SLOTS ? roster->takers[takerSlot] : 0;
  PlayerRecord* last = nullptr;
  for (int i = 0; i < t.playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* p = t.players[i];
    if (!p || (p->flags & PLAYER_INJURED) != 0) continue;
    if (id != 0 && p->playerId == id) return p;
    // Overwritten by each fit player, so it ends as the one with the highest index; the loop must
    // run to its end before it is used.
    last = p;
  }
  return last;
}

bool TEAM_isInHomeHalf(float z) { return z > 0.0f ? g_teams[0].direction == 1 : g_teams[0].direction == 0; }

// An invalid side returns false and leaves *z unwritten, while a missing last defender returns
// false with *z set. A caller that ignores the result has to initialise its z.
bool TEAM_getDefensiveLine(int side, float* z) {
  if (side != 0 && side != 1) return false;
  const TeamRecord& t = g_teams[side];
  const TeamRecord& o = g_teams[1 - side];
  if (!o.lastDefender) {
    *z = ownGoalLineZ(t);
    return false;
  }
  float line = PLAYER_getPosition(o.lastDefender)[2];
  // For direction 0, a last defender at z 900 gives a line of 900; one at z -200 stands in the
  // side's own half and the line becomes 0.
  const bool inOwnHalf = t.direction == 0 ? line < 0.0f : line >= 0.0f;
  if (inOwnHalf) line = 0.0f;
  *z = line;
  return true;
}

bool TEAM_getOffsideLine(int side, float* z) {
  if (!TEAM_getDefensiveLine(side, z)) return false;
  const TeamRecord& t = g_teams[side];
  const TeamRecord& o = g_teams[1 - side];
  const float ballZ = g_ball.position[2];
  // Depths are compared without sign, so the sign test is needed as well. With the line at 900 a
  // ball at 1000 moves it to 1000, but a ball at -1000, deeper yet at the other end, leaves it
  // alone.
  if (ai::frontPlayer(t) && std::fabs(ballZ) > std::fabs(*z) && sign(ballZ) == sign(ownGoalLineZ(o))) *z = ballZ;
  return true;
}

void AI_findCoverPoint(const PlayerRecord* defender, const PlayerRecord* attacker, float out[3]) {
  const float* a = PLAYER_getPosition(attacker);
  const float* d = PLAYER_getPosition(defender);
  const float goalZ = defender->team ? ownGoalLineZ(*defender->team) : -g_pitch.halfLength;
  // q starts halfway between the attacker and the goal centre at x 0. step is half the way from
  // the goal to the attacker, so adding it moves towards the attacker and subtracting it towards
  // the goal. It is halved before each use, which keeps q between the two.
  float q[2] = {(a[0] + 0.0f) * 0.5f, (a[2] + goalZ) * 0.5f};
  float step[2] = {(a[0] - 0.0f) * 0.5f, (a[2] - goalZ) * 0.5f};
  out[1] = 0.0f;
  const float attackerSpeed = PLAYER_getSprintSpeed(attacker);
  // Without an attacker's speed there is no step to keep: the middle point.
  if (attackerSpeed == 0.0f) {
    out[0] = q[0];
    out[2] = q[1];
    return;
  }
  const float s = PLAYER_getSprintSpeed(defender) / attackerSpeed;
  float lo = s - 0.15f, hi = s + 0.05f;
  for (int i = 0; i < kCoverSteps; ++i) {
    step[0] *= 0.5f;
    step[1] *= 0.5f;
    const float ax = a[0] - q[0], az = a[2] - q[1];
    const float dx = d[0] - q[0], dz = d[2] - q[1];
    const float da = ax * ax + az * az;
    const float dd = dx * dx + dz * dz;
    // The attacker stands on the point: it is where they meet.
    if (da == 0.0f) break;
    // The limits are 160 and 480 squared. With equal speeds the accepted band for r is 0.85 to
    // 1.05 at first, 0.9 to 1.0 near the attacker and 1.0 to 1.2 far from him. In between, the
    // band of the previous pass stays in force.
    if (da < 25600.0f) {
      lo = s - 0.1f;
      hi = s;
    } else if (da > 230400.0f) {
      lo = s;
      hi = s + 0.2f;
    }
    const float r = dd / da;
    if (r > hi) {
      // Towards the goal: the point on the segment nearer G.
      q[0] -= step[0];
      q[1] -= step[1];
    } else if (r < lo) {
      q[0] += step[0];
      q[1] += step[1];
    } else {
      break;
    }
  }
  // If no pass landed in the band, the point reached after the last step is used.
  out[0] = q[0];
  out[2] = q[1];
}

bool TEAM_takeControlFromFarthestHuman(PlayerRecord* player, const PlayerRecord* excludedPlayer) {
  if (!player || player->controller || !player->team || player->team->humanCount <= 0) return false;
  TeamRecord* t = player->team;
  const float* at = PLAYER_getPosition(player);
  PlayerRecord* farthest = nullptr;
  // Starts below zero so that a controlled team-mate at distance 0 still counts.
  float best = -1.0f;
  for (int i = 0; i < t->playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* p = t->players[i];
    if (!p || !p->controller || p == excludedPlayer || p == player) continue;
    const float* q = PLAYER_getPosition(p);
    const float d = AI_approxDistance(q[0] - at[0], q[2] - at[2]);
    if (d > best) {
      best = d;
      farthest = p;
    }
  }
  if (!farthest) return false;
  PLAYER_handOverControl(farthest, player, true, 0);
  return true;
}

// The team-mate holding the stored controller gives it up first; only without such a holder does
// the farthest human lose his. The result is read back from the player, because the second route
// can leave him without a controller.
ControllerRecord* TEAM_giveControlToTeammate(PlayerRecord* player) {
  if (!player) return nullptr;
  if (player->controller) return player->controller;
  ControllerRecord* primary = g_matchState.storedController;
  PlayerRecord* holder = nullptr;
  if (primary && player->team)
    for (int i = 0; i < player->team->playerCount && i < TEAM_PLAYERS; ++i)
      if (PlayerRecord* p = player->team->players[i]; p && p->controller == primary) holder = p;
  if (holder)
    PLAYER_handOverControl(holder, player, true, 0);
  else
    TEAM_takeControlFromFarthestHuman(player, nullptr);
  return player->controller;
}
