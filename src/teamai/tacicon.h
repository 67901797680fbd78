// The tactics-icon manager: each side has four prepared attacking moves (up,
// right, down, left). A human starts one by holding the combo (slots 12 and
// 13) and pushing the second stick (slots 2 and 3) its way, then letting go;
// a computer side starts them by itself (RIRIZOVIV/TI_CPU_USE). An active
// icon sends its one to three participants on their scripted runs (the steps
// of teamai/tacicon_data.h) in task 49, which asks the manager each tick for
// the target, the speed and whether the player has arrived.
//
// Switches: RIRIZOVIV/TACTICS_ICON (the feature: archive, managers, task 49),
// RIRIZOVIV/TI_ANALOG_STICK (icons are triggered at all), RIRIZOVIV/TI_CPU_USE
// (a computer side triggers icons), RIRIZOVIV/TI_DEBUG_DATA_USE (the icons
// come from the debug files rather than the match roster).
//
// An action whose participant has no player or no steps is retired without
// touching anybody; the rest of its icon runs on.
#pragma once

#include <cstdint>

#include "teamai/tacicon_data.h"

struct PlayerRecord;
struct TeamRecord;

namespace AI {

class TacticsIcon;
class TacticsIconManager;

class TacticsIconAction {
 public:
  std::int32_t arrived = 0;
  std::int32_t stepIndex = 0;
  std::int32_t stepTicks = 0;
  std::int32_t stepCount = 0;
  std::int32_t stepState = 0;
  std::int32_t actionState = 0;
  std::int32_t column = -1;
  std::int32_t partnerStepLimit = 0;
  std::int32_t partnerColumn[2] = {-1, -1};
  std::int32_t partnerStep[2] = {-1, -1};
  float remainingPath = 0.0f;
  std::int32_t fixedSpeed = 0;
  float approachSum = 0.0f;
  float zOverride = -1.0f;
  float target[3] = {0.0f, 0.0f, 0.0f};
  TacticsIcon* icon = nullptr;
  PlayerRecord* player = nullptr;
  const TacticsIconSteps* steps = nullptr;

  // A participant that can run: a player and at least one step.
  bool CanRun() const { return player && steps && !steps->empty(); }
  const TacticsIconStep& CurrentStep() const { return (*steps)[static_cast<std::size_t>(stepIndex)]; }
  void Update();
  // The target of a step for this action's player (no side effects).
  void StepTarget(const TacticsIconStep& step, float zOverrideValue, float out[3]) const;
  void ComputeTarget();
  void EnterStep(std::int32_t index);
  std::int32_t ChooseStartStep(std::int32_t from) const;
  bool ConditionsAllow();
  bool PartnersReady() const;
  void RecomputePath();
  void Reset();
  // The action's reset of a finished run and the player's return to task 4.
  void ReleasePlayer();

 private:
  void RunStepMachine();
  bool IsLastStep() const { return stepIndex >= stepCount - 1; }
};

class TacticsIcon {
 public:
  std::int32_t active = 0;
  std::int32_t participantCount = 0;
  float longestPath = 0.0f;
  float groupTime = 0.0f;
  TacticsIconBlock* block = nullptr;
  TacticsIconManager* manager = nullptr;
  TacticsIconAction* actions[TACICON_PARTICIPANTS] = {nullptr, nullptr, nullptr};

  void Update();
  TacticsIconAction* FindByColumn(std::int32_t column);
};

class TacticsIconManager {
 public:
  TeamRecord* team = nullptr;
  std::int32_t chosenIcon = -1;
  std::int32_t activatingIcon = -1;
  std::int32_t stickState = 0;
  std::int32_t heldTicks = 0;
  std::int32_t cpuBudget = 0;
  TacticsIcon* icons[TACICON_ICONS] = {nullptr, nullptr, nullptr, nullptr};

  // Match start: both sides' managers (when RIRIZOVIV/TACTICS_ICON is on).
  static void Create();
  static void DestroyAll();
  static void UpdateAll();
  // The side's manager; null when the icons are off.
  static TacticsIconManager* Get(int side);
  // The side's debug icons; false when the file does not exist.
  static bool LoadDebugData(int side, std::int32_t counts[TACICON_ICONS], std::int32_t positions[TACICON_ICONS][3],
                            std::int32_t iconIds[TACICON_ICONS][3]);
  // The database formation id the side's debug file names; -1 none.
  static std::int32_t GetTeamFormation(int side);
  // A side's managers made from a data manager already loaded (tests).
  static void CreateSide(int side, TacticsIconDataManager* data);

  void Update();
  bool IsAnyActive() const;
  void CancelAll();
  TacticsIconAction* FindAction(const PlayerRecord* player) const;
  bool GetTarget(const PlayerRecord* player, float out[3]) const;
  std::int32_t IsArrived(const PlayerRecord* player) const;
  float GetSpeed(const PlayerRecord* player) const;

  bool DecideCpuUse();
  std::int32_t ChooseCpuIcon(const PlayerRecord* controlling) const;
  bool MayStart(std::int32_t icon, const PlayerRecord* controlling) const;
  void Activate(std::int32_t icon);
  std::int32_t ActiveCount() const;

 private:
  void UpdateStick();
  bool TriggerTest(const PlayerRecord* controlling, bool human);
};

}  // namespace AI

// The task-49 query of the match (MatchTeamQueries::tacticsIconRun): the
// player's target and speed; watchOwner once he has arrived. False without a
// running action for him.
bool TACTICSICON_run(const PlayerRecord* player, float target[3], float* speed, bool* watchOwner);
// A digest of both managers' state for the match's state hash.
std::uint64_t TACTICSICON_stateHash();
// The second stick's direction (0 up, 1 right, 2 down, 3 left, -1 none) of
// axes a (across) and b (along), -128..127.
std::int32_t TACTICSICON_stickDirection(std::int32_t a, std::int32_t b);
