// Start-up: the configuration store, the bootstrap, the platform bring-up and
// the configuration files, in the order the game relies on: registry values,
// the command line, the ".ini" members of data\cmn\ini.big and ini_pc.big,
// "config.dat", the loose ".ini" files, and the command line again, so that it
// wins over every file.
#pragma once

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
  std::int32_t mlsGame;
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
// Leaves the program through the exit path.
[[noreturn]] void exit();

}  // namespace System
