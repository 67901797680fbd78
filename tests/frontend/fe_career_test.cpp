// The career screens' helpers and the choice and start of a competition, on
// the shipped database, texts and competition scripts.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "career_fixture.h"
#include "competitions/tm_season.h"
#include "db/savefile.h"
#include "db/savesys.h"
#include "frontend/fe_career.h"

namespace {

using fetest::Reply;
class CareerHelpers : public fetest::ShippedDatabase {};
class CareerStart : public fetest::CareerScreens {};

TEST(CareerCalendar, DayNumbersDatesWeekdaysAndMonthLengths) {
  EXPECT_EQ(CAREER_dateToDay(2003, 1, 1), 153481);
  EXPECT_EQ(CAREER_dateToDay(1582, 10, 15), 1);
  // Dates round-trip across month ends, leap days and centuries.
  for (const CareerDate d : {CareerDate{2003, 1, 1}, CareerDate{2004, 2, 29}, CareerDate{2000, 3, 1},
                             CareerDate{1999, 12, 31}, CareerDate{2100, 3, 1}, CareerDate{1582, 10, 15}}) {
    const CareerDate back = CAREER_dayToDate(CAREER_dateToDay(d.year, d.month, d.day));
    EXPECT_EQ(back.year, d.year);
    EXPECT_EQ(back.month, d.month);
    EXPECT_EQ(back.day, d.day);
  }
  // 1 January 2003 a Wednesday; 1 March 2003 a Saturday; 1 January 2000 a Saturday.
  EXPECT_EQ(CAREER_weekday(153481), 3);
  EXPECT_EQ(CAREER_weekday(CAREER_dateToDay(2003, 3, 1)), 6);
  EXPECT_EQ(CAREER_weekday(CAREER_dateToDay(2000, 1, 1)), 6);
  // Consecutive days step the weekday by one.
  for (std::int32_t d = 153481; d < 153481 + 14; ++d) EXPECT_EQ(CAREER_weekday(d + 1), (CAREER_weekday(d) + 1) % 7);
  const struct {
    int year, month, days;
  } months[] = {{2000, 1, 29}, {2004, 1, 29}, {2100, 1, 28}, {2003, 1, 28}, {2003, 0, 31}, {2003, 3, 30}, {2003, 11, 31}};
  for (const auto& m : months) EXPECT_EQ(CAREER_daysInMonth(m.year, m.month), m.days) << m.year << "/" << m.month;
}

// The month view of March 2003 (it starts on a Saturday, so only days 1 to
// 29 fit its 35 cells) with fixtures of the first season around it.
TEST(CareerCalendar, FixturesInTheMonthView) {
  const struct {
    int day, month;  // 0-based, year offset 0
    bool shown;
    int cell;
  } cases[] = {
      {0, 2, true, 1},    {28, 2, true, 29}, {29, 2, false, 0}, {30, 2, false, 0},
      {27, 1, true, 0},   // the last day of February: cell 0
      {26, 1, true, -1},  // the day before it
      {25, 1, false, 0},  // three days before the first
      {0, 3, false, 0},
  };
  for (const auto& c : cases) {
    TM::Fixture f{};
    f.day = static_cast<std::uint8_t>(c.day);
    f.month = static_cast<std::uint8_t>(c.month);
    std::int32_t cell = 99;
    EXPECT_EQ(CAREER_monthCell(2003, 2, f, 0, &cell), c.shown) << c.day << "/" << c.month;
    if (c.shown) {
      EXPECT_EQ(cell, c.cell) << c.day << "/" << c.month;
    }
  }
  // The seasons played move the fixture's year: the same date a season on
  // falls in March 2004.
  TM::Fixture f{};
  f.day = 4;
  f.month = 2;
  std::int32_t cell = 0;
  EXPECT_FALSE(CAREER_monthCell(2003, 2, f, 1, &cell));
  EXPECT_TRUE(CAREER_monthCell(2004, 2, f, 1, &cell));
  EXPECT_EQ(cell, 5);
}

TEST_F(CareerHelpers, MoneyDatesAndFixedWidthReplies) {
  const struct {
    const char* request;
    std::int32_t amount;
  } money[] = {{"x?integer=3&fraction=5", 3500000}, {"x?fraction=5", 500000}, {"x", 0}, {"x?integer=-2", -2000000}};
  for (const auto& m : money) EXPECT_EQ(CAREER_moneyFromParams(GUI::UrlParams(m.request)), m.amount) << m.request;
  const std::string unit = GUI::Language::instance()->getText(CAREER_TEXT_MONEY_UNIT).c_str();
  ASSERT_FALSE(unit.empty());
  EXPECT_EQ(std::string(CAREER_moneyText(999999).c_str()), "0.9 " + unit);
  EXPECT_EQ(std::string(CAREER_moneyText(2350000).c_str()), "2.3 " + unit);
  EXPECT_EQ(std::string(CAREER_moneyText(-2350000).c_str()), "-2.-3 " + unit);
  EXPECT_EQ(std::string(CAREER_dateText(7, 2, 1).c_str()), "7 March 2004");
  // A page's year offset past 32 bits' room keeps the year in range.
  EXPECT_EQ(std::string(CAREER_dateText(1, 0, INT32_MAX).c_str()), "1 January 2147483647");

  System::KovaString reply;
  CAREER_replyAddByte(reply, System::KovaString("b"), 200);
  CAREER_replyAddIndexedWord(reply, 3, System::KovaString("w"), 70000);
  CAREER_replyAddIndexedByte(reply, 2, "m", 11);
  CAREER_replyAddIndexedText(reply, 1, System::KovaString("t&"), "a b&c");
  EXPECT_STREQ(reply.c_str(), "b=-56&w3=4464&m2=11&t%261=a b%26c");
  // Placeholders take their arguments in order.
  EXPECT_STREQ(CAREER_formatTextIntInt(System::KovaString("{1}-{2} {0}"), "x", 3, 1).c_str(), "3-1 x");
  EXPECT_STREQ(CAREER_formatIntIntText(System::KovaString("{2}{0}{1}"), 4, 5, "y").c_str(), "y45");
}

// The input tester's names switch it only where the setting allows them and
// only when spelt exactly; the name is stored either way.
TEST_F(CareerStart, TheManagerNameAndTheTesterNames) {
  const struct {
    int allowed;
    const char* name;
    int gremlins, skipMatch;  // -1: unchanged
  } cases[] = {
      {0, "TurtlE", -1, -1}, {1, "FETurtlE", 1, 1}, {1, "TurtlE", 1, 0},
      {1, "turtlE", 0, 0},   {1, "turtle", -1, -1}, {1, "Alex Morgan", -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CONFIG_setInt("ZYM_GREMLINS_ALLOWED", c.allowed);
    CONFIG_setInt("ZYM_GREMLINS", -1);
    CONFIG_setInt("SKIP_BE", -1);
    command("game_managername", std::string("name=") + c.name);
    EXPECT_EQ(control()->career().managerName(), std::string(c.name));
    EXPECT_EQ(CONFIG_getInt("ZYM_GREMLINS"), c.gremlins);
    EXPECT_EQ(CONFIG_getInt("SKIP_BE"), c.skipMatch);
  }
  CONFIG_setInt("ZYM_GREMLINS_ALLOWED", 0);
  CONFIG_setInt("ZYM_GREMLINS", 0);
  CONFIG_setInt("SKIP_BE", 0);
}

TEST_F(CareerStart, StartingACompetitionAndItsSaveItem) {
  GUI::GuioStatus* status = GUI::GuioStatus::instance();
  status->reset();
  const struct {
    const char* mode;
    const char* request;
    std::int32_t globalMode;
    std::vector<std::int32_t> teams;
    std::int32_t itemType;
  } cases[] = {
      // A career with no league named takes the league its club plays in.
      {"career", "mode=career&teamid=5", 2, {5}, GUI::SAVE_CAREER},
      {"tournament", "mode=tournament&team_num=2&teamid1=3&teamid2=9&leagueid=201", 3, {3, 9}, GUI::SAVE_TOURNAMENT},
      {"season", "mode=season&team_num=1&teamid1=1&leagueid=13", 1, {1}, GUI::SAVE_TOURNAMENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    command("game_mode_reset", "");
    EXPECT_EQ(number(ask("data_ingame_mode"), "global_mode"), 0);
    command("game_mode_select", c.mode);
    EXPECT_EQ(number(ask("data_get_global_mode"), "global_mode"), c.globalMode);
    MATH_seedRandom(3);
    command("game_league", c.request);
    ASSERT_NE(control()->season(), nullptr);
    const Reply teams = ask("data_user_controlled_teams");
    ASSERT_EQ(number(teams, "uc_teamTotal"), static_cast<int>(c.teams.size()));
    for (std::size_t i = 0; i < c.teams.size(); ++i) EXPECT_EQ(number(teams, key("uc_team", int(i))), c.teams[i]);
    // One item of the competition's kind, ready to be saved with the block.
    int items = 0;
    for (int i = 0; i < status->listCount(0); ++i) {
      const GUI::GuioStatusItem* item = status->listItem(0, i);
      const std::int32_t type = static_cast<std::int32_t>(item->type);
      if (type != GUI::SAVE_CAREER && type != GUI::SAVE_TOURNAMENT) continue;
      ++items;
      EXPECT_EQ(type, c.itemType);
      EXPECT_EQ(item->size, TM::SeasonBlock::SIZE);
    }
    EXPECT_EQ(items, 1);
  }
  // The career's league came from its club.
  command("game_mode_reset", "");
  command("game_mode_select", "career");
  command("game_league", "mode=career&teamid=5");
  EXPECT_EQ(control()->career().leagueId(), TM::TeamSelect::instance()->mapId(5));
  command("game_mode_reset", "");
  for (int i = 0; i < status->listCount(0); ++i) {
    const std::int32_t type = static_cast<std::int32_t>(status->listItem(0, i)->type);
    EXPECT_TRUE(type != GUI::SAVE_CAREER && type != GUI::SAVE_TOURNAMENT) << type;
  }
}

// Requests the pages never send well: another mode starts nothing, a count of
// teams past the eight keys is read as eight, none starts nothing.
TEST_F(CareerStart, BadStartRequestsStartNothingOrAreBounded) {
  for (const char* request : {"mode=cup&team_num=1&teamid1=1&leagueid=13", "team_num=1&teamid1=1&leagueid=13",
                              "mode=season&team_num=0&teamid1=1&leagueid=13",
                              "mode=season&team_num=-4&teamid1=1&leagueid=13"}) {
    SCOPED_TRACE(request);
    command("game_mode_select", "season");
    command("game_league", request);
    EXPECT_EQ(control()->season(), nullptr);
    EXPECT_FALSE(control()->started());
  }
  command("game_mode_select", "season");
  std::string request = "mode=season&team_num=12&leagueid=13";
  for (int i = 1; i <= 12; ++i) request += "&teamid" + std::to_string(i) + "=" + std::to_string(i);
  command("game_league", request);
  ASSERT_NE(control()->season(), nullptr);
  EXPECT_EQ(number(ask("data_user_controlled_teams"), "uc_teamTotal"), 8);
}

TEST_F(CareerStart, TheCupListNamesAndLeagues) {
  const Reply cups = ask("data_cup");
  ASSERT_EQ(number(cups, "totalcups"), 17);
  EXPECT_EQ(number(cups, "cupid1"), 201);
  EXPECT_EQ(number(cups, "cupid17"), 226);
  for (int n = 1; n <= 17; ++n) {
    const int id = number(cups, key("cupid", n));
    EXPECT_TRUE(id != 203 && id != 223 && id != 224) << id;
    EXPECT_EQ(number(cups, key("unlock", n)), 1);
    // Every cup's name is a text the language holds.
    const std::string ref = cups.at(key("cupname", n));
    ASSERT_EQ(ref[0], '$');
    EXPECT_FALSE(std::string(GUI::Language::instance()->getText(std::stoi(ref.substr(1))).c_str()).empty()) << ref;
  }
  EXPECT_EQ(cups.count("cupid18"), 0u);

  EXPECT_EQ(raw("get_league_for_team?id=1"), "leagueid=13");
  EXPECT_EQ(raw("get_league_for_team"), "leagueid=0");
  EXPECT_EQ(raw("get_league_for_team?id=999999"), "leagueid=402");
  EXPECT_EQ(ask("data_get_team_name?teamid=999999").at("team_name"), "");
  EXPECT_FALSE(ask("data_get_team_name?teamid=1").at("team_name").empty());
}

}  // namespace
