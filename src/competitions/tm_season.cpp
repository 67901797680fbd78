/*
 * Builds a season from byte-coded scripts and walks it in date order. The constructor reads each
 * competition's block into stages and matches, and orderSchedule then sorts positions over the
 * matches, which themselves stay in script order. position_ and current_ hold the walk's place:
 * nextMatch resolves matches without a controlled team until it reaches one that has one. Saving
 * keeps just the results by schedule position and the random draw counts, so restoring rebuilds
 * the same schedule and feeds the log back through applyResult. The two record searches share one
 * cursor and leave the walk alone.
 */
#include "competitions/tm_season.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "competitions/tm_calendar.h"
#include "competitions/tm_control.h"
#include "competitions/tm_event.h"
#include "competitions/tm_random.h"
#include "competitions/tm_teamselect.h"
#include "db/loaded.h"
#include "db/image.h"
#include "db/loaders.h"
#include "db/query.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace TM {

// The constructor cannot return a failure, so it leaves built_ false and the half-made object is
// destroyed here. Callers get either a complete season or null.
Season* Season::create(TmControlImpl* control) {
  void* p = MEM_alloc("TM::Season", sizeof(Season), 0);
  if (!p) {
    PRINT_alert("TM: no memory for the season\n");
    return nullptr;
  }
  Season* s = new (p) Season(control);
  if (!s->built()) {
    destroy(s);
    return nullptr;
  }
  return s;
}

// Accepts null. The destructor is called by hand because the object was placed in MEM_alloc
// memory, which delete must not be given.
void Season::destroy(Season* season) {
  if (!season) return;
  season->~Season();
  MEM_free(season);
}

Season::Season(TmControlImpl* control) {
  std::memset(matches_, 0, sizeof matches_);
  std::memset(schedule_, 0, sizeof schedule_);
  std::memset(stages_, 0, sizeof stages_);
  std::memset(rounds_, 0, sizeof rounds_);
  std::memset(teams_, 0, sizeof teams_);
  std::memset(wear_, 0, sizeof wear_);
  std::memset(league_, 0, sizeof league_);
  std::memset(other_, 0, sizeof other_);
  std::memset(&summary_, 0, sizeof summary_);
  std::memset(controlled_, 0, sizeof controlled_);
  std::memset(progress_, 0, sizeof progress_);
  strength_[0] = strength_[1] = strength_[2] = -1;
  controlledCount_ = control->controlledCount;
  for (int i = 0; i < controlledCount_; ++i) controlled_[i] = control->controlled[i];
  competitionCount_ = std::min<std::uint8_t>(control->competitionCount, MAX_COMPETITIONS);
  for (int c = 0; c < competitionCount_; ++c) {
    entries_[c] = control->competitions[c].entry;
    secondScript_[c] = control->competitions[c].secondScript;
  }
  build(control);
  over_ = 0;
  // replaying_ has to be set before the log runs, as it stops injuryRecovery from subtracting the
  // same days from the player tables a second time. Logged results draw nothing, so the streams
  // are then wound forward: with 40 draws saved and 6 made by the rebuild, 34 values are discarded
  // and the next draw is the one the saved season would have made.
  if (built_ && control->restoring) {
    replaying_ = 1;
    replayLog(control);
    for (int stream = 0; stream < 2; ++stream)
      while (Random::instance()->drawCount(stream) < control->drawCounts[stream]) Random::instance()->next(stream);
    // The days up to the current match were recovered before the rebuild.
    if (current_ >= 0) lastRecoveryDay_ = matches_[current_].dayNumber;
  }
  // Cleared even when the build failed, so a later season built from this control state does not
  // replay the log.
  control->restoring = 0;
  replaying_ = 0;
}

// --- Build --------------------------------------------------------------------------------------

bool Season::isControlled(std::int32_t team) const {
  // Team 0 means a slot not yet decided. Without this test an unused 0 in the controlled list
  // would turn undecided matches into user matches.
  if (team == 0) return false;
  for (int i = 0; i < controlledCount_; ++i)
    if (controlled_[i] == team) return true;
  return false;
}

// The position given here is shared by teams_, league_, other_ and wear_, so a team must be
// entered once and never moved. Empty slots (0) and repeats are ignored, which lets build pass
// whole slot and pool arrays.
void Season::addTeam(std::int32_t team) {
  if (team == 0 || teamIndex(team) >= 0 || teamCount_ >= MAX_TEAMS) return;
  league_[teamCount_].teamId = team;
  other_[teamCount_].teamId = team;
  teams_[teamCount_++] = team;
}

int Season::teamIndex(std::int32_t team) const {
  for (int i = 0; i < teamCount_; ++i)
    if (teams_[i] == team) return i;
  return -1;
}

void Season::markUserMatches(SeasonMatch* m) {
  m->userHome = isControlled(m->homeTeam) ? 1 : 0;
  m->userAway = isControlled(m->awayTeam) ? 1 : 0;
  m->userMatch = m->userHome | m->userAway;
}

// Reads blocks in competition order, and within a block each stage followed by its match entries,
// because the script reader has a single forward cursor. A refusal anywhere empties the counts and
// leaves built_ false.
void Season::build(TmControlImpl* control) {
  TeamSelect* select = TeamSelect::instance();
  const std::int32_t savedIndex = select->scriptIndex();
  const std::int32_t mode = select->mode();
  Script* script = static_cast<Script*>(MEM_alloc("TM::Script", sizeof(Script), 0));
  if (!script) {
    PRINT_alert("TM: no memory for the script reader\n");
    return;
  }
  // MEM_alloc gives raw memory and Script holds a std::string, so it needs this construction and
  // the explicit destructor call before MEM_free.
  new (script) Script();
  bool ok = script->load(savedIndex);
  bool switched = false;
  // Takes the stage read once all 100 places are used. A block ending exactly at the limit is
  // accepted, since readStage then returns 0; a 101st stage lands here and is refused.
  Stage scratch;
  for (int c = 0; ok && c < competitionCount_; ++c) {
    // The change to script 18 is one-way: competitions after this one read from it too, so those
    // needing the first script must come earlier in the list.
    if (secondScript_[c] && !switched) {
      switched = true;
      select->setScript(18);
      ok = script->load(18);
      if (!ok) break;
    }
    const std::int32_t block = mode == 2 ? entries_[c] : (mode == 1 || mode == 3) ? select->blockIndex() : -1;
    if (block < 0) continue;
    // With no header place left the operations are still read into a spare, because the cursor has
    // to pass them to reach the first stage.
    CompetitionHeader* header = control->nextHeader();
    CompetitionHeader spare;
    ok = script->selectBlock(block) && script->readHeader(header ? header : &spare);
    int lastStageNumber = 0;
    for (;;) {
      Stage* s = stageCount_ < MAX_STAGES ? &stages_[stageCount_] : &scratch;
      if (!ok || !script->readStage(s)) break;
      if (s == &scratch) {
        ok = false;
        PRINT_alert("TM: %s, block %d: the season holds more than 100 stages; refused\n", script->name(), block);
        break;
      }
      const int stageIndex = stageCount_++;
      if (s->takeTeams >= 1) {
        std::int32_t taken[STAGE_MAX_SLOTS] = {};
        int n = 0;
        for (int k = 0; k < s->sourceCount; ++k) {
          select->take(s->sourceLists[k], s->sourceCounts[k], s->sourceTypes[k], taken + n);
          // Moves on by the requested count, so each source keeps a fixed range: counts of 4 and 2
          // fill places 0-3 and 4-5.
          n += s->sourceCounts[k];
        }
        // A pooled stage keeps its teams apart from the slots, so taken stays 0 here and no match
        // gets its teams yet; isFilled later completes the slots from the pool.
        if (s->poolFlag) {
          for (int k = 0; k < n; ++k) s->pool[k] = taken[k];
          s->poolSize = static_cast<std::uint8_t>(n);
          s->poolComplete = s->poolTarget == s->teamCount ? 1 : 0;
        } else {
          for (int k = 0; k < s->teamCount && k < n; ++k) {
            s->slots[k] = taken[k];
            if (taken[k] != 0) ++s->taken;
          }
          // Complete only when every slot has a team: a short list leaves the
          // stage to its qualifiers instead of playing team 0.
          s->teamsComplete = s->taken == s->teamCount ? 1 : 0;
          // Shuffling has to come before the match entries are read, since each match copies its
          // team ids from the slots.
          if (s->teamsComplete && s->shuffle == 1 && s->slots[0] != 0) s->shuffleSlots();
        }
      }
      s->competition = static_cast<std::uint8_t>(c);
      for (int k = 0; k < s->teamCount; ++k) addTeam(s->slots[k]);
      for (int k = 0; k < s->poolSize; ++k) addTeam(s->pool[k]);
      ScriptMatch e;
      int entries = 0;
      while (ok && script->readMatch(&e)) {
        if (matchCount_ >= MAX_MATCHES) {
          ok = false;
          PRINT_alert("TM: %s, block %d: the season holds more than 1000 matches; refused\n", script->name(), block);
          break;
        }
        // Slots are signed bytes, so negatives are tested too. The limit is this stage's team
        // count, not the 64 places of the array.
        if (e.homeSlot < 0 || e.awaySlot < 0 || e.homeSlot >= s->teamCount || e.awaySlot >= s->teamCount) {
          ok = false;
          PRINT_alert("TM: %s, block %d: a match names a slot outside its stage; refused\n", script->name(), block);
          break;
        }
        SeasonMatch& m = matches_[matchCount_++];
        std::memset(&m, 0, sizeof m);
        m.homeSlot = e.homeSlot;
        m.awaySlot = e.awaySlot;
        m.reserved[0] = e.reserved[0];
        m.reserved[1] = e.reserved[1];
        m.weekday = e.weekday;
        m.day = e.day;
        m.month = e.month;
        m.yearOffset = e.yearOffset;
        m.seasonNumber = static_cast<std::uint8_t>(control->seasonsPlayed);
        m.groupId = s->groupId;
        m.competition = static_cast<std::uint8_t>(c);
        m.r.competition = static_cast<std::uint8_t>(c);
        m.stageNumber = s->stageNumber;
        m.stageIndex = stageIndex;
        m.roundNumber = s->roundNumber;
        m.tieMode = s->tieMode;
        m.r.tieMode = s->tieMode;
        m.stageKind = s->kind;
        // The key sorts the schedule; the date without the weekday is what the same-day
        // comparisons use.
        m.key = packDate(e.weekday, e.day, e.month, e.yearOffset);
        m.date = dateless(m.key);
        // Otherwise both teams stay 0 and the match is not marked as a user match by this build.
        if (s->teamsComplete) {
          m.homeTeam = s->slots[m.homeSlot];
          m.awayTeam = s->slots[m.awaySlot];
          m.teamsAssigned = 1;
        }
        ++entries;
      }
      if (!ok || script->failed()) {
        ok = false;
        break;
      }
      if (s->state == STAGE_BUILT) s->matchTotal = static_cast<std::uint16_t>(entries);
      s->matchesPlayed = 0;
      if (s->stageNumber == 0 && s->teamsComplete) s->open();
      // Counts the stages sharing a stage number, so eight parallel groups numbered 1 give
      // groups[1] = 8. It stops at 255 instead of wrapping to 0.
      if (progress_[c].groups[s->stageNumber] < 255) ++progress_[c].groups[s->stageNumber];
      lastStageNumber = s->stageNumber;
    }
    // readStage returns 0 both at the end of a block and on a fault; only failed() tells them
    // apart.
    if (script->failed()) ok = false;
    progress_[c].lastStageNumber = static_cast<std::uint8_t>(lastStageNumber);
  }
  if (!ok && script->failed()) PRINT_alert("TM: script refused: %s\n", script->error().c_str());
  // TeamSelect is shared, so its script index is put back on refusal as well as on success.
  select->setScript(savedIndex);
  script->~Script();
  MEM_free(script);
  if (!ok) {
    matchCount_ = 0;
    stageCount_ = 0;
    teamCount_ = 0;
    return;
  }
  // Which matches belong to the users, and the first of each competition.
  for (int i = 0; i < matchCount_; ++i) markUserMatches(&matches_[i]);
  orderSchedule();
  // Needs the sorted schedule, as script order need not be date order.
  bool seen[MAX_COMPETITIONS] = {};
  for (int p = 0; p < matchCount_; ++p) {
    SeasonMatch& m = matches_[schedule_[p].match];
    if (m.userMatch && m.competition < MAX_COMPETITIONS && !seen[m.competition]) {
      seen[m.competition] = true;
      m.firstUserMatch = 1;
    }
  }
  // A team found in no stage gives -1, which is raised to 0 so that the value can always index the
  // team arrays.
  userTeamIndex_ = controlledCount_ > 0 ? std::max(0, teamIndex(controlled_[0])) : 0;
  progressCount_ = competitionCount_;
  built_ = true;
}

// Sorts indexes, not matches, so match numbers stay valid. The order must come out the same on
// each rebuild, because saved results carry no match number, only their position.
void Season::orderSchedule() {
  for (int i = 0; i < matchCount_; ++i) schedule_[i] = {matches_[i].key, i};
  // Equal keys keep their match order.
  std::stable_sort(schedule_, schedule_ + matchCount_,
                   [](const ScheduleEntry& a, const ScheduleEntry& b) { return a.key < b.key; });
  position_ = 0;
  setCurrent();
  injuryRecovery();
  firstKey_ = current_ >= 0 ? matches_[current_].key : 0;
  for (int p = 0; p < matchCount_; ++p) {
    SeasonMatch& m = matches_[schedule_[p].match];
    m.order = static_cast<std::uint16_t>(p);
    // Days are counted from the first match, which gets 0.
    m.dayNumber = static_cast<std::uint16_t>(dayDistance(static_cast<std::uint32_t>(firstKey_), m.key));
  }
}

void Season::setCurrent() { current_ = position_ < matchCount_ ? schedule_[position_].match : -1; }

// Works once per new match day, so several matches on one day subtract nothing extra. From day 3
// to day 10, d is 7: injuries lose 7 days and fatigue 24 (24.5 cut down). The cut is made per
// step, so two single days take 3 + 3 = 6 where one two-day step takes 7.
void Season::injuryRecovery() {
  if (current_ < 0 || replaying_) return;
  const std::int32_t day = matches_[current_].dayNumber;
  if (day <= lastRecoveryDay_) return;
  const std::int32_t d = day - lastRecoveryDay_;
  lastRecoveryDay_ = day;
  namespace db = DB::PELUX;
  db::Database* base = db::selectMainDatabase();
  if (!base) return;
  auto subtract = [&](const char* table, const char* column, std::int32_t amount) {
    const db::Handle def = base->tableDefinition(table);
    db::Table* t = def != db::NO_RECORD ? base->loadedTableFor(def) : nullptr;
    if (!t || amount <= 0) return;
    db::SubtractInt op(column, amount);
    db::TableCursor pass = t->cursorAll().update(&op);
    pass.close();
  };
  subtract("playerstasis", "injurydaysout", d);
  subtract("playerstats", "fatigue", static_cast<std::int32_t>(d * 3.5));
}

// --- Records, the walk and the searches ---------------------------------------------------------

void Season::fillRecord(Fixture* f, const SeasonMatch& m) const {
  // Clears the whole record first, so tie, table and kick-off details must be added after this
  // call.
  std::memset(f, 0, sizeof *f);
  f->valid = 1;
  f->homeSlot = m.homeSlot;
  f->awaySlot = m.awaySlot;
  f->reserved[0] = m.reserved[0];
  f->reserved[1] = m.reserved[1];
  f->weekday = m.weekday;
  f->day = m.day;
  f->month = m.month;
  f->yearOffset = m.yearOffset;
  f->seasonNumber = m.seasonNumber;
  f->userMatch = m.userMatch;
  f->userHome = m.userHome;
  f->userAway = m.userAway;
  f->homeTeam = m.homeTeam;
  f->awayTeam = m.awayTeam;
  f->r = m.r;
  f->competition = m.competition;
  f->roundNumber = m.roundNumber;
  f->dayNumber = m.dayNumber;
  f->date = m.date;
  f->order = m.order;
  f->stageKind = m.stageKind;
  f->stageIndex = static_cast<std::uint8_t>(m.stageIndex);
  f->meetings = m.stageIndex >= 0 && m.stageIndex < stageCount_ ? stages_[m.stageIndex].meetings : 0;
  f->firstUserMatch = m.firstUserMatch;
}

namespace {
// The caller must already know that the team plays in the match: anything but the home team counts
// as away. Team 0 leaves userSide at 0.
void searchHit(Fixture* f, std::int32_t team) {
  if (team != 0) f->userSide = f->homeTeam == team ? 0 : 1;
  f->displayCode = f->competition == 1 ? 2 : f->competition == 2 ? 1 : 0;
  kickOff(static_cast<std::int8_t>(f->weekday), &f->kickOffHour, &f->kickOffMinute);
}
}  // namespace

// Returns the index of the user match without playing it, so a second call gives the same match
// until its result is applied. At the end it returns -1 and sets over_, which makes later calls
// return at once.
std::int32_t Season::nextMatch(Fixture* record) {
  std::memset(record, 0, sizeof *record);
  if (over_) return -1;
  while (position_ < matchCount_ && current_ >= 0) {
    SeasonMatch& m = matches_[current_];
    if (m.userMatch) {
      fillRecord(record, m);
      tieInfo(record, current_);
      tableInfo(record);
      currentMonth_ = m.month;
      currentDay_ = m.day;
      currentYear_ = m.yearOffset;
      currentDate_ = m.date;
      Fixture shown;
      // Also announces the matches already played on the user's match day, including those the
      // loop below has just resolved.
      for (int p = 0; p < matchCount_; ++p) {
        const SeasonMatch& o = matches_[schedule_[p].match];
        if (o.date == m.date && o.r.played) {
          fillRecord(&shown, o);
          Event::instance()->announceFixture(shown);
        }
      }
      return current_;
    }
    Fixture played;
    // applyResult has to move position_ and current_ on, or this loop would stay at the same
    // match.
    applyResult(&played, current_, false);
  }
  record->valid = 0;
  over_ = 1;
  return -1;
}

// Looks ahead without moving the walk and returns the date, or -1. afterNext skips just the match
// at the current position: at 12 the search starts at 13. That is the following user match only
// once nextMatch has stopped on one.
std::int32_t Season::nextUserMatch(Fixture* record, bool afterNext) {
  for (int p = position_ + (afterNext ? 1 : 0); p < matchCount_; ++p) {
    const SeasonMatch& m = matches_[schedule_[p].match];
    if (!m.userMatch) continue;
    if (record) fillRecord(record, m);
    return m.date;
  }
  return -1;
}

// Each call continues after the previous hit; resetSearch starts again. The record is overwritten
// by matches passed over too, so it is meaningful only when 1 is returned.
int Season::findTeamMatch(Fixture* record, std::int32_t team) {
  while (dateCursor_ < matchCount_) {
    const SeasonMatch& m = matches_[schedule_[dateCursor_++].match];
    fillRecord(record, m);
    if (m.homeTeam == team || m.awayTeam == team) {
      searchHit(record, team);
      return 1;
    }
  }
  return 0;
}

// Uses the same cursor as findTeamMatch, so the two searches cannot be interleaved. The date may
// be given with or without its weekday.
int Season::findMatchOnDate(Fixture* record, std::uint16_t date) {
  while (dateCursor_ < matchCount_) {
    const SeasonMatch& m = matches_[schedule_[dateCursor_++].match];
    fillRecord(record, m);
    if (m.date == dateless(date)) {
      searchHit(record, 0);
      return 1;
    }
  }
  return 0;
}

// Returns 0 both when the first match is the last on that date and when the date has no match.
std::int32_t Season::lastOrderOnDate(std::uint16_t date) const {
  std::int32_t order = 0;
  for (int p = 0; p < matchCount_; ++p)
    if (matches_[schedule_[p].match].date == dateless(date)) order = p;
  return order;
}

void Season::currentDate(std::int32_t* month, std::int32_t* day, std::int32_t* yearOffset) const {
  if (month) *month = currentMonth_;
  if (day) *day = currentDay_;
  if (yearOffset) *yearOffset = currentYear_;
}

std::int32_t Season::pitchWear(std::int32_t team) const {
  const int i = teamIndex(team);
  return i >= 0 ? wear_[i] : 0;
}

// Entry p belongs to schedule position p, so the log is only usable with an identically ordered
// schedule. Leg scores and winners are not stored, as applying the results again restores them.
void Season::saveResults(TmControlImpl* control) const {
  const int n = std::min(position_, TmControlImpl::LOG_ENTRIES);
  for (int p = 0; p < n; ++p) {
    const MatchResult& r = matches_[schedule_[p].match].r;
    std::uint8_t* out = control->log[p];
    out[0] = r.homeGoals;
    out[1] = r.awayGoals;
    out[2] = r.homePenalties;
    out[3] = r.awayPenalties;
    out[4] = r.extraTime;
  }
  control->logCount = n;
  control->drawCounts[0] = Random::instance()->drawCount(0);
  control->drawCounts[1] = Random::instance()->drawCount(1);
}

void Season::replayLog(TmControlImpl* control) {
  control->rewindLog();
  std::uint8_t e[5];
  // readResult is tested last, so no entry is consumed once the schedule has ended. The walk stops
  // at the first match without a logged result, which becomes the current one.
  while (position_ < matchCount_ && current_ >= 0 && control->readResult(e)) {
    // A logged result goes through the apply path as a played result: the
    // aggregate rule and the tie winners hold, nothing is drawn or scored.
    Fixture f;
    std::memset(&f, 0, sizeof f);
    f.r.homeGoals = e[0];
    f.r.awayGoals = e[1];
    f.r.homePenalties = e[2];
    f.r.awayPenalties = e[3];
    f.r.extraTime = e[4];
    applyResult(&f, current_, true);
  }
}

}  // namespace TM
