// Shots: where a computer shooter aims and with what power, and the strike of
// every shot of the match (speed, elevation, curve). Also the shot state the
// keeper's save roll reads: the shooter, his ordered power and turn, his
// stage on the ball, the tick of his last sharp turn and the placed-shot flag.
#pragma once

#include <cstdint>

struct PlayerRecord;

struct CpuShotState {
  PlayerRecord* shooter;
  float orderValue;
  float turn;
  std::int32_t stage;
  std::int32_t lastSharpTurnTick;
  bool modifier;
};
const CpuShotState* CPUAI_shotState();
void CPUAI_clearShotState();

void CPUAI_setPendingAction(PlayerRecord* shooter, float orderValue, float heading, std::int32_t stage);
void CPUAI_markDecisionTick();
std::int32_t CPUAI_lastSharpTurnTick();
void CPUAI_setForcedFlag(bool flag);
bool CPUAI_rollShotPressure(PlayerRecord* shooter);
bool CPUAI_isActionLocked(PlayerRecord* shooter);

// A computer shot's target (x, height, goal line) and power.
float CPUAI_shotPowerByDistance(const float target[3]);
void CPUAI_pickShotTarget(PlayerRecord* shooter, float target[3], float* power);
// With the bad-shot chance p: true and the poor target when the roll says so.
bool CPUAI_pickBadShotTarget(PlayerRecord* shooter, std::int32_t p, float target[3], float* power);
void CPUAI_getShotTarget(PlayerRecord* shooter, float target[3], float* power);
float CPUAI_aimShot(PlayerRecord* shooter, float hint);

// Shot strike flags.
constexpr std::uint32_t SHOT_FULL_HEADER = 0x1;
constexpr std::uint32_t SHOT_WEAK = 0x2;
constexpr std::uint32_t SHOT_HEADER = 0x4;
constexpr std::uint32_t SHOT_FIRST_TIME = 0x8;
constexpr std::uint32_t SHOT_HARD = 0x10;
constexpr std::uint32_t SHOT_CURVE_RIGHT = 0x20;
constexpr std::uint32_t SHOT_CURVE_LEFT = 0x40;
constexpr std::uint32_t SHOT_CURVE_SOFT = 0x80;
constexpr std::uint32_t SHOT_FULL_POWER = 0x100;
constexpr std::uint32_t SHOT_CAP_30 = 0x200;

float CPUAI_shotSpeed(PlayerRecord* shooter, float power, float distance, std::uint32_t flags);
// A human's shot may become a full-power strike: the worse his balance, the likelier.
bool CPUAI_rollFullPowerShot(PlayerRecord* shooter);
// The ball struck like a collision with a foot moving along the unit
// direction at the speed, with the restitution and friction; false when the
// ball already moves away from the foot faster than that.
bool CPUAI_strikeAsCollision(PlayerRecord* shooter, const float direction[3], float speed, float restitution,
                             float friction);
float CPUAI_headerSpeed(PlayerRecord* shooter, float power, std::uint32_t flags);
// Strikes the shot; the shot count of the match.
std::uint32_t CPUAI_decideShot(PlayerRecord* shooter, float aim, float power, std::uint32_t flags, float hint);
bool CPUAI_applyShotCurve(PlayerRecord* shooter, float curve);

// The shot's class for the events that follow it: 1 close and central, 2 far
// or wide, 3 open sight of goal, 0 otherwise.
std::int32_t CPUAI_classifyShot(PlayerRecord* shooter);
// Shot event bits.
constexpr std::uint32_t SHOT_EVENT_CENTRAL = 0x2;
constexpr std::uint32_t SHOT_EVENT_FAR = 0x8;
constexpr std::uint32_t SHOT_EVENT_OPEN = 0x20;
constexpr std::uint32_t SHOT_EVENT_INTO_GOAL = 0x100;
constexpr std::uint32_t SHOT_EVENT_WIDE = 0x200;
// Adds the class bit and the save class of the last save roll (which is then
// cleared) to the shot event's flags.
void CPUAI_setDecisionFlags(std::uint32_t* flags, PlayerRecord* shooter);
