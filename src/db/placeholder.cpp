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
  g_itemPool = true;
}
bool ItemPool::exists() { return g_itemPool; }

}  // namespace DB::PELUX

namespace GUI {

GUIO* GUIO::instance() {
  static GUIO* guio = [] {
    calllog::record("GUIO::instance");
    static GUIO object;
    return &object;
  }();
  return guio;
}
void GUIO::setUp() { calllog::record("GUIO::setUp"); }
void GUIO::destroy() { calllog::record("GUIO::destroy"); }

namespace {
int g_comingFromBackEnd = 0;
}
void GUIO::setComingFromBackEnd(int value) {
  calllog::recordf("GUIO::setComingFromBackEnd %d", value);
  g_comingFromBackEnd = value;
}
int GUIO::comingFromBackEnd() const { return g_comingFromBackEnd; }

GuioStatus* GuioStatus::instance() {
  static GuioStatus* status = [] {
    calllog::record("GuioStatus::instance");
    static GuioStatus object;
    return &object;
  }();
  return status;
}

ProfileManager* ProfileManager::instance() {
  static ProfileManager* manager = [] {
    calllog::record("ProfileManager::instance");
    static ProfileManager object;
    return &object;
  }();
  return manager;
}
void ProfileManager::startPlayTime() { calllog::record("ProfileManager::startPlayTime"); }
void ProfileManager::accumulatePlayTime() { calllog::record("ProfileManager::accumulatePlayTime"); }

}  // namespace GUI
