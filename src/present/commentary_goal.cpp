// A goal: what it means for the match story, the goal-line candidates and the
// score summary a few seconds later; the score remarks on the match clock
// (late in a half, stoppage time); and the endings that come without a period
// end: a decided shoot-out, a golden goal, a match abandoned early.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "match/ball.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/rules.h"
#include "match/stats.h"
#include "platform/mathutil.h"
#include "present/commentary.h"
#include "present/commentary_state.h"
#include "present/crowd_excite.h"
#include "present/crowd_rating.h"
#include "teamai/aigeometry.h"
#include "teamai/teamqueries.h"

using namespace commentary;

namespace {

int opposite(int side) { return side == 0 ? 1 : 0; }

// Indexes into the six-word array that goalLine fills, in the order the words are passed on.
enum { A, B, C, D, E, F };

// The goal line (36; 1, a, b, c, d, e, f) sets one bit of one of its six
// words. The speech bank numbers its goal lines in runs of ascending speech
// ids over ascending bits of one word; one line sits outside its run.
struct GoalLineRun {
  // Both ends are inclusive. An id sets bit firstBit + (id - first), so a run must not reach past
  // bit 31: 268 to 299 fills all 32 bits of its word.
  std::uint16_t first, last;
  int word, firstBit;
};
// The search takes the first run that fits, so the single entry for 297 has to stand ahead of 268
// to 299, which also contains it. Ids 228 to 231 belong to no run.
constexpr GoalLineRun kGoalLineRuns[] = {
    {297, 297, D, 3},  {145, 159, B, 0},  {160, 160, B, 15}, {161, 170, B, 22}, {171, 186, A, 0},  {187, 210, D, 0},
    {211, 221, A, 16}, {222, 227, E, 0},  {232, 252, E, 11}, {253, 267, C, 0},  {268, 299, F, 0},
};

// Queues the line in queue 2 with one of its six words set and the rest 0. Id 213 lies two past
// 211, so it sets bit 18, 0x40000, of the first word. An id outside the runs queues nothing.
void goalLine(std::uint16_t id) {
  int word = 0;
  std::int32_t value = 0;
  if (!COMMENTARY_goalLineWord(id, &word, &value)) return;
  std::int32_t w[6] = {0, 0, 0, 0, 0, 0};
  w[word] = value;
  add(id, 2, 36, {1, w[0], w[1], w[2], w[3], w[4], w[5]});
}

// A scorer remark (5; x, y) in queue 4.
void scorerRemark(std::uint16_t id) {
  std::int32_t x = 0, y = 0;
  if (COMMENTARY_scorerRemarkWords(id, &x, &y)) add(id, 4, 5, {x, y});
}

// A goal line with the scorer remark that goes with it.
void goalLine(std::uint16_t id, std::uint16_t remark) {
  goalLine(id);
  scorerRemark(remark);
}

// Ball speeds at the line (units a tick): a hard shot, a firm one (of those
// the main goal line leaves to the later stages), a soft one; the range of a
// long shot (30 yards); passes in a row that make a passing move.
constexpr float kHardShot = 35.0f;
constexpr float kFirmShot = 28.0f;
constexpr float kSoftShot = 15.0f;
constexpr float kLongShot = 1440.0f;
constexpr std::int32_t kPassingMove = 4;

float distanceToGoalMouth(const PlayerRecord* p, const float at[3]) {
  // The middle of the goal line the player attacks.
  const float goalZ = -ownGoalLineZ(p);
  // The scorer's own goal line with its sign turned is the opposite one, since z is measured from
  // the middle of the pitch. The goal mouth is at x 0, so at[0] is already the sideways distance.
  return AI_approxDistance(at[0], at[2] - goalZ);
}

// Stage 1 of the goal-line candidates; false when the handler stops.
bool mainGoalLine(PlayerRecord* K, PlayerRecord* G, bool own, bool repeat, std::int32_t d, float D1, float D2,
                  float D3, const float shot[3]) {
  // The first matching case wins, so the order of the tests is the order of importance. K may be
  // null, and the tests that use him check for that. A false result makes COMMENTARY_onGoal return
  // before the later stages, so no scorer remark is queued.
  CommentaryMatchState& c = g_commentary;
  const ExciteSituation& ex = EXCITE_situation();
  auto keeperLine = [&] {
    if (repeat) {
      goalLine(239);
      goalLine(206);
    } else {
      goalLine(240);
    }
  };
  if (ex.code == 2) {
    goalLine(175);
    return true;
  }
  if (!own && isKeeper(G)) {
    // The score already includes this goal, so a total of 1 means the first of the match.
    // Otherwise a lead of three or more gives 1205, a difference from -2 to 2 gives 1198, and a
    // deficit of three or more keeps 1206.
    if (!inOwnHalf(G)) {
      goalLine(237);
      COMMENTARY_clearQueue(1);
      std::uint16_t id = 1206;
      if (repeat)
        id = 1195;
      else if (goals(0) + goals(1) == 1)
        id = 1199;
      else if (d > 2)
        id = 1205;
      else if (d > -3)
        id = 1198;
      COMMENTARY_noteSaid(id);
      return false;
    }
    keeperLine();
    COMMENTARY_noteSaid(1204);
    return false;
  }
  if (own) {
    // For an own goal K is the scorer's own keeper, put there by COMMENTARY_onGoal. A kicker of
    // another team than K is thus an opponent whose kick ended as an own goal.
    if (K && (g_ball.owner == K || c.kick.kicker == K)) {
      keeperLine();
    } else if (ex.goalFrameKind == 4 || (c.kick.kicker && K && !(c.kick.kicker->team == K->team))) {
      goalLine(212);
      COMMENTARY_noteSaid(1204);
      return false;
    } else {
      keeperLine();
    }
    return true;
  }
  if (since(c.story.lastSaveRemarkTick) <= 250) {
    goalLine(218);
    return true;
  }
  // The keeper counts as having touched the ball if he was either of its last two owners. The line
  // then depends on whether the ball is at least 32 units below the bar.
  const bool rebound = K && (g_ball.lastOwner == K || g_ball.previousLastOwner == K);
  if (rebound) {
    if (g_ball.position[1] <= g_pitch.goalHeight - 32.0f)
      goalLine(213);
    else
      goalLine(227);
    return true;
  }
  // Without a conceding team nK copies nG, so the ten-against-eleven test below cannot succeed by
  // accident.
  const std::int32_t nG = G->team->playerCount, nK = K && K->team ? K->team->playerCount : nG;
  const std::int32_t kind = c.kick.kind;
  if (ex.code == 1) {
    goalLine(c.kick.kicker && c.kick.lofted ? 177 : 179);
  } else if (ex.code == 3) {
    goalLine(178);
  } else if (D1 >= 2160.0f || inOwnHalfZ(G, shot[2])) {
    if (D2 > 400.0f && D3 > 160.0f && c.play.keeperWide)
      goalLine(223);
    else
      goalLine(233);
  } else if (G == c.play.throughBallPlayer && K && g_ball.previousLastOwner == K) {
    goalLine(297);
  } else if (!g_ball.owner && c.story.recentDecision) {
    goalLine(147);
  } else if (nG == 10 && nK == 11 && (d == 1 || d == 0)) {
    // The difference is taken after the goal, so 1 means the ten men have just gone ahead and 0
    // that they have drawn level.
    goalLine(d == 1 ? 146 : 145);
  } else if (ex.goalFrameKind == 2 || ex.goalFrameKind == 1) {
    goalLine(ex.goalFrameKind == 2 ? 211 : 214);
  } else if (kind & 0x10) {
    goalLine(173);
  } else if (kind & 0x20) {
    goalLine(181);
  } else if (since(c.play.attackTicks[1]) < 200) {
    goalLine(242);
  } else if (COMMENTARY_isInGoalArea(shot)) {
    goalLine(215);
  } else if (g_ball.groundSpeed > kHardShot) {
    goalLine(180);
  } else if (g_ball.groundSpeed < kSoftShot) {
    goalLine(176);
  }
  // A shot of middling pace leaves the line to the later stages.
  return true;
}

// Stage 3: the scorer himself (queue 2, most with his remark in queue 4).
// previousScorer and previousGoalTick are those of the goal before this one.
void scorerGoalLine(PlayerRecord* G, bool own, const PlayerRecord* previousScorer, std::int32_t previousGoalTick) {
  CommentaryMatchState& c = g_commentary;
  // An own goal not kicked by G gets a remark in queue 4 but no goal line here, so queue 2 may
  // still be empty and leave the description to finishGoalLine.
  if (own) {
    if (c.kick.kicker == G)
      goalLine(158, 1213);
    else
      scorerRemark(1221);
    return;
  }
  if (G->role == 3) {
    const MatchRoster::Slot* slot = MATCHROSTER_findSlotOrNull(sideOf(G), G->playerId);
    // A missing roster slot reads as 0, which fits neither range. The shot count is tested between
    // the two ranges, so a player with word 12 and exactly three shots gets 245 and not 235.
    const std::int32_t v = slot ? slot->word : 0;
    if (v >= 1 && v <= 8)
      goalLine(164, 1214);
    else if (COMMENTARY_playerShots(G) == 3)
      goalLine(245, 1236);
    else if (v >= 9 && v <= 25)
      goalLine(235, 1230);
    else
      goalLine(252, 1241);
    return;
  }
  const CommentaryAnalyserState& a = c.analyser;
  // A single description is chosen, the first that holds. If none does, nothing is queued and
  // COMMENTARY_onGoal may go on to finishGoalLine.
  if (a.runSlot == G) {
    goalLine(259, 1248);  // he ran with the ball from deep
  } else if (a.beatenSlot == G) {
    goalLine(151, 1207);  // he beat his man on the way
  } else if (a.goalSideSlot == G) {
    goalLine(152, 1208);  // he went past the last defender
  } else if (a.carrier == G && a.cutInside) {
    goalLine(154);  // he cut in from the wing
  } else if (c.play.chainCounter >= kPassingMove) {
    goalLine(156, 1211);  // the end of a passing move
  } else if (previousScorer == G && since(previousGoalTick) < 1250) {
    goalLine(157, 1212);  // his second in quick succession
    c.story.repeatRemarkFlag = true;
  } else if (G->team->playerCount < 10) {
    goalLine(238, 1233);  // a side down to nine or fewer
  }
}

// Stage 4, when no stage has described the goal: where the ball crossed the
// line, the cross it came from, the shot, or the scorer's goals.
void finishGoalLine(PlayerRecord* G, bool own, float D1) {
  // The three groups add up: at most one line for where the ball went in, one for each cross flag
  // that is set, and at most one for range, pace or the scorer's tally.
  const CommentaryMatchState& c = g_commentary;
  const float x = std::fabs(g_ball.position[0]), y = g_ball.position[1];
  if (y >= g_pitch.goalHeight - 48.0f)
    goalLine(221);  // under the bar
  else if (x >= g_pitch.goalWidth / 2.0f - 48.0f)
    goalLine(160);  // inside the post
  else if (y <= 24.0f)
    goalLine(298);  // along the ground
  // The flags are separate bits, so a value of 6 queues both 247 and 224.
  const std::int32_t flags = c.kick.crossFlags;
  if (flags & 2) goalLine(247);
  if (flags & 4) goalLine(224);
  if (flags & 8) goalLine(260);
  if (flags & 0x10) goalLine(222);
  // Range and pace come before the scorer's tally, so that is looked at only for a shot under 1440
  // units and no faster than 28.
  const bool firm = g_ball.groundSpeed > kFirmShot, far = D1 >= kLongShot;
  if (far && firm) {
    goalLine(183);
  } else if (far) {
    goalLine(184);
  } else if (firm) {
    goalLine(185);
  } else if (!own) {
    const CommentaryPlayerStats* ps = COMMENTARY_playerStats(G);
    // A player without statistics counts 0 goals and gets no line. From three to eight goals the
    // ids are computed: 3 gives 252 with 1241, 8 gives 257 with 1246, and anything higher shares
    // 258 with 1247.
    const std::int32_t n = ps ? ps->goals : 0;
    const bool sideHadScored = goals(sideOf(G)) > 1;
    if (g_clock.periodIndex == 0 && n == 1)
      goalLine(sideHadScored ? 171 : 172, sideHadScored ? 1218 : 1219);
    else if (n == 1)
      goalLine(243, 1234);
    else if (n == 2)
      goalLine(244, 1235);
    else if (n > 8)
      goalLine(258, 1247);
    else if (n >= 3)
      goalLine(static_cast<std::uint16_t>(249 + n), static_cast<std::uint16_t>(1238 + n));
  }
}

}  // namespace

// Turns a line id into its word index and bit. Id 150 is the sixth of the run from 145, so it
// gives word B and value 32.
bool COMMENTARY_goalLineWord(std::uint16_t id, int* word, std::int32_t* value) {
  for (const GoalLineRun& r : kGoalLineRuns)
    if (id >= r.first && id <= r.last) {
      *word = r.word;
      *value = static_cast<std::int32_t>(1u << (r.firstBit + (id - r.first)));
      return true;
    }
  // The outputs are left untouched here, so a caller must test the result before using them.
  return false;
}

// Exactly one of the two words is set on success: 1213 gives x = 64 and 1236 gives y = 4. Both are
// zeroed first, so an id outside the two ranges returns false with 0 in each.
bool COMMENTARY_scorerRemarkWords(std::uint16_t id, std::int32_t* x, std::int32_t* y) {
  *x = *y = 0;
  if (id >= 1207 && id <= 1233)
    *x = static_cast<std::int32_t>(1u << (id - 1207));
  else if (id >= 1234 && id <= 1253)
    *y = static_cast<std::int32_t>(1u << (id - 1234));
  else
    return false;
  return true;
}

void COMMENTARY_onGoalEvent(const void* payload) {
  if (!payload) return;
  // The payload is copied into a local event rather than read through a cast pointer, so it needs
  // no particular alignment.
  GoalEvent e{};
  std::memcpy(&e, payload, sizeof e);
  COMMENTARY_onGoal(e.concedingKeeper, e.scorer);
}

// First brings the match story up to date, then splits: penalties and shoot-outs go to
// COMMENTARY_describeGoal, extra time goes to the golden goal lines, and any other goal runs
// through the candidate stages in turn. The stages rely on the side, score and distance values
// worked out here.
void COMMENTARY_onGoal(PlayerRecord* K, PlayerRecord* G) {
  CommentaryMatchState& c = g_commentary;
  CommentaryStoryState& st = c.story;
  const bool own = g_matchState.ownGoalPlayer != nullptr;
  // Own goal: the conceding player is the scorer's own keeper; a goal without
  // a scorer changes nothing more.
  if (own && G && G->team) K = TEAM_getGoalkeeper(G->team);
  // Both are saved before the story fields are overwritten below; scorerGoalLine needs them to
  // spot a quick second goal.
  const PlayerRecord* previousScorer = st.goalScorer;
  const std::int32_t previousGoalTick = st.lastGoalTick;
  st.scorerRemarkId = SPEECH_ID_NONE;
  c.goalFlag118 = false;
  st.goalScorer = nullptr;
  COMMENTARY_resetTimers();
  // By now the timers are reset and the old scorer is gone, so a goal without a scorer, or with a
  // foul still in progress, leaves goalScorer null and schedules no summary.
  if (!G || !G->team || c.foul.inProgress) return;
  st.goalScorer = own ? nullptr : G;
  st.ownGoal = own;
  bool repeat = EXCITE_situation().code != 4 && g_matchState.previousPhase == 4 && !own &&
                st.previousScoringSide != 2 && since(st.lastGoalTick) < 1250;
  if (st.repeatRemarkFlag) repeat = false;
  st.lastGoalTick = now();
  st.goalTime = periodTicks();
  // The conceding side comes from K when he has a team. Otherwise it is worked out from the
  // scorer: his own side for an own goal, the other one for a normal goal.
  const int kSide = K && K->team ? sideOf(K) : (own ? sideOf(G) : opposite(sideOf(G)));
  const int scoring = opposite(kSide);
  st.restartSide = scoring;
  st.repeatRemarkFlag = false;
  // Seen from the scoring side with this goal included: 2-1 gives 1, an equaliser 0, and a goal
  // that still leaves the side behind a negative number.
  const std::int32_t gS = goals(scoring), gC = goals(kSide), d = gS - gC;
  if (static_cast<std::int32_t>(st.largestMargin) < std::abs(d)) st.largestMargin = static_cast<std::uint16_t>(std::abs(d));
  // Once the scoring side is ahead, a lead mark held by the conceding side no longer holds and is
  // set to 2, which stands for neither side.
  if (d > 0) {
    for (std::int32_t* w : {&st.earlyOpenerSide, &st.ownGoalLeadSide, &st.penaltyLeadSide})
      if (*w == kSide) *w = 2;
  }
  st.previousScoringSide = st.restartSide;
  const bool fromKick = c.kick.kicker == G;
  float shot[3];
  // The shot is measured from the spot of the kick if the scorer was the last recorded kicker,
  // otherwise from where he is now.
  for (int i = 0; i < 3; ++i) shot[i] = fromKick ? c.kick.position[i] : pos(G)[i];
  // D1 is shot to goal mouth, D2 ball to keeper and D3 shot to keeper. Without a keeper the last
  // two are 0, so tests for a large distance fail.
  const float D1 = distanceToGoalMouth(G, shot);
  const float D2 = K ? AI_approxDistance(g_ball.position[0] - pos(K)[0], g_ball.position[2] - pos(K)[2]) : 0.0f;
  const float D3 = K ? AI_approxDistance(shot[0] - pos(K)[0], shot[2] - pos(K)[2]) : 0.0f;
  COMMENTARY_scheduleScoreSummary();
  COMMENTARY_countGoal(G);
  const bool extra = EXCITE_isExtraTime();
  // A penalty in normal play also sets the lead mark when it puts the side one ahead; a shoot-out
  // goal does not. Outside extra time both end here and never reach the candidate stages.
  if (inShootOut() || g_matchState.previousPhase == 4) {
    if (!inShootOut() && d == 1) st.penaltyLeadSide = scoring;
    if (CommentarySideStats* s = COMMENTARY_sideStats(scoring)) ++s->penaltyGoals;
    if (!extra) {
      COMMENTARY_describeGoal(K, G);
      return;
    }
  } else {
    RATING_rateGoal(K, G, static_cast<float>(static_cast<std::int32_t>(D1)));
  }
  if (extra) {
    // A goal in extra time ends the match.
    st.matchEnded = true;
    bool v = false;
    if (COMMENTARY_isCupFixture()) v = COMMENTARY_sayGoldenGoalCupVerdict();
    if (!v || COMMENTARY_competitionId() == COMMENTARY_NO_COMPETITION) COMMENTARY_sayGoldenGoalResult();
    if (st.verdictFlag) {
      play(77, {1, 0, 0});
      return;
    }
    if (COMMENTARY_sayGoldenGoalVerdict()) COMMENTARY_sayClosingLine();
    return;
  }
  COMMENTARY_clearAllQueues();
  const std::int32_t nS = g_teams[scoring].playerCount, nC = g_teams[kSide].playerCount;
  // These marks record how a one-goal lead came about, and COMMENTARY_sayGoldenGoalVerdict later
  // reads two of them. An own goal sets its own mark and none of the others.
  if (own) {
    if (d == 1) st.ownGoalLeadSide = scoring;
  } else {
    if (d == 1 && nS < nC) st.shortHandedLeadSide = scoring;
    if (d == 1 && nS > nC) st.leadAgainstTenSide = scoring;
    if (gC == 0 && gS == 1 && g_clock.periodIndex == 0 && COMMENTARY_isEarlyInMatch()) st.earlyOpenerSide = scoring;
    if (d == 1 && COMMENTARY_isLateInMatch()) st.lateWinnerSide = scoring;
  }
  if (!mainGoalLine(K, G, own, repeat, d, D1, D2, D3, shot)) return;
  // Stage 2, for a match in its late phase. Cup fixtures are left out unless OPTIONS/LEG is 3. The
  // difference picks one line: 2 gives 290, 1 gives 292, 0 gives 291, -1 gives 289 and -3 gives
  // 293.
  if (c.lateMatchFlag && (!COMMENTARY_isCupFixture() || option("OPTIONS/LEG") == 3)) {
    if (d == 1)
      goalLine(292);
    else if (d == 0)
      goalLine(291);
    else if (d == -1)
      goalLine(289);
    else if (d < -1)
      goalLine(293);
    else
      goalLine(290);
  }
  scorerGoalLine(G, own, previousScorer, previousGoalTick);
  // Must come after the three earlier stages, because an empty queue 2 is the sign that none of
  // them has described the goal.
  if (COMMENTARY_getQueueCount(2) == 0) finishGoalLine(G, own, D1);
  if (COMMENTARY_getQueueCount(4) != 0) add(1344, 3, 9, {1});
  static const std::uint16_t kLate[5] = {1225, 1228, 1227, 1226, 1229};   // d < -1, -1, 0, 1, > 1
  static const std::uint16_t kOther[5] = {1252, 1251, 1232, 1231, 1222};
  // Maps the difference to 0 to 4 with both ends clamped: -1 gives 1, a draw 2, and 3 gives 4. The
  // id is kept in the story for COMMENTARY_sayScoreSummary to use when it falls due.
  const int idx = d < -1 ? 0 : (d > 1 ? 4 : static_cast<int>(d) + 2);
  st.scorerRemarkId = COMMENTARY_isLateInMatch() ? kLate[idx] : kOther[idx];
  COMMENTARY_clearQueue(1);
  if (repeat) COMMENTARY_clearAllQueues();
}

// --- The score summary -----------------------------------------------------------------------

bool COMMENTARY_isScoreSummaryScheduled() { return COMMENTARY_scoreSummaryDueTick() != 0; }

void COMMENTARY_scheduleScoreSummary() {
  std::int32_t& due = COMMENTARY_scoreSummaryDueTick();
  // 0 means that no summary is pending. It is written before the shoot-out check so that an older
  // summary is cancelled there too.
  due = 0;
  if (inShootOut() && !EXCITE_isExtraTime()) return;
  // The delay is 200, 250 or 300 ticks.
  due = now() + 200 + static_cast<std::int32_t>(MATH_random() % 3u) * 50;
}

namespace {

// The scorer remarks the summary may say (their words by
// COMMENTARY_scorerRemarkWords).
bool sayScorerRemark(std::int32_t id) {
  std::int32_t x = 0, y = 0;
  // Negative and unknown ids are turned away before COMMENTARY_noteSaid, so they leave no trace
  // there. If the note itself is refused, the remark stays unsaid.
  if (id < 0 || !COMMENTARY_scorerRemarkWords(static_cast<std::uint16_t>(id), &x, &y)) return false;
  if (!COMMENTARY_noteSaid(static_cast<std::uint16_t>(id))) return false;
  play(5, {x, y});
  return true;
}

// The goal-time candidate of a 1-0: scaled seconds into the period.
void goalTimeCandidate(std::int32_t g) {
  // Bounds are inclusive and the windows leave gaps. A goal at 610 falls in 581 to 619 and gets
  // 1682, while one at 90 fits none and queues nothing, so the summary falls back on the plain 1-0
  // line.
  struct Window {
    std::int32_t from, to;
    std::uint16_t id;
    std::int32_t t;
  };
  static const Window kWindows[] = {
      {0, 50, 1703, 0x200000},     {51, 79, 1686, 16},         {101, 139, 1689, 128},     {161, 199, 1692, 1024},
      {221, 259, 1693, 2048},      {281, 319, 1694, 4096},     {341, 379, 1695, 8192},    {401, 439, 1696, 0x4000},
      {461, 499, 1697, 0x8000},    {521, 559, 1698, 0x10000},  {581, 619, 1682, 1},       {701, 739, 1683, 2},
      {821, 859, 1684, 4},         {1001, 1039, 1685, 8},      {1181, 1219, 1687, 32},    {1481, 1519, 1688, 64},
      {1781, 1819, 1690, 256},     {2081, 2119, 1691, 512},    {2301, 2499, 1700, 0x40000}, {2701, 3299, 1699, 0x20000},
      {3701, 4299, 1702, 0x100000}, {4701, 5299, 1701, 0x80000},
  };
  for (const Window& w : kWindows)
    if (g >= w.from && g <= w.to) {
      add(w.id, 1, 23, {1, w.t, 0, 0});
      return;
    }
}

void scoreCandidate(std::int32_t H, std::int32_t L, bool scorerTrails) {
  // H is the higher score and L the lower, whoever holds them. The trailing table needs no rows
  // with 0, since the side that has just scored has at least one goal.
  if (scorerTrails) {
    struct T {
      std::int32_t h, l;
      std::uint16_t id;
      std::int32_t o;
    };
    static const T kTrailing[] = {{2, 1, 1672, 0x80000},   {3, 1, 1673, 0x100000},  {3, 2, 1674, 0x200000},
                                  {4, 1, 1675, 0x400000},  {4, 2, 1676, 0x800000},  {4, 3, 1677, 0x1000000},
                                  {5, 1, 1678, 0x2000000}, {5, 2, 1679, 0x4000000}, {5, 3, 1680, 0x8000000},
                                  {5, 4, 1681, 0x10000000}};
    for (const T& t : kTrailing)
      if (t.h == H && t.l == L) add(t.id, 1, 23, {1, 0, t.o, 0});
    return;
  }
  struct S {
    std::int32_t h, l;
    std::uint16_t id;
    std::int32_t o;
  };
  // Holds every score up to 5-5 except 0-0. Higher scores are handled by the caller.
  static const S kScores[] = {
      {1, 0, 1652, 1},      {1, 1, 1653, 2},      {2, 0, 1654, 4},       {2, 1, 1655, 8},       {2, 2, 1656, 0x10},
      {3, 0, 1657, 0x20},   {3, 1, 1658, 0x40},   {3, 2, 1659, 0x80},    {3, 3, 1660, 0x100},   {4, 0, 1661, 0x200},
      {4, 1, 1662, 0x400},  {4, 2, 1663, 0x800},  {4, 3, 1664, 0x1000},  {4, 4, 1665, 0x2000},  {5, 0, 1666, 0x20000000},
      {5, 1, 1667, 0x4000}, {5, 2, 1668, 0x8000}, {5, 3, 1669, 0x10000}, {5, 4, 1670, 0x20000}, {5, 5, 1671, 0x40000},
  };
  for (const S& s : kScores)
    if (s.h == H && s.l == L) add(s.id, 1, 23, {1, 0, s.o, 0});
}

}  // namespace

void COMMENTARY_sayScoreSummary() {
  std::int32_t& due = COMMENTARY_scoreSummaryDueTick();
  CommentaryStoryState& st = g_commentary.story;
  // Can be called repeatedly: nothing happens until the due tick has passed and the phase is 9.
  // Every path beyond this line sets due back to 0, so a summary is dealt with once.
  if (due == 0 || g_matchState.phase != 9 || now() < due) return;
  st.lastScoreRemarkTick = now();
  // In the first period a summary that falls due after 2639 on the scaled clock is dropped, though
  // the score-remark tick has already been stamped.
  if (g_clock.periodIndex == 0 && COMMENTARY_scaledClock() > 2639) {
    due = 0;
    return;
  }
  std::int32_t H = 0, L = 0;
  COMMENTARY_getScoresHighLow(&H, &L);
  const int ps = st.previousScoringSide;
  // Both are false while no side has scored last, and both are true for a draw.
  const bool psHasH = (ps == 0 || ps == 1) && goals(ps) == H;
  const bool psHasL = (ps == 0 || ps == 1) && goals(ps) == L;
  // Late in the match the score itself is left out: only the stored scorer remark may be said, and
  // after an own goal not even that.
  if (COMMENTARY_isLateInMatch() || g_commentary.lateMatchFlag) {
    if (!st.ownGoal && st.scorerRemarkId != SPEECH_ID_NONE) sayScorerRemark(st.scorerRemarkId);
    due = 0;
    return;
  }
  if (st.ownGoal) {
    // The starting value stays when the side credited with the own goal is still behind. A draw, a
    // lead of one and a bigger lead each have their own bit.
    std::int32_t m = 0x10000000;
    if (H == L)
      m = 0x2000000;
    else if (H - L == 1 && psHasH)
      m = 0x8000000;
    else if (H - L > 1 && psHasH)
      m = 0x4000000;
    play(23, {1, m, 0, 0});
    due = 0;
    return;
  }
  bool said = false;
  // One time in five the stored scorer remark takes the place of the score. If it is refused, said
  // stays false and the score is given after all.
  if (st.scorerRemarkId != SPEECH_ID_NONE && MATH_random() % 100u < 20u) said = sayScorerRemark(st.scorerRemarkId);
  if (!said) {
    if (H > 5 || L > 5) {
      std::int32_t m = 0x400000;
      // Tests whether the leader has more than double. 6-2 gives 4 < 6, so the bit depends on
      // which side scored last; 6-3 gives 6 < 6, which fails and keeps the general value.
      if (2 * L < H) m = psHasH ? 0x1000000 : 0x800000;
      play(23, {1, m, 0, 0});
    } else if (ps != 2) {
      COMMENTARY_clearAllQueues();
      // A period of length 0 has no goal time.
      if (H == 1 && L == 0 && COMMENTARY_periodHasLength()) goalTimeCandidate(scaledTicks(st.goalTime, 2700));
      // The plain score is queued only if no goal-time window matched, so a 1-0 gets one or the
      // other.
      if (COMMENTARY_getQueueCount(1) == 0) scoreCandidate(H, L, H > 1 && L > 0 && psHasL && H != L);
      COMMENTARY_flushQueues();
    }
  }
  // The table remark.
  COMMENTARY_clearAllQueues();
  const std::int32_t rt = option("OPTIONS/ROUNDTYPE");
  const bool tableFixture = COMMENTARY_isLeagueFixture() || (COMMENTARY_isCupFixture() && rt >= 1 && rt <= 3);
  const std::int32_t n = competition(0).teamCount;
  // Asks for a later period, a lead of at least two held by the side that scored last, more than
  // five teams, and more than three games played, so that a table position means something.
  if (tableFixture && g_clock.periodIndex > 0 && H - L > 1 && n > 5 && psHasH && competition(ps).gamesPlayed > 3) {
    // With 18 teams: 18th gives 573, 1st gives 579, 2nd to 7th give 581, 14th to 17th give 575 and
    // 8th to 13th give 577.
    const std::int32_t p = competition(ps).tablePosition;
    if (p == n)
      add(573, 1, 37, {2, 0x2000, 0});
    else if (p == 1)
      add(579, 1, 37, {2, 0x80000, 0});
    else if (p - 1 <= n / 3)
      add(581, 1, 37, {2, 0x200000, 0});
    else if (p - 1 > 2 * (n / 3))
      add(575, 1, 37, {2, 0x8000, 0});
    else
      add(577, 1, 37, {2, 0x20000, 0});
  }
  if (COMMENTARY_getQueueCount(1) != 0) {
    COMMENTARY_flushQueues();
  } else if (st.goalScorer && psHasH && H != L) {
    // Tried only when no table remark was queued and the side that scored last is in front. The
    // scorer must have a roster slot whose third byte is 0, and a role above 1.
    const MatchRoster::Slot* slot = MATCHROSTER_findSlotOrNull(sideOf(st.goalScorer), st.goalScorer->playerId);
    if (slot && slot->bytes[2] == 0 && st.goalScorer->role > 1) play(105, {st.goalScorer->playerId});
  }
  due = 0;
}

// --- Remarks on the match clock ------------------------------------------------------------

void COMMENTARY_checkLateScoreRemark() {
  CommentaryStoryState& st = g_commentary.story;
  // A nonzero tick means the remark has already been made. A try that fails leaves it at 0, so
  // later calls can try again.
  if (st.lastLateRemarkTick != 0 || g_clock.periodIndex == 4) return;
  // Waits until the ball is in the middle half of the pitch, away from both goals.
  if (std::fabs(g_ball.position[2]) > pitchLength() / 4.0f) return;
  if (!COMMENTARY_periodHasLength() || g_matchState.phase != 9) return;
  COMMENTARY_clearAllQueues();
  const std::int32_t period = g_clock.periodIndex;
  bool inWindow = false;
  if (period == 0 || period == 1) {
    // The period is scaled to 2700 whatever its real length, so the window 2520 to 2580 is the
    // 43rd minute. The next branch scales to 900, where 720 to 780 is the 13th.
    const std::int32_t f = scaledTicks(periodTicks(), 2700);
    if (period == 0 && f > 110 && f < 120 && competitionMode() == 2 && goals(0) == 0 && goals(1) == 0)
      COMMENTARY_sayFixtureNews();
    inWindow = f >= 2520 && f <= 2580;
  } else if (period == 2 || period == 3) {
    const std::int32_t f = scaledTicks(periodTicks(), 900);
    inWindow = f >= 720 && f <= 780;
  } else {
    inWindow = true;
  }
  if (!inWindow || since(st.lastScoreRemarkTick) < 1500) return;
  const std::int32_t g0 = goals(0), g1 = goals(1);
  auto r = [](std::uint16_t id, std::int32_t a, std::int32_t b, std::int32_t cc) { add(id, 1, 3, {a, b, cc}); };
  // Both sides must have scored, and one must have more than double plus one. 4-1 gives 2 < 3 and
  // counts; 3-1 gives 2 < 2 and does not.
  const bool lopsided = g0 > 0 && g1 > 0 && (2 * g1 < g0 - 1 || 2 * g0 < g1 - 1);
  if (period == 1) {
    const std::int32_t f0 = rosterSide(0)->firstLegGoals, f1 = rosterSide(1)->firstLegGoals;
    if (COMMENTARY_isCupFixture() && option("OPTIONS/LEG") == 1 && f1 + g1 == f0 + g0) {
      if (f1 + 2 * g1 == g0 + 2 * f0)
        r(1160, 8, 0, 0x1000000);
      else
        r(1159, 8, 0, 0x2000000);
    } else if (g0 > 0) {
      if (g0 == g1)
        r(1179, 1, 0, 256);
      else if (lopsided)
        r(1183, 1, 0, 4096);
      else if (g0 - g1 == 1)
        r(1178, 1, 0, 128);
    } else if (g1 == 0) {
      r(1184, 1, 0, 8192);
    }
  } else if (period == 2) {
    r(1176, 1, 0, 32);
  } else if (period == 3) {
    r(1177, 1, 0, 64);
  } else if (period == 0) {
    if (g0 > 0) {
      if (g0 == g1)
        r(1186, 1, 0, 0x8000);
      else if (lopsided)
        r(1188, 1, 0, 0x20000);
      else if (g0 - g1 == 1)
        r(1185, 1, 0, 0x4000);
    } else if (g1 == 0) {
      r(1189, 1, 0, 0x40000);
    }
  }
  // Both ticks are stamped only when the flush reports success, so neither an empty queue nor a
  // failed flush uses up the remark.
  if (COMMENTARY_getQueueCount(1) != 0 && COMMENTARY_flushQueues()) st.lastLateRemarkTick = st.lastScoreRemarkTick = now();
}

void COMMENTARY_onStoppageTime() {
  const CommentaryStoryState& st = g_commentary.story;
  // Keeps 400 ticks clear of the late score remark; if there has been none, no wait applies.
  if (st.lastLateRemarkTick != 0 && since(st.lastLateRemarkTick) < 400) return;
  if (!EXCITE_isLateSecondHalf() || std::fabs(g_ball.position[2]) > pitchLength() / 4.0f) return;
  if (g_matchState.phase != 9 || !COMMENTARY_periodHasLength()) return;
  // The allowance is turned into ticks and scaled like the match clock. Under 60 nothing is said;
  // 60 to 89 gives 1166, 90 to 149 gives 1167, 150 to 209 gives 1168, 210 to 269 gives 1169, and
  // anything longer keeps the starting id 1171.
  const std::int32_t s = scaledTicks(g_clock.stoppageAllowance * 50, 2700);
  if (s < 60) return;
  std::uint16_t id = 1171;
  std::int32_t e = 0x8000;
  if (s < 90) {
    id = 1166;
    e = 32;
  } else if (s < 150) {
    id = 1167;
    e = 128;
  } else if (s < 210) {
    id = 1168;
    e = 256;
  } else if (s < 270) {
    id = 1169;
    e = 512;
  }
  COMMENTARY_clearAllQueues();
  add(id, 1, 3, {1, e, 0});
  COMMENTARY_flushQueues();
}

void COMMENTARY_checkTimedRemark() {
  CommentaryMatchState& c = g_commentary;
  if (c.timedRemarkFlags[0] && c.timedRemarkFlags[1] && c.timedRemarkFlags[2]) return;
  // Asks for a ball within 320 units of the halfway line and at least 150 ticks since the last
  // line.
  if (std::fabs(g_ball.position[2]) > 320.0f || since(COMMENTARY_getLastSaidTick()) < 150) return;
  if (!COMMENTARY_periodHasLength() || g_matchState.phase != 9) return;
  const std::int32_t period = g_clock.periodIndex;
  // Each half has two stages and each extra period one, numbered 0 to 5. Period 1 at 1500 gives 3,
  // and period 2 at 450 gives 4. Times outside the ranges keep -1 and are turned away below.
  std::int32_t stage = -1;
  if (period == 0 || period == 1) {
    const std::int32_t f = scaledTicks(periodTicks(), 2700);
    if (f >= 480 && f <= 1380) stage = 2 * period;
    if (f >= 1381 && f <= 2220) stage = 2 * period + 1;
  } else if (period == 2 || period == 3) {
    const std::int32_t f = scaledTicks(periodTicks(), 900);
    if (f >= 421 && f <= 540) stage = period + 2;
  }
  // Only the stage that equals randomPick goes through, so the remark falls in one window chosen
  // beforehand. The flag set below stops any repeat.
  if (stage < 0 || stage == 6 || c.timedRemarkFlags[0] || stage != c.randomPick) return;
  COMMENTARY_noteSaid(static_cast<std::uint16_t>(c.contextWords[2]));
  c.timedRemarkFlags[0] = true;
}

// --- Sudden endings --------------------------------------------------------------------------

namespace {

bool focusWon() { return COMMENTARY_getMatchWinner() == COMMENTARY_getFocusSide(); }

}  // namespace

void COMMENTARY_onShootOutDecided() {
  CommentaryStoryState& st = g_commentary.story;
  st.matchEnded = true;
  bool v = false;
  if (COMMENTARY_isCupFixture()) v = COMMENTARY_sayShootOutCupVerdict();
  if (!v || COMMENTARY_competitionId() == COMMENTARY_NO_COMPETITION) COMMENTARY_sayShootOutResult();
  if (st.verdictFlag) {
    play(77, {1, 0, 0});
    return;
  }
  if (COMMENTARY_sayShootOutVerdict()) COMMENTARY_sayClosingLine();
}

bool COMMENTARY_sayShootOutVerdict() {
  COMMENTARY_clearAllQueues();
  const bool won = focusWon();
  if (COMMENTARY_isCupFixture() && option("OPTIONS/LEG") == 1) {
    if (won)
      add(113, 1, 77, {16});
    else
      add(99, 1, 77, {0, 256, 0});
  } else if (won) {
    add(80, 1, 77, {0, 0, 32});
  } else {
    add(45, 1, 77, {64, 0, 0});
  }
  // Read before the flush; the caller adds the closing line only if a candidate was held.
  const bool held = COMMENTARY_getQueueCount(1) != 0;
  COMMENTARY_flushQueues();
  return held;
}

void COMMENTARY_sayShootOutResult() {
  const std::int32_t s = g_commentary.shootOutEndingWord;
  const std::int32_t frame = EXCITE_situation().goalFrameKind;
  const bool woodwork = frame == 1 || frame == 2;
  std::int32_t a;
  // Ending word 1 and word 3 have their own bits, and any other value takes the last one. Only
  // word 3 also looks at the woodwork: a focus-side win with frame kind 2 gives 0x2000000.
  if (focusWon())
    a = s == 1 ? 0x400000 : (s == 3 ? (woodwork ? 0x2000000 : 0x800000) : 0x1000000);
  else
    a = s == 1 ? 2048 : (s == 3 ? (woodwork ? 0x4000 : 4096) : 8192);
  play(71, {a, 0});
}

namespace {

// Mode 37's final round: the tie winner's line and the verdict flag.
bool finalRoundLine() {
  if (option("OPTIONS/GAMEMODE") != 37 || option("OPTIONS/ROUNDTYPE") != 8) return false;
  const std::int32_t tw = COMMENTARY_getTieWinner(), F = COMMENTARY_getFocusSide();
  if (tw == F)
    play(70, {0x80000});
  else if (tw == 1 - F)
    play(70, {16});
  else
    return false;
  g_commentary.story.verdictFlag = true;
  return true;
}

}  // namespace

bool COMMENTARY_sayShootOutCupVerdict() {
  const bool won = focusWon();
  const std::int32_t s = g_commentary.shootOutEndingWord;
  const std::int32_t r = won ? (s == 1 ? 0x8000 : (s == 3 ? 0x10000 : 0x20000)) : (s == 1 ? 32 : (s == 3 ? 64 : 128));
  // Sets the flag and returns true even if finalRoundLine found no tie winner, so the plain result
  // line is skipped unless there is no competition.
  if (option("OPTIONS/GAMEMODE") == 37 && option("OPTIONS/ROUNDTYPE") == 8) {
    finalRoundLine();
    g_commentary.story.verdictFlag = true;
    return true;
  }
  switch (option("OPTIONS/ROUNDTYPE")) {
    case 0:
      play(69, {64, r, 0, 0});
      return true;
    // Rounds 1 to 3 have no line of their own here; false lets COMMENTARY_onShootOutDecided say
    // the plain result.
    case 1:
    case 2:
    case 3:
      return false;
    case 7:
      // A defeat in round 7 leaves the switch and takes the general line with first word 8.
      if (!won) break;
      play(69, {32, r, 0, 0});
      return true;
    case 8:
      play(69, {16, r, 0, 0});
      g_commentary.story.verdictFlag = true;
      return true;
    default:
      break;
  }
  play(69, {8, r, 0, 0});
  return true;
}

bool COMMENTARY_sayEarlyCupVerdict() {
  if (finalRoundLine()) return true;
  const int F = COMMENTARY_getFocusSide();
  const std::int32_t tw = COMMENTARY_getTieWinner(), RT = option("OPTIONS/ROUNDTYPE");
  const std::int32_t T = COMMENTARY_getTeamsToGoThrough();
  const std::int32_t B = COMMENTARY_getBestFinish(F), W = COMMENTARY_getWorstFinish(F);
  const std::int32_t BW = COMMENTARY_getBestFinishAfterWin(F), WL = COMMENTARY_getWorstFinishAfterLoss(F);
  const bool won = COMMENTARY_getMatchWinner() == F;
  const bool twF = tw == F, twO = tw == 1 - F;
  std::int32_t h = 8, e = 0, g = 0, f = 0;
  // Group rounds compare T, the number of teams going through, with possible finishing places,
  // where a lower number is better. The other rounds go by the tie winner.
  const bool group = RT >= 1 && RT <= 3;
  if (group) {
    if (T == 99) return false;
    h = 2;
    // If the worst finish lies beyond T the side is not yet sure to go through, and if its best
    // finish is still within T nothing is settled, so false is returned. With T 2, W 2 and WL 3 a
    // win gives 0x8000000: it is through, but a defeat could have left it third.
    if (T < W) {
      if (T >= B) return false;
      f = won ? (T < BW ? 0x4000000 : 0x400000) : (T < BW ? 4096 : 2048);
    } else {
      f = won ? (T >= WL ? 0x1000000 : 0x8000000) : (T >= WL ? 1024 : 8192);
    }
  } else if (RT == 8) {
    // In round 8 the flag is set once either side has won the tie. While the tie has no winner the
    // line is played without it.
    if (won) {
      if (twF) {
        play(69, {8, 0x100000, 0, 0});
        g_commentary.story.verdictFlag = true;
      } else if (twO) {
        play(69, {8, 0, 8, 0});
        g_commentary.story.verdictFlag = true;
      } else {
        play(69, {8, 0, 4, 0});
      }
    } else {
      if (twF) {
        play(69, {16, 512, 0, 0});
        g_commentary.story.verdictFlag = true;
      } else if (twO) {
        play(69, {16, 8, 0, 0});
        g_commentary.story.verdictFlag = true;
      } else {
        play(69, {16, 0x100000, 0, 0});
      }
    }
    return true;
  } else if (won) {
    if (RT == 0)
      h = 64;
    else if (RT == 7)
      h = twF ? 32 : 8;
    // A win fills the third word and a defeat the second. Each has three values: tie won by the
    // focus side, tie won by the other, or no winner yet.
    g = twF ? 16 : (twO ? 8 : 4);
  } else {
    h = RT == 0 ? 64 : (RT == 7 && twF ? 32 : 8);
    e = twF ? 0x400000 : (twO ? 0x200000 : 0x100000);
  }
  play(69, {h, e, g, f});
  return true;
}

bool COMMENTARY_sayEarlyLeagueVerdict() {
  const int F = COMMENTARY_getFocusSide();
  const auto& c = competition(F);
  const std::int32_t n = competition(0).teamCount, t = n / 3;
  const std::int32_t B = COMMENTARY_getBestFinish(F), W = COMMENTARY_getWorstFinish(F);
  const bool won = COMMENTARY_getMatchWinner() == F;
  // A worst possible finish of 1 means first place is certain, so this is said even before the
  // last game.
  if (W == 1) {
    if (c.worstFinish[2] != 0) {
      play(72, {won ? 4096 : 1});
      g_commentary.story.verdictFlag = true;
    } else {
      play(72, {won ? 8192 : 2});
    }
    return true;
  }
  // Everything below is for the side's last league game. The count of games played does not yet
  // include this one, hence the + 1.
  if (c.leagueGamesTotal != c.gamesPlayed + 1) return false;
  std::int32_t v;
  // The places are judged in thirds of the table. With 18 teams t is 6: a worst finish of 5 is
  // surely in the top third, a best of 13 surely in the bottom one, and a range of 7 to 12 in the
  // middle. A range of 6 to 8 crosses a border and returns false.
  if (W == 2 && B == 2)
    v = won ? 0x40000 : 8;
  else if (t >= W)
    v = won ? 0x80000 : 16;
  else if (B == n)
    v = won ? 0x8000 : 1;
  else if (2 * t < B)
    v = won ? 0x10000 : 2;
  else if (t >= B || 2 * t < W)
    return false;
  else
    v = won ? 0x20000 : 4;
  play(73, {v});
  return true;
}

bool COMMENTARY_sayGoldenGoalCupVerdict() {
  if (finalRoundLine()) return true;
  const bool o = g_commentary.story.ownGoal;
  const std::int32_t RT = option("OPTIONS/ROUNDTYPE");
  // Group rounds return false, so COMMENTARY_onGoal goes on to the plain golden goal result.
  if (RT >= 1 && RT <= 3) return false;
  if (focusWon()) {
    if (RT == 0)
      play(69, {64, 0, o ? 2 : 1, 0});
    else if (RT == 7)
      play(69, {32, 0, o ? 2 : 1, 0});
    else if (RT == 8) {
      play(69, {16, o ? 2048 : 1024, 0, 0});
      g_commentary.story.verdictFlag = true;
    } else {
      play(69, {8, 0, o ? 2 : 1, 0});
    }
    return true;
  }
  // After a defeat round 7 has no line of its own and shares the general one; after a win it has.
  if (RT == 0) {
    play(69, {64, o ? 0x80000 : 0x40000, 0, 0});
  } else if (RT == 8) {
    play(69, {16, o ? 4 : 2, 0, 0});
    g_commentary.story.verdictFlag = true;
  } else {
    play(69, {8, o ? 0x80000 : 0x40000, 0, 0});
  }
  return true;
}

void COMMENTARY_sayGoldenGoalResult() {
  const bool o = g_commentary.story.ownGoal;
  play(71, {focusWon() ? (o ? 0x80000 : 0x40000) : (o ? 512 : 256), 0});
}

bool COMMENTARY_sayGoldenGoalVerdict() {
  COMMENTARY_clearAllQueues();
  const CommentaryStoryState& s = g_commentary.story;
  const int F = COMMENTARY_getFocusSide(), O = 1 - F;
  const bool won = focusWon();
  if (COMMENTARY_isCupFixture() && option("OPTIONS/LEG") == 1) {
    add(112, 1, 78, {won ? 0x20000 : 8});
  } else if (!s.ownGoal) {
    const std::int32_t nF = g_teams[F].playerCount, nO = g_teams[O].playerCount;
    const std::int32_t vF = competition(F).strength, vO = competition(O).strength;
    auto w = [](std::uint16_t id, std::int32_t c) { add(id, 1, 77, {0, 0, c}); };
    auto l = [](std::uint16_t id, std::int32_t c) { add(id, 1, 77, {c, 0, 0}); };
    if (won) {
      // The first reason that holds is used. Strengths count from a gap of 5 or when they differ
      // by at most 1. With 10 against 7 neither applies, and unless an earlier reason held,
      // nothing is queued.
      if (s.routedSide == F)
        w(76, 2);
      else if (nF < nO && s.shortHandedLeadSide == F)
        w(82, 128);
      else if (vO - vF >= 5)
        w(94, 0x80000);
      else if (nO < nF && s.leadAgainstTenSide == F)
        w(85, 1024);
      else if (vF - vO >= 5)
        w(75, 1);
      else if (std::abs(vF - vO) <= 1)
        w(78, 8);
    } else {
      // The same reasons seen from the losing side, with the marks now checked against the
      // opponent.
      if (s.routedSide == O)
        l(41, 4);
      else if (nO < nF && s.shortHandedLeadSide == O)
        l(50, 2048);
      else if (vF - vO >= 5)
        l(40, 2);
      else if (nF < nO && s.leadAgainstTenSide == O)
        l(47, 256);
      else if (std::abs(vF - vO) <= 1)
        l(43, 16);
      else if (vO - vF >= 5)
        l(59, 0x100000);
    }
  }
  const bool held = COMMENTARY_getQueueCount(1) != 0;
  COMMENTARY_flushQueues();
  return held;
}
