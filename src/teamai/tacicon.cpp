/*
 * Runs groups of up to three players through scripted sequences of steps, for human and CPU teams
 * alike. Each tick a side's manager first turns stick input or a CPU decision into an icon to
 * start, then updates the active icons, which update their actions. An action has two nested state
 * machines: actionState covers taking over, interrupting and releasing the player, and stepState
 * covers moving from step to step. TACTICSICON_run hands the resulting target and speed to its
 * caller. Create must come first, since without it Get returns null and lookups find nothing.
 */
#include "teamai/tacicon.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "actions/shield.h"
#include "actions/tasks.h"
#include "match/ball.h"
#include "match/controller.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/rules.h"
#include "match/useraction.h"
#include "platform/config.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "teamai/aigeometry.h"
#include "teamai/cpuai_util.h"
#include "teamai/formation.h"
#include "teamai/offball_runs.h"
#include "teamai/team.h"
#include "teamai/teammanager.h"
#include "teamai/teamqueries.h"

namespace AI {

namespace {

constexpr std::int32_t kTaskRun = 2;
// The task a player holds while following his steps. Update compares the player's taskId with it
// to notice that something else has taken him over.
constexpr std::int32_t kTaskIconRun = 49;

constexpr float kArrivalBox = 160.0f;
constexpr float kBeyondLine = 240.0f;
constexpr float kOnsideMargin = 48.0f;
constexpr float kPitchMargin = 320.0f;
constexpr float kCpuSearchRadius = 1728.0f;
constexpr float kBallNear = 288.0f;
constexpr float kFacingTolerance = 0.25f;
constexpr float kPressureDistance = 240.0f;
constexpr float kRunSpeed = 9.0f;
constexpr float kArrivedSpeed = 6.0f;
constexpr float kMinTimedSpeed = 1.5f;
constexpr std::int32_t kHoldTicks = 100;
// Timer conditions are multiplied by this to get ticks, so a value of 2 means 100 ticks.
constexpr float kTimerTicks = 50.0f;
constexpr float kApproachThreshold = 40.0f;
constexpr float kFeetToUnits = 3.2808f;
// This is 16000 squared, compared with squared distances in ChooseStartStep; a step farther away
// than that is not picked as the nearest.
constexpr float kFarStart = 256000000.0f;
constexpr std::int32_t kStickRelease = 32;

// Everything one side's icons own for a match.
struct SideIcons {
  // Icons and actions hold raw pointers into the objects above them, and actions also point at the
  // step lists in data. Members are destroyed in reverse order, so data has to stay first to
  // outlive its users.
  std::unique_ptr<TacticsIconDataManager> data;
  std::unique_ptr<TacticsIconManager> manager;
  std::unique_ptr<TacticsIcon> icons[TACICON_ICONS];
  std::unique_ptr<TacticsIconAction> actions[TACICON_ICONS][TACICON_PARTICIPANTS];
};
SideIcons g_sides[MATCH_SIDES];

bool configOn(const char* key) { return CONFIG_getInt(key) != 0; }
const float* pos(const PlayerRecord* p) { return cpuai::pos(p); }
// A side counts as human when its counter says so or when a listed player holds a controller; a
// null team has no humans.
bool hasHumans(const TeamRecord* t) {
  if (!t) return false;
  if (t->humanCount > 0) return true;
  for (int i = 0; i < t->playerCount && i < TEAM_PLAYERS; ++i)
    if (t->players[i] && t->players[i]->controller) return true;
  return false;
}
bool sniperOn() {
  const UserActionServices& ua = USERACTION_services();
  return ua.sniperActive && ua.sniperActive();
}
float defensiveLine(int side) {
  float z = 0.0f;
  // Falls back to 0 when the query fails, so the depth formulas still get a number.
  return TEAM_getDefensiveLine(side, &z) ? z : 0.0f;
}
float planar(const float a[3], const float b[3]) { return std::hypot(b[0] - a[0], b[2] - a[2]); }

}  // namespace

// --- Actions ------------------------------------------------------------------------

void TacticsIconAction::StepTarget(const TacticsIconStep& step, float zOverrideValue, float out[3]) const {
  // A step stores fractions, not positions. Depth 0 lies on line B and depth 1 lies 240 beyond
  // line A, so targets slide as the two lines move. With direction 1, A = -1000 and B = 1000,
  // depth 0.5 gives 1000 + 0.5 * (-2240) = -120 and depth 1 gives -1240.
  const TeamRecord* t = icon->manager->team;
  const int side = t->side;
  const bool dir1 = t->direction == 1;
  // Only x needs mirroring for the other direction; depth turns round by itself because the lines
  // and the sign of e change with the side.
  const float xf = dir1 ? step.x : 1.0f - step.x;
  // An override of -1 or less means none, which is why callers pass -1.0f to get the step's own
  // depth.
  const float zf = zOverrideValue > -1.0f ? zOverrideValue : step.z;
  const float A = defensiveLine(side), B = defensiveLine(1 - side);
  const float e = dir1 ? -kBeyondLine : kBeyondLine;
  const float hw = g_pitch.halfWidth;
  float x = hw * 2.0f * xf - hw;
  float z = B + zf * (A + e - B);
  // A target past line A is pulled back to 48 short of it. In the example above, -1240 becomes
  // -952. The pitch clamp comes afterwards and has the last word.
  if (step.has(TACICON_COND_ONSIDE)) {
    if (dir1 && z < A) z = A + kOnsideMargin;
    if (!dir1 && z > A) z = A - kOnsideMargin;
  }
  CPUAI_clampToPitch(&x, &z, kPitchMargin);
  out[0] = x;
  out[1] = 0.0f;
  out[2] = z;
}

void TacticsIconAction::ComputeTarget() {
  const TacticsIconStep& step = CurrentStep();
  if (step.has(TACICON_COND_NO_DROP_BACK)) {
    const TeamRecord* t = icon->manager->team;
    const float A = defensiveLine(t->side), B = defensiveLine(1 - t->side);
    // The same span StepTarget scales by, so c is the player's present depth in the units of
    // step.z. A zero span has no such depth and leaves zOverride as it was.
    const float span = A + (t->direction == 1 ? -kBeyondLine : kBeyondLine) - B;
    if (span != 0.0f) {
      const float c = (pos(player)[2] - B) / span;
      if (c < step.z) zOverride = c - 0.1f;
    }
  }
  StepTarget(step, zOverride, target);
}

// Enters a step and prepares the look-ahead that pacing and waiting depend on. The index is
// clamped, so stepping back from step 0 stays there. At least one step is required, because with a
// stepCount of 0 the clamp would give -1.
void TacticsIconAction::EnterStep(std::int32_t index) {
  stepIndex = index < 0 ? 0 : (index >= stepCount ? stepCount - 1 : index);
  const TacticsIconStep& step = CurrentStep();
  const TacticsIconCondition* noDropBack = step.find(TACICON_COND_NO_DROP_BACK);
  zOverride = noDropBack ? noDropBack->value : -1.0f;
  partnerColumn[0] = partnerColumn[1] = -1;
  partnerStep[0] = partnerStep[1] = -1;
  partnerStepLimit = 0;
  fixedSpeed = 0;
  // Looks ahead from the current step to the first one with a partner condition, and stops there.
  // That step becomes partnerStepLimit, the end of the path RecomputePath measures. A fixed-speed
  // condition on a step passed on the way turns timed speed off for the whole stretch.
  for (std::int32_t i = stepIndex; i < stepCount; ++i) {
    bool recorded = false;
    for (const TacticsIconCondition& c : (*steps)[static_cast<std::size_t>(i)].conditions) {
      if (c.type == TACICON_COND_PARTNER) {
        partnerStepLimit = i;
        for (int k = 0; k < 2 && !recorded; ++k)
          if (partnerColumn[k] == -1) {
            partnerColumn[k] = c.partnerColumn;
            partnerStep[k] = c.partnerStep;
            recorded = true;
          }
      }
      if (c.type == TACICON_COND_FIXED_SPEED) fixedSpeed = 1;
    }
    if (recorded) break;
  }
}

// Picks the step whose target is closest to the player, so that a run starting or resuming midway
// does not send him back to the beginning. A step marked as first caps this: if step 1 is marked
// and step 3 is nearest, the result is 1.
std::int32_t TacticsIconAction::ChooseStartStep(std::int32_t from) const {
  std::int32_t first = -1, nearest = -1;
  float best = kFarStart;
  const float* at = pos(player);
  for (std::int32_t i = from < 0 ? 0 : from; i < stepCount; ++i) {
    const TacticsIconStep& step = (*steps)[static_cast<std::size_t>(i)];
    if (first < 0 && step.has(TACICON_COND_FIRST_STEP)) first = i;
    float t[3];
    StepTarget(step, -1.0f, t);
    const float dx = t[0] - at[0], dz = t[2] - at[2];
    const float d = dx * dx + dz * dz;
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  if (nearest < 0) nearest = from < 0 ? 0 : from;
  return first >= 0 && first < nearest ? first : nearest;
}

// Tells whether the run may leave the current step. The step's mode is decided before its
// conditions, and a step without conditions stays put. Calls have side effects, since they advance
// stepTicks or approachSum, so call it at most once per tick.
bool TacticsIconAction::ConditionsAllow() {
  const TacticsIconStep& step = CurrentStep();
  if (step.mode == TACICON_MODE_END) return false;
  if (step.mode == TACICON_MODE_ADVANCE) return true;
  if (step.conditions.empty()) return false;
  // A timer overrides the step's other conditions. The comparison is strict: with a value of 2 the
  // 101st call is the first to return true.
  if (const TacticsIconCondition* timer = step.find(TACICON_COND_TIMER)) {
    ++stepTicks;
    return static_cast<std::int32_t>(timer->value * kTimerTicks) < stepTicks;
  }
  bool holds = false;
  // One condition that holds is enough. A later one that fails does not undo it.
  for (const TacticsIconCondition& c : step.conditions) {
    if (c.type == TACICON_COND_BALL_APPROACH) {
      // The approach needs another player on the ball. A loose ball, the runner's own possession
      // or too great a distance throws away the facing time gathered so far.
      const PlayerRecord* owner = g_ball.owner;
      if (!owner || owner == player) {
        approachSum = 0.0f;
        continue;
      }
      const float d = planar(pos(player), g_ball.position);
      if (d > c.value * kFeetToUnits) {
        approachSum = 0.0f;
        continue;
      }
      // Close to the ball the owner's facing no longer matters.
      if (d <= kBallNear) {
        holds = true;
        continue;
      }
      // Each tick adds up to 1 depending on how squarely the owner faces the runner: a difference
      // of 0 adds 1, 0.125 adds 0.5, and 0.25 or more adds nothing. The sum must exceed 40, so it
      // takes 41 ticks of exact facing. Looking away pauses the sum but does not clear it.
      const float f = std::fabs(AI_headingDelta(cpuai::facing(owner) - cpuai::headingFrom(pos(owner), pos(player))));
      const float add = (kFacingTolerance - f) / kFacingTolerance;
      approachSum += add > 0.0f ? add : 0.0f;
      if (approachSum > kApproachThreshold) holds = true;
    } else if (c.type == TACICON_COND_BALL_LINE) {
      const float dz = pos(player)[2] - g_ball.position[2];
      // The runner's offset from the ball along z is signed, so the comparison flips with the
      // playing direction.
      if (icon->manager->team->direction == 0 ? dz < c.value : dz > c.value) holds = true;
    }
  }
  return holds;
}

// Checks that the partners have reached the steps this player waits for. A partner already beyond
// the needed step counts as ready; one exactly on it must also have arrived.
bool TacticsIconAction::PartnersReady() const {
  for (int k = 0; k < 2; ++k) {
    if (partnerColumn[k] == -1) continue;
    const TacticsIconAction* partner = icon->FindByColumn(partnerColumn[k]);
    // A partner that cannot run (no player or steps, retired) holds nobody up.
    if (!partner || !partner->CanRun() || partner->actionState == 0) continue;
    const std::int32_t need = partnerStep[k];
    if (partner->stepIndex > need) continue;
    if (partner->stepIndex < need || !partner->arrived) return false;
    // The partner's own partner is checked too, so that a group of three leaves together.
    // References back to this action or to the partner itself are skipped, as following them would
    // make players wait on themselves.
    for (int j = 0; j < 2; ++j) {
      if (partner->partnerColumn[j] == -1 || partner->partnerColumn[j] == column ||
          partner->partnerColumn[j] == partner->column)
        continue;
      const TacticsIconAction* third = icon->FindByColumn(partner->partnerColumn[j]);
      if (!third || !third->CanRun() || third->actionState == 0) continue;
      const std::int32_t needThird = partner->partnerStep[j];
      if (third->stepIndex > needThird) continue;
      if (third->stepIndex < needThird || !third->arrived) return false;
    }
  }
  return true;
}

// Measures the way still to run: from the player to his target, then from target to target up to
// partnerStepLimit. Without a partner that limit is 0, so only the current leg counts. It needs
// this tick's target, hence the call after Update.
void TacticsIconAction::RecomputePath() {
  remainingPath = 0.0f;
  if (!CanRun() || actionState == 0) return;
  remainingPath = planar(pos(player), target);
  float previous[3] = {target[0], target[1], target[2]};
  for (std::int32_t i = stepIndex + 1; i <= partnerStepLimit && i < stepCount; ++i) {
    float next[3];
    StepTarget((*steps)[static_cast<std::size_t>(i)], -1.0f, next);
    remainingPath += planar(previous, next);
    std::memcpy(previous, next, sizeof previous);
  }
}

// Clears progress only. The target, actionState and partner data stay, so callers follow it with
// EnterStep where those partner fields matter.
void TacticsIconAction::Reset() {
  zOverride = -1.0f;
  stepState = stepTicks = arrived = stepIndex = 0;
  approachSum = 0.0f;
}

void TacticsIconAction::ReleasePlayer() {
  player->calledRun = 0;
  player->runState = 3;
  player->calledRunByte = 0;
  PLAYER_endTask(player);
  PLAYER_setTask(player, TASK_BASE, false, false, 0, 0);
}

// Advances by at most one state per tick. State 1 runs to the target, 2 sorts out the arrival, 3
// moves on, 4 waits for conditions, 5 and 6 hold and then go back a step, 7 stays, 8 covers the
// player having the ball, 9 waits for partners, and 0 is finished.
void TacticsIconAction::RunStepMachine() {
  switch (stepState) {
    case 1: {
      const float* at = pos(player);
      // Arrival is tested on each axis separately, so the zone is a square reaching 160 either
      // way, not a circle.
      if (std::fabs(at[0] - target[0]) <= kArrivalBox && std::fabs(at[2] - target[2]) <= kArrivalBox) stepState = 2;
      break;
    }
    case 2: {
      arrived = 1;
      // Both counters start afresh on arrival; the hold, timer and approach tests in the later
      // states count from here.
      stepTicks = 0;
      approachSum = 0.0f;
      const TacticsIconStep& step = CurrentStep();
      if (step.mode == TACICON_MODE_END) stepState = 0;
      else if (step.mode == TACICON_MODE_STAY) stepState = 7;
      else if (step.mode == TACICON_MODE_HOLD) stepState = 5;
      else if (step.has(TACICON_COND_PARTNER)) stepState = 9;
      else if (!ConditionsAllow()) stepState = 4;
      else stepState = IsLastStep() ? 0 : 3;
      break;
    }
    case 3:
      if (IsLastStep()) {
        stepState = 0;
      } else {
        // arrived has to drop together with the step change, because PartnersReady and GetSpeed
        // read it as belonging to the current stepIndex.
        arrived = 0;
        stepTicks = 0;
        EnterStep(stepIndex + 1);
        PLAYER_raiseArm(player);
        stepState = 1;
      }
      break;
    case 4:
      if (ConditionsAllow()) stepState = IsLastStep() ? 0 : 3;
      break;
    case 5:
      // stepTicks was zeroed on arrival, so the player holds for 101 ticks before turning back to
      // the previous step.
      if (++stepTicks > kHoldTicks) stepState = 6;
      break;
    case 6:
      arrived = 0;
      stepTicks = 0;
      EnterStep(stepIndex - 1);
      stepState = 1;
      break;
    case 7:
      break;
    case 8: {
      const TacticsIconStep& step = CurrentStep();
      // Reached after an interruption during which the player had the ball. Once he no longer has
      // it, the step's conditions decide whether the run ends, resumes towards the same step or
      // skips to the next.
      if (g_ball.owner == player) stepState = 8;
      else if (step.has(TACICON_COND_END_ON_BALL)) stepState = 0;
      else if (!step.has(TACICON_COND_NOT_HOLDING)) stepState = 1;
      else stepState = IsLastStep() ? 0 : 3;
      break;
    }
    case 9: {
      const TacticsIconStep& step = CurrentStep();
      if (!PartnersReady()) stepState = 9;
      else if (step.has(TACICON_COND_BALL_APPROACH) || step.has(TACICON_COND_BALL_LINE) || step.has(TACICON_COND_TIMER))
        stepState = 4;
      else stepState = 3;
      break;
    }
    default:
      arrived = 0;
      break;
  }
}

// Drives the player's take-over: 1 waits for the base task, 2 starts, 3 runs, 4 is interrupted by
// another task, 5 resumes, 6 cleans up and 0 is idle.
void TacticsIconAction::Update() {
  const TeamRecord* team = icon->manager->team;
  if (!CanRun()) {
    // Retired untouched: nobody runs for this participant.
    actionState = 0;
    return;
  }
  const PlayerRecord* owner = g_ball.owner;
  const PlayerRecord* kicker = g_ball.lastKicker;
  // The run ends when play stops, when the opponents kicked or own the ball, when the owner's role
  // is 0, or when the team's first human player presses the cancel slot. State 6 is then handled
  // in this same call.
  bool abort = g_matchState.phase != PHASE_IN_PLAY || (kicker && kicker->team != team) ||
               (owner && (owner->team != team || owner->role == 0));
  if (!abort) {
    const PlayerRecord* human = TEAM_getFirstHumanPlayer(team);
    abort = human && USERACTION_wasSlot15Pressed(human);
  }
  if (abort && actionState != 0) actionState = 6;
  switch (actionState) {
    case 1:
      actionState = player->taskId == TASK_BASE ? 2 : 1;
      break;
    case 2:
      PLAYER_raiseArm(player);
      Reset();
      stepState = 1;
      EnterStep(ChooseStartStep(0));
      // The target is computed before the task changes, so TACTICSICON_run already answers with
      // the new step when the run task asks.
      ComputeTarget();
      PLAYER_endTask(player);
      PLAYER_setTask(player, kTaskIconRun, false, false, 0, 0);
      actionState = 3;
      break;
    case 3:
      RunStepMachine();
      // Recomputed each tick because the lines behind the target move, even while the player
      // stands waiting.
      if (stepState != 0 || CurrentStep().mode == TACICON_MODE_STAY) ComputeTarget();
      // Losing the task is tested first: an interrupted player goes to state 4 and keeps his
      // stepIndex, so that he can resume.
      actionState = player->taskId != kTaskIconRun ? 4 : (stepState != 0 ? 3 : 6);
      break;
    case 4:
      if (player->taskId == TASK_BASE && stepState != 0) {
        actionState = 5;
      } else {
        // Having the ball is remembered as step state 8, so the step machine decides after the
        // resumption how to go on.
        if (g_ball.owner == player) stepState = 8;
        actionState = 4;
      }
      break;
    case 5:
      PLAYER_raiseArm(player);
      // The search starts at the current step, so a resumed run may skip ahead but does not repeat
      // finished steps.
      EnterStep(ChooseStartStep(stepIndex));
      ComputeTarget();
      PLAYER_endTask(player);
      PLAYER_setTask(player, kTaskIconRun, false, false, 0, 0);
      actionState = 3;
      break;
    case 6:
      Reset();
      EnterStep(0);
      // A player who has moved on to another task keeps it; only one still in the run task is sent
      // back to base.
      if (player->taskId == kTaskIconRun) ReleasePlayer();
      actionState = 0;
      break;
    default:
      actionState = 0;
      break;
  }
}

// --- Icons ---------------------------------------------------------------------------

TacticsIconAction* TacticsIcon::FindByColumn(std::int32_t column) {
  for (TacticsIconAction* a : actions)
    if (a && a->column == column) return a;
  return nullptr;
}

void TacticsIcon::Update() {
  bool running = false;
  longestPath = 0.0f;
  for (TacticsIconAction* a : actions) {
    if (!a) continue;
    a->Update();
    a->RecomputePath();
    if (a->remainingPath > longestPath) longestPath = a->remainingPath;
    running = running || a->actionState != 0;
  }
  // The longest remaining path at full speed sets the time for the whole group. GetSpeed divides
  // the other paths by it so that the runners arrive together.
  groupTime = longestPath / kRunSpeed;
  // The icon switches itself off once its last action is idle, which makes it available to
  // MayStart again.
  active = running ? 1 : 0;
}

// --- The manager ------------------------------------------------------------------------

void TacticsIconManager::CreateSide(int side, TacticsIconDataManager* data) {
  SideIcons& s = g_sides[side];
  s.manager = std::make_unique<TacticsIconManager>();
  s.manager->team = &g_teams[side];
  for (int j = 0; j < TACICON_ICONS; ++j) {
    s.icons[j] = std::make_unique<TacticsIcon>();
    TacticsIcon* icon = s.icons[j].get();
    TacticsIconBlock* block = &data->blocks[j];
    icon->block = block;
    icon->manager = s.manager.get();
    // A count outside 0 to 3 is treated as 0, which keeps the loop below inside the block's
    // arrays; such an icon is refused by MayStart.
    icon->participantCount = block->count >= 0 && block->count <= 3 ? block->count : 0;
    for (int k = 0; k < icon->participantCount; ++k) {
      s.actions[j][k] = std::make_unique<TacticsIconAction>();
      TacticsIconAction* a = s.actions[j][k].get();
      a->icon = icon;
      a->player = block->player[k];
      a->column = block->column[k];
      a->steps = &block->steps[k];
      a->stepCount = block->stepCount(k);
      icon->actions[k] = a;
    }
    s.manager->icons[j] = icon;
  }
}

void TacticsIconManager::Create() {
  // Tearing down comes before the switch is read, so turning the feature off also removes the
  // icons of an earlier match.
  DestroyAll();
  if (!configOn("RIRIZOVIV/TACTICS_ICON")) return;
  for (int side = 0; side < MATCH_SIDES; ++side) {
    std::int32_t counts[TACICON_ICONS] = {0, 0, 0, 0};
    std::int32_t positions[TACICON_ICONS][3], iconIds[TACICON_ICONS][3];
    if (configOn("RIRIZOVIV/TI_DEBUG_DATA_USE")) {
      LoadDebugData(side, counts, positions, iconIds);
    } else {
      // The roster tables are flat with three entries per icon: icon 2, participant 1 is entry 7.
      // Without a roster side the counts are 0 and the entries -1.
      const MatchRoster::Side* r = MATCHROSTER_getSide(side);
      for (int j = 0; j < TACICON_ICONS; ++j) {
        counts[j] = r ? r->words[j] : 0;
        for (int k = 0; k < 3; ++k) {
          positions[j][k] = r ? r->tableA[j * 3 + k] : -1;
          iconIds[j][k] = r ? r->tableB[j * 3 + k] : -1;
        }
      }
    }
    auto data = std::make_unique<TacticsIconDataManager>();
    data->Init(counts, positions, iconIds);
    data->Load(side);
    g_sides[side].data = std::move(data);
    TACTICSICON_setDataManager(side, g_sides[side].data.get());
    CreateSide(side, g_sides[side].data.get());
  }
}

void TacticsIconManager::DestroyAll() {
  for (int side = 0; side < MATCH_SIDES; ++side) {
    SideIcons& s = g_sides[side];
    // Actions go first, then icons, the manager and the data, so nothing is left pointing at freed
    // steps.
    for (auto& row : s.actions)
      for (auto& a : row) a.reset();
    for (auto& i : s.icons) i.reset();
    s.manager.reset();
    if (s.data) s.data->Free();
    // Unregisters only this side's own data manager, and must do so before the reset clears the
    // pointer it compares with.
    if (TACTICSICON_dataManager(side) == s.data.get()) TACTICSICON_setDataManager(side, nullptr);
    s.data.reset();
  }
}

void TacticsIconManager::UpdateAll() {
  for (int side = 0; side < MATCH_SIDES; ++side)
    if (TacticsIconManager* m = Get(side)) m->Update();
}

TacticsIconManager* TacticsIconManager::Get(int side) {
  return side >= 0 && side < MATCH_SIDES ? g_sides[side].manager.get() : nullptr;
}

bool TacticsIconManager::LoadDebugData(int side, std::int32_t counts[TACICON_ICONS],
                                       std::int32_t positions[TACICON_ICONS][3],
                                       std::int32_t iconIds[TACICON_ICONS][3]) {
  std::int32_t size = 0;
  void* file = FILE_load(side == 0 ? TACICON_DEBUG_HOME : TACICON_DEBUG_AWAY, 0, false, &size);
  const bool ok = TACTICSICON_parseDebugData(static_cast<const std::uint8_t*>(file),
                                             file && size > 0 ? static_cast<std::size_t>(size) : 0, counts,
                                             positions, iconIds);
  if (file) MEM_free(file);
  return ok;
}

// Gives the index of the first formation whose name equals the one in the debug file, or -1 when
// no name can be read or none matches.
std::int32_t TacticsIconManager::GetTeamFormation(int side) {
  std::int32_t size = 0;
  void* file = FILE_load(side == 0 ? TACICON_DEBUG_HOME : TACICON_DEBUG_AWAY, 0, false, &size);
  char name[16];
  const bool ok = TACTICSICON_debugFormationName(static_cast<const std::uint8_t*>(file),
                                                 file && size > 0 ? static_cast<std::size_t>(size) : 0, name);
  if (file) MEM_free(file);
  if (!ok) return -1;
  for (int i = 0; i < FORMATION_nameCount(); ++i) {
    const char* n = FORMATION_getName(i);
    if (n && std::strcmp(n, name) == 0) return i;
  }
  return -1;
}

std::int32_t TacticsIconManager::ActiveCount() const {
  std::int32_t n = 0;
  for (const TacticsIcon* i : icons)
    if (i && i->active) ++n;
  return n;
}

bool TacticsIconManager::IsAnyActive() const { return ActiveCount() > 0; }

// Stops every active icon at once instead of letting state 6 do it on the next update, and drops a
// pending choice and the CPU's build-up as well.
void TacticsIconManager::CancelAll() {
  for (TacticsIcon* icon : icons) {
    if (!icon || !icon->active) continue;
    icon->active = 0;
    for (TacticsIconAction* a : icon->actions) {
      if (!a) continue;
      if (a->CanRun()) {
        a->Reset();
        a->EnterStep(0);
        // The ball carrier keeps his task: only the runners are sent back.
        if (g_ball.owner != a->player) a->ReleasePlayer();
      }
      a->actionState = 0;
    }
  }
  chosenIcon = activatingIcon = -1;
  stickState = heldTicks = cpuBudget = 0;
}

// Finds the running action of a player. Idle actions and inactive icons are passed over, so
// GetTarget, IsArrived and GetSpeed answer only during a run.
TacticsIconAction* TacticsIconManager::FindAction(const PlayerRecord* player) const {
  if (!player) return nullptr;
  for (const TacticsIcon* icon : icons) {
    if (!icon || !icon->active) continue;
    for (TacticsIconAction* a : icon->actions)
      if (a && a->player == player && a->actionState != 0) return a;
  }
  return nullptr;
}

bool TacticsIconManager::GetTarget(const PlayerRecord* player, float out[3]) const {
  const TacticsIconAction* a = FindAction(player);
  if (!a) return false;
  std::memcpy(out, a->target, sizeof a->target);
  return true;
}

std::int32_t TacticsIconManager::IsArrived(const PlayerRecord* player) const {
  const TacticsIconAction* a = FindAction(player);
  return a ? a->arrived : 0;
}

float TacticsIconManager::GetSpeed(const PlayerRecord* player) const {
  const TacticsIconAction* a = FindAction(player);
  if (!a) return 0.0f;
  // Untimed without a partner, with a fixed speed, or before the group has a time.
  if (a->partnerColumn[0] == -1 || a->fixedSpeed || !(a->icon->groupTime > 0.0f))
    return a->arrived ? kArrivedSpeed : kRunSpeed;
  // Shares out the pace by distance. With paths of 900 and 450 the group time is 900 / 9 = 100
  // ticks, giving speeds of 9 and 4.5; a path of 90 would give 0.9 and is raised to 1.5.
  const float v = a->remainingPath / a->icon->groupTime;
  return v < kMinTimedSpeed ? kMinTimedSpeed : v;
}

// Scores the moment from 0 to 1 and sets how many icons may be active at once. Possession time
// weighs half, match time and mentality 0.3, and room around the ball owner 0.2. With 250 held
// ticks, full room and a time share of 0, the score is 0.7 and the budget 2.
bool TacticsIconManager::DecideCpuUse() {
  // Grows from 0 at 50 ticks to 1 at 250; 150 ticks give 0.5.
  const float a = heldTicks <= 50 ? 0.0f : (heldTicks <= 250 ? static_cast<float>(heldTicks - 50) * 0.005f : 1.0f);
  const std::int32_t mentality = TEAM_getMentality(team->side);
  const float s = mentality == 0 ? 0.0f : mentality == 1 ? 0.25f : mentality == 3 ? 0.75f : mentality == 4 ? 1.0f : 0.5f;
  const float t = cpuai::clampf(TEAM_matchTime() * (s + 0.2f), 0.0f, 1.0f);
  float p = 0.0f;
  const PlayerRecord* owner = g_ball.owner;
  if (owner && owner->team == team) {
    const PlayerRecord* chaser = team->opponent ? ai::chaseCandidate(*team->opponent) : nullptr;
    // No chaser counts as full room; otherwise the room grows with his distance up to 240.
    p = chaser ? planar(pos(owner), pos(chaser)) / kPressureDistance : 1.0f;
    if (p > 1.0f) p = 1.0f;
  }
  const float v = 0.2f * p + 0.3f * t + 0.5f * a;
  cpuBudget = v > 0.8f ? 3 : (v > 0.6f ? 2 : (v > 0.4f ? 1 : 0));
  return v > 0.4f;
}

// Picks the idle icon that has a step target closest to one of its runners, within 1728. The
// player on the ball does not count as a runner. The result is -1 when the budget is used up or
// nothing is near enough.
std::int32_t TacticsIconManager::ChooseCpuIcon(const PlayerRecord* controlling) const {
  if (ActiveCount() >= cpuBudget) return -1;
  std::int32_t best = -1;
  float bestValue = kCpuSearchRadius;
  for (int j = 0; j < TACICON_ICONS; ++j) {
    const TacticsIcon* icon = icons[j];
    if (!icon || icon->active) continue;
    for (const TacticsIconAction* a : icon->actions) {
      if (!a || !a->CanRun() || a->player == controlling) continue;
      const float* at = pos(a->player);
      for (const TacticsIconStep& step : *a->steps) {
        float t[3];
        a->StepTarget(step, -1.0f, t);
        // Depth counts for only 0.3, so lateral fit matters more: 1000 off in z and 400 in x gives
        // the square root of 300² + 400², which is 500.
        const float dz = 0.3f * (t[2] - at[2]), dx = t[0] - at[0];
        const float v = std::sqrt(dz * dz + dx * dx);
        if (v < bestValue) {
          bestValue = v;
          best = j;
        }
      }
    }
  }
  return best;
}

bool TacticsIconManager::MayStart(std::int32_t i, const PlayerRecord* controlling) const {
  // An index of -1, meaning no direction or no suitable CPU icon, is turned away here, so the
  // trigger code may pass it on unchecked.
  if (activatingIcon == -1 || i < 0 || i >= TACICON_ICONS || sniperOn()) return false;
  const PlayerRecord* owner = g_ball.owner;
  if (!controlling || owner != controlling || owner->team != team) return false;
  if (owner->taskId != TASK_BASE && owner->taskId != TASK_RECEIVE && owner->taskId != TASK_SHIELD) return false;
  const TacticsIcon* icon = icons[i];
  if (!icon || icon->participantCount < 1 || icon->active) return false;
  for (const TacticsIconAction* a : icon->actions) {
    if (!a || !a->player) continue;
    // An icon is refused if one of its players is still running for another, as two actions would
    // otherwise fight over his task.
    for (const TacticsIcon* other : icons) {
      if (!other || other == icon || !other->active) continue;
      for (const TacticsIconAction* b : other->actions)
        if (b && b->player == a->player && b->actionState != 0) return false;
    }
  }
  return true;
}

void TacticsIconManager::Activate(std::int32_t i) {
  TacticsIcon* icon = icons[i];
  icon->active = 1;
  icon->longestPath = icon->groupTime = 0.0f;
  for (TacticsIconAction* a : icon->actions) {
    if (!a) continue;
    a->Reset();
    if (!a->CanRun()) a->actionState = 6;
    else a->actionState = a->player->taskId == TASK_BASE || a->player->taskId == kTaskRun ? 2 : 1;
  }
}

// Looks for a new request and stores it in chosenIcon. CPU sides ask DecideCpuUse; human sides
// need the combo held and the right stick off zero. stickState is rewritten either way, so a
// failed test also drops a request in progress.
bool TacticsIconManager::TriggerTest(const PlayerRecord* controlling, bool human) {
  bool trigger = false;
  if (!human) {
    if (configOn("RIRIZOVIV/TI_CPU_USE") && DecideCpuUse()) {
      chosenIcon = ChooseCpuIcon(controlling);
      trigger = true;
    }
  } else if (controlling && USERACTION_isComboHeld(controlling)) {
    const ControllerRecord* c = controlling->controller;
    const std::int32_t a = CONTROLLER_padSlot(c, 0, PAD_RIGHT_X), b = CONTROLLER_padSlot(c, 0, PAD_RIGHT_Y);
    if (a != 0 || b != 0) {
      chosenIcon = TACTICSICON_stickDirection(a, b);
      trigger = true;
    }
  }
  stickState = trigger ? 1 : 0;
  return trigger;
}

// Spreads a request over several ticks: state 0 looks for a trigger, 1 waits for the stick to be
// released, 2 activates. The CPU passes through state 1 without waiting. If the situation turns
// unsuitable, a request waiting in state 2 is lost.
void TacticsIconManager::UpdateStick() {
  if (!configOn("RIRIZOVIV/TI_ANALOG_STICK")) return;
  const bool human = hasHumans(team);
  const PlayerRecord* owner = g_ball.owner;
  const PlayerRecord* P = human ? TEAM_getFirstHumanPlayer(team) : (owner && owner->team == team ? owner : nullptr);
  const bool ready = P && (!human || P->controller) && g_matchState.phase == PHASE_IN_PLAY && ai::attackingFlag(*team) &&
                     (!owner || owner->team == team);
  if (!ready) {
    TriggerTest(P, human);
  } else if (stickState == 1) {
    if (!human) {
      stickState = 2;
    } else if (P) {
      const ControllerRecord* c = P->controller;
      const std::int32_t a = CONTROLLER_padSlot(c, 0, PAD_RIGHT_X), b = CONTROLLER_padSlot(c, 0, PAD_RIGHT_Y);
      const bool released = !USERACTION_isComboHeld(P) || (a == 0 && b == 0);
      // An analogue stick rarely rests at exactly 0, so up to 32 either way counts as centred;
      // other input must read 0 or the combo must be let go.
      const bool centred = CONTROLLER_isAnalogue(c, PAD_RIGHT_X) && CONTROLLER_isAnalogue(c, PAD_RIGHT_Y) &&
                           std::abs(a) <= kStickRelease && std::abs(b) <= kStickRelease;
      if (released || centred) {
        stickState = 2;
      } else {
        // The stick on its way back to the centre points nowhere: the last clear direction stands.
        const std::int32_t d = TACTICSICON_stickDirection(a, b);
        if (d >= 0) chosenIcon = d;
      }
    }
  } else if (stickState == 2) {
    // Set before MayStart, which refuses everything while activatingIcon is -1. The last line of
    // the method clears it again each tick.
    activatingIcon = chosenIcon;
    if (MayStart(activatingIcon, P)) {
      Activate(activatingIcon);
      chosenIcon = activatingIcon = -1;
      // Starting over at 0 makes the CPU build up possession time again before its next icon. A
      // refused icon leaves heldTicks alone, so the CPU can soon try again.
      heldTicks = cpuBudget = 0;
    }
    stickState = 0;
  } else {
    TriggerTest(P, human);
  }
  activatingIcon = -1;
}

void TacticsIconManager::Update() {
  // Input comes first, so an icon activated now already gets its first update in this tick.
  UpdateStick();
  for (TacticsIcon* icon : icons)
    if (icon && icon->active) icon->Update();
  // Counts ticks in open play while the ball has an owner; a loose ball or a stoppage sets it back
  // to 0.
  heldTicks = g_ball.owner && g_matchState.phase == PHASE_IN_PLAY ? heldTicks + 1 : 0;
}

}  // namespace AI

std::int32_t TACTICSICON_stickDirection(std::int32_t a, std::int32_t b) { return USERACTION_stickDirection(a, b); }

// Fills the three outputs only when the player has a running action; on false they are left
// untouched.
bool TACTICSICON_run(const PlayerRecord* player, float target[3], float* speed, bool* watchOwner) {
  if (!player || !player->team) return false;
  const AI::TacticsIconManager* m = AI::TacticsIconManager::Get(player->team->side);
  if (!m || !m->GetTarget(player, target)) return false;
  *speed = m->GetSpeed(player);
  *watchOwner = m->IsArrived(player) != 0;
  return true;
}

// Folds the icon state of both sides into one number for comparing simulations. The order of the
// fields is part of the result, so a changed order gives different hashes. Without any manager the
// result is 0.
std::uint64_t TACTICSICON_stateHash() {
  if (!AI::TacticsIconManager::Get(0) && !AI::TacticsIconManager::Get(1)) return 0;
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::uint32_t v) {
    // Bytes are taken lowest first by shifting, which makes the hash independent of the machine's
    // byte order.
    for (int i = 0; i < 4; ++i) {
      h ^= (v >> (8 * i)) & 0xFFu;
      h *= 1099511628211ull;
    }
  };
  auto mixf = [&mix](float f) {
    std::uint32_t u = 0;
    // Floats go in by their bit pattern, so even the smallest difference shows.
    std::memcpy(&u, &f, 4);
    mix(u);
  };
  for (int side = 0; side < MATCH_SIDES; ++side) {
    const AI::TacticsIconManager* m = AI::TacticsIconManager::Get(side);
    if (!m) continue;
    for (std::int32_t v : {m->chosenIcon, m->activatingIcon, m->stickState, m->heldTicks, m->cpuBudget})
      mix(static_cast<std::uint32_t>(v));
    for (const AI::TacticsIcon* icon : m->icons) {
      if (!icon) continue;
      mix(static_cast<std::uint32_t>(icon->active));
      mixf(icon->longestPath);
      for (const AI::TacticsIconAction* a : icon->actions) {
        if (!a) continue;
        for (std::int32_t v : {a->arrived, a->stepIndex, a->stepTicks, a->stepState, a->actionState,
                               a->partnerStepLimit, a->fixedSpeed})
          mix(static_cast<std::uint32_t>(v));
        // target[1] is left out because StepTarget always writes 0 there.
        for (float f : {a->remainingPath, a->approachSum, a->zOverride, a->target[0], a->target[2]}) mixf(f);
      }
    }
  }
  return h;
}
