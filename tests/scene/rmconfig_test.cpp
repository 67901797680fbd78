// Render quality levels: the quality files' bounded reading, the level change
// (defaults first, then the level's file, then the callbacks) and the shipped
// files of the data set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/config.h"
#include "platform/print.h"
#include "scene/modules/rmconfig.h"

namespace {

namespace fs = std::filesystem;

// Everything printed through device 6 since the last clear. It is static because the capturing
// device callback is a plain function pointer and can carry no state of its own.
std::string& printed() {
  static std::string text;
  return text;
}

// The files the level change finds: an in-memory folder, or the data set.
std::map<std::string, std::string>& files() {
  static std::map<std::string, std::string> f;
  return f;
}
bool& fromDataSet() {
  static bool on = false;
  return on;
}

// Returns a malloc'd buffer that the free callback in kAccess must release, or null when the name
// is not found.
void* loadFromMap(const char* name, std::uint32_t* size) {
  std::string text;
  if (fromDataSet()) {
    std::string path = name;
    // The names come with backslashes and a leading data folder, so "data\cmn\cfg_def.ini" turns
    // into "cmn/cfg_def.ini" below KOVA_GAME_DATA.
    for (char& c : path)
      if (c == '\\') c = '/';
    if (path.rfind("data/", 0) == 0) path = path.substr(5);
    std::ifstream in(fs::path(KOVA_GAME_DATA) / path, std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
  } else {
    // The lookup is exact, so a test must store its files under the full backslashed name.
    auto it = files().find(name);
    if (it == files().end()) return nullptr;
    text = it->second;
  }
  // The extra byte keeps the request above zero for an empty file, since malloc(0) may return null
  // and look like a missing file. It is neither set nor counted in the size, so the text has no
  // terminator.
  char* data = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(data, text.data(), text.size());
  *size = static_cast<std::uint32_t>(text.size());
  return data;
}

const ConfigFileAccess kAccess = {loadFromMap, [](void* d) { std::free(d); }, nullptr};

// Numbers pushed by the level callbacks in the order they run. Level callbacks take no arguments
// and capture nothing, so they report through this static.
std::vector<int>& calls() {
  static std::vector<int> c;
  return c;
}

class Rmconfig : public ::testing::Test {
 protected:
  void SetUp() override {
    // The configuration store is global, so it is rebuilt before each test. Otherwise keys set by
    // one test would still exist in the next, and the checks for absent keys would depend on test
    // order.
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
    printed().clear();
    files().clear();
    fromDataSet() = false;
    calls().clear();
    PRINT_defineDevice(6, "rmconfigcapture", [](int, const char* text) {
      printed() += text;
      return 0;
    });
    PRINT_setDevice(6, true);
    CONFIG_setFileAccess(&kAccess);
    RMCONFIG_clearLevelCallbacks();
  }
  void TearDown() override {
    RMCONFIG_clearLevelCallbacks();
    CONFIG_setFileAccess(nullptr);
    PRINT_setDevice(6, false);
    CONFIG_destroy();
  }
  // Passes the exact length of the text. The result is the number of lines that set a key.
  static int parse(const std::string& text) { return RMCONFIG_parseFile(text.data(), text.size(), "test.ini"); }
};

TEST_F(Rmconfig, GoodLinesSetTheirKeysByTypeAndBadLinesKeepTheValueWithAMessage) {
  // These two values differ from what the bad lines below try to write, so an unwanted write shows
  // up.
  CONFIG_setInt("RMCONFIG_DATA/SKY_RENDER", 7);
  CONFIG_setFloat("RMCONFIG_DATA/PLAYER_LOD_MED_FAR", 0.5f);
  // Four lines count: the one key outside the section and three inside it. Comments, blank lines
  // and the section header do not. The text also covers a CRLF ending, lower-case names and spaces
  // around the value.
  EXPECT_EQ(parse("PLAYER_MIPMAP_NAMES_DISABLED = 1\r\n"
                  "// a comment\n; another\n\n"
                  "[rmconfig_data]\n"
                  "crowd_render=0\n"
                  "PLAYER_LOD_HIGH_NEAR=-1\n"
                  "PLAYERSHADOW_LOD_LOW_NEAR = 0.25 \n"),
            4);
  EXPECT_EQ(CONFIG_getInt("PLAYER_MIPMAP_NAMES_DISABLED"), 1);
  EXPECT_EQ(CONFIG_getInt("RMCONFIG_DATA/CROWD_RENDER"), 0);
  // The file says "-1" without a decimal point and the key was not set before, so the float type
  // comes from the key and not from how the number is written.
  EXPECT_EQ(CONFIG_getType("RMCONFIG_DATA/PLAYER_LOD_HIGH_NEAR"), CONFIG_FLOAT);
  EXPECT_FLOAT_EQ(CONFIG_getFloat("RMCONFIG_DATA/PLAYER_LOD_HIGH_NEAR"), -1.0f);
  EXPECT_FLOAT_EQ(CONFIG_getFloat("RMCONFIG_DATA/PLAYERSHADOW_LOD_LOW_NEAR"), 0.25f);
  EXPECT_EQ(printed(), "");

  struct Case {
    const char* text;
    const char* message;
  };
  // Each text holds a single fault and sets nothing. An integer key takes neither "1.5" cut down
  // to 1 nor a number too large for an int.
  const Case cases[] = {
      {"[RMCONFIG_DATA]\nSKY_RENDER\n", "line 2 has no '='"},
      {"[RMCONFIG_DATA]\nSKY_RENDER=\n", "SKY_RENDER has no readable integer value"},
      {"[RMCONFIG_DATA]\nSKY_RENDER=on\n", "SKY_RENDER has no readable integer value"},
      {"[RMCONFIG_DATA]\nSKY_RENDER=1.5\n", "SKY_RENDER has no readable integer value"},
      {"[RMCONFIG_DATA]\nSKY_RENDER=99999999999\n", "SKY_RENDER has no readable integer value"},
      {"[RMCONFIG_DATA]\nPLAYER_LOD_MED_FAR=0.5x\n", "PLAYER_LOD_MED_FAR has no readable number value"},
      {"[RMCONFIG_DATA]\nPLAYER_LOD_MED_FAR=nan\n", "PLAYER_LOD_MED_FAR has no readable number value"},
      {"[RMCONFIG_DATA]\nSKY_RENDERS=0\n", "unknown key \"SKY_RENDERS\""},
      {"SKY_RENDER=0\n", "unknown key \"SKY_RENDER\""},  // the switches live in the section
      {"[LIGHTS]\nSKY_RENDER=0\n", "section \"[LIGHTS]\" is not read"},
      {"[RMCONFIG_DATA\nSKY_RENDER=0\n", "section \"[RMCONFIG_DATA\" is not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    printed().clear();
    EXPECT_EQ(parse(c.text), 0);
    EXPECT_NE(printed().find(std::string("test.ini ")), std::string::npos) << printed();
    EXPECT_NE(printed().find(c.message), std::string::npos) << printed();
    EXPECT_EQ(CONFIG_getInt("RMCONFIG_DATA/SKY_RENDER"), 7);
    EXPECT_FLOAT_EQ(CONFIG_getFloat("RMCONFIG_DATA/PLAYER_LOD_MED_FAR"), 0.5f);
  }
  // A line longer than the reader's line is refused whole; the next line reads.
  printed().clear();
  EXPECT_EQ(parse("[RMCONFIG_DATA]\nSKY_RENDER=0" + std::string(RMCONFIG_LINE_MAX, ' ') + "\nTRACK_RENDER=0\n"), 1);
  EXPECT_NE(printed().find("line 2 is longer than"), std::string::npos) << printed();
  EXPECT_EQ(CONFIG_getInt("RMCONFIG_DATA/SKY_RENDER"), 7);
  // The text ends at its length or at a NUL, whichever comes first.
  const std::string cut = "[RMCONFIG_DATA]\nSKY_RENDER=3";
  // One character less leaves "SKY_RENDER=" with no value. Reading past the given length would
  // store 3.
  EXPECT_EQ(RMCONFIG_parseFile(cut.data(), cut.size() - 1, "test.ini"), 0);
  EXPECT_EQ(CONFIG_getInt("RMCONFIG_DATA/SKY_RENDER"), 7);
  // The length from sizeof covers the text behind the embedded NUL, so only the NUL can stop
  // TRACK_RENDER from being counted.
  const char withNul[] = "[RMCONFIG_DATA]\nSKY_RENDER=2\n\0TRACK_RENDER=5\n";
  EXPECT_EQ(RMCONFIG_parseFile(withNul, sizeof withNul, "test.ini"), 1);
  EXPECT_EQ(CONFIG_getInt("RMCONFIG_DATA/SKY_RENDER"), 2);
}

TEST_F(Rmconfig, ALevelReadsTheDefaultsThenItsFileThenRunsTheCallbacksInOrder) {
  files()["data\\cmn\\cfg_def.ini"] = "[RMCONFIG_DATA]\nSKY_RENDER=1\nTRACK_RENDER=1\n";
  files()["data\\cmn\\cfg_pc_l.ini"] = "[RMCONFIG_DATA]\nSKY_RENDER=0\n";
  files()["data\\cmn\\cfg_pc_h.ini"] = "[RMCONFIG_DATA]\nTRACK_RENDER=0\n";
  // Records the value it sees as well as its turn: 1 when SKY_RENDER is 0, 11 when it is 1.
  static const RmconfigCallback first = [] { calls().push_back(CONFIG_getInt("RMCONFIG_DATA/SKY_RENDER") * 10 + 1); };
  static const RmconfigCallback second = [] { calls().push_back(2); };
  // The result is the callback's place in the list, counted from 1. Adding a listed one again
  // gives its old place.
  EXPECT_EQ(RMCONFIG_addLevelCallback(first), 1);
  EXPECT_EQ(RMCONFIG_addLevelCallback(second), 2);
  EXPECT_EQ(RMCONFIG_addLevelCallback(first), 1);  // listed once

  RMCONFIG_setLevel(4);
  EXPECT_EQ(RMCONFIG_getLevel(), 4);
  EXPECT_EQ(CONFIG_getInt("RMCONFIG_DATA/SKY_RENDER"), 0);
  EXPECT_EQ(CONFIG_getInt("RMCONFIG_DATA/TRACK_RENDER"), 1);
  EXPECT_EQ(calls(), (std::vector<int>{1, 2}));  // the callbacks see the level's values

  // The defaults come back before the next level's file.
  RMCONFIG_setLevel(6);
  // This level's file does not name SKY_RENDER, so the 0 from level 4 would remain if the defaults
  // were not read again.
  EXPECT_EQ(CONFIG_getInt("RMCONFIG_DATA/SKY_RENDER"), 1);
  EXPECT_EQ(CONFIG_getInt("RMCONFIG_DATA/TRACK_RENDER"), 0);
  EXPECT_EQ(calls(), (std::vector<int>{1, 2, 11, 2}));

  // A level without a file keeps what the defaults give; one outside 0..6 changes nothing.
  RMCONFIG_setLevel(2);
  EXPECT_EQ(RMCONFIG_getLevel(), 2);
  EXPECT_EQ(CONFIG_getInt("RMCONFIG_DATA/TRACK_RENDER"), 1);
  // Level 2 ran the callbacks too, so the list is emptied to show that the refused levels run
  // none.
  calls().clear();
  RMCONFIG_setLevel(7);
  RMCONFIG_setLevel(-1);
  EXPECT_EQ(RMCONFIG_getLevel(), 2);
  EXPECT_TRUE(calls().empty());
  EXPECT_NE(printed().find("quality level 7 does not exist"), std::string::npos) << printed();
  EXPECT_EQ(RMCONFIG_levelFile(5), std::string("data\\cmn\\cfg_pc_m.ini"));
  EXPECT_EQ(RMCONFIG_levelFile(7), nullptr);

  RMCONFIG_clearLevelCallbacks();
  RMCONFIG_setLevel(4);
  EXPECT_TRUE(calls().empty());
}

// 32 distinct callbacks fit; the 33rd is refused.
template <int N>
void numbered() {
  // Each N makes a separate function with its own address, so the list does not take them for
  // repeats.
  calls().push_back(N);
}
template <int... I>
int addAll(std::integer_sequence<int, I...>) {
  // The comma fold runs left to right, so numbered<0> gets place 1, and the place of the last one
  // added is returned.
  int last = 0;
  ((last = RMCONFIG_addLevelCallback(numbered<I>)), ...);
  return last;
}

TEST_F(Rmconfig, TheCallbackListHoldsThirtyTwo) {
  EXPECT_EQ(addAll(std::make_integer_sequence<int, RMCONFIG_MAX_CALLBACKS>{}), RMCONFIG_MAX_CALLBACKS);
  EXPECT_EQ(RMCONFIG_addLevelCallback(numbered<99>), 0);
  EXPECT_EQ(RMCONFIG_addLevelCallback(nullptr), 0);
  // A listed callback is still found when the list is full: numbered<5> was the sixth added.
  EXPECT_EQ(RMCONFIG_addLevelCallback(numbered<5>), 6);
  // No files are set up here, yet the callbacks still run. First 0 and last 31 show the order of
  // adding, without the refused 99.
  RMCONFIG_setLevel(0);
  ASSERT_EQ(calls().size(), static_cast<std::size_t>(RMCONFIG_MAX_CALLBACKS));
  EXPECT_EQ(calls().front(), 0);
  EXPECT_EQ(calls().back(), RMCONFIG_MAX_CALLBACKS - 1);
}

TEST_F(Rmconfig, TheShippedFilesReadWholeAndTheLevelsDiffer) {
  fromDataSet() = true;
  for (int level : {4, 5, 6}) {
    SCOPED_TRACE(level);
    // Cleared for each level, so a message is reported under the level that caused it.
    printed().clear();
    RMCONFIG_setLevel(level);
    EXPECT_EQ(printed(), "");  // every line reads
    EXPECT_EQ(CONFIG_getInt("RMCONFIG_DATA/PLAYERSHADOW_ENABLED"), 1);
    EXPECT_EQ(CONFIG_getInt("RMCONFIG_DATA/LINESMEN_ENABLED"), 1);
    EXPECT_EQ(CONFIG_getInt("PLAYER_MIPMAP_NAMES_DISABLED"), 0);
    // Level 4 swaps two settings against levels 5 and 6: low-end soft shadows on, crowd animation
    // off.
    EXPECT_EQ(CONFIG_getInt("RMCONFIG_DATA/PLAYERSHADOW_USELOWENDSOFTSHADOWS"), level == 4 ? 1 : 0);
    EXPECT_EQ(CONFIG_getInt("RMCONFIG_DATA/CROWD_ANIMATION"), level == 4 ? 0 : 1);
    // The shell's stencil answer and the figures' bands are not the files' to set.
    EXPECT_FALSE(CONFIG_exists("RMCONFIG_DATA/PLAYERSHADOW_REPLACEHARDWITHSOFT"));
    EXPECT_FALSE(CONFIG_exists("RMCONFIG_DATA/PLAYER_LOD_HIGH_NEAR"));
  }
}

}  // namespace
