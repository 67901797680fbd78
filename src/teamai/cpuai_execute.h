// Carrying out the computer carrier's chosen option: the virtual stick for
// dribbles, and for kicks the target and travel time handed to the kick
// orders of the receiving task; the receiver is told and his run decided.
#pragma once

#include <cstdint>

struct PlayerRecord;
struct CpuOption;

int CPUAI_executeOption(PlayerRecord* carrier, const CpuOption* best);
int CPUAI_executeFirstTime(PlayerRecord* carrier, const CpuOption* best);

// The computer's virtual stick: 320 along the heading; clears the side's
// intended receiver.
void CPUAI_pushStick(PlayerRecord* carrier, float heading);
float CPUAI_stickHeading();
std::int32_t CPUAI_stickChanges();
void CPUAI_resetStick();
// The heading the carrier's dribble follows (the virtual stick).
float CPUAI_dribbleHeading(PlayerRecord* player);

float CPUAI_holdUpHeading(PlayerRecord* carrier);
void CPUAI_executeShot(PlayerRecord* shooter, const float target[3], float power);
bool CPUAI_keeperRushVeto(PlayerRecord* shooter);
void CPUAI_executeLongBall(PlayerRecord* carrier, PlayerRecord* receiver, std::int32_t variant);
void CPUAI_lobTo(PlayerRecord* carrier, PlayerRecord* receiver, float x, float z, int through);
void CPUAI_executeCross(PlayerRecord* carrier, PlayerRecord* receiver);
void CPUAI_firstTimeClearanceTarget(PlayerRecord* carrier, float out[3]);
PlayerRecord* CPUAI_repickPassReceiver(PlayerRecord* passer, PlayerRecord* receiver, float heading, float target[3],
                                       float* ticks);
float CPUAI_distanceTo(const PlayerRecord* player, const float point[3]);
// The lob's flight ticks for the heading and power by the user lob rule (the
// target moves to where that lob lands); crossing, when given, tells whether
// the crossing model applies.
std::int32_t CPUAI_lobTicks(PlayerRecord* carrier, float heading, float power, float target[3],
                            std::int32_t* crossing = nullptr);
// The cross-style flag of a cross's lob order: the receiver may dive to head
// it when the cross gives him a header chance.
std::uint8_t CPUAI_chooseCrossStyle(PlayerRecord* carrier, PlayerRecord* receiver, const float target[3],
                                    std::int32_t ticks);
