// Helpers of the season engine's tests: the shipped database and scripts (or
// scripts the writer makes from source text), a control state and the
// engine's singletons, all freed before the heap is checked.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "competitions/tm_control.h"
#include "competitions/tm_event.h"
#include "competitions/tm_random.h"
#include "competitions/tm_season.h"
#include "competitions/tm_teamselect.h"
#include "db/db_fixture.h"
#include "platform/mathutil.h"
#include "tools/fileutil.h"
#include "tools/trm_writer.h"

namespace tmtest {

using Bytes = std::vector<std::uint8_t>;
using dbtest::alerts;

// Files served instead of the shipped ones, by their game path.
inline std::map<std::string, Bytes>& overrides() {
  static std::map<std::string, Bytes> files;
  return files;
}

// "data\cmn\fe\x.trm" from the overrides, else from the data set the build writes.
inline void* loadFile(const char* path, std::int32_t* size) {
  Bytes bytes;
  const auto found = overrides().find(path);
  if (found != overrides().end()) {
    bytes = found->second;
  } else {
    std::string p = path;
    for (char& c : p)
      if (c == '\\') c = '/';
    if (p.rfind("data/", 0) != 0) return nullptr;
    std::string error;
    if (!tools::readFile(std::string(KOVA_GAME_DATA) + "/" + p.substr(5), &bytes, &error)) return nullptr;
  }
  void* block = MEM_alloc("test file", static_cast<std::int32_t>(bytes.size() + 1), 0);
  if (!block) return nullptr;
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  *size = static_cast<std::int32_t>(bytes.size());
  return block;
}

// A single cup tie (tie mode 2) between the first two teams of the list: a final.
inline const char* const kSingleCupTie = R"(script
block 0
  stage
    group 0
    kind cup
    number 0
    round 7
    teams 2
    take-teams 1
    source 0 0 2
    tie-mode 2
    match 0 1 2003-09-03
)";

inline Bytes script(const std::string& source) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(tools::writeTrm(source, &out, &error)) << error;
  return out;
}

// A database file of the shipped data set, read once.
inline const Bytes& shippedFile(const std::string& name) {
  static std::map<std::string, Bytes> files;
  Bytes& b = files[name];
  if (b.empty()) {
    std::string error;
    EXPECT_TRUE(tools::readFile(std::string(KOVA_GAME_DATA) + "/" + name, &b, &error)) << error;
  }
  return b;
}

// A result as the user's match reports it.
inline TM::Fixture played(int hg, int ag, int hp = 0, int ap = 0) {
  TM::Fixture f{};
  f.r.homeGoals = static_cast<std::uint8_t>(hg);
  f.r.awayGoals = static_cast<std::uint8_t>(ag);
  f.r.homePenalties = static_cast<std::uint8_t>(hp);
  f.r.awayPenalties = static_cast<std::uint8_t>(ap);
  return f;
}

class SeasonTest : public dbtest::DbTest {
 protected:
  void SetUp() override {
    dbtest::DbTest::SetUp();
    overrides().clear();
    TM::setFileLoader(loadFile);
    control_ = TM::TmControlImpl::create();
    ASSERT_NE(control_, nullptr);
  }

  void TearDown() override {
    for (TM::Season* s : seasons_) TM::Season::destroy(s);
    seasons_.clear();
    TM::TmControlImpl::destroy(control_);
    TM::Event::destroy();
    TM::Random::destroy();
    TM::TeamSelect::destroy();
    TM::xTable::destroy();
    TM::setFileLoader(nullptr);
    overrides().clear();
    dbtest::DbTest::TearDown();
  }

  // The shipped main database with the English texts as its language database.
  void openShipped() {
    DB::PELUX::setLanguageDatabase(openImage(shippedFile("cmn/fe/eng.db")));
    openImage(shippedFile("cmn/kova.db"));
    TM::TeamSelect::instance()->buildTeamLeagues();
  }

  // A competition started as the competition control starts one: the key's
  // row selected in the mode, the control state begun with the user teams
  // (new seeds from the platform source seeded with seed), the season built.
  TM::Season* start(std::int32_t key, std::int32_t mode, std::vector<std::int32_t> users, std::uint32_t seed) {
    MATH_seedRandom(seed);
    TM::TeamSelect* select = TM::TeamSelect::instance();
    select->clear();
    const std::int32_t id = select->select(key, mode);
    control_->begin(id, users.data(), static_cast<int>(users.size()));
    return build();
  }

  // A season of a fixture script served as "england.trm" (key 13, block 0 in
  // season mode; block `block` in career mode), its team lists given.
  TM::Season* startFixture(const std::string& source, const std::vector<std::vector<std::int32_t>>& lists,
                           std::vector<std::int32_t> users, std::int32_t mode = 1) {
    overrides()["data\\cmn\\fe\\england.trm"] = script(source);
    TM::TeamSelect* select = TM::TeamSelect::instance();
    select->clear();
    select->select(13, mode);
    select->setSkipBuild(true);
    for (std::size_t i = 0; i < lists.size(); ++i)
      select->setList(static_cast<int>(i), static_cast<int>(lists[i].size()), lists[i].data(), 0);
    MATH_seedRandom(1);
    control_->begin(mode == 2 ? 1 : 20, users.data(), static_cast<int>(users.size()));
    return build();
  }

  TM::Season* build() {
    TM::Season* s = TM::Season::create(control_);
    if (s) seasons_.push_back(s);
    return s;
  }

  void drop(TM::Season* s) {
    for (auto it = seasons_.begin(); it != seasons_.end(); ++it)
      if (*it == s) {
        seasons_.erase(it);
        break;
      }
    TM::Season::destroy(s);
  }

  // The season as the competition control rebuilds it after a match: its
  // results logged, the season deleted, streams reseeded, built again from
  // the script and the log.
  TM::Season* rebuild(TM::Season* s) {
    s->saveResults(control_);
    drop(s);
    control_->prepareSeason();
    return build();
  }

  // Plays the match at the schedule position as a simulation (user match or not).
  static void simulateCurrent(TM::Season* s) {
    TM::Fixture f;
    std::memset(&f, 0, sizeof f);
    s->applyResult(&f, s->currentMatch(), false);
  }

  TM::TmControlImpl* control_ = nullptr;
  std::vector<TM::Season*> seasons_;
};

}  // namespace tmtest
