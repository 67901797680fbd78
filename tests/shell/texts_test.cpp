// Every text id that the code names has its text in each language database the
// build ships: a missing one would show a fallback or nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/image.h"
#include "db/loaders.h"
#include "db/profiles.h"
#include "db/savesys.h"
#include "platform/exit.h"
#include "platform/filesys.h"
#include "platform/kstring.h"
#include "platform/language.h"
#include "platform/memory.h"
#include "shell/startup.h"

namespace {

// Rewrites the path in its own buffer so that it lies under the game folder. An empty path stays
// empty and counts as resolved; a result that leaves no room for the terminating zero fails and
// leaves the buffer as it was.
bool resolveInGame(char* path, std::size_t capacity) {
  if (!*path) return true;
  const std::string resolved = std::string(KOVA_GAME_DIR) + "/" + path;
  if (resolved.size() >= capacity) return false;
  std::memcpy(path, resolved.c_str(), resolved.size() + 1);
  return true;
}

std::vector<std::int32_t> textIdsTheCodeNames() {
  std::vector<std::int32_t> ids;
  for (int i = 0; i < System::STARTUP_TEXTS; ++i)
    if (System::startupTextId(i) >= 0) ids.push_back(System::startupTextId(i));
  for (int type = 0; type < GUI::SAVE_TYPE_COUNT; ++type) ids.push_back(GUI::GUIO::typeNameTextId(type));
  for (int label = 0; label < 9; ++label) ids.push_back(GUI::GUIO::labelTextId(label));
  ids.insert(ids.end(), {GUI::GUIO_NO_TYPE_TEXT, GUI::GUIO_ROSTER_TITLE_TEXT, GUI::GUIO_INFO_TEXT,
                         GUI::PROFILE_DEFAULT_NAME_TEXT, GUI::Language::DEFAULT_NAME_ID});
  for (const char* code : {"eng", "fre", "ita", "ger", "spa", "dut", "swe", "por", "pol", "kor", "brp", "jpn", "dbg"})
    ids.push_back(GUI::Language::languageNameId(code));
  // The position tokens "$600" to "$633".
  for (int position = 0; position <= 33; ++position) {
    // The leading $ is skipped before the number is read, so "$600" gives id 600.
    const System::KovaString token = GUI::Language::tokenText(position);
    ids.push_back(std::atoi(token.c_str() + 1));
  }
  return ids;
}

TEST(ShippedTexts, EveryTextIdTheCodeNamesIsInEachLanguage) {
  // A non-zero result makes this test the one that tears the heap down at the end.
  const bool ownsHeap = MEM_initDefault() != 0;
  FILESYS_init(0, 0);
  // Set before the first setLanguage, so that the database path is resolved into the game folder.
  DB::PELUX::setPathResolver(resolveInGame);
  const std::vector<std::int32_t> ids = textIdsTheCodeNames();
  for (const char* code : {"eng", "fre"}) {
    char path[64];
    ASSERT_TRUE(GUI::Language::databasePath(code, path, sizeof path));
    ASSERT_TRUE(DB::PELUX::setLanguage(path)) << path;
    for (std::int32_t id : ids) {
      System::KovaString text;
      // Expected rather than asserted, so one run names each missing id in both languages.
      EXPECT_TRUE(DB::PELUX::lookupText(id, &text)) << code << " has no text " << id;
    }
  }
  // Taken down in reverse: the database, then the file system, the heap last. The exit handler
  // goes too, since the file system is already shut down here.
  DB::PELUX::shutdown();
  DB::PELUX::setPathResolver(nullptr);
  FILESYS_shutdown();
  EXIT_removeHandler(FILESYS_shutdown);
  if (ownsHeap) MEM_teardown();
}

}  // namespace
