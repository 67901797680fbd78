// Match commentary: which line is said when. Every situation ends either in a
// direct line (noted as said, then played) or in a queued choice (candidates
// in up to eight queues, one said per queue, least-used speech id first).
// Commentary also awards rating points and writes the play situation code, so
// it runs in every match whether or not anything is heard: its lines go to an
// installable speech sink (by default one that drops them).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct PlayerRecord;
struct TeamRecord;

// --- Lines and candidate queues ----------------------------------------------------

constexpr std::uint16_t SPEECH_ID_COUNT = 1887;
constexpr std::uint16_t SPEECH_ID_NONE = 1887;
constexpr int COMMENTARY_QUEUES = 8;
constexpr int COMMENTARY_QUEUE_SLOTS = 20;
constexpr int COMMENTARY_CANDIDATE_ARGS = 7;
constexpr int COMMENTARY_LINE_ARGS = 17;

struct SpeechCandidate {
  std::uint16_t speechId;
  std::int32_t lineEvent;
  std::uint16_t argCount;
  std::int32_t args[COMMENTARY_CANDIDATE_ARGS];
};

// Stores a candidate in queue 1..8; false (nothing stored) for another queue
// number, a full queue, a speech id above 1886, a negative count or more than
// 7 arguments.
bool COMMENTARY_addCandidate(std::uint16_t speechId, std::uint16_t queue, std::int32_t lineEvent,
                             int argCount, ...);
std::uint16_t COMMENTARY_getQueueCount(std::uint16_t queue);
const SpeechCandidate* COMMENTARY_getCandidate(std::uint16_t queue, int slot);  // tests; null outside
void COMMENTARY_clearQueue(std::uint16_t queue);
void COMMENTARY_clearAllQueues();
bool COMMENTARY_pickAndSay(std::uint16_t queue);
bool COMMENTARY_flushQueues();
// Records a direct line as said; false (nothing noted) for an id outside 0..1886.
bool COMMENTARY_noteSaid(std::uint16_t speechId);
void COMMENTARY_reset();
std::uint16_t COMMENTARY_getLastSaid();
std::int32_t COMMENTARY_getLastSaidTick();
std::uint16_t COMMENTARY_getUseCount(std::uint16_t speechId);
// The due tick of the scheduled score summary, cleared with the line record.
std::int32_t& COMMENTARY_scoreSummaryDueTick();

// A direct line: COMMENTARY_noteSaid, then AUDIO_playCommentaryLine.
void COMMENTARY_sayDirect(std::uint16_t speechId, std::int32_t lineEvent, int argCount, ...);

// --- The speech sink ------------------------------------------------------------

// Receives every line: the speech-bank event, the argument count and the
// arguments. The sound side installs its own; null restores the default, which
// drops the line and reports the phrase as started (COMMENTARY_onPhraseStart).
using CommentarySpeechSink = void (*)(std::int32_t lineEvent, int argCount, const std::int32_t* args);
void COMMENTARY_setSpeechSink(CommentarySpeechSink sink);
// The speech trace: with the configuration string "SPEECH_TRACE_FILE" set,
// every line handed to the sink is written to that file as "<ms> <line>
// <arguments...>", its time from the trace clock (the timer's by default; the
// shell installs the sound's own clock, so that the time is that of what is
// heard). Writing it changes nothing else.
using CommentaryTraceClock = std::uint32_t (*)();
void COMMENTARY_setTraceClock(CommentaryTraceClock clock);
// Hands a line (at most 17 arguments) to the sink.
void AUDIO_playCommentaryLine(std::int32_t lineEvent, int argCount, ...);
void AUDIO_playCommentaryLineArgs(std::int32_t lineEvent, int argCount, const std::int32_t* args);

// --- Timers, listeners and the match life cycle ---------------------------------

using CommentaryTimerCallback = bool (*)();
constexpr int COMMENTARY_TIMERS = 10;

struct SpeechTimer {
  SpeechTimer* next;
  SpeechTimer* prev;
  std::uint32_t startTick;
  std::uint32_t delayTicks;
  CommentaryTimerCallback callback;
};

void COMMENTARY_createTimers();
void COMMENTARY_destroyTimers();
void COMMENTARY_resetTimers();
void COMMENTARY_addTimer(CommentaryTimerCallback callback, std::uint32_t delayTicks);
void COMMENTARY_releaseTimer(SpeechTimer* timer);
void COMMENTARY_fireDueTimers();
int COMMENTARY_pendingTimerCount();

void AiAUDIO_init();
void COMMENTARY_initMatchState();
void COMMENTARY_onRestart();
// The per-tick step of the match (after the crowd's): COMMENTARY_tick.
void COMMENTARY_matchStep();
void COMMENTARY_tick();
void COMMENTARY_runWatch();
void COMMENTARY_registerListeners();
void COMMENTARY_registerCueListeners();
void COMMENTARY_onPhraseStart();
// A digest of what commentary keeps that later choices read: the use counts,
// the last line and its tick, the ratings and the general generator.
std::uint32_t COMMENTARY_stateDigest();

void COMMENTARY_onMatchEvent(int id, const void* payload);
void COMMENTARY_onSubstitutionPending(int id, const void* payload);
void COMMENTARY_onPlayEvent(int id, const void* payload);
void COMMENTARY_onFoulEvent(int id, const void* payload);
void COMMENTARY_onIncident(int id, const void* payload);

// Ticks scaled to a 45-minute period: elapsed ticks x 2700 / period length in
// ticks; 0 in a period of length 0.
std::int32_t COMMENTARY_scaledClock();
bool COMMENTARY_periodHasLength();

// --- Kicks, ball flight and deflections -----------------------------------------

void COMMENTARY_onKick(PlayerRecord* kicker, std::int32_t kind);
bool COMMENTARY_watchKickFlight();
bool COMMENTARY_saySkillRemark(PlayerRecord* player, std::int32_t kind);
void COMMENTARY_onDeflection(PlayerRecord* player, std::int32_t kind);
float COMMENTARY_distanceToGoal(const PlayerRecord* player);
void COMMENTARY_getKickFlight(float out[3]);
void COMMENTARY_clearPlayState();
// The grade letter of a skill position: 'a' to 'd' from the attribute byte.
char COMMENTARY_skillGrade(const PlayerRecord* player, int position);

// --- Fouls and incidents ------------------------------------------------------

bool COMMENTARY_sayFoulVerdict();

// --- Possession, passes, dribbles and name calls -------------------------------

void COMMENTARY_trackPossession();
bool COMMENTARY_onReception(PlayerRecord* receiver);
bool COMMENTARY_onPassReceived(PlayerRecord* passer);
bool COMMENTARY_onPassIntercepted(PlayerRecord* passer);
void COMMENTARY_onAttackingDribble(PlayerRecord* carrier);
void COMMENTARY_analyseOpenPlay();
PlayerRecord* COMMENTARY_findGoalSideDefender(TeamRecord* team, const PlayerRecord* exclude1,
                                              const PlayerRecord* exclude2, std::int32_t radius16,
                                              float angleDegrees);
std::int32_t COMMENTARY_detectBeatMan(PlayerRecord* carrier);
bool COMMENTARY_sayCrossReceived(PlayerRecord* receiver, PlayerRecord* passer);
void COMMENTARY_sayPlayerName(PlayerRecord* player, bool force);
bool COMMENTARY_isDescribedPlayer(const PlayerRecord* player);
// 2 .. 0 after the pressure around passer and receiver (each side with nobody
// of the opponents near takes one off).
std::int32_t COMMENTARY_passPressure(const PlayerRecord* passer, const PlayerRecord* receiver, float flight);

// --- Commentary statistics ------------------------------------------------------

struct CommentaryPlayerStats {
  std::uint16_t goals;
  std::uint16_t offTarget;
  std::uint16_t saved;
  std::uint8_t cameOn;
};
struct CommentarySideStats {
  std::uint16_t counters[8];  // 2: saves and goal-line exits
  std::uint16_t playerCount;
  std::uint16_t saves;          // the side's keepers' saves commented on
  std::uint16_t goalLineExits;  // the ball over this side's goal line
  std::uint16_t sentOff, straightRed, bookings, penaltyRestarts;
  std::uint16_t substitutionsMade, substitutionsPending;
  std::uint16_t penaltyGoals;
  CommentaryPlayerStats players[16];
};
struct CountLine {
  std::int32_t speechId;  // -1 when the count has no line
  std::int32_t lineEvent;
  std::int32_t argument;
};

void COMMENTARY_clearSideStats(int side);
CommentarySideStats* COMMENTARY_sideStats(int side);
CommentaryPlayerStats* COMMENTARY_playerStats(const PlayerRecord* player);
void COMMENTARY_countSaved(const PlayerRecord* player);
void COMMENTARY_countBlocked(const PlayerRecord* player);
void COMMENTARY_countGoal(const PlayerRecord* player);
std::int32_t COMMENTARY_playerShots(const PlayerRecord* player);
std::int32_t COMMENTARY_sideShots(int side);
std::int32_t COMMENTARY_sideOffTarget(int side);
CountLine COMMENTARY_lineForCount(std::int32_t n);

// --- Competition context ----------------------------------------------------------

// What the commentary reads of the competitions (installed at start-up; the
// defaults mean a match outside any competition). The competition id itself
// is TEAM_competitionId (73: none).
struct CommentaryCompetitionSource {
  std::int32_t (*mode)();                      // 2 career
  bool (*isUserTeam)(std::int32_t teamId);     // the first of the controlled teams
  std::int32_t (*fixtureKind)();               // 1 league, 2 cup, else 0
  std::int32_t (*newsByte)(int side, int index);  // the match context's bytes of a side
  bool (*managerFlag)();
};
void COMMENTARY_setCompetitionSource(const CommentaryCompetitionSource* source);
std::int32_t COMMENTARY_competitionId();
constexpr std::int32_t COMMENTARY_NO_COMPETITION = 73;

std::int32_t COMMENTARY_getMatchWinner();
std::int32_t COMMENTARY_getFocusSide();
void COMMENTARY_getTieScore(std::int32_t* score0, std::int32_t* score1);
std::int32_t COMMENTARY_decideTie(std::int32_t score0, std::int32_t score1);
std::int32_t COMMENTARY_getTieWinner();
std::int32_t COMMENTARY_getBestFinish(int side);
std::int32_t COMMENTARY_getWorstFinish(int side);
std::int32_t COMMENTARY_getBestFinishAfterWin(int side);
std::int32_t COMMENTARY_getWorstFinishAfterLoss(int side);
bool COMMENTARY_hasClinchedTitle(int side);
std::int32_t COMMENTARY_getTeamsToGoThrough();
std::int32_t COMMENTARY_getGoalsNeeded(int side);
bool COMMENTARY_cannotGoOn(int side);
// The side's players left: its count at the first restart less its sendings-off.
std::int32_t COMMENTARY_playersLeft(int side);

void COMMENTARY_sayKickOffLine();
bool COMMENTARY_sayPeriodStartLine();
void COMMENTARY_onPeriodEnd();
void COMMENTARY_sayHalfTime();
void COMMENTARY_sayHalfTimeStats();
void COMMENTARY_sayContinuationLine();
bool COMMENTARY_onMatchEvent145();
void COMMENTARY_clearSpareRemarkTick();
// The restart-side word: the side a golden-goal period went to, 2 neither.
std::int32_t COMMENTARY_getRestartSide();

// --- Full time ---------------------------------------------------------------------

void COMMENTARY_sayFullTime();
void COMMENTARY_sayClosingLine();
bool COMMENTARY_sayCupVerdict();
bool COMMENTARY_sayLeagueVerdict();
void COMMENTARY_sayResultLine();
void COMMENTARY_addScoreLine();
bool COMMENTARY_sayMatchVerdict();
void COMMENTARY_addTieVerdict();
void COMMENTARY_addStandingsLine();
void COMMENTARY_addRunInLine();
// Set when a decision was said, the closing line was said, the match ended.
bool COMMENTARY_isMatchDecided();

// --- Saves, woodwork and the shared match-time predicates -------------------------

bool COMMENTARY_isLateInMatch();
bool COMMENTARY_isEarlyInMatch();
bool COMMENTARY_isCupFixture();
bool COMMENTARY_isLeagueFixture();
void COMMENTARY_getScoresHighLow(std::int32_t* high, std::int32_t* low);
bool COMMENTARY_isDecisiveGoal(std::int32_t a, std::int32_t b);
void COMMENTARY_onSave(PlayerRecord* keeper, std::int32_t kind, std::int32_t detail, std::uint8_t flagByte);
void COMMENTARY_onSaveEvent(const void* payload);
void COMMENTARY_sayShootOutSave(PlayerRecord* keeper, std::int32_t kind, std::int32_t detail);
void COMMENTARY_onGoalFrameEvent(int id, const void* payload);
void COMMENTARY_onFrameHitA(std::int32_t strength);
void COMMENTARY_onFrameHitB(std::int32_t strength);
void COMMENTARY_addShooterRemarks(PlayerRecord* shooter);
void COMMENTARY_describeGoal(PlayerRecord* keeper, PlayerRecord* scorer);
std::int32_t COMMENTARY_getLastSaveRemarkTick();

// --- Goal call, cues and pre-match facts --------------------------------------------

void COMMENTARY_onScriptCue(int id, const void* payload);
void COMMENTARY_buildPreMatchFacts();
void COMMENTARY_onSummaryCue(int id, const void* payload);
void COMMENTARY_buildGoalFacts(PlayerRecord* keeper, PlayerRecord* scorer, bool sideFlag, bool ownGoal,
                               std::int32_t scorerId);
std::int32_t COMMENTARY_classifyGoal(PlayerRecord* scorer, PlayerRecord* keeper);
bool COMMENTARY_isInGoalArea(const float position[3]);
void COMMENTARY_sayFixtureNews();
const std::int32_t* COMMENTARY_goalFacts();     // 19 words
const std::int32_t* COMMENTARY_preMatchFacts();  // 17 words
bool COMMENTARY_isFirstCueDone();
// The team ids the lines name (team ids of the match roster's sides): the
// derby and rival tables (two ids and the fact's value), the strength pairs of
// the pre-match facts, and the teams of the open-play team line.
std::span<const std::int32_t[3]> COMMENTARY_derbyTable();
std::span<const std::int32_t[3]> COMMENTARY_rivalTable();
std::span<const std::int32_t[2]> COMMENTARY_strengthPairTable();
std::vector<std::int32_t> COMMENTARY_teamLineTeams();

// --- Goals, score remarks and sudden endings --------------------------------------

void COMMENTARY_onGoal(PlayerRecord* conceding, PlayerRecord* scorer);
void COMMENTARY_onGoalEvent(const void* payload);
// The word (0 .. 5 for a .. f) and bit a goal line (36; 1, a, b, c, d, e, f)
// sets; false for a speech id that is no goal line.
bool COMMENTARY_goalLineWord(std::uint16_t id, int* word, std::int32_t* value);
// The words of a scorer remark (5; x, y); false for another speech id.
bool COMMENTARY_scorerRemarkWords(std::uint16_t id, std::int32_t* x, std::int32_t* y);
void COMMENTARY_scheduleScoreSummary();
bool COMMENTARY_isScoreSummaryScheduled();
void COMMENTARY_sayScoreSummary();
void COMMENTARY_checkLateScoreRemark();
void COMMENTARY_checkTimedRemark();
void COMMENTARY_onStoppageTime();
void COMMENTARY_onShootOutDecided();
bool COMMENTARY_sayShootOutVerdict();
bool COMMENTARY_sayShootOutCupVerdict();
void COMMENTARY_sayShootOutResult();
bool COMMENTARY_sayEarlyCupVerdict();
bool COMMENTARY_sayEarlyLeagueVerdict();
bool COMMENTARY_sayGoldenGoalCupVerdict();
void COMMENTARY_sayGoldenGoalResult();
bool COMMENTARY_sayGoldenGoalVerdict();

// --- Referee decisions, cards, substitutions, shoot-out score ---------------------

bool COMMENTARY_sayFoulDecision();
void COMMENTARY_onCardCue();
void COMMENTARY_sayCardShown();
void COMMENTARY_saySecondBooking();
void COMMENTARY_sayDecisionFollowUp();
void COMMENTARY_sayAbandonedMatch();
void COMMENTARY_onSubstitution(PlayerRecord* player);
bool COMMENTARY_saySubstitutionLine();
void COMMENTARY_sayShootOutScore(PlayerRecord* player);
void COMMENTARY_onMatchEvent83(PlayerRecord* player);
void COMMENTARY_onMatchEvent92(std::int32_t value);

// --- Ball out and missed shots ------------------------------------------------------

bool COMMENTARY_onBallOverGoalLine();
bool COMMENTARY_checkMissedShot();
void COMMENTARY_addMissedShotRemarks(PlayerRecord* shooter);
void COMMENTARY_sayPenaltyMiss(PlayerRecord* shooter);
void COMMENTARY_sayShootOutMiss();
void COMMENTARY_onMatchEvent56();
bool COMMENTARY_sayEvent57Line();
