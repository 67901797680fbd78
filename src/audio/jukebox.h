// The jukebox: a menu-side song player over the music, with its own track
// list of built-in songs and of the tunes in "<save folder>/user/menu tunes",
// played in a shuffled order, and an import that converts the user's WAV
// files of that folder into tunes in a background thread.
//
// The front end drives it by the commands "game_songstart", "game_songnext",
// "game_songprev", "game_songstop" and "game_songimport" and reads its state
// by "data_getsongstate". All of it works on one instance reached through a
// global pointer; the game creates none, so the commands do nothing and the
// state reply is empty unless an instance is installed.
//
// The converter is "kova-data asf import", run from the install root only
// (never a data, CD or user root), without a shell, in the tune folder, and
// waited for. A source file is removed only once its ".asf" exists and its
// header parses; a source that did not convert is kept and reported.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

constexpr int JUKEBOX_ENTRIES = 100;
constexpr int JUKEBOX_NAME_BYTES = 64;

struct JukeboxEntry {
  std::int32_t custom = 0;  // 1: a tune of the "menu tunes" folder
  std::int32_t song = 0;    // the music's song index of a built-in entry
  char name[JUKEBOX_NAME_BYTES] = {};
};

struct Jukebox {
  std::int32_t last = 0;
  std::int32_t next = -1;
  std::int32_t count = 0;
  JukeboxEntry entries[JUKEBOX_ENTRIES];
  std::int32_t state = 0;  // 0 stopped, 1 playing, 2 importing, 3 import complete
};

// The instance the commands work on (null: none, the game's case).
Jukebox* JUKEBOX_instance();
void JUKEBOX_setInstance(Jukebox* jukebox);

// Where the tunes and the converter are (the shell installs the game's; a
// test its own). Null members: no folder, no converter.
struct JukeboxHost {
  const char* (*saveFolder)() = nullptr;
  const char* (*installRoot)() = nullptr;
};
void JUKEBOX_setHost(const JukeboxHost& host);

void JUKEBOX_buildList(Jukebox* jukebox);
void JUKEBOX_playNext(Jukebox* jukebox);
void JUKEBOX_start();
void JUKEBOX_next();
void JUKEBOX_prev();
void JUKEBOX_stop();
void JUKEBOX_import();
// The periodic tasks (SYNCTASK): play the next entry when the music is idle;
// finish an import once its thread has ended.
std::int32_t JUKEBOX_poll(std::int32_t arg, std::int32_t overdue);
std::int32_t JUKEBOX_importPoll(std::int32_t arg, std::int32_t overdue);
bool JUKEBOX_importRunning();
// How many import threads were started (a test's view).
int JUKEBOX_importsStarted();
// The state reply of "data_getsongstate" ("" without an instance).
const char* JUKEBOX_stateText();

// The import's steps, run by its thread: the converter's path (empty when
// the install root has none), its run in the folder, then the removal of the
// sources that converted. The names of the sources kept are returned.
std::string JUKEBOX_converterPath();
bool JUKEBOX_runConverter(const std::string& converter, const std::string& folder);
std::vector<std::string> JUKEBOX_removeConverted(const std::string& folder);
// The tune folder, "" when no save folder is known.
std::string JUKEBOX_tuneFolder();
