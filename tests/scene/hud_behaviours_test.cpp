// The HUD elements' behaviours as tables of cases: the clock bar, the
// shoot-out board's marks, the aiming gauge's segments, the radar's dots, the
// player icons, the free-kick panel's power bar, the power bars' side, the
// watermark's fade, the menus' texts and the controller colours.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scene/core/scenevars.h"
#include "scene/effects/hud_behaviours.h"

namespace {

struct Case {
  HudText text;
  HudPrimitive p;
  explicit Case(std::int32_t kind, bool withText = false) {
    p.kind = kind;
    p.width = 40;
    p.height = 10;
    for (std::uint32_t& c : p.colour) c = 0x11223380u;
    if (withText) p.text = &text;
  }
  bool hidden() const { return (p.flags & HUD_HIDDEN) != 0; }
  std::u16string chars() const { return text.chars; }
};

const float kNoArgs[4] = {0, 0, 0, 0};

std::vector<int> shownKinds(int element, int first, int last, const HudInputs& in, const float args[4] = kNoArgs) {
  HudState s;
  std::vector<int> shown;
  for (int k = first; k <= last; ++k) {
    Case c(k, true);
    HUD_runBehaviour(element, &c.p, args, in, &s);
    if (!c.hidden()) shown.push_back(k);
  }
  return shown;
}

TEST(HudBehaviourTest, AimingGaugeShowsOneSegmentOfEight) {
  HudInputs in;
  const struct {
    float value;
    std::vector<int> shown;
  } cases[] = {{0.0f, {}}, {87.5f, {1, 9}}, {90.0f, {0, 8}}, {100.0f, {0, 8}}, {12.4f, {7, 15}}, {50.0f, {4, 12}}};
  for (const auto& c : cases)
    for (int element = 21; element <= 23; ++element) {
      in.aimValue[0] = in.aimValue[1] = in.aimValue[2] = -1.0f;
      in.aimValue[element - 21] = c.value;  // each element reads its own word
      EXPECT_EQ(shownKinds(element, 0, 15, in), c.shown) << c.value << " element " << element;
    }
  Case second(9);
  HudState s;
  HUD_runBehaviour(21, &second.p, kNoArgs, in, &s);
  EXPECT_EQ(second.p.colour[2], 0xA00000FFu);
}

TEST(HudBehaviourTest, ClockBarFollowsItsSwitchesAndTexts) {
  std::int32_t overlay[64] = {};
  HudInputs in;
  in.overlay = overlay;
  in.sideName[0] = u"Home";
  in.sideName[1] = u"Away";
  in.clockText = "12:34";
  in.scoreText = " 1 - 0 ";
  in.scoreChanged = true;
  in.messageText = u"Goal";
  EXPECT_TRUE(shownKinds(11, 0, 12, in).empty());  // the clock switch is off

  overlay[WV_OVERLAY_CLOCK_ON] = 1;
  EXPECT_EQ(shownKinds(11, 3, 10, in), (std::vector<int>{3, 4, 5, 6}));  // no message
  overlay[WV_OVERLAY_SCORE_BAR_ON] = overlay[WV_OVERLAY_MESSAGE_SHOWN] = 1;
  EXPECT_EQ(shownKinds(11, 3, 10, in), (std::vector<int>{3, 4, 5, 6, 10}));

  const struct {
    int kind;
    std::u16string text;
  } texts[] = {{3, u"Home"}, {5, u"Away"}, {4, u" 1 - 0 "}, {6, u"12:34"}, {10, u"Goal"}};
  HudState s;
  for (const auto& t : texts) {
    Case c(t.kind, true);
    HUD_runBehaviour(11, &c.p, kNoArgs, in, &s);
    EXPECT_EQ(c.chars(), t.text) << t.kind;
  }
  in.scoreChanged = false;
  Case score(4, true);
  HUD_runBehaviour(11, &score.p, kNoArgs, in, &s);
  EXPECT_EQ(score.p.textChanged, 0);  // the atlas keeps its picture
}

TEST(HudBehaviourTest, ShootOutMarksAndRunningScores) {
  std::int32_t overlay[64] = {};
  // Home: scored, missed, scored, not taken, not taken. Away: missed, scored.
  const int results[2][5] = {{1, 2, 1, 0, 0}, {2, 1, 0, 0, 0}};
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < 5; ++i) overlay[WV_OVERLAY_PENALTIES + side * 5 + i] = results[side][i];
  HudInputs in;
  in.overlay = overlay;
  for (bool iso : {false, true}) {
    in.iso = iso;
    const char16_t scored = iso ? u'0' : u'X', missed = iso ? u'X' : u'0';
    const struct {
      int kind;
      std::u16string text;  // empty: hidden
    } cases[] = {{14, u"2"}, {21, u"1"}, {15, {scored}}, {16, {missed}}, {17, {scored}}, {18, u""},
                 {19, u""},  {22, {missed}}, {23, {scored}}, {24, u""}};
    HudState s;
    for (const auto& c : cases) {
      Case k(c.kind, true);
      HUD_runBehaviour(20, &k.p, kNoArgs, in, &s);
      EXPECT_EQ(k.hidden(), c.text.empty()) << c.kind << " iso " << iso;
      if (!c.text.empty()) {
        EXPECT_EQ(k.chars(), c.text) << c.kind << " iso " << iso;
      }
    }
  }
}

TEST(HudBehaviourTest, RadarPlacesDotsAndHidesWithoutAPitch) {
  std::int32_t overlay[64] = {};
  overlay[WV_OVERLAY_RADAR_ON] = 1;
  overlay[WV_OVERLAY_MARKER_COLOURS + 3] = 0x0012ABCD;
  HudInputs in;
  in.overlay = overlay;
  in.pitchWidth = 100;
  in.pitchLength = 200;
  in.figures[0] = {{0, 0, 0}, true, 0};       // the centre spot
  in.figures[1] = {{50, 0, 100}, true, 1};    // a corner
  in.figures[2] = {{10, 0, 10}, false, 0};    // off the field
  in.figures[3] = {{10, 0, 10}, true, 2};     // an official
  in.ball[0] = -50;
  in.ball[2] = -100;
  HudState s;
  Case size(2);
  size.p.width = 80;
  size.p.height = 60;
  HUD_runBehaviour(12, &size.p, kNoArgs, in, &s);
  Case dots(1);
  dots.p.anchor[0] = 300;
  dots.p.anchor[1] = 100;
  dots.p.cellIndex = 4;
  HUD_runBehaviour(12, &dots.p, kNoArgs, in, &s);
  EXPECT_TRUE(dots.hidden());
  ASSERT_EQ(s.dots.size(), 3u);
  EXPECT_FLOAT_EQ(s.dots[0].x, 300.0f);
  EXPECT_FLOAT_EQ(s.dots[0].y, 100.0f);
  EXPECT_EQ(s.dots[0].colour, 0xFFFF0000u);
  EXPECT_FLOAT_EQ(s.dots[1].x, 260.0f);  // z at the far end: the radar's left
  EXPECT_FLOAT_EQ(s.dots[1].y, 130.0f);
  EXPECT_EQ(s.dots[1].colour, 0xFF0000FFu);
  EXPECT_FLOAT_EQ(s.dots[2].x, 340.0f);
  EXPECT_FLOAT_EQ(s.dots[2].y, 70.0f);
  EXPECT_EQ(s.dots[2].colour, 0xFF12ABCDu);
  EXPECT_EQ(s.dots[2].cell, 4);

  in.pitchLength = 0;  // no pitch to divide by: no dots
  s.dots.clear();
  Case none(1);
  HUD_runBehaviour(12, &none.p, kNoArgs, in, &s);
  EXPECT_TRUE(none.hidden());
  EXPECT_TRUE(s.dots.empty());
}

TEST(HudBehaviourTest, PlayerIconsShowByScreenAndActivity) {
  HudInputs in;
  in.tickFrequency = 100;
  in.controllerColour = [](std::int32_t) { return 0xFF102030u; };
  const struct {
    float offScreen, active;
    std::vector<int> shown;
  } cases[] = {{1, 1, {1, 3, 5}}, {1, 0, {2, 4, 5}}, {0, 1, {1, 6, 8}}, {0, 0, {2, 7, 8}}};
  for (const auto& c : cases) {
    const float args[4] = {0.25f, c.offScreen, 2, c.active};
    HudState s;
    s.iconWidth = 30;  // recorded by an earlier frame
    std::vector<int> shown;
    for (int k = 1; k <= 8; ++k) {
      Case p(k);
      p.p.y = 5;
      HUD_runBehaviour(13, &p.p, args, in, &s);
      if (!p.hidden()) shown.push_back(k);
      EXPECT_EQ(p.p.centred, 1);
    }
    EXPECT_EQ(shown, c.shown) << c.offScreen << c.active;
  }
  // Off screen behind the arrow: (-r, 0, 0) turned a quarter about z, r = (30 + 0) / 2.
  HudState s;
  s.iconWidth = 30;
  const float args[4] = {0.25f, 1, 2, 1};
  Case behind(1);
  HUD_runBehaviour(13, &behind.p, args, in, &s);
  EXPECT_NEAR(behind.p.x, 0.0f, 1e-4f);
  EXPECT_NEAR(std::fabs(behind.p.y - 20.0f), 15.0f, 1e-4f);
  // Nothing recorded yet: the icon has no place behind the arrow.
  HudState fresh;
  Case unplaced(1);
  HUD_runBehaviour(13, &unplaced.p, args, in, &fresh);
  EXPECT_TRUE(unplaced.hidden());
  // The active marker on screen takes the controller colour, rearranged to RGBA.
  const float onScreen[4] = {0, 0, 2, 0};
  Case marker(7);
  HUD_runBehaviour(13, &marker.p, onScreen, in, &s);
  EXPECT_EQ(marker.p.colour[0], 0x102030FFu);
}

TEST(HudBehaviourTest, FreeKickPowerBarLeavesTheLimitOnTheRight) {
  HudInputs in;
  const struct {
    float limit, power, cap, m;
  } cases[] = {{80, 100, 0.8f, 0.2f}, {80, 50, 0.5f, 0.2f}, {100, 100, 0.97f, 0.03f}};
  for (const auto& c : cases) {
    in.freeKick.powerLimit = c.limit;
    in.freeKick.power = c.power;
    in.freeKick.fade = 1;
    HudState s;
    Case bar(16), limit(18);
    HUD_runBehaviour(18, &bar.p, kNoArgs, in, &s);
    HUD_runBehaviour(18, &limit.p, kNoArgs, in, &s);
    EXPECT_FLOAT_EQ(bar.p.fill[0], c.cap) << c.limit << " " << c.power;
    EXPECT_FLOAT_EQ(s.powerWidth, 40.0f);
    EXPECT_FLOAT_EQ(limit.p.fill[0], c.m);
    EXPECT_NE(limit.p.flags & HUD_FILL_FROM_END, 0u);
  }
  // The aim lines are chords of the circle: an aim beyond it hides the line.
  HudState s;
  Case circle(5);
  circle.p.width = circle.p.height = 100;
  HUD_runBehaviour(18, &circle.p, kNoArgs, in, &s);
  in.freeKick.aimY = 60;  // dy = 30 of Rw 50: the chord is 2 x 40
  Case chord(7);
  HUD_runBehaviour(18, &chord.p, kNoArgs, in, &s);
  EXPECT_FLOAT_EQ(chord.p.width, 80.0f);
  EXPECT_FALSE(chord.hidden());
  in.freeKick.aimY = 120;
  Case outside(7);
  HUD_runBehaviour(18, &outside.p, kNoArgs, in, &s);
  EXPECT_TRUE(outside.hidden());
}

TEST(HudBehaviourTest, PowerBarsShowTheSideThatAttacksTheirWay) {
  HudInputs in;
  in.gauges[0] = SideGauge{1.0f, 0, 0.5f, 0, 1, 1, 0, 0};
  in.gauges[1] = SideGauge{1.0f, 0, 0.5f, 0, 1, 0, 0, 0};  // no human: hidden
  const struct {
    std::int32_t direction, phase;
    bool leftShows, rightShows;
  } cases[] = {{1, 9, true, false}, {0, 9, false, true}, {0, 6, true, false}, {1, 6, false, true}};
  for (const auto& c : cases) {
    in.gauges[0].attackDirection = c.direction;
    in.matchPhase = c.phase;
    EXPECT_EQ(!shownKinds(7, 2, 2, in).empty(), c.leftShows) << c.direction << " " << c.phase;
    EXPECT_EQ(!shownKinds(8, 2, 2, in).empty(), c.rightShows) << c.direction << " " << c.phase;
  }
}

TEST(HudBehaviourTest, WatermarkFadesToHalfAlphaAndResetsWhenHidden) {
  std::int32_t overlay[64] = {};
  HudInputs in;
  in.overlay = overlay;
  HudState s;
  std::vector<std::uint32_t> alphas;
  overlay[WV_OVERLAY_CLOCK_ON] = 1;
  for (int frame = 0; frame < 32; ++frame) {
    Case c(1);
    c.p.colour[0] = 0xAABBCCFFu;
    HUD_runBehaviour(2, &c.p, kNoArgs, in, &s);
    alphas.push_back(c.p.colour[3] & 0xFF);
    EXPECT_EQ(c.p.colour[3] >> 8, 0xAABBCCu);
  }
  EXPECT_EQ(alphas[0], 255u);
  EXPECT_EQ(alphas[30], 128u);
  EXPECT_EQ(alphas[31], 128u);
  overlay[WV_OVERLAY_CLOCK_ON] = 0;
  Case hidden(1);
  HUD_runBehaviour(2, &hidden.p, kNoArgs, in, &s);
  EXPECT_TRUE(hidden.hidden());
  EXPECT_FLOAT_EQ(s.watermarkCountdown, 30.0f);
  // Offline outside replays only the "demo" line (kind 3) shows.
  overlay[WV_OVERLAY_CLOCK_ON] = 1;
  EXPECT_EQ(shownKinds(2, 2, 5, in), (std::vector<int>{3}));
  in.online = true;
  EXPECT_EQ(shownKinds(2, 2, 5, in), (std::vector<int>{5}));
}

TEST(HudBehaviourTest, MenuTextsAndControllerColours) {
  HudInputs in;
  HudState s;
  const struct {
    float row, column;
    std::int32_t id;
  } cases[] = {{1, 1, 10108}, {1, 3, 10111}, {2, 2, 5019}, {3, 3, 31}, {3, 9, 31}, {2, -4, 3217}, {4, 1, 77}};
  for (const auto& c : cases) {
    Case menu(13, true);
    menu.text.textId = 77;
    const float args[4] = {c.row, c.column, 0, 0};
    HUD_runBehaviour(5, &menu.p, args, in, &s);
    EXPECT_EQ(menu.text.textId, c.id) << c.row << " " << c.column;
  }
  EXPECT_EQ(HUD_toRgba(0xFF9C3484u), 0x9C3484FFu);
  EXPECT_EQ(HUD_toArgb(0x9C3484FFu), 0xFF9C3484u);
  // Controller 5 without a record: palette index 8, drawn as red, green, blue, alpha.
  EXPECT_EQ(HUD_toRgba(HUD_controllerColour(5)), 0x9C3484FFu);
  Case marker(2);
  const float five[4] = {5, 0, 0, 0};
  HUD_runBehaviour(0, &marker.p, five, in, &s);
  EXPECT_EQ(marker.p.colour[1], 0x9C3484FFu);
  // Colours from the arguments (elements 28 to 31): the indicator pass gives 0.
  Case clear(1);
  HUD_runBehaviour(28, &clear.p, kNoArgs, in, &s);
  for (std::uint32_t c : clear.p.colour) EXPECT_EQ(c, 0u);
}

// The name bars hide their parts by the indicator pass's arguments (the two
// bars read different ones), the fatigue bars fill by the first, and the
// set-play lists show the offered plays' texts with all but the chosen one
// at half alpha.
TEST(HudBehaviourTest, NameBarsFatigueBarsAndSetPlayListsFollowTheirArguments) {
  HudInputs in;
  in.barPlayer[0] = u"Left";
  in.barPlayer[1] = u"Right";
  const struct {
    int element;
    float args[3];
    std::vector<int> shown;  // of kinds 3 to 6
  } bars[] = {
      {3, {1, 1, 1}, {3, 4, 5, 6}}, {3, {0, 1, 1}, {3, 5, 6}}, {3, {1, 0, 1}, {4, 5, 6}}, {3, {1, 1, 0}, {3, 4, 6}},
      {4, {1, 1, 1}, {3, 4, 5, 6}}, {4, {0, 1, 1}, {3, 4, 6}}, {4, {1, 0, 1}, {4, 5, 6}}, {4, {1, 1, 0}, {3, 4, 5}},
  };
  for (const auto& c : bars) {
    const float args[4] = {c.args[0], c.args[1], c.args[2], 0};
    EXPECT_EQ(shownKinds(c.element, 3, 6, in, args), c.shown) << c.element << ": " << c.args[0] << c.args[1] << c.args[2];
  }
  HudState s;
  for (int element : {3, 4}) {
    Case name(2, true);
    in.playerStatus = 0;
    HUD_runBehaviour(element, &name.p, kNoArgs, in, &s);
    EXPECT_FALSE(name.hidden());
    EXPECT_EQ(name.chars(), element == 3 ? u"Left" : u"Right");
    EXPECT_EQ((name.p.flags & HUD_MIRRORED) != 0, element == 4);  // the right bar's name is mirrored
    Case off(2, true);
    in.playerStatus = 1;  // the option hides the names
    HUD_runBehaviour(element, &off.p, kNoArgs, in, &s);
    EXPECT_TRUE(off.hidden()) << element;
  }
  for (int element : {9, 10}) {
    const float fatigue[4] = {0.25f, 0, 0, 0};
    Case bar(1), other(2);
    HUD_runBehaviour(element, &bar.p, fatigue, in, &s);
    HUD_runBehaviour(element, &other.p, fatigue, in, &s);
    EXPECT_FLOAT_EQ(bar.p.fill[0], 0.25f);
    EXPECT_FLOAT_EQ(other.p.fill[0], 1.0f);
  }
  const std::int32_t offered[4] = {10077, 10078, 54, 1134};
  for (int k = 0; k < 4; ++k) in.setPlayText[k] = offered[k];
  for (int element : {16, 17}) {
    const float chosen[4] = {2, 0, 0, 0};
    for (int kind = 9; kind <= 12; ++kind) {
      Case row(kind, true);
      row.p.textColour[3] = 1.0f;
      HUD_runBehaviour(element, &row.p, chosen, in, &s);
      EXPECT_FALSE(row.hidden());
      EXPECT_EQ(row.text.textId, offered[kind - 9]) << element << " kind " << kind;
      EXPECT_FLOAT_EQ(row.p.textColour[3], kind == 11 ? 1.0f : 0.5f) << element << " kind " << kind;
    }
    EXPECT_EQ(shownKinds(element, 5, 8, in, chosen), (std::vector<int>{5, 7}));
  }
}

TEST(HudBehaviourTest, BlinkNeedsATimer) {
  EXPECT_FLOAT_EQ(HUD_blink(125, 100), 0.5f);  // P = 50
  EXPECT_FLOAT_EQ(HUD_blink(150, 100), 0.0f);
  EXPECT_LT(HUD_blink(150, 0), 0.0f);
  HudText t;
  HudPrimitive p;
  p.text = &t;
  std::u16string longText(200, u'a');
  HUD_setText(&p, longText.c_str());
  EXPECT_EQ(std::u16string(t.chars).size(), static_cast<std::size_t>(HUD_TEXT_CHARS));
}

}  // namespace
