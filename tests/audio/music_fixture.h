// The audio layer started on the clocked device with its data files in a
// temporary folder: a song list, a chant table and their streams (short
// tones), and a save folder for the user's tunes. Effects and speech are off.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio_system.h"
#include "audio/chants.h"
#include "audio/jukebox.h"
#include "audio/music.h"
#include "audio/snd.h"
#include "audio/streamplayer.h"
#include "match/match.h"
#include "match/records.h"
#include "match/roster.h"
#include "platform/config.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "port/audioout.h"
#include "tools/fileutil.h"
#include "tools/snd_writer.h"

namespace musictest {

namespace fs = std::filesystem;

// One path for all files that include this header, as a static in an inline function is shared
// between them. It is empty until SetUp assigns it through the reference.
inline fs::path& root() {
  static fs::path r;
  return r;
}

// Joining an absolute path to the root yields the absolute path itself, so names that resolve has
// already completed work here and in load.
inline bool exists(const char* path) { return fs::exists(root() / path); }
// Reads the whole file into a block from the game's heap, which must exist by then. The block is
// handed to the caller and no record of it is kept. An unreadable file gives null and leaves size
// untouched.
inline void* load(const char*, const char* path, std::uint32_t, std::int32_t* size, bool) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!tools::readFile((root() / path).string(), &bytes, &error)) return nullptr;
  // The extra byte means that an empty file still asks for a block of 1 rather than 0. It is not
  // counted in the size.
  void* block = MEM_alloc("music test file", static_cast<std::int32_t>(bytes.size() + 1), 0);
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  if (size) *size = static_cast<std::int32_t>(bytes.size());
  return block;
}
// Rewrites the path in place. "user/a" becomes root/save/user/a and "b" becomes root/b, while an
// absolute path is left alone, so resolving twice does no harm. If the result and its terminator
// do not fit the capacity, it returns false with the path unchanged.
inline bool resolve(char* path, std::size_t capacity) {
  if (path[0] == '/') return true;
  // The user's files lie in the save folder (the user root).
  const std::string full =
      (std::strncmp(path, "user/", 5) == 0 ? root() / "save" / path : root() / path).string();
  if (full.size() + 1 > capacity) return false;
  std::memcpy(path, full.c_str(), full.size() + 1);
  return true;
}
inline std::int32_t openArchive(const char*, std::uint32_t) { return 0; }
inline void closeArchive(std::int32_t) {}
// The static string keeps the returned pointer valid after the call. It is rebuilt each time
// because the root is set anew by SetUp.
inline const char* saveFolder() {
  static std::string s;
  s = (root() / "save").string();
  return s.c_str();
}
inline bool createFolder(const char* path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  return true;
}

// A stereo stream of a tone, seconds long.
inline std::vector<std::uint8_t> tone(double seconds, double hz) {
  tools::SndStreamSource src;
  src.chunkSamples = 28 * 64;
  // At 22050 samples a second, half a second makes 11025 samples. The peak of 9000 stays well
  // inside 16 bits.
  std::vector<std::int16_t> t(static_cast<std::size_t>(seconds * 22050));
  for (std::size_t i = 0; i < t.size(); ++i)
    t[i] = static_cast<std::int16_t>(9000.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 22050.0));
  src.channels = {t, t};
  std::vector<std::uint8_t> bytes;
  std::string error;
  // An EXPECT, because the fatal ASSERT form cannot be used in a function that returns a value.
  EXPECT_TRUE(tools::writeSndStream(src, &bytes, &error)) << error;
  return bytes;
}

// A failed write ends only this helper. The calling test is marked as failed but runs on.
inline void put(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::string error;
  ASSERT_TRUE(tools::writeFile(p.string(), bytes, &error)) << error;
}

// Copies at most width characters and writes no terminator. Shorter text is ended by the zeros
// already in the buffer, and text of the full width has no end mark.
inline void putText(std::vector<std::uint8_t>& out, std::size_t at, const char* s, std::size_t width) {
  for (std::size_t i = 0; i < width && s[i]; ++i) out[at + i] = static_cast<std::uint8_t>(s[i]);
}

// Low byte first: 0x1234 in two bytes is stored as 34 12. The unsigned cast makes negative values
// shift as plain bit patterns.
inline void putWord(std::vector<std::uint8_t>& out, std::size_t at, std::int32_t v, int bytes = 4) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

struct Song {
  const char* stem;
  const char* title;
};
// Each record holds a stem at 0, the artist at 12, the title at 52 and a number counted from 1 at
// 144. The buffer is sized by MUSIC_SONG_RECORD but filled in steps of 148, so the two must agree.
inline std::vector<std::uint8_t> songList(const std::vector<Song>& songs) {
  std::vector<std::uint8_t> b(songs.size() * MUSIC_SONG_RECORD, 0);
  for (std::size_t i = 0; i < songs.size(); ++i) {
    putText(b, i * 148, songs[i].stem, 12);
    putText(b, i * 148 + 12, "Artist", 40);
    putText(b, i * 148 + 52, songs[i].title, 40);
    putWord(b, i * 148 + 144, static_cast<std::int32_t>(i) + 1);
  }
  return b;
}

struct Chant {
  std::int32_t key;
  std::int16_t type, category;
  const char* stem;
};
// The fields fill 20 bytes exactly: 4 for the key, 2 each for type and category, 12 for the stem.
// CHANTS_RECORD must match that step.
inline std::vector<std::uint8_t> chantTable(const std::vector<Chant>& chants) {
  std::vector<std::uint8_t> b(chants.size() * CHANTS_RECORD, 0);
  for (std::size_t i = 0; i < chants.size(); ++i) {
    putWord(b, i * 20, chants[i].key);
    putWord(b, i * 20 + 4, chants[i].type, 2);
    putWord(b, i * 20 + 6, chants[i].category, 2);
    putText(b, i * 20 + 8, chants[i].stem, 12);
  }
  return b;
}

// SetUp prepares settings, folders and services but does not start the audio layer. A test can
// thus write its song list, chants and streams first, start the layer, and then drive it with run.
class Audio : public ::testing::Test {
 protected:
  void SetUp() override {
    // The heap and the file system last for the whole process, so only the first test creates
    // them.
    if (!HEAP_get(0)) MEM_initDefault();
    if (!FILESYS_initialised()) FILESYS_init(0, 0);
    ASSERT_TRUE(CONFIG_create());
    // The process id keeps test programs running side by side out of each other's folders.
    root() = fs::path(::testing::TempDir()) / ("kova_music_" + std::to_string(::getpid()));
    fs::remove_all(root());
    fs::create_directories(root() / "save");
    AUDIO_setFileServices({exists, load, resolve, openArchive, closeArchive});
    STREAMPLAYER_setPathResolver(resolve);
    MusicHost host;
    host.saveFolder = saveFolder;
    host.createFolder = createFolder;
    // Instead of playing a movie, each request is logged as "name>target;" for the test to
    // compare.
    host.loadMovie = [](const char* name, const char* target) {
      movies() += std::string(name) + ">" + target + ";";
    };
    MUSIC_setHost(host);
    movies().clear();
    CONFIG_setInt("AUDIO", 1);
    CONFIG_setInt("SFX", 0);
    CONFIG_setInt("SPEECH", 0);
    CONFIG_setInt("CHANTS", 1);
    CONFIG_setInt("MUSIC", 1);
    CONFIG_setInt("MISC_MUSIC_MENU", 100);
    CONFIG_setInt("OPTIONS/MUSICVOLUME", 100);
    CONFIG_setInt("OPTIONS/GAMESFXVOLUME", 100);
    CONFIG_setInt("CHANTS_HOME_VOLUME", 100);
    CONFIG_setInt("CHANTS_AWAY_VOLUME", 100);
    CONFIG_setInt("CHANT_STREAM_FADE_OUT", 500);
    CONFIG_setInt("SIMRAND_SEED", 7);
    for (const char* song : {"OPTIONS/SONG0", "OPTIONS/SONG1", "OPTIONS/SONG2"}) CONFIG_setInt(song, 0);
    wav_ = (root() / "out.wav").string();
    CONFIG_setString("AUDIO_WAV", wav_.c_str());
    MATCHROSTER_getTable()->smallStadium = 0;
    g_matchState.practiceMode = 0;
  }
  void TearDown() override {
    // The layer shuts down while its files and host are still in place. The folder goes last and
    // takes the recording with it, so a test must read the WAV file before this point.
    AUDIO_shutdown();
    port::audioOutSelect(port::AudioDevice::Null);
    STREAMPLAYER_setPathResolver(nullptr);
    MUSIC_setHost({});
    fs::remove_all(root());
  }
  static std::string& movies() {
    static std::string m;
    return m;
  }
  // Runs the front end's audio for ms (10 ms a frame).
  void run(int ms, bool frontEnd = true) {
    // Time advances in whole frames, so run(25) makes three of them and moves the clock by 30 ms.
    for (int t = 0; t < ms; t += 10) {
      AUDIO_update(1, frontEnd);
      AUDIO_advanceClock(10);
    }
  }
  std::string wav_;
};

}  // namespace musictest
