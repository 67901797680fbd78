// The first-time plan a pass hands the next toucher, and the pending
// receiver: who meets the ball next, where and when.
#include <cstring>

#include "actions/receive_cpu.h"
#include "actions/receive_internal.h"
#include "actions/defence.h"
#include "actions/header.h"
#include "actions/jostle.h"
#include "actions/keeper_guard.h"
#include "actions/keeper_read.h"
#include "actions/keeper_state.h"
#include "actions/shield.h"
#include "match/useraction.h"
#include "actions/tasks.h"
#include "anim/actor_movegroup.h"
#include "anim/seq_mixer.h"
#include "platform/mathutil.h"

using namespace receive;

namespace {

// Records in a receiving player's task scratch what he will do at his first touch, and keeps one
// match-wide record of which receiver is due to reach the ball first. The notify and expect calls
// share one gate, acceptsPlan, and the expect calls first move a shielding player into the
// reception task, because the plan fields live there. Each receiver also stores his own pending
// frame and point, which are compared between the two sides before the winner is copied to
// g_matchState. Abandoning a reception can run the same comparison again to find a replacement.
constexpr std::int32_t kTaskShield = 47;
constexpr std::int32_t kTaskJostleTest = 48;
constexpr std::int32_t kSequenceKindShieldTrap = 29;

ReceiveCpuServices g_cpu{};

// Scans the opposing roster by ground distance. On equal distances the earlier entry stays, and a
// player without a team or an opponent gets null.
PlayerRecord* nearestOpponentByDistance(const PlayerRecord* p) {
  const TeamRecord* opp = p && p->team ? p->team->opponent : nullptr;
  PlayerRecord* best = nullptr;
  float bestDistance = 0.0f;
  for (int i = 0; opp && i < opp->playerCount; ++i) {
    PlayerRecord* o = opp->players[i];
    if (!o) continue;
    const float d = distXZ(body(p), body(o));
    if (!best || d < bestDistance) {
      best = o;
      bestDistance = d;
    }
  }
  return best;
}

// A plan of the kind may be written: none set, or an unlocked one of the same kind.
bool acceptsPlan(const ReceiveState& s, std::int32_t kind) {
  // A locked plan is refused even for its own kind; an unlocked one can be refreshed by the same
  // kind but not replaced by another.
  return s.planSet == 0 || (s.planLocked == 0 && s.planKind == kind);
}

// A shielding player (task 47) leaves it for a reception; true when he did.
bool leaveShield(PlayerRecord* p) {
  if (!inTask(p, kTaskShield) || !p->actor) return false;
  Animation::SequenceInstance* root = p->actor->root;
  const Animation::SequenceBankEntry* seq = root ? root->GetSequence() : nullptr;
  // When a clip of this category is already the root, the reception starts directly and no shield
  // move group is built.
  if (root && root->GetType() == Animation::kInstanceClip && seq && seq->category == kSequenceKindShieldTrap) {
    RECEIVE_start(p, 0);
    return true;
  }
  const auto* group = entry(p, "SHIELD_MG");
  Animation::SequenceInstance* mg = nullptr;
  if (group && group->GetType() == Animation::kEntryMoveGroup) {
    // The move group starts from the body's present offset, speed and step phase, so the change of
    // task carries on the motion he has. Moving at 0.30 while facing 0.25 gives an offset of 0.05.
    const float offset = wrap(moveDirection(p) - facing(p));
    mg = Animation::NewInstance<Animation::MoveGroupInstance>(static_cast<const Animation::MoveGroup*>(group), offset,
                                                             bodySpeed(p), p->actor->GetCyclePhase());
  }
  // Our own reference keeps the instance alive across RECEIVE_startDribble and is given back
  // afterwards. mg stays null when the bank has no such move group, and the dribble then starts
  // without one.
  if (mg) mg->AddRef();
  RECEIVE_startDribble(p, mg, false);
  if (mg) Animation::SequenceInstance::Release(mg);
  // The callers go on to write the reception state, so he is put into the task here if the dribble
  // start did not do it.
  if (!inTask(p, TASK_RECEIVE)) RECEIVE_enterTask(p);
  return true;
}

void copy3(float* to, const float* from) { std::memcpy(to, from, 3 * sizeof(float)); }

}  // namespace

std::uint8_t g_receiveFlag = 0;

// The table is copied, so later changes to the caller's struct have no effect until it is set
// again; null goes back to the defaults.
void RECEIVE_setCpuServices(const ReceiveCpuServices* services) { g_cpu = services ? *services : ReceiveCpuServices{}; }

// Rebuilds one static table from g_cpu on every call and fills the gaps with neutral defaults, so
// the callers need no null tests. The reference points to that shared table, so a kept one also
// changes with later calls.
const ReceiveCpuServices& RECEIVE_cpu() {
  static ReceiveCpuServices filled;
  filled = g_cpu;
  if (!filled.updateBallCarrier) filled.updateBallCarrier = [](PlayerRecord*, bool, std::int32_t, PlayerRecord*) { return false; };
  if (!filled.dribbleHeading) filled.dribbleHeading = [](PlayerRecord* p) { return facing(p); };
  if (!filled.decideShot) filled.decideShot = [](PlayerRecord*, float, float, std::uint32_t, float) { return 0u; };
  if (!filled.setDecisionFlags) filled.setDecisionFlags = [](std::uint32_t*, PlayerRecord*) {};
  // With a constant 0.5 the alternatives in RECEIVE_planFootTrap all tie, and its >= then takes
  // the newest one.
  if (!filled.passInterceptRisk)
    filled.passInterceptRisk = [](const float*, const float*, std::int32_t, PlayerRecord*, float) { return 0.5f; };
  if (!filled.findReceiverNear)
    filled.findReceiverNear = [](PlayerRecord*, const float*, std::int32_t) -> PlayerRecord* { return nullptr; };
  if (!filled.setPendingAction) filled.setPendingAction = [](PlayerRecord*, float, float, std::int32_t) {};
  if (!filled.updateChosenReceiver) filled.updateChosenReceiver = []() -> PlayerRecord* { return nullptr; };
  if (!filled.clearChosenReceiver) filled.clearChosenReceiver = [] {};
  if (!filled.checkOptionInRange) filled.checkOptionInRange = [](PlayerRecord*, float) { return false; };
  if (!filled.markDecisionTick) filled.markDecisionTick = [](PlayerRecord*) {};
  if (!filled.giveControlToTeammate) filled.giveControlToTeammate = [](PlayerRecord*) {};
  if (!filled.isPlayerAssigned) filled.isPlayerAssigned = [](const PlayerRecord*) { return false; };
  if (!filled.sniperActive) filled.sniperActive = [] { return false; };
  if (!filled.sniperUpdate) filled.sniperUpdate = [](PlayerRecord*) {};
  if (!filled.sniperRunner) filled.sniperRunner = []() -> PlayerRecord* { return nullptr; };
  if (!filled.findNearestOpponentOutfielder)
    filled.findNearestOpponentOutfielder = [](const PlayerRecord*, const float*, std::int32_t) -> PlayerRecord* {
      return nullptr;
    };
  if (!filled.nearestOpponent) filled.nearestOpponent = nearestOpponentByDistance;
  return filled;
}

// This is only a view of the task scratch, so the fields mean something only while the player is
// in TASK_RECEIVE.
ReceiveState* RECEIVE_state(PlayerRecord* player) { return reinterpret_cast<ReceiveState*>(player->taskScratch); }
const ReceiveState* RECEIVE_state(const PlayerRecord* player) {
  return reinterpret_cast<const ReceiveState*>(player->taskScratch);
}

// --- First-time plans ----------------------------------------------------------------------

void RECEIVE_notifyPass(PlayerRecord* player, const float target[3], std::int32_t frames, PlayerRecord* next,
                        std::int32_t nextKind) {
  if (!player || !target) return;
  if (inTask(player, kTaskShield)) SHIELD_passFromShield(player, target, frames, next);
  if (inTask(player, kTaskJostleTest)) SHIELD_passFromJostleTest(player, target, frames, next);
  // The task is read afresh after the shield calls, so a player whom one of them has moved into
  // the reception also gets the plan below.
  if (!inTask(player, TASK_RECEIVE)) return;
  ReceiveState& s = *RECEIVE_state(player);
  if (!acceptsPlan(s, PLAN_KICK_BY_TYPE)) return;
  s.planSet = 1;
  s.planTick = now();
  copy3(s.target, target);
  copy3(s.targetCopy, target);
  s.heading = headingFrom(body(player), target);
  // Target and frames are stored twice: the planners in receive_prepare.cpp change the working
  // pair and leave the copies as passed.
  s.frames = s.framesCopy = frames;
  s.planKind = PLAN_KICK_BY_TYPE;
  s.nextReceiverKind = nextKind;
  s.nextReceiver = RECEIVE_ref(next);
}

void RECEIVE_notifyPassSimple(PlayerRecord* player, const float target[3], std::int32_t frames, PlayerRecord* next) {
  RECEIVE_notifyPass(player, target, frames, next, 0);
}

void RECEIVE_expectPass(PlayerRecord* player, const float target[3], std::int32_t frames, float passParameter,
                        PlayerRecord* next, std::uint8_t diveHeader) {
  if (!player || !target) return;
  // This has to come first, as it is what can put a shielding player into the task tested next.
  leaveShield(player);
  // Only a receiver has a plan: another task's scratch is not ours to write.
  if (!inTask(player, TASK_RECEIVE)) return;
  ReceiveState& s = *RECEIVE_state(player);
  if (!acceptsPlan(s, PLAN_PASS_TO_POINT)) return;
  // A pass to himself counts as having no receiver, so it is stored with kind 0 instead of 2.
  if (next == player) next = nullptr;
  s.planSet = 1;
  copy3(s.target, target);
  copy3(s.targetCopy, target);
  s.planTick = now();
  s.heading = headingFrom(body(player), target);
  s.frames = s.framesCopy = frames;
  s.diveHeaderAllowed = diveHeader;
  s.planKind = PLAN_PASS_TO_POINT;
  s.passParameter = passParameter;
  s.nextReceiverKind = next ? 2 : 0;
  s.nextReceiver = RECEIVE_ref(next);
  // Makes RECEIVE_prepareTarget move the target ahead of the receiver, unless the touch is a
  // volley.
  s.leadTarget = 1;
}

void RECEIVE_expectThroughBall(PlayerRecord* player, float aimHeading, float power) {
  if (!player) return;
  const bool cameFromShield = leaveShield(player);
  if (!inTask(player, TASK_RECEIVE)) return;
  ReceiveState& s = *RECEIVE_state(player);
  if (!acceptsPlan(s, PLAN_SHOT)) return;
  // The middle of the attacked goal, 32 units up. The height goes into the target but plays no
  // part in the distance.
  const float goal[3] = {0.0f, 32.0f, attackedGoalZ(player)};
  const float d = distXZ(body(player), goal);
  const PlayerRecord* last = g_ball.lastOwner;
  const bool ownSideLast = last && sideOf(last) == sideOf(player);
  // During the first 40 ticks of a reception a distant shot is turned down. At 1500 units it
  // passes only if his own side had the ball last, at 2000 not even then, and at 1200 or less the
  // limit does not apply. Coming out of a shield lifts it altogether.
  if (now() - s.startTick < 40 && d > 1200.0f && !cameFromShield && !(ownSideLast && d < 1920.0f)) return;
  s.heading = aimHeading;
  s.power = power;
  s.planSet = 1;
  s.planTick = now();
  copy3(s.target, goal);
  s.planKind = PLAN_SHOT;
  s.nextReceiverKind = 0;
  RECEIVE_cpu().setPendingAction(player, s.desiredSpeed, aimHeading, s.touches);
  if (g_matchState.phase == kPhaseInPlay && player->team && player->team->opponent)
    KEEPER_onThroughBall(player->team->opponent->goalkeeper, player, aimHeading);
}

// --- The pending receiver --------------------------------------------------------------------

PlayerRecord* RECEIVE_findReceiver(int side) {
  if (side < 0 || side >= MATCH_SIDES) return nullptr;
  TeamRecord& t = g_teams[side];
  // Roster order decides: with two receivers on one side, the second is not seen.
  for (int i = 0; i < t.playerCount && i < TEAM_PLAYERS; ++i)
    if (inTask(t.players[i], TASK_RECEIVE)) return t.players[i];
  return nullptr;
}

bool RECEIVE_findEarliestReceiver(PlayerRecord** player, std::int32_t* frame, float point[3]) {
  PlayerRecord* best = RECEIVE_findReceiver(0);
  std::int32_t bestFrame = best ? RECEIVE_state(best)->pendingFrame : 0;
  PlayerRecord* other = RECEIVE_findReceiver(1);
  if (other) {
    const std::int32_t f = RECEIVE_state(other)->pendingFrame;
    // Frame 0 means that no contact is pending, so it cannot beat a real one. With 120 for side 0
    // and 115 for side 1, side 1 wins; equal frames stay with side 0.
    if (f != 0 && (f < bestFrame || bestFrame == 0)) {
      best = other;
      bestFrame = f;
    }
  }
  // The outputs are filled even when the result is false, for instance with a receiver whose frame
  // is 0. The point is left alone when there is no receiver.
  if (player) *player = best;
  if (frame) *frame = bestFrame;
  if (point && best) copy3(point, RECEIVE_state(best)->pendingPoint);
  return best && bestFrame != 0;
}

void RECEIVE_setPendingReceiver(PlayerRecord* player, std::int32_t frame, const float point[3]) {
  if (!player || !point) return;
  // His own entry is stored before the search below reads it; otherwise an old, earlier frame of
  // his could win over the new one.
  if (inTask(player, TASK_RECEIVE)) {
    ReceiveState& s = *RECEIVE_state(player);
    s.pendingFrame = frame;
    copy3(s.pendingPoint, point);
  }
  PlayerRecord* candidate = nullptr;
  std::int32_t candidateFrame = 0;
  float candidatePoint[3] = {0.0f, 0.0f, 0.0f};
  PendingReceiver& pr = g_matchState.pendingReceiver;
  // Only a strictly earlier receiver takes the place, so a tie goes to the player passed in. If he
  // is due at 130 and the other side's man at 125, the record names the other man.
  if (RECEIVE_findEarliestReceiver(&candidate, &candidateFrame, candidatePoint) && candidateFrame < frame) {
    pr.receiver = candidate;
    pr.arrivalFrame = candidateFrame;
    copy3(pr.arrival, candidatePoint);
  } else {
    pr.receiver = player;
    pr.arrivalFrame = frame;
    copy3(pr.arrival, point);
  }
  BALL_setControllingPlayer(pr.receiver);
  pr.active = 1;
  pr.setTick = static_cast<std::uint32_t>(now());
}

bool RECEIVE_getPendingReceiver(PlayerRecord** player, std::int32_t* frame, float point[3]) {
  const PendingReceiver& pr = g_matchState.pendingReceiver;
  // The arrival frame itself still counts. From the next tick on the record is stale, and the
  // outputs stay untouched.
  if (pr.active != 1 || now() > pr.arrivalFrame) return false;
  if (player) *player = pr.receiver;
  if (frame) *frame = pr.arrivalFrame;
  if (point) copy3(point, pr.arrival);
  return true;
}

bool RECEIVE_getPendingStamp(std::uint32_t* tick) {
  const PendingReceiver& pr = g_matchState.pendingReceiver;
  const bool active = pr.active != 0;
  // Unlike RECEIVE_getPendingReceiver, this does not look at whether the arrival has passed. An
  // inactive record gives the withdrawn mark instead of its last tick.
  if (tick) *tick = active ? pr.setTick : kWithdrawn;
  return active;
}

void RECEIVE_forgetAsNextReceiver(PlayerRecord* player) {
  for (PlayerRecord& other : g_players) {
    if (&other == player || !inTask(&other, TASK_RECEIVE)) continue;
    ReceiveState& s = *RECEIVE_state(&other);
    // Reference and kind are cleared together, so that no plan keeps a receiver kind without a
    // receiver.
    if (s.nextReceiver == RECEIVE_ref(player)) {
      s.nextReceiver = 0;
      s.nextReceiverKind = 0;
    }
  }
}

// Must run while the scratch still holds the reception, because the state is read without a task
// test. The next receiver's launch stamp was taken from the ball's count when he was prepared; it
// is cleared only if the plan was locked and he is still receiving.
void RECEIVE_onEndTask(PlayerRecord* player) {
  if (!player) return;
  const ReceiveState& s = *RECEIVE_state(player);
  PlayerRecord* next = RECEIVE_player(s.nextReceiver);
  if (s.receiverLost == 0 && next && s.planSet && s.planLocked && inTask(next, TASK_RECEIVE))
    RECEIVE_state(next)->launchStamp = 0;
}

void RECEIVE_refreshPartner(PlayerRecord* player) {
  ReceiveState& s = *RECEIVE_state(player);
  PlayerRecord* partner = RECEIVE_player(s.headerPartner);
  if (!partner) return;
  // The partner's stamp follows the ball's launch count while he is receiving. Once he has left
  // the task his scratch belongs to something else, so the link is dropped instead of written
  // through.
  if (inTask(partner, TASK_RECEIVE))
    RECEIVE_state(partner)->launchStamp = g_ball.launchCount;
  else
    s.headerPartner = 0;
}

void RECEIVE_abandon(PlayerRecord* player, std::int32_t holdFrames) {
  if (!player) return;
  if (player->actor) player->actor->SetUpdateCallback(nullptr, 0);
  PendingReceiver& pr = g_matchState.pendingReceiver;
  if (pr.receiver == player) pr.active = 0;
  pr.setTick = kWithdrawn;
  // The ball he has just played himself never comes back off his own body:
  // his follow-through still meets it a tick or two after the kick, and that
  // touch would make him the toucher again and wipe the pass's offside
  // snapshot and intended receiver.
  if (player->touchLaunchCount != g_ball.launchCount) player->touchLaunchCount = 0;
  player->noTouchFrame = now() + 2;
  // He has to be out of TASK_RECEIVE before the search at the end, or RECEIVE_findReceiver could
  // pick him again.
  PLAYER_endTask(player);
  if (holdFrames != 0)
    PLAYER_setTask(player, TASK_HOLD, true, false, holdFrames, 0);
  else
    PLAYER_setTask(player, TASK_BASE, true, false, 0, 0);
  BALL_releaseOwner(player, false);
  if (g_ball.controllingPlayer == player) {
    BALL_setControllingPlayer(nullptr);
    PlayerRecord* r = nullptr;
    std::int32_t f = 0;
    float at[3];
    // Passes control to a receiver still waiting on either side, if one has a frame other than 0.
    // This also switches the record on again and replaces the withdrawn stamp.
    if (RECEIVE_findEarliestReceiver(&r, &f, at)) RECEIVE_setPendingReceiver(r, f, at);
  }
}
