// The link state: leagues, the disk file registered for the save list, the
// results-saving flags and the removal of a linked match's teams.
#include <cstdio>
#include <filesystem>

#include "db/savesys.h"
#include "link_fixture.h"

namespace linktest {
namespace {

TEST(LinkState, OnlyTheTwoLinkLeaguesAreLinkLeagues) {
  const struct {
    std::int32_t league;
    bool link;
  } cases[] = {{401, false}, {402, true}, {403, true}, {404, false}, {0, false}};
  for (const auto& c : cases) EXPECT_EQ(QelTrelis::Instance::isLinkLeague(c.league), c.link) << c.league;
}

TEST(LinkState, DiskFileNamesDecodeTheirEscapesIntoTheTitle) {
  const struct {
    const char* name;
    bool fits;
    std::u16string title;
  } cases[] = {
      {"A\\x00e9B", true, u"A\u00e9B"},
      {"\\x41\\x4", true, u"A\u0004"},
      {"\\x12345", true, u"\u12345"},  // four digits at most, then a plain '5'
      {"\\xZ", true, std::u16string(u"\0Z", 2)},
      {"x\\", true, u"x\\"},
      {"abcdefghijklmnopqrstuvwxyzabc", true, u"abcdefghijklmnopqrstuvwxyzabc"},
      {"abcdefghijklmnopqrstuvwxyzabcd", false, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string title;
    EXPECT_EQ(QelTrelis::decodeTitle(c.name, &title, QelTrelis::TITLE_UNITS - 1), c.fits);
    if (c.fits) {
      EXPECT_EQ(title, c.title);
    }
  }
}

class LinkStateTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    GUI::GuioStatus::instance()->reset();
    file_ = std::filesystem::path(testing::TempDir()) / ("link_state_" + std::to_string(getpid()) + ".txt");
  }
  void TearDown() override {
    std::filesystem::remove(file_);
    GUI::GuioStatus::instance()->reset();
    LinkTest::TearDown();
  }
  static int itemsOfType(std::int32_t type) {
    int n = 0;
    GUI::GuioStatus* s = GUI::GuioStatus::instance();
    for (int i = 0; i < s->listCount(0); ++i) n += s->listItem(0, i)->type == static_cast<std::uint32_t>(type);
    return n;
  }
  std::filesystem::path file_;
};

// A disk file is registered as a save-list item of its kind, its size two
// bytes more than the file's, and loads whole with a 0 unit after it; paths,
// names and titles that do not fit their buffers are refused.
TEST_F(LinkStateTest, ADiskFileIsRegisteredAndLoaded) {
  {
    std::FILE* f = std::fopen(file_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("AB", f);
    std::fclose(f);
  }
  QelTrelis::Instance* s = QelTrelis::getInstance();
  ASSERT_TRUE(s->registerDiskFile(file_.c_str(), "Match\\x00e9", true));
  EXPECT_TRUE(s->hasDiskFile());
  EXPECT_EQ(s->diskFileKind(), GUI::SAVE_LINK_MATCH);
  EXPECT_EQ(std::u16string(s->diskFileTitle()), u"Match\u00e9");
  ASSERT_EQ(itemsOfType(GUI::SAVE_LINK_MATCH), 1);
  EXPECT_EQ(GUI::GuioStatus::instance()->listItem(0, 0)->size, 4u);
  std::uint32_t size = 0;
  std::uint8_t* block = s->loadDiskFile(&size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 4), std::string("AB\0\0", 4));
  MEM_free(block);

  const std::string longText(128, 'a');
  EXPECT_FALSE(s->registerDiskFile(longText.c_str(), "name", false));
  EXPECT_FALSE(s->registerDiskFile(file_.c_str(), longText.c_str(), false));
  EXPECT_FALSE(s->registerDiskFile(file_.c_str(), std::string(30, 'b').c_str(), false));
  EXPECT_EQ(s->diskFileKind(), GUI::SAVE_LINK_MATCH) << "a refused file changes nothing";
  EXPECT_EQ(itemsOfType(GUI::SAVE_LINK_TEAMS), 0);
}

// Saving results: the request sets both flags, the save makes one results
// item and refreshes it afterwards, the purge removes it and clears the
// pending flag; a save without a request does nothing.
TEST_F(LinkStateTest, TheResultsItemIsMadeOnceAndPurged) {
  QelTrelis::Instance* s = QelTrelis::getInstance();
  s->saveResults();
  EXPECT_EQ(itemsOfType(GUI::SAVE_LINK_RESULTS), 0);
  s->requestSave();
  EXPECT_EQ(s->savePending(), 1);
  EXPECT_EQ(s->saveRequested(), 1);
  s->saveResults();
  EXPECT_EQ(s->saveRequested(), 0);
  EXPECT_EQ(itemsOfType(GUI::SAVE_LINK_RESULTS), 1);
  s->requestSave();
  s->saveResults();
  EXPECT_EQ(itemsOfType(GUI::SAVE_LINK_RESULTS), 1);
  s->purgeResults();
  EXPECT_EQ(s->savePending(), 0);
  EXPECT_EQ(itemsOfType(GUI::SAVE_LINK_RESULTS), 0);
}

// The check after a match removes the teams of a match file only.
TEST_F(LinkStateTest, OnlyAMatchFilesTeamsAreRemovedAfterTheMatch) {
  const std::u16string rules = linkText("team\tqelteamid\t:=\tid\nmatch\tuserteamqelid\t:=\tuser\n");
  ASSERT_TRUE(import(linkText("NEW TEAM\nid\t1\nEND\n"), rules));
  QelTrelis::Instance* s = QelTrelis::getInstance();
  s->checkForMatchTeamRemoval();
  EXPECT_EQ(importedTeams(), 1);
  ASSERT_TRUE(import(linkText("MATCH INFO\nuser\t2\nEND\nNEW TEAM\nid\t2\nEND\nNEW TEAM\nid\t3\nEND\n"), rules));
  EXPECT_EQ(importedTeams(), 3);
  s->checkForMatchTeamRemoval();
  EXPECT_EQ(importedTeams(), 1);
  EXPECT_FALSE(s->linkedMatch());
}

}  // namespace
}  // namespace linktest

namespace linktest {
namespace {

// Through the save system: a match file loaded as a save-list item is
// imported with the shipped rules file, and the results saver's payload is
// the exported results, after which no imported team is left; a refused file
// fails the load.
TEST_F(LinkStateTest, TheSaveSystemImportsLinkFilesAndSavesTheResults) {
  GUI::GuioServices services{};
  services.linkExport = &TRELIS_saveExport;
  services.linkRelease = &TRELIS_saveRelease;
  services.linkImport = &TRELIS_importText;
  services.loadDataFile = &tmtest::loadFile;
  GUI::GUIO_setServices(&services);
  std::vector<std::uint8_t> bytes;
  std::string why;
  ASSERT_TRUE(tools::writeLinkFile(sourceFile("sample_match.txt"), true, &bytes, &why)) << why;
  GUI::GuioLoad* load = GUI::GUIO_makeLoad(GUI::SAVE_LINK_MATCH);
  ASSERT_NE(load, nullptr);
  EXPECT_TRUE(load->load(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0)) << tmtest::alerts();
  GUI::GUIO_destroy(load);
  QelTrelis::Instance* s = QelTrelis::getInstance();
  EXPECT_TRUE(s->linkedMatch());
  EXPECT_EQ(importedTeams(), 2);
  EXPECT_EQ(s->title(), u"Harbour Town v Millbrook");

  GUI::GuioSave* save = GUI::GUIO_makeSave(GUI::SAVE_LINK_RESULTS);
  ASSERT_NE(save, nullptr);
  bool mayCompress = true;
  std::uint32_t length = 0;
  const char* reason = nullptr;
  std::uint8_t* payload = save->build(u"results", 0, &mayCompress, &length, &reason);
  ASSERT_NE(payload, nullptr) << reason;
  EXPECT_EQ(length, QelTrelis::RESULTS_BLOCK_BYTES);
  EXPECT_EQ(Trelis::fromBytes(payload, length).rfind(u"FILE TYPE\r\nfile type\tmatch results\r\n", 0), 0u);
  MEM_free(payload);
  EXPECT_EQ(importedTeams(), 0);
  EXPECT_NE(s->resultsBlock(), nullptr);
  GUI::GUIO_destroy(save);
  EXPECT_EQ(s->resultsBlock(), nullptr) << "released with the saver";

  bytes.clear();
  ASSERT_TRUE(tools::writeLinkFile("NEW PLAYER\nplayerid\t1\nEND\n", false, &bytes, &why));
  load = GUI::GUIO_makeLoad(GUI::SAVE_LINK_TEAMS);
  EXPECT_FALSE(load->load(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0));
  GUI::GUIO_destroy(load);
  GUI::GUIO_setServices(nullptr);
}

}  // namespace
}  // namespace linktest
