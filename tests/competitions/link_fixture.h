// Helpers of the link feature's tests: the shipped database and formations,
// the shipped conversion rules and sample files made from their sources, and
// link texts written from readable lines.
#pragma once

#include <string>
#include <vector>

#include "platform/big.h"
#include "competitions/link_db.h"
#include "competitions/link_import.h"
#include "competitions/link_state.h"
#include "control_fixture.h"
#include "teamai/formation.h"
#include "teamai/formation_format.h"
#include "tools/link_writer.h"

namespace linktest {

namespace Db = Trelis::Db;

// The text a source of the link writer makes (TABs as written, LF lines).
inline std::u16string linkText(const std::string& source) {
  std::vector<std::uint8_t> bytes;
  std::string why;
  EXPECT_TRUE(tools::writeLinkFile(source, false, &bytes, &why)) << why;
  return Trelis::fromBytes(bytes.data(), bytes.size());
}

inline std::string sourceFile(const std::string& name) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(tools::readFile(std::string(KOVA_DATA_SRC) + "/link/" + name, &bytes, &error)) << error;
  return std::string(bytes.begin(), bytes.end());
}

class LinkTest : public tmtest::ControlTest {
 protected:
  void SetUp() override {
    tmtest::ControlTest::SetUp();
    openShipped();
    FORMATION_createIndex();
    std::vector<std::uint8_t> big;
    std::string error;
    ASSERT_TRUE(tools::readFile(std::string(KOVA_GAME_DATA) + "/cmn/be/ai.big", &big, &error)) << error;
    std::uint32_t offset = 0, size = 0;
    ASSERT_NE(BIG_findEntry(big.data(), big.size(), FORMATION_ARCHIVE_NAME, 0, &offset, &size), nullptr);
    ASSERT_TRUE(FORMATION_loadIndex(big.data() + offset, size));
  }
  void TearDown() override {
    QelTrelis::destroy();
    FORMATION_releaseIndex();
    FORMATION_forgetNameList();
    tmtest::ControlTest::TearDown();
  }

  // Rules parsed from a rules text (the shipped ones by default).
  static void loadRules(Trelis::RuleList* rules, const std::u16string& text) {
    Trelis::Reader r;
    r.init(text);
    TRELIS_loadRules(r, *rules);
  }
  static std::u16string shippedRules() { return linkText(sourceFile("frules.csv")); }

  bool import(const std::u16string& text, const std::u16string& rulesText, std::string* why = nullptr) {
    Trelis::RuleList rules;
    loadRules(&rules, rulesText);
    Trelis::Reader reader;
    reader.init(text);
    return Trelis::LoadFileScope::import(reader, rules, why);
  }

  static std::int32_t importedTeams() {
    return Db::countInRange("teams", "teamid", QelTrelis::FIRST_IMPORTED_ID, QelTrelis::LAST_IMPORTED_TEAM_ID);
  }
  static std::int32_t importedPlayers() {
    return Db::countInRange("players", "playerid", QelTrelis::FIRST_IMPORTED_ID, INT32_MAX);
  }
  static std::int32_t intOf(const char* table, const Db::Condition& row, const char* column) {
    return Db::firstInt(table, row, column, -999);
  }
};

}  // namespace linktest
