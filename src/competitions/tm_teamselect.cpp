#include "competitions/tm_teamselect.h"

#include "competitions/tm_alloc.h"
#include "competitions/standin_dbbridge.h"
#include "competitions/tm_random.h"
#include "platform/mathutil.h"
#include "platform/memory.h"

namespace TM {

namespace {

TeamSelect* g_select = nullptr;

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

constexpr std::int32_t kFixedList[16] = {696, 568, 1876, 1877, 695, 1879, 688, 1881,
                                         1882, 1041, 1043, 1053, 691, 698, 693, 697};

constexpr std::int32_t kTeamLeagueOrder[26] = {13, 14, 60, 61, 16, 17, 19, 20, 53, 54, 31, 32, 80,
                                               4,  7,  1,  10, 41, 308, 50, 56, 39, 83, 189, 78, 76};

struct RoundNames {
  std::int32_t ids[8];
  int count;
  std::int32_t texts[7];
  std::int32_t numbers[7];
};
constexpr RoundNames kRoundNames[] = {
    {{201, 202}, 7, {2016, 2020, 2021, 8210, 10280, 10281, 8636}, {0, 1, 2, 3, 0, 0, 0}},
    {{203, 204, 205, 206, 208, 210, 224}, 6, {2016, 2020, 8210, 10280, 10281, 8636}, {0, 1, 2, 0, 0, 0}},
    {{209, 211}, 1, {8636}, {0}},
    {{212, 215, 217, 219, 220, 221}, 4, {2016, 10280, 10281, 8636}, {0, 1, 0, 0}},
    {{222}, 4, {2016, 10280, 10281, 8636}, {0, 0, 0, 0}},
    {{213, 216, 218}, 5, {2016, 8210, 10280, 10281, 8636}, {0, 1, 0, 0, 0}},
    {{223}, 6, {2095, 2016, 8210, 10280, 10281, 8636}, {0, 0, 1, 0, 0, 0}},
};

}  // namespace

const CompetitionRow* competitionRow(std::int32_t key) {
  for (const CompetitionRow& r : kRows)
    if (r.key == key) return &r;
  return nullptr;
}
const CompetitionRow* competitionRowAt(int i) { return i >= 0 && i < kRowCount ? &kRows[i] : nullptr; }
int competitionRowCount() { return kRowCount; }

std::int32_t competitionIdOf(std::int32_t country, std::int32_t block) {
  if (country < 1 || country > 17 || block < 0 || block >= 8) return 0;
  return kIdsByCountry[country][block];
}

int countryLeagues(std::int32_t country, std::int32_t seasonValue, std::int32_t out[4]) {
  if (country == 18) {
    if (seasonValue != 44 && seasonValue != 45) return 0;
    out[0] = seasonValue == 44 ? 78 : 76;
    return 1;
  }
  if (country < 1 || country > 17) return 0;
  int n = 0;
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
      if (p >= l->count) l->count = static_cast<std::uint8_t>(p + 1);
    }
  }
}

void TeamSelect::setList(int list, int count, const std::int32_t* ids, std::int32_t sourceLeague) {
  TeamList* l = at(list);
  if (!l) return;
  l->used = 1;
  l->sourceLeague = sourceLeague;
  l->count = 0;
  appendList(list, count, ids);
}

void TeamSelect::appendList(int list, int count, const std::int32_t* ids) {
  TeamList* l = at(list);
  if (!l) return;
  for (int i = 0; i < count && l->count < LIST_ROOM; ++i) l->teams[l->count++] = ids[i];
}

int TeamSelect::getList(int list, std::int32_t* ids, std::int32_t* sourceLeague) const {
  if (list < 0 || list >= LISTS) return 0;
  const TeamList& l = lists_[list];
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
  return 0;
}

void TeamSelect::shuffleList(int list) {
  TeamList* l = at(list);
  if (!l || !l->used || l->count == 0) return;
  for (int i = 0; i < l->count; ++i) {
    const int a = static_cast<int>(MATH_random() % l->count);
    const int b = static_cast<int>(MATH_random() % l->count);
    const std::int32_t t = l->teams[a];
    l->teams[a] = l->teams[b];
    l->teams[b] = t;
  }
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
    setList(i, count, teams, leagues[i]);
  }
  setList(6, 16, kFixedList, 0);
}

void TeamSelect::setCompetition(int slot, std::int32_t block) {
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
  restored_ = 0;
  listReady_ = 0;
  listedCount_ = 0;
  skipBuild_ = 0;
}

}  // namespace TM
