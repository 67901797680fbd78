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
      // The team choice, the set-up, the side select and the hand-over.
      {"data_league", GUI::dataCount, GUI::dataName},
      {"data_team", GUI::dataCount, GUI::dataName},
      {"data_kits", GUI::dataCount, GUI::dataName},
      {"data_rival", GUI::dataCount, GUI::dataName},
      {"game_general", GUI::commandCount, GUI::commandName},
      {"remember_sides", GUI::dataCount, GUI::dataName},
      {"controller_active", GUI::dataCount, GUI::dataName},
      {"side_count_index", GUI::dataCount, GUI::dataName},
      {"data_ss_start", GUI::commandCount, GUI::commandName},
      {"game_controller_profiles", GUI::commandCount, GUI::commandName},
      {"game_start", GUI::commandCount, GUI::commandName},
      {"game_state", GUI::dataCount, GUI::dataName},
      {"game_resume", GUI::commandCount, GUI::commandName},
      {"game_final", GUI::commandCount, GUI::commandName},
      {"game_draw", GUI::commandCount, GUI::commandName},
      {"game_quit", GUI::commandCount, GUI::commandName},
      {"game_forfeit_yes", GUI::commandCount, GUI::commandName},
      {"get_unplugged_controller", GUI::dataCount, GUI::dataName},
      {"data_pause_title", GUI::dataCount, GUI::dataName},
      {"3d_picinpic", GUI::threeDCount, GUI::threeDName},
      // The player viewer, create-a-player and the tactics-icon editor.
      {"game_3Dplayer_init", GUI::commandCount, GUI::commandName},
      {"game_3Dplayer_update", GUI::commandCount, GUI::commandName},
      {"game_3Dplayer_shutdown", GUI::commandCount, GUI::commandName},
      {"3D_player", GUI::threeDCount, GUI::threeDName},
      {"game_createplayer", GUI::commandCount, GUI::commandName},
      {"tactics_icon_data_load_start", GUI::dataCount, GUI::dataName},
      {"tactics_icon_data_load_end", GUI::dataCount, GUI::dataName},
      {"tactics_icon_data_purge", GUI::commandCount, GUI::commandName},
      {"tactics_icon_formation_change", GUI::commandCount, GUI::commandName},
      {"tactics_icon_single", GUI::dataCount, GUI::dataName},
      {"tactics_icon_double", GUI::dataCount, GUI::dataName},
      {"tactics_icon_triple", GUI::dataCount, GUI::dataName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int found = 0;
    for (int i = 0; i < c.count(); ++i) found += std::string(c.nameAt(i)) == c.name;
    EXPECT_EQ(found, 1);
  }
}

}  // namespace
