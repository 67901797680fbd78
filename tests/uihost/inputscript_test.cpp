// The menus' input script reader: frames relative and absolute, every action,
// and refusals naming the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uihost/inputscript.h"

namespace {

using Step = InputScriptStep;

TEST(InputScript, ReadsFramesAndActions) {
  // Comments and blank lines are skipped; every step needs its frame, and a
  // file name is one word. The steps before a refused line are kept.
  std::vector<Step> steps;
  std::string why;
  EXPECT_FALSE(INPUTSCRIPT_parse("# comment\n\nwait page main/01_main\n", &steps, &why));
  EXPECT_NE(why.find("line 3"), std::string::npos) << why;
  EXPECT_FALSE(INPUTSCRIPT_parse("+2 key select\n+30\r\n40 wait page x\n+1 shot a b.png\n", &steps, &why));
  EXPECT_NE(why.find("line 4"), std::string::npos) << why;
  EXPECT_EQ(steps.size(), 3u);

  steps.clear();
  ASSERT_TRUE(INPUTSCRIPT_parse("+2 key select\n+30\n40 wait page friendly/03_teams\n+1 shot teams.png\n"
                                "+0 move -10 200\n+1 click\n+1 scan 42\n50:pad down\n",
                                &steps, &why))
      << why;
  struct Expect {
    std::int32_t frame;
    Step::Kind kind;
    std::int32_t a, b;
    const char* text;
  };
  const Expect expected[] = {
      {2, Step::Key, 4, 0, ""},        {32, Step::Wait, 0, 0, ""},    {40, Step::WaitPage, 0, 0, "friendly/03_teams"},
      {41, Step::Shot, 0, 0, "teams.png"}, {41, Step::Move, -10, 200, ""}, {42, Step::Click, 0, 0, ""},
      {43, Step::Scan, 42, 0, ""},     {50, Step::Pad, 1, 0, ""},
  };
  ASSERT_EQ(steps.size(), std::size(expected));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(steps[i].frame, expected[i].frame);
    EXPECT_EQ(steps[i].kind, expected[i].kind);
    EXPECT_EQ(steps[i].a, expected[i].a);
    EXPECT_EQ(steps[i].b, expected[i].b);
    EXPECT_EQ(steps[i].text, expected[i].text);
  }
}

// A wait for one of several pages (a match may end at the full-time page or
// at the draw page) keeps each page named, in order; one page is a list of one.
TEST(InputScript, WaitPageNamesOneOrSeveralPages) {
  std::vector<Step> steps;
  std::string why;
  ASSERT_TRUE(INPUTSCRIPT_parse("+0 wait page pause/B14a_drw|pause/B14b_fnl\n+0 wait page main/01_main\n"
                                "+0 wait page a|b|c\n",
                                &steps, &why))
      << why;
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].pages, (std::vector<std::string>{"pause/B14a_drw", "pause/B14b_fnl"}));
  EXPECT_EQ(steps[1].pages, (std::vector<std::string>{"main/01_main"}));
  EXPECT_EQ(steps[2].pages, (std::vector<std::string>{"a", "b", "c"}));
  for (const Step& s : steps) EXPECT_EQ(s.kind, Step::WaitPage);
}

TEST(InputScript, RefusesBadLinesWithTheirNumber) {
  const char* const bad[] = {
      "+1 key sideways",  "+1 key",        "x key up",          "+-1 key up",       "+1 scan 512",
      "+1 scan -1",       "+1 move 1",     "+1 move 1 5000",    "+1 click now",     "+1 wait screen x",
      "+1 wait page",     "+1 shot",       "+1 jump",           "5:pad sideways",   "99999999999 key up",
      "+1 key up up",     "+1 wait page a||b", "+1 wait page |a",  "+1 wait page a|",
  };
  for (const char* line : bad) {
    std::vector<Step> steps;
    std::string why;
    EXPECT_FALSE(INPUTSCRIPT_parse(std::string("1 key up\n") + line + "\n", &steps, &why)) << line;
    EXPECT_NE(why.find("line 2"), std::string::npos) << line << ": " << why;
    EXPECT_EQ(steps.size(), 1u) << line;
  }
  // An absolute frame never goes back, in either form.
  for (const char* script : {"10 key up\n5 key down\n", "+32 key up\n5:pad select\n"}) {
    std::vector<Step> steps;
    std::string why;
    EXPECT_FALSE(INPUTSCRIPT_parse(script, &steps, &why)) << script;
    EXPECT_NE(why.find("line 2"), std::string::npos) << script << ": " << why;
  }
}

}  // namespace
