// Input on compiled movies: grid navigation and its scores, explicit
// "_left"/"_right"/"_up"/"_down" overrides, the pressed state shared by the
// pointer and the select key, handlers and their event words, button sounds,
// key-press clip actions before button key conditions, and a whole test menu
// driven by an input script under "movie run".
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "recording_host.h"
#include "tools/movie_run.h"
#include "zym/input.h"

using namespace zymtest;

namespace {

using Input = std::vector<tools::MovieRunInput>;

tools::MovieRunInput key(std::int32_t frame, std::int32_t code, std::int32_t state = 0) {
  return {frame, false, code, state, 1};
}
tools::MovieRunInput move(std::int32_t frame, std::int32_t x, std::int32_t y) { return {frame, true, x, y, 0}; }

// Plays a source with input; the traces (without their prefix) and the
// other lines movie run shows.
std::vector<std::string> run(const std::string& source, int frames, const Input& input) {
  const auto file = std::filesystem::temp_directory_path() / ("zym_input_" + std::to_string(::getpid()) + ".movie");
  std::ofstream(file) << source;
  std::vector<std::string> out, lines;
  std::string error;
  EXPECT_TRUE(tools::runMovie(file.string(), frames, input, &out, &error)) << error;
  std::filesystem::remove(file);
  const std::string prefix = "print ZymTrace: ";
  for (const std::string& line : out)
    if (line.rfind("makeTextTexture", 0) != 0)
      lines.push_back(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line);
  return lines;
}

// Buttons of one character placed under the names given, 50 pixels a
// column and 30 a row from their grid positions; SCRIPT runs in frame 1.
std::string grid(const std::vector<std::string>& names, const std::string& script = "") {
  std::string s =
      "movie 300 200 40\nshape plate rect 0 0 40 20 0xFF0000FF\nshape lit rect 0 0 40 20 0xFFFF0000\n"
      "sound out\nsound over\nsound down\nsound up\n"
      "button key\n  record 1 plate\n  record 6 lit\n  record 8 plate\n  sounds out over down up\n"
      "  when release { trace('action release') }\n  when key 66 { trace('button key 66') }\nend\nframe\n";
  int depth = 1;
  for (const std::string& n : names) {
    std::int32_t x = 0, y = 0;
    zymGridPosition(n.c_str(), &x, &y);
    s += "  place " + std::to_string(depth++) + " key name " + n + " at " + std::to_string(50 * x) + " " +
         std::to_string(30 * y) + "\n";
  }
  return s + "  action {\n" + script + "\n    stop()\n  }\nend\n";
}

}  // namespace

TEST(ZymInput, GridNavigationMovesTheFocus) {
  struct Case {
    std::vector<std::string> buttons;
    Input input;
    std::vector<std::string> shown;
  } cases[] = {
      // The first direction key focuses the first grid button, then moves.
      {{"b1_1", "b2_1", "b1_2"},
       {key(2, ZYM_KEY_RIGHT), key(3, ZYM_KEY_LEFT), key(4, ZYM_KEY_DOWN), key(5, ZYM_KEY_UP), key(6, ZYM_KEY_LEFT),
        key(7, ZYM_KEY_UP)},
       {"focus _level0.b2_1", "focus _level0.b1_1", "focus _level0.b1_2", "focus _level0.b1_1"}},
      // Scores: 10 per step across the direction, 1 per step along it.
      {{"b1_1", "b2_2", "b3_1"}, {key(2, ZYM_KEY_RIGHT)}, {"focus _level0.b3_1"}},
      {{"b1_1", "b2_2", "b13_1"}, {key(2, ZYM_KEY_RIGHT)}, {"focus _level0.b2_2"}},
      // Names without a grid position are never reached.
      {{"b1_1", "other", "b1_3"}, {key(2, ZYM_KEY_DOWN), key(3, ZYM_KEY_DOWN)}, {"focus _level0.b1_3"}},
      // Direction keys while the select key is held do nothing.
      {{"b1_1", "b2_1"}, {key(2, ZYM_KEY_SELECT), key(3, ZYM_KEY_RIGHT)}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(grid(c.buttons), 8, c.input), c.shown) << c.buttons[1];
}

TEST(ZymInput, ExplicitDirectionsOverrideTheGrid) {
  const std::vector<std::string> buttons = {"b1_1", "b2_1", "b1_2"};
  // A text member names the target by its path.
  EXPECT_EQ(run(grid(buttons, "_right = 'b1_2'"), 4, {key(2, ZYM_KEY_DOWN), key(3, ZYM_KEY_UP), key(4, ZYM_KEY_RIGHT)}),
            (std::vector<std::string>{"focus _level0.b1_2", "focus _level0.b1_1", "focus _level0.b1_2"}));
  // A function gives the target; one that gives no display object takes
  // the key and nothing moves.
  EXPECT_EQ(run(grid(buttons, "_down = function () { trace('asked ' + this); return b2_1 }; _right = function () { return 5 }"),
                4, {key(2, ZYM_KEY_UP), key(3, ZYM_KEY_DOWN), key(4, ZYM_KEY_RIGHT)}),
            (std::vector<std::string>{"focus _level0.b1_1", "asked _level0", "focus _level0.b2_1"}));
}

// Select presses and releases the focus; a release after the pointer left it
// is a release outside, and the button is focused again.
TEST(ZymInput, PressReleaseAndReleaseOutside) {
  const std::string handlers =
      "b1_1.onRelease = function () { trace('onRelease ' + this._name + ' ' + Key.getAscii() + ' ' + Key.getController()) }\n"
      "b1_1.onReleaseOutside = function () { trace('onReleaseOutside') }\n"
      "b1_1.onRollOver = function () { trace('onRollOver') }\nb1_1.onRollOut = function () { trace('onRollOut') }\n"
      "b1_1.onPress = function () { trace('onPress') }\nb1_1.onDragOut = function () { trace('onDragOut') }\n"
      "b1_1.onDragOver = function () { trace('onDragOver') }";
  EXPECT_EQ(run(grid({"b1_1", "b2_1"}, handlers), 8,
                {key(2, ZYM_KEY_RIGHT), key(3, ZYM_KEY_LEFT), key(4, ZYM_KEY_SELECT), key(4, ZYM_KEY_SELECT, 1),
                 move(5, 60, 40), key(6, ZYM_KEY_SELECT), move(6, 200, 150), move(6, 60, 40), move(6, 200, 150),
                 key(7, ZYM_KEY_SELECT, 1)}),
            (std::vector<std::string>{// focus b1_1 first, then b2_1 and back
                                      "onRollOver", "onRollOut", "focus _level0.b2_1", "onRollOver", "focus _level0.b1_1",
                                      // the handler runs before the button's own actions, with its event
                                      "onPress", "onRelease b1_1 0 0", "action release",
                                      // the pointer over b1_1 at (50, 30) keeps it
                                      "onPress", "onDragOut", "onDragOver", "onDragOut", "onReleaseOutside", "onRollOver"}));
  // The pointer alone moves the focus on and off the buttons.
  EXPECT_EQ(run(grid({"b1_1", "b2_1"}), 4, {move(2, 110, 40), move(3, 5, 5), move(4, 60, 40)}),
            (std::vector<std::string>{"focus _level0.b2_1", "focus none", "focus _level0.b1_1"}));
}

// Transitions play the button's sounds: roll-out, roll-over, press, release.
TEST(ZymInput, ButtonSoundsGoToTheHost) {
  Player p;
  p.play(grid({"b1_1", "b2_1"}), 1);
  ZYM_render();
  p.host.calls.clear();
  ZYM_buttonEvent(ZYM_KEY_RIGHT, 0, 1);
  ZYM_buttonEvent(ZYM_KEY_SELECT, 0, 1);
  ZYM_buttonEvent(ZYM_KEY_SELECT, 1, 1);
  ZYM_update(40);
  std::vector<std::string> sounds;
  for (const std::string& c : p.host.calls)
    if (c.rfind("playSound", 0) == 0) sounds.push_back(c);
  // Sound handles 3 (out) to 6 (up), after the two shapes.
  EXPECT_EQ(sounds, (std::vector<std::string>{"playSound 4", "playSound 3", "playSound 4", "playSound 5", "playSound 6"}));
}

// A key-press clip action takes its key before the buttons' key conditions;
// other keys reach the first button waiting for them.
TEST(ZymInput, KeyPressClipActionsComeBeforeButtonKeys) {
  std::string source = grid({"b1_1"});
  const std::string clip = "sprite s\n  frame\n  end\nend\n";
  source.insert(source.find("frame\n"), clip);
  source.insert(source.find("  action {"), "  place 9 s\n  event keyPress 66 { trace('clip key 66') }\n  event keyPress 67 { trace('clip key 67') }\n");
  EXPECT_EQ(run(source, 4, {key(2, 66), key(3, 67), key(3, 68)}), (std::vector<std::string>{"clip key 66", "clip key 67"}));
  EXPECT_EQ(run(grid({"b1_1"}), 3, {key(2, 66), key(2, 66, 1)}), (std::vector<std::string>{"button key 66"}));
}

// The test menu of the data folder: its counter's changes and focus moves.
TEST(ZymInput, ATestMenuRunsFromAnInputScript) {
  const std::string dir = KOVA_ZYM_TEST_DATA;
  std::ifstream inputFile(dir + "/grid_menu.input"), expectedFile(dir + "/grid_menu.out");
  std::stringstream inputText;
  inputText << inputFile.rdbuf();
  Input input;
  std::string error;
  ASSERT_TRUE(tools::parseMovieRunInput(inputText.str(), &input, &error)) << error;
  std::vector<std::string> out, expected;
  ASSERT_TRUE(tools::runMovie(dir + "/grid_menu.movie", 12, input, &out, &error)) << error;
  for (std::string line; std::getline(expectedFile, line);) expected.push_back(line);
  EXPECT_EQ(out, expected);
}
