// The competitions' database bridge: statistics of fixtures that are
// simulated instead of played (see the header).
#include <algorithm>
#include <cmath>

#include "competitions/tm_event.h"
#include "competitions/tm_random.h"
#include "competitions/tmdb_bridge.h"
#include "db/lineup.h"
#include "db/loaders.h"
#include "db/query.h"

namespace TM {

namespace {

namespace db = DB::PELUX;

// Makes up the team and player statistics of a fixture whose score is already known, using random
// draws weighted by position and card attributes. For each side simulateFixtureStats walks the
// linked players in line-up order and fills a SideWork with cards, injuries, minutes and counts.
// The known goals are then dealt out to scorers and assistants, and only after that are the
// players' records stored. factor supplies the weight of a position and blend that of the
// attributes, and the count helpers turn both into numbers. Every draw comes from the one shared
// generator, so adding or moving a draw changes all the results after it.
constexpr int kSlots = 16;

// The card's attributes 1-18 (0 is "_overall").
constexpr const char* kCard[19] = {"_overall",  "aggression",  "awareness",    "balance",   "ballcontrol",
                                   "dribbling", "heading",     "longballs",    "marking",   "pace",
                                   "passing",   "reflexes",    "rushing",      "shotaccuracy", "shotpower",
                                   "stamina",   "strength",    "tackling",     "throwing"};
// The values index kCard and the card array read through it, so they must follow its order:
// MARKING is 8 because "marking" is entry 8.
enum Attribute {
  AGGRESSION = 1, AWARENESS = 2, BALLCONTROL = 4, LONGBALLS = 7, MARKING = 8, PASSING = 10,
  SHOTACCURACY = 13, SHOTPOWER = 14, TACKLING = 17,
};

// The order is also the row order of kFactor and kBlend. A new statistic goes before STATISTICS,
// which counts the rows, and needs a row in both tables.
enum Statistic { CARDS, GOALS, ASSISTS, SHOTS, ON_TARGET, PASSES, GOOD_PASSES, TACKLES, GOOD_TACKLES, STATISTICS };

// Percentages by position class (keeper, 1-8, 9-25, 26-28, 29-31, 32).
constexpr std::int32_t kFactor[STATISTICS][6] = {
    {30, 100, 100, 80, 80, 80},   {0, 40, 60, 80, 100, 60},      {0, 40, 60, 80, 60, 40},
    {0, 40, 60, 100, 100, 40},    {100, 100, 100, 100, 100, 100}, {20, 80, 100, 80, 70, 60},
    {150, 100, 100, 100, 100, 100}, {20, 80, 100, 80, 70, 60},  {100, 100, 100, 100, 100, 100},
};

// Entries left out of a kBlend row are zero, and blend takes a weight of 0 to mean an unused
// entry.
struct Weighted {
  int attribute;
  std::int32_t weight;
};
// The attribute blend of each statistic (cards use none).
constexpr Weighted kBlend[STATISTICS][4] = {
    {},
    {{SHOTPOWER, 10}, {SHOTACCURACY, 10}, {AWARENESS, 20}},
    {{PASSING, 70}, {BALLCONTROL, 10}, {AWARENESS, 20}},
    {{AWARENESS, 50}, {AGGRESSION, 10}},
    {{SHOTPOWER, 10}, {BALLCONTROL, 20}, {SHOTACCURACY, 70}},
    {{PASSING, 60}, {AWARENESS, 40}},
    {{PASSING, 70}, {BALLCONTROL, 10}, {LONGBALLS, 20}},
    {{TACKLING, 30}, {AGGRESSION, 20}, {MARKING, 30}},
    {{TACKLING, 70}, {AWARENESS, 15}, {MARKING, 15}, {BALLCONTROL, 10}},
};

// Position 27 falls into class 3, so for GOALS it gives 80 / 100 = 0.8. Codes above 32 do not play
// and give 0; position 0 keeps class 0, the keeper's.
float factor(Statistic s, std::int32_t position) {
  int c = 0;
  if (position > 32) return 0.0f;
  if (position == 32) c = 5;
  else if (position >= 29) c = 4;
  else if (position >= 26) c = 3;
  else if (position >= 9) c = 2;
  else if (position >= 1) c = 1;
  return static_cast<float>(kFactor[s][c]) / 100.0f;
}

// A weighted mean brought down to a share of 1. For GOALS, shot power 80, shot accuracy 60 and
// awareness 70 give (800 + 600 + 1400) / (40 x 100) = 0.7. Dividing by the row's own sum means the
// weights need not add up to 100; a row without weights gives 0.
float blend(Statistic s, const std::int32_t* card) {
  std::int32_t sum = 0, weights = 0;
  for (const Weighted& w : kBlend[s]) {
    if (w.weight == 0) continue;
    sum += w.weight * card[w.attribute];
    weights += w.weight;
  }
  return weights > 0 ? static_cast<float>(sum) / static_cast<float>(weights * 100) : 0.0f;
}

std::int32_t draw() { return Random::instance()->next(0); }

// A count drawn below ceil(spread) and scaled by factor and minutes.
std::int32_t scaledCount(float f, float spread, float m) {
  // A spread of 4.4 allows draws 0 to 4; a draw of 3 with factor 0.8 over half a match is 1.2,
  // rounded up to 2. The limit test avoids a remainder by 0, and no minutes always give 0.
  const std::int32_t limit = static_cast<std::int32_t>(std::ceil(spread));
  const std::int32_t r = limit > 0 ? draw() % limit : 0;
  return static_cast<std::int32_t>(std::ceil(f * static_cast<float>(r) * m));
}

// The share of attempts that succeed for a factor and blend.
std::int32_t successShare(float f, float a) {
  // The result is the percentage countSuccesses expects. With blend 0.5 and factor 1 it lies
  // between 35 and 54; with factor 1.5 between 52 and 81.
  return static_cast<std::int32_t>(f * (static_cast<float>(draw() % 20) + 30.0f + 10.0f * a));
}

// One side's taken players while their statistics are made.
struct SideWork {
  TeamMatchRecord team;
  PlayerMatchRecord players[kSlots];
  // These are running totals, not single weights: a player owns the picks from the previous
  // player's total up to just below his own.
  std::int32_t goalWeight[kSlots] = {}, assistWeight[kSlots] = {};
  int taken = 0;
};

}  // namespace

// Makes one draw for each attempt, so the result never exceeds n, and an n of 0 or less uses no
// draw.
std::int32_t DebugDB::countSuccesses(std::int32_t n, std::int32_t p) {
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < n; ++i)
    if (draw() % 100 <= p) ++count;
  return count;
}

// The two arguments are the same goal difference with opposite signs. Four or more goals move
// morale by 10 to 19, two or three by 0 to 9, and a draw or a one-goal result not at all.
std::int32_t DebugDB::moraleSwing(std::int32_t lead, std::int32_t deficit) {
  if (lead > 3) return draw() % 10 + 10;
  if (lead > 1) return draw() % 10;
  if (deficit > 3) return -10 - draw() % 10;
  if (deficit > 1) return -(draw() % 10);
  return 0;
}

void DebugDB::simulateFixtureStats(const FixtureResult& result) {
  if (Event::instance()->debugBit(0)) return;
  db::Database* d = db::selectMainDatabase();
  if (!d) return;
  SideWork sides[2];
  const std::int32_t goals[2] = {result.homeScore, result.awayScore};
  const std::int32_t teams[2] = {result.homeTeamId, result.awayTeamId};
  TeamMatchRecord& home = sides[0].team;
  TeamMatchRecord& away = sides[1].team;
  home.fouls = draw() % 10 + 5;
  // One team's fouls are the free kicks the other won, so each figure is stored on both sides and
  // the two records agree.
  home.foulsWon = away.fouls = draw() % 10 + 5;
  away.foulsWon = home.fouls;
  // The home side gets 21 to 60 and the away side the rest of 100.
  home.possession = 60 - draw() % 40;
  away.possession = 100 - home.possession;

  for (int s = 0; s < 2; ++s) {
    SideWork& side = sides[s];
    TeamMatchRecord& t = side.team;
    TeamMatchRecord& other = sides[1 - s].team;
    const std::int32_t own = goals[s], theirs = goals[1 - s];
    db::TableQuery1 query =
        d->findTable(d->where(db::Condition("teamid", 0, teams[s])), "teamplayerlinks").join("players");
    db::RowList rows = db::Selection::execute(query, db::TruePredicate());
    rows.sortBy("position");

    t.teamId = teams[s];
    t.offsides = draw() % 5 + 1;
    const std::int32_t won = own > theirs ? 1 : 0, tied = own == theirs ? 1 : 0, lost = own < theirs ? 1 : 0;
    if (s == 0) {
      t.homeGamesWon = won, t.homeGamesTied = tied, t.homeGamesLost = lost;
      t.homeGoalsConceded = theirs, t.homeGoalsScored = own;
    } else {
      t.awayGamesWon = won, t.awayGamesTied = tied, t.awayGamesLost = lost;
      t.awayGoalsConceded = theirs, t.awayGoalsScored = own;
    }
    t.cornersWon = draw() % 10 + 5;
    t.cleanSheets = theirs == 0 ? 1 : 0;
    // Replaced by the average over the team's games, because addTeamStats overwrites the stored
    // possession instead of adding to it.
    t.possession = blendedPossession(t.teamId, t.possession);

    // Minutes a substitute still has to fill, the latest last.
    std::int32_t pending[kSlots] = {};
    int pendingCount = 0;
    // The index of the substitute who can no longer be passed over. Each waiting spell lowers it
    // by one and each filled spell raises it: with two spells waiting it is 13, so player 13 must
    // come on if nobody before him did.
    std::int32_t spare = 15;
    std::int32_t goalSum = 0, assistSum = 0;
    for (std::int32_t row = 0; row < rows.size() && side.taken < kSlots; ++row) {
      const db::Row r = rows[row];
      const std::int32_t position = r.getInt("position");
      // The rows are sorted by position, so the first one off the pitch ends the squad for this
      // match.
      if (position >= 33) break;
      const int i = side.taken++;
      PlayerMatchRecord& p = side.players[i];
      p.playerId = r.getInt("playerid");
      std::int32_t card[19];
      for (int a = 0; a < 19; ++a) card[a] = r.getInt(kCard[a]);
      // An unavailable player leaves a full 90 minutes to a substitute. He repeats the running
      // totals unchanged, which gives him an empty range, so he cannot be picked as scorer or
      // assistant.
      if (!ROSTER_isPlayerAvailable(p.playerId)) {
        pending[pendingCount++] = 90;
        --spare;
        side.goalWeight[i] = goalSum;
        side.assistWeight[i] = assistSum;
        continue;
      }
      // Keepers are not booked, and a side stops collecting cards at five.
      if (position != 0 && t.redCards + t.yellowCards < 5) {
        const std::int32_t roll = draw() % 100;
        const float f = factor(CARDS, position);
        const float aggression = static_cast<float>(card[AGGRESSION]);
        // One roll serves both limits. With factor 1 and aggression 50 the limits are 12 and 4, so
        // rolls 0-3 are a red card, 4-11 a yellow one and the rest nothing.
        if (f * (10.0f + 0.04f * aggression) > static_cast<float>(roll)) {
          if (f * (2.0f + 0.04f * aggression) > static_cast<float>(roll)) {
            p.redCards = 1;
            ++t.redCards;
          } else {
            p.yellowCards = 1;
            ++t.yellowCards;
          }
        }
      }
      if (position != 0) {
        Injury injury;
        injury.rollRandom(false);
        p.injuryType = injury.type;
        p.injuryDaysOut = injury.days;
        if (injury.type != 0 && card[0] == 100) Event::instance()->announcePlayer(t.teamId, p.playerId, injury);
      }
      std::int32_t minutes = 90;
      if (position < 32) {
        // Once three spells are waiting, a starter stays on for the full match, even when hurt or
        // sent off.
        if (pendingCount >= 3) {
          minutes = 90;
        } else if (p.injuryType != 0 || p.redCards != 0) {
          minutes = draw() % 80;
          pending[pendingCount++] = 90 - minutes;
          --spare;
        } else if (draw() % 100 < 10) {
          // One starter in ten is taken off without injury or red card, somewhere in the first 60
          // minutes.
          minutes = draw() % 60;
          pending[pendingCount++] = 90 - minutes;
          --spare;
        }
      } else if (pendingCount >= 3) {
        minutes = 90;
      } else if (pendingCount == 0) {
        minutes = 0;
      } else if (i != spare && draw() % 100 <= 50) {
        minutes = 0;
      } else {
        // Takes the latest waiting spell: a starter who left after 50 minutes gives his substitute
        // 40.
        minutes = pending[--pendingCount];
        ++spare;
      }
      p.minutesOnPitch = minutes;
      const float m = static_cast<float>(minutes) / 90.0f;
      // Morale starts again from 75 in each match: a 4-0 win gives 85 to 94 and the loser 56 to
      // 65.
      p.morale = std::clamp<std::int32_t>(75 + moraleSwing(own - theirs, theirs - own), 0, 100);
      // The match itself is worth 2 to 4 and is averaged with the stored rating, which must still
      // be the one from before this match.
      p.matchRating = averageRating(p.playerId, draw() % 3 + 2);
      std::int32_t fatigue = 0;
      {
        const db::RecordList stats =
            d->findTable(d->where(db::Condition("playerid", 0, p.playerId)), "playerstats").selectAll();
        if (stats.size() > 0) fatigue = stats[0].getInt("fatigue");
      }
      // A match adds 15 to 34 to the stored fatigue, so a player at 80 ends between 95 and 100.
      p.fatigue = std::clamp<std::int32_t>(fatigue + draw() % 20 + 15, 0, 100);

      auto weight = [&](Statistic st) {
        // The draw gives up to 99 and the attributes 80 times their blend; multiplying by the
        // minutes leaves a player who stayed on the bench no weight.
        const float w = factor(st, position) * (static_cast<float>(draw() % 100) + 80.0f * blend(st, card)) * m;
        return static_cast<std::int32_t>(w);
      };
      goalSum += weight(GOALS);
      side.goalWeight[i] = goalSum;
      assistSum += weight(ASSISTS);
      side.assistWeight[i] = assistSum;

      float a = blend(SHOTS, card);
      p.shots = scaledCount(factor(SHOTS, position), 2.0f * a + 3.0f, m);
      a = blend(ON_TARGET, card);
      p.shotsOnTarget = countSuccesses(p.shots, successShare(factor(ON_TARGET, position), a));
      // Counts every shot on target as a save for now; the goals come off once this side is
      // finished.
      other.savesMade += p.shotsOnTarget;
      a = blend(PASSES, card);
      p.passAttempts = scaledCount(factor(PASSES, position), 4.0f * a + 25.0f, m);
      a = blend(GOOD_PASSES, card);
      p.successfulPasses = countSuccesses(p.passAttempts, successShare(factor(GOOD_PASSES, position), a));
      a = blend(TACKLES, card);
      p.attemptedTackles = scaledCount(factor(TACKLES, position), 4.0f * a + 5.0f, m);
      a = blend(GOOD_TACKLES, card);
      p.successfulTackles = countSuccesses(p.attemptedTackles, successShare(factor(GOOD_TACKLES, position), a));
    }

    // Scorers and assistants by the cumulative weights; a side whose weights
    // are all 0 leaves its goals (or assists) unattributed.
    for (std::int32_t g = 0; g < own; ++g) {
      int scorer = -1;
      if (goalSum > 0) {
        // The last total equals goalSum, so a pick below it always finds a scorer. With totals 30,
        // 30 and 75, pick 30 goes to the third player; the second has no range of his own.
        const std::int32_t pick = draw() % goalSum;
        for (int i = 0; i < side.taken && scorer < 0; ++i)
          if (side.goalWeight[i] > pick) scorer = i;
        PlayerMatchRecord& p = side.players[scorer];
        ++p.goals;
        // A scorer needs a shot on target; raising both counts together keeps the shots at least
        // as many as those on target.
        if (p.shotsOnTarget == 0) {
          ++p.shots;
          p.shotsOnTarget = 1;
        }
      }
      if (assistSum > 0) {
        // Picking from twice the sum leaves about half of the goals without an assistant, since
        // picks in the upper half match nobody.
        const std::int32_t pick = draw() % (2 * assistSum);
        int assistant = -1;
        for (int i = 0; i < side.taken && assistant < 0; ++i)
          if (side.assistWeight[i] > pick) assistant = i;
        // Nobody assists his own goal; such a pick leaves the goal without an assist.
        if (assistant >= 0 && assistant != scorer) {
          PlayerMatchRecord& p = side.players[assistant];
          ++p.assists;
          if (p.successfulPasses == 0) {
            ++p.passAttempts;
            p.successfulPasses = 1;
          }
        }
      }
    }

    // Old suspensions are served before the new cards are written. The other way round, a red card
    // from this match would be worked off at once.
    serveSuspensions(t.teamId);
    for (int i = 0; i < side.taken; ++i) addPlayerMatchStats(side.players[i]);
    // Five shots on target and two goals leave three saves; the floor covers a side with more
    // goals than counted shots.
    other.savesMade = std::max<std::int32_t>(0, other.savesMade - own);
  }
  // Both team records wait for the end of the loop, because the second pass still adds to the
  // first side's saves.
  addTeamStats(home);
  addTeamStats(away);
}

}  // namespace TM
