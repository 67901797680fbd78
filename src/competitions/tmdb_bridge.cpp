// The competitions' database bridge: team lookups (see the header).
#include "competitions/tmdb_bridge.h"

#include <algorithm>
#include <vector>

#include "db/image.h"
#include "db/loaders.h"
#include "db/query.h"
#include "platform/calllog.h"

namespace TM {

namespace {
namespace db = DB::PELUX;

// A text of the first row of the key; empty without a row.
std::string firstText(const char* table, const char* keyColumn, std::int32_t key, const char* column) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return {};
  db::RecordList rows = d->findTable(d->where(db::Condition(keyColumn, 0, key)), table).selectAll();
  // A missing row and a missing database both give an empty string, so callers cannot tell the two
  // apart.
  if (rows.size() == 0) return {};
  return rows[0].getString(column).c_str();
}

}  // namespace

DebugDB* DebugDB::instance() {
  static DebugDB bridge;
  return &bridge;
}

void DebugDB::refreshTeams() { calllog::record("DebugDB::refreshTeams"); }

// Collects the ratings through the link table, sorts them downwards and averages the first eleven.
// generateInterest uses it for the user's team and for each candidate club, so both sides are
// measured alike.
std::int32_t DebugDB::teamRating(std::int32_t team, std::int32_t) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return 0;
  db::TableQuery1 query = d->findTable(d->where(db::Condition("teamid", 0, team)), "teamplayerlinks").join("players");
  db::RowList list = db::Selection::execute(query, db::TruePredicate());
  std::vector<std::int32_t> overall;
  for (std::int32_t i = 0; i < list.size(); ++i) overall.push_back(list[i].getInt("_overall"));
  // Leaving here also keeps the division at the end from dividing by zero.
  if (overall.empty()) return 0;
  std::sort(overall.begin(), overall.end(), [](std::int32_t a, std::int32_t b) { return a > b; });
  const std::size_t n = std::min<std::size_t>(11, overall.size());
  std::int32_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += overall[i];
  // The division drops the fraction: two players rated 80 and 75 give 155 / 2 = 77.
  return sum / static_cast<std::int32_t>(n);
}

int DebugDB::leagueTeams(std::int32_t league, std::int32_t* out, int room, bool sortByName) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return 0;
  db::RecordList links = d->findTable(d->where(db::Condition("leagueid", 0, league)), "leagueteamlinks").selectAll();
  int n = 0;
  // The limit applies before the sorting. With room for 10 in a league of 20, the first ten rows
  // are taken and only those are put in name order.
  for (std::int32_t i = 0; i < links.size() && n < room; ++i) out[n++] = links[i].getInt("teamid");
  if (sortByName) {
    std::vector<std::pair<std::string, std::int32_t>> named;
    // The names are fetched once per team before the sort, because teamName runs a database query
    // and would otherwise run in every comparison. The stable sort leaves teams with equal names
    // in row order.
    for (int i = 0; i < n; ++i) named.emplace_back(teamName(out[i]), out[i]);
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (int i = 0; i < n; ++i) out[i] = named[static_cast<std::size_t>(i)].second;
  }
  return n;
}

std::string DebugDB::teamName(std::int32_t team) { return firstText("teams", "teamid", team, "_teamname15"); }

std::string DebugDB::playerFullName(std::int32_t playerId) {
  return firstText("players", "playerid", playerId, "_fullname");
}

}  // namespace TM
