/*
 * Sets up and holds the state a season is built from: the controlled teams, the competition list,
 * the random seeds, the header records and the result log. begin does the setting up, taking the
 * mode and block indices from TeamSelect. Streams 0 and 1 start from the same two seed rows in
 * drawSeeds and prepareSeason, so a season can be rebuilt from kept seeds. Writing and reading the
 * log share one cursor, which has to be rewound between the two.
 */
#include "competitions/tm_control.h"

#include <cstring>
#include "competitions/tm_alloc.h"
#include "competitions/tm_random.h"
#include "competitions/tm_teamselect.h"
#include "db/image.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "platform/mathutil.h"
#include "platform/memory.h"

namespace TM {

namespace {
// Career countries: division count and the blocks of their cups (0 ends).
struct CareerRow {
  std::int32_t divisions;
  std::int32_t cups[2];
};
// Null for a country without a career; begin then leaves the competition list empty.
const CareerRow* careerRow(std::int32_t country) {
  static constexpr CareerRow kEngland{4, {4, 5}}, kFrance{2, {2, 3}}, kTwo{2, {2, 0}}, kOne{1, {1, 0}},
      kNone{1, {0, 0}};
  switch (country) {
    case 1: return &kEngland;
    case 2: return &kFrance;
    case 3: case 4: case 5: return &kTwo;
    case 6: case 7: case 9: case 10: case 11: case 12: case 13: case 14: case 16: case 17: return &kOne;
    case 15: return &kNone;
    default: return nullptr;
  }
}
// The controlled teams' players start rested and in good heart.
void freshenSquads(const std::int32_t* teams, int count) {
  namespace db = DB::PELUX;
  db::Database* d = db::selectMainDatabase();
  db::Table* stats = d ? db::openTable("playerstats") : nullptr;
  if (!stats) return;
  for (int t = 0; t < count; ++t) {
    // The links lead from the team to its players, whose rows in playerstats are then updated one
    // by one.
    db::RecordList links =
        d->findTable(d->where(db::Condition("teamid", 0, teams[t])), "teamplayerlinks").selectAll();
    for (std::int32_t i = 0; i < links.size(); ++i) {
      db::SetInt morale("playermorale", 75), fatigue("fatigue", 0), rating("matchrating", 5);
      db::Update::append(db::Update::append(&morale, &fatigue), &rating);
      db::TableCursor cursor =
          stats->cursorWhere(db::Condition("playerid", 0, links[i].getInt("playerid"))).update(&morale);
      cursor.close();
    }
  }
}

}  // namespace

TmControlImpl* TmControlImpl::create() {
  TmControlImpl* control = nullptr;
  return createTagged(control, "TM::TmControlImpl");
}

void TmControlImpl::destroy(TmControlImpl* control) { destroyTagged(control); }

void TmControlImpl::begin(std::int32_t id, const std::int32_t* teams, int count) {
  competitionId = id;
  // Held to the array's eight places: a count of 10 keeps the first 8 teams, a negative one none.
  controlledCount = static_cast<std::uint8_t>(count < 0 ? 0 : count > 8 ? 8 : count);
  for (int i = 0; i < controlledCount; ++i) controlled[i] = teams[i];
  if (id == COMPETITION_NONE) return;
  freshenSquads(controlled, controlledCount);
  headerCount = 0;
  if (!keepSeeds) drawSeeds();
  TeamSelect* select = TeamSelect::instance();
  select->buildLists();
  competitionCount = 0;
  if (select->mode() == 1 || select->mode() == 3) {
    competitions[0] = {select->scriptIndex(), 0, 0, 0};
    competitionCount = 1;
    select->setCompetition(0, select->blockIndex());
  } else if (select->mode() == 2) {
    const CareerRow* row = careerRow(id);
    if (row) {
      competitions[0] = {select->blockIndex(), 0, 0, 0};
      competitionCount = 1;
      divisionCount = row->divisions;
      userDivision = select->blockIndex();
      select->setCompetition(0, select->blockIndex());
      // Kinds follow the cup's place, not its block: country 2 has blocks 2 and 3, which become
      // kinds 4 and 5 behind the league, three competitions in all.
      for (int k = 0; k < 2 && row->cups[k] != 0; ++k) {
        competitions[competitionCount] = {row->cups[k], 0, 4 + k, 0};
        select->setCompetition(competitionCount, row->cups[k]);
        ++competitionCount;
      }
    }
  }
  // The request to keep the seeds lasts for one begin; the next draws new ones unless asked again.
  keepSeeds = 0;
}

void TmControlImpl::drawSeeds() {
  for (auto& row : seeds)
    for (std::uint32_t& s : row) s = MATH_random();
  Random::instance()->seed(0, seeds[0]);
  Random::instance()->seed(1, seeds[1]);
  drawCounts[0] = drawCounts[1] = 0;
}

// Unlike drawSeeds this leaves seeds and drawCounts alone, since the rebuilt season needs both.
void TmControlImpl::prepareSeason() {
  restoring = 1;
  headerCount = 0;
  Random::instance()->seed(0, seeds[0]);
  Random::instance()->seed(1, seeds[1]);
}

// Hands out a place in the headers array, which stays owned by this object.
CompetitionHeader* TmControlImpl::nextHeader() {
  if (headerCount >= MAX_COMPETITIONS) return nullptr;
  return &headers[headerCount++];
}

// Moves only the cursor; logCount, where readResult stops, is not raised here.
bool TmControlImpl::logResult(const std::uint8_t entry[5]) {
  if (logCursor < 0 || logCursor >= LOG_ENTRIES) return false;
  std::memcpy(log[logCursor++], entry, 5);
  return true;
}

bool TmControlImpl::readResult(std::uint8_t entry[5]) {
  if (logCursor < 0 || logCursor >= LOG_ENTRIES || logCursor >= logCount) return false;
  std::memcpy(entry, log[logCursor++], 5);
  return true;
}

// Also wipes the seeds, the log and keepSeeds.
void TmControlImpl::clear() { *this = TmControlImpl(); }

}  // namespace TM
