// Stand-ins for the commentary's later handlers: they say nothing. Replaced
// by the second commentary issue (goal-mouth, goal, context, referee,
// ball-out and full-time lines).
#include "present/standin_commentary.h"

#include "platform/calllog.h"

// This handler, the two below and COMMENTARY_sayFoulDecision put their own name in the call log,
// so a rename must change the string too; the other bodies here leave no trace.
void COMMENTARY_onPeriodEnd() { calllog::record("COMMENTARY_onPeriodEnd"); }
void COMMENTARY_onShootOutDecided() { calllog::record("COMMENTARY_onShootOutDecided"); }
void COMMENTARY_onBallOverGoalLine() { calllog::record("COMMENTARY_onBallOverGoalLine"); }
// The say functions that return bool answer true though no line is spoken or logged, so a caller
// cannot tell from the result that nothing was played.
bool COMMENTARY_sayPeriodStartLine() { return true; }
void COMMENTARY_onMatchEvent56(const void*) {}
bool COMMENTARY_sayEvent57Line() { return true; }
void COMMENTARY_onGoalFrameEvent(int, const void*) {}
void COMMENTARY_onSave(PlayerRecord*, std::int32_t, std::int32_t, std::uint8_t) {}
void COMMENTARY_sayKickOffLine() {}
void COMMENTARY_onMatchEvent83(std::int32_t) {}
void COMMENTARY_onMatchEvent92(std::int32_t) {}
void COMMENTARY_onStoppageTime() {}
void COMMENTARY_onGoal(const void*) {}
void COMMENTARY_onSubstitution(PlayerRecord*) {}
void COMMENTARY_onMatchEvent145() {}
bool COMMENTARY_saySubstitutionLine() { return true; }
void COMMENTARY_onSummaryCue(int, const void*) {}
void COMMENTARY_onScriptCue(int, const void*) {}
void COMMENTARY_sayScoreSummary() {}
void COMMENTARY_checkLateScoreRemark() {}
void COMMENTARY_checkTimedRemark() {}
void COMMENTARY_sayFoulDecision() { calllog::record("COMMENTARY_sayFoulDecision"); }
void COMMENTARY_onCardCue() {}
// Constant false whatever the match state, so code that callers guard with this test stays idle.
bool COMMENTARY_isLateInMatch() { return false; }
bool COMMENTARY_isScoreSummaryScheduled() { return false; }
void COMMENTARY_clearSpareRemarkTick() {}
// A caller subtracting this from tick 500 gets 1000500, a remark long past; the smallest 32-bit
// value would overflow in that subtraction.
std::int32_t COMMENTARY_getLastSaveRemarkTick() { return -1000000; }
bool COMMENTARY_isFirstCueDone() { return false; }
bool COMMENTARY_isMatchDecided() { return false; }
bool CPUAI_isClearOfAllDefenders(const PlayerRecord*) { return false; }
