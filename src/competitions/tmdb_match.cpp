// A played match's player records (see the header).
#include "competitions/tmdb_match.h"

#include <algorithm>

#include "competitions/tm_control_facade.h"
#include "competitions/tm_event.h"
#include "competitions/tm_season.h"
#include "competitions/tmdb_rating.h"
#include "db/loaders.h"
#include "db/query.h"
#include "match/match.h"
#include "match/roster.h"
#include "match/stats.h"

namespace TM {

namespace {

// The slot's position now: its match position, or its line-up position when off the pitch.
std::int32_t positionWord(const MatchRoster::Slot& s) {
  // The test is on matchPosition alone, so squadRole is read just for slots whose match position
  // is ROSTER_NOT_ON_PITCH or above.
  return s.matchPosition < ROSTER_NOT_ON_PITCH ? s.matchPosition : s.squadRole;
}

bool flag(const PlayerStatistics& c, std::uint8_t bit) { return (c.flags & bit) != 0; }

}  // namespace

// Finds the second he came on and the second he went off from the two logs, then turns the span
// into whole minutes. An off value of 0 means that no exit was found. Coming on at 3600 with the
// clock at 5400 and no exit gives 1800 / 60 = 30.
std::int32_t TMMATCH_minutesPlayedAt(int side, int slot, std::int32_t clock) {
  const MatchRoster::Slot* s = MATCHROSTER_getSlot(side, slot);
  if (!s) return 0;
  const std::int32_t player = s->playerId;
  bool cameOn = false;
  std::int32_t on = 0, off = 0;
  // The clamp keeps the loop inside the fixed-size log even when the counter is negative or larger
  // than the log; the card loops do the same.
  const int subs = std::clamp(g_statistics.substitutionCount, 0, STATS_SUBSTITUTION_LOG);
  for (int i = 0; i < subs; ++i) {
    const SubstitutionEntry& e = g_statistics.substitutionLog[i];
    // The top bit of the word holds the side and the lower 31 bits the time in seconds, so both
    // must be separated before use.
    if (static_cast<int>(e.sideAndSeconds >> 31) != side) continue;
    const std::int32_t seconds = static_cast<std::int32_t>(e.sideAndSeconds & 0x7fffffffu);
    if (e.inId == player) {
      cameOn = true;
      on = seconds;
    }
    // The scan ends at his first exit, so later entries can't change either time.
    if (e.outId == player) {
      off = seconds;
      break;
    }
  }
  // A red card ends his match.
  const int cards = std::clamp(g_statistics.cardCount, 0, STATS_CARD_LOG);
  for (int i = 0; i < cards; ++i) {
    const CardEntry& c = g_statistics.cardLog[i];
    // Bit 0 of the flags is the side and bit 1 marks the red card. The time overwrites an exit
    // found in the substitution log.
    if ((c.flags & 1) == side && (c.flags & 2) != 0 && c.playerId == player) off = c.seconds;
  }
  std::int32_t seconds = 0;
  if (cameOn) {
    // A substitute still on the pitch is counted up to the clock. The lower bound of 1 second
    // keeps the span positive, though the division below still makes it 0 minutes.
    if (off == 0) off = clock;
    seconds = std::max(off - on, 1);
  } else if (off == 0) {
    // With no entry in either log, a slot placed below ROSTER_SQUAD_SUBSTITUTE has played from the
    // start and gets the whole clock; the others never came on.
    seconds = positionWord(*s) < ROSTER_SQUAD_SUBSTITUTE ? clock : 0;
  } else {
    seconds = off;
  }
  // Integer division drops the started minute: 2759 seconds give 45.
  return seconds / 60;
}

std::int32_t TMMATCH_minutesPlayed(int side, int slot) {
  std::int32_t seconds = 0, stoppage = 0;
  MATCH_getClock(&seconds, &stoppage);
  return TMMATCH_minutesPlayedAt(side, slot, seconds);
}

// Feeds the counters into a RatingRecord, whose index decides the rule applied by ratingRuleScore.
// The record must already hold playerId, minutesOnPitch and the shot, pass and tackle counts, so
// recordPlayer calls this after filling them. A missing slot or a side other than 0 and 1 gives 0.
std::int32_t TMMATCH_playerRating(int side, int slot, const PlayerMatchRecord& r, const PlayerStatistics& c) {
  const MatchRoster::Slot* s = MATCHROSTER_getSlot(side, slot);
  if (!s || side < 0 || side > 1) return 0;
  // The fallback has two steps: a match position above ROSTER_SQUAD_SUBSTITUTE is replaced by the
  // squad role, and if the value is then the substitute mark itself, positionIndex supplies a real
  // position to rate by.
  std::int32_t position = s->matchPosition;
  if (position > ROSTER_SQUAD_SUBSTITUTE) position = s->squadRole;
  if (position == ROSTER_SQUAD_SUBSTITUTE) position = s->positionIndex;
  // These are the groups of RatingRecord, not those of positionGroup(): 0 or less is goalkeeper, 1
  // to 8 defence, 9 to 20 midfield and 21 upwards attack.
  const std::int32_t group = position <= 0 ? 3 : position <= 8 ? 2 : position < 21 ? 1 : 0;
  const std::int32_t otherScore = static_cast<std::int32_t>(g_statistics.scores[1 - side]);
  RatingRecord rating;
  rating.start(r.playerId, side, group);
  // Rule 0 knows the values 1 and 2, scoring them 10 and 5, so the counter must not stay at 0,
  // which scores -1.
  rating.add(0, flag(c, STATS_NO_PLANNED_SUB) ? 2 : 1);
  rating.add(2, c.goals);
  rating.add(1, r.minutesOnPitch);
  rating.add(3, r.shots);
  rating.add(4, r.shotsOnTarget);
  // Shots off target are derived here and cost points: 5 shots with 3 on target give 2, which rule
  // 5 scores as -2.
  rating.add(5, r.shots - r.shotsOnTarget);
  rating.add(6, r.assists);
  rating.add(7, r.passAttempts);
  rating.add(8, r.successfulPasses);
  rating.add(9, r.passAttempts - r.successfulPasses);
  rating.add(10, c.possessionTicks[0] + c.possessionTicks[2]);
  rating.add(11, r.attemptedTackles);
  rating.add(12, r.successfulTackles);
  rating.add(14, c.lobs);
  rating.add(16, c.foulsCommitted);
  rating.add(17, (flag(c, STATS_BOOKED) ? 1 : 0) + (flag(c, STATS_CARD_BIT1) ? 1 : 0));
  rating.add(18, flag(c, STATS_SENT_OFF) ? 1 : 0);
  rating.add(20, otherScore);
  rating.add(21, g_statistics.sides[side].saves);
  rating.add(14, otherScore == 0 ? 1 : 0);
  return rating.rate();
}

// Adds up the result, the rating and whether he started, on top of the stored morale. A win (5)
// with rating 8 (+2) for a starter (+5) and a stored 75 gives 87.
std::int32_t TMMATCH_moraleAfterMatch(int side, std::int32_t playerId, std::int32_t rating, bool started) {
  const std::int32_t own = static_cast<std::int32_t>(g_statistics.scores[side & 1]);
  const std::int32_t other = static_cast<std::int32_t>(g_statistics.scores[1 - (side & 1)]);
  const std::int32_t c = own > other ? 5 : (own < other ? -5 : 0);
  std::int32_t d = c;
  if (rating == 10) d = c + 5;
  else if (rating == 9) d = c + 3;
  else if (rating >= 7) d = c + 2;
  else if (rating >= 4) d = c - 2;
  else d = c - 5;
  // 75 is used when there is no main database or the player has no row in it.
  std::int32_t stored = 75;
  if (DB::PELUX::Database* db = DB::PELUX::selectMainDatabase()) {
    const DB::PELUX::RecordList rows =
        db->findTable(db->where(DB::PELUX::Condition("playerid", 0, playerId)), "playerstats").selectAll();
    if (rows.size() > 0) stored = rows[0].getInt("playermorale");
  }
  // The sum can leave 0..100, so the caller has to clamp it before storing.
  return (started ? d + 5 : d - 5) + stored;
}

// The order matters: the rating reads the minutes and counts already in the record, the morale
// reads the rating, and the finished record is stored last. An invalid side, a missing slot or a
// missing statistics entry stores nothing.
void TMMATCH_recordPlayer(int side, int slot) {
  const MatchRoster::Slot* s = MATCHROSTER_getSlot(side, slot);
  const PlayerStatistics* c = STATS_getEntry(side, slot);
  if (!s || !c || side < 0 || side > 1) return;
  PlayerMatchRecord r;
  r.playerId = s->playerId;
  r.goals = c->goals;
  r.shots = c->shots;
  r.shotsOnTarget = c->shotsOnTarget;
  r.passAttempts = c->passesAttempted;
  r.successfulPasses = c->passesCompleted;
  r.attemptedTackles = c->tacklesAttempted;
  r.successfulTackles = c->tacklesMade;
  r.yellowCards = flag(*c, STATS_BOOKED) ? 1 : 0;
  r.redCards = flag(*c, STATS_SENT_OFF) ? 1 : 0;
  // Stamina is taken as a fraction, so 0.25 left becomes a fatigue of 75; the clamp covers values
  // outside 0..1.
  r.fatigue = std::clamp(100 - static_cast<std::int32_t>(c->stamina * 100.0f), 0, 100);
  const bool keeper = positionWord(*s) == 0;
  Injury injury;
  injury.fromMatch(keeper, c->injuryType != 0, c->injurySeverity);
  r.injuryType = injury.type;
  r.injuryDaysOut = injury.days;
  if (injury.type != 0) Event::instance()->announcePlayer(MATCHROSTER_getSide(side)->teamId, r.playerId, injury);
  r.minutesOnPitch = TMMATCH_minutesPlayed(side, slot);
  // A player without a whole minute on the pitch is not rated and keeps the record's initial
  // matchRating, which then also goes into his morale.
  if (r.minutesOnPitch != 0)
    r.matchRating = DebugDB::instance()->averageRating(r.playerId, TMMATCH_playerRating(side, slot, r, *c));
  r.morale = std::clamp(TMMATCH_moraleAfterMatch(side, r.playerId, r.matchRating, flag(*c, STATS_STARTING)), 0, 100);
  DebugDB::instance()->addPlayerMatchStats(r);
}

// Only the home or the away group of goals and results is filled, according to the side; the other
// group keeps its initial values. An invalid side returns an untouched record.
TeamMatchRecord TMMATCH_teamRecord(int side) {
  TeamMatchRecord t;
  if (side < 0 || side > 1) return t;
  const SideStatistics& own = g_statistics.sides[side];
  const SideStatistics& other = g_statistics.sides[1 - side];
  const std::int32_t scored = static_cast<std::int32_t>(g_statistics.scores[side]);
  const std::int32_t conceded = static_cast<std::int32_t>(g_statistics.scores[1 - side]);
  t.teamId = MATCHROSTER_getSide(side)->teamId;
  t.cornersWon = own.corners;
  t.fouls = own.fouls;
  t.offsides = own.offsides;
  t.savesMade = own.saves;
  // A side wins the fouls that its opponent commits.
  t.foulsWon = other.fouls;
  const int cards = std::clamp(g_statistics.cardCount, 0, STATS_CARD_LOG);
  for (int i = 0; i < cards; ++i) {
    const CardEntry& c = g_statistics.cardLog[i];
    if ((c.flags & 1) != side) continue;
    // A card without bit 1 counts as a yellow one.
    ++((c.flags & 2) != 0 ? t.redCards : t.yellowCards);
  }
  t.cleanSheets = conceded == 0 ? 1 : 0;
  const std::int32_t won = scored > conceded ? 1 : 0, tied = scored == conceded ? 1 : 0;
  const std::int32_t lost = scored < conceded ? 1 : 0;
  if (side == 0) {
    t.homeGoalsScored = scored, t.homeGoalsConceded = conceded;
    t.homeGamesWon = won, t.homeGamesTied = tied, t.homeGamesLost = lost;
  } else {
    t.awayGoalsScored = scored, t.awayGoalsConceded = conceded;
    t.awayGamesWon = won, t.awayGamesTied = tied, t.awayGamesLost = lost;
  }
  t.possession = DebugDB::instance()->blendedPossession(t.teamId, STATS_getPossessionPercent(side));
  return t;
}

// The fixture is completed before it is submitted, since submitUserResult receives the same
// object. A null fixture stores nothing at all, player records included.
void TMMATCH_recordResult(Fixture* fixture) {
  if (!fixture) return;
  fixture->r.homeGoals = static_cast<std::uint8_t>(g_statistics.scores[0]);
  fixture->r.awayGoals = static_cast<std::uint8_t>(g_statistics.scores[1]);
  fixture->r.homePenalties = static_cast<std::uint8_t>(g_statistics.shootOut.goals[0]);
  fixture->r.awayPenalties = static_cast<std::uint8_t>(g_statistics.shootOut.goals[1]);
  const std::uint32_t home = g_statistics.scores[0], away = g_statistics.scores[1];
  // Shoot-out goals are stored but don't decide the result here: 1-1 with 4-3 on penalties stays
  // RESULT_DRAW.
  fixture->r.result = away < home ? RESULT_HOME : (home < away ? RESULT_AWAY : RESULT_DRAW);
  if (CompetitionControl::exists()) CompetitionControl::instance()->submitUserResult(fixture);
  for (int side = 0; side < 2; ++side) {
    for (int slot = 0; slot < ROSTER_SLOTS; ++slot) TMMATCH_recordPlayer(side, slot);
    if (fixture->competition == 0) DebugDB::instance()->addTeamStats(TMMATCH_teamRecord(side));
  }
}

}  // namespace TM
