// Queries per second of the table database over a generated world of 3000
// players in 150 squads: a player by key, a squad joined with its players,
// and every player sorted by a column and by the overall rating.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/image.h"
#include "db/loaders.h"
#include "db/query.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "tools/db_writer.h"

namespace {

namespace db = DB::PELUX;
using tools::DbColumn;
using tools::DbKind;
using tools::DbTable;

constexpr int kTeams = 150;
constexpr int kSquad = 20;
// Player ids run from 1 to kPlayers and each squad owns the next block of kSquad ids, so every
// player belongs to exactly one team.
constexpr int kPlayers = kTeams * kSquad;

// Builds the three tables in memory and returns them as one database image. The vector comes back
// empty if the writer rejects the tables.
std::vector<std::uint8_t> world() {
  const char* skills[] = {"handling", "reflexes", "awareness", "punching", "rushing", "tackling", "marking",
                          "heading", "passing", "ballcontrol", "longballs", "dribbling", "shotaccuracy", "shotpower"};
  DbTable players{"players",
                  {{"playerid", DbKind::Int},
                   {"firstname", DbKind::Text},
                   {"surname", DbKind::Text},
                   {"preferredposition1", DbKind::Packed, 0, 31},
                   {"birthdate", DbKind::Packed, 0, 0x3FFFFF}},
                  {}};
  // The skill columns go after the five fixed ones, so the cells of a player row must be appended
  // in that same order.
  for (const char* s : skills) players.columns.push_back({s, DbKind::Packed, 0, 99});
  DbTable teams{"teams", {{"teamid", DbKind::Int}, {"teamname", DbKind::Text}}, {}};
  DbTable links{"teamplayerlinks",
                {{"teamid", DbKind::Int}, {"playerid", DbKind::Int}, {"jerseynumber", DbKind::Packed, 1, 99}},
                {}};
  // A fixed non-zero seed makes every run measure identical data. The xorshift steps below can't
  // turn a non-zero state into zero, so the sequence never gets stuck.
  std::uint32_t seed = 0x2545F491u;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  for (int p = 0; p < kPlayers; ++p) {
    // Each drawn value is reduced to fit its packed column: positions to 0..31, and birth dates to
    // 150000..157999, well under the 0x3FFFFF limit. First names repeat every 97 players while
    // surnames stay unique.
    std::vector<tools::DbCell> row = {p + 1, "First" + std::to_string(p % 97), "Surname" + std::to_string(p),
                                      static_cast<int>(next() % 32), static_cast<int>(150000 + next() % 8000)};
    for (std::size_t s = 0; s < std::size(skills); ++s) row.push_back(static_cast<int>(next() % 100));
    players.rows.push_back(row);
  }
  for (int t = 0; t < kTeams; ++t) {
    teams.rows.push_back({t + 1, "Team" + std::to_string(t)});
    // For t = 2 and k = 0 this links team 3 to player 41 with shirt 1; k = 19 ends the squad at
    // player 60, shirt 20.
    for (int k = 0; k < kSquad; ++k) links.rows.push_back({t + 1, t * kSquad + k + 1, k + 1});
  }
  std::vector<std::uint8_t> out;
  std::string error;
  if (!tools::writeDbImage({players, teams, links}, &out, &error)) out.clear();
  return out;
}

// One database over the generated image for every benchmark.
db::Database* database() {
  // The benchmark library may call a benchmark function several times while it settles the
  // iteration count, so the image is generated and opened only on the first call. A null result is
  // remembered too, and each benchmark then skips.
  static db::Database* d = [] {
    PRINT_setChannel(PRINT_ALERT, false);
    if (!MEM_initDefault()) return static_cast<db::Database*>(nullptr);
    // Static, so the bytes behind the stream's pointer outlive this lambda.
    static std::vector<std::uint8_t> image = world();
    const auto size = static_cast<std::int32_t>(image.size());
    db::DiskStream* stream = db::MemoryStream::create(image.data(), size);
    void* buffer = MEM_alloc("bench image", size, 0);
    db::Database* made = db::Database::create(stream, db::defaultAllocator(), buffer, size, 0x8000);
    if (made && !made->checkImage()) made = nullptr;
    db::setMainDatabase(made);
    return made;
  }();
  return d;
}

void BM_SelectByKey(benchmark::State& state) {
  db::Database* d = database();
  if (!d) return state.SkipWithError("no database");
  std::int32_t id = 1;
  for (auto _ : state) {
    db::selectMainDatabase();
    db::RecordList one = d->findTable(d->where(db::Condition("playerid", 0, id)), "players").selectAll();
    benchmark::DoNotOptimize(one[0].getInt("passing"));
    id = id % kPlayers + 7;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SelectByKey);

void BM_SquadJoin(benchmark::State& state) {
  db::Database* d = database();
  if (!d) return state.SkipWithError("no database");
  std::int32_t team = 1;
  for (auto _ : state) {
    db::selectMainDatabase();
    // The condition keeps the 20 link rows of one team, and the join then brings in the player of
    // each link.
    const db::TableRef links = d->findTable(d->where(db::Condition("teamid", 0, team)), "teamplayerlinks");
    db::RowList squad = db::Selection::execute(links.join("players"));
    benchmark::DoNotOptimize(squad.size());
    // Cycles through the valid ids: 149 gives 150, and 150 wraps to 1.
    team = team % kTeams + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SquadJoin);

void BM_SortAllPlayers(benchmark::State& state) {
  db::Database* d = database();
  if (!d) return state.SkipWithError("no database");
  // Argument 0 sorts by a stored column. Argument 1 sorts by the overall rating, which world()
  // doesn't write as a column.
  const char* attribute = state.range(0) ? "_overall" : "passing";
  state.SetLabel(attribute);
  for (auto _ : state) {
    db::selectMainDatabase();
    // Fetched again on each pass so that the sort never starts from an already sorted list; the
    // reported time therefore includes the fetch.
    db::RecordList all = d->findTable(d->whereTrue(), "players").selectAll();
    all.sortBy(attribute, true);
    benchmark::DoNotOptimize(all.at(0));
  }
  // One item is one whole query and sort, not one of the 3000 players.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SortAllPlayers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
