/*
 * Checks profiles, their saved records and the manager that holds ten of them, with the game
 * around them replaced by a small in-memory world. The profile code asks for options, league
 * teams, texts and the time through a table of functions, and these read the shared World, so a
 * test steers the code by changing that object. The fixture resets the world and the manager for
 * each test. Records travel through store, parse and addLoaded; awards raise the points, and the
 * points decide the level.
 */
#include "db/profiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "db/savesys.h"
#include "platform/config.h"
#include "platform/language.h"
#include "platform/memory.h"
#include "save_fixture.h"
#include "platform/guirequests.h"

namespace {

using savetest::Bytes;
using namespace GUI;

// What the service functions answer from and write to: team ids by league, texts by id, the
// current options text and a clock in seconds. The applied options and the paths of requested data
// files are kept for checks.
struct World {
  std::map<std::int32_t, std::vector<std::int32_t>> leagues;
  std::map<std::int32_t, std::u16string> texts;
  std::string applied;
  std::string snapshot = "SPEED=1&TEXT_LANGUAGE=eng";
  std::uint32_t now = 1000;
  std::vector<std::string> dataLoads;
};
// The service functions are lambdas without captures, as plain function pointers require, so they
// can reach their data only through something global like this.
World& world() {
  static World w;
  return w;
}

// Filled by position, so the entries must stay in the order of the struct's members. The null
// entries are services not supplied here.
const ProfileServices kServices = {
    [] { return world().snapshot.c_str(); },
    [](const char* text, std::size_t length) { world().applied.assign(text, strnlen(text, length)); },
    [](std::int32_t league, std::int32_t* out, std::int32_t max) {
      // An unknown league gives 0 teams. For a known one the result is the number of ids written,
      // at most max, not the league's full size.
      auto it = world().leagues.find(league);
      if (it == world().leagues.end()) return 0;
      std::int32_t n = 0;
      for (std::int32_t id : it->second)
        if (n < max) out[n++] = id;
      return n;
    },
    nullptr,
    [] { return world().now; },
    [](std::int32_t id) -> const char16_t* {
      // Null for an unknown id is what makes the profile code turn to its built-in name.
      auto it = world().texts.find(id);
      return it == world().texts.end() ? nullptr : it->second.c_str();
    },
    nullptr,
};

class Profiles : public savetest::HeapTest {
 protected:
  void SetUp() override {
    HeapTest::SetUp();
    CONFIG_create();
    world() = World{};
    // The services go in before the manager is reset: a reset fills the manager with default
    // profiles, and a default profile takes its options and name from them.
    PROFILES_setServices(&kServices);
    manager()->reset();
    GuioStatus::instance()->reset();
  }
  void TearDown() override {
    // The singletons are cleared while the services are still installed, and the base fixture is
    // taken down last, as it was set up first.
    manager()->reset();
    GuioStatus::instance()->reset();
    GUIO::instance()->destroy();
    Memcard::destroy();
    GUIO_setServices(nullptr);
    PROFILES_setServices(nullptr);
    HeapTest::TearDown();
  }
  ProfileManager* manager() { return ProfileManager::instance(); }
  Profile* add(const char* name, std::int32_t side = PROFILE_NO_SIDE) {
    Profile p;
    p.makeDefault();
    p.setName(name);
    p.side = side;
    EXPECT_TRUE(manager()->addProfile(p));
    // The local profile ends with this call, so the manager's own entry is looked up by id and
    // returned. Changes made through the pointer act on the held profile.
    return manager()->profile(manager()->findById(p.id()));
  }
};

TEST_F(Profiles, DefaultProfile) {
  world().texts[9103] = u"Player {0}";
  Profile p;
  p.makeDefault();
  EXPECT_EQ(p.side, 2);
  EXPECT_EQ(p.controller, -1);
  EXPECT_EQ(std::u16string(p.name()), u"Player 1");
  EXPECT_EQ(std::u16string(p.firstName()), u"Player 1");
  EXPECT_EQ(std::u16string(p.lastName()), u"Player 1");
  EXPECT_NE(p.id(), 0u);
  EXPECT_EQ(std::string(p.options), world().snapshot);
  for (int i = 0; i < PROFILE_BALLS; ++i) EXPECT_TRUE(p.ballFlag(i));
  EXPECT_FALSE(p.accomplishmentsBuilt());
  EXPECT_EQ(p.extraWord(), 0);
  EXPECT_EQ(p.level(), 2);
  EXPECT_EQ(p.awardsAchieved(), 0);
  EXPECT_EQ(p.taskTotal(), 80);
  EXPECT_EQ(p.optionA(), 0);
  EXPECT_EQ(p.controllerPresetValue(), 0);
  // Without the language text the built-in name stands in.
  world().texts.clear();
  p.makeDefault();
  EXPECT_EQ(std::u16string(p.name()), u"Profile 1");
  // The manager starts with ten defaults and none loaded.
  EXPECT_EQ(manager()->loadedCount(), 0);
  EXPECT_EQ(manager()->profile(9)->side, 2);
  EXPECT_EQ(manager()->profile(10), nullptr);
}

TEST_F(Profiles, NamesAndFieldsAreBounded) {
  Profile p;
  p.makeDefault();
  // Four bytes become three characters, as C3 AB is the single character U+00EB.
  p.setName("Zo\xC3\xAB");  // UTF-8
  EXPECT_EQ(std::u16string(p.name()), u"Zo\u00EB");
  p.setName(u"A name far longer than fifteen");
  EXPECT_EQ(std::u16string(p.name()), u"A name far long");
  // The doubled backslashes put the escape itself into the text, so it is the setter and not the
  // compiler that turns \x00e9 into one character.
  p.setFirstName("J\\x00e9r\\x00f4me");
  EXPECT_EQ(std::u16string(p.firstName()), u"J\u00E9r\u00F4me");
  p.setLastName("0123456789abcdefghij");
  EXPECT_EQ(std::u16string(p.lastName()), u"0123456789abcde");
  p.setControlEntry(7, 2, 33);
  EXPECT_EQ(p.controlEntry(7, 2), 33);
  p.setControlEntry(8, 0, 5);  // no such location
  EXPECT_EQ(p.controlEntry(8, 0), 0);
  p.setBallFlag(3, false);
  EXPECT_FALSE(p.ballFlag(3));
  EXPECT_FALSE(p.ballFlag(9));
  // 97260 seconds, or 1 day, 3 hours and 1 minute. The hours leave out whole days, so 3 is
  // expected and not 27.
  p.secondsPlayed = 26 * 3600 + 61 * 60;
  EXPECT_EQ(p.hoursPlayed(), 3);
  EXPECT_EQ(p.minutesPlayed(), 1);
}

TEST_F(Profiles, LevelsFromAwardPoints) {
  // Each pair is points, then level. A threshold still belongs to the lower level: 10000 points
  // give 2 and 10001 give 4.
  const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 2},       {10000, 2},   {10001, 4}, {25001, 6},
                                                         {50001, 8},  {100001, 10}, {500000, 10}, {600000, 12}};
  Profile p;
  p.makeDefault();
  for (auto [points, level] : cases) {
    p.awardPoints = points;
    EXPECT_EQ(p.level(), level) << points;
  }
}

TEST_F(Profiles, RecordRoundTripAndHostileRecords) {
  Profile p;
  p.makeDefault();
  p.setName("Sam");
  p.side = 1;
  p.controller = 3;
  p.setOptionA(1234);
  p.setOptionB(77);
  p.secondsPlayed = 5000;
  p.awardPoints = 999;
  p.recordResult(4, 2, 17);
  p.setControlEntry(2, 1, 9);
  p.setControllerPreset(5);
  Bytes record(PROFILE_RECORD_SIZE);
  p.store(record.data());
  // Layout spot checks.
  EXPECT_EQ(record[20], 'S');
  // Stored low byte first: 1234 is 210 + 4 * 256.
  EXPECT_EQ(record[116] | record[117] << 8, 1234);
  EXPECT_EQ(record[140], 0);  // award points are not saved
  EXPECT_EQ(record[144 + 22 * 4], 1);
  EXPECT_EQ(record[9180], 5);

  Profile q;
  q.makeDefault();
  // Set before the parse to show that parse leaves the points alone; the record has 0 in their
  // place, which must not overwrite the 42.
  q.awardPoints = 42;
  ASSERT_TRUE(q.parse(record.data(), record.size()));
  EXPECT_EQ(std::u16string(q.name()), u"Sam");
  EXPECT_EQ(q.id(), p.id());
  EXPECT_EQ(q.side, 1);
  EXPECT_EQ(q.optionB(), 77);
  EXPECT_EQ(q.resultsCount(4), 1);
  std::int32_t value = 0, second = 0;
  EXPECT_TRUE(q.resultPair(4, 0, &value, &second));
  EXPECT_EQ(value, 2);
  EXPECT_EQ(second, 17);
  EXPECT_FALSE(q.resultPair(4, 1, &value, &second));
  EXPECT_TRUE(q.awardFlag(4));
  EXPECT_EQ(q.controlEntry(2, 1), 9);
  EXPECT_EQ(q.awardPoints, 42);
  Bytes again(PROFILE_RECORD_SIZE);
  q.store(again.data());
  // The two profiles differ in award points, yet the records match byte for byte, since store
  // writes zero for the points.
  EXPECT_EQ(again, record);

  // Every length but the record's is refused.
  EXPECT_FALSE(q.parse(record.data(), record.size() - 1));
  EXPECT_FALSE(q.parse(nullptr, record.size()));

  // Unterminated texts, counts past five, an unknown list state, an unsorted
  // list and an unterminated options text are all bounded.
  Bytes hostile(PROFILE_RECORD_SIZE, 0xFF);
  ASSERT_TRUE(q.parse(hostile.data(), hostile.size()));
  EXPECT_EQ(std::u16string(q.name()).size(), 15u);
  EXPECT_EQ(q.resultsCount(0), 5);
  EXPECT_FALSE(q.accomplishmentsBuilt());
  // The options text of 0xFF bytes has no end of its own, so parse has to place one in the last
  // byte of the field.
  EXPECT_EQ(std::strlen(q.options), static_cast<std::size_t>(PROFILE_OPTIONS_BYTES - 1));
  Bytes unsorted = record;
  unsorted[1200] = 2;
  // The ids fall from 200 to 101 and then start again at 200. The record is still accepted, but
  // its list counts as not built.
  for (int i = 0; i < 469; ++i) unsorted[1204 + 8 * i] = static_cast<std::uint8_t>(200 - i % 100);
  ASSERT_TRUE(q.parse(unsorted.data(), unsorted.size()));
  EXPECT_FALSE(q.accomplishmentsBuilt());
}

TEST_F(Profiles, LoadedProfilesReplaceByIdAndTheManagerHoldsTen) {
  Profile* first = add("First");
  Profile other;
  other.makeDefault();
  other.setName("Renamed");
  // The shared id makes the load replace the entry in slot 0 instead of taking a new one.
  other.setId(first->id());
  Bytes record(PROFILE_RECORD_SIZE);
  other.store(record.data());
  first->awardPoints = 700;
  EXPECT_TRUE(manager()->addLoaded(record.data(), record.size()));
  EXPECT_EQ(manager()->loadedCount(), 1);
  EXPECT_EQ(std::u16string(manager()->profile(0)->name()), u"Renamed");
  // The record carries no points and no awards, so the 700 of the replaced profile are kept.
  EXPECT_EQ(manager()->profile(0)->awardPoints, 700);
  EXPECT_FALSE(manager()->addLoaded(record.data(), 100));

  for (int i = 1; i < PROFILE_MAX; ++i) add("More");
  EXPECT_EQ(manager()->loadedCount(), 10);
  Profile eleventh;
  eleventh.makeDefault();
  eleventh.store(record.data());
  // The record is sound, but its id is new and all ten places are taken; nothing is pushed out to
  // make room.
  EXPECT_FALSE(manager()->addLoaded(record.data(), record.size()));
  EXPECT_EQ(manager()->loadedCount(), 10);

  // Ids and controllers.
  const std::uint64_t id = manager()->profile(3)->id();
  EXPECT_TRUE(manager()->changeId(id, 12345));
  EXPECT_EQ(manager()->findById(12345), 3);
  // The old id is gone after the first change, so a second change from it finds no profile.
  EXPECT_FALSE(manager()->changeId(id, 1));
  manager()->setProfileState(5, 0, 2);
  EXPECT_EQ(manager()->findByController(2), 5);
  EXPECT_EQ(manager()->side(5), 0);
  EXPECT_EQ(manager()->findByController(7), -1);
}

// The record holds no points: a loaded profile gets them back from its awards,
// a task's award once for each result recorded, and stays at its level.
TEST_F(Profiles, ALoadedProfileGetsItsPointsBackFromItsAwards) {
  // A league of one team, so beating team 10 is enough to complete it.
  world().leagues[13] = {10};
  Profile p;
  p.makeDefault();
  p.recordResult(0, 1, 2);  // 10000: still level 2
  p.recordResult(26, 1, 2);
  p.recordResult(26, 3, 4);  // two results of 2500
  ASSERT_TRUE(p.setBeaten(10));
  ASSERT_TRUE(p.leagueCompleted(13));  // 1500
  // 10000 for task 0, twice 2500 for task 26 and 1500 for the league. That is past 10000, hence
  // level 4.
  ASSERT_EQ(p.extraWord(), 16500);
  EXPECT_EQ(p.level(), 4);
  // Worked out from the award flags and the kept results, so it has to agree with the total that
  // was added up along the way.
  EXPECT_EQ(p.pointsFromAwards(), 16500);
  Bytes record(PROFILE_RECORD_SIZE);
  p.store(record.data());

  ASSERT_TRUE(manager()->addLoaded(record.data(), record.size()));
  EXPECT_EQ(manager()->profile(0)->extraWord(), 16500);
  EXPECT_EQ(manager()->profile(0)->level(), 4);
  // Loaded again over itself: the same points, not twice as many.
  ASSERT_TRUE(manager()->addLoaded(record.data(), record.size()));
  EXPECT_EQ(manager()->loadedCount(), 1);
  EXPECT_EQ(manager()->profile(0)->extraWord(), 16500);
}

TEST_F(Profiles, SaveCopyTakesTheTitleAndTheCurrentOptions) {
  Profile* p = add("Old name");
  p->awardPoints = 5000;
  // Changed after the profile was made, so the copy shows the new text only if the options are
  // fetched at the time of saving.
  world().snapshot = "VOLUME=3";
  std::uint8_t* copy = manager()->makeSaveCopy(p->id(), u"New name");
  ASSERT_NE(copy, nullptr);
  Profile back;
  back.makeDefault();
  ASSERT_TRUE(back.parse(copy, PROFILE_RECORD_SIZE));
  EXPECT_EQ(std::u16string(back.name()), u"New name");
  EXPECT_EQ(std::string(back.options), "VOLUME=3");
  EXPECT_EQ(copy[140] | copy[141] | copy[142] | copy[143], 0);
  // The title is written to the held profile as well, not just to the copy.
  EXPECT_EQ(std::u16string(p->name()), u"New name");
  // The copy belongs to the caller, who frees it with MEM_free.
  MEM_free(copy);
  EXPECT_EQ(manager()->makeSaveCopy(4242, u"x"), nullptr);
}

TEST_F(Profiles, SelectionAppliesOptionsAndLanguage) {
  CONFIG_setString("AVAILABLE_LANGS", "eng,fre");
  Language::instance()->init();
  Language::setFileCheck([](const char*) { return true; });
  GUIO_setServices(nullptr);
  GuioServices services{};
  // Notes the path and loads nothing. The size is set to 0 along with the null result.
  services.loadDataFile = [](const char* path, std::int32_t* size) -> void* {
    world().dataLoads.push_back(path);
    *size = 0;
    return nullptr;
  };
  GUIO_setServices(&services);
  Profile* a = add("A");
  Profile* b = add("B");
  std::snprintf(a->options, sizeof a->options, "TEXT_LANGUAGE=fre");
  std::snprintf(b->options, sizeof b->options, "TEXT_LANGUAGE=xyz");

  // Applying options merely records the text in this world, so the config entry that decides the
  // language has to be set by hand.
  CONFIG_setString("OPTIONS/TEXT_LANGUAGE", "fre");
  manager()->selectCurrent(0);
  EXPECT_EQ(manager()->currentIndex(), 0);
  EXPECT_EQ(world().applied, "TEXT_LANGUAGE=fre");
  EXPECT_STREQ(Language::instance()->currentCode(), "fre");
  ASSERT_FALSE(world().dataLoads.empty());
  EXPECT_EQ(world().dataLoads.back(), "data/memcard/fre_memc.loc");

  // A language the tables do not know falls back to theirs, stored back.
  CONFIG_setString("OPTIONS/TEXT_LANGUAGE", "xyz");
  manager()->selectCurrent(1);
  EXPECT_EQ(manager()->current(), b);
  EXPECT_STREQ(CONFIG_getString("OPTIONS/TEXT_LANGUAGE"), "eng");
  EXPECT_STREQ(Language::instance()->currentCode(), "eng");
  EXPECT_EQ(world().dataLoads.back(), "data/memcard/eng_memc.loc");
  // The fixture does not undo this check, so it is removed here before another test runs.
  Language::setFileCheck(nullptr);
}

TEST_F(Profiles, PlayTimeCountsForProfilesInTheMatch) {
  Profile* playing = add("P", 0);
  Profile* watching = add("W", PROFILE_NO_SIDE);
  world().now = 10000;
  manager()->startPlayTime();
  // 10925 seconds after the start: 3 hours, 2 full minutes and 5 seconds that the minutes leave
  // out.
  world().now = 10000 + 3 * 3600 + 125;
  manager()->accumulatePlayTime();
  EXPECT_EQ(playing->secondsPlayed, 3u * 3600 + 125);
  EXPECT_EQ(playing->hoursPlayed(), 3);
  EXPECT_EQ(playing->minutesPlayed(), 2);
  EXPECT_EQ(watching->secondsPlayed, 0u);
  // A second accounting adds only the time since the first.
  world().now += 60;
  manager()->accumulatePlayTime();
  EXPECT_EQ(playing->secondsPlayed, 3u * 3600 + 185);
  // A clock that went back adds nothing.
  world().now -= 1000;
  manager()->accumulatePlayTime();
  EXPECT_EQ(playing->secondsPlayed, 3u * 3600 + 185);
}

TEST_F(Profiles, AccomplishmentListFlagsAndAwards) {
  world().leagues[13] = {30, 10, 20};
  world().leagues[14] = {234, 5};
  world().leagues[76] = {40, 41};
  Profile p;
  p.makeDefault();
  EXPECT_FALSE(p.beaten(10));
  p.buildAccomplishments();
  EXPECT_TRUE(p.accomplishmentsBuilt());
  // The seven ids of the three leagues are merged into one ascending list: 5, 10, 20, 30, 40, 41,
  // 234. Hence 5 at index 0 and 234 at index 6.
  EXPECT_EQ(p.accomplishments[0].teamId, 5);
  EXPECT_EQ(p.accomplishments[6].teamId, 234);
  // Unlisted ids get no flags and change nothing.
  EXPECT_FALSE(p.setBeaten(11));
  EXPECT_FALSE(p.beaten(11));

  EXPECT_TRUE(p.setBeaten(10));
  EXPECT_TRUE(p.setBeaten(20));
  EXPECT_FALSE(p.leagueCompleted(13));
  EXPECT_TRUE(p.setBeaten(30));
  EXPECT_TRUE(p.leagueCompleted(13));
  EXPECT_TRUE(p.completed(10) && p.completed(20) && p.completed(30));
  // League awards follow the task awards, starting at 48, with the league's index added.
  EXPECT_TRUE(p.awardFlag(48 + 0));  // league 13 has league index 0
  EXPECT_EQ(p.extraWord(), 1500);
  // A league without teams is never completed.
  EXPECT_FALSE(p.leagueCompleted(999));

  // League 76 also completes team 234.
  p.award(48 + PROFILE_leagueIndex(76), 76);
  EXPECT_TRUE(p.completed(40) && p.completed(41));
  EXPECT_TRUE(p.completed(234));
  // Team 5 shares league 14 with team 234, but completing 234 through league 76 does not spread to
  // it.
  EXPECT_FALSE(p.completed(5));
  EXPECT_EQ(p.awardsAchieved(), 2);

  // Results: five kept per task, each one awarded.
  for (int i = 0; i < 7; ++i) p.recordResult(23, i, 100 + i);
  EXPECT_EQ(p.resultsCount(23), 5);
  // 1500 for league 13, 1000 for league 76 and 15000 for each of the seven results. The two
  // results that were not kept still earned their points.
  EXPECT_EQ(p.extraWord(), 1500 + 1000 + 7 * 15000);
  p.award(80, 1);  // no such award
  p.award(-1, 1);
  // The two leagues and task 23. A task counts once however many results it has, and the ids 80
  // and -1 lie outside the range 0 to 79.
  EXPECT_EQ(p.awardsAchieved(), 3);

  // More teams than places: the list keeps its lowest ids.
  Profile big;
  big.makeDefault();
  for (std::int32_t league : PROFILE_LEAGUE_KEY_IDS) {
    std::vector<std::int32_t>& ids = world().leagues[league];
    ids.clear();
    for (int i = 0; i < 40; ++i) ids.push_back(league * 1000 + i);
  }
  big.buildAccomplishments();
  // Neighbouring ids at the last two of the 469 places show that the list is filled to its end and
  // still in order.
  EXPECT_EQ(big.accomplishments[468].teamId, big.accomplishments[467].teamId + 1);
  EXPECT_TRUE(big.setBeaten(1000));
}

TEST_F(Profiles, AccomplishmentTextAfterAMatch) {
  world().leagues[13] = {10, 20};
  world().texts[501] = u"Task line";
  world().texts[502] = u"League & cup";
  std::int32_t lines[160] = {};
  lines[0] = 501;
  lines[48] = 502;
  PROFILES_setTextIds(nullptr, lines);
  // Marked as saved below, so that the test can see a match clear the mark.
  GuioStatus::instance()->addGameItem(u"Season", SAVE_CAREER, SAVE_CAREER_SIZE, 9);
  GuioStatus::instance()->setSavedOfType(SAVE_CAREER, true);

  Profile* winner = add("Ann & Bo", 1);
  add("Cy", 0);
  // One of the league's two teams is beaten beforehand, so the win over team 10 completes it.
  winner->setBeaten(20);

  // A draw changes nothing and says nothing.
  manager()->accomplishmentText(-1, 13, 10, 20, 1, 1, 0);
  EXPECT_STREQ(manager()->accomplishments().c_str(), "temp_var=1&bio_num=0");
  EXPECT_FALSE(winner->beaten(10));
  // Even a draw, which earns nothing, leaves the career item marked as not saved.
  EXPECT_EQ(GuioStatus::instance()->findGameItem(9)->saved, 0);

  // Side 1 wins 2-0 over team 10: the league is complete for its profile.
  manager()->accomplishmentText(3, 13, 10, 20, 0, 2, 7);
  // The ampersands in the texts become %26, as a bare one would start a new field; spaces stay as
  // they are. The league's line comes before the task's.
  EXPECT_STREQ(manager()->accomplishments().c_str(),
               "temp_var=1&user1_acc1_line1=League %26 cup&user1_acc2_line1=Task line&user1_acc_num=2"
               "&user2_acc_num=0&user_num=2&username1=Ann %26 Bo&username2=Cy&bio_num=0");
  EXPECT_TRUE(winner->beaten(10));
  EXPECT_TRUE(winner->completed(10));
  std::int32_t value = 0, team = 0;
  EXPECT_TRUE(winner->resultPair(3, 0, &value, &team));
  EXPECT_EQ(value, 7);
  // The stored pair is the value passed in and the winner's own team, 20, not the beaten one.
  EXPECT_EQ(team, 20);

  // A win without a new accomplishment reports no user names.
  manager()->accomplishmentText(-1, 13, 10, 20, 3, 0, 0);
  EXPECT_STREQ(manager()->accomplishments().c_str(),
               "temp_var=1&user1_acc_num=0&user2_acc_num=0&user_num=0&bio_num=0");

  // The link feature's leagues are its own.
  manager()->accomplishmentText(3, 402, 10, 20, 0, 2, 7);
  EXPECT_STREQ(manager()->accomplishments().c_str(),
               "temp_var=1&user1_acc_num=0&user2_acc_num=0&user_num=0&bio_num=0");

  // The front end's request answers the text and clears it when complete.
  System::KovaString reply;
  manager()->answerAccomplishments(UrlParams("data_accomplishments"), reply);
  EXPECT_STREQ(reply.c_str(), manager()->accomplishments().c_str());
  manager()->answerAccomplishments(UrlParams("data_accomplishments?complete=1"), reply);
  // The reply to the completing request still carries the text; it is cleared after it has been
  // copied out.
  EXPECT_NE(reply.length(), 0);
  EXPECT_EQ(manager()->accomplishments().length(), 0);
  PROFILES_setTextIds(nullptr, std::vector<std::int32_t>(160, 0).data());
}

}  // namespace
