/*
 * Assigns each player of a team a place in the lineup and a jersey number by rewriting the team's
 * player links. Rows are copied into a Squad before any change, so setLink never alters the rows a
 * loop is walking; a later step sees earlier writes only by building a new Squad. The lineup code
 * leans on the ascending sort by position, which puts the goalkeeper at index 0, then starters,
 * substitutes and the rest. Formation fitting also needs a formation source and a solver to be
 * set, while the playing cost has a built-in default.
 */
#include "db/lineup.h"

#include <cstdlib>

#include "db/loaders.h"
#include "db/query.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace {

namespace db = DB::PELUX;

RosterFormationSource g_formations = nullptr;
RosterPlayingCost g_cost = nullptr;
RosterAssignSolver g_solver = nullptr;

// One squad row as it was when selected.
struct SquadRow {
  std::int32_t playerId;
  std::int32_t position;
  std::int32_t preferred;
};

// The team's rows (its links joined with the players), sorted ascending by
// an attribute, copied out of the result. The block is the caller's to free.
class Squad {
 public:
  // count_ is set only once the block is filled, so after any early return size() is 0 and
  // callers' loops do nothing. operator[] does no bounds check.
  Squad(std::int32_t team, const char* sortAttribute) {
    db::Database* d = db::selectMainDatabase();
    if (!d) return;
    db::TableQuery1 query = d->findTable(d->where(db::Condition("teamid", 0, team)), "teamplayerlinks").join("players");
    db::RowList list = db::Selection::execute(query, db::TruePredicate());
    list.sortBy(sortAttribute);
    const std::int32_t n = list.size();
    if (n <= 0) return;
    rows_ = static_cast<SquadRow*>(MEM_alloc("DB::PELUX squad", static_cast<std::int32_t>(sizeof(SquadRow)) * n, 0));
    if (!rows_) {
      PRINT_alert("Squad of team %d: no memory for %d rows\n", team, n);
      return;
    }
    for (std::int32_t i = 0; i < n; ++i) {
      const db::Row row = list[i];
      rows_[i] = {row.getInt("playerid"), row.getInt("position"), row.getInt("preferredposition1")};
    }
    count_ = n;
  }
  ~Squad() {
    if (rows_) MEM_free(rows_);
  }
  // A copy would free the same block twice.
  Squad(const Squad&) = delete;
  Squad& operator=(const Squad&) = delete;

  std::int32_t size() const { return count_; }
  const SquadRow& operator[](std::int32_t i) const { return rows_[i]; }

 private:
  SquadRow* rows_ = nullptr;
  std::int32_t count_ = 0;
};

// One integer update of the team's link of a player.
void setLink(std::int32_t team, std::int32_t player, const char* column, std::int32_t value) {
  // A missing table is passed over silently, while a failed update only prints an alert; callers
  // get no result either way.
  db::Table* links = db::openTable("teamplayerlinks");
  if (!links) return;
  db::SetInt update(column, value);
  db::Condition key = db::Condition::andAlso(db::Condition("teamid", 0, team), db::Condition("playerid", 1, player));
  db::TableCursor cursor = links->cursorWhere(key).update(&update);
  if (!cursor.close()) PRINT_alert("Team %d: the %s of player %d could not be changed\n", team, column, player);
}

bool isOutfield(const SquadRow& row) { return row.preferred != ROSTER_GOALKEEPER; }

std::int32_t cost(std::int32_t preferred, std::int32_t slot) {
  return g_cost ? g_cost(preferred, slot) : ROSTER_defaultPlayingCost(preferred, slot);
}

}  // namespace

void ROSTER_setFormationSource(RosterFormationSource source) { g_formations = source; }
void ROSTER_setPlayingCost(RosterPlayingCost costFunction) { g_cost = costFunction; }
void ROSTER_setAssignSolver(RosterAssignSolver solver) { g_solver = solver; }

// Adds a price for the distance between lines, ten times a price for the distance between sides,
// and 1. For 3 and 12 the lines are 1 and 2 (10) and the sides 3 and 1 (2), giving 10 + 20 + 1 =
// 31. Different positions on the same line and side still cost 2, so only an exact match is free.
std::int32_t ROSTER_defaultPlayingCost(std::int32_t p, std::int32_t q) {
  if (p == q) return 0;
  static const std::int32_t kLine[7] = {1, 10, 30, 60, 100, 150, 250};
  // A side difference of 4 costs no more than a difference of 1.
  static const std::int32_t kSide[5] = {0, 1, 2, 2, 1};
  static const std::int32_t kLineOf[32] = {0, 0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3,
                                           3, 3, 3, 3, 2, 4, 4, 4, 4, 4, 5, 5, 5, 6, 6, 6};
  static const std::int32_t kSideOf[32] = {2, 2, 4, 3, 3, 2, 1, 1, 0, 3, 3, 2, 1, 1, 4, 3,
                                           3, 2, 1, 1, 0, 3, 3, 2, 1, 1, 3, 2, 1, 3, 2, 1};
  // Must come before the table lookups, which have 32 entries each. The result is 250 + 20 + 1 =
  // 271, the highest the tables can give.
  if (p < 0 || p > 31 || q < 0 || q > 31) return kLine[6] + 10 * kSide[2] + 1;  // as far apart as it gets
  return kLine[std::abs(kLineOf[q] - kLineOf[p])] + 10 * kSide[std::abs(kSideOf[q] - kSideOf[p])] + 1;
}

// A player without a stasis row counts as available, as does everyone when there is no main
// database. Only the first row found is read.
bool ROSTER_isPlayerAvailable(std::int32_t playerId) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return true;
  db::RecordList stasis = d->findTable(d->where(db::Condition("playerid", 0, playerId)), "playerstasis").selectAll();
  if (stasis.size() == 0) return true;
  const db::Record r = stasis[0];
  return r.getInt("currentredcardcount") == 0 && r.getInt("injurydaysout") == 0;
}

std::int32_t ROSTER_countAvailableOutfield(std::int32_t teamId) {
  Squad squad(teamId, "position");
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < squad.size(); ++i)
    if (isOutfield(squad[i]) && ROSTER_isPlayerAvailable(squad[i].playerId)) ++n;
  return n;
}

// The last holder of a shared number keeps it and earlier ones move up to the next free number.
// With 7, 7, 8 the first player tries 8, finds it taken and gets 9; the second then holds 7 alone.
void ROSTER_makeJerseyNumbersUnique(std::int32_t teamId) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return;
  db::RecordList list = d->findTable(d->where(db::Condition("teamid", 0, teamId)), "teamplayerlinks").selectAll();
  const std::int32_t n = list.size();
  if (n <= 0) return;
  // Player and number of each record; the numbers follow the changes made.
  auto* players = static_cast<std::int32_t*>(MEM_alloc("DB::PELUX jerseys", 8 * n, 0));
  if (!players) return;
  // One block of 2n four-byte integers holds both arrays, so the single MEM_free of players
  // releases both.
  std::int32_t* numbers = players + n;
  for (std::int32_t i = 0; i < n; ++i) {
    players[i] = list[i].getInt("playerid");
    numbers[i] = list[i].getInt("jerseynumber");
  }
  auto holders = [&](std::int32_t number) {
    std::int32_t count = 0;
    for (std::int32_t k = 0; k < n; ++k) count += numbers[k] == number;
    return count;
  };
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t number = numbers[i];
    if (holders(number) <= 1) continue;
    bool found = false;
    for (int tries = 0; tries < 100 && !found; ++tries) {
      // Keeps the candidate in 0 to 99, also from a negative start: 99 goes to 0, and -5 to 96. A
      // hundred tries therefore visit every number once.
      number = ((number + 1) % 100 + 100) % 100;
      found = holders(number) == 0;
    }
    if (!found) continue;  // every number is worn
    numbers[i] = number;
    setLink(teamId, players[i], "jerseynumber", number);
  }
  MEM_free(players);
}

void ROSTER_fitFormation(std::int32_t teamId) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return;
  db::RecordList team = d->findTable(d->where(db::Condition("teamid", 0, teamId)), "teams").selectAll();
  if (team.size() == 0) return;
  const std::int32_t formationId = team[0].getInt("formationid");
  const std::uint8_t* formation = g_formations && g_solver ? g_formations(formationId) : nullptr;
  if (!formation) return;
  // Byte 27 holds the number of outfield slots and the bytes from 28 on their positions. All are
  // checked before the first write, so a rejected formation leaves the links untouched.
  const std::int32_t slots = formation[27];
  if (slots < 1 || slots > ROSTER_MAX_SLOTS) return;
  for (std::int32_t s = 0; s < slots; ++s)
    if (formation[28 + s] > 31) return;
  Squad squad(teamId, "position");
  if (squad.size() - 1 < slots) return;  // too few players behind the goalkeeper

  std::int32_t costs[ROSTER_MAX_SLOTS * ROSTER_MAX_SLOTS];
  // Row r is a player and column s a slot, packed with a stride of slots: with 10 slots, player 2
  // and slot 3 land at index 23. The 1 + r skips the goalkeeper.
  for (std::int32_t r = 0; r < slots; ++r)
    for (std::int32_t s = 0; s < slots; ++s) costs[r * slots + s] = cost(squad[1 + r].preferred, formation[28 + s]);
  std::int32_t solution[ROSTER_MAX_SLOTS];
  // Without a solution the players take the slots in their current order.
  if (!g_solver(costs, slots, solution, ROSTER_ASSIGN_BUDGET))
    for (std::int32_t r = 0; r < slots; ++r) solution[r] = r;
  for (std::int32_t r = 0; r < slots; ++r)
    setLink(teamId, squad[1 + r].playerId, "position", formation[28 + solution[r]]);
}

void ROSTER_buildLineup(std::int32_t teamId) {
  bool changed = false;
  {
    Squad first(teamId, "position");
    if (first.size() > 0 && first[0].position != ROSTER_GOALKEEPER) {
      // No goalkeeper: the player with the lowest preferred position (a
      // goalkeeper when the squad has one) takes the place.
      Squad byPreference(teamId, "preferredposition1");
      if (byPreference.size() > 0) setLink(teamId, byPreference[0].playerId, "position", ROSTER_GOALKEEPER);
    }
  }
  {
    // Selected again so that a goalkeeper placed above now sorts to index 0, which this pass
    // skips. i - 1 is the number of outfield starters settled so far, while k walks the rows.
    Squad squad(teamId, "position");
    std::int32_t i = 1;
    std::int32_t k = 1;
    for (; k < squad.size() && i <= ROSTER_OUTFIELD_STARTERS; ++k) {
      const SquadRow& row = squad[k];
      // The rows are sorted, so no starter follows; k stays here and the next loop picks
      // replacements from this row on.
      if (row.position >= ROSTER_SUBSTITUTE) break;
      if (ROSTER_isPlayerAvailable(row.playerId) && isOutfield(row)) {
        ++i;
      } else {
        setLink(teamId, row.playerId, "position", ROSTER_RESERVE);
        changed = true;
      }
    }
    // The starting places left go to the next available outfield players,
    // each at his preferred position.
    for (; k < squad.size() && i <= ROSTER_OUTFIELD_STARTERS; ++k) {
      const SquadRow& row = squad[k];
      if (!ROSTER_isPlayerAvailable(row.playerId) || !isOutfield(row)) continue;
      // Two players may now share a position; the fit at the end can spread them over the
      // formation's slots.
      setLink(teamId, row.playerId, "position", row.preferred);
      changed = true;
      ++i;
    }
  }
  {
    Squad squad(teamId, "position");
    // Steps over the goalkeeper and at most ROSTER_OUTFIELD_STARTERS starters; any surplus starter
    // falls to the bench loop.
    std::int32_t k = 0;
    while (k < squad.size() && k < 1 + ROSTER_OUTFIELD_STARTERS && squad[k].position < ROSTER_SUBSTITUTE) ++k;
    for (std::int32_t b = 0; b < ROSTER_BENCH && k < squad.size(); ++b, ++k)
      if (squad[k].position != ROSTER_SUBSTITUTE) setLink(teamId, squad[k].playerId, "position", ROSTER_SUBSTITUTE);
    // Whoever is left beyond the bench must not keep a starting or substitute position.
    for (; k < squad.size(); ++k)
      if (squad[k].position <= ROSTER_SUBSTITUTE) setLink(teamId, squad[k].playerId, "position", ROSTER_RESERVE);
  }
  // Runs last because it selects the squad anew and reads the positions written above.
  if (changed) ROSTER_fitFormation(teamId);
}
