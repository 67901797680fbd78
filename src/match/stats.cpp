/*
 * Gathers the score, counters and event logs of a match in one static record and turns them into
 * percentages and a text summary. A typical event raises the side's total, then the player's entry
 * found through his roster slot, then appends a log entry with clock time and turned position.
 * Kicks tie shots to goals: a kick has to be recorded before its shot is logged, so that the shot
 * can mark it and a later goal can find the mark. The stamina source must be set before the reset
 * that reads it.
 */
#include "match/stats.h"

#include <cstdio>
#include <cstring>

#include "match/census.h"
#include "match/match.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/rulesblock.h"
#include "match/pitch.h"
#include "platform/calllog.h"
#include "platform/config.h"

MatchStatistics g_statistics;
std::uint8_t g_cardShownPending;
// Ticks of the match with the ball in play, owned or loose (the possession
// counts only hold the ticks with an owner or a last toucher).
std::int64_t g_inPlayTicks;
// Ticks the periods' clocks ran, summed over the periods played. The match
// clock's total cannot give it: each period starts the total afresh at its
// nominal start (45:00 for the second half), so a half's added time and the
// deferred ticks would be lost.
std::int64_t g_clockTicks;
// The period clock, in ticks, at the last STATS_addPossession call; the next call adds the
// difference to g_clockTicks.
std::int32_t g_lastPeriodTicks;

namespace {

constexpr std::int32_t kPhaseShootOutKick = 6;
constexpr std::int32_t kPhaseInPlay = 9;
constexpr std::int32_t kGameModePractice = 15;

// Callers pass 2 for nobody, so the test is for exactly 0 or 1. It has to come before sideBit,
// which would file a side of 2 under side 1.
bool validSide(std::int32_t side) { return side == 0 || side == 1; }

// Goes through the match roster, not the team's current player list. A slot outside the table
// comes back as null, so callers raise the side's total on its own and skip the player's.
PlayerStatistics* entryOf(std::int32_t side, std::int32_t playerId) {
  if (!validSide(side)) return nullptr;
  const int slot = MATCHROSTER_findSlotIndex(side, playerId);
  return STATS_getEntry(side, slot);
}

// Appends to a log of fixed capacity: a full log loses its oldest entry.
template <typename T, int N>
T& append(T (&log)[N], std::int32_t& count) {
  // With the five-entry kick list full, entries 1-4 move down to 0-3, the count drops to 4, the
  // new entry takes index 4 and the count is 5 again. A reference or pointer into a full log
  // therefore names a different entry after the next append.
  if (count >= N) {
    std::memmove(&log[0], &log[1], sizeof(T) * (N - 1));
    count = N - 1;
  }
  T& e = log[count];
  // The slot may still hold the entry that was just moved down, so it is cleared first; callers
  // rely on the fields they do not set being zero.
  e = T{};
  ++count;
  return e;
}

// A position in the first period's orientation.
void turn(const float in[3], float out[3]) {
  // Period index 0 keeps the position and index 1 turns it: (10, 0, -30) becomes (-10, 0, 30).
  // Height is unchanged. Input must be a raw pitch position, since turning twice undoes the
  // effect.
  const bool swapped = (g_clock.periodIndex & 1) != 0;
  out[0] = swapped ? -in[0] : in[0];
  out[1] = in[1];
  out[2] = swapped ? -in[2] : in[2];
}

// The logs keep seconds in 16 bits, so values above 65535 would wrap.
std::uint16_t clockSeconds() {
  std::int32_t seconds = 0;
  MATCH_getClock(&seconds, nullptr);
  return static_cast<std::uint16_t>(seconds);
}

std::uint8_t sideBit(std::int32_t side) { return side != 0 ? 0x80 : 0x00; }

// Searches the team's current list, which may have gaps, so a player no longer in it is not found
// even if the roster still has his entry.
const PlayerRecord* findPlayer(std::int32_t side, std::int32_t playerId) {
  if (!validSide(side)) return nullptr;
  const TeamRecord& t = g_teams[side];
  for (int i = 0; i < t.playerCount; ++i)
    if (t.players[i] && t.players[i]->playerId == playerId) return t.players[i];
  return nullptr;
}

// A player who is not found yields the pitch origin instead of null, so log entries can be written
// without a test.
const float* positionOf(std::int32_t side, std::int32_t playerId) {
  static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
  const PlayerRecord* p = findPlayer(side, playerId);
  return p ? PLAYER_getPosition(p) : kOrigin;
}

// The kick a goal came from: the newest kick of the scorer's side, past the
// touches of the other side (a deflection, a keeper's parry), when it is the
// scorer's own; none otherwise.
const KickEntry* scorersKick(const PlayerRecord* scorer) {
  const int side = MATCH_playerSide(scorer);
  // The newest kick of the scorer's side decides. With kicks by A, then by an opponent, a goal by
  // A finds A's kick; with kicks by A, then by his team-mate C, a goal by A finds C's first and
  // gives none.
  for (std::int32_t i = g_statistics.kickCount - 1; i >= 0; --i) {
    const KickEntry& k = g_statistics.kickList[i];
    if (!k.player || MATCH_playerSide(k.player) != side) continue;
    return k.player == scorer ? &k : nullptr;
  }
  return nullptr;
}

// A goal from a shot the shot code logged: it stays one shot, and one on
// target (the prediction may have read it as wide before a touch turned it in).
void countLoggedShotOnTarget(std::int32_t side, std::int32_t playerId, KickEntry* k) {
  // A kick already marked on target was counted as such when it was logged, so nothing more is
  // added. The shots total is left alone in either case, because logging the shot raised it.
  if (k->shotOnTarget || !validSide(side)) return;
  k->shotOnTarget = true;
  ++g_statistics.sides[side].shotsOnTarget;
  if (PlayerStatistics* p = entryOf(side, playerId)) ++p->shotsOnTarget;
  // Newest first, so the player's latest off-target entry is the one rewritten. Lobs share this
  // log but have their own kind and are passed over.
  for (std::int32_t i = g_statistics.shotCount - 1; i >= 0; --i) {
    ShotEntry& e = g_statistics.shotLog[i];
    if (e.playerId != playerId || (e.kind & 0x80) != sideBit(side) || (e.kind & 0x7F) != SHOT_OFF_TARGET) continue;
    e.kind = static_cast<std::uint8_t>(SHOT_ON_TARGET | sideBit(side));
    break;
  }
}

// Decides whether a goal raises the score and the players' goal counts; practice games and the
// shoot-out period do not.
bool countsApply() {
  return CONFIG_getInt("OPTIONS/GAMEMODE") != kGameModePractice && g_clock.periodKind != PERIOD_SHOOT_OUT;
}

}  // namespace

namespace {
// Survives STATS_reset, so one registration serves later matches until it is replaced.
StatsStaminaFigureSource g_staminaFigure = nullptr;
}  // namespace

void STATS_reset() {
  calllog::record("STATS_reset");
  // Clears the record in place, so entry pointers held elsewhere stay valid. The fields whose
  // starting value is not zero have to be set after this line.
  g_statistics = MatchStatistics{};
  CENSUS_reset();
  g_cardShownPending = 0;
  g_inPlayTicks = 0;
  g_clockTicks = 0;
  g_lastPeriodTicks = 0;
  // Slot 0 of side 0 is a real player, so -1 stands for no choice yet.
  g_statistics.manOfTheMatchSide = -1;
  g_statistics.manOfTheMatchSlot = -1;
  // Outside a competition every player starts fresh; in one he carries the
  // fatigue of his earlier matches.
  for (int side = 0; side < 2; ++side)
    for (int slot = 0; slot < ROSTER_SLOTS; ++slot) {
      // A negative figure means fresh, as does having no source. A fatigue of 30 gives a stamina
      // of 0.70, and 0 gives 1.0.
      const std::int32_t figure = g_staminaFigure ? g_staminaFigure(side, slot) : -1;
      g_statistics.sides[side].players[slot].stamina =
          figure < 0 ? 1.0f : static_cast<float>(100 - figure) * 0.01f;
    }
}

void STATS_setStaminaFigureSource(StatsStaminaFigureSource source) { g_staminaFigure = source; }

PlayerStatistics* STATS_getEntry(int side, int slot) {
  if (!validSide(side) || slot < 0 || slot >= STATS_SLOTS) return nullptr;
  return &g_statistics.sides[side].players[slot];
}

void STATS_recordKick(PlayerRecord* player, std::uint32_t kickFlags) {
  calllog::record("STATS_recordKick");
  if (!player) return;
  const float* at = PLAYER_getPosition(player);
  if (g_statistics.kickCount > 0) {
    const KickEntry& last = g_statistics.kickList[g_statistics.kickCount - 1];
    // A kick from exactly the same x and z as the newest one is taken as a repeat and not added,
    // whoever made it; height is ignored. Without this, repeats would push older kicks out of the
    // short list.
    if (last.position[0] == at[0] && last.position[2] == at[2]) return;
  }
  KickEntry& e = append(g_statistics.kickList, g_statistics.kickCount);
  e.player = player;
  e.kickFlags = kickFlags;
  // The position is stored as it is, because STATS_recordGoal turns it when it writes the goal
  // entry.
  std::memcpy(e.position, at, sizeof e.position);
}

void STATS_logShotAt(std::int32_t side, std::int32_t playerId, const float position[3], bool onTarget) {
  // Shoot-out kicks are kept out of the shot figures and the shot log.
  if (g_matchState.phase == kPhaseShootOutKick || !validSide(side)) return;
  SideStatistics& s = g_statistics.sides[side];
  PlayerStatistics* p = entryOf(side, playerId);
  ++s.shots;
  if (p) ++p->shots;
  if (onTarget) {
    ++s.shotsOnTarget;
    if (p) ++p->shotsOnTarget;
  }
  ShotEntry& e = append(g_statistics.shotLog, g_statistics.shotCount);
  // The side shares the byte with the kind: an off-target shot by side 1 is stored as 0x81, one by
  // side 0 as 0x01. Readers must mask with 0x7F before comparing kinds.
  e.kind = static_cast<std::uint8_t>((onTarget ? SHOT_ON_TARGET : SHOT_OFF_TARGET) | sideBit(side));
  e.playerId = playerId;
  e.seconds = clockSeconds();
  turn(position, e.position);
  // The shooter's kick, when it is the newest, is marked as logged, so that
  // a goal from it does not count the shot again.
  if (g_statistics.kickCount > 0) {
    KickEntry& k = g_statistics.kickList[g_statistics.kickCount - 1];
    // If somebody else has kicked since, no mark is made, and a goal traced to the earlier kick is
    // counted as a fresh shot.
    if (k.player && k.player->playerId == playerId && MATCH_playerSide(k.player) == side) {
      k.shotLogged = true;
      k.shotOnTarget = onTarget;
    }
  }
}

void STATS_logShot(std::int32_t side, std::int32_t playerId, bool onTarget) {
  STATS_logShotAt(side, playerId, positionOf(side, playerId), onTarget);
}

// Writes to the shot log without raising the shots total, so the number of log entries and the
// shot count can differ.
void STATS_logLob(std::int32_t side, std::int32_t playerId) {
  if (!validSide(side)) return;
  ++g_statistics.sides[side].lobs;
  if (PlayerStatistics* p = entryOf(side, playerId)) ++p->lobs;
  ShotEntry& e = append(g_statistics.shotLog, g_statistics.shotCount);
  e.kind = static_cast<std::uint8_t>(SHOT_LOB | sideBit(side));
  e.playerId = playerId;
  e.seconds = clockSeconds();
  turn(positionOf(side, playerId), e.position);
}

// Counts an attempt alone. STATS_countPassCompleted counts its own attempt, so a pass must be
// reported to one of the two, not both.
void STATS_countPassLost(std::int32_t side, std::int32_t playerId) {
  calllog::record("STATS_countPassLost");
  if (!validSide(side)) return;
  ++g_statistics.sides[side].passesAttempted;
  if (PlayerStatistics* p = entryOf(side, playerId)) ++p->passesAttempted;
}

void STATS_countPassCompleted(std::int32_t side, std::int32_t playerId) {
  calllog::record("STATS_countPassCompleted");
  if (!validSide(side)) return;
  SideStatistics& s = g_statistics.sides[side];
  ++s.passesAttempted;
  ++s.passesCompleted;
  if (PlayerStatistics* p = entryOf(side, playerId)) {
    ++p->passesAttempted;
    ++p->passesCompleted;
  }
}

void STATS_countTouch(std::int32_t side, std::int32_t playerId) {
  calllog::record("STATS_countTouch");
  if (!validSide(side)) return;
  ++g_statistics.sides[side].touches;
  if (PlayerStatistics* p = entryOf(side, playerId)) ++p->touches;
}

// Attempts are kept per player, with no side total. STATS_countTackleMade does not raise them, so
// a successful tackle needs both calls to appear as attempted and made.
void STATS_countTackle(std::int32_t side, std::int32_t playerId) {
  if (PlayerStatistics* p = entryOf(side, playerId)) ++p->tacklesAttempted;
}

void STATS_countTackleMade(std::int32_t side, std::int32_t playerId) {
  if (!validSide(side)) return;
  ++g_statistics.sides[side].tacklesMade;
  if (PlayerStatistics* p = entryOf(side, playerId)) ++p->tacklesMade;
  ChallengeEntry& e = append(g_statistics.challengeLog, g_statistics.challengeCount);
  // Kind 1 is a tackle made, so side 1 gives 0x81. STATS_logFoul uses kind 0 in the same log,
  // which gives 0x80 for side 1.
  e.kind = static_cast<std::uint8_t>(1 | sideBit(side));
  e.slot = static_cast<std::uint8_t>(MATCHROSTER_findSlotIndex(side, playerId));
  e.seconds = clockSeconds();
  turn(positionOf(side, playerId), e.position);
  // This counter covers both sides together, beside the per-side one raised above.
  ++g_statistics.tacklesMade;
}

void STATS_logFoul(const FoulRecord* foul) {
  if (!foul || !foul->offender || !foul->victim) return;
  const int offenderSide = MATCH_playerSide(foul->offender);
  const int victimSide = MATCH_playerSide(foul->victim);
  if (!validSide(offenderSide)) return;
  if (PlayerStatistics* p = entryOf(offenderSide, foul->offender->playerId)) ++p->foulsCommitted;
  if (PlayerStatistics* p = entryOf(victimSide, foul->victim->playerId)) ++p->foulsSuffered;
  ++g_statistics.sides[offenderSide].fouls;
  ChallengeEntry& e = append(g_statistics.challengeLog, g_statistics.challengeCount);
  e.kind = static_cast<std::uint8_t>(0 | sideBit(offenderSide));
  e.slot = static_cast<std::uint8_t>(MATCHROSTER_findSlotIndex(offenderSide, foul->offender->playerId));
  e.seconds = clockSeconds();
  // Uses the spot in the foul record, not where the offender stands at the time of logging.
  turn(foul->spot, e.position);
  e.foulType = static_cast<std::uint8_t>(foul->foulType);
}

void STATS_countOffside() {
  // Reads the global foul record, so it must already hold this offside when the call is made.
  const FoulRecord& foul = g_foulRecord;
  if (!foul.offender) return;
  const int side = MATCH_playerSide(foul.offender);
  if (!validSide(side)) return;
  if (PlayerStatistics* p = entryOf(side, foul.offender->playerId)) ++p->offsides;
  ++g_statistics.sides[side].offsides;
}

// Changes the player's flags and the pending mark, while STATS_logCard writes the log and the
// side's bookings. Card values other than 1 and 2 change nothing.
void STATS_addCard(std::int32_t side, std::int32_t playerId, std::int32_t card) {
  PlayerStatistics* p = entryOf(side, playerId);
  if (!p) return;
  if (card == 1) {
    if ((p->flags & STATS_BOOKED) != 0) {
      // The booking is replaced, not kept: a starter's flags go from 0x10 to 0x11 with the first
      // yellow and to 0x14 with the second. STATS_isBooked is then false for him.
      p->flags = static_cast<std::uint8_t>((p->flags & ~STATS_BOOKED) | STATS_SENT_OFF);
      g_cardShownPending = 1;
    } else {
      p->flags = static_cast<std::uint8_t>((p->flags & ~STATS_CARD_BIT1) | STATS_BOOKED);
    }
  } else if (card == 2) {
    // A direct red leaves an earlier booking in place, so 0x11 becomes 0x15 and the player still
    // reads as booked.
    p->flags |= STATS_SENT_OFF;
    g_cardShownPending = 1;
  }
}

void STATS_logCard(std::int32_t side, std::int32_t playerId, bool red, std::int32_t seconds, bool straightRed) {
  if (!validSide(side)) return;
  // Red cards raise this as well as yellow ones.
  ++g_statistics.sides[side].bookings;
  CardEntry& e = append(g_statistics.cardLog, g_statistics.cardCount);
  // The side is in bit 0 here, not bit 7 as in the shot and challenge logs. A straight red for
  // side 1 is 1 + 2 + 4 = 7.
  e.flags = static_cast<std::uint8_t>((side != 0 ? 1 : 0) | (red ? 2 : 0) | (straightRed ? 4 : 0));
  e.playerId = playerId;
  e.seconds = static_cast<std::uint16_t>(seconds);
  turn(positionOf(side, playerId), e.position);
}

bool STATS_isBooked(const PlayerRecord* player) {
  return player && player->statistics && (player->statistics->flags & (STATS_BOOKED | STATS_CARD_BIT1)) != 0;
}

void STATS_markSentOffShown() {
  if (g_statistics.cardCount > 0) {
    // Takes the newest card as the one shown, so the sending-off must be logged before this call
    // and no other card logged in between.
    const CardEntry& e = g_statistics.cardLog[g_statistics.cardCount - 1];
    if (PlayerStatistics* p = entryOf(e.flags & 1, e.playerId)) {
      p->flags |= STATS_SENT_OFF_SHOWN;
      p->sentOffFrame = g_clock.frameCounter;
    }
  }
  g_cardShownPending = 0;
}

void STATS_logInjury(const PlayerRecord* player, std::int32_t severity) {
  const int side = MATCH_playerSide(player);
  if (!validSide(side)) return;
  InjuryEntry& e = append(g_statistics.injuryLog, g_statistics.injuryCount);
  e.side = static_cast<std::uint8_t>(side);
  e.slot = static_cast<std::uint8_t>(MATCHROSTER_findSlotIndex(side, player->playerId));
  e.severity = static_cast<std::uint8_t>(severity);
  e.seconds = clockSeconds();
}

void STATS_logSubstitution(std::int32_t side, std::int32_t inId, std::int32_t outId) {
  // Unlike the other logs, a full one keeps its first ten entries and ignores later substitutions.
  if (g_statistics.substitutionCount >= STATS_SUBSTITUTION_LOG) return;
  std::int32_t seconds = 0;
  MATCH_getClock(&seconds, nullptr);
  // A change by side 1 at 3600 seconds is stored as 0x80000E10; the mask keeps the seconds clear
  // of the side bit.
  const std::uint32_t stamp = (static_cast<std::uint32_t>(seconds) & 0x7FFFFFFFu) | (side != 0 ? 0x80000000u : 0u);
  g_statistics.substitutionLog[g_statistics.substitutionCount++] = {stamp, inId, outId};
}

void STATS_addPossession(std::int32_t ticks, std::int32_t side, std::int32_t playerId, std::int32_t ballZ) {
  calllog::record("STATS_addPossession");
  // The clock is measured before the phase test, so ticks with the ball out of play count towards
  // g_clockTicks. The factor 50 is the ticks per second.
  const std::int32_t periodTicks = g_clock.elapsedSeconds * 50 + g_clock.subSecondTicks;
  // A new period's clock starts again from 0.
  if (periodTicks > g_lastPeriodTicks) g_clockTicks += periodTicks - g_lastPeriodTicks;
  // Stored even when the clock has gone back, so a new period is measured from its own start.
  // After 150000, a reading of 1 adds nothing and a following 2 adds 1.
  g_lastPeriodTicks = periodTicks;
  if (g_matchState.phase != kPhaseInPlay) return;
  // Comes before the side test so that a loose ball with no side still counts as in play.
  g_inPlayTicks += ticks;
  if (!validSide(side)) return;
  // The pitch is centred on z = 0, so a sixth of its length each way bounds the middle third. A
  // length of 105 gives 17, and ballZ from -17 to 17 is the middle.
  const std::int32_t third = static_cast<std::int32_t>(g_pitch.length / 6.0f);
  int index = 1;
  // A direction of 1 puts the side's own third at positive z. With ballZ at 30, such a side gets
  // index 2, its own third, and a side with direction 0 gets index 0, the attacking third.
  if (ballZ < -third || ballZ > third) index = ((ballZ >= 0 ? 1 : 0) == g_teams[side].direction) ? 2 : 0;
  g_statistics.sides[side].possessionTicks[index] += ticks;
  if (PlayerStatistics* p = entryOf(side, playerId)) p->possessionTicks[index] += ticks;
}

std::int32_t STATS_getPossessionPercent(int side) {
  std::int64_t sum[2] = {0, 0};
  for (int s = 0; s < 2; ++s)
    for (std::int32_t t : g_statistics.sides[s].possessionTicks) sum[s] += t;
  const std::int64_t total = sum[0] + sum[1];
  // The total is above zero whenever a sum is, so the test also guards the division. With no
  // possession at all both sides report 0.
  std::int64_t a = sum[0] != 0 ? sum[0] * 100 / total : 0;
  const std::int64_t b = sum[1] != 0 ? sum[1] * 100 / total : 0;
  // Both divisions round down, and side 0 takes up the difference so that the two add to 100. Sums
  // of 1 and 2 give 33 and 66, and side 0 is raised to 34.
  if (sum[0] != 0 || sum[1] != 0) {
    while (a + b > 100) --a;
    while (a + b < 100) ++a;
  }
  return static_cast<std::int32_t>(side == 1 ? b : a);
}

std::int32_t STATS_getPassPercent(int side) {
  if (!validSide(side)) return 0;
  const SideStatistics& s = g_statistics.sides[side];
  if (s.passesAttempted == 0) return 0;
  // The fraction is cut, not rounded: 2 of 3 passes give 66.
  return static_cast<std::int32_t>(static_cast<double>(s.passesCompleted) / s.passesAttempted * 100.0);
}

void STATS_recordGoal(std::int32_t side, std::int32_t playerId, bool ownGoal, bool penalty, std::int32_t seconds,
                      bool shootOut) {
  // This return must come first, since for a shoot-out kick ownGoal and seconds carry other
  // meanings.
  if (shootOut || !validSide(side)) return;
  const bool counts = countsApply();
  if (counts) ++g_statistics.scores[side];
  PlayerRecord* scorer = g_matchState.scorer;
  PlayerRecord* ownGoalPlayer = g_matchState.ownGoalPlayer;
  // The entry names the player who put the ball in, so for an own goal its side flag is his side
  // and not the side that gained the goal.
  PlayerRecord* named = ownGoal ? ownGoalPlayer : scorer;
  GoalEntry& e = append(g_statistics.goalLog, g_statistics.goalCount);
  const int namedSide = MATCH_playerSide(named);
  e.flags = static_cast<std::uint8_t>((namedSide == 1 ? GOAL_SIDE : 0) | (ownGoal ? GOAL_OWN : 0) |
                                      (penalty ? GOAL_PENALTY : 0) |
                                      (g_clock.periodKind == PERIOD_SHOOT_OUT ? GOAL_SHOOT_OUT : 0));
  e.playerId = named ? named->playerId : playerId;
  e.seconds = static_cast<std::uint16_t>(seconds);
  e.tick = g_clock.frameCounter;
  if (!ownGoal) {
    float at[3] = {0.0f, 0.0f, 0.0f};
    if (scorer) {
      const KickEntry* k = scorersKick(scorer);
      // Copied before any further logging, so the goal's position does not depend on the kick
      // list. Without a kick of his own, the scorer's present position is used.
      std::memcpy(at, k ? k->position : PLAYER_getPosition(scorer), sizeof at);
      const int scorerSide = MATCH_playerSide(scorer);
      // A kick already logged as a shot is corrected to on target; otherwise the goal adds a new
      // shot on target, so a goal brings one shot and not two.
      if (k && k->shotLogged)
        countLoggedShotOnTarget(scorerSide, scorer->playerId, const_cast<KickEntry*>(k));
      else
        STATS_logShotAt(scorerSide, scorer->playerId, at, true);
    }
    turn(at, e.position);
  }
  // Read after the score was raised, so the entry shows the score including this goal.
  e.homeScore = static_cast<std::uint8_t>(g_statistics.scores[0]);
  e.awayScore = static_cast<std::uint8_t>(g_statistics.scores[1]);
  // The log entry and the shot stay when the goal does not count; the players' goal totals are
  // skipped.
  if (!counts) return;
  if (!ownGoal) {
    if (scorer && scorer->statistics) ++scorer->statistics->goals;
  } else {
    // When the match state names both a scorer and a different own-goal player, the scorer is
    // credited with the goal too.
    if (scorer && scorer != ownGoalPlayer && scorer->statistics) ++scorer->statistics->goals;
    if (ownGoalPlayer && ownGoalPlayer->statistics) ++ownGoalPlayer->statistics->ownGoals;
  }
}

// Replaces the result with 0-2 against the given side and drops the goal log and the players'
// goals. Shots, cards and the other counters stay.
void STATS_forfeit(std::int32_t side) {
  if (!validSide(side)) return;
  g_statistics.scores[side] = 0;
  g_statistics.scores[1 - side] = 2;
  g_statistics.goalCount = 0;
  g_statistics.sides[side].flags |= 1;
  for (SideStatistics& s : g_statistics.sides)
    for (PlayerStatistics& p : s.players) p.goals = p.ownGoals = 0;
}

bool STATS_isSideShort(int side) {
  if (!validSide(side)) return false;
  // A forfeited side counts as short whatever its numbers; otherwise seven players are enough and
  // six are not.
  return (g_statistics.sides[side].flags & 1) != 0 || g_teams[side].playerCount <= 6;
}

void STATS_storeFinalClock() {
  std::int32_t seconds = 0;
  MATCH_getClock(&seconds, nullptr);
  g_statistics.finalClock = seconds;
  // The period index starts at 0, so this must run while it still names the last period played.
  g_statistics.periodsPlayed = g_clock.periodIndex + 1;
}

void STATS_setManOfTheMatch(std::int32_t side, std::int32_t slot) {
  g_statistics.manOfTheMatchSide = side;
  g_statistics.manOfTheMatchSlot = slot;
}

std::string STATS_summaryText() {
  std::string out;
  char line[256];
  const char* const names[2] = {"home", "away"};
  // Goals each side was given by the other's own goals (they count for
  // neither side's shots).
  std::int32_t ownGoalsFor[2] = {0, 0};
  for (std::int32_t i = 0; i < g_statistics.goalCount && i < STATS_GOAL_LOG; ++i) {
    const GoalEntry& g = g_statistics.goalLog[i];
    // An own goal with the side flag set was put in by a side 1 player, so side 0 gains it.
    if ((g.flags & GOAL_OWN) && !(g.flags & GOAL_SHOOT_OUT)) ++ownGoalsFor[(g.flags & GOAL_SIDE) ? 0 : 1];
  }
  for (int side = 0; side < 2; ++side) {
    const SideStatistics& s = g_statistics.sides[side];
    std::int32_t yellow = 0, red = 0;
    // Yellow and red are counted from the log, so once it has overflowed the oldest cards are
    // missing here, though bookings still includes them.
    for (std::int32_t i = 0; i < g_statistics.cardCount && i < STATS_CARD_LOG; ++i) {
      const CardEntry& e = g_statistics.cardLog[i];
      if ((e.flags & 1) != side) continue;
      if (e.flags & 2)
        ++red;
      else
        ++yellow;
    }
    std::snprintf(line, sizeof line,
                  "STATS %s goals %u shots %d on_target %d fouls %d yellow %d red %d corners %d offsides %d "
                  "possession %d passes %d completed %d save_rolls %d own_goals_for %d\n",
                  names[side], g_statistics.scores[side], s.shots, s.shotsOnTarget, s.fouls, yellow, red, s.corners,
                  s.offsides, STATS_getPossessionPercent(side), static_cast<int>(s.passesAttempted),
                  static_cast<int>(s.passesCompleted), s.saveRolls, ownGoalsFor[side]);
    out += line;
  }
  out += CENSUS_text();
  for (std::int32_t i = 0; i < g_statistics.goalCount && i < STATS_GOAL_LOG; ++i) {
    const GoalEntry& g = g_statistics.goalLog[i];
    if (g.flags & GOAL_SHOOT_OUT) continue;
    // The flag names the player's side; an own goal counts for the other one.
    const int credited = (g.flags & GOAL_SIDE) ^ ((g.flags & GOAL_OWN) ? 1 : 0);
    // Minutes count from 1: 59 seconds is minute 1 and 2700 seconds is minute 46.
    std::snprintf(line, sizeof line, "GOAL %s player %d minute %d%s%s\n", names[credited], g.playerId,
                  g.seconds / 60 + 1, (g.flags & GOAL_OWN) ? " own" : "", (g.flags & GOAL_PENALTY) ? " penalty" : "");
    out += line;
  }
  std::snprintf(line, sizeof line, "INPLAY ticks %lld of %lld\n", static_cast<long long>(g_inPlayTicks),
                static_cast<long long>(g_clockTicks));
  out += line;
  return out;
}
