// The menus' requests from untrusted movies: the input is the parameter text
// of a request sent to every registered data and command handler, with the
// shipped database loaded and a save folder holding damaged and empty files;
// each handler returns.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string>

#include "competitions/tm_teamselect.h"
#include "db/memcard.h"
#include "db/savesys.h"
#include "platform/guirequests.h"
#include "shipped_fuzz_setup.h"

namespace {

// A save folder of this process: a damaged profile, an empty roster and a
// file of no known kind.
const char* saveFolder() {
  static char folder[] = "/tmp/kova_fe_requests_XXXXXX";
  static const bool made = [] {
    if (!mkdtemp(folder)) return false;
    // The folder goes with the process.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
    const std::string user = std::string(folder) + "/user/";
    if (mkdir(user.c_str(), 0700) != 0) return false;
    const struct {
      const char* name;
      const char* bytes;
    } files[] = {{"profile0", "damaged profile bytes"}, {"roster0", ""}, {"notes.txt", "\xff\xfe"}};
    for (const auto& f : files)
      if (std::FILE* out = std::fopen((user + f.name).c_str(), "wb")) {
        std::fputs(f.bytes, out);
        std::fclose(out);
      }
    return true;
  }();
  return made ? folder : "";
}

bool openShipped() {
  static const bool ok = [] {
    if (!FUZZ_openShippedDatabase()) return false;
    TM::TeamSelect::instance()->buildTeamLeagues();
    GUI::MEMCARD_setSaveFolderSource(&saveFolder);
    GUI::GUIO_setClock([] { return 250; }, [](std::int32_t) {});
    GUI::GUIO::instance()->setUp();
    return *saveFolder() != 0;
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
