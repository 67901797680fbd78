// The control state's end of season, rollover and its part of the season block.
#include <algorithm>
#include <cstring>

#include "competitions/tm_bytes.h"
#include "competitions/tm_control.h"
#include "competitions/tm_event.h"
#include "competitions/tm_season.h"
#include "competitions/tm_stats.h"
#include "competitions/tm_teamselect.h"
#include "platform/print.h"

namespace TM {

namespace {

// Reads the four bytes as a signed value, so a damaged count or index can come out negative; check
// tests for below 0 as well as above the limit for that reason.
std::int32_t geti(const std::uint8_t* p) { return static_cast<std::int32_t>(getLe32(p)); }

// Offsets of the control state's fields in the season block.
constexpr int kControlledCountAt = 0, kControlledAt = 4, kLogCountAt = 36, kUserDivisionAt = 40,
              kDivisionCountAt = 44, kCompetitionCountAt = 48, kEntriesAt = 52, kSecondAt = 84, kKindsAt = 116,
              kSeedsAt = 148, kDrawCountAt = 292, kLogAt = 296, kSelectionAt = 5296, kSeasonsAt = 9452,
              kCompetitionIdAt = 9456;
// The log area before it takes 5 bytes an entry, 296 + 1000 * 5 = 5296, and the selection must end
// exactly where the season count starts. If SAVE_SIZE changes, the build stops here instead of
// save writing over the fields behind it.
static_assert(kSelectionAt + TeamSelect::SAVE_SIZE == kSeasonsAt, "the team selection fills its area");

// Kinds 4 to 9 are the ones seasonOver turns into award codes 0 to 5 by subtracting 4; 0 is also
// what an emptied competition slot holds.
bool validKind(std::int32_t kind) { return kind == 0 || (kind >= 4 && kind <= 9); }

// The position of a team in a team list, -1 when absent.
int findIn(const TeamSelect::TeamList& list, std::int32_t team) {
  // The first match counts. The result is an index for setEntry, so callers must test for -1
  // before using it.
  for (int i = 0; i < list.count; ++i)
    if (list.teams[i] == team) return i;
  return -1;
}

}  // namespace

// Looks at the first count entries and ignores what lies behind them, so a freshly reset list
// contains no team, not even team 0.
bool TmControlImpl::OutcomeList::contains(std::int32_t team) const {
  for (int i = 0; i < count; ++i)
    if (teams[i] == team) return true;
  return false;
}

// A ninth team is dropped without notice, and duplicates are not looked for; a caller that needs a
// team listed once asks contains first, as seasonOver does for the cup winners.
void TmControlImpl::OutcomeList::add(std::int32_t team) {
  if (count < 8) teams[count++] = team;
}

// --- End of season ------------------------------------------------------------------------------

void TmControlImpl::seasonOver(Season* season) {
  // The lists and flags describe one season and stay readable until the next call. newSeason works
  // from them, so seasonOver has to run first; without this reset last season's teams would be
  // entered or moved again.
  listA = listB = promoted = relegated = OutcomeList{};
  userInA = userInB = userPromoted = userRelegated = 0;
  TeamSelect* select = TeamSelect::instance();
  std::int32_t order[STAGE_MAX_SLOTS] = {};
  // order holds the team ids by final league position, index 0 being the top. The outcome
  // positions below index into it.
  const int n = season->leagueOrder(order);
  std::int32_t league = 0;
  // Only the league value is fetched here, to hand it back unchanged to setList, which replaces
  // the teams by the final order. newSeason later finds the moving teams in this list.
  select->getList(userDivision, nullptr, &league);
  select->setList(userDivision, n, order, league);
  // The other divisions' lists are shuffled (with one division none is).
  for (int d = 0; d < divisionCount && divisionCount > 1; ++d)
    if (d != userDivision) select->shuffleList(d);
  // The first header tells which final positions lead where. With no header loaded the outcome
  // lists start empty, and listB can still gain cup winners further down.
  if (headerCount > 0) {
    const CompetitionHeader& h = headers[0];
    for (int i = 0; i < h.outcomeCount && i < 12; ++i) {
      const CompetitionHeader::Outcome& o = h.outcomes[i];
      // Positions count from 0, so in a league of 18 teams position 17 is the last usable one; an
      // outcome for position 18 is passed over instead of reading an unfilled slot.
      if (o.position >= n) continue;
      const std::int32_t team = order[o.position];
      // Types 0 and 3 are treated alike and need the code to pick the European list; types 1 and 2
      // mean promotion and relegation whatever the code. Other combinations have no effect.
      if ((o.type == 0 || o.type == 3) && o.code == KIND_EUROPE_A) listA.add(team);
      else if ((o.type == 0 || o.type == 3) && o.code == KIND_EUROPE_B) listB.add(team);
      else if (o.type == 1) promoted.add(team);
      else if (o.type == 2) relegated.add(team);
    }
  }

  // The user's season.
  const std::int32_t user = controlledCount > 0 ? controlled[0] : 0;
  // The summary belongs to the season, not to the Stats object. What collect, award, rankings and
  // records write into it therefore outlives Stats::destroy below.
  SeasonSummary& summary = season->summary();
  season->teamRows(season->userTeamIndex(), &summary.league, &summary.other);
  // Without a Stats object the awards are skipped, but lists, flags and news are still made.
  // collect must come before the first award, because it sets the summary that award writes to.
  Stats* stats = Stats::create();
  if (stats) stats->collect(season);
  // The champion: the final's winner in a country whose league ends in one,
  // the league leader elsewhere. No winner (0) is nobody's title.
  const std::int32_t champion = competitionId == 15 ? season->competitionWinner(0) : season->leader();
  // Slot 0 is the league, which is why the cup loops start at 1.
  if (competitionCount > 0) competitions[0].winner = champion;
  for (int c = 1; c < competitionCount; ++c) {
    competitions[c].winner = season->competitionWinner(c);
    const std::int32_t kind = competitions[c].kind;
    // Kind minus 4 is the award code: winning a competition of kind 6 gives award(2). The test on
    // user keeps a season without a controlled team from matching a winner of 0.
    if (stats && user != 0 && competitions[c].winner == user && kind >= 4 && kind <= 9) stats->award(kind - 4);
  }
  if (listA.contains(user) && user != 0) {
    userInA = 1;
    if (stats) stats->award(AWARD_QUALIFIED_A);
  }
  // Winners of kinds 4 and 5 join list B after the league's own qualifiers, except under
  // competition ids 15 and 16. The contains test keeps a team that got there by its league place,
  // or won both cups, from being listed twice.
  if (competitionId != 15 && competitionId != 16)
    for (int c = 1; c < competitionCount; ++c) {
      const std::int32_t winner = competitions[c].winner;
      if ((competitions[c].kind == 4 || competitions[c].kind == 5) && winner != Season::NO_WINNER &&
          !listB.contains(winner))
        listB.add(winner);
    }
  if (listB.contains(user) && user != 0) {
    userInB = 1;
    if (stats) stats->award(AWARD_QUALIFIED_B);
    // List A takes precedence for the user. newSeason then sets up the kind A competition and
    // removes those of kind B, so the user never plays in both.
    if (userInA) userInB = 0;
  }
  if (promoted.contains(user) && user != 0) {
    userPromoted = 1;
    if (stats) stats->award(AWARD_PROMOTED);
  }
  if (relegated.contains(user) && user != 0) {
    userRelegated = 1;
    if (stats) stats->award(AWARD_RELEGATED);
  }
  // Both need the rows gathered by collect, and the object must not be used after destroy.
  if (stats) {
    stats->rankings();
    stats->records();
    Stats::destroy(stats);
  }

  // addTeam and setDivision fill the news item still being built and pushNews closes it, so the
  // push has to come last. An empty list returns early and makes no news. The division reported is
  // the one just played in, since newSeason has not moved the user yet.
  Event* e = Event::instance();
  auto announce = [&](const OutcomeList& list, std::int32_t kind, bool withDivision) {
    if (list.count == 0) return;
    for (int i = 0; i < list.count; ++i) e->addTeam(list.teams[i]);
    if (withDivision) e->setDivision(userDivision);
    e->pushNews(kind);
  };
  announce(listA, NEWS_EUROPE_A, false);
  announce(listB, NEWS_EUROPE_B, false);
  announce(promoted, NEWS_PROMOTED, true);
  announce(relegated, NEWS_RELEGATED, true);
}

void TmControlImpl::newSeason() {
  // The rollover uses the lists and flags left by seasonOver. Team exchanges come before the
  // change of userDivision, because they need the old division to find its neighbours.
  ++seasonsPlayed;
  drawSeeds();
  TeamSelect* select = TeamSelect::instance();
  auto european = [&](bool in, const OutcomeList& list, std::int32_t kind, std::int32_t entry, std::int32_t id) {
    if (in) {
      // An existing competition of the kind is kept, so a user who qualifies again does not get a
      // second one. With every slot taken none is added.
      bool exists = false;
      for (int c = 0; c < competitionCount; ++c) exists |= competitions[c].kind == kind;
      if (!exists && competitionCount < MAX_COMPETITIONS) {
        competitions[competitionCount] = {entry, 1, kind, 0};
        // Uses the index of the new slot, so it must come before the count grows.
        select->setCompetitionId(competitionCount, id);
        ++competitionCount;
      }
      // The entrants are renewed even when the competition already existed. At most one of the two
      // calls gets here, as seasonOver clears userInB when userInA is set.
      select->setEuropeanEntrants(list.teams, list.count);
      return;
    }
    // Every competition of the kind goes, the later ones moving down.
    for (int c = 0; c < competitionCount;) {
      // c moves on only past a slot that stays. After a removal the next competition sits in slot
      // c and must be tested too, otherwise the second of two neighbours of the same kind would be
      // missed.
      if (competitions[c].kind != kind) {
        ++c;
        continue;
      }
      for (int k = c; k + 1 < competitionCount; ++k) competitions[k] = competitions[k + 1];
      competitions[competitionCount - 1] = {};
      // The selection keeps its competitions under the same indices, so it has to drop the same
      // slot.
      select->removeCompetition(c);
      --competitionCount;
    }
  };
  european(userInA != 0, listA, KIND_EUROPE_A, 1, EUROPE_A_ID);
  european(userInB != 0, listB, KIND_EUROPE_B, 0, EUROPE_B_ID);

  // Promoted teams change places with the last teams of the division above,
  // relegated ones with the first teams of the division below.
  auto swap = [&](const OutcomeList& moving, int other, bool fromEnd) {
    // The top division has no division above (other is -1) and the last none below; the exchange
    // is then left out.
    if (moving.count == 0 || other < 0 || other >= divisionCount || other >= TeamSelect::LISTS) return;
    const TeamSelect::TeamList& theirs = select->list(other);
    for (int k = 0; k < moving.count; ++k) {
      // With 20 teams above and 3 promoted, k = 0, 1, 2 gives places 17, 18 and 19; relegated
      // teams take places 0, 1 and 2 below.
      const int at = fromEnd ? theirs.count - moving.count + k : k;
      const int mine = findIn(select->list(userDivision), moving.teams[k]);
      if (at < 0 || at >= theirs.count || mine < 0) continue;
      // Read before the first setEntry overwrites that place. Each exchange swaps one team for
      // one, so both lists keep their length.
      const std::int32_t exchanged = theirs.teams[at];
      select->setEntry(other, at, moving.teams[k]);
      select->setEntry(userDivision, mine, exchanged);
    }
  };
  swap(promoted, userDivision - 1, true);
  swap(relegated, userDivision + 1, false);

  // Bounded at both ends, so the division index stays valid. The league's entry and the selection
  // are then pointed at the new division.
  if (userPromoted && userDivision > 0) --userDivision;
  if (userRelegated && userDivision + 1 < divisionCount) ++userDivision;
  if (competitionCount > 0) competitions[0].entry = userDivision;
  select->setBlock(userDivision);
  select->setCompetition(0, userDivision);
  // Last season's outcomes must not be applied again; with a count of 0 seasonOver reads no
  // header.
  headerCount = 0;
}

// Either pointer may be null. newSeason does not clear the flags, so after the rollover this gives
// the new division together with the change that led to it.
void TmControlImpl::divisionChange(std::int32_t* division, std::int32_t* changed) const {
  if (division) *division = userDivision;
  if (changed) *changed = userPromoted || userRelegated ? 1 : 0;
}

// Does nothing without a record or in a mode other than 2. A competition index at or past the
// count gives kind 0.
void TmControlImpl::userCompetitionKind(Fixture* record) const {
  if (!record || TeamSelect::instance()->mode() != 2) return;
  const int c = record->r.competition;
  record->userCompetitionKind = static_cast<std::uint8_t>(c < competitionCount ? competitions[c].kind : 0);
}

// --- The season block -----------------------------------------------------------------------------

void TmControlImpl::save(std::uint8_t* block) const {
  // The count takes a single byte, and check and restore read just that byte.
  block[kControlledCountAt] = controlledCount;
  for (int i = 0; i < MAX_CONTROLLED; ++i) putLe32(block + kControlledAt + 4 * i, static_cast<std::uint32_t>(controlled[i]));
  putLe32(block + kLogCountAt, static_cast<std::uint32_t>(logCount));
  putLe32(block + kUserDivisionAt, static_cast<std::uint32_t>(userDivision));
  putLe32(block + kDivisionCountAt, static_cast<std::uint32_t>(divisionCount));
  block[kCompetitionCountAt] = competitionCount;
  for (int c = 0; c < MAX_COMPETITIONS; ++c) {
    putLe32(block + kEntriesAt + 4 * c, static_cast<std::uint32_t>(competitions[c].entry));
    putLe32(block + kSecondAt + 4 * c, static_cast<std::uint32_t>(competitions[c].secondScript));
    putLe32(block + kKindsAt + 4 * c, static_cast<std::uint32_t>(competitions[c].kind));
  }
  // Row by row, four bytes each: seeds[1][2] lies at 148 + 4 * 8 = 180, and the 36 values end at
  // 292, where the draw count starts.
  for (int r = 0; r < 6; ++r)
    for (int k = 0; k < 6; ++k) putLe32(block + kSeedsAt + 4 * (6 * r + k), seeds[r][k]);
  putLe32(block + kDrawCountAt, drawCounts[0]);
  // Bounds the copy to the log's room, whatever the count says.
  const int n = std::clamp(logCount, 0, LOG_ENTRIES);
  std::memcpy(block + kLogAt, log, static_cast<std::size_t>(n) * 5);
  TeamSelect::instance()->save(block + kSelectionAt);
  putLe32(block + kSeasonsAt, static_cast<std::uint32_t>(seasonsPlayed));
  // Stored low byte first and cut to 16 bits; restore puts the two bytes together again. The
  // winners are not part of the block.
  block[kCompetitionIdAt] = static_cast<std::uint8_t>(competitionId);
  block[kCompetitionIdAt + 1] = static_cast<std::uint8_t>(competitionId >> 8);
}

// Judges a block without touching the state. The first fault found is the one reported, and the
// later tests are skipped once there is one.
bool TmControlImpl::check(const std::uint8_t* block, std::string* why) {
  const char* fault = nullptr;
  const int competitionsIn = block[kCompetitionCountAt];
  const std::int32_t logEntries = geti(block + kLogCountAt);
  const std::int32_t divisions = geti(block + kDivisionCountAt), division = geti(block + kUserDivisionAt);
  if (block[kControlledCountAt] > MAX_CONTROLLED) fault = "the controlled-team count is above 8";
  else if (competitionsIn > MAX_COMPETITIONS) fault = "the competition count is above 8";
  else if (logEntries < 0 || logEntries > LOG_ENTRIES) fault = "the result-log count is above 1000";
  else if (divisions < 0 || divisions > 4 || division < 0 || (divisions > 0 && division >= divisions))
    fault = "the division count or the user division is out of range";
  // The fault test also bounds the loop: a count above 8 has already set a fault, so no slot
  // beyond the eighth is read.
  for (int c = 0; c < competitionsIn && !fault; ++c) {
    const std::int32_t entry = geti(block + kEntriesAt + 4 * c), second = geti(block + kSecondAt + 4 * c);
    if (entry < 0 || entry >= 8) fault = "a competition's block index is out of range";
    else if (second != 0 && second != 1) fault = "a competition's script flag is neither 0 nor 1";
    else if (!validKind(geti(block + kKindsAt + 4 * c))) fault = "a competition's kind is unknown";
  }
  // The selection judges its own area and supplies its own message.
  const char* selection = nullptr;
  if (!fault && !TeamSelect::check(block + kSelectionAt, &selection)) fault = selection;
  if (why) *why = fault ? fault : "";
  return fault == nullptr;
}

bool TmControlImpl::restore(const std::uint8_t* block) {
  // Comes before any assignment, so a refused block leaves the current state as it was.
  if (!check(block, nullptr)) return false;
  controlledCount = block[kControlledCountAt];
  for (int i = 0; i < MAX_CONTROLLED; ++i) controlled[i] = geti(block + kControlledAt + 4 * i);
  userDivision = geti(block + kUserDivisionAt);
  divisionCount = geti(block + kDivisionCountAt);
  competitionCount = block[kCompetitionCountAt];
  for (int c = 0; c < MAX_COMPETITIONS; ++c)
    competitions[c] = {geti(block + kEntriesAt + 4 * c), geti(block + kSecondAt + 4 * c),
                       geti(block + kKindsAt + 4 * c), 0};
  for (int r = 0; r < 6; ++r)
    for (int k = 0; k < 6; ++k) seeds[r][k] = getLe32(block + kSeedsAt + 4 * (6 * r + k));
  // Stream 0 is stepped on to its saved count after the replay; stream 1
  // draws again exactly what it drew while the logged results were played.
  drawCounts[0] = getLe32(block + kDrawCountAt);
  // The log is gone through from its start, hence the cursor at 0.
  drawCounts[1] = 0;
  logCount = geti(block + kLogCountAt);
  logCursor = 0;
  // Clears the entries behind the restored ones. The copy after it fits because check has limited
  // the count to the log's room.
  std::memset(log, 0, sizeof log);
  std::memcpy(log, block + kLogAt, static_cast<std::size_t>(logCount) * 5);
  seasonsPlayed = geti(block + kSeasonsAt);
  competitionId = block[kCompetitionIdAt] | block[kCompetitionIdAt + 1] << 8;
  // Headers, lists and flags are not in the block, so they go back to empty instead of keeping
  // those of the career that was loaded before.
  headerCount = 0;
  listA = listB = promoted = relegated = OutcomeList{};
  userInA = userInB = userPromoted = userRelegated = 0;
  return true;
}

}  // namespace TM
