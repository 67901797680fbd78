// Stand-in for the referee's judgement until fouls, cards, advantage and
// offside are built: no foul, offside or advantage is ever called (events 50,
// 51, 53 and 54 are only logged, the states 3, 4, 5 and 17 have no work), the
// officiating thresholds and the foul record's players are cleared, and the
// end of a practice attempt and a pass reaching an offside-watched receiver are
// only logged. The corner after a save needs the presentation's highlight log:
// none is recent. Replaced by the fouls issue (and the presentation's).
#pragma once

#include <cstdint>

struct PlayerRecord;

using RuleStateFunction = void (*)();

// The tick function of the foul states 3, 4, 5 and 17 (none here).
RuleStateFunction RULES_foulStateFunction(int state);
// Events 50, 51, 53 and 54 of the play listener.
void RULES_onFoulEvent(int id, const void* payload);
void RULES_resetOfficiating();
void RULES_clearFoulPlayers();
// A pass reaching an offside-watched receiver is judged.
void RULES_onBallReceived(PlayerRecord* receiver);
// Practice: the attempt ends with a result.
void RULES_endPracticeAttempt(std::int32_t result);
// The defending side's newest save highlight is younger than the ticks.
bool RULES_recentSaveHighlight(int side, std::int32_t ticks);
