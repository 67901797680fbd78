// Stand-in for the competitions' database bridge (see the header).
#include "competitions/standin_dbbridge.h"

#include <algorithm>
#include <vector>

#include "db/loaders.h"
#include "db/image.h"
#include "db/loaders.h"
#include "db/query.h"
#include "platform/calllog.h"

namespace TM {

namespace {
namespace db = DB::PELUX;
}

DebugDB* DebugDB::instance() {
  static DebugDB bridge;
  return &bridge;
}

void DebugDB::refreshTeams() { calllog::record("DebugDB::refreshTeams"); }

// Joins the team's links to the players and averages the highest overall values.
std::int32_t DebugDB::teamRating(std::int32_t team, std::int32_t) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return 0;
  db::TableQuery1 query = d->findTable(d->where(db::Condition("teamid", 0, team)), "teamplayerlinks").join("players");
  db::RowList list = db::Selection::execute(query, db::TruePredicate());
  std::vector<std::int32_t> overall;
  for (std::int32_t i = 0; i < list.size(); ++i) overall.push_back(list[i].getInt("_overall"));
  if (overall.empty()) return 0;
  std::sort(overall.begin(), overall.end(), [](std::int32_t a, std::int32_t b) { return a > b; });
  // A squad of 8 is averaged over 8, not 11. The early return above keeps n from being 0.
  const std::size_t n = std::min<std::size_t>(11, overall.size());
  std::int32_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += overall[i];
  // Whole-number division drops the fraction: a sum of 830 over 11 players gives 75.
  return sum / static_cast<std::int32_t>(n);
}

// Returns how many ids were written to out. Teams beyond room are left out without a sign, so a
// result equal to room may mean that the league has more.
int DebugDB::leagueTeams(std::int32_t league, std::int32_t* out, int room) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return 0;
  db::RecordList links = d->findTable(d->where(db::Condition("leagueid", 0, league)), "leagueteamlinks").selectAll();
  int n = 0;
  for (std::int32_t i = 0; i < links.size() && n < room; ++i) out[n++] = links[i].getInt("teamid");
  return n;
}

// An empty string stands for both a missing database and an unknown team, so callers cannot tell
// the two apart.
std::string DebugDB::teamName(std::int32_t team) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return {};
  db::RecordList rows = d->findTable(d->where(db::Condition("teamid", 0, team)), "teams").selectAll();
  if (rows.size() == 0) return {};
  return rows[0].getString("_teamname15").c_str();
}

void DebugDB::simulatedStats(const MatchResult&, std::int32_t, std::int32_t) {}

}  // namespace TM
