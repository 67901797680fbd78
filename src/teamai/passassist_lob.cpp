/*
 * Turns a lob or an assisted pass into a target point and a flight time and hands both to the
 * receive code. PASSASSIST_aimLob takes its direction from PASSASSIST_lobHeading and its length
 * and height from the settings, while PASSASSIST_findPassTarget lets the repick settle receiver,
 * target and ticks. Headings are in turns, 0 along +z and 0.25 along +x.
 */
#include "teamai/passassist_lob.h"

#include <cmath>

#include "actions/receive.h"
#include "anim/actor.h"
#include "match/ball.h"
#include "match/kicks.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/stats.h"
#include "platform/config.h"
#include "teamai/cpuai_execute.h"
#include "teamai/team.h"

namespace {

constexpr float kTwoPi = 6.28318530718f;
constexpr float kMaxAssistedPassTicks = 300.0f;
constexpr std::int32_t kAssistedPassValue = 3;

}  // namespace

float PASSASSIST_lobHeading(float x, float z, float w) {
  const float g = std::atan2(0.0f, -z) / kTwoPi;
  float u = std::fmod(g - w, 1.0f);
  if (u > 0.5f) u -= 1.0f;
  if (u < -0.5f) u += 1.0f;
  const float half = g_pitch.halfLength;
  // e falls from 1 to 0.1 as the player stands further from x = 0, and damps only turns where u
  // and x share a sign.
  float e = half > 0.0f ? 1.1f - std::fabs(x) / half : 1.0f;
  e = e < 0.1f ? 0.1f : e > 1.0f ? 1.0f : e;
  const bool same = (u > 0.0f && x > 0.0f) || (u < 0.0f && x < 0.0f) || (u == 0.0f && x == 0.0f);
  const float l = same ? e : 1.0f;
  if (std::fabs(u) <= 0.125f) return g - u * l;
  // From x 0, z 1000 with a wanted 0.25, g is 0.5 and u 0.25, giving 0.5 - 0.125 - 0.028 = 0.347.
  // Even a u of 0.5 turns the lob only 0.18 away from g.
  return g - (u > 0.0f ? 1.0f : -1.0f) * l / 8.0f - u / 9.0f;
}

void PASSASSIST_aimLob(PlayerRecord* p) {
  if (!p) return;
  const float dMax = 16.0f * static_cast<float>(CONFIG_getInt("MAX_USER_LOB_DIST"));
  const float dMin = 16.0f * static_cast<float>(CONFIG_getInt("MIN_USER_LOB_DIST"));
  const float hMax = 16.0f * static_cast<float>(CONFIG_getInt("MAX_USER_LOB_HEIGHT"));
  const float hMin = 16.0f * static_cast<float>(CONFIG_getInt("MIN_USER_LOB_HEIGHT"));
  if (p->team) STATS_logLob(p->team->side, p->playerId);
  const float* at = PLAYER_getPosition(p);
  // The wanted heading: the computer's virtual stick, a human's facing.
  const float w = p->controller ? (p->actor ? p->actor->GetFacing() : 0.0f) : CPUAI_stickHeading();
  const float n = PASSASSIST_lobHeading(at[0], at[2], w);
  const float l = 0.8f * dMax + dMin;
  const float target[3] = {at[0] + l * std::sin(n * kTwoPi), at[1], at[2] + l * std::cos(n * kTwoPi)};
  int ticks = BALL_computeLobFlightTicks(g_ball.position[1], target[1], 0.8f * hMax + hMin);
  if (ticks < 1) ticks = 1;
  RECEIVE_expectPass(p, target, ticks, 0, nullptr, 0);
}

void PASSASSIST_findPassTarget(PlayerRecord* p, PlayerRecord* q, float ticks, float heading) {
  if (!p || !q || !q->actor) return;
  const float* at = PLAYER_getPosition(q);
  float target[3] = {at[0], 0.0f, at[2]};
  PlayerRecord* r = CPUAI_repickPassReceiver(p, q, heading, target, &ticks);
  // Capped after the repick, which can rewrite ticks through the pointer.
  if (ticks > kMaxAssistedPassTicks) ticks = kMaxAssistedPassTicks;
  RECEIVE_notifyPass(p, target, static_cast<std::int32_t>(ticks), r, kAssistedPassValue);
  if (p->team) ai::passTarget(*p->team) = r;
  g_matchState.restartReceiver = r;
}
