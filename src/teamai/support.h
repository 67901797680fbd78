// Support-attack runs: while a team keeps the ball in open play, full-backs
// and wide players overlap down their flank and central midfielders push into
// the channel beside the ball. One manager holds up to five runs; the base
// task asks it whether a player should start one and creates it, the run puts
// the player into the run task (50) and that task reads the run's target,
// speed and sprint from the manager each tick. The match runs the manager only
// when the SUPPORT_ATTACK_RUNS switch of the AI tuning is on.
#pragma once

#include <cstdint>

struct PlayerRecord;

namespace AI {

class SupportAttack {
 public:
  enum State : std::int32_t { kStart = 0, kRunning = 1, kSprinting = 2, kStopping = 3, kStopped = 4 };
  enum Kind : std::int32_t { kFlank = 1, kCentre = 2 };

  SupportAttack(PlayerRecord* runner, std::int32_t kind);
  virtual ~SupportAttack() = default;
  virtual void Update() = 0;
  virtual bool IsSprinting() const = 0;
  virtual bool IsDone() const = 0;

  std::int32_t state = kStart;
  PlayerRecord* runner;
  float point[3];
  float desiredSpeed = 3.0f;
  std::int32_t flank;  // 0 the left zones 0-1, 1 the right zones 3-4, -1 the centre zone 2
  std::int32_t kind;
  std::int32_t elapsed = 0;     // ticks since the current possession began
  std::int32_t stallCount = 0;  // consecutive updates far across from the ball

 protected:
  // Far across from the ball too long: the count goes back to 0 and the test fires.
  bool Stalled();
  // Stopped, and the runner has left the run task.
  bool Finished() const;
  // The aggression factor of the run (k: its growth per tick of possession).
  float Aggression(float k) const;
  // The run's stop conditions that both kinds share.
  bool ShouldStop() const;
  // Point = the runner's position; to the run task or back to the base task.
  void Hold();
  void Enter(std::int32_t task);
};

class SupportAttackSide : public SupportAttack {
 public:
  explicit SupportAttackSide(PlayerRecord* runner) : SupportAttack(runner, kFlank) {}
  void Update() override;
  bool IsSprinting() const override { return state == kSprinting; }
  bool IsDone() const override { return Finished(); }

  std::int32_t nearCount = 0;  // consecutive updates in which the sprint condition held
};

class SupportAttackCenter : public SupportAttack {
 public:
  explicit SupportAttackCenter(PlayerRecord* runner) : SupportAttack(runner, kCentre) {}
  void Update() override;
  bool IsSprinting() const override { return false; }
  bool IsDone() const override { return Finished(); }
};

class SupportAttackManager {
 public:
  static constexpr int kRuns = 5;

  // Created on first access.
  static SupportAttackManager* Instance();
  static bool Exists();
  // Deletes every run and the manager.
  static void Destroy();

  void Update();
  bool ShouldStartRun(const PlayerRecord* player) const;
  void CreateRun(PlayerRecord* player);
  SupportAttack* FindRun(const PlayerRecord* player) const;
  const float* GetRunTarget(const PlayerRecord* player) const;
  float GetRunValue(const PlayerRecord* player) const;
  bool IsRunSprinting(const PlayerRecord* player) const;
  bool IsRunDone(const PlayerRecord* player) const { return IsRunSprinting(player); }

  std::int32_t possessionSide = 0;
  std::int32_t possessionCount = 0;
  SupportAttack* runs[kRuns] = {};
};

}  // namespace AI

// The run kind of a position code (1 flank, 2 centre, 0 none) and the flank
// of its lateral zone (0 left, 1 right, -1 centre or none).
std::int32_t SUPPORTATTACK_runKind(std::int32_t positionCode);
std::int32_t SUPPORTATTACK_flank(std::int32_t positionCode);

// Registers the listener of the ball touches (event 71), which raises the
// one-two flag; SUPPORTATTACK_takeOneTwoFlag reads and clears it.
void SUPPORTATTACK_registerListener();
bool SUPPORTATTACK_takeOneTwoFlag();

// The match's hooks: at match start (the manager and the listener when the
// SUPPORT_ATTACK_RUNS switch is on), each tick, at match end; and the
// base task's questions.
void SUPPORTATTACK_startMatch();
void SUPPORTATTACK_update();
void SUPPORTATTACK_endMatch();
bool SUPPORTATTACK_shouldStartRun(PlayerRecord* player);
void SUPPORTATTACK_createRun(PlayerRecord* player);
// The run of the player: target, desired speed, sprinting; false without one.
bool SUPPORTATTACK_getRun(const PlayerRecord* player, float target[3], float* speed, bool* sprinting);

// The manager's state for the match's per-tick hash (players by index).
std::uint64_t SUPPORTATTACK_stateHash();
