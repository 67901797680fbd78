// Stand-ins for the team AI's formation, CPU, positioning and set-play
// services and for the space diagrams until the team AI is built: nothing is
// decided (nobody is through on goal; the side that touches the ball has it), and a diagram gives its points cells in the order they come (a
// diagram of 32 cells; the 33rd point gets none). Replaced by the team AI's issue.
#include <cstring>

#include "match/records.h"
#include "platform/calllog.h"
#include "teamai/team.h"

namespace {

constexpr int kDiagramCells = 32;
std::int32_t g_points[SPACE_DIAGRAMS] = {};

bool validDiagram(int d) { return d >= 0 && d < SPACE_DIAGRAMS; }

}  // namespace

void FORMATION_prepareForMatch() { calllog::record("FORMATION_prepareForMatch"); }
void FORMATION_ensureLoaded() {}
void FORMATION_resetState() {}
void FORMATION_updateTeamShape(int, int) {}
void FORMATION_mirrorForDirection(int) {}
std::int32_t FORMATION_getTeamSetup(int) { return 0; }
void CPUAI_init() {}
void CPUAI_loadOptionValues(int) {}
void CPUAI_clearChosenReceiver() {}
void IDCPOS_init() {}
void IDCPOS_update() { calllog::record("IDCPOS_update"); }
bool IDCPOS_hasPredictedTarget() { return false; }
void SETPLAY_initManager() {}
bool SETPLAY_isSetPieceInProgress() { return false; }
bool CPUAI_isThroughOnGoal(PlayerRecord*, float*) { return false; }
void SNIPER_clearTarget() {}

// The toucher's team has the ball, the other not; a loose ball leaves neither with it.
void TEAM_updatePossession(PlayerRecord* player, int touched) {
  for (TeamRecord& t : g_teams) t.inPossession = touched && player && player->team == &t ? 1 : 0;
}
void SETPLAY_initLibrary() {}
void SETPLAY_shutdownLibrary() {}

void VORONOI_initAll() { std::memset(g_points, 0, sizeof g_points); }
void VORONOI_releaseAll() { std::memset(g_points, 0, sizeof g_points); }

void VORONOI_reset(int diagram, std::int32_t, std::int32_t) {
  if (validDiagram(diagram)) g_points[diagram] = 0;
}

std::int32_t VORONOI_build(int diagram, float, float, PlayerRecord*) {
  if (!validDiagram(diagram) || g_points[diagram] >= kDiagramCells) return SPACE_CELL_NONE;
  return g_points[diagram]++;
}

void VORONOI_copy(int from, int to) {
  if (validDiagram(from) && validDiagram(to)) g_points[to] = g_points[from];
}

void VORONOI_finish(int) {}
