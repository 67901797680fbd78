// In-match sound: the effect archive, the interface and hook-up files, the
// stream-voice pool, the match's module banks (by stadium, weather and mode),
// and the reactions that turn match events into one-shot sounds and held
// loops placed around the camera.
#pragma once

#include <cstdint>

#include "audio/sfxbind.h"

constexpr int MATCHSFX_KINDS = 9;
constexpr int MATCHSFX_LOOP_SLOTS = 37;
constexpr int MATCHSFX_EVENTS = 38;

// One-shot kinds.
enum MatchSfxOneShot : int {
  SFX_KICK = 0,
  SFX_BOUNCE = 1,
  SFX_CHEST = 2,
  SFX_HEAD = 3,
  SFX_CATCH = 4,
  SFX_NET = 5,
  SFX_PASS = 6,
  SFX_POST = 7,
  SFX_PUNCH = 8,
  SFX_SLIDE = 9,
  SFX_TRAP = 10,
  SFX_WHISTLE = 11,
  SFX_COLLISION = 12,
  SFX_TRANSITION = 13,
  SFX_PLAYERCALLS = 20,
  SFX_CHEER = 21,
  SFX_APPLAUSE = 22,
  SFX_BOOS = 23,
  SFX_CORNER_POST = 25,
  SFX_MULTIPLE_PASSES = 26,
  SFX_OH_LONG = 27,
  SFX_OH_SHORT = 28,
};

// Loop slots.
enum MatchSfxLoop : int {
  LOOP_DUCKER = 14,
  LOOP_PAUSE = 15,
  LOOP_LOADING_MUSIC = 16,
  LOOP_CROWD_RAM = 17,
  LOOP_CROWD_STREAM = 18,
  LOOP_RAIN = 19,
  LOOP_CORNER_PRE = 24,
  LOOP_HOME_GOAL = 30,
  LOOP_PRACTICE_PITCH = 31,
  LOOP_NIS_CROWD_CHEER = 32,
  LOOP_NIS_CROWD_MAD = 33,
  LOOP_NIS_PLAYERS_ARGUE = 34,
  LOOP_NIS_TUNNEL = 35,
  LOOP_NIS_PLAYERS_CELEBRATE = 36,
};

int MATCHSFX_init();
void MATCHSFX_shutdown();
bool MATCHSFX_enabled();
void MATCHSFX_loadMatch(std::int32_t homeTeam, std::int32_t awayTeam, std::int32_t homeVoice, std::int32_t awayVoice);
// Loads one bank kind into its slot; false (slot left empty) when its file is missing or refused.
bool MATCHSFX_loadBank(int kind);
void MATCHSFX_loadLoadingMusic();
SfxBinding* MATCHSFX_playOneShot(int kind, std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0,
                                 std::int32_t d = 0);
SfxBinding* MATCHSFX_startLoop(int slot, std::int32_t a = 0);
void MATCHSFX_stopLoop(int slot);
void MATCHSFX_stopAllLoops();
void MATCHSFX_unloadBanks();
void MATCHSFX_endBackEnd();
void MATCHSFX_update(std::int32_t ignored);
// 1 when the row's setter took the value.
int MATCHSFX_setLevel(int row, std::int32_t value);
void MATCHSFX_setSfxScale(float scale);
float MATCHSFX_sfxScale();

void MATCHSFX_pauseEffectOwned();
void MATCHSFX_pauseEffect();
void MATCHSFX_resumePauseEffect();
void MATCHSFX_endPauseEffect();
void MATCHSFX_resetReactions();

void MATCHSFX_registerListeners();
void MATCHSFX_onMatchEvent(int id, const void* payload);
// The events the reactions listen to, with their payload sizes.
struct MatchSfxListen {
  int id;
  int size;
};
const MatchSfxListen* MATCHSFX_listenTable();

// The azimuth (a 16-bit fraction of a turn) and distance of a pitch position
// from the camera.
void AUDIO_azimuthDistance(const float position[3], std::int32_t* azimuth, std::int32_t* distance);

// What tests read.
bool MATCHSFX_loopActive(int slot);
int MATCHSFX_moduleId(int kind);
bool MATCHSFX_goalReactionFlag();
bool MATCHSFX_pauseOwned();
std::uint32_t MATCHSFX_playerCallCounter();
// Bank and stream file names of a kind for the current settings ("" for none).
void MATCHSFX_bankNames(int kind, char* bank, char* stream, int capacity);

// A recorder of what the reactions do: 'o' a one-shot kind, 's' a loop slot
// started, 'x' a loop slot stopped; params as passed.
using MatchSfxRecorder = void (*)(char what, int kindOrSlot, const std::int32_t* params, int count);
void MATCHSFX_setRecorder(MatchSfxRecorder recorder);
