// Stand-ins until the controllers, the kick services and the keeper's read
// of a free-kick shot are built: no controller changes hands, the second
// stick rests, a bent kick is a straight one at the speed, the flight
// constants stay the configured ones, the set-piece kick is the pass solver's
// kick and the goal-bound shot is the existing keeper read (its save
// parameter kept for who asks).
#include "teamai/standin_match_for_setplay.h"

#include <cmath>

#include "match/ball.h"
#include "match/kicks.h"

namespace {
float g_lastSaveParameter = -1.0f;
}

void BALL_solveBentKick(const float from[3], const float to[3], float, float speed, float, float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  const float dx = to[0] - from[0], dz = to[2] - from[2];
  const float d = std::sqrt(dx * dx + dz * dz);
  if (speed <= 0.0f) return;
  const int ticks = static_cast<int>(d / speed) + 1;
  if (ticks > 479) return;
  BALL_solveVelocity(to, 0.0f, ticks, out);
}

void BALL_setFlightOverride(float, float, float) {}
void BALL_clearFlightOverride() {}

void PLAYER_setPieceKick(PlayerRecord* kicker, const float target[3], std::int32_t ticks, PlayerRecord*,
                         std::int32_t kind) {
  if (kind == 2)
    BALL_kickToPoint(kicker, target, ticks, 0);
  else
    BALL_passToPoint(kicker, target, ticks, 0.0f, 0, false, false);
}

void BALL_shootAtGoal(PlayerRecord* shooter, float, std::int32_t, std::int32_t, float saveParameter) {
  g_lastSaveParameter = saveParameter;
  BALL_shootAtGoal(shooter, 0.0f, 0);
}

float STANDIN_lastSaveParameter() { return g_lastSaveParameter; }
