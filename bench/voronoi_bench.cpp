// The space partition's per-tick work: one rebuild group (a side's outfield
// diagram, its copy with the keeper and both finished), all three groups
// (players moving, and standing), and the computer carrier's decision tables.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "match/pitch.h"
#include "match/records.h"
#include "teamai/cpuai_decision.h"
#include "teamai/voronoi.h"

namespace {

struct Site {
  int x, z;
};

std::vector<Site> players(std::uint32_t seed) {
  std::vector<Site> out;
  for (int i = 0; i < 11; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const int x = static_cast<int>(seed >> 8) % 3400 - 1700;
    seed = seed * 1664525u + 1013904223u;
    out.push_back({x, static_cast<int>(seed >> 8) % 5300 - 2650});
  }
  return out;
}

struct Diagrams {
  AI::voronoi d[7];
  Diagrams() {
    for (int i = 0; i < 7; ++i)
      VORONOI_create(&d[i], i == 4 || i == 5 ? 200 : 110, i == 4 || i == 5 ? 250 : 125, i == 4 || i == 5 ? 25 : 14);
  }
  ~Diagrams() {
    for (AI::voronoi& v : d) VORONOI_destroy(&v);
  }
  void side(int s, const std::vector<Site>& p) {
    VORONOI_reset(&d[s], 3600, 5520);
    for (int i = 1; i < 11; ++i) VORONOI_build(&d[s], p[i].x, p[i].z, nullptr);
    VORONOI_copy(&d[s], &d[2 + s]);
    VORONOI_build(&d[2 + s], p[0].x, p[0].z, nullptr);
    if (s == 0) VORONOI_copy(&d[0], &d[6]);
    VORONOI_finish(&d[s]);
    VORONOI_finish(&d[2 + s]);
  }
  void both(const std::vector<Site>& home, const std::vector<Site>& away) {
    VORONOI_reset(&d[4], 3600, 5520);
    VORONOI_copy(&d[6], &d[4]);
    for (int i = 1; i < 11; ++i) VORONOI_build(&d[4], away[i].x, away[i].z, nullptr);
    VORONOI_copy(&d[4], &d[5]);
    VORONOI_build(&d[5], home[0].x, home[0].z, nullptr);
    VORONOI_build(&d[5], away[0].x, away[0].z, nullptr);
    VORONOI_finish(&d[4]);
    VORONOI_finish(&d[5]);
  }
};

// The players move between rebuilds as in a match: the first player inserted
// steps along a line of 64 places, so no rebuild finds a diagram with the very
// same sites kept (it would take its cells whole), while a side with its
// keeper still starts from the side's cells.
std::vector<Site> moved(std::vector<Site> p, std::int64_t step) {
  p[1].x += static_cast<int>(step % 64);
  return p;
}

void BM_RebuildGroup(benchmark::State& state) {
  Diagrams g;
  const std::vector<Site> home = players(1);
  std::int64_t step = 0;
  for (auto _ : state) {
    g.side(0, moved(home, step++));
    benchmark::DoNotOptimize(g.d[2].edgeCount);
  }
}
BENCHMARK(BM_RebuildGroup);

void rebuildAllThree(benchmark::State& state, bool moving) {
  Diagrams g;
  const std::vector<Site> home = players(1), away = players(2);
  std::int64_t step = 0;
  for (auto _ : state) {
    const std::vector<Site> h = moving ? moved(home, step) : home, a = moving ? moved(away, step) : away;
    ++step;
    g.side(0, h);
    g.side(1, a);
    g.both(h, a);
    benchmark::DoNotOptimize(g.d[5].edgeCount);
  }
}

void BM_RebuildAllThree(benchmark::State& state) { rebuildAllThree(state, true); }
BENCHMARK(BM_RebuildAllThree);

// Players standing still (a restart): every rebuild takes its cells whole.
void BM_RebuildAllThreeStanding(benchmark::State& state) { rebuildAllThree(state, false); }
BENCHMARK(BM_RebuildAllThreeStanding);

// Players without actors stand on the centre spot; the work per build is the same.
void BM_BuildDecisionTables(benchmark::State& state) {
  g_pitch.halfWidth = 1800.0f;
  g_pitch.halfLength = 2760.0f;
  VORONOI_initAll();
  for (int s = 0; s < 2; ++s) {
    g_teams[s] = TeamRecord{};
    g_teams[s].side = s;
    g_teams[s].direction = s;
    g_teams[s].opponent = &g_teams[1 - s];
    g_teams[s].playerCount = 11;
    for (int i = 0; i < 11; ++i) {
      PlayerRecord& p = g_players[s * 11 + i];
      p = PlayerRecord{};
      p.team = &g_teams[s];
      p.role = i;
      g_teams[s].players[i] = &p;
    }
  }
  for (auto _ : state) {
    CPUAI_buildDecisionTables(g_teams[0].players[9]);
    benchmark::DoNotOptimize(CPUAI_decisionTables()->goalSideCount);
  }
  VORONOI_freeAll();
}
BENCHMARK(BM_BuildDecisionTables);

}  // namespace

BENCHMARK_MAIN();
