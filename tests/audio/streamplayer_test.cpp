// The stream player over the running library on the clocked output: opening
// silent, the end tests, the volume cap, the path limit and a player whose
// block could not be had.
#include <cmath>
#include <string>

#include "audio/snd_stream.h"
#include "audio/streamplayer.h"
#include "sfx_fixture.h"
#include "tools/snd_writer.h"

namespace {

// Plays generated tones through the stream player on an output whose time the tests move on
// themselves. A test opens the player, queues the tone file and calls play(), which alternates the
// stream service with 10 ms of output, then asks the player for its state or level. The fixture
// owns the player and the temporary file and clears both away after each test.
std::string writeTone(const std::string& path, double seconds) {
  tools::SndStreamSource src;
  src.rate = 22050;
  src.chunkSamples = 28 * 64;
  std::vector<std::int16_t> tone(static_cast<std::size_t>(seconds * src.rate));
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>(12000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / src.rate));
  src.channels = {tone};
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(tools::writeSndStream(src, &bytes, &error)) << error;
  EXPECT_TRUE(tools::writeFile(path, bytes, &error)) << error;
  return path;
}

class StreamPlayer : public sfxtest::Library {
 protected:
  // Runs after a failed ASSERT too, and after a test that closed the player itself. The player is
  // closed before its file is removed and before the library under it goes down. The resolver is
  // reset because it is set for the whole library and would reach later tests.
  void TearDown() override {
    STREAMPLAYER_close(&player_);
    STREAMPLAYER_setPathResolver(nullptr);
    std::remove(tone_.c_str());
    sfxtest::Library::TearDown();
  }
  // Runs the output for ms with the stream service between rounds.
  void play(int ms) {
    // Each round serves the streams under the lock and then advances 10 ms, so a length that is no
    // multiple of ten is rounded up.
    for (int t = 0; t < ms; t += 10) {
      SND_lock();
      SND_streamService();
      SND_unlock();
      SND_clockedAdvance(10);
    }
  }
  Audio::StreamPlayer player_;
  // The process id keeps test programs running side by side from writing or deleting each other's
  // tone.
  std::string tone_ = ::testing::TempDir() + "streamplayer_tone_" + std::to_string(::getpid()) + ".ast";
};

TEST_F(StreamPlayer, EndTestsFollowTheQueueAndTheFirstItemsPosition) {
  ASSERT_TRUE(STREAMPLAYER_open(&player_, "Test Stream", 5, 75, 0x20000, 0));
  // With nothing queued the player counts as finished, so both end tests say yes whatever the
  // limit.
  EXPECT_TRUE(STREAMPLAYER_isIdle(&player_));
  EXPECT_TRUE(STREAMPLAYER_nearEnd(&player_, 500));
  EXPECT_TRUE(STREAMPLAYER_playedPast(&player_, 500));

  writeTone(tone_, 1.0);
  EXPECT_GE(STREAMPLAYER_playFile(&player_, tone_.c_str(), 0), 0);
  EXPECT_GE(STREAMPLAYER_playFile(&player_, tone_.c_str(), 0), 0);
  STREAMPLAYER_setVolume(&player_, 127, 0);
  EXPECT_FALSE(STREAMPLAYER_isIdle(&player_));
  // Not begun yet.
  EXPECT_FALSE(STREAMPLAYER_nearEnd(&player_, 500));
  EXPECT_FALSE(STREAMPLAYER_playedPast(&player_, 500));
  // 700 ms into the first 1000 ms tone leaves about 300 ms: under the limit of 500, over that of
  // 100.
  play(700);
  // Two items: nearEnd says no at once; playedPast reads the first one, which
  // has less than 500 ms left.
  EXPECT_FALSE(STREAMPLAYER_nearEnd(&player_, 500));
  EXPECT_TRUE(STREAMPLAYER_playedPast(&player_, 500));
  EXPECT_FALSE(STREAMPLAYER_playedPast(&player_, 100));
  play(600);
  // One item left, just begun.
  EXPECT_FALSE(STREAMPLAYER_nearEnd(&player_, 500));
  // 1600 ms have now been played, so the second tone is about 600 ms in and its remaining 400 ms
  // lie under the limit of 800.
  play(300);
  EXPECT_TRUE(STREAMPLAYER_nearEnd(&player_, 800));
  STREAMPLAYER_stop(&player_);
  play(50);
  EXPECT_TRUE(STREAMPLAYER_isIdle(&player_));
}

TEST_F(StreamPlayer, OpensSilentAndCapsTheVolume) {
  ASSERT_TRUE(STREAMPLAYER_open(&player_, "Test Stream", 5, 75, 0x20000, 0));
  // Two seconds outlast the 600 ms played here, so no level is read after the end of the tone.
  writeTone(tone_, 2.0);
  ASSERT_GE(STREAMPLAYER_playFile(&player_, tone_.c_str(), 0), 0);
  play(200);
  EXPECT_EQ(STREAMPLAYER_getLevel(&player_), 0);  // opened at volume 0
  STREAMPLAYER_setVolume(&player_, 127, 0);
  play(200);
  const int full = STREAMPLAYER_getLevel(&player_);
  EXPECT_GT(full, 0);
  // 200 is taken as 127, not wrapped or refused.
  STREAMPLAYER_setVolume(&player_, 200, 0);
  play(200);
  // The tolerance is a tenth plus one: a full level of 100 accepts 89 to 111. A volume wrapped or
  // refused as silence would fall outside it.
  EXPECT_NEAR(STREAMPLAYER_getLevel(&player_), full, full / 10 + 1);
}

TEST_F(StreamPlayer, APathIsCutAtTheResolversLimit) {
  // Static, so that a lambda without captures can write to them.
  static std::size_t seenLength, seenCapacity;
  STREAMPLAYER_setPathResolver([](char* path, std::size_t capacity) {
    seenLength = std::strlen(path);
    seenCapacity = capacity;
    return false;
  });
  ASSERT_TRUE(STREAMPLAYER_open(&player_, "Test Stream", 5, 75, 0x20000, 0));
  // 1500 characters do not fit the 1024-byte buffer: 1023 are kept, and the last byte holds the
  // terminator.
  const std::string longPath(1500, 'a');
  EXPECT_LT(STREAMPLAYER_playFile(&player_, longPath.c_str(), 0), 0);
  EXPECT_EQ(seenLength, 1023u);
  EXPECT_EQ(seenCapacity, 1024u);
}

TEST_F(StreamPlayer, APlayerWithoutItsBlockStaysClosedAndInert) {
  // The request is just under 2 GiB, more than the library's memory can give, so opening fails for
  // want of the block.
  EXPECT_FALSE(STREAMPLAYER_open(&player_, "Too Large", 5, 75, 0x7FFF0000, 0));
  EXPECT_FALSE(STREAMPLAYER_isOpen(&player_));
  EXPECT_EQ(player_.index, -1);
  EXPECT_EQ(player_.buffer, nullptr);
  writeTone(tone_, 0.2);
  EXPECT_LT(STREAMPLAYER_playFile(&player_, tone_.c_str(), 0), 0);
  // From here on a closed player must accept every call without effect and answer like one with an
  // empty queue.
  STREAMPLAYER_setVolume(&player_, 100, 0);
  STREAMPLAYER_stop(&player_);
  EXPECT_TRUE(STREAMPLAYER_isIdle(&player_));
  EXPECT_TRUE(STREAMPLAYER_nearEnd(&player_, 500));
  EXPECT_EQ(STREAMPLAYER_getLevel(&player_), 0);
  STREAMPLAYER_close(&player_);
  EXPECT_EQ(player_.index, -1);
}

}  // namespace
