// Lines on fouls and tackles: the burst of events of one incident is kept in
// the foul record, and 25 ticks after it closes the verdict says one queued
// choice about it; the bus's incident codes get direct lines.
#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/stats.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "present/commentary.h"
#include "present/commentary_state.h"
#include "present/crowd_excite.h"
#include "present/crowd_rating.h"
#include "teamai/teamqueries.h"

using namespace commentary;

namespace {

// The players of a foul payload stand in pointer slots (0 the offender, 1 the fouled player).
PlayerRecord* foulPlayer(const void* payload, int n) { return MATCHEVENT_payloadPlayer(payload, 2 * n); }

// A key missing from the configuration reads as 0, so an absent option acts like one set to 0. For
// OPTIONS/INJURIES that means level 3 is lowered to 2.
std::int32_t configInt(const char* key) { return CONFIG_exists(key) ? CONFIG_getInt(key) : 0; }

bool sameSide(const PlayerRecord* a, const PlayerRecord* b) { return a && b && sideOf(a) == sideOf(b); }

// The loop stops at the team's own count and at TEAM_PLAYERS, whichever comes first, and skips
// empty slots. A null team gives 0, so the caller can pass an offender without a team.
int playersInDefensiveThird(const TeamRecord* team) {
  int n = 0;
  for (int i = 0; team && i < team->playerCount && i < TEAM_PLAYERS; ++i)
    if (team->players[i] && inDefensiveThird(team->players[i])) ++n;
  return n;
}

// Both the last foul remark and the last pass remark lie more than 250 ticks back.
bool quietFor250() {
  return now() - g_commentary.foul.lastRemarkTick > 250 && now() - g_commentary.play.lastPassRemarkTick > 250;
}

// Shorthand for a queue 1 candidate with two data words. The 2 is the number of words that follow;
// direct calls with one word pass 1 there.
void candidate(std::uint16_t id, std::int32_t event, std::int32_t a, std::int32_t b) {
  COMMENTARY_addCandidate(id, 1, event, 2, a, b);
}

// The decision-5 and decision-6 items of the last step.
void decisionItems(const CommentaryFoulState& f, bool lastDefenderFouled) {
  PlayerRecord* v = f.fouled;
  // Decision 5 is finished inside this branch, so the injury limit further down applies to
  // decision 6 alone. The candidates of one call add up in the queue rather than exclude each
  // other.
  if (f.decision == 5) {
    candidate(1743, 28, 1, 0x10);
    if (inAttackingThird(v) && lastDefenderFouled) candidate(1756, 28, 1, 0x20000);
    return;
  }
  if (f.decision != 6) return;
  // Stands before the injury check so that the last-defender candidate is also offered when the
  // fouled player is hurt at level 2 or 3.
  if (inAttackingThird(v) && lastDefenderFouled) candidate(1758, 28, 1, 0x80000);
  if (f.injuryLevel >= 2) return;
  if (inDefensiveThird(v)) {
    candidate(1749, 28, 1, 0x400);
  } else if (!inAttackingThird(v)) {
    // True within 352 units of a touchline. This test does not depend on the quiet period, so a
    // foul out wide still has a candidate when the two below are held back.
    if (std::fabs(pos(v)[0]) >= pitchWidth() / 2.0f - 352.0f) candidate(1753, 28, 1, 0x4000);
    if (quietFor250()) {
      candidate(1750, 28, 1, 0x800);
      candidate(1745, 28, 1, 0x40);
      if (f.severity == 1) candidate(1739, 28, 1, 1);
    }
  } else {
    // Needs at least seven of the offender's side back in their own third, then passes 30 times in
    // 100. The random number is drawn only once the count holds.
    if (playersInDefensiveThird(f.offender ? f.offender->team : nullptr) > 6 && MATH_random() % 100u < 30u)
      COMMENTARY_addCandidate(846, 1, 1, 2, 1, 0x800);
    candidate(1752, 28, 1, 0x2000);
    COMMENTARY_addCandidate(841, 1, 1, 2, 1, 0x40);
    const int side = sideOf(v);
    // The side check guards the index into the scores. The remark is for a side still without a
    // goal after the first period.
    if (g_clock.periodIndex > 0 && side >= 0 && g_statistics.scores[side] == 0)
      COMMENTARY_addCandidate(143, 1, 35, 1, 0x40);
  }
}

void finishWithQueue() {
  // The tick is stamped only if something was queued, and the count is read before the flush. A
  // verdict with no candidates therefore does not restart the 250-tick quiet period.
  if (COMMENTARY_getQueueCount(1) != 0) g_commentary.foul.lastRemarkTick = now();
  COMMENTARY_flushQueues();
}

}  // namespace

// Code 106 opens a fresh record, 107 to 110 fill it in, and 104 starts the timer for
// COMMENTARY_sayFoulVerdict. Code 102 marks the record as in progress, and a verdict that falls
// due in that state says nothing.
void COMMENTARY_onFoulEvent(int id, const void* payload) {
  CommentaryMatchState& c = g_commentary;
  CommentaryFoulState& f = c.foul;
  switch (id) {
    case 102:
      resetRunCounters();
      // A repeated 102 keeps the free-kick word of the first one and merely renews the
      // recent-decision tick below.
      if (!f.inProgress) {
        f.inProgress = true;
        f.freeKickWord = MATCHEVENT_payloadWord(payload, 12);
      }
      // The decision the free kick carries out is recent for a while.
      c.story.recentDecision = true;
      c.story.recentDecisionTick = now();
      break;
    case 104:
      f.freeKickWord = 0;
      // Nothing is handed to the timer: the verdict reads the record as it stands 25 ticks later,
      // so details that arrive in between still count.
      COMMENTARY_addTimer(COMMENTARY_sayFoulVerdict, 25);
      if (f.decision > 4) clearThroughAndDribble();
      break;
    case 106: {
      PlayerRecord* offender = foulPlayer(payload, 0);
      PlayerRecord* fouled = foulPlayer(payload, 1);
      if (!offender || !fouled) break;  // a record with no player changes nothing
      f.startTick = now();
      f.offender = offender;
      f.fouled = fouled;
      // The verdict singles out severities 0 and 1. Starting at 4 sends a foul that gets no 107
      // event down the general branches.
      f.severity = 4;
      f.injuryLevel = f.decision = f.freeKickWord = 0;
      f.flag109 = false;
      // Possession is sampled at the moment of the foul, because the ball may have another owner
      // by the time the verdict runs.
      f.fouledHadBall = g_ball.owner == fouled;
      f.fouledFlagged = (fouled->flags & 1u) != 0;
      f.rememberedVsKeeper = f.rememberedDeep = nullptr;
      break;
    }
    case 107:
      f.severity = MATCHEVENT_payloadWord(payload, 8);
      break;
    case 108: {
      // A level is taken only for the player already on record. A 108 that names somebody else, or
      // comes before any 106, changes neither the record nor the counters.
      if (!f.fouled || foulPlayer(payload, 1) != f.fouled) break;
      std::int32_t level = MATCHEVENT_payloadWord(payload, 9);
      // With the injuries option at 0 or missing, or with payload word 7 equal to 1, level 3
      // becomes 2. Such a knock still raises hurtCount below but not injuryCount.
      if (level == 3 && (configInt("OPTIONS/INJURIES") == 0 || MATCHEVENT_payloadWord(payload, 7) == 1)) level = 2;
      f.injuryLevel = level;
      if (level > 1) ++c.hurtCount;
      if (level == 3 && !f.fouledFlagged) ++c.injuryCount;
      break;
    }
    case 109:
      f.flag109 = true;
      break;
    case 110: {
      f.decision = MATCHEVENT_payloadWord(payload, 11);
      // The kicker is moved on before the decision may be reset to 0 further down, so this happens
      // even for a decision 5 that is then dropped.
      if (f.decision == 5 || f.decision == 6) {
        c.kick.previousKicker = c.kick.kicker;
        c.kick.kicker = nullptr;
      }
      const PlayerRecord* named = MATCHEVENT_payloadPlayer(payload, 4);
      // A decision 5 that names the fouled player or one of his own side is dropped to 0. With no
      // player named, the decision stays.
      if (f.decision == 5 && named && (named == f.fouled || sameSide(named, f.fouled))) f.decision = 0;
      break;
    }
    case 113:
      if (!FIELD_isInPenaltyArea(g_ball.position) && !EXCITE_situation().moveStarted)
        COMMENTARY_sayDirect(1384, 12, 2, 1, 1);
      break;
    case 134:
      if (g_matchState.phase == 10)
        COMMENTARY_onCardCue();
      else if (g_matchState.phase == 12 && g_clock.periodIndex == 0 && !COMMENTARY_isFirstCueDone())
        MATCHEVENT_broadcastWord(0);
      break;
    case 142:
      COMMENTARY_sayFoulDecision();
      clearThroughAndDribble();
      break;
    default:
      break;
  }
}

// A chain of early exits in order of priority: the first case that fits queues its candidates,
// flushes and leaves. Every path returns true, including those that say nothing.
bool COMMENTARY_sayFoulVerdict() {
  CommentaryFoulState& f = g_commentary.foul;
  PlayerRecord* o = f.offender;
  PlayerRecord* v = f.fouled;
  if (f.inProgress || !o || !v || !v->team) return true;
  // Ratings are settled before the exits below, so a decision 6 counts for the players even if no
  // line follows.
  if (f.decision == 6) {
    RATING_addPoints(1, 1, o);
    if (inDefensiveThird(v)) RATING_addPoints(-1, 0, v);
  }
  // Leaves before the queues are cleared, so candidates already waiting survive this silent exit.
  if ((inPenaltyArea(o) || inPenaltyArea(v)) && f.decision < 5 && f.injuryLevel < 3) return true;
  COMMENTARY_clearAllQueues();
  // Comes ahead of the ball, touchline and keeper checks, which would otherwise silence the level
  // 3 line.
  if (f.injuryLevel == 3 && !f.fouledFlagged) {
    candidate(1755, 28, 1, 0x10000);
    f.lastRemarkTick = now();
    COMMENTARY_flushQueues();
    return true;
  }
  // Must stay above the keeper exit further down, which leaves the method for every fouled keeper
  // and would skip this note.
  if (f.decision > 4) {
    if (isKeeper(v)) f.rememberedVsKeeper = o;
    if (f.decision == 6 && inDefensiveThird(v)) f.rememberedDeep = o;
  }
  if (BALL_isGoalPredicted() || BALL_isOutOfPlayPredicted()) return true;
  const float* at = pos(o);
  // Silent when the offender is within 160 units of a goal line or a touchline.
  if (std::fabs(at[2]) >= pitchLength() / 2.0f - 160.0f || std::fabs(at[0]) >= pitchWidth() / 2.0f - 160.0f)
    return true;
  if (isKeeper(o) || isKeeper(v)) return true;
  if (f.decision > 4 && inPenaltyArea(o)) {
    // The tick is stamped here unconditionally, unlike in finishWithQueue: a decision 5 in the
    // area at the far end queues nothing but still starts the quiet period.
    f.lastRemarkTick = now();
    if (inDefensiveThird(o)) {
      if (f.decision != 6)
        COMMENTARY_addCandidate(1526, 1, 18, 2, 1, 2);
      else
        candidate(1751, 28, 1, 0x1000);
    } else if (inAttackingThird(o) && f.decision == 6) {
      candidate(1748, 28, 1, 0x200);
    }
    COMMENTARY_flushQueues();
    return true;
  }
  CommentaryPlayState& play = g_commentary.play;
  if (v == play.throughBallPlayer) {
    // How far into the opponents' half his run started (negative: in his own half).
    const float depth = v->team->direction == 0 ? static_cast<float>(play.startZ) : -static_cast<float>(play.startZ);
    // With direction 0, a startZ of -200 gives depth -200 and ends here, while 500 gives 500 and
    // goes on. Decisions other than 5 and 6 also end here, with an empty queue.
    if (depth < 320.0f) {
      if (f.decision == 6) candidate(1766, 28, 1, 0x8000000);
      if (f.decision == 5) candidate(1744, 28, 1, 0x20);
      finishWithQueue();
      return true;
    }
  }
  if (f.decision == 6 && !inAttackingThird(o) && COMMENTARY_saySkillRemark(o, 2)) return true;

  float d = 0.0f;
  // Looks for the player of the fouled side nearest to the offender. If that is not the fouled
  // player, both close and near are false. If it is, 144 units is still close, 200 is near and 225
  // is neither.
  const PlayerRecord* q = TEAM_findNearestPlayer(pos(o), v->team, -1, &d);
  const bool close = q == v && d <= 144.0f;
  const bool near = q == v && d > 144.0f && d <= 224.0f;
  const PlayerRecord* last = v->team->opponent ? v->team->opponent->lastDefender : nullptr;
  const bool lastDefenderFouled = last && last == o;

  // Level 3 gets this far only for a flagged player, since the unflagged case has already left
  // above.
  if (f.injuryLevel == 2 || f.injuryLevel == 3) {
    if (!f.fouledHadBall) {
      if (f.severity == 0)
        candidate(1763, 28, 1, 0x1000000);
      else
        candidate(1762, 28, 1, 0x800000);
    } else if (f.decision < 5) {
      if (f.severity == 0) {
        COMMENTARY_addCandidate(822, 1, 47, 1, 0x20);
        if (sideOf(v) == 0) COMMENTARY_addCandidate(834, 1, 0, 1, 4);
      } else {
        candidate(1764, 28, 1, 0x2000000);
      }
    } else {
      if (f.severity == 0)
        candidate(1747, 28, 1, 0x100);
      else
        candidate(1746, 28, 1, 0x80);
      if (g_commentary.hurtCount > 14 && g_clock.periodIndex > 0) COMMENTARY_addCandidate(823, 1, 47, 1, 0x40);
    }
    decisionItems(f, lastDefenderFouled);
    finishWithQueue();
    return true;
  }
  if (f.injuryLevel == 0 && f.decision == 4 && f.fouledHadBall && close) {
    if (MATH_random() % 100u < 60u) COMMENTARY_addCandidate(1389, 1, 12, 2, 1, 0x20);
    finishWithQueue();
    return true;
  }
  // Returns without decisionItems, which for a decision 5 would add 1743, and at times 1756, a
  // second time.
  if (f.injuryLevel <= 1 && f.severity == 0 && (f.decision == 5 || f.decision == 6)) {
    if (inAttackingThird(v) && lastDefenderFouled) {
      candidate(1756, 28, 1, 0x20000);
    } else {
      candidate(1765, 28, 1, 0x4000000);
      candidate(1743, 28, 1, 0x10);
    }
    finishWithQueue();
    return true;
  }
  if (f.injuryLevel == 0 && f.decision >= 1 && f.decision <= 3 && f.fouledHadBall) {
    // Queued before the quiet check, so a foul by the last defender can be remarked on even within
    // 250 ticks of another remark.
    if (close && inAttackingThird(v) && lastDefenderFouled) candidate(1757, 28, 1, 0x40000);
    if (!quietFor250()) {
      finishWithQueue();
      return true;
    }
    // Past this block, severity 0 implies that the fouled player was close. Here only the near
    // distance has a line; farther off the queue is left empty.
    if (f.severity == 0 && !close) {
      if (near) candidate(1760, 28, 1, 0x200000);
      finishWithQueue();
      return true;
    }
    if (f.severity == 0 && close) {
      if (f.decision == 3 && inDefensiveThird(v))
        COMMENTARY_addCandidate(2, 1, 32, 1, 4);
      else if (f.decision == 2 && inDefensiveThird(v))
        COMMENTARY_addCandidate(3, 1, 32, 1, 8);
      else
        candidate(1761, 28, 1, 0x400000);
      if (configInt("OPTIONS/WEATHER") == 1 && MATH_random() % 100u < 40u) COMMENTARY_addCandidate(821, 1, 47, 1, 0x10);
      if (!inDefensiveThird(v)) candidate(1759, 28, 1, 0x100000);
    }
    if (close && inAttackingThird(v)) {
      COMMENTARY_addCandidate(835, 1, 1, 2, 1, 1);
      COMMENTARY_addCandidate(142, 1, 35, 1, 2);
    }
  }
  // Reached by the cases no branch above has finished. For decisions 0 to 4 this adds nothing, so
  // only what is already queued can be said.
  decisionItems(f, lastDefenderFouled);
  finishWithQueue();
  return true;
}

void COMMENTARY_onIncident(int, const void* payload) {
  if (!payload) return;
  MatchEventTriple t;
  std::memcpy(&t, payload, sizeof t);
  // The player of the code: the data word where a raiser puts one, else the player word.
  PlayerRecord* p = t.data ? static_cast<PlayerRecord*>(const_cast<void*>(t.data)) : t.player;
  PlayerRecord* owner = g_ball.owner;
  CommentaryMatchState& c = g_commentary;
  switch (t.code) {
    case 14:
      if (p && !inDefensiveThird(p)) COMMENTARY_sayDirect(748, 43, 1, 0x800);
      break;
    case 16:
      if (owner && !inAttackingThird(owner)) COMMENTARY_sayDirect(5, 33, 1, 0x20);
      break;
    case 17:
    case 18:
    case 22:
      if (owner && p && !inAttackingThird(owner) && sideOf(owner) == sideOf(p) && !COMMENTARY_isLateInMatch()) {
        if (t.code == 17) COMMENTARY_sayDirect(826, 51, 1, 1);
        if (t.code == 18) COMMENTARY_sayDirect(827, 51, 1, 2);
        if (t.code == 22) COMMENTARY_sayDirect(831, 51, 1, 0x20);
      }
      break;
    case 27:
      COMMENTARY_sayDirect(1558, 19, 1, 2);
      break;
    case 28:
      COMMENTARY_sayDirect(1557, 19, 1, 1);
      break;
    case 29:
      COMMENTARY_sayDirect(1571, 19, 1, 0x4000);
      break;
    case 30: {
      if (EXCITE_situation().code == 4 || g_clock.periodKind == PERIOD_SHOOT_OUT) break;
      const float crossbar = 136.96f;
      const float halfGoal = 201.408f;
      const float h = g_ball.position[1], x = std::fabs(g_ball.position[0]);
      // Accepts a ball up to 48 above the bar or 64 outside a post, but not both over and wide.
      // Height 150 at x 100 passes; height 150 at x 220 is beyond both edges and does not.
      if (h <= crossbar + 48.0f && x <= halfGoal + 64.0f && !(h > crossbar && x > halfGoal))
        COMMENTARY_sayDirect(1572, 19, 1, 0x8000);
      break;
    }
    case 34:
      // One flag serves the first period and the other all later ones, so each line is played once
      // until its flag is cleared.
      if (g_clock.periodIndex == 0) {
        if (!c.incident34Flags[0] && (g_matchState.flags & 8u) != 0) {
          c.incident34Flags[0] = true;
          AUDIO_playCommentaryLine(80, 1, 0x40000);
        }
      } else if (!c.incident34Flags[1] && COMMENTARY_isMatchDecided()) {
        c.incident34Flags[1] = true;
        AUDIO_playCommentaryLine(77, 3, 0x200000, 0, 0);
        const std::int32_t mode = configInt("OPTIONS/GAMEMODE");
        if (mode == 37 || mode == 36)
          COMMENTARY_sayDirect(1039, 70, 1, 8);
        else
          COMMENTARY_sayDirect(1154, 74, 1, 1);
      }
      break;
    case 35:
    case 36: {
      resetRunCounters();
      if (!p || !p->team || !p->team->opponent) break;
      PlayerRecord* n = TEAM_findNearestPlayerToBall(p->team->opponent, 0);
      std::uint16_t id;
      std::int32_t b;
      // The ball flag outranks the incident code, so a code 35 with the flag set gets 897 and not
      // 898.
      if ((g_ball.flags & 2u) != 0) {
        id = 897;
        b = 0x200000;
      } else if (t.code == 35) {
        id = 898;
        b = 0x400000;
      } else {
        // With no opponent found the gap becomes huge and counts as open space. In the attacking
        // third, 353 gives 895, 240 gives 896, and 300 falls between them to 894.
        const float gap = n ? distanceXZ(pos(n), pos(p)) : 1e9f;
        if (inAttackingThird(p) && gap > 352.0f) {
          id = 895;
          b = 0x80000;
        } else if (inAttackingThird(p) && gap <= 240.0f) {
          id = 896;
          b = 0x100000;
        } else {
          id = 894;
          b = 8;
        }
      }
      COMMENTARY_sayDirect(id, 2, 2, 0x40, b);
      break;
    }
    case 37:
      if (!owner || !isKeeper(owner)) COMMENTARY_sayDirect(893, 2, 2, 0x40, 0x40000);
      break;
    default:
      break;
  }
}
