// The menus' requests from untrusted movies: the input is the parameter text
// of a request sent to every registered data and command handler, with the
// shipped database loaded; each handler returns.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "competitions/tm_teamselect.h"
#include "platform/guirequests.h"
#include "shipped_fuzz_setup.h"

namespace {

bool openShipped() {
  static const bool ok = FUZZ_openShippedDatabase() && (TM::TeamSelect::instance()->buildTeamLeagues(), true);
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
