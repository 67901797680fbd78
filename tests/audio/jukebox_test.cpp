// The jukebox: inert without an instance (the game's case), and through an
// instance the test creates its track list, its playing and its import of
// WAV files by the converter of the install folder.
#include <chrono>
#include <fstream>
#include <thread>

#include "music_fixture.h"
#include "platform/guirequests.h"
#include "platform/kstring.h"
#include "platform/timer.h"

namespace {

using namespace musictest;

// The tests give the jukebox two built-in songs and a folder of user tunes, drive it with the
// game's commands and read its state from the reply to a data request. They call the polls by
// hand: a play command only marks the next entry, and JUKEBOX_poll starts it; an import runs on a
// thread, and JUKEBOX_importPoll takes up its end. This folder string is shared with the host
// callback, so assigning it moves the place where the converter is looked for. An instance is
// local to its test and must be set before commands have an effect.
std::string& installFolder() {
  static std::string s;
  return s;
}
const char* installRoot() { return installFolder().c_str(); }

class JukeboxTest : public musictest::Audio {
 protected:
  void SetUp() override {
    musictest::Audio::SetUp();
    // The first string of each pair is also the stem of the stream file written below, so the two
    // lists of names must agree.
    put(root() / "data/audio/music/songlist.bin", songList({{"sunnyday", "Bright Day"}, {"nightrun", "Night"}}));
    for (const char* s : {"sunnyday", "nightrun"})
      put(root() / "data/audio/music" / (std::string(s) + ".asf"), tone(1.0, 440));
    // The tunes folder starts empty, so a test that adds nothing sees the two built-in songs
    // alone.
    fs::create_directories(root() / "save/user/menu tunes");
    installFolder() = (root() / "install").string();
    fs::create_directories(installFolder());
    JukeboxHost host;
    host.saveFolder = saveFolder;
    host.installRoot = installRoot;
    JUKEBOX_setHost(host);
    CONFIG_setInt("OPTIONS/JUKEBOX_NOBUILTINTUNES", 0);
    CONFIG_setInt("OPTIONS/JUKEBOX_CUSTOMTUNES", 1);
    AUDIO_init();
    ASSERT_TRUE(AUDIO_enabled());
  }
  void TearDown() override {
    // The import thread has to finish before the instance, the host and the folders it works with
    // are taken away.
    waitForImport();
    JUKEBOX_setInstance(nullptr);
    SYNCTASK_remove(JUKEBOX_poll);
    SYNCTASK_remove(JUKEBOX_importPoll);
    JUKEBOX_setHost({});
    musictest::Audio::TearDown();
  }
  // Gives up after 600 waits of 50 ms, about 30 seconds, and returns either way, so callers still
  // check the outcome.
  static void waitForImport() {
    for (int i = 0; i < 600 && JUKEBOX_importRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  static fs::path tunes() { return root() / "save/user/menu tunes"; }
  static std::string reply() {
    System::KovaString r;
    GUI::dataRequest("data_getsongstate", r);
    return r.c_str();
  }
  // A converter in the install folder: a script that waits a little.
  void slowConverter() {
    const fs::path p = fs::path(installFolder()) / "kova-data";
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete before it is made executable. It converts nothing; its one-second sleep keeps an
    // import running long enough to be observed.
    std::ofstream(p) << "#!/bin/sh\nsleep 1\n";
    fs::permissions(p, fs::perms::owner_all);
  }
};

TEST_F(JukeboxTest, WithoutAnInstanceEveryCommandIsInertAndTheReplyEmpty) {
  ASSERT_EQ(JUKEBOX_instance(), nullptr);
  for (const char* c : {"game_songstart", "game_songnext", "game_songprev", "game_songstop", "game_songimport"})
    EXPECT_TRUE(GUI::gameCommand(c, nullptr)) << c;
  EXPECT_EQ(reply(), "");
  EXPECT_FALSE(JUKEBOX_importRunning());
  EXPECT_EQ(JUKEBOX_importsStarted(), 0);
  EXPECT_TRUE(MUSIC_isIdle());
}

TEST_F(JukeboxTest, TheListHoldsSongsThenTunesUnderTheirCutNames) {
  Jukebox box;
  JUKEBOX_setInstance(&box);
  const std::string longName(70, 'n');
  for (const std::string& name : {std::string("a.b.asf"), longName + ".asf", std::string("other.wav")})
    put(tunes() / name, tone(0.2, 500));
  // A directory with a matching extension must not be listed. With other.wav left out as well, two
  // tunes join the two songs.
  fs::create_directories(tunes() / "sub.asf");
  JUKEBOX_buildList(&box);
  ASSERT_EQ(box.count, 4);
  EXPECT_EQ(box.entries[0].custom, 0);
  EXPECT_EQ(box.entries[1].song, 1);
  std::vector<std::string> names = {box.entries[2].name, box.entries[3].name};
  // Directory order is unspecified, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  // Only the last extension is dropped, and the 70-character name is cut to 63.
  EXPECT_EQ(names[0], "a.b");
  EXPECT_EQ(names[1], std::string(63, 'n'));

  CONFIG_setInt("OPTIONS/JUKEBOX_CUSTOMTUNES", 0);
  JUKEBOX_buildList(&box);
  EXPECT_EQ(box.count, 2);
  // Beyond a hundred entries the rest is left out.
  CONFIG_setInt("OPTIONS/JUKEBOX_CUSTOMTUNES", 1);
  // Empty files are enough, since the list goes by name and not by content. With the four entries
  // already there, 124 candidates compete for the places.
  for (int i = 0; i < 120; ++i) put(tunes() / ("t" + std::to_string(i) + ".asf"), {});
  JUKEBOX_buildList(&box);
  EXPECT_EQ(box.count, JUKEBOX_ENTRIES);
}

TEST_F(JukeboxTest, AnEmptyListRefusesToPlay) {
  Jukebox box;
  JUKEBOX_setInstance(&box);
  CONFIG_setInt("OPTIONS/JUKEBOX_NOBUILTINTUNES", 1);
  for (const char* c : {"game_songstart", "game_songnext", "game_songprev"}) GUI::gameCommand(c, nullptr);
  // Polled once so that a start left pending by one of the commands would show as playing.
  JUKEBOX_poll(0, 0);
  EXPECT_EQ(box.count, 0);
  EXPECT_EQ(box.state, 0);
  EXPECT_TRUE(MUSIC_isIdle());
  EXPECT_EQ(reply(), "stopped");
}

TEST_F(JukeboxTest, StartPlaysAnEntryAndNextMovesOn) {
  Jukebox box;
  JUKEBOX_setInstance(&box);
  GUI::gameCommand("game_songstart", nullptr);
  ASSERT_EQ(box.count, 2);
  ASSERT_GE(box.next, 0);
  // The first entry is not fixed, so the test remembers the choice and measures the later steps
  // from it. The poll then moves it from next to last and leaves next at -1.
  const std::int32_t chosen = box.next;
  JUKEBOX_poll(0, 0);
  EXPECT_EQ(reply(), "playing");
  EXPECT_EQ(MUSIC_currentSong(), box.entries[chosen].song);
  EXPECT_EQ(box.last, chosen);
  EXPECT_EQ(box.next, -1);
  GUI::gameCommand("game_songnext", nullptr);
  EXPECT_EQ(box.next, (chosen + 1) % 2);
  // The command stops the current song at once, while the new one begins only at the following
  // poll.
  EXPECT_EQ(reply(), "stopped");
  JUKEBOX_poll(0, 0);
  EXPECT_EQ(box.last, (chosen + 1) % 2);
  GUI::gameCommand("game_songstop", nullptr);
  EXPECT_TRUE(MUSIC_isIdle());
}

TEST_F(JukeboxTest, TwoImportsInARowStartOneThread) {
  Jukebox box;
  JUKEBOX_setInstance(&box);
  slowConverter();
  // The count is compared with its value beforehand, so imports started earlier do not matter.
  const int before = JUKEBOX_importsStarted();
  GUI::gameCommand("game_songimport", nullptr);
  GUI::gameCommand("game_songimport", nullptr);
  EXPECT_EQ(JUKEBOX_importsStarted(), before + 1);
  EXPECT_EQ(reply(), "importing");
  // Polling while the thread still runs returns 0 and must not change the reported state.
  EXPECT_EQ(JUKEBOX_importPoll(0, 0), 0);
  EXPECT_EQ(reply(), "importing");
  waitForImport();
  JUKEBOX_importPoll(0, 0);
  EXPECT_EQ(reply(), "importcomplete");
}

TEST_F(JukeboxTest, TheConverterIsFoundInTheInstallFolderOnly) {
  // One in the save folder and the data folder does not count.
  for (const fs::path& p : {root() / "save/kova-data", root() / "data/kova-data", tunes() / "kova-data"}) {
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  EXPECT_EQ(JUKEBOX_converterPath(), "");
  slowConverter();
  EXPECT_EQ(JUKEBOX_converterPath(), (fs::path(installFolder()) / "kova-data").string());
}

TEST_F(JukeboxTest, AWavIsConvertedAndRemovedAndABrokenOneKept) {
  // Takes effect although the host is already set, because installRoot reads the string at each
  // call.
  installFolder() = KOVA_GAME_DIR;
  ASSERT_TRUE(fs::exists(fs::path(KOVA_GAME_DIR) / "kova-data"));
  std::vector<std::uint8_t> wav;
  tools::writeWav(22050, {std::vector<std::int16_t>(22050, 1000)}, &wav);
  // The upper-case extension checks that WAV files are matched without regard to case.
  put(tunes() / "good.WAV", wav);
  put(tunes() / "bad.wav", {'R', 'I', 'F', 'F', 1, 2, 3});
  put(tunes() / "song.mp3", {0xFF, 0xFB, 0x90, 0});
  Jukebox box;
  JUKEBOX_setInstance(&box);
  JUKEBOX_import();
  waitForImport();
  JUKEBOX_importPoll(0, 0);
  EXPECT_TRUE(fs::exists(tunes() / "good.asf"));
  EXPECT_FALSE(fs::exists(tunes() / "good.WAV"));
  EXPECT_TRUE(fs::exists(tunes() / "bad.wav"));
  EXPECT_TRUE(fs::exists(tunes() / "song.mp3"));
  EXPECT_FALSE(fs::exists(tunes() / "bad.asf"));
  // The import itself rebuilt the list, as nothing here calls JUKEBOX_buildList: two songs and the
  // one converted tune.
  ASSERT_EQ(box.count, 3);
  EXPECT_STREQ(box.entries[2].name, "good");
  // The tune plays from its converted stream.
  box.next = 2;
  JUKEBOX_playNext(&box);
  EXPECT_FALSE(MUSIC_isIdle());
}

}  // namespace
