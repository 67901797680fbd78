// The menu music: the built-in songs of "data/audio/music/songlist.bin" and
// the user's tunes ("<save folder>/user/ditty/*.asf"), played one at a time
// on the shared stream in a shuffle that the front end starts. While the
// music holds the shared stream the away fans' chants stay silent. A
// commentary line halves the music while it plays. Main thread only; every
// call does nothing (or gives its default) while audio is off.
#pragma once

#include <cstdint>

#include "audio/streamplayer.h"

constexpr int MUSIC_SONG_RECORD = 148;
constexpr int MUSIC_BUILTIN_KEYS = 24;

// What the music needs of the program around it (the shell installs it; a
// test may install its own). Null members do nothing.
struct MusicHost {
  const char* (*saveFolder)() = nullptr;                  // the user's save folder
  bool (*createFolder)(const char* path) = nullptr;        // every folder along the path
  void (*loadMovie)(const char* name, const char* target) = nullptr;
};
void MUSIC_setHost(const MusicHost& host);
const MusicHost& MUSIC_host();

// Audio-system entry points.
void MUSIC_init();
void MUSIC_update();
void MUSIC_pause();
void MUSIC_resume();
void MUSIC_shutdown();
void MUSIC_registerListeners();
// The music volume option (percent) changed: kept and applied at once.
void MUSIC_setOptionVolume(std::int32_t percent);

// The front end's calls.
std::int32_t MUSIC_isActive();
bool MUSIC_isShuffling();
void MUSIC_playSong(std::int32_t index, std::int32_t rampMs);
void MUSIC_play(std::int32_t index, std::int32_t rampMs);
void MUSIC_playCustomFile(const char* path, std::int32_t rampMs);
void MUSIC_fadeOut(std::int32_t ms);
void MUSIC_fadeOutDefault();
void MUSIC_stop();
bool MUSIC_isIdle();
const char* MUSIC_songTitle(std::int32_t index);
const char* MUSIC_songArtist(std::int32_t index);
const char* MUSIC_songAlbum(std::int32_t index);
const char* MUSIC_songExtra(std::int32_t index);
std::int32_t MUSIC_songCountry(std::int32_t index);
std::int32_t MUSIC_currentSong();
std::int32_t MUSIC_songCount();
std::int32_t MUSIC_customCount();
void MUSIC_setVolume(std::int32_t volume, std::int32_t rampMs);
bool MUSIC_isExcluded(std::int32_t index);
// The song's first field: its stem, or a user tune's path.
const char* MUSIC_songFile(std::int32_t index);
bool MUSIC_isCustom(std::int32_t index);

// The shared stream, which the away chants borrow while the music does not
// hold it.
Audio::StreamPlayer* MUSIC_sharedStream();
bool MUSIC_holdsSharedStream();
// The volume scale: 1.0, 0.5 while a commentary line plays.
float MUSIC_scale();
bool MUSIC_allEligible();

// Replaces the songs with those of a song-list image (a tail that is not a
// whole record is ignored, texts are cut at their fields' ends) and the
// user's tunes; and frees them.
void MUSIC_loadSongList(const void* image, std::int32_t size);
void MUSIC_freeSongs();

// The built-in song keys (the stems of the shipped songs, then spares).
const char* MUSIC_builtinKey(int i);
