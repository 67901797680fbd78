#include "teamai/voronoi.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "match/pitch.h"
#include "match/records.h"
#include "match/spacegrid.h"
#include "platform/mathutil.h"
#include "platform/print.h"
#include "teamai/teamqueries.h"

using AI::VoronoiEdge;
using AI::VoronoiSite;
using AI::VoronoiVertex;
using AI::voronoi;
using AI::VORONOI_NONE;

namespace {

constexpr std::int32_t kOne = 65536;
// A site that will get a cell when the diagram is finished.
constexpr std::uint8_t kPendingCell = 254;
constexpr int kPolygonMax = 64;
// Labels of a polygon's edges: a neighbouring site, or a side of the box.
constexpr int kBoxXMin = 1000, kBoxXMax = 1001, kBoxZMin = 1002, kBoxZMax = 1003;

voronoi g_diagrams[VORONOI_DIAGRAMS];

struct Capacity {
  int vertices, edges, sites;
};
constexpr Capacity kCapacities[VORONOI_DIAGRAMS] = {
    {110, 125, 14}, {110, 125, 14}, {110, 125, 14}, {110, 125, 14}, {200, 250, 25},
    {200, 250, 25}, {110, 125, 14}, {3, 3, 1},      {3, 3, 1},      {8, 8, 1},
};

// 16.16 product rounded to nearest, halves upward.
std::int32_t fixMul(std::int32_t a, std::int32_t b) {
  const std::int64_t p = static_cast<std::int64_t>(a) * b;
  return static_cast<std::int32_t>(((p >> 15) + 1) >> 1);
}

std::int16_t wholePart(std::int32_t v16) { return static_cast<std::int16_t>(v16 >> 16); }

void fail(voronoi* d) {
  d->state = AI::VORONOI_INVALID;
  d->siteCount = 0;
}

// Chains every edge into the free list in index order and empties the vertex
// and edge arrays (the entries written since the last time).
void clearEdges(voronoi* d) {
  d->edgeCount = 0;
  d->vertexCount = 0;
  const int vertices = std::min<int>(d->dirtyVertices, d->vertexCapacity);
  const int edges = std::min<int>(d->dirtyEdges, d->edgeCapacity);
  d->dirtyVertices = d->dirtyEdges = 0;
  for (int i = 0; i < vertices; ++i) {
    d->vertices[i] = VoronoiVertex{};
    d->vertices[i].edge = VORONOI_NONE;
    d->vertices[i].index = static_cast<std::uint8_t>(i);
  }
  for (int i = 0; i < edges; ++i) {
    VoronoiEdge& e = d->edges[i];
    e = VoronoiEdge{};
    e.from = e.to = e.next = e.prev = e.twin = VORONOI_NONE;
    e.site = VORONOI_NONE;
    e.index = static_cast<std::uint8_t>(i);
    e.prevFree = i > 0 ? &d->edges[i - 1] : nullptr;
    e.nextFree = i + 1 < d->edgeCapacity ? &d->edges[i + 1] : nullptr;
  }
  d->freeHead = d->edgeCapacity > 0 ? &d->edges[0] : nullptr;
  d->freeTail = d->edgeCapacity > 0 ? &d->edges[d->edgeCapacity - 1] : nullptr;
}

// The perpendicular bisector of two sites, its larger coefficient exactly 1.0.
void bisector(const VoronoiSite& p, const VoronoiSite& q, std::int32_t* a, std::int32_t* b, std::int32_t* c) {
  const std::int32_t dx = (q.x - p.x) * kOne, dz = (q.z - p.z) * kOne;
  if (dx == 0 && dz == 0) return;
  const std::int32_t mx = p.x * kOne + dx / 2, mz = p.z * kOne + dz / 2;
  if (std::abs(dz) < std::abs(dx)) {
    *a = kOne;
    *b = MATH_fixedDiv(dz, dx);
    *c = mx + fixMul(*b, mz);
  } else {
    *b = kOne;
    *a = MATH_fixedDiv(dx, dz);
    *c = mz + fixMul(*a, mx);
  }
}

struct PolyVertex {
  std::int32_t x16, z16;
  int label;  // of the edge that starts here
};

struct Polygon {
  PolyVertex v[kPolygonMax];
  int n = 0;
};

// a x + b z - c with whole-unit coefficients at a 16.16 point.
std::int64_t lineValue(std::int64_t a, std::int64_t b, std::int64_t c16, const PolyVertex& p) {
  return a * p.x16 + b * p.z16 - c16;
}

// n / d truncated toward zero, for a quotient that fits 64 bits (a crossing
// lies between the two vertices, so |n / d| is at most a coordinate step): the
// processor's 128-by-64 division where the divisor fits 64 bits, which gives
// the same quotient as the general 128-bit division at a fraction of its cost.
std::int64_t divide(__int128 n, __int128 d) {
#if defined(__x86_64__)
  if (d >= INT64_MIN && d <= INT64_MAX) {
    std::int64_t q, r;
    asm("idivq %4"
        : "=a"(q), "=d"(r)
        : "a"(static_cast<std::uint64_t>(n)), "d"(static_cast<std::int64_t>(n >> 64)), "rm"(static_cast<std::int64_t>(d))
        : "cc");
    return q;
  }
#endif
  return static_cast<std::int64_t>(n / d);
}

// Keeps the part of the polygon where a x + b z <= c; the new edge along the
// line gets the label, and changed says whether the polygon changed. False
// when the polygon would overflow. A line with every vertex on the kept side
// leaves the polygon as it is, and one with none empties it.
bool clipPolygon(Polygon* poly, std::int64_t a, std::int64_t b, std::int64_t c16, int label, bool* changed) {
  std::int64_t values[kPolygonMax];
  int inside = 0;
  for (int i = 0; i < poly->n; ++i) {
    values[i] = lineValue(a, b, c16, poly->v[i]);
    inside += values[i] <= 0;
  }
  if (inside == poly->n) return true;
  *changed = true;
  // The kept part is gathered in out, an edge of no length (a vertex on the
  // line is met twice) dropped as it appears: a vertex equal to the one before
  // it takes that one's place. The limit counts every vertex met.
  Polygon out;
  int met = 0;
  auto keep = [&out, &met](const PolyVertex& v) {
    ++met;
    if (out.n > 0 && out.v[out.n - 1].x16 == v.x16 && out.v[out.n - 1].z16 == v.z16)
      out.v[out.n - 1] = v;
    else
      out.v[out.n++] = v;
  };
  if (inside > 0) {
    for (int i = 0; i < poly->n; ++i) {
      const int j = i + 1 < poly->n ? i + 1 : 0;
      const PolyVertex& p = poly->v[i];
      const PolyVertex& q = poly->v[j];
      const std::int64_t lp = values[i], lq = values[j];
      const bool pin = lp <= 0, qin = lq <= 0;
      if (pin == qin) {
        if (pin) {
          if (met >= kPolygonMax) return false;
          keep(p);
        }
        continue;
      }
      const __int128 num = -static_cast<__int128>(lp);
      const __int128 den = static_cast<__int128>(lq) - lp;
      PolyVertex cross{p.x16 + static_cast<std::int32_t>(divide(static_cast<__int128>(q.x16 - p.x16) * num, den)),
                       p.z16 + static_cast<std::int32_t>(divide(static_cast<__int128>(q.z16 - p.z16) * num, den)), 0};
      if (met + 2 > kPolygonMax) return false;
      if (pin) {
        keep(p);
        cross.label = label;
      } else {
        cross.label = p.label;
      }
      keep(cross);
    }
  }
  // The last vertex against the first closes the loop (all of them alike
  // leave none).
  if (met > 1 && out.n > 0 && out.v[out.n - 1].x16 == out.v[0].x16 && out.v[out.n - 1].z16 == out.v[0].z16) --out.n;
  poly->n = out.n;
  std::copy_n(out.v, out.n, poly->v);
  return true;
}

// A bound on the greatest squared distance from the site to a vertex, in
// eighths of a 16.16 unit (each offset rounded up, so the bound is never
// short; in 64 bits).
std::uint64_t reachSquared(const Polygon& poly, const VoronoiSite& s) {
  std::uint64_t most = 0;
  for (int i = 0; i < poly.n; ++i) {
    const std::uint64_t dx = (static_cast<std::uint64_t>(std::llabs(poly.v[i].x16 - static_cast<std::int64_t>(s.x) * kOne)) + 7) >> 3;
    const std::uint64_t dz = (static_cast<std::uint64_t>(std::llabs(poly.v[i].z16 - static_cast<std::int64_t>(s.z) * kOne)) + 7) >> 3;
    most = std::max(most, dx * dx + dz * dz);
  }
  return most;
}

bool hasPendingCell(const VoronoiSite& s) { return s.inserted && s.firstEdge != VORONOI_NONE; }

std::uint8_t addVertex(voronoi* d, std::int32_t x16, std::int32_t z16) {
  if (d->vertexCount >= d->vertexCapacity) return VORONOI_NONE;
  VoronoiVertex& v = d->vertices[d->vertexCount];
  v.x16 = x16;
  v.z16 = z16;
  v.x = wholePart(x16);
  v.z = wholePart(z16);
  v.edge = VORONOI_NONE;
  v.index = d->vertexCount;
  if (d->vertexCount >= d->dirtyVertices) d->dirtyVertices = static_cast<std::uint8_t>(d->vertexCount + 1);
  return d->vertexCount++;
}

// Takes the free-list head; the last free edge is never handed out.
std::uint8_t takeEdge(voronoi* d) {
  VoronoiEdge* e = d->freeHead;
  if (!e || !e->nextFree) return VORONOI_NONE;
  d->dirtyEdges = std::max({d->dirtyEdges, static_cast<std::uint8_t>(e->index + 1),
                            static_cast<std::uint8_t>(e->nextFree->index + 1)});
  d->freeHead = e->nextFree;
  d->freeHead->prevFree = nullptr;
  e->nextFree = e->prevFree = nullptr;
  e->flag = 0;
  if (e->index + 1 > d->edgeCount) d->edgeCount = static_cast<std::uint8_t>(e->index + 1);
  return e->index;
}

// The match's diagrams whose cells were asked for (VORONOI_finishDiagram):
// the cells are made when the diagram is first read, so a diagram rebuilt
// before anyone reads it costs none.
bool g_finishPending[VORONOI_DIAGRAMS];

// The flag of one of the match's diagrams, else null.
bool* pendingFlag(const voronoi* d) {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(d), first = reinterpret_cast<std::uintptr_t>(g_diagrams);
  const std::uintptr_t i = (at - first) / sizeof(voronoi);
  return at >= first && i < VORONOI_DIAGRAMS && d == &g_diagrams[i] ? &g_finishPending[i] : nullptr;
}

void dropFinishRequest(const voronoi* d) {
  if (bool* pending = pendingFlag(d)) *pending = false;
}

// A diagram whose cells were asked for is finished before it is read.
void settle(const voronoi* d) {
  if (bool* pending = pendingFlag(d); pending && *pending) VORONOI_finish(&g_diagrams[pending - g_finishPending]);
}

// Every read of a diagram asks this first.
bool finished(const voronoi* d) {
  settle(d);
  return d && d->state == AI::VORONOI_FINISHED;
}

bool cellUsable(const voronoi* d, std::uint8_t site) {
  return finished(d) && site < d->siteCount && d->sites[site].firstEdge < d->edgeCount;
}

// Calls f(edge) around the site's cell, at most edgeCount steps; false when the
// walk breaks off.
template <typename F>
bool walkCell(const voronoi* d, std::uint8_t site, F f) {
  if (!cellUsable(d, site)) return false;
  const std::uint8_t first = d->sites[site].firstEdge;
  std::uint8_t e = first;
  for (int steps = 0; steps <= d->edgeCount; ++steps) {
    if (e >= d->edgeCount) return false;
    f(d->edges[e]);
    e = d->edges[e].next;
    if (e == first) return true;
  }
  return false;
}

const VoronoiVertex* vertexAt(const voronoi* d, std::uint8_t i) {
  return i < d->vertexCount ? &d->vertices[i] : nullptr;
}

int sideOf(const PlayerRecord* p) { return p && p->team ? p->team->side : -1; }

struct MemoPool;
MemoPool& memoPool();

}  // namespace

AI::voronoi* VORONOI_get(int diagram) {
  if (diagram < 0 || diagram >= VORONOI_DIAGRAMS) return nullptr;
  settle(&g_diagrams[diagram]);
  return &g_diagrams[diagram];
}

bool VORONOI_create(voronoi* d, int vertexCapacity, int edgeCapacity, int siteCapacity) {
  if (!d || vertexCapacity < 0 || vertexCapacity > 255 || edgeCapacity < 0 || edgeCapacity > 255 ||
      siteCapacity < 0 || siteCapacity > 255)
    return false;
  VORONOI_destroy(d);
  d->vertices = new (std::nothrow) VoronoiVertex[vertexCapacity > 0 ? vertexCapacity : 1];
  d->edges = new (std::nothrow) VoronoiEdge[edgeCapacity > 0 ? edgeCapacity : 1];
  d->sites = new (std::nothrow) VoronoiSite[siteCapacity > 0 ? siteCapacity : 1];
  if (!d->vertices || !d->edges || !d->sites) {
    VORONOI_destroy(d);
    return false;
  }
  dropFinishRequest(d);
  d->vertexCapacity = static_cast<std::uint8_t>(vertexCapacity);
  d->edgeCapacity = static_cast<std::uint8_t>(edgeCapacity);
  d->siteCapacity = static_cast<std::uint8_t>(siteCapacity);
  d->dirtyVertices = d->vertexCapacity;  // fresh memory
  d->dirtyEdges = d->edgeCapacity;
  d->siteCount = 0;
  clearEdges(d);
  for (int i = 0; i < siteCapacity; ++i) d->sites[i] = VoronoiSite{VORONOI_NONE, 0, 0, 0, nullptr, VORONOI_NONE, VORONOI_NONE};
  d->state = AI::VORONOI_INVALID;
  return true;
}

void VORONOI_destroy(voronoi* d) {
  if (!d) return;
  dropFinishRequest(d);
  delete[] d->vertices;
  delete[] d->edges;
  delete[] d->sites;
  *d = voronoi{};
}

void VORONOI_initAll() {
  const std::int32_t width = static_cast<std::int32_t>(g_pitch.halfWidth * 2.0f);
  const std::int32_t length = static_cast<std::int32_t>(g_pitch.halfLength * 2.0f);
  for (int i = 0; i < VORONOI_DIAGRAMS; ++i)
    VORONOI_create(&g_diagrams[i], kCapacities[i].vertices, kCapacities[i].edges, kCapacities[i].sites);
  for (int i = 0; i < SPACE_DIAGRAMS; ++i) {
    VORONOI_reset(&g_diagrams[i], width, length);
    g_diagrams[i].state = AI::VORONOI_INVALID;
  }
  memoPool();  // the kept cells' room, before the first kick-off
  SPACEGRID_forceFullRebuild();
}

void VORONOI_freeAll() {
  for (voronoi& d : g_diagrams) VORONOI_destroy(&d);
  VORONOI_clearCellMemo();
}

int VORONOI_reset(voronoi* d, std::int32_t width, std::int32_t length) {
  if (!d || !d->sites) return 0;
  dropFinishRequest(d);
  const std::int64_t m = width > length ? width : length;
  if (width <= 0 || length <= 0 || 5 * m > 32767 || d->siteCapacity < 3) {
    PRINT_alert("space diagram: a pitch of %d x %d does not fit the diagram", width, length);
    fail(d);
    return 0;
  }
  d->xMax = width * 32768;
  d->xMin = -d->xMax;
  d->zMax = length * 32768;
  d->zMin = -d->zMax;
  d->siteCount = 0;
  clearEdges(d);
  for (int i = 0; i < d->siteCapacity; ++i) {
    d->sites[i] = VoronoiSite{VORONOI_NONE, 0, 0, 0, nullptr, VORONOI_NONE, VORONOI_NONE};
  }
  const std::int32_t cap = d->siteCapacity;
  const std::int32_t m32 = static_cast<std::int32_t>(m);
  // The enclosing triangle, circumradius 2.1213 M about the centre spot.
  VoronoiSite& top = d->sites[cap - 1];
  VoronoiSite& left = d->sites[cap - 2];
  VoronoiSite& right = d->sites[cap - 3];
  top.x = 0;
  top.z = static_cast<std::int16_t>((139022LL * m32) >> 16);
  left.x = static_cast<std::int16_t>(-((120389LL * m32) >> 16));
  left.z = static_cast<std::int16_t>(-((69511LL * m32) >> 16));
  right.x = static_cast<std::int16_t>((120389LL * m32) >> 16);
  right.z = left.z;
  d->startSite = static_cast<std::uint8_t>(cap - 1);
  d->state = AI::VORONOI_RESET;
  return 1;
}

std::uint8_t VORONOI_build(voronoi* d, std::int32_t x, std::int32_t z, PlayerRecord* data) {
  if (!d || !d->sites) return VORONOI_NONE;
  settle(d);
  if (d->state == AI::VORONOI_FINISHED || d->state == AI::VORONOI_INVALID) {
    d->state = AI::VORONOI_INVALID;
    return VORONOI_NONE;
  }
  // The last three entries belong to the enclosing triangle.
  if (d->siteCount + 3 >= d->siteCapacity) {
    PRINT_alert("space diagram: no room for site %d", d->siteCount);
    fail(d);
    return VORONOI_NONE;
  }
  const std::uint8_t index = d->siteCount++;
  VoronoiSite& s = d->sites[index];
  s = VoronoiSite{VORONOI_NONE, static_cast<std::int16_t>(x), static_cast<std::int16_t>(z), 1, data, VORONOI_NONE,
                  VORONOI_NONE};
  const std::int64_t x16 = static_cast<std::int64_t>(x) * kOne, z16 = static_cast<std::int64_t>(z) * kOne;
  if (x16 < d->xMin || x16 > d->xMax || z16 < d->zMin || z16 > d->zMax) return index;
  std::uint8_t nearest = d->startSite;
  std::int64_t best = -1;
  for (std::uint8_t i = 0; i < index; ++i) {
    const VoronoiSite& o = d->sites[i];
    if (!hasPendingCell(o)) continue;
    const std::int64_t dx = o.x - x, dz = o.z - z, dd = dx * dx + dz * dz;
    if (best < 0 || dd < best) {
      best = dd;
      nearest = i;
    }
  }
  s.nearest = nearest;
  if (best >= 0 && std::abs(d->sites[nearest].x - x) <= 2 && std::abs(d->sites[nearest].z - z) <= 2) return index;
  s.firstEdge = kPendingCell;
  d->state = AI::VORONOI_BUILDING;
  return index;
}

namespace {

// The cells of the diagrams last finished, by their sites. A cell is the box
// cut by the other sites' lines in site order, so a diagram whose sites begin
// with all the sites of one finished before (the same places, the same ones
// waiting for a cell) starts each of those cells from the cell made then and
// cuts it only by the sites that follow; a diagram with exactly the sites of
// one before gets its cells whole. The cells are the ones the full order of
// cuts gives, bit for bit. The match finishes six diagrams in a cycle of
// three ticks: a side's with its keeper starts from the side's, the one of
// both outfields from the home side's, the one with both keepers from it.
constexpr int kMemoSlots = 8, kMemoSites = 32, kMemoVertices = 640;

struct CellMemo {
  std::uint32_t used = 0;  // 0 while empty, else when last made or read
  std::int32_t xMin = 0, xMax = 0, zMin = 0, zMax = 0;
  int siteCount = 0;
  struct Site {
    std::int16_t x, z;
    bool pending;
    std::uint16_t first, count;  // the cell in vertices
  } sites[kMemoSites];
  int vertexCount = 0;
  PolyVertex vertices[kMemoVertices];
};

struct MemoPool {
  std::uint32_t clock = 0;
  CellMemo slots[kMemoSlots];
  Polygon cells[256];  // the cells of the diagram being finished
  // Per site and neighbour, the first edge of the site's cell along the
  // neighbour (its twin's twin), 255 for none; rows of siteCount entries.
  std::uint8_t edgeTo[256 * 256];
};

thread_local std::unique_ptr<MemoPool> t_memoPool;

MemoPool& memoPool() {
  if (!t_memoPool) t_memoPool = std::make_unique<MemoPool>();
  return *t_memoPool;
}

bool sameBox(const CellMemo& m, const voronoi* d) {
  return m.xMin == d->xMin && m.xMax == d->xMax && m.zMin == d->zMin && m.zMax == d->zMax;
}

// The memo with the most sites that are all the diagram's first sites.
CellMemo* findMemo(const voronoi* d, const std::uint8_t* pending) {
  MemoPool& pool = memoPool();
  CellMemo* best = nullptr;
  for (CellMemo& m : pool.slots) {
    if (m.used == 0 || m.siteCount == 0 || m.siteCount > d->siteCount || !sameBox(m, d)) continue;
    if (best && (m.siteCount < best->siteCount || (m.siteCount == best->siteCount && m.used < best->used))) continue;
    bool same = true;
    for (int i = 0; i < m.siteCount && same; ++i)
      same = m.sites[i].x == d->sites[i].x && m.sites[i].z == d->sites[i].z && m.sites[i].pending == (pending[i] != 0);
    if (same) best = &m;
  }
  if (best) best->used = ++pool.clock;
  return best;
}

// Keeps the cells of a diagram in which every waiting site got one (an empty
// cell takes its site out of the later cells' cuts).
void keepMemo(const voronoi* d, const std::uint8_t* pending, const Polygon* cells, const CellMemo* from) {
  if (d->siteCount > kMemoSites) return;
  MemoPool& pool = memoPool();
  if (from && from->siteCount == d->siteCount) return;  // the same sites: nothing new
  int vertices = 0;
  for (int i = 0; i < d->siteCount; ++i)
    if (pending[i]) vertices += cells[i].n;
  if (vertices > kMemoVertices) return;
  CellMemo* slot = &pool.slots[0];
  for (CellMemo& m : pool.slots)
    if (m.used < slot->used) slot = &m;
  slot->used = ++pool.clock;
  slot->xMin = d->xMin;
  slot->xMax = d->xMax;
  slot->zMin = d->zMin;
  slot->zMax = d->zMax;
  slot->siteCount = d->siteCount;
  slot->vertexCount = 0;
  for (int i = 0; i < d->siteCount; ++i) {
    CellMemo::Site& e = slot->sites[i];
    e.x = d->sites[i].x;
    e.z = d->sites[i].z;
    e.pending = pending[i] != 0;
    e.first = static_cast<std::uint16_t>(slot->vertexCount);
    e.count = static_cast<std::uint16_t>(pending[i] ? cells[i].n : 0);
    for (int k = 0; k < e.count; ++k) slot->vertices[slot->vertexCount++] = cells[i].v[k];
  }
}

enum class CellsMade { Done, Failed, Again };

// Whether the linking has room for cells of this many corners in all: a
// vertex and an edge per corner, and the free list, in index order after the
// emptying, never hands out its last edge.
bool cornersFit(const voronoi* d, int corners) { return corners <= d->vertexCapacity && corners < d->edgeCapacity; }

// Cuts every waiting site's cell and links its edges; with a memo, the cells
// of its sites start from the memo's. Again when a memo was used and a cell
// came out empty (the memo's cells were cut by that site). Without edgeTo the
// cells are only cut, into cells: nothing of the diagram is written but the
// sites' firstEdge (kPendingCell for a site that got a cell, none for one
// that did not), and Failed means the linking would have failed, the cells
// outgrowing the vertices or edges (the diagram is left as it was).
CellsMade makeCells(voronoi* d, const CellMemo* memo, Polygon* cells, std::uint8_t* edgeTo, bool* everyCell) {
  const int reused = memo ? memo->siteCount : 0;
  const bool link = edgeTo != nullptr;
  int corners = 0;  // of the cells cut so far, without linking
  *everyCell = true;
  for (std::uint8_t si = 0; si < d->siteCount; ++si) {
    VoronoiSite& s = d->sites[si];
    if (!hasPendingCell(s)) continue;
    s.firstEdge = VORONOI_NONE;
    Polygon& poly = cells[si];
    std::uint8_t from = 0;
    if (si < reused) {
      const CellMemo::Site& m = memo->sites[si];
      poly.n = m.count;
      std::memcpy(poly.v, &memo->vertices[m.first], sizeof(PolyVertex) * m.count);
      from = static_cast<std::uint8_t>(reused);
    } else {
      poly.n = 4;
      poly.v[0] = {d->xMin, d->zMin, kBoxZMin};
      poly.v[1] = {d->xMax, d->zMin, kBoxXMax};
      poly.v[2] = {d->xMax, d->zMax, kBoxZMax};
      poly.v[3] = {d->xMin, d->zMax, kBoxXMin};
    }
    bool ok = true;
    std::uint64_t reach = from < d->siteCount ? reachSquared(poly, s) : 0;
    for (std::uint8_t oi = from; oi < d->siteCount && ok && poly.n >= 3; ++oi) {
      const VoronoiSite& o = d->sites[oi];
      if (oi == si || !hasPendingCell(o)) continue;
      // A site at least twice the cell's reach away is farther from every
      // vertex than s is: its line keeps the whole cell. (Whole units squared
      // against eighths of 16.16 units squared: a factor of 2^26.)
      const std::int64_t dx = o.x - s.x, dz = o.z - s.z;
      if ((static_cast<std::uint64_t>(dx * dx + dz * dz) << 26) >= 4 * reach) continue;
      // Nearer s than o: 2 (o - s) . p <= |o|^2 - |s|^2.
      const std::int64_t a = 2LL * (o.x - s.x), b = 2LL * (o.z - s.z);
      const std::int64_t c = static_cast<std::int64_t>(o.x) * o.x + static_cast<std::int64_t>(o.z) * o.z -
                             static_cast<std::int64_t>(s.x) * s.x - static_cast<std::int64_t>(s.z) * s.z;
      bool changed = false;
      ok = clipPolygon(&poly, a, b, c * kOne, oi, &changed);
      if (changed) reach = reachSquared(poly, s);
    }
    if (!ok) {
      if (link) fail(d);
      return CellsMade::Failed;
    }
    if (poly.n < 3) {
      if (memo) return CellsMade::Again;
      *everyCell = false;
      continue;
    }
    if (!link) {
      corners += poly.n;
      if (!cornersFit(d, corners)) return CellsMade::Failed;
      s.firstEdge = kPendingCell;
      continue;
    }
    // Vertices, then one edge per polygon side, linked in a loop.
    std::uint8_t vi[kPolygonMax], ei[kPolygonMax];
    for (int k = 0; k < poly.n; ++k) {
      vi[k] = addVertex(d, poly.v[k].x16, poly.v[k].z16);
      ei[k] = takeEdge(d);
      if (vi[k] == VORONOI_NONE || ei[k] == VORONOI_NONE) {
        PRINT_alert("space diagram: out of %s", vi[k] == VORONOI_NONE ? "vertices" : "edges");
        fail(d);
        return CellsMade::Failed;
      }
    }
    for (int k = 0; k < poly.n; ++k) {
      VoronoiEdge& e = d->edges[ei[k]];
      e.from = vi[k];
      e.to = vi[(k + 1) % poly.n];
      e.next = ei[(k + 1) % poly.n];
      e.prev = ei[(k + poly.n - 1) % poly.n];
      e.site = si;
      e.twin = VORONOI_NONE;
      const int label = poly.v[k].label;
      if (label < 256) {
        bisector(s, d->sites[label], &e.a, &e.b, &e.c);
        e.flag = static_cast<std::uint8_t>(label);  // the neighbour, until the twins are linked
        std::uint8_t& along = edgeTo[si * d->siteCount + label];
        if (along == VORONOI_NONE) along = ei[k];
      } else {
        const bool xSide = label == kBoxXMin || label == kBoxXMax;
        e.a = xSide ? kOne : 0;
        e.b = xSide ? 0 : kOne;
        e.c = label == kBoxXMin ? d->xMin : label == kBoxXMax ? d->xMax : label == kBoxZMin ? d->zMin : d->zMax;
        e.flag = VORONOI_NONE;
      }
      d->vertices[vi[k]].edge = ei[k];
    }
    s.firstEdge = ei[0];
  }
  return CellsMade::Done;
}

// The cells of a building diagram whose waiting sites are marked in pending,
// from the kept cells that fit and again from the box when those do not
// serve; linked into the diagram, or only cut into the pool's cells (see
// makeCells). The cells that every site got are kept.
CellsMade cutCells(voronoi* d, const std::uint8_t* pending, const CellMemo* memo, bool link, bool* everyCell) {
  Polygon* cells = memoPool().cells;
  std::uint8_t* edgeTo = link ? memoPool().edgeTo : nullptr;
  CellsMade made = CellsMade::Again;
  for (int attempt = 0; attempt < 2 && made == CellsMade::Again; ++attempt) {
    if (attempt > 0) {
      memo = nullptr;
      for (std::uint8_t si = 0; si < d->siteCount; ++si)
        if (pending[si]) d->sites[si].firstEdge = kPendingCell;
    }
    if (link) {
      clearEdges(d);
      std::memset(edgeTo, VORONOI_NONE, static_cast<std::size_t>(d->siteCount) * d->siteCount);
    }
    made = makeCells(d, memo, cells, edgeTo, everyCell);
  }
  if (made == CellsMade::Done && *everyCell) keepMemo(d, pending, cells, memo);
  return made;
}

void markPending(const voronoi* d, std::uint8_t* pending) {
  for (std::uint8_t si = 0; si < d->siteCount; ++si) pending[si] = hasPendingCell(d->sites[si]) ? 1 : 0;
}

// Flips inside when the ray from (px, pz) toward +x crosses the edge a -> b
// (whole units; a point on a lower or left edge is inside, on an upper or
// right edge outside).
void crossEdge(std::int64_t px, std::int64_t pz, std::int64_t xa, std::int64_t za, std::int64_t xb, std::int64_t zb,
               bool* inside) {
  if (za > zb) {
    if (pz >= zb && pz < za && (za - zb) * (px - xb) < (xa - xb) * (pz - zb)) *inside = !*inside;
  } else if (za < zb) {
    if (pz >= za && pz < zb && (za - zb) * (px - xb) > (xa - xb) * (pz - zb)) *inside = !*inside;
  }
}

// The cell that holds a point of one of the match's diagrams whose cells were
// asked for but not yet made: the cells are cut as the finish cuts them, but
// not linked into the diagram (which stays waiting for its finish, now from
// the kept cells), and tried in site order with the test VORONOI_isInCell
// makes on the linked cells, so the answer is the finished diagram's. False
// when the finish would fail; the finish is left to say so.
bool findCellUnlinked(voronoi* d, float x, float z, std::uint8_t* out) {
  std::uint8_t pending[256];
  markPending(d, pending);
  const std::int64_t px = static_cast<std::int64_t>(x), pz = static_cast<std::int64_t>(z);
  auto holds = [&](const PolyVertex* v, int n) {
    bool inside = false;
    for (int k = 0; k < n; ++k) {
      const PolyVertex &a = v[k], &b = v[k + 1 < n ? k + 1 : 0];
      crossEdge(px, pz, wholePart(a.x16), wholePart(a.z16), wholePart(b.x16), wholePart(b.z16), &inside);
    }
    return inside;
  };
  *out = VORONOI_NONE;
  const CellMemo* memo = findMemo(d, pending);
  if (memo && memo->siteCount == d->siteCount) {
    // Kept with every site of the diagram, each waiting one with its cell:
    // the cells the cut would copy from them.
    int corners = 0;
    for (std::uint8_t si = 0; si < d->siteCount; ++si) corners += memo->sites[si].count;
    if (!cornersFit(d, corners)) return false;
    for (std::uint8_t si = 0; si < d->siteCount; ++si) {
      const CellMemo::Site& m = memo->sites[si];
      if (pending[si] && holds(&memo->vertices[m.first], m.count)) {
        *out = si;
        break;
      }
    }
    return true;
  }
  bool everyCell = true;
  const CellsMade made = cutCells(d, pending, memo, false, &everyCell);
  const Polygon* cells = memoPool().cells;
  bool got[256];
  for (std::uint8_t si = 0; si < d->siteCount; ++si) {
    got[si] = pending[si] && d->sites[si].firstEdge == kPendingCell;
    if (pending[si]) d->sites[si].firstEdge = kPendingCell;
  }
  if (made != CellsMade::Done) return false;
  for (std::uint8_t si = 0; si < d->siteCount; ++si) {
    if (got[si] && holds(cells[si].v, cells[si].n)) {
      *out = si;
      break;
    }
  }
  return true;
}

}  // namespace

void VORONOI_clearCellMemo() { t_memoPool.reset(); }

int VORONOI_finish(voronoi* d) {
  if (!d || !d->sites) return 0;
  dropFinishRequest(d);
  if (d->state == AI::VORONOI_FINISHED) return 0;
  if (d->state != AI::VORONOI_BUILDING) {
    d->state = AI::VORONOI_INVALID;
    return 0;
  }
  std::uint8_t pending[256];
  markPending(d, pending);
  bool everyCell = true;
  if (cutCells(d, pending, findMemo(d, pending), true, &everyCell) != CellsMade::Done) return 0;
  const std::uint8_t* edgeTo = memoPool().edgeTo;
  // Twins: the first edge around the neighbour's cell that names this cell.
  for (std::uint8_t i = 0; i < d->edgeCount; ++i) {
    VoronoiEdge& e = d->edges[i];
    if (e.site == VORONOI_NONE || e.flag == VORONOI_NONE) continue;
    e.twin = edgeTo[e.flag * d->siteCount + e.site];
  }
  for (std::uint8_t i = 0; i < d->edgeCount; ++i) d->edges[i].flag = 0;
  d->state = AI::VORONOI_FINISHED;
  return 1;
}

bool VORONOI_copy(const voronoi* from, voronoi* to) {
  if (!from || !to || from == to || !from->sites || !to->sites || to->vertexCapacity < from->vertexCapacity ||
      to->edgeCapacity < from->edgeCapacity || to->siteCapacity < from->siteCapacity || from->siteCapacity < 3)
    return false;
  settle(from);
  dropFinishRequest(to);  // overwritten whole
  const int shift = to->siteCapacity - from->siteCapacity;
  const int triangle = from->siteCapacity - 3;
  auto moved = [&](std::uint8_t site) -> std::uint8_t {
    return site != VORONOI_NONE && site >= triangle && site < from->siteCapacity ? static_cast<std::uint8_t>(site + shift)
                                                                                : site;
  };
  // Both are emptied beyond the source's marks, where the entries of the two
  // are alike (the emptied state depends only on the index).
  clearEdges(to);
  const int dirtyVertices = std::min<int>(from->dirtyVertices, from->vertexCapacity);
  int dirtyEdges = std::min<int>(from->dirtyEdges, from->edgeCapacity);
  std::memcpy(to->vertices, from->vertices, sizeof(VoronoiVertex) * dirtyVertices);
  to->dirtyVertices = static_cast<std::uint8_t>(dirtyVertices);
  for (int i = 0; i < dirtyEdges; ++i) {
    const VoronoiEdge& s = from->edges[i];
    VoronoiEdge& e = to->edges[i];
    e = s;
    e.site = moved(s.site);
    e.nextFree = e.prevFree = nullptr;
  }
  for (int i = 0; i < to->siteCapacity; ++i)
    to->sites[i] = VoronoiSite{VORONOI_NONE, 0, 0, 0, nullptr, VORONOI_NONE, VORONOI_NONE};
  for (int i = 0; i < triangle; ++i) {
    to->sites[i] = from->sites[i];
    to->sites[i].nearest = moved(from->sites[i].nearest);
  }
  for (int i = 0; i < 3; ++i) to->sites[to->siteCapacity - 3 + i] = from->sites[triangle + i];
  to->vertexCount = from->vertexCount;
  to->edgeCount = from->edgeCount;
  to->siteCount = from->siteCount;
  to->state = from->state;
  to->startSite = moved(from->startSite);
  to->xMax = from->xMax;
  to->xMin = from->xMin;
  to->zMax = from->zMax;
  to->zMin = from->zMin;
  // The free list: the source's in its order, then the destination's edges
  // beyond the source's capacity. Links that differ from the emptied chain
  // move the mark; once the walk reaches an emptied edge from its index
  // predecessor, the rest of the chain is the emptied one already.
  VoronoiEdge* prev = nullptr;
  to->freeHead = nullptr;
  auto dirty = [&](const VoronoiEdge* e) { dirtyEdges = std::max(dirtyEdges, static_cast<int>(e - to->edges) + 1); };
  // True when the rest of the chain from e on is the emptied one.
  auto link = [&](VoronoiEdge* e) {
    const bool inOrder = prev ? e == prev + 1 : e == to->edges;
    if (prev && !inOrder) dirty(prev);
    if (!inOrder) dirty(e);
    e->prevFree = prev;
    if (prev)
      prev->nextFree = e;
    else
      to->freeHead = e;
    prev = e;
    if (inOrder && e - to->edges >= dirtyEdges) return true;  // its next link is the emptied one
    e->nextFree = nullptr;
    return false;
  };
  bool rest = false;
  int guard = 0;
  for (const VoronoiEdge* e = from->freeHead; e && guard < from->edgeCapacity && !rest; e = e->nextFree, ++guard)
    rest = link(&to->edges[e->index]);
  for (int i = from->edgeCapacity; i < to->edgeCapacity && !rest; ++i) rest = link(&to->edges[i]);
  if (rest) {
    to->freeTail = &to->edges[to->edgeCapacity - 1];
  } else {
    to->freeTail = prev;
    if (prev && prev != &to->edges[to->edgeCapacity - 1]) dirty(prev);  // a tail before the last edge
  }
  to->dirtyEdges = static_cast<std::uint8_t>(dirtyEdges);
  return true;
}

bool VORONOI_isInCell(float x, float z, const voronoi* d, std::uint8_t site) {
  if (!cellUsable(d, site)) return false;
  const std::int64_t px = static_cast<std::int64_t>(x), pz = static_cast<std::int64_t>(z);
  bool inside = false;
  bool broken = false;
  const bool whole = walkCell(d, site, [&](const VoronoiEdge& e) {
    const VoronoiVertex* a = vertexAt(d, e.from);
    const VoronoiVertex* b = vertexAt(d, e.to);
    if (!a || !b) {
      broken = true;
      return;
    }
    crossEdge(px, pz, a->x, a->z, b->x, b->z, &inside);
  });
  return whole && !broken && inside;
}

std::uint8_t VORONOI_findCell(float x, float z, const voronoi* d) {
  // A match diagram nobody else reads before its next rebuild (the nearest
  // opponent's) gets its cells cut for the query, but not linked.
  if (const bool* pending = pendingFlag(d); pending && *pending && d->state == AI::VORONOI_BUILDING) {
    std::uint8_t site = VORONOI_NONE;
    if (findCellUnlinked(&g_diagrams[pending - g_finishPending], x, z, &site)) return site;
  }
  if (!finished(d)) return VORONOI_NONE;
  for (std::uint8_t i = 0; i < d->siteCount; ++i)
    if (VORONOI_isInCell(x, z, d, i)) return i;
  return VORONOI_NONE;
}

float VORONOI_cellArea(const voronoi* d, std::uint8_t site) {
  if (site == VORONOI_NONE) return -1.0f;
  std::int64_t sum = 0;
  if (!walkCell(d, site, [&](const VoronoiEdge& e) {
        const VoronoiVertex* a = vertexAt(d, e.from);
        const VoronoiVertex* b = vertexAt(d, e.to);
        if (a && b) sum += static_cast<std::int64_t>(a->x) * b->z - static_cast<std::int64_t>(a->z) * b->x;
      }))
    return 0.0f;
  return static_cast<float>(sum) * 0.5f;
}

bool VORONOI_cellCentroid(const voronoi* d, std::uint8_t site, float out[3]) {
  double s = 0, cx = 0, cz = 0;
  if (!walkCell(d, site, [&](const VoronoiEdge& e) {
        const VoronoiVertex* a = vertexAt(d, e.from);
        const VoronoiVertex* b = vertexAt(d, e.to);
        if (!a || !b) return;
        const double g = static_cast<double>(a->x) * b->z - static_cast<double>(b->x) * a->z;
        s += g;
        cx += g * (a->x + b->x);
        cz += g * (a->z + b->z);
      }))
    return false;
  if (s < 0.1 || !out) return false;
  out[0] = static_cast<float>(cx / (3.0 * s));
  out[1] = 0.0f;
  out[2] = static_cast<float>(cz / (3.0 * s));
  return true;
}

std::uint8_t VORONOI_beginCellEdges(AI::VoronoiEdgeIterator* it, const voronoi* d, std::uint8_t site) {
  if (!it) return VORONOI_NONE;
  *it = AI::VoronoiEdgeIterator{};
  it->diagram = d;
  if (!cellUsable(d, site)) return VORONOI_NONE;
  it->first = it->current = d->sites[site].firstEdge;
  it->done = 0;
  return it->current;
}

std::uint8_t VORONOI_nextCellEdge(AI::VoronoiEdgeIterator* it) {
  if (!it || it->done || !it->diagram) return VORONOI_NONE;
  const voronoi* d = it->diagram;
  if (it->current >= d->edgeCount) {
    it->done = 1;
    return VORONOI_NONE;
  }
  it->current = d->edges[it->current].next;
  if (++it->steps > d->edgeCount || it->current == it->first || it->current >= d->edgeCount) {
    it->done = 1;
    return VORONOI_NONE;
  }
  return it->current;
}

namespace {

std::uint8_t siteOf(const PlayerRecord* p, int diagram) {
  if (!p) return VORONOI_NONE;
  const std::int32_t s = p->cellIndex[diagram];
  return s >= 0 && s < 255 ? static_cast<std::uint8_t>(s) : VORONOI_NONE;
}

float ownGoalZ(const PlayerRecord* p, const voronoi* d) {
  const float half = static_cast<float>(d->zMax) / kOne;
  return p->team && p->team->direction == 1 ? half : -half;
}

}  // namespace

void VORONOI_cellPointNearestOwnGoal(const PlayerRecord* player, float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  const voronoi* d = &g_diagrams[DIAGRAM_BOTH_KEEPERS];
  if (!player || !finished(d)) return;
  const float g = ownGoalZ(player, d);
  const float length = 2.0f * static_cast<float>(d->zMax) / kOne;
  float best = length * length;
  walkCell(d, siteOf(player, DIAGRAM_BOTH_KEEPERS), [&](const VoronoiEdge& e) {
    const VoronoiVertex* v = vertexAt(d, e.from);
    if (!v) return;
    const float dz = v->z - g, dd = static_cast<float>(v->x) * v->x + dz * dz;
    if (dd < best) {
      best = dd;
      out[0] = v->x;
      out[2] = v->z;
    }
  });
}

void VORONOI_cellPointFurthestForward(const PlayerRecord* player, float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  const voronoi* d = &g_diagrams[DIAGRAM_BOTH_KEEPERS];
  if (!player || !finished(d)) return;
  const float half = static_cast<float>(d->zMax) / kOne;
  const float g = player->team && player->team->direction == 1 ? -half : half;
  float bestDepth = -1.0f;
  float bestX = static_cast<float>(d->xMax) / kOne + 10.0f;
  walkCell(d, siteOf(player, DIAGRAM_BOTH_KEEPERS), [&](const VoronoiEdge& e) {
    const VoronoiVertex* v = vertexAt(d, e.from);
    if (!v) return;
    const float depth = std::fabs(v->z + g), ax = std::fabs(static_cast<float>(v->x));
    if (depth > bestDepth || (depth == bestDepth && ax < bestX)) {
      bestDepth = depth;
      bestX = ax;
      out[0] = v->x;
      out[2] = v->z;
    }
  });
}

float VORONOI_getPlayerCellArea(const PlayerRecord* player) {
  return VORONOI_cellArea(&g_diagrams[DIAGRAM_BOTH_KEEPERS], siteOf(player, DIAGRAM_BOTH_KEEPERS));
}

int VORONOI_getNeighbours(const PlayerRecord* player, PlayerRecord** out, int max) {
  const voronoi* d = &g_diagrams[DIAGRAM_BOTH_KEEPERS];
  if (!player || !out || max <= 0 || !finished(d)) return 0;
  int n = 0;
  AI::VoronoiEdgeIterator it;
  for (std::uint8_t e = VORONOI_beginNeighbours(&it, d, siteOf(player, DIAGRAM_BOTH_KEEPERS));
       e != VORONOI_NONE && n < max; e = VORONOI_nextNeighbour(&it)) {
    const std::uint8_t twin = d->edges[e].twin;
    if (twin >= d->edgeCount) continue;  // the pitch's edge
    const std::uint8_t site = d->edges[twin].site;
    PlayerRecord* q = site < d->siteCount ? d->sites[site].data : nullptr;
    if (q && q != player) out[n++] = q;
  }
  return n;
}

PlayerRecord* VORONOI_findPlayerAtPoint(const float point[3], int which) {
  if (!point) return nullptr;
  const voronoi* d =
      &g_diagrams[which == 0 ? DIAGRAM_HOME_KEEPER : which == 1 ? DIAGRAM_AWAY_KEEPER : DIAGRAM_BOTH_KEEPERS];
  const std::uint8_t site = VORONOI_findCell(point[0], point[2], d);
  return site == VORONOI_NONE ? nullptr : d->sites[site].data;
}

float VORONOI_getGoalWindow(const PlayerRecord* player, float width) {
  const voronoi* d = &g_diagrams[DIAGRAM_BOTH];
  if (!player || !player->team || !finished(d)) return 0.0f;
  // The goal line the player's team attacks, in 16.16.
  const std::int32_t line = player->team->direction == 1 ? d->zMin : d->zMax;
  float window = 0.0f;
  walkCell(d, siteOf(player, DIAGRAM_BOTH), [&](const VoronoiEdge& e) {
    const VoronoiVertex* a = vertexAt(d, e.from);
    const VoronoiVertex* b = vertexAt(d, e.to);
    if (e.twin != VORONOI_NONE || !a || !b || a->z16 != line || b->z16 != line) return;
    const float lo = std::max(std::min(a->x16, b->x16) / static_cast<float>(kOne), -width / 2.0f);
    const float hi = std::min(std::max(a->x16, b->x16) / static_cast<float>(kOne), width / 2.0f);
    window = std::max(window, hi - lo);
  });
  return window;
}

float VORONOI_getNeighbourGoalWindow(const PlayerRecord* player, float width) {
  const voronoi* d = &g_diagrams[DIAGRAM_BOTH];
  if (!player || !finished(d)) return 0.0f;
  float widest = 0.0f;
  walkCell(d, siteOf(player, DIAGRAM_BOTH), [&](const VoronoiEdge& e) {
    if (e.twin >= d->edgeCount) return;
    const std::uint8_t site = d->edges[e.twin].site;
    const PlayerRecord* q = site < d->siteCount ? d->sites[site].data : nullptr;
    if (q && q != player && q->team == player->team) widest = std::max(widest, VORONOI_getGoalWindow(q, width));
  });
  return widest;
}

PlayerRecord* VORONOI_findNearestOpponent(const PlayerRecord* player) {
  const int side = sideOf(player);
  if (side < 0) return nullptr;
  const float* at = PLAYER_getPosition(player);
  const voronoi* d = &g_diagrams[side == 0 ? DIAGRAM_AWAY_KEEPER : DIAGRAM_HOME_KEEPER];
  const std::uint8_t site = VORONOI_findCell(at[0], at[2], d);
  if (site != VORONOI_NONE && d->sites[site].data) return d->sites[site].data;
  return TEAM_findNearestPlayer(at, &g_teams[1 - side], -1, nullptr);
}

void VORONOI_buildLaneTriangle(voronoi* d, const float apex[3], const float baseCentre[3], float ratio) {
  if (!d || !d->sites || !apex || !baseCentre) return;
  dropFinishRequest(d);
  clearEdges(d);
  d->siteCount = 0;
  const float dx = baseCentre[0] - apex[0], dz = baseCentre[2] - apex[2];
  if (ratio == 0.0f || (dx == 0.0f && dz == 0.0f) || d->vertexCapacity < 3 || d->edgeCapacity < 3 ||
      d->siteCapacity < 1) {
    d->state = AI::VORONOI_INVALID;
    return;
  }
  // The half-width is 8 |D| / r; R is D turned a quarter turn, so the loop
  // apex -> Q + R -> Q - R runs counterclockwise.
  const float k = 8.0f / ratio;
  const float rx = dz * k, rz = -dx * k;
  const float corners[3][2] = {{apex[0], apex[2]}, {baseCentre[0] + rx, baseCentre[2] + rz},
                               {baseCentre[0] - rx, baseCentre[2] - rz}};
  for (int i = 0; i < 3; ++i) {
    VoronoiVertex& v = d->vertices[i];
    v.x = static_cast<std::int16_t>(corners[i][0]);
    v.z = static_cast<std::int16_t>(corners[i][1]);
    v.x16 = v.x * kOne;
    v.z16 = v.z * kOne;
    v.edge = static_cast<std::uint8_t>(i);
    VoronoiEdge& e = d->edges[i];
    e.from = static_cast<std::uint8_t>(i);
    e.to = static_cast<std::uint8_t>((i + 1) % 3);
    e.next = static_cast<std::uint8_t>((i + 1) % 3);
    e.prev = static_cast<std::uint8_t>((i + 2) % 3);
    e.site = 0;
    e.twin = VORONOI_NONE;
    e.nextFree = e.prevFree = nullptr;
  }
  d->freeHead = d->freeTail = nullptr;
  d->vertexCount = 3;
  d->edgeCount = 3;
  d->dirtyVertices = std::max<std::uint8_t>(d->dirtyVertices, 3);
  d->dirtyEdges = std::max<std::uint8_t>(d->dirtyEdges, 3);
  d->sites[0] = VoronoiSite{0, static_cast<std::int16_t>(apex[0]), static_cast<std::int16_t>(apex[2]), 1, nullptr,
                            VORONOI_NONE, VORONOI_NONE};
  d->siteCount = 1;
  d->state = AI::VORONOI_FINISHED;
}

void VORONOI_resetDiagram(int diagram, std::int32_t halfWidth16, std::int32_t halfLength16) {
  if (diagram < 0 || diagram >= SPACE_DIAGRAMS) return;
  VORONOI_reset(&g_diagrams[diagram], static_cast<std::int32_t>((static_cast<std::int64_t>(halfWidth16) * 2) >> 16),
                static_cast<std::int32_t>((static_cast<std::int64_t>(halfLength16) * 2) >> 16));
}

std::int32_t VORONOI_buildDiagram(int diagram, float x, float z, PlayerRecord* player) {
  if (diagram < 0 || diagram >= SPACE_DIAGRAMS) return SPACE_CELL_NONE;
  return VORONOI_build(&g_diagrams[diagram], static_cast<std::int32_t>(x), static_cast<std::int32_t>(z), player);
}

void VORONOI_copyDiagram(int from, int to) {
  if (from < 0 || from >= SPACE_DIAGRAMS || to < 0 || to >= SPACE_DIAGRAMS) return;
  VORONOI_copy(&g_diagrams[from], &g_diagrams[to]);
}

void VORONOI_finishDiagram(int diagram) {
  if (diagram >= 0 && diagram < SPACE_DIAGRAMS) g_finishPending[diagram] = true;
}
