// The career manager: prestige, budgets, the training squad and the saved
// season record (see the header).
#include "competitions/tm_career.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "competitions/tm_transfer.h"
#include "competitions/tm_bytes.h"
#include "competitions/tm_event.h"
#include "competitions/tm_teamselect.h"
#include "competitions/tmdb_bridge.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "platform/config.h"

namespace TM {

namespace {

namespace db = DB::PELUX;

static_assert(std::endian::native == std::endian::little,
              "the season summaries go into the record as their little-endian bytes");

// The prestige points at which each level starts. levelOf counts the entries reached, so they must
// stay in ascending order and start at 0.
constexpr std::int32_t kThresholds[CareerManagerImpl::LEVELS] = {0,    800,  1000, 1500, 2000, 2500,
                                                                  3000, 3500, 4000, 5000, 7000};

void put16(std::uint8_t* p, std::int32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
// Sign-extends, so a caller with an unsigned field has to cast the result back: bytes FF FF read
// as -1, and as 65535 after the cast.
std::int16_t get16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | p[1] << 8); }
std::int32_t get32(const std::uint8_t* p) { return static_cast<std::int32_t>(getLe32(p)); }
void put32(std::uint8_t* p, std::int32_t v) { putLe32(p, static_cast<std::uint32_t>(v)); }

}  // namespace

// --- The saved forms --------------------------------------------------------------------------

void CareerRecord::write(std::uint8_t* out) const {
  // The fields go to fixed offsets with gaps between them; clearing first makes the gaps zero, so
  // equal records give equal bytes. An offset changed here must change in read too.
  std::memset(out, 0, BYTES);
  out[1] = state, out[2] = lastResult, out[5] = rounds, out[6] = roundIndex;
  put16(out + 8, target), put16(out + 10, achieved), put16(out + 12, seasonGain);
  out[14] = teamPrestige, out[15] = position, out[16] = teamCount, out[17] = division, out[18] = changed;
  out[19] = seasonsCompleted, out[20] = prestigeLevel, out[22] = objectivesMet;
  const std::int32_t words[] = {userTeam, leagueId};
  for (int i = 0; i < 2; ++i) put32(out + 24 + 4 * i, words[i]);
  const std::int32_t more[] = {expectedBand, teamClass, lastBand, bottomHalf};
  for (int i = 0; i < 4; ++i) put32(out + 36 + 4 * i, more[i]);
  put16(out + 52, calendarDate), out[54] = calendarFlags;
  const std::int32_t flags[] = {europe, league39, league83, objective8Drawn, objective9Drawn};
  for (int i = 0; i < 5; ++i) put32(out + 60 + 4 * i, flags[i]);
  out[80] = objectiveCount;
  for (int i = 0; i < OBJECTIVES; ++i) {
    const CareerObjective& o = objectives[i];
    // Eight entries of 18 bytes fill 82 to 225, right up to the bonus count at 226. All eight are
    // written, whatever objectiveCount says.
    std::uint8_t* p = out + 82 + 18 * i;
    p[0] = o.kind, p[1] = o.objectiveClass;
    put16(p + 2, o.mask), put16(p + 4, o.points);
    p[6] = o.type, p[7] = o.mode, p[8] = o.counter, p[9] = o.target, p[10] = o.textIndex, p[11] = o.status;
    for (int t = 0; t < 3; ++t) put16(p + 12 + 2 * t, o.text[t]);
  }
  out[226] = bonusCount;
  for (int i = 0; i < BONUSES; ++i) {
    std::uint8_t* p = out + 228 + 6 * i;
    p[0] = bonuses[i].kind;
    put16(p + 2, bonuses[i].points), put16(p + 4, bonuses[i].text);
  }
  // Each summary is copied as raw memory into a space of 672 bytes (276 to 947, then 948 to 1619).
  // A SeasonSummary that grew beyond that would overwrite its neighbour or run past the record,
  // and a changed field order would change the saved form.
  std::memcpy(out + 276, &summary, sizeof summary);
  std::memcpy(out + 948, &previous, sizeof previous);
}

void CareerRecord::read(const std::uint8_t* in) {
  state = in[1], lastResult = in[2], rounds = in[5], roundIndex = in[6];
  target = get16(in + 8), achieved = get16(in + 10), seasonGain = get16(in + 12);
  teamPrestige = in[14], position = in[15], teamCount = in[16], division = in[17], changed = in[18];
  seasonsCompleted = in[19], prestigeLevel = in[20], objectivesMet = in[22];
  userTeam = get32(in + 24), leagueId = get32(in + 28);
  expectedBand = get32(in + 36), teamClass = get32(in + 40), lastBand = get32(in + 44), bottomHalf = get32(in + 48);
  calendarDate = static_cast<std::uint16_t>(get16(in + 52)), calendarFlags = in[54];
  europe = get32(in + 60), league39 = get32(in + 64), league83 = get32(in + 68);
  objective8Drawn = get32(in + 72), objective9Drawn = get32(in + 76);
  // A season draws six objectives; more than that is not a record of ours.
  objectiveCount = std::min<std::uint8_t>(in[80], 6);
  for (int i = 0; i < OBJECTIVES; ++i) {
    CareerObjective& o = objectives[i];
    const std::uint8_t* p = in + 82 + 18 * i;
    // Kept within the 24 templates, as textIndex below is kept within the three texts, because
    // both select an entry.
    o.kind = std::min<std::uint8_t>(p[0], CareerContractImpl::TEMPLATES - 1);
    o.objectiveClass = p[1];
    o.mask = static_cast<std::uint16_t>(get16(p + 2)), o.points = get16(p + 4);
    o.type = p[6], o.mode = p[7], o.counter = p[8], o.target = p[9], o.textIndex = std::min<std::uint8_t>(p[10], 2);
    o.status = p[11];
    for (int t = 0; t < 3; ++t) o.text[t] = static_cast<std::uint16_t>(get16(p + 12 + 2 * t));
  }
  bonusCount = std::min<std::uint8_t>(in[226], BONUSES);
  for (int i = 0; i < BONUSES; ++i) {
    const std::uint8_t* p = in + 228 + 6 * i;
    bonuses[i].kind = p[0];
    bonuses[i].points = get16(p + 2), bonuses[i].text = static_cast<std::uint16_t>(get16(p + 4));
  }
  std::memcpy(&summary, in + 276, sizeof summary);
  std::memcpy(&previous, in + 948, sizeof previous);
}

// Each trainee has 96 bytes, of which the first 40 are used apart from a gap at 8 to 15. The 40
// entries end at 3864, before the intensity words at 3868.
void CareerTraining::write(std::uint8_t* out) const {
  std::memset(out, 0, BYTES);
  put32(out + 20, count);
  for (int i = 0; i < TRAINEES; ++i) {
    const Trainee& t = trainees[i];
    std::uint8_t* p = out + 24 + 96 * i;
    put32(p, t.playerId), put32(p + 4, t.anyFocus);
    for (int k = 0; k < 3; ++k) put32(p + 16 + 4 * k, t.focus[k]), put32(p + 28 + 4 * k, t.focusCost[k]);
  }
  put32(out + 3868, lastIntensity), put32(out + 3872, intensity);
  for (int k = 0; k < 4; ++k) put32(out + 3876 + 4 * k, intensityCost[k]);
  put32(out + 3892, weeksAt1), put32(out + 3896, weeksAt3);
}

// count and intensity are clamped because they index trainees and intensityCost elsewhere without
// a further check. lastIntensity is merely compared, so it is taken as saved.
void CareerTraining::read(const std::uint8_t* in) {
  count = std::clamp<std::int32_t>(get32(in + 20), 0, TRAINEES);
  for (int i = 0; i < TRAINEES; ++i) {
    Trainee& t = trainees[i];
    const std::uint8_t* p = in + 24 + 96 * i;
    t.playerId = get32(p), t.anyFocus = get32(p + 4);
    for (int k = 0; k < 3; ++k) t.focus[k] = get32(p + 16 + 4 * k), t.focusCost[k] = get32(p + 28 + 4 * k);
  }
  lastIntensity = get32(in + 3868);
  intensity = std::clamp<std::int32_t>(get32(in + 3872), 0, 3);
  for (int k = 0; k < 4; ++k) intensityCost[k] = get32(in + 3876 + 4 * k);
  weeksAt1 = get32(in + 3892), weeksAt3 = get32(in + 3896);
}

// --- The manager ------------------------------------------------------------------------------

void CareerManagerImpl::clear() { *this = CareerManagerImpl(); }

// Counts the thresholds reached and subtracts one: 1200 points reach 0, 800 and 1000, which gives
// level 2. Negative points reach none, and the lower bound turns the -1 into level 0.
std::int32_t CareerManagerImpl::levelOf(std::int32_t points) {
  std::int32_t n = 0;
  for (std::int32_t t : kThresholds) n += t <= points ? 1 : 0;
  return std::max<std::int32_t>(0, n - 1);
}

void CareerManagerImpl::focusCosts(std::int32_t rating, std::int32_t out[3]) {
  static constexpr std::int32_t kCosts[6][3] = {{50, 60, 75},     {100, 125, 150},  {250, 300, 350},
                                                {350, 400, 450},  {1000, 1200, 1500}, {2000, 2250, 2400}};
  // Below 50 is band 0, then every ten points is a band, up to band 5 from 90 on: rating 73 gives
  // (73 - 40) / 10 = 3, so costs of 350, 400 and 450.
  const int band = rating < 50 ? 0 : std::min<int>(5, (rating - 40) / 10);
  for (int k = 0; k < 3; ++k) out[k] = kCosts[band][k];
}

void CareerManagerImpl::setManagerName(const char* name) {
  // The whole field is cleared because save copies all its bytes. A null name leaves it empty, and
  // a long one is cut to 31 characters plus the terminator.
  std::memset(name_, 0, NAME_BYTES);
  if (name) std::snprintf(name_, NAME_BYTES, "%s", name);
}

// Starts a new career at level 0 with an empty record. The manager name is left as it is and
// compared below, so it has to be set before this call. The squad is built last because it reads
// the team and the prestige level set here.
void CareerManagerImpl::begin(std::int32_t competition, std::int32_t team) {
  (void)competition;
  userTeam_ = team;
  seasonsCompleted_ = 0;
  reserved_ = 0;
  prestigePoints_ = 0;
  prestigeLevel_ = 0;
  // The same amount weeklyBudgetOf(0) gives. weekBudget_ and remaining_ take it over at the next
  // weeklyReset.
  weeklyBudget_ = 1000;
  record_ = CareerRecord();
#ifndef NDEBUG
  // A development build switches the front-end debugger on for the manager
  // name the setting gives; no name is built in and release builds ignore it.
  const char* debugName = CONFIG_getString("FEDEBUGGER_MANAGER_NAME");
  if (debugName && debugName[0] && std::strncmp(debugName, name_, NAME_BYTES) == 0) {
    Event::instance()->setDebugFlags(8);
    Event::instance()->setDebugValue(0);
  }
#endif
  buildTrainingSquad();
}

// Fills the record fields seasonSetup works from: the division leads to the league id, and
// position and teamCount to last season's band. It therefore has to run before seasonSetup. Values
// are cut to 8 bits.
void CareerManagerImpl::setDivisionInfo(std::int32_t division, std::int32_t changed, std::int32_t position,
                                        std::int32_t count) {
  record_.division = static_cast<std::uint8_t>(division);
  record_.changed = static_cast<std::uint8_t>(changed);
  record_.position = static_cast<std::uint8_t>(position);
  record_.teamCount = static_cast<std::uint8_t>(count);
}

// Prepares the record for the objective draw. A running season (state 1) is left alone. After an
// ended one, its results are first turned into the conditions of the new season; a career without
// a past season skips that and leaves those fields untouched.
void CareerManagerImpl::seasonSetup() {
  CareerRecord& r = record_;
  if (r.state == 1) return;
  const bool fresh = r.state == 0;
  if (!fresh) {
    r.state = 0;
    const SeasonSummary& s = r.summary;
    r.europe = s.qualifiedA ? 1 : s.qualifiedB ? 2 : 0;
    const int third = r.teamCount / 3;
    // With 20 teams a third is 6, so positions 0 to 5 are band 0, 6 to 11 band 1 and the rest band
    // 2, while bottomHalf starts at position 10.
    r.lastBand = r.position < third ? 0 : r.position < 2 * third ? 1 : 2;
    r.bottomHalf = r.position >= r.teamCount / 2 ? 1 : 0;
  } else {
    r.position = 255;
  }
  r.rounds = 1;
  // Shifted down by one and clamped to 0-9, the range of the ten amounts in careerTransferMoney: 1
  // gives 0, and 12 would give 9.
  teamPrestige_ = std::clamp<std::int32_t>(DebugDB::instance()->teamPrestige(userTeam_, false) - 1, 0, 9);
  r.teamPrestige = static_cast<std::uint8_t>(teamPrestige_);
  leagueId_ = TeamSelect::instance()->competitionIdOfBlock(r.division);
  r.leagueId = leagueId_;
  r.userTeam = userTeam_;
  r.prestigeLevel = static_cast<std::uint8_t>(prestigeLevel_);
  r.seasonsCompleted = static_cast<std::uint8_t>(seasonsCompleted_);
}

void CareerManagerImpl::keepSeasonSummary(const SeasonSummary& summary) {
  // The older summary has to move first, or it would be lost. seasonSetup reads the newer one for
  // the European place, so the ended season's summary must be stored before it runs.
  record_.previous = record_.summary;
  record_.summary = summary;
}

// Replaces the points and derives everything that hangs on them: 1200 points give level 2 and a
// budget of 2000. The current week starts afresh too: earlier spending and match credit are
// dropped, and training costs are not deducted until weeklyReset.
void CareerManagerImpl::setPrestige(std::int32_t points) {
  prestigePoints_ = points;
  prestigeLevel_ = levelOf(points);
  weeklyBudget_ = weekBudget_ = remaining_ = weeklyBudgetOf(prestigeLevel_);
  matchCredit_ = 0;
  setIntensityCosts();
}

// Closes the season: the record's target, achieved and seasonGain must be final by now, as they
// decide the result and the new prestige. Prestige comes before the squad, because the intensity
// costs set there depend on the new level.
void CareerManagerImpl::seasonEnd() {
  CareerRecord& r = record_;
  ++r.roundIndex;
  r.state = 2;
  r.lastResult = r.achieved >= r.target ? 2 : 1;
  setPrestige(prestigePoints_ + r.seasonGain);
  buildTrainingSquad();
  ++seasonsCompleted_;
}

// Has to run again whenever the level changes or training_ is replaced. At level 4 single is 300,
// so intensity 1 costs 600, intensity 2 costs 300, and 0 and 3 are free.
void CareerManagerImpl::setIntensityCosts() {
  const std::int32_t single = 100 + 50 * prestigeLevel_;
  training_.intensityCost[0] = 0;
  training_.intensityCost[1] = 2 * single;
  training_.intensityCost[2] = single;
  training_.intensityCost[3] = 0;
}

// Starts over from the team's players in the database, so all focuses and week counts are lost.
// Without a database the squad stays empty. remaining_ needs no correction, since intensity 3 and
// a squad without focuses cost nothing.
void CareerManagerImpl::buildTrainingSquad() {
  training_ = CareerTraining();
  db::Database* d = db::selectMainDatabase();
  if (d) {
    const db::TableQuery1 q =
        d->findTable(d->where(db::Condition("teamid", 0, userTeam_)), "teamplayerlinks").join("players");
    const db::RowList rows = db::Selection::execute(q);
    // Stops at 39 of the 40 places, which leaves room for one later addTrainee.
    for (std::int32_t i = 0; i < rows.size() && training_.count < CareerTraining::TRAINEES - 1; ++i)
      addTrainee(rows[i].getInt("playerid"));
  }
  training_.intensity = training_.lastIntensity = 3;
  training_.weeksAt1 = training_.weeksAt3 = 0;
  setIntensityCosts();
}

// A full squad or a player already in it changes nothing. A new trainee has no focus yet, so the
// budget is not touched; his costs are fixed here from the first value of his card.
void CareerManagerImpl::addTrainee(std::int32_t playerId) {
  CareerTraining& t = training_;
  if (t.count >= CareerTraining::TRAINEES) return;
  for (int i = 0; i < t.count; ++i)
    if (t.trainees[i].playerId == playerId) return;
  CareerTraining::Trainee& e = t.trainees[t.count++];
  e = CareerTraining::Trainee();
  e.playerId = playerId;
  PlayerCard card;
  DebugDB::instance()->readPlayerStats(playerId, &card, nullptr, nullptr);
  focusCosts(card.v[0], e.focusCost);
}

void CareerManagerImpl::removeTrainee(std::int32_t playerId) {
  CareerTraining& t = training_;
  for (int i = 0; i < t.count; ++i) {
    if (t.trainees[i].playerId != playerId) continue;
    // Closes the gap and keeps the order, then clears the place freed at the end. Later trainees
    // move down one index, so focus arrays for setTraineeFocuses must be lined up afresh.
    std::copy(t.trainees + i + 1, t.trainees + t.count, t.trainees + i);
    t.trainees[--t.count] = CareerTraining::Trainee();
    return;
  }
}

// Adds the cost of each slot with a focus set, whatever its kind. The setters call it before and
// after a change, and the difference is what the budget pays.
std::int32_t CareerManagerImpl::focusTotal() const {
  std::int32_t total = 0;
  for (int i = 0; i < training_.count; ++i)
    for (int k = 0; k < 3; ++k)
      if (training_.trainees[i].focus[k] != 0) total += training_.trainees[i].focusCost[k];
  return total;
}

std::int32_t CareerManagerImpl::trainingCost() const {
  return training_.intensityCost[std::clamp<std::int32_t>(training_.intensity, 0, 3)] + focusTotal();
}

// Starts a week from the full weekly budget, so unspent money is not carried over. The current
// training choices are charged at once: at level 0 with intensity 1 and no focuses, 1000 - 200
// leaves 800. The result can be negative.
void CareerManagerImpl::weeklyReset() {
  reserved_ = 0;
  weekBudget_ = weeklyBudget_;
  remaining_ = weeklyBudget_ - trainingCost();
  matchCredit_ = 0;
}

std::int32_t CareerManagerImpl::setIntensity(std::int32_t intensity) {
  const std::int32_t next = std::clamp<std::int32_t>(intensity, 0, 3);
  // Gives back the old cost and charges the new one: at level 0, going from intensity 3 to 1 takes
  // 0 - 200 from the budget. The old intensity is used as an index unchecked, so it must stay
  // within 0 to 3.
  remaining_ += training_.intensityCost[training_.intensity] - training_.intensityCost[next];
  training_.intensity = next;
  return 0;
}

std::int32_t CareerManagerImpl::setTraineeFocuses(const std::int32_t (*focus)[3], int count) {
  // The refund has to come before the focuses change, because focusTotal works from the current
  // ones. With an old total of 150 and a new one of 210, the budget falls by 60. Nothing here
  // stops it from going below zero.
  remaining_ += focusTotal();
  for (int i = 0; i < training_.count && i < count; ++i) {
    CareerTraining::Trainee& e = training_.trainees[i];
    e.anyFocus = 0;
    for (int k = 0; k < 3; ++k) {
      e.focus[k] = focus[i][k];
      if (e.focus[k] != 0) e.anyFocus = 1;
    }
  }
  const std::int32_t spent = focusTotal();
  remaining_ -= spent;
  return spent;
}

std::int32_t CareerManagerImpl::setFocuses(const std::int32_t focus[3], const std::int32_t cost[3]) {
  // Refunded at the old costs, before the loop overwrites them. The given costs replace each
  // trainee's own rating-based ones and stay in force for later calls, until new ones are given or
  // the squad is rebuilt.
  remaining_ += focusTotal();
  for (int i = 0; i < training_.count; ++i) {
    CareerTraining::Trainee& e = training_.trainees[i];
    e.anyFocus = 0;
    for (int k = 0; k < 3; ++k) {
      e.focus[k] = focus[k];
      e.focusCost[k] = cost[k];
      if (focus[k] != 0) e.anyFocus = 1;
    }
  }
  const std::int32_t spent = focusTotal();
  remaining_ -= spent;
  return spent;
}

void CareerManagerImpl::weeklyTraining() {
  CareerTraining& t = training_;
  // The week of a change resets both counters and is not itself counted: after a move from 3 to 1,
  // weeksAt1 is 0 in the first week and 1 in the second. Weeks at 0 or 2 leave the counters as
  // they are.
  if (t.intensity != t.lastIntensity) {
    t.lastIntensity = t.intensity;
    t.weeksAt1 = t.weeksAt3 = 0;
  } else if (t.intensity == 1) {
    ++t.weeksAt1;
  } else if (t.intensity == 3) {
    ++t.weeksAt3;
  }
  DebugDB* bridge = DebugDB::instance();
  // One growth step per focus set, so a kind chosen in two slots of a trainee is applied twice.
  // Money plays no part here; it was charged when the choices were made or the week was reset.
  for (int i = 0; i < t.count; ++i)
    for (std::int32_t kind : t.trainees[i].focus)
      if (kind != 0) bridge->applyGrowth(t.trainees[i].playerId, kind);
}

// block is the start of the whole season block, not of the career's part. The eleven words take
// 9460 to 9503, the name follows at 9504, the record at 9536 and the training at 11156, ending at
// 15060. The word order must match restore.
void CareerManagerImpl::save(std::uint8_t* block) const {
  const std::int32_t words[] = {userTeam_,     leagueId_,    seasonsCompleted_, teamPrestige_,
                                prestigePoints_, prestigeLevel_, reserved_,       weeklyBudget_,
                                weekBudget_,   remaining_,   matchCredit_};
  for (int i = 0; i < 11; ++i) put32(block + BLOCK_START + 4 * i, words[i]);
  std::memcpy(block + NAME_AT, name_, NAME_BYTES);
  record_.write(block + RECORD_AT);
  training_.write(block + TRAINING_AT);
}

void CareerManagerImpl::restore(const std::uint8_t* block) {
  std::int32_t* words[] = {&userTeam_,     &leagueId_,    &seasonsCompleted_, &teamPrestige_,
                           &prestigePoints_, &prestigeLevel_, &reserved_,       &weeklyBudget_,
                           &weekBudget_,   &remaining_,   &matchCredit_};
  for (int i = 0; i < 11; ++i) *words[i] = get32(block + BLOCK_START + 4 * i);
  // The level is kept within the table's range, and the name is ended by force below in case the
  // saved bytes hold no terminator. The budgets are taken as saved, not derived again, so a partly
  // spent week goes on where it stopped.
  prestigeLevel_ = std::clamp<std::int32_t>(prestigeLevel_, 0, LEVELS - 1);
  std::memcpy(name_, block + NAME_AT, NAME_BYTES);
  name_[NAME_BYTES - 1] = 0;
  record_.read(block + RECORD_AT);
  training_.read(block + TRAINING_AT);
}

// --- Transfer money ---------------------------------------------------------------------------

void careerTransferMoney(const CareerManagerImpl& career, CareerTransferImpl* transfers) {
  // The team prestige and league id read below are set by seasonSetup or restore, so one of them
  // should have run first. The sum replaces the money already there.
  if (!transfers) return;
  static constexpr std::int32_t kByPrestige[10] = {500000,  1000000, 1500000, 2000000,  3000000,
                                                   4000000, 5000000, 15000000, 25000000, 35000000};
  const std::int32_t level = career.prestigeLevel();
  // Level 10, the highest, takes its amount from the configuration; the levels below add 500000
  // each, so level 3 gives 1500000.
  const std::int32_t byLevel = level >= 10 ? CONFIG_getInt("CAREER_TRANSFER_MONEY_LEVEL10") : 500000 * level;
  std::int32_t bonus = 0;
  switch (career.leagueId()) {
    case 13: case 16: case 19: case 53: case 31: case 10: bonus = 8000000; break;
    case 14: case 17: case 20: case 54: case 32: case 80: case 4: case 1: case 41: case 308: case 50: case 56:
    case 39: case 83: case 189: bonus = 4000000; break;
    case 60: bonus = 2000000; break;
    case 61: bonus = 1000000; break;
    default: break;
  }
  // Team prestige 4 gives 3000000, level 3 adds 1500000 and league 60 adds 2000000, in all
  // 6500000. A league not listed adds nothing.
  transfers->money = kByPrestige[std::clamp<std::int32_t>(career.teamPrestige(), 0, 9)] + byLevel + bonus;
}

}  // namespace TM
