// The space partition: cells name the nearest player, tile the pitch and
// link up with their neighbours; players too close to another or off the
// pitch get none; copies move the enclosing triangle; lane triangles; the
// capacity and state rules.
#include "teamai/voronoi.h"

#include <gtest/gtest.h>

#include "match/pitch.h"
#include "match/spacegrid.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 3600, kLength = 5520;

struct Site {
  int x, z;
};

class VoronoiTest : public ::testing::Test {
 protected:
  void TearDown() override {
    VORONOI_destroy(&small_);
    VORONOI_destroy(&large_);
  }
  void makeSmall() { ASSERT_TRUE(VORONOI_create(&small_, 110, 125, 14)); }
  void makeLarge() { ASSERT_TRUE(VORONOI_create(&large_, 200, 250, 25)); }

  // Builds and finishes a diagram; the site indices go to out.
  static void build(AI::voronoi* d, const std::vector<Site>& sites, std::vector<std::uint8_t>* out = nullptr) {
    ASSERT_EQ(VORONOI_reset(d, kWidth, kLength), 1);
    for (const Site& s : sites) {
      const std::uint8_t i = VORONOI_build(d, s.x, s.z, nullptr);
      if (out) out->push_back(i);
    }
    VORONOI_finish(d);
  }

  // Every cell's loop closes, its edges name the cell and have a length (a
  // vertex met twice by a cut is one corner), and each twin is the same
  // segment seen from the other side.
  static void expectLinked(const AI::voronoi* d) {
    for (std::uint8_t s = 0; s < d->siteCount; ++s) {
      const std::uint8_t first = d->sites[s].firstEdge;
      if (first == AI::VORONOI_NONE) continue;
      ASSERT_LT(first, d->edgeCount);
      std::uint8_t e = first;
      int steps = 0;
      do {
        const AI::VoronoiEdge& edge = d->edges[e];
        ASSERT_EQ(edge.site, s);
        ASSERT_EQ(d->edges[edge.next].prev, e);
        const AI::VoronoiVertex &from = d->vertices[edge.from], &to = d->vertices[edge.to];
        EXPECT_FALSE(from.x16 == to.x16 && from.z16 == to.z16) << "edge " << int(e) << " of no length";
        if (edge.twin != AI::VORONOI_NONE) {
          const AI::VoronoiEdge& twin = d->edges[edge.twin];
          EXPECT_EQ(twin.twin, e);
          EXPECT_NE(twin.site, s);
          EXPECT_NEAR(d->vertices[twin.from].x, d->vertices[edge.to].x, 2);
          EXPECT_NEAR(d->vertices[twin.from].z, d->vertices[edge.to].z, 2);
        }
        e = edge.next;
        ASSERT_LT(++steps, 64);
      } while (e != first);
    }
  }

  // The same cells, vertex for vertex and edge for edge.
  static void expectSameCells(const AI::voronoi* d, const AI::voronoi* fresh) {
    ASSERT_EQ(d->vertexCount, fresh->vertexCount);
    ASSERT_EQ(d->edgeCount, fresh->edgeCount);
    for (int i = 0; i < fresh->vertexCount; ++i) {
      const AI::VoronoiVertex &a = d->vertices[i], &b = fresh->vertices[i];
      ASSERT_TRUE(a.x16 == b.x16 && a.z16 == b.z16 && a.x == b.x && a.z == b.z && a.edge == b.edge) << "vertex " << i;
    }
    for (int i = 0; i < fresh->edgeCount; ++i) {
      const AI::VoronoiEdge &a = d->edges[i], &b = fresh->edges[i];
      ASSERT_TRUE(a.from == b.from && a.to == b.to && a.site == b.site && a.next == b.next && a.prev == b.prev &&
                  a.twin == b.twin && a.a == b.a && a.b == b.b && a.c == b.c)
          << "edge " << i;
    }
    for (int i = 0; i < fresh->siteCount; ++i) ASSERT_EQ(d->sites[i].firstEdge, fresh->sites[i].firstEdge);
  }

  AI::voronoi small_{};
  AI::voronoi large_{};
};

std::vector<Site> scattered(int n, std::uint32_t seed) {
  std::vector<Site> out;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const int x = static_cast<int>(seed >> 8) % (kWidth - 200) - (kWidth - 200) / 2;
    seed = seed * 1664525u + 1013904223u;
    const int z = static_cast<int>(seed >> 8) % (kLength - 200) - (kLength - 200) / 2;
    out.push_back({x, z});
  }
  return out;
}

TEST_F(VoronoiTest, CellsNameTheNearestSiteAndTileThePitch) {
  makeLarge();
  struct Layout {
    std::string name;
    std::vector<Site> sites;
  };
  std::vector<Site> row, grid;
  for (int i = 0; i < 8; ++i) row.push_back({-1400 + 400 * i, 300});
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 5; ++j) grid.push_back({-1200 + 800 * i, -2000 + 1000 * j});
  const std::vector<Layout> layouts = {
      {"one", {{100, -200}}},
      {"two", {{-600, 0}, {600, 0}}},
      {"a collinear row", row},
      {"a grid (shared vertices)", grid},
      {"ten players", scattered(10, 3)},
      {"22 players", scattered(22, 11)},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    std::vector<std::uint8_t> index;
    build(&large_, layout.sites, &index);
    ASSERT_EQ(large_.state, AI::VORONOI_FINISHED);
    expectLinked(&large_);
    double area = 0.0;
    for (std::uint8_t s = 0; s < large_.siteCount; ++s) area += VORONOI_cellArea(&large_, s);
    EXPECT_NEAR(area, double(kWidth) * kLength, 0.001 * kWidth * kLength);
    int checked = 0;
    for (int x = -kWidth / 2 + 3; x < kWidth / 2 - 3; x += 97)
      for (int z = -kLength / 2 + 3; z < kLength / 2 - 3; z += 89) {
        // The nearest site and the point's distance from the edge to the next nearest.
        double best = 1e18, second = 1e18;
        std::size_t nearest = 0;
        for (std::size_t i = 0; i < layout.sites.size(); ++i) {
          const double dx = x - layout.sites[i].x, dz = z - layout.sites[i].z, dd = dx * dx + dz * dz;
          if (dd < best) {
            second = best;
            best = dd;
            nearest = i;
          } else if (dd < second) {
            second = dd;
          }
        }
        double margin = 1e9;
        for (std::size_t i = 0; i < layout.sites.size(); ++i) {
          if (i == nearest) continue;
          const double dx = x - layout.sites[i].x, dz = z - layout.sites[i].z;
          const double sx = layout.sites[i].x - layout.sites[nearest].x, sz = layout.sites[i].z - layout.sites[nearest].z;
          margin = std::fmin(margin, (dx * dx + dz * dz - best) / (2.0 * std::sqrt(sx * sx + sz * sz)));
        }
        if (margin < 2.0) continue;
        ++checked;
        ASSERT_EQ(VORONOI_findCell(static_cast<float>(x), static_cast<float>(z), &large_), index[nearest])
            << x << "," << z;
      }
    EXPECT_GT(checked, 1500);
  }
}

TEST_F(VoronoiTest, CoincidentAndOffPitchSitesGetNoCell) {
  makeSmall();
  std::vector<std::uint8_t> i;
  build(&small_, {{100, 100}, {102, 98}, {2000, 0}, {-500, 0}, {1500, 0}}, &i);
  ASSERT_EQ(small_.state, AI::VORONOI_FINISHED);
  EXPECT_EQ(small_.sites[i[1]].firstEdge, AI::VORONOI_NONE);  // within 2 of the first
  EXPECT_EQ(small_.sites[i[2]].firstEdge, AI::VORONOI_NONE);  // beyond the touch line
  EXPECT_EQ(VORONOI_cellArea(&small_, i[1]), 0.0f);
  EXPECT_EQ(VORONOI_findCell(101.0f, 99.0f, &small_), i[0]);
  EXPECT_EQ(VORONOI_findCell(1790.0f, 0.0f, &small_), i[4]);  // next to the one off the pitch
  for (int x = -1790; x < 1800; x += 50)
    for (int z = -2750; z < 2760; z += 50) {
      const std::uint8_t c = VORONOI_findCell(static_cast<float>(x), static_cast<float>(z), &small_);
      ASSERT_NE(c, i[1]);
      ASSERT_NE(c, i[2]);
    }
}

TEST_F(VoronoiTest, CopyIntoALargerDiagramMovesTheTriangleAndKeepsTheLinks) {
  makeSmall();
  makeLarge();
  const std::vector<Site> home = scattered(10, 5);
  build(&small_, home);
  ASSERT_TRUE(VORONOI_copy(&small_, &large_));
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(large_.sites[22 + k].x, small_.sites[11 + k].x);
    EXPECT_EQ(large_.sites[22 + k].z, small_.sites[11 + k].z);
    EXPECT_EQ(large_.sites[22 + k].inserted, 0);
  }
  EXPECT_EQ(large_.startSite, 24);
  EXPECT_EQ(large_.state, AI::VORONOI_FINISHED);
  expectLinked(&large_);
  for (int x = -1700; x < 1800; x += 173)
    for (int z = -2700; z < 2760; z += 191)
      ASSERT_EQ(VORONOI_findCell(float(x), float(z), &large_), VORONOI_findCell(float(x), float(z), &small_));
  EXPECT_FALSE(VORONOI_copy(&large_, &small_));  // does not fit

  // An unfinished copy takes further insertions: the home players, then the away ones.
  ASSERT_EQ(VORONOI_reset(&small_, kWidth, kLength), 1);
  for (const Site& s : home) VORONOI_build(&small_, s.x, s.z, nullptr);
  ASSERT_TRUE(VORONOI_copy(&small_, &large_));
  EXPECT_EQ(large_.state, AI::VORONOI_BUILDING);
  for (const Site& s : scattered(10, 9)) ASSERT_NE(VORONOI_build(&large_, s.x, s.z, nullptr), AI::VORONOI_NONE);
  ASSERT_EQ(VORONOI_finish(&large_), 1);
  EXPECT_EQ(large_.siteCount, 20);
  expectLinked(&large_);
  double area = 0.0;
  for (std::uint8_t s = 0; s < large_.siteCount; ++s) area += VORONOI_cellArea(&large_, s);
  EXPECT_NEAR(area, double(kWidth) * kLength, 0.001 * kWidth * kLength);
}

// A diagram whose sites begin with the sites of one finished before starts its
// cells from the kept ones: the match's flow (a side, the side with its
// keeper; the home side, both outfields, both with the keepers; the same
// sites again) gives, bit for bit, the diagram made with nothing kept.
TEST_F(VoronoiTest, KeptCellsGiveTheSameDiagram) {
  makeSmall();
  makeLarge();
  AI::voronoi fresh{};
  ASSERT_TRUE(VORONOI_create(&fresh, 200, 250, 25));
  const std::vector<Site> home = scattered(11, 41), away = scattered(11, 43);
  std::vector<Site> both(home.begin(), home.begin() + 10);
  both.insert(both.end(), away.begin(), away.begin() + 10);
  std::vector<Site> all = both;
  all.push_back(home[10]);
  all.push_back(away[10]);
  struct Case {
    std::string name;
    std::vector<Site> first, then;
  };
  const std::vector<Case> cases = {
      {"a side, then with its keeper", {home.begin(), home.begin() + 10}, home},
      {"a side, then both outfields", {home.begin(), home.begin() + 10}, both},
      {"both outfields, then with the keepers", both, all},
      {"the same sites again", all, all},
      {"a site moved: nothing to start from", all, [&] {
         std::vector<Site> moved = all;
         moved[3].x += 40;
         return moved;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VORONOI_clearCellMemo();
    build(&fresh, c.then);
    VORONOI_clearCellMemo();
    build(c.first.size() > 11 ? &large_ : &small_, c.first);
    build(&large_, c.then);
    ASSERT_EQ(large_.state, AI::VORONOI_FINISHED);
    expectSameCells(&large_, &fresh);
  }
  VORONOI_clearCellMemo();
  VORONOI_destroy(&fresh);
}

// The match's diagrams make their cells when first read: a query, a copy or
// another site finds the diagram as a finish at the time of asking leaves it
// (the cells of an eager finish, bit for bit), and a reset before any read
// leaves it empty.
TEST_F(VoronoiTest, TheMatchsDiagramsMakeTheirCellsWhenFirstRead) {
  makeSmall();
  const float pitchWidth = g_pitch.halfWidth, pitchLength = g_pitch.halfLength;
  g_pitch.halfWidth = kWidth / 2.0f;
  g_pitch.halfLength = kLength / 2.0f;
  VORONOI_initAll();
  const std::vector<Site> sites = scattered(10, 47);
  auto ask = [&](int diagram) {
    VORONOI_resetDiagram(diagram, kWidth / 2 * 65536, kLength / 2 * 65536);
    for (const Site& s : sites) VORONOI_buildDiagram(diagram, float(s.x), float(s.z), nullptr);
    VORONOI_finishDiagram(diagram);
  };
  build(&small_, sites);  // finished at once
  VORONOI_clearCellMemo();

  ask(DIAGRAM_HOME);
  const AI::voronoi* home = VORONOI_get(DIAGRAM_HOME);
  EXPECT_EQ(VORONOI_findCell(float(sites[4].x), float(sites[4].z), home), 4);
  EXPECT_EQ(VORONOI_cellArea(home, 4), VORONOI_cellArea(&small_, 4));
  EXPECT_EQ(home->state, AI::VORONOI_FINISHED);
  expectSameCells(home, &small_);

  ask(DIAGRAM_HOME);
  VORONOI_copyDiagram(DIAGRAM_HOME, DIAGRAM_SEED);
  EXPECT_EQ(VORONOI_get(DIAGRAM_SEED)->state, AI::VORONOI_FINISHED) << "a copy finds the cells made";
  expectSameCells(VORONOI_get(DIAGRAM_SEED), &small_);

  ask(DIAGRAM_HOME);
  EXPECT_EQ(VORONOI_buildDiagram(DIAGRAM_HOME, 0.0f, 0.0f, nullptr), AI::VORONOI_NONE);
  EXPECT_EQ(home->state, AI::VORONOI_INVALID) << "a finished diagram takes no more sites";

  ask(DIAGRAM_HOME);
  VORONOI_resetDiagram(DIAGRAM_HOME, kWidth / 2 * 65536, kLength / 2 * 65536);
  EXPECT_EQ(VORONOI_findCell(0.0f, 0.0f, home), AI::VORONOI_NONE);
  EXPECT_EQ(home->state, AI::VORONOI_RESET) << "the reset dropped the request";
  VORONOI_freeAll();
  SPACEGRID_reset();
  g_pitch.halfWidth = pitchWidth;
  g_pitch.halfLength = pitchLength;
}

// A point's cell in a match diagram whose cells were asked for is found
// without linking them: every point of a grid over and around the pitch gets
// the finished diagram's answer, on the first query and on later ones (from
// the kept cells), and the diagram's own finish afterwards makes the same
// cells as a finish at once.
TEST_F(VoronoiTest, APointsCellBeforeTheFinishIsTheFinishedDiagrams) {
  makeSmall();
  const float pitchWidth = g_pitch.halfWidth, pitchLength = g_pitch.halfLength;
  g_pitch.halfWidth = kWidth / 2.0f;
  g_pitch.halfLength = kLength / 2.0f;
  VORONOI_initAll();
  std::vector<Site> crowded = scattered(11, 53);
  crowded[5] = {crowded[2].x + 1, crowded[2].z - 2};  // no cell of its own
  crowded[7] = {kWidth, 0};                           // off the pitch
  std::vector<Site> packed;                           // a tight cluster: thin cells
  for (int i = 0; i < 11; ++i) packed.push_back({(i % 4) * 7 - 10 + i, (i / 4) * 9 - 12 - i});
  std::vector<Site> row;  // on one line: parallel cuts
  for (int i = 0; i < 11; ++i) row.push_back({-1500 + i * 300, 40});
  struct Case {
    std::string name;
    std::vector<Site> sites;
    bool keptBefore;  // the same sites finished just before (cells kept)
  };
  const std::vector<Case> cases = {
      {"scattered", scattered(11, 51), false},   {"scattered, cells kept", scattered(11, 51), true},
      {"coincident and off the pitch", crowded, false}, {"a tight cluster", packed, false},
      {"on one line", row, false},
  };
  const AI::voronoi* d = VORONOI_get(DIAGRAM_HOME_KEEPER);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VORONOI_clearCellMemo();
    build(&small_, c.sites);
    if (!c.keptBefore) VORONOI_clearCellMemo();
    VORONOI_resetDiagram(DIAGRAM_HOME_KEEPER, kWidth / 2 * 65536, kLength / 2 * 65536);
    for (const Site& s : c.sites) VORONOI_buildDiagram(DIAGRAM_HOME_KEEPER, float(s.x), float(s.z), nullptr);
    VORONOI_finishDiagram(DIAGRAM_HOME_KEEPER);
    // Near the sites (the cluster's thin cells), on and beside the lines
    // between two cells (where the whole-unit corners let two cells overlap
    // and the first in site order answers), then a coarse grid.
    std::vector<std::pair<float, float>> points;
    for (const Site& s : c.sites)
      for (int dx = -13; dx <= 13; dx += 2)
        for (int dz = -13; dz <= 13; dz += 3) points.push_back({s.x + dx + 0.5f, s.z + dz - 0.25f});
    for (const Site& s : c.sites)
      for (const Site& o : c.sites)
        for (int k = 1; k < 8; ++k) {
          const float x = s.x + (o.x - s.x) * 0.5f + (o.z - s.z) * (k - 4) * 0.125f;
          const float z = s.z + (o.z - s.z) * 0.5f - (o.x - s.x) * (k - 4) * 0.125f;
          for (int dx = -1; dx <= 1; ++dx)
            for (int dz = -1; dz <= 1; ++dz) points.push_back({x + dx, z + dz});
        }
    for (int x = -kWidth / 2 - 40; x <= kWidth / 2 + 40; x += 97)
      for (int z = -kLength / 2 - 40; z <= kLength / 2 + 40; z += 131) points.push_back({float(x), float(z)});
    for (const auto& [x, z] : points) {
      ASSERT_EQ(VORONOI_findCell(x, z, d), VORONOI_findCell(x, z, &small_)) << "at " << x << ", " << z;
      ASSERT_EQ(d->state, AI::VORONOI_BUILDING) << "no cell linked";
    }
    expectSameCells(VORONOI_get(DIAGRAM_HOME_KEEPER), &small_);
  }
  VORONOI_freeAll();
  SPACEGRID_reset();
  g_pitch.halfWidth = pitchWidth;
  g_pitch.halfLength = pitchLength;
}

TEST_F(VoronoiTest, StatesAreasAndCapacities) {
  makeSmall();
  EXPECT_EQ(VORONOI_cellArea(&small_, AI::VORONOI_NONE), -1.0f);
  ASSERT_EQ(VORONOI_reset(&small_, kWidth, kLength), 1);
  EXPECT_EQ(VORONOI_finish(&small_), 0);  // nothing inserted
  EXPECT_EQ(small_.state, AI::VORONOI_INVALID);
  EXPECT_EQ(VORONOI_build(&small_, 0, 0, nullptr), AI::VORONOI_NONE);  // invalid until reset

  ASSERT_EQ(VORONOI_reset(&small_, kWidth, kLength), 1);
  const std::uint8_t a = VORONOI_build(&small_, -600, 0, nullptr);
  VORONOI_build(&small_, 600, 0, nullptr);
  EXPECT_EQ(VORONOI_cellArea(&small_, a), 0.0f);  // not finished
  ASSERT_EQ(VORONOI_finish(&small_), 1);
  EXPECT_EQ(VORONOI_finish(&small_), 0);  // a finished diagram stays as it is
  EXPECT_EQ(small_.state, AI::VORONOI_FINISHED);
  EXPECT_FLOAT_EQ(VORONOI_cellArea(&small_, a), kWidth / 2.0f * kLength);
  float c[3];
  ASSERT_TRUE(VORONOI_cellCentroid(&small_, a, c));
  EXPECT_NEAR(c[0], -900.0f, 1.0f);
  EXPECT_NEAR(c[2], 0.0f, 1.0f);
  AI::VoronoiEdgeIterator it;
  int edges = 0;
  for (std::uint8_t e = VORONOI_beginCellEdges(&it, &small_, a); e != AI::VORONOI_NONE; e = VORONOI_nextCellEdge(&it))
    ++edges;
  EXPECT_EQ(edges, 4);
  EXPECT_EQ(VORONOI_beginCellEdges(&it, &small_, 9), AI::VORONOI_NONE);
  EXPECT_EQ(VORONOI_build(&small_, 0, 0, nullptr), AI::VORONOI_NONE);  // into a finished diagram
  EXPECT_EQ(small_.state, AI::VORONOI_INVALID);

  // Eleven players fit a 14-site diagram; a twelfth fails the diagram.
  ASSERT_EQ(VORONOI_reset(&small_, kWidth, kLength), 1);
  const std::vector<Site> many = scattered(12, 21);
  for (int k = 0; k < 11; ++k) ASSERT_NE(VORONOI_build(&small_, many[k].x, many[k].z, nullptr), AI::VORONOI_NONE);
  EXPECT_EQ(VORONOI_build(&small_, many[11].x, many[11].z, nullptr), AI::VORONOI_NONE);
  EXPECT_EQ(small_.state, AI::VORONOI_INVALID);
  EXPECT_EQ(VORONOI_findCell(0.0f, 0.0f, &small_), AI::VORONOI_NONE);

  // A pitch whose 5 x size does not fit 16 bits is refused.
  EXPECT_EQ(VORONOI_reset(&small_, 3600, 6600), 0);
  EXPECT_EQ(small_.state, AI::VORONOI_INVALID);
}

TEST_F(VoronoiTest, LaneTriangleWidthFollowsTheRatio) {
  AI::voronoi lane{};
  ASSERT_TRUE(VORONOI_create(&lane, 3, 3, 1));
  const float apex[3] = {0.0f, 0.0f, 0.0f}, base[3] = {0.0f, 0.0f, 1000.0f};
  struct Case {
    float ratio, halfWidth;
  };
  for (const Case& c : {Case{8.0f, 1000.0f}, Case{10.0f, 800.0f}, Case{40.0f, 200.0f}}) {
    SCOPED_TRACE(c.ratio);
    VORONOI_buildLaneTriangle(&lane, apex, base, c.ratio);
    ASSERT_EQ(lane.state, AI::VORONOI_FINISHED);
    EXPECT_GT(VORONOI_cellArea(&lane, 0), 0.0f);  // counterclockwise
    EXPECT_TRUE(VORONOI_isInCell(c.halfWidth * 0.98f, 995.0f, &lane, 0));
    EXPECT_TRUE(VORONOI_isInCell(-c.halfWidth * 0.98f, 995.0f, &lane, 0));
    EXPECT_FALSE(VORONOI_isInCell(c.halfWidth * 1.02f, 995.0f, &lane, 0));
    EXPECT_FALSE(VORONOI_isInCell(0.0f, 1005.0f, &lane, 0));
    EXPECT_EQ(VORONOI_findCell(0.0f, 500.0f, &lane), 0);
  }
  VORONOI_buildLaneTriangle(&lane, apex, apex, 8.0f);
  EXPECT_EQ(lane.state, AI::VORONOI_INVALID);
  VORONOI_buildLaneTriangle(&lane, apex, base, 0.0f);
  EXPECT_EQ(lane.state, AI::VORONOI_INVALID);
  EXPECT_EQ(VORONOI_findCell(0.0f, 500.0f, &lane), AI::VORONOI_NONE);
  VORONOI_destroy(&lane);
}

}  // namespace
