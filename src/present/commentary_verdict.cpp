// The final whistle: the cup or league verdict, the result line with the
// score, the match verdict drawn from the story of the match (with the tie,
// table and run-in remarks of competition fixtures) and the closing line.
#include <cstdlib>

#include "match/records.h"
#include "match/stats.h"
#include "present/commentary.h"
#include "present/commentary_state.h"
#include "present/crowd_excite.h"
#include "present/replay_highlights.h"

using namespace commentary;

namespace {

// Everything is seen from the focus side, so the verdict code needs no second set of tests for
// side 0 and side 1. O is the other side, and gF and gO are the goals of each.
struct Focus {
  int F, O;
  std::int32_t gF, gO;
  std::int32_t winner;  // 0 F won, 1 O won, 2 draw
};

Focus focus() {
  Focus f{};
  f.F = COMMENTARY_getFocusSide();
  f.O = 1 - f.F;
  f.gF = goals(f.F);
  f.gO = goals(f.O);
  const std::int32_t w = COMMENTARY_getMatchWinner();
  // The match winner arrives as a side number or 2 and is made relative here. With F = 1, a winner
  // of 1 becomes 0 and a winner of 0 becomes 1.
  f.winner = w == 2 ? 2 : (w == f.F ? 0 : 1);
  return f;
}

// Picks the value of the outcome: F won, O won, draw.
std::int32_t byOutcome(const Focus& f, std::int32_t won, std::int32_t lost, std::int32_t drawn) {
  return f.winner == 0 ? won : (f.winner == 1 ? lost : drawn);
}

// Sets verdictFlag along with the line, which makes COMMENTARY_isMatchDecided true and keeps
// COMMENTARY_sayFullTime from adding the closing line.
void decisionLine(std::int32_t a, std::int32_t b, std::int32_t c) {
  play(69, {a, b, c, 0});
  g_commentary.story.verdictFlag = true;
}

// True from two games before the end of the programme: with 38 games, from 36 played onwards.
bool lastFewGames(int side) {
  const auto& c = competition(side);
  return c.gamesPlayed >= c.leagueGamesTotal - 2;
}

// gamesPlayed is taken as not yet counting the current match, so with 38 games the last one is
// recognised at 37 played.
bool lastLeagueGame(int side) {
  const auto& c = competition(side);
  return c.leagueGamesTotal == c.gamesPlayed + 1;
}

}  // namespace

bool COMMENTARY_isMatchDecided() {
  const CommentaryStoryState& s = g_commentary.story;
  return s.verdictFlag || s.closingFlag || s.matchEnded;
}

// The competition verdict goes first and reports whether it spoke. If it stayed silent, or there
// is no competition, the plain result line fills in. The match verdict follows, and the closing
// line is added only if that verdict queued something and no earlier line set verdictFlag.
void COMMENTARY_sayFullTime() {
  bool v = false;
  if (COMMENTARY_isCupFixture())
    v = COMMENTARY_sayCupVerdict();
  else if (COMMENTARY_isLeagueFixture())
    v = COMMENTARY_sayLeagueVerdict();
  if (!v || COMMENTARY_competitionId() == COMMENTARY_NO_COMPETITION) COMMENTARY_sayResultLine();
  if (COMMENTARY_sayMatchVerdict() && !g_commentary.story.verdictFlag) COMMENTARY_sayClosingLine();
}

// An early return leaves closingFlag unset, so a skipped closing line does not make the match
// count as decided.
void COMMENTARY_sayClosingLine() {
  if (REP_firstHighlight() || EXCITE_isExtraTime()) return;
  const std::int32_t mode = option("OPTIONS/GAMEMODE");
  if (mode == 37 || mode == 36)
    play(70, {8});
  else
    play(74, {1});
  g_commentary.story.closingFlag = true;
}

void COMMENTARY_addScoreLine() {
  std::int32_t h = 0, l = 0;
  COMMENTARY_getScoresHighLow(&h, &l);
  if (h <= 6) {
    // Numbers the scores as a triangle, so each pair with l <= h gets its own index: 3-1 gives 3 *
    // 4 / 2 + 1 = 7, hence id 1063 and bit 7. The largest, 6-6, gives 27, which still fits a
    // 32-bit mask.
    const std::int32_t k = h * (h + 1) / 2 + l;
    add(static_cast<std::uint16_t>(1056 + k), 1, 71, {0, 1 << k});
  } else if (h == l) {
    add(1087, 1, 71, {8, 0});
  } else if (h > 2 * l) {
    add(1088, 1, 71, {16, 0});
  } else {
    add(1086, 1, 71, {4, 0});
  }
}

// Clears the queues first so that nothing older is spoken with the result. The outcome, the score
// and the extra line of modes 36 and 37 are then queued in that order and flushed together.
void COMMENTARY_sayResultLine() {
  COMMENTARY_clearAllQueues();
  const Focus f = focus();
  // A win counts as narrow at a one-goal gap, or up to two when the winner scored more than seven:
  // 8-6 is narrow, 7-5 is not.
  auto narrow = [](std::int32_t winnerGoals, std::int32_t c) { return winnerGoals > 7 ? c <= 2 : c == 1; };
  const std::int32_t c = std::abs(f.gF - f.gO);
  if (f.winner == 0) {
    // A big win needs both tests: 4-1 passes, 4-2 fails because 4 is not above 2 * 2, and 3-0
    // fails because 3 is not above 3.
    if (f.gF > 3 && f.gF > 2 * f.gO)
      add(1105, 1, 71, {0x200000, 0});
    else if (narrow(f.gF, c))
      add(1101, 1, 71, {0x20000, 0});
    else
      add(1100, 1, 71, {0x10000, 0});
  } else if (f.winner == 1) {
    if (f.gO > 3 && f.gO > 2 * f.gF)
      add(1090, 1, 71, {64, 0});
    else if (narrow(f.gO, c))
      add(1091, 1, 71, {128, 0});
    else
      add(1089, 1, 71, {32, 0});
  } else {
    add(1099, 1, 71, {0x8000, 0});
  }
  COMMENTARY_addScoreLine();
  const std::int32_t mode = option("OPTIONS/GAMEMODE");
  if (mode == 37 || mode == 36) add(1038, 1, 70, {4});
  COMMENTARY_flushQueues();
}

// Returns true once a line was played; false makes COMMENTARY_sayFullTime use the result line
// instead. Mode 37 outside round type 1 has its own short lines; other fixtures collect masks in
// g, fw, e and h for one call at the end.
bool COMMENTARY_sayCupVerdict() {
  const Focus f = focus();
  const std::int32_t T = COMMENTARY_getTeamsToGoThrough();
  const std::int32_t RT = option("OPTIONS/ROUNDTYPE");
  const std::int32_t tw = COMMENTARY_getTieWinner();
  const bool finalGroup = option("OPTIONS/GAMEMODE") == 37 && RT == 1;
  if (option("OPTIONS/GAMEMODE") == 37 && RT != 1) {
    // When F wins the tie only round types 6, 7 and 8 have a line, while a tie won by O has one
    // for every round type. Only round type 8 sets verdictFlag in either case.
    if (tw == f.F) {
      if (RT == 6) {
        play(70, {0x40000});
      } else if (RT == 7) {
        play(70, {0x10000});
      } else if (RT == 8) {
        play(70, {0x80000});
        g_commentary.story.verdictFlag = true;
      } else {
        return false;
      }
      return true;
    }
    if (tw == f.O) {
      if (RT == 8) {
        play(70, {16});
        g_commentary.story.verdictFlag = true;
      } else {
        play(70, {2});
      }
      return true;
    }
    return false;
  }
  // These places are compared with T below. T >= W means even the worst place still open goes
  // through; T < B means even the best one does not. BW and WL, the places with a win and with a
  // loss, show whether the result made the difference.
  const std::int32_t B = COMMENTARY_getBestFinish(f.F), W = COMMENTARY_getWorstFinish(f.F);
  const std::int32_t BW = COMMENTARY_getBestFinishAfterWin(f.F), WL = COMMENTARY_getWorstFinishAfterLoss(f.F);
  std::int32_t g = 0, fw = 0, e = 0, h = 0;
  auto byTie = [&](std::int32_t forF, std::int32_t forO, std::int32_t neither) {
    return tw == f.F ? forF : (tw == f.O ? forO : neither);
  };
  if (RT == 0 || (RT != 1 && RT != 2 && RT != 3 && RT != 7 && RT != 8)) {
    g = RT == 0 ? 64 : 8;
    if (f.winner == 0)
      e = byTie(1024, 64, 32);
    else if (f.winner == 1)
      fw = byTie(0x10000000, 0x1000000, 0x800000);
    else
      fw = static_cast<std::int32_t>(byTie(static_cast<std::int32_t>(0x80000000u), 0x40000000, 0x20000000));
  } else if (RT >= 1 && RT <= 3) {
    // Leaves before the place tests, so at this value the result line speaks instead of a verdict
    // on who goes through.
    if (T == 99) return false;
    g = 2;
    if (f.winner == 0) {
      // With T = 2 and W = 2, F is through. If WL is 2 as well, a loss would have been enough too;
      // if WL is 3, the win was needed and another line is chosen.
      if (T >= W) {
        if (T >= WL) {
          h = 0x200000;
        } else if (finalGroup) {
          play(70, {32});
          return true;
        } else {
          h = 0x20000000;
        }
      } else if (T >= B) {
        // Here F may still end on either side of the cut, which is only worth a remark near the
        // end of the programme. Earlier the function gives up and the result line is used.
        if (!lastFewGames(f.F)) return false;
        h = 0x800000;
      } else {
        h = 0x10000000;
      }
    } else if (f.winner == 1) {
      if (T >= W) {
        h = 128;
      } else if (T >= B) {
        if (!lastFewGames(f.F)) return false;
        h = 512;
      } else {
        // F is out here. With T = 2 and BW = 3 even a win would not have helped; with BW = 2 the
        // defeat cost F its chance, and 256 is chosen.
        h = T < BW ? 0x4000 : 256;
      }
    } else {
      if (T >= W) {
        h = T >= WL ? 0x10000 : 0x100000;
      } else if (T >= B) {
        if (!lastFewGames(f.F)) return false;
        h = 0x40000;
      } else {
        h = T < BW ? 0x80000 : 0x20000;
      }
    }
  } else if (RT == 7) {
    // The match and the tie can go different ways, so both are tested: F may win the match and
    // lose the tie, or lose the match and still win the tie.
    if (f.winner == 0) {
      if (tw == f.F) {
        g = 32;
        e = 1024;
      } else if (tw == f.O) {
        g = 32;
        e = 64;
      } else {
        g = 16;
        e = 32;
      }
    } else if (f.winner == 1) {
      if (tw == f.F) {
        g = 32;
        fw = 0x10000000;
      } else {
        g = 8;
        fw = tw == f.O ? 0x1000000 : 0x800000;
      }
    } else {
      if (tw == f.F) {
        g = 32;
        // The top bit does not fit a positive 32-bit signed value, so the mask is written unsigned
        // and cast, which keeps the bit pattern.
        fw = static_cast<std::int32_t>(0x80000000u);
      } else {
        g = 8;
        fw = tw == f.O ? 0x40000000 : 0x20000000;
      }
    }
  } else {  // RT 8
    // In round type 8 a tie winner settles everything, so decisionLine speaks and sets
    // verdictFlag. With no tie winner the code falls through to an ordinary line and the flag
    // stays as it was.
    if (tw == f.F) {
      decisionLine(16, 512, 0);
      return true;
    }
    if (tw == f.O) {
      // F can win this match and still lose the tie, which needs a different line from a defeat or
      // a draw.
      if (f.winner == 0)
        decisionLine(8, 0, 64);
      else
        decisionLine(16, 1, 0);
      return true;
    }
    g = f.winner == 1 ? 16 : 8;
    fw = f.winner == 2 ? 0x20000000 : 0x800000;
  }
  // Each path that reaches this call has set g and exactly one of fw, e and h; the others stay 0.
  play(69, {g, fw, e, h});
  return true;
}

bool COMMENTARY_sayLeagueVerdict() {
  const Focus f = focus();
  const auto& c = competition(f.F);
  // t splits the table into thirds by whole-number division: 20 teams give t = 6, so places 1 to 6
  // are the top, 7 to 12 the middle and 13 to 20 the bottom.
  const std::int32_t n = competition(0).teamCount, t = n / 3;
  const std::int32_t B = COMMENTARY_getBestFinish(f.F), W = COMMENTARY_getWorstFinish(f.F);
  if (W == 1) {
    // First place is certain. Index 2 holds the finish after a loss, counted from 0, so a nonzero
    // value means a loss would have left the title open and today's result decided it. Only then
    // is verdictFlag set; otherwise the title was sure whatever the result.
    if (c.worstFinish[2] != 0) {
      play(72, {byOutcome(f, 0x4000, 4, 128)});
      g_commentary.story.verdictFlag = true;
    } else {
      play(72, {byOutcome(f, 0x8000, 8, 256)});
    }
    return true;
  }
  // On the last game the narrowest statement is tried first: exactly second, then top third,
  // certain last, bottom third and middle. If the places still open cross a border between thirds,
  // no claim can be made and false is returned.
  if (lastLeagueGame(f.F)) {
    std::int32_t e;
    if (W == 2 && B == 2)
      e = byOutcome(f, 0x800000, 256, 8192);
    else if (W <= t)
      e = byOutcome(f, 0x1000000, 512, 0x4000);
    else if (B == n)
      e = byOutcome(f, 0x100000, 32, 1024);
    else if (B > 2 * t)
      e = byOutcome(f, 0x200000, 64, 2048);
    else if (B <= t || W > 2 * t)
      return false;
    else
      e = byOutcome(f, 0x400000, 128, 4096);
    play(73, {e});
    return true;
  }
  if (c.gamesPlayed == 0) {
    play(72, {byOutcome(f, 0x10000, 16, 512)});
    return true;
  }
  if (f.winner == 0 && c.tablePosition == 1) {
    play(72, {0x40000});
    return true;
  }
  return false;
}

// Only queues a remark; COMMENTARY_sayMatchVerdict clears the queues before and flushes them
// after. It can leave without queuing anything, and the caller then falls back on the story of the
// match.
void COMMENTARY_addTieVerdict() {
  const Focus f = focus();
  const std::int32_t RT = option("OPTIONS/ROUNDTYPE"), T = COMMENTARY_getTeamsToGoThrough();
  const auto& c = competition(f.F);
  if (RT >= 1 && RT <= 3) {
    // A group remark is made only when this match is the last one of the programme, since
    // otherwise one game or more would still follow.
    if (c.leagueGamesTotal - c.gamesPlayed != 1) return;
    if (T == 99) {
      if (!g_commentary.story.verdictFlag) add(95, 1, 78, {1});
      return;
    }
    // The finish arrays are ordered win, draw, loss, while Focus uses won, lost, draw, so the last
    // two have to be swapped.
    const int r = f.winner == 0 ? 0 : (f.winner == 1 ? 2 : 1);
    // The stored finishes count from 0, hence the + 1. With T = 2, a worst finish of 1 is second
    // place and goes through, while a best finish of 2 is third place and is out.
    if (T >= c.worstFinish[r] + 1)
      add(97, 1, 78, {4});
    else if (T < c.bestFinish[r] + 1)
      add(96, 1, 78, {2});
    else
      add(95, 1, 78, {1});
    return;
  }
  const bool leg1 = option("OPTIONS/LEG") == 1;
  std::int32_t o = f.gF, m = f.gO, l = 2;
  // On this leg the first-leg goals are added to both totals, and l keeps the side that led after
  // the first leg. It stays 2 when that leg was level or there is none to count.
  if (leg1) {
    const std::int32_t fF = rosterSide(f.F)->firstLegGoals, fO = rosterSide(f.O)->firstLegGoals;
    o += fF;
    m += fO;
    l = fF > fO ? f.F : (fO > fF ? f.O : 2);
  }
  const bool close = std::abs(o - m) <= 1;
  const std::int32_t tw = COMMENTARY_getTieWinner();
  // The first matching test wins, so the round types 7 and 6 outrank the way the tie was won. A
  // level total comes next, then a win by four or more by a side that did not trail after the
  // first leg. A tie matching no test queues nothing.
  if (tw == f.O) {
    if (RT == 7)
      add(101, 1, 78, {64});
    else if (RT == 6)
      add(100, 1, 78, {32});
    else if (leg1 && o == m)
      add(105, 1, 78, {1024});
    else if (l != f.F && f.gO > f.gF + 3)
      add(104, 1, 78, {512});
    else if (RT == 0)
      add(103, 1, 78, {256});
    else if (close)
      add(102, 1, 78, {128});
  } else if (tw == f.F) {
    if (RT == 7)
      add(110, 1, 78, {0x8000});
    else if (RT == 6)
      add(111, 1, 78, {0x10000});
    else if (leg1 && o == m)
      add(109, 1, 78, {0x4000});
    else if (l != f.O && f.gF > f.gO + 3)
      add(108, 1, 78, {8192});
    else if (RT == 0)
      add(107, 1, 78, {4096});
    else if (close)
      add(106, 1, 78, {2048});
  }
}

void COMMENTARY_addStandingsLine() {
  const Focus f = focus();
  const auto& c = competition(f.F);
  const std::int32_t n = competition(0).teamCount, t = n / 3, R = option("OPTIONS/NUMRELEGATED");
  const std::int32_t B = COMMENTARY_getBestFinish(f.F), W = COMMENTARY_getWorstFinish(f.F);
  const std::int32_t BW = COMMENTARY_getBestFinishAfterWin(f.F), WL = COMMENTARY_getWorstFinishAfterLoss(f.F);
  const bool last = lastLeagueGame(f.F);
  // Has to come before the clinched-title return below, because COMMENTARY_sayMatchVerdict still
  // flushes a title line queued here even when the title is clinched.
  if (last && W == 1) {
    const bool a = c.titleFlag[0] != 0, b = c.titleFlag[1] != 0;
    if (a && b) {
      add(141, 1, 79, {0x80000});
      return;
    }
    if (b) {
      add(139, 1, 79, {0x20000});
      return;
    }
    if (a) {
      add(140, 1, 79, {0x40000});
      return;
    }
  }
  if (COMMENTARY_hasClinchedTitle(f.F)) return;
  if (last) {
    if (W != 1 && W <= t)
      add(137, 1, 79, {0x8000});
    else if (W != 1 && B > 2 * t)
      add(136, 1, 79, {0x4000});
    else
      add(135, 1, 79, {8192});
    return;
  }
  // No remark in a league of fewer than six teams, where a third is a single place or none, nor
  // when this result has just made first place certain.
  if (n < 6 || (WL > 1 && W == 1)) return;
  // Tests of the form WL > k and W <= k find a place that this result made certain: W = 2 with WL
  // = 4 takes the first. Those with BW <= k and B > k find one that has slipped out of reach but
  // that a win would have kept open. The first match ends the chain.
  if (WL > 2 && W <= 2)
    add(117, 1, 79, {4});
  else if (WL > 3 && W <= 3)
    add(118, 1, 79, {8});
  else if (WL > t && W <= t)
    add(120, 1, 79, {32});
  else if (B > t && W <= 2 * t && (WL > 2 * t || BW <= t))
    add(125, 1, 79, {1024});
  else if (WL > 2 * t && W <= 2 * t)
    add(119, 1, 79, {16});
  else if (BW < n && B == n)
    add(116, 1, 79, {2});
  else if (BW <= 2 * t && B > 2 * t)
    add(123, 1, 79, {256});
  else if (BW <= t && B > t)
    add(124, 1, 79, {256});
  else if (BW <= 3 && B >= 4)
    add(122, 1, 79, {128});
  else if (BW <= 2 && B >= 3)
    add(121, 1, 79, {64});
  if (R > 0) {
    // z is the first relegation place: 20 teams with 3 going down give 18. B >= 18 with BW below
    // it means relegation is now certain; W < 18 with WL at 18 or more means it has just been
    // avoided. Either is added to a remark queued above, not put in its place.
    const std::int32_t z = n - R + 1;
    if (BW < z && B >= z) add(126, 1, 79, {2048});
    if (WL >= z && W < z) add(127, 1, 79, {4096});
  }
}

void COMMENTARY_addRunInLine() {
  const Focus f = focus();
  const auto& c = competition(f.F);
  // r is the number of games left after this one and s a third of the programme. With 38 games s
  // is 12: the last three games have lines of their own, 4 to 12 left share one, 13 to 23 stay
  // silent, and from 24 the line depends on the outcome.
  const std::int32_t r = c.leagueGamesTotal - c.gamesPlayed - 1, s = c.leagueGamesTotal / 3;
  if (r <= 0) return;
  if (r == 1)
    add(128, 1, 79, {0x100000});
  else if (r == 2)
    add(129, 1, 79, {0x200000});
  else if (r == 3)
    add(130, 1, 79, {0x400000});
  else if (r <= s)
    add(131, 1, 79, {0x800000});
  else if (r < 2 * s)
    return;
  else if (f.winner == 0)
    add(134, 1, 79, {0x4000000});
  else if (f.winner == 2)
    add(133, 1, 79, {0x2000000});
  else
    add(132, 1, 79, {0x1000000});
}

namespace {

// The slot tells the outcome apart: lost, drawn, won. The same bit value can therefore be used
// again for different lines of different outcomes.
void verdict(const Focus& f, std::uint16_t id, std::int32_t c) {
  if (f.winner == 0)
    add(id, 1, 77, {0, 0, c});
  else if (f.winner == 1)
    add(id, 1, 77, {c, 0, 0});
  else
    add(id, 1, 77, {0, c, 0});
}

void outcomeCascade(const Focus& f) {
  const CommentaryStoryState& s = g_commentary.story;
  const std::int32_t nF = g_teams[f.F].playerCount, nO = g_teams[f.O].playerCount;
  const std::int32_t vF = competition(f.F).strength, vO = competition(f.O).strength;
  const std::int32_t sF = COMMENTARY_sideShots(f.F), sO = COMMENTARY_sideShots(f.O);
  const std::int64_t pF = g_statistics.sides[f.F].possessionTicks[0] + g_statistics.sides[f.F].possessionTicks[1] +
                          static_cast<std::int64_t>(g_statistics.sides[f.F].possessionTicks[2]);
  const std::int64_t pO = g_statistics.sides[f.O].possessionTicks[0] + g_statistics.sides[f.O].possessionTicks[1] +
                          static_cast<std::int64_t>(g_statistics.sides[f.O].possessionTicks[2]);
  // Shot ratios are used only once a side has more than two shots, as 1 against 0 would otherwise
  // already pass as dominance.
  const bool shots = sF > 2 || sO > 2;
  const std::int32_t F = f.F, O = f.O;
  struct Rule {
    bool holds;
    std::uint16_t id;  // 0: no candidate
    std::int32_t c;
  };
  // The order of the rules is their priority, and at most one line is queued. The conditions are
  // all worked out when the list is built, before the first is tested, so they must not have side
  // effects.
  auto first = [&](std::initializer_list<Rule> rules) {
    for (const Rule& r : rules)
      if (r.holds) {
        if (r.id != 0) verdict(f, r.id, r.c);
        return;
      }
  };
  if (f.winner == 0) {
    // Ratios are compared in whole numbers: 5 shots against 8 give 20 < 24, so F won with under
    // three quarters of O's shots. The rule with id 0 stops the plain last line when the strengths
    // differ by two or more, and the caller then adds its own fallback.
    first({{s.routedSide == F, 76, 2},
           {s.ownGoalLeadSide == F, 89, 0x4000},
           {s.penaltyLeadSide == F && f.gF - f.gO == 1, 90, 0x8000},
           {nF < nO && s.shortHandedLeadSide == F, 82, 128},
           {s.earlyOpenerSide == F && f.gF - f.gO <= 2, 77, 4},
           {s.lateWinnerSide == F, 81, 64},
           {shots && 4 * sF < 3 * sO, 84, 512},
           {vO - vF >= 5, 94, 0x80000},
           {nO < nF && s.leadAgainstTenSide == F, 85, 1024},
           {vF - vO >= 5, 75, 1},
           {f.gO == 0, 91, 0x10000},
           {f.gF >= 6 && f.gF > 2 * f.gO, 88, 8192},
           {4 * pO < 3 * pF, 86, 2048},
           {shots && 4 * sO < 3 * sF, 87, 4096},
           {4 * pF < 3 * pO, 83, 256},
           {std::abs(vF - vO) > 1, 0, 0},
           {true, 78, 8}});
  } else if (f.winner == 1) {
    // Not a mirrored copy of the list above: the order differs, and an early opener counts here
    // whatever the final margin.
    first({{s.routedSide == O, 41, 4},
           {s.ownGoalLeadSide == O, 54, 0x8000},
           {nO < nF && s.shortHandedLeadSide == O, 50, 2048},
           {s.penaltyLeadSide == O && f.gO - f.gF == 1, 55, 0x10000},
           {s.earlyOpenerSide == O, 42, 8},
           {s.lateWinnerSide == O, 46, 128},
           {shots && 4 * sO < 3 * sF, 52, 8192},
           {4 * pO < 3 * pF, 51, 4096},
           {vF - vO >= 5, 40, 2},
           {nF < nO && s.leadAgainstTenSide == O, 47, 256},
           {vO - vF >= 5, 59, 0x100000},
           {f.gF == 0, 56, 0x20000},
           {f.gO >= 6 && f.gO > 2 * f.gF, 53, 0x4000},
           {shots && 4 * sF < 3 * sO, 49, 1024},
           {4 * pF < 3 * pO, 48, 512},
           {std::abs(vF - vO) > 1, 0, 0},
           {true, 43, 16}});
  } else {
    // A draw has no winner to look from, so the rules test both sides in turn. A largestMargin
    // below 2 means neither side ever led by two.
    first({{s.routedSide == O, 64, 8},
           {s.routedSide == F, 63, 4},
           {vO - vF >= 5, 74, 8192},
           {vF - vO >= 5, 62, 2},
           {f.gF == 0 && f.gO == 0, 73, 4096},
           {nO < nF && (s.shortHandedLeadSide == O || s.leadAgainstTenSide == F), 70, 512},
           {nF < nO && (s.leadAgainstTenSide == O || s.shortHandedLeadSide == F), 66, 32},
           {shots && 4 * sO < 3 * sF, 72, 2048},
           {shots && 4 * sF < 3 * sO, 68, 128},
           {4 * pO < 3 * pF, 71, 1024},
           {4 * pF < 3 * pO, 67, 64},
           {s.largestMargin < 2, 61, 1},
           {f.gF >= 7, 69, 256},
           {std::abs(vF - vO) > 1, 0, 0},
           {true, 65, 16}});
  }
}

}  // namespace

// Returns whether anything was queued, which COMMENTARY_sayFullTime needs for the closing line.
// The two early returns set verdictFlag and give false, so a decided round type 8 or a clinched
// title ends without that line.
bool COMMENTARY_sayMatchVerdict() {
  COMMENTARY_clearAllQueues();
  const Focus f = focus();
  const std::int32_t RT = option("OPTIONS/ROUNDTYPE");
  const bool cup = COMMENTARY_isCupFixture(), league = COMMENTARY_isLeagueFixture();
  if (cup) {
    if (RT == 8 && COMMENTARY_getTieWinner() != 2) {
      g_commentary.story.verdictFlag = true;
      return false;
    }
    if (RT != 8) COMMENTARY_addTieVerdict();
  } else if (league) {
    COMMENTARY_addStandingsLine();
    if (COMMENTARY_hasClinchedTitle(f.F)) {
      g_commentary.story.verdictFlag = true;
      // The standings line queued just before must still be spoken, so the queue is flushed before
      // leaving.
      COMMENTARY_flushQueues();
      return false;
    }
  }
  // A tie or standings remark takes the place of the story. Only when neither queued anything do
  // the run-in line and the cascade get their turn, and both of these may be queued together.
  if (COMMENTARY_getQueueCount(1) == 0) {
    if (league || (cup && RT >= 1 && RT <= 3)) COMMENTARY_addRunInLine();
    outcomeCascade(f);
  }
  if (COMMENTARY_getQueueCount(1) == 0) add(114, 1, 77, {1, 0, 0});
  // Read before the flush, because the result reports the lines that are about to be handed over.
  const bool held = COMMENTARY_getQueueCount(1) != 0;
  COMMENTARY_flushQueues();
  return held;
}
