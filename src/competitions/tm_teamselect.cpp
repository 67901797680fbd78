/*
 * Turns the key of a chosen competition into a country, block and limits, and keeps eight lists of
 * team ids for it. The country and value left by select steer buildLists, setCompetition and
 * setEuropeanEntrants, so the selection has to be in place before they run. A restored save brings
 * its own lists and makes buildLists stand aside until clear resets the flags. The screen's league
 * column comes from mapId, which needs buildTeamLeagues to have filled its table first. Random
 * picks use two sources: stream 0 of Random for the European entrants, MATH_random for shuffles
 * and single teams.
 */
#include "competitions/tm_teamselect.h"

#include "competitions/tm_alloc.h"
#include "competitions/tm_bytes.h"
#include "competitions/tmdb_bridge.h"
#include "competitions/tm_random.h"
#include "platform/mathutil.h"
#include "platform/memory.h"

namespace TM {

namespace {

TeamSelect* g_select = nullptr;

// Columns follow CompetitionRow: key, season value, country, block, relegation, yellow limit,
// list. Key 205 thus has season value 50 and sits in country 2, block 3, which matches
// kIdsByCountry[2][3]. Season values are not unique: keys 227, 230 and 231 share 72, so look rows
// up by key.
constexpr CompetitionRow kRows[] = {
    {13, 20, 1, 0, 3, 5, 0},    {14, 21, 1, 1, 3, 5, 1},    {60, 22, 1, 2, 3, 5, 2},    {61, 23, 1, 3, 3, 5, 3},
    {16, 24, 2, 0, 3, 3, 0},    {17, 25, 2, 1, 3, 3, 1},    {19, 26, 3, 0, 3, 5, 0},    {20, 27, 3, 1, 3, 5, 1},
    {53, 28, 4, 0, 3, 5, 0},    {54, 29, 4, 1, 3, 5, 1},    {31, 30, 5, 0, 4, 2, 0},    {32, 31, 5, 1, 4, 2, 1},
    {80, 32, 6, 0, 0, 5, 0},    {4, 33, 7, 0, 0, 3, 0},     {7, 34, 8, 0, 0, 5, 0},     {1, 35, 9, 0, 0, 3, 0},
    {10, 36, 10, 0, 0, 4, 0},   {41, 37, 11, 0, 0, 5, 0},   {308, 38, 12, 0, 0, 5, 0},  {50, 39, 13, 0, 0, 5, 0},
    {56, 40, 14, 0, 0, 3, 0},   {39, 42, 15, 0, 0, 5, 0},   {83, 43, 16, 0, 0, 5, 0},   {189, 41, 17, 0, 0, 4, 0},
    {78, 44, 18, 5, 24, 4, 0},  {76, 45, 18, 6, 20, 4, 0},  {201, 46, 1, 4, 92, 5, 0},  {202, 47, 1, 5, 92, 5, 0},
    {203, 48, 1, 6, 48, 5, 0},  {204, 49, 2, 2, 40, 3, 0},  {205, 50, 2, 3, 40, 3, 0},  {206, 51, 3, 2, 36, 5, 0},
    {207, 52, 3, 3, 6, 5, 0},   {208, 53, 4, 2, 42, 5, 0},  {209, 54, 4, 3, 2, 5, 0},   {210, 55, 5, 2, 38, 5, 0},
    {211, 56, 5, 3, 2, 5, 0},   {212, 57, 6, 1, 10, 5, 0},  {213, 58, 7, 1, 18, 5, 0},  {214, 59, 8, 1, 16, 5, 0},
    {215, 60, 9, 1, 12, 5, 0},  {216, 61, 10, 1, 18, 5, 0}, {217, 62, 11, 1, 14, 5, 0}, {218, 63, 12, 1, 18, 5, 0},
    {219, 64, 13, 1, 12, 5, 0}, {220, 65, 14, 1, 14, 5, 0}, {221, 66, 17, 1, 10, 5, 0}, {222, 67, 16, 1, 12, 5, 0},
    {223, 68, 18, 1, 40, 5, 4}, {224, 69, 18, 0, 48, 5, 5}, {226, 71, 18, 2, 16, 5, 6}, {227, 72, 18, 3, 32, 5, 0},
    {230, 72, 18, 7, 2, 5, 0},  {231, 72, 18, 4, 2, 5, 0},
};
constexpr int kRowCount = static_cast<int>(sizeof kRows / sizeof kRows[0]);

// Competition ids of each country's blocks 0, 1, ... (0 ends a row).
constexpr std::int32_t kIdsByCountry[18][8] = {
    {},
    {13, 14, 60, 61, 201, 202, 203},
    {16, 17, 204, 205},
    {19, 20, 206, 207},
    {53, 54, 208, 209},
    {31, 32, 210, 211},
    {80, 212},
    {4, 213},
    {7, 214},
    {1, 215},
    {10, 216},
    {41, 217},
    {308, 218},
    {50, 219},
    {56, 220},
    {39},
    {83, 222},
    {189, 221},
};

// The leagues that fill lists 0.. of each country (0 ends a row).
constexpr std::int32_t kCountryLeagues[18][4] = {
    {}, {13, 14, 60, 61}, {16, 17}, {19, 20}, {53, 54}, {31, 32}, {80}, {4}, {7},
    {1}, {10},            {41},     {308},    {50},     {56},     {39}, {83}, {189},
};

// buildLists copies these into list 6 with a literal count of 16, so the two must change together.
constexpr std::int32_t kFixedList[16] = {696, 568, 1876, 1877, 695, 1879, 688, 1881,
                                         1882, 1041, 1043, 1053, 691, 698, 693, 697};

// The order matters for a team linked to two leagues: mapId returns the first match, so the league
// named earlier here wins.
constexpr std::int32_t kTeamLeagueOrder[26] = {13, 14, 60, 61, 16, 17, 19, 20, 53, 54, 31, 32, 80,
                                               4,  7,  1,  10, 41, 308, 50, 56, 39, 83, 189, 78, 76};

// The ids are padded with zeros; texts and numbers run in parallel by round, and entries from
// count on are not used.
struct RoundNames {
  std::int32_t ids[8];
  int count;
  std::int32_t texts[7];
  std::int32_t numbers[7];
};
// Competition 203 in round 1 gives text 2020 with number 1; its round 3 gives text 10280 with
// number 0.
constexpr RoundNames kRoundNames[] = {
    {{201, 202}, 7, {2016, 2020, 2021, 8210, 10280, 10281, 8636}, {0, 1, 2, 3, 0, 0, 0}},
    {{203, 204, 205, 206, 208, 210, 224}, 6, {2016, 2020, 8210, 10280, 10281, 8636}, {0, 1, 2, 0, 0, 0}},
    {{209, 211}, 1, {8636}, {0}},
    {{212, 215, 217, 219, 220, 221}, 4, {2016, 10280, 10281, 8636}, {0, 1, 0, 0}},
    {{222}, 4, {2016, 10280, 10281, 8636}, {0, 0, 0, 0}},
    {{213, 216, 218}, 5, {2016, 8210, 10280, 10281, 8636}, {0, 1, 0, 0, 0}},
    {{223}, 6, {2095, 2016, 8210, 10280, 10281, 8636}, {0, 0, 1, 0, 0, 0}},
};

// Top leagues: the teams each sends into the European competitions (list 4,
// list 5) and its eight default teams.
struct TopLeague {
  std::int32_t league;
  int toA, toB;
  std::int32_t teams[8];
};
// toA and toB may not exceed 8, since the entrants are copied from an array of eight. League 76
// sends all eight to both lists, so the shuffle changes just their order.
constexpr TopLeague kTopLeagues[] = {
    {13, 4, 3, {1, 11, 9, 13, 7, 5, 3, 17}},
    {16, 3, 3, {66, 59, 69, 57, 219, 66, 64, 73}},
    {19, 3, 3, {166, 21, 34, 22, 38, 28, 36, 33}},
    {53, 3, 3, {457, 243, 242, 241, 450, 240, 461, 453}},
    {31, 4, 3, {47, 50, 52, 44, 45, 46, 55, 189}},
    {80, 2, 3, {1266, 1253, 1787, 256, 2015, 209, 254, 191}},
    {4, 2, 3, {231, 229, 2007, 680, 673, 669, 681, 239}},
    {1, 1, 3, {820, 818, 1788, 272, 269, 1445, 819, 1516}},
    {10, 3, 3, {245, 1904, 1910, 1908, 1903, 1913, 246, 247}},
    {41, 2, 3, {918, 299, 417, 298, 919, 917, 1465, 920}},
    {308, 3, 3, {236, 718, 234, 237, 1889, 1898, 1887, 744}},
    {50, 1, 3, {77, 78, 82, 181, 182, 86, 80, 81}},
    {56, 2, 3, {708, 710, 321, 432, 706, 319, 320, 705}},
    {189, 1, 3, {900, 894, 896, 898, 322, 435, 324, 1712}},
    {76, 8, 8, {325, 280, 1884, 393, 2022, 1871, 267, 330}},
};

// The league groups a random team may come from instead (0 ends a group).
constexpr std::int32_t kNearGroups[4][9] = {
    {13, 16, 19, 53, 31, 4, 50, 308, 10}, {14, 17, 20, 54, 32}, {14, 60, 61}, {80, 1, 41, 56, 189}};

void put32(std::uint8_t* p, std::int32_t v) { putLe32(p, static_cast<std::uint32_t>(v)); }
std::int32_t get32(const std::uint8_t* p) { return static_cast<std::int32_t>(getLe32(p)); }
// One list in the saved area: used, source league, count, 100 ids.
constexpr int kListBytes = 1 + 4 + 1 + TeamSelect::LIST_ROOM * 4;
// A list takes 1 + 4 + 1 + 400 = 406 bytes, so eight take 3248 of the 4096. Raising LISTS or
// LIST_ROOM shifts the saved offsets even while this still holds.
static_assert(TeamSelect::LISTS * kListBytes <= 4096, "the lists fit their saved area");

}  // namespace

const CompetitionRow* competitionRow(std::int32_t key) {
  for (const CompetitionRow& r : kRows)
    if (r.key == key) return &r;
  return nullptr;
}
const CompetitionRow* competitionRowAt(int i) { return i >= 0 && i < kRowCount ? &kRows[i] : nullptr; }
int competitionRowCount() { return kRowCount; }

std::int32_t competitionIdOf(std::int32_t country, std::int32_t block) {
  // Country 18 has rows in kRows but none in kIdsByCountry, so it gets 0 here.
  if (country < 1 || country > 17 || block < 0 || block >= 8) return 0;
  return kIdsByCountry[country][block];
}

int countryLeagues(std::int32_t country, std::int32_t seasonValue, std::int32_t out[4]) {
  // Country 18 has no fixed league: the season value picks 78 or 76. After a mode 2 selection the
  // stored value is the country number 18 itself, so no league is returned.
  if (country == 18) {
    if (seasonValue != 44 && seasonValue != 45) return 0;
    out[0] = seasonValue == 44 ? 78 : 76;
    return 1;
  }
  if (country < 1 || country > 17) return 0;
  int n = 0;
  // The bound has to be tested first: country 1 fills all four places and has no closing 0.
  while (n < 4 && kCountryLeagues[country][n] != 0) {
    out[n] = kCountryLeagues[country][n];
    ++n;
  }
  return n;
}

TeamSelect* TeamSelect::instance() { return createTagged(g_select, "TM::TeamSelect"); }
void TeamSelect::destroy() { destroyTagged(g_select); }

std::int32_t TeamSelect::select(std::int32_t key, std::int32_t mode, std::int32_t* country) {
  mode_ = mode;
  key_ = key;
  const CompetitionRow* row = competitionRow(key);
  // Mode and key are already stored at this point, so a refused selection changes those two while
  // the other fields keep the previous row's values.
  if ((mode != 1 && mode != 2 && mode != 3) || !row) return 0;
  value_ = mode == 2 ? row->country : row->seasonValue;
  scriptIndex_ = row->country;
  blockIndex_ = row->block;
  relegation_ = row->relegation;
  yellowLimit_ = row->yellowLimit;
  selectedList_ = row->list;
  if (country) *country = row->country;
  return value_;
}

void TeamSelect::take(int list, int count, int type, std::int32_t* out) const {
  if (list < 0 || list >= LISTS || count <= 0) return;
  const TeamList& l = lists_[list];
  // With 20 teams, type 2 and count 3 start at 17, and type 5 starts at position 2. Asking for the
  // last 3 of a list of 2 starts at -1, so the first id out is 0 and the two teams follow.
  const int start = type <= 1 ? 0 : type == 2 ? l.count - count : type - 3;
  for (int i = 0; i < count; ++i) {
    const int at = start + i;
    out[i] = at >= 0 && at < l.count ? l.teams[at] : 0;
  }
}

void TeamSelect::put(int list, int count, int type, const std::int32_t* in) {
  TeamList* l = at(list);
  if (!l || count <= 0) return;
  const int start = type <= 1 ? 0 : type == 2 ? l->count - count : type - 3;
  for (int i = 0; i < count; ++i) {
    const int p = start + i;
    if (p >= 0 && p < LIST_ROOM) {
      l->teams[p] = in[i];
      // Writing past the end lengthens the list. With 4 teams, type 9 starts at position 6 and the
      // count becomes 7, so positions 4 and 5 now count with whatever ids they held.
      if (p >= l->count) l->count = static_cast<std::uint8_t>(p + 1);
    }
  }
}

void TeamSelect::setList(int list, int count, const std::int32_t* ids, std::int32_t sourceLeague) {
  TeamList* l = at(list);
  if (!l) return;
  l->used = 1;
  l->sourceLeague = sourceLeague;
  // The count must be zeroed before appendList, which adds at the current end. Ids beyond the new
  // count stay in the array.
  l->count = 0;
  appendList(list, count, ids);
}

void TeamSelect::appendList(int list, int count, const std::int32_t* ids) {
  TeamList* l = at(list);
  if (!l) return;
  // Ids that no longer fit in the 100 places are dropped silently.
  for (int i = 0; i < count && l->count < LIST_ROOM; ++i) l->teams[l->count++] = ids[i];
}

int TeamSelect::getList(int list, std::int32_t* ids, std::int32_t* sourceLeague) const {
  if (list < 0 || list >= LISTS) return 0;
  const TeamList& l = lists_[list];
  // The caller's array needs room for the list's full count, up to LIST_ROOM; either output may be
  // null.
  if (ids)
    for (int i = 0; i < l.count; ++i) ids[i] = l.teams[i];
  if (sourceLeague) *sourceLeague = l.sourceLeague;
  return l.count;
}

void TeamSelect::setEntry(int list, int position, std::int32_t team) {
  TeamList* l = at(list);
  if (l && position >= 0 && position < l->count) l->teams[position] = team;
}

int TeamSelect::positionIn(int list, std::int32_t team) const {
  if (list < 0 || list >= LISTS) return 0;
  for (int i = 0; i < lists_[list].count; ++i)
    if (lists_[list].teams[i] == team) return i;
  // An absent team and the first team both give 0, so the result can't serve as a membership test.
  return 0;
}

void TeamSelect::shuffleList(int list) {
  TeamList* l = at(list);
  // An empty list has to leave here, because its count is the divisor of the remainders below.
  if (!l || !l->used || l->count == 0) return;
  for (int i = 0; i < l->count; ++i) {
    const int a = static_cast<int>(MATH_random() % l->count);
    const int b = static_cast<int>(MATH_random() % l->count);
    const std::int32_t t = l->teams[a];
    l->teams[a] = l->teams[b];
    l->teams[b] = t;
  }
}

void TeamSelect::setEuropeanEntrants(const std::int32_t* qualifiers, int count) {
  for (int list : {4, 5}) {
    lists_[list] = TeamList{};
    lists_[list].used = 1;
    appendList(list, count, qualifiers);
  }
  std::int32_t own[4];
  const std::int32_t ownTop = countryLeagues(scriptIndex_, value_, own) > 0 ? own[0] : 0;
  for (const TopLeague& top : kTopLeagues) {
    // The user's own top league is left out because its places come from the qualifiers. Countries
    // whose first league is not in kTopLeagues skip nothing.
    if (top.league == ownTop) continue;
    std::int32_t teams[8];
    for (int i = 0; i < 8; ++i) teams[i] = top.teams[i];
    // Sixteen swaps take 32 draws from stream 0 for each league used, so changing this number
    // shifts the later results of that stream.
    for (int k = 0; k < 16; ++k) {
      const int a = Random::instance()->next(0) % 8;
      const int b = Random::instance()->next(0) % 8;
      const std::int32_t t = teams[a];
      teams[a] = teams[b];
      teams[b] = t;
    }
    appendList(4, top.toA, teams);
    appendList(5, top.toB, teams);
  }
  // The counts are forced, whatever was appended. With league 13 as the user's own and four
  // qualifiers, list 4 receives 4 + 38 = 42 teams and loses the last two; list 5 receives 4 + 47 =
  // 51 and loses three. A shorter list would be filled up with zero ids from the reset above.
  lists_[4].count = 40;
  lists_[5].count = 48;
}

std::int32_t TeamSelect::randomTeamNear(std::int32_t league) {
  // The first group holding the league is used. League 14 is in the second and third groups, so it
  // can lead to 17, 20, 54 or 32 but not to 60 or 61, although those two can lead to 14.
  for (const auto& group : kNearGroups) {
    int size = 0;
    bool member = false;
    while (size < 9 && group[size] != 0) member |= group[size++] == league;
    if (!member) continue;
    // The pick may fall on the same league again: league 13, in a group of nine, stays with a
    // chance of 1/2 + 1/18 = 5/9.
    if (MATH_random() % 100 >= 50) league = group[MATH_random() % size];
    break;
  }
  std::int32_t teams[LIST_ROOM];
  const int n = DebugDB::instance()->leagueTeams(league, teams, LIST_ROOM);
  return n > 0 ? teams[MATH_random() % n] : 0;
}

int TeamSelect::teamsForScreen(std::int32_t* teams, std::int32_t* leagues, int room) {
  int n = 0;
  if (mode_ == 3) {
    const TeamList& l = lists_[selectedList_ >= 0 && selectedList_ < LISTS ? selectedList_ : 0];
    for (int i = 0; i < l.count && n < room; ++i) teams[n++] = l.teams[i];
  } else {
    n = DebugDB::instance()->leagueTeams(key_, teams, room);
  }
  // Teams missing from the team leagues get UNLISTED_LEAGUE, as all would if buildTeamLeagues had
  // not run.
  for (int i = 0; i < n; ++i) leagues[i] = mapId(teams[i]);
  listReady_ = 1;
  listedCount_ = n;
  return n;
}

void TeamSelect::replaceTeam(int index, std::int32_t team) {
  if (key_ == 223 || key_ == 224 || key_ == 226) {
    setEntry(selectedList_, index, team);
    return;
  }
  // The index is reduced by each list's count until it falls inside one. With lists of 20 and 24
  // teams, index 23 becomes position 3 of list 1; a negative index or one past the last list
  // changes nothing.
  for (int list = 0; list < LISTS && index >= 0; ++list) {
    if (index < lists_[list].count) {
      lists_[list].teams[index] = team;
      return;
    }
    index -= lists_[list].count;
  }
}

void TeamSelect::save(std::uint8_t* out) const {
  // This order is the saved layout and must match the pointer array in restore: fields at bytes 0
  // to 27, competition ids at 28 to 59, lists from 60.
  const std::int32_t fields[7] = {mode_, value_, scriptIndex_, blockIndex_, key_, relegation_, yellowLimit_};
  for (int i = 0; i < 7; ++i) put32(out + 4 * i, fields[i]);
  for (int i = 0; i < LISTS; ++i) put32(out + 28 + 4 * i, competitions_[i]);
  std::uint8_t* area = out + 60;
  // Clearing the area gives the bytes after the last list a fixed value instead of the buffer's
  // old contents.
  for (int i = 0; i < 4096; ++i) area[i] = 0;
  for (int l = 0; l < LISTS; ++l) {
    std::uint8_t* p = area + l * kListBytes;
    p[0] = lists_[l].used;
    put32(p + 1, lists_[l].sourceLeague);
    p[5] = lists_[l].count;
    for (int i = 0; i < LIST_ROOM; ++i) put32(p + 6 + 4 * i, lists_[l].teams[i]);
  }
}

bool TeamSelect::check(const std::uint8_t* in, const char** why) {
  const char* fault = nullptr;
  const std::int32_t mode = get32(in), script = get32(in + 8), block = get32(in + 12);
  if (mode < 0 || mode > 5) fault = "the team selection's mode is out of range";
  else if (script < 0 || script >= 19) fault = "the team selection's script index is out of range";
  else if (block < 0 || block >= 8) fault = "the team selection's block index is out of range";
  const std::uint8_t* area = in + 60;
  // The loop stops at the first fault, so why names one problem, and it is set to null when the
  // area passes.
  for (int l = 0; l < LISTS && !fault; ++l)
    if (area[l * kListBytes] > 1 || area[l * kListBytes + 5] > LIST_ROOM) fault = "a team list's flag or count is out of range";
  if (why) *why = fault;
  return fault == nullptr;
}

bool TeamSelect::restore(const std::uint8_t* in) {
  // Checking before the first write is what leaves the object unchanged on refusal.
  if (!check(in, nullptr)) return false;
  const std::uint8_t* area = in + 60;
  std::int32_t* fields[7] = {&mode_, &value_, &scriptIndex_, &blockIndex_, &key_, &relegation_, &yellowLimit_};
  for (int i = 0; i < 7; ++i) *fields[i] = get32(in + 4 * i);
  for (int i = 0; i < LISTS; ++i) competitions_[i] = get32(in + 28 + 4 * i);
  for (int l = 0; l < LISTS; ++l) {
    const std::uint8_t* p = area + l * kListBytes;
    lists_[l].used = p[0];
    lists_[l].sourceLeague = get32(p + 1);
    lists_[l].count = p[5];
    for (int i = 0; i < LIST_ROOM; ++i) lists_[l].teams[i] = get32(p + 6 + 4 * i);
  }
  // Without this flag the next buildLists would replace the restored lists with the database's
  // teams.
  restored_ = 1;
  return true;
}

std::int32_t TeamSelect::mapId(std::int32_t team) const {
  for (int i = 0; i < teamLeagueCount_; ++i)
    if (teamLeagues_[i][1] == team) return teamLeagues_[i][0];
  return UNLISTED_LEAGUE;
}

void TeamSelect::buildTeamLeagues() {
  teamLeagueCount_ = 0;
  std::int32_t teams[LIST_ROOM];
  for (std::int32_t league : kTeamLeagueOrder) {
    const int n = DebugDB::instance()->leagueTeams(league, teams, LIST_ROOM);
    // Once 500 pairs are stored, the remaining teams are left out and map to UNLISTED_LEAGUE.
    for (int i = 0; i < n && teamLeagueCount_ < TEAM_LEAGUES; ++i) {
      teamLeagues_[teamLeagueCount_][0] = league;
      teamLeagues_[teamLeagueCount_][1] = teams[i];
      ++teamLeagueCount_;
    }
  }
}

void TeamSelect::buildLists() {
  if (restored_ || skipBuild_) return;
  std::int32_t leagues[4];
  const int n = countryLeagues(scriptIndex_, value_, leagues);
  std::int32_t teams[LIST_ROOM];
  for (int i = 0; i < n; ++i) {
    const int count = DebugDB::instance()->leagueTeams(leagues[i], teams, LIST_ROOM);
    // At most four leagues come back, so this fills lists 0 to 3 and leaves 4 and 5 to
    // setEuropeanEntrants.
    setList(i, count, teams, leagues[i]);
  }
  setList(6, 16, kFixedList, 0);
}

void TeamSelect::removeCompetition(int slot) {
  if (slot < 0 || slot >= LISTS) return;
  // Moving upward from the slot reads each id before it is overwritten; the last slot then becomes
  // 0.
  for (int i = slot; i + 1 < LISTS; ++i) competitions_[i] = competitions_[i + 1];
  competitions_[LISTS - 1] = 0;
}

void TeamSelect::setCompetition(int slot, std::int32_t block) {
  // A block without an id in the table stores 0 in the slot.
  if (slot >= 0 && slot < LISTS) competitions_[slot] = competitionIdOf(scriptIndex_, block);
}

std::int32_t TeamSelect::roundName(std::int32_t competition, int round, std::int32_t* roundNumber) {
  if (roundNumber) *roundNumber = 0;
  for (const RoundNames& r : kRoundNames)
    for (std::int32_t id : r.ids)
      if (id == competition && id != 0) {
        if (round < 0 || round >= r.count) return 5222;
        if (roundNumber) *roundNumber = r.numbers[round];
        return r.texts[round];
      }
  return 5222;
}

void TeamSelect::clear() {
  // Just the flags and the listed count are reset; the lists, competition ids and selection stay
  // until they are set again.
  restored_ = 0;
  listReady_ = 0;
  listedCount_ = 0;
  skipBuild_ = 0;
}

}  // namespace TM
