// Lines on who has the ball: the possession tracker hands each new carrier
// once to the reception lines (pass completed or cut out), follows long
// dribbles in attack, the open-play analyser describes the carrier's run in
// a bit-set line, and a carrier nothing else is said about has his name called.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/stats.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "present/commentary.h"
#include "present/commentary_state.h"
#include "present/crowd_excite.h"
#include "present/crowd_rating.h"
#include "teamai/cpuai_challenge.h"
#include "teamai/teamqueries.h"

using namespace commentary;

namespace {

// +1 for the side attacking +z, -1 for the other.
float attackSign(const PlayerRecord* p) { return p && p->team && p->team->direction == 0 ? 1.0f : -1.0f; }

// Falls back to a static zero vector, so callers can index the result without testing for a player
// or actor.
const float* velocity(const PlayerRecord* p) {
  static const float kZero[3] = {0.0f, 0.0f, 0.0f};
  return p && p->actor ? p->actor->GetVelocity() : kZero;
}
// Ground speed: the vertical component is ignored.
float speed(const PlayerRecord* p) {
  const float* v = velocity(p);
  return std::sqrt(v[0] * v[0] + v[2] * v[2]);
}

PlayerRecord* nearestOpponentToBall(const PlayerRecord* p, int role) {
  return p && p->team && p->team->opponent ? TEAM_findNearestPlayerToBall(p->team->opponent, role) : nullptr;
}

float headingOf(float dx, float dz) { return MATH_atan2Rev(dx, dz); }
// Angles are in whole turns. For 0.9 and 0.1 the difference 0.8 wraps to -0.2 and gives 0.2, so
// the result never exceeds half a turn.
float turnDifference(float a, float b) {
  float d = a - b;
  while (d >= 0.5f) d -= 1.0f;
  while (d < -0.5f) d += 1.0f;
  return std::fabs(d);
}

// The flight from the kick position to the player: {octagonal distance, dx, dz}.
void flightTo(const PlayerRecord* r, float out[3]) {
  const float* k = g_commentary.kick.position;
  out[1] = pos(r)[0] - k[0];
  out[2] = pos(r)[2] - k[2];
  const float ax = std::fabs(out[1]), az = std::fabs(out[2]);
  out[0] = ax > az ? ax + az * 0.5f : az + ax * 0.5f;
}

int countInAttackingThird(const TeamRecord* team) {
  int n = 0;
  for (int i = 0; team && i < team->playerCount && i < TEAM_PLAYERS; ++i)
    if (team->players[i] && inAttackingThird(team->players[i])) ++n;
  return n;
}

bool ticksSince(std::int32_t tick, std::int32_t gap) { return now() - tick > gap; }

// Both the last pass remark and the last foul remark must be more than the gap ago, so a pass line
// does not crowd either.
bool quietSince(std::int32_t gap) {
  return ticksSince(g_commentary.play.lastPassRemarkTick, gap) && ticksSince(g_commentary.foul.lastRemarkTick, gap);
}

// A missing player, team or opponent counts as nobody near, which COMMENTARY_passPressure reads as
// no pressure.
bool anyOpponentWithin(const PlayerRecord* p, float radius) {
  if (!p || !p->team || !p->team->opponent) return false;
  float d = 0.0f;
  return TEAM_findNearestPlayer(pos(p), p->team->opponent, -1, &d) && d <= radius;
}

// A team-mate of the passer further up that the flight was aimed at.
bool aimedPass(const PlayerRecord* passer, const PlayerRecord* receiver, const float flight[3]) {
  if (!passer || !passer->team) return false;
  const float* k = g_commentary.kick.position;
  // The aim is taken from the flight to the actual receiver; the loop then looks for another
  // team-mate lying in roughly that direction.
  const float aim = headingOf(flight[1], flight[2]);
  const TeamRecord* team = passer->team;
  for (int i = 0; i < team->playerCount && i < TEAM_PLAYERS; ++i) {
    const PlayerRecord* m = team->players[i];
    if (!m || m == receiver || isKeeper(m) || !inAttackingThird(m)) continue;
    // Being "further up" means at least 96 further from the halfway line than the passer, measured
    // without regard to the end.
    if (std::fabs(pos(m)[2]) < std::fabs(pos(passer)[2]) + 96.0f) continue;
    const float dx = pos(m)[0] - k[0], dz = pos(m)[2] - k[2];
    const float d = std::sqrt(dx * dx + dz * dz);
    if (d < 96.0f || d > 2400.0f) continue;
    // An eighth of a turn allows 45 degrees to either side of the flight.
    if (turnDifference(headingOf(dx, dz), aim) <= 0.125f) return true;
  }
  return false;
}

// Decides on queue 1 alone but flushes all queues. The remark tick moves only when a line was
// spoken, since the quiet-time tests depend on it.
bool sayPassQueue() {
  if (COMMENTARY_getQueueCount(1) == 0) return false;
  const bool said = COMMENTARY_flushQueues();
  if (said) g_commentary.play.lastPassRemarkTick = now();
  return said;
}

// Counts receptions outside the defensive third that follow each other within 249 ticks. A longer
// gap drops the counter to 0, so the reception after that one starts it again at 1.
void stampChain(const PlayerRecord* r) {
  CommentaryPlayState& s = g_commentary.play;
  if (inDefensiveThird(r)) {
    s.chainCounter = 0;
  } else if (s.chainCounter == 0) {
    s.chainCounter = 1;
  } else {
    s.chainCounter = now() - s.chainTick <= 249 ? s.chainCounter + 1 : 0;
  }
  s.chainTick = now();
}

}  // namespace

// Both search radii grow with the flight and are clamped. A flight of 300 gives 192 - 180 = 12,
// raised to 48, for the passer and 60 for the receiver; from 624 upwards both sit at their maxima,
// 288 and 384. The result runs from 0, both free, to 2, both pressed.
std::int32_t COMMENTARY_passPressure(const PlayerRecord* passer, const PlayerRecord* receiver, float flight) {
  const float passerRadius = std::clamp(192.0f - (480.0f - flight), 48.0f, 288.0f);
  const float receiverRadius = std::clamp(240.0f - (480.0f - flight), 48.0f, 384.0f);
  std::int32_t pressure = 2;
  if (!anyOpponentWithin(passer, passerRadius)) --pressure;
  if (!anyOpponentWithin(receiver, receiverRadius)) --pressure;
  return pressure;
}

// --- The possession tracker ----------------------------------------------------------

void COMMENTARY_trackPossession() {
  CommentaryPlayState& s = g_commentary.play;
  if (g_matchState.phase != 9) {
    s.zoneTime = 0;
    return;
  }
  PlayerRecord* p = g_ball.owner;
  if (!p) {
    const PlayerRecord* kicker = g_commentary.kick.kicker;
    const PlayerRecord* keeper =
        kicker && kicker->team && kicker->team->opponent ? TEAM_getGoalkeeper(kicker->team->opponent) : nullptr;
    if (keeper && EXCITE_situation().crossFlag && BALL_isGoalPredicted()) {
      const float kz = pos(keeper)[2];
      const float lineZ = ownGoalLineZ(keeper);
      const float bz = g_ball.position[2];
      // The product is not negative while the ball lies between the keeper and his goal line. With
      // the keeper at 2000 and the line at 2400, a ball at 2200 gives 200 * 200; a ball at 1900
      // gives a negative value.
      if ((bz - kz) * (lineZ - bz) >= 0.0f) {
        // Latched on the first step past the keeper, so the side and width describe that moment
        // and not where the ball goes later.
        if (!s.keeperPassed) {
          s.keeperPassed = true;
          const float dx = g_ball.position[0] - pos(keeper)[0];
          if (std::fabs(dx) >= 32.0f) {
            // The sign of dx is read the other way round at the other end, so left stays the same
            // side for a keeper at either goal. Less than 32 off his line counts as neither side.
            const bool left = (dx < 0.0f && kz > 0.0f) || (dx > 0.0f && kz < 0.0f);
            (left ? s.keeperLeft : s.keeperRight) = true;
          }
          if (std::fabs(dx) >= 128.0f) s.keeperWide = true;
        }
        return;
      }
    }
    // Only the latch is released here; the side and width marks last until somebody owns the ball.
    s.keeperPassed = false;
    return;
  }
  s.keeperPassed = s.keeperLeft = s.keeperRight = s.keeperWide = false;
  const std::int32_t zone = zoneClass(p);
  if (zone == s.zoneClass) {
    // A step of zero ticks still counts as one, so the time in the zone keeps growing.
    s.zoneTime += g_clock.ticksThisStep > 0 ? g_clock.ticksThisStep : 1;
  } else {
    s.zoneClass = zone;
    s.zoneTime = 0;
  }
  if (p == s.trackedOwner) {
    // A new carrier is only noted on the step he gets the ball; his reception is judged on the
    // next step he still has it. The name call is the fallback when no reception line applies.
    if (!s.receptionDone) {
      s.receptionDone = true;
      if (!COMMENTARY_onReception(p)) COMMENTARY_sayPlayerName(p, false);
    }
    // Cleared after the reception, because the reception lines still ask for a first touch.
    s.firstTouch = false;
    CommentaryFoulState& f = g_commentary.foul;
    const bool attacking = inAttackingThird(p);
    // A remembered player is kept only while he himself carries the ball in the attacking third.
    if (f.rememberedVsKeeper != p || !attacking) f.rememberedVsKeeper = nullptr;
    if (f.rememberedDeep != p || !attacking) f.rememberedDeep = nullptr;
    const ExciteSituation& ex = EXCITE_situation();
    if (ex.holdingOwner && ex.holdingTime > 50) COMMENTARY_onAttackingDribble(ex.holdingOwner);
    return;
  }
  s.receptionDone = false;
  // Having no earlier owner counts as a change of side. Between team-mates zoneTime runs on, so it
  // can be longer than the present carrier has had the ball.
  const bool sideChanged = !s.trackedOwner || sideOf(s.trackedOwner) != sideOf(p);
  if (sideChanged) s.zoneTime = 0;
  if (isKeeper(p)) {
    s.zoneTime = 0;
    resetRunCounters();
  }
  if (sideChanged) resetRunCounters();
  // Must be worked out before trackedOwner and throughBallPlayer are overwritten below. It keeps
  // the previous carrier if he was the marked player, the situation before was 6 and the ball
  // stayed with his side.
  s.throughBallCopy = s.throughBallPlayer == s.trackedOwner && s.throughBallPlayer &&
                              EXCITE_situation().previousCode == 6 && !sideChanged
                          ? s.throughBallPlayer
                          : nullptr;
  s.trackedOwner = p;
  // The starting depth of this carrier's run; the dribble lines measure his gain from here.
  s.startZ = static_cast<std::int32_t>(pos(p)[2]);
  s.startZValid = true;
  s.throughBallPlayer = nullptr;
  s.event57Mark = nullptr;
  s.longPassTick = 0;
  // The marks below allow a line once per carrier, so they have to be released when the carrier
  // changes.
  s.dribbleTicks[2] = s.dribbleTicks[3] = 0;
  s.dribbleOnce1528 = s.dribbleOnce1541 = s.dribbleOnce1542 = s.dribbleOnce1553 = false;
  s.keeperRunOnce = false;
  s.stillTicks = 0;
  s.marker = nullptr;
}

// --- Receptions ---------------------------------------------------------------------

bool COMMENTARY_onReception(PlayerRecord* r) {
  const std::int32_t prev = EXCITE_situation().previousCode;
  const CommentaryKickState& k = g_commentary.kick;
  // A kicker who collects his own kick is not receiving a pass, and situations 1, 7 and 8 get no
  // reception line here.
  if (!r || g_commentary.foul.inProgress || prev == 1 || prev == 7 || prev == 8 || g_matchState.phase != 9 ||
      r == k.kicker)
    return false;
  PlayerRecord* last = g_ball.lastOwner;
  // Within 200 ticks of a save remark, a loose ball collected in a penalty area is told as the
  // rebound: one line for a defender in his own box, another for an attacker. It has to precede
  // the passer test, which would reject a reception without a kicker.
  if ((!k.kicker || !last || isKeeper(last)) && now() - COMMENTARY_getLastSaveRemarkTick() < 201 && !isKeeper(r) &&
      inPenaltyArea(r)) {
    if (inDefensiveThird(r)) {
      COMMENTARY_sayDirect(1526, 18, 2, 1, 2);
      return true;
    }
    if (inAttackingThird(r)) {
      COMMENTARY_sayDirect(1527, 18, 2, 1, 4);
      return true;
    }
  }
  // After a throw-in, a corner or a set piece the ball's last owner passed it.
  PlayerRecord* passer = prev == 2 || prev == 3 || prev == 5 ? last : k.kicker;
  // If the passer is not the ball's last owner, the pass cannot be credited to him, so the caller
  // falls back on the name.
  if (!passer || passer != last) return false;
  return sideOf(passer) != sideOf(r) ? COMMENTARY_onPassIntercepted(passer) : COMMENTARY_onPassReceived(passer);
}

bool COMMENTARY_onPassReceived(PlayerRecord* passer) {
  CommentaryPlayState& s = g_commentary.play;
  PlayerRecord* r = s.trackedOwner;
  if (!r || !passer) return false;
  float f[3];
  flightTo(r, f);
  const ExciteSituation& ex = EXCITE_situation();
  // Too short a pass, or a ball loose for more than 100 ticks, is not spoken of as a pass.
  if (f[0] <= 80.0f || passer != g_ball.lastOwner || ex.looseTime > 100) return false;
  const std::int32_t prev = ex.previousCode;
  const std::int32_t kind = g_commentary.kick.kind;
  const bool alongPitch = std::fabs(f[2]) > std::fabs(f[1]);
  const bool forward = f[2] * attackSign(passer) > 0.0f;

  // Placed after the rejections above, so those receptions neither extend nor break the passing
  // chain.
  stampChain(r);
  if (inAttackingThird(r)) {
    if (prev == 2) s.attackTicks[0] = now();
    if (prev == 5) s.attackTicks[1] = now();
    if (prev == 3) s.attackTicks[2] = now();
  }

  if (isKeeper(r) && r->team && r->team->inPossession && inPenaltyArea(r) && !inPenaltyArea(passer)) {
    COMMENTARY_sayDirect(1463, 15, 2, 1, 1);
    return true;
  }
  // A keeper's kick with bit 0x200 is finished here whatever its length. Below 560 it returns
  // false, which leaves the tracker to call the name.
  if (isKeeper(passer) && (kind & 0x200) != 0) {
    if (f[0] >= 1600.0f && alongPitch) {
      COMMENTARY_sayDirect(1294, 7, 2, 1, 0x2000);
      return true;
    }
    if (f[0] >= 560.0f) {
      COMMENTARY_sayDirect(1292, 7, 2, 1, 0x2000);
      return true;
    }
    return false;
  }
  if (isKeeper(r) || isKeeper(g_ball.lastOwner)) return false;
  if (inAttackingThird(r) && inPenaltyArea(r)) {
    RATING_addPoints(3, 0, passer);
    if (prev == 2) {
      COMMENTARY_sayDirect(1433, 14, 3, 1, 0, 0x20000);
    } else if (prev == 5) {
      COMMENTARY_sayDirect(1454, 14, 3, 0x10, 0x1000, 0);
    } else if ((prev == 0 || prev == 6 || prev == 1) && inAttackingThird(passer) &&
               std::fabs(pos(passer)[0]) > 1056.0f && std::fabs(pos(r)[0]) < 768.0f) {
      EXCITE_setSituation(10);
      return false;
    } else {
      COMMENTARY_sayDirect(1527, 18, 2, 1, 4);
    }
    return true;
  }
  // Long balls into the final third. After situation 5 there is one line; otherwise the origin
  // decides, and for a passer outside that third the choice turns on whether an opponent is within
  // 400 of the receiver.
  if (inAttackingThird(r) && f[0] > 1440.0f) {
    if (prev == 5) {
      RATING_addPoints(1, 0, passer);
      COMMENTARY_sayDirect(1455, 14, 3, 0x10, 0x2000, 0);
      return true;
    }
    if (!inAttackingThird(passer)) {
      RATING_addPoints(1, 0, passer);
      const PlayerRecord* n = nearestOpponentToBall(r, -1);
      if (!n || distanceXZ(pos(n), pos(r)) > 400.0f)
        COMMENTARY_sayDirect(1473, 15, 2, 1, 0x400);
      else
        COMMENTARY_sayDirect(1474, 15, 2, 1, 0x800);
      return true;
    }
    // Reached when the passer was also in the attacking third. It does not return, so a later rule
    // may still add a pass line after the name.
    if (COMMENTARY_distanceToGoal(r) < 1584.0f) {
      RATING_addPoints(1, 0, passer);
      COMMENTARY_sayPlayerName(r, true);
    }
  }
  if (inDefensiveThird(passer) && !inOwnHalf(r) && f[0] > 1120.0f && prev != 5) {
    COMMENTARY_sayDirect(1466, 15, 2, 1, 8);
    return true;
  }
  if ((kind & 0x400) != 0) {
    COMMENTARY_sayDirect(1386, 12, 2, 1, 4);
    s.lastPassRemarkTick = now();
    RATING_addPoints(1, 0, passer);
    return true;
  }
  // If the skill remark is refused, control falls through to the ordinary pass candidates.
  if (forward && alongPitch && f[0] > 1120.0f && prev != 5 && COMMENTARY_saySkillRemark(passer, 4)) return true;

  // Clears leftovers, so the flush at the end can choose only from what this pass adds.
  COMMENTARY_clearAllQueues();
  if (kind == 2 || prev == 5) {
    ++g_commentary.runCounters[1];
    const std::uint32_t extra = MATH_random() % 3u;
    // The random part moves the required chain length between 3, 4 and 5. With extra = 1 a chain
    // of 3 stays unmentioned and a chain of 4 qualifies, provided the last pass remark is less
    // than 300 ticks old.
    if (s.chainCounter >= 3 + static_cast<std::int32_t>(extra) && f[0] >= 240.0f && !inPenaltyArea(r) &&
        now() - s.lastPassRemarkTick < 300) {
      COMMENTARY_addCandidate(1472, 1, 15, 2, 1, 0x200);
      RATING_addPoints(1, 0, passer);
      return sayPassQueue();
    }
    if (!inDefensiveThird(r) && prev != 5) {
      const bool square = std::fabs(f[2]) <= std::fabs(f[1]);
      const float px = pos(passer)[0], rx = pos(r)[0];
      const bool oppositeWings = (px > 160.0f && rx < -160.0f) || (px < -160.0f && rx > 160.0f);
      // A switch of play: at least 960 across, less than 160 along, with the two players more than
      // 160 out on opposite sides.
      if (square && std::fabs(f[2]) < 160.0f && std::fabs(f[1]) >= 960.0f && oppositeWings) {
        COMMENTARY_addCandidate(1480, 1, 15, 2, 1, 0x20000);
      } else if (forward && quietSince(250) && f[0] > 960.0f) {
        // Forward passes over 960 fall into bands: up to 1120 the plain line, from there to 1600 a
        // special line if neither player is pressed, and from 1600 the long line with two points.
        if (f[0] >= 1600.0f) {
          COMMENTARY_addCandidate(1470, 1, 15, 2, 1, 0x80);
          RATING_addPoints(2, 0, passer);
        } else if (f[0] >= 1120.0f) {
          if (COMMENTARY_passPressure(passer, r, f[0]) == 0)
            COMMENTARY_addCandidate(1471, 1, 15, 2, 1, 0x100);
          else
            COMMENTARY_addCandidate(1468, 1, 15, 2, 1, 0x20);
        } else {
          COMMENTARY_addCandidate(1468, 1, 15, 2, 1, 0x20);
        }
        if (f[0] >= 1120.0f) s.longPassTick = now();
      }
    }
    return sayPassQueue();
  }
  if (quietSince(250)) {
    if (forward && alongPitch && f[0] >= 1120.0f) COMMENTARY_addCandidate(1475, 1, 15, 2, 1, 0x1000);
    // Offered only when nothing better was queued, so it never competes with the forward-pass
    // line.
    if (s.firstTouch && COMMENTARY_getQueueCount(1) == 0) COMMENTARY_addCandidate(1387, 1, 12, 2, 1, 8);
  }
  return sayPassQueue();
}

bool COMMENTARY_onPassIntercepted(PlayerRecord* passer) {
  CommentaryPlayState& s = g_commentary.play;
  PlayerRecord* r = s.trackedOwner;
  // Run counters and dribble state go first, ahead of the early returns, because losing the ball
  // ends them even if no line follows.
  resetRunCounters();
  clearThroughAndDribble();
  if (!r || !passer) return false;
  float f[3];
  flightTo(r, f);
  const ExciteSituation& ex = EXCITE_situation();
  if (f[0] <= 80.0f || ex.looseTime > 100 || isKeeper(r)) return false;
  const std::int32_t prev = ex.previousCode;
  const std::int32_t kind = g_commentary.kick.kind;
  const PlayerRecord* n = nearestOpponentToBall(r, -1);
  const bool nNear = n && distanceXZ(pos(n), g_ball.position) <= 720.0f;
  if (inAttackingThird(r) && inPenaltyArea(r)) {
    COMMENTARY_sayDirect(1527, 18, 2, 1, 4);
    return true;
  }
  if (inDefensiveThird(r) && inPenaltyArea(r)) {
    if (prev != 2 && EXCITE_isCrossIntoBox(passer, g_commentary.kick.position, r)) {
      // Records the line as said without playing it. Returning true still tells the tracker that
      // the reception is dealt with, so no name is called.
      COMMENTARY_noteSaid(840);
      return true;
    }
    if (nNear) {
      if ((kind & 2) != 0 && f[0] >= 320.0f && aimedPass(passer, r, f))
        COMMENTARY_sayDirect(844, 1, 2, 1, 0x200);
      else
        COMMENTARY_noteSaid(852);
      return true;
    }
    if (prev == 2) {
      COMMENTARY_sayDirect(852, 1, 2, 1, 0x20000);
      return true;
    }
  }
  if (isKeeper(passer) && inDefensiveThird(passer) && inAttackingThird(r)) {
    // Stamped before the penalty area test, so the tick is kept even when the line is left out.
    s.attackTicks[3] = now();
    if (!inPenaltyArea(r)) {
      COMMENTARY_sayDirect((kind & 0x200) != 0 ? 1293 : 1283, 7, 2, 1, 0x10);
      return true;
    }
  }
  if (prev == 5 && !inPenaltyArea(r)) {
    COMMENTARY_sayDirect(1450, 14, 3, 0x10, 0, 2);
    return true;
  }
  COMMENTARY_clearAllQueues();
  bool toLastRule = false;
  // After situations 2, 3 and 5 the interceptor earns no points. Situations 3 and 5 go straight to
  // the last rule.
  if (prev == 2 && !inPenaltyArea(r)) {
    COMMENTARY_addCandidate(1417, 1, 14, 3, 1, 0, 2);
    RATING_addPoints(-1, 0, passer);
  } else if (prev == 3 || prev == 5) {
    toLastRule = true;
  } else {
    // The interceptor gains in the second rating category while the passer loses in the first.
    RATING_addPoints(2, 1, r);
    RATING_addPoints(-1, 0, passer);
    const bool alongPitch = std::fabs(f[2]) > std::fabs(f[1]);
    if ((kind & 2) != 0) {
      if (f[0] > 640.0f && aimedPass(passer, r, f))
        COMMENTARY_addCandidate(inDefensiveThird(r) ? 843 : 842, 1, 1, 2, 1, inDefensiveThird(r) ? 0x100 : 0x80);
      toLastRule = true;
    } else if (inOwnHalfZ(passer, g_commentary.kick.position[2]) && f[0] >= 1280.0f && alongPitch &&
               !inPenaltyArea(r)) {
      COMMENTARY_addCandidate(1477, 1, 15, 2, 1, 0x4000);
      toLastRule = true;
    } else if (inAttackingThird(r)) {
      COMMENTARY_addCandidate(850, 1, 1, 2, 1, 0x8000);
    } else if (inDefensiveThird(r) && nNear) {
      COMMENTARY_addCandidate(851, 1, 1, 2, 1, 0x10000);
    } else if (quietSince(300) && f[0] > 480.0f && zoneClass(r) == 2 && COMMENTARY_scaledClock() > 300) {
      COMMENTARY_addCandidate(853, 1, 1, 2, 1, 0x40000);
      COMMENTARY_addCandidate(849, 1, 1, 2, 1, 0x4000);
    }
  }
  // A spare remark for the branches that asked for it. It joins the queue and competes with any
  // candidate already there.
  if (toLastRule && quietSince(200) && s.firstTouch && !inOwnHalf(r) && !inPenaltyArea(r))
    COMMENTARY_addCandidate(1387, 1, 12, 2, 1, 8);
  return sayPassQueue();
}

// --- Dribbles --------------------------------------------------------------------------

PlayerRecord* COMMENTARY_findGoalSideDefender(TeamRecord* team, const PlayerRecord* exclude1,
                                              const PlayerRecord* exclude2, std::int32_t radius16,
                                              float angleDegrees) {
  if (!team) return nullptr;
  const float* ball = g_ball.position;
  // The goal this team defends: a side with direction 0 attacks +z, so its own goal is at the -z
  // end.
  const float goalZ = team->direction == 0 ? -pitchLength() / 2.0f : pitchLength() / 2.0f;
  const float goalToBall = headingOf(ball[0], ball[2] - goalZ);
  const float radius = static_cast<float>(radius16) * 16.0f;
  float best = 16000.0f;
  PlayerRecord* found = nullptr;
  for (int i = 0; i < team->playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* p = team->players[i];
    if (!p || p == exclude1 || p == exclude2) continue;
    const float* at = pos(p);
    const float d = distanceXZ(at, ball);
    if (d >= best) continue;
    const bool inside = d <= radius;
    // A defender between goal and ball sees the ball along the same heading as the goal does. An
    // angle of 90 allows a quarter turn to either side, so the cone is 180 degrees wide.
    const bool onLine = turnDifference(headingOf(ball[0] - at[0], ball[2] - at[2]), goalToBall) <= angleDegrees / 360.0f;
    // Either test is enough. A defender in the cone counts at almost any distance, while one
    // within the radius counts even if he is on the wrong side of the ball. The nearest of them is
    // returned, and keepers are included.
    if (inside || onLine) {
      best = d;
      found = p;
    }
  }
  return found;
}

std::int32_t COMMENTARY_detectBeatMan(PlayerRecord* m) {
  if (!m || !m->team || !m->team->opponent) return 0;
  CommentaryPlayState& s = g_commentary.play;
  TeamRecord* opponents = m->team->opponent;
  // The marker is kept in the shared play state between calls, so the dribble lines and the
  // open-play analyser follow the same opponent. The tracker clears it when the carrier changes.
  if (!s.marker) s.marker = COMMENTARY_findGoalSideDefender(opponents, nullptr, nullptr, 2, 90.0f);
  if (!s.marker) return 0;
  if (std::fabs(pos(s.marker)[2]) < std::fabs(pos(m)[2])) {
    s.marker = nullptr;
    return 0;
  }
  float d = 0.0f;
  const PlayerRecord* nearest = TEAM_findNearestPlayer(pos(m), opponents, -1, &d);
  if (nearest != s.marker || d > 160.0f) return 0;
  const float past = (pos(m)[2] - pos(s.marker)[2]) * attackSign(m);
  if (past <= 80.0f) return 0;
  std::int32_t result;
  if (isKeeper(s.marker)) {
    const PlayerRecord* other = COMMENTARY_findGoalSideDefender(opponents, s.marker, m, 5, 60.0f);
    result = other && distanceXZ(pos(other), pos(m)) <= 80.0f ? 4 : 5;
  } else {
    const PlayerRecord* next = COMMENTARY_findGoalSideDefender(opponents, s.marker, m, 2, 90.0f);
    // The code tells who is still goal side: 3 for nobody, 2 if the next man is the keeper, 1 if
    // he is an outfield player.
    result = !next ? 3 : isKeeper(next) ? 2 : 1;
  }
  s.marker = nullptr;
  return result;
}

namespace {

// Looks at the single most recent line, including one recorded with COMMENTARY_noteSaid, so any
// other line in between lifts the block.
bool lastSaidOneOf(std::initializer_list<std::uint16_t> ids) {
  const std::uint16_t last = COMMENTARY_getLastSaid();
  for (std::uint16_t id : ids)
    if (id == last) return true;
  return false;
}

bool withinQuarterWidth(const PlayerRecord* p) { return std::fabs(pos(p)[0]) <= pitchWidth() / 4.0f; }

// An opponent at the carrier's feet (within 16) and nobody of his side
// goal-side within 8 x 16 and 80 degrees: the carrier is just past his man.
bool justBeaten(const PlayerRecord* m) {
  TeamRecord* opponents = m->team ? m->team->opponent : nullptr;
  if (!opponents) return false;
  float d = 0.0f;
  PlayerRecord* close = TEAM_findNearestPlayer(pos(m), opponents, -1, &d);
  if (!close || d > 16.0f) return false;
  const PlayerRecord* cover = COMMENTARY_findGoalSideDefender(opponents, close, nullptr, 8, 80.0f);
  // The distance test is needed because the goal-side search also returns a defender in the cone
  // far away; beyond 128 he no longer counts as cover.
  return !cover || distanceXZ(pos(cover), pos(m)) > 8.0f * 16.0f;
}

void flushOrName(PlayerRecord* m) {
  if (!COMMENTARY_flushQueues()) COMMENTARY_sayPlayerName(m, true);
}

}  // namespace

// Runs on each step while the same player holds the ball for over 50 ticks. The rules stand in
// order of priority and most of them return, so a new rule's place decides what it can silence;
// the marks in the play state keep lines from repeating.
void COMMENTARY_onAttackingDribble(PlayerRecord* m) {
  if (!m || g_commentary.foul.inProgress) return;
  COMMENTARY_clearAllQueues();
  CommentaryPlayState& s = g_commentary.play;
  const std::int32_t t = EXCITE_situation().holdingTime;
  if (speed(m) == 0.0f) ++s.stillTicks;
  // A long spell in one zone with no opponent within 112. zoneTime may reach 400 while the holding
  // time is still under 250, because it carries over between team-mates. These lines are only
  // recorded, not played.
  if (t > 50 && t < 250 && s.zoneTime >= 400 && !isKeeper(m)) {
    const PlayerRecord* n = nearestOpponentToBall(m, 0);
    if (!n || distanceXZ(pos(n), pos(m)) > 112.0f) {
      if (inAttackingThird(m))
        COMMENTARY_noteSaid(1550);
      else if (inDefensiveThird(m))
        COMMENTARY_noteSaid(1551);
      else if (!inOwnHalf(m))
        COMMENTARY_noteSaid(1552);
      else
        return;
      return;
    }
  }
  const std::int32_t k = COMMENTARY_detectBeatMan(m);
  if (k > 0 && t > 99 && inAttackingThird(m)) {
    s.throughBallPlayer = m;
    RATING_addPoints(3, 0, m);
    if (k <= 1 && withinQuarterWidth(m) && !lastSaidOneOf({1541, 1542, 1528})) {
      COMMENTARY_addCandidate(1525, 1, 18, 2, 1, 1);
      s.dribbleTicks[2] = now();
    }
    if (k <= 2 && !s.dribbleOnce1528 && !lastSaidOneOf({1541, 1542})) {
      s.dribbleOnce1528 = true;
      COMMENTARY_addCandidate(1528, 1, 18, 2, 1, 8);
      COMMENTARY_addCandidate(738, 2, 43, 1, 1);
      s.dribbleTicks[0] = now();
    }
    if (k <= 3 && !s.dribbleOnce1541) {
      s.dribbleOnce1541 = true;
      COMMENTARY_addCandidate(1541, 1, 18, 2, 1, 0x10000);
      s.dribbleTicks[1] = now();
    }
    if (k <= 4 && !lastSaidOneOf({1541})) {
      COMMENTARY_addCandidate(1542, 1, 18, 2, 1, 0x20000);
      s.dribbleTicks[3] = now();
    }
    if (k == 5 && !s.dribbleOnce1542) {
      s.dribbleOnce1542 = true;
      COMMENTARY_addCandidate(1542, 1, 18, 2, 1, 0x20000);
      s.dribbleTicks[1] = s.dribbleTicks[3] = now();
    }
    flushOrName(m);
    return;
  }
  TeamRecord* opponents = m->team ? m->team->opponent : nullptr;
  // The keeper counts as a goal-side defender too, so this means that he has also been left behind
  // or lies outside the cone and radius.
  if (opponents && !COMMENTARY_findGoalSideDefender(opponents, nullptr, nullptr, 2, 60.0f) && !s.dribbleOnce1541) {
    s.throughBallPlayer = m;
    // The player is marked as through wherever he is, but the line needs a central position. Out
    // wide, flushOrName finds the queues empty and tries the name.
    if (withinQuarterWidth(m)) {
      s.dribbleOnce1541 = true;
      COMMENTARY_addCandidate(1541, 1, 18, 2, 1, 0x10000);
      s.dribbleTicks[1] = now();
    }
    flushOrName(m);
    return;
  }
  if (opponents && t > 99 && !s.dribbleOnce1528 && withinQuarterWidth(m) && !lastSaidOneOf({1541, 1542})) {
    const float* v = velocity(m);
    const float len = std::sqrt(v[0] * v[0] + v[2] * v[2]);
    float ahead[3] = {pos(m)[0], 0.0f, pos(m)[2]};
    // A standing carrier has no direction, and the test avoids dividing by zero; the point checked
    // is then his own position. With velocity (3, 4) the point lies 42 across and 56 along from
    // him.
    if (len > 0.0f) {
      ahead[0] += 70.0f * v[0] / len;
      ahead[2] += 70.0f * v[2] / len;
    }
    float d = 0.0f;
    if (!TEAM_findNearestPlayer(ahead, opponents, -1, &d) || d > 8.0f * 16.0f) {
      s.dribbleOnce1528 = true;
      COMMENTARY_addCandidate(1528, 1, 18, 2, 1, 8);
      // Goes to queue 2, so the flush speaks it after the line from queue 1 and not in its place.
      COMMENTARY_addCandidate(738, 2, 43, 1, 1);
      s.dribbleTicks[0] = now();
      flushOrName(m);
      return;
    }
  }
  if (opponents && t > 49 && !s.dribbleOnce1553 && withinQuarterWidth(m) &&
      !lastSaidOneOf({1525, 1541, 1542, 1528}) && justBeaten(m)) {
    s.dribbleOnce1553 = true;
    COMMENTARY_addCandidate(1553, 1, 18, 2, 1, 0x10000000);
    COMMENTARY_flushQueues();
    return;
  }
  if (!isKeeper(m) && m->flags & 1u && !inPenaltyArea(m) && !inDefensiveThird(m) && t > 75) {
    COMMENTARY_addCandidate(1536, 1, 18, 2, 1, 0x800);
    COMMENTARY_flushQueues();
    return;
  }
  if (isKeeper(m)) {
    // The sign turns the start into a depth towards his own goal at either end. The run line
    // requires a start within 864 of his goal line and that he is now outside the penalty area.
    const float startDepth = static_cast<float>(s.startZ) * -attackSign(m);  // depth towards his own goal
    if (!s.keeperRunOnce && s.startZValid && startDepth > pitchLength() / 2.0f - 864.0f && t > 100 &&
        !inPenaltyArea(m) && (g_ball.flags & 0x20u) == 0) {
      s.keeperRunOnce = true;
      s.startZValid = false;
      AUDIO_playCommentaryLine(7, 2, 1, 0x1000);
    } else if (!inOwnHalf(m) && t > 200) {
      EXCITE_setSituation(6);
      AUDIO_playCommentaryLine(7, 2, 1, 8);
    }
    return;
  }
  // The ground gained since he got the ball, positive towards the opponents' goal for both sides.
  const float run = (pos(m)[2] - static_cast<float>(s.startZ)) * attackSign(m);
  // Too short a run, a turn away from goal or a return to his own half ends the run, so the mark
  // is dropped and a later run can be announced again.
  if (run < 800.0f || velocity(m)[2] * attackSign(m) <= 0.0f || inOwnHalf(m)) {
    s.throughBallPlayer = nullptr;
    return;
  }
  if (t > 150 && inAttackingThird(m) && COMMENTARY_distanceToGoal(m) >= 1680.0f) {
    // The mark on throughBallPlayer doubles as a latch: once set to this carrier, later steps
    // return without repeating the line.
    if (t > 200 && s.throughBallPlayer != m) {
      EXCITE_setSituation(6);
      RATING_addPoints(2, 0, m);
      s.throughBallPlayer = m;
      if (!inPenaltyArea(m)) {
        const float startDepth = static_cast<float>(s.startZ) * attackSign(m);  // into the opponents' half
        // Below -48 the run began in his own half; up to 560 it began just past halfway. A later
        // start adds no line, so the name may be used instead.
        if (startDepth < -48.0f)
          COMMENTARY_addCandidate(1539, 1, 18, 2, 1, 0x4000);
        else if (startDepth < 560.0f)
          COMMENTARY_addCandidate(1533, 1, 18, 2, 1, 0x100);
        if (countInAttackingThird(m->team) > 6) COMMENTARY_addCandidate(1540, 2, 18, 2, 1, 0x8000);
      }
      flushOrName(m);
    }
    return;
  }
  if (speed(m) >= 7.0f && t > 150 && !inAttackingThird(m) && g_commentary.kick.kicker)
    COMMENTARY_saySkillRemark(g_commentary.kick.kicker, 9);
}

// --- Name calls ---------------------------------------------------------------------------

bool COMMENTARY_isDescribedPlayer(const PlayerRecord* p) {
  const CommentaryAnalyserState& a = g_commentary.analyser;
  return p && (p == a.throughSlot || p == a.runSlot || p == a.beatenSlot || p == a.goalSideSlot);
}

// Refuses unless a kicker is stored, no foul is in progress and the roster has a name for the
// player. Keepers, the kicker himself and anyone in a penalty area are not named.
void COMMENTARY_sayPlayerName(PlayerRecord* p, bool force) {
  CommentaryPlayState& s = g_commentary.play;
  const CommentaryMatchState& c = g_commentary;
  if (!p || !c.kick.kicker || c.foul.inProgress || !p->team) return;
  if (c.foul.startTick != 0 && now() - c.foul.startTick < 100) return;
  const MatchRoster::Slot* slot = MATCHROSTER_findSlotOrNull(p->team->side, p->playerId);
  if (!slot || slot->names[0].length() == 0) return;
  if (COMMENTARY_isScoreSummaryScheduled() || p == c.kick.kicker || isKeeper(p)) return;
  if (COMMENTARY_scaledClock() <= 4) return;
  if (inPenaltyArea(p)) return;
  bool e = false;
  if (inAttackingThird(p)) {
    // The stressed form is considered only in the attacking third, so force has no effect
    // elsewhere.
    e = p == s.lastNamed || COMMENTARY_distanceToGoal(p) < 1440.0f ||
        lastSaidOneOf({850, 1354, 1356, 1383, 1473, 1474, 1525, 1527, 1528, 1530, 1532, 1533, 1534, 1539, 1541, 1542,
                       1553, 1580, 1748, 1749}) ||
        COMMENTARY_isDescribedPlayer(p) || force;
  }
  const std::int32_t since = now() - s.lastNameTick;
  const bool named = s.lastNameTick != 0 || s.lastNamed;
  // Three waits apply once somebody has been named: 999 ticks for the same player in the same
  // form, 99 for the same player in the other form, and 74 before any plain call. A stressed call
  // of a different player may follow at once.
  if (named && ((e == s.lastEmphasis && p == s.lastNamed && since <= 999) || (!e && since <= 74) ||
                (p == s.lastNamed && since <= 99)))
    return;
  const PlayerRecord* last = s.lastNamed;
  // The ball came back to the man named before last from the one named last, as in a one-two. For
  // p named, then a team-mate, then p again within 250 ticks, this line replaces a third name.
  if (named && since <= 250 && p == s.namedBeforeLast && last && sideOf(last) == sideOf(p) && last == c.kick.kicker &&
      last == g_ball.lastOwner && p == g_ball.previousLastOwner) {
    COMMENTARY_sayDirect(1479, 15, 2, 1, 0x10000);
    return;
  }
  const char* language = CONFIG_exists("OPTIONS/TEXT_LANGUAGE") ? CONFIG_getString("OPTIONS/TEXT_LANGUAGE") : nullptr;
  const bool japanese = language && std::string_view(language) == "jpn";
  // Stored before the line goes out, because without a speech sink the phrase-start handler runs
  // inside the call below.
  s.pendingNamed = p;
  s.pendingEmphasis = e;
  s.pendingValid = true;
  AUDIO_playCommentaryLine(83, 2, p->playerId, japanese || e ? 2 : 1);
}

// --- The open-play analyser -----------------------------------------------------------------

namespace {

// Pairs a team id with the single bit sent for it in the team line; a team without a row gets no
// such line.
struct TeamBit {
  std::int32_t teamId;
  std::int32_t bit;
};
constexpr TeamBit kTeamLine[] = {{245, 1},       {229, 2},       {1, 4},         {241, 8},        {32, 0x20},
                                 {21, 0x10},     {234, 0x40},    {22, 0x80},     {5, 0x100},      {242, 0x200},
                                 {325, 0x400},   {44, 0x800},    {45, 0x1000},   {64, 0x2000},    {9, 0x4000},
                                 {66, 0x8000},   {11, 0x10000},  {73, 0x20000},  {243, 0x40000},  {52, 0x80000}};

}  // namespace

std::vector<std::int32_t> COMMENTARY_teamLineTeams() {
  std::vector<std::int32_t> ids;
  for (const TeamBit& tb : kTeamLine) ids.push_back(tb.teamId);
  return ids;
}

namespace {

// Gives one flag for the score as this side sees it: 8 for goalless, 1 for level with goals, 0x20
// and 4 for one ahead or behind, 0x10 and 2 for two or more. At 2-1 the leaders get 0x20 and the
// others 4.
std::int32_t scoreFlag(int side) {
  const std::int32_t mine = static_cast<std::int32_t>(g_statistics.scores[side]);
  const std::int32_t theirs = static_cast<std::int32_t>(g_statistics.scores[1 - side]);
  if (mine == 0 && theirs == 0) return 8;
  const std::int32_t d = mine - theirs;
  return d == 0 ? 1 : d == 1 ? 0x20 : d == -1 ? 4 : d >= 2 ? 0x10 : 2;
}

// Resets the per-carrier counters and once-only marks by assigning a blank state, then puts back
// what must outlive the change. A field that should last across carriers has to be saved and
// restored here, or it is lost.
void newCarrier(CommentaryAnalyserState& a, PlayerRecord* carrier) {
  PlayerRecord* previous = a.carrier;
  PlayerRecord* runSlot = a.runSlot;
  const std::int32_t teamLineTick = a.teamLineTick;
  const std::int32_t lastFlags = a.lastFlags, lastValue = a.lastValue;
  PlayerRecord* throughSlot = a.throughSlot;
  PlayerRecord* beatenSlot = a.beatenSlot;
  PlayerRecord* goalSideSlot = a.goalSideSlot;
  a = CommentaryAnalyserState{};
  a.carrier = carrier;
  a.previousCarrier = previous;
  // The run mark is the one slot that moves: it becomes the previous run, so the new carrier can
  // earn his own.
  a.previousRunSlot = runSlot;
  a.throughSlot = throughSlot;
  a.beatenSlot = beatenSlot;
  a.goalSideSlot = goalSideSlot;
  a.teamLineTick = teamLineTick;
  a.lastFlags = lastFlags;
  a.lastValue = lastValue;
  a.carrierChangeTick = now();
  a.zoneClass = zoneClass(carrier);
  a.lastZ = a.startZ = pos(carrier)[2];
}

}  // namespace

void COMMENTARY_analyseOpenPlay() {
  CommentaryAnalyserState& a = g_commentary.analyser;
  if (g_matchState.phase != 9) return;
  PlayerRecord* m = g_ball.owner;
  if (!m || !m->team || !m->team->opponent) {
    ++a.noCarrierTicks;
    return;
  }
  const std::int32_t step = g_clock.ticksThisStep > 0 ? g_clock.ticksThisStep : 1;
  // Read before newCarrier blanks the state; the penalty area rule below needs to know how long
  // the ball was without a carrier.
  const std::int32_t sinceCarrier = a.noCarrierTicks;
  if (m != a.carrier) newCarrier(a, m);
  a.noCarrierTicks = 0;
  a.possessionTicks += step;
  const std::int32_t zone = zoneClass(m);
  if (zone == a.zoneClass) {
    a.zoneClassTicks += step;
  } else {
    a.zoneClass = zone;
    a.zoneClassTicks = 0;
  }
  const float* at = pos(m);
  const float sign = attackSign(m);
  const float v = speed(m);
  if (v < 2.0f) a.slowTicks += step;
  PlayerRecord* c = TEAM_findNearestPlayerToBall(m->team->opponent, 0);
  // From here on a null value means that no opponent is within 96, which several rules take as
  // being unpressed.
  if (c && distanceXZ(pos(c), at) > 96.0f) c = nullptr;
  const std::int32_t t = a.possessionTicks;
  std::int32_t f = 0, value = 0;

  // The team line comes at most once in 3500 ticks, in the first two periods. newCarrier keeps its
  // tick, so a change of carrier does not shorten the wait.
  if (t > 49 && zone == 2 && !c && now() - a.teamLineTick > 3500 && g_clock.periodIndex <= 1 &&
      COMMENTARY_scaledClock() < 2640) {
    const std::int32_t teamId = MATCHROSTER_getSide(m->team->side)->teamId;
    for (const TeamBit& tb : kTeamLine) {
      if (tb.teamId != teamId) continue;
      AUDIO_playCommentaryLine(29, 2, scoreFlag(m->team->side), tb.bit);
      a.teamLineTick = now();
      break;
    }
  }
  const bool central = std::fabs(at[0]) <= pitchWidth() / 4.0f;
  if (central && !a.goalSideSlot && !a.through) {
    const std::int32_t k = COMMENTARY_detectBeatMan(m);
    if (k >= 1 && k <= 3 && !a.beatenSlot) {
      f = k == 1 ? 1 : k == 2 ? 0x2001 : 0x101;
      a.beatenSlot = m;
    } else if (k == 4) {
      f = 0x200;
      a.goalSideSlot = m;
    } else if (k == 5) {
      f = 0x300;
      a.goalSideSlot = m;
      a.through = true;
    }
  }
  if (t > 50 && central && !a.beatMan && justBeaten(m)) {
    a.beatMan = true;
    f |= 0x800;
  }
  const float halfW = pitchWidth() / 2.0f;
  if (std::fabs(at[0]) > halfW - 48.0f) a.wasWide = true;
  // He must have been within 48 of the touchline and then come more than 96 inside it. The gap
  // between the limits keeps small movements along the line from counting.
  if (a.wasWide && std::fabs(at[0]) < halfW - 96.0f && !a.cutInside) {
    a.cutInside = true;
    f |= 0x10000;
  }
  // Three eighths of the pitch length from the centre leaves the last eighth before the goal line,
  // which lies at four eighths.
  if (!a.wingLine && t > 50 && inAttackingThird(m) && at[2] * sign > 3.0f * pitchLength() / 8.0f &&
      std::fabs(at[0]) > 1056.0f) {
    a.wingLine = true;
    AUDIO_playCommentaryLine(99, 0);
  }
  const float run = (at[2] - a.startZ) * sign;
  const bool faster = (at[2] - a.lastZ) * sign > 0.0f && v > 4.0f;
  if (t > 149 && !inPenaltyArea(m) && inAttackingThird(m) && faster && !c && !a.runDescribed) {
    // The longest run wins and the branches are exclusive, with runDescribed allowing one
    // description per carrier. A straight run of 1120 must also have lasted 200 ticks.
    if (run >= 1920.0f) {
      f |= 0x40;
      a.runSlot = m;
      a.runDescribed = true;
    } else if (a.wasWide && std::fabs(at[0] - a.wideX) >= 1120.0f) {
      f |= 0x20000;
      a.runDescribed = true;
    } else if (run >= 1120.0f && t >= 200) {
      f |= 0x10;
      a.runDescribed = true;
    }
    if (a.runDescribed && countInAttackingThird(m->team) >= 7) f |= 0x80;
  }
  // Stops following him once he has been wide, so it keeps the last position before that and the
  // cross-field run is measured from there.
  if (!a.wasWide) a.wideX = at[0];
  if (t > 750 && inOwnHalf(m) && a.slowTicks < 250 && !c && !a.slowOnce) {
    a.slowOnce = true;
    f |= 0x400;
  }
  if (a.slowTicks > 750 && a.slowTicks < 1000) {
    f |= 0x1000;
    // Set back to 20 and not latched, so the remark can return after another long slow spell.
    a.slowTicks = 20;
  }
  if (t > 399 && zone == 2 && a.slowTicks < 250 && !c && !a.midOnce) {
    a.midOnce = true;
    f |= 8;
  }
  if ((m->flags & 1u) != 0 && t > 49 && !inPenaltyArea(m) && zone != 1) f |= 0x20;
  if (t > 150 && t < 200 && a.zoneClassTicks >= 450 && a.zoneClassTicks <= 599 && !c) {
    if (zone == 0 && !inPenaltyArea(m))
      value = 4;
    else if (zone == 1)
      value = 1;
    else if (inOwnHalf(m) && (m->flags & 1u) != 0)
      value = 2;
  }
  const std::int32_t prev = EXCITE_situation().previousCode;
  if (inPenaltyArea(m) && a.previousCarrier && now() - a.carrierChangeTick <= 150 && sinceCarrier <= 150 &&
      prev != 2 && prev != 5) {
    // A cross is tried only in the first 25 ticks of possession, and a spoken one leaves the flags
    // alone. Otherwise the plain assignment replaces all bits gathered above, so this must come
    // after them.
    if (inAttackingThird(m) && (t >= 25 || !COMMENTARY_sayCrossReceived(m, a.previousCarrier))) {
      f = 4;
      value = 0;
    } else if (inDefensiveThird(m) && a.previousCarrier == g_commentary.kick.kicker && t < 25) {
      if (c)
        f = 2;
      else if (sideOf(a.previousCarrier) != sideOf(m))
        AUDIO_playCommentaryLine(1, 2, 1, 0x20000);
    }
  }
  // Updated after the run test, which compares the present depth with that of the last step.
  a.lastZ = at[2];
  if (t > 50 && inAttackingThird(m) && !c && !a.through) {
    if (CPUAI_isClearOfAllDefenders(m)) {
      AUDIO_playCommentaryLine(102, 2, 0x100, 0);
      a.throughSlot = m;
      a.through = true;
      // Returns before the general line, so the flags gathered in this step are dropped and
      // lastFlags stays as it was.
      return;
    }
    float toward[3];
    if (CPUAI_isThroughOnGoal(m, toward) && !a.throughSlot) {
      AUDIO_playCommentaryLine(101, 0);
      a.throughSlot = m;
      a.through = true;
      return;
    }
  }
  // A condition that holds for many steps is spoken once: flag 0x20 alone, repeated each step,
  // passes only the first time. The last pair is kept across carriers, so the next man does not
  // repeat it either.
  if ((f != 0 || value != 0) && (f != a.lastFlags || value != a.lastValue)) {
    AUDIO_playCommentaryLine(102, 2, f, value);
    a.lastFlags = f;
    a.lastValue = value;
  }
}

// Returns true when a line was played, which tells the analyser to leave out its own penalty area
// remark.
bool COMMENTARY_sayCrossReceived(PlayerRecord* r, PlayerRecord* passer) {
  if (!r || !passer) return false;
  const std::int32_t prev = EXCITE_situation().previousCode;
  if (!inAttackingThird(passer) || std::fabs(pos(passer)[0]) <= 1056.0f) return false;
  if (!inPenaltyArea(r) || std::fabs(pos(r)[0]) >= 768.0f || isKeeper(r) || isKeeper(passer)) return false;
  // Very short passes and those after situations 2, 3 and 5 are not treated as crosses.
  if (distanceXZ(pos(r), pos(passer)) < 320.0f || prev == 2 || prev == 3 || prev == 5) return false;
  // Reached by a defender or by the other side; it gets the line for a cross dealt with, not one
  // for a cross received.
  if (sideOf(r) != sideOf(passer) || !inAttackingThird(r)) {
    AUDIO_playCommentaryLine(1, 2, 1, 0x20);
    return true;
  }
  const std::int32_t kind = g_commentary.kick.kind;
  const std::int32_t k = (kind & 1) != 0 ? 1 : (kind & 2) != 0 ? 2 : 0;
  const float x = pos(passer)[0];
  // The sides swap with the direction of play: x > 0 is left for a side with direction 1 and right
  // for one with direction 0.
  const bool left = (r->team->direction == 1 && x > 0.0f) || (r->team->direction == 0 && x < 0.0f);
  AUDIO_playCommentaryLine(100, 3, k, sideOf(r) + 1, left ? 1 : 2);
  return true;
}
