// The line-up of a simulated manager-mode match side (see ldm_teammanager.h).
#include "competitions/ldm_teammanager.h"

#include <new>

#include "competitions/ldm_database.h"
#include "competitions/ldm_player.h"
#include "competitions/tm_teamselect.h"
#include "db/query.h"
#include "platform/memory.h"

namespace LDM {

namespace {
// The line-up entry each set-piece slot takes.
constexpr int kTakerEntry[TeamManager::TAKER_SLOTS] = {8, 7, 6, 10, 10, 9, 8, 7, 6, 0};
}  // namespace

// The line-up is already built when this returns, since the constructor runs build. Release the
// result with destroy, as it lives in a MEM_alloc block.
TeamManager* TeamManager::create(std::int32_t teamId) {
  void* p = MEM_alloc("LDM::TeamManager instance", sizeof(TeamManager), 0);
  return p ? new (p) TeamManager(teamId) : nullptr;
}

void TeamManager::destroy(TeamManager* manager) {
  if (!manager) return;
  manager->~TeamManager();
  MEM_free(manager);
}

TeamManager::TeamManager(std::int32_t teamId) : teamId_(teamId) {
  team_ = Team::createPlain(teamId);
  build();
}

TeamManager::~TeamManager() { Team::destroy(team_); }

// Runs in a fixed order: fill the entries sorted by position, swap out players with too many
// cards, then name the takers. Takers come last because they go by entry index, which the swaps
// change. A slot whose entry lies past the count gets 0.
void TeamManager::build() {
  DB::PELUX::RowList rows = LdmDatabase::instance()->selectJoined("teamplayerlinks", "players", teamId_);
  rows.sortBy("position");
  count_ = 0;
  for (std::int32_t i = 0; i < rows.size() && count_ < MAX_ENTRIES; ++i) {
    LineupEntry& e = entries_[count_++];
    e.playerId = rows[i].getInt("playerid");
    e.position = rows[i].getInt("position");
    e.preferred1 = rows[i].getInt("preferredposition1");
    e.preferred2 = rows[i].getInt("preferredposition2");
    e.preferred3 = rows[i].getInt("preferredposition3");
  }
  for (int i = 0; i < count_; ++i)
    if (LdmDatabase::instance()->getInt2("jplayerstats", "card", entries_[i].playerId, 0) > 2) replace(i);
  for (int s = 0; s < TAKER_SLOTS; ++s) takers_[s] = kTakerEntry[s] < count_ ? entries_[kTakerEntry[s]].playerId : 0;
}

// Looks for a substitute from index 11 on, so none of the first eleven entries is ever drawn on.
bool TeamManager::replace(int i) {
  LdmDatabase* d = LdmDatabase::instance();
  TM::TeamSelect* select = TM::TeamSelect::instance();
  const std::int32_t kind = competitionKind(select ? select->key() : 0);
  // With no TeamSelect the limit is 0, so a candidate with a card count of 0 or more is refused.
  const std::int32_t limit = select ? select->yellowLimit() : 0;
  const std::int32_t p = entries_[i].position;
  const int first = i > 11 ? i : 11;
  auto cards = [&](int j) { return d->getInt2("jplayerstats", "card", entries_[j].playerId, kind); };
  auto preferred = [&](int j, int scan) {
    const LineupEntry& e = entries_[j];
    return scan == 0 ? e.preferred1 : scan == 1 ? e.preferred2 : e.preferred3;
  };
  int found = -1;
  // Strict, then with injuries ignored, then anyone under the card limit.
  for (int pass = 0; pass < 3 && found < 0; ++pass) {
    if (pass < 2) {
      // Every candidate's first preferred position is tried before anyone's second, and the second
      // before the third.
      for (int scan = 0; scan < 3 && found < 0; ++scan)
        for (int j = first; j < count_ && found < 0; ++j) {
          if (preferred(j, scan) != p || cards(j) >= limit) continue;
          // A non-zero injuryturn rules a candidate out in the strict pass only.
          if (pass == 0 && d->getInt("juserleagueplayers", "injuryturn", entries_[j].playerId) != 0) continue;
          found = j;
        }
    } else {
      for (int j = first; j < count_ && found < 0; ++j)
        if (cards(j) < limit) found = j;
    }
  }
  // The line-up is untouched when nobody qualifies; build then carries on with the same player.
  if (found < 0) return false;
  const LineupEntry kept = entries_[i];
  entries_[i] = entries_[found];
  entries_[found] = kept;
  return true;
}

// The caller's array must have room for every entry placed below BENCH, since n is not checked
// against a size.
int TeamManager::starters(std::int32_t* out) const {
  int n = 0;
  for (int i = 0; i < count_; ++i)
    if (entries_[i].position < BENCH) out[n++] = entries_[i].playerId;
  return n;
}

int TeamManager::copyStarters(LineupEntry* out) const {
  int n = 0;
  for (int i = 0; i < count_; ++i)
    if (entries_[i].position < BENCH) out[n++] = entries_[i];
  return n;
}

// Takes exactly BENCH, so an entry with a higher position appears in neither this list nor the
// starters.
int TeamManager::copyBench(LineupEntry* out) const {
  int n = 0;
  for (int i = 0; i < count_; ++i)
    if (entries_[i].position == BENCH) out[n++] = entries_[i];
  return n;
}

// A slot out of range reads 0, the same as a slot left without a player.
std::int32_t TeamManager::taker(int slot) const { return slot >= 0 && slot < TAKER_SLOTS ? takers_[slot] : 0; }

}  // namespace LDM
