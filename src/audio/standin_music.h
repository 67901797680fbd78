// Stand-ins for the music and chants modules of the audio layer until their
// own issues: nothing plays; the chants are off. Calls are recorded in the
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
