// The front-end tests' fixture over the shipped database: the configuration,
// the file system, the database and its texts, and the reply splitter.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "competitions/tm_teamselect.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/profiles.h"
#include "db/query.h"
#include "db/savefile.h"
#include "db/savesys.h"
#include "frontend/fe_shell.h"
#include "platform/config.h"
#include "platform/exit.h"
#include "platform/filesys.h"
#include "platform/guirequests.h"
#include "platform/language.h"
#include "platform/memory.h"

namespace fetest {

namespace db = DB::PELUX;
using Reply = std::map<std::string, std::string>;

// A data request's reply as its pairs (a key twice is a failure).
inline Reply askData(const std::string& request) {
  System::KovaString text;
  GUI::dataRequest(request.c_str(), text);
  Reply out;
  const std::string s = text.c_str();
  // Walks the text from one '&' to the next. "a=1&b" gives a -> "1" and b -> "", and an empty
  // reply or a trailing '&' adds no pair.
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t end = s.find('&', start);
    if (end == std::string::npos) end = s.size();
    const std::string pair = s.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    // Only the first '=' splits, so a value may hold more of them. On a repeated key emplace keeps
    // the first value and the test fails but goes on.
    EXPECT_TRUE(out.emplace(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1)).second)
        << "twice: " << pair;
    start = end + 1;
  }
  return out;
}

// The heap and the configuration store are made once per process and stay; the file system and the
// database are opened and closed again around each test.
class ShippedDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HEAP_get(0)) {
      ASSERT_GT(MEM_initDefault(), 0);
    }
    static const bool made = CONFIG_create();
    (void)made;
    FILESYS_init(0, 0);
    CONFIG_setString("DB_NAME", KOVA_GAME_DATA "/cmn/kova.db");
    CONFIG_setInt("IS_ONLINE_FLOW", 0);
    ASSERT_TRUE(db::setLanguage(KOVA_GAME_DATA "/cmn/fe/eng.db"));
    // Static because the language object is handed a pointer to it, which TearDown does not take
    // back.
    static const GUI::LanguageTextSource kTexts = {
        [](const char* path) { return db::setLanguage(path); },
        [](std::int32_t id, System::KovaString* out) { return db::lookupText(id, out); }};
    GUI::Language::setTextSource(&kTexts);
    TM::TeamSelect::instance()->buildTeamLeagues();
  }
  void TearDown() override {
    FE_setShellServices(nullptr);
    TM::TeamSelect::destroy();
    db::shutdown();
    FILESYS_shutdown();
    // The file system is already shut down here, so its shutdown must not stay behind as an exit
    // handler.
    EXIT_removeHandler(FILESYS_shutdown);
  }

  static Reply ask(const std::string& request) { return askData(request); }
  static std::string key(const char* name, int n) { return name + std::to_string(n); }
  // An absent key reads -999, which keeps it apart from a real 0. Text that is no number makes
  // std::stoi throw.
  static int number(const Reply& r, const std::string& k) {
    auto it = r.find(k);
    return it == r.end() ? -999 : std::stoi(it->second);
  }
  // Selects the rows of the table whose column matches the id; it needs the database that SetUp
  // opened.
  static db::RecordList rows(const char* table, const char* column, std::int32_t id) {
    db::Database* d = db::selectMainDatabase();
    return d->findTable(d->where(db::Condition(column, 0, id)), table).selectAll();
  }
};

// The shipped database with an empty profile manager and save list.
class ShippedProfiles : public ShippedDatabase {
 protected:
  // Both singletons outlive a test, so they are emptied after the database is up and again before
  // it goes down.
  void SetUp() override {
    ShippedDatabase::SetUp();
    GUI::GuioStatus::instance()->reset();
    GUI::ProfileManager::instance()->reset();
  }
  void TearDown() override {
    GUI::GuioStatus::instance()->reset();
    GUI::ProfileManager::instance()->reset();
    ShippedDatabase::TearDown();
  }
  // A loaded profile of that name with its save-list item.
  static GUI::Profile* add(const char* name) {
    GUI::Profile p;
    p.makeDefault();
    p.setName(name);
    GUI::ProfileManager* m = GUI::ProfileManager::instance();
    EXPECT_TRUE(m->addProfile(p));
    GUI::GuioStatus::instance()->addGameItem(p.name(), GUI::SAVE_PROFILE, GUI::SAVE_PROFILE_SIZE, p.id());
    // Looked up again by id because p ends with this function; the caller gets the manager's own
    // entry.
    return m->profile(m->findById(p.id()));
  }
  // A command written as a request ("name?parameters").
  static void command(const std::string& text) {
    // Splits at the first '?', so a later one stays in the parameters.
    const std::size_t q = text.find('?');
    GUI::gameCommand(text.substr(0, q).c_str(), text.substr(q + 1).c_str());
  }
};

}  // namespace fetest
