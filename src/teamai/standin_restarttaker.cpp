/*
 * Takes a pending restart on its own once a wait has run out. Arming notes the current phase; each
 * update then cancels on a phase change, pushes the wait back while the set-up flag stands, and at
 * last either kicks at goal or puts the ball in play. Both steps share g_taker, so one restart is
 * pending at a time.
 */
#include "teamai/standin_restarttaker.h"

#include <cmath>
#include <cstring>

#include "match/ball.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/rules.h"
#include "platform/calllog.h"
#include "platform/mathutil.h"
#include "teamai/team.h"
#include "teamai/teamqueries.h"

namespace {

constexpr std::int32_t kTakeAfterTicks = 50;
constexpr float kShotSpeed = 24.0f;

struct Taker {
  bool armed = false;
  std::int32_t phase = -1;
  std::int32_t setUpEndFrame = 0;
};
Taker g_taker;

// Corners, goal kicks and free kicks have their takers in the set plays.
bool restartPhase(std::int32_t phase) {
  return phase >= PHASE_KICK_OFF && phase <= PHASE_SHOOT_OUT_KICK && phase != PHASE_CORNER && phase != PHASE_GOAL_KICK &&
         phase != PHASE_FREE_KICK;
}

PlayerRecord* nearestTo(int side, const float* point) {
  if (side != 0 && side != 1) return nullptr;
  return TEAM_findNearestPlayer(point, &g_teams[side], -1, nullptr);
}

void kickAtGoal(PlayerRecord* taker) {
  const float* spot = g_ball.position;
  const float end = spot[2] >= 0.0f ? 1.0f : -1.0f;
  // Of the four values of the low two bits only 0 misses; the wide aim passes 160 outside the
  // post.
  const bool inside = (MATH_simRandom() & 3u) != 0;
  const float x = inside ? g_pitch.halfGoalWidth * 0.5f : g_pitch.halfGoalWidth + 160.0f;
  // The aim lies 60 beyond the goal line at the spot's end, so len stays above zero for a ball on
  // the pitch.
  const float target[3] = {x, 0.0f, end * (g_pitch.halfLength + 60.0f)};
  const float dx = target[0] - spot[0], dz = target[2] - spot[2];
  const float len = std::sqrt(dx * dx + dz * dz);
  if (taker) BALL_setLastKicker(taker, KICK_SHOT);
  BALL_launch(dx / len * kShotSpeed, 0.0f, dz / len * kShotSpeed, 0.0f, 0.0f, -1, BALL_NO_HEADING);
  MATCHEVENT_broadcast(EVENT_SHOOT_OUT_KICK_TAKEN);
}

void playOn() {
  float spot[3];
  std::memcpy(spot, g_ball.position, sizeof spot);
  spot[1] = 0.0f;
  FIELD_clampToPitch(spot);
  BALL_place(spot, false);
  MATCHEVENT_broadcast(EVENT_PLAY_ON);
}

}  // namespace

void RESTARTTAKER_arm(int side) {
  const std::int32_t phase = g_matchState.phase;
  if (!restartPhase(phase)) {
    g_taker.armed = false;
    return;
  }
  // A call for the other side leaves an arming already made untouched.
  if (side != g_matchState.phaseSide) return;
  g_taker.armed = true;
  g_taker.phase = phase;
  g_taker.setUpEndFrame = g_clock.frameCounter;
}

void RESTARTTAKER_update() {
  if (!g_taker.armed) return;
  if (g_matchState.phase != g_taker.phase) {
    g_taker.armed = false;
    return;
  }
  // Moving the mark on each set-up tick makes the wait run from the last of them: flag last seen
  // at frame 200, restart taken at 250.
  if ((g_matchState.flags & MATCH_RESTART_SET_UP) != 0) {
    g_taker.setUpEndFrame = g_clock.frameCounter;
    return;
  }
  if (g_clock.frameCounter - g_taker.setUpEndFrame < kTakeAfterTicks) return;
  // Disarmed before the kick, so one arming takes one restart.
  g_taker.armed = false;
  calllog::recordf("restart taken %d", g_taker.phase);
  if (g_taker.phase == PHASE_SHOOT_OUT_KICK) {
    kickAtGoal(g_matchState.shootOutTaker ? g_matchState.shootOutTaker
                                          : nearestTo(g_matchState.phaseSide, g_ball.position));
  } else {
    playOn();
  }
}
