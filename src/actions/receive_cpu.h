// What the receiving task asks of the team AI (the CPU's carrier decision,
// its dribble heading and shot executor, the pass scores and the assisted-pass
// search, the chosen receiver, control hand-over, the sniper mode). The team
// AI sits above the player tasks, so it hands them this table
// (RECEIVE_setCpuServices); every entry left null answers "no" or "none".
#pragma once

#include <cstdint>

#include "match/records.h"

struct ReceiveCpuServices {
  // CPUAI_updateBallCarrier: true when the carrier's decision was accepted.
  bool (*updateBallCarrier)(PlayerRecord* player, bool attackingThird, std::int32_t touches,
                            PlayerRecord* headerPartner) = nullptr;
  float (*dribbleHeading)(PlayerRecord* player) = nullptr;  // CPUAI_dribbleHeading
  // CPUAI_decideShot: kicks the shot; the decision flags.
  std::uint32_t (*decideShot)(PlayerRecord* player, float heading, float power, std::uint32_t shotFlags,
                              float aim) = nullptr;
  // CPUAI_setDecisionFlags: adds the shot's class and save-class bits to the event flags.
  void (*setDecisionFlags)(std::uint32_t* flags, PlayerRecord* shooter) = nullptr;
  // CPUAI_passInterceptRisk: the score of a pass (larger is better).
  float (*passInterceptRisk)(const float from[3], const float point[3], std::int32_t frames, PlayerRecord* receiver,
                             float spread) = nullptr;
  // PASSASSIST_findReceiverNear: the kicker's team-mate near the point for the frames.
  PlayerRecord* (*findReceiverNear)(PlayerRecord* kicker, const float point[3], std::int32_t frames) = nullptr;
  void (*setPendingAction)(PlayerRecord* player, float speed, float heading, std::int32_t touches) = nullptr;
  PlayerRecord* (*updateChosenReceiver)() = nullptr;  // CPUAI_updateChosenReceiver
  void (*clearChosenReceiver)() = nullptr;            // CPUAI_clearChosenReceiver
  bool (*checkOptionInRange)(PlayerRecord* player, float range) = nullptr;
  void (*markDecisionTick)(PlayerRecord* player) = nullptr;
  void (*giveControlToTeammate)(PlayerRecord* player) = nullptr;  // TEAM_giveControlToTeammate
  bool (*isPlayerAssigned)(const PlayerRecord* player) = nullptr;  // IDCPOS_isPlayerAssigned
  bool (*sniperActive)() = nullptr;                                // SNIPER_isActive
  void (*sniperUpdate)(PlayerRecord* player) = nullptr;            // SNIPER_update
  PlayerRecord* (*sniperRunner)() = nullptr;                       // the sniper's current runner
  // PASSASSIST_findNearestOpponentOutfielder: the opponent outfielder who
  // reaches the point first, within the ticks (none by default).
  PlayerRecord* (*findNearestOpponentOutfielder)(const PlayerRecord* player, const float point[3],
                                                 std::int32_t ticks) = nullptr;
  // VORONOI_findNearestTeammate: the opponent whose cell holds the player,
  // else the nearest opponent (by default the nearest opponent).
  PlayerRecord* (*nearestOpponent)(const PlayerRecord* player) = nullptr;
};

// Installs the table (copied); null restores the defaults.
void RECEIVE_setCpuServices(const ReceiveCpuServices* services);
// The installed table with every null entry filled by its default.
const ReceiveCpuServices& RECEIVE_cpu();
