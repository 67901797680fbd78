// A linked match through the real program and the shipped data: the sample
// match file, made from its source, is imported through the shipped rules;
// its two clubs play (one-minute halves), the FINAL line names them, and the
// results file written afterwards holds the same score and reads back.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "competitions/link_file.h"
#include "match/program_run.h"
#include "tools/fileutil.h"
#include "tools/link_writer.h"

namespace {

namespace fs = std::filesystem;

class HeadlessLinkTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run side by side out of each other's folder; the
    // match file and the results are written here too.
    root_ = fs::path(testing::TempDir()) / ("kova_headless_link_" + std::to_string(getpid()));
    install_ = root_ / "install";
    programtest::makeRoot(root_, install_);
    programtest::installShippedData(install_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The sample match file as the link writer makes it, with the leading mark.
  fs::path sampleMatchFile() {
    std::vector<std::uint8_t> source, bytes;
    std::string error;
    // EXPECT and not ASSERT, as googletest's ASSERT macros return without a value and cannot stand
    // in a function that returns a path.
    EXPECT_TRUE(tools::readFile(std::string(KOVA_SOURCE_DIR) + "/data-src/link/sample_match.txt", &source, &error))
        << error;
    EXPECT_TRUE(tools::writeLinkFile(std::string(source.begin(), source.end()), true, &bytes, &error)) << error;
    const fs::path file = root_ / "match.txt";
    EXPECT_TRUE(tools::writeFile(file.string(), bytes, &error)) << error;
    return file;
  }

  // The first line that begins with start, or an empty string when there is none, which the test
  // takes as a missing FINAL line.
  static std::string lineStarting(const std::string& text, const std::string& start) {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
      if (l.rfind(start, 0) == 0) return l;
    return "";
  }

  fs::path root_, install_;
};

TEST_F(HeadlessLinkTest, TheSampleMatchFilePlaysItsClubsAndExportsTheResult) {
  const fs::path match = sampleMatchFile();
  // Not written by the test: the program gets the path as -TRELIS_TEST_EXPORT and has to create
  // the file.
  const fs::path results = root_ / "res.txt";
  const programtest::ProgramRun run = programtest::runProgram(
      root_,
      {"-SKIP_FE=1", "-TRELIS_TEST_SAVE_FILE=" + match.string(), "-TRELIS_TEST_SAVE_NAME=Sample",
       "-TRELIS_TEST_IS_MATCH=1", "-TRELIS_TEST_EXPORT=" + results.string(), "-SIMRAND_SEED=7",
       "-AUTO_EXIT_ENABLED=1", "-HALF_SECONDS=60"},
      "link");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string final = lineStarting(run.output, "FINAL ");
  ASSERT_FALSE(final.empty()) << run.output;
  int home = 0, away = 0, homeGoals = -1, awayGoals = -1;
  ASSERT_EQ(std::sscanf(final.c_str(), "FINAL %d %d %d-%d", &home, &away, &homeGoals, &awayGoals), 4) << final;
  EXPECT_EQ(home, 201000);
  EXPECT_EQ(away, 201001);
  EXPECT_NE(final.find("names \"Harbour T.\" \"Millbrook\""), std::string::npos) << final;
  EXPECT_NE(run.output.find("LINK free team places 8, imported players left 0"), std::string::npos)
      << "the imported clubs are removed";

  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(tools::readFile(results.string(), &bytes, &error)) << error;
  const std::u16string text = Trelis::fromBytes(bytes.data(), bytes.size());
  // The expected score is built from the FINAL line, so the file is checked against this very
  // match and not a fixed result: 2-1 gives homegoals 2 and awaygoals 1 on two lines that must
  // follow each other directly.
  const std::u16string score = u"homegoals\t" + Trelis::decimal(homeGoals) + u"\r\nawaygoals\t" +
                               Trelis::decimal(awayGoals) + u"\r\n";
  EXPECT_NE(text.find(score), std::u16string::npos) << Trelis::narrow(text);
  EXPECT_NE(text.find(u"title\tHarbour Town v Millbrook\r\n"), std::u16string::npos);
  // Matches the start of the first row's player id, right below the heading, so only its leading
  // 600 is fixed.
  EXPECT_NE(text.find(u"PLAYTIME INFO\r\nplayerid\t600"), std::u16string::npos) << "club-manager ids";
  std::string dump;
  // Reading the file back with the tools' own reader checks its structure as well, beyond the text
  // searches above.
  ASSERT_TRUE(tools::dumpLinkFile(bytes, &dump, &error)) << error;
  EXPECT_NE(dump.find("RESULT INFO\n"), std::string::npos);
}

}  // namespace
