// The career screens' tests: the shipped database and texts, the shipped
// competition scripts behind the real competition manager, and commands sent
// as the pages send them.
#pragma once

#include <string>

#include "competitions/tm_control_facade.h"
#include "competitions/tm_random.h"
#include "platform/mathutil.h"
#include "shipped_db.h"

namespace fetest {

class CareerScreens : public ShippedDatabase {
 protected:
  // The first division: its key and league id.
  static constexpr std::int32_t kFirstDivision = 13;

  void SetUp() override {
    ShippedDatabase::SetUp();
    TM::setDataFolderLoader(KOVA_GAME_DATA);
  }
  void TearDown() override {
    if (TM::CompetitionControl::exists()) TM::CompetitionControl::instance()->shutdown();
    TM::setFileLoader(nullptr);
    ShippedDatabase::TearDown();
  }

  static void command(const char* name, const std::string& argument) {
    EXPECT_TRUE(GUI::gameCommand(name, argument.c_str())) << name;
  }
  static std::string raw(const std::string& request) {
    System::KovaString text;
    GUI::dataRequest(request.c_str(), text);
    return text.c_str();
  }
  static TM::CompetitionControl* control() { return TM::CompetitionControl::instance(); }

  // A season of the first division for club 1, started as the pages start it.
  void startSeason(std::uint32_t seed = 7, const char* mode = "season") {
    MATH_seedRandom(seed);
    command("game_mode_select", mode);
    const std::string teams = std::string(mode) == "career" ? "&teamid=1" : "&team_num=1&teamid1=1";
    command("game_league", std::string("mode=") + mode + teams + "&leagueid=13");
    ASSERT_NE(control()->season(), nullptr);
  }
};

}  // namespace fetest
