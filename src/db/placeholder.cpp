/*
 * Records each loader, flag and pool-creation call in the call log and loads nothing; the only
 * state kept is the last flags and whether the pool was created.
 */
#include "db/placeholder.h"

#include "shell/calllog.h"

namespace {
std::uint32_t g_allocFlags = 0;
bool g_itemPool = false;
}  // namespace

namespace DB::PELUX {

void setAllocFlags(std::uint32_t flags) {
  calllog::recordf("DB::setAllocFlags %u", flags);
  g_allocFlags = flags;
}
std::uint32_t allocFlags() { return g_allocFlags; }

void loadFrontEndDatabase() { calllog::record("DB::loadFrontEndDatabase"); }
void loadBackEndDatabase() { calllog::record("DB::loadBackEndDatabase"); }
void unloadDatabase() { calllog::record("DB::unloadDatabase"); }

void ItemPool::create() {
  calllog::record("DB::ItemPool::create");
  // Nothing sets this back, so exists() stays true afterwards.
  g_itemPool = true;
}
bool ItemPool::exists() { return g_itemPool; }

}  // namespace DB::PELUX
