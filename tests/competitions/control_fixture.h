// Helpers of the competition control's tests: the shipped data behind the
// real control, matches played through it, and its season block.
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "competitions/tm_control_facade.h"
#include "competitions/tm_runner.h"
#include "db/loaders.h"
#include "db/savefile.h"
#include "platform/config.h"
#include "platform/exit.h"
#include "platform/filesys.h"
#include "tm_fixture.h"

namespace tmtest {

class ControlTest : public SeasonTest {
 protected:
  void SetUp() override {
    SeasonTest::SetUp();
    CONFIG_create();
    FILESYS_init(0, 0);
  }
  void TearDown() override {
    if (TM::CompetitionControl::exists()) TM::CompetitionControl::instance()->shutdown();
    DB::PELUX::shutdown();
    FILESYS_shutdown();
    EXIT_removeHandler(FILESYS_shutdown);
    SeasonTest::TearDown();
    CONFIG_destroy();
  }

  // The shipped data set loaded as the game loads it (the preset tables the
  // season block saves are open).
  void openShipped() {
    CONFIG_setString("DB_NAME", KOVA_GAME_DATA "/cmn/kova.db");
    ASSERT_TRUE(DB::PELUX::setLanguage(KOVA_GAME_DATA "/cmn/fe/eng.db")) << alerts();
    TM::TeamSelect::instance()->buildTeamLeagues();
  }

  TM::CompetitionControl* control() { return TM::CompetitionControl::instance(); }

  // A competition of the shipped data started in a mode, the user's team given.
  TM::CompetitionControl* startShipped(std::int32_t key, const char* mode, std::int32_t team, std::uint32_t seed,
                                      bool open = true) {
    if (open) openShipped();
    MATH_seedRandom(seed);
    TM::CompetitionControl* c = control();
    c->setModeByName(mode);
    c->start(key, &team, 1);
    EXPECT_NE(c->season(), nullptr) << alerts();
    return c;
  }

  // Simulates matches until the season has played `position` of them (to its
  // end with INT_MAX), rebuilding the season around each user match as the
  // game does (unless asked not to).
  void playTo(int position, bool rebuild = true) {
    for (;;) {
      TM::Season* s = control()->season();
      if (!s || s->currentMatch() < 0 || s->position() >= position) return;
      const bool user = s->match(s->currentMatch()).userMatch != 0;
      TM::Fixture f;
      ASSERT_EQ(control()->simulateNext(&f, INT32_MAX), 1);
      if (user && rebuild) control()->rebuildSeason();
    }
  }

  Bytes saveBlock() {
    Bytes block(TM::SeasonBlock::SIZE, 0);
    EXPECT_TRUE(TM::SeasonBlock::write(block.data(), TM::SeasonBlock::SIZE)) << TM::SeasonBlock::lastError();
    return block;
  }

  // Every result played so far, in schedule order.
  std::vector<std::string> results() {
    std::vector<std::string> out;
    TM::Season* s = control()->season();
    for (int p = 0; s && p < s->position(); ++p) {
      const TM::SeasonMatch& m = s->match(s->scheduleMatch(p));
      out.push_back(std::to_string(m.homeTeam) + "-" + std::to_string(m.awayTeam) + " " +
                    std::to_string(m.r.homeGoals) + ":" + std::to_string(m.r.awayGoals));
    }
    return out;
  }

  // The league table as text rows.
  std::vector<std::string> table() {
    std::vector<std::string> out;
    TM::Standings st;
    control()->scheduleInfo(&st);
    for (int p = 0; p < st.teamCount; ++p)
      out.push_back(std::to_string(st.rows[p].team) + " " + std::to_string(st.rows[p].won) + "/" +
                    std::to_string(st.rows[p].drawn) + "/" + std::to_string(st.rows[p].lost));
    return out;
  }

  // The dump of a loaded table through the save system's table access.
  static Bytes tableImage(const char* name) {
    const GUI::SaveTableAccess* access = GUI::SAVE_tableAccess();
    void* t = access->open(name);
    if (!t) return {};
    Bytes image(access->imageSize(t, false));
    if (!image.empty()) {
      EXPECT_TRUE(access->dumpImage(t, image.data(), static_cast<std::uint32_t>(image.size())));
    }
    return image;
  }
};

}  // namespace tmtest
