// The side in possession: counts ahead of the ball, zone points kept onside,
// support points in the gaps around the carrier, zone runs and spacing.
#include <algorithm>

#include "anim/actor.h"
#include "teamai/aigeometry.h"
#include "teamai/offball_internal.h"

using namespace offball;

namespace {

// Places the side in possession, using the shared state g. Zone points are first held onside and
// players ahead of the ball counted; zone runs then send players to their zones or to a free
// support point. In the other phase, support points are found from the angular gaps between
// opponents near the carrier, and the best-placed teammates claim them. Claims keep the driver
// from overwriting those runs, and the taken flags keep two players off one point. Spacing comes
// last, because it adjusts targets the earlier steps have written.
struct Gap {
  std::int32_t side;
  std::int32_t slot;
  float heading;
};

// The planned spot of a player of the side in possession.
void plannedSpot(const PlayerRecord* p, float out[3]) {
  // The carrier and a player of role 0 are planned at the ball, so the spacing pass shifts
  // teammates whose targets crowd it.
  if (p == carrier() || p->role == 0) {
    copy3(out, g_ball.position);
  } else if (p->calledRun != 0 && p->taskId == 2) {
    copy3(out, p->runTarget);
  } else {
    IDCPOS_getMoveTarget(p->team->side, p->teamSlot, out);
  }
}

bool beyondOffside(const float point[3]) {
  // Distance is measured from the halfway line and the sign picks the half, so one test serves
  // both directions: with the line at 2000, z 2100 is beyond it and -2100 is not.
  return std::fabs(point[2]) > std::fabs(g.offsideLine) && signOf(point[2]) == signOf(g.offsideLine);
}

float goalOf(int direction) { return direction == 0 ? -g_pitch.halfLength : g_pitch.halfLength; }

// The point of a gap between two entries; returns the angle used.
float gapPoint(const PlayerRecord* k, const Gap& a, const Gap& b, float x, float dist, float G, float out[3]) {
  const float m = std::fabs(AI_wrapTurns(b.heading - a.heading));
  // A gap no wider than x is entered through its middle: entries at 0.0 and 0.1 give heading 0.05
  // and return 0.1. A single entry paired with itself has width 0 and gives its own heading.
  if (x >= m) {
    along(pos(k), dist, AI_wrapTurns(a.heading + m * 0.5f), out);
    return m;
  }
  float p1[3], p2[3];
  along(pos(k), dist, AI_wrapTurns(a.heading + x), p1);
  along(pos(k), dist, AI_wrapTurns(b.heading - x), p2);
  // In a wider gap the point lies x inside one edge or the other, whichever ends nearer the
  // attacked goal line. Only x and z are written, so callers clear the point beforehand.
  const float* best = std::fabs(p1[2] - G) <= std::fabs(p2[2] - G) ? p1 : p2;
  out[0] = best[0];
  out[2] = best[2];
  return x;
}

float scoreSupportPoint(const float p[3], float angle, float G) {
  if (!CPUAI_isInsidePitch(p, 100.0f)) return -1.0f;
  // Openness weighs heavily: 0.01 of a turn is worth 400 units of depth, and five units sideways
  // cost as much as one of depth. The pitch-size terms keep the score of a point on the pitch from
  // going negative, apart from the -1 used for rejection.
  return angle * 40000.0f + 2.0f * g_pitch.halfLength - std::fabs(p[2] - G) + 2.0f * g_pitch.halfWidth * 0.2f -
         std::fabs(p[0]) * 0.2f;
}

float supportScore(const PlayerRecord* p, const float point[3]) {
  if (isCentralDefender(p)) return -1.0f;
  // Seen from the ball, a player more than a quarter turn away from the point is rejected, as he
  // would have to run around the ball to reach it.
  if (AI_headingDelta(heading(g_ball.position, pos(p)) - heading(g_ball.position, point)) > 0.25f) return -1.0f;
  // A player 250 units away scores 350. At 601 units the score reaches -1, the value the picker
  // starts from, so anyone farther is not chosen.
  return 600.0f - octagonal(pos(p), point);
}

PlayerRecord* pickSupportPlayer(const float point[3], TeamRecord* team, std::int32_t excluded, float* score) {
  const float G = attackedGoalZ(team);
  PlayerRecord* best = nullptr;
  float s = -1.0f;
  for (int i = 1; i < playerCount(team); ++i) {
    PlayerRecord* p = team->players[i];
    if (!p || p->role == excluded) continue;
    const float* zone = g.table[team->side][i].zonePoint;
    // With up to two attackers ahead of the ball, a player whose zone is nearer the goal than the
    // point is passed over, so he is not pulled back from an advanced position. With three or more
    // this no longer matters.
    if (!(g.attackersAhead > 2 || std::fabs(zone[2] - G) >= std::fabs(point[2] - G))) continue;
    const float v = supportScore(p, point);
    if (v > s) {
      s = v;
      best = p;
    }
  }
  *score = s;
  return best;
}

}  // namespace

std::int32_t IDCPOS_getAttackersAhead() { return g.attackersAhead; }
std::int32_t IDCPOS_getDefendersAhead() { return g.defendersAhead; }
std::int32_t IDCPOS_getRunClaim(int side, int slot) {
  // Claims are stored per slot with the side that made them, so asking for the other side gives 0
  // and not a foreign claim.
  if (!validEntry(side, slot) || g.runClaimSide[slot] != side) return 0;
  return g.runClaim[slot];
}
void IDCPOS_setRunClaim(int side, int slot, std::int32_t claim) {
  if (!validEntry(side, slot)) return;
  g.runClaim[slot] = claim;
  g.runClaimSide[slot] = side;
}
void IDCPOS_getSupportPoint(int i, float out[3], bool* taken) {
  if (i < 0 || i > 2) return;
  copy3(out, g.supportPoint[i]);
  if (taken) *taken = g.supportTaken[i] != 0;
}

void IDCPOS_countAheadOfBall(int side) {
  TeamRecord& team = g_teams[side];
  const float G = attackedGoalZ(&team);
  // A player must be more than 320 units nearer the attacked goal line than the ball. With the
  // ball 1000 units out, those within 680 count; with it inside 320, nobody does.
  const float limit = std::fabs(g_ball.position[2] - G) - 320.0f;
  auto count = [&](TeamRecord& t) {
    int n = 0;
    for (int i = 1; i < playerCount(&t); ++i)
      if (t.players[i] && std::fabs(pos(t.players[i])[2] - G) < limit) ++n;
    return n;
  };
  g.attackersAhead = count(team);
  g.defendersAhead = count(g_teams[1 - side]);
}

void IDCPOS_holdZonesOnside(int side) {
  TeamRecord& team = g_teams[side];
  const float G = attackedGoalZ(&team);
  const float m = std::fabs(g.offsideLine - G);
  bool any = false;
  for (int i = playerCount(&team) - 1; i >= 1; --i) {
    const PlayerRecord* p = team.players[i];
    if (!p) continue;
    float* zone = g.table[side][i].zonePoint;
    // Central defenders' zones stop 240 units short of halfway on their own side: attacking a goal
    // at +3000, a zone at z 500 becomes -240. This must run for all of them, so the loop does not
    // stop at the first offside zone.
    if (isCentralDefender(p) && std::fabs(zone[2] - G) < g_pitch.halfLength + 240.0f) zone[2] = -signOf(G) * 240.0f;
    if (std::fabs(zone[2] - G) < m) any = true;
  }
  if (!any) return;
  for (int i = 1; i < playerCount(&team); ++i) {
    float* zone = g.table[side][i].zonePoint;
    // The table itself is changed, so the correction lasts until the next refresh replaces the
    // point. It has to follow IDCPOS_refreshZonePoints, which would otherwise undo it.
    if (std::fabs(zone[2] - G) < m) zone[2] = g.offsideLine;
  }
}

int IDCPOS_findSupportPoints(const PlayerRecord* k, float out[3][3]) {
  const TeamRecord* team = k->team;
  const float G = attackedGoalZ(team);
  Gap gaps[TEAM_PLAYERS + 1];
  int n = 0;
  const TeamRecord* opp = &g_teams[1 - team->side];
  for (int i = 1; i < playerCount(opp); ++i) {
    const PlayerRecord* o = opp->players[i];
    if (!o || octagonal(pos(k), pos(o)) >= 1000.0f) continue;
    gaps[n++] = Gap{opp->side, i, heading(pos(k), pos(o))};
  }
  std::stable_sort(gaps, gaps + n, [](const Gap& a, const Gap& b) { return a.heading < b.heading; });
  if (n == 0) {
    // Nobody near: one entry along the line toward the goal attacked.
    const float goal[3] = {0.0f, 0.0f, G};
    gaps[n++] = Gap{-1, -1, heading(pos(k), goal)};
  }
  // Repeating the first entry at the end closes the circle, so the last opponent is paired with
  // the first; the array has one spare place for it.
  gaps[n] = gaps[0];
  float best[3], second[3], third[3];
  copy3(best, pos(k));
  copy3(second, pos(k));
  copy3(third, pos(k));
  float bestScore = -1.0f, secondScore = -1.0f, thirdValue = -1.0f;
  // One lone opponent forms no gap, so no point is offered. The made-up entry toward the goal has
  // side -1 and is let through, giving a single point straight ahead at most.
  if (n != 1 || gaps[0].side < 0) {
    for (int i = 0; i < n; ++i) {
      const Gap& a = gaps[i];
      const Gap& b = gaps[i + 1];
      float c[3] = {0.0f, 0.0f, 0.0f};
      const float angle = gapPoint(k, a, b, 0.20833333f, 800.0f, G, c);
      const float score = scoreSupportPoint(c, angle, G);
      if (score > bestScore) {
        // The old best becomes second only if it lies more than 600 units from the new one;
        // otherwise both would describe the same space.
        if (octagonal(best, c) > 600.0f) {
          copy3(second, best);
          secondScore = bestScore;
        }
        copy3(best, c);
        bestScore = score;
      } else if (score > secondScore && octagonal(best, c) > 600.0f) {
        copy3(second, c);
        secondScore = score;
      }
      float c2[3] = {0.0f, 0.0f, 0.0f};
      // The third choice is judged by its angle alone, at 600 units from the carrier, so it
      // favours the widest opening even where that does not lead toward the goal.
      const float angle2 = gapPoint(k, a, b, 0.33333334f, 600.0f, G, c2);
      const float value = CPUAI_isInsidePitch(c2, 100.0f) ? angle2 : -1.0f;
      if (value > thirdValue) {
        thirdValue = value;
        copy3(third, c2);
      }
    }
  }
  int count = 0;
  const bool haveBest = bestScore > 0.0f;
  if (haveBest) copy3(out[count++], best);
  bool haveSecond = false;
  // The spacing is tested again because the best point may have moved close to the second after
  // the second was stored.
  if (secondScore > 0.0f && (!haveBest || octagonal(best, second) >= 600.0f)) {
    copy3(out[count++], second);
    haveSecond = true;
  }
  if (thirdValue > 0.0f && (!haveBest || octagonal(best, third) >= 600.0f) &&
      (!haveSecond || octagonal(second, third) >= 600.0f))
    copy3(out[count++], third);
  return count;
}

void IDCPOS_placeSupportRuns(int side) {
  PlayerRecord* k = carrier();
  if (!k || !k->team || k->team->side != side) return;
  TeamRecord* team = k->team;
  for (auto& p : g.supportPoint) copy3(p, pos(k));
  const int n = IDCPOS_findSupportPoints(k, g.supportPoint);
  // Unused places are marked taken, so zone runs do not send anyone to the carrier's own position,
  // with which the list was filled.
  for (int i = 0; i < 3; ++i) g.supportTaken[i] = i >= n ? 1 : 0;
  PlayerRecord* pick[3] = {nullptr, nullptr, nullptr};
  float score[3] = {-1.0f, -1.0f, -1.0f};
  for (int i = 0; i < n; ++i) {
    pick[i] = pickSupportPlayer(g.supportPoint[i], team, k->role, &score[i]);
    for (int j = 0; j < i && pick[i]; ++j) {
      if (pick[j] != pick[i]) continue;
      const std::int32_t code = pick[i]->role;
      float ni = -1.0f, nj = -1.0f;
      PlayerRecord* newI = pickSupportPlayer(g.supportPoint[i], team, code, &ni);
      PlayerRecord* newJ = pickSupportPlayer(g.supportPoint[j], team, code, &nj);
      // When one player is best for two points, the split with the higher total wins. If he scores
      // 400 for i and 350 for j, and the replacements 300 and 100, then 300 + 350 beats 100 + 400:
      // j keeps him and i takes the replacement.
      if (ni + score[j] > nj + score[i]) {
        pick[i] = newI;
        score[i] = ni;
      } else {
        pick[j] = newJ;
        score[j] = nj;
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    PlayerRecord* s = pick[i];
    // Skipped points keep their free mark; an offside one is still refused in IDCPOS_zoneRun,
    // which makes the same test.
    if (!s || beyondOffside(g.supportPoint[i])) continue;
    IDCPOS_setRunClaim(side, s->teamSlot, 1);
    IDCPOS_setMoveTarget(s, g.supportPoint[i]);
    IDCPOS_setLookPoint(s, g_ball.position);
    const float d = octagonal(pos(s), g.supportPoint[i]);
    // Speed falls with the remaining distance: 7.5 from 600 units outward, 3.75 at 300.
    IDCPOS_setDesiredSpeed(s, std::min(d, 600.0f) / 600.0f * 7.5f);
    IDCPOS_setSpeedFactor(s, 0.24f);
    g.supportTaken[i] = 1;
  }
}

bool IDCPOS_mayTakeSupportPoint(const PlayerRecord* p, float zoneZ, int direction) {
  if (isCentralDefender(p)) return false;
  const float G = goalOf(direction);
  const float bz = g_ball.position[2], pz = pos(p)[2];
  // This admits a player ahead of the ball whose zone lies behind it. With the goal at 3000 and
  // the ball at 1000, a player at 1250 with his zone at 700 qualifies: the zone is 300 from the
  // ball, he is 250.
  return std::fabs(zoneZ - bz) >= std::fabs(pz - bz) && std::fabs(zoneZ - G) > std::fabs(bz - G) + 200.0f &&
         std::fabs(pz - G) < std::fabs(bz - G) - 200.0f;
}

float IDCPOS_capTiredSpeed(const PlayerRecord* p, float speed, float maxv) {
  const float fitness = p->stamina;
  // The limit applies to slow running: when both the wanted speed and its maximum exceed 4.6, even
  // a tired player may run on.
  if (fitness >= 0.75f || (speed > 4.6f && maxv > 4.6f)) return speed;
  // A tired player off the pitch (he chased the ball out) still jogs back on.
  const float* at = pos(p);
  if (std::fabs(at[0]) > g_pitch.halfWidth || std::fabs(at[2]) > g_pitch.halfLength) return speed;
  if (fitness < 0.25f) return speed > 0.0f ? 0.0f : speed;
  return speed > 1.5f ? 1.5f : speed;
}

float IDCPOS_zoneRunSpeed(const PlayerRecord* p, const float Z[3], float s, float maxv, float dB, float d) {
  const float G = attackedGoalZ(p->team);
  const float l = g_pitch.halfLength / 3.0f;
  const float own = goalZ(p->team);
  auto inOwnThirdZ = [&](float z) { return own < 0.0f ? z < -l : z > l; };
  auto inAttackThirdZ = [&](float z) { return own < 0.0f ? z > l : z < -l; };
  auto inOwnHalfZ = [&](float z) { return signOf(z) == signOf(own); };
  auto inAttackHalfZ = [&](float z) { return signOf(z) == signOf(G); };
  const float bz = g_ball.position[2], pz = pos(p)[2];
  // A is the distance to the zone at which a player runs flat out, B the distance between zone and
  // ball beyond which he eases off. As play moves toward the attacked goal, A shrinks and B grows,
  // so runs become sharper.
  float A, B;
  if (inOwnThirdZ(bz)) {
    A = 800.0f;
    B = 600.0f;
  } else if (inOwnHalfZ(bz) || inOwnHalfZ(pz)) {
    A = 600.0f;
    B = 800.0f;
  } else if (!inAttackThirdZ(bz)) {
    A = 400.0f;
    B = 1000.0f;
  } else if (inAttackThirdZ(pz)) {
    A = 200.0f;
    B = 1400.0f;
  } else {
    A = 300.0f;
    B = 1200.0f;
  }
  if (inAttackHalfZ(pz)) s += 1.5f;
  if (inAttackThirdZ(pz)) s += 1.5f;
  // Raises the base speed of a player more than 600 units from a zone that lies over 200 units
  // behind the ball.
  if (d > 600.0f && std::fabs(Z[2] - G) > std::fabs(bz - G) + 200.0f) s += 4.5f;
  if (lineOf(p) != 1 && !sideHasHumans(p->team)) {
    s += 4.5f;
    A = 200.0f;
    B = 2000.0f;
  }
  if (inAttackHalfZ(bz) && inAttackHalfZ(pz)) {
    const int n = g.attackersAhead;
    // With several attackers already ahead there is no need to rush, so speeds drop and the ball
    // has to be nearer. With one or none, a zone ahead of the ball gets a base speed of 6.
    if (n >= 3) {
      A += 300.0f;
      B -= 400.0f;
      s -= 3.0f;
      maxv -= 3.0f;
    } else if (n == 2) {
      A += 150.0f;
      B -= 200.0f;
      s -= 1.5f;
      maxv -= 1.5f;
    } else {
      A = 200.0f;
      B = 1400.0f;
      if (std::fabs(Z[2] - G) < std::fabs(bz - G)) {
        s = 6.0f;
        B = 2000.0f;
      }
    }
  }
  // Close to the zone the maximum is cut in steps, so he slows on arrival; farther out he keeps
  // moving at 1.5 or more.
  if (d < 500.0f) {
    maxv = std::min(maxv, d < 100.0f ? 3.0f : (d < 200.0f ? 6.0f : 7.5f));
    s = std::max(s, 0.0f);
  } else {
    const bool raised = s < 1.5f;
    s = std::max(s, 1.5f);
    if (raised && s > maxv) maxv = s;
  }
  s = std::min(s, maxv);
  maxv = std::min(maxv, 9.0f);
  // The weaker of the two factors decides. With A 800, B 600, a run of 600 and a zone 1200 from
  // the ball they are 0.75 and 0.5; base 1.5 and maximum 9 then give 1.5 + 0.5 * 7.5 = 5.25.
  const float v = std::min(std::min(d, A) / A, B / std::max(dB, B));
  return IDCPOS_capTiredSpeed(p, s + v * (maxv - s), maxv);
}

float IDCPOS_zoneRunSpeedFactor(const PlayerRecord* p, const float Z[3]) {
  const float G = attackedGoalZ(p->team);
  const float r = AI_planarDistance(Z, g_ball.position), h = AI_planarDistance(pos(p), g_ball.position), o = std::fabs(pos(p)[2] - G);
  // The floor of 1 guards the divisions below. Distances of 500, 700 and 1800 sum to 3000 and,
  // being close to play, give 600 / 3000 = 0.2.
  const float sum = std::max(r + h + o, 1.0f);
  float f;
  if (r > 2000.0f && h > 2000.0f && o > 2000.0f)
    f = 150.0f / sum;
  else if (r < 1000.0f || h < 800.0f || o < 1200.0f)
    f = 600.0f / sum;
  else
    f = 300.0f / sum;
  return clampf(f, 0.01f, 0.4f);
}

void IDCPOS_zoneRun(PlayerRecord* p) {
  p->calledRunByte = 0;
  if (p == carrier()) return;
  const Entry& e = entry(p);
  float Z[3];
  copy3(Z, e.zonePoint);
  const float dB = AI_planarDistance(Z, g_ball.position);
  const int dir = p->team->direction == 0 ? 1 : 0;  // the attacked goal's direction index
  float speed;
  if (IDCPOS_mayTakeSupportPoint(p, Z[2], dir)) {
    int best = -1;
    float bestD = 960.0f;
    for (int i = 0; i < 3; ++i) {
      // Players are handled one after another in slot order, so a point taken by an earlier slot
      // is gone for the later ones. Points 960 units away or more are ignored.
      if (g.supportTaken[i] || beyondOffside(g.supportPoint[i])) continue;
      const float d = octagonal(pos(p), g.supportPoint[i]);
      if (d < bestD) {
        bestD = d;
        best = i;
      }
    }
    IDCPOS_setLookPoint(p, g_ball.position);
    if (best < 0) {
      IDCPOS_setMoveTarget(p, Z);
      speed = 4.5f;
    } else {
      IDCPOS_setMoveTarget(p, g.supportPoint[best]);
      g.supportTaken[best] = 1;
      speed = std::min(bestD, 600.0f) / 600.0f * 9.0f;
    }
  } else {
    IDCPOS_setMoveTarget(p, Z);
    const float d = octagonal(pos(p), Z);
    speed = IDCPOS_zoneRunSpeed(p, Z, 0.0f, 9.0f, dB, d);
    IDCPOS_setLookPoint(p, d < 600.0f || dB > 1000.0f ? g_ball.position : Z);
  }
  IDCPOS_setDesiredSpeed(p, speed);
  // This overrides the look point chosen above: a player moving below 6 watches the ball even on
  // the way to a distant zone.
  if (speed < 6.0f) IDCPOS_setLookPoint(p, g_ball.position);
  IDCPOS_setSpeedFactor(p, IDCPOS_zoneRunSpeedFactor(p, Z));
  IDCPOS_setTargetMode(p, 1);
}

void IDCPOS_giveWay(const PlayerRecord* p, const PlayerRecord* q, float R) {
  const float d = AI_planarDistance(pos(p), pos(q));
  // When the ball lies still and its owner has held it for 100 ticks or more, a teammate over 96
  // units away simply stays where he is.
  if (ballSpeed() <= 0.0f && q == g_ball.owner && possessionTicks() >= 100 && d > 96.0f) {
    IDCPOS_setMoveTarget(p, pos(p));
    IDCPOS_setTargetMode(p, 1);
    return;
  }
  float target[3];
  IDCPOS_getMoveTarget(p->team->side, p->teamSlot, target);
  const float H = heading(pos(p), pos(q));
  float I = AI_planarDistance(pos(p), target);
  const float N = heading(pos(p), target);
  const float S = AI_wrapTurns(N - H);
  const float gd = std::min(d, 800.0f);
  // Half the width of the sector around q that p must avoid, in turns: a third at distance 0, a
  // quarter at 200, nothing from 800 on.
  const float Z = (1.0f - gd * 0.00125f) / 3.0f;
  I = std::max(I, R - gd);
  float T[3];
  // A run heading into that sector is turned to its nearer edge: at 200 units, a target 0.1 of a
  // turn beside q becomes 0.25, square to him. With a radius of 600 the run is at least 400 long.
  along(pos(p), I, std::fabs(S) < Z ? H + signOf(S) * Z : N, T);
  IDCPOS_setSpeedFactor(p, 0.4f);
  IDCPOS_setMoveTarget(p, T);
}

void IDCPOS_spaceAttackers(int side) {
  TeamRecord& team = g_teams[side];
  const int n = playerCount(&team);
  const PlayerRecord* k = carrier();
  for (int i = 0; i < n; ++i) {
    PlayerRecord* pi = team.players[i];
    // Relies on the distance stored by the separation step and saves comparing isolated players
    // with the whole team.
    if (!pi || nearestNeighbour(pi) > 200.0f) continue;
    float si[3];
    plannedSpot(pi, si);
    for (int j = i + 1; j < n; ++j) {
      PlayerRecord* pj = team.players[j];
      if (!pj) continue;
      float sj[3];
      plannedSpot(pj, sj);
      if (octagonal(si, sj) >= 200.0f) continue;
      float ti[3], tj[3];
      IDCPOS_getMoveTarget(side, i, ti);
      IDCPOS_getMoveTarget(side, j, tj);
      if (!isHuman(pi) && pi->taskId == 4 && pi != k) {
        // Just the x of the target moves, to the side where he already stands: if the other's
        // target is at x 500 and he is at the lower x, he gets 300. The second player is shifted
        // only when the first may not be.
        ti[0] = tj[0] + 200.0f * signOf(pos(pi)[0] - pos(pj)[0]);
        IDCPOS_setMoveTarget(pi, ti);
      } else if (!isHuman(pj) && pj->taskId == 4 && pj != k) {
        tj[0] = ti[0] + 200.0f * signOf(pos(pj)[0] - pos(pi)[0]);
        IDCPOS_setMoveTarget(pj, tj);
      }
    }
  }
  // A moving ball asks for wider spacing than one that lies still.
  const float R = ballSpeed() > 0.0f ? 600.0f : 200.0f;
  auto onBall = [&](const PlayerRecord* p) { return p == k && (p->taskId == 35 || p->taskId == 47); };
  for (int i = 1; i < n; ++i) {
    PlayerRecord* pi = team.players[i];
    if (!pi || nearestNeighbour(pi) > 400.0f) continue;
    for (int j = i + 1; j < n; ++j) {
      PlayerRecord* pj = team.players[j];
      if (!pj) continue;
      const float D = octagonal(pos(pi), pos(pj));
      if (D >= R) continue;
      if (onBall(pi)) {
        IDCPOS_giveWay(pj, pi, R);
      } else if (onBall(pj)) {
        IDCPOS_giveWay(pi, pj, R);
      }
      // This follows the giving way, so the speed factor set there is replaced by 0.24, or by 0.4
      // for very close pairs. With a radius of 600, pairs under 200 apart get a speed of at least
      // 7.5, under 300 at least 6, the rest at least 4.5.
      for (const PlayerRecord* p : {pi, pj}) {
        IDCPOS_raiseDesiredSpeed(p, 4.5f);
        IDCPOS_setSpeedFactor(p, 0.24f);
        if (D < R / 3.0f) {
          IDCPOS_raiseDesiredSpeed(p, 7.5f);
          IDCPOS_setSpeedFactor(p, 0.4f);
        } else if (D < R / 2.0f) {
          IDCPOS_raiseDesiredSpeed(p, 6.0f);
        }
      }
    }
  }
}
