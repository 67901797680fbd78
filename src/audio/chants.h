// The crowd's chants: songs streamed from single files, chosen from the chant
// table ("data/audio/chants/chants.bin") by team, voice group and star
// player. The home fans sing on their own stream; the away fans borrow the
// music's shared stream whenever the music does not hold it. A timer, the
// score, the clock and a few match events pick a category and a side. Main
// thread only; nothing plays while "CHANTS" is 0 or the table is missing.
#pragma once

#include <cstdint>

constexpr int CHANTS_RECORD = 20;
constexpr int CHANTS_CATEGORIES = 16;
constexpr int CHANTS_LIST = 40;

void CHANTS_init();
void CHANTS_setupMatch(std::int32_t homeTeam, std::int32_t awayTeam, std::int32_t homeVoice, std::int32_t awayVoice);
void CHANTS_update();
bool CHANTS_tryPlay(int category, int side, bool force);
void CHANTS_play(int record, int side);
bool CHANTS_playScorerChant();
void CHANTS_fadeOut();
void CHANTS_stopAll();
void CHANTS_pause();
void CHANTS_unpause();
void CHANTS_reset();
void CHANTS_stop();
void CHANTS_shutdown();
void CHANTS_setVolume(std::int32_t volume, std::int32_t rampMs);
void CHANTS_onMatchEvent(int id, const void* payload);

// What the chants hold, for tests and tools.
bool CHANTS_enabled();
int CHANTS_recordCount();
// The record indices of list (side, category) and their count.
int CHANTS_listCount(int side, int category);
int CHANTS_listEntry(int side, int category, int i);
// The file stem of a record ("" out of range).
const char* CHANTS_recordStem(int record);
int CHANTS_state();
// The chant last queued on a side's stream (-1 none since set-up), and how
// many were queued on each side since set-up.
int CHANTS_lastPlayed(int side);
int CHANTS_playedCount(int side);
// The table parsed from a file image: records kept (malformed ones skipped);
// the first kept record of the player section, or the count when none.
struct ChantRecord {
  std::int32_t key;
  std::int16_t type;
  std::int16_t category;
  char stem[12];
};
// Replaces the table with that of a file image (null: none).
void CHANTS_setTable(const void* image, std::int32_t size);
// The 32 lists for the teams, voice groups and the rosters' players (in
// practice only cleared).
void CHANTS_buildLists(std::int32_t homeTeam, std::int32_t awayTeam, std::int32_t homeVoice, std::int32_t awayVoice,
                       bool practice);
int CHANTS_parseTable(const void* image, std::int32_t size, ChantRecord* out, int capacity, int* playerStart);
