// The competitions' database bridge: growth counters and the growth step
// (see the header).
#include <algorithm>

#include "competitions/tm_control_facade.h"
#include "competitions/tm_random.h"
#include "competitions/tmdb_bridge.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"

namespace TM {

namespace {

namespace db = DB::PELUX;

// The growth columns in counter order and the attributes each raises.
struct Group {
  const char* counter;
  const char* attributes[4];
};
// The order is fixed by other code: groupOfKind returns indexes into this table, and the progress
// groups in tmdb_cards.cpp use the same numbers.
constexpr Group kGroups[DebugDB::GROWTH_GROUPS] = {
    {"heading", {"heading", "balance"}},
    {"passing", {"passing", "longballs"}},
    {"shooting", {"shotpower", "shotaccuracy"}},
    {"sprints", {"pace", "stamina", "strength", "aggression"}},
    {"tackling", {"tackling", "marking"}},
    {"technique", {"dribbling", "ballcontrol", "awareness"}},
    {"gkagility", {"reflexes", "rushing"}},
    {"gkskill", {"throwing"}},
};

// The counter of a growth kind; -1 for kind 7 and unknown kinds.
int groupOfKind(std::int32_t kind) {
  switch (kind) {
    case 1: return 3;
    case 2: return 2;
    case 3: return 1;
    case 4: return 0;
    case 5: return 4;
    case 6: return 5;
    // Kinds 8 and 9 are the goalkeeper ones, which applyGrowth puts in place of the kind it was
    // given.
    case 8: return 6;
    case 9: return 7;
    default: return -1;
  }
}

db::RecordList rowsOf(const char* table, std::int32_t playerId) {
  db::Database* d = db::selectMainDatabase();
  // An empty list lets the callers treat a missing database like a missing row, since they test
  // for exactly one row.
  if (!d) return db::RecordList();
  return d->findTable(d->where(db::Condition("playerid", 0, playerId)), table).selectAll();
}

}  // namespace

void DebugDB::growthCounters(std::int32_t playerId, std::int32_t out[GROWTH_GROUPS]) {
  const db::RecordList rows = rowsOf("playergrowth", playerId);
  // Several rows for one player are handled like none: the counters are then drawn, not read.
  if (rows.size() == 1) {
    for (int g = 0; g < GROWTH_GROUPS; ++g) out[g] = rows[0].getInt(kGroups[g].counter);
    return;
  }
  // The same counters all day for a player without a row.
  std::int32_t day = 0, month = 0, yearOffset = 0;
  if (CompetitionControl::exists()) CompetitionControl::instance()->currentDate(&day, &month, &yearOffset);
  Random* random = Random::instance();
  // Player and date alone make up the seed, so a repeated call on the same day gives the same
  // values.
  random->reseedCareer(static_cast<std::uint32_t>(playerId * (month + 3) * 117 + (day + 1) * (yearOffset + 1) * 41));
  // The remainder keeps a drawn counter below 7, so the first growth event of a player without a
  // row raises the counter and never an attribute.
  for (int g = 0; g < GROWTH_GROUPS; ++g) out[g] = (random->next(2) / 32) % 7;
}

void DebugDB::setGrowthCounters(std::int32_t playerId, const std::int32_t counters[GROWTH_GROUPS]) {
  db::SetInt ops[GROWTH_GROUPS] = {
      {kGroups[0].counter, counters[0]}, {kGroups[1].counter, counters[1]}, {kGroups[2].counter, counters[2]},
      {kGroups[3].counter, counters[3]}, {kGroups[4].counter, counters[4]}, {kGroups[5].counter, counters[5]},
      {kGroups[6].counter, counters[6]}, {kGroups[7].counter, counters[7]},
  };
  db::AttributeOp* head = nullptr;
  // The chain links the elements of ops themselves, so the array has to live until updateCursor
  // returns.
  for (db::SetInt& op : ops) head = db::Update::append(head, &op);
  updateCursor("playergrowth", "playerid", playerId, head);
}

// Loads the counters, advances the one belonging to the kind, and writes all eight back. A player
// without exactly one "players" row leaves before anything is stored.
void DebugDB::applyGrowth(std::int32_t playerId, std::int32_t kind) {
  std::int32_t counters[GROWTH_GROUPS];
  growthCounters(playerId, counters);
  const db::RecordList players = rowsOf("players", playerId);
  if (players.size() != 1) return;
  // For a goalkeeper kind 1 becomes 8 and every other kind becomes 9, even those groupOfKind does
  // not know. This must come before the lookup.
  if (players[0].getInt("preferredposition1") == 0) kind = kind == 1 ? 8 : 9;
  const int g = groupOfKind(kind);
  if (g >= 0) {
    // Starting from 0, seven events bring the counter to 7; the eighth sets it back to 0 and
    // raises the group's attributes.
    if (counters[g] < 7) {
      ++counters[g];
    } else {
      counters[g] = 0;
      db::Table* table = db::openTable("players");
      for (const char* attribute : kGroups[g].attributes) {
        if (!attribute || !table) continue;
        // The old value comes from the row read before the loop, and the cap keeps an attribute
        // already at 100 from growing.
        const std::int32_t raised = std::min<std::int32_t>(100, players[0].getInt(attribute) + 1);
        db::SetInt op(attribute, raised);
        db::TableCursor cursor = table->cursorWhere(db::Condition("playerid", 0, playerId)).update(&op);
        cursor.close();
      }
    }
  }
  // Runs for unknown kinds too. For a player without a row this stores the drawn counters, so they
  // no longer change with the date.
  setGrowthCounters(playerId, counters);
}

}  // namespace TM
