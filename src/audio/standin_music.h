// Stand-ins for the music, chants and commentary-stream modules of the audio
// layer until their own issues: nothing plays; no commentary line is ever
// queued and its level reads 0; the chants are off. Calls are recorded in the
// call log.
#pragma once

#include <cstdint>

// Music (and the jukebox).
void MUSIC_init();
void MUSIC_shutdown();
void MUSIC_update();
void MUSIC_setVolume(std::int32_t percent);
void MUSIC_registerListeners();
void MUSIC_fadeOut(std::int32_t ms);
void MUSIC_pause();
void MUSIC_resume();
void MUSIC_stop();

// Chants.
void CHANTS_init();
void CHANTS_shutdown();
void CHANTS_update();
void CHANTS_setupTeams(std::int32_t homeTeam, std::int32_t awayTeam, std::int32_t homeVoice, std::int32_t awayVoice);
void CHANTS_setPaused(bool paused);
void CHANTS_fadeOut();
void CHANTS_stop();
void CHANTS_reset();
void CHANTS_relevel(std::int32_t percent, std::int32_t rampMs);

// Commentary streams.
void PBP_init();
void PBP_shutdown();
void PBP_update();
void PBP_loadBanks();
void PBP_unloadBanks();
void PBP_setTargetVolume(std::int32_t volume);
void PBP_resume();
void PBP_fadeOut(std::int32_t ms);
void PBP_setPaused(bool paused);
void PBP_matchReset();
bool PBP_lineQueued();
std::int32_t PBP_level();

// The speech library's reset, seed and on/off flag.
void SPCH_reset();
void SPCH_setSeed(std::uint32_t seed);
void SPCH_setFlag(std::uint8_t value);
std::uint8_t SPCH_flag();
