// Stand-ins: the keeper's free-kick flags are not kept; the pending receiver
// is remembered here only for the wall's jump; every pass is half safe; no
// pending CPU action; every player's cell has the same area.
#include "teamai/standin_peers_for_setplay.h"

#include <cstring>

#include "match/records.h"

namespace {
struct Pending {
  PlayerRecord* receiver = nullptr;
  std::int32_t tick = 0;
  float point[3] = {0.0f, 0.0f, 0.0f};
} g_pending;
}  // namespace

void KEEPER_setFreeKickShot(PlayerRecord*, bool) {}
void KEEPER_setAimedInside(PlayerRecord*, bool) {}
void KEEPER_setBeatenTick(PlayerRecord*, std::int32_t) {}

void RECEIVE_setPendingReceiver(PlayerRecord* player, std::int32_t arrivalTick, const float point[3]) {
  g_pending.receiver = player;
  g_pending.tick = arrivalTick;
  if (point) std::memcpy(g_pending.point, point, sizeof g_pending.point);
}

bool RECEIVE_getPendingReceiver(PlayerRecord** receiver, std::int32_t* arrivalTick, float point[3]) {
  if (!g_pending.receiver || g_pending.tick < g_clock.frameCounter) return false;
  if (receiver) *receiver = g_pending.receiver;
  if (arrivalTick) *arrivalTick = g_pending.tick;
  if (point) std::memcpy(point, g_pending.point, sizeof g_pending.point);
  return true;
}

float CPUAI_passSafety(const float*, const float*, std::int32_t, PlayerRecord*, float) { return 0.5f; }
void CPUAI_setPendingAction(PlayerRecord*, std::int32_t, float, std::int32_t) {}
float VORONOI_getPlayerCellArea(const PlayerRecord*) { return 1.0f; }
