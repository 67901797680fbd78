// The referee's decisions: what was given, the card being shown and a remark
// that puts it in the context of the match; the ending of a match abandoned
// at six players; substitutions; the running score of a penalty shoot-out.
#include <cmath>
#include <cstdlib>

#include "match/pitch.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/rulesblock.h"
#include "match/stats.h"
#include "platform/mathutil.h"
#include "present/commentary.h"
#include "present/commentary_state.h"
#include "present/crowd_excite.h"
#include "present/crowd_rating.h"

using namespace commentary;

namespace {

// The decision: 1 free kick, 2 booking, 3 second booking, 4 straight red.
std::int32_t decision() {
  // A word from 1 to 4 is used as it stands; any other value falls back to the card on the foul
  // record. For example, word 0 with card 2 and secondYellow set gives 3, and no card at all gives
  // 1, so callers get a value from 1 to 4.
  const std::int32_t k = g_commentary.foul.freeKickWord;
  if (k >= 1 && k <= 4) return k;
  if (g_foulRecord.card == 1) return 2;
  if (g_foulRecord.card == 2) return g_foulRecord.secondYellow ? 3 : 4;
  return 1;
}

bool penaltyRestart() { return g_foulRecord.penalty != 0; }

// True only while an earlier decision is flagged and between 150 and 299 ticks old, both ends
// included. COMMENTARY_sayFoulDecision clears the flag once it has spoken, so one flagged decision
// colours at most one later remark.
bool recent() {
  const CommentaryStoryState& s = g_commentary.story;
  const std::int32_t t = since(s.recentDecisionTick);
  return s.recentDecision && t >= 150 && t <= 299;
}

bool keeperInArea(const PlayerRecord* p) { return isKeeper(p) && inPenaltyArea(p); }

void clearGoalMouthFlag3() { g_commentary.postSaveFlag = false; }

}  // namespace

// Books the decision in the ratings and side counters, then queues the line that announces it. The
// counters must be raised here first, because COMMENTARY_sayDecisionFollowUp reads them as totals
// that already include this foul. Without a fouled player, an offender or the offender's team it
// still returns true, but counts and says nothing.
bool COMMENTARY_sayFoulDecision() {
  CommentaryMatchState& c = g_commentary;
  clearGoalMouthFlag3();
  PlayerRecord* P = c.foul.fouled;
  PlayerRecord* Q = c.foul.offender;
  if (!P || !Q || !Q->team) return true;
  const std::int32_t k = decision();
  // Indexed by the decision, so entry 0 is only padding.
  static const std::int32_t kPoints[5] = {0, -4, -8, -25, -50};
  // A penalty costs a flat 25 points whatever the card: a booking that gives one away costs 25,
  // not 8, and a straight red 25, not 50.
  RATING_addPoints(penaltyRestart() ? -25 : kPoints[k], 1, Q);
  CommentarySideStats* s = COMMENTARY_sideStats(sideOf(Q));
  if (k == 4) {
    ++s->straightRed;
    ++s->sentOff;
  } else if (k == 3) {
    // A second booking raises both sentOff and bookings but not straightRed, which lets the
    // follow-up tell the two kinds of dismissal apart.
    ++s->sentOff;
    ++s->bookings;
  } else if (k == 2) {
    ++s->bookings;
  }
  COMMENTARY_scoreSummaryDueTick() = 0;
  COMMENTARY_clearAllQueues();
  const CommentaryFoulState& f = c.foul;
  const bool rec = recent();
  if (penaltyRestart()) {
    ++s->penaltyRestarts;
    // Penalty lines carry 512 in the first argument word for a plain decision, while free kicks
    // below carry 32. The second word names the circumstance, tested from the most specific to the
    // catch-all.
    auto l = [](std::uint16_t id, std::int32_t a) { add(id, 1, 2, {512, a}); };
    if (k == 1) {
      if (keeperInArea(P)) {
        l(912, 0x2000000);
      } else if (f.injuryLevel == 3 && !f.fouledFlagged) {
        l(905, 256);
      } else if (rec) {
        l(906, 2);
      } else if (f.severity == 1) {
        l(903, 64);
      } else if (f.fouledHadBall) {
        // These tests are independent, so several entries can join queue 1 together. With flag109
        // set, injuryLevel 2 and severity 0, all four of 904, 911, 909 and 908 are added.
        if (f.flag109) l(904, 128);
        if (f.injuryLevel == 2 && f.severity == 0) l(911, 4096);
        if (f.injuryLevel == 2) l(909, 512);
        l(908, 8);
      } else {
        l(910, 1024);
      }
    } else {
      // The card itself is not described yet. This flag holds the remark back until the card cue
      // arrives, and COMMENTARY_sayCardShown does nothing unless it is set.
      c.story.pendingCard = true;
      if (rec)
        add(899, 1, 2, {128, 2});
      else
        add(900, 1, 2, {128, 8});
    }
  } else {
    auto l = [](std::uint16_t id, std::int32_t b) { add(id, 1, 2, {32, b}); };
    if (k == 1) {
      if (keeperInArea(P)) {
        l(891, 16);
      } else if (f.injuryLevel == 3 && !f.fouledFlagged) {
        l(883, 256);
      } else if (rec) {
        l(884, 2);
      } else if (P == f.rememberedVsKeeper) {
        l(886, 8);
      } else if (f.severity == 1) {
        l(881, 64);
      } else if (f.fouledHadBall) {
        l(886, 8);
        if (f.injuryLevel == 2 && f.severity == 0) l(890, 4096);
        if (f.injuryLevel == 2) l(887, 512);
        if (f.flag109) l(882, 128);
      } else {
        l(888, 1024);
      }
    } else {
      c.story.pendingCard = true;
      if (rec)
        add(856, 1, 2, {2, 2});
      else if (isKeeper(P) && inPenaltyArea(Q))
        add(859, 1, 2, {2, 16});
      else
        add(858, 1, 2, {2, 8});
    }
    // Joins whichever free-kick or card line was queued above, but only with English text, an
    // injury level of 2 or more, no recent decision and no keeper on either side of the foul.
    if (f.injuryLevel > 1 && !rec && !isKeeper(P) && !isKeeper(Q) && textLanguageIs("eng")) add(855, 1, 2, {1, 1});
  }
  COMMENTARY_flushQueues();
  // Only a decision without a card is followed up at once. With a card, the follow-up waits until
  // the card has been shown and is started from there.
  if (k == 1) COMMENTARY_sayDecisionFollowUp();
  c.story.recentDecision = false;
  c.foul.lastRemarkTick = now();
  return true;
}

// Sends the cue to the second-booking line when one is pending. In other cases
// COMMENTARY_sayCardShown decides, and it stays silent if no card is pending.
void COMMENTARY_onCardCue() {
  if (g_commentary.story.pendingCard && decision() == 3)
    COMMENTARY_saySecondBooking();
  else
    COMMENTARY_sayCardShown();
}

// Describes the card as it comes out, then hands over to the follow-up. For a second booking it
// says only the first half, leaving the rest to COMMENTARY_saySecondBooking.
void COMMENTARY_sayCardShown() {
  CommentaryMatchState& c = g_commentary;
  if (!c.story.pendingCard) return;
  const std::int32_t k = decision();
  // A second booking keeps the flag set, so that the next card cue still finds it pending and goes
  // on to COMMENTARY_saySecondBooking.
  if (k != 3) c.story.pendingCard = false;
  PlayerRecord* P = c.foul.fouled;
  PlayerRecord* Q = c.foul.offender;
  if (!P || !Q) return;
  COMMENTARY_clearAllQueues();
  const CommentaryFoulState& f = c.foul;
  if (k == 3) {
    add(871, 1, 2, {8, 8192});
  } else if (k == 2 || k == 4) {
    // The offender's side being down to six ends the match, so the abandonment lines replace both
    // the card remark and the follow-up.
    if (k == 4 && COMMENTARY_playersLeft(sideOf(Q)) == 6) {
      COMMENTARY_sayAbandonedMatch();
      return;
    }
    const std::int32_t a = k == 2 ? 8 : 4;
    // The ids of a booking, then of a sending-off.
    const std::uint16_t ids[2][8] = {{878, 873, 870, 877, 875, 872, 874, 876}, {869, 863, 861, 868, 865, 862, 864, 866}};
    // Both rows share one order of circumstances, so the same index works for either card. A foul
    // on a keeper in his area takes index 0: 878 for a booking, 869 for a sending-off.
    const std::uint16_t* id = ids[k == 2 ? 0 : 1];
    auto l = [a](std::uint16_t i, std::int32_t b) { add(i, 1, 2, {a, b}); };
    if (keeperInArea(P)) {
      l(id[0], 16);
    } else if (f.injuryLevel == 3 && !f.fouledFlagged) {
      l(id[1], 256);
    } else if (f.severity == 1) {
      l(id[2], 64);
    } else if (f.fouledHadBall) {
      if (f.injuryLevel == 2 && f.severity == 0) l(id[3], 4096);
      if (f.injuryLevel == 2) l(id[4], 512);
      if (f.flag109) l(id[5], 128);
      l(id[6], 8);
    } else {
      l(id[7], 1024);
    }
  }
  COMMENTARY_flushQueues();
  if (k != 3) COMMENTARY_sayDecisionFollowUp();
}

// Completes a second booking and clears the pending flag before anything else, so a repeated cue
// cannot say it twice. The six-player check comes before the queues are touched.
void COMMENTARY_saySecondBooking() {
  CommentaryMatchState& c = g_commentary;
  c.story.pendingCard = false;
  PlayerRecord* Q = c.foul.offender;
  if (!Q) return;
  if (COMMENTARY_playersLeft(sideOf(Q)) == 6) {
    COMMENTARY_sayAbandonedMatch();
    return;
  }
  COMMENTARY_clearAllQueues();
  add(860, 1, 2, {4, 32});
  COMMENTARY_flushQueues();
  COMMENTARY_sayDecisionFollowUp();
}

void COMMENTARY_sayAbandonedMatch() {
  CommentaryStoryState& s = g_commentary.story;
  s.matchEnded = true;
  bool v = false;
  if (COMMENTARY_isCupFixture())
    v = COMMENTARY_sayEarlyCupVerdict();
  else if (COMMENTARY_isLeagueFixture())
    v = COMMENTARY_sayEarlyLeagueVerdict();
  const bool focusWon = COMMENTARY_getMatchWinner() == COMMENTARY_getFocusSide();
  if (!v || COMMENTARY_competitionId() == COMMENTARY_NO_COMPETITION) play(71, {focusWon ? 0x100000 : 1024, 0});
  if (s.verdictFlag) {
    play(77, {1, 0, 0});
    return;
  }
  if (focusWon)
    play(77, {0, 0, 16});
  else
    play(77, {32, 0, 0});
  COMMENTARY_sayClosingLine();
}

// Adds context after the decision or card: position, score, stage of the match and the offending
// side's record. It relies on the counters raised by COMMENTARY_sayFoulDecision, and every path
// past the player checks flushes what it queued.
void COMMENTARY_sayDecisionFollowUp() {
  CommentaryMatchState& c = g_commentary;
  clearGoalMouthFlag3();
  COMMENTARY_clearAllQueues();
  PlayerRecord* P = c.foul.fouled;
  PlayerRecord* Q = c.foul.offender;
  if (!P || !Q || !Q->team) return;
  const CommentaryFoulState& f = c.foul;
  // The fouled player's side is taken as the one opposite the offender, so gQ is the offending
  // side's score and gP the other's.
  const int qs = sideOf(Q), pside = 1 - qs;
  const std::int32_t gQ = goals(qs), gP = goals(pside);
  const CommentarySideStats* s = COMMENTARY_sideStats(qs);
  const bool close = std::abs(gQ - gP) <= 1;
  const bool late = COMMENTARY_isLateInMatch() || EXCITE_isExtraTime();
  const float half = pitchLength() / 2.0f;
  const float* spot = g_foulRecord.spot;
  const std::int32_t k = decision();
  if (k == 1 && penaltyRestart()) {
    auto l = [](std::uint16_t id, std::int32_t a) { add(id, 1, 34, {8, a, 0}); };
    // The spot is measured from the centre of the pitch. With a half-length of 3000 the first
    // limit is 3000 - 864 + 80 = 2216, so a foul at 2200 qualifies; one at 2300 does so only if it
    // is more than 976 to the side.
    if (Q != f.rememberedVsKeeper && (std::fabs(spot[2]) < half - 864.0f + 80.0f || std::fabs(spot[0]) > 1056.0f - 80.0f))
      l(32, 8192);
    const CommentarySideStats* o = COMMENTARY_sideStats(pside);
    if (s->penaltyRestarts == o->penaltyRestarts)
      l(35, 0x10000);
    else if (s->penaltyRestarts > 1)
      l(33, 0x4000);
    else if (COMMENTARY_isEarlyInMatch())
      l(34, 0x8000);
    // The offending side is level or one goal ahead late on, so this penalty could change who is
    // leading or level the match. That outranks the plain score remarks, which need a later period
    // than the first.
    if (close && late && gQ >= gP) {
      l(36, 0x20000);
    } else if (g_clock.periodIndex > 0) {
      if (gP > gQ)
        l(39, 0x100000);
      else if (gQ > gP)
        l(37, 0x40000);
      else
        l(38, 0x80000);
    }
  } else if (k == 1) {
    auto l = [](std::uint16_t id, std::int32_t a) { add(id, 1, 34, {4, a, 0}); };
    const bool ownHalf = inOwnHalfZ(Q, spot[2]);
    if (f.injuryLevel == 3) {
      l(f.fouledFlagged ? 29 : 28, f.fouledFlagged ? 16 : 32);
    } else {
      // The limit is a distance from the end line: the foul must be in the offender's own half and
      // less than 1664 units out. The narrower test below can add a second entry to the same
      // queue.
      if (ownHalf && std::fabs(spot[2]) > half - 1664.0f) {
        if (close && late && gQ >= gP)
          l(27, 8);
        else
          l(26, 4);
      }
      if (ownHalf && std::fabs(spot[2]) > half - 1056.0f && std::fabs(spot[0]) < 1248.0f)
        l(24, 1);
      else if (f.severity == 0 && f.injuryLevel > 1 && (f.flag109 || MATH_random() % 100u < 33u))
        l(31, 512);
    }
    // When no remark was queued, half of the fouls on a player with the ball raise the flag that
    // was cleared at the top of this function.
    if (COMMENTARY_getQueueCount(1) == 0 && !f.flag109 && f.fouledHadBall && MATH_random() % 100u < 50u)
      c.postSaveFlag = true;
  } else {
    auto l = [](std::uint16_t id, std::int32_t a) { add(id, 1, 34, {2, 0, a}); };
    // Both kinds of dismissal share the remarks on score and numbers below. A second booking goes
    // straight to them, while a straight red first adds its own.
    bool followOn = k == 3;
    if (k == 4) {
      if (f.injuryLevel == 3 && !f.fouledFlagged) {
        l(18, 0x200000);
        COMMENTARY_flushQueues();
        return;
      }
      if (COMMENTARY_isEarlyInMatch()) {
        if (s->straightRed > 1 && !isKeeper(P))
          l(10, 2048);
        else
          l(12, 8192);
      } else if (s->straightRed > 1 && !isKeeper(P)) {
        l(9, 1024);
      }
      // This red is already counted, so equal totals mean that each side has had at least one.
      if (COMMENTARY_sideStats(0)->straightRed == COMMENTARY_sideStats(1)->straightRed && !isKeeper(P)) l(13, 0x4000);
      followOn = true;
    }
    if (followOn) {
      if (close && late) {
        l(11, 4096);
      } else if (g_clock.periodIndex > 0) {
        if (gP > gQ)
          l(17, 0x100000);
        else if (gQ > gP)
          l(15, 0x40000);
        else
          l(16, 0x80000);
      }
      // Remarks on how many have been sent off are kept for matches not yet late and within two
      // goals. sentOff includes this dismissal, so 1 means the side's first.
      if (!late && std::abs(gQ - gP) <= 2) {
        auto r = [](std::uint16_t id, std::int32_t a) { add(id, 1, 42, {8, 0, 0, a}); };
        if (s->sentOff == 2) {
          r(717, 0x20000000);
        } else if (s->sentOff == 3) {
          r(716, 0x10000000);
        } else if (s->sentOff == 1) {
          r(707, 0x80000);
          // The remark on his discipline follows the line, in the next queue.
          auto v2 = [](std::uint16_t id, std::int32_t a) { add(id, 2, 42, {8, 0, 0, a}); };
          // A player without a slot counts as 0 and gets no discipline remark. Otherwise the value
          // picks the band and slot value A the variant: 12 with A at zero gives 705, and 30 with
          // A set gives 713.
          const MatchRoster::Slot* slot = MATCHROSTER_findSlotOrNull(qs, Q->playerId);
          const std::int32_t v = slot ? slot->word : 0;
          const bool a = MATCHROSTER_getSlotValueA(qs, Q->playerId) != 0;
          if (v >= 1 && v <= 8)
            v2(a ? 711 : 703, a ? 0x800000 : 0x10000);
          else if (v >= 9 && v <= 25)
            v2(a ? 715 : 705, a ? 0x8000000 : 0x40000);
          else if (v != 0)
            v2(a ? 713 : 704, a ? 0x2000000 : 0x20000);
        }
      }
    }
    if (k == 2) {
      // The bookings total includes this card. After the early stage, a side's first booking
      // therefore queues nothing here and is left to the fallback below.
      if (f.injuryLevel != 3) {
        if (COMMENTARY_isEarlyInMatch()) {
          if (s->bookings < 2)
            l(20, 0x800000);
          else
            l(19, 0x400000);
        } else if (s->bookings == 2 && s->straightRed == 0) {
          l(23, 0x10000000);
        } else if (s->bookings > 1) {
          l(22, 0x8000000);
        }
      } else if (!f.fouledFlagged) {
        l(21, 0x1000000);
      }
    }
    if (COMMENTARY_getQueueCount(1) == 0) {
      if (f.injuryLevel == 3 && f.fouledFlagged) {
        add(7, 1, 34, {2, 16, 0});
      } else if (!isKeeper(P)) {
        if (k == 2 && f.injuryLevel == 2 && MATH_random() % 100u < 60u) {
          add(6, 1, 34, {2, 0, 64});
          COMMENTARY_flushQueues();
          return;
        }
        if (f.fouledHadBall && !f.flag109 && f.injuryLevel <= 1) add(8, 1, 34, {2, 0, 512});
      }
    }
  }
  COMMENTARY_flushQueues();
}

// --- Substitutions -------------------------------------------------------------------------------

void COMMENTARY_onSubstitution(PlayerRecord* player) {
  if (!player) return;
  const int side = sideOf(player);
  CommentarySideStats* s = COMMENTARY_sideStats(side);
  if (!s) return;
  ++s->substitutionsMade;
  ++s->substitutionsPending;
  CommentaryStoryState& st = g_commentary.story;
  // Only the first substitute since the last line is remembered and classified; later ones just
  // raise the counts.
  if (st.substitute) return;
  st.substitute = player;
  const PlayerStatistics* e = STATS_getEntry(side, MATCHROSTER_findSlotIndex(side, player->playerId));
  // The order sets the priority: a keeper is kind 2 even if his flag bits are set. A player with
  // no statistics entry and no flag ends up as kind 3.
  if (isKeeper(player))
    st.substituteKind = 2;
  else if (player->flags & 1u)
    st.substituteKind = 1;
  else if (e && (e->flags & 1u))
    st.substituteKind = 0;
  else
    st.substituteKind = 3;
  st.substituteSlotValue = MATCHROSTER_getSlotValueA(side, player->playerId);
}

// Turns all changes pending on both sides into one announcement. The pending state is wiped even
// when the conditions for speaking fail, so old changes are not announced later.
bool COMMENTARY_saySubstitutionLine() {
  CommentaryMatchState& c = g_commentary;
  CommentaryStoryState& st = c.story;
  CommentarySideStats* s0 = COMMENTARY_sideStats(0);
  CommentarySideStats* s1 = COMMENTARY_sideStats(1);
  if (periodTicks() > 4 && st.substitute && g_matchState.phase != 12) {
    const std::int32_t n0 = s0->substitutionsPending, n1 = s1->substitutionsPending, d = n0 + n1;
    COMMENTARY_clearAllQueues();
    auto l = [](std::uint16_t id, std::int32_t b) { add(id, 1, 26, {1, b}); };
    if (d == 1) {
      if (st.substituteKind == 2) {
        l(1732, 16);
      } else if (c.substitutionPendingWord >= 1 && c.substitutionPendingWord <= 4) {
        static const std::uint16_t kIds[4] = {812, 814, 815, 816};
        static const std::int32_t kArgs[4] = {1, 4, 8, 16};
        l(1730, 4);
        add(kIds[c.substitutionPendingWord - 1], 2, 50, {kArgs[c.substitutionPendingWord - 1]});
      } else if (st.substituteKind == 1) {
        l(1731, 8);
      } else if (st.substituteKind == 3) {
        // This is the side's total for the match, not the pending count. With a limit of 5, the
        // first change gives 1729, the second 1738, the third and fourth 1730, and the fifth 1733.
        const std::int32_t made = COMMENTARY_sideStats(sideOf(st.substitute))->substitutionsMade;
        if (made == 1)
          l(1729, 2);
        else if (made == 2)
          l(1738, 1024);
        else if (made == option("OPTIONS/SUBSTITUTIONS"))
          l(1733, 32);
        else
          l(1730, 4);
      } else {
        l(1728, 1);
      }
    } else if (d > 1) {
      // Mixed and one-sided changes are told apart here: one each gives 1736, two and one 1734,
      // two and none 1737, three and none 1735.
      if (n0 == 1 && n1 == 1)
        l(1736, 256);
      else if (n0 > 0 && n1 > 0)
        l(1734, 64);
      else if (d == 2)
        l(1737, 512);
      else
        l(1735, 128);
    }
    COMMENTARY_flushQueues();
    st.substituteSlotValue = 0;
  }
  s0->substitutionsPending = s1->substitutionsPending = 0;
  st.substitute = nullptr;
  c.substitutionPendingWord = 0;
  return true;
}

// --- The shoot-out score --------------------------------------------------------------------------

namespace {

std::int32_t kicksTaken() {
  const ShootOutRecord& so = g_statistics.shootOut;
  const std::int32_t toKick = (so.flags & SHOOTOUT_SIDE_TO_KICK) != 0 ? 1 : 0;
  // Each round is worth two kicks, plus one when the side that went second is up. Round 3 gives 6
  // with the first side to kick and 7 with the other.
  return 2 * so.round + (toKick != so.firstSide ? 1 : 0);
}

}  // namespace

void COMMENTARY_sayShootOutScore(PlayerRecord* player) {
  const ShootOutRecord& so = g_statistics.shootOut;
  if (!player || (so.flags & SHOOTOUT_DECIDED) != 0) return;
  COMMENTARY_clearAllQueues();
  const std::int32_t H = so.goals[0] > so.goals[1] ? so.goals[0] : so.goals[1];
  const std::int32_t L = so.goals[0] > so.goals[1] ? so.goals[1] : so.goals[0];
  const std::int32_t K = kicksTaken();
  CommentaryStoryState& st = g_commentary.story;
  if (K != st.lastShootOutKicks && H <= 5 && L <= 5 && H >= 1) {
    struct Cell {
      std::int32_t h, l;
      std::uint16_t id;
      std::int32_t a;
    };
    static const Cell kCells[] = {{1, 0, 1716, 0x20},   {1, 1, 1717, 0x40},   {2, 0, 1718, 0x80},  {2, 1, 1719, 0x100},
                                  {2, 2, 1720, 0x200},  {3, 1, 1721, 0x400},  {3, 2, 1722, 0x800}, {3, 3, 1723, 0x1000},
                                  {4, 3, 1724, 0x2000}, {4, 4, 1725, 0x4000}, {5, 5, 1726, 0x8000}};
    for (const Cell& c : kCells)
      if (c.h == H && c.l == L) add(c.id, 1, 25, {c.a});
  }
  // One line of each kind, said in this order.
  if (L >= 5 && H > 4 && K > 5) add(1711, 2, 25, {1});
  if (K > 0) {
    if (H != 0 || L != 0) {
      const int side = sideOf(player);
      // The side is checked before it is used as an index into the goals.
      if ((side == 0 || side == 1) && so.goals[side] == 0) add(1727, 3, 25, {0x10000});
    } else {
      add(1714, 3, 25, {8});
    }
  }
  if (so.flags & SHOOTOUT_KICK_WINS) add(1712, 4, 25, {2});
  if (so.flags & SHOOTOUT_MUST_SCORE) add(1713, 4, 25, {4});
  add(901, 5, 2, {256, 0x800000});
  COMMENTARY_flushQueues();
  st.lastShootOutKicks = K;
}

// In a shoot-out this event brings the score remark; at other times it plays a single line. The
// excitement situation is set to 4 either way.
void COMMENTARY_onMatchEvent83(PlayerRecord* player) {
  if (!player) return;
  if (inShootOut()) {
    g_commentary.story.restartSide = 2;
    COMMENTARY_sayShootOutScore(player);
  } else {
    const std::uint16_t last = COMMENTARY_getLastSaid();
    // Recording 901 after playing keeps a second event quiet until something else has been said.
    if (last != 901 && last != 902) {
      play(2, {256, 0x800000});
      COMMENTARY_noteSaid(901);
    }
  }
  EXCITE_setSituation(4);
}

void COMMENTARY_onMatchEvent92(std::int32_t value) {
  if (value != 0) EXCITE_setSituation(3);
}
