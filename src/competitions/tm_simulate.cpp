// The quick simulation of a season match no user plays.
#include "audio/audio_system.h"
#include "competitions/tmdb_bridge.h"
#include "competitions/tm_random.h"
#include "competitions/tm_season.h"

namespace TM {

void Season::drawPenalties(MatchResult* r) {
  const int k = Random::instance()->next(0) % PENALTY_PAIRS;
  r->homePenalties = kPenaltyPairs[k][0];
  r->awayPenalties = kPenaltyPairs[k][1];
}

// The home side takes the larger goal count for 70 of the 100 values of a when more than 25 ahead,
// 55 when 1 to 25 ahead, 50 when level, then 45 and 30 when behind. Ratings 60 and 50 differ by
// 10, so any a below 55 favours the home side.
bool homeTakesLarger(std::int32_t home, std::int32_t away, int a) {
  const std::int32_t d = home - away;
  return (d > 25 && a < 70) || (d >= 1 && d <= 25 && a < 55) || (d == 0 && a >= 50) ||
         (d <= -1 && d >= -25 && a >= 55) || (d < -25 && a >= 70);
}

void Season::simulateMatch(SeasonMatch* m) {
  Random* rnd = Random::instance();
  // Separate statements fix the order of the three draws; as call arguments they could be made in
  // any order.
  const int r0 = rnd->next(0) % 5;
  const int r1 = rnd->next(0) % 5;
  const int a = rnd->next(0) % 100;
  simulateWith(m, r0, r1, a);
}

void Season::simulateWith(SeasonMatch* m, int r0, int r1, int a) {
  MatchResult& r = m->r;
  std::int32_t home, away;
  const std::int32_t v = strength_[0];
  // A negative strength_[0] takes both ratings from the database; otherwise it is the user side's
  // share of 100, so 70 meets 30.
  if (v < 0) {
    home = DebugDB::instance()->teamRating(m->homeTeam, 1);
    away = DebugDB::instance()->teamRating(m->awayTeam, 1);
  } else if (m->userHome) {
    home = v;
    away = 100 - v;
  } else if (m->userAway) {
    home = 100 - v;
    away = v;
  } else {
    home = away = 50;
  }
  const bool homeLarger = homeTakesLarger(home, away, a);
  const int hi = r0 > r1 ? r0 : r1, lo = r0 > r1 ? r1 : r0;
  r.homeGoals = static_cast<std::uint8_t>(homeLarger ? hi : lo);
  r.awayGoals = static_cast<std::uint8_t>(homeLarger ? lo : hi);
  r.extraTime = 0;
  r.homePenalties = r.awayPenalties = 0;
  if (m->tieMode == 3 && r.legState == 2) {
    decideAggregate(m, true);
  } else if (r.homeGoals == r.awayGoals && m->tieMode == 2) {
    // The same a decides again without a new draw: below 25 the home side gets the extra goal, 25
    // to 49 the away side, and from 50 penalties follow.
    if (a < 50) {
      (a < 25 ? r.homeGoals : r.awayGoals) += 1;
      r.extraTime = 1;
    } else {
      drawPenalties(&r);
    }
  } else if (r.homeGoals == r.awayGoals && m->tieMode == 1 && a < 60) {
    (a < 20 ? r.homeGoals : r.awayGoals) += 1;
    r.extraTime = 1;
  }
  if (m->userMatch) scoreMatch(&r);
  // Filled after the tie is settled, so the scores include an extra-time goal.
  FixtureResult block;
  block.homeTeamId = m->homeTeam;
  block.awayTeamId = m->awayTeam;
  block.homeScore = r.homeGoals;
  block.awayScore = r.awayGoals;
  DebugDB::instance()->simulateFixtureStats(block);
  AUDIO_update(0, true);
  r.played = 1;
  if (m->tieMode != 3) setResultCode(m);
}

}  // namespace TM
