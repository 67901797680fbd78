// Penalties: the taker's task (13 in the match, 14 in a shoot-out) and the
// keeper's task 27. The result is decided before the ball moves: the taker's
// aim zone and shot result and the keeper's zone pick a keeper clip from a
// fixed table, which fixes where and when the ball arrives and whether the
// keeper blocks it; the ball is then kicked to that point to arrive at the
// keeper's contact.
//
// Zones: 0 high, 1 low on the side of positive x at the goal of positive z
// (the sides swap for the other goal), 2 centre, 3 high and 4 low on the
// other side. Results: 0 placed, 1 and 2 struck, 3 off target. Outcomes:
// 1 blocked, 2 off target, 3 the keeper is beaten.
#pragma once

#include <cstdint>

struct PlayerRecord;
namespace Animation {
class Sequence;
}

constexpr std::int32_t PENALTY_BLOCKED = 1;
constexpr std::int32_t PENALTY_OFF_TARGET = 2;
constexpr std::int32_t PENALTY_BEATEN = 3;

struct PenaltyRecord {
  std::int32_t outcome;
  std::int32_t aimZone;  // -1 before the choice
  std::int32_t keeperZone;
  std::int32_t shotResult;
  std::int32_t keeperStartFrame;
  std::int32_t arrivalFrame;
  std::uint8_t takerFoot;  // 0 selects the mirrored clips
  float target[3];  // x, height, z
  float saveAngle;  // the keeper clip's deflection record: where its hands meet the ball
  float saveDistance;
  float saveHeight;
  std::int32_t saveFrame;
  float keeperHeading;
  std::int32_t contactCode;
  // The taker's own words.
  std::int32_t kickFrame;
  std::int32_t autoDeadline;
  std::int32_t restartPending;
  std::int32_t stepFrame;  // frame the current step began
};

struct PenaltyKeeperRow {
  const char* clip;
  std::int32_t outcome;
  std::int32_t contactCode;
};
struct PenaltyTakerRow {
  const char* clip;
  bool mirrored;
};

extern PenaltyRecord g_penalty;

// The keeper table's row for the result, the keeper's zone and the aim zone.
PenaltyKeeperRow PENALTY_keeperRow(std::int32_t result, std::int32_t keeperZone, std::int32_t aimZone);
PenaltyTakerRow PENALTY_takerRow(std::int32_t aimZone, std::int32_t result, std::uint8_t foot);

void PENALTY_clearRecord();
// The zone of a stick of the magnitude and raw heading.
std::int32_t PENALTY_zoneFromStick(float magnitude, float heading);
std::int32_t PENALTY_stickZone(const PlayerRecord* player);
// The zone of a stored penalty aim {across, height} at the goal line of z:
// the middle third of the goal's width is the centre, the rest high or low
// by half the crossbar's height.
std::int32_t PENALTY_zoneFromAim(const float aim[2], float goalZ);
// A human taker's zone: his stored aim, or his stick while none is stored.
std::int32_t PENALTY_humanZone(const PlayerRecord* taker);
std::int32_t PENALTY_decideResult(const PlayerRecord* taker);
bool PENALTY_isPressureKick(const PlayerRecord* taker);
bool PENALTY_isFacingTarget(const PlayerRecord* player);
void PENALTY_startKeeperReaction(PlayerRecord* keeper);
// The run-up offset of a taker clip (its property 1): distance and heading;
// false (both 0) when the clip has none.
bool PENALTY_runUpOffset(const Animation::Sequence* clip, bool mirrored, float* distance, float* heading);

void PENALTY_taskTaker(PlayerRecord* taker);   // 13, 14
void PENALTY_taskKeeper(PlayerRecord* keeper);  // 27
