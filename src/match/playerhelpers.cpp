/*
 * Answers questions about single players and carries out small changes to them: attribute levels
 * and speeds, run targets, the offside margin, running times, the choice of a team-mate and the
 * default task. Most functions read the shared g_ball, g_matchState and g_pitch and return a value
 * or fill a point; others write to the player, his actor or his controller. Angles are in turns,
 * with heading 0 along positive z. The attribute thresholds start at 0 and are bound by
 * PLAYER_bindAttributeThresholds, which has to come before levels, and the sprint speeds built on
 * them, can tell players apart.
 */
#include "match/playerhelpers.h"

#include <cmath>
#include <cstring>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/indicators.h"
#include "match/match.h"
#include "match/pitch.h"
#include "match/services.h"
#include "match/controller.h"
#include "match/stats.h"
#include "match/useraction.h"
#include "platform/config.h"
#include "platform/mathutil.h"

std::int32_t g_decisionTimers[3] = {0, 0, 0};
AttributeThresholds g_attributeThresholds = {0, 0, 0};

namespace {

const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
constexpr std::uint32_t kBallInHands = 0x20;
// Speed gained per unit of time in the motion estimates below; they negate it for a player who
// slows down.
constexpr float kAcceleration = 0.4f;
constexpr float kDamper[3] = {0.1f, 0.05f, -0.05f};

// The team-mate pick modes in use: ideal distance, ideal distance backward,
// minimum and maximum distance, maximum angle (turns), distance shift.
struct PickMode {
  float ideal;
  float idealBackward;
  float minimum;
  float maximum;
  float maxAngle;
  int shift;
};
constexpr PickMode kStickTarget = {512.0f, 512.0f, 96.0f, 2400.0f, 0.2222f, 4};
constexpr PickMode kDeadBallSwitch = {400.0f, 400.0f, 32.0f, 16000.0f, 0.125f, 3};

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

std::int32_t sideOf(const PlayerRecord* p) { return MATCH_playerSide(p); }
std::int32_t directionOf(const PlayerRecord* p) { return p && p->team ? p->team->direction : 0; }

// The half a direction defends: 0 the negative z, 1 the positive.
bool inOwnHalf(std::int32_t direction, float z) { return direction == 0 ? z <= 0.0f : z >= 0.0f; }

bool isGoalkeeper(const PlayerRecord* p) { return p && p->role == 0; }

PlayerRecord* opponentsLastDefender(const PlayerRecord* p) {
  return p && p->team && p->team->opponent ? p->team->opponent->lastDefender : nullptr;
}

}  // namespace

// The longer side plus half the shorter, with height ignored. It is never less than the straight
// distance and at most about 12 percent more: 300 by 400 gives 550 instead of 500.
float PLAYER_octagonalDistance(const float a[3], const float b[3]) {
  const float dx = std::fabs(b[0] - a[0]), dz = std::fabs(b[2] - a[2]);
  return dx + dz - (dx < dz ? dx : dz) * 0.5f;
}

void PLAYER_clearDecisionTimers() { std::memset(g_decisionTimers, 0, sizeof g_decisionTimers); }

// --- Attributes and speeds -------------------------------------------------------------

void PLAYER_bindAttributeThresholds() {
  CONFIG_bindInt("ATTRIBUTE_EX", &g_attributeThresholds.excellent);
  CONFIG_bindInt("ATTRIBUTE_GOOD", &g_attributeThresholds.good);
  CONFIG_bindInt("ATTRIBUTE_AVG", &g_attributeThresholds.average);
  MATCH_tasks().initBaseTasks();
}

// Tests from the top down, so the thresholds have to fall from excellent to average. Missing data
// or an index out of range counts as the lowest level, 0.
std::int32_t PLAYER_getAttributeLevel(const PlayerRecord* player, int n) {
  if (!player || !player->attributes || n < 0 || n >= PLAYER_ATTRIBUTE_BYTES) return 0;
  const std::int32_t a = player->attributes[n];
  if (a >= g_attributeThresholds.excellent) return 3;
  if (a >= g_attributeThresholds.good) return 2;
  if (a >= g_attributeThresholds.average) return 1;
  return 0;
}

float PLAYER_getAttributeFactor(const PlayerRecord* player, int n) {
  static constexpr float kFactors[4] = {0.0f, 0.3333f, 0.6667f, 1.0f};
  return kFactors[PLAYER_getAttributeLevel(player, n)];
}

float PLAYER_getSprintSpeed(const PlayerRecord* player) {
  if (!player) return 0.0f;
  if ((player->flags & PLAYER_INJURED) != 0) return 4.0f;
  // The tuning table starts with the best level, hence the reversed index: level 3 reads entry 0.
  float speed = g_matchTuning.sprintSpeed[3 - PLAYER_getAttributeLevel(player, 9)];
  // Below half energy the shortfall comes straight off the speed, so an energy of 0.3 costs 0.2.
  // Injured players have already left with their flat 4.0.
  if (player->energy < 0.5f) speed -= 0.5f - player->energy;
  return speed;
}

void PLAYER_applySpeeds(PlayerRecord* player) {
  if (!player || !player->actor) return;
  Animation::KOVAActor* a = player->actor;
  // The speed is worked out from energy, injury and attribute at this moment, so a later change of
  // these needs another call to reach the actor.
  a->SetMaxSpeed(PLAYER_getSprintSpeed(player));
  a->SetMoveAngleDamperParams(kDamper[0], kDamper[1], kDamper[2]);
  a->SetBodyAngleDamperParams(kDamper[0], kDamper[1], kDamper[2]);
  a->SetLeanDamperParams(kDamper[0], kDamper[1], kDamper[2]);
}

void PLAYER_initStamina(PlayerRecord* player) {
  if (!player) return;
  player->stamina = player->statistics ? player->statistics->stamina : 1.0f;
  // Ranges from 0.00025 at level 0 to 0.0005 at level 3.
  player->recoveryRate = (PLAYER_getAttributeFactor(player, 15) + 1.0f) * 0.00025f;
}

// --- The stick run -------------------------------------------------------------------------

void PLAYER_runWithStick(PlayerRecord* player, float out[3]) {
  if (!player) return;
  float heading = 0.0f;
  if (CONTROLLER_getRunHeading(player->controller, &heading)) {
    player->stickIdleTicks = 0;
    player->stickRunVelocity[0] = MATH_sinRev(heading) * 384.0f;
    player->stickRunVelocity[2] = MATH_cosRev(heading) * 384.0f;
  } else {
    // The last velocity stays in force until the stick has been idle for the configured number of
    // ticks, so a short gap between two directions doesn't stop the run. After that the target
    // falls back to where the player stands.
    player->stickIdleTicks += 1;
    if (player->stickIdleTicks >= CONFIG_getInt("PAD_STOP_THRESHOLD")) {
      player->stickRunVelocity[0] = player->stickRunVelocity[2] = 0.0f;
      if (player->actor) player->actor->SetDesiredSpeed(0.0f);
    }
  }
  const float* at = PLAYER_getPosition(player);
  // Twice the velocity of 384 puts the target 768 ahead, which the clamp then keeps 16 inside the
  // lines.
  out[0] = at[0] + 2.0f * player->stickRunVelocity[0];
  out[1] = 0.0f;
  out[2] = at[2] + 2.0f * player->stickRunVelocity[2];
  FIELD_clampToPitch(out);
}

// --- Offside --------------------------------------------------------------------------------

float PLAYER_getOffsideMargin(const PlayerRecord* player) {
  // -1600 is the answer wherever no offside line applies: no opponents, own half, or no second
  // defender. Otherwise a positive margin means the player is past the line toward the goal he
  // attacks.
  if (!player || !player->team || !player->team->opponent) return -1600.0f;
  const std::int32_t direction = directionOf(player);
  const float z = PLAYER_getPosition(player)[2];
  if (inOwnHalf(direction, z) || !opponentsLastDefender(player)) return -1600.0f;
  const float attacked = g_pitch.goalLineZ[direction != 0 ? 0 : 1];
  const float own = g_pitch.goalLineZ[direction != 0 ? 1 : 0];
  const PlayerRecord* second = MATCH_teamQueries().findSecondNearestToLine(attacked, player->team->opponent, -1);
  if (!second) return -1600.0f;
  float line = PLAYER_getPosition(second)[2];
  // An owned ball nearer that goal than the second defender becomes the line itself.
  if (g_ball.owner && std::fabs(g_ball.position[2] - attacked) < std::fabs(line - attacked)) line = g_ball.position[2];
  // Both distances are taken from his own goal line. With goal lines at -2520 and 2520, a player
  // defending the negative end at z 1500 and a line at 1400 give 4020 - 3920 = 100.
  return std::fabs(z - own) - std::fabs(line - own);
}

// Keeps a support run's point about 16 short of the offside line, moves it off a nearby team-mate
// and, in phase 5, away from the restart. The work is done on a copy and written at the end, so p
// and out may be the same array. Points in the player's own half, or without a last defender, come
// back unchanged.
void PLAYER_adjustSupportPoint(const PlayerRecord* player, const float p[3], float out[3]) {
  float q[3] = {p[0], p[1], p[2]};
  const PlayerRecord* last = opponentsLastDefender(player);
  const std::int32_t direction = directionOf(player);
  const float toward = direction == 1 ? 16.0f : -16.0f;  // back toward the own goal
  if (player && last && !inOwnHalf(direction, p[2])) {
    const float lz = PLAYER_getPosition(last)[2];
    // The last defender has come over the halfway line, so that line is the limit and the point
    // goes 16 to the player's own side of it.
    if (inOwnHalf(direction, lz)) {
      q[2] = toward;
    } else {
      const float ball = g_ball.position[2];
      const float g = g_pitch.goalLineZ[directionOf(last) != 0 ? 1 : 0];
      const float e = std::fabs(q[2] - g);
      // dL and dB tell how far the point lies past the defender and past the ball, toward the
      // attacked goal; negative means short of them. With that goal at 2520, the point at 1500,
      // the defender at 1400 and the ball at 1000, dL is 100 and dB is 500.
      const float dL = std::fabs(lz - g) - e;
      const float dB = std::fabs(ball - g) - e;
      if (g_matchState.phase != 1) {
        const PlayerRecord* owner = g_ball.owner;
        const bool keeperBall = owner && isGoalkeeper(owner) && owner->team == player->team->opponent;
        const bool practiceAllows =
            g_matchState.practiceMode == 0 || (g_matchState.practiceMode == 1 && g_matchState.practiceCpuPlayers > 6);
        float zPrime = q[2];
        // The smaller value belongs to whichever is nearer the goal, and that one sets the line;
        // in the example the defender does, giving 1400 - 16 = 1384. When the opposing goalkeeper
        // owns the ball the defender is used regardless.
        if (dL <= dB || keeperBall) {
          if (practiceAllows && dL > -16.0f) zPrime = lz + toward;
        } else if (dB > -16.0f) {
          zPrime = ball + toward;
        }
        const float own = PLAYER_getPosition(player)[2];
        // If the player already stands within 16 of the new depth he keeps his own, which spares
        // him tiny corrections.
        q[2] = std::fabs(own - zPrime) <= 16.0f ? own : zPrime;
      }
      if (dL <= dB && dL > -16.0f) {
        float d = 0.0f;
        const PlayerRecord* near =
            MATCH_teamQueries().findNearestPlayer(q, player->team, player->role, &d);
        // A team-mate within 48 of the point shifts it 96 sideways, toward the middle of the
        // pitch.
        if (near && d < 48.0f) q[0] += q[0] <= 0.0f ? 96.0f : -96.0f;
      }
      // Close to the restart spot the point is put 528 before or behind the ball along the pitch,
      // on the side where it already lies.
      if (g_matchState.phase == 5 && PLAYER_octagonalDistance(q, g_ball.restartSpot) <= 576.0f)
        q[2] = q[2] > ball ? ball + 528.0f : ball - 528.0f;
    }
  }
  std::memcpy(out, q, sizeof q);
}

bool PLAYER_isClearOfRestart(const float point[3]) {
  // The distance is the octagonal one, so a point 400 by 200 away measures 500 and passes the 480
  // limit, although it is 447 away in a straight line.
  const float r = g_matchState.phase == 1 ? 192.0f : (g_matchState.phase == 0 ? g_pitch.centreCircleRadius : 480.0f);
  return PLAYER_octagonalDistance(point, g_ball.restartSpot) >= r;
}

void PLAYER_clearTaskFlags(PlayerRecord* player) {
  if (player) player->flags &= ~(0x80u | 0x100u | 0x200u);
}

void PLAYER_parkOffPitch(PlayerRecord* player) {
  if (!player || !player->actor) return;
  const float z = directionOf(player) == 0 ? -g_pitch.penaltyLineZ : g_pitch.penaltyLineZ;
  // A full half width outside the touch line, level with his own penalty line. The move target is
  // set to the same point so that an earlier one doesn't draw him back.
  const float at[3] = {2.0f * g_pitch.halfWidth, 0.0f, z};
  player->actor->SetPosition(at);
  player->actor->SetMoveTarget(at, true);
}

void PLAYER_setSituationFlags(PlayerRecord* player) {
  if (!player || !player->actor) return;
  std::int32_t word = 0;
  switch (g_matchState.phase) {
    case 0:
      word = 32;
      break;
    case 1:
    case 3:
    case 9: {
      const float* at = PLAYER_getPosition(player);
      const float* spot = g_ball.restartSpot;
      const float dx = at[0] - spot[0], dz = at[2] - spot[2];
      // The parts share no bits, so adding them works like combining flags: a tired player within
      // 720 of the spot gets 3 + 4 + 8 = 15, a fresh one farther off 3 + 16 = 19.
      word = 3 + (dx * dx + dz * dz <= 720.0f * 720.0f ? 4 : 16) + (player->energy < 0.5f ? 8 : 0);
      break;
    }
    case 2:
    case 5:
      word = 6;
      break;
    default:
      break;
  }
  player->actor->idleMask = word;
}

// --- The default task ------------------------------------------------------------------

void PLAYER_updateDefaultTask(PlayerRecord* player) {
  if (!player || !player->team) return;
  const int side = sideOf(player);
  // The tuning value is a mask of sides, 1 for side 0, 2 for side 1 and 3 for both; players with a
  // controller are exempt.
  const bool stupid = (g_matchTuning.stupidTeam & (side + 1)) != 0 && !player->controller;
  if ((g_matchState.flags & MATCH_SCRIPT_HOLD) != 0 && player->actor) player->actor->lowDetail = 0;
  const std::int32_t task = player->taskId;
  // A tactics-icon run (task 49) ends itself when its icon stops; switched to
  // task 4 here the tick after it started, no icon could ever run.
  if (task == 3 || task == 40 || task == 41 || (task >= 43 && task <= 49) || (task >= 51 && task <= 59)) return;
  if (player->pressureWord != 0 && g_ball.owner) player->pressureWord = 0;
  if (task == 33 || task == 34 || task == 37 || task == 42) return;
  if (task == 35 && !stupid) return;
  const PlayerRecord* controlling = g_ball.controllingPlayer;
  if (task == 36) {
    // Task 36 gives way to task 4 only for a player with a controller, in sub-state 0 or 1, with
    // slot 7 inactive, while an opponent controls the ball.
    if (player->taskSubState > 1 || !player->controller || USERACTION_isSlot7Active(player) || !controlling ||
        controlling->team == player->team)
      return;
    MATCH_tasks().endTask(player);
    MATCH_tasks().setTask(player, 4, false, false, 1, 0);
    return;
  }
  if (task == 4 && g_matchState.phase == 9 && player->controller && USERACTION_wantsChallenge(player) &&
      controlling && controlling->team != player->team) {
    MATCH_tasks().startOrganicDefence(player);
    return;
  }
  const PlayerRecord* owner = g_ball.owner;
  // The support run (task 50) is kept the same way: its manager ends it, and a
  // team-mate on the ball would otherwise end it the tick it starts.
  if ((task == 2 || task == 5 || task == 32 || task == 50) && !player->controller) {
    // A computer player keeps these tasks as long as his side can be seen as having the ball: it
    // touched it last, owns it now or counts as attacking. Once none holds, the choice below
    // applies.
    const PlayerRecord* last = g_ball.lastOwner;
    if ((last && last->team == player->team) || (owner && owner->team == player->team) ||
        MATCH_teamQueries().attackingSide() == side)
      return;
  }
  if (task != 2) player->calledRun = 0;
  std::int32_t t = task;
  // The owner becomes his team's key player and keeps his task; this comes before the mask's task
  // 0, which therefore doesn't touch him.
  if (owner == player) {
    player->team->keyPlayer = player;
    return;
  }
  // Task 4 is chosen when a team-mate has the ball, when nobody has it (but a player with a
  // controller then keeps his task outside phase 0), and against an opposing owner in phase 0 or,
  // in phase 9, a goalkeeper with the ball in his hands. Otherwise the current task stays.
  if (owner && owner->team == player->team) {
    t = 4;
  } else if (!owner) {
    if (!player->controller || g_matchState.phase == 0) t = 4;
  } else if (g_matchState.phase == 9) {
    if (isGoalkeeper(owner) && (g_ball.flags & kBallInHands) != 0) t = 4;
  } else if (g_matchState.phase == 0) {
    t = 4;
  }
  if (stupid) t = 0;
  // Switching only on a difference lets a running task go on instead of being restarted at each
  // call.
  if (t != task) {
    MATCH_tasks().endTask(player);
    MATCH_tasks().setTask(player, t, false, false, 0, 0);
  }
}

// --- Team-mates ----------------------------------------------------------------------------

PlayerRecord* PLAYER_pickTeammateByHeading(const float origin[3], const PlayerRecord* player, float heading,
                                           const TeamRecord* team, int mode, float) {
  if (!origin || !player || !team || (mode != 0 && mode != 5)) return nullptr;
  const PickMode& m = mode == 0 ? kStickTarget : kDeadBallSwitch;
  // Direction 1 defends positive z, so heading 0 leads back to its own goal; for direction 0 that
  // is half a turn. Headings within a sixth of a turn of it use the backward ideal.
  const float backward = team->direction == 1 ? 0.0f : 0.5f;
  const float ideal = std::fabs(Animation::WrapAngle(heading - backward)) < 1.0f / 6.0f ? m.idealBackward : m.ideal;
  PlayerRecord* best = nullptr;
  float bestScore = 2097152.0f;
  for (int i = 0; i < team->playerCount; ++i) {
    PlayerRecord* c = team->players[i];
    // The role stands in for identity here and keeps the player from choosing himself.
    if (!c || (c->flags & PLAYER_NOT_A_TEAMMATE_CHOICE) != 0 || c->role == player->role) continue;
    if (isGoalkeeper(c) && mode != 0) continue;
    const float* at = PLAYER_getPosition(c);
    const float d = PLAYER_octagonalDistance(origin, at);
    if (d < m.minimum || d > m.maximum) continue;
    const float e = std::fabs(Animation::WrapAngle(MATH_atan2Rev(at[0] - origin[0], at[2] - origin[2]) - heading));
    if (e > m.maxAngle) continue;
    // The distance error is cut to whole steps of 16 (shift 4) or 8 (shift 3), while the angle
    // adds less than 0.25. Distance therefore decides, and the angle settles ties within a step:
    // at 700 with an ideal of 512, the error of 188 counts as 11.
    float score = e + static_cast<float>(static_cast<std::int32_t>(std::fabs(d - ideal)) >> m.shift);
    // Only mode 0 gets here with a goalkeeper; he wins only if he beats the others by a clear
    // margin.
    if (isGoalkeeper(c)) score *= 1.5f;
    if (score < bestScore) {
      bestScore = score;
      best = c;
    }
  }
  return best;
}

void PLAYER_clearBallTouch(PlayerRecord* player) {
  if (!player) return;
  if (player->team && player->team->ballTouchPlayer == player) player->team->ballTouchPlayer = nullptr;
  if (g_matchState.lastTouchPlayer == player) g_matchState.lastTouchPlayer = nullptr;
}

bool PLAYER_stopMoveTargetMode(PlayerRecord* player) {
  if (player && player->actor) player->actor->SetMoveTargetMode(false);
  return false;
}

float PLAYER_scaleByBallProximity(const PlayerRecord* player, float value) {
  const std::int32_t phase = g_matchState.phase;
  if (!player || !player->actor || !((phase >= 1 && phase <= 5) || phase == 9)) return value;
  const float* p = player->actor->GetMoveTarget();
  const float* ball = g_ball.position;
  // While nobody owns the ball its landing point is the reference, or the ball itself when there
  // is none.
  const float* ref = g_ball.owner ? ball : BALL_getLandingPoint(1);
  if (!ref) ref = ball;
  const bool ownHalf = inOwnHalf(directionOf(player), p[2]);
  float f = 1.0f;
  if (phase != 9) {
    f = ownHalf ? 1.0f - (std::fabs(ref[2]) - std::fabs(p[2])) / 350.0f
                : 1.0f - ((std::fabs(ball[2]) - std::fabs(p[2])) + PLAYER_octagonalDistance(p, ball)) / 2.0f / 350.0f;
  } else {
    const float d = ownHalf ? PLAYER_octagonalDistance(p, ref) : std::fabs(ref[2]) - std::fabs(p[2]);
    const bool nearer = std::fabs(p[2]) <= std::fabs(ball[2]) ||
                        std::fabs(PLAYER_getPosition(player)[2]) < std::fabs(ball[2]);
    // The factor falls to its floor of 0.1 at a distance of 315 on the gentler slope and at about
    // 248 on the steeper one; halfway along the gentler one, at 175, it is 0.5.
    f = 1.0f - d / (nearer ? 350.0f : 275.0f);
  }
  return value * clampf(f, 0.1f, 1.0f);
}

// --- Motion estimates ----------------------------------------------------------------------

bool PLAYER_predictRun(const PlayerRecord* player, float t, float c, float* distance, float* speed) {
  // Speeds change linearly from the actor's present speed b to c over T, then stay at c; the
  // result is true while t still falls inside that change. From 0 to 4, T is 10: at t 5 the
  // distance is 5 and the speed 2, at t 20 they are 60 and 4.
  const float b = player && player->actor ? player->actor->speed : 0.0f;
  const float a = c >= b ? kAcceleration : -kAcceleration;
  const float T = (c - b) / a;
  if (t < T) {
    if (distance) *distance = t * (b + a * t / 2.0f);
    if (speed) *speed = b + a * t;
    return true;
  }
  if (distance) *distance = T * (b + a * T / 2.0f) + c * (t - T);
  if (speed) *speed = c;
  return false;
}

// Time to run a distance m from speed e to a lasting speed d, the reverse of the prediction above:
// from 0 to 4 over 60, the first 10 cover 20 and the remaining 40 take 10 more, 20 in all. The
// remainder is divided by d, so d has to be above zero.
float PLAYER_timeToCover(float e, float m, float d) {
  const float a = d >= e ? kAcceleration : -kAcceleration;
  const float T = (d - e) / a;
  const float covered = (d + e) * T / 2.0f;
  // The distance ends before d is reached, so the motion equation is solved for time. When slowing
  // down the root stays real, because m below covered keeps the sum above d * d.
  if (covered > m) return (std::sqrt(e * e + 2.0f * a * m) - e) / a;
  return T + (m - covered) / d;
}

float PLAYER_estimateTurnRunTime(float m, float h1, float h2, float d, float e) {
  const float turn = std::fabs(Animation::WrapAngle(h1 - h2)) / Animation::GetTurnRateForSpeed(d);
  // The speed goes on moving from d toward e during the turn, but never past it: a turn lasting 2
  // takes a player from 2 to 2.8 when he is heading for 4. No ground is credited to the turn
  // itself.
  const float gained = kAcceleration * turn;
  const float reached = e >= d ? d + (gained < e - d ? gained : e - d) : d - (gained < d - e ? gained : d - e);
  return turn + PLAYER_timeToCover(reached, m > 0.0f ? m : 0.0f, e);
}

float PLAYER_getHeadingToBall(const PlayerRecord* player) { return PLAYER_getHeadingToPoint(player, g_ball.position); }

float PLAYER_getHeadingToPoint(const PlayerRecord* player, const float point[3]) {
  const float* at = PLAYER_getPosition(player);
  const float dx = point[0] - at[0], dz = point[2] - at[2];
  // Standing exactly on the point gives no direction, so 0 is returned instead.
  return dx == 0.0f && dz == 0.0f ? 0.0f : MATH_atan2Rev(dx, dz);
}

PlayerRecord* PLAYER_findById(int side, std::int32_t id) {
  if (side != 0 && side != 1) return nullptr;
  const TeamRecord& t = g_teams[side];
  for (int i = 0; i < t.playerCount && i < TEAM_PLAYERS; ++i)
    if (t.players[i] && t.players[i]->playerId == id) return t.players[i];
  return nullptr;
}

// --- Control ---------------------------------------------------------------------------------

void PLAYER_handOverControl(PlayerRecord* from, PlayerRecord* to, bool, std::uint8_t value) {
  // Control passes only between two different players of one team, from one with a controller to
  // one without, so a controller never displaces another.
  if (!from || !to || from == to || from->team != to->team || !from->controller || to->controller) return;
  ControllerRecord* c = from->controller;
  // Controller and player point at each other, so both ends change together with the old player's
  // link.
  to->controller = c;
  c->player = to;
  from->controller = nullptr;
  // The new player takes over the run in progress, so he keeps moving until the stick is read
  // again.
  to->stickRunVelocity[0] = from->stickRunVelocity[0];
  to->stickRunVelocity[2] = from->stickRunVelocity[2];
  CONTROLLER_resetButtonsOf(c);
  to->handOverFrame = g_clock.frameCounter;
  to->handOverByte = value;
}

void PLAYER_setTimedCallback(PlayerRecord* player, PlayerTimedCallback function, std::int32_t ticks) {
  if (!player) return;
  player->timedCallback = function;
  // Stored as an absolute frame. A player has a single slot, so a new callback replaces a waiting
  // one.
  player->timedCallbackFrame = g_clock.frameCounter + ticks;
}

// Picks whom to look at, in falling priority: the opponents' key player if close and in front,
// their goalkeeper, the stick target, the key player at any distance, and finally the player
// himself, so a valid player never gets null.
PlayerRecord* PLAYER_chooseLookTeammate(const PlayerRecord* player) {
  if (!player) return nullptr;
  const TeamRecord* opponents = player->team ? player->team->opponent : nullptr;
  PlayerRecord* k = opponents ? opponents->keyPlayer : nullptr;
  const float* at = PLAYER_getPosition(player);
  float kd = 0.0f;
  if (k) {
    const float* kat = PLAYER_getPosition(k);
    kd = PLAYER_octagonalDistance(at, kat);
    const float off = std::fabs(Animation::WrapAngle(MATH_atan2Rev(kat[0] - at[0], kat[2] - at[2]) -
                                     (player->actor ? player->actor->GetMoveDirection() : 0.0f)));
    // In front means within a quarter turn either side up to 144 away, but only a sixth up to 384.
    if ((kd <= 144.0f && off <= 0.25f) || (kd <= 384.0f && off <= 1.0f / 6.0f)) return k;
  }
  if (PlayerRecord* keeper = opponents ? opponents->goalkeeper : nullptr) {
    const bool keepersEnd = (PLAYER_getPosition(keeper)[2] >= 0.0f) == (at[2] >= 0.0f);
    // The goalkeeper counts only when the player is in the penalty area at that keeper's end and
    // no key player is within 144. kd stays 0 without a key player, hence the separate test.
    if (FIELD_isInPenaltyArea(at) && keepersEnd && (!k || kd > 144.0f)) return keeper;
  }
  if (g_matchState.stickTarget) return g_matchState.stickTarget;
  if (k) return k;
  return const_cast<PlayerRecord*>(player);
}

void PLAYER_updateMarkers(PlayerRecord* player) {
  if (!player || !player->team) return;
  const TeamRecord* team = player->team;
  const std::int32_t phase = g_matchState.phase;
  // With several human players on a team, in these phases only the restart taker and the
  // goalkeeper get markers.
  if (team->humanCount > 1 && (phase == 4 || phase == 6 || phase == 7) && player != g_matchState.restartTaker &&
      !isGoalkeeper(player))
    return;
  if (!player->controller) return;
  if (!MATCH_teamQueries().isSniperRunner(player)) {
    const bool onBall = g_ball.owner == player || g_ball.controllingPlayer == player;
    INDICATOR_add(player, onBall ? 3 : 2, 1, player->controller->index, player->energy * 100.0f);
  }
  if (team->humanCount > 1) {
    // Several humans share one status marker: it goes to the team-mate on the ball, otherwise to
    // the side's last kicker, and everyone else stops here.
    const int side = sideOf(player);
    PlayerRecord* marked = g_ball.owner ? g_ball.owner : g_ball.controllingPlayer;
    if (!marked || marked->team != team) marked = (side == 0 || side == 1 ? g_ball.lastKickerBySide[side] : nullptr);
    if (marked != player) return;
  }
  const bool booked = STATS_isBooked(player);
  INDICATOR_add(player, 0, 1, player->energy, booked ? 1.0f : 0.0f,
                (player->flags & PLAYER_INJURED) != 0 ? 1.0f : 0.0f);
}

// Gives the actor's previous position, not the current one, and the origin when there is no actor.
const float* PLAYER_getReferencePosition(const PlayerRecord* player) {
  return player && player->actor ? player->actor->previousPosition : kOrigin;
}
