// Task 48, the jostle test: the attacker and his marker lean on each other
// while the ball comes; the trap into a shield or the pass laid off first
// time; the passes out of the shield.
#include <algorithm>
#include <cmath>

#include "actions/receive.h"
#include "actions/receive_cpu.h"
#include "actions/receive_internal.h"
#include "actions/shield.h"
#include "actions/shield_internal.h"
#include "actions/tackle_clips.h"
#include "actions/tasks.h"
#include "anim/actor_movegroup.h"
#include "anim/seq_mixer.h"
#include "match/census.h"
#include "match/kicks.h"
#include "match/playerhelpers.h"
#include "match/services.h"
#include "match/controller.h"

using namespace receive;
using namespace shield;

namespace {

// Takes an attacker and his marker through one shared sequence: they lean on each other, one of
// them traps the ball or plays it first time, and the pair then goes on into the shield, back to
// leaning, or into a hold. Each has his own record with the other as partner, and a run for one
// may also write the other's state, balance or end tick. SHIELD_startTrap fixes the tick of the
// touch, and SHIELD_passFromJostleTest may swap a pass in while the state is still kTrapWait. The
// order of the values matters, since states up to kLean share the common leaning update.
constexpr std::int32_t kMove = 0, kStartLean = 1, kLean = 2, kTrapWait = 3, kTrap = 4, kAfter = 5, kStumble = 6;
constexpr std::int32_t kCarrierJostle = 5;
constexpr std::int32_t kMarkerLean = 2;

const float* defendedGoal(const PlayerRecord* p, float out[3]) {
  out[0] = out[1] = 0.0f;
  out[2] = ownGoalZ(p);
  return out;
}

// The offside line against the team AI's attacking side.
float offsideLine() {
  const MatchTeamQueries& q = MATCH_teamQueries();
  return q.offsideLine(q.attackingSide());
}

// The point that stands for the ball: the pending reception point while there is one.
const float* ballPoint(float store[3]) {
  // The result may point into store, so store must live as long as the caller uses it.
  std::int32_t frame = 0;
  if (RECEIVE_getPendingReceiver(nullptr, &frame, store)) return store;
  return g_ball.position;
}

// |wrap(heading player->ball - heading player->q's defended goal)|.
float goalSideAngle(const PlayerRecord* p, const PlayerRecord* q) {
  // Headings are fractions of a turn. 0 means the ball and the goal lie the same way from p, and
  // 0.5 means p stands exactly between them.
  float store[3], goal[3];
  const float* b = ballPoint(store);
  return std::fabs(wrap(headingFrom(body(p), b) - headingFrom(body(p), defendedGoal(q, goal))));
}

// Chooses the SHIELD_PASS clip for the target (the back pass moves it).
const Animation::Sequence* passClip(PlayerRecord* p, float target[3], std::int32_t* ticks, bool* leavesBoth) {
  // The side is the target's heading relative to the ball's, in turns: under 0.125 (45 degrees) is
  // forward, up to 0.4361111 (157 degrees) is left or right by sign, and beyond that is back. A
  // target 0.3 to the positive side gives SHIELD_PASS_LEFT and keeps target and ticks as they
  // came.
  const float d = wrap(headingFrom(body(p), target) - PLAYER_getHeadingToBall(p));
  *leavesBoth = true;
  const char* name;
  if (std::fabs(d) < 0.125f) {
    name = "SHIELD_PASS_FWD";
  } else if (std::fabs(d) <= 0.4361111f) {
    name = d >= 0.0f ? "SHIELD_PASS_LEFT" : "SHIELD_PASS_RIGHT";
  } else {
    name = "SHIELD_PASS_BACK";
    // The heading is taken before along() overwrites target. The back pass keeps its direction,
    // but its length becomes 450 and its time 60 ticks.
    const float h = headingFrom(body(p), target);
    along(body(p), h, 450.0f, target);
    *ticks = 60;
    *leavesBoth = false;
  }
  return sequence(p, name);
}

// shieldByte is 1 only while the tasks are being switched. The record is fetched after
// PLAYER_setTask because the scratch belongs to whichever task is current; anything needed from
// the old task's record must be read before this call.
void enterTest(PlayerRecord* p, std::int32_t role, PlayerRecord* partner) {
  p->shieldByte = 1;
  PLAYER_endTask(p);
  PLAYER_setTask(p, TASK_JOSTLE_TEST, false, false, 0, 0);
  p->shieldByte = 0;
  JostleTestState& t = *SHIELD_testState(p);
  t.role = static_cast<std::uint8_t>(role);
  t.partner = RECEIVE_ref(partner);
  t.stateTick = now();
}

// Both players leave task 48 for the shield: the player with the ball, the
// partner as his marker. The carrier's shield counts as one in the census,
// as a shield started from the reception does.
void intoShield(PlayerRecord* p, PlayerRecord* partner) {
  CENSUS_countFor(p, CENSUS_SHIELD);
  p->shieldByte = partner->shieldByte = 1;
  PLAYER_endTask(p);
  PLAYER_setTask(p, TASK_SHIELD, false, false, 0, 0);
  SHIELD_state(p)->role = SHIELD_CARRIER;
  BALL_setOwner(p, 0);
  SHIELD_state(p)->ballSerial = g_ball.launchCount;
  PLAYER_endTask(partner);
  PLAYER_setTask(partner, TASK_SHIELD, false, false, 0, 0);
  p->shieldByte = partner->shieldByte = 0;
  setState(p, kCarrierJostle);
  ShieldState& m = *SHIELD_state(partner);
  m.role = SHIELD_MARKER;
  // The marker enters with the whole of the 0-10 share. Both shield tasks then run once, so
  // neither player waits a tick in his new state.
  m.balance = 10.0f;
  setState(partner, kMarkerLean);
  SHIELD_shieldTask(p);
  SHIELD_shieldTask(partner);
}

// Holds for at least one tick, even when until has already passed.
void holdFor(PlayerRecord* p, std::int32_t until) {
  PLAYER_endTask(p);
  PLAYER_setTask(p, TASK_HOLD, true, false, std::max(until - now(), 1), 0);
}

void playWithCallback(PlayerRecord* p, const Animation::Sequence* clip, float heading) {
  if (clip && p->actor) p->actor->PlayClip(clip, heading, 1.0f, 0.0f, 8.0f, false, SHIELD_onLeanClipEnd, dataOf(p), 0);
}

}  // namespace

// Works only for two players without a controller, with lookTarget[0] as the marker. The speed
// tests are written negated so that a NaN speed also refuses the start.
bool SHIELD_canStartJostleTest(const PlayerRecord* player) {
  if (!player || player->controller || !player->lookTarget[0] || !g_ball.controllingPlayer) return false;
  PlayerRecord* marker = player->lookTarget[0];
  // Every test reads the state and changes nothing, so the cheap ones come
  // first. Only the marker can be the nearest opponent that passes, so his own
  // tests come before the look-up of the nearest opponent, the costly one.
  if (marker->controller || now() < player->jostleCooldownFrame || now() < marker->jostleCooldownFrame ||
      approxDistance(player, marker) > 160.0f || !(bodySpeed(player) <= 3.0f) || !(bodySpeed(marker) <= 3.5f) ||
      !inTask(marker, TASK_BASE))
    return false;
  // The player must be within 640 of the offside line and between 320 and 1600 from the ball.
  const float z = body(player)[2];
  const float dBall = distXZ(body(player), g_ball.position);
  if (std::fabs(z - offsideLine()) > 640.0f || dBall < 320.0f || dBall > 1600.0f) return false;
  const ReceiveCpuServices& cpu = RECEIVE_cpu();
  if (cpu.sniperActive() && (cpu.sniperRunner() == player || cpu.sniperRunner() == marker)) return false;
  // Both players of a running test are in task 48, so one test blocks a new start for either side.
  if (player->team && SHIELD_findJostleTester(sideOf(player))) return false;
  if (cpu.nearestOpponent(player) != marker) return false;
  // The needed angle shrinks with the distance to the ball: 135 - 30 = 105 degrees at 320, and 90
  // degrees from 480 on. Only a player with the ball and the marker's goal well apart, his back
  // roughly to that goal, passes.
  return !(goalSideAngle(player, marker) < (135.0f - 45.0f * std::clamp(dBall / 480.0f, 0.0f, 1.0f)) / 360.0f);
}

// Both players are entered before either task runs, because a player in kMove or kLean whose
// partner is not in task 48 ends his test at once.
void SHIELD_startJostleTest(PlayerRecord* player, PlayerRecord* marker) {
  if (!player) return;
  if (!marker) marker = RECEIVE_cpu().nearestOpponent(player);
  if (!marker) return;
  enterTest(player, 0, marker);
  enterTest(marker, 1, player);
  SHIELD_jostleTestTask(player);
  SHIELD_jostleTestTask(marker);
}

// Acts only when the lean is the root, so a trap, pass or reaction clip plays on. SHIELD_leaveClip
// is the counterpart for clips.
void SHIELD_exitJostleTest(PlayerRecord* player) {
  if (player && playsLean(player)) playGroup(player, entry(player, "PHASE_MOVEGROUP"), 10.0f);
}

void SHIELD_leaveClip(PlayerRecord* player) {
  const Animation::SequenceInstance* root = player && player->actor ? player->actor->root : nullptr;
  if (root && root->GetType() == Animation::kInstanceClip) playGroup(player, entry(player, "PHASE_MOVEGROUP"), 10.0f);
}

// The animation is left first and the task changed after. Only this player is released; a partner
// in kMove or kLean notices on his own next run and ends too.
void SHIELD_endJostleTest(PlayerRecord* player) {
  SHIELD_exitJostleTest(player);
  player->shieldByte = 1;
  PLAYER_endTask(player);
  PLAYER_setTask(player, TASK_BASE, true, false, 0, 0);
  player->shieldByte = 0;
}

PlayerRecord* SHIELD_findJostleTester(int side) {
  for (PlayerRecord& p : g_players)
    if (inTask(&p, TASK_JOSTLE_TEST) && sideOf(&p) == side) return &p;
  return nullptr;
}

// Judges only while both are in kLean, so a trap, pass or stumble is not cut short here. The
// partner must not be null. A cooldown is written only to p, which is enough to block the pair
// because the start test checks both players.
bool SHIELD_isJostleTestOver(PlayerRecord* p, PlayerRecord* partner) {
  if (p->taskSubState != kLean || partner->taskSubState != kLean) return false;
  if (!g_ball.controllingPlayer) return true;
  for (PlayerRecord* who : {p, partner}) {
    float stick = 0.0f;
    // A human breaks off by steering more than 0.25 turn (90 degrees) away from the other player.
    // With the other at heading 0.1, a stick at 0.4 ends the test and one at 0.3 does not.
    if (who->controller && CONTROLLER_getRunHeading(who->controller, &stick) &&
        std::fabs(wrap(stick - headingFrom(body(who), body(who == p ? partner : p)))) > 0.25f)
      return true;
  }
  const bool attacking = sideOf(p) == MATCH_teamQueries().attackingSide();
  // The attacking side's link is lookTarget[0], the other side's lookTarget[1]. A link to a third
  // player ends the pairing.
  const PlayerRecord* link = attacking ? p->lookTarget[0] : p->lookTarget[1];
  if (link && link != partner) {
    p->jostleCooldownFrame = now() + 200;
    return true;
  }
  const std::int32_t inState = now() - SHIELD_testState(p)->stateTick;
  // From here on the lean is given 40 ticks before position can end it; the checks above have no
  // such delay.
  if (inState < 40) return false;
  const float dz = std::fabs(body(p)[2] - offsideLine());
  const float dBall = distXZ(body(p), g_ball.position);
  // These limits are wider than the start test's (960 against 640, 2400 against 1600), so a small
  // drift past the starting limits does not end the lean.
  if (dz >= 80.0f && dz <= 960.0f && dBall <= 2400.0f) {
    // The angle is the start test's, taken from the player who started the
    // test and measured against his marker's goal, whichever of the two asks:
    // taken from the marker's own place it could end the test at once while
    // the start test held, and the two began again at the same tick, leaning
    // on each other for ever.
    PlayerRecord* starter = SHIELD_testState(p)->role == 0 ? p : partner;
    PlayerRecord* marker = starter == p ? partner : p;
    const float starterBall = distXZ(body(starter), g_ball.position);
    // The limit lies below the start test's at the same distance: about 96.7 degrees against 105
    // at 320, and 80 against 90 from 480 on. The gap keeps a pair near the limit from flickering
    // in and out.
    if (goalSideAngle(starter, marker) >= (130.0f - 50.0f * std::clamp(starterBall / 480.0f, 0.0f, 1.0f)) / 360.0f) {
      // Even a good position lasts only 100 ticks in the state; after that the pair parts with the
      // longest cooldown, 400 ticks.
      if (inState <= 100) return false;
      p->jostleCooldownFrame = now() + 400;
      return true;
    }
    return true;
  }
  p->jostleCooldownFrame = now() + 200;
  return true;
}

void SHIELD_updateBalance(PlayerRecord* p, PlayerRecord* partner) {
  JostleTestState& t = *SHIELD_testState(p);
  // Equal attributes aim at 5, and a lead of 20 gives 5 * 1.4 = 7 while the partner's own aim is
  // 3. The two aims add up to 10, so both players' runs pull the same way, each by at most 0.1.
  const float aim = 5.0f * (1.0f + 0.02f * static_cast<float>(attribute16(p) - attribute16(partner)));
  t.balance += std::clamp(aim - t.balance, -0.1f, 0.1f);
  if (inTask(partner, TASK_JOSTLE_TEST)) SHIELD_testState(partner)->balance = 10.0f - t.balance;
  // Only the marker is moved; the attacker's place is the centre he is moved around.
  if (t.role != 1) return;
  const float r = distXZ(body(partner), body(p));
  const float b = headingFrom(body(partner), body(p));
  float H;
  // Once the attacker waits for the trap, the marker is wanted on the side away from the ball.
  // Before that he is wanted towards his own goal, kept out of the cone towards the ball.
  if (partner->taskSubState == kTrapWait) {
    H = wrap(PLAYER_getHeadingToBall(partner) + 0.5f);
  } else {
    float goal[3];
    const float A = std::hypot(distXZ(body(p), g_ball.position), g_ball.position[1] - body(p)[1]);
    H = SHIELD_orbitAngle(A, PLAYER_getHeadingToBall(p), 1.0f / 6.0f, 32.0f,
                          headingFrom(body(partner), defendedGoal(p, goal)));
  }
  float at[3];
  // Each run turns him at most 0.01 turn (3.6 degrees) about the attacker and changes the distance
  // by at most 0.5 towards 32, so he slides instead of jumping. From 40 apart the distance takes
  // 16 runs.
  along(body(partner), wrap(b + std::clamp(wrap(H - b), -0.01f, 0.01f)), r + std::clamp(32.0f - r, -0.5f, 0.5f), at);
  placeBody(p, at);
}

void SHIELD_jostleTestTask(PlayerRecord* p) {
  if (!inTask(p, TASK_JOSTLE_TEST) || !p->actor) return;
  JostleTestState& t = *SHIELD_testState(p);
  PlayerRecord* partner = RECEIVE_player(t.partner);
  const std::int32_t state = p->taskSubState;
  // 1.
  const bool partnerLeft = !inTask(partner, TASK_JOSTLE_TEST);
  const bool ownSideHasBall = g_ball.owner && sideOf(g_ball.owner) == sideOf(p);
  // The marker gives up when his side owns the ball, and a lone player gives up only in kMove or
  // kLean. In later states he stays to finish his clip. The over test comes last because it reads
  // the partner's record.
  if ((t.role == 1 && ownSideHasBall) || (partnerLeft && (state == kMove || state == kLean)) ||
      (!partnerLeft && SHIELD_isJostleTestOver(p, partner))) {
    SHIELD_endJostleTest(p);
    return;
  }
  // 2.
  if ((state == kTrapWait || state == kTrap) && g_ball.launchCount != t.ballSerial) {
    SHIELD_endJostleTest(p);
    return;
  }
  // 3.
  switch (state) {
    case kMove:
      p->actor->SetMoveTarget(body(partner), true);
      p->actor->FaceTowards(g_ball.position);
      p->actor->SetDesiredSpeed(5.0f);
      // Under 48 the lean starts in this same run through the fallthrough.
      if (approxDistance(p, partner) >= 48.0f) break;
      setState(p, kStartLean);
      [[fallthrough]];
    case kStartLean:
      playLean(p, t.role == 0 ? 10.0f : 0.0f, headingFrom(body(p), body(partner)), PLAYER_getHeadingToBall(p));
      // setState notes the tick, and the 40 and 100 tick limits of the over test count from here.
      setState(p, kLean);
      break;
    case kLean:
      break;
    case kTrapWait:
      steerLean(p, headingFrom(body(p), body(partner)), t.balance);
      // The clip starts early enough for its contact to fall on touchTick. A start tick already
      // past starts it on this run.
      if (now() < t.trapStartTick) break;
      setState(p, kTrap);
      t.ballSerial = g_ball.launchCount;
      p->ballSerialWord = g_ball.launchCount;
      if (const Animation::Sequence* trap = RECEIVE_clip(t.trapEntry)) {
        playWithCallback(p, trap, facing(p));
        t.endTick = now() + tackle::clipTicks(trap);
        if (const Animation::Sequence* reaction = tackle::linkedClip(trap, 1); reaction && partner) {
          playWithCallback(partner, reaction, facing(partner));
          if (inTask(partner, TASK_JOSTLE_TEST)) {
            // The extra 100 ticks keep the partner in the task beyond his reaction, leaving the
            // trapping player time to finish and take both into the shield.
            SHIELD_testState(partner)->endTick = now() + tackle::clipTicks(reaction) + 100;
            setState(partner, kAfter);
          }
        }
      }
      break;
    case kTrap:
      if (now() < t.touchTick) break;
      if (t.passPending) {
        // Cleared before the kick so that the pass is played once.
        t.passPending = 0;
        RECEIVE_kickFirstTime(p, t.passTarget, t.passTicks, RECEIVE_player(t.passValue), PLAN_KICK_BY_TYPE);
        // If the kick has put the player into some other task, that task keeps him and nothing
        // more is set here.
        if (!inTask(p, TASK_JOSTLE_TEST) && !inTask(p, TASK_HOLD) && !inTask(p, TASK_BASE)) break;
        if (t.passLeavesBoth) {
          for (PlayerRecord* who : {p, partner})
            if (inTask(who, TASK_JOSTLE_TEST)) setState(who, kStumble);
        } else {
          // A back pass parts the pair: each is held until his own clip ends. The end ticks are
          // passed by value, so they are read before PLAYER_endTask gives up the record they come
          // from.
          if (partner) holdFor(partner, inTask(partner, TASK_JOSTLE_TEST) ? SHIELD_testState(partner)->endTick : now());
          holdFor(p, t.endTick);
        }
      } else {
        // Without a pass the touch aims the ball at its own position. The serial is read after it,
        // so it counts any launch the touch itself makes.
        BALL_kickToPoint(p, g_ball.position, 1, 0);
        t.ballSerial = g_ball.launchCount;
        setState(p, kAfter);
      }
      break;
    case kAfter:
      if (now() < t.endTick) break;
      // Only role 0 makes the switch, and it moves both players. The function must return at once,
      // since t now refers to scratch that belongs to task 47.
      if (t.role == 0 && inTask(partner, TASK_JOSTLE_TEST)) {
        intoShield(p, partner);
        return;
      }
      // The partner's reaction is over and nobody took the ball to him.
      if (partnerLeft) {
        SHIELD_endJostleTest(p);
        return;
      }
      break;
    case kStumble:
      // Whichever player reaches his end tick first brings both back to the lean.
      if (now() < t.endTick) break;
      for (PlayerRecord* who : {p, partner})
        if (inTask(who, TASK_JOSTLE_TEST)) setState(who, kStartLean);
      break;
    default:
      break;
  }
  // 4. The common update while leaning.
  if (!inTask(p, TASK_JOSTLE_TEST) || p->taskSubState > kLean || !inTask(partner, TASK_JOSTLE_TEST)) return;
  // When something else has replaced the lean as root, the next run starts it again from
  // kStartLean.
  if (!playsLean(p)) {
    setState(p, kStartLean);
    return;
  }
  SHIELD_updateBalance(p, partner);
  p->actor->FaceTowards(g_ball.position);
  steerLean(p, headingFrom(body(p), body(partner)), t.balance);
}

bool SHIELD_prepareTrap(PlayerRecord* player, Animation::ContactRecord* contact) {
  if (!inTask(player, TASK_JOSTLE_TEST)) return false;
  const Animation::Sequence* trap = sequence(player, "SHIELD_TRAP");
  SHIELD_testState(player)->trapEntry = RECEIVE_clipRef(trap);
  return contactOf(trap, contact) != nullptr;
}

// The target is not used; only the time of the touch counts.
void SHIELD_startTrap(PlayerRecord* player, const float*, std::int32_t ticks) {
  if (!inTask(player, TASK_JOSTLE_TEST)) return;
  JostleTestState& t = *SHIELD_testState(player);
  BALL_setControllingPlayer(player);
  const Animation::Sequence* trap = sequence(player, "SHIELD_TRAP");
  t.trapEntry = RECEIVE_clipRef(trap);
  Animation::ContactRecord cr{};
  contactOf(RECEIVE_clip(t.trapEntry), &cr);
  // With now at 1000, ticks 30 and the contact at 12, the clip starts at 1018 and touches at 1030.
  // A contact at 40 gives 990, already past, but touchTick stays 1030.
  t.trapStartTick = now() - static_cast<std::int32_t>(cr.time) + ticks;
  t.touchTick = now() + ticks;
  PlayerRecord* partner = RECEIVE_player(t.partner);
  // kTrapWait only steers a lean that is already playing, so one is started here if he was not
  // leaning.
  if (player->taskSubState != kLean && partner)
    playLean(player, t.role == 0 ? 10.0f : 0.0f, headingFrom(body(player), body(partner)),
             PLAYER_getHeadingToBall(player));
  setState(player, kTrapWait);
  RECEIVE_cpu().giveControlToTeammate(player);
  t.ballSerial = g_ball.launchCount;
}

// Replaces the waiting trap with a pass and leaves touchTick alone, as the ball's arrival does not
// change. Does nothing outside kTrapWait, where the clip has not started yet.
void SHIELD_passFromJostleTest(PlayerRecord* player, const float target[3], std::int32_t ticks, PlayerRecord* next) {
  if (!inTask(player, TASK_JOSTLE_TEST) || player->taskSubState != kTrapWait) return;
  JostleTestState& t = *SHIELD_testState(player);
  // A copy, because a back pass moves the target.
  float aim[3] = {target[0], target[1], target[2]};
  bool both = true;
  const Animation::Sequence* clip = passClip(player, aim, &ticks, &both);
  t.trapEntry = RECEIVE_clipRef(clip);
  Animation::ContactRecord cr{};
  // The start follows the new clip's contact: a touch at 1030 with the contact at 8 starts it at
  // 1022. Without a contact the trap's start tick stands.
  if (contactOf(clip, &cr)) t.trapStartTick = t.touchTick - static_cast<std::int32_t>(cr.time);
  copy3(t.passTarget, aim);
  t.passTicks = ticks;
  t.passValue = RECEIVE_ref(next);
  t.passLeavesBoth = both ? 1 : 0;
  t.passPending = 1;
}

// A carrier jostling with an opponent passes by way of task 48, entered directly at kTrap. In any
// other case no pass is made: the player goes on to the reception or the dribble, and target,
// ticks and next are unused.
void SHIELD_passFromShield(PlayerRecord* player, const float target[3], std::int32_t ticks, PlayerRecord* next) {
  if (!inTask(player, TASK_SHIELD) || !player->actor) return;
  ShieldState& s = *SHIELD_state(player);
  // Fetched before enterTest, which hands the scratch behind s to task 48.
  PlayerRecord* opponent = RECEIVE_player(s.other);
  if (s.role == SHIELD_CARRIER && player->taskSubState == kCarrierJostle && opponent && opponent->actor) {
    float aim[3] = {target[0], target[1], target[2]};
    bool both = true;
    const Animation::Sequence* clip = passClip(player, aim, &ticks, &both);
    if (!clip) return;
    playWithCallback(player, clip, PLAYER_getHeadingToBall(player));
    Animation::ContactRecord cr{};
    contactOf(clip, &cr);
    enterTest(player, 0, opponent);
    JostleTestState& t = *SHIELD_testState(player);
    t.passPending = 1;
    copy3(t.passTarget, aim);
    t.passTicks = ticks;
    t.passValue = RECEIVE_ref(next);
    t.passLeavesBoth = both ? 1 : 0;
    t.ballSerial = player->ballSerialWord = g_ball.launchCount;
    t.trapEntry = RECEIVE_clipRef(clip);
    t.endTick = now() + tackle::clipTicks(clip);
    // The clip has already started, so the touch comes its contact time from now; the kick itself
    // is left to the kTrap state.
    t.touchTick = now() + static_cast<std::int32_t>(cr.time);
    setState(player, kTrap);
    const Animation::Sequence* reaction = tackle::linkedClip(clip, 1);
    playWithCallback(opponent, reaction, facing(opponent));
    enterTest(opponent, 1, player);
    JostleTestState& o = *SHIELD_testState(opponent);
    o.ballSerial = g_ball.launchCount;
    // Without a reaction clip the opponent's wait is over at once.
    o.endTick = now() + (reaction ? tackle::clipTicks(reaction) : 0);
    setState(opponent, kAfter);
    SHIELD_jostleTestTask(player);
    SHIELD_jostleTestTask(opponent);
    return;
  }
  const Animation::SequenceInstance* root = player->actor->root;
  const Animation::SequenceBankEntry* seq = root ? root->GetSequence() : nullptr;
  if (root && root->GetType() == Animation::kInstanceClip && seq && seq->category == 29) {
    RECEIVE_start(player, 0);
    return;
  }
  const Animation::SequenceBankEntry* group = entry(player, "SHIELD_MG");
  Animation::SequenceInstance* mg = nullptr;
  if (group && group->GetType() == Animation::kEntryMoveGroup)
    mg = Animation::NewInstance<Animation::MoveGroupInstance>(static_cast<const Animation::MoveGroup*>(group),
                                                             wrap(moveDirection(player) - facing(player)),
                                                             bodySpeed(player), player->actor->GetCyclePhase());
  // This reference keeps the instance alive across RECEIVE_startDribble, and the Release below
  // gives it back.
  if (mg) mg->AddRef();
  RECEIVE_startDribble(player, mg, false);
  Animation::SequenceInstance::Release(mg);
}
