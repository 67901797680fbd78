// The delivery of corners and indirect free kicks: the kick taker (task 54),
// who waits for the choice of one of three receivers (a human's button or the
// computer), counts down and crosses the ball to the chosen receiver's contact
// point; the lay-off taker (task 53), who first plays the ball short to the
// kick taker's ball point so that it arrives on the tick of the kick; the
// flight and curve of the delivery; and the countdown display.
#pragma once

#include <cstdint>
#include <functional>

struct PlayerRecord;

// The set-piece countdown the pitch indicators draw: mode 0 off, 2 side 0
// attacking, 3 side 1 attacking; a percentage per side (0-100).
struct SetPieceCountdown {
  std::int32_t mode;
  float percent[2];
};
extern SetPieceCountdown g_setPieceCountdown;

// Ticks a computer taker waits before choosing and before his countdown.
constexpr std::int32_t SETPLAY_CPU_CHOICE_TICKS = 100;
constexpr std::int32_t SETPLAY_CPU_DECIDE_TICKS = 180;
// A human's deadline to choose, offline and in a linked match.
constexpr std::int32_t SETPLAY_HUMAN_DEADLINE = 1500;
constexpr std::int32_t SETPLAY_ONLINE_DEADLINE = 500;

void SETPLAY_resetDelivery();
// The camera parameter the kick of an indirect free kick sets (start-up
// installs the camera's CAM_setParam; none: nothing).
void SETPLAY_setCameraHook(void (*hook)(std::int32_t index, std::int32_t value));

void SETPLAY_startKickTaker(PlayerRecord* player);
void SETPLAY_updateKickTaker(PlayerRecord* player);
void SETPLAY_startLayOffTaker(PlayerRecord* player);
void SETPLAY_updateLayOffTaker(PlayerRecord* player);

// The receiver buttons: option 0-2 of the attacking side's kick taker. The
// KICKTAKERRECEIVER key replaces the option; an option outside 0-2 or
// without a receiver is ignored. The first choice of a set piece stands.
void SETPLAY_takeKickToReceiver(std::int32_t option);
// The computer's or the deadline's choice: the draw picks among the filled
// options; with none filled the delivery goes to the stored target.
void SETPLAY_takeKickByDraw(std::uint32_t draw);
bool SETPLAY_isKickDecided(PlayerRecord* taker);
void SETPLAY_collectReceivers(PlayerRecord* taker);
PlayerRecord* SETPLAY_getChosenReceiver();
// The restart taker's target while he is the kick taker (task 54): his chosen
// receiver; null otherwise (the camera swings to him).
PlayerRecord* SETPLAY_getTaskTarget();
// The attacking side's kick taker (task 54), null when none.
PlayerRecord* SETPLAY_findKickTaker();
std::int32_t SETPLAY_computeKickFlight(const float from[3], const float to[3]);
void SETPLAY_computeKickCurve(PlayerRecord* taker);
// The curve search of a corner kicked with curve selector 1: up to 25 launches
// (launch gives the velocity for a curve, false when none), the curve shrunk by
// 0.8333333 after each launch that does not point into the pitch; 0 when all fail.
float SETPLAY_searchCornerCurve(float curve, float ballZ, const std::function<bool(float, float[3])>& launch,
                                int* tries = nullptr);
