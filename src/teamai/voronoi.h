// The space partition of the pitch: every point belongs to the player who
// stands nearest to it. A diagram is a fixed-capacity record of sites
// (players), vertices and half-edges in 16.16 fixed point, clipped to the
// pitch rectangle. Sites are inserted one by one (reset, build..., finish);
// the cells are made when the diagram is finished, each the pitch rectangle
// cut by the perpendicular bisectors to every other site, and stored as
// counterclockwise loops of half-edges whose twins are the same segment seen
// from the neighbouring cell. Queries read finished diagrams only.
//
// The match keeps seven diagrams (home and away outfield, each side complete,
// both outfields, everybody, and the snapshot of the home outfield the
// combined ones start from), two lane triangles for the carrier's corridor
// test and a spare. Indices are 8-bit: 255 means none.
#pragma once

#include <cstdint>

struct PlayerRecord;

namespace AI {

constexpr std::uint8_t VORONOI_NONE = 255;

struct VoronoiVertex {
  std::int16_t x, z;  // whole units
  std::uint8_t edge;
  std::uint8_t index;
  std::int32_t x16, z16;
};

struct VoronoiEdge {
  std::uint8_t from, to;  // the cell lies on the left walking from -> to
  std::uint8_t site;      // 255 while free
  std::uint8_t next, prev;
  std::uint8_t twin;  // 255 on the pitch rectangle
  std::uint8_t flag;
  std::int32_t a, b, c;  // a x + b z = c, 16.16
  std::uint8_t index;
  VoronoiEdge* nextFree;
  VoronoiEdge* prevFree;
};

struct VoronoiSite {
  std::uint8_t firstEdge;  // 255 without a cell
  std::int16_t x, z;
  std::uint8_t inserted;  // 0 for the corners of the enclosing triangle
  PlayerRecord* data;
  std::uint8_t nearest;
  std::uint8_t visited;
};

// Diagram states.
constexpr std::uint8_t VORONOI_RESET = 0;
constexpr std::uint8_t VORONOI_BUILDING = 1;
constexpr std::uint8_t VORONOI_FINISHED = 2;
constexpr std::uint8_t VORONOI_INVALID = 3;

struct voronoi {
  VoronoiVertex* vertices = nullptr;
  std::uint8_t vertexCount = 0;
  std::uint8_t vertexCapacity = 0;
  VoronoiEdge* edges = nullptr;
  std::uint8_t edgeCount = 0;
  std::uint8_t edgeCapacity = 0;
  VoronoiSite* sites = nullptr;
  std::uint8_t siteCount = 0;
  std::uint8_t siteCapacity = 0;
  std::uint8_t state = VORONOI_INVALID;
  std::uint8_t startSite = VORONOI_NONE;
  std::int32_t xMax = 0, xMin = 0, zMax = 0, zMin = 0;
  VoronoiEdge* freeHead = nullptr;
  VoronoiEdge* freeTail = nullptr;
  // Vertices and edges from these indices on are as emptying leaves them
  // (nothing written since), so emptying and copying stop there.
  std::uint8_t dirtyVertices = 0;
  std::uint8_t dirtyEdges = 0;
};

struct VoronoiEdgeIterator {
  std::uint8_t first = VORONOI_NONE;
  std::uint8_t current = VORONOI_NONE;
  std::uint8_t done = 1;
  const voronoi* diagram = nullptr;
  std::int32_t steps = 0;
};

}  // namespace AI

// The match's diagrams: 0-6 as the space grid numbers them, then lane A,
// lane B and the spare.
constexpr int VORONOI_DIAGRAMS = 10;
constexpr int VORONOI_LANE_A = 7;
constexpr int VORONOI_LANE_B = 8;
AI::voronoi* VORONOI_get(int diagram);

bool VORONOI_create(AI::voronoi* d, int vertexCapacity, int edgeCapacity, int siteCapacity);
void VORONOI_destroy(AI::voronoi* d);
// Creates the ten diagrams, resets 0-6 to the pitch and marks them invalid
// until their first rebuild; asks the space grid for a full rebuild.
void VORONOI_initAll();
// Destroys the ten diagrams and forgets the kept cells.
void VORONOI_freeAll();
// Forgets the cells kept from the diagrams finished before (a finish whose
// sites begin with the sites of an earlier diagram starts from its cells; the
// result is the same either way).
void VORONOI_clearCellMemo();

// Empties the diagram for a pitch of width x length whole units and builds the
// enclosing triangle; 0 (diagram invalid, an alert) when 5 x max(width,
// length) does not fit 16 bits or the diagram has no room for the triangle.
int VORONOI_reset(AI::voronoi* d, std::int32_t width, std::int32_t length);
// Inserts a site at whole units (x, z); its index, or 255 when the diagram fails.
std::uint8_t VORONOI_build(AI::voronoi* d, std::int32_t x, std::int32_t z, PlayerRecord* data);
// Makes the cells; 1 on a building diagram, else 0 (a finished one stays, any
// other becomes invalid).
int VORONOI_finish(AI::voronoi* d);
// Copies into a diagram of equal or larger capacity; the triangle's sites move
// to the destination's last three entries. False when it does not fit.
bool VORONOI_copy(const AI::voronoi* from, AI::voronoi* to);

std::uint8_t VORONOI_findCell(float x, float z, const AI::voronoi* d);
bool VORONOI_isInCell(float x, float z, const AI::voronoi* d, std::uint8_t site);
// -1 for site 255; 0 when unfinished, out of range or without a cell.
float VORONOI_cellArea(const AI::voronoi* d, std::uint8_t site);
bool VORONOI_cellCentroid(const AI::voronoi* d, std::uint8_t site, float out[3]);
std::uint8_t VORONOI_beginCellEdges(AI::VoronoiEdgeIterator* it, const AI::voronoi* d, std::uint8_t site);
std::uint8_t VORONOI_nextCellEdge(AI::VoronoiEdgeIterator* it);
inline std::uint8_t VORONOI_beginNeighbours(AI::VoronoiEdgeIterator* it, const AI::voronoi* d, std::uint8_t site) {
  return VORONOI_beginCellEdges(it, d, site);
}
inline std::uint8_t VORONOI_nextNeighbour(AI::VoronoiEdgeIterator* it) { return VORONOI_nextCellEdge(it); }

// Queries on the diagram of everybody (5).
void VORONOI_cellPointNearestOwnGoal(const PlayerRecord* player, float out[3]);
void VORONOI_cellPointFurthestForward(const PlayerRecord* player, float out[3]);
float VORONOI_getPlayerCellArea(const PlayerRecord* player);
// The length of the x interval [-width / 2, width / 2] that the player's cell
// of the both-outfields diagram opens onto the goal line his team attacks (0
// when the cell does not reach it); the widest such window among the cells of
// his team-mates next to his.
float VORONOI_getGoalWindow(const PlayerRecord* player, float width);
float VORONOI_getNeighbourGoalWindow(const PlayerRecord* player, float width);
// The players owning the cells next to the player's cell of the diagram of
// everybody, in the order its edges run (up to max into out); the count.
int VORONOI_getNeighbours(const PlayerRecord* player, PlayerRecord** out, int max);
// which: 0 home (diagram 2), 1 away (3), anything else both (5).
PlayerRecord* VORONOI_findPlayerAtPoint(const float point[3], int which);
// The opponent whose cell of the other side's complete diagram holds the
// player, else the nearest available opponent.
PlayerRecord* VORONOI_findNearestOpponent(const PlayerRecord* player);
inline PlayerRecord* VORONOI_findNearestTeammate(const PlayerRecord* player) {
  return VORONOI_findNearestOpponent(player);
}
// A one-cell triangle: apex P, base centre Q, base half-width 8 |Q - P| / ratio.
void VORONOI_buildLaneTriangle(AI::voronoi* d, const float apex[3], const float baseCentre[3], float ratio);

// The match's space-grid services on diagram numbers (the space grid passes
// half sizes in 16.16 and the positions as floats, truncated here).
void VORONOI_resetDiagram(int diagram, std::int32_t halfWidth16, std::int32_t halfLength16);
std::int32_t VORONOI_buildDiagram(int diagram, float x, float z, PlayerRecord* player);
void VORONOI_copyDiagram(int from, int to);
// Asks for the diagram's cells: every query, copy or further site of the
// diagram finds it finished (VORONOI_finish) exactly as if it had been
// finished here; a reset first leaves it unfinished.
void VORONOI_finishDiagram(int diagram);
