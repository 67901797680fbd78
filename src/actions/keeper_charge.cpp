/*
 * Decides whether the keeper should leave his goal for the ball, and once he has left runs him at
 * it tick by tick. KEEPER_taskCharge gives way to the default task when a save is due, next lets
 * goForBall try a smother or a challenge, and otherwise steers for the point KEEPER_choosePosition
 * returns. The two task parameters carry his commitment from tick to tick. A smother makes the
 * ball his and passes him on to the distribution task. Angles here are in turns, so 0.25 is a
 * right angle.
 */
#include "actions/keeper_charge.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "actions/keeper_distribution.h"
#include "actions/keeper_geometry.h"
#include "actions/keeper_save.h"
#include "actions/keeper_state.h"
#include "actions/receive.h"
#include "actions/tackle.h"
#include "match/census.h"
#include "match/services.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/seq_bank.h"
#include "anim/seq_setup.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/match.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "platform/config.h"

namespace {

// Modes returned by KEEPER_choosePosition. These two keep him in the charge task; with another
// mode the task ends at the bottom of KEEPER_taskCharge.
constexpr std::int32_t kModeCall = 5;
constexpr std::int32_t kModeCharge = 6;
constexpr std::int32_t kSmotherCategory = 17;

// Config distances are whole numbers in steps of 16 pitch units: a setting of 10 becomes 160.
float x16(const char* key) { return static_cast<float>(CONFIG_getInt(key)) * 16.0f; }
const float* pos(const PlayerRecord* p) { return PLAYER_getPosition(p); }
// A missing player or attribute table reads as 0, so callers that divide by the result must guard
// against it, as goForBall does.
int byteOf(const PlayerRecord* p, int n) { return p && p->attributes ? p->attributes[n] : 0; }
float facingOf(const PlayerRecord* p) { return p && p->actor ? p->actor->GetFacing() : 0.0f; }

// The attention player's facing toward the keeper's goal picks the range.
float chargeRange(const PlayerRecord* keeper, const KeeperAttention& attention) {
  // With range 0 the test d < r * s in KEEPER_shouldCharge cannot pass, since a distance is not
  // negative.
  if (!attention.player) return 0.0f;
  const float goal[3] = {0.0f, 0.0f, KEEPER_ownGoalZ(keeper)};
  const float toGoal = KEEPER_headingBetween(g_ball.position, goal);
  // An eighth of a turn, 45 degrees, to either side of the line from the ball to the goal still
  // counts as facing it.
  const bool facesGoal = std::fabs(KEEPER_wrap(facingOf(attention.player) - toGoal)) <= 0.125f;
  return x16(facesGoal ? "CHARGE_FACEAT_RANGE" : "CHARGE_BACKAT_RANGE");
}

// Step 1: a pass the keeper can race the receiver to. 0: no word, 1: charge, -1: no charge.
int raceForPass(const PlayerRecord* keeper, const KeeperAttention& attention, float s) {
  // The race is judged only while the attention player moves at 3 or more; otherwise the box tests
  // of KEEPER_shouldCharge decide.
  if (!g_ball.controllingPlayer || !attention.player || !attention.player->actor || attention.player->actor->speed < 3.0f)
    return 0;
  PlayerRecord* receiver = nullptr;
  std::int32_t tick = 0;
  float P[3];
  if (!RECEIVE_getPendingReceiver(&receiver, &tick, P)) return 0;
  // A pass that leaves the pitch wide of the goal is not worth a run. One that crosses the line
  // within 48 units of the posts is still raced for.
  if (!FIELD_isOnPitch(P) && std::fabs(P[0]) > g_pitch.halfGoalWidth + 48.0f) return -1;
  // He is credited with 6 units a tick, scaled by s: with s = 1 and 20 ticks left he must be
  // closer than 120 units. Once the tick has passed the product is zero or less, so the answer
  // falls back to 0.
  return KEEPER_groundDistance(pos(keeper), P) < 6.0f * s * static_cast<float>(tick - g_clock.frameCounter) ? 1 : 0;
}

// Uses pitch coordinates, so the end must follow the sign of his own goal's z. KEEPER_shouldCharge
// passes a point in the keeper frame instead and can use end 1 throughout.
bool inStripBox(const PlayerRecord* keeper, const float p[3]) {
  const int end = KEEPER_ownGoalZ(keeper) > 0.0f ? 1 : 0;
  return KEEPER_isInGoalBox(end, p, x16("CHARGE_STRIP_BOX_WIDTH"), x16("CHARGE_STRIP_BOX_LENGTH"));
}

// Step 5: the ball itself. True when a smother or a challenge took over.
bool goForBall(PlayerRecord* keeper) {
  PlayerRecord* c = g_ball.controllingPlayer;
  if (!c) {
    // A loose ball is smothered only outside the strip box and below a height of 160. The call
    // comes last because it starts the dive as soon as it finds one that fits.
    if (!inStripBox(keeper, g_ball.position) && g_ball.position[1] < 160.0f && KEEPER_trySmother(keeper)) return true;
    return false;
  }
  // A team-mate on the ball is left alone, and so is a ball at height 48 or more.
  if (c->team == keeper->team || g_ball.position[1] >= 48.0f) return false;
  const float angle = std::fabs(KEEPER_wrap(facingOf(c) - facingOf(keeper)));
  // A keeper without rushing still divides by one.
  const float rushing = static_cast<float>(std::max(1, byteOf(keeper, 12)));
  // The allowed angle grows with the carrier's attribute and shrinks with the keeper's rushing. A
  // setting of 90 with values 50 and 100 gives 90 * 0.5 / 360 = 0.125 turns; the cap is a right
  // angle.
  const float limit = std::min(static_cast<float>(CONFIG_getInt("CHARGE_STRIP_ANGLE")) *
                                   (static_cast<float>(byteOf(c, 4)) / rushing) / 360.0f,
                               0.25f);
  const bool nearer = KEEPER_distanceSquared(pos(keeper), g_ball.position) < KEEPER_distanceSquared(pos(c), g_ball.position);
  // He goes in if the two facings differ by more than the limit, or if he is closer to the ball
  // than the carrier is.
  if (!(angle > limit || nearer)) return false;
  if (inStripBox(keeper, g_ball.position)) return TACKLE_startChallenge(keeper, 4);
  const float toKeeper = KEEPER_headingBetween(pos(c), pos(keeper));
  // Dividing by 720 halves the configured degrees: 90 allows 0.125 turns, 45 degrees, on each side
  // of the carrier's facing.
  if (std::fabs(KEEPER_wrap(toKeeper - facingOf(c))) < static_cast<float>(CONFIG_getInt("CHARGE_TACKLE_ANGLE")) / 720.0f)
    return TACKLE_startChallenge(keeper, 1);
  return false;
}

// Group 0 is the default, kept unless the attention player owns the ball, is not beaten to the
// goal side and the target is within 320 units. From 160 to 320 units the group is 1; group 2
// needs the closer range and the right lines.
void setIdleGroup(PlayerRecord* keeper, const KeeperAttention& attention, const float target[3]) {
  keeper->keeperIdleGroup = 0;
  const PlayerRecord* at = attention.player;
  if (!at || g_ball.owner != at || KEEPER_isNearerGoal(keeper, at)) return;
  const float* k = pos(keeper);
  const float d2 = KEEPER_distanceSquared(k, target);
  // Squared distances: 102400 is 320 squared, and 25600 below is 160 squared.
  if (d2 >= 102400.0f) return;
  if (d2 >= 25600.0f) {
    keeper->keeperIdleGroup = 1;
    return;
  }
  const float facing = facingOf(keeper);
  const float goal[3] = {0.0f, 0.0f, KEEPER_ownGoalZ(keeper)};
  const bool toTarget = KEEPER_wrap(KEEPER_headingBetween(k, target) - facing) < 0.125f;
  // The added half turn reverses the heading to the goal, so this holds when his back is to the
  // goal within 22.5 degrees.
  const bool awayFromGoal = std::fabs(KEEPER_wrap(KEEPER_headingBetween(k, goal) + 0.5f - facing)) < 1.0f / 16.0f;
  keeper->keeperIdleGroup = toTarget && awayFromGoal && KEEPER_isOnShootingLine(keeper, at) ? 2 : 1;
}

// A save read from the shot now in flight (or the dive of a beaten keeper):
// the guard task starts it at its tick. A shot's save is planned where the
// keeper stands when it is struck and the ball is re-aimed at his hands, so a
// keeper who ran on with his charge would leave the ball a free path in.
bool shotSavePlanned(const PlayerRecord* keeper) {
  if (!KEEPER_getSavePlanned(keeper)) return false;
  // The launch count ties a plan to one flight of the ball, so a plan left over from an earlier
  // kick does not end the charge.
  const std::int32_t launch = g_ball.launchCount;
  return KEEPER_getPlanLaunch(keeper) == launch ||
         (KEEPER_getNoChance(keeper) != 0 && KEEPER_getNoChanceLaunch(keeper) == launch);
}

}  // namespace

// Only the inner edge is bounded: with a half length of 1800 and a length of 300, end 1 takes z >
// 1500, including points behind the goal line. The edges themselves lie outside.
bool KEEPER_isInGoalBox(int end, const float p[3], float width, float length) {
  if (end != 0 && end != 1) return false;
  if (!(std::fabs(p[0]) < width / 2.0f)) return false;
  const float line = g_pitch.halfLength - length;
  return end == 1 ? p[2] > line : p[2] < -line;
}

float KEEPER_getGoalWindow(const PlayerRecord* p, float width) {
  // The query is a hook that may be unset; the window then counts as 0, as it does without a
  // player.
  const auto f = MATCH_teamQueries().goalWindow;
  return f && p ? f(p, width) : 0.0f;
}

bool KEEPER_isLoneThreat(const PlayerRecord* p) {
  const float w1 = KEEPER_getGoalWindow(p, x16("THREAT_WIDTH"));
  if (!(w1 > x16("PRIMARY_THREAT_WIDTH"))) return false;
  // A secondary width of 0 or less switches off the look at the team-mates, leaving his own window
  // to decide.
  if (CONFIG_getInt("SECONDARY_THREAT_WIDTH") <= 0) return true;
  // The widest window of the team-mates in neighbouring cells.
  const auto f = MATCH_teamQueries().neighbourGoalWindow;
  const float w2 = f ? f(p, x16("THREAT_WIDTH")) : 0.0f;
  return w2 <= x16("SECONDARY_THREAT_WIDTH");
}

bool KEEPER_shouldCharge(PlayerRecord* keeper, const float k[3], const float a[3], float s,
                         const KeeperAttention& attention) {
  if (!keeper || !keeper->team) return false;
  // A clear verdict on a pending pass, for or against, overrides the box tests below.
  const int race = raceForPass(keeper, attention, s);
  if (race != 0) return race > 0;
  const float r = chargeRange(keeper, attention);
  // Attribute 1 stretches the boxes by up to a fifth at 100: a value of 50 gives a factor of 1.1.
  // It widens the first box and lengthens the second.
  const float flair = 1.0f + static_cast<float>(byteOf(keeper, 1)) * 0.002f;
  if (KEEPER_isInGoalBox(1, a, x16("CHARGE_ALWAYS_BOX_WIDTH") * flair * s, x16("CHARGE_ALWAYS_BOX_LENGTH") * s))
    return true;
  (void)k;
  const float d = KEEPER_groundDistance(pos(keeper), g_ball.position);
  if (KEEPER_isInGoalBox(1, a, x16("CHARGE_MAX_BOX_WIDTH") * s, x16("CHARGE_MAX_BOX_LENGTH") * flair * s) && d < r * s)
    return true;
  // The box first: the lone-threat test finishes both sides' space diagrams.
  return attention.player &&
         KEEPER_isInGoalBox(1, a, x16("CHARGE_MAX_BOX_WIDTH") * s, x16("CHARGE_MAX_BOX_LENGTH") * s) &&
         KEEPER_isLoneThreat(attention.player);
}

bool KEEPER_trySmother(PlayerRecord* keeper) {
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  if (!keeper || !keeper->actor || !bank || !keeper->team) return false;
  const float* k = pos(keeper);
  const float facing = facingOf(keeper);
  // Direction 0 means he plays toward positive z, where headings are near 0; the other side plays
  // toward headings near half a turn.
  const bool upPositive = keeper->team->direction == 0;
  const Animation::Sequence* best = nullptr;
  bool bestMirror = false;
  // The worst score that the limits below could admit: 10 * 16 for height plus 96 * sqrt(2), about
  // 295.8. Clips scoring above it need not be remembered.
  float bestScore = 160.0f + std::sqrt(18432.0f);
  float bestMiss[3] = {0.0f, 0.0f, 0.0f};
  float bestHeight = 0.0f;
  int bestFrame = 0;
  for (Animation::SequenceBankEntry* e = bank->FindFirst(Animation::kEntrySequence, kSmotherCategory, 0, false); e;
       e = bank->FindNext()) {
    const auto* s = static_cast<const Animation::Sequence*>(e);
    const Animation::SequenceProperty* p = s->FindProperty(27);
    if (!p) continue;
    // The marker gives the tick at which the hands meet the ball, so the ball is predicted for
    // that tick, not taken where it lies now.
    const int f = static_cast<std::uint16_t>(p->time);
    const float h = p->F32At(4), r = static_cast<float>(p->U16At(8)), y = static_cast<float>(p->U16At(10));
    float B[3];
    BALL_predictPosition(f, true, B);
    // Each clip is tried as it is and mirrored, which flips the sign of its marker heading.
    for (int m = 0; m < 2; ++m) {
      const float t = KEEPER_wrap(facing + (m ? -h : h));
      // Both tests keep the dive within 110 degrees of upfield: 0.30556 turns from heading 0, or
      // equally 0.5 - 0.19444 from half a turn.
      if (upPositive ? !(std::fabs(t) < 0.30556f) : !(std::fabs(t) > 0.19444f)) continue;
      float R[3];
      KEEPER_pointAlong(k, r, t, R);
      // Height counts ten times as much as ground distance: 5 units too high and 40 off on the
      // ground scores 90.
      const float score = 10.0f * std::fabs(B[1] - y) + KEEPER_groundDistance(B, R);
      if (score < bestScore) {
        bestScore = score;
        best = s;
        bestMirror = m != 0;
        bestMiss[0] = B[0] - R[0];
        bestMiss[2] = B[2] - R[2];
        bestHeight = std::fabs(B[1] - y);
        bestFrame = f;
      }
    }
  }
  // A good score alone is not enough: a height miss of 20 with 10 on the ground scores 210 and
  // would win, yet it fails the height limit of 16.
  if (!best || bestHeight >= 16.0f || std::sqrt(bestMiss[0] * bestMiss[0] + bestMiss[2] * bestMiss[2]) >= 96.0f)
    return false;
  CENSUS_countFor(keeper, CENSUS_CHARGE_SMOTHER);
  BALL_setOwner(keeper, 0);
  BALL_markCarrier(keeper);
  keeper->actor->PlayClip(best, facing, 1.0f, 0.0f, 8.0f, bestMirror, nullptr, reinterpret_cast<std::uintptr_t>(keeper),
                          0);
  // The remaining ground miss is handed over with the ticks left until contact, so he can be
  // shifted onto the ball; the count is kept at 1 or more.
  keeper->actor->SetPositionCorrection(bestMiss[0], bestMiss[2], static_cast<float>(bestFrame > 0 ? bestFrame : 1));
  // KEEPER_taskDistribute looks the kind up at the release, where a clearance goes out along his
  // facing.
  KEEPER_setDistributionKind(keeper, KEEPER_DIST_CLEARANCE);
  PLAYER_setTask(keeper, TASK_KEEPER_DISTRIBUTE, false, false, static_cast<std::int32_t>(facing * 1024.0f), 0);
  return true;
}

void KEEPER_taskCharge(PlayerRecord* keeper) {
  if (!keeper || !keeper->team) return;
  Animation::KOVAActor* a = keeper->actor;
  KEEPER_setStance(keeper, 8);
  if (a) a->SetMoveTargetMode(true);
  if (g_matchState.phase != 9 && g_matchState.phase != 7) {
    PLAYER_setTask(keeper, TASK_KEEPER_DEFAULT, false, false, 0, 0);
    return;
  }
  // Checked before the ball is contested, so a planned save is not lost to a tackle or a smother.
  if (KEEPER_getSaveActive(keeper) || shotSavePlanned(keeper)) {
    PLAYER_setTask(keeper, TASK_KEEPER_DEFAULT, true, false, 0, 0);
    return;
  }
  PlayerRecord* c = g_ball.controllingPlayer;
  bool contact = false;
  std::int32_t touchKind = 0;
  float g = 0.0f;
  if (c) {
    std::int32_t tick = 0;
    float heading = 0.0f;
    contact = RECEIVE_isContactPending(c, &tick, &heading, &touchKind);
    // Near 0 when the coming touch sends the ball from the carrier toward the keeper.
    g = KEEPER_wrap(heading - KEEPER_headingBetween(pos(c), pos(keeper)));
  }
  const float d = KEEPER_groundDistance(pos(keeper), g_ball.position);
  // Rushing lengthens the reach: at 50 it is one and a half times the configured range.
  const float strip = (1.0f + static_cast<float>(byteOf(keeper, 12)) / 100.0f) * x16("CHARGE_STRIP_RANGE");
  // goForBall must stay last in this condition, as it starts a dive or a challenge. Beyond the
  // strip range he may still go within 160 units when a touch is coming his way or is of kind 4.
  if ((d < strip || (contact && d < 160.0f && (std::fabs(g) < 0.125f || touchKind == 4))) && goForBall(keeper)) return;
  if (a && !a->IsStateFlagSet()) {
    KEEPER_react(keeper, 0);
    if (KEEPER_getApproachActive(keeper)) {
      KEEPER_setGetUpFrame(keeper, 0);
      PLAYER_setTask(keeper, 17, true, false, 0, 0);
      return;
    }
  }
  KeeperAttention attention;
  KEEPER_getAttention(keeper, &attention);
  // As in the guard task, a point past the goal line counts as 160 in front of it.
  const float own = KEEPER_ownGoalZ(keeper);
  if (std::fabs(attention.point[2]) > g_pitch.halfLength)
    attention.point[2] = own > 0.0f ? g_pitch.halfLength - 160.0f : -(g_pitch.halfLength - 160.0f);
  float speed = 9.0f;
  if (!KEEPER_getChargeRequest(keeper) && attention.player &&
      KEEPER_groundDistance(pos(keeper), attention.point) > x16("CHARGE_FULLSPEED_RANGE")) {
    const float v = attention.player->actor ? attention.player->actor->speed : 0.0f;
    // Far from the point he blends the attacker's speed toward 9 by rushing: at speed 5 with
    // rushing 50 he runs at 7, and not below 3.
    speed = std::max(3.0f, v + (9.0f - v) * static_cast<float>(byteOf(keeper, 12)) / 100.0f);
  }
  if (attention.player && attention.player->team == keeper->team) {
    PLAYER_setTask(keeper, TASK_KEEPER_DEFAULT, true, false, 0, 0);
    return;
  }
  float target[3];
  std::int32_t mode = KEEPER_choosePosition(keeper, attention, target);
  KEEPER_setStepAcross(keeper, 0);
  setIdleGroup(keeper, attention, target);
  // Commitment: once charging he keeps at it a while after the choice lapses.
  const bool chose = mode == kModeCharge;
  // The first parameter latches the charge and the second counts ticks since it was last chosen.
  // With a commit time of 10 he keeps charging for nine ticks after the choice lapses.
  if (chose) keeper->taskParameter[0] = kModeCharge;
  if (keeper->taskParameter[0] == kModeCharge) {
    keeper->taskParameter[1] += 1;
    if (chose) {
      keeper->taskParameter[1] = 0;
    } else if (keeper->taskParameter[1] < CONFIG_getInt("CHARGE_COMMIT_TIME")) {
      mode = kModeCharge;
      KEEPER_anticipate(target, attention, keeper, static_cast<float>(g_matchTuning.targetAnticipation));
    }
  } else {
    keeper->taskParameter[1] = 0;
  }
  if (g_ball.owner && std::fabs(KEEPER_wrap(facingOf(g_ball.owner) - facingOf(keeper))) <= 0.25f) {
    const float goal[3] = {0.0f, 0.0f, KEEPER_ownGoalZ(keeper)};
    // When the owner faces roughly his way, the target moves toward the goal by a fifth of the
    // unscaled strip range: a setting of 10 is a range of 160 and a shift of 32.
    KEEPER_pointAlong(target, static_cast<float>(CONFIG_getInt("CHARGE_STRIP_RANGE")) * 3.2f,
                      KEEPER_headingBetween(g_ball.position, goal), target);
  }
  // Comes after the shift above, which can push the target over the line.
  FIELD_clampToPitch(target);
  if (a) {
    a->SetMoveTarget(target, true);
    if (KEEPER_groundDistance(pos(keeper), target) < x16("CHARGE_STOP_RANGE")) {
      a->SetDesiredSpeed(0.0f);
      a->SetMoveTargetMode(true);
    } else {
      const bool ahead = std::fabs(KEEPER_wrap(KEEPER_headingBetween(pos(keeper), target) - a->GetMoveDirection())) <= 0.375f;
      // With the target more than 135 degrees off his movement he brakes first, and gets his speed
      // again once he has slowed to 0.75.
      a->SetDesiredSpeed(ahead || a->speed <= 0.75f ? speed : 0.0f);
      a->SetMoveTargetMode(false);
    }
    a->FaceTowards(g_ball.position);
  }
  if (mode != kModeCall && mode != kModeCharge) PLAYER_setTask(keeper, TASK_KEEPER_DEFAULT, true, false, 0, 0);
}
