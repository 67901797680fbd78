// The competitions' database bridge: player cards, squad lists, market values
// and contract statuses (see the header).
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "competitions/tm_control_facade.h"
#include "competitions/tm_random.h"
#include "competitions/tmdb_bridge.h"
#include "competitions/tmdb_rating.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"

namespace TM {

namespace {

namespace db = DB::PELUX;

constexpr int kFatigue = 19, kRest = 20, kMatchRating = 21, kMorale = 22, kGrowthStatus = 26, kAge = 27,
              kStarClass = 28, kPotential = 29, kHandling = 30;

// Card indexes by attribute name, for the growth progress.
int cardIndexOf(const char* attribute) {
  // The result is shifted by one because card index 0 holds the rating and the attributes start at
  // 1. An unknown name gives -1, which the caller must check before indexing.
  for (int i = 0; i < 18; ++i)
    if (std::string_view(kCardAttributes[i]) == attribute) return 1 + i;
  return -1;
}

// The growth counters and the card attributes whose progress each carries:
// outfield players use the first six, goalkeepers the last two.
struct ProgressGroup {
  // The index into the array filled by growthCounters, so it has to follow the column order of
  // kGroups in tmdb_growth.cpp. Unused attribute slots are null and are skipped.
  int counter;
  const char* attributes[4];
};
constexpr ProgressGroup kOutfieldProgress[] = {
    {0, {"heading", "balance"}},
    {1, {"passing", "longballs"}},
    {2, {"shotpower", "shotaccuracy"}},
    {3, {"pace", "stamina", "strength", "aggression"}},
    {4, {"tackling", "marking"}},
    {5, {"dribbling", "ballcontrol", "awareness"}},
};
constexpr ProgressGroup kKeeperProgress[] = {
    {6, {"reflexes", "rushing"}},
    {7, {"throwing"}},
};

// Market value base by overall rating from 51 up (50 and lower: 100000).
constexpr std::int32_t kValueBase[] = {
    100000,   200000,   200000,   200000,   200000,   200000,   300000,   300000,   400000,   400000,    // 51-60
    500000,   500000,   600000,   600000,   700000,   700000,   800000,   800000,   900000,   900000,    // 61-70
    1000000,  1200000,  1500000,  1700000,  2000000,  2200000,  2500000,  2700000,  3000000,  5000000,   // 71-80
    6000000,  7000000,  8000000,  9000000,  10000000, 11000000, 12000000, 13000000, 13000000, 15000000,  // 81-90
    16000000, 17000000, 18000000, 19500000, 21000000, 22500000, 25000000, 27500000, 30000000, 30000000,  // 91-100
};
// Percent of the base by position group 1 keeper, 2 defender, 3 midfielder, 4 forward.
constexpr std::int32_t kPositionFactor[5] = {0, 50, 75, 100, 125};

// A potential of 3 or less gives 0 whatever the age; otherwise the age bands decide. The fixed age
// 24 and potential 4 set by readPlayerStats give status 3.
std::int32_t growthStatusOf(std::int32_t age, std::int32_t potential) {
  if (potential <= 3) return 0;
  if (age <= 18) return 1;
  if (age <= 23) return 2;
  if (age <= 34) return 3;
  if (age <= 40) return 4;
  return 0;
}

}  // namespace

void DebugDB::readPlayerStats(std::int32_t playerId, PlayerCard* card, PlayerCard* cleared, GrowthProgress* progress) {
  db::Database* d = db::selectMainDatabase();
  if (!d || !card) return;
  // The outer join keeps a player who has no "playerstats" row. His statistics columns are then
  // null, and match rating and morale fall back to 5 and 75 below.
  const db::TableQuery1 q = d->findTable(d->where(db::Condition("playerid", 0, playerId)), "players").outerJoin("playerstats");
  const db::RowList rows = db::Selection::execute(q);
  if (rows.size() == 0) return;
  const auto row = rows[0];
  std::int32_t* c = card->v;
  c[0] = row.getInt("_overall");
  for (int a = 0; a < 18; ++a) c[1 + a] = row.getInt(kCardAttributes[a]);
  c[kHandling] = row.getInt("handling");
  c[kFatigue] = fatigueOf(playerId);
  // Rest is the complement of fatigue. fatigueOf gives 0 unless there is exactly one statistics
  // row, so such a player shows a rest of 100.
  c[kRest] = 100 - c[kFatigue];
  c[kMatchRating] = row.isNullByName("matchrating") ? 5 : row.getInt("matchrating");
  c[kMorale] = row.isNullByName("playermorale") ? 75 : row.getInt("playermorale");
  // The database keeps no age or potential: every card reads the same ones.
  c[kAge] = 24;
  c[kPotential] = 4;
  // This call needs the attributes, age and potential already on the card, so it must stay below
  // the lines that set them.
  finishPlayerCard(playerId, row.getInt("preferredposition1"), card, cleared, progress);
  // The clamp comes after finishPlayerCard, so the rating helpers are handed the morale as it is
  // stored.
  c[kMorale] = std::clamp<std::int32_t>(c[kMorale], 0, 100);
}

void DebugDB::finishPlayerCard(std::int32_t playerId, std::int32_t position, PlayerCard* card, PlayerCard* cleared,
                               GrowthProgress* progress) {
  if (progress) *progress = GrowthProgress();
  if (cleared) *cleared = PlayerCard();
  std::int32_t* c = card->v;
  c[kGrowthStatus] = growthStatusOf(c[kAge], c[kPotential]);
  // The scratch word is cleared so that nothing left from an earlier use of the card reaches the
  // rating helpers.
  c[PlayerCard::SIZE] = 0;
  attributeRating(position, c);
  compositeRatings(c);
  // Taken after the ratings, since it depends on c[0]. Below 50 the class is 1, then it rises by
  // one every five points: 50 gives 2, 78 gives 28 / 5 + 2 = 7, and from 90 on it is 10.
  c[kStarClass] = c[0] < 50 ? 1 : std::min<std::int32_t>(10, (c[0] - 50) / 5 + 2);
  if (!progress) return;
  std::int32_t counters[GROWTH_GROUPS];
  growthCounters(playerId, counters);
  auto add = [&](const ProgressGroup& g) {
    for (const char* attribute : g.attributes) {
      const int i = attribute ? cardIndexOf(attribute) : -1;
      // A counter of 7 is full progress, so 3 gives 300 / 7 = 42 percent and 7 gives 100. No
      // attribute appears twice within the groups used for a player, so the sum does not pass 100
      // for counters up to 7.
      if (i >= 0) progress->v[i] += counters[g.counter] * 100 / 7;
    }
  };
  // Position 0 is the goalkeeper, as in applyGrowth, and selects the two keeper groups.
  if (position == 0)
    for (const ProgressGroup& g : kKeeperProgress) add(g);
  else
    for (const ProgressGroup& g : kOutfieldProgress) add(g);
}

std::int32_t DebugDB::classAmount(std::int32_t starClass) {
  return starClass >= 2 && starClass <= 10 ? starClass * 100 : 100;
}

std::int32_t DebugDB::playerValue(std::int32_t overall, std::int32_t position) {
  const std::int32_t base = overall <= 50 ? 100000 : kValueBase[std::min<std::int32_t>(overall, 100) - 51];
  const std::int32_t factor = kPositionFactor[positionGroup(position)];
  // Rounds to the nearest 100,000. Rating 76 with factor 125 gives 125 * 22,000 = 2,750,000, which
  // becomes 2,800,000. Dividing the base by 100 first keeps the product within 32 bits; 30,000,000
  // * 125 would not fit.
  return (factor * (base / 100) + 50000) / 100000 * 100000;
}

// The caller sets teamId beforehand. Without a database the list ends up with count 0, and its old
// entries are left in place but not counted.
void DebugDB::readSquad(SquadList* list) {
  db::Database* d = db::selectMainDatabase();
  if (!list) return;
  list->count = 0;
  if (!d) return;
  const db::TableQuery1 q =
      d->findTable(d->where(db::Condition("teamid", 0, list->teamId)), "teamplayerlinks").join("players");
  const db::RowList rows = db::Selection::execute(q);
  if (rows.size() > SquadList::ENTRIES) {
    // The list has no room for more; the first ones by the database's order stay.
    static std::int32_t reported = -1;
    // Only the last reported team is remembered: reading the same oversized squad again stays
    // silent, while switching between two such teams prints each time.
    if (reported != list->teamId)
      std::fprintf(stderr, "squad of team %d: %d players, only the first %d listed\n", list->teamId, rows.size(),
                   SquadList::ENTRIES);
    reported = list->teamId;
  }
  const int n = std::min<int>(rows.size(), SquadList::ENTRIES);
  for (int i = 0; i < n; ++i) {
    const auto row = rows[i];
    fillSquadEntry(row.getInt("playerid"), row.getInt("preferredposition1"), row.getInt("jerseynumber"),
                   &list->entries[i]);
  }
  // The count has to be set before assignContractStatuses, which works through that many entries
  // and supplies the one field fillSquadEntry leaves alone.
  list->count = n;
  assignContractStatuses(list);
}

void DebugDB::fillSquadEntry(std::int32_t playerId, std::int32_t position, std::int32_t shirtNumber, SquadEntry* e) {
  e->playerId = playerId;
  PlayerCard card;
  // Runs a query for each player. Without a "players" row the card stays at zero, which gives an
  // overall of 0, the lowest value base and a class amount of 100.
  readPlayerStats(playerId, &card, nullptr, nullptr);
  e->overall = card.v[0];
  e->growthStatus = card.v[kGrowthStatus];
  e->position = position;
  e->age = card.v[kAge];
  e->shirtNumber = shirtNumber;
  e->potential = card.v[kPotential];
  e->value = playerValue(e->overall, e->position);
  e->classAmount = e->classAmountCopy = classAmount(card.v[kStarClass]);
  e->bidTeamId = e->bidAmount = 0;
}

// The entry's playerId must be set by the caller, as it is part of the search. Without the link
// the entry is left unchanged.
bool DebugDB::takeCard(std::int32_t teamId, SquadEntry* e) {
  db::Database* d = db::selectMainDatabase();
  if (!d || !e) return false;
  const db::RowList rows = db::Selection::execute(
      d->findTable(d->where(db::Condition::andAlso(db::Condition("teamid", 0, teamId),
                                                   db::Condition("playerid", 1, e->playerId))),
                   "teamplayerlinks")
          .join("players"));
  if (rows.size() == 0) return false;
  fillSquadEntry(e->playerId, rows[0].getInt("preferredposition1"), rows[0].getInt("jerseynumber"), e);
  return true;
}

void DebugDB::assignContractStatuses(SquadList* list) {
  const int count = std::clamp<std::int32_t>(list->count, 0, SquadList::ENTRIES);
  if (count == 0) return;
  // The threshold comes from a sorted copy; the list keeps its order.
  SquadEntry sorted[SquadList::ENTRIES];
  std::copy(list->entries, list->entries + count, sorted);
  // The place counts from the best downwards: with 24 players it is 18, the nineteenth best.
  // Players rated above that entry are kept out of the draw below.
  const std::int32_t threshold = squadEntryAtPlace(sorted, count, count * 3 / 4)->overall;

  std::int32_t day = 0, month = 0, yearOffset = 0;
  if (CompetitionControl::exists()) CompetitionControl::instance()->currentDate(&day, &month, &yearOffset);
  Random* random = Random::instance();
  // The seed depends only on the date and the team, so reading an unchanged squad again on the
  // same day repeats the same draws. Without a CompetitionControl the three date parts stay 0.
  random->reseedCareer(static_cast<std::uint32_t>((day + 13) * (month + 29) * (yearOffset + 41) * list->teamId * 33));
  int picked = 0;
  for (int i = 0; i < count; ++i) {
    SquadEntry& e = list->entries[i];
    const std::int32_t stored = contractStatusOf(e.playerId);
    // A status of 0 means nothing is stored. Players with a stored status take no draw and do not
    // count towards the four.
    if (stored != 0) {
      e.contractStatus = stored;
    } else if (threshold < e.overall || e.position == 0 || picked >= 4) {
      e.contractStatus = 2;
    } else {
      // Counts the players drawn for, not those who got status 3, so a squad receives between none
      // and four such statuses here.
      ++picked;
      e.contractStatus = (random->next(2) / 128) % 100 < 50 ? 3 : 2;
    }
  }
}

void DebugDB::setContractStatus(std::int32_t playerId, std::int32_t status) {
  db::SetInt op("contractstatus", status);
  // updateCursor adds a "playergrowth" row when there is none. From then on growthCounters reads
  // that row's columns for this player instead of drawing values.
  updateCursor("playergrowth", "playerid", playerId, &op);
}

void DebugDB::moveToTeam(std::int32_t oldTeamId, std::int32_t playerId, std::int32_t newTeamId) {
  db::Table* t = db::selectMainDatabase() ? db::openTable("teamplayerlinks") : nullptr;
  if (!t) return;
  db::SetInt position("position", 33);
  db::SetInt team("teamid", newTeamId);
  // Both changes hang on one chain, so the link gets its new team and position in a single update.
  // Two separate updates would need different conditions once the team id had changed.
  db::AttributeOp* chain = db::Update::append(db::Update::append(nullptr, &position), &team);
  const db::Condition which =
      db::Condition::andAlso(db::Condition("teamid", 0, oldTeamId), db::Condition("playerid", 1, playerId));
  db::TableCursor cursor = t->cursorWhere(which).update(chain);
  cursor.close();
}

}  // namespace TM
