// The competition manager's entry point (tm_control_facade.h): lifecycle,
// modes, fixtures, results and the views over the season and the control state.
#include "competitions/tm_control_facade.h"

#include <cstring>
#include <initializer_list>

#include "competitions/tmdb_bridge.h"
#include "competitions/tmdb_setup.h"
#include "competitions/tm_alloc.h"
#include "competitions/tm_event.h"
#include "competitions/tm_random.h"
#include "competitions/tm_teamselect.h"
#include "db/lineup.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "db/savesys.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/inputcmd.h"
#include "platform/language.h"
#include "platform/mathutil.h"

namespace TM {

namespace {

// Holds the one manager object. instance() fills it on first use and shutdown() passes it to
// destroyTagged, while exists() only tests it, so asking whether there is a manager never
// constructs one.
CompetitionControl* g_control = nullptr;

struct BuiltInName {
  std::int32_t id;
  const char* key;
};
// competitionName searches this table by id, and builtInName serves it by position, so inserting
// an entry in the middle shifts the index of those after it. The size is fixed by BUILT_IN_NAMES:
// an extra entry does not compile, and a missing one would leave a last entry with id 0 and a null
// key.
constexpr BuiltInName kBuiltInNames[CompetitionControl::BUILT_IN_NAMES] = {
    {201, "$9597"}, {202, "$9598"}, {203, "$9599"}, {204, "$9595"}, {205, "$9596"},
    {206, "$9590"}, {208, "$9594"}, {210, "$9592"}, {212, "$9604"}, {213, "$9605"},
    {215, "$9607"}, {216, "$10678"}, {217, "$9601"}, {218, "$9608"}, {219, "$9602"},
    {220, "$9603"}, {221, "$9606"}, {223, "$3230"}, {224, "$3231"}, {226, "$9588"},
};

// The language text of the save list's item after a competition ends.
constexpr std::int32_t kEndedTitleText = 9941;

}  // namespace

CompetitionControl* CompetitionControl::instance() { return createTagged(g_control, "TM::CompetitionControl"); }

bool CompetitionControl::exists() { return g_control != nullptr; }

// The control state comes first and may be null, which is why later methods test state_ before
// using it. The singletons are touched here so that they exist before a competition starts. The
// table gets its defaults before load(), since the other order would overwrite what was loaded.
CompetitionControl::CompetitionControl() {
  state_ = TmControlImpl::create();
  if (state_) state_->clear();
  DebugDB::instance();
  Random::instance();
  TeamSelect* select = TeamSelect::instance();
  Event* e = Event::instance();
  e->clearNews();
  xTable* table = xTable::instance();
  table->setDefaults();
  table->load();
  select->buildTeamLeagues();
  select->clear();
}

// The season goes before the control state it was created from.
CompetitionControl::~CompetitionControl() {
  deleteSeason();
  TmControlImpl::destroy(state_);
}

// end() still needs the control state and TeamSelect, so it runs before the singletons are
// destroyed. The last call destroys the very object this method runs on, so nothing that touches a
// member may follow it.
void CompetitionControl::shutdown() {
  end();
  Random::destroy();
  TeamSelect::destroy();
  Event::destroy();
  xTable::destroy();
  destroyTagged(g_control);
}

// Nulling the pointer matters as much as the destruction: the other methods read a null season_ as
// "no season" and return zeros or do nothing.
void CompetitionControl::deleteSeason() {
  Season::destroy(season_);
  season_ = nullptr;
}

void CompetitionControl::resetCalendar() {
  careerDate_ = 0;
  careerStatus_ = 0;
  preSeason_ = 0;
  for (std::int32_t& w : weeks_) w = 0;
}

void CompetitionControl::clearTicker() {
  Event* e = Event::instance();
  e->clearNews();
  e->clearTicker();
  e->tickerOn();
}

// --- Modes and the lifecycle ----------------------------------------------------------------------

void CompetitionControl::setModeByName(const char* name) {
  modeName_ = name ? name : "";
  static constexpr struct {
    const char* name;
    std::int32_t mode;
  } kModes[] = {{"career", MODE_CAREER}, {"season", MODE_SEASON}, {"tournament", MODE_TOURNAMENT},
                {"practice", MODE_PRACTICE}, {"trelis", MODE_LINK}};
  for (const auto& m : kModes)
    if (name && std::strcmp(name, m.name) == 0) mode_ = m.mode;
  if (name && std::strcmp(name, "practice") == 0) {
    CONFIG_setInt("PRACTICE_MODE", 1);
    CONFIG_setInt("PRACTICE_PLAYERS", 10);
    CONFIG_setInt("PRACTICE_PLAYERS_CPU", 0);
    CONFIG_setInt("PRACTICE_SIDE", 0);
    INPUTSEL_removeAllPad();
    const std::int32_t side = INPUTSEL_padSideOnMachine(0, 0);
    // If device 1 is present the pad goes to side 1. Otherwise it takes the side just read when
    // that is positive, else 0: a side of 2 stays 2, and a side of -1 becomes 0.
    INPUTSEL_addPad(0, 0, INPUTSYS_devicePresence(1) ? 1 : side > 0 ? side : 0);
  }
  TeamSelect::instance()->clear();
}

// Does nothing while a competition is already started; end() clears that flag. For a single match
// only the control state is begun and no season is created, so the methods that need season_ fall
// back to their empty answers.
void CompetitionControl::start(std::int32_t key, const std::int32_t* teams, int count) {
  if (!state_) return;
  // In the online flow a single match may begin over one already started, so the flag is dropped
  // before the test below.
  if (key == COMPETITION_SINGLE_MATCH && CONFIG_getInt("IS_ONLINE_FLOW") != 0) started_ = 0;
  if (started_) return;
  TeamSelect* select = TeamSelect::instance();
  const std::int32_t id = key == COMPETITION_SINGLE_MATCH ? COMPETITION_SINGLE_MATCH : select->select(key, mode_);
  firstGame_ = 1;
  seasonsCounter_ = 0;
  // This must come before the career setup, because firstTeam() reads the controlled teams from
  // the control state.
  state_->begin(id, teams, count);
  if (id != COMPETITION_SINGLE_MATCH) {
    deleteSeason();
    season_ = Season::create(state_);
    if (mode_ == MODE_CAREER) {
      career_.begin(id, firstTeam());
      std::int32_t division = 0, changed = 0;
      state_->divisionChange(&division, &changed);
      career_.setDivisionInfo(division, changed, 0, 0);
      career_.seasonSetup();
      career_.objectiveDraw(&contract_);
      // Needs the career begun and its division set first, since the league id is taken from
      // career_.
      transfers_.setTeam(firstTeam(), career_.leagueId());
      careerTransferMoney(career_, &transfers_);
    }
    DebugDB::instance();
    career_.weeklyReset();
  }
  started_ = 1;
  resetCalendar();
  clearTicker();
  Event* e = Event::instance();
  // The override is set before the rest of the season is simulated, so it is already in force for
  // those matches when both debug bits are on.
  if (season_ && e->debugBit(2)) season_->setStrengthOverride(e->debugValue(), -1, -1);
  if (season_ && e->debugBit(1)) simulateRest();
  seasonEnded_ = 0;
  if (key != COMPETITION_SINGLE_MATCH) {
    Fixture record;
    // The record itself is thrown away. The call is made for what nextFixture does besides: it
    // dates the transfer offers and clears firstGame_.
    nextFixture(&record, true);
  }
}

// Moves a running competition on to its next season. The order is strict: the final league
// position is read from the old season while it still stands, the control state has already moved
// on when the division change is asked for, and only then is the old season replaced by one
// created from the new state.
void CompetitionControl::rollover() {
  if (!state_ || !season_) return;
  ++seasonsCounter_;
  DB::PELUX::resetTable("playerstats");
  DB::PELUX::resetTable("playerstasis");
  state_->newSeason();
  std::int32_t position = 0, count = 0;
  season_->leaguePosition(firstTeam(), &position, &count);
  std::int32_t division = 0, changed = 0;
  state_->divisionChange(&division, &changed);
  if (mode_ == MODE_CAREER) {
    career_.setDivisionInfo(division, changed, position, count);
    career_.seasonSetup();
    career_.objectiveDraw(&contract_);
  }
  deleteSeason();
  season_ = Season::create(state_);
  clearTicker();
  Fixture record;
  nextFixture(&record, true);
  seasonEnded_ = 0;
  if (mode_ == MODE_CAREER) {
    // The squad as the season's database has it (trained, bought and sold
    // players), bid for by clubs near the league the club now plays in.
    transfers_.takeTeam(firstTeam(), career_.leagueId());
    careerTransferMoney(career_, &transfers_);
  }
}

// The mode is reset even when no competition runs. The rest happens only with a competition id
// set, and that id has to be read before state_->clear(). A single match skips the reset of the
// database tables and the save list's item.
void CompetitionControl::end() {
  mode_ = MODE_NONE;
  seasonEnded_ = 0;
  if (!state_ || state_->competitionId == 0) return;
  if (state_->competitionId != COMPETITION_SINGLE_MATCH) {
    // Every change the competition made to the database goes.
    DB::PELUX::resetAllTables();
    GUI::GuioStatus::instance()->addGameItem(GUI::Language::instance()->getWideText(kEndedTitleText), 1, 0,
                                             System::makeUniqueStamp());
  }
  deleteSeason();
  state_->clear();
  started_ = 0;
  career_.clear();
  transfers_ = CareerTransferImpl{};
  TeamSelect::instance()->clear();
}

// Without a season it does nothing, so a second call in a row is harmless. The career status has
// to be taken first, while the season is there to be asked, and the results must reach the control
// state before the season is deleted, or the rebuilt one would lack them.
void CompetitionControl::beforeMatch() {
  if (!season_ || !state_) return;
  if (state_->competitionId != COMPETITION_SINGLE_MATCH && mode_ == MODE_CAREER) careerStatus_ = matchStatus();
  season_->saveResults(state_);
  deleteSeason();
}

void CompetitionControl::prepareMatch() {
  TMMATCH_setOptions();
  std::int32_t home = 0, away = 0;
  TMMATCH_matchTeams(&home, &away);
  calllog::recordf("CompetitionControl::prepareMatch %d %d", home, away);
  // Set for a single match too, although beforeMatch() then has no season to log: its result still
  // has to be stored by afterMatch().
  if (state_ && started_) matchPending_ = true;
  beforeMatch();
}

// The season is rebuilt even if no match was prepared, and it stands again before the result is
// stored. The pending flag is cleared before TMMATCH_afterMatch, so a further call cannot store
// the same match twice.
void CompetitionControl::afterMatch(std::int32_t exitCode) {
  rebuildSeason();
  if (!matchPending_) return;
  matchPending_ = false;
  TMMATCH_afterMatch(exitCode);
}

// Needs only the control state, so it works both after a match, when season_ is null, and with a
// season still in place. A single match has no season to rebuild.
void CompetitionControl::rebuildSeason() {
  if (!state_ || !started_) return;
  const std::int32_t id = state_->competitionId;
  if (id != 0 && id != COMPETITION_SINGLE_MATCH) {
    // A season still standing is logged first: the rebuilt one goes on from
    // the same results and draws.
    beforeMatch();
    state_->prepareSeason();
    season_ = Season::create(state_);
  }
  DebugDB::instance();
}

// --- Fixtures and results -----------------------------------------------------------------------

std::int32_t CompetitionControl::nextFixture(Fixture* record, bool all) {
  std::memset(record, 0, sizeof *record);
  std::int32_t r = -1;
  if (season_) r = all ? season_->nextMatch(record) : season_->nextUserMatch(record);
  if (state_) state_->userCompetitionKind(record);
  if (r != -1) {
    transfers_.setOfferDate(record->day, record->month, record->yearOffset);
  } else {
    std::int32_t day = 0, month = 0, year = 0;
    currentDate(&day, &month, &year);
    transfers_.setOfferDate(day, month, year);
  }
  firstGame_ = 0;
  return r;
}

// The result is applied only when the season's current match is a user match; otherwise the record
// is ignored.
void CompetitionControl::submitUserResult(Fixture* record) {
  if (!season_ || season_->currentMatch() < 0) return;
  if (season_->match(season_->currentMatch()).userMatch) season_->applyResult(record, season_->currentMatch(), true);
}

// Counts from the current match's order up to the given one, both included: with the current match
// at order 12 and a target of 15 it returns 15 - 12 + 1 = 4. A target before the current match
// gives zero or less. It also restarts the count of simulated matches.
std::int32_t CompetitionControl::simulationCount(std::int32_t order) {
  simulated_ = 0;
  // With no match left there is nothing to count.
  if (!season_ || season_->currentMatch() < 0) return 0;
  simulationOrder_ = season_->match(season_->currentMatch()).order;
  return order - simulationOrder_ + 1;
}

// Plays one match per call, so a caller can repeat it until it returns 0. A match whose order
// equals the target is still played; the first one beyond it stops the run. On a stop the record
// is zeroed, and stopOrder_ is noted only if matches remain.
std::int32_t CompetitionControl::simulateNext(Fixture* record, std::int32_t order) {
  const std::int32_t current = season_ ? season_->currentMatch() : -1;
  if (current < 0 || season_->match(current).order > order) {
    if (current >= 0) stopOrder_ = order;
    std::memset(record, 0, sizeof *record);
    record->valid = 0;
    return 0;
  }
  std::memset(record, 0, sizeof *record);
  season_->applyResult(record, current, false);
  ++simulated_;
  return 1;
}

void CompetitionControl::simulateRest() {
  if (!season_) return;
  Fixture record;
  // Both loops rely on applyResult moving the season on to its next match; without that they would
  // not end.
  while (season_->position() < season_->matchCount()) {
    while (season_->currentMatch() >= 0 && !season_->match(season_->currentMatch()).userMatch) {
      std::memset(&record, 0, sizeof record);
      season_->applyResult(&record, season_->currentMatch(), false);
    }
    // Here the inner loop has stopped either because no match is left or because the current one
    // is a user match.
    if (season_->currentMatch() < 0) break;
    // A user match is simulated only while another one follows it.
    bool another = false;
    for (int p = season_->position() + 1; p < season_->matchCount() - 1 && !another; ++p)
      another = season_->match(season_->scheduleMatch(p)).userMatch != 0;
    if (!another) break;
    std::memset(&record, 0, sizeof record);
    season_->applyResult(&record, season_->currentMatch(), false);
  }
}

void CompetitionControl::announceToday() {
  if (!season_) return;
  const auto date = static_cast<std::uint16_t>(season_->currentPackedDate());
  Fixture f;
  // findMatchOnDate goes on from where the last search stopped, so without the reset earlier
  // matches of the day could be missed.
  season_->resetSearch();
  while (season_->findMatchOnDate(&f, date)) Event::instance()->announceFixture(f);
}

// With a single controlled team the away value is 0, and with none both are. Either pointer may be
// null.
void CompetitionControl::controlledPair(std::int32_t* home, std::int32_t* away) const {
  if (home) *home = state_ && state_->controlledCount > 0 ? state_->controlled[0] : 0;
  if (away) *away = state_ && state_->controlledCount > 1 ? state_->controlled[1] : 0;
}

void CompetitionControl::scheduleInfo(Standings* out) {
  if (season_) season_->standings(out);
  else std::memset(out, 0, sizeof *out);
}

// Starts from the beginning of the season. findFixtureFrom runs the same search without the reset,
// so the usual walk is one call here and then repeated calls there.
int CompetitionControl::findFixtureOfTeam(Fixture* record, std::int32_t team) {
  if (!season_) return 0;
  season_->resetSearch();
  return season_->findTeamMatch(record, team);
}

int CompetitionControl::findFixtureFrom(Fixture* record, std::int32_t team) {
  return season_ ? season_->findTeamMatch(record, team) : 0;
}

// Walks the team's matches until one lies in the stage. On a return of 0 the record may still hold
// a match from another stage, so the return value must be checked first.
int CompetitionControl::findFixtureOfTeamInStage(Fixture* record, std::int32_t team, std::int32_t stage) {
  if (!season_) return 0;
  season_->resetSearch();
  while (season_->findTeamMatch(record, team))
    if (record->stageIndex == stage) return 1;
  return 0;
}

int CompetitionControl::findFixtureOnDateFrom(Fixture* record, std::uint16_t date) {
  return season_ ? season_->findMatchOnDate(record, date) : 0;
}

std::int32_t CompetitionControl::lastOrderOnDate(std::uint16_t date) const {
  return season_ ? season_->lastOrderOnDate(date) : 0;
}

std::int32_t CompetitionControl::seasonDate() const { return season_ ? season_->currentPackedDate() : 0; }

void CompetitionControl::currentDate(std::int32_t* day, std::int32_t* month, std::int32_t* yearOffset) const {
  std::int32_t m = 0, d = 0, y = 0;
  // The season hands out the month before the day, while this method's own parameters put the day
  // first; swapping the arguments would compile without a warning.
  if (season_) season_->currentDate(&m, &d, &y);
  if (day) *day = d;
  if (month) *month = m;
  if (yearOffset) *yearOffset = y;
}

std::int32_t CompetitionControl::pitchWear(std::int32_t team) const { return season_ ? season_->pitchWear(team) : 0; }

void CompetitionControl::outlook(std::int32_t team, std::int32_t counts[6]) {
  if (season_) season_->outlook(team, counts);
  else std::memset(counts, 0, 6 * sizeof(std::int32_t));
}

std::int32_t CompetitionControl::stageLeader() { return season_ ? season_->userStageLeader() : 0; }

// Returns the number of competitions, the range over which a caller can then run buildRoundIndex.
// The round queries below read the indexes that it builds.
std::int32_t CompetitionControl::clearRoundIndex() {
  if (!season_) return 0;
  season_->clearRoundIndexes();
  return state_ ? state_->competitionCount : 0;
}

int CompetitionControl::buildRoundIndex(int competition) {
  return season_ && competition >= 0 && competition < Season::MAX_COMPETITIONS ? season_->buildRoundIndex(competition)
                                                                               : 0;
}

namespace {
// The one bounds check for the round queries: the entry must lie below both the index's count and
// the 16 checked here. The pointer leads into the season, so it is dead once the season is
// deleted, as happens before every competition match.
const RoundIndex::Entry* roundEntry(const Season* season, int competition, int entry) {
  if (!season || competition < 0 || competition >= Season::MAX_COMPETITIONS) return nullptr;
  const RoundIndex& index = season->roundIndex(competition);
  return entry >= 0 && entry < index.count && entry < 16 ? &index.entries[entry] : nullptr;
}
}  // namespace

std::int32_t CompetitionControl::roundEntryKind(int competition, int entry) const {
  const RoundIndex::Entry* e = roundEntry(season_, competition, entry);
  return e ? e->kind : 0;
}

std::int32_t CompetitionControl::roundEntryTeamCount(int competition, int entry) const {
  const RoundIndex::Entry* e = roundEntry(season_, competition, entry);
  // A non-null entry also proves that season_ is set, so it can be used here without a test of its
  // own.
  if (!e || e->firstStage < 0 || e->firstStage >= season_->stageCount()) return 0;
  return season_->stage(e->firstStage).teamCount;
}

void CompetitionControl::roundTableRow(int competition, int entry, int row, TeamSeasonStats* out) {
  // Cleared before any check, so a row that does not exist comes back with team id 0 and no
  // figures.
  std::memset(out, 0, sizeof *out);
  if (!season_) return;
  // The first entry of competition 0 is answered from the season's own team rows and does not go
  // through a stage table.
  if (competition == 0 && entry == 0) {
    season_->teamRows(row, out, nullptr);
    return;
  }
  const RoundIndex::Entry* e = roundEntry(season_, competition, entry);
  if (!e || e->firstStage < 0 || e->firstStage >= season_->stageCount()) return;
  Stage& s = season_->stage(e->firstStage);
  if (row < 0 || row >= s.teamCount) return;
  // The table rows stay in slot order, and s.order says which slot holds each place. If order[0]
  // is 3, the leader's figures are in table[3] and his team in slots[3]. Sorting first keeps order
  // in step with the results.
  s.sortTable();
  const TableRow& r = s.table[s.order[row]];
  out->teamId = s.slots[s.order[row]];
  out->played = r.played;
  out->points = r.points;
  out->won = r.won;
  out->lost = r.lost;
  out->drawn = r.drawn;
  out->goalsFor = r.goalsFor;
  out->goalsAgainst = r.goalsAgainst;
}

int CompetitionControl::roundResults(int competition, int entry, RoundResultRow* out, int room) const {
  return season_ ? season_->roundResults(competition, entry, out, room) : 0;
}

void CompetitionControl::setStrengthOverride(std::int32_t value, std::int32_t a, std::int32_t b) {
  if (season_) season_->setStrengthOverride(value, a, b);
}

// With fewer than two competitions the teams come in the season's own order, otherwise in the
// order leagueOrder gives. The array has no size parameter, so the caller must give room for every
// team.
int CompetitionControl::leagueTeams(std::int32_t* out) {
  if (!season_) return 0;
  if (competitionCount() < 2) {
    for (int i = 0; i < season_->teamCount(); ++i) out[i] = season_->team(i);
    return season_->teamCount();
  }
  return season_->leagueOrder(out);
}

std::int32_t CompetitionControl::transferWindowOpen() const {
  if (preSeason_) return 1;
  std::int32_t month = 0;
  currentDate(nullptr, &month, nullptr);
  // Months count from 0, so these are January, June, July and August. In the pre-season the window
  // is open whatever the month.
  return month == 0 || month == 5 || month == 6 || month == 7 ? 1 : 0;
}

// Writes all eight places, with zeros when there is no control state.
void CompetitionControl::controlledTeams(std::int32_t out[8]) const {
  for (int i = 0; i < 8; ++i) out[i] = state_ ? state_->controlled[i] : 0;
}

std::int32_t CompetitionControl::competitionWinner(int i) const {
  return state_ && i >= 0 && i < state_->competitionCount ? state_->competitions[i].winner : 0;
}

void CompetitionControl::competitionName(std::string* out, std::int32_t id) const {
  // An id in this range never reaches the database. One without an entry, such as 207, leaves *out
  // as the caller passed it, and so does a league id with no row below.
  if (id >= 201 && id <= 230) {
    for (const BuiltInName& n : kBuiltInNames)
      if (n.id == id) *out = n.key;
    return;
  }
  namespace db = DB::PELUX;
  db::Database* d = db::selectMainDatabase();
  if (!d) return;
  db::RecordList rows = d->findTable(d->where(db::Condition("leagueid", 0, id)), "leagues").selectAll();
  if (rows.size() > 0) *out = rows[0].getString("_leaguename").c_str();
}

// An index out of range returns 666 and sets the key to null, so a caller can tell it from a real
// entry.
std::int32_t CompetitionControl::builtInName(int i, const char** key) {
  if (i < 0 || i >= BUILT_IN_NAMES) {
    if (key) *key = nullptr;
    return 666;
  }
  if (key) *key = kBuiltInNames[i].key;
  return kBuiltInNames[i].id;
}

// --- The career's forwards ------------------------------------------------------------------------

namespace {
// Marks the rows of the key removed in each table (or clears the marks): the
// rows stay in the tables with their values, hidden from queries while marked.
void markRows(std::initializer_list<const char*> tables, const DB::PELUX::Condition& key, bool removed) {
  // A table that cannot be opened is skipped, and the others are still marked.
  for (const char* name : tables)
    if (DB::PELUX::Table* t = DB::PELUX::openTable(name)) t->markRemoved(key, removed);
}
}  // namespace

// The database move comes first, and the career and transfer lists follow only for the side that
// is the user's club. A move between two other clubs therefore changes the database and the
// lineups but not the user's money or squad list.
void CompetitionControl::loadSquadState(std::int32_t playerId, std::int32_t fromTeam, std::int32_t toTeam,
                                        std::int32_t fee) {
  DebugDB* bridge = DebugDB::instance();
  bridge->moveToTeam(fromTeam, playerId, toTeam);
  const std::int32_t user = transfers_.team();
  if (fromTeam == user) {
    career_.removeTrainee(playerId);
    transfers_.sell(playerId, fee);
  }
  if (toTeam == user) {
    career_.addTrainee(playerId);
    transfers_.buy(playerId, fee);
    // Looked up after buy(), so that an entry made by the purchase can be found and filled. The
    // contract status is set after takeCard, so the card cannot overwrite it.
    if (SquadEntry* e = transfers_.find(playerId)) {
      // Listed with his numbers, as the next reading of the squad lists him.
      bridge->takeCard(toTeam, e);
      e->contractStatus = CareerTransferImpl::IN_SQUAD;
    }
    bridge->setContractStatus(playerId, CareerTransferImpl::IN_SQUAD);
  }
  namespace db = DB::PELUX;
  const db::Condition player("playerid", 0, playerId);
  // Must stay ahead of the release step below. When the user's club releases a player, these marks
  // are cleared here and set again there; in the other order he would remain visible in both
  // tables.
  if (fromTeam == user) markRows({"players", "playergrowth"}, player, false);
  // A released player signed again plays again: his rows come back.
  if (fromTeam == RELEASED_PLAYERS_TEAM && toTeam != RELEASED_PLAYERS_TEAM)
    markRows({"players", "playergrowth", "playerstats", "playerstasis"}, player, false);
  if (toTeam == RELEASED_PLAYERS_TEAM) {
    // Released: hidden from every squad and list, his rows kept for a later signing.
    markRows({"players", "playergrowth", "playerstats", "playerstasis"}, player, true);
    markRows({"teamplayerlinks"}, db::Condition::andAlso(db::Condition("teamid", 0, fromTeam), db::Condition("playerid", 1, playerId)),
             true);
  }
  // Done last, so the lineups are built from the moved and marked rows. Both clubs need it, one
  // for the gap and one for the newcomer, whose shirt number may already be taken. The released
  // players' team is left out.
  for (std::int32_t team : {fromTeam, toTeam}) {
    if (team == RELEASED_PLAYERS_TEAM) continue;
    ROSTER_buildLineup(team);
    ROSTER_makeJerseyNumbersUnique(team);
  }
}

void CompetitionControl::setManagerName(const char* name) { career_.setManagerName(name); }

void resetSingleMatchOptions() { TMMATCH_storeOptionDefaults(); }

}  // namespace TM
