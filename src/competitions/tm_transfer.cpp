// The career transfers (see the header).
#include "competitions/tm_transfer.h"

#include <algorithm>
#include <vector>

#include "competitions/tm_teamselect.h"
#include "competitions/tmdb_bridge.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "platform/mathutil.h"

namespace TM {

namespace {

namespace db = DB::PELUX;

// The number of players linked to a team that have a "players" row.
std::int32_t squadSize(std::int32_t team) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return 0;
  return db::Selection::execute(
             d->findTable(d->where(db::Condition("teamid", 0, team)), "teamplayerlinks").join("players"))
      .size();
}

// The entry at a place of the list ordered by rating, best first, without
// reordering the list.
std::int32_t ratingAtPlace(const SquadList& list, int place) {
  // The count is clamped so that the copy stays within the local array, and an empty list gives 0
  // instead of looking up a place that does not exist.
  const int count = std::clamp<std::int32_t>(list.count, 0, SquadList::ENTRIES);
  if (count == 0) return 0;
  SquadEntry sorted[SquadList::ENTRIES];
  std::copy(list.entries, list.entries + count, sorted);
  return squadEntryAtPlace(sorted, count, place)->overall;
}

}  // namespace

// Reads the list without storing any status, whereas setTeam goes through refresh and overwrites
// the stored status of every listed player.
void CareerTransferImpl::takeTeam(std::int32_t team, std::int32_t league) {
  team_ = team;
  league_ = league;
  readList();
}

void CareerTransferImpl::setTeam(std::int32_t team, std::int32_t league) {
  team_ = team;
  league_ = league;
  refresh();
}

void CareerTransferImpl::readList() {
  // Starting from a fresh list drops the bids and statuses of the previous squad. The team id has
  // to be set before readSquad, which queries by it.
  list_ = SquadList();
  list_.teamId = team_;
  DebugDB::instance()->readSquad(&list_);
}

void CareerTransferImpl::refresh() {
  readList();
  DebugDB* bridge = DebugDB::instance();
  for (int i = 0; i < list_.count; ++i) {
    list_.entries[i].contractStatus = IN_SQUAD;
    // The entry and the database get the same status, so whatever readSquad assigned is replaced.
    // When generateInterest runs next, no player counts as LISTED and all of them have the lower
    // chance of a bid.
    bridge->setContractStatus(list_.entries[i].playerId, IN_SQUAD);
  }
  generateInterest();
}

// Walks the squad in list order and gives a player at most one bid, until the drawn number of
// clubs (1 to 5) is reached or the list ends. A club already in chosen is not used again, so one
// club never bids for two players in the same round.
void CareerTransferImpl::generateInterest() {
  DebugDB* bridge = DebugDB::instance();
  const std::int32_t u = bridge->teamRating(team_, 0);
  const std::int32_t middle = ratingAtPlace(list_, list_.count / 2);
  const int clubs = static_cast<int>(MATH_random() % 5) + 1;
  // Last week's interest goes; the entries after the last club chosen stay empty.
  for (int i = 0; i < list_.count; ++i) list_.entries[i].bidTeamId = list_.entries[i].bidAmount = 0;
  std::vector<std::int32_t> chosen;
  for (int i = 0; i < list_.count && static_cast<int>(chosen.size()) < clubs; ++i) {
    SquadEntry& e = list_.entries[i];
    const bool listed = e.contractStatus == LISTED;
    // The comparison lets the limit itself pass: a listed player goes on with draws 0 to 50, which
    // is 51 of 100, another one with 0 to 10, which is 11 of 100.
    if (static_cast<std::int32_t>(MATH_random() % 100) > (listed ? 50 : 10)) continue;
    // The bidding club's rating must lie within low and low + 6. With a team rating of 75, a
    // player above the middle rating draws clubs rated 73 to 79, the others clubs rated 71 to 77.
    const std::int32_t low = e.overall > middle ? u - 2 : u - 4;
    // When all six attempts fail, the player stays without a bid and the number of clubs still to
    // be found is unchanged, so later players can use it.
    for (int attempt = 0; attempt < 6; ++attempt) {
      const std::int32_t h = TeamSelect::instance()->randomTeamNear(league_);
      if (h == 0 || h == team_ || std::find(chosen.begin(), chosen.end(), h) != chosen.end()) continue;
      const std::int32_t rating = bridge->teamRating(h, 0);
      if (rating < low || rating > low + 6 || squadSize(h) > 28) continue;
      // The factor becomes 50 to 109 percent of the value for a listed player and 90 to 149
      // percent for the others. A listed player worth 2,000,000 with a draw of 25 gets 75 percent,
      // a bid of 1,500,000.
      const std::int64_t k = listed ? 110 : 150;
      // Wide enough for the dearest players: 149 % of 37,500,000.
      const std::int64_t amount = (k - 60 + MATH_random() % 60) * std::int64_t{e.value} / 100;
      e.bidTeamId = h;
      e.bidAmount = static_cast<std::int32_t>(amount);
      chosen.push_back(h);
      break;
    }
  }
}

// The pointer leads into list_ itself, so it must not be kept across removePlayer, which shifts
// the entries, or across a new reading of the squad.
const SquadEntry* CareerTransferImpl::find(std::int32_t playerId) const {
  for (int i = 0; i < list_.count; ++i)
    if (list_.entries[i].playerId == playerId) return &list_.entries[i];
  return nullptr;
}

// A player already listed or a full list leaves everything as it is. A new entry carries only the
// player id; rating, value and the other fields keep their defaults until the squad is read again.
void CareerTransferImpl::addPlayer(std::int32_t playerId) {
  if (find(playerId) || list_.count >= SquadList::ENTRIES) return;
  SquadEntry& e = list_.entries[list_.count++];
  e = SquadEntry();
  e.playerId = playerId;
}

void CareerTransferImpl::removePlayer(std::int32_t playerId) {
  SquadEntry* e = find(playerId);
  if (!e) return;
  SquadEntry* end = list_.entries + list_.count;
  // Moving the later entries down by one keeps the list order and leaves no gap, which every loop
  // up to count relies on.
  std::copy(e + 1, end, e);
  *(end - 1) = SquadEntry();
  --list_.count;
}

void CareerTransferImpl::buy(std::int32_t playerId, std::int32_t fee) {
  addPlayer(playerId);
  money -= fee;
}

void CareerTransferImpl::sell(std::int32_t playerId, std::int32_t fee) {
  removePlayer(playerId);
  money += fee;
}

int CareerTransferImpl::mayRelease(std::int32_t playerId) const {
  const SquadEntry* e = find(playerId);
  if (!e) return 1;
  // With fewer than five listed, every one of them is among the five best.
  if (list_.count < 5) return 0;
  // Place 4 is the fifth best, and a tie with it also counts as among the best. With ratings 84,
  // 82, 80, 79, 79, 79 the limit is 79, so all six players give 0.
  return e->overall >= ratingAtPlace(list_, 4) ? 0 : 1;
}

int CareerTransferImpl::offerCount() const {
  int n = 0;
  for (int i = 0; i < list_.count; ++i) n += list_.entries[i].bidTeamId != 0 ? 1 : 0;
  return n;
}

int CareerTransferImpl::offer(int k, std::int32_t* playerId, std::int32_t* club, std::int32_t* amount) const {
  *playerId = *club = *amount = 0;
  for (int i = 0, n = 0; i < list_.count; ++i) {
    const SquadEntry& e = list_.entries[i];
    if (e.bidTeamId == 0) continue;
    // k counts from 0 and only over entries with a bid. With bids at entries 2, 5 and 9, k = 1
    // skips entry 2 and returns entry 5.
    if (n++ != k) continue;
    *playerId = e.playerId;
    *club = e.bidTeamId;
    *amount = e.bidAmount;
    return 1;
  }
  return 0;
}

void CareerTransferImpl::setStatus(std::int32_t playerId, std::int32_t status) {
  if (SquadEntry* e = find(playerId)) e->contractStatus = status;
  // The status is stored even when the player is not in the list; only the update of the entry
  // depends on finding him.
  DebugDB::instance()->setContractStatus(playerId, status);
}

}  // namespace TM
