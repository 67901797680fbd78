// Stand-ins for the database loaders, the save system and the profile manager
// that the shell calls, until they exist. Nothing is loaded or saved.
#pragma once

#include <cstdint>

namespace DB::PELUX {

// The allocation flags of the database's allocator (0 during the start-up
// loads, 256 afterwards so later blocks come from the top of the heap).
void setAllocFlags(std::uint32_t flags);
std::uint32_t allocFlags();

void loadFrontEndDatabase();
void loadBackEndDatabase();
void unloadDatabase();

// The database's small-object pool.
class ItemPool {
 public:
  static void create();
  static bool exists();
};

}  // namespace DB::PELUX

namespace GUI {

class GUIO {
 public:
  static GUIO* instance();
  void setUp();
  void destroy();
  // Set when a match has just ended, so the menus offer to save its results.
  void setComingFromBackEnd(int value);
  int comingFromBackEnd() const;
};

class GuioStatus {
 public:
  static GuioStatus* instance();
};

class ProfileManager {
 public:
  static ProfileManager* instance();
  void startPlayTime();
  void accumulatePlayTime();
};

}  // namespace GUI
