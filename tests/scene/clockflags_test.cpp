// The match clock's texts, the corner flags and the crowd flags: the clock and
// score formats, the texts following the overlay, the flag-location reader,
// the placing on the sides' records, the quality share and the waving.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "capture_fixture.h"
#include "scene/core/scenevars.h"
#include "scene/modules/rmclock.h"
#include "scene/modules/rmflags.h"

namespace {

using ClockFlagsTest = SceneCaptureTest;

TEST(ClockTextTest, ClockAndScoreFormats) {
  const struct {
    std::int32_t seconds;
    const char* text;
  } clocks[] = {{0, "0:00"}, {59, "0:59"}, {61, "1:01"}, {599, "9:59"}, {600, "10:00"},
                {5999, "99:59"}, {6000, "100:00"}, {-7, "0:00"}};
  for (const auto& c : clocks) {
    char out[CLOCK_TEXT_CHARS + 1];
    CLOCK_formatClock(c.seconds, out);
    EXPECT_STREQ(out, c.text) << c.seconds;
  }
  const struct {
    std::int32_t home, away;
    const char* text;
  } scores[] = {{2, 1, " 2 - 1 "}, {10, 3, "10 - 3 "}, {0, 12, " 0 - 12"}, {99, 10, "99 - 10"}, {105, 7, " 5 - 7 "}};
  for (const auto& s : scores) {
    char out[CLOCK_SCORE_CHARS + 1];
    CLOCK_formatScore(s.home, s.away, out);
    EXPECT_STREQ(out, s.text) << s.home << " " << s.away;
  }
}

TEST(ClockTextTest, TextsFollowTheOverlayWhileTheClockShows) {
  CLOCK_reset("A name longer than twenty letters", nullptr);
  EXPECT_EQ(std::u16string(CLOCK_getTeamName(0)), u"A name longer than t");
  EXPECT_EQ(std::u16string(CLOCK_getTeamName(1)), u"");
  EXPECT_EQ(std::u16string(CLOCK_getTeamName(7)), u"");

  std::int32_t overlay[64] = {};
  overlay[WV_OVERLAY_CLOCK_SECONDS] = 125;
  overlay[WV_OVERLAY_HOME_SCORE] = 1;
  CLOCK_update(overlay);  // the clock is off: nothing changes
  EXPECT_STREQ(CLOCK_getClockText(), "");
  EXPECT_FALSE(CLOCK_scoreChanged());

  overlay[WV_OVERLAY_CLOCK_ON] = 1;
  CLOCK_update(overlay);
  EXPECT_STREQ(CLOCK_getClockText(), "2:05");
  EXPECT_STREQ(CLOCK_getScoreText(), " 1 - 0 ");
  EXPECT_TRUE(CLOCK_scoreChanged());  // the first update after a reset writes the score
  overlay[WV_OVERLAY_CLOCK_SECONDS] = 126;
  CLOCK_update(overlay);
  EXPECT_STREQ(CLOCK_getClockText(), "2:06");
  EXPECT_FALSE(CLOCK_scoreChanged());
  overlay[WV_OVERLAY_AWAY_SCORE] = 1;
  CLOCK_update(overlay);
  EXPECT_TRUE(CLOCK_scoreChanged());
  EXPECT_STREQ(CLOCK_getScoreText(), " 1 - 1 ");
}

TEST_F(ClockFlagsTest, LocationLinesReadAsThePartsSay) {
  const std::string text =
      "1 2 3\n"                   // either side, lit 1
      "4 5 6 2 0.2 0.9 0.4\n"     // away, light (0.9 + 0.2) / 2
      "7 8\n"                     // two numbers: skipped
      "nan 1 1\n"                 // not finite: skipped
      "\n"
      "9 9 9 1 1 1 1 extra\r\n";  // seven numbers and trailing words
  FlagLocation e[FLAGS_MAX_LOCATIONS];
  ASSERT_EQ(FLAGS_parseLocations(text.data(), text.size(), e), 3);
  EXPECT_FLOAT_EQ(e[0].position[0], 100.0f);
  EXPECT_FLOAT_EQ(e[0].position[2], 300.0f);
  EXPECT_EQ(e[0].team, 0);
  EXPECT_FLOAT_EQ(e[0].light, 1.0f);
  EXPECT_EQ(e[1].team, 2);
  EXPECT_FLOAT_EQ(e[1].light, 0.55f);
  EXPECT_EQ(e[2].team, 1);
  EXPECT_NE(printed().find("line 3 has 2 numbers"), std::string::npos) << printed();
  EXPECT_NE(printed().find("line 4 has a number out of range"), std::string::npos) << printed();

  // A 26th line and beyond are ignored, with one message.
  std::string many;
  for (int i = 0; i < 28; ++i) many += std::to_string(i) + " 0 0\n";
  printed().clear();
  ASSERT_EQ(FLAGS_parseLocations(many.data(), many.size(), e), FLAGS_MAX_LOCATIONS);
  EXPECT_FLOAT_EQ(e[24].position[0], 2400.0f);
  EXPECT_NE(printed().find("3 line(s) past the table of 25 ignored"), std::string::npos) << printed();
}

TEST_F(ClockFlagsTest, FlagsGoToTheirSideOrTheSideWithFewer) {
  std::vector<FlagLocation> entries;
  const auto add = [&](std::int32_t team, float x) { entries.push_back(FlagLocation{{x, 0, 0}, team, 0.5f}); };
  add(1, 1);  // home
  add(0, 2);  // home 1 >= away 0: away
  add(0, 3);  // 1 and 1: away
  add(0, 4);  // home 1 < away 2: home
  for (int i = 0; i < 20; ++i) add(2, 100.0f + static_cast<float>(i));  // away fills its 10 and stops
  WvSmallFlags flags{};
  CrtRand rand(7);
  int placed[2];
  FLAGS_place(entries.data(), static_cast<int>(entries.size()), &rand, &flags, placed);
  EXPECT_EQ(placed[0], 2);
  EXPECT_EQ(placed[1], 10);
  EXPECT_FLOAT_EQ(flags.aFlag[0].position[0], 1.0f);
  EXPECT_FLOAT_EQ(flags.aFlag[1].position[0], 4.0f);
  EXPECT_FLOAT_EQ(flags.aFlag[15].position[0], 2.0f);
  EXPECT_FLOAT_EQ(flags.aFlag[16].position[0], 3.0f);
  EXPECT_FLOAT_EQ(flags.aFlag[24].position[0], 107.0f);
  EXPECT_EQ(flags.aFlag[25].nWhichFlag, 0);
  EXPECT_EQ(flags.aFlag[2].nWhichFlag, 0);
  // The model follows the run-time generator's draws in placing order.
  CrtRand again(7);
  const int order[] = {0, 15, 16, 1, 17};
  for (int r : order) {
    EXPECT_EQ(flags.aFlag[r].nWhichFlag, (again.next() & 15) < 4 ? 2 : 1) << r;
    EXPECT_FLOAT_EQ(flags.aFlag[r].scale[1], 1.0f);
    EXPECT_FLOAT_EQ(flags.aFlag[r].light, 0.5f);
  }
}

std::uint32_t g_drawCount = 0;
std::uint32_t countingDraw() { return g_drawCount++; }

TEST_F(ClockFlagsTest, QualityShareKeepsTheSavedModels) {
  std::int32_t saved[WV_SMALL_FLAG_RECORDS];
  for (int i = 0; i < WV_SMALL_FLAG_RECORDS; ++i) saved[i] = i % 3;
  const auto shown = [&](std::int32_t percentage) {
    WvSmallFlags flags{};
    g_drawCount = 0;
    FLAGS_applyPercentage(saved, percentage, countingDraw, &flags);
    std::vector<int> out;
    for (const WvSmallFlag& f : flags.aFlag) out.push_back(f.nWhichFlag);
    return out;
  };
  const std::vector<int> all = shown(100);
  for (int i = 0; i < WV_SMALL_FLAG_RECORDS; ++i) EXPECT_EQ(all[i], saved[i]);
  EXPECT_EQ(shown(150), all);  // above 100 counts as 100
  for (int v : shown(0)) EXPECT_EQ(v, 0);
  // Draws go home record i, then away record i: with the draws 0, 1, 2 ... a
  // share of 3 keeps home 0, away 0 and home 1 only.
  const std::vector<int> three = shown(3);
  for (int i = 0; i < WV_SMALL_FLAG_RECORDS; ++i)
    EXPECT_EQ(three[i], i == 0 || i == 15 || i == 1 ? saved[i] : 0) << i;
}

TEST(FlagWaveTest, PositionFollowsTheTickAndWraps) {
  FlagWave w;
  w.speed = 0.5f;
  FLAGS_advance(&w, 10, 30.0f);  // not started (-1): stays
  EXPECT_FLOAT_EQ(w.position, -1.0f);
  w.position = 28.0f;
  FLAGS_advance(&w, 16, 30.0f);  // +3 wraps to 1
  EXPECT_FLOAT_EQ(w.position, 1.0f);
  FLAGS_advance(&w, 16, 30.0f);  // the same tick: nothing
  EXPECT_FLOAT_EQ(w.position, 1.0f);
  FLAGS_advance(&w, 200, 30.0f);  // a jump longer than the cycle leaves it
  EXPECT_FLOAT_EQ(w.position, 1.0f);
  FLAGS_advance(&w, 196, 30.0f);  // a replay going back a little: -2 wraps
  EXPECT_FLOAT_EQ(w.position, 29.0f);
}

TEST(CornerFlagTest, FlagsStandAtTheCornersTurnedAQuarter) {
  WvCornerFlag flags[4];
  CORNER_place(100.0f, 200.0f, flags);
  const float at[4][2] = {{100, 200}, {-100, 200}, {-100, -200}, {100, -200}};
  for (int i = 0; i < 4; ++i) {
    const float* m = flags[i].transform.m;
    EXPECT_FLOAT_EQ(m[12], at[i][0]);
    EXPECT_FLOAT_EQ(m[13], 0.0f);
    EXPECT_FLOAT_EQ(m[14], at[i][1]);
    EXPECT_NEAR(m[0], 0.0f, 1e-6f);  // a quarter turn about the vertical axis
    EXPECT_FLOAT_EQ(m[5], 1.0f);
    EXPECT_NEAR(std::fabs(m[2]), 1.0f, 1e-6f);
    EXPECT_EQ(flags[i].nAnimationFrame, CORNER_frameAt(0));
  }
  EXPECT_EQ(static_cast<std::uint32_t>(CORNER_frameAt(0)), 0x666C6761u);  // "flga"
  EXPECT_EQ(static_cast<std::uint32_t>(CORNER_frameAt(3)), 0x666C6764u);  // "flgd"
  EXPECT_EQ(CORNER_frameAt(4), CORNER_frameAt(0));
}

TEST(FlagTransformTest, ScaleRotationThenPlace) {
  const float scale[3] = {8, 8, 8}, turns[3] = {0, 0.25f, 0}, at[3] = {5, 6, 7};
  float m[16];
  FLAGS_buildTransform(scale, turns, at, m);
  // The x axis (row 0) turned a quarter about y and scaled by 8.
  EXPECT_NEAR(m[0], 0.0f, 1e-5f);
  EXPECT_NEAR(std::fabs(m[2]), 8.0f, 1e-5f);
  EXPECT_NEAR(m[5], 8.0f, 1e-5f);
  EXPECT_FLOAT_EQ(m[12], 5.0f);
  EXPECT_FLOAT_EQ(m[14], 7.0f);
  EXPECT_FLOAT_EQ(m[15], 1.0f);
}

}  // namespace
