// The menu music over the running library on the clocked device: the song
// list and the user's tunes, the shuffle's eligibility, the commentary's
// halving, focus loss and regain, and the lists it refuses.
#include "match/matchevent.h"
#include "music_fixture.h"

namespace {

using namespace musictest;

// Drives the menu music through its public calls and reads its state back. ship writes the song
// list, the songs and the user's tunes, start brings the audio up over them, and run then moves
// the clocked device on before a test looks again. Files and options are put in place before
// start, and a test that wants other ones shuts the audio down and starts it again. Built-in songs
// take the first indices and tunes follow, so with two songs shipped the first tune is 2.
class Music : public musictest::Audio {
 protected:
  // Two built-in songs (keys of the built-in list) and the tunes named.
  void ship(const std::vector<std::string>& tunes, std::vector<Song> songs = {{"sunnyday", "Bright Day"},
                                                                             {"nightrun", "Night Drive"}}) {
    put(root() / "data/audio/music/songlist.bin", songList(songs));
    for (const Song& s : songs) put(root() / "data/audio/music" / (std::string(s.stem) + ".asf"), tone(1.0, 440));
    // The same tone is written under each name, notes.txt too, so a file missing from the list is
    // missing for its name.
    for (const std::string& t : tunes) put(root() / "save/user/ditty" / t, tone(1.0, 660));
  }
  void start() {
    AUDIO_init();
    ASSERT_TRUE(AUDIO_enabled());
    MATCHEVENT_clearAll();
  }
};

TEST_F(Music, SongsAndTunesMakeOneListWithTheirTexts) {
  // The extension counts in either case, and only the last one is cut from the title: b.x.asf
  // becomes b.x.
  ship({"My Tune.ASF", "b.x.asf", "notes.txt"});
  // A folder with a matching name must not be counted as a tune.
  fs::create_directories(root() / "save/user/ditty/folder.asf");
  start();
  ASSERT_EQ(MUSIC_songCount(), 4);
  EXPECT_EQ(MUSIC_customCount(), 2);
  EXPECT_STREQ(MUSIC_songTitle(0), "Bright Day");
  EXPECT_STREQ(MUSIC_songArtist(1), "Artist");
  EXPECT_EQ(MUSIC_songCountry(1), 2);
  // The order of the two tunes is not assumed, so they are sorted before the comparison.
  std::vector<std::string> titles = {MUSIC_songTitle(2), MUSIC_songTitle(3)};
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"My Tune", "b.x"}));
  EXPECT_TRUE(MUSIC_isCustom(2));
  EXPECT_EQ(std::string(MUSIC_songFile(2)).rfind("user/ditty/", 0), 0u);
  // With four songs the valid indices are 0 to 3, so these are the nearest ones outside.
  for (int bad : {-1, 4}) {
    EXPECT_STREQ(MUSIC_songTitle(bad), "");
    EXPECT_STREQ(MUSIC_songExtra(bad), "");
    EXPECT_EQ(MUSIC_songCountry(bad), -1);
  }
  EXPECT_EQ(MUSIC_currentSong(), -1);
}

TEST_F(Music, AFieldWithoutItsEndIsCutAndAPartRecordIgnored) {
  std::vector<std::uint8_t> list = songList({{"abcdefghijk", "t"}});
  // No zero byte is left in the 12-byte field, so a read that trusted one would run on into the
  // next field.
  std::memset(list.data(), 'x', 12);         // a stem that fills its field
  std::memset(list.data() + 52, 'y', 40);    // a title that fills its field
  list.resize(list.size() + 100, 'z');       // and a part of a second record
  put(root() / "data/audio/music/songlist.bin", list);
  start();
  ASSERT_EQ(MUSIC_songCount(), 1);
  EXPECT_EQ(std::string(MUSIC_songFile(0)), std::string(12, 'x'));
  EXPECT_EQ(std::string(MUSIC_songTitle(0)), std::string(40, 'y'));
}

TEST_F(Music, WithoutAListTheMusicIsOffAndWithoutSongsNothingPlays) {
  start();
  EXPECT_EQ(CONFIG_getInt("MUSIC"), 0);
  EXPECT_EQ(MUSIC_isActive(), 1);  // the audio switch, whatever the music's
  EXPECT_FALSE(MUSIC_isShuffling());
  AUDIO_shutdown();

  put(root() / "data/audio/music/songlist.bin", {});
  // The first start left MUSIC at 0. It has to be on again, or the silence below would come from
  // the option and not from the empty list.
  CONFIG_setInt("MUSIC", 1);
  start();
  EXPECT_EQ(MUSIC_songCount(), 0);
  MUSIC_isActive();
  run(200);
  EXPECT_EQ(MUSIC_currentSong(), -1);
  EXPECT_TRUE(MUSIC_isIdle());
}

TEST_F(Music, EveryBuiltinSongSwitchedOffStartsTheTunes) {
  ship({"mine.asf"});
  CONFIG_setInt("OPTIONS/SONG0", 1);
  CONFIG_setInt("OPTIONS/SONG1", 1);
  start();
  EXPECT_TRUE(MUSIC_isExcluded(2));
  MUSIC_isActive();
  run(300);
  EXPECT_TRUE(MUSIC_allEligible());
  EXPECT_EQ(MUSIC_currentSong(), 2);
  EXPECT_FALSE(MUSIC_isIdle());
  EXPECT_NE(movies().find("halvo_trax>_level8"), std::string::npos);
}

TEST_F(Music, TheFirstSongThatPlaysLetsTheTunesIn) {
  ship({"mine.asf"});
  start();
  EXPECT_TRUE(MUSIC_isExcluded(2));
  // The result is dropped: the call is made for its effect, and the shuffle is running right after
  // it.
  MUSIC_isActive();
  EXPECT_TRUE(MUSIC_isShuffling());
  run(200);
  const std::int32_t first = MUSIC_currentSong();
  EXPECT_TRUE(first == 0 || first == 1) << first;
  EXPECT_TRUE(MUSIC_allEligible());
  EXPECT_FALSE(MUSIC_isExcluded(2));
  // The tune comes up among the following songs (each a second long).
  bool tune = false;
  // Polling at half a song's length gives up to 15 seconds of music and does not jump over a song.
  for (int s = 0; s < 30 && !tune; ++s) {
    run(500);
    tune = MUSIC_currentSong() == 2;
  }
  EXPECT_TRUE(tune);
}

TEST_F(Music, ACommentaryLineHalvesTheSongOverASecond) {
  ship({});
  start();
  MUSIC_registerListeners();
  MUSIC_playSong(0, 0);
  run(20);
  ASSERT_EQ(STREAMPLAYER_getLevel(MUSIC_sharedStream()), 100);
  MATCHEVENT_broadcast(168);
  // The scale changes at once, while the stream's level takes the whole second to follow from 100
  // to 50.
  EXPECT_FLOAT_EQ(MUSIC_scale(), 0.5f);
  run(500);
  const int midway = STREAMPLAYER_getLevel(MUSIC_sharedStream());
  EXPECT_GT(midway, 50);
  EXPECT_LT(midway, 100);
  run(600);
  EXPECT_EQ(STREAMPLAYER_getLevel(MUSIC_sharedStream()), 50);
  MATCHEVENT_broadcast(169);
  run(1100);
  EXPECT_EQ(STREAMPLAYER_getLevel(MUSIC_sharedStream()), 100);
  // A fade is left alone by a line.
  MUSIC_fadeOut(2000);
  MATCHEVENT_broadcast(168);
  run(2100);
  EXPECT_EQ(MUSIC_currentSong(), -1);
  EXPECT_FALSE(MUSIC_holdsSharedStream());
}

TEST_F(Music, FocusLossAndRegainResumeTheSameSongFromItsStart) {
  ship({});
  start();
  MUSIC_isActive();
  run(100);
  const std::int32_t playing = MUSIC_currentSong();
  ASSERT_GE(playing, 0);
  AUDIO_pause();
  EXPECT_EQ(MUSIC_currentSong(), -1);
  EXPECT_TRUE(MUSIC_isIdle());
  EXPECT_FALSE(MUSIC_isShuffling());
  AUDIO_resume();
  EXPECT_TRUE(MUSIC_isShuffling());
  // About 980 of the song's 1000 ms are left after this. Had it gone on from where it was paused,
  // about 880 would be left, and the nearEnd check for 900 would fail.
  run(20);
  EXPECT_EQ(MUSIC_currentSong(), playing);
  // From its start: a whole second of it is left.
  EXPECT_FALSE(STREAMPLAYER_nearEnd(MUSIC_sharedStream(), 900));
}

TEST_F(Music, StopAndAudioOffGiveTheDefaults) {
  ship({});
  start();
  MUSIC_playSong(1, 0);
  EXPECT_EQ(MUSIC_currentSong(), 1);
  EXPECT_TRUE(MUSIC_holdsSharedStream());
  MUSIC_stop();
  EXPECT_EQ(MUSIC_currentSong(), -1);
  EXPECT_FALSE(MUSIC_holdsSharedStream());
  AUDIO_shutdown();
  // The song files are still on disk, so the count of 0 below comes from the switch and not from a
  // lack of songs.
  CONFIG_setInt("AUDIO", 0);
  AUDIO_init();
  EXPECT_EQ(MUSIC_isActive(), 0);
  EXPECT_EQ(MUSIC_songCount(), 0);
  EXPECT_STREQ(MUSIC_songTitle(0), "");
  EXPECT_EQ(MUSIC_songCountry(0), -1);
  EXPECT_TRUE(MUSIC_isIdle());
}

}  // namespace
