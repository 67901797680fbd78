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
#include "teamai/cpuai_throughball.h"
#include "teamai/passassist.h"
#include "teamai/voronoi.h"

namespace {

constexpr float kTwoPi = 6.28318530718f;
constexpr std::int32_t kPassAfterTicks = 50;
constexpr float kPassRange = 1600.0f;
constexpr float kShotRange = 1200.0f;

// The opponent's direction picks the line; without a team or opponent, direction 1 is assumed.
float attackedGoalZ(const PlayerRecord* p) {
  const int d = p->team && p->team->opponent ? p->team->opponent->direction : 1;
  return g_pitch.goalLineZ[d != 0 ? 1 : 0];
}
float distXZ(const float a[3], const float b[3]) { return std::hypot(b[0] - a[0], b[2] - a[2]); }
// The result is in turns: 0 along +z, 0.25 along +x.
float headingTo(const float a[3], const float b[3]) { return std::atan2(b[0] - a[0], b[2] - a[2]) / kTwoPi; }

// Distance is measured from the point, but being ahead is judged from the player's own position.
// Returns null when nobody is closer than the range; equal distances keep the first found.
PlayerRecord* nearestMate(PlayerRecord* player, const float point[3], bool aheadOnly, float range) {
  if (!player || !player->team) return nullptr;
  const float sign = attackedGoalZ(player) > 0.0f ? 1.0f : -1.0f;
  const float* at = PLAYER_getPosition(player);
  PlayerRecord* best = nullptr;
  float bestD = range;
  for (int i = 0; i < player->team->playerCount; ++i) {
    PlayerRecord* m = player->team->players[i];
    if (!m || m == player || !m->actor) continue;
    const float* mp = PLAYER_getPosition(m);
    // The sign makes positive mean toward the attacked goal: attacking negative z from -200, a
    // mate at -500 gives -300 * -1 = 300 and is ahead. A level mate gives 0 and is skipped.
    if (aheadOnly && (mp[2] - at[2]) * sign <= 0.0f) continue;
    const float d = distXZ(point, mp);
    if (d < bestD) {
      best = m;
      bestD = d;
    }
  }
  return best;
}


// Until the carrier's options are built, the receiving task keeps this
// decision: the three-tick cycle with the stand-in evaluators sends carriers
// chasing balls beyond the lines.
bool carrierDecision(PlayerRecord* player, bool, std::int32_t, PlayerRecord*) {
  // The task test must come first, because the receive state is dereferenced right after it.
  if (!player || player->taskId != 35) return false;
  const ReceiveState& s = *RECEIVE_state(player);
  const float* at = PLAYER_getPosition(player);
  const float goal[3] = {0.0f, 0.0f, attackedGoalZ(player)};
  // The shot is tried before the waiting time is checked, so a carrier in range need not hold the
  // ball for 50 ticks first.
  if (distXZ(at, goal) < kShotRange) {
    RECEIVE_expectThroughBall(player, headingTo(at, goal), 0.8f);
    return RECEIVE_state(player)->planSet != 0;
  }
  // With a start tick of 1000 the pass is first considered at frame 1050.
  if (g_clock.frameCounter - s.startTick < kPassAfterTicks) return false;
  PlayerRecord* mate = nearestMate(player, at, true, kPassRange);
  if (!mate) return false;
  const float* to = PLAYER_getPosition(mate);
  const float target[3] = {to[0], 0.0f, to[2]};
  RECEIVE_expectPass(player, target, RECEIVE_passFrames(distXZ(at, target), target), 0, mate, 0);
  // The order itself reports nothing here, so planSet is read afterwards to tell the caller
  // whether a plan stands.
  return RECEIVE_state(player)->planSet != 0;
}

float towardGoal(PlayerRecord* player) {
  const float goal[3] = {0.0f, 0.0f, attackedGoalZ(player)};
  return headingTo(PLAYER_getPosition(player), goal);
}

// The values after the player are ignored: the aim is fixed and the flight time depends only on
// the ball's distance from it.
std::uint32_t kickAtGoal(PlayerRecord* player, float, float, std::uint32_t, float) {
  const float aim[3] = {0.0f, 60.0f, attackedGoalZ(player)};
  const float d = distXZ(g_ball.position, aim);
  int frames = static_cast<int>(d / 30.0f);
  // The floor lengthens shots from under 150 units: 90 / 30 = 3 becomes 5 frames, while 900 units
  // keep their 30.
  if (frames < 5) frames = 5;
  BALL_passToPoint(player, aim, frames, 0.0f, KICK_SHOT, false, false);
  BALL_shootAtGoal(player, 0.0f, 0);
  return 0;
}

}  // namespace

void CPUAI_installReceiveServices() {
  ReceiveCpuServices s{};
  s.updateBallCarrier = carrierDecision;
  s.dribbleHeading = towardGoal;
  s.decideShot = kickAtGoal;
  // The lambdas here adapt signatures: this one turns the whole frame count into the float that
  // the risk function takes.
  s.passInterceptRisk = [](const float* from, const float* point, std::int32_t frames, PlayerRecord* receiver,
                           float spread) {
    return CPUAI_passInterceptRisk(from, point, static_cast<float>(frames), receiver, spread);
  };
  // The third argument is dropped, since the search takes only the kicker and the point.
  s.findReceiverNear = [](PlayerRecord* kicker, const float* point, std::int32_t) {
    return PASSASSIST_findReceiverNear(kicker, point);
  };
  s.findNearestOpponentOutfielder = [](const PlayerRecord* player, const float* point, std::int32_t ticks) {
    return PASSASSIST_findNearestOpponentOutfielder(player, point, static_cast<float>(ticks));
  };
  s.nearestOpponent = [](const PlayerRecord* player) { return VORONOI_findNearestTeammate(player); };
  RECEIVE_setCpuServices(&s);
}
