/*
 * Keeps two point counters per side and roster slot and turns goals, attempts and the final result
 * into points, from which the man of the match is picked. The goal and attempt rules add through
 * RATING_addPoints, while the full-time bonus writes g_ratings directly. Goals and attempts are
 * judged from the live ball, score, clock and crowd situation, so the calls must come while these
 * still describe the play. RATING_markParticipants has to run before a player can be picked or
 * share in a win, and RATING_reset starts a new count.
 */
#include "present/crowd_rating.h"

#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/stats.h"
#include "platform/config.h"
#include "present/crowd_excite.h"
#include "teamai/teamqueries.h"

namespace {

RatingSlot g_ratings[2][16];

// A null player or one without a team counts as side 0, so callers that must tell these apart have
// to test first.
int sideOf(const PlayerRecord* p) { return p && p->team ? (p->team->side == 1 ? 1 : 0) : 0; }
// Reads the player, so p must not be null. The mask keeps the result inside the 16 columns of
// g_ratings.
int slotOf(const PlayerRecord* p) { return MATCHROSTER_findSlotIndex(sideOf(p), p->playerId) & 15; }
std::int32_t goals(int side) { return static_cast<std::int32_t>(g_statistics.scores[side]); }

// Late and close for the side against the other, or extra time.
bool lateOrExtra(const PlayerRecord* a, const PlayerRecord* b) {
  // The lead is seen from a's side, so the argument order matters: at 2-1 the leading side
  // qualifies with 1, the trailing side with -1 does not. In extra time the score is not looked
  // at.
  const std::int32_t lead = goals(sideOf(a)) - goals(sideOf(b));
  return ((lead == 0 || lead == 1) && EXCITE_isLateSecondHalf()) || EXCITE_isExtraTime();
}

}  // namespace

RatingSlot* RATING_slot(int side, int slot) { return &g_ratings[side & 1][slot & 15]; }

void RATING_reset() { std::memset(g_ratings, 0, sizeof g_ratings); }

// The flag is only set here, so a player who has left the pitch keeps it until RATING_reset.
void RATING_markParticipants() {
  for (int side = 0; side < MATCH_SIDES; ++side) {
    const TeamRecord& t = g_teams[side];
    for (int i = 0; i < t.playerCount && i < TEAM_PLAYERS; ++i)
      if (t.players[i]) g_ratings[side][slotOf(t.players[i])].tookPart = 1;
  }
}

std::int32_t RATING_addPoints(std::int32_t points, std::int32_t counter, const PlayerRecord* player) {
  if (!player) return 0;
  const int side = sideOf(player), slot = slotOf(player);
  g_ratings[side][slot].counter[counter == 0 ? 0 : 1] += points;
  // For example, side 1 and slot 4 give 3 x (4 + 16) = 60.
  return 3 * (slot + 16 * side);
}

bool RATING_getManOfTheMatch(int* side, int* slot) {
  bool found = false;
  std::int32_t best = 0;
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < 16; ++i) {
      const RatingSlot& r = g_ratings[s][i];
      if (!r.tookPart) continue;
      const std::int32_t sum = r.counter[0] + r.counter[1];
      // The test on found lets the first participant in even with a negative sum; a lone player on
      // -7 would otherwise lose to the starting best of 0.
      if (!found || sum >= best) {
        found = true;
        best = sum;
        *side = s;
        *slot = i;
      }
    }
  }
  if (!found) {
    *side = 1;
    *slot = 15;
  }
  return found;
}

// Charges the conceding player in counter 1 and pays the scorer in counter 0. If both are on the
// same side, the scorer loses 30 and nothing else is rated.
void RATING_rateGoal(const PlayerRecord* K, const PlayerRecord* S, float distance) {
  if (!K || !S) return;
  if (sideOf(K) == sideOf(S)) {
    RATING_addPoints(-30, 0, S);
    return;
  }
  const ExciteSituation& s = EXCITE_situation();
  const BallState& b = g_ball;
  const float speed = std::sqrt(b.velocity[0] * b.velocity[0] + b.velocity[1] * b.velocity[1] +
                                b.velocity[2] * b.velocity[2]);
  const float maxHeight = b.position[1] > b.apexHeight ? b.position[1] : b.apexHeight;
  const bool topCorner = b.position[1] >= g_pitch.goalHeight * (2.0f / 3.0f) &&
                         std::fabs(b.position[0]) >= g_pitch.goalWidth * 0.25f && speed > 12.0f;
  std::int32_t k, g;
  // The first match decides, so the order is part of the rule: situation codes and goal frame
  // kinds come before the quality of the shot. A shot at speed 7 that stayed below 48 gives -9 and
  // 12 even from 1700 away, because that test precedes the distance test.
  if (s.code == 1 || s.code == 2 || s.code == 3) {
    k = -7, g = 16;
  } else if (s.goalFrameKind == 1 || s.goalFrameKind == 2) {
    k = -5, g = 16;
  } else if (topCorner) {
    k = -5, g = 16;
  } else if (speed < 8.0f && maxHeight < 48.0f) {
    k = -9, g = 12;
  } else if (speed >= 27.0f) {
    k = -7, g = 16;
  } else if (distance >= 1680.0f) {
    k = -9, g = 16;
  } else if (!EXCITE_inAttackingThird(S)) {
    k = -9, g = 16;
  } else if (distance < 960.0f && speed < 20.0f) {
    k = -9, g = 12;
  } else {
    k = -7, g = 14;
  }
  RATING_addPoints(k, 1, K);
  RATING_addPoints(g, 0, S);
  const PlayerStatistics* st = STATS_getEntry(sideOf(S), slotOf(S));
  // Equality pays this when the count stands at 2; a third goal brings no further 5 points.
  if (st && st->goals == 2) RATING_addPoints(5, 0, S);
  if (lateOrExtra(S, K)) RATING_addPoints(10, 0, S);
}

// Attacker points go to counter 1 and defender points to counter 0. Either player may be null, as
// RATING_addPoints then does nothing.
void RATING_rateAttempt(std::int32_t kind, const PlayerRecord* A, const PlayerRecord* D, std::int32_t outcome) {
  bool late = false;
  switch (kind) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 6:
    case 7:
      RATING_addPoints(4, 1, A);
      RATING_addPoints(3, 0, D);
      late = true;
      break;
    // Outcome 0 gives the attacker 2 + 3 = 5 and no late bonus. Outcome 2 gives him 7 and the
    // defender 3, any other outcome 6 and 2, and both can earn the late bonus.
    case 2:
      if (outcome == 0) {
        RATING_addPoints(2, 1, A);
        RATING_addPoints(3, 1, A);
      } else if (outcome == 2) {
        RATING_addPoints(4, 1, A);
        RATING_addPoints(3, 1, A);
        RATING_addPoints(3, 0, D);
        late = true;
      } else {
        RATING_addPoints(3, 1, A);
        RATING_addPoints(3, 1, A);
        RATING_addPoints(2, 0, D);
        late = true;
      }
      break;
    case 5:
      RATING_addPoints(3, 1, A);
      RATING_addPoints(2, 0, D);
      break;
    case 8:
      RATING_addPoints(3, 1, A);
      break;
    default:
      break;
  }
  // The late bonus needs the attacker (and his opponent) to rate.
  if (late && A && D && lateOrExtra(A, D)) RATING_addPoints(7, 1, A);
}

// Adds to the counters on each call, so it must run once per match, after the score is final.
void RATING_addFullTimeBonus() {
  const std::int32_t winner = EXCITE_getWinningSide();
  // A winner of 2 equals neither side in the loop below, so no slot then gets the win points.
  const bool decided = winner != 2 || g_clock.periodKind == PERIOD_SHOOT_OUT;
  const std::int32_t half = CONFIG_getInt("OPTIONS/HALF_LENGTH");
  // Longer halves make a clean sheet worth more: a setting of 6 gives 4 points, 7 gives 8, 12
  // gives 15 and 21 gives 30.
  const std::int32_t cleanSheet = half <= 6 ? 4 : half <= 10 ? 8 : half <= 20 ? 15 : 30;
  for (int side = 0; side < 2; ++side) {
    for (int slot = 0; slot < 16; ++slot) {
      const PlayerRecord* p = TEAM_findPlayerByRosterSlot(side, slot);
      // This does not depend on winning: at 0-0 in the shoot-out period the role 0 players of both
      // sides get it.
      if (p && p->role == 0 && decided && goals(1 - side) == 0) g_ratings[side][slot].counter[1] += cleanSheet;
      // Substitutes who never came on get no share of the win.
      if (winner == side && g_ratings[side][slot].tookPart) g_ratings[side][slot].counter[0] += 5;
    }
  }
}
