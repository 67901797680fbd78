/*
 * Runs saves, loads, deletes, the boot check and autosaves against a temporary folder, with small
 * lambdas in place of the rest of the game. A request goes in through LoadSave or GUIO, idle()
 * pumps it until nothing is busy, and takeResult() then hands out the code once, with the text for
 * the user in the message buffer. What the game holds and which files exist are kept as lists in
 * GuioStatus, tied to the profiles in ProfileManager by id. These are singletons shared by the
 * tests, so the fixture resets them before and after each test.
 */
#include "db/savesys.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/profiles.h"
#include "platform/config.h"
#include "platform/inputcmd.h"
#include "platform/memory.h"
#include "save_fixture.h"
#include "tools/save_writer.h"

namespace {

using savetest::Bytes;
using namespace GUI;

// What the stand-in neighbours saw and give.
struct Neighbours {
  Bytes careerSaved;       // what the competition manager writes
  Bytes careerLoaded;      // what it was given back
  Bytes replayLoaded;
  std::u16string linkText;  // the link feature's export
  std::u16string linkImported, rulesImported;
  bool linkImportedMatch = false;
  std::string documents;
};
// The lambdas in kServices capture nothing, so what they read and record has to be reachable
// without an object. The fixture assigns a fresh value before each test.
Neighbours& nb() {
  static Neighbours n;
  return n;
}

const GuioServices kServices = {
    [](std::uint8_t* block, std::uint32_t size) {
      // A size other than the prepared block's is refused. With careerSaved left empty, the state
      // after SetUp, a career save therefore fails, which the failed write test uses.
      if (nb().careerSaved.size() != size) return false;
      std::memcpy(block, nb().careerSaved.data(), size);
      return true;
    },
    [](const std::uint8_t* payload, std::uint32_t size) {
      nb().careerLoaded.assign(payload, payload + size);
      return true;
    },
    [](const std::uint8_t* payload, std::uint32_t size) {
      nb().replayLoaded.assign(payload, payload + size);
      return true;
    },
    [](const std::uint8_t** text, std::uint32_t* length) {
      // An empty text stands for nothing to export. The length is in bytes and counts the
      // terminator: the 11 characters of TEAM;1;Name give 2 * 12 = 24.
      if (nb().linkText.empty()) return false;
      *text = reinterpret_cast<const std::uint8_t*>(nb().linkText.c_str());
      *length = static_cast<std::uint32_t>(2 * (nb().linkText.size() + 1));
      return true;
    },
    [] {},
    [](const char16_t* text, const char16_t* rules, bool isMatch) {
      nb().linkImported = text;
      nb().rulesImported = rules;
      nb().linkImportedMatch = isMatch;
      return true;
    },
    [](const char* path, std::int32_t* size) -> void* {
      if (std::string(path) != "data/cmn/fe/frules.csv") return nullptr;
      const char16_t rules[] = u"rule;1";
      // The block comes from MEM_alloc and is handed to the caller; nothing here frees it. Its
      // size includes the terminator, 14 bytes for the six characters.
      void* block = MEM_alloc("test", sizeof rules, 0);
      std::memcpy(block, rules, sizeof rules);
      *size = sizeof rules;
      return block;
    },
    [] { return nb().documents.c_str(); },
    nullptr,  // no recorder: replays are not saved here
    nullptr,
};

class SaveSystem : public savetest::SaveFolderTest {
 protected:
  // The services, the clock and the configuration are in place before GUIO::setUp(), and the two
  // other singletons are emptied first, so GUIO starts with nothing left from an earlier test. The
  // link feature is off unless a test turns it on.
  void SetUp() override {
    SaveFolderTest::SetUp();
    CONFIG_create();
    CONFIG_setInt("TRELIS_ENABLED", 0);
    nb() = Neighbours{};
    nb().documents = tmp_.path() + "/docs";
    GUIO_setServices(&kServices);
    // The clock stands still at 250 and the second callback does nothing, so the tests do not
    // depend on real time.
    GUIO_setClock([] { return 250; }, [](std::int32_t) {});
    GuioStatus::instance()->reset();
    ProfileManager::instance()->reset();
    GUIO::instance()->setUp();
  }
  // GUIO is destroyed while its services and clock are still set; taking those away first would
  // leave it without them during its own shutdown.
  void TearDown() override {
    GUIO::instance()->destroy();
    GuioStatus::instance()->reset();
    ProfileManager::instance()->reset();
    GUIO_setServices(nullptr);
    GUIO_setClock(nullptr, nullptr);
    SaveFolderTest::TearDown();
  }

  GUIO* guio() { return GUIO::instance(); }
  GuioStatus* status() { return GuioStatus::instance(); }
  ProfileManager* profiles() { return ProfileManager::instance(); }

  void idle() {
    // The bound turns a job that does not finish into a test failure instead of a hang. An ASSERT
    // in a helper leaves just the helper, so the calling test goes on after a failure here.
    for (int i = 0; i < 10000 && guio()->isBusy(); ++i) guio()->pump();
    ASSERT_FALSE(guio()->isBusy());
  }
  // The load/save menu's refresh: free space, then the listing with headers.
  void refresh() {
    // The two jobs run one after the other, each pumped to its end. The listing's result is taken
    // here, so a test's next takeResult() does not pick it up by mistake.
    LoadSave::enter();
    idle();
    guio()->refreshCard(false);
    idle();
    EXPECT_EQ(guio()->takeResult(), GUIO_RESULT_LISTED);
  }
  std::vector<std::string> names(std::int32_t view) {
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < status()->count(view); ++i) out.push_back(status()->item(view, i)->name);
    return out;
  }
  GuioStatusItem* file(const std::string& name) {
    for (std::int32_t i = 0; i < status()->count(1); ++i)
      if (name == status()->item(1, i)->name) return status()->item(1, i);
    return nullptr;
  }
  // LoadSave::load takes a position in view 1, so tests turn a file name into an index with this.
  // It returns -1 for a name that is not listed.
  std::int32_t viewIndex(std::int32_t view, const std::string& name) {
    for (std::int32_t i = 0; i < status()->count(view); ++i)
      if (name == status()->item(view, i)->name) return i;
    return -1;
  }
  // A loaded profile with its game item.
  Profile* addProfile(const char* name) {
    Profile p;
    p.makeDefault();
    p.setName(name);
    // The manager and the item list are filled separately and share the id, by which a save finds
    // the profile behind an item. The pointer returned is the manager's own entry, not the local
    // p, so later changes reach what is saved.
    EXPECT_TRUE(profiles()->addProfile(p));
    status()->addGameItem("", p.name(), SAVE_PROFILE, SAVE_PROFILE_SIZE, p.id());
    return profiles()->profile(profiles()->findById(p.id()));
  }
  std::string user(const std::string& name) { return userFolder() + name; }
  std::u16string message() { return guio()->messageBuffer(); }
};

TEST_F(SaveSystem, BootCheckOnAnEmptyFolderMakesTheFirstProfileAndTheRoster) {
  LoadSave::bootupCheck();
  bool done = false;
  for (int i = 0; i < 1000 && !done; ++i) done = LoadSave::bootupCheckRun();
  ASSERT_TRUE(done);
  EXPECT_TRUE(guio()->cardChecked());
  ASSERT_EQ(status()->listCount(0), 2);
  const GuioStatusItem* profileItem = status()->listItem(0, 0);
  const GuioStatusItem* rosterItem = status()->listItem(0, 1);
  EXPECT_EQ(profileItem->type, 0u);
  EXPECT_EQ(profileItem->size, 9184u);
  EXPECT_EQ(rosterItem->type, 1u);
  EXPECT_EQ(rosterItem->size, 188234u);
  EXPECT_NE(rosterItem->id(), 0u);
  EXPECT_EQ(profiles()->loadedCount(), 1);
  EXPECT_EQ(profiles()->currentIndex(), 0);
  EXPECT_EQ(profileItem->id(), profiles()->profile(0)->id());
  EXPECT_EQ(std::u16string(profileItem->title), u"Profile 1");
  EXPECT_EQ(std::u16string(profiles()->profile(0)->name()), u"Profile 1");
  EXPECT_EQ(profiles()->profile(0)->side, PROFILE_NO_SIDE);
}

// The boot check loads the profiles and the roster it finds, and makes no
// default ones then.
TEST_F(SaveSystem, BootCheckLoadsTheSavedProfilesAndRoster) {
  savetest::FakeTables tables;
  Profile* p = addProfile("Ana");
  p->recordResult(23, 2, 1);  // 15000 points: level 4
  ASSERT_EQ(p->level(), 4);
  // The final true makes save() finish before it returns, so no idle() is needed. The empty name
  // asks for a new file, which becomes profile0.
  ASSERT_TRUE(guio()->save(GUIO_makeSave(SAVE_PROFILE), "", u"Ana", p->id(), true));
  status()->addGameItem(u"Roster", SAVE_ROSTER, SAVE_nominalSize(SAVE_ROSTER), 77);
  ASSERT_TRUE(guio()->save(GUIO_makeSave(SAVE_ROSTER), "", u"Roster", 77, true));
  const Bytes savedTables = tables.images();
  for (int i = 0; i < 4; ++i) tables.setImage(i, 8, 400);

  // Stands for a restart: the lists, the profiles and GUIO are emptied, so what the boot check
  // shows afterwards, the roster's id 77 included, has to come from the files.
  status()->reset();
  profiles()->reset();
  guio()->destroy();
  guio()->setUp();
  guio()->checkCard(true);
  bool done = false;
  for (int i = 0; i < 1000 && !done; ++i) done = LoadSave::bootupCheckRun();
  ASSERT_TRUE(done);
  ASSERT_EQ(profiles()->loadedCount(), 1);
  EXPECT_EQ(std::u16string(profiles()->profile(0)->name()), u"Ana");
  EXPECT_EQ(profiles()->profile(0)->extraWord(), 15000);
  EXPECT_EQ(profiles()->profile(0)->level(), 4);
  EXPECT_EQ(tables.images(), savedTables);
  ASSERT_EQ(status()->listCount(0), 2);
  EXPECT_EQ(std::string(status()->listItem(0, 0)->name), "profile0");
  EXPECT_EQ(status()->listItem(0, 0)->saved, 1);
  EXPECT_EQ(status()->rosterItem()->id(), 77u);
}

// The keys saved on the controls page are in force from the start: the boot
// check reads the user folder's "mappings.dat" into the input system, whose
// keyboard then gives the action's button for the saved key in a match.
TEST_F(SaveSystem, BootCheckPutsTheSavedKeysIntoForce) {
  constexpr std::int32_t kKeyK = 0x25, kKeyD = 0x20, kPickAction = 2;
  // Code 25 gives an action a key. The action number travels in the pointer argument as an integer
  // and is not an address.
  INPUTSYS_control(25, reinterpret_cast<void*>(std::intptr_t{kPickAction}), kKeyK);
  // The block is copied before the defaults are restored, since the test needs the bytes with the
  // changed key in them.
  const Bytes saved(INPUTSYS_mappingBlock(), INPUTSYS_mappingBlock() + INPUT_MAPPING_BLOCK_BYTES);
  INPUTSYS_control(27, nullptr, 0);  // the defaults again, as at a fresh start
  ASSERT_EQ(INPUTSYS_actionKey(kPickAction), kKeyD);
  std::filesystem::create_directories(userFolder());
  std::ofstream(user("mappings.dat"), std::ios::binary)
      .write(reinterpret_cast<const char*>(saved.data()), static_cast<std::streamsize>(saved.size()));

  LoadSave::bootupCheck();
  bool done = false;
  for (int i = 0; i < 1000 && !done; ++i) done = LoadSave::bootupCheckRun();
  ASSERT_TRUE(done);
  EXPECT_EQ(INPUTSYS_actionKey(kPickAction), kKeyK);
  // K gives the pick's button in a match and in the menus; D, which it took
  // over from, gives nothing in either.
  for (const std::int32_t mode : {2, 0}) {
    // Code 8 selects the mode in which the keyboard is read. The key array is made anew for each
    // mode, so no key stays down from the round before.
    INPUTSYS_control(8, nullptr, mode);
    std::uint8_t keys[256] = {};
    keys[kKeyK] = 1;
    EXPECT_EQ(INPUTSYS_keyboardButtons(keys), 4u << PAD_BUTTON_SHIFT) << "mode " << mode;
    keys[kKeyK] = 0;
    keys[kKeyD] = 1;
    EXPECT_EQ(INPUTSYS_keyboardButtons(keys), 0u) << "mode " << mode;
  }
  // The fixture does not reset the input system, so the menu mode and default keys are put back
  // here for the tests that follow.
  INPUTSYS_control(8, nullptr, 0);
  INPUTSYS_control(27, nullptr, 0);
}

// Save, list, load and delete for every type.
TEST_F(SaveSystem, EveryTypeRoundTrips) {
  savetest::FakeTables tables;
  nb().careerSaved = savetest::pattern(SAVE_CAREER_SIZE, 11);
  nb().linkText = u"TEAM;1;Name";
  CONFIG_setInt("TRELIS_ENABLED", 1);

  Profile* p = addProfile("Alex");
  const std::uint64_t profileId = p->id();
  status()->addGameItem(u"Roster", SAVE_ROSTER, SAVE_nominalSize(SAVE_ROSTER), 100);
  status()->addGameItem(u"Season", SAVE_CAREER, SAVE_CAREER_SIZE, 200);
  status()->addGameItem(u"Cup", SAVE_TOURNAMENT, SAVE_CAREER_SIZE, 300);
  // Replays are written by the replay screen's own path; this one is a fixture.
  const Bytes replay = savetest::pattern(3000, 12);
  ASSERT_TRUE(savetest::writeFile(user("replay0"), tools::writeSaveImage(SAVE_REPLAY, 400, u"Goal", replay)));

  struct Case {
    std::int32_t type;
    std::uint64_t id;
    const char16_t* title;
    const char* file;
  };
  const Case cases[] = {
      {SAVE_PROFILE, profileId, u"Alex", "profile0"}, {SAVE_ROSTER, 100, u"Roster", "roster0"},
      {SAVE_CAREER, 200, u"Season", "career0"},       {SAVE_TOURNAMENT, 300, u"Cup", "tournament0"},
      {SAVE_LINK_TEAMS, 500, u"Teams", "qelteami0"},  {SAVE_LINK_MATCH, 600, u"Match", "qelmatch0"},
      {SAVE_LINK_RESULTS, 700, u"Results", "qelresults"},
  };
  for (const Case& c : cases) {
    // Each type is saved under a new name with an id of its own. The file is then read back and
    // verified apart from GUIO, so an error made alike in saving and loading would still show in
    // the header checks.
    ASSERT_TRUE(guio()->save(GUIO_makeSave(c.type), "", c.title, c.id, true)) << c.file;
    EXPECT_EQ(guio()->takeResult(), GUIO_RESULT_SAVED) << c.file;
    Bytes image = savetest::readFile(user(c.file));
    ASSERT_GE(image.size(), 92u) << c.file;
    SaveHeader h;
    EXPECT_EQ(SAVE_verifyImage(image.data(), image.size(), &h), SaveImageStatus::Ok) << c.file;
    EXPECT_EQ(h.fileType, static_cast<std::uint32_t>(c.type));
    EXPECT_EQ(SAVE_id(h.fileIdLow, h.fileIdHigh), c.id);
  }
  // The results file keeps no game item of its type.
  EXPECT_EQ(status()->listCount(0), 4);

  refresh();
  // Files of game items are matched (view 2); the others are not.
  EXPECT_EQ(names(2), (std::vector<std::string>{"career0", "profile0", "roster0", "tournament0"}));
  // View 1 is the unmatched files followed by the matched ones, each group in name order. That is
  // why replay0 stands before career0.
  EXPECT_EQ(names(1), (std::vector<std::string>{"qelmatch0", "qelresults", "qelteami0", "replay0", "career0",
                                                "profile0", "roster0", "tournament0"}));

  // Change everything, then load each file back.
  const Bytes savedTables = tables.images();
  for (int i = 0; i < 4; ++i) tables.setImage(i, 20, 400);
  p->setName("Changed");
  for (const char* name : {"profile0", "roster0", "career0", "tournament0", "replay0", "qelteami0", "qelmatch0"}) {
    // Loading a file can move it from the unmatched list to the matched one, which shifts the
    // others. The position is therefore looked up again for each name.
    const std::int32_t at = viewIndex(1, name);
    ASSERT_GE(at, 0) << name;
    // Career and tournament load the same bytes here. Without the clear, a tournament load that
    // delivered nothing would pass on what the career load left behind.
    nb().careerLoaded.clear();
    LoadSave::load(at);
    idle();
    EXPECT_EQ(guio()->takeResult(), GUIO_RESULT_LOADED) << name;
    if (std::string(name) == "career0" || std::string(name) == "tournament0") {
      EXPECT_EQ(nb().careerLoaded, nb().careerSaved) << name;
    }
  }
  // The file carries the id of the profile in memory, so the load replaces the renamed one instead
  // of adding a second.
  EXPECT_EQ(std::u16string(profiles()->profile(0)->name()), u"Alex");
  EXPECT_EQ(profiles()->loadedCount(), 1);
  EXPECT_EQ(tables.images(), savedTables);
  EXPECT_EQ(nb().replayLoaded, replay);
  EXPECT_EQ(nb().linkImported, u"TEAM;1;Name");
  EXPECT_EQ(nb().rulesImported, u"rule;1");
  EXPECT_TRUE(nb().linkImportedMatch);
  // Loaded files became game items; the unmatched ones left list 1.
  for (std::int32_t i = 0; i < status()->listCount(1); ++i)
    EXPECT_STRNE(status()->listItem(1, i)->name, "replay0");
  EXPECT_NE(status()->findGameItem(400), nullptr);

  // Delete every file through view 0: the unmatched files, then the files of
  // the game items.
  refresh();
  // View 0 lists the game items and then the unmatched files, so index listCount(0) is the first
  // unmatched file. Each delete shortens list 1, which ends the loop. The name is copied
  // beforehand because the entry is gone afterwards.
  while (status()->listCount(1) > 0) {
    const std::string name = status()->listItem(1, 0)->name;
    LoadSave::remove(status()->listCount(0));
    idle();
    EXPECT_EQ(guio()->takeResult(), GUIO_RESULT_DELETED);
    EXPECT_FALSE(std::filesystem::exists(user(name))) << name;
  }
  // A game item stays in the list when its file is deleted, so counting upwards skips none. An
  // item without a file would have an empty name and stop the test.
  for (std::int32_t i = 0; i < status()->listCount(0); ++i) {
    const std::string name = status()->listItem(0, i)->name;
    ASSERT_FALSE(name.empty());
    LoadSave::remove(i);
    idle();
    EXPECT_FALSE(std::filesystem::exists(user(name))) << name;
  }
  refresh();
  EXPECT_EQ(status()->count(1), 0);
}

TEST_F(SaveSystem, FilesThatFailTheirChecksAreNeverListed) {
  const Bytes payload = savetest::pattern(SAVE_PROFILE_SIZE, 1);
  const Bytes good = tools::writeSaveImage(SAVE_PROFILE, 1, u"Good", payload);
  ASSERT_TRUE(savetest::writeFile(user("profile0"), good));
  Bytes badCrc = good;
  badCrc[4] ^= 1;
  ASSERT_TRUE(savetest::writeFile(user("profile1"), badCrc));
  Bytes longer = good;
  longer.push_back(0);  // header checksum fine, size not the file's
  ASSERT_TRUE(savetest::writeFile(user("profile2"), longer));
  // 50 bytes is less than the 92 of a header, so there is not even a complete title to show.
  ASSERT_TRUE(savetest::writeFile(user("roster0"), Bytes(good.begin(), good.begin() + 50)));
  ASSERT_TRUE(savetest::writeFile(user("career0"), savetest::pattern(5000, 2)));
  ASSERT_TRUE(savetest::writeFile(user("notes.txt"), Bytes(100, 'x')));
  // Over the link feature's exchange folder too.
  ASSERT_TRUE(savetest::writeFile(nb().documents + "/Qel 2004/games/qelteami0",
                                  tools::writeSaveImage(SAVE_LINK_TEAMS, 2, u"T", Bytes(40, 1))));
  ASSERT_TRUE(savetest::writeFile(nb().documents + "/Qel 2004/games/qelmatch0",
                                  tools::writeSaveImage(SAVE_LINK_MATCH, 3, u"M", Bytes(40, 1))));
  refresh();
  // qelmatch0 is a valid image but is left out while the link feature is off; qelteami0 does not
  // depend on that setting. Turning it on below adds the match file and nothing else.
  EXPECT_EQ(names(1), (std::vector<std::string>{"profile0", "qelteami0"}));
  EXPECT_EQ(std::string(file("qelteami0")->folder), nb().documents + "/Qel 2004/games/");
  EXPECT_EQ(std::u16string(file("profile0")->title), u"Good");
  EXPECT_EQ(file("profile0")->size, good.size());

  // Link match files count once the link feature is on.
  CONFIG_setInt("TRELIS_ENABLED", 1);
  refresh();
  EXPECT_EQ(names(1), (std::vector<std::string>{"profile0", "qelmatch0", "qelteami0"}));

  // A file that changed after the listing is refused when loaded: the load
  // fails visibly.
  ASSERT_TRUE(savetest::writeFile(user("profile0"), badCrc));
  // Position 0 still comes from the listing made before the file changed, so the load must check
  // the image again and not rely on the earlier result.
  LoadSave::load(0);
  idle();
  EXPECT_EQ(guio()->takeResult(), GUIO_RESULT_LOAD_FAILED);
  EXPECT_EQ(message(), u"The load of \"profile0\" failed: it is not a valid save.");
  EXPECT_EQ(profiles()->loadedCount(), 0);
  EXPECT_EQ(status()->listCount(0), 0);
}

// A file whose header says another type than the one asked for, or whose
// payload the load object refuses, loads nothing: the load fails with a
// message that says why.
TEST_F(SaveSystem, LoadsRefuseForeignAndMalformedPayloads) {
  savetest::FakeTables tables;
  // The payload has the right length for a profile, 9184, so the type in the header is the one
  // thing wrong. profile1 is the reverse: the right type with 9000 bytes.
  ASSERT_TRUE(savetest::writeFile(user("profile0"), tools::writeSaveImage(SAVE_ROSTER, 5, u"x", Bytes(9184, 0))));
  ASSERT_TRUE(savetest::writeFile(user("profile1"), tools::writeSaveImage(SAVE_PROFILE, 6, u"x", Bytes(9000, 0))));
  Bytes rosterPayload(100, 0);
  // The length word is big-endian, so byte 3 is its lowest byte: the section claims 200 bytes in a
  // payload of 100. The fake tables have to exist, or the load could fail for lack of tables
  // instead.
  rosterPayload[3] = 200;  // first section runs past the payload
  ASSERT_TRUE(savetest::writeFile(user("roster0"), tools::writeSaveImage(SAVE_ROSTER, 7, u"x", rosterPayload)));
  const Bytes before = tables.images();
  const std::pair<const char*, const char16_t*> cases[] = {
      {"profile0", u"The load of \"profile0\" failed: its type is not the one asked for."},
      {"profile1", u"The load of \"profile1\" failed: a profile record is 9184 bytes."},
      {"roster0", u"The load of \"roster0\" failed: the roster data is damaged."},
      // A file that is not there.
      {"profile9", u"The load of \"profile9\" failed: the file cannot be opened."},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    // The load is given a name and a folder directly and does not go through the listing. This is
    // how a file with a foreign type, or one that does not exist, can reach the load code at all.
    // The first letter picks which type is asked for.
    guio()->load(GUIO_makeLoad(name[0] == 'p' ? SAVE_PROFILE : SAVE_ROSTER), name, userFolder().c_str(), 0, 0, true);
    EXPECT_EQ(guio()->takeResult(), GUIO_RESULT_LOAD_FAILED);
    EXPECT_EQ(message(), text);
  }
  EXPECT_EQ(profiles()->loadedCount(), 0);
  EXPECT_EQ(status()->listCount(0), 0);
  EXPECT_EQ(tables.images(), before);
  bool ready = false;
  EXPECT_EQ(guio()->takeDeviceResult(&ready), static_cast<std::int32_t>(MEMCARD_RESULT_FAILED));
  EXPECT_TRUE(ready);

  // A load that cannot start fails at once.
  guio()->load(GUIO_makeLoad(SAVE_PROFILE), "../profile0", userFolder().c_str(), 0, 0, true);
  EXPECT_EQ(guio()->takeResult(), GUIO_RESULT_LOAD_FAILED);
  EXPECT_EQ(message(), u"The load of \"../profile0\" failed: the file name cannot be used.");

  // A good file still loads, and a later failure leaves it as loaded.
  Profile good;
  good.makeDefault();
  good.setName("Kim");
  Bytes record(PROFILE_RECORD_SIZE);
  good.store(record.data());
  ASSERT_TRUE(savetest::writeFile(user("profile2"), tools::writeSaveImage(SAVE_PROFILE, 8, u"Kim", record)));
  guio()->load(GUIO_makeLoad(SAVE_PROFILE), "profile2", userFolder().c_str(), 0, 0, true);
  EXPECT_EQ(guio()->takeResult(), GUIO_RESULT_LOADED);
  EXPECT_EQ(message(), u"");
  guio()->load(GUIO_makeLoad(SAVE_PROFILE), "profile1", userFolder().c_str(), 0, 0, true);
  EXPECT_EQ(guio()->takeResult(), GUIO_RESULT_LOAD_FAILED);
  // The failed load neither removes the profile loaded just before nor adds an entry, in the
  // manager or in the game items.
  ASSERT_EQ(profiles()->loadedCount(), 1);
  EXPECT_EQ(std::u16string(profiles()->profile(0)->name()), u"Kim");
  EXPECT_EQ(status()->listCount(0), 1);
}

TEST_F(SaveSystem, NewFilesTakeTheLowestFreeNumber) {
  for (const char* name : {"profile0", "profile2"})
    ASSERT_TRUE(savetest::writeFile(user(name), tools::writeSaveImage(SAVE_PROFILE, 9, u"x", Bytes(9184, 0))));
  // A damaged file still holds its number: it is not written over.
  ASSERT_TRUE(savetest::writeFile(user("profile1"), Bytes(10, 0)));
  Profile* p = addProfile("New");
  ASSERT_TRUE(guio()->save(GUIO_makeSave(SAVE_PROFILE), "", u"New", p->id(), true));
  EXPECT_EQ(guio()->takeResult(), GUIO_RESULT_SAVED);
  // 0 and 2 hold valid files and 1 a damaged one, so 3 is the lowest free number. Taking 1 would
  // destroy a file the user might still want to recover.
  EXPECT_EQ(std::string(status()->findGameItem(p->id())->name), "profile3");
  EXPECT_EQ(savetest::readFile(user("profile1")), Bytes(10, 0));

  // More files than the listing keeps: numbers past its 20 entries still count.
  for (int i = 0; i < 16; ++i)
    ASSERT_TRUE(savetest::writeFile(user("career" + std::to_string(i)), Bytes(10, 0)));
  // With profile0 to profile3 already there, this makes nine profile files beside the sixteen
  // careers, 25 in total. A number search limited to the 20 listed entries would miss some of them
  // and could hand out a number in use; the answer has to be 9.
  for (int i = 4; i < 9; ++i)
    ASSERT_TRUE(savetest::writeFile(user("profile" + std::to_string(i)), Bytes(10, 0)));
  const Bytes kept = savetest::readFile(user("profile4"));
  Profile* q = addProfile("Newer");
  ASSERT_TRUE(guio()->save(GUIO_makeSave(SAVE_PROFILE), "", u"Newer", q->id(), true));
  EXPECT_EQ(std::string(status()->findGameItem(q->id())->name), "profile9");
  EXPECT_EQ(savetest::readFile(user("profile4")), kept);

  // All sixteen numbers taken: the save is refused and said so.
  for (int i = 9; i < 16; ++i)
    ASSERT_TRUE(savetest::writeFile(user("profile" + std::to_string(i)), Bytes(10, 0)));
  Profile* r = addProfile("None");
  // With 0 to 15 in use there is no name left. save() returns false and also leaves a result and a
  // message, so callers that look at either one learn of it. The item keeps its empty name.
  EXPECT_FALSE(guio()->save(GUIO_makeSave(SAVE_PROFILE), "", u"None", r->id(), true));
  EXPECT_EQ(guio()->takeResult(), GUIO_RESULT_SAVE_FAILED);
  EXPECT_NE(message().find(u"taken"), std::u16string::npos);
  EXPECT_EQ(std::string(status()->findGameItem(r->id())->name), "");
}

TEST_F(SaveSystem, SavingAnItemAgainKeepsItsFileAndMatchesIt) {
  Profile* p = addProfile("Kim");
  const std::uint64_t first = p->id();
  LoadSave::save(0);
  idle();
  EXPECT_EQ(guio()->takeResult(), GUIO_RESULT_SAVED);
  const std::uint64_t second = status()->listItem(0, 0)->id();
  EXPECT_NE(second, first);
  // A save through the menu gives the item a new id. fileId() still reports the one it had before,
  // while the profile and its item have both moved on to the new one.
  EXPECT_EQ(guio()->fileId(), first);
  EXPECT_EQ(p->id(), second);
  EXPECT_EQ(std::string(status()->listItem(0, 0)->name), "profile0");
  EXPECT_EQ(status()->listItem(0, 0)->saved, 1);

  LoadSave::save(0);
  idle();
  const std::uint64_t third = status()->listItem(0, 0)->id();
  EXPECT_NE(third, second);
  EXPECT_EQ(std::string(status()->listItem(0, 0)->name), "profile0");
  // Saving again updates the matched entry in place. A count of 2 would mean that the old id
  // stayed behind as a second file.
  ASSERT_EQ(status()->count(2), 1);
  EXPECT_EQ(status()->item(2, 0)->id(), third);
  // The listing is made anew from the disk, so this shows that the file's header carries the third
  // id. With any other id the file would land in list 1 as unmatched.
  refresh();
  ASSERT_EQ(names(2), std::vector<std::string>{"profile0"});
  EXPECT_EQ(status()->item(2, 0)->id(), third);
  EXPECT_EQ(status()->listCount(1), 0);

  // Taking a result twice: the code, then nothing.
  LoadSave::save(0);
  idle();
  EXPECT_EQ(guio()->takeResult(), GUIO_RESULT_SAVED);
  EXPECT_EQ(guio()->takeResult(), GUIO_RESULT_NONE);
}

TEST_F(SaveSystem, LoadingARosterLeavesOneRosterItemWithTheFilesId) {
  savetest::FakeTables tables;
  status()->addGameItem(u"Roster", SAVE_ROSTER, SAVE_nominalSize(SAVE_ROSTER), 41);
  ASSERT_TRUE(guio()->save(GUIO_makeSave(SAVE_ROSTER), "", u"Roster", 41, true));
  // There is room for one roster item, so id 42 replaces 41. The file on disk still carries 41,
  // belongs to no item and is therefore listed as unmatched, which makes it the file at position 0
  // of view 1.
  status()->addGameItem(u"Roster", SAVE_ROSTER, SAVE_nominalSize(SAVE_ROSTER), 42);
  ASSERT_EQ(status()->listCount(0), 1);
  refresh();
  ASSERT_EQ(names(1), std::vector<std::string>{"roster0"});
  LoadSave::load(0);
  idle();
  ASSERT_EQ(status()->listCount(0), 1);
  EXPECT_EQ(status()->rosterItem()->id(), 41u);
  EXPECT_EQ(std::string(status()->rosterItem()->name), "roster0");
  EXPECT_EQ(status()->listCount(1), 0);
}

// A failing write is reported to the caller and the user; the old file stays
// and the item keeps the id of the file on disk.
TEST_F(SaveSystem, AFailedWriteIsReportedAndTheOldSaveStays) {
  Profile* p = addProfile("Lee");
  LoadSave::save(0);
  idle();
  ASSERT_EQ(guio()->takeResult(), GUIO_RESULT_SAVED);
  const Bytes old = savetest::readFile(user("profile0"));
  const std::uint64_t idOnDisk = p->id();

  // Replaces the function that writes files. It reports a full disk through the error argument and
  // writes nothing, so the text of ENOSPC has to travel all the way to the message.
  MEMCARD_setWriteFunction([](const char*, const void*, std::size_t, int* error) {
    *error = ENOSPC;
    return false;
  });
  // The new name makes the data differ from the file, so the byte comparison below would notice if
  // it had been written.
  p->setName("Lee 2");
  LoadSave::save(0);
  idle();
  EXPECT_EQ(guio()->takeResult(), GUIO_RESULT_SAVE_FAILED);
  EXPECT_NE(message().find(u"No space left on device"), std::u16string::npos) << std::string(message().begin(), message().end());
  EXPECT_EQ(savetest::readFile(user("profile0")), old);
  // Had the item kept the id meant for the new file, the next listing would no longer match it
  // with the old file on disk.
  EXPECT_EQ(status()->listItem(0, 0)->id(), idOnDisk);
  EXPECT_EQ(p->id(), idOnDisk);

  // An item that cannot be saved at all fails visibly too.
  MEMCARD_setWriteFunction(nullptr);
  // careerSaved is empty, so the career block is refused, and the roster below has no tables. Both
  // saves fail before there is anything to write, with the normal write function back in place.
  EXPECT_FALSE(guio()->save(GUIO_makeSave(SAVE_CAREER), "", u"Season", 5, true));
  EXPECT_EQ(guio()->takeResult(), GUIO_RESULT_SAVE_FAILED);
  EXPECT_NE(message().find(u"competition"), std::u16string::npos);
  EXPECT_FALSE(guio()->save(GUIO_makeSave(SAVE_ROSTER), "", u"Roster", 6, true));
  EXPECT_EQ(guio()->takeResult(), GUIO_RESULT_SAVE_FAILED);
}

// A real full disk: the save runs in a child process whose files may not grow
// past a few kilobytes, over a good save that must survive.
TEST_F(SaveSystem, AFullDiskFailsTheSaveVisiblyAndKeepsTheOldFile) {
  // In this style the child starts the program again and runs this test from its beginning, so it
  // has a temporary folder and an old roster0 of its own. The old file must therefore be compared
  // inside the child; the parent's copy is a different file.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  savetest::FakeTables tables;
  // Raises the roster payload to 16 + 400 + 60000 + 600 + 700 = 61716 bytes, far above the limit
  // of 16384 set in the child. The old file, 2092 bytes, stays below it.
  tables.setImage(1, 60000, 60000);
  status()->addGameItem(u"Roster", SAVE_ROSTER, SAVE_nominalSize(SAVE_ROSTER), 51);
  const Bytes old = tools::writeSaveImage(SAVE_ROSTER, 50, u"Old", Bytes(2000, 3));
  ASSERT_TRUE(savetest::writeFile(user("roster0"), old));
  auto saveOnAFullDisk = [&] {
    // Going past RLIMIT_FSIZE sends SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with EFBIG instead, and the save code gets to report it.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 16384;
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool started = guio()->save(GUIO_makeSave(SAVE_ROSTER), "roster0", u"New", 51, true);
    const bool failed = started && guio()->takeResult() == GUIO_RESULT_SAVE_FAILED;
    const bool told = message().find(u"File too large") != std::u16string::npos;
    const bool intact = savetest::readFile(user("roster0")) == old;
    std::error_code ec;
    std::filesystem::remove_all(tmp_.path(), ec);  // the child's own folder
    // _exit skips the fixture's TearDown and the exit handlers, which is why the folder is removed
    // by hand just before. Exit code 0 needs the failure, the message and the untouched file
    // together.
    _exit(failed && told && intact ? 0 : 1);
  };
  EXPECT_EXIT(saveOnAFullDisk(), testing::ExitedWithCode(0), "");
  EXPECT_EQ(savetest::readFile(user("roster0")), old);
}

TEST_F(SaveSystem, DeletesRemoveTheFileAndAFailedDeleteKeepsIt) {
  Profile* p = addProfile("Max");
  ASSERT_TRUE(guio()->save(GUIO_makeSave(SAVE_PROFILE), "", u"Max", p->id(), true));
  ASSERT_TRUE(savetest::writeFile(user("profile1"), tools::writeSaveImage(SAVE_PROFILE, 8, u"Other", Bytes(9184, 0))));
  refresh();
  ASSERT_EQ(names(1), (std::vector<std::string>{"profile1", "profile0"}));
  // The file vanishes behind the menu's back: the delete fails and says so.
  std::filesystem::remove(user("profile1"));
  LoadSave::remove(status()->listCount(0));
  idle();
  // GUIO_RESULT_DELETED says that the delete has ended, not that it worked. A failure shows in the
  // message, which is not empty, and in the entry that stays in the list.
  EXPECT_EQ(guio()->takeResult(), GUIO_RESULT_DELETED);
  EXPECT_FALSE(message().empty());
  EXPECT_EQ(status()->listCount(1), 1);
  ASSERT_TRUE(savetest::writeFile(user("profile1"), tools::writeSaveImage(SAVE_PROFILE, 8, u"Other", Bytes(9184, 0))));
  // The entry kept after the failure is still valid, so the same delete works without a new
  // listing once the file is back. Its success also clears the earlier message.
  LoadSave::remove(status()->listCount(0));
  idle();
  EXPECT_TRUE(message().empty());
  EXPECT_EQ(status()->listCount(1), 0);
  EXPECT_FALSE(std::filesystem::exists(user("profile1")));
  EXPECT_TRUE(std::filesystem::exists(user("profile0")));
}

TEST_F(SaveSystem, ViewsAndItemRules) {
  GuioStatus* s = status();
  s->addGameItem("", u"A", SAVE_PROFILE, 9184, 1);
  s->addGameItem("roster3", u"R", SAVE_ROSTER, 10, 2);
  s->addGameItem("", u"R2", SAVE_ROSTER, 10, 3);  // replaces the first roster
  s->addGameItem("career1", u"C", SAVE_CAREER, 10, 4);
  s->addGameItem("tournament0", u"T", SAVE_TOURNAMENT, 10, 5);
  s->addFile(1, "profile5", "f/", u"F", SAVE_PROFILE, 99, 6);
  s->addFile(1, "profile6", "f/", u"G", SAVE_PROFILE, 99, 7);
  s->addFile(2, "career1", "f/", u"C", SAVE_CAREER, 99, 4);
  // Four game items remain after R2 took the place of R, and two files are unmatched: 4 + 2 = 6
  // for view 0. View 1 is the two unmatched files and one matched, and view 2 the matched one
  // alone. An unknown view counts -1, so it differs from an empty one.
  EXPECT_EQ(s->count(0), 6);
  EXPECT_EQ(s->count(1), 3);
  EXPECT_EQ(s->count(2), 1);
  EXPECT_EQ(s->count(3), -1);
  EXPECT_EQ(s->item(3, 0), nullptr);
  // Index 4 is just past the four game items, so it falls on the first unmatched file. In view 1
  // the matched file follows the two unmatched ones, at index 2.
  EXPECT_EQ(std::string(s->item(0, 4)->name), "profile5");
  EXPECT_EQ(std::string(s->item(1, 2)->name), "career1");
  EXPECT_EQ(s->item(1, 3), nullptr);
  EXPECT_EQ(s->rosterItem()->id(), 3u);
  EXPECT_EQ(s->currentCareer()->id(), 5u);
  EXPECT_TRUE(s->fileKnown(7));
  EXPECT_FALSE(s->fileKnown(1));
  EXPECT_EQ(s->filesCount(), 3);
  // Both the name and the id are given. The entries behind the removed one move up, so an index
  // taken before the call no longer fits.
  EXPECT_TRUE(s->removeFile("profile5", 6));
  EXPECT_EQ(std::string(s->item(1, 0)->name), "profile6");
  // An id that no item has is refused: changeId returns false and newId gives 0 instead of an id.
  EXPECT_FALSE(s->changeId(99, 100));
  EXPECT_EQ(s->newId(99), 0u);
  EXPECT_TRUE(s->setTitle(4, u"Renamed", false));
  EXPECT_EQ(std::u16string(s->findGameItem(4)->title), u"Renamed");
  s->setSavedOfType(SAVE_CAREER, true);
  EXPECT_EQ(s->findGameItem(4)->saved, 1);
  // A title longer than 29 characters is cut; a name that does not fit is not
  // kept at all.
  s->addGameItem(std::string(60, 'n').c_str(), u"0123456789012345678901234567890123", SAVE_REPLAY, 1, 8);
  EXPECT_EQ(std::u16string(s->findGameItem(8)->title).size(), 29u);
  EXPECT_EQ(std::string(s->findGameItem(8)->name), "");
  // The lists are bounded.
  for (int i = 0; i < 60; ++i) s->addGameItem(u"x", SAVE_PROFILE, 1, 1000 + i);
  EXPECT_EQ(s->listCount(0), GUIO_LIST_MAX);
  EXPECT_EQ(GUIO::typeNameTextId(1), 9087);
  EXPECT_EQ(GUIO::typeNameTextId(8), GUIO_NO_TYPE_TEXT);
  EXPECT_EQ(GUIO::labelTextId(0), 9084);
}

TEST_F(SaveSystem, AutosaveKinds) {
  savetest::FakeTables tables;
  nb().careerSaved = savetest::pattern(SAVE_CAREER_SIZE, 3);
  Profile* a = addProfile("A");
  Profile* b = addProfile("B");
  addProfile("C");
  // A side marks a profile as playing. C is given none, so the autosave of the playing profiles
  // has to pass it by.
  a->side = 0;
  b->side = 1;
  status()->addGameItem(u"Season", SAVE_CAREER, SAVE_CAREER_SIZE, 900);

  bool flag = true;
  // saveAll returns how many steps this kind of autosave has and carries out the step named by its
  // third argument. flag starts as true to show that the call writes it.
  EXPECT_EQ(guio()->saveAll(0, 0, 0, &flag), 1);
  EXPECT_FALSE(flag);
  idle();
  EXPECT_TRUE(std::filesystem::exists(user("profile0")));

  // Kind 1: each playing profile, then the career (waiting).
  std::int32_t steps = guio()->saveAll(1, 0, 0, &flag);
  // Three steps: A, B and the career. The call above has already done step 0, so the loop
  // continues from 1, and each step is pumped to its end before the next is asked for.
  EXPECT_EQ(steps, 3);
  idle();
  for (std::int32_t step = 1; step < steps; ++step) {
    guio()->saveAll(1, 0, step, &flag);
    idle();
  }
  EXPECT_TRUE(std::filesystem::exists(user("profile1")));
  EXPECT_TRUE(std::filesystem::exists(user("career0")));
  // Profile C did not play, so no third profile file may exist yet. The kind 7 call near the end,
  // with 2 as its second argument, is followed by a check that the file is there.
  EXPECT_FALSE(std::filesystem::exists(user("profile2")));

  // Kind 2 makes the roster item when there is none.
  EXPECT_EQ(status()->rosterItem(), nullptr);
  EXPECT_EQ(guio()->saveAll(2, 0, 0, &flag), 1);
  idle();
  ASSERT_NE(status()->rosterItem(), nullptr);
  EXPECT_EQ(std::string(status()->rosterItem()->name), "roster0");
  EXPECT_EQ(guio()->saveAll(5, 0, 0, &flag), 2);
  idle();
  EXPECT_EQ(guio()->saveAll(7, 2, 0, &flag), 1);
  idle();
  EXPECT_TRUE(std::filesystem::exists(user("profile2")));
  // This kind has nothing to save, so it reports no steps and needs no idle() after it.
  EXPECT_EQ(guio()->saveAll(4, 0, 0, &flag), 0);
}

}  // namespace
