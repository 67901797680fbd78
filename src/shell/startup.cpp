#include "shell/startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/asyncfile.h"
#include "platform/config.h"
#include "platform/cpu.h"
#include "platform/exit.h"
#include "platform/file.h"
#include "platform/filesys.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "shell/dataroots.h"
#include "shell/single_instance.h"

namespace System {

BoundOptions g_options;

namespace {

constexpr char kRegistryKey[] = "Software\\HALVO SPORTS\\Kova 2004";
std::int32_t g_memoryBudget = 0;

// Whole files for the configuration loaders: found over the data roots and
// unpacked, tag "System", from the top of the heap.
void* configLoad(const char* name, std::uint32_t* size) {
  std::int32_t stored = 0;
  void* data = loadFileEx("System", name, nullptr, 0, MEM_FROM_TOP, true, &stored);
  if (size) *size = data ? static_cast<std::uint32_t>(MEM_blockSize(data)) : 0;
  return data;
}

void configRelease(void* data) { MEM_free(data); }

const ConfigFileAccess kConfigFiles = {configLoad, configRelease, nullptr};

}  // namespace

const char* gameTitle() { return GAME_TITLE; }
int gameYear() { return 2004; }

std::uint64_t physicalMemoryMegabytes() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return (static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)) >> 20;
}

std::int32_t memoryBudget(std::uint64_t physicalMegabytes) {
  return physicalMegabytes <= 70 ? 0x2900000 + 0xA00000 : 0x2900000 + 0x2200000;
}

void initCore() {
  PRINT_init();
  THREAD_initMain();
  std::uint64_t megabytes = physicalMemoryMegabytes();
  g_memoryBudget = memoryBudget(megabytes);
  if (megabytes <= 70) CONFIG_setInt("HALFSIZE_TEXTURES", 1);
  if (MEM_init(g_memoryBudget) == 0) {
    std::fprintf(stderr, "%s: the game's memory could not be reserved.\n", GAME_TITLE);
    EXIT_exit(PRINT_FATAL_EXIT_STATUS);
  }
  TIMER_init(TIMER_frequency());
  FILESYS_init(0, 0);
  // The heaps live until the process ends.
  EXIT_removeHandler(MEM_teardown);
}

void initPlatform() { initCore(); }

void bootstrap(int argc, const char* const* argv) {
  CONFIG_importRegistry(kRegistryKey, nullptr);
  CONFIG_applyCommandLine(argc, argv, nullptr);
  forgetFolders();
  checkSingleInstance(GAME_TITLE, true);
  initPlatform();
  initDataRoots();
}

void loadConfigFiles() {
  CONFIG_loadIniArchive("config.dat");
  for (const char* name : {"common.ini", "ai.ini", "sku.ini", "product.ini", "locale.ini", "user.ini"})
    CONFIG_loadIniFile(name, nullptr);
  CONFIG_bindInt("OPTIONS/DIFFICULTY_LEVEL", &g_options.difficultyLevel);
  CONFIG_bindInt("OPTIONS/VISUALINDICATORS", &g_options.visualIndicators);
  CONFIG_bindInt("OPTIONS/GAMEMODE", &g_options.gameMode);
  CONFIG_bindInt("OPTIONS/GAME_SPEED", &g_options.gameSpeed);
  CONFIG_bindInt("OPTIONS/HALF_LENGTH", &g_options.halfLength);
  CONFIG_bindInt("OPTIONS/TIMEDISPLAY", &g_options.timeDisplay);
  CONFIG_bindInt("OPTIONS/FATIGUEINDICATOR", &g_options.fatigueIndicator);
  CONFIG_bindInt("OPTIONS/RUNINDICATORS", &g_options.runIndicators);
  CONFIG_bindInt("OPTIONS/RADAR", &g_options.radar);
  CONFIG_bindInt("OPTIONS/MLSGAME", &g_options.mlsGame);
  CONFIG_bindInt("INTERPOLATION_OFF", &g_options.interpolationOff);
}

void init(int argc, const char* const* argv) {
  CONFIG_create();
  bootstrap(argc, argv);
  CONFIG_setInt("MEM_TOTAL_ALLOC", g_memoryBudget);
  ASYNCFILE_init(20, 0);
  CONFIG_setFileAccess(&kConfigFiles);
  CONFIG_loadIniArchive("data\\cmn\\ini.big");
  CONFIG_loadIniArchive("data\\cmn\\ini_pc.big");
  loadConfigFiles();
  CONFIG_applyCommandLine(argc, argv, nullptr);
  const auto stamp = static_cast<std::uint32_t>(CPU_cycles());
  MATH_seedRandom(stamp);
  MATH_seedSimRandom(stamp);
  EXIT_addHandler(onExit);
}

void onExit() {
  CONFIG_setFileAccess(nullptr);
  CONFIG_destroy();
  setLoadingAllowed(false);
  ASYNCFILE_shutdown();
  for (int slot = 1; slot <= 15; ++slot) HEAP_destroy(slot);
}

void exit() { EXIT_exit(0); }

}  // namespace System
