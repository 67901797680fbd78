// The game's audio layer: start-up and shutdown of every audio module, the
// per-frame service, the hand-over between front end and match, pausing, the
// user's volume options, the effect mix files and their 40 levels, and the
// file loading that every audio module uses. Every operation does nothing
// while "AUDIO" is 0.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int AUDIO_MIX_ROWS = 40;

void AUDIO_init();
void AUDIO_shutdown();
bool AUDIO_enabled();
void AUDIO_update(std::int32_t ignored, bool frontEnd);
void AUDIO_beginBackEnd();
using AudioProgressCallback = void (*)();
// Loads the match's audio (mix, commentary banks, effect banks); calls
// progress twice.
void AUDIO_preInit(AudioProgressCallback progress);
void AUDIO_registerMatchListeners();
// Releases the loading music.
void AUDIO_releaseModule16();
void AUDIO_matchStart();
void AUDIO_endBackEnd();
void AUDIO_pauseMatch();
// The language code of the commentary speech ("eng" until its banks load).
const char* AUDIO_getSpeechLanguage();
void AUDIO_pause();
void AUDIO_resume();
void AUDIO_onMatchFlowEvent(int id, const void* payload);

// Option change callbacks (percentages).
void AUDIO_setCommentaryVolume(std::int32_t percent);
void AUDIO_setSfxVolume(std::int32_t percent);
void AUDIO_setMusicVolume(std::int32_t percent);
void AUDIO_applyMix();
std::int32_t AUDIO_commentaryTargetVolume();
std::int32_t AUDIO_musicVolume();

// "data/audio/" + name when that file exists, else the archive member "|" +
// name; null when neither exists. The block is freed with MEM_free.
void* AUDIO_loadFile(const char* name, std::int32_t* size, std::uint32_t flags);
void* AUDIO_loadFile(const char* name, std::uint32_t flags);
// "data/locale/" + name when it exists, else name as it is.
void* AUDIO_loadLocaleFile(const char* name, std::uint32_t flags);
// The same, storing the file's size (0 when it is missing).
void* AUDIO_loadLocaleFile(const char* name, std::int32_t* size, std::uint32_t flags);

// The mix file the current match uses.
const char* AUDIO_mixFileName();
void AUDIO_readMixTuning();
void AUDIO_applyMixTuning();
void AUDIO_setMixTuning(int row, std::int32_t value);
std::int32_t AUDIO_mixTuning(int row);
// The configuration key of a row ("MASTER_MAIN", ...).
const char* AUDIO_mixKey(int row, char* out, std::size_t capacity);

// Advances the clocked (WAV-writing) device by ms; nothing with another device.
void AUDIO_advanceClock(std::uint32_t ms);

// The file services of the data roots (installed at start-up; the defaults use
// the file system's own paths).
struct AudioFileServices {
  bool (*fileExists)(const char* path);
  void* (*loadFile)(const char* nameSpace, const char* path, std::uint32_t flags, std::int32_t* size, bool unpack);
  bool (*resolvePathInPlace)(char* path, std::size_t capacity);
  std::int32_t (*openArchive)(const char* path, std::uint32_t flags);
  void (*closeArchive)(std::int32_t archive);
};
void AUDIO_setFileServices(const AudioFileServices& services);
const AudioFileServices& AUDIO_fileServices();
