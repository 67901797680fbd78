// The presentation director: step sequences played on two channels after
// match events (camera situations, transitions, cut-scenes, replays, the
// highlight reel, in-game menus), whose EndPresentation steps tell the rules
// to resume play (event 42). Main thread only; stepped once per pass of the
// match loop's step loop.
#pragma once

#include <cstdint>

struct ChoreoClock {
  std::int32_t ticks;  // match ticks since the step began
  std::int32_t phase;  // the step's own sub-state, 0 at its start
};
using ChoreoStepFn = std::int32_t (*)(ChoreoClock* clock, std::int32_t param, std::int32_t param2, std::int32_t skip);

struct ChoreoStep {
  ChoreoStepFn fn;
  std::int32_t skippable;
  std::int32_t param;
  std::int32_t param2;
};
struct ChoreoSequence {
  const ChoreoStep* steps;
  std::int32_t count;
};
constexpr int CHOREO_SEQUENCES = 73;
constexpr int CHOREO_RING = 10;
extern const ChoreoSequence ChoreoSequenceTable[CHOREO_SEQUENCES];

struct ChoreoChannel {
  std::int32_t active;
  std::int32_t skip;
  std::int32_t stepIndex;
  std::int32_t count;
  std::int32_t head;
  const ChoreoSequence* ring[CHOREO_RING];
  ChoreoClock clock;
};

bool CHOREO_init();
// True when the presentation lets a user's interrupt through now: no
// sequence runs on the main channel, or its current step may be skipped.
bool CHOREO_interruptsAllowed();
void CHOREO_setCrowdAttendance();
void CHOREO_shutdown();
void CHOREO_registerListeners();
// Appends the sequence to the channel's ring; the new count, or -1 (with a
// message) when the sequence, the channel or a full ring refuses it.
std::int32_t CHOREO_queueSequence(std::int32_t sequence, std::int32_t channel);
void CHOREO_update(std::int32_t elapsedTicks);
void CHOREO_skipAll();

bool CHOREO_isPresenting();
bool CHOREO_isHighlightReelPlaying();
bool CHOREO_isMatchPaused();
bool CHOREO_isSceneHidden();
std::int32_t CHOREO_getTimeScale();
std::int32_t CHOREO_getKValue();
void CHOREO_setKValue(std::int32_t value);
std::int32_t CHOREO_getExitCountdownSeconds();
void CHOREO_cancelExitCountdown();
bool CHOREO_isRestartWaiting();
std::int32_t CHOREO_findUnpluggedPad();
const ChoreoChannel* CHOREO_getChannel(int channel);
// A digest of the state that decides when play resumes (the channels, their
// clocks and the flags the steps wait on), for the match's state hash.
std::uint32_t CHOREO_stateDigest();

void CHOREO_onMatchEvent(int id, const void* payload);
void CHOREO_onGoalEvent(int id, const void* payload);
void CHOREO_onBookingEvent(int id, const void* payload);
void CHOREO_onFlowEvent(int id, const void* payload);
std::int32_t CHOREO_onLinkDisconnect();
std::int32_t CHOREO_onLinkOutOfSync();

// Cut-scene choice.
bool CHOREO_testNisCondition(std::int32_t kind, std::int32_t* value);
// The key of the booking scene (kind 6) for a foul record: 0 no card or a
// sending off after a second yellow, 1 a straight red, a caution 2 (late in a
// close match, or on a coin) or 3. A caution draws a simulation random number.
struct FoulRecord;
std::int32_t CHOREO_bookingSceneKey(const FoulRecord& foul);
bool CHOREO_pickScript(std::int32_t kind, std::int32_t value, const void** script);
bool CHOREO_chooseNis(std::int32_t kind, const void** script);
void CHOREO_standPlayers();

// Set-play choice written by the restart set-up step.
namespace GUI {
class Profile;
}
struct ChoreoSetPlayChoice {
  std::int32_t choice;        // 0..3
  const GUI::Profile* profile;  // the controlling user's set-play profile, or null
  std::int32_t options[4];    // set-play index per option, -1 none
};
const ChoreoSetPlayChoice* CHOREO_getSetPlayChoice();

// The in-match popups the director raises, closes (the next waiting one comes
// up) and clears: the front end's popup manager, which start-up installs;
// without it nothing is shown.
struct ChoreoPopupServices {
  void (*show)(std::int32_t kind, const void* data);
  void (*next)();
  void (*reset)();
};
void CHOREO_setPopupServices(const ChoreoPopupServices* services);
void CHOREO_showPopup(std::int32_t kind, const void* data);
void CHOREO_nextPopup();
void CHOREO_resetPopups();

// A hook called with (tick, channel, sequence) whenever a sequence is queued:
// tests and traces follow the director through it. Null clears it.
using ChoreoQueueHook = void (*)(std::int32_t tick, std::int32_t channel, std::int32_t sequence);
void CHOREO_setQueueHook(ChoreoQueueHook hook);

// The menu overlay the highlight reel turns on and off (the menu host's
// activation, which start-up installs); null: nothing.
using ChoreoMenuOverlay = void (*)(std::int32_t on);
void CHOREO_setMenuOverlay(ChoreoMenuOverlay overlay);
void CHOREO_menuOverlay(std::int32_t on);
// The front end's replay screen, which the director opens when the match
// enters the replay (start-up installs it); null: nothing opens.
using ChoreoReplayScreen = void (*)();
void CHOREO_setReplayScreenEntry(ChoreoReplayScreen entry);
void CHOREO_enterReplayScreen();
