// The music writer: scores rendered at their pitches, a looping piece that
// joins without a step, the scores and lists it refuses, and the song list
// and chant table it writes from a music folder, the leagues' fixed teams and
// their star players.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/db_writer.h"
#include "tools/fileutil.h"
#include "tools/music_writer.h"
#include "tools/snd_writer.h"

namespace {

namespace fs = std::filesystem;

// Checks the tools that turn text scores and a list of songs and chants into game data. The first
// tests give renderScore a score directly, and amplitudeAt measures one frequency in the result by
// summing the samples against a cosine and a sine. The MusicFolder tests write music.txt beside
// the fixture's scores, call build to run the writer on that folder, and pick the produced files
// apart with file and word. music.txt has to be written before build, since SetUp leaves it out.
double amplitudeAt(const std::vector<std::int16_t>& s, double hz) {
  double re = 0, im = 0;
  // The sums are divided by this count, so a steady sine gives about half its peak whatever its
  // length. The channel must not be empty.
  const std::size_t n = std::min<std::size_t>(s.size(), 22050);
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / tools::MUSIC_RATE;
    re += s[i] * std::cos(w);
    im += s[i] * std::sin(w);
  }
  return std::sqrt(re * re + im * im) / static_cast<double>(n);
}

TEST(MusicWriter, NotesSoundAtTheirPitchesMovedByTheKey) {
  const std::string score =
      "tempo 60\nbars 1\nkey D\ninstrument s sine attack=0.01 sustain=1 release=0.05 pan=-1\ntrack s A4:4\n";
  std::vector<std::vector<std::int16_t>> ch;
  std::string error;
  ASSERT_TRUE(tools::renderScore(score, "t", &ch, &error)) << error;
  ASSERT_EQ(ch.size(), 2u);
  // A4 up a whole tone is B4 (493.9 Hz); panned hard left.
  EXPECT_GT(amplitudeAt(ch[0], 493.88), 10 * amplitudeAt(ch[0], 440.0));
  // The added 1 keeps the check meaningful when the right channel is fully silent: the left one
  // must still be heard.
  EXPECT_GT(amplitudeAt(ch[0], 493.88), 20 * amplitudeAt(ch[1], 493.88) + 1);
}

TEST(MusicWriter, ALoopingPieceJoinsWithoutAStep) {
  // The last note ends at beat 8, the end of two bars of four, with a release of 0.5 still to
  // come, so sound is left ringing at the seam.
  const std::string score =
      "tempo 120\nbars 2\nloop 1\ninstrument p sine attack=0.2 sustain=0.8 release=0.5\ntrack p C4+E4+G4:4 A3:4\n"
      "instrument c chorus voices=8 clap=2\ntrack c G3:2 r:2\n";
  std::vector<std::vector<std::int16_t>> ch;
  std::string error;
  ASSERT_TRUE(tools::renderScore(score, "t", &ch, &error)) << error;
  for (const auto& c : ch) {
    int largest = 0;
    // The samples are widened to int before the subtraction, so a swing over the full 16-bit range
    // does not overflow.
    for (std::size_t i = 1; i < c.size(); ++i) largest = std::max(largest, std::abs(c[i] - c[i - 1]));
    // The step from the last sample back to the first is what a loop would play. It may be no
    // larger than steps found inside the piece, give or take one.
    const int seam = std::abs(c.front() - c.back());
    EXPECT_LE(seam, largest + 1);
  }
}

TEST(MusicWriter, BadScoresAreRefusedWithTheirLine) {
  const struct {
    const char* score;
    const char* message;
  } cases[] = {
      {"tempo 500\n", "t:1: a tempo"},
      {"bars 0\n", "t:1: a piece has"},
      {"instrument a organ\n", "t:1: unknown instrument kind"},
      {"instrument a sine\ninstrument a saw\n", "t:2: instrument given twice"},
      {"instrument a sine sparkle=1\n", "t:1: unknown key"},
      {"track b C4:1\n", "t:1: unknown instrument"},
      {"instrument a sine\ntrack a H4:1\n", "t:2: bad pitch"},
      {"instrument a sine\ntrack a C4\n", "t:2: a note is"},
      {"instrument a chorus vowels=xyz\n", "t:1: vowels"},
      {"instrument a sine\ntrack a r:4\n", "the piece is silent"},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<std::int16_t>> ch;
    std::string error;
    EXPECT_FALSE(tools::renderScore(c.score, "t", &ch, &error)) << c.score;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.score << " gave " << error;
  }
}

class MusicFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("kova_music_writer_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write("tune.txt", "tempo 240\nbars 1\ninstrument s sine\ntrack s C4:1\n");
    write("ch_a.txt", "tempo 240\nbars 1\ninstrument c chorus voices=4\ntrack c C4:1\n");
    write("ch_b.txt", "tempo 240\nbars 1\ninstrument c chorus voices=4\ntrack c E4:1\n");
    // Team 9 is fixed in both leagues, which lets the chant table test show that a team is written
    // once.
    write("leagues.txt", "league 1 country=1 level=0 fixed=7,9\n  eng=\"x\"\nleague 2 country=2 fixed=9,4\n");
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& name, const std::string& text) {
    std::string error;
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(tools::writeFile((dir_ / name).string(), {text.begin(), text.end()}, &error)) << error;
  }
  bool build(std::vector<tools::MusicFile>* out, std::string* error) {
    std::vector<tools::DbTable> tables(2);
    tables[0].name = "players";
    auto column = [](const char* name) {
      tools::DbColumn c;
      c.name = name;
      return c;
    };
    tables[0].columns = {column("playerid"), column("starplayer")};
    // Players 101, 103 and 104 are stars and 102 is not.
    tables[0].rows = {{101, 1}, {102, 0}, {103, 1}, {104, 1}};
    tables[1].name = "teamplayerlinks";
    tables[1].columns = {column("teamid"), column("playerid")};
    // Each player left out fails on one point alone: 102 is in fixed team 7 but no star, and 104
    // is a star but in team 12, which no league fixes.
    tables[1].rows = {{7, 101}, {7, 102}, {4, 103}, {12, 104}};
    return tools::writeMusicData(dir_.string(), (dir_ / "leagues.txt").string(), tables, "", out, error);
  }
  fs::path dir_;
};

// The pointer leads into the given vector, so it holds only while that vector is alive and
// unchanged. An absent path gives null, which callers check before use.
const std::vector<std::uint8_t>* file(const std::vector<tools::MusicFile>& files, const std::string& path) {
  for (const auto& f : files)
    if (f.path == path) return &f.bytes;
  return nullptr;
}

// Builds a little-endian number from its highest byte down: bytes 5, 0 give 0 << 8 | 5 = 5. With n
// = 2 the sign is taken from bit 15. The range is not checked here, so callers assert the size
// first.
std::int32_t word(const std::vector<std::uint8_t>& b, std::size_t at, int n = 4) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return n == 2 ? static_cast<std::int16_t>(v) : static_cast<std::int32_t>(v);
}

TEST_F(MusicFolder, SongListChantTableAndStreamsAreWritten) {
  // The group's keys take its chants in turn: 0 gets ch_a, 1 gets ch_b and 2 gets ch_a again. The
  // team and player lines name no ids, as those come from the leagues and the tables.
  write("music.txt",
        "song tune \"An Artist\" \"A Title\" \"An Album\" \"Land\" 4\n"
        "chant ch_a\nchant ch_b\n"
        "group 0-2 5 ch_a,ch_b\nteam 1 ch_b\nplayer ch_a\n");
  std::vector<tools::MusicFile> files;
  std::string error;
  ASSERT_TRUE(build(&files, &error)) << error;
  const auto* list = file(files, "audio/music/songlist.bin");
  ASSERT_TRUE(list);
  // One record: the last field starts at 144 and takes 4 bytes.
  ASSERT_EQ(list->size(), 148u);
  EXPECT_STREQ(reinterpret_cast<const char*>(list->data()), "tune");
  EXPECT_STREQ(reinterpret_cast<const char*>(list->data() + 52), "A Title");
  EXPECT_STREQ(reinterpret_cast<const char*>(list->data() + 132), "Land");
  EXPECT_EQ(word(*list, 144), 4);

  const auto* table = file(files, "audio/chants/chants.bin");
  ASSERT_TRUE(table);
  // Three group records, the fixed teams 7, 9, 4 once each, then the star
  // players of those teams (101 of 7, 103 of 4; 104's team is not fixed).
  const std::vector<std::tuple<int, int, int, std::string>> expected = {
      {0, 2, 5, "ch_a"}, {1, 2, 5, "ch_b"}, {2, 2, 5, "ch_a"}, {7, 1, 1, "ch_b"},
      {9, 1, 1, "ch_b"}, {4, 1, 1, "ch_b"}, {101, 3, 13, "ch_a"}, {103, 3, 13, "ch_a"}};
  // A record is 20 bytes: key in 4, type in 2, category in 2 and the stem from byte 8.
  ASSERT_EQ(table->size(), expected.size() * 20);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [key, type, category, stem] = expected[i];
    EXPECT_EQ(word(*table, i * 20), key) << i;
    EXPECT_EQ(word(*table, i * 20 + 4, 2), type) << i;
    EXPECT_EQ(word(*table, i * 20 + 6, 2), category) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(table->data() + i * 20 + 8)), stem) << i;
  }
  for (const char* path : {"audio/music/tune.asf", "audio/chants/ch_a.asf", "audio/chants/ch_b.asf"}) {
    const auto* stream = file(files, path);
    ASSERT_TRUE(stream) << path;
    int rate = 0;
    std::vector<std::vector<std::int16_t>> ch;
    ASSERT_TRUE(tools::decodeSndStream(*stream, &rate, &ch, &error)) << path << ": " << error;
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(ch.size(), 2u);
  }
}

TEST_F(MusicFolder, BadListsAreRefused) {
  // The first stem is 12 characters long, which would leave no room for a closing zero in a
  // 12-byte field, and 16 is the first category past the range. A chant must be listed before a
  // group names it, so the third case fails although ch_a.txt exists.
  const struct {
    const char* list;
    const char* message;
  } cases[] = {
      {"song twelvecharsx \"a\" \"t\" \"b\" \"c\" 1\n", "a stem is"},
      {"song tune \"a\" \"t\" \"b\" \"c\"\n", "expected: song"},
      {"group 0-2 5 ch_a\n", "not a chant listed before"},
      {"chant ch_a\ngroup 0-2 16 ch_a\n", "category 0-15"},
      {"chant ch_a\nteam x ch_a\n", "expected: team"},
      {"chant missing\n", "missing.txt"},
      {"sing tune\n", "unknown statement"},
  };
  for (const auto& c : cases) {
    // Each case replaces the list of the one before, while the scores, leagues and tables stay
    // good, so the refusal comes from the list.
    write("music.txt", c.list);
    std::vector<tools::MusicFile> files;
    std::string error;
    EXPECT_FALSE(build(&files, &error)) << c.list;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.list << " gave " << error;
  }
}

}  // namespace
