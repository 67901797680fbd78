/*
 * Runs a passing mode in which the ball carrier picks one of up to three team-mates, sends him on
 * a run with the right stick and then plays him a ground pass or a lob. All of its state is in
 * g_sniper: begin fills the slots, cycle moves the selection, update turns the stick into a run
 * order, and SNIPER_getRunTarget hands that order out. The two pass functions depend on the
 * selection alone and report false when they announce nothing. The mode ends when the order grows
 * old, the selection is empty or the ball leaves the passer's control.
 */
#include "teamai/sniper.h"

#include <cmath>
#include <cstring>

#include "actions/receive.h"
#include "actions/shield.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "match/ball.h"
#include "match/controller.h"
#include "match/indicators.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/rules.h"
#include "match/spacegrid.h"
#include "match/statehash.h"
#include "match/useraction.h"
#include "match/useraction_kicks.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "teamai/aigeometry.h"
#include "teamai/cpuai_util.h"
#include "teamai/formation.h"
#include "teamai/passassist.h"
#include "teamai/voronoi.h"

namespace {

using cpuai::clampf;
using cpuai::dist;
using cpuai::pointAlong;

constexpr std::int32_t kIndicatorRunner = 27;
constexpr std::int32_t kCameraSniper = 34;
// A held stick re-aims the run at most once in this many ticks.
constexpr std::int32_t kRunRepeatTicks = 8;
// Counted from the latest order, so each re-aim starts the count again.
constexpr std::int32_t kRunLifeTicks = 300;
constexpr float kRunDistance = 2700.0f;  // 9 units a tick for 300 ticks
constexpr std::uint8_t kPassingAttribute = 10;

// A selection of -1 means nobody is chosen, and a run start of -1 means no run has been ordered
// yet.
constexpr SniperMode kSniperIdle = {0, {nullptr, nullptr, nullptr}, -1, nullptr, -1, 0, -1, {0.0f, 0.0f, 0.0f}, 0.0f, 0};
SniperMode g_sniper = kSniperIdle;
void (*g_cameraSituation)(std::int32_t, std::int32_t) = nullptr;
void (*g_cameraParam)(std::int32_t, std::int32_t) = nullptr;

std::int32_t now() { return g_clock.frameCounter; }

const float* at(const PlayerRecord* p) { return PLAYER_getPosition(const_cast<PlayerRecord*>(p)); }

float bearing(const float a[3], const float b[3]) { return MATH_atan2Rev(b[0] - a[0], b[2] - a[2]); }

// |dx| + |dz| less half the smaller.
float octagonal(const float a[3], const float b[3]) {
  // A cheap distance without a square root, which runs a little long: 300 across and 400 ahead
  // give 700 - 150 = 550, where the true distance is 500.
  const float dx = std::fabs(b[0] - a[0]), dz = std::fabs(b[2] - a[2]);
  return dx + dz - 0.5f * std::fmin(dx, dz);
}

std::int32_t configIntOr(const char* key, std::int32_t fallback) {
  return CONFIG_exists(key) ? CONFIG_getInt(key) : fallback;
}

// The parameters go out before the situation. Either hook may be null, and the mode then runs
// without that camera call.
void camera(std::int32_t timeKey, std::int32_t situation) {
  if (g_cameraParam) {
    g_cameraParam(1, timeKey);
    g_cameraParam(2, 0);
  }
  if (g_cameraSituation) g_cameraSituation(situation, 2);
}

PlayerRecord* selected() {
  return g_sniper.selected >= 0 && g_sniper.selected < 3 ? g_sniper.runners[g_sniper.selected] : nullptr;
}

// The target re-placed along the passer's heading to it at a distance within [lo, hi].
void clampFromPasser(const PlayerRecord* passer, float target[3], float lo, float hi) {
  // The height is put back after the move, so only the ground position of the target changes.
  const float* from = at(passer);
  const float d = clampf(dist(from, target), lo, hi);
  const float h = bearing(from, target);
  const float y = target[1];
  pointAlong(from, d, h, target);
  target[1] = y;
}

}  // namespace

const SniperMode& SNIPER_state() { return g_sniper; }
bool SNIPER_isActive() { return g_sniper.active != 0; }
PlayerRecord* SNIPER_getPasser() { return g_sniper.passer; }
PlayerRecord* SNIPER_getSelectedRunner() { return selected(); }

// Null is refused first, because empty slots are null too and would match it.
bool SNIPER_isCandidate(const PlayerRecord* player) {
  if (!player) return false;
  for (PlayerRecord* r : g_sniper.runners)
    if (r == player) return true;
  return false;
}

// Answers only for the selected runner, and only once a run has been ordered. Either output may be
// null when the caller does not need it.
bool SNIPER_getRunTarget(const PlayerRecord* player, float out[3], float* speed) {
  if (!g_sniper.active || !player || player != selected() || g_sniper.runStartTick == -1) return false;
  if (out) std::memcpy(out, g_sniper.runTarget, sizeof g_sniper.runTarget);
  if (speed) *speed = g_sniper.runSpeed;
  return true;
}

// Fills the slots from the front without gaps and returns how many are filled. One forward and
// four central midfielders give the forward and the first two midfielders in squad order; a bad
// side gives three empty slots.
int SNIPER_chooseRunners(int side, PlayerRecord* out[3]) {
  out[0] = out[1] = out[2] = nullptr;
  if (side != 0 && side != 1) return 0;
  const TeamRecord& team = g_teams[side];
  const int count = team.playerCount < TEAM_PLAYERS ? team.playerCount : TEAM_PLAYERS;
  int n = 0;
  // Forwards, then central midfielders (not the wide lanes 0 and 4), then defenders.
  for (int pass = 0; pass < 3 && n < 3; ++pass) {
    for (int i = 0; i < count && n < 3; ++i) {
      PlayerRecord* p = team.players[i];
      if (!p) continue;
      const std::int32_t line = FORMATION_positionClass(p->role);
      const std::int32_t lane = AI_lateralZone(p->role);
      const bool takes = pass == 0 ? line == 3 : (pass == 1 ? line == 2 && lane != 0 && lane != 4 : line == 1);
      if (takes) out[n++] = p;
    }
  }
  return n;
}

void SNIPER_begin(PlayerRecord* carrier) {
  if (!carrier) return;
  PlayerRecord* found[3];
  SNIPER_chooseRunners(MATCH_playerSide(carrier), found);
  std::memcpy(g_sniper.runners, found, sizeof found);
  g_sniper.selected = -1;
  for (int i = 0; i < 3 && g_sniper.selected < 0; ++i)
    if (found[i]) g_sniper.selected = i;
  // With nobody to pick, the mode is closed through SNIPER_end, which also resets the camera.
  if (g_sniper.selected < 0) {
    SNIPER_end();
    return;
  }
  g_sniper.startTick = g_sniper.lastSwitchTick = now();
  g_sniper.runStartTick = -1;
  g_sniper.lastPassLed = 0;
  g_sniper.passer = carrier;
  g_sniper.active = 1;
  camera(configIntOr("SNIPER_MODE_START_TIME", 6), kCameraSniper);
}

// Before a run is ordered this steps to the next filled slot and wraps: with two runners and slot
// 1 selected, slot 2 is empty, so slot 0 is taken. Three tries come back to the start, so a lone
// runner stays selected. Once a run is on, the same call ends the mode instead.
void SNIPER_cycle() {
  if (g_sniper.runStartTick != -1) {
    SNIPER_end();
    return;
  }
  g_sniper.lastSwitchTick = now();
  std::int32_t s = g_sniper.selected < 0 ? 0 : g_sniper.selected;
  for (int tries = 0; tries < 3; ++tries) {
    s = s >= 2 ? 0 : s + 1;
    if (g_sniper.runners[s]) {
      g_sniper.selected = s;
      return;
    }
  }
}

void SNIPER_update(PlayerRecord* carrier) {
  PlayerRecord* runner = selected();
  if (!runner) {
    SNIPER_end();
    return;
  }
  // The carrier can hold a slot himself, so the ball's owner is left alone, and so is a runner who
  // has his own controller.
  if (runner != g_ball.owner && !runner->controller) {
    // The runner runs in his base task, which follows the run order.
    if (runner->taskId == TASK_JOSTLE_TEST) {
      SHIELD_endJostleTest(runner);
    } else {
      PLAYER_endTask(runner);
      PLAYER_setTask(runner, TASK_BASE, false, false, 0, 0);
    }
    float h = 0.0f;
    const ControllerRecord* c = carrier ? carrier->controller : nullptr;
    // The first order is taken at once; later ones wait for the repeat interval.
    if (c && CONTROLLER_readRightStick(c, &h) &&
        (g_sniper.runStartTick == -1 || now() - g_sniper.runStartTick >= kRunRepeatTicks)) {
      float across = 0.0f, ahead = 0.0f, m = 0.0f, raw = 0.0f;
      CONTROLLER_getRightStickRaw(c, &across, &ahead);
      CONTROLLER_solveStick(static_cast<std::int32_t>(std::lround(ahead * 127.0f)),
                            static_cast<std::int32_t>(std::lround(across * 127.0f)), &raw, &m);
      // Nearly full deflection counts as full, so the top speed does not need a perfect push.
      if (m > 0.8f) m = 1.0f;
      g_sniper.runStartTick = now();
      // The point lies a whole run's length away, so that a runner at 9 units a tick does not
      // reach it before the order expires, unless the pitch clamp brings it nearer.
      pointAlong(at(runner), kRunDistance, h, g_sniper.runTarget);
      CPUAI_clampToPitch(&g_sniper.runTarget[0], &g_sniper.runTarget[2], 48.0f);
      const float top = runner->actor ? runner->actor->GetMaxSpeed() : 9.0f;
      // Deflection scales the speed between 3 and the runner's top speed: half deflection with a
      // top of 9 gives 6 * 0.5 + 3 = 6.
      g_sniper.runSpeed = (top - 3.0f) * m + 3.0f;
    }
  }
  if (g_sniper.runStartTick != -1 && now() - g_sniper.runStartTick >= kRunLifeTicks) {
    SNIPER_end();
    return;
  }
  SNIPER_showIndicators();
}

// Until the run starts the other candidates are drawn too, with 0 where the chosen one has 1;
// after that only the chosen one is drawn. The slot index goes along, so a runner keeps his number
// while the selection moves.
void SNIPER_showIndicators() {
  PlayerRecord* chosen = selected();
  for (int i = 0; i < 3; ++i) {
    PlayerRecord* r = g_sniper.runners[i];
    if (!r) continue;
    const std::int32_t side = MATCH_playerSide(r);
    if (r == chosen)
      INDICATOR_add(r, kIndicatorRunner, 2, i, 1.0f, side);
    else if (g_sniper.runStartTick == -1)
      INDICATOR_add(r, kIndicatorRunner, 2, i, 0.0f, side);
  }
}

// The slots, the selection and the last run target stay as they were, so the selected runner can
// still be passed to afterwards. The camera is told even when the mode was not active.
void SNIPER_end() {
  g_sniper.passer = nullptr;
  g_sniper.startTick = -1;
  g_sniper.active = 0;
  g_sniper.runStartTick = -1;
  camera(configIntOr("SNIPER_MODE_END_TIME", 5), 0);
}

// A ball that nobody controls ends the mode, just as another player's control does.
void SNIPER_checkPasser() {
  if (!g_sniper.active) return;
  const PlayerRecord* control = g_ball.controllingPlayer;
  if (!control || control != g_sniper.passer) SNIPER_end();
}

// Decides whether the ball goes ahead of the runner or to his feet. He must move at 4.5 or more,
// must not be facing almost straight at the ball, and must not be heading back from the attacked
// goal; a purely sideways run still counts as forward.
bool SNIPER_canLeadRunner(const PlayerRecord* runner) {
  if (!runner || !runner->actor) return false;
  const Animation::KOVAActor* a = runner->actor;
  if (a->GetDesiredSpeed() < 4.5f) return false;
  if (std::fabs(AI_headingDelta(PLAYER_getHeadingToBall(runner) - a->GetFacing())) < 0.125f) return false;
  const float z = at(runner)[2], targetZ = a->GetMoveTarget()[2];
  // A player without a team is taken to attack toward plus z.
  const bool attacksPlusZ = !runner->team || runner->team->direction == 0;
  return attacksPlusZ ? targetZ >= z : targetZ <= z;
}

// Leaves a target inside the runner's own cell alone; otherwise pulls it back along the line from
// him, to where the cell ends.
void SNIPER_fitTargetToCell(const PlayerRecord* runner, float target[3], float minDistance) {
  if (!runner) return;
  const AI::voronoi* d = VORONOI_get(DIAGRAM_BOTH_KEEPERS);
  const std::int32_t cell = runner->cellIndex[DIAGRAM_BOTH_KEEPERS];
  const std::uint8_t site = cell >= 0 && cell < SPACE_CELL_NONE ? static_cast<std::uint8_t>(cell) : AI::VORONOI_NONE;
  const auto inside = [&](const float p[3]) {
    return d && site != AI::VORONOI_NONE && VORONOI_isInCell(p[0], p[2], d, site);
  };
  if (inside(target)) return;
  const float* from = at(runner);
  float hx = 0.5f * (target[0] - from[0]), hz = 0.5f * (target[2] - from[2]);
  float p[3] = {from[0] + hx, 0.0f, from[2] + hz};
  // Each step goes outward from a point inside the cell and back from one outside, and is half as
  // long as the one before. If the cell ends at 0.6 of the way, the points are 0.5, 1.0, 0.75,
  // 0.625 and 0.5625.
  for (int i = 0; i < 4; ++i) {
    const float s = inside(p) ? 1.0f : -1.0f;
    p[0] += s * hx;
    p[2] += s * hz;
    hx *= 0.5f;
    hz *= 0.5f;
  }
  // The least distance wins over the cell, so the ball is still played clearly ahead of him.
  const float distance = std::fmax(dist(from, p), minDistance);
  const float y = target[1];
  pointAlong(from, distance, bearing(from, p), target);
  target[1] = y;
}

// Power within a window around 0.75 keeps the time, and better passing widens it: an attribute of
// 80 allows 0.67 to 0.83. Outside it the time is scaled, so 40 ticks become 34 at power 0.3 and
// about 43 at full power.
float SNIPER_adjustPassTime(const PlayerRecord* passer, float ticks, float power) {
  const float passing = passer && passer->attributes ? passer->attributes[kPassingAttribute] : 0.0f;
  const float w = passing * 0.001f;
  if (power < 0.75f - w || power > 0.75f + w) return ticks * (power / 3.0f + 0.75f);
  return ticks;
}

bool SNIPER_passToRunner(PlayerRecord* passer) {
  PlayerRecord* runner = selected();
  if (!passer || !runner) return false;
  // The MAX distance and time are spans added to the MIN values, not upper limits themselves.
  const float minD = CONFIG_getFloat("MIN_USER_PASS_DIST") * 16.0f, spanD = CONFIG_getFloat("MAX_USER_PASS_DIST") * 16.0f;
  const float spanT = CONFIG_getFloat("MAX_USER_PASS_TIME"), minT = CONFIG_getFloat("MIN_USER_PASS_TIME");
  // The flight time is a share of the distance span: without a span there is no sniper pass.
  if (!(spanD > 0.0f)) return false;
  const float D = clampf(octagonal(at(passer), at(runner)), minD, minD + spanD);
  // The time grows linearly with distance: the shortest pass takes minT, and one halfway through
  // the span takes minT plus half of spanT.
  float T = (D - minD) / spanD * spanT + minT;
  const bool led = SNIPER_canLeadRunner(runner);
  const float power = USERACTION_getPowerLevel(MATCH_playerSide(passer));
  float target[3];
  if (led) {
    // The lead assumes 9 units a tick, so a flight of 30 ticks aims 270 units ahead of him.
    pointAlong(at(runner), 9.0f * T, runner->actor->GetMoveDirection(), target);
    SNIPER_fitTargetToCell(runner, target, 240.0f);
    PASSASSIST_setAddressedReceiver(runner);
  } else {
    std::memcpy(target, at(runner), sizeof target);
  }
  // Adjusted only after the target is set, so badly judged power changes the arrival time but not
  // the spot aimed at.
  T = SNIPER_adjustPassTime(passer, T, power);
  target[1] = 0.0f;
  clampFromPasser(passer, target, minD, minD + spanD);
  const auto ticks = static_cast<std::int32_t>(T);
  if (led)
    RECEIVE_notifyPassSimple(passer, target, ticks, runner);
  else
    RECEIVE_notifyPass(passer, target, ticks, runner, 3);
  g_sniper.lastPassLed = led ? 1 : 0;
  return true;
}

bool SNIPER_lobToRunner(PlayerRecord* passer) {
  PlayerRecord* runner = selected();
  if (!passer || !runner) return false;
  // Here MAX is the longest distance itself, unlike in the ground pass. The fmax in the clamps
  // keeps the range in order if MIN is the larger.
  const float minL = static_cast<float>(CONFIG_getInt("MIN_USER_LOB_DIST")) * 16.0f;
  const float maxL = static_cast<float>(CONFIG_getInt("MAX_USER_LOB_DIST")) * 16.0f;
  // The lob's power is a share of the longest lob: without one there is no sniper lob.
  if (!(maxL > 0.0f)) return false;
  const float D = clampf(octagonal(at(passer), at(runner)), minL, std::fmax(minL, maxL));
  const float toRunner = bearing(at(passer), at(runner));
  float target[3];
  pointAlong(at(passer), D, toRunner, target);
  const std::int32_t flight = USERACTION_computeLobTarget(passer, toRunner, (D - minL) / maxL, target, nullptr);
  if (flight < 0) return false;  // the lob never gets there
  float T = static_cast<float>(flight);
  const bool led = SNIPER_canLeadRunner(runner);
  const float power = USERACTION_getPowerLevel(MATCH_playerSide(passer));
  if (led) {
    // The lead follows the line to the runner's move target, where the ground pass uses his
    // current move direction.
    pointAlong(at(runner), 9.0f * T, bearing(at(runner), runner->actor->GetMoveTarget()), target);
    SNIPER_fitTargetToCell(runner, target, 480.0f);
  }
  target[1] = 96.0f;
  T = SNIPER_adjustPassTime(passer, T, power);
  clampFromPasser(passer, target, minL, std::fmax(minL, maxL));
  const auto ticks = static_cast<std::int32_t>(T);
  if (led) {
    // A led lob is expected without a named receiver; the runner is started on it separately and
    // remembered as the addressed one.
    RECEIVE_expectPass(passer, target, ticks, 0.0f, nullptr, 0);
    RECEIVE_start(runner, ticks);
    PASSASSIST_setAddressedReceiver(runner);
  } else {
    RECEIVE_expectPass(passer, target, ticks, 0.0f, runner, 0);
  }
  g_sniper.lastPassLed = led ? 1 : 0;
  return true;
}

void SNIPER_clearTarget() { PASSASSIST_setAddressedReceiver(nullptr); }

// Goes further than SNIPER_end: the slots, the selection and the addressed receiver are cleared as
// well. The camera is not called and its hooks stay set.
void SNIPER_reset() {
  g_sniper = kSniperIdle;
  PASSASSIST_setAddressedReceiver(nullptr);
}

void SNIPER_setCameraHooks(void (*situation)(std::int32_t, std::int32_t), void (*param)(std::int32_t, std::int32_t)) {
  g_cameraSituation = situation;
  g_cameraParam = param;
}

// The addressed receiver is kept outside g_sniper but is set by the passes here, so it is hashed
// too. A new field that affects play must be added here, or a difference in it goes unnoticed.
std::uint64_t SNIPER_stateHash() {
  MatchStateHasher h;
  h.i32(g_sniper.active);
  for (const PlayerRecord* r : g_sniper.runners) h.player(r);
  h.i32(g_sniper.selected);
  h.player(g_sniper.passer);
  h.i32(g_sniper.startTick);
  h.i32(g_sniper.lastSwitchTick);
  h.i32(g_sniper.runStartTick);
  h.f32s(g_sniper.runTarget);
  h.f32(g_sniper.runSpeed);
  h.i32(g_sniper.lastPassLed);
  h.player(PASSASSIST_getAddressedReceiver());
  return h.value();
}
