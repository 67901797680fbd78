// Roster payloads from untrusted save files, restored as the game restores
// them: into the preset tables of the database the build ships. A payload the
// tables refuse must leave every table as it was; one they take must read back
// record by record, dump again and restore from that dump. The same bytes are
// then a roster image downloaded from the lobby, restored through the online
// screens' check: refused, the links table is unchanged; taken, every link
// names a player and a team the database holds. The tables are put back after
// every input, so inputs do not depend on each other.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/image.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "db/savefile.h"
#include "db/tables.h"
#include "frontend/fe_online.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace db = DB::PELUX;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The game's data paths below the folder that holds the built data set.
bool resolveInGame(char* path, std::size_t capacity) {
  if (!*path) return true;
  static const std::string game = std::string(KOVA_GAME_DATA) + "/..";
  const std::string resolved = game + "/" + path;
  if (resolved.size() >= capacity) return false;
  std::memcpy(path, resolved.c_str(), resolved.size() + 1);
  return true;
}

db::Table* g_tables[GUI::SAVE_ROSTER_TABLES] = {};
Bytes g_original[GUI::SAVE_ROSTER_TABLES];

Bytes dumpOf(db::Table* table) {
  db::makeCurrent(table->database());
  Bytes image(static_cast<std::size_t>(table->imageSize(false)));
  if (table->dumpImage(image.data(), static_cast<std::int32_t>(image.size())) !=
      static_cast<std::int32_t>(image.size()))
    std::abort();
  return image;
}

bool start() {
  PRINT_setChannel(PRINT_ALERT, false);
  if (MEM_initDefault() == 0) return false;
  FILESYS_init(0, 0);
  db::setPathResolver(resolveInGame);
  db::setLanguage("data/cmn/fe/eng.db");
  db::loadFrontEndDatabase();
  for (int i = 0; i < GUI::SAVE_ROSTER_TABLES; ++i) {
    g_tables[i] = db::openTable(GUI::SAVE_ROSTER_TABLE_NAMES[i]);
    if (!g_tables[i]) return false;
    g_original[i] = dumpOf(g_tables[i]);
  }
  return true;
}

// Every column of every record that the restored buffers hold reads inside
// them (the records of the shipped image are not the input's).
void readEveryValue(db::Table* table) {
  db::Database* d = table->database();
  db::makeCurrent(d);
  const db::TableDef def(table->definition());
  const db::String name = def.name();
  db::RecordList all = d->findTable(d->whereTrue(), name.c_str()).selectAll();
  for (int r = 0; r < all.size(); ++r) {
    if (db::isImageHandle(all.at(r))) continue;
    for (int c = 0; c < def.columnCount(); ++c) (void)db::columnToDbString(all.at(r), def.columnDescriptor(c));
  }
}

// The values of an integer column over every record of a table.
std::set<std::int32_t> columnValues(db::Database* d, const char* table, const char* column) {
  std::set<std::int32_t> values;
  db::RecordList list = d->findTable(d->whereTrue(), table).selectAll();
  for (int i = 0; i < list.size(); ++i) values.insert(list[i].getInt(column));
  return values;
}

// The bytes as a downloaded roster image of the links table.
void restoreDownloaded(const std::uint8_t* image, std::size_t size) {
  db::Table* links = db::openTable("teamplayerlinks");
  if (!links) std::abort();
  const Bytes before = dumpOf(links);
  if (!FEONLINE_restoreRosterImage(image, static_cast<std::int32_t>(size))) {
    if (dumpOf(links) != before) std::abort();
    return;
  }
  db::Database* d = links->database();
  db::makeCurrent(d);
  const std::set<std::int32_t> players = columnValues(d, "players", "playerid");
  const std::set<std::int32_t> teams = columnValues(d, "teams", "teamid");
  db::RecordList all = d->findTable(d->whereTrue(), "teamplayerlinks").selectAll();
  for (int i = 0; i < all.size(); ++i)
    if (!players.count(all[i].getInt("playerid")) || !teams.count(all[i].getInt("teamid"))) std::abort();
  readEveryValue(links);
  if (!links->restoreImage(before.data(), static_cast<std::int32_t>(before.size()))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = start();
  if (!ready) std::abort();
  if (size > GUI::SAVE_PAYLOAD_MAX) return 0;
  // An exact-size copy, so a read past the end is caught.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);

  const GUI::RosterStatus status = GUI::SAVE_readRosterPayload(copy.get(), static_cast<std::uint32_t>(size));
  for (int i = 0; i < GUI::SAVE_ROSTER_TABLES; ++i) {
    if (status != GUI::RosterStatus::Ok) {
      // Refused: nothing changed.
      if (dumpOf(g_tables[i]) != g_original[i]) std::abort();
      continue;
    }
    readEveryValue(g_tables[i]);
    Bytes again = dumpOf(g_tables[i]);
    if (!g_tables[i]->restoreImage(again.data(), static_cast<std::int32_t>(again.size()))) std::abort();
    if (!g_tables[i]->restoreImage(g_original[i].data(), static_cast<std::int32_t>(g_original[i].size())))
      std::abort();
  }
  restoreDownloaded(copy.get(), size);
  if (!MEM_checkHeap(0)) std::abort();
  return 0;
}
