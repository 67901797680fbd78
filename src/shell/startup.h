// Start-up: the configuration store, the bootstrap, the platform bring-up and
// the configuration files, in the order the game relies on: registry values,
// the command line, the ".ini" members of data\cmn\ini.big and ini_pc.big,
// "config.dat", the loose ".ini" files, and the command line again, so that it
// wins over every file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace System {

const char* gameTitle();
int gameYear();

// The variables bound to the option keys that other subsystems read directly.
struct BoundOptions {
  std::int32_t difficultyLevel;
  std::int32_t visualIndicators;
  std::int32_t gameMode;
  std::int32_t gameSpeed;
  std::int32_t halfLength;
  std::int32_t timeDisplay;
  std::int32_t fatigueIndicator;
  std::int32_t runIndicators;
  std::int32_t radar;
  std::int32_t leagueTieGame;
  std::int32_t interpolationOff;
};
extern BoundOptions g_options;

// The first start-up stage.
void init(int argc, const char* const* argv);
// Registry import, command line, single-instance check, platform, data roots.
void bootstrap(int argc, const char* const* argv);
void initPlatform();
void initCore();
// "config.dat", the loose ".ini" files, then the bound option variables.
void loadConfigFiles();
// The heap budget for a machine with this much physical memory (megabytes).
std::int32_t memoryBudget(std::uint64_t physicalMegabytes);
// Physical memory in megabytes.
std::uint64_t physicalMemoryMegabytes();
// The shell's exit handler.
void onExit();
// Leaves the program through the exit path: every exit handler, then the
// process ends with the status (0 for a quit; a refused start-up ends with
// STARTUP_REFUSED_STATUS).
[[noreturn]] void exit(int status = 0);
constexpr int STARTUP_REFUSED_STATUS = 1;

// --- Start-up checks --------------------------------------------------------------------

// Message boxes. Button sets: 0 Abort/Retry/Ignore, 1 OK, 2 OK/Cancel,
// 3 Retry/Cancel, 4 Yes/No, 5 Yes/No/Cancel. Results:
enum MessageBoxResult : int {
  MB_ABORT = 0,
  MB_RETRY = 1,
  MB_IGNORE = 2,
  MB_OK = 3,
  MB_CANCEL = 4,  // also a box closed without a button or shown on no display
  MB_YES = 5,
  MB_NO = 6,
};
// Exit rules: 1 always ends the program, 2 on Cancel, 3 on Abort, 4 on No;
// other values never do.
// Shows a modal warning box (on the console when there is no display) and
// returns its result; ends the program (STARTUP_REFUSED_STATUS) as the exit
// rule says. A null caption is the game title; a button set outside 0-5 is
// set 0 with exit rule 1.
int messageBox(const char16_t* caption, const char16_t* text, int buttonSet, int exitRule);
// The result code of the pressed button (its index in the set; -1 for none).
int messageBoxResult(int buttonSet, int pressed);
// Whether a result ends the program under an exit rule.
bool messageBoxEnds(int exitRule, int result);

// The localized text of start-up message index (0-6; others are 0) in the
// language of the code (null: the text language option, else the system's,
// else the default). The text tables' text when a language is current, else
// the built-in text of the code; "%d" becomes the game year. At most
// STARTUP_TEXT_MAX units; the buffer is reused by the next call.
constexpr int STARTUP_TEXTS = 7;
constexpr int STARTUP_TEXT_MAX = 280;
const char16_t* startupText(int index, const char* languageCode = nullptr);
// The text id of a start-up message (-1: none).
std::int32_t startupTextId(int index);
// Shows start-up message index with "{0}" replaced by the argument; returns the
// box's result (or ends the program as the exit rule says).
int showStartupMessage(int index, int buttonSet, int exitRule, std::int32_t argument = 0);

// The graphics system's version code (major << 8 | minor): 0x801 when an
// OpenGL 3.3 context can be had, 0x800 when video runs without it, 0 when
// video cannot start. Anything at or below 0x800 refuses the start.
std::int32_t probeGraphicsVersion();
// Reserves and releases that much address space; on failure offers Retry and
// Cancel (Cancel ends the program).
bool reserveMemory(std::int32_t megabytes);

// The machine description handed to the scene renderer.
struct MachineDescription {
  std::uint32_t cpuMHz;
  std::uint32_t cpuMaker;  // 1 AuthenticAMD, 2 CyrixInstead, else 0
  std::uint32_t hasTimeStampCounter;
  std::uint32_t constant4;
  std::uint32_t physicalMB;
};
const MachineDescription& machineDescription();
// Fills the description, probes the graphics device and checks it.
void describeMachine();
// 1 when the probe found a usable 3D device; otherwise shows start-up message
// 4 and ends the program.
int checkGraphicsDevice();

// --- Report texts: key 'value' pairs -------------------------------------------------

// Appends text when it fits with its NUL (0), -1 when it does not, 0 without
// change for a null text.
int appendText(char* buffer, std::size_t capacity, const char* text);
// Appends "key 'value' " (at most 99 characters); -2 for a null key or value,
// -3 for a value holding a quote (it would end the value early), -1 when it
// does not fit.
int appendKeyValue(char* buffer, std::size_t capacity, const char* key, const char* value);
int appendKeyInt(char* buffer, std::size_t capacity, const char* key, std::int32_t value);
// The key is key followed by the index ("%s%d"); -1 when key has 30 characters
// or more.
int appendIndexedKeyInt(char* buffer, std::size_t capacity, std::int32_t index, const char* key, std::int32_t value);
// The local time packed as the save stamps pack it (System::packStampTime):
// ((((s << 6 | min) << 5 | h) << 5 | day) << 4 | month) << 6 | year - 1900.
std::uint32_t packedTime();

}  // namespace System
