#include "frontend/fe_tables.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/fe_shell.h"
#include "platform/guirequests.h"

namespace {

using Names = std::vector<const char*>;
using Clashes = std::vector<std::string>;

// The rule checker on small tables: a name twice in one table, or in both,
// compared without regard to case; each clash reported once.
TEST(FeTables, ClashesAreNamesTwiceInATableOrInBothTables) {
  struct Case {
    const char* what;
    Names data, commands;
    Clashes want;
  };
  const Case cases[] = {
      {"all distinct", {"data_a", "data_b", "game_sku"}, {"game_a", "data_clear_be_flag"}, {}},
      {"empty tables", {}, {}, {}},
      {"twice in the data table, by case", {"data_a", "DATA_A", "data_b"}, {}, {"data: twice \"data_a\""}},
      {"three times is one clash", {}, {"game_x", "game_x", "Game_X"}, {"command: twice \"game_x\""}},
      {"in both tables", {"game_state"}, {"GAME_STATE", "game_y"}, {"data and command: \"game_state\""}},
      {"twice and in both",
       {"n", "n"},
       {"n", "m", "M"},
       {"data: twice \"n\"", "command: twice \"m\"", "data and command: \"n\""}},
      {"a name that begins another is another", {"data_team", "data_team_names"}, {"data_teams"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clashes got = FE_nameClashes(c.data, c.commands);
    Clashes want = c.want;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

// The registered tables of the front end keep the rules, and its names are in
// the table that decides how the menus call them.
TEST(FeTables, TheFrontEndsNamesStandOnceInTheirTable) {
  EXPECT_EQ(FE_tableClashes(), Clashes{});
  auto in = [](int count, const char* (*nameAt)(int), const char* name) {
    for (int i = 0; i < count; ++i)
      if (std::string(nameAt(i)) == name) return true;
    return false;
  };
  EXPECT_TRUE(in(GUI::commandCount(), GUI::commandName, "game_exit_to_windows"));
  EXPECT_FALSE(in(GUI::dataCount(), GUI::dataName, "game_exit_to_windows"));
}

// A registration that finds its table full stops the program and says which
// table and which name.
TEST(FeTablesDeathTest, ARegistrationBeyondATablesCapacityStopsTheProgram) {
  struct Case {
    const char* table;
    bool (*fill)(const char*);
  };
  const Case cases[] = {
      {"data", [](const char* n) { return GUI::registerData(n, [](System::KovaString&, const GUI::UrlParams&) {}); }},
      {"command", [](const char* n) { return GUI::registerCommand(n, SYSTEM_doNothing); }},
      {"3D", [](const char* n) { return GUI::registerThreeD(n, [](float, float, float, float) {}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    auto body = [&] {
      dup2(2, 1);  // the alert channel writes to the standard output
      static std::vector<std::string> names;
      names.reserve(400);
      for (int i = 0; i < 400; ++i) {
        names.push_back("t_fill_" + std::to_string(i));
        c.fill(names.back().c_str());
      }
      std::_Exit(0);
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(1),
                std::string("the ") + c.table + " table is full \\([0-9]+ names\\): \"t_fill_[0-9]+\" cannot be registered");
  }
}

FE_DO_NOTHING("game_t_idle");
FE_DO_NOTHING("game_t_idle_too");

// A do-nothing name is taken as a command and does nothing; as data it is
// not there. One file registers several names with one handler.
TEST(FeTables, DoNothingNamesAreAcceptedCommandsOnly) {
  for (const char* name : {"game_t_idle", "GAME_T_IDLE_TOO"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(GUI::gameCommand(name, "a=1&b"));
    System::KovaString reply("old");
    GUI::dataRequest(name, reply);
    EXPECT_STREQ(reply.c_str(), "");
  }
}

// 16-bit texts reach the reply as UTF-8, escaped as every reply part is; the
// prefixed text is not escaped.
TEST(FeTables, WideTextReachesTheReplyAsEscapedUtf8) {
  struct Case {
    const char16_t* text;
    const char* utf8;
    const char* escaped;
  };
  const Case cases[] = {
      {u"Plain", "Plain", "Plain"},
      {u"Zo\u00eb & Lo\u00efc", "Zo\xc3\xab & Lo\xc3\xaf" "c", "Zo\xc3\xab %26 Lo\xc3\xaf" "c"},
      {u"50% + \u20ac", "50% + \xe2\x82\xac", "50%25 %2B \xe2\x82\xac"},
      {u"", "", ""},
      {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_STREQ(GUI_wideToUtf8(c.text).c_str(), c.utf8);
    System::KovaString reply;
    GUI_replyAddWide(reply, System::KovaString("k&ey"), c.text);
    GUI_replyAddIndexedWide(reply, 3, "name", c.text);
    GUI_replyAddStrIndexed(reply, 12, System::KovaString("n+"), System::KovaString(c.utf8));
    const std::string v = c.escaped;
    EXPECT_EQ(std::string(reply.c_str()), "k%26ey=" + v + "&name3=" + v + "&n%2B12=" + v);
  }
  EXPECT_STREQ(GUI_prefixText("a=1&b=", System::KovaString("50%+x")).c_str(), "a=1&b=50%+x");
  EXPECT_STREQ(GUI_prefixText(nullptr, System::KovaString("x")).c_str(), "x");
}

// A byte value is written as its low 8 bits taken as unsigned, after an "&"
// unless the reply is empty.
TEST(FeTables, ByteValuesAreTheirLowEightBitsUnsigned) {
  const struct {
    std::int32_t value;
    const char* written;
  } cases[] = {{0, "0"}, {1, "1"}, {255, "255"}, {256, "0"}, {-1, "255"}, {-128, "128"}, {300, "44"}};
  for (const auto& c : cases) {
    System::KovaString reply;
    GUI_replyAddUByte(reply, System::KovaString("a"), c.value);
    GUI_replyAddUByte(reply, System::KovaString("b&"), c.value);
    EXPECT_EQ(std::string(reply.c_str()), std::string("a=") + c.written + "&b%26=" + c.written) << c.value;
  }
}

int g_quits = 0;

// The main menu's quit asks the shell to quit, once per command; without a
// shell it is still accepted and does nothing.
TEST(FeGeneral, QuitAsksTheShellToQuit) {
  static const FeShellServices kShell{[] { ++g_quits; }, nullptr};
  FE_setShellServices(&kShell);
  g_quits = 0;
  EXPECT_TRUE(GUI::gameCommand("game_exit_to_windows", ""));
  EXPECT_TRUE(GUI::gameCommand("Game_Exit_To_Windows", "1"));
  EXPECT_EQ(g_quits, 2);
  FE_setShellServices(nullptr);
  EXPECT_TRUE(GUI::gameCommand("game_exit_to_windows", ""));
  EXPECT_EQ(g_quits, 2);
}

}  // namespace
