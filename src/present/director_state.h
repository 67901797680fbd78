// The director's module state, shared by its core and its step library.
#pragma once

#include <cstdint>

#include "present/director.h"

struct HighlightRequest {
  std::int16_t length;
  std::int16_t importance;
  std::int16_t kind;
  std::int16_t side;
  std::int16_t endWord;
};

struct InjuryNotice {
  std::int32_t slot;
  std::int32_t side;
  std::uint8_t injury[2];
};

struct ChoreoState {
  ChoreoChannel channels[2];
  std::int32_t idleFrames;
  bool restartWaiting;
  bool nisFinished;
  bool sceneHidden;
  bool closeupCue;
  bool reelPlaying;
  HighlightRequest highlightRequest;
  bool replayCaptionSent;
  bool replayCueSent;
  bool cardShown;
  std::int32_t reelCounter;
  std::int32_t kValue;
  bool hasRun;
  bool progressEventRaised;
  std::int32_t hostMachine;
  // Online block.
  bool linkDisconnected, disconnectReported, linkOutOfSync, outOfSyncReported;
  bool exitCountdownActive;
  std::int32_t exitCountdownTicks;
  std::int32_t pausesUsed[2];
  std::int32_t pausesLeft[2];
  std::int32_t syncMachine[2];
  bool syncResumeSeen;
  bool halftimeSyncPending;
  bool noticePending, noticeBallLoss, noticeTimeout;
  std::int32_t noticeSide, noticeTick;
  bool onlineNotice;
  bool restartCameraPending;
  std::int32_t kickCountAtStop;
  std::int32_t transitionHandoverTick;
  std::int16_t substitutionKind;
  bool shootoutGoal;
  InjuryNotice injuryNotices[5];
  std::int32_t injuryCount;
  ChoreoSetPlayChoice setPlay;
};

extern ChoreoState g_choreo;

// Helpers of the match state as the director reads it.
namespace choreo {
std::int32_t periodTicks();   // ticks elapsed in the current period
std::int32_t periodLength();  // the period's length in ticks
std::int32_t drill();         // 0 in a match
std::int32_t stoppageKind();
std::int32_t restartTeam();
}  // namespace choreo

// The roster's presentation flags: 0 first presentation, 1 derby, 2 the
// third flag (held in the roster's match-type bytes).
bool CHOREO_rosterFlag(int index);

// The star players the goal celebration looks for: database ids, the first
// CHOREO_INNER_STARS of them the inner list; 0 marks an empty place. The list
// holds the loaded world's players whose star flag is set ("starplayer"), in
// the players table's order, read at the director's set-up (CHOREO_init);
// without a database it is empty.
constexpr int CHOREO_STAR_PLAYERS = 55;
constexpr int CHOREO_INNER_STARS = 13;
const std::int32_t* CHOREO_starPlayers();
void CHOREO_loadStarPlayers();
namespace choreo {
}  // namespace choreo
