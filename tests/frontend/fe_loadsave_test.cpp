// The load and save screens through the request tables, on a scratch save
// folder: the listing, saving, loading and deleting, the start-up check and
// automatic saving.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../db/save_fixture.h"
#include "db/profiles.h"
#include "db/savefile.h"
#include "db/savesys.h"
#include "fe_fixture.h"
#include "frontend/fe_loadsave.h"
#include "platform/config.h"
#include "platform/guirequests.h"
#include "platform/language.h"

namespace {

using namespace GUI;

// A scratch save folder per test. The heap and the file system stay up
// between tests (the shipped database of the other suites lives on the heap).
class FeLoadSave : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fetest::heapAndConfig());
    if (!FILESYS_initialised()) FILESYS_init(0, 0);
    ASSERT_FALSE(tmp_.path().empty());
    folder() = tmp_.path();
    MEMCARD_setSaveFolderSource([] { return folder().c_str(); });
    for (const char* key : {"TRELIS_ENABLED", "SKIP_MEMCARD_CHECKS"}) CONFIG_setInt(key, 0);
    GUIO_setClock([] { return 250; }, [](std::int32_t) {});
    GuioStatus::instance()->reset();
    ProfileManager::instance()->reset();
    GUIO::instance()->setUp();
    FE_resetLoadSaveScreens();
  }
  void TearDown() override {
    GUIO::instance()->destroy();
    GuioStatus::instance()->reset();
    ProfileManager::instance()->reset();
    GUIO_setClock(nullptr, nullptr);
    FE_resetLoadSaveScreens();
    Memcard::destroy();
    MEMCARD_setSaveFolderSource(nullptr);
  }
  static std::string& folder() {
    static std::string path;
    return path;
  }
  // The user folder below the save folder, with its separator.
  std::string userFolder() const { return tmp_.path() + "/user/"; }

  savetest::TempFolder tmp_;

  static std::string ask(const std::string& request) {
    System::KovaString reply;
    GUI::dataRequest(request.c_str(), reply);
    return reply.c_str();
  }
  static void command(const char* name, const std::string& argument) {
    EXPECT_TRUE(GUI::gameCommand(name, argument.c_str())) << name;
  }
  static bool has(const std::string& reply, const std::string& pair) {
    return ("&" + reply + "&").find("&" + pair + "&") != std::string::npos;
  }
  static bool hasKey(const std::string& reply, const std::string& key) {
    return ("&" + reply).find("&" + key + "=") != std::string::npos;
  }
  // Polls the screen's request until the reply holds the pair; the reply.
  static std::string pollUntil(const std::string& request, const std::string& pair) {
    for (int i = 0; i < 2000; ++i) {
      const std::string reply = ask(request);
      if (has(reply, pair)) return reply;
    }
    ADD_FAILURE() << request << " never answered " << pair;
    return "";
  }
  // The screen's entry and the listing it starts, to its end.
  static std::string enterAndList(const char* action) {
    command("loadsave_enter", "1");
    return pollUntil(std::string("loadsave_get_file_info?slot=1&action=") + action, "list_done=1");
  }
  static Profile* addProfile(const char* name) {
    Profile p;
    p.makeDefault();
    p.setName(name);
    ProfileManager* manager = ProfileManager::instance();
    EXPECT_TRUE(manager->addProfile(p));
    GuioStatus::instance()->addGameItem("", p.name(), SAVE_PROFILE, SAVE_PROFILE_SIZE, p.id());
    return manager->profile(manager->findById(p.id()));
  }
  std::vector<std::string> userFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(userFolder(), ec))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The first request of a run only records the slot; another slot restarts
// the listing, whose start and end are reported once each.
TEST_F(FeLoadSave, FirstRequestRecordsTheSlotAnotherSlotRestartsTheListing) {
  std::string reply = ask("loadsave_get_file_info?slot=1&action=save");
  EXPECT_FALSE(hasKey(reply, "list_start"));
  EXPECT_FALSE(GUIO::instance()->isBusy());
  reply = ask("loadsave_get_file_info?slot=2&action=save");
  EXPECT_TRUE(has(reply, "list_start=1")) << reply;
  reply = ask("loadsave_get_file_info?slot=2&action=save");
  EXPECT_FALSE(hasKey(reply, "list_start"));
  reply = pollUntil("loadsave_get_file_info?slot=2&action=save", "list_done=1");
  EXPECT_TRUE(has(reply, "check_trelis=1"));
}

// Every item's keys carry its list position: an exchange-teams file that is
// not loaded uses a position in the save view but shows nothing.
TEST_F(FeLoadSave, SaveViewNumbersItemsWithGapsAndRoundsSizesDown) {
  GuioStatus* status = GuioStatus::instance();
  status->addGameItem(u"Small", SAVE_PROFILE, 100, 11);
  // Game items count as loaded; the two exchange items here are not.
  status->addGameItem(u"Teams", SAVE_LINK_TEAMS, 64000, 12)->loaded = 0;
  status->addGameItem(u"Roster", SAVE_ROSTER, 5000, 13);
  status->addGameItem(u"Results", SAVE_LINK_RESULTS, 2047, 14)->loaded = 0;
  const std::string reply = ask("loadsave_get_file_info?slot=1&action=save");
  for (const char* pair : {"file_name1=Small", "file_size1=1", "file_type_id1=0", "user_interaction1=1",
                           "is_stored1=0", "is_loaded1=1", "is_saved1=0", "file_name3=Roster", "file_size3=4",
                           "file_type_id3=1", "file_size4=1", "user_interaction4=0", "count=3",
                           "num_profiles_loaded=0", "memcard_count=1", "num_saved_files=0"})
    EXPECT_TRUE(has(reply, pair)) << pair << " in " << reply;
  for (const char* key : {"file_name2", "file_size2", "is_stored2"}) EXPECT_FALSE(hasKey(reply, key)) << key;
  // The load view lists files only: none yet.
  EXPECT_TRUE(has(ask("loadsave_get_file_info?slot=1&action=load"), "count=0"));
}

TEST_F(FeLoadSave, FilterListFollowsTheExchangeSwitch) {
  struct Case {
    std::int32_t trelis;
    const char* count;
    bool sixth;
  };
  for (const Case& c : {Case{0, "filetype_count=6", false}, Case{1, "filetype_count=7", true}}) {
    CONFIG_setInt("TRELIS_ENABLED", c.trelis);
    const std::string reply = ask("loadsave_get_file_info?slot=1&action=load");
    EXPECT_TRUE(has(reply, c.count)) << reply;
    EXPECT_TRUE(hasKey(reply, "filetype5"));
    EXPECT_EQ(hasKey(reply, "filetype6"), c.sixth);
  }
}

// A roster saved under a typed title is listed, loaded and deleted; positions
// outside the lists do nothing.
TEST_F(FeLoadSave, SaveLoadAndDeleteThroughTheScreens) {
  savetest::FakeTables tables;
  GuioStatus::instance()->addGameItem(u"Roster", SAVE_ROSTER, SAVE_nominalSize(SAVE_ROSTER), 77);
  enterAndList("save");
  for (const char* bad : {"index=0", "index=2", "index=-1", "other=1"}) {
    command("loadsave_save", std::string(bad) + "&name=x");
    command("loadsave_delete", bad);
    command("loadsave_load", bad);
    EXPECT_FALSE(GUIO::instance()->isBusy()) << bad;
  }
  EXPECT_TRUE(userFiles().empty());

  command("loadsave_save", "index=1&name=Spring squad");
  pollUntil("loadsave_get_file_info?slot=1&action=save", "save_delete_done=1");
  ASSERT_EQ(userFiles().size(), 1u);
  EXPECT_EQ(ask("loadsave_getrostername"), "Spring squad");

  std::string reply = enterAndList("load");
  EXPECT_TRUE(has(reply, "count=1")) << reply;
  EXPECT_TRUE(has(reply, "file_name1=Spring squad")) << reply;
  EXPECT_TRUE(has(reply, "is_stored1=1")) << reply;

  const savetest::Bytes saved = tables.images();
  for (int i = 0; i < 4; ++i) tables.setImage(i, 8, 400);
  command("loadsave_load", "index=1");
  reply = pollUntil("loadsave_get_file_info?slot=1&action=load", "load_done=1");
  EXPECT_FALSE(hasKey(reply, "failed"));
  EXPECT_EQ(tables.images(), saved);

  enterAndList("save");
  command("loadsave_delete", "index=1");
  pollUntil("loadsave_get_file_info?slot=1&action=save", "save_delete_done=1");
  EXPECT_TRUE(userFiles().empty());
}

// Without a typed title the item keeps its own; a long one keeps 29
// characters, never half of one.
TEST_F(FeLoadSave, SaveTitleIsKeptOrCut) {
  addProfile("Ann");
  GuioStatus* status = GuioStatus::instance();
  enterAndList("save");
  command("loadsave_save", "index=1");
  pollUntil("loadsave_get_file_info?slot=1&action=save", "save_delete_done=1");
  // The listing that follows a save runs to its end first: a save asked
  // for meanwhile is dropped.
  command("loadsave_save", "index=1&name=dropped");
  pollUntil("loadsave_get_file_info?slot=1&action=save", "list_done=1");
  EXPECT_EQ(std::u16string(status->item(0, 0)->title), u"Ann");
  const std::string longTitle = std::string(28, 'a') + "\xF0\x9F\x98\x80" + "bbb";
  command("loadsave_save", "index=1&name=" + longTitle);
  pollUntil("loadsave_get_file_info?slot=1&action=save", "save_delete_done=1");
  EXPECT_EQ(std::u16string(status->item(0, 0)->title), std::u16string(28, u'a'));
}

// Titles that are not valid 16-bit text show U+FFFD; a full field is read
// no further than its end.
TEST_F(FeLoadSave, DamagedTitlesConvertWithinTheirField) {
  GuioStatusItem* item = GuioStatus::instance()->addGameItem(u"x", SAVE_ROSTER, 10, 5);
  ASSERT_NE(item, nullptr);
  item->title[0] = u'A';
  item->title[1] = 0xD800;  // a lead surrogate without its partner
  item->title[2] = u'B';
  item->title[3] = 0;
  EXPECT_TRUE(has(ask("loadsave_get_file_info?slot=1&action=save"), "file_name1=A\xEF\xBF\xBD" "B"));
  for (char16_t& u : item->title) u = u'z';
  EXPECT_EQ(ask("loadsave_getrostername"), std::string(GUIO_ITEM_TITLE_UNITS, 'z'));
}

// Damaged files: the start-up check over a damaged profile and an empty
// roster still ends with a profile; a saved profile damaged afterwards is
// listed, its load fails with the save system's message, and every file stays
// as it was.
TEST_F(FeLoadSave, DamagedFileFailsVisiblyAndIsKept) {
  const std::string garbage = userFolder() + "profile0";
  ASSERT_TRUE(savetest::writeFile(garbage, savetest::pattern(300, 9)));
  ASSERT_TRUE(savetest::writeFile(userFolder() + "roster0", {}));
  command("loadsave_bootupcheck", "1");
  pollUntil("loadsave_bootupcheck_run", "done=1");
  EXPECT_EQ(ProfileManager::instance()->loadedCount(), 1);

  enterAndList("save");
  command("loadsave_save", "index=1&name=Kept");
  pollUntil("loadsave_get_file_info?slot=1&action=save", "save_delete_done=1");
  std::string saved;
  for (const std::string& name : userFiles())
    if (name != "profile0" && name != "roster0") saved = userFolder() + name;
  ASSERT_FALSE(saved.empty());
  savetest::Bytes bytes = savetest::readFile(saved);
  ASSERT_GT(bytes.size(), 200u);
  for (std::size_t i = bytes.size() / 2; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(~bytes[i]);
  ASSERT_TRUE(savetest::writeFile(saved, bytes));

  const std::string reply = enterAndList("load");
  int position = 0;
  for (int i = 1; i <= 50 && !position; ++i)
    if (has(reply, "file_name" + std::to_string(i) + "=Kept")) position = i;
  ASSERT_NE(position, 0) << reply;
  command("loadsave_load", "index=" + std::to_string(position));
  const std::string end = pollUntil("loadsave_get_file_info?slot=1&action=load", "load_done=1");
  EXPECT_TRUE(has(end, "failed=1")) << end;
  EXPECT_TRUE(hasKey(end, "dialogText")) << end;
  EXPECT_EQ(savetest::readFile(saved), bytes);
  EXPECT_EQ(savetest::readFile(garbage), savetest::pattern(300, 9));
  EXPECT_EQ(ProfileManager::instance()->loadedCount(), 1);
}

TEST_F(FeLoadSave, StartUpCheckMakesTheDefaultProfileOnceAndReportsALateAnswer) {
  command("loadsave_bootupcheck", "1");
  pollUntil("loadsave_bootupcheck_run", "done=1");
  EXPECT_EQ(ProfileManager::instance()->loadedCount(), 1);
  EXPECT_NE(GuioStatus::instance()->rosterItem(), nullptr);
  // The check runs once a run: later polls hold no done key.
  EXPECT_EQ(ask("loadsave_bootupcheck_run"), "");
  // An answer after the check shows the popup once and passes nothing on.
  command("loadsave_bootupcheck_dialog_return", "index=1");
  EXPECT_EQ(ask("loadsave_bootupcheck_run"), "force_popup=1");
  EXPECT_EQ(ask("loadsave_bootupcheck_run"), "");
  CONFIG_setInt("SKIP_MEMCARD_CHECKS", 1);
  EXPECT_EQ(ask("loadsave_bootupcheck_run"), "done=1");
}

TEST_F(FeLoadSave, AutomaticSavesEndEvenWithNothingToSave) {
  EXPECT_EQ(ask("loadsave_autoload_run"), "done=1");
  EXPECT_EQ(ask("loadsave_autosave_enabled"), "autosave=0");
  EXPECT_TRUE(GUI::gameCommand("loadsave_autoload", "1"));
  // Kinds with no steps, and every profile out of play.
  addProfile("Ann");
  for (const char* trigger : {"trigger=5", "trigger=7", "trigger=99", "trigger=6", "trigger=0"}) {
    command("loadsave_autosave", trigger);
    EXPECT_TRUE(has(ask("loadsave_autosave_run"), "done=1")) << trigger;
  }
  EXPECT_TRUE(userFiles().empty());
  command("loadsave_autosave", "trigger=1");
  pollUntil("loadsave_autosave_run", "done=1");
  EXPECT_EQ(userFiles().size(), 1u);
  // A finished save keeps answering done.
  EXPECT_TRUE(has(ask("loadsave_autosave_run"), "done=1"));
}

}  // namespace
