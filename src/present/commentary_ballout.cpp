// The ball over a goal line: was it a missed shot, how wide or high, what it
// means for the shooter, his side and the match; penalty and shoot-out misses;
// the short out-of-play lines of events 56 and 57.
#include <cmath>

#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/stats.h"
#include "platform/mathutil.h"
#include "present/commentary.h"
#include "present/commentary_state.h"
#include "present/crowd_excite.h"
#include "present/crowd_rating.h"
#include "teamai/teamqueries.h"

using namespace commentary;

namespace {

// Compared with the absolute sideways position of the ball, so one value serves both posts. A ball
// at exactly this distance counts as wide, while one at exactly kBar height does not count as
// over.
constexpr float kHalfGoal = 201.408f;
constexpr float kBar = 136.96f;
// Stands for a ball that crossed between the posts and no higher than the bar. It lies outside the
// classes 0 to 5, so the tests on those classes pass it by unless they name it.
constexpr int kNotClassified = 999;

// The side whose goal line is at the ball's end.
int defendingSide() {
  // With side 0 at direction 1 and the ball at positive z, both halves of the comparison are true
  // and the answer is side 0. At negative z with direction 0 both are false, which again gives
  // side 0. A z of exactly zero counts as the negative end.
  const bool plusEnd = g_ball.position[2] > 0.0f;
  // Direction 0 defends the goal at negative z.
  return plusEnd == (g_teams[0].direction == 1) ? 0 : 1;
}

// Can still be null when neither a last touch nor a last owner is recorded, so callers test the
// result.
PlayerRecord* lastToucher() { return g_matchState.lastTouchPlayer ? g_matchState.lastTouchPlayer : g_ball.lastOwner; }

// Height decides for class 4: less than 48 above the bar, that is below 184.96, is close. The
// height is read from the live ball, not stored with the class.
bool closeMiss(std::int32_t cls) { return cls == 0 || (cls == 4 && g_ball.position[1] < kBar + 48.0f); }

}  // namespace

// Picks one outcome in a fixed order: the goalFlag118 case, a goal frame kind already set, the
// shoot-out, a missed shot, and last the plain line of event 14. The exit is counted for the
// defending side before any of these can return, so the count covers each of them. The result is
// true on each path.
bool COMMENTARY_onBallOverGoalLine() {
  CommentaryMatchState& c = g_commentary;
  c.story.spareRemarkTick = 0;
  if (CommentarySideStats* s = COMMENTARY_sideStats(defendingSide())) ++s->goalLineExits;
  if (c.goalFlag118) {
    if (std::fabs(g_ball.position[0]) < kHalfGoal) play(2, {16, 0x200000});
    c.goalFlag118 = false;
    return true;
  }
  c.goalFlag118 = false;
  const std::int32_t frame = EXCITE_situation().goalFrameKind;
  if (frame == 1 || frame == 2) return true;
  if (inShootOut()) {
    COMMENTARY_sayShootOutMiss();
    return true;
  }
  if (!COMMENTARY_checkMissedShot()) play(14, {4, 0, 4});
  return true;
}

// Decides whether the exit was a shot and, if so, builds and flushes its remarks. Every false
// return comes before the queues or counts are touched, so the caller can still play its plain
// line.
bool COMMENTARY_checkMissedShot() {
  CommentaryMatchState& c = g_commentary;
  if (c.foul.inProgress || BALL_isGoalPredicted() || g_ball.owner) return false;
  PlayerRecord* P = lastToucher();
  const int defending = defendingSide();
  // The shooter must belong to the attacking side and be last toucher, kicker and last owner at
  // once. A deflection off someone else therefore fails here, as do keepers and players in their
  // own half.
  if (!P || sideOf(P) != 1 - defending || P != c.kick.kicker || P != g_ball.lastOwner || isKeeper(P) || inOwnHalf(P))
    return false;
  const ExciteSituation& ex = EXCITE_situation();
  if ((c.kick.kind & 0x1000) != 0 || ex.code == 5) return false;
  const float x = std::fabs(g_ball.position[0]);
  if (x >= 1056.0f + 80.0f || ex.code == 7 || ex.code == 2) return false;
  if (g_ball.groundSpeed < 4.0f && ex.code != 4) return false;
  // Without the cross flag the ball must leave within 480 of the middle, and a player outside the
  // attacking third must have kicked from within 1056 of it. Situation code 3 is exempt from both
  // limits.
  if (!ex.crossFlag) {
    if (!inAttackingThird(P) && std::fabs(c.kick.position[0]) > 1056.0f && ex.code != 3) return false;
    if (x >= 480.0f && ex.code != 3) return false;
  }
  if (since(c.story.lastSaveRemarkTick) < 50) return false;
  COMMENTARY_countBlocked(P);
  COMMENTARY_clearAllQueues();
  if (ex.code == 4 || g_matchState.previousPhase == 4) {
    COMMENTARY_sayPenaltyMiss(P);
  } else {
    COMMENTARY_addMissedShotRemarks(P);
    // Read only after the remarks are built, so points and the miss run are already updated when
    // the queues are emptied. Returning true keeps the caller from adding its plain line.
    if (c.nearMissFlag) {
      COMMENTARY_clearAllQueues();
      return true;
    }
  }
  COMMENTARY_flushQueues();
  return true;
}

// Only queues the line; COMMENTARY_checkMissedShot flushes it. The first remark needs a ball
// between the posts and over the bar, so one that is both high and wide takes the second.
void COMMENTARY_sayPenaltyMiss(PlayerRecord* P) {
  RATING_addPoints(-15, 0, P);
  if (std::fabs(g_ball.position[0]) < kHalfGoal && g_ball.position[1] > kBar)
    add(1490, 1, 16, {1, 8});
  else
    add(1494, 1, 16, {1, 128});
}

void COMMENTARY_sayShootOutMiss() {
  CommentaryMatchState& c = g_commentary;
  // The previous kicker stands in when the current one is already cleared.
  PlayerRecord* P = c.kick.kicker ? c.kick.kicker : c.kick.previousKicker;
  RATING_addPoints(-15, 0, P);
  // Once the shoot-out is at a deciding kick or settled, no miss line is queued. The ending word
  // becomes 3 only if none was chosen before, and the 15 points are already taken.
  if ((g_statistics.shootOut.flags & (SHOOTOUT_MUST_SCORE | SHOOTOUT_DECIDED)) != 0) {
    if (c.shootOutEndingWord == 0) c.shootOutEndingWord = 3;
    return;
  }
  COMMENTARY_clearAllQueues();
  std::uint16_t remark;
  std::int32_t arg;
  if (std::fabs(g_ball.position[0]) >= kHalfGoal) {
    add(1494, 1, 16, {1, 128});
    remark = 671;
    arg = 2048;
  } else if (g_ball.position[1] > kBar) {
    add(1490, 1, 16, {1, 8});
    remark = 672;
    arg = 4096;
  } else {
    add(1494, 1, 16, {1, 128});
    COMMENTARY_flushQueues();
    return;
  }
  // Values 0 to 19 pass, so about one miss in five gets the follow-up. A ball inside the frame
  // returned earlier and has none.
  if (MATH_random() % 100u < 20u) add(remark, 2, 41, {2, arg});
  COMMENTARY_flushQueues();
}

// Grades the miss, updates the side's run of misses and the rating, then fills the queues: queue 1
// with the main line, queue 2 with reasons and history, queues 3 to 5 with counts, score and
// table. It does not flush; COMMENTARY_checkMissedShot does that or discards the lot.
void COMMENTARY_addMissedShotRemarks(PlayerRecord* P) {
  CommentaryMatchState& c = g_commentary;
  CommentaryStoryState& st = c.story;
  const int s = sideOf(P), o = 1 - s;
  const std::int32_t d = goals(s) - goals(o);
  const float half = pitchLength() / 2.0f;
  const float* kick = c.kick.position;
  // The pitch is centred on z = 0, so negating the player's own goal line gives the line he
  // attacks. D1 is then the ground distance from the kick to the middle of that goal.
  const float goalZ = -ownGoalLineZ(P);
  const float D1 = std::sqrt(kick[0] * kick[0] + (kick[2] - goalZ) * (kick[2] - goalZ));
  // A miss by the other side restarts the run at 1. The remark for a run further down asks for
  // exactly 2, so a third miss in a row does not repeat it.
  st.missRun = st.missSide == s ? static_cast<std::uint16_t>(st.missRun + 1) : 1;
  st.missSide = s;
  // The miss class.
  const float x = std::fabs(g_ball.position[0]);
  std::int32_t cls = kNotClassified;
  if (x >= kHalfGoal) {
    const float m = x - kHalfGoal;
    const bool third = inAttackingThird(P);
    const float kz = std::fabs(kick[2]), kx = std::fabs(kick[0]);
    auto grade = [m](float close, float medium, std::int32_t wide) {
      return m <= close ? 0 : (m <= medium ? 1 : wide);
    };
    // The zones go from the narrowest to the widest and the first match wins, so their order
    // matters. The tolerance grows with the difficulty of the kick: a ball 148 outside the post is
    // class 3 from the central zone, with limits 64 and 128, but only class 1 where the limits are
    // 80 and 160.
    if (third && kz >= half - 576.0f && kx <= kHalfGoal)
      cls = grade(64, 128, 3);
    else if (third && kz >= half - 400.0f && kx <= 480.0f)
      cls = grade(64, 144, 3);
    else if (third && kx <= 1056.0f)
      cls = grade(80, 160, 2);
    else if (third && kz <= half - 288.0f)
      cls = grade(96, 192, 2);
    else
      cls = grade(112, 224, 2);
  }
  // Height overrides the sideways grade: at height 150, a ball 100 from the middle becomes 4 and
  // one at 300 becomes 5.
  if (g_ball.position[1] > kBar) cls = cls == kNotClassified ? 4 : 5;
  st.missClass = cls;
  const std::int32_t K = c.kick.kind;
  const std::int32_t code = EXCITE_situation().code;
  auto miss = [](std::uint16_t id, std::int32_t a) { add(id, 1, 10, {a}); };
  // Each branch picks at most one main line. A ball between the posts and under the bar gets one
  // only with code 1 or a kick kind holding a bit of 0x30.
  if (cls == 5) {
    RATING_addPoints(-3, 0, P);
    if (K & 0x30)
      miss(1381, 0x10000);
    else if (D1 < 2160.0f || code == 2)
      miss(1351, 8);
    else
      miss(1359, 0x800);
  } else if (cls == 4) {
    const bool close = g_ball.position[1] < kBar + 48.0f;
    if (close) RATING_addPoints(1, 0, P);
    if (code == 1 || (P == g_ball.lastOwner && P == c.kick.kicker && (K & 8)))
      miss(1349, 2);
    else if (K & 0x30)
      miss(1381, 0x10000);
    else if (!close && D1 >= 2160.0f && code != 2)
      miss(1359, 0x800);
    else if (!close)
      miss(1378, 0x2000);
    else
      miss(1357, 0x200);
  } else {
    if (cls == 0) RATING_addPoints(1, 0, P);
    if (cls == 2 || cls == 3) RATING_addPoints(-3, 0, P);
    if (cls == 1 || cls == kNotClassified) RATING_addPoints(-1, 0, P);
    if (code == 1)
      miss(1350, 4);
    else if (K & 0x30)
      miss(1381, 0x10000);
    else if (cls != 0 && cls != kNotClassified && D1 >= 2160.0f && code != 2)
      miss(1359, 0x800);
    else if (cls == 0)
      miss(1358, 0x400);
    else if (cls == 1)
      miss(1380, 0x8000);
    else if (cls == 2 || cls == 3)
      miss(1379, 0x4000);
  }
  bool big = cls == 2 || cls == 3 || cls == 5;
  const bool close = closeMiss(cls);
  const CommentaryPlayState& play = c.play;
  // Replaces the main line just queued, though the rating points stay. Setting big here makes the
  // later tests treat a close miss like a bad one, which shuts out the milder remarks.
  if (close && (since(play.attackTicks[0]) < 200 || since(play.attackTicks[1]) < 200) && textLanguageIs("eng")) {
    COMMENTARY_clearAllQueues();
    add(1348, 1, 10, {1});
    big = true;
  }
  // Each remark passes a single bit in one of the two masks, so a new remark needs a bit of its
  // own.
  auto r = [](std::uint16_t id, std::int32_t a, std::int32_t b) { add(id, 2, 39, {1, a, b}); };
  // One remark by closeness and distance is enough here. The return also skips
  // clearThroughAndDribble() and everything about counts, score and table.
  if (code == 3) {
    if (close)
      r(608, 0x800, 0);
    else if (D1 >= 2160.0f)
      r(600, 8, 0);
    else
      r(607, 0x400, 0);
    return;
  }
  const std::int32_t cross = c.kick.crossFlags;
  if (cross & 2) r(654, 0, 0x20);
  if (big && (cross & 8)) r(616, 0x80000, 0);
  if (cross & 0x20) r(617, 0x100000, 0);
  if (cls == 3) r(609, 0x1000, 0);
  if (cls == 2) r(600, 8, 0);
  if (since(play.attackTicks[1]) < 200)
    r(619, 0, 1);
  else if (!big && D1 < 2160.0f && cls == 0)
    r(608, 0x800, 0);
  if (g_ball.groundSpeed >= 38.0f && code != 1) r(610, 0x2000, 0);
  if (P->flags & 1u) r(611, 0x4000, 0);
  if (g_clock.periodIndex == 0) {
    if (!big && COMMENTARY_playerShots(P) == 1) r(605, 0x100, 0);
    if (COMMENTARY_sideShots(s) == 1) {
      if (COMMENTARY_sideShots(o) == 0)
        r(604, 0x80, 0);
      else
        r(603, 0x40, 0);
    }
  }
  if (st.recentDecision) r(597, 1, 0);
  if (P == play.throughBallPlayer) {
    if (since(play.attackTicks[1]) < 200)
      r(619, 0, 1);
    else if (since(play.attackTicks[0]) < 200)
      r(606, 0x200, 0);
    else if (!big && since(play.attackTicks[2]) < 300)
      r(598, 2, 0);
  }
  if (since(play.dribbleTicks[2]) < 300 && x - kHalfGoal > 128.0f) r(599, 4, 0);
  if (since(play.dribbleTicks[3]) < 250) r(613, 0x10000, 0);
  // Must stay below the tests above, which read the through-ball player and the attack and dribble
  // ticks.
  clearThroughAndDribble();
  if (since(st.lastSaveRemarkTick) < 300) r(612, 0x8000, 0);
  if (!COMMENTARY_isEarlyInMatch() && goals(s) == 0 && g_statistics.sides[o].shots == 0 && COMMENTARY_sideShots(s) > 2 &&
      COMMENTARY_sideStats(o)->goalLineExits == 0)
    r(614, 0x20000, 0);
  const CommentaryPlayerStats* ps = COMMENTARY_playerStats(P);
  const std::int32_t shots = COMMENTARY_playerShots(P);
  const std::int32_t offTarget = ps ? ps->offTarget : 0, saved = ps ? ps->saved : 0;
  const bool late = COMMENTARY_isLateInMatch();
  if (offTarget == shots && offTarget > 2) r(620, 0x400000, 0);
  if (saved == 0 && shots > 4 && !big) r(621, 0x800000, 0);
  // Only kicks from nearer than 2160 get these counts. Eight or more, four to seven, two and one
  // each have a remark; three has none in this ladder.
  if (D1 < 2160.0f) {
    if (offTarget >= 8)
      r(625, 0x8000000, 0);
    else if (offTarget > 3)
      r(624, 0x4000000, 0);
    else if (offTarget == 2 && !late)
      r(623, 0x2000000, 0);
    else if (offTarget == 1 && shots > 1 && !big && !late)
      r(622, 0x1000000, 0);
  }
  if (saved >= 6 && !big)
    r(629, static_cast<std::int32_t>(0x80000000u), 0);
  else if (saved >= 3 && saved <= 5 && !big)
    r(628, 0x40000000, 0);
  else if (saved == 2)
    r(627, 0x20000000, 0);
  else if (saved == 1)
    r(626, 0x10000000, 0);
  // About a third of such misses speak the count itself. Queue 3 holds the lead-in, queue 4 the
  // number and queue 5 an optional ending. Queue 2 is emptied so no reason comes between them, and
  // a negative speechId means no line exists for that count, so the normal remarks go on.
  if (saved == 0 && offTarget > 2 && big && MATH_random() % 100u < 34u) {
    const std::int32_t sideCount = COMMENTARY_sideOffTarget(s);
    const bool useSide = sideCount >= 7 && MATH_random() % 100u <= 50u;
    const CountLine line = COMMENTARY_lineForCount(useSide ? sideCount : offTarget);
    if (line.speechId >= 0) {
      if (useSide)
        add(810, 3, 48, {8});
      else
        add(809, 3, 48, {4});
      COMMENTARY_clearQueue(2);
      add(static_cast<std::uint16_t>(line.speechId), 4, line.lineEvent, {line.argument});
      if (MATH_random() % 100u < 60u) add(811, 5, 49, {2});
      return;
    }
  }
  if (std::fabs(kick[2]) >= half - 288.0f && std::fabs(kick[0]) > 480.0f + 80.0f && !big) r(650, 0, 2);
  const std::int32_t H = goals(s) > goals(o) ? goals(s) : goals(o);
  const bool rout = d > 0 && H >= 5 && goals(s) > 2 * goals(o);
  if (big && d <= 0 && st.missRun == 2 && !rout) r(652, 0, 8);
  if (option("OPTIONS/WEATHER") == 1) {
    if (!big) {
      if (g_clock.periodIndex == 0)
        r(655, 0, 0x40);
      else
        r(653, 0, 0x10);
    }
  } else if (MATH_random() % 100u < 25u && BALL_getMaxHeight() >= 160.0f && !big) {
    if (D1 >= 1920.0f)
      r(657, 0, 0x100);
    else if (D1 >= 480.0f)
      r(656, 0, 0x80);
  }
  // Without a goal, neither the competition nor the score remarks apply, and what is queued so far
  // stands.
  if (goals(0) + goals(1) == 0) return;
  shooterCompetitionRemark(s);
  const std::int32_t rt = option("OPTIONS/ROUNDTYPE");
  const std::int32_t n = competition(0).teamCount;
  if (big && d < 0 && COMMENTARY_getQueueCount(5) == 0 &&
      (COMMENTARY_isLeagueFixture() || (COMMENTARY_isCupFixture() && rt >= 1 && rt <= 3)) &&
      g_clock.periodIndex > 0 && n > 5 && competition(s).gamesPlayed > 3 && MATH_random() % 100u < 75u) {
    // Last and first place are taken out before the thirds. With 20 teams n / 3 is 6, so places 14
    // to 19 give 574, 8 to 13 give 576 and 2 to 7 give 580.
    const std::int32_t p = competition(s).tablePosition;
    auto t = [](std::uint16_t id, std::int32_t a) { add(id, 5, 37, {2, a, 0}); };
    if (p == n)
      t(572, 0x1000);
    else if (p == 1)
      t(578, 0x40000);
    else if (p - 1 > 2 * (n / 3))
      t(574, 0x4000);
    else if (p - 1 > n / 3)
      t(576, 0x10000);
    else
      t(580, 0x100000);
  }
  // With nothing in queue 5, the score remark is left out about six times in ten. A waiting queue
  // 5 remark skips this draw.
  if (COMMENTARY_getQueueCount(5) == 0 && MATH_random() % 100u < 60u) return;
  if (!EXCITE_isExtraTime()) {
    if (late)
      addByMargin(d, 4, 11, {{1365, 0x20}, {1364, 0x10}, {1367, 0x80}, {1366, 0x40}, {1366, 0x40}});
    else if (big)
      addByMargin(d, 4, 11, {{1371, 0x800}, {1370, 0x400}, {1369, 0x200}, {0, 0}, {1368, 0x100}});
    else if (close)
      addByMargin(d, 4, 11, {{1362, 4}, {1363, 8}, {1361, 2}, {0, 0}, {1360, 1}});
    else
      addByMargin(d, 4, 11, {{1373, 0x2000}, {1372, 0x1000}, {1375, 0x8000}, {1374, 0x4000}, {1374, 0x4000}});
  }
  // A queue 5 remark depends on one in queue 4 before it. In extra time, or where the margin table
  // holds id 0, none is added here, so the follow-up may have to go.
  if (COMMENTARY_getQueueCount(4) == 0) COMMENTARY_clearQueue(5);
}

// Tries the cases from the most specific to the plain line. event56Mark is cleared first and set
// again only when the ball is in the player's own half within 944 of the goal line.
void COMMENTARY_onMatchEvent56() {
  CommentaryMatchState& c = g_commentary;
  c.story.event56Mark = false;
  COMMENTARY_clearAllQueues();
  PlayerRecord* P = g_ball.owner ? g_ball.owner : (g_ball.lastOwner ? g_ball.lastOwner : lastToucher());
  const ExciteSituation& ex = EXCITE_situation();
  if (ex.code == 8) {
    add(1441, 1, 14, {4, 4, 0});
    COMMENTARY_flushQueues();
    return;
  }
  // An opponent within 320 of the ball turns the exit into a credit for the defender. Situation 7
  // is also a code that COMMENTARY_checkMissedShot rejects.
  if (P && P->team && P->team->opponent && inDefensiveThird(P) && ex.code != 3) {
    PlayerRecord* n = TEAM_findNearestPlayerToBall(P->team->opponent, -1);
    if (n && distanceXZ(pos(n), g_ball.position) <= 320.0f) {
      RATING_addPoints(2, 1, P);
      add(839, 1, 1, {1, 16});
      EXCITE_setSituation(7);
      COMMENTARY_flushQueues();
      return;
    }
  }
  // If 748 was the last thing said, no line is added and the flush finds the queues just cleared.
  if (COMMENTARY_getLastSaid() != 748) {
    if (P && inOwnHalfZ(P, g_ball.position[2]) && std::fabs(g_ball.position[2]) >= pitchLength() / 2.0f - 944.0f) {
      add(1453, 1, 14, {16, 0x800, 0});
      c.story.event56Mark = true;
      COMMENTARY_flushQueues();
      return;
    }
    add(1451, 1, 14, {16, 0, 4});
  }
  COMMENTARY_flushQueues();
}

// Early in the match the line plays once and early57Mark silences repeats until a later call
// clears it. After that, a set late57Mark with an outfield kicker only notes 754 as said and plays
// nothing; the mark is used up either way.
bool COMMENTARY_sayEvent57Line() {
  CommentaryStoryState& st = g_commentary.story;
  if (COMMENTARY_isEarlyInMatch()) {
    if (!st.early57Mark) {
      play(14, {1, 0, 16});
      st.late57Mark = false;
      st.early57Mark = true;
    }
    return true;
  }
  st.early57Mark = false;
  PlayerRecord* kicker = g_commentary.kick.kicker;
  if (st.late57Mark && kicker && !isKeeper(kicker)) {
    COMMENTARY_noteSaid(754);
    st.late57Mark = false;
    return true;
  }
  play(14, {1, 0, 4});
  st.late57Mark = false;
  return true;
}
