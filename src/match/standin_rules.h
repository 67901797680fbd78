// Stand-in for the rules until they are built: the clock runs 50 ticks to the
// second, event 42 puts the ball in play, and each period ends at its play
// length (phase 14 after a half-time period, else phase 15 with clock flag
// 0x10; then clock flag 0x20 stops the ticks). A shoot-out period ends at once.
// Every clock second applies stamina event 8 to both teams, every period end
// event 5.
// Replaced by the rules' issue.
#pragma once

#include <cstdint>

struct PlayerRecord;

// Payload of the period-end whistle (event 4).
struct PeriodWhistle {
  float refereePosition[3];
  std::uint8_t matchOver;
};

void RULES_update();
void RULES_stepClock(std::int32_t ticks);
// The match is over: event 171, clock flag 0x20, no rule state.
void RULES_endMatch();
void RULES_registerListeners();
void RULES_onMatchEvent(int id, const void* payload);
void RULES_beginShootOut();
void RULES_getScores(std::int32_t* home, std::int32_t* away);
// A pass reaching an offside-watched receiver is judged (nothing here).
void RULES_onBallReceived(PlayerRecord* receiver);
// Practice: a corner is set up again (nothing here), and the attempt ends
// with a result (nothing here); both recorded in the call log.
void RULES_setupPracticeCorner(bool announce);
void RULES_endPracticeAttempt(std::int32_t result);
