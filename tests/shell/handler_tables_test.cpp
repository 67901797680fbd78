#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/fe_tables.h"
#include "platform/guirequests.h"

namespace {

// Every name the game's libraries register stands once in its table and
// never in both the data and the command table (the lookup would find only
// one of them, and which depends on the link order).
TEST(HandlerTables, TheGamesNamesStandOnce) {
  EXPECT_EQ(FE_tableClashes(), std::vector<std::string>{});
  struct Case {
    const char* name;
    int (*count)();
    const char* (*nameAt)(int);
  };
  const Case cases[] = {
      {"game_exit_to_windows", GUI::commandCount, GUI::commandName},
      {"data_mem_stats", GUI::dataCount, GUI::dataName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int found = 0;
    for (int i = 0; i < c.count(); ++i) found += std::string(c.nameAt(i)) == c.name;
    EXPECT_EQ(found, 1);
  }
}

}  // namespace
