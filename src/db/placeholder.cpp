#include "db/placeholder.h"

#include "shell/calllog.h"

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
