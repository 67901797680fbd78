// The menus' requests from untrusted movies: the input is the parameter text
// of a request sent to every registered data and command handler, with the
// shipped database loaded; each handler returns.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "competitions/tm_teamselect.h"
#include "db/loaders.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/guirequests.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace {

bool openShipped() {
  static const bool ok = [] {
    PRINT_setChannel(PRINT_FILE, false);
    if (MEM_initDefault() == 0 || !CONFIG_create()) return false;
    FILESYS_init(0, 0);
    CONFIG_setString("DB_NAME", KOVA_GAME_DATA "/cmn/kova.db");
    if (!DB::PELUX::setLanguage(KOVA_GAME_DATA "/cmn/fe/eng.db")) return false;
    TM::TeamSelect::instance()->buildTeamLeagues();
    return true;
  }();
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!openShipped()) std::abort();
  const std::string parameters(reinterpret_cast<const char*>(data), size);
  for (int i = 0; i < GUI::dataCount(); ++i) {
    System::KovaString reply;
    GUI::dataRequest((std::string(GUI::dataName(i)) + "?" + parameters).c_str(), reply);
  }
  for (int i = 0; i < GUI::commandCount(); ++i) {
    const std::string name = GUI::commandName(i);
    // The program's own end is left alone.
    if (name == "game_exit_to_windows") continue;
    GUI::gameCommand(name.c_str(), parameters.c_str());
  }
  return 0;
}
