// Lines on a struck ball: every kick is recorded, a watch judges the flight a
// few ticks later (long balls, clearances, keeper kicks, set-piece kicks),
// crosses and skill remarks, and a ball that strikes a player.
#include <cmath>

#include "match/ball.h"
#include "match/matchevent.h"
#include "match/ballpredict.h"
#include "match/pitch.h"
#include "match/records.h"
#include "platform/mathutil.h"
#include "present/commentary.h"
#include "present/commentary_state.h"
#include "present/crowd_excite.h"
#include "present/crowd_rating.h"
#include "present/camera_closeup.h"
#include "present/camera_core.h"
#include "present/cutscene_engine.h"
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
#include "present/replay_script.h"
#include "match/controller.h"
#include "teamai/formation.h"
#include "teamai/teamqueries.h"

using namespace commentary;

namespace {

// Turns a struck ball into speech in two stages. COMMENTARY_onKick stores the kicker, the kind
// bits and the strike position in g_commentary.kick, then either speaks at once or arms the watch.
// When the watch callback runs, COMMENTARY_watchKickFlight compares the predicted ball with that
// stored position and hands the flight to one of three judges. Later readers, such as the distance
// helper and the reception lines, use the same stored kick, so it must be recorded before they
// run. Events and deflections feed the same shared state, and a deflection ends the kick by
// clearing its kicker.
float octagonal(float dx, float dz) {
  const float ax = std::fabs(dx), az = std::fabs(dz);
  return ax > az ? ax + az * 0.5f : az + ax * 0.5f;
}

// The caller must have blanked the watch first: COMMENTARY_onKick reads a null callback as
// "nothing armed yet" when it decides whether a later rule may still arm it.
void armWatch(std::uint32_t interval) {
  CommentaryWatch& w = g_commentary.watch;
  w.interval = interval;
  w.callback = COMMENTARY_watchKickFlight;
  w.start = static_cast<std::uint32_t>(now());
}

// Towards the opponents' goal for the kicker's direction of play.
bool towardsOpponents(const PlayerRecord* kicker, std::int32_t d) {
  // Direction 2 means the flight has no clear run along the pitch, so it counts as towards nobody.
  // A side with direction 0 attacks +z, which is flight direction 1; the other side needs 0.
  if (!kicker || !kicker->team || d == 2) return false;
  return kicker->team->direction == 0 ? d == 1 : d == 0;
}

void judgeLoftedKick(CommentaryKickState& k, std::int32_t d, const float flight[3]) {
  k.lofted = k.goalOrOut = false;
  // A kick that stays below this height leaves the previous direction and long-ball tick alone, so
  // it neither extends nor breaks a sequence.
  if (BALL_getMaxHeight() < 104.0f) return;
  k.sequenceCode = 0;
  k.directionChange = 0;
  if (d == 2 || BALL_isGoalPredicted() || BALL_isOutOfPlayPredicted()) return;
  // A lofted kick within 150 ticks of the last one belongs to a sequence: 4 repeats its direction,
  // 3 sends the ball back. With the last at tick 1000, one judged at 1120 is in sequence and one
  // at 1200 is not. This has to read previousFlightDirection before it is overwritten below.
  if (now() - k.lastLongBallTick <= 150 && k.lastLongBallTick != 0)
    k.sequenceCode = d == k.previousFlightDirection ? 4 : 3;
  else
    k.sequenceCode = towardsOpponents(k.kicker, d) ? 1 : 2;
  k.directionChange = d != k.previousFlightDirection ? 2 : 1;
  k.previousFlightDirection = d;
  k.lastLongBallTick = now();
  // A spoken skill remark takes the place of the long-ball line, but the sequence state above is
  // already updated, so the next kick is still judged correctly.
  if (!inAttackingThird(k.kicker) && flight[0] >= 192.0f && COMMENTARY_saySkillRemark(k.kicker, 8)) return;
  // The tests run from the most particular case to the fallback. A sequence outranks where the
  // kick came from, so codes 3 and 4 must stay ahead of the position tests.
  if (k.sequenceCode == 3) {
    COMMENTARY_sayDirect(1395, 12, 2, 1, 0x800);
  } else if (k.sequenceCode == 4) {
    COMMENTARY_sayDirect(1390, 12, 2, 1, 0x40);
  } else if (towardsOpponents(k.kicker, d) && k.directionChange == 1) {
    COMMENTARY_sayDirect(1391, 12, 2, 1, 0x80);
  } else if (towardsOpponents(k.kicker, d) && inAttackingThird(k.kicker)) {
    COMMENTARY_sayDirect(1393, 12, 2, 1, 0x200);
  } else if (towardsOpponents(k.kicker, d) && inPenaltyAreaAt(k.position)) {
    COMMENTARY_sayDirect(1394, 12, 2, 1, 0x400);
  } else {
    COMMENTARY_sayDirect(1392, 12, 2, 1, 0x100);
  }
}

void judgeClearance(CommentaryKickState& k, std::int32_t d, const float* p) {
  const float half = pitchLength() / 2.0f;
  // Applies to a kick struck less than 1152 from the goal line in the kicker's own third. Leaving
  // here also leaves previousFlightDirection unchanged.
  if (!inDefensiveThird(k.kicker) || std::fabs(k.position[2]) <= half - 1152.0f || EXCITE_situation().code == 3)
    return;
  k.previousFlightDirection = d;
  if (g_ball.position[1] < 128.0f || BALL_isOutOfPlayPredicted()) return;
  const bool fromPlus = k.position[2] > 0.0f;
  // The argument is a distance from the halfway line on the side the kick came from, so a larger
  // value is easier to reach. A kick from z = 2000 predicted to reach z = 900 passes beyond(960)
  // but fails beyond(720).
  auto beyond = [&](float shortOfHalfway) { return fromPlus ? p[2] < shortOfHalfway : p[2] > -shortOfHalfway; };
  if (isKeeper(k.kicker)) {
    if (beyond(720.0f)) {
      EXCITE_setSituation(7);
      COMMENTARY_sayDirect(1281, 7, 2, 1, 4);
    }
    return;
  }
  bool said = true;
  // Struck from in front of the goal, within 80 of the line, the ball needs to travel least. The
  // limits fall from 1200 to 960 to 720 as the starting place gets less desperate, so the tightest
  // place has to be tested first.
  if (std::fabs(k.position[0]) < 402.816f + 16.0f && std::fabs(k.position[2]) >= half - 80.0f && beyond(1200.0f))
    COMMENTARY_sayDirect(838, 1, 2, 1, 8);
  else if (inPenaltyAreaAt(k.position) && beyond(960.0f))
    COMMENTARY_sayDirect(837, 1, 2, 1, 4);
  else if (beyond(720.0f))
    COMMENTARY_sayDirect(836, 1, 2, 1, 2);
  else
    said = false;
  // Points and the new situation are tied to a spoken line, so a clearance that falls short
  // changes neither.
  if (said) {
    RATING_addPoints(2, 1, k.kicker);
    EXCITE_setSituation(7);
  }
}

void judgeSetPieceKick(CommentaryKickState& k, std::int32_t d, const float* p) {
  k.previousFlightDirection = d;
  if (!p) return;
  const float half = pitchLength() / 2.0f;
  // Both ends are folded onto one: a kick from z = 2000 predicted at z = 500 gives -500, still in
  // the half it was struck from.
  const bool fromPlus = k.position[2] > 0.0f;
  const float q = p[0];
  const float z = fromPlus ? -p[2] : p[2];  // the kick's own end is -z
  const bool wide = std::fabs(q) > pitchWidth() / 4.0f + 320.0f;
  // A ball predicted out gets a line if it crosses the goal line at the kick's own end or a
  // touchline; leaving at the far end is passed over in silence. Either way the landing rules
  // below are skipped.
  if (BALL_isOutOfPlayPredicted()) {
    if (z < -half)
      COMMENTARY_sayDirect(1440, 14, 3, 4, 2, 0);
    else if (std::fabs(q) > pitchWidth() / 2.0f)
      COMMENTARY_sayDirect(1441, 14, 3, 4, 4, 0);
    return;
  }
  if (z < 0.0f) {
    const float deep = fromPlus ? 1280.0f : 1440.0f;
    // The deep zone is measured from the goal line of the kick's own end, and its depth depends on
    // which end that is.
    if (z < -half + deep) {
      if (wide)
        COMMENTARY_sayDirect(1447, 14, 3, 4, 0x100, 0);
      else
        COMMENTARY_sayDirect(1442, 14, 3, 4, 8, 0);
    } else if (wide) {
      COMMENTARY_sayDirect(1445, 14, 3, 4, 0x40, 0);
    } else {
      COMMENTARY_sayDirect(1444, 14, 3, 4, 0x20, 0);
    }
    return;
  }
  if (wide)
    COMMENTARY_sayDirect(1446, 14, 3, 4, 0x80, 0);
  else if (MATH_random() % 100u > 39u)
    COMMENTARY_sayDirect(1439, 14, 3, 4, 1, 0);
  else
    COMMENTARY_sayDirect(1444, 14, 3, 4, 0x20, 0);
}

// One row ties a remark kind to the attribute that must be outstanding, the opening line, and the
// closing line that may follow it.
struct SkillRemark {
  std::int32_t kind;
  int position;
  std::uint16_t first;
  std::int32_t firstFlag;
  std::uint16_t closing;
  std::int32_t closingFlag;
};
constexpr SkillRemark kSkillRemarks[] = {{8, 6, 682, 2, 1520, 0x800},   {4, 10, 683, 4, 1521, 0x1000},
                                         {0, 14, 684, 8, 1522, 0x2000}, {9, 9, 685, 0x10, 1523, 0x4000},
                                         {2, 17, 686, 0x20, 1524, 0x8000}};

}  // namespace

// For the last kicker the distance is taken from where he struck the ball, not from where he has
// run since. A missing player or team gives 0, which a "closer than" test will accept.
float COMMENTARY_distanceToGoal(const PlayerRecord* p) {
  if (!p || !p->team) return 0.0f;
  const float* at = p == g_commentary.kick.kicker ? g_commentary.kick.position : pos(p);
  const float goalZ = -ownGoalLineZ(p);
  // The octagonal measure adds half the shorter side to the longer: 300 across and 400 along give
  // 400 + 150 = 550, where the straight line is 500. Limits compared with this result are in that
  // measure.
  return octagonal(at[0], at[2] - goalZ);
}

// Fills {octagonal distance, dx, dz}. All three stay zero when the ball is owned, no kicker is
// stored or there is no prediction, and the watch then reads a zero flight as having no direction.
void COMMENTARY_getKickFlight(float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  const CommentaryKickState& k = g_commentary.kick;
  if (g_ball.owner || !k.kicker || g_matchState.phase != 9) return;
  const float* p = FORMATION_getPredictedBallState();
  if (!p) return;
  out[1] = p[0] - k.position[0];
  out[2] = p[2] - k.position[2];
  out[0] = octagonal(out[1], out[2]);
}

// Forgets the flight and any pending watch but keeps the kicker and strike position, which other
// lines still consult.
void COMMENTARY_clearPlayState() {
  CommentaryKickState& k = g_commentary.kick;
  k.flightDirection = k.previousFlightDirection = 2;
  k.sequenceCode = k.directionChange = k.directionChangeCopy = 0;
  k.lastLongBallTick = 0;
  k.lofted = k.goalOrOut = false;
  g_commentary.watch = CommentaryWatch{};
}

void COMMENTARY_onKick(PlayerRecord* kicker, std::int32_t kind) {
  if (!kicker) return;
  CommentaryKickState& k = g_commentary.kick;
  k.previousKicker = k.kicker;
  k.kicker = kicker;
  k.kind = kind;
  // The position is copied because the player moves on while the flight is still being judged.
  const float* at = pos(kicker);
  k.position[0] = at[0];
  k.position[1] = at[1];
  k.position[2] = at[2];
  k.crossFlags = 0;
  // Dropping the old watch stops an earlier kick from being judged with this kick's data.
  g_commentary.watch = CommentaryWatch{};
  g_commentary.watch.start = static_cast<std::uint32_t>(now());
  k.nearestOpponent = kicker->team && kicker->team->opponent ? TEAM_findNearestPlayerToBall(kicker->team->opponent, -1)
                                                             : nullptr;
  k.lofted = k.goalOrOut = false;
  k.sequenceCode = 0;
  // The long-ball sequence survives only from one kick of kind 8 to the next; a kick of another
  // kind in between restarts it.
  if (kind != 8) {
    k.directionChange = k.directionChangeCopy = 0;
    k.lastLongBallTick = 0;
  }
  const bool opponentsHalf = !inOwnHalf(kicker);
  if (opponentsHalf && (kind & 0x10) != 0) {
    COMMENTARY_sayDirect(1397, 12, 2, 1, 0x2000);
  } else if (opponentsHalf && (kind & 0x20) != 0) {
    COMMENTARY_sayDirect(1399, 12, 2, 1, 0x8000);
  } else if ((kind & 8) != 0) {
    EXCITE_setSituation(1);
    armWatch(16);
  } else if ((kind & 0x800) != 0) {
    // Stored as kind 8 but judged here and now from the ball prediction, without arming a watch.
    k.kind = 8;
    EXCITE_setSituation(1);
    k.lofted = true;
    if (BALL_isGoalPredicted() || BALL_isOutOfPlayPredicted())
      k.goalOrOut = true;
    else
      COMMENTARY_sayDirect(1388, 12, 2, 1, 16);
  } else {
    const float half = pitchLength() / 2.0f;
    // Covers the last 864 + 400 = 1264 before the goal line. The clearance watch is armed for a
    // keeper, or for an outfield player with an opponent within 400 of the ball.
    if (inDefensiveThird(kicker) && std::fabs(k.position[2]) > half - 864.0f - 400.0f) {
      const bool near = k.nearestOpponent && distanceXZ(pos(k.nearestOpponent), g_ball.position) <= 400.0f;
      if (isKeeper(kicker) || near) armWatch(37);
    }
    // Runs only if the clearance rule has not armed the watch, so its longer wait is not replaced
    // by this short one.
    if (!g_commentary.watch.callback && (kind & 4) != 0 && !inOwnHalf(kicker)) armWatch(5);
  }
}

bool COMMENTARY_watchKickFlight() {
  CommentaryKickState& k = g_commentary.kick;
  // Once somebody has the ball there is no flight left to judge, and resetting both directions
  // keeps the next kick from being compared with a stale one.
  if (g_ball.owner || !k.kicker || g_matchState.phase != 9) {
    k.flightDirection = k.previousFlightDirection = 2;
    return true;
  }
  float f[3];
  COMMENTARY_getKickFlight(f);
  std::int32_t d = 2;
  // A direction needs more travel along the pitch than across it, and over 320 of it. With dx =
  // 200 and dz = -900 the result is 0; with dx = 900 and dz = 400 it stays 2.
  if (!(std::fabs(f[2]) <= std::fabs(f[1]) || std::fabs(f[2]) <= 320.0f || f[0] < 160.0f)) d = f[2] > 0.0f ? 1 : 0;
  k.flightDirection = d;
  const float* p = FORMATION_getPredictedBallState();
  if (!p) return true;
  // Kind bit 8 is tested first, so a lofted kick is judged as one even when the situation code is
  // 8.
  if ((k.kind & 8) != 0) {
    judgeLoftedKick(k, d, f);
  } else if (EXCITE_situation().code != 8) {
    judgeClearance(k, d, p);
  } else {
    judgeSetPieceKick(k, d, p);
  }
  return true;
}

// Grades run upwards from 'a' to 'd': 84 is still 'c' and 85 is 'd'. Missing data or an index
// outside 0 to 31 gives 'a', which keeps the skill remark from being made.
char COMMENTARY_skillGrade(const PlayerRecord* p, int position) {
  if (!p || !p->attributes || position < 0 || position >= 32) return 'a';
  const int v = p->attributes[position];
  return v >= 85 ? 'd' : v >= 70 ? 'c' : v >= 50 ? 'b' : 'a';
}

bool COMMENTARY_saySkillRemark(PlayerRecord* player, std::int32_t kind) {
  if (!player) return false;
  // When the period has a length, remarks are kept to clock values from 300 to 2400.
  if (COMMENTARY_periodHasLength()) {
    const std::int32_t clock = COMMENTARY_scaledClock();
    if (clock < 300 || clock > 2400) return false;
  }
  CommentaryKickState& k = g_commentary.kick;
  // Tick 0 means no remark has been made yet; otherwise at least 500 ticks must pass between two,
  // whoever the player is.
  if (k.lastSkillRemarkTick != 0 && now() - k.lastSkillRemarkTick < 500) return false;
  for (const SkillRemark& r : kSkillRemarks) {
    if (r.kind != kind) continue;
    if (COMMENTARY_skillGrade(player, r.position) != 'd') return false;
    COMMENTARY_sayDirect(r.first, 42, 4, 1, r.firstFlag, 0, 0);
    k.lastSkillRemarkTick = now();
    // About half of the remarks are followed by two further lines.
    if (MATH_random() % 100u < 50u) {
      COMMENTARY_sayDirect(1344, 9, 1, 1);
      COMMENTARY_sayDirect(r.closing, 17, 3, 2, r.closingFlag, 0);
    }
    return true;
  }
  return false;
}

void COMMENTARY_onPlayEvent(int id, const void* payload) {
  CommentaryPlayState& s = g_commentary.play;
  if (id == 27) {
    COMMENTARY_analyseOpenPlay();
    return;
  }
  if (id != 78) return;
  PlayerRecord* kicker = MATCHEVENT_payloadPlayer(payload, 0);
  if (!kicker) return;
  s.playKicker = kicker;
  s.playKind = MATCHEVENT_payloadWord(payload, 2);
  // Cleared before the early returns below, so flags from an earlier kick cannot be read as
  // belonging to this one.
  s.playCrossFlags = 0;
  if (EXCITE_situation().code == 3 || g_commentary.foul.inProgress || isKeeper(kicker)) return;
  if (std::fabs(pos(kicker)[2]) < pitchLength() / 2.0f - 400.0f || s.playKind != 4) return;
  s.playCrossFlags = MATCHEVENT_payloadWord(payload, 4);
  if (FIELD_isInPenaltyArea(g_ball.position)) return;
  const std::int32_t flags = s.playCrossFlags;
  std::int32_t argument;
  if (COMMENTARY_distanceToGoal(kicker) >= 2160.0f) {
    argument = 8;
  } else {
    // Builds a bit set. Closer than 2160 with flags 0x380 it becomes 0x14 + 2 + 1 = 0x17; further
    // away the same flags give 8 + 1 = 9.
    argument = (flags & 0x80) != 0 ? 0x14 : 0x10;
    if ((flags & 0x100) != 0) argument += 2;
  }
  if ((flags & 0x200) != 0) argument += 1;
  AUDIO_playCommentaryLine(103, 1, argument);
}

void COMMENTARY_onDeflection(PlayerRecord* player, std::int32_t kind) {
  if (!player) return;  // a touch with no player changes nothing
  COMMENTARY_clearSpareRemarkTick();
  if (kind == 2 || COMMENTARY_getRestartSide() != 2) return;
  if (g_matchState.phase != 9 && g_matchState.phase != 7) return;
  CommentaryKickState& k = g_commentary.kick;
  const ExciteSituation& ex = EXCITE_situation();
  // True for a touch by the kicker's opponents on a kick with kind bit 4, or for a touch after
  // situation 3, whichever side made it.
  const bool otherSide = (k.kicker && (k.kind & 4) != 0 && sideOf(player) != sideOf(k.kicker)) || ex.previousCode == 3;
  if ((kind == 1 || (kind == 0 && otherSide)) && inOwnHalf(player)) {
    if (ex.previousCode == 3 && EXCITE_isInPassingMove(player) && ex.touchCount > 1) {
      COMMENTARY_sayDirect(848, 1, 2, 1, 0x2000);
      if (CommentaryPlayerStats* st = COMMENTARY_playerStats(player)) ++st->offTarget;
    } else if (otherSide && !BALL_isGoalPredicted() && (g_ball.flags & 2u) == 0 && COMMENTARY_getRestartSide() == 2) {
      COMMENTARY_sayDirect(847, 1, 2, 1, 0x1000);
      if (CommentaryPlayerStats* st = COMMENTARY_playerStats(player)) ++st->offTarget;
    }
  }
  // With the kicker gone, the flight helper returns zeros and an ordinary reception finds no
  // passer. The passing move is ended last because the test above still needs it.
  k.previousKicker = k.kicker;
  k.kicker = nullptr;
  EXCITE_endPassingMove();
}
