/*
 * Builds one array of songs, the records of the song list first and the user's tunes after them,
 * and plays from it on a single shared stream. MUSIC_init opens the stream and loads the list,
 * MUSIC_isActive switches shuffling on, and MUSIC_update then draws a song whenever the stream
 * nears its end. MUSIC_play takes hold of the stream, and MUSIC_setVolume acts only while it is
 * held. All state sits in one record, g, so MUSIC_init has to run first. Commentary events 168 and
 * 169 lower and restore the volume scale.
 */
#include "audio/music.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "audio/audio_random.h"
#include "audio/audio_system.h"
#include "match/matchevent.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/file.h"
#include "platform/kstring.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace {

// The stems of the shipped songs, then spare keys for songs a later data set
// may add; only these may play before the first song has played.
constexpr const char* kBuiltinKeys[MUSIC_BUILTIN_KEYS + 1] = {
    "sunnyday", "nightrun", "terraces", "seaside", "song05", "song06", "song07", "song08", "song09",
    "song10",   "song11",   "song12",   "song13",  "song14", "song15", "song16", "song17", "song18",
    "song19",   "song20",   "song21",   "song22",  "song23", "song24", ""};

// The trailing slash lets a file name follow directly, both in the search pattern and in the path
// stored for a tune.
constexpr const char* kDittyFolder = "user/ditty/";

// The file field has two meanings: a bare stem for a listed song, a path with its extension for a
// custom one. MUSIC_play uses the custom flag to tell which.
struct SongDesc {
  System::KovaString file, artist, title, album, country;
  std::int32_t countryNumber = 0;
  std::uint8_t eligible = 1;
  std::uint8_t custom = 0;
};

struct MusicState {
  std::int32_t enabled = 0;  // "MUSIC"
  bool started = false;
  SongDesc* songs = nullptr;
  // Counts the custom songs too; they fill the end of the array.
  std::int32_t count = 0;
  std::int32_t customCount = 0;
  std::int32_t state = 0;  // 0 idle, 2 fading out, 3 shuffle
  std::int32_t volume = 0;
  float scale = 1.0f;
  // -1 when nothing is chosen, and also while a file given by path plays, which has no index.
  std::int32_t current = -1;
  bool resume = false;
  std::int32_t resumeSong = -1;
  // Once set, songs that are not eligible may play as well. MUSIC_init clears it.
  bool allEligible = false;
  bool holds = false;
  Audio::StreamPlayer shared;
};

MusicState g;
MusicHost g_host;

// The player calls need the music option on; the song queries use audioOn, so the list can still
// be browsed with the option off.
bool on() { return AUDIO_enabled() && g.started && g.enabled != 0; }
bool audioOn() { return AUDIO_enabled() && g.started; }

// A text field of a record: at most width bytes, cut at its first NUL or at
// the field's end.
void fieldText(const std::uint8_t* at, std::size_t width, System::KovaString* out) {
  char text[64];
  // Room is kept for the closing NUL. A 12-byte field with no NUL gives all 12 characters; a field
  // of 64 bytes or more would be cut to 63.
  const std::size_t n = width < sizeof text ? width : sizeof text - 1;
  std::size_t len = 0;
  while (len < n && at[len]) ++len;
  std::memcpy(text, at, len);
  text[len] = 0;
  out->assign(text);
}

// Assembled from bytes, so alignment and the machine's byte order do not matter: 78 56 34 12 gives
// 0x12345678. The unsigned casts keep a top byte of 0x80 or more from overflowing a signed shift.
std::int32_t le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// The comparison is exact, including case.
bool builtinEligible(const char* stem) {
  for (int i = 0; kBuiltinKeys[i][0]; ++i)
    if (std::strcmp(kBuiltinKeys[i], stem) == 0) return true;
  return false;
}

// The ditty folder and its search pattern, "" when no save folder is known.
bool dittyPaths(char* folder, std::size_t folderCapacity, char* pattern, std::size_t patternCapacity) {
  const char* save = g_host.saveFolder ? g_host.saveFolder() : nullptr;
  if (!save || !*save) return false;
  std::snprintf(folder, folderCapacity, "%s/%s", save, kDittyFolder);
  std::snprintf(pattern, patternCapacity, "%s/%s*.asf", save, kDittyFolder);
  return true;
}

// A found name is a plain file name of this folder: no separator, not "." or
// "..", not a folder.
bool plainTune(const FileFind& f) {
  if (f.attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  if (std::strchr(f.name, '/') || std::strchr(f.name, '\\')) return false;
  return std::strcmp(f.name, ".") != 0 && std::strcmp(f.name, "..") != 0 && f.name[0];
}

// Also creates the folder when the host can, so the user has a place to put tunes. The count only
// sizes the array; loadTunes searches again and may find fewer.
std::int32_t countTunes() {
  char folder[600], pattern[600];
  if (!dittyPaths(folder, sizeof folder, pattern, sizeof pattern)) return 0;
  if (g_host.createFolder) g_host.createFolder(folder);
  FileFind f{};
  std::int32_t n = 0;
  if (FILE_findFirst(pattern, &f)) {
    do {
      if (plainTune(f)) ++n;
    } while (FILE_findNext(&f));
  }
  FILE_findClose(&f);
  return n;
}

// The descriptors at into must already be constructed, at least most of them in number.
std::int32_t loadTunes(SongDesc* into, std::int32_t most) {
  char folder[600], pattern[600];
  if (most <= 0 || !dittyPaths(folder, sizeof folder, pattern, sizeof pattern)) return 0;
  FileFind f{};
  std::int32_t n = 0;
  if (FILE_findFirst(pattern, &f)) {
    do {
      // In a do loop, continue goes to the condition, so the search still moves on to the next
      // file.
      if (!plainTune(f)) continue;
      SongDesc& s = into[n];
      char path[600];
      // Stored without the save folder, unlike the pattern used to find it.
      std::snprintf(path, sizeof path, "%s%s", kDittyFolder, f.name);
      s.file.assign(path);
      char title[260];
      std::snprintf(title, sizeof title, "%s", f.name);
      // Cuts at the last dot only: "my.tune.asf" becomes "my.tune".
      if (char* dot = std::strrchr(title, '.')) *dot = 0;
      s.title.assign(title);
      // A tune is not eligible at first; the shuffle can pick it only after allEligible is set.
      s.eligible = 0;
      s.custom = 1;
      // The limit is tested before the next search step, so files added since the count cannot run
      // past the array.
      ++n;
    } while (n < most && FILE_findNext(&f));
  }
  FILE_findClose(&f);
  return n;
}

void freeSongs() {
  if (!g.songs) return;
  // Relies on count being the number of living descriptors. The allocation starts 16 bytes before
  // the first one, and that address is the one to free.
  for (std::int32_t i = g.count; i-- > 0;) g.songs[i].~SongDesc();
  MEM_free(reinterpret_cast<std::uint8_t*>(g.songs) - 16);
  g.songs = nullptr;
  g.count = g.customCount = 0;
}

void loadSongs() {
  std::int32_t size = 0;
  void* file = AUDIO_loadFile("music/songlist.bin", &size, 0x100);
  if (!file) {
    // With no list the option itself is turned off, in memory and in the configuration, and the
    // user's tunes are not loaded either.
    PRINT_alert("Audio: no song list; the music is off\n");
    g.enabled = 0;
    CONFIG_setInt("MUSIC", 0);
    return;
  }
  MUSIC_loadSongList(file, size);
  // The texts have been copied into the descriptors, so the image is no longer needed.
  MEM_free(file);
}

void takeShared() { g.holds = true; }
void releaseShared() { g.holds = false; }

void stopShared() {
  if (!STREAMPLAYER_isIdle(&g.shared)) STREAMPLAYER_stop(&g.shared);
}

void onEvent(int id, const void* payload) {
  if (!on()) return;
  if (id == 161) {
    std::int32_t word = 0;
    if (payload) std::memcpy(&word, payload, sizeof word);
    if (word) g.state = 3;
  } else if (id == 168 || id == 169) {
    g.scale = id == 168 ? 0.5f : 1.0f;
    // The scale is stored in any case, but during a fade-out the volume is left alone: a new ramp
    // would replace the one to zero, and MUSIC_update waits for level 0 to finish the fade.
    if (g.state != 2) MUSIC_setVolume(g.volume, 1000);
  }
}

// The single range check for the queries at the end; null makes each of them return its default.
const SongDesc* song(std::int32_t i) { return audioOn() && i >= 0 && i < g.count ? &g.songs[i] : nullptr; }

}  // namespace

void MUSIC_setHost(const MusicHost& host) { g_host = host; }
const MusicHost& MUSIC_host() { return g_host; }

void MUSIC_loadSongList(const void* image, std::int32_t size) {
  freeSongs();
  // A null image counts as an empty list, and the user's tunes still load.
  if (size < 0 || !image) size = 0;
  if (size % MUSIC_SONG_RECORD)
    PRINT_alert("Audio: the song list's last %d bytes are not a whole song; they are ignored\n",
                static_cast<int>(size % MUSIC_SONG_RECORD));
  // An image of 300 bytes holds two records of 148 and leaves 4 bytes over.
  const std::int32_t n = size / MUSIC_SONG_RECORD;
  const std::int32_t tunes = countTunes();
  const std::int32_t total = n + tunes;
  // A count word (in a 16-byte head, so the descriptors stay aligned) and the descriptors.
  auto* block = static_cast<std::uint8_t*>(
      MEM_alloc("Audio::SONG_DESC", 16 + static_cast<std::int32_t>(sizeof(SongDesc)) * (total > 0 ? total : 1), 0));
  // freeSongs has already cleared the pointer and the counts, so a failed allocation leaves an
  // empty list.
  if (!block) return;
  g.songs = reinterpret_cast<SongDesc*>(block + 16);
  // Raw memory: every descriptor is constructed before a field is assigned.
  for (std::int32_t i = 0; i < total; ++i) new (&g.songs[i]) SongDesc();
  const auto* bytes = static_cast<const std::uint8_t*>(image);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint8_t* r = bytes + static_cast<std::size_t>(i) * MUSIC_SONG_RECORD;
    SongDesc& s = g.songs[i];
    // The fields lie end to end: 12 + 40 + 40 + 40 + 12 bytes of text and a 4-byte number make
    // 148.
    fieldText(r, 12, &s.file);
    fieldText(r + 12, 40, &s.artist);
    fieldText(r + 52, 40, &s.title);
    fieldText(r + 92, 40, &s.album);
    fieldText(r + 132, 12, &s.country);
    s.countryNumber = le32(r + 144);
    s.eligible = builtinEligible(s.file.c_str()) ? 1 : 0;
    s.custom = 0;
  }
  const std::int32_t loaded = loadTunes(g.songs + n, tunes);
  // Tunes that vanished between counting and loading leave no descriptor.
  for (std::int32_t i = n + loaded; i < total; ++i) g.songs[i].~SongDesc();
  // Set only after the surplus descriptors are destroyed, so freeSongs destroys each living one
  // once.
  g.count = n + loaded;
  g.customCount = loaded;
  std::memcpy(block, &g.count, sizeof g.count);
}

void MUSIC_freeSongs() { freeSongs(); }

void MUSIC_init() {
  calllog::record("MUSIC_init");
  if (!AUDIO_enabled() || g.started) return;
  g.started = true;
  CONFIG_bindInt("MUSIC", &g.enabled);
  // started is already set here, so the queries answer, but with the option off no stream is
  // opened and no list loaded.
  if (!g.enabled) return;
  g.state = 0;
  g.current = -1;
  g.scale = 1.0f;
  g.allEligible = false;
  g.resume = false;
  g.resumeSong = -1;
  STREAMPLAYER_open(&g.shared, "Shared Stream", 5, 75, 0x21800, 0);
  releaseShared();
  loadSongs();
}

void MUSIC_shutdown() {
  calllog::record("MUSIC_shutdown");
  if (!g.started) return;
  if (g.enabled) {
    stopShared();
    g.state = 0;
    g.current = -1;
    releaseShared();
  }
  STREAMPLAYER_close(&g.shared);
  freeSongs();
  g.started = false;
}

void MUSIC_registerListeners() {
  calllog::record("MUSIC_registerListeners");
  if (!on()) return;
  MATCHEVENT_register(161, 4, onEvent);
  MATCHEVENT_register(168, 0, onEvent);
  MATCHEVENT_register(169, 0, onEvent);
}

// An index out of range counts as excluded. Otherwise a song is out when it is not yet eligible or
// when its own option is 1: index 7 reads "OPTIONS/SONG7".
bool MUSIC_isExcluded(std::int32_t i) {
  const SongDesc* s = song(i);
  if (!s) return true;
  if (!s->eligible && !g.allEligible) return true;
  char key[32];
  std::snprintf(key, sizeof key, "OPTIONS/SONG%d", static_cast<int>(i));
  return CONFIG_getInt(key) == 1;
}

void MUSIC_play(std::int32_t i, std::int32_t rampMs) {
  if (!on() || MUSIC_isExcluded(i)) return;
  // Must come before MUSIC_setVolume, which does nothing while the stream is not held.
  takeShared();
  g.current = i;
  char path[600];
  if (g.songs[i].custom) std::snprintf(path, sizeof path, "%s", g.songs[i].file.c_str());
  else std::snprintf(path, sizeof path, "data/audio/music/%s.asf", g.songs[i].file.c_str());
  MUSIC_setVolume(g.volume, rampMs);
  if (STREAMPLAYER_playFile(&g.shared, path, 0) < 0)
    PRINT_alert("Audio: the song \"%s\" does not play\n", path);
  if (g_host.loadMovie) g_host.loadMovie("halvo_trax", "_level8");
}

void MUSIC_playSong(std::int32_t i, std::int32_t rampMs) { MUSIC_play(i, rampMs); }

void MUSIC_playCustomFile(const char* path, std::int32_t rampMs) {
  if (!on() || !path) return;
  takeShared();
  MUSIC_setVolume(g.volume, rampMs);
  g.current = -1;
  if (STREAMPLAYER_playFile(&g.shared, path, 0) < 0) PRINT_alert("Audio: the tune \"%s\" does not play\n", path);
}

void MUSIC_update() {
  if (!on()) return;
  if (g.state == 2) {
    // The fade is over when the level reaches 0; only then is the stream stopped and let go for
    // others.
    if (STREAMPLAYER_getLevel(&g.shared) == 0) {
      stopShared();
      g.state = 0;
      g.current = -1;
      releaseShared();
    }
    return;
  }
  if (g.state != 3 || !STREAMPLAYER_nearEnd(&g.shared, 500)) return;
  // A song remembered by MUSIC_pause goes before a random one, and is used once.
  if (g.resume && g.resumeSong >= 0) {
    const std::int32_t s = g.resumeSong;
    g.resume = false;
    g.resumeSong = -1;
    MUSIC_play(s, 0);
    return;
  }
  // Nothing to pick from: no song and no tune.
  if (g.count <= 0) return;
  // If the user has switched off every eligible song, the whole list is opened so that the shuffle
  // has something to draw from.
  if (!g.allEligible) {
    bool anyOn = false;
    for (std::int32_t i = 0; i < g.count && !anyOn; ++i) anyOn = g.songs[i].eligible && !MUSIC_isExcluded(i);
    if (!anyOn) g.allEligible = true;
  }
  // The unsigned remainder stays in 0 to count - 1; the test for an empty list above keeps the
  // divisor from being zero.
  const std::int32_t i =
      static_cast<std::int32_t>(AUDIO_random(AudioRandomModule::Music) % static_cast<std::uint32_t>(g.count));
  // An excluded pick makes MUSIC_play return without a sound. The state stays 3, so a later update
  // draws again. The first pick that is allowed opens the list to all songs.
  const bool excluded = MUSIC_isExcluded(i);
  MUSIC_play(i, 0);
  if (!excluded) g.allEligible = true;
}

void MUSIC_fadeOut(std::int32_t ms) {
  calllog::record("MUSIC_fadeOut");
  if (!on()) return;
  // Only starts the ramp; MUSIC_update does the stopping.
  MUSIC_setVolume(0, ms);
  g.state = 2;
}

void MUSIC_fadeOutDefault() { MUSIC_fadeOut(1200); }

void MUSIC_stop() {
  calllog::record("MUSIC_stop");
  if (!on()) return;
  stopShared();
  g.state = 0;
  g.current = -1;
  releaseShared();
}

void MUSIC_pause() {
  calllog::record("MUSIC_pause");
  if (!on()) return;
  // Read before the state and the current song are reset below. The song later starts again from
  // its beginning, through MUSIC_play.
  g.resume = g.state == 3;
  if (g.resume) g.resumeSong = g.current;
  stopShared();
  g.state = 0;
  g.current = -1;
  releaseShared();
}

void MUSIC_resume() {
  calllog::record("MUSIC_resume");
  if (!on()) return;
  MUSIC_setVolume(g.volume, 1200);
  // Nothing plays at once: the next update that finds the stream near its end starts the
  // remembered song.
  if (g.resume) g.state = 3;
}

// More than a query: with the option on it also starts the shuffle. It returns 1 even with the
// option off, as long as the audio runs.
std::int32_t MUSIC_isActive() {
  if (!audioOn()) return 0;
  if (g.enabled) g.state = 3;
  return 1;
}

bool MUSIC_isShuffling() { return on() && g.state == 3; }
bool MUSIC_isIdle() { return !on() || STREAMPLAYER_isIdle(&g.shared); }

void MUSIC_setVolume(std::int32_t v, std::int32_t rampMs) {
  if (!on() || !g.holds) return;
  // The menu option, the scale and v multiply, with v as a percentage: 75 * 0.5 * 50 * 0.01 is
  // 18.75, sent as 18.
  STREAMPLAYER_setVolume(&g.shared,
                         static_cast<int>(static_cast<float>(CONFIG_getInt("MISC_MUSIC_MENU")) * g.scale *
                                          static_cast<float>(v) * 0.01f),
                         rampMs);
}

void MUSIC_setOptionVolume(std::int32_t percent) {
  if (!on()) return;
  // Kept even when the stream is not held, so the next song starts at the new volume.
  g.volume = percent;
  MUSIC_setVolume(percent, 0);
}

// The text belongs to the song's descriptor, so the pointer must not be kept across a reload or
// MUSIC_freeSongs.
const char* MUSIC_songTitle(std::int32_t i) { return song(i) ? song(i)->title.c_str() : ""; }
const char* MUSIC_songArtist(std::int32_t i) { return song(i) ? song(i)->artist.c_str() : ""; }
const char* MUSIC_songAlbum(std::int32_t i) { return song(i) ? song(i)->album.c_str() : ""; }
const char* MUSIC_songExtra(std::int32_t i) { return song(i) ? song(i)->country.c_str() : ""; }
const char* MUSIC_songFile(std::int32_t i) { return song(i) ? song(i)->file.c_str() : ""; }
bool MUSIC_isCustom(std::int32_t i) { return song(i) && song(i)->custom; }
std::int32_t MUSIC_songCountry(std::int32_t i) { return song(i) ? song(i)->countryNumber : -1; }
std::int32_t MUSIC_currentSong() { return audioOn() ? g.current : -1; }
std::int32_t MUSIC_songCount() { return audioOn() ? g.count : 0; }
std::int32_t MUSIC_customCount() { return audioOn() ? g.customCount : 0; }

Audio::StreamPlayer* MUSIC_sharedStream() { return &g.shared; }
bool MUSIC_holdsSharedStream() { return g.holds; }
float MUSIC_scale() { return g.scale; }
bool MUSIC_allEligible() { return g.allEligible; }
// The upper bound is inclusive because the table has one closing entry after its 24 keys.
const char* MUSIC_builtinKey(int i) { return i >= 0 && i <= MUSIC_BUILTIN_KEYS ? kBuiltinKeys[i] : ""; }
