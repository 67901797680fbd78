// The whole link import over arbitrary bytes: the shipped conversion rules
// against the shipped database, made fresh again after every input. A file
// is imported or refused whole; afterwards the removal leaves no imported
// team or player, and the imported-team places stay within their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "competitions/link_db.h"
#include "competitions/link_import.h"
#include "competitions/link_state.h"
#include "competitions/tm_control_facade.h"
#include "db/loaders.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/inputcmd.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace {

std::u16string readText(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (std::FILE* f = std::fopen(path, "rb")) {
    std::uint8_t buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return Trelis::fromBytes(bytes.data(), bytes.size());
}

bool setUp(std::u16string* rules) {
  if (MEM_initDefault() == 0) return false;
  PRINT_setDevice(PRINT_DEVICE_CONSOLE, false);
  CONFIG_create();
  FILESYS_init(0, 0);
  CONFIG_setString("DB_NAME", KOVA_GAME_DATA "/cmn/kova.db");
  if (!DB::PELUX::setLanguage(KOVA_GAME_DATA "/cmn/fe/eng.db")) return false;
  DB::PELUX::loadFrontEndDatabase();
  // The template kits and the formations' names come from the database.
  if (Trelis::Db::rows("teams", Trelis::Db::key("teamid", 0, 1)).size() == 0) return false;
  *rules = readText(KOVA_GAME_DATA "/cmn/fe/frules.csv");
  return !rules->empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::u16string rules;
  static const bool ready = setUp(&rules);
  if (!ready) std::abort();
  if (size > 1 << 18) return 0;
  const std::u16string text = Trelis::fromBytes(data, size);
  TRELIS_importText(text.c_str(), rules.c_str(), false);
  QelTrelis::Instance* state = QelTrelis::getInstance();
  const std::int32_t free = state->freeTeamSlots();
  if (free < QelTrelis::IMPORTED_TEAM_PLACES - QelTrelis::TEAMS || free > QelTrelis::IMPORTED_TEAM_PLACES) std::abort();
  state->removeImportedTeams();
  if (state->freeTeamSlots() != QelTrelis::IMPORTED_TEAM_PLACES) std::abort();
  if (Trelis::Db::countInRange("players", "playerid", QelTrelis::FIRST_IMPORTED_ID, INT32_MAX) != 0) std::abort();
  QelTrelis::destroy();
  if (TM::CompetitionControl::exists()) TM::CompetitionControl::instance()->shutdown();
  INPUTSEL_removeAllPad();
  DB::PELUX::resetAllTables();
  return 0;
}
