/*
 * Decides whether some player should go and meet a ball that is already in flight to a pending
 * receiver. CPUAI_updateChosenReceiver picks the side to search on this frame and hands it to
 * CPUAI_findInterceptor, which walks the predicted path and returns the quickest eligible player
 * at the first point one can win. If the addressed receiver would be close behind, he is
 * remembered in g_chosen, which stays as it is until the next successful search or an explicit
 * clear.
 */
#include "teamai/cpuai_intercept.h"

#include <cfloat>
#include <cmath>

#include "match/ballpredict.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "platform/config.h"
#include "teamai/aigeometry.h"
#include "teamai/passassist.h"
#include "actions/receive.h"
#include "teamai/teamqueries.h"

namespace {

constexpr float kOutOfReach = 112.0f;
constexpr float kScreenAngle = 0.06111111f;
constexpr float kNoTime = 60000.0f;
constexpr std::int32_t kReceiveTask = 35;

PlayerRecord* g_chosen = nullptr;

PlayerRecord* receivingPlayer(const TeamRecord& t) {
  for (int i = 0; i < t.playerCount && i < TEAM_PLAYERS; ++i)
    if (t.players[i] && t.players[i]->taskId == kReceiveTask) return t.players[i];
  return nullptr;
}

bool ineligibleTask(std::int32_t task) {
  switch (task) {
    case 8: case 9: case 30: case 40: case 44: case 46: case 48: case 55: case 56: case 58:
      return true;
    default:
      return false;
  }
}

}  // namespace

PlayerRecord* CPUAI_getChosenReceiver() { return g_chosen; }
void CPUAI_clearChosenReceiver() { g_chosen = nullptr; }

bool CPUAI_isScreenedBy(const PlayerRecord* q, float dq, const PlayerRecord* o, const float point[3], float* out) {
  if (!q || !o || !point) return false;
  const float h1 = PLAYER_getHeadingToPoint(o, point);
  const float h2 = PLAYER_getHeadingToPoint(q, PLAYER_getPosition(o));
  const float a = AI_wrapTurns(h1 - h2);
  const float d = AI_planarDistance(PLAYER_getPosition(o), point);
  if (out) *out = d;
  return dq > d && std::fabs(a) < kScreenAngle;
}

std::int32_t CPUAI_interceptUrgency(int side, const float point[3]) {
  if ((side != 0 && side != 1) || !point) return 0;
  const TeamRecord& t = g_teams[side];
  const float g = t.direction == 1 ? g_pitch.halfLength : -g_pitch.halfLength;
  if (FIELD_isInSidePenaltyArea(t.direction == 1 ? 1 : 0, point)) return 10;
  float line = 0.0f;
  TEAM_getOffsideLine(1 - side, &line);
  // The lesser bonus covers a central point in the outer half of either half of the pitch that
  // lies nearer the side's own goal line than the offside line does.
  if (std::fabs(point[2]) > g_pitch.halfLength * 0.5f && std::fabs(point[0]) < 1056.0f &&
      std::fabs(point[2] - g) < std::fabs(line - g))
    return 5;
  return 0;
}

PlayerRecord* CPUAI_findInterceptor(int side) {
  PlayerRecord* receiver = nullptr;
  std::int32_t arrival = 0;
  float arrivalPoint[3];
  if ((side != 0 && side != 1) || !RECEIVE_getPendingReceiver(&receiver, &arrival, arrivalPoint)) return nullptr;
  const std::int32_t now = g_clock.frameCounter;
  const std::int32_t left = arrival - now;
  // Ticks lost before a player sets off, counted in the reach and in all the times below. With 80
  // ticks left this is 20, so at k = 60 and speed 7 a player covers (60 - 20 - 3) * 7 = 259 units.
  std::int32_t g = left / 4;
  float f = 7.0f;
  std::int32_t l = CPUAI_interceptUrgency(side, arrivalPoint);
  const TeamRecord& own = g_teams[side];
  const TeamRecord& other = g_teams[1 - side];
  PlayerRecord* p = receivingPlayer(own);
  PlayerRecord* r = receivingPlayer(other);
  if (!p) {
    g = 0;
    f = 8.5f;
  } else if (r) {
    g = 5;
    f = 8.5f;
  }
  const std::int32_t level = CONFIG_getInt("OPTIONS/DIFFICULTY_LEVEL");
  if (own.humanCount == 0) {
    if (level == 0) {
      g = 5;
      f = 6.5f;
    } else if (level == 1) {
      g = 2;
      f = 7.0f;
    }
  }
  // Tested last so that it overrides whatever was chosen above, including the urgency bonus.
  if (other.humanCount == 0 && level == 3) {
    g = 5;
    f = 6.5f;
    l = 0;
  }
  float best = kNoTime;
  for (std::int32_t k = 5; k < left; k += 5) {
    float b[3];
    BALL_predictPosition(k, true, b);
    // A ball too high to play is skipped before the cut-off at the loop's end, so the walk can
    // pass 200 ticks while the ball stays up.
    if (b[1] > kOutOfReach) continue;
    const float reach = static_cast<float>(k - g - 3) * f;
    const float tp = p ? PASSASSIST_scoreReceiver(p, b, f, AI_planarDistance(PLAYER_getPosition(p), b)) + g + 3 : FLT_MAX;
    const float tr = r ? PASSASSIST_scoreReceiver(r, b, f, AI_planarDistance(PLAYER_getPosition(r), b)) + g + 3 : FLT_MAX;
    PlayerRecord* taken = nullptr;
    for (int i = 1; i < own.playerCount && i < TEAM_PLAYERS; ++i) {
      PlayerRecord* q = own.players[i];
      if (!q || q == receiver || q->role == 0 || ineligibleTask(q->taskId)) continue;
      const float d = AI_planarDistance(PLAYER_getPosition(q), b);
      if (!(d < reach)) continue;
      const float tq = PASSASSIST_scoreReceiver(q, b, f, d) + g + 3;
      if (!(tq < k) || !(tq < best)) continue;
      if ((p && p != q && CPUAI_isScreenedBy(q, d, p, b, nullptr)) ||
          (r && CPUAI_isScreenedBy(q, d, r, b, nullptr)))
        continue;
      // He must beat his own side's receiving player outright, but may trail the opposing one by
      // less than l ticks: with tr 40 and l 10, a time of 49 still passes.
      if (!(tq < tp) || !(tq < tr + l)) continue;
      best = tq;
      taken = q;
    }
    if (taken) {
      g_chosen = receiver && PASSASSIST_scoreReceiver(receiver, b, 7.0f, -1.0f) + g + 3 - best < 30.0f ? receiver
                                                                                                       : nullptr;
      return taken;
    }
    if (k > 200) return nullptr;
  }
  return nullptr;
}

PlayerRecord* CPUAI_updateChosenReceiver() {
  PlayerRecord* receiver = nullptr;
  std::int32_t arrival = 0;
  if (!RECEIVE_getPendingReceiver(&receiver, &arrival, nullptr)) return nullptr;
  const std::int32_t now = g_clock.frameCounter;
  const int receiverSide = receiver && receiver->team ? receiver->team->side : 0;
  // The receiver's own side is searched only on every seventh frame with at least 50 ticks to go;
  // on other frames the opponents are.
  if (arrival - now >= 50 && now % 7 == 0) return CPUAI_findInterceptor(receiverSide);
  return CPUAI_findInterceptor(1 - receiverSide);
}
