// Stand-ins for the database loaders that the shell calls, until they exist.
// Nothing is loaded.
#pragma once

#include <cstdint>

// The save system and the profile manager, which the shell reaches through
// this header.
#include "db/profiles.h"
#include "db/savesys.h"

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
