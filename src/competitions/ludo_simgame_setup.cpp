// The simulated manager-mode match: zones, the minute pool, player lists, the
// sides and the preparation (see ludo_simgame.h).
#include <cmath>
#include <new>

#include "competitions/ldm_database.h"
#include "competitions/ldm_player.h"
#include "competitions/ldm_teammanager.h"
#include "competitions/ludo_data.h"
#include "competitions/ludo_simgame.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "platform/sort.h"

namespace LUDO {

namespace {

// Zone weights by category (tenths of a rating), zones 0-8.
constexpr std::int8_t kZoneWeights[16][9] = {
    {0, 10, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 6, 0, 0, 4, 0, 0, 0}, {6, 0, 0, 4, 0, 0, 0, 0, 0},
    {0, 8, 0, 0, 2, 0, 0, 0, 0},  {0, 10, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 4, 0, 0, 6, 0, 0, 0},
    {4, 0, 0, 4, 0, 0, 2, 0, 0},  {0, 3, 0, 0, 7, 0, 0, 0, 0},  {0, 0, 0, 0, 0, 6, 0, 0, 4},
    {0, 0, 0, 6, 0, 0, 4, 0, 0},  {0, 0, 0, 0, 10, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 5, 0, 0, 5},
    {0, 0, 0, 5, 0, 0, 5, 0, 0},  {0, 0, 0, 0, 5, 0, 0, 5, 0},  {0, 0, 0, 0, 2, 0, 0, 8, 0},
    {0, 0, 0, 0, 0, 0, 0, 10, 0},
};

// The categories of each zone, as bit masks.
constexpr std::uint32_t bits(std::initializer_list<int> c) {
  // Value v becomes bit v, so bits({2, 6}) is 4 + 64 = 68. Values must stay below 32.
  std::uint32_t m = 0;
  for (int v : c) m |= 1u << v;
  return m;
}
// A category may belong to several zones: 6 is in zones 0, 3 and 6.
constexpr std::uint32_t kZoneMembers[9] = {
    bits({2, 6}),          bits({0, 3, 4, 7}),     bits({1, 5}),       bits({2, 6, 9, 12}), bits({3, 7, 10, 13, 14}),
    bits({1, 5, 8, 11}),   bits({6, 9, 12}),       bits({14, 15}),     bits({8, 11}),
};

// The zones of each candidate group, as bit masks.
constexpr std::uint32_t kGroupZones[7] = {
    bits({0, 1, 2}), bits({3, 4, 5}), bits({6, 7, 8}), bits({0, 2, 3, 5, 7}), bits({1, 4, 6, 8}),
    bits({3, 4, 5, 7}), bits({0, 1, 2, 6, 8}),
};

// Shared by both sides and by successive matches. Constructing a match clears it, so making a
// second match frees the minutes the first has taken.
bool g_taken[MINUTES] = {};

// One shared zone is enough. Category 6, in zones 0, 3 and 6, is therefore in groups 0, 1 and 2,
// while category 16 is in none because inZone() refuses it.
bool inGroup(int group, std::int32_t category) {
  if (group < 0 || group > 6) return false;
  for (int z = 0; z < 9; ++z)
    if ((kGroupZones[group] >> z & 1u) && inZone(z, category)) return true;
  return false;
}

// Gives 0-99 and advances the one shared generator. Adding, dropping or reordering a call changes
// every later draw of the match.
std::uint32_t draw100() { return MATH_random() % 100; }

}  // namespace

// The range tests come first because they keep the table index and the shift valid for values such
// as home zone 9 or category 16.
bool inZone(std::int32_t zone, std::int32_t category) {
  return zone >= 0 && zone < 9 && category >= 0 && category < 16 && (kZoneMembers[zone] >> category & 1u);
}

// 9 means no home zone and lies outside the real zones 0-8.
std::int32_t homeZone(std::int32_t c) {
  switch (c) {
    case 0: case 3: case 4: return 1;
    case 1: return 2;
    case 2: return 0;
    case 5: case 8: case 11: return 5;
    case 6: case 9: case 12: return 3;
    case 7: case 10: case 13: return 4;
    case 14: case 15: return 7;
    default: return 9;
  }
}

std::int32_t zoneWeight(std::int32_t category, std::int32_t zone) {
  return category >= 0 && category < 16 && zone >= 0 && zone < 9 ? kZoneWeights[category][zone] : 0;
}

// Bands are 15 minutes wide, but the ends are open: negative minutes fall in band 0 and anything
// from 75 up in band 5.
std::int32_t minuteBand(std::int32_t m) {
  if (m <= 14) return 0;
  if (m <= 29) return 1;
  if (m <= 44) return 2;
  if (m <= 59) return 3;
  if (m <= 74) return 4;
  return 5;
}

void resetMinutes() {
  for (bool& t : g_taken) t = false;
}

// Takes a random free minute of the band, else of the nearest lower band that still looks open.
// Higher bands are not tried.
std::int32_t pickMinute(std::int32_t band) {
  if (band < 0) band = 0;
  if (band > 5) band = 5;
  auto takeFrom = [](std::int32_t b) {
    // Callers must have seen a free minute in band b, otherwise n is 0 and the modulo divides by
    // zero.
    std::int32_t free[15];
    int n = 0;
    for (int m = 15 * b; m < 15 * b + 15; ++m)
      if (!g_taken[m]) free[n++] = m;
    const std::int32_t m = free[MATH_random() % static_cast<std::uint32_t>(n)];
    g_taken[m] = true;
    return m;
  };
  for (int m = 15 * band; m < 15 * band + 15; ++m)
    if (!g_taken[m]) return takeFrom(band);
  // A lower band counts as full once its first minute is taken.
  for (std::int32_t b = band - 1; b >= 0; --b)
    if (!g_taken[15 * b]) return takeFrom(b);
  // With no band open the minute is a repeat and the pool stays as it is. Band 0 when full gives
  // any of 0-14 again, so minutes are not guaranteed unique.
  return 15 * band + static_cast<std::int32_t>(MATH_random() % 15);
}

// Later ids move down one place, keeping their order, and the vacated last slot becomes 0.
// Removing 7 from 5, 7, 9 leaves 5, 9, 0 with a count of 2. An absent id changes nothing.
void removeFromList(std::int32_t player, std::int32_t* list, std::int32_t* count) {
  for (std::int32_t i = 0; i < *count; ++i) {
    if (list[i] != player) continue;
    for (std::int32_t j = i; j + 1 < *count; ++j) list[j] = list[j + 1];
    list[*count - 1] = 0;
    --*count;
    return;
  }
}

// ---- player lists ------------------------------------------------------------------

bool PlayerSpan::push(LDM::Player* p) {
  if (!p || count_ >= ROOM) return false;
  players_[count_++] = p;
  return true;
}

std::int32_t PlayerSpan::key(LDM::Player* p, int kind) {
  switch (kind) {
    case 0: return p->playerId();
    case 1: return p->leagueValue("fatigue");
    // The 100 offsets the subtracted stamina: fatigue 70 with stamina 80 gives 90.
    case 2: return p->leagueValue("fatigue") - p->attribute("stamina") + 100;
    case 3: {
      std::int32_t position = p->linkValue("position");
      // A line-up position of 32 or more is not used as a place; the first preferred position
      // stands in for it before the category is looked up.
      if (position >= 32) position = p->raw("preferredposition1");
      const std::int32_t c = LDM::positionCategory(position);
      return p->ratingWithFit(c, p->fit(c)) + p->leagueValue("fatigue") - 100;
    }
    case 4: return p->attribute("shotaccuracy") + p->attribute("passing");
    case 5: return p->attribute("passing");
    case 6: return p->overall();
    case 7: return p->attribute("shotaccuracy");
    default: return 0;
  }
}

// The sort routine moves only keys and ids, so the player pointers are put in order afterwards by
// matching ids.
void PlayerSpan::sort(int kind) {
  std::int32_t keys[ROOM], ids[ROOM];
  for (int i = 0; i < count_; ++i) {
    keys[i] = key(players_[i], kind);
    ids[i] = players_[i]->playerId();
  }
  SORT_shellInts(count_, keys, ids);
  // players_ is overwritten in place, so matching needs this copy. The used flags let two entries
  // with the same id each be placed once.
  LDM::Player* old[ROOM];
  bool used[ROOM] = {};
  for (int i = 0; i < count_; ++i) old[i] = players_[i];
  for (int i = 0; i < count_; ++i)
    for (int j = 0; j < count_; ++j)
      if (!used[j] && old[j]->playerId() == ids[i]) {
        used[j] = true;
        players_[i] = old[j];
        break;
      }
}

bool PlayerFilterList::add(LDM::Player* p) {
  if (!p || count_ >= ROOM) return false;
  players_[count_++] = p;
  return true;
}

// Replaces whatever filter was set, so one category is active at a time. With none set, filter()
// keeps nobody.
void PlayerFilterList::setFilter(std::int32_t value) {
  filters_[0] = value;
  filterCount_ = 1;
}

// Rebuilds the kept list from all added players, in the order they were added, so calls do not
// narrow each other's result.
int PlayerFilterList::filter(int kind) {
  filtered_ = 0;
  const char* column = kind == 0 ? "preferredposition1" : "preferredposition2";
  for (int i = 0; i < count_; ++i) {
    const std::int32_t c = LDM::positionCategory(players_[i]->raw(column));
    for (int f = 0; f < filterCount_; ++f)
      if (filters_[f] == c) {
        kept_[filtered_++] = players_[i];
        break;
      }
  }
  return filtered_;
}

// ---- event lists --------------------------------------------------------------------

bool EventList::allocate(const char* tag, std::int32_t n) {
  // Releasing first lets a list be allocated again without leaking. A count of zero or less
  // succeeds with no storage, and a refused allocation sets count to 0 so that loops over the list
  // do nothing.
  release();
  count = n < 0 ? 0 : n;
  converted = 0;
  if (count == 0) return true;
  void* p = MEM_alloc(tag, static_cast<std::int32_t>(sizeof(EventEntry)) * count, 0);
  if (!p) {
    count = 0;
    return false;
  }
  entries = static_cast<EventEntry*>(p);
  // The block is raw memory, so each entry is constructed here to get its -1 defaults.
  for (std::int32_t i = 0; i < count; ++i) new (&entries[i]) EventEntry();
  return true;
}

void EventList::release() {
  // Entries need no destructor call, and clearing the pointer makes a second release harmless,
  // which the side's destructor relies on.
  if (entries) MEM_free(entries);
  entries = nullptr;
  count = 0;
  converted = 0;
}

// An entry at that minute without a player (-1) gives 0, the same answer as no entry at all.
std::int32_t EventList::ownerAt(std::int32_t minute) const {
  for (std::int32_t i = 0; i < count; ++i)
    if (entries[i].minute == minute) return entries[i].player < 0 ? 0 : entries[i].player;
  return 0;
}

// ---- a side ---------------------------------------------------------------------------

LudoSimGameDetail::LudoSimGameDetail(std::int32_t teamId) {
  manager = LDM::TeamManager::create(teamId);
  void* p = MEM_alloc("LUDO::SimdataBase", sizeof(SimdataBase), 0);
  simdata = p ? new (p) SimdataBase() : nullptr;
  // Without a manager the entries stay empty and prepare() refuses the match.
  if (!manager) return;
  LDM::LineupEntry lineup[LDM::TeamManager::MAX_ENTRIES];
  const int starters = manager->copyStarters(lineup);
  for (int i = 0; i < starters && i < STARTERS; ++i) {
    PlayerEntry& e = entry[i];
    e.category = LDM::positionCategory(lineup[i].position);
    e.playerId = lineup[i].playerId;
    e.homeZone = homeZone(e.category);
    e.minuteOn = 0;
  }
  const int bench = manager->copyBench(lineup);
  for (int i = 0; i < bench && i < ENTRIES - STARTERS; ++i) {
    PlayerEntry& e = entry[STARTERS + i];
    // Category 16 marks a substitute without a place. It keeps him out of zones and groups and
    // lets freeSubstitutes() find him until bringOn() gives him a category.
    e.category = 16;
    e.playerId = lineup[i].playerId;
    e.homeZone = 9;
    e.minuteOn = NOT_ON;
  }
  std::int32_t ids[LDM::TeamManager::MAX_ENTRIES];
  const int n = manager->starters(ids);
  for (int k = 0; k < n; ++k) {
    // Strength counts only ids that got a starter entry above, since the category that picks the
    // weights comes from there.
    const PlayerEntry* e = entryOf(ids[k], true);
    LDM::Player* pl = e ? player(ids[k]) : nullptr;
    if (!pl) continue;
    const std::int32_t c = e->category;
    const float r = static_cast<float>(pl->ratingWithFit(c, pl->fit(c)));
    for (int z = 0; z < 9; ++z) {
      const float w = static_cast<float>(zoneWeight(c, z)) * 0.1f;
      // Each share is rounded up separately, so the parts can add up to more than the rating.
      // Category 3 rated 73 adds 59 (from 58.4) to zone 1 and 15 (from 14.6) to zone 4.
      strength[z] += static_cast<std::int32_t>(std::ceil(w * r));
    }
  }
}

LudoSimGameDetail::~LudoSimGameDetail() {
  EventList* lists[] = {&goals,  &assists,       &injuries,     &reds,      &yellows,  &playersOff,
                        &subs,   &fouls,         &shots,        &corners,   &directKicks, &indirectKicks,
                        &penalties, &offsides,   &crosses,      &throughs};
  for (EventList* l : lists) l->release();
  if (simdata) {
    // simdata was built in memory from MEM_alloc, so it is destroyed by hand and returned with
    // MEM_free rather than deleted.
    simdata->~SimdataBase();
    MEM_free(simdata);
  }
  LDM::TeamManager::destroy(manager);
}

PlayerEntry* LudoSimGameDetail::entryOf(std::int32_t id, bool startersOnly) {
  // Empty entries carry id 0, so a search for 0 would otherwise return an unused slot.
  if (id <= 0) return nullptr;
  for (int i = 0; i < (startersOnly ? STARTERS : ENTRIES); ++i)
    if (entry[i].playerId == id) return &entry[i];
  return nullptr;
}

const PlayerEntry* LudoSimGameDetail::entryOf(std::int32_t id, bool startersOnly) const {
  return const_cast<LudoSimGameDetail*>(this)->entryOf(id, startersOnly);
}

LDM::Player* LudoSimGameDetail::player(std::int32_t id) const {
  LDM::Team* team = manager ? manager->team() : nullptr;
  // Players are loaded on first need, so a const lookup can still trigger a load. A team that
  // stays empty is tried again at the next call.
  if (!team || team->playerCount() == 0) {
    if (team) team->loadPlayers();
    if (!team || team->playerCount() == 0) return nullptr;
  }
  return team->playerById(id);
}

std::int32_t LudoSimGameDetail::attribute(std::int32_t id, const char* name) const {
  LDM::Player* p = player(id);
  return p ? p->attribute(name) : 0;
}

// Minutes of leaving are compared strictly: a player off at 60 is still on at 60 and gone at 61,
// while a substitute on at 60 is on from 60. An id without an entry counts as on unless playersOff
// names him.
bool LudoSimGameDetail::onPitch(std::int32_t id, std::int32_t minute) const {
  const PlayerEntry* e = entryOf(id);
  if (e && e->minuteOn > minute) return false;
  // pickCards() raises red before any minute is known, so the sending-off takes effect only
  // through a timed entry in reds.
  if (e && e->red > 0)
    for (std::int32_t i = 0; i < reds.count; ++i)
      if (reds[i].player == id && reds[i].minute < minute) return false;
  for (std::int32_t i = 0; i < playersOff.count; ++i)
    if (playersOff[i].player == id && playersOff[i].minute < minute) return false;
  return true;
}

// Looks at the eleven starter slots only, so substitutes never appear even after bringOn(). out
// needs room for STARTERS ids.
int LudoSimGameDetail::lineCandidates(int group, std::int32_t* out) const {
  int n = 0;
  for (int i = 0; i < STARTERS; ++i) {
    const PlayerEntry& e = entry[i];
    if (e.playerId == 0 || !inGroup(group, e.category)) continue;
    bool seen = false;
    for (int k = 0; k < n; ++k) seen = seen || out[k] == e.playerId;
    if (!seen) out[n++] = e.playerId;
  }
  return n;
}

int LudoSimGameDetail::groupCandidates(int group, std::int32_t minute, std::int32_t* out) const {
  std::int32_t all[STARTERS];
  const int n = lineCandidates(group, all);
  int kept = 0;
  for (int i = 0; i < n; ++i)
    if (onPitch(all[i], minute)) out[kept++] = all[i];
  return kept;
}

// Searches all sixteen entries in slot order, so a substitute who has taken a place can be found.
// *out is left untouched when the result is 0.
int LudoSimGameDetail::firstInZone(std::int32_t zone, std::int32_t minute, std::int32_t* out) const {
  for (const PlayerEntry& e : entry)
    if (e.playerId != 0 && inZone(zone, e.category) && onPitch(e.playerId, minute)) {
      *out = e.playerId;
      return 1;
    }
  return 0;
}

int LudoSimGameDetail::freeSubstitutes(std::int32_t* out) const {
  int n = 0;
  for (const PlayerEntry& e : entry)
    if (e.playerId != 0 && e.category == 16) out[n++] = e.playerId;
  return n;
}

// The player replaced must hold a starter slot, and nothing changes if either is not found. subs
// and playersOff are not written here, and until playersOff names the replaced player onPitch()
// still counts him.
void LudoSimGameDetail::bringOn(std::int32_t substitute, std::int32_t off, std::int32_t minute) {
  PlayerEntry* in = nullptr;
  for (int i = STARTERS; i < ENTRIES; ++i)
    if (entry[i].playerId == substitute) in = &entry[i];
  const PlayerEntry* out = entryOf(off, true);
  if (!in || !out) return;
  in->minuteOn = minute;
  in->category = out->category;
  in->homeZone = out->homeZone;
  ++substitutions;
}

// ---- preparation ------------------------------------------------------------------------

std::int32_t goalCount(const LudoSimGameDetail& side, const LudoSimGameDetail& opp) {
  const std::int32_t* s = side.strength;
  const std::int32_t* o = opp.strength;
  // The number of tries is the gap between the averages of zones 3-5, at least one. Sums of 210
  // and 150 give 70 - 50 = 20 tries.
  std::int32_t n = (s[3] + s[4] + s[5]) / 3 - (o[3] + o[4] + o[5]) / 3;
  if (n < 1) n = 1;
  const std::int32_t d = (s[6] + s[7] + s[8]) - (o[0] + o[1] + o[2]);
  const std::int32_t e = d > 0 ? d : 1;
  // A lead d of 1 or less gives a threshold of about 40. From 7 up it is capped at 99, which no
  // draw exceeds, so every try then scores.
  const float p = static_cast<float>(e) * 0.1f + 0.3f;
  const float scaled = p * 100.0f;
  const std::int32_t threshold = scaled >= 99.0f ? 99 : static_cast<std::int32_t>(scaled);
  std::int32_t goals = 0;
  for (std::int32_t i = 0; i < n; ++i)
    if (threshold >= static_cast<std::int32_t>(draw100())) ++goals;
  return goals;
}

// Each pick draws a line (group 0-2), then a starter in it without a card of this colour. A pick
// can be lost, so fewer than n cards may result.
void pickCards(LudoSimGameDetail* side, int n, bool red) {
  bool available[3] = {true, true, true};
  std::int32_t* slots = red ? side->simdata->red : side->simdata->yellow;
  int filled = 0;
  for (int pick = 0; pick < n; ++pick) {
    const std::uint32_t d = draw100();
    int line;
    if (available[2] && d < 20) line = 2;
    else if (available[1] && d < 60) line = 1;
    else if (available[0]) line = 0;
    else if (available[1]) line = 1;
    else if (available[2]) line = 2;
    else line = 0;
    std::int32_t cands[STARTERS];
    const int m = side->lineCandidates(line, cands);
    if (m == 0) continue;
    auto carded = [&](int j) {
      const PlayerEntry* e = side->entryOf(cands[j], true);
      return e && (red ? e->red : e->yellow) > 0;
    };
    // Each candidate has an equal share of 0-99. With four, w is 25, so a draw of 30 takes the
    // second, or the third if the second is already carded. The last takes whatever remains.
    const std::int32_t w = 100 / m;
    const std::int32_t d2 = static_cast<std::int32_t>(draw100());
    int chosen = -1;
    for (int j = 0; j + 1 < m && chosen < 0; ++j)
      if (w * (j + 1) > d2 && !carded(j)) chosen = j;
    if (chosen < 0) {
      if (!carded(m - 1)) {
        chosen = m - 1;
      } else {
        for (int j = 0; j < m && chosen < 0; ++j)
          if (!carded(j)) chosen = j;
        // The search found everyone before m - 2 carded and the last one is carded too, so this
        // pick fills the line and it is closed.
        if (chosen >= 0 && chosen == m - 2) available[line] = false;
      }
    }
    if (chosen < 0) continue;
    PlayerEntry* e = side->entryOf(cands[chosen], true);
    if (e) ++(red ? e->red : e->yellow);
    if (filled < 3) slots[filled++] = cands[chosen];
  }
}

void injurePlayers(LudoSimGameDetail* side) {
  LDM::Team* team = side->manager ? side->manager->team() : nullptr;
  if (!team) return;
  PlayerSpan span;
  for (int i = 0; i < STARTERS; ++i) span.push(team->playerAt(i));
  // Sorted by fatigue, highest first, then walked from the end, so the least tired player gets the
  // first draw. The order decides who gets which draw.
  span.sort(1);
  SimdataBase* sd = side->simdata;
  for (int i = span.count() - 1; i >= 0; --i) {
    LDM::Player* p = span.at(i);
    const std::int32_t f = p->leagueValue("fatigue");
    // Fatigue 60 gives 60 / 15 + 5 = 9, which draws 0-9 meet: 10 in 100. At fatigue 0 it is still
    // 6 in 100.
    const bool hurt = f / 15 + 5 >= static_cast<std::int32_t>(draw100());
    if (!hurt) continue;
    const PlayerEntry* e = side->entryOf(p->playerId(), true);
    // Someone already picked for a red card is not injured as well, so cards must be picked before
    // this runs.
    if (e && e->red > 0) continue;
    // The injury is written to the player's league data, outside the match: fatigue 60 stores 54.
    p->setLeagueValue("injuryturn", LDM::roundToInt(static_cast<float>(f) * 0.9f));
    if (sd->injuredCount < 16) sd->injured[sd->injuredCount++] = p->playerId();
  }
}

SimGameMatch* SimGameMatch::create(std::int32_t homeTeamId, std::int32_t awayTeamId) {
  void* p = MEM_alloc("LUDO::SimGameMatch instance", sizeof(SimGameMatch), 0);
  if (!p) return nullptr;
  SimGameMatch* m = new (p) SimGameMatch(homeTeamId, awayTeamId);
  // The step runs even when preparation gave up, so a non-null result still has to be checked with
  // usable().
  m->step();
  return m;
}

void SimGameMatch::destroy(SimGameMatch* match) {
  if (!match) return;
  match->~SimGameMatch();
  MEM_free(match);
}

SimGameMatch::SimGameMatch(std::int32_t homeTeamId, std::int32_t awayTeamId)
    : homeId_(homeTeamId), awayId_(awayTeamId) {
  // Making a match writes no row a player value comes from.
  LDM::ValueMemo memo;
  void* h = MEM_alloc("LUDO::LudoSimGameDetail instance for Home", sizeof(LudoSimGameDetail), 0);
  if (h) home_ = new (h) LudoSimGameDetail(homeTeamId);
  void* a = MEM_alloc("LUDO::LudoSimGameDetail instance for Away", sizeof(LudoSimGameDetail), 0);
  if (a) away_ = new (a) LudoSimGameDetail(awayTeamId);
  if (home_ && away_) {
    home_->opponent = away_;
    away_->opponent = home_;
  }
  // Clearing the pool and seeding must come before prepare(), which makes the first draws. The
  // fixed seed makes equal sides give equal matches.
  resetMinutes();
  MATH_seedRandom(SEED);
  prepare();
}

SimGameMatch::~SimGameMatch() {
  for (LudoSimGameDetail* s : {home_, away_})
    if (s) {
      s->~LudoSimGameDetail();
      MEM_free(s);
    }
  if (results_) MEM_free(results_);
}

void SimGameMatch::prepare() {
  // Cleared first, so that each early return below leaves the match unusable.
  prepared_ = false;
  if (!home_ || !away_ || !home_->manager || !away_->manager || !home_->simdata || !away_->simdata) return;
  if (!LudoData::ready()) return;
  std::int32_t* s = away_->strength;
  // Turns the away side's zones round: 0 swaps with 8, 1 with 7, and 4 stays. This changes
  // strength itself, so a second prepare() on the same sides would turn them back.
  for (int z = 0; z < 4; ++z) {
    const std::int32_t t = s[z];
    s[z] = s[8 - z];
    s[8 - z] = t;
  }
  // goalsA and goalsB are two separate runs of the same rule, added together below. They need the
  // turned away strengths.
  home_->simdata->goalsA = goalCount(*home_, *away_);
  home_->simdata->goalsB = goalCount(*home_, *away_);
  away_->simdata->goalsA = goalCount(*away_, *home_);
  away_->simdata->goalsB = goalCount(*away_, *home_);
  for (LudoSimGameDetail* side : {home_, away_}) {
    const std::uint32_t dy = draw100();
    // Yellow picks: none in 20 of 100 draws, one in 40, two in 20, three in 20.
    pickCards(side, dy < 20 ? 0 : dy < 60 ? 1 : dy < 80 ? 2 : 3, false);
    const std::uint32_t dr = draw100();
    // Red picks: none in 55 of 100 draws, one in 20, two in 15, three in 10.
    pickCards(side, dr <= 54 ? 0 : dr <= 74 ? 1 : dr < 90 ? 2 : 3, true);
  }
  for (LudoSimGameDetail* side : {home_, away_}) {
    SimdataBase* sd = side->simdata;
    std::int32_t g = sd->goalsA + sd->goalsB;
    // 99 is the size of the goals array filled below.
    if (g > 99) g = 99;
    sd->goalCount = g;
    for (std::int32_t i = 0; i < g; ++i) sd->goals[i] = 1;
  }
  injurePlayers(home_);
  injurePlayers(away_);
  prepared_ = true;
}

// Null for an index out of range and for any index until the result table exists.
const ResultRecord* SimGameMatch::resultRecord(int i) const {
  return results_ && i >= 0 && i < RESULT_RECORDS ? &results_[i] : nullptr;
}

std::int32_t SimGameMatch::matchLength() const { return extraTime_ == 2 ? 120 : 90; }

}  // namespace LUDO
