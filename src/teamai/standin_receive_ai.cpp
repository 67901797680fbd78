// Stand-ins for the CPU's on-ball decisions (see the header).
#include "teamai/standin_receive_ai.h"

#include <cmath>

#include "actions/receive.h"
#include "actions/receive_cpu.h"
#include "anim/actor.h"
#include "match/ball.h"
#include "match/kicks.h"
#include "match/pitch.h"
#include "match/records.h"
#include "teamai/cpuai_decision.h"
#include "teamai/cpuai_throughball.h"
#include "teamai/passassist.h"

namespace {

constexpr float kTwoPi = 6.28318530718f;

float attackedGoalZ(const PlayerRecord* p) {
  const int d = p->team && p->team->opponent ? p->team->opponent->direction : 1;
  return g_pitch.goalLineZ[d != 0 ? 1 : 0];
}
float distXZ(const float a[3], const float b[3]) { return std::hypot(b[0] - a[0], b[2] - a[2]); }
float headingTo(const float a[3], const float b[3]) { return std::atan2(b[0] - a[0], b[2] - a[2]) / kTwoPi; }

}  // namespace

float CPUAI_dribbleHeading(PlayerRecord* player) {
  const float goal[3] = {0.0f, 0.0f, attackedGoalZ(player)};
  return headingTo(PLAYER_getPosition(player), goal);
}

std::uint32_t CPUAI_decideShot(PlayerRecord* player, float, float, std::uint32_t, float) {
  const float aim[3] = {0.0f, 60.0f, attackedGoalZ(player)};
  const float d = distXZ(g_ball.position, aim);
  int frames = static_cast<int>(d / 30.0f);
  if (frames < 5) frames = 5;
  BALL_passToPoint(player, aim, frames, 0.0f, KICK_SHOT, false, false);
  BALL_shootAtGoal(player, 0.0f, 0);
  return 0;
}

void CPUAI_installReceiveServices() {
  ReceiveCpuServices s{};
  // The receiving task asks with (player, in the attacking third, touches,
  // header partner): the cycle's evaluation flag, stage and locked target.
  s.updateBallCarrier = [](PlayerRecord* p, bool attackingThird, std::int32_t touches, PlayerRecord* partner) {
    return CPUAI_updateBallCarrier(p, attackingThird ? 1 : 0, touches, partner) != 0;
  };
  s.dribbleHeading = CPUAI_dribbleHeading;
  s.decideShot = CPUAI_decideShot;
  s.passInterceptRisk = [](const float* from, const float* point, std::int32_t frames, PlayerRecord* receiver,
                           float spread) {
    return CPUAI_passInterceptRisk(from, point, static_cast<float>(frames), receiver, spread);
  };
  s.findReceiverNear = [](PlayerRecord* kicker, const float* point, std::int32_t) {
    return PASSASSIST_findReceiverNear(kicker, point);
  };
  RECEIVE_setCpuServices(&s);
}
