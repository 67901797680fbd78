// The user kicks: the power-up handlers that measure a held button, the pass,
// the smart pass, the lob and cross, the shot and the penalty aim, and the
// start of a called run.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "actions/receive.h"
#include "anim/actor.h"
#include "match/ball.h"
#include "match/controller.h"
#include "match/difficulty.h"
#include "match/indicators.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/services.h"
#include "match/useraction.h"
#include "match/useraction_kicks.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "teamai/cpuai_shot.h"
#include "teamai/cpuai_util.h"
#include "teamai/passassist.h"
#include "teamai/offball_runs.h"
#include "teamai/passassist_lob.h"
#include "teamai/sniper.h"
#include "teamai/useraction_actions.h"
#include "teamai/voronoi.h"

namespace {

// Phases and task ids are compared as plain integers here, so these values have to match the ones
// that the match state and the task code store.
constexpr std::int32_t kPhaseThrowIn = 1;
constexpr std::int32_t kPhaseInPlay = 9;
constexpr std::int32_t kTaskReceive = 35;
constexpr float kDeg22 = 0.0611f;

// Headings are fractions of a turn. The result lies from -0.5 up to but not including 0.5, so a
// difference of 0.8 comes back as -0.2, the short way round. Angle comparisons take fabs of this
// result; an unwrapped difference would make two nearly equal headings on either side of the seam
// look far apart.
float wrap(float h) {
  h -= std::floor(h + 0.5f);
  return h >= 0.5f ? h - 1.0f : h;
}

// A missing player or actor counts as heading 0 rather than as an error, so callers cannot tell
// that case from a real facing of 0.
float facingOf(const PlayerRecord* p) { return p && p->actor ? p->actor->GetFacing() : 0.0f; }
int sideOf(const PlayerRecord* p) { return MATCH_playerSide(p); }

float bearing(const float a[3], const float b[3]) { return MATH_atan2Rev(b[0] - a[0], b[2] - a[2]); }
float groundDistance(const float a[3], const float b[3]) {
  const float dx = b[0] - a[0], dz = b[2] - a[2];
  return std::sqrt(dx * dx + dz * dz);
}

using cpuai::pointAlong;

// Direction 1 attacks the negative z end. A player without a team falls into the other case and
// gets the positive end.
float attackedGoalZ(const PlayerRecord* p) {
  return p->team && p->team->direction == 1 ? -g_pitch.halfLength : g_pitch.halfLength;
}

float configFloat(const char* key) { return CONFIG_getFloat(key); }

// The plain power from the hold ticks: the shot button's own rate, else the
// pass and lob rate.
float powerFrom(std::int32_t code, std::int32_t hold) {
  // The pass and lob rate runs from 12 to 48 for a speed option of 0 to 100. A speed of 50 gives
  // 30, so ten held ticks make 30 * 10 * 75 / 32768, about 0.69, and the fifteenth tick reaches
  // full power.
  const std::int32_t rate = code == 4 ? CONFIG_getInt("SHOT_POWERUP_RATE") : USERACTION_powerUpRate();
  const float p = static_cast<float>(rate) * static_cast<float>(hold) * 75.0f / 32768.0f;
  // The lower bound matters too: thresholdPowerUp can pass a negative hold, which has to come out
  // as no power.
  return std::clamp(p, 0.0f, 1.0f);
}

std::int32_t gaugeKindOf(std::int32_t code) {
  if (code == 1) return 1;
  if (code == 2 || code == 16) return 2;
  return code == 4 ? 4 : 0;
}

// Runs on the tick where the hold count is zero. The entry's accumulator must start from nothing,
// or the last press would carry over into this one.
void firstCall(ButtonTrackerEntry* e) {
  e->params[0] = 0;
  USERACTION_setGaugeKind(sideOf(e->player), gaugeKindOf(e->code));
}

// Renews the override on each power-up tick, so the player keeps his running line while the button
// is down. Without a run heading from the controller, whatever override is already set stays as it
// is.
void headingLock(ButtonTrackerEntry* e) {
  if (!CONFIG_getInt("POWERUPHEADINGLOCK")) return;
  ControllerRecord* c = BUTTONTRACKER_controllerOf(e);
  float h = 0.0f;
  if (CONTROLLER_getRunHeading(c, &h)) CONTROLLER_setHeadingOverride(c, h, 8);
}

// The power level has to be stored before the action runs, because the pass, lob and shot handlers
// take no power argument and read it back with USERACTION_getPowerLevel. The true result tells the
// caller that the press is finished.
bool kick(ButtonTrackerEntry* e, float power) {
  PlayerRecord* p = e->player;
  USERACTION_setPowerLevel(sideOf(p), power);
  if (e->action) e->action(p, e->holdTicks);
  if (g_matchState.phase != kPhaseThrowIn) USERACTION_recordKick(p);
  return true;
}

// Speed over the ground; the vertical part of the velocity is left out. A missing actor or
// velocity counts as standing still.
float currentSpeed(const PlayerRecord* p) {
  if (!p || !p->actor) return 0.0f;
  const float* v = p->actor->GetVelocity();
  return v ? std::sqrt(v[0] * v[0] + v[2] * v[2]) : 0.0f;
}

// A receiver holding the button kicks as the ball arrives.
bool receiverKicksNow(const PlayerRecord* p, float* power) {
  // The ball must be free but already assigned to this player, who must be in the receive task.
  // Once he owns it, the normal release or full-power path decides instead.
  if (g_ball.controllingPlayer != p || g_ball.owner || p->taskId != kTaskReceive) return false;
  PlayerRecord* pending = nullptr;
  std::int32_t frame = 0;
  float point[3];
  if (!RECEIVE_getPendingReceiver(&pending, &frame, point) || pending != p) return false;
  const bool slow = currentSpeed(p) < 3.0f;
  // A slow player kicks from 10 frames before the ball arrives, a faster one from 7. The slow one
  // also gains 0.1 power, and both get at least 0.2: a power of 0.15 becomes 0.25 when slow and
  // 0.2 otherwise. The caller's power is left untouched on a false return.
  if (frame - g_clock.frameCounter > (slow ? 10 : 7)) return false;
  *power = std::clamp(*power + (slow ? 0.1f : 0.0f), 0.2f, 1.0f);
  return true;
}

// Returns true once the press is over. A rate of 0 means the button is no longer feeding the
// gauge, so the kick goes at the power reached. Otherwise the kick waits for the ball's arrival or
// for a full gauge. Power comes from the hold ticks, not from the sum kept in params[0].
bool plainPowerUp(ButtonTrackerEntry* e, std::int32_t rate) {
  if (e->holdTicks == 0) firstCall(e);
  headingLock(e);
  float power = powerFrom(e->code, e->holdTicks);
  if (rate == 0) return kick(e, power);
  e->params[0] += static_cast<std::int64_t>(g_clock.ticksThisStep) * rate;
  if (receiverKicksNow(e->player, &power)) return kick(e, power);
  USERACTION_setPowerLevel(sideOf(e->player), power);
  return power >= 1.0f ? kick(e, power) : false;
}

// Like plainPowerUp, but the first 8 ticks build no power, and a press let go within them ends
// without a kick. At a rate of 30, letting go at 18 ticks counts 10 of them and kicks at about
// 0.69.
bool thresholdPowerUp(ButtonTrackerEntry* e, std::int32_t value) {
  constexpr std::int32_t kThreshold = 8;
  PlayerRecord* p = e->player;
  if (e->holdTicks == 0) {
    firstCall(e);
    // Another player already has the ball on the first tick, so the press is dropped before it can
    // build power.
    if (g_ball.owner && g_ball.owner != p) return true;
  }
  headingLock(e);
  float power = 0.0f;
  if (value != 0) {
    e->params[0] += static_cast<std::int64_t>(value) * g_clock.ticksThisStep;
    power = e->params[0] > kThreshold ? powerFrom(e->code, e->holdTicks - kThreshold) : 0.0f;
    USERACTION_setPowerLevel(sideOf(p), power);
    // At full power control falls through to the kick below without waiting for the release. Full
    // power needs ticks beyond the threshold, so the hold test there passes.
    if (power < 1.0f) return false;
  } else {
    power = powerFrom(e->code, std::max(e->holdTicks - kThreshold, 0));
  }
  if (e->holdTicks > kThreshold) return kick(e, power);
  return true;
}

bool pressedDigital(const ControllerRecord* c, int slot) { return CONTROLLER_isDigitalInput(c, slot); }

}  // namespace

// --- Power-up handlers ---------------------------------------------------------------------

std::int32_t USERACTION_powerUpRate() { return CONFIG_getInt("OPTIONS/POWERUPSPEED") * 36 / 100 + 12; }

// The value serves just as a held or released flag here; its size is replaced by a fixed 150. The
// gauge is hidden as soon as the press ends.
bool USERACTION_powerUpKick(ButtonTrackerEntry* entry, std::int32_t value) {
  if (!entry || !entry->player) return true;
  const bool done = plainPowerUp(entry, value != 0 ? 150 : 0);
  if (done) USERACTION_showGauge(sideOf(entry->player), false);
  return done;
}

bool USERACTION_powerUpPrePress(ButtonTrackerEntry* entry, std::int32_t value) {
  if (!entry || !entry->player) return true;
  // After 8 ticks without the ball, control may move to a better placed header candidate, provided
  // no other controller already drives him.
  if (entry->holdTicks > 8 && g_ball.owner != entry->player) {
    PlayerRecord* q = USERACTION_findHeaderCandidate(entry->player);
    if (q && q != entry->player && !q->controller) {
      PLAYER_handOverControl(entry->player, q, false, 0);
      // The entry must follow the handover. The power-up below reads entry->player for the ball
      // test, the gauge side and the kick, and would otherwise act for the player who was just
      // given up.
      entry->player = q;
    }
  }
  if (CONFIG_getInt("FLAT_POWERUP")) return plainPowerUp(entry, value != 0 ? 150 : 0);
  return thresholdPowerUp(entry, value);
}

// While the button is held this adds up the stick position, and at release or full power it turns
// the average into a point in the goal. It stores that aim and does not kick by itself.
bool USERACTION_penaltyAim(ButtonTrackerEntry* e, std::int32_t value) {
  if (!e || !e->player) return true;
  PlayerRecord* p = e->player;
  if (e->holdTicks == 0) {
    firstCall(e);
    // Both stick sums need clearing along with the gauge, since firstCall resets just params[0].
    e->params[1] = e->params[2] = 0;
  }
  if (g_ball.owner && g_ball.owner != p) return true;
  const std::int32_t hold = e->holdTicks;
  const float d = configFloat("PK_POWERUP_RATE") * static_cast<float>(hold) * 75.0f / 32768.0f;
  const int side = sideOf(p);
  if (value != 0 && d < 1.0f) {
    const ControllerRecord* c = p->controller;
    std::int32_t along = 0, across = 0;
    // The direction pad wins over the stick when it is digital and pressed on either axis. Digital
    // readings are multiplied by 127 to weigh like a full analogue deflection in the average.
    if (pressedDigital(c, PAD_DPAD_X) &&
        (CONTROLLER_padSlot(c, 0, PAD_DPAD_X) != 0 || CONTROLLER_padSlot(c, 0, PAD_DPAD_Y) != 0)) {
      across = CONTROLLER_padSlot(c, 0, PAD_DPAD_X) * 127;
      along = CONTROLLER_padSlot(c, 0, PAD_DPAD_Y) * 127;
    } else {
      const std::int32_t sx = CONTROLLER_padSlot(c, 0, PAD_STICK_X), sy = CONTROLLER_padSlot(c, 0, PAD_STICK_Y);
      across = pressedDigital(c, PAD_STICK_X) ? sx * 127 : sx;
      along = pressedDigital(c, PAD_STICK_Y) ? sy * 127 : sy;
    }
    e->params[1] += static_cast<std::int64_t>(across) * 65536;
    e->params[2] += static_cast<std::int64_t>(along) * 65536;
    USERACTION_setPowerLevel(side, d);
    return false;
  }
  // The default aim is the middle of the goal at half its height. It stands when the button is
  // released before a single tick has been counted, which also keeps the division by the hold
  // below from dividing by zero.
  float aim[2] = {0.0f, g_pitch.goalHeight / 2.0f};
  if (hold > 0) {
    const double meanX = static_cast<double>(e->params[1] / hold), meanY = static_cast<double>(e->params[2] / hold);
    aim[0] = static_cast<float>(meanX * d * g_pitch.halfGoalWidth * configFloat("PK_WIDTH_SCALAR") / 128.0);
    // The sideways aim is mirrored at the positive z end, so that the same stick direction means
    // the same side for a kicker facing either goal.
    if (g_ball.position[2] > 0.0f) aim[0] = -aim[0];
    aim[1] = static_cast<float>(meanY * d * (g_pitch.goalHeight / 2.0f) * configFloat("PK_HEIGHT_SCALAR") / 128.0) +
             g_pitch.goalHeight / 2.0f;
  }
  USERACTION_setPowerLevel(side, d);
  USERACTION_storePenaltyAim(p, aim);
  return true;
}

// --- Kicks ---------------------------------------------------------------------------------

float USERACTION_kickHeading(const PlayerRecord* player) {
  const ControllerRecord* c = player ? player->controller : nullptr;
  if (c && !CONTROLLER_isAnalogue(c, PAD_STICK_X)) return CONTROLLER_getAimValue(c);
  float h = 0.0f;
  return CONTROLLER_getRunHeading(c, &h) ? h : facingOf(player);
}

// Keeps a player from kicking a ball that has only just been struck. For an opponent's kick the
// wait is 25 frames, unless the kicker has role 0, and for a kick from his own team it is 10.
// Twelve frames after the launch an opponent is still held back while a team mate is not. A
// restart taker's kick causes no wait.
bool USERACTION_isLooseBallContested(const PlayerRecord* player) {
  const PlayerRecord* k = g_ball.lastKicker;
  if (g_ball.owner || !k || k == g_matchState.restartTaker || !player) return false;
  const std::int32_t since = g_clock.frameCounter - g_ball.launchTick;
  if (k->team != player->team) return k->role != 0 && since < 25;
  return since < 10;
}

namespace {
// Joins the wait after someone's kick with the player's own delay, nextKickFrame, which the two
// pass handlers push 20 frames ahead.
bool gated(const PlayerRecord* p) {
  return USERACTION_isLooseBallContested(p) || g_clock.frameCounter < p->nextKickFrame;
}
}  // namespace

void USERACTION_pass(PlayerRecord* player, std::int32_t) {
  if (!player) return;
  // Configured distances are in steps of 16 world units.
  const float D = configFloat("MAX_USER_PASS_DIST") * 16.0f, d = configFloat("MIN_USER_PASS_DIST") * 16.0f;
  const float T = configFloat("MAX_USER_PASS_TIME"), t = configFloat("MIN_USER_PASS_TIME");
  const float heading = USERACTION_kickHeading(player);
  // Without a pass span the sniper pass is not played and the ordinary pass goes.
  if (SNIPER_isActive() && SNIPER_getSelectedRunner() != player && SNIPER_passToRunner(player)) return;
  if (gated(player)) return;
  // Set after the gate has let this pass through; setting it earlier would make the gate refuse
  // the very pass that set it.
  player->nextKickFrame = g_clock.frameCounter + 20;
  const float p = USERACTION_getPowerLevel(sideOf(player));
  float target[3];
  // The minimum is added on top of the scaled maximum, so full power reaches the sum of both. With
  // settings of 40 and 5, a power of 0.5 gives 320 + 80 = 400 units. The flight time below is
  // built the same way.
  pointAlong(PLAYER_getPosition(player), std::trunc(p * D) + d, heading, target);
  const auto ticks = static_cast<std::int32_t>(std::trunc(p * T) + std::trunc(t));
  RECEIVE_notifyPassSimple(player, target, ticks, nullptr);
}

// Takes power and heading from the caller instead of the gauge and the controller. It checks no
// gate and sets no kick delay, so that is up to the caller.
void USERACTION_passWithPower(PlayerRecord* player, float p, float heading) {
  if (!player) return;
  const std::int32_t D = CONFIG_getInt("MAX_USER_PASS_DIST"), d = CONFIG_getInt("MIN_USER_PASS_DIST");
  const std::int32_t T = CONFIG_getInt("MAX_USER_PASS_TIME"), t = CONFIG_getInt("MIN_USER_PASS_TIME");
  float target[3];
  pointAlong(PLAYER_getPosition(player), static_cast<float>(D * 16) * p + static_cast<float>(d * 16), heading, target);
  const auto ticks = static_cast<std::int32_t>(p * static_cast<float>(T) + static_cast<float>(t));
  RECEIVE_notifyPassSimple(player, target, ticks, nullptr);
}

// Fills mate and target only when it returns true. It gathers the mates near the heading, lets
// PASSASSIST_pickTarget narrow them down, then scores what is left.
bool USERACTION_findSmartPassTarget(PlayerRecord* player, float heading, bool shortPass, PlayerRecord** mate,
                                    float target[3]) {
  if (!player || !player->team) return false;
  // Angles are configured in degrees and compared in turns, hence the division by 360.
  const float A = configFloat("SMART_PASS_ASSISTED_ANGLE_MAX") / 360.0f;
  const float dMax =
      configFloat(shortPass ? "SMART_SHORT_PASS_ASSISTED_DISTANCE_MAX" : "SMART_PASS_ASSISTED_DISTANCE_MAX") * 16.0f;
  const float dMin = configFloat("SMART_PASS_ASSISTED_DISTANCE_MIN") * 16.0f;
  const float noPenalty = configFloat("SMART_PASS_NO_PENALTY_ANGLE") / 360.0f;
  const float bias = configFloat("ANGLE_BIAS");
  PassCandidate candidates[TEAM_PLAYERS] = {};
  int count = 0;
  const TeamRecord* t = player->team;
  for (int i = 0; i < t->playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* m = t->players[i];
    if (!m || m == player) continue;
    const std::int32_t task = m->taskId;
    if (task == 8 || task == 9 || task == 30 || task == 40 || task == 44 || task == 55) continue;
    if (!PASSASSIST_headingToBallDelta(player, m, dMax, dMin, heading, A)) continue;
    candidates[count] = PassCandidate{};
    candidates[count].player = m;
    ++count;
  }
  if (count == 0) return false;
  // The count is replaced by the picker's result, so the scoring loop covers just the entries it
  // kept.
  count = PASSASSIST_pickTarget(player, candidates, count);
  float best = -10000000.0f;
  const PassCandidate* winner = nullptr;
  const float* from = g_ball.position;
  const float* at = PLAYER_getPosition(player);
  for (int i = 0; i < count; ++i) {
    const PassCandidate& c = candidates[i];
    if (!c.player) continue;
    const float* mp = PLAYER_getPosition(c.player);
    if (mp[0] == at[0] && mp[2] == at[2]) continue;
    const float s = groundDistance(from, mp);
    const float e = std::fabs(wrap(bearing(from, mp) - heading));
    float score = 0.0f;
    if (!(s > 2400.0f || s < 96.0f || e > 1.0f / 6.0f)) {
      const float over = std::max(0.0f, e - noPenalty);
      score = -(std::fabs(s - 640.0f) + bias * over * over);
    }
    if (score >= best) {
      best = score;
      winner = &c;
    }
  }
  if (!winner) return false;
  *mate = winner->player;
  target[0] = winner->targetX;
  target[1] = 0.0f;
  target[2] = winner->targetZ;
  // A target of exactly zero on both axes is read as not filled in, because candidates start out
  // cleared. The mate's own position is used then.
  if (target[0] == 0.0f && target[2] == 0.0f) std::memcpy(target, PLAYER_getPosition(winner->player), 3 * sizeof(float));
  return true;
}

void USERACTION_smartPass(PlayerRecord* player, std::int32_t) {
  if (!player || gated(player)) return;
  // Set before the search, so the delay holds for the assisted pass and for the plain one alike.
  player->nextKickFrame = g_clock.frameCounter + 20;
  const float heading = USERACTION_kickHeading(player);
  const bool loose = !g_ball.owner;
  PlayerRecord* mate = nullptr;
  float target[3];
  if (USERACTION_findSmartPassTarget(player, heading, loose, &mate, target)) {
    // The request's ticks: a firm ground pass to the chosen point (the assisted
    // pass aims at the receiver himself and caps the flight).
    PASSASSIST_findPassTarget(player, mate, static_cast<float>(USERACTION_framesForKick(player, target, 20.0f)),
                              heading);
    return;
  }
  float power = 0.5f;
  if (loose) {
    const float off = std::fabs(wrap(heading - facingOf(player)));
    // With no mate found, a loose ball is played softer the further the heading turns from the
    // facing: 0.45 up to 60 degrees, 0.35 up to 120 and 0.3 beyond. An owned ball goes at 0.5.
    power = off <= 1.0f / 6.0f ? 0.45f : (off <= 1.0f / 3.0f ? 0.35f : 0.3f);
  }
  USERACTION_passWithPower(player, power, heading);
}

// Gives a head start in distance units to the kicker's mate, which USERACTION_pickCrossReceiver
// takes off that mate's distance. A negative value favours the opponent, as for a target in the
// penalty area under attack.
std::int32_t USERACTION_crossBonus(const PlayerRecord* player, const float target[3]) {
  const std::int32_t attackedEnd = player->team && player->team->direction == 1 ? 0 : 1;
  const float* at = PLAYER_getPosition(player);
  std::int32_t base = 0;
  // The side attacking negative z has its own half at z of 0 and above, and the other side has the
  // reverse.
  const bool ownHalf = (at[2] >= 0.0f) == (attackedEnd == 0);
  if (FIELD_isInSidePenaltyArea(attackedEnd, target))
    base = -80;
  else if (ownHalf)
    base = 160;
  else if (std::fabs(at[2]) >= g_pitch.halfLength / 3.0f)
    base = 80;
  const std::int32_t a7 = player->attributes ? player->attributes[7] : 0;
  const std::int32_t a2 = player->attributes ? player->attributes[2] : 0;
  const std::int32_t c = (a7 + a2) / 2;
  const TeamRecord* other = player->team ? player->team->opponent : nullptr;
  std::int32_t a = 0;
  if (other && other->humanCount > 0)
    a = c * (c * c / 100) / 100;
  else
    a = c * c / 100 * (DIFFICULTY_getValue(13, sideOf(player)) + 50) / 100;
  // One draw decides both steps. Attributes of 80 and 60 average 70; against a side with human
  // players a is 70 * 49 / 100 = 34. A draw below 34 * 34 / 100 = 11 adds 120, and one from 11 to
  // 33 adds 60.
  const std::int32_t r = MATH_simRandomRange(0, 100);
  if (r < a * a / 100) return base + 120;
  if (r < a) return base + 60;
  return base;
}

// Compares the nearest mate's distance, less his bonus, with the nearest opponent's, and a tie
// goes to the opponent. With a mate 300 units away and an opponent at 200, a bonus of 160 leaves
// 140 and picks the mate, while -80 makes 380 and picks the opponent. The result can therefore be
// a player of the other team, or null.
PlayerRecord* USERACTION_pickCrossReceiver(PlayerRecord* player, const float target[3]) {
  const int side = sideOf(player);
  if (side < 0) return nullptr;
  PlayerRecord* m = VORONOI_findPlayerAtPoint(target, side);
  PlayerRecord* o = VORONOI_findPlayerAtPoint(target, 1 - side);
  if (!o) return nullptr;
  const float dm = m ? groundDistance(PLAYER_getPosition(m), target) : 1.0e9f;
  if (dm - static_cast<float>(USERACTION_crossBonus(player, target)) >= groundDistance(PLAYER_getPosition(o), target))
    return o->role != 0 ? o : nullptr;
  if (!m) return nullptr;
  if (m->role != 0) return m;
  const float goalLine = m->team && m->team->direction == 1 ? g_pitch.halfLength : -g_pitch.halfLength;
  // A mate with role 0 is accepted just for a target that does not lie beyond the goal line.
  return std::fabs(target[2]) <= std::fabs(goalLine) ? m : nullptr;
}

void USERACTION_lobOrCross(PlayerRecord* player, std::int32_t) {
  if (!player) return;
  const float heading = USERACTION_kickHeading(player);
  const float p = USERACTION_getPowerLevel(sideOf(player));
  // The runner's lob is tried ahead of the gate, so a recent kick does not hold it back.
  if (SNIPER_isActive() && SNIPER_getSelectedRunner() != player && SNIPER_lobToRunner(player)) return;
  if (gated(player)) return;
  float target[3];
  const std::int32_t ticks = USERACTION_computeLobTarget(player, heading, p, target, nullptr);
  const float a = wrap(facingOf(player) - bearing(g_ball.position, target));
  float curl = 0.0f;
  if (std::fabs(a) > 0.0611f && std::fabs(a) < 0.4444f) curl = a < 0.0f ? 0.045f : -0.045f;
  const bool intoBox = USERACTION_isCrossIntoBox(player, target);
  if (intoBox) {
    const std::int32_t a7 = player->attributes ? player->attributes[7] : 0;
    curl *= (static_cast<float>(a7 + MATH_simRandomRange(-30, 30)) * 0.005f + 0.5f) * 1.5f;
  }
  const float g = attackedGoalZ(player);
  const float goal[3] = {0.0f, 0.0f, g};
  // A weak lob whose target is at least 48 units inside the lines, within 720 of the goal and
  // within about 22 degrees of the direction to it. Such a ball goes out without a receiver from
  // USERACTION_pickCrossReceiver.
  const bool nearPost = p <= 0.33f && std::fabs(target[0]) <= g_pitch.halfWidth - 48.0f &&
                        std::fabs(target[2]) <= g_pitch.halfLength - 48.0f && groundDistance(target, goal) <= 720.0f &&
                        std::fabs(wrap(bearing(PLAYER_getPosition(player), target) -
                                       bearing(PLAYER_getPosition(player), goal))) <= 0.0611f;
  PlayerRecord* receiver = nullptr;
  if (!((USERACTION_isTeamSlot13Held(sideOf(player)) && !intoBox) || nearPost))
    receiver = USERACTION_pickCrossReceiver(player, target);
  const TeamRecord* t = player->team;
  // A header chance overrides the receiver chosen above, and also fills him in where that choice
  // was skipped. If several mates qualify, the last one in the team list wins.
  for (int i = 0; t && i < t->playerCount && i < TEAM_PLAYERS; ++i) {
    PlayerRecord* m = t->players[i];
    if (m && m != player && USERACTION_isHeaderChance(player, m, target, ticks)) receiver = m;
  }
  // The receiving task takes the curl as a whole number: a fraction of a turn
  // rounds to a straight lob until that argument carries the turn itself.
  RECEIVE_expectPass(player, target, ticks, static_cast<std::int32_t>(curl), receiver, 0);
}

// Decides by chance whether a shot goes off at full power. The better the average of attributes 13
// and 14, the smaller the chance, and above ATTRIBUTE_EX there is none.
bool USERACTION_isOverHit(const PlayerRecord* player) {
  const std::uint8_t* at = player->attributes;
  float a = at ? (at[13] + at[14]) / 2.0f : 0.0f;
  // For a loose ball attribute 3 counts for half: 80 and 70 average 75, and with a 55 there the
  // result is 65.
  if (!g_ball.owner && at) a = (a + at[3]) / 2.0f;
  if (a > static_cast<float>(CONFIG_getInt("ATTRIBUTE_EX"))) return false;
  const float* p = PLAYER_getPosition(player);
  const float g = attackedGoalZ(player);
  const float toLine = std::fabs(g - p[2]);
  // Close in and fairly central, within 993.6 units of the goal line, the shot is not over hit
  // whatever the attributes.
  if (std::fabs(p[0]) < 1.5f * g_pitch.halfGoalWidth && toLine < 1.15f * 864.0f) return false;
  if (!g_ball.owner && std::fabs(p[0]) < 1.2f * g_pitch.halfGoalWidth && toLine < 0.8f * 864.0f) return false;
  std::int32_t m = 20;
  if (a > static_cast<float>(CONFIG_getInt("ATTRIBUTE_GOOD")))
    m = 5;
  else if (a > static_cast<float>(CONFIG_getInt("ATTRIBUTE_AVG")))
    m = 10;
  const float goal[3] = {0.0f, 0.0f, g};
  if (groundDistance(p, goal) < 1200.0f) m += 10;
  return MATH_simRandomRange(0, 100) <= m;
}

void USERACTION_shoot(PlayerRecord* player, std::int32_t) {
  if (!player) return;
  const float heading = USERACTION_kickHeading(player);
  if (gated(player)) return;
  float p = USERACTION_getPowerLevel(sideOf(player));
  const std::int32_t R = CONFIG_getInt("SHOT_POWERUP_RATE") * 85;
  // Spreads the power a little, and more so at a higher rate: 30 gives R = 2550 and a factor from
  // 0.975 to 1.025. The clamp is needed because this can push a full gauge above 1.
  p = p * static_cast<float>(MATH_simRandomRange(1000 - R / 100, 1000 + R / 100)) * 0.001f;
  p = std::clamp(p, 0.0f, 1.0f);
  if (USERACTION_isOverHit(player)) p = 1.0f;
  // Written on each shot whether the slot is held or not, so the flag from an earlier shot does
  // not linger.
  CPUAI_setForcedFlag(USERACTION_isTeamSlot13Held(sideOf(player)));
  bool keep = true;
  const float h = USERACTION_aimShot(player, heading, p, &keep);
  if (keep) {
    RECEIVE_expectThroughBall(player, h, p);
    return;
  }
  // Far wide while facing that way: a lob when hit hard, else a firm pass.
  const float H = wrap(heading);
  if (p > 0.6f) {
    float target[3];
    const std::int32_t ticks = USERACTION_computeLobTarget(player, H, p, target, nullptr);
    RECEIVE_expectPass(player, target, ticks, 0, nullptr, 0);
  } else {
    // Moves the power halfway to full, so 0.4 becomes 0.7 and even the softest shot turned into a
    // pass gets 0.5.
    USERACTION_passWithPower(player, p + (1.0f - p) / 2.0f, H);
  }
}

// An early lob is played just by a player still in the receive task; otherwise the press does
// nothing here. USERACTION_preShot applies the same test to the shot.
void USERACTION_preLob(PlayerRecord* player, std::int32_t word) {
  if (player && player->taskId == kTaskReceive) USERACTION_lobOrCross(player, word);
}

void USERACTION_preShot(PlayerRecord* player, std::int32_t word) {
  if (player && player->taskId == kTaskReceive) USERACTION_shoot(player, word);
}

// --- The called run --------------------------------------------------------------------------

void USERACTION_startRunNow(PlayerRecord* runner) {
  if (!runner) return;
  // Cleared ahead of the checks, so a call that is refused below is used up and not tried again
  // from this byte.
  runner->calledRunByte = 0;
  if (runner->controller || (runner->flags & 1u) || runner->taskId == 9 || g_matchState.phase != kPhaseInPlay) return;
  // A runner in task 8 may be pulled out of it only during its first 50 frames.
  if (runner->taskId == 8 && g_clock.frameCounter - runner->taskFrame >= 50) return;
  const MatchTaskServices& tasks = MATCH_tasks();
  tasks.endTask(runner);
  // The old marker is removed before the new one is added, so that the runner does not carry two
  // of kind 4.
  INDICATOR_remove(runner, 4);
  const float* at = PLAYER_getPosition(runner);
  INDICATOR_add(runner, 4, 90, at[0], at[2], runner->runTarget[0], runner->runTarget[2]);
  if (runner->actor) runner->actor->SetMoveTarget(runner->runTarget, false);
  const TeamRecord* t = runner->team;
  if (t && t->inPossession)
    PLAYER_setTimedCallback(runner, PLAYER_raiseArmCallback,
                            static_cast<std::int32_t>(MATH_simRandom() % 30u) + 5);
  tasks.setTask(runner, 2, false, false, 0, 0);
  runner->calledRun = 1;
  runner->runStamp = g_clock.frameCounter;
  // The budget is 60 percent of attribute 2, so 80 gives 48 and missing attributes give none.
  runner->runBudget = runner->attributes ? runner->attributes[2] * 60 / 100 : 0;
  struct {
    PlayerRecord* player;
  } e{runner};
  // The event data lives on this stack frame, so the pointer is valid only until the broadcast
  // returns; a handler that needs the runner later must copy him out.
  MATCHEVENT_broadcast(101, &e, sizeof e);
}
