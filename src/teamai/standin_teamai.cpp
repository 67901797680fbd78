// Stand-ins for the team AI's formation, CPU, positioning and set-play
// services and for the space diagrams until the team AI is built. Every side
// plays one fixed 4-4-2: its places in the own half (mirrored by the side's
// direction; the forwards outside the centre circle) are the restart targets,
// the phase-3 targets and, in play, each player's positioning target, which
// he jogs to facing the ball. The CPU decides nothing on the ball (nobody is
// through on goal), the side that touches the ball has it, no run is ever
// wanted, and a diagram gives its points cells in the order they come (a
// diagram of 32 cells; the 33rd point gets none). Replaced by the team AI's issue.
#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/services.h"
#include "platform/calllog.h"
#include "teamai/team.h"

namespace {

constexpr int kDiagramCells = 32;
std::int32_t g_points[SPACE_DIAGRAMS] = {};

bool validDiagram(int d) { return d >= 0 && d < SPACE_DIAGRAMS; }

// The 4-4-2 by formation slot: across the pitch as a share of the half width,
// from the halfway line as a share of the half length, and the position code
// of the slot (slot 0 the keeper on his goal line).
struct Place {
  float across;
  float depth;
  std::int32_t code;
};
constexpr Place kFourFourTwo[TEAM_PLAYERS] = {
    {0.0f, 1.0f, 0},     {-0.6f, 0.7f, 2},   {-0.2f, 0.75f, 3}, {0.2f, 0.75f, 7},
    {0.6f, 0.7f, 8},     {-0.6f, 0.4f, 14},  {-0.2f, 0.45f, 9}, {0.2f, 0.45f, 12},
    {0.6f, 0.4f, 20},    {-0.15f, 0.2f, 29}, {0.15f, 0.2f, 31},
};
constexpr float kKeeperOffLine = 16.0f;
constexpr float kJog = 6.0f;
constexpr float kUrgency = 5.0f;

}  // namespace

bool FORMATION_getVariant(std::int32_t formationId, int players, FormationVariant* out) {
  if (!out || players < 1) return false;
  out->formationId = formationId;
  out->slotCount = players - 1 < 10 ? players - 1 : 10;
  for (int i = 0; i < 10; ++i) out->codes[i] = kFourFourTwo[i + 1].code;
  return true;
}

void FORMATION_setTeamFormation(int, std::int32_t) {}

bool FORMATION_getRestartTarget(const PlayerRecord* player, float out[3]) {
  if (!player || !player->team) return false;
  const int slot = player->formationSlot >= 0 && player->formationSlot < TEAM_PLAYERS ? player->formationSlot : 0;
  const Place& place = kFourFourTwo[slot];
  // Direction 0 defends the goal at negative z: its own half is the negative one.
  const float sign = player->team->direction == 0 ? -1.0f : 1.0f;
  const float depth = slot == 0 ? g_pitch.halfLength - kKeeperOffLine : place.depth * g_pitch.halfLength;
  out[0] = place.across * g_pitch.halfWidth;
  out[1] = 0.0f;
  out[2] = sign * depth;
  return true;
}

void FORMATION_getTargetPosition(std::int32_t, const PlayerRecord* player, float out[3]) {
  if (FORMATION_getRestartTarget(player, out)) return;
  const float* at = PLAYER_getPosition(player);
  out[0] = at[0];
  out[1] = 0.0f;
  out[2] = at[2];
}

int IDCPOS_attackingSide() { return g_matchState.lastPossessingSide; }
bool IDCPOS_switchControlToBest(PlayerRecord*, int, float) { return false; }
bool IDCPOS_isRecentSwitch(const PlayerRecord*) { return false; }

bool IDCPOS_getAdvice(const PlayerRecord* player, PositioningAdvice* out) {
  if (!out || !FORMATION_getRestartTarget(player, out->target)) return false;
  std::memcpy(out->facing, g_ball.position, sizeof out->facing);
  out->urgency = kUrgency;
  out->speed = kJog;
  out->speedFactor = 0.4f;
  out->arrive = true;
  out->assigned = true;
  out->defend = false;
  return true;
}

bool CPUAI_evaluateOptions(PlayerRecord*) { return false; }

bool CPUAI_isInsidePitch(const float point[3], float margin) {
  return std::fabs(point[0]) < g_pitch.halfWidth - margin && std::fabs(point[2]) < g_pitch.halfLength - margin;
}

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
