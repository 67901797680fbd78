// Match commentary: which line is said when. Every situation ends either in a
// direct line (noted as said, then played) or in a queued choice (candidates
// in up to eight queues, one said per queue, least-used speech id first).
// Commentary also awards rating points and writes the play situation code, so
// it runs in every match whether or not anything is heard: its lines go to an
// installable speech sink (by default one that drops them).
#pragma once

#include <cstdint>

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
// number, a full queue, a speech id above 1886 or more than 7 arguments.
bool COMMENTARY_addCandidate(std::uint16_t speechId, std::uint16_t queue, std::int32_t lineEvent,
                             std::uint16_t argCount, ...);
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
