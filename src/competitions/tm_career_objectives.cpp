// The career's objectives engine: the draw of six objectives at a season's
// start and their judgement at its end (see tm_career.h).
#include <algorithm>

#include "competitions/tm_career.h"
#include "competitions/tm_random.h"
#include "platform/mathutil.h"

namespace TM {

namespace {

// The text index, target, status and counter are not set here. They keep CareerObjective's
// defaults until prepare and evaluate fill in what they need.
CareerObjective make(int kind, int cls, int mask, int points, int type, int mode, int t0, int t1 = 0, int t2 = 0) {
  CareerObjective o;
  o.kind = static_cast<std::uint8_t>(kind);
  o.objectiveClass = static_cast<std::uint8_t>(cls);
  o.mask = static_cast<std::uint16_t>(mask);
  o.points = static_cast<std::int16_t>(points);
  o.type = static_cast<std::uint8_t>(type);
  o.mode = static_cast<std::uint8_t>(mode);
  o.text[0] = static_cast<std::uint16_t>(t0);
  o.text[1] = static_cast<std::uint16_t>(t1);
  o.text[2] = static_cast<std::uint16_t>(t2);
  return o;
}

// Each row must stand at the index of its kind, since pick returns a row number that drawn_,
// targetFor and holds all take as the kind. Class 2 is worth 800 points and class 1 200, while
// class 0 takes 400 away.
const CareerObjective kTemplates[CareerContractImpl::TEMPLATES] = {
    make(0, 2, 33, 800, 1, 0, 9370),
    make(1, 2, 194, 800, 1, 0, 9372),
    make(2, 2, 97, 800, 1, 0, 9452),
    make(3, 2, 0, 800, 2, 0, 9377),
    make(4, 2, 0, 800, 2, 0, 9383),
    make(5, 2, 0, 800, 2, 0, 9405),
    make(6, 2, 36, 800, 1, 1, 9512, 9508, 9510),
    make(7, 2, 97, 800, 1, 0, 9444),
    make(8, 2, 288, 800, 1, 0, 9446),
    make(9, 2, 288, 800, 1, 0, 9448),
    make(10, 2, 36, 800, 1, 1, 9498, 9500, 9502),
    make(11, 2, 32, 800, 1, 0, 9403),
    make(12, 2, 33, 800, 2, 0, 9443),
    make(13, 2, 0, 800, 2, 0, 9379),
    make(14, 1, 2, 200, 1, 1, 9435, 9437, 9439),
    make(15, 1, 0, 200, 2, 0, 9464),
    make(16, 1, 0, 200, 2, 0, 9471),
    make(17, 1, 0, 200, 2, 0, 9484),
    make(18, 1, 36, 200, 1, 0, 9397),
    make(19, 1, 36, 200, 1, 1, 9514, 9516, 9518),
    make(20, 1, 2, 200, 1, 0, 9439),
    make(21, 0, 0, -400, 1, 0, 9376),
    make(22, 0, 0, -400, 1, 0, 9429),
    make(23, 0, 0, -400, 1, 0, 10979),
};

// The league's class for the targets: 1, 2, 3 for the listed leagues, else 0.
int leagueClass(std::int32_t league) {
  switch (league) {
    case 13: case 16: case 17: case 32: case 50: case 53: case 54: case 80: case 189: return 1;
    case 14: case 60: case 61: return 2;
    case 39: case 41: case 56: case 83: return 3;
    default: return 0;
  }
}

// Targets of kinds 3, 4, 5 and 13 by league class and band.
constexpr std::uint8_t kTargetRows[4][12] = {
    {70, 55, 40, 75, 60, 45, 80, 65, 50, 50, 45, 35},
    {55, 45, 35, 60, 50, 40, 65, 55, 45, 50, 45, 35},
    {65, 50, 40, 70, 55, 45, 75, 60, 50, 50, 45, 35},
    {19, 14, 10, 20, 15, 11, 24, 18, 13, 20, 15, 10},
};

// Targets of kinds 15, 16 and 17 by band, whatever the league.
constexpr std::uint8_t kStreakTargets[3][3] = {{8, 5, 3}, {7, 5, 3}, {15, 10, 6}};

// The side a mode names: 0 overall, 1 home, 2 away.
int sideOf(std::uint8_t mode) { return mode == 2 ? 1 : mode == 3 ? 2 : 0; }

bool isFirstOf(std::int32_t league, std::initializer_list<std::int32_t> ids) {
  return std::find(ids.begin(), ids.end(), league) != ids.end();
}

}  // namespace

// A kind outside the table reads as the nearest end row instead of running past the array.
const CareerObjective& CareerContractImpl::objectiveTemplate(int kind) {
  return kTemplates[std::clamp(kind, 0, TEMPLATES - 1)];
}

// Tries random kinds until one of the class is undrawn and suits the team. It reads teamClass,
// league39 and league83, so drawObjectives has to set these first, and drawn_ keeps the two picks
// of a class apart.
int CareerContractImpl::pick(CareerRecord* r, int cls) {
  Random* random = Random::instance();
  random->reseedCareer(static_cast<std::uint32_t>(r->leagueId * r->userTeam + r->prestigeLevel * r->division));
  // With no last position, or after a change, last season's figures are not used: the choice rests
  // on the prestige class T alone. Otherwise the band, half and European entry of last season
  // decide.
  const bool firstOrChanged = r->position == 255 || r->changed != 0;
  const int D = r->division;
  const std::int32_t T = r->teamClass, B = r->lastBand, H = r->bottomHalf, E = r->europe;
  // Bounded: a class whose kinds are all drawn cannot be picked again.
  for (int attempt = 0; attempt < 100000; ++attempt) {
    const int k = random->next(2) % TEMPLATES;
    if (kTemplates[k].objectiveClass != cls || drawn_[k]) continue;
    const bool byMask = kTemplates[k].mask == 0;
    if (firstOrChanged) {
      // Kind 11 belongs to class 2 but is returned whatever class was asked for. Drawing class 2
      // first uses it up, so it cannot take a class 1 place.
      if (D != 0 && !drawn_[11]) return 11;
      if (T == 32 && k == 0) return k;
      if (D == 0 && k == 2) {
        if ((T == 32 || T == 64) && !r->league39 && !r->league83) return k;
        continue;
      }
      if (T == 32 && k == 6) return k;
      if (k == 1 || k == 14 || k == 20) {
        if (T == 128 || T == 64) return k;
        continue;
      }
      if (T == 32 && (k == 18 || k == 19)) return k;
      // Kinds with mask 0 suit any team. Class 2 has four of them and class 1 three, so two picks
      // of each class always leave one to be found.
      if (byMask) return k;
      continue;
    }
    if (D != 0 && !drawn_[11]) return 11;
    if (E == 1 && k == 8) {
      // Kinds 8 and 9 shut each other out through the two flags kept in the record, so the flag
      // has to be set together with the return.
      if (B != 0 || r->objective9Drawn) continue;
      r->objective8Drawn = 1;
      return k;
    }
    if (E == 2 && k == 9) {
      if (H || r->objective8Drawn) continue;
      r->objective9Drawn = 1;
      return k;
    }
    if (B == 0 && k == 0) return k;
    if (D == 0 && k == 2) {
      if (H || r->league39 || r->league83) continue;
      return k;
    }
    if (B == 0 && k == 10) {
      if (T == 32) return k;
      continue;
    }
    if (B == 0 && k == 6) return k;
    if (H == 1 && k == 1) return k;
    if (B == 0 && (k == 18 || k == 19)) return k;
    if (H == 1 && (k == 14 || k == 20)) return k;
    if (byMask) return k;
  }
  // No acceptable kind of the class is left: the default objective stands in.
  return 22;
}

// Each league class owns three neighbouring columns, one per band. League 13 is class 1, so kind 3
// in band 1 reads column 1 * 3 + 1 = 4 and asks for 60. Kinds without a number to reach get 0.
std::uint8_t CareerContractImpl::targetFor(int kind, std::int32_t league, int band) {
  band = std::clamp(band, 0, 2);
  const int L = leagueClass(league);
  switch (kind) {
    case 3: return kTargetRows[0][L * 3 + band];
    case 4: return kTargetRows[1][L * 3 + band];
    case 5: return kTargetRows[2][L * 3 + band];
    case 13: return kTargetRows[3][L * 3 + band];
    case 12: return 1;
    case 15: return kStreakTargets[0][band];
    case 16: return kStreakTargets[1][band];
    case 17: return kStreakTargets[2][band];
    default: return 0;
  }
}

// Turns a copied template into this season's objective. A team without a last position is measured
// by the band its prestige suggests, any other by the band it last reached.
void CareerContractImpl::prepare(const CareerRecord& r, CareerObjective* o) {
  if (o->type == 2) o->target = targetFor(o->kind, r.leagueId, r.position == 255 ? r.expectedBand : r.lastBand);
  // Mode 1 is a request to draw the side: about one time in three it becomes 2, otherwise 0. The
  // text index below depends on the result, so this has to come first.
  if (o->mode == 1) o->mode = MATH_random() % 3 == 1 ? 2 : 0;
  o->textIndex = static_cast<std::uint8_t>(o->mode == 2 ? 1 : o->mode == 3 ? 2 : 0);
}

// Runs only in state 0 and leaves state 1, so a second call cannot replace objectives already
// drawn. The prestige fields are filled before the first add because pick and prepare read them:
// prestige 5 gives class 64 and band 1.
void CareerContractImpl::drawObjectives(CareerRecord* r) {
  if (!r || r->state != 0) return;
  r->roundIndex = 0;
  r->objectivesMet = 0;
  r->target = 1000;
  drawnCount_ = 0;
  std::fill(std::begin(drawn_), std::end(drawn_), 0);
  r->league39 = r->leagueId == 39 ? 1 : 0;
  r->league83 = r->leagueId == 83 ? 1 : 0;
  r->teamClass = r->teamPrestige < 4 ? 128 : r->teamPrestige < 6 ? 64 : 32;
  r->expectedBand = r->teamPrestige < 4 ? 2 : r->teamPrestige < 6 ? 1 : 0;

  int n = 0;
  // Marking the kind as drawn here is what stops the next pick from returning it again.
  auto add = [&](int kind) {
    r->objectives[n] = kTemplates[kind];
    prepare(*r, &r->objectives[n]);
    drawn_[kind] = 1;
    ++drawnCount_;
    ++n;
  };
  // Class 2 must come before class 1, see kind 11 in pick. All four met bring 800 + 800 + 200 +
  // 200 = 2000 points; the two class 0 objectives added next can take back 800.
  for (int cls : {2, 2, 1, 1}) add(pick(r, cls));
  add(isFirstOf(r->leagueId, {17, 20, 32, 39, 54, 61, 83}) ? 23 : 21);
  add(22);
  for (int i = n; i < CareerRecord::OBJECTIVES; ++i) r->objectives[i] = CareerObjective();
  r->objectiveCount = static_cast<std::uint8_t>(n);
  r->state = 1;
  r->bonusCount = 0;
  roundIndex_ = r->roundIndex;
  rounds_ = r->rounds;
}

// Tells whether the season's summary fulfils an objective. Kinds 21 to 23 hold when something bad
// happened, which is how their negative points come to be charged.
bool CareerContractImpl::holds(const CareerObjective& o, const SeasonSummary& s) {
  const TeamSeasonStats& l = s.league;
  const int side = sideOf(o.mode);
  switch (o.kind) {
    case 0: return s.champion != 0;
    case 1: return s.topHalf != 0;
    case 2: return s.qualifiedEurope != 0;
    case 3: return static_cast<std::uint8_t>(l.points) >= o.target;
    // Kinds 4 and 5 are strict where kind 3 also accepts the target itself: a target of 55
    // conceded is met at 54, and a target of 65 scored needs 66.
    case 4: return static_cast<std::uint8_t>(l.goalsAgainst) < o.target;
    case 5: return static_cast<std::uint8_t>(l.goalsFor) > o.target;
    case 6: return s.mostLeagueWins != 0;
    case 7: return s.cupWon != 0;
    case 8: return s.europeAWon != 0;
    case 9: return s.europeBWon != 0;
    case 10: return s.noLeagueDefeat != 0;
    case 11: return s.promoted != 0;
    case 12: return s.competitionsWon >= o.target;
    case 13: return l.won >= o.target;
    case 14: return s.scoredMore[side] != 0;
    case 15: {
      if (o.mode == 1) return false;
      const std::uint8_t streak[3] = {l.longestWinStreak, l.longestHomeWinStreak, l.longestAwayWinStreak};
      return streak[side] >= o.target;
    }
    case 16: return s.longestCleanRun >= o.target;
    case 17: return s.cleanSheets >= o.target;
    case 18: return s.fewestLeagueDefeats != 0;
    case 19: return s.scoredEveryMatch != 0;
    case 20: return s.relegated == 0;
    case 21: return s.relegated != 0;
    case 22: return s.concededMore[side] != 0;
    case 23: return s.mostLeagueDefeats != 0;
    default: return false;
  }
}

// Judges the season in the record's summary, which must be in place before the call. Status 0 is
// open, 2 fulfilled and 1 failed; seasonGain starts afresh while achieved adds up over the rounds.
void CareerContractImpl::evaluate(CareerRecord* r) {
  if (!r) return;
  roundIndex_ = r->roundIndex;
  rounds_ = r->rounds;
  r->seasonGain = 0;
  // The round index counts from 0, so with 3 rounds index 2 is the last.
  const bool lastRound = roundIndex_ + 1 >= rounds_;
  const SeasonSummary& s = r->summary;
  const int count = std::min<int>(r->objectiveCount, CareerRecord::OBJECTIVES);
  for (int i = 0; i < count; ++i) {
    CareerObjective& o = r->objectives[i];
    // A settled objective is passed over, so its points are not added again in a later round.
    if (o.status != 0) continue;
    if (holds(o, s)) ++o.counter;
    if (o.counter != 0) {
      o.status = 2;
      r->achieved = static_cast<std::int16_t>(r->achieved + o.points);
      r->seasonGain = static_cast<std::int16_t>(r->seasonGain + o.points);
      ++r->objectivesMet;
    } else if (lastRound) {
      // Before the last round an unmet objective stays open and can still be fulfilled next
      // season.
      o.status = 1;
    }
  }
  r->bonusCount = 0;
  const struct {
    std::uint8_t flag;
    std::uint16_t text;
  } bonuses[] = {{s.champion, 9370},   {s.firstCupWon, 9444}, {s.otherCupWon, 9444},
                 {s.qualifiedEurope, 9452}, {s.europeAWon, 9446}, {s.europeBWon, 9448}};
  // Bonuses come on top of the objectives: a title with kind 0 drawn gives 800 + 400. No status
  // guards them, so each call adds them again. Once the list is full, later entries are dropped
  // without points, which makes the table's order their priority.
  for (const auto& b : bonuses) {
    if (!b.flag || r->bonusCount >= CareerRecord::BONUSES) continue;
    CareerBonus& e = r->bonuses[r->bonusCount++];
    e.kind = 3;
    e.points = 400;
    e.text = b.text;
    r->achieved = static_cast<std::int16_t>(r->achieved + 400);
    r->seasonGain = static_cast<std::int16_t>(r->seasonGain + 400);
  }
}

}  // namespace TM
