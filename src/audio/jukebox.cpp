/*
 * Keeps one track list and play cursor for the installed instance. A start or skip rebuilds the
 * list and sets only next; the polled task JUKEBOX_poll does the playing once the music is idle,
 * moves next into last and leaves next at -1, which makes the following song a random draw. An
 * import runs in its own thread, which works on the tune folder and signals its end through
 * g_importRunning; the list is then rebuilt by JUKEBOX_importPoll, not by that thread.
 */
#include "audio/jukebox.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "audio/audio_random.h"
#include "audio/music.h"
#include "platform/config.h"
#include "platform/file.h"
#include "platform/guirequests.h"
#include "platform/print.h"
#include "platform/timer.h"
#include "port/thread.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kTuneFolder = "menu tunes";
constexpr const char* kConverter = "kova-data";

Jukebox* g_instance = nullptr;
JukeboxHost g_host;
// Written by the import thread and read by JUKEBOX_import and JUKEBOX_importPoll, hence atomic.
std::atomic<bool> g_importRunning{false};
std::atomic<int> g_importsStarted{0};

std::uint32_t draw() { return AUDIO_random(AudioRandomModule::Music); }

// An entry's name: at most 63 characters of the text.
void setName(char (&name)[JUKEBOX_NAME_BYTES], const char* text) {
  const std::size_t n = strnlen(text, JUKEBOX_NAME_BYTES - 1);
  std::memcpy(name, text, n);
  name[n] = 0;
}

bool caseEquals(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  // The cast keeps bytes above 127 from reaching std::tolower as negative values, which it does
  // not accept.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A stream file's header: the "SCHl" chunk, its size inside the file, and
// the platform mark after it.
bool headerParses(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size < 12) return false;
  std::ifstream in(file, std::ios::binary);
  std::uint8_t h[12] = {};
  if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return false;
  // The size is stored low byte first: bytes 40, 1, 0, 0 give 296. It must cover at least the 12
  // bytes read and fit in the file, so a file cut short inside its first chunk fails.
  const std::uint32_t chunk = static_cast<std::uint32_t>(h[4]) | static_cast<std::uint32_t>(h[5]) << 8 |
                              static_cast<std::uint32_t>(h[6]) << 16 | static_cast<std::uint32_t>(h[7]) << 24;
  return std::memcmp(h, "SCHl", 4) == 0 && chunk >= 12 && chunk <= size && h[8] == 'P' && h[9] == 'T';
}

void importThread(void*) {
  const std::string folder = JUKEBOX_tuneFolder(), converter = JUKEBOX_converterPath();
  if (folder.empty()) {
    PRINT_alert("Jukebox: no save folder; nothing to import\n");
  } else if (converter.empty()) {
    PRINT_alert("Jukebox: no converter in the install folder; nothing imported\n");
  } else {
    // A failed run does not skip the removal step, since each source is judged there by its own
    // converted file.
    if (!JUKEBOX_runConverter(converter, folder)) PRINT_alert("Jukebox: the converter reported a failure\n");
    for (const std::string& kept : JUKEBOX_removeConverted(folder))
      PRINT_alert("Jukebox: \"%s\" was not converted; it is kept\n", kept.c_str());
  }
  // This comes last because JUKEBOX_importPoll takes it as the sign that the folder is finished
  // and rebuilds the list.
  g_importRunning.store(false);
}

// Needs count above 0 for the modulo. A draw equal to last moves one on: with 5 entries, last 2
// and a draw of 12, 12 % 5 is 2, so next becomes 3. A single entry wraps to itself and repeats.
void chooseStart(Jukebox* j) {
  j->next = static_cast<std::int32_t>(draw() % static_cast<std::uint32_t>(j->count));
  if (j->next == j->last) j->next = (j->last + 1) % j->count;
}

void dataSongState(System::KovaString& reply, const GUI::UrlParams&) { reply.assign(JUKEBOX_stateText()); }
void commandStart(const GUI::UrlParams&) { JUKEBOX_start(); }
void commandNext(const GUI::UrlParams&) { JUKEBOX_next(); }
void commandPrev(const GUI::UrlParams&) { JUKEBOX_prev(); }
void commandStop(const GUI::UrlParams&) { JUKEBOX_stop(); }
void commandImport(const GUI::UrlParams&) { JUKEBOX_import(); }

}  // namespace

GUI_REGISTER_COMMAND("game_songstart", commandStart);
GUI_REGISTER_COMMAND("game_songnext", commandNext);
GUI_REGISTER_COMMAND("game_songprev", commandPrev);
GUI_REGISTER_COMMAND("game_songstop", commandStop);
GUI_REGISTER_COMMAND("game_songimport", commandImport);
GUI_REGISTER_DATA("data_getsongstate", dataSongState);

Jukebox* JUKEBOX_instance() { return g_instance; }
void JUKEBOX_setInstance(Jukebox* jukebox) { g_instance = jukebox; }
void JUKEBOX_setHost(const JukeboxHost& host) { g_host = host; }
bool JUKEBOX_importRunning() { return g_importRunning.load(); }
int JUKEBOX_importsStarted() { return g_importsStarted.load(); }

std::string JUKEBOX_tuneFolder() {
  const char* save = g_host.saveFolder ? g_host.saveFolder() : nullptr;
  if (!save || !*save) return {};
  return std::string(save) + "/user/" + kTuneFolder;
}

std::string JUKEBOX_converterPath() {
  const char* root = g_host.installRoot ? g_host.installRoot() : nullptr;
  if (!root || !*root) return {};
  const fs::path p = fs::path(root) / kConverter;
  std::error_code ec;
  return fs::is_regular_file(p, ec) ? p.string() : std::string();
}

bool JUKEBOX_runConverter(const std::string& converter, const std::string& folder) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // The directory change applies to the child alone; the game's own working directory stays as it
  // is.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::string arg0 = converter, arg1 = "asf", arg2 = "import";
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, converter.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  // A signal can interrupt the wait, so it is repeated. The call blocks until the converter ends,
  // which is why it belongs in the import thread.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> JUKEBOX_removeConverted(const std::string& folder) {
  std::vector<std::string> kept;
  std::error_code ec;
  std::vector<fs::path> sources;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    if (!e.is_regular_file(ec)) continue;
    const std::string ext = e.path().extension().string();
    if (caseEquals(ext, ".wav") || caseEquals(ext, ".mp3")) sources.push_back(e.path());
  }
  // Directory order is unspecified; sorting gives the kept names a steady order. Collecting first
  // also keeps the removals out of the directory walk.
  std::sort(sources.begin(), sources.end());
  for (const fs::path& source : sources) {
    fs::path converted = source;
    converted.replace_extension(".asf");
    if (headerParses(converted)) fs::remove(source, ec);
    else kept.push_back(source.filename().string());
  }
  return kept;
}

void JUKEBOX_buildList(Jukebox* j) {
  if (!j) return;
  for (JukeboxEntry& e : j->entries) e = JukeboxEntry{};
  int n = 0;
  if (CONFIG_getInt("OPTIONS/JUKEBOX_NOBUILTINTUNES") != 1) {
    const std::int32_t builtins = MUSIC_songCount() - MUSIC_customCount();
    // Built-in songs beyond the list's room are left out.
    for (std::int32_t i = 0; i < builtins && n < JUKEBOX_ENTRIES; ++i, ++n) {
      j->entries[n].custom = 0;
      j->entries[n].song = i;
      setName(j->entries[n].name, MUSIC_songFile(i));
    }
  }
  const std::string folder = JUKEBOX_tuneFolder();
  if (CONFIG_getInt("OPTIONS/JUKEBOX_CUSTOMTUNES") == 1 && !folder.empty()) {
    const std::string pattern = folder + "/*.asf";
    FileFind f{};
    if (FILE_findFirst(pattern.c_str(), &f)) {
      do {
        if (n >= JUKEBOX_ENTRIES) break;
        // A continue here goes on to FILE_findNext, so a skipped name costs no entry; n moves only
        // once an entry is complete.
        if ((f.attributes & FILE_ATTRIBUTE_DIRECTORY) || std::strchr(f.name, '/') || std::strchr(f.name, '\\'))
          continue;
        JukeboxEntry& e = j->entries[n];
        // The name is kept to 63 characters, then cut at its last ".".
        setName(e.name, f.name);
        // "a.b.asf" becomes "a.b"; ".asf" becomes empty and is skipped. JUKEBOX_playNext puts the
        // extension back.
        if (char* dot = std::strrchr(e.name, '.')) *dot = 0;
        if (!e.name[0]) continue;
        e.custom = 1;
        e.song = 0;
        ++n;
      } while (FILE_findNext(&f));
    }
    FILE_findClose(&f);
  }
  j->count = n;
}

void JUKEBOX_playNext(Jukebox* j) {
  if (!j || j->count <= 0) return;
  if (j->next < 0) {
    j->next = static_cast<std::int32_t>(draw() % static_cast<std::uint32_t>(j->count));
    if (j->next == j->last) j->next = (j->last + 1) % j->count;
  }
  // An import can rebuild the list shorter after next was chosen: next 6 with 4 entries becomes 2.
  if (j->next >= j->count) j->next %= j->count;
  const JukeboxEntry& e = j->entries[j->next];
  if (e.custom) {
    const std::string path = JUKEBOX_tuneFolder() + "/" + e.name + ".asf";
    MUSIC_playCustomFile(path.c_str(), 500);
    if (MUSIC_host().loadMovie) MUSIC_host().loadMovie("halvo_trax", "_level8");
  } else {
    MUSIC_playSong(e.song, 500);
  }
  j->state = 1;
  MUSIC_setVolume(99, 100);
  j->last = j->next;
  // -1 asks the next call for a random draw, so a start or skip decides one song only.
  j->next = -1;
}

std::int32_t JUKEBOX_poll(std::int32_t, std::int32_t) {
  if (g_instance && MUSIC_isIdle()) JUKEBOX_playNext(g_instance);
  return 0;
}

std::int32_t JUKEBOX_importPoll(std::int32_t, std::int32_t) {
  if (g_importRunning.load()) return 0;
  if (g_instance) {
    g_instance->state = 3;
    JUKEBOX_buildList(g_instance);
  }
  SYNCTASK_remove(JUKEBOX_importPoll);
  return 0;
}

void JUKEBOX_start() {
  Jukebox* j = g_instance;
  if (!j) return;
  JUKEBOX_buildList(j);
  if (j->count <= 0) return;
  // Music already running is not stopped here; the poll starts the chosen entry once it is idle.
  chooseStart(j);
  SYNCTASK_add(JUKEBOX_poll, 100, 100);
}

namespace {
void step(int by) {
  Jukebox* j = g_instance;
  if (!j) return;
  JUKEBOX_buildList(j);
  if (j->count <= 0) return;
  // Adding count before the second modulo keeps the index from going negative, since % keeps the
  // sign in C++: last 0, by -1 and 5 entries give 4.
  j->next = ((j->last + by) % j->count + j->count) % j->count;
  MUSIC_fadeOut(1200);
  MUSIC_stop();
  j->state = 0;
  // A poll task may still be there from an earlier start, so it is removed before one is added.
  SYNCTASK_remove(JUKEBOX_poll);
  SYNCTASK_add(JUKEBOX_poll, 100, 100);
}
}  // namespace

void JUKEBOX_next() { step(1); }
void JUKEBOX_prev() { step(-1); }

// last is kept, so a later skip counts from the song that was stopped.
void JUKEBOX_stop() {
  Jukebox* j = g_instance;
  if (!j) return;
  MUSIC_fadeOut(1200);
  MUSIC_stop();
  j->state = 0;
  SYNCTASK_remove(JUKEBOX_poll);
}

void JUKEBOX_import() {
  Jukebox* j = g_instance;
  if (!j || g_importRunning.load()) return;
  // Raised before the poll is added and the thread runs: a poll seeing it false would report the
  // import as complete.
  g_importRunning.store(true);
  SYNCTASK_add(JUKEBOX_importPoll, 100, 100);
  j->state = 2;
  port::Thread* thread = port::threadCreate(importThread, nullptr, 0, nullptr);
  if (!thread) {
    PRINT_alert("Jukebox: no import thread\n");
    g_importRunning.store(false);
    return;
  }
  ++g_importsStarted;
  port::threadResume(thread);
  port::threadClose(thread);
}

const char* JUKEBOX_stateText() {
  if (!g_instance) return "";
  switch (g_instance->state) {
    case 1: return "playing";
    case 2: return "importing";
    case 3: return "importcomplete";
    default: return "stopped";
  }
}
