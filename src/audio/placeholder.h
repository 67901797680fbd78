// Stand-ins for the sound services that the shell calls, until the audio
// subsystem exists. Nothing is heard; volumes and the speech flag are kept.
#pragma once

#include <cstdint>

void AUDIO_applyMix();
void AUDIO_beginBackEnd();
void AUDIO_endBackEnd();
void AUDIO_init();
void AUDIO_shutdown();
void AUDIO_matchStart();
void AUDIO_pause();
void AUDIO_resume();
using AudioProgressCallback = void (*)();
// Calls the progress callback once, as the real pre-load does between files.
void AUDIO_preInit(AudioProgressCallback progress);
void AUDIO_registerMatchListeners();
void AUDIO_releaseModule16();
void AUDIO_setCommentaryVolume(std::int32_t value);
void AUDIO_setSfxVolume(std::int32_t value);
void AUDIO_setMusicVolume(std::int32_t value);
void AUDIO_update(std::int32_t sixtieths, bool frontEnd);
void MUSIC_stop();
void SPCH_setFlag(std::uint8_t value);
std::uint8_t SPCH_flag();

// The volumes last set, for tests.
struct AudioVolumes {
  std::int32_t commentary, sfx, music;
};
const AudioVolumes& AUDIO_volumes();
bool AUDIO_isPaused();
