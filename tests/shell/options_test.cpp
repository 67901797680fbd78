#include "shell/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "audio/audio_system.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/print.h"
#include "platform/guirequests.h"

namespace {

std::vector<std::string> g_alerts;

int captureAlerts(int channel, const char* text) {
  if (channel == PRINT_ALERT) g_alerts.push_back(text);
  return 0;
}

// The snapshot's pairs, decoded as the request parser decodes them.
std::map<std::string, std::string> pairsOf(const char* text) {
  GUI::UrlParams params((std::string("OPTIONS?") + text).c_str());
  std::map<std::string, std::string> pairs;
  for (int i = 0; i < params.count(); ++i) pairs[params.key(i)] = params.value(i);
  return pairs;
}

// Every test starts from an empty store with the defaults applied; the options
// object outlives the tests, so its saved flag is cleared through a restore.
class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PRINT_reset();
    PRINT_init();
    PRINT_setDevice(PRINT_DEVICE_CONSOLE, false);
    PRINT_defineDevice(4, "capture", captureAlerts);
    PRINT_setDevice(4, true);
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
    options().RestoreOnlineOptions();
    g_alerts.clear();
    options().applyDefaults();
  }
  void TearDown() override {
    CONFIG_destroy();
    PRINT_setDevice(4, false);
    PRINT_reset();
  }
  static Options& options() { return Options::instance(); }
  static void enterRankedOnline() {
    CONFIG_setInt("IS_ONLINE_FLOW", 2);
    CONFIG_setInt("OPTIONS/RANKED", 1);
  }
};

TEST_F(OptionsTest, DefaultsSetTheNineKeysToZero) {
  EXPECT_TRUE(options().defaultsApplied());
  for (const char* key : {"OPTIONS/HALF_LENGTH", "OPTIONS/DIFFICULTY_LEVEL", "OPTIONS/BOOKINGS", "OPTIONS/OFFSIDE",
                          "OPTIONS/COMMENTARYVOLUME", "OPTIONS/GAMESFXVOLUME", "OPTIONS/MENUSFXVOLUME",
                          "OPTIONS/MUSICVOLUME", "OPTIONS/SFXMIX"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(CONFIG_getType(key), CONFIG_INT);
    EXPECT_EQ(CONFIG_getInt(key), 0);
  }
}

TEST_F(OptionsTest, RankedOnlineGameForcesValuesWhileTheSnapshotKeepsTheStoredOnes) {
  CONFIG_setInt("OPTIONS/HALF_LENGTH", 10);
  CONFIG_setInt("OPTIONS/DIFFICULTY_LEVEL", 0);
  CONFIG_setInt("OPTIONS/BOOKINGS", 0);
  CONFIG_setInt("OPTIONS/OFFSIDE", 0);

  // Online but not ranked: the stored values.
  CONFIG_setInt("IS_ONLINE_FLOW", 2);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/HALF_LENGTH"), 10);

  enterRankedOnline();
  EXPECT_EQ(CONFIG_getInt("OPTIONS/HALF_LENGTH"), 6);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/DIFFICULTY_LEVEL"), 2);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/BOOKINGS"), 1);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/OFFSIDE"), 1);

  auto pairs = pairsOf(options().snapshot());
  EXPECT_EQ(pairs["HALF_LENGTH"], "10");
  EXPECT_EQ(pairs["DIFFICULTY_LEVEL"], "0");
  EXPECT_EQ(pairs["OFFSIDE"], "0");
  // The bypass ends with the snapshot.
  EXPECT_EQ(CONFIG_getInt("OPTIONS/HALF_LENGTH"), 6);

  CONFIG_setInt("HALF_LENGTH_RANKED", 4);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/HALF_LENGTH"), 4);

  CONFIG_setInt("OPTIONS/RANKED", 0);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/HALF_LENGTH"), 10);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/BOOKINGS"), 0);
}

TEST_F(OptionsTest, VolumeOptionsReachTheSoundAtOnce) {
  calllog::enable(true);
  calllog::clear();
  CONFIG_setInt("OPTIONS/MUSICVOLUME", 3);
  CONFIG_setInt("OPTIONS/COMMENTARYVOLUME", 55);
  CONFIG_setInt("OPTIONS/GAMESFXVOLUME", 66);
  // A volume set through an options text goes the same way.
  options().query("MUSICVOLUME=71");
  // The menus' volume is theirs alone.
  CONFIG_setInt("OPTIONS/MENUSFXVOLUME", 12);
  std::vector<std::string> told;
  for (const std::string& e : calllog::take())
    if (e.rfind("AUDIO_set", 0) == 0) told.push_back(e);
  calllog::enable(false);
  EXPECT_EQ(told, (std::vector<std::string>{"AUDIO_setMusicVolume 3", "AUDIO_setCommentaryVolume 55",
                                            "AUDIO_setSfxVolume 66", "AUDIO_setMusicVolume 71"}));
}

TEST_F(OptionsTest, ApplySetsByTheExistingTypeAndCreatesByTheValue) {
  CONFIG_setInt("OPTIONS/GAME_SPEED", 1);
  CONFIG_setString("OPTIONS/TEXT_LANGUAGE", "eng");
  CONFIG_setFloat("OPTIONS/SCALE", 1.5f);
  GUI::UrlParams params(
      "OPTIONS?game_speed=2&TEXT_LANGUAGE=fre&SCALE=3&NEW_NEG=-3&NEW_TEXT=x3&NEW_NUM=42abc&NEW_DASH=-x"
      "&HALF_LENGTH=99999999999");
  options().apply(params);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/GAME_SPEED"), 2);
  EXPECT_STREQ(CONFIG_getString("OPTIONS/TEXT_LANGUAGE"), "fre");
  EXPECT_FLOAT_EQ(CONFIG_getFloat("OPTIONS/SCALE"), 1.5f);
  EXPECT_EQ(CONFIG_getType("OPTIONS/NEW_NEG"), CONFIG_INT);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/NEW_NEG"), -3);
  EXPECT_EQ(CONFIG_getType("OPTIONS/NEW_TEXT"), CONFIG_STRING);
  EXPECT_STREQ(CONFIG_getString("OPTIONS/NEW_TEXT"), "x3");
  EXPECT_EQ(CONFIG_getInt("OPTIONS/NEW_NUM"), 42);
  EXPECT_STREQ(CONFIG_getString("OPTIONS/NEW_DASH"), "-x");
  // atoi's reading, held to the integer range.
  EXPECT_EQ(CONFIG_getInt("OPTIONS/HALF_LENGTH"), 2147483647);
}

// A text from a profile or another machine sets the game's options, those
// not created here yet included, and no other key.
TEST_F(OptionsTest, QueryCreatesTheGamesOptionsAndNoOtherKeys) {
  CONFIG_setInt("OPTIONS/GAME_SPEED", 1);
  options().query(
      "GAME_SPEED=3&UNKNOWN_THING=5&SAVE/GAME_SPEED=9&=1&NOVALUE&weather=2&SONG3=1&SONGX=1&SONG=1"
      "&TEXT_LANGUAGE=fre&injuries=-1&MUSICVOLUME=4");
  EXPECT_EQ(CONFIG_getInt("OPTIONS/GAME_SPEED"), 3);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/WEATHER"), 2);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/SONG3"), 1);
  EXPECT_STREQ(CONFIG_getString("OPTIONS/TEXT_LANGUAGE"), "fre");
  EXPECT_EQ(CONFIG_getInt("OPTIONS/INJURIES"), -1);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/MUSICVOLUME"), 4);
  for (const char* refused : {"OPTIONS/UNKNOWN_THING", "OPTIONS/SAVE/GAME_SPEED", "OPTIONS/NOVALUE", "OPTIONS/",
                              "OPTIONS/SONGX", "OPTIONS/SONG"})
    EXPECT_FALSE(CONFIG_exists(refused)) << refused;

  // Another machine's snapshot gives this one the same options.
  auto pairs = [](const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t end = std::min(text.find('&', start), text.size());
      out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::string sent = options().snapshot();
  CONFIG_destroy();
  ASSERT_TRUE(CONFIG_create());
  options().query(sent.c_str());
  EXPECT_EQ(pairs(options().snapshot()), pairs(sent));
}

TEST_F(OptionsTest, SnapshotRoundTripsThroughQuery) {
  CONFIG_setInt("OPTIONS/GAME_SPEED", 2);
  CONFIG_setInt("OPTIONS/HALF_LENGTH", -4);
  CONFIG_setString("OPTIONS/TEXT_LANGUAGE", "ger");
  CONFIG_setString("OPTIONS/SLOGAN", "100%+=x");
  // Pairs that the text cannot carry are left out rather than split.
  CONFIG_setString("OPTIONS/TEAM_NAME", "A&GAME_SPEED=0");
  CONFIG_setInt("OPTIONS/ODD&NAME", 1);
  CONFIG_setInt("OTHER/KEY", 5);
  CONFIG_setInt("OPTIONSX", 5);  // nothing after the first 8 characters
  const std::string text = options().snapshot();
  EXPECT_EQ(text.find("OTHER"), std::string::npos);
  EXPECT_EQ(text.find("TEAM_NAME"), std::string::npos);
  EXPECT_EQ(text.find("ODD"), std::string::npos);
  EXPECT_NE(text.back(), '&');
  EXPECT_EQ(text.find("&&"), std::string::npos);
  EXPECT_NE(text.front(), '=');

  CONFIG_setInt("OPTIONS/GAME_SPEED", 0);
  CONFIG_setInt("OPTIONS/HALF_LENGTH", 5);
  CONFIG_setString("OPTIONS/TEXT_LANGUAGE", "eng");
  CONFIG_setString("OPTIONS/SLOGAN", "other");
  options().query(text.c_str());
  EXPECT_EQ(CONFIG_getInt("OPTIONS/GAME_SPEED"), 2);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/HALF_LENGTH"), -4);
  EXPECT_STREQ(CONFIG_getString("OPTIONS/TEXT_LANGUAGE"), "ger");
  EXPECT_STREQ(CONFIG_getString("OPTIONS/SLOGAN"), "100%+=x");
}

TEST_F(OptionsTest, EmptyStoreGivesAnEmptySnapshot) {
  CONFIG_destroy();
  ASSERT_TRUE(CONFIG_create());
  CONFIG_setInt("NOT_AN_OPTION", 1);
  EXPECT_STREQ(options().snapshot(), "");
}

TEST_F(OptionsTest, SnapshotStaysWithinItsTextAndLeavesOutWhatDoesNotFit) {
  // About 60 options of 80 characters each: more than the text holds.
  const std::string value(70, 'v');
  for (int i = 0; i < 60; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "OPTIONS/LONG_%02d", i);
    CONFIG_setString(key, value.c_str());
  }
  // A value longer than 256 characters is cut to 256.
  CONFIG_setString("OPTIONS/HUGE", std::string(1000, 'h').c_str());
  CONFIG_setInt("OPTIONS/GAME_SPEED", 3);

  const char* text = options().snapshot();
  const std::size_t length = std::strlen(text);
  EXPECT_LT(length, OPTIONS_SNAPSHOT_SIZE);
  EXPECT_GT(length, OPTIONS_SNAPSHOT_SIZE - 100);
  const auto pairs = pairsOf(text);
  EXPECT_LT(pairs.size(), 62u);
  // Every pair that made it in is whole.
  for (const auto& [name, v] : pairs) {
    SCOPED_TRACE(name);
    char stored[OPTIONS_VALUE_MAX + 1];
    CONFIG_formatValue(("OPTIONS/" + name).c_str(), stored, sizeof stored);
    EXPECT_EQ(v, stored);
  }
  if (pairs.count("HUGE")) {
    EXPECT_EQ(pairs.at("HUGE").size(), OPTIONS_VALUE_MAX);
  }

  // The whole 4,096-byte text is sent: a shorter snapshot leaves nothing of the
  // longer one behind its end.
  CONFIG_destroy();
  ASSERT_TRUE(CONFIG_create());
  CONFIG_setInt("OPTIONS/GAME_SPEED", 3);
  text = options().snapshot();
  EXPECT_STREQ(text, "GAME_SPEED=3");
  for (std::size_t i = std::strlen(text); i < OPTIONS_SNAPSHOT_SIZE; ++i) ASSERT_EQ(text[i], 0) << i;
}

TEST_F(OptionsTest, QueryReadsNoFurtherThanItsText) {
  CONFIG_setInt("OPTIONS/GAME_SPEED", 0);
  // A full payload without a NUL, exactly as long as the text may be.
  std::vector<char> payload(OPTIONS_SNAPSHOT_SIZE, ' ');
  const char pair[] = "GAME_SPEED=3&";
  std::memcpy(payload.data(), pair, sizeof pair - 1);
  options().query(payload.data(), payload.size());
  EXPECT_EQ(CONFIG_getInt("OPTIONS/GAME_SPEED"), 3);
  // A caller's length beyond the snapshot size is held to it.
  const char late[] = "&GAME_SPEED=1";
  std::vector<char> longer(OPTIONS_SNAPSHOT_SIZE + sizeof late - 1, 'a');
  std::memcpy(longer.data() + OPTIONS_SNAPSHOT_SIZE, late, sizeof late - 1);
  options().query(longer.data(), longer.size());
  EXPECT_EQ(CONFIG_getInt("OPTIONS/GAME_SPEED"), 3);
  options().query(nullptr);
}

TEST_F(OptionsTest, SaveAndRestoreAroundARankedGame) {
  CONFIG_setInt("OPTIONS/HALF_LENGTH", 10);
  CONFIG_setInt("OPTIONS/GAME_SPEED", 1);
  enterRankedOnline();
  options().SaveOnlineOptions();
  EXPECT_TRUE(options().onlineOptionsSaved());
  // The stored value is saved, not the one the ranked game shows.
  EXPECT_EQ(CONFIG_getInt("OPTIONS_SAVE/HALF_LENGTH"), 10);
  EXPECT_FALSE(CONFIG_exists("OPTIONS_SAVE/POWERUPSPEED"));

  // The online screens change the options for the game.
  CONFIG_setInt("OPTIONS/HALF_LENGTH", 3);
  CONFIG_setInt("OPTIONS/GAME_SPEED", 2);
  CONFIG_setInt("OPTIONS/POWERUPSPEED", 50);

  // The saved keys begin with "OPTIONS" too and travel cut by 8 characters.
  const auto pairs = pairsOf(options().snapshot());
  EXPECT_EQ(pairs.at("SAVE/HALF_LENGTH"), "10");
  EXPECT_EQ(pairs.at("SAVE/GAME_SPEED"), "1");

  options().RestoreOnlineOptions();
  EXPECT_FALSE(options().onlineOptionsSaved());
  CONFIG_setInt("OPTIONS/RANKED", 0);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/HALF_LENGTH"), 10);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/GAME_SPEED"), 1);
  EXPECT_FALSE(CONFIG_exists("OPTIONS/POWERUPSPEED"));
  EXPECT_TRUE(CONFIG_exists("OPTIONS_SAVE/HALF_LENGTH"));

  // A second restore without a save only prints.
  CONFIG_setInt("OPTIONS/HALF_LENGTH", 7);
  options().RestoreOnlineOptions();
  EXPECT_EQ(CONFIG_getInt("OPTIONS/HALF_LENGTH"), 7);
  EXPECT_EQ(g_alerts, (std::vector<std::string>{"Options::SaveOnlineOptions\n", "Options::RestoreOnlineOptions\n",
                                                "Options::RestoreOnlineOptions\n"}));
}

}  // namespace
