// Stand-ins for the commentary's later handlers (goal-mouth, goal call and
// cue lines, competition context, score remarks, referee decisions, ball-out
// and full-time lines), under their production names. The handlers of these
// files call them; each says nothing yet and keeps the words they own at the
// values that mean "nothing going on".
#pragma once

#include <cstdint>

struct PlayerRecord;

void COMMENTARY_onPeriodEnd();
void COMMENTARY_onShootOutDecided();
void COMMENTARY_onBallOverGoalLine();
bool COMMENTARY_sayPeriodStartLine();
void COMMENTARY_onMatchEvent56(const void* payload);
bool COMMENTARY_sayEvent57Line();
void COMMENTARY_onGoalFrameEvent(int id, const void* payload);
void COMMENTARY_onSave(PlayerRecord* keeper, std::int32_t word2, std::int32_t word3, std::uint8_t byte16);
void COMMENTARY_sayKickOffLine();
void COMMENTARY_onMatchEvent83(std::int32_t word0);
void COMMENTARY_onMatchEvent92(std::int32_t word0);
void COMMENTARY_onStoppageTime();
void COMMENTARY_onGoal(const void* payload);
void COMMENTARY_onSubstitution(PlayerRecord* player);
void COMMENTARY_onMatchEvent145();
bool COMMENTARY_saySubstitutionLine();
void COMMENTARY_onSummaryCue(int id, const void* payload);
void COMMENTARY_onScriptCue(int id, const void* payload);
void COMMENTARY_sayScoreSummary();
void COMMENTARY_checkLateScoreRemark();
void COMMENTARY_checkTimedRemark();
void COMMENTARY_sayFoulDecision();
void COMMENTARY_onCardCue();
// Late in the match for the incident lines: never yet.
bool COMMENTARY_isLateInMatch();
// A score summary is scheduled: never yet.
bool COMMENTARY_isScoreSummaryScheduled();
// The spare remark tick of the competition-context lines.
void COMMENTARY_clearSpareRemarkTick();
// The tick of the last save remark: long before the match (no save remark yet).
std::int32_t COMMENTARY_getLastSaveRemarkTick();
// The first presentation cue has been given: never yet.
bool COMMENTARY_isFirstCueDone();
// The match has been decided by the shoot-out lines: never yet.
bool COMMENTARY_isMatchDecided();
// The team AI's test that the carrier has every defender behind him: nobody
// is yet. Goes when the team AI provides it.
bool CPUAI_isClearOfAllDefenders(const PlayerRecord* player);
